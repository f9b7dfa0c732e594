#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "codec/span_table.hpp"
#include "corpus.hpp"
#include "recode_cases.hpp"
#include "programs/codec/codec.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

std::string outcome(const std::function<Value()>& decode) {
    try {
        return show(decode());
    } catch (const ProgramError& e) {
        return e.what();
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

// A base of several trees and two sides that each replace one, drop one and repeat one a level deeper.
std::vector<Value> related(Corpus& corpus, std::mt19937& random) {
    List items;
    for (int i = 0; i < 6; ++i) items.push_back(corpus.tree(4));
    auto vary = [&](List v) {
        v[random() % v.size()] = corpus.tree(4);
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(random() % v.size()));
        v.push_back(node::seq({v[random() % v.size()]}));
        return v;
    };
    return {node::seq(items), node::seq(vary(items)), node::seq(vary(items))};
}

TEST(SharedDecode, GivesWhatPlainDecodingGivesAndSharesWhatIsEncodedAlike) {
    Corpus corpus(20261216);
    std::mt19937 random(11);
    std::size_t shared = 0;
    for (int i = 0; i < 300; ++i) {
        decoder::SpanTable table;
        std::set<const void*> earlier;
        for (const Value& tree : related(corpus, random)) {
            const Value bytes = encoder::f_encode(tree);
            const Value decoded = decoder::f_decode(bytes, table);
            ASSERT_EQ(show(decoded), show(decoder::f_decode(bytes))) << i;
            const std::set<const void*> lists = listsOf(decoded, false);
            for (const void* list : lists) shared += earlier.count(list);
            earlier.insert(lists.begin(), lists.end());
        }
    }
    EXPECT_GT(shared, 1000u);
}

// The code points of every text in a tree, in order: what show() leaves out.
std::string textPoints(const Value& tree) {
    std::string out;
    std::vector<Value> work{tree};
    while (!work.empty()) {
        Value v = std::move(work.back());
        work.pop_back();
        if (v.isText()) out += std::to_string(v.textPoints()) + " ";
        if (v.isList())
            for (const Value& item : v.items()) work.push_back(item);
    }
    return out;
}

// A node's own encoding decoded without the checks it always passes: the tree, texts' code points,
// encoding, sharing and refusal of encoding it and decoding the bytes with every check.
TEST(SharedDecode, OwnEncodingsDecodeAsCheckedBytesDo) {
    Corpus corpus(20261218);
    std::mt19937 random(13);
    std::vector<std::vector<Value>> rounds;
    for (int i = 0; i < 300; ++i) rounds.push_back(related(corpus, random));
    RecodeCases odd;
    std::vector<Value> cases;
    for (const auto& c : odd.cases) cases.push_back(c.second);
    rounds.push_back(cases);
    rounds.push_back({node::text("\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 " + std::string(40, 'a') + "\xef\xbf\xbd")});
    std::size_t shared = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        decoder::SpanTable checkedTable, ownTable;
        std::set<const void*> checkedLists, ownLists;
        List held;  // the trees of the round stay, so no list's address is taken again
        for (const Value& tree : rounds[i]) {
            Value checkedNode, ownNode;
            const std::string checked = outcome([&] {
                const Value bytes = encoder::f_encode(tree, 0);
                checkedNode = decoder::f_decode(bytes, checkedTable);
                return Value::list({checkedNode, bytes});
            });
            const std::string own = outcome([&] {
                decoder::EncodedTree t = decoder::f_encode_decode(tree, ownTable, 0);
                ownNode = t.node;
                return Value::list({t.node, t.encoding});
            });
            ASSERT_EQ(own, checked) << i;
            ASSERT_EQ(textPoints(ownNode), textPoints(checkedNode)) << i;
            held.push_back(checkedNode);
            held.push_back(ownNode);
            std::size_t checkedShared = 0, ownShared = 0;
            for (const void* list : listsOf(checkedNode, false)) checkedShared += !checkedLists.insert(list).second;
            for (const void* list : listsOf(ownNode, false)) ownShared += !ownLists.insert(list).second;
            ASSERT_EQ(ownShared, checkedShared) << i;
            shared += ownShared;
        }
    }
    EXPECT_GT(shared, 1000u);
}

// A table's first input is hashed as it decodes, with no scan ahead; a later one is scanned
// first. Both paths keep the same containers and hash each alike: a tree kept by the first is
// found again inside a later input, checked and own encodings alike.
TEST(SharedDecode, TheFirstInputKeepsWhatAScannedOneKeeps) {
    Corpus corpus(20261220);
    const Value other = node::seq({node::text("a text that no tree of the corpus holds, kept first")});
    int found = 0;
    for (int i = 0; i < 400; ++i) {
        const Value pair = node::seq({corpus.tree(4), corpus.tree(4)});
        const Value tree = i % 3 == 0 ? corpus.tree(4) : i % 3 == 1 ? pair : node::tagged("70108", pair);
        const Value around = node::seq({node::text("around"), tree});
        const Value encoding = encoder::f_encode(tree);
        const Bytes& encoded = encoding.asBytes();
        const unsigned major = encoded[0] >> 5;
        const bool container = major >= 4 && major <= 6 && (encoded[0] & 31) != 0;
        for (bool own : {false, true}) {
            auto decode = [&](const Value& node, decoder::SpanTable& table) {
                return own ? decoder::f_encode_decode(node, table, 0).node : decoder::f_decode(encoder::f_encode(node), table);
            };
            decoder::SpanTable first, scanned;
            decode(other, scanned);
            const std::size_t before = scanned.size();
            ASSERT_EQ(before, 1u);
            const Value kept = decode(tree, first);
            const Value alike = decode(tree, scanned);
            ASSERT_EQ(show(kept), show(alike)) << i;
            ASSERT_EQ(first.size(), scanned.size() - before) << i << " " << show(tree);
            const Value again = decode(around, first);
            const bool shared = again.items()[1].items()[1].identity() == kept.identity();
            ASSERT_EQ(shared, container && encoded.size() >= decoder::SpanTable::kSmallestShared) << i << " " << show(tree);
            found += shared;
        }
    }
    EXPECT_GT(found, 100);
}

// A later input that holds the earlier one's members, in its order or another, shares every one
// of them: looking a few entries past the last one found never stands in for the search.
TEST(SharedDecode, SharesEveryMemberMetAgainInOrderOrOutOfIt) {
    List items;
    for (int i = 0; i < 60; ++i)
        items.push_back(node::map({node::pair(node::text("member"), node::text("a text long enough to be kept " + std::to_string(i)))}));
    List changed = items, reversed(items.rbegin(), items.rend()), skipping;
    changed[10] = node::map({node::pair(node::text("member"), node::text("another text, also long enough to be kept"))});
    for (std::size_t i = 0; i < items.size(); i += 3) skipping.push_back(items[i]);
    for (const List* side : {&items, &changed, &reversed, &skipping}) {
        decoder::SpanTable table;
        const Value base = decoder::f_decode(encoder::f_encode(node::seq(items)), table);
        const Value later = decoder::f_decode(encoder::f_encode(node::seq(*side)), table);
        const List& was = base.items()[1].items();
        const List& now = later.items()[1].items();
        for (std::size_t i = 0; i < now.size(); ++i) {
            const auto at = std::find_if(items.begin(), items.end(), [&](const Value& v) { return deepEqual(v, (*side)[i]); });
            if (at == items.end()) continue;
            EXPECT_EQ(now[i].identity(), was[static_cast<std::size_t>(at - items.begin())].identity()) << i;
        }
    }
}

// Inputs with one byte changed, cut short or run on, after their original went into the table.
TEST(SharedDecode, RefusesWhatPlainDecodingRefusesAtTheSameOffset) {
    Corpus corpus(20261218);
    std::mt19937 random(3);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 200; ++i) {
        const Bytes bytes = encoder::f_encode(node::seq({corpus.tree(4), corpus.tree(4)})).asBytes();
        decoder::SpanTable table;
        decoder::f_decode(Value::bytes(bytes), table);
        std::vector<Bytes> variants{Bytes(bytes.begin(), bytes.end() - 1), bytes};
        variants.back().push_back(0x00);
        for (int change = 0; change < 20; ++change) {
            Bytes changed = bytes;
            changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
            variants.push_back(changed);
        }
        for (const Bytes& v : variants) {
            const Value input = Value::bytes(v);
            const std::string plain = outcome([&] { return decoder::f_decode(input); });
            ASSERT_EQ(outcome([&] { return decoder::f_decode(input, table); }), plain) << i << " " << hexOf(input);
            ++(plain.starts_with("[") ? accepted : refused);
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 1000);
}

std::string repeated(std::string_view hex, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += hex;
    return s;
}

// Ten nested sequences around a text of 40 bytes, met again under other sequences.
TEST(SharedDecode, KeepsTheDepthLimitOfWhereAContainerIsMetAgain) {
    const std::string inner = repeated("81", 10) + "7828" + repeated("61", 40);
    decoder::SpanTable table;
    const Value base = decoder::f_decode(hexBytes(inner), table);
    for (std::size_t around : {kCodecDepthLimit - 10, kCodecDepthLimit - 9}) {
        const Value input = hexBytes(repeated("81", around) + inner);
        const std::string plain = outcome([&] { return decoder::f_decode(input); });
        EXPECT_EQ(outcome([&] { return decoder::f_decode(input, table); }), plain) << around;
    }
    EXPECT_EQ(outcome([&] { return decoder::f_decode(hexBytes(repeated("81", kCodecDepthLimit - 9) + inner), table); }),
              "structural depth limit at offset 4096");
    Value deepest = decoder::f_decode(hexBytes(repeated("81", kCodecDepthLimit - 10) + inner), table);
    for (std::size_t i = 0; i < kCodecDepthLimit - 10; ++i) deepest = deepest.items()[1].items()[0];
    EXPECT_EQ(deepest.identity(), base.identity());
}

// A sequence of one text, encoded in `bytes` bytes, then the same sequence inside another one.
TEST(SharedDecode, KeepsContainersFromTheSmallestSharedSizeOn) {
    for (std::size_t bytes : {decoder::SpanTable::kSmallestShared - 1, decoder::SpanTable::kSmallestShared}) {
        const std::string text = repeated("62", bytes - 3);
        const std::string inner = "8178" + hexOf(Value::bytes(Bytes{static_cast<std::uint8_t>(bytes - 3)})) + text;
        decoder::SpanTable table;
        const Value first = decoder::f_decode(hexBytes(inner), table);
        const Value again = decoder::f_decode(hexBytes("82f6" + inner), table);
        EXPECT_EQ(again.items()[1].items()[1].identity() == first.identity(), bytes >= decoder::SpanTable::kSmallestShared) << bytes;
        EXPECT_EQ(show(again.items()[1].items()[1]), show(first));
    }
}

// Tables made one after another on a thread (their storage passed on) and one inside another: each
// starts empty and shares only what went through itself.
TEST(SharedDecode, ATableSharesNothingOfTheTablesBeforeIt) {
    Corpus corpus(20261219);
    std::mt19937 random(5);
    std::size_t shared = 0;
    int filled = 0;  // tables that kept something for the next to leave behind
    for (int i = 0; i < 40; ++i) {
        const std::vector<Value> trees = related(corpus, random);
        std::vector<Value> bytes;
        for (const Value& tree : trees) bytes.push_back(encoder::f_encode(tree));
        std::set<const void*> before;
        std::vector<Value> earlier;  // alive, so that no list of theirs is freed and its place reused
        {
            decoder::SpanTable table;
            for (const Value& b : bytes) {
                earlier.push_back(decoder::f_decode(b, table));
                const std::set<const void*> lists = listsOf(earlier.back(), false);
                before.insert(lists.begin(), lists.end());
            }
            filled += table.size() > 0;
        }
        decoder::SpanTable next;
        EXPECT_EQ(next.size(), 0u) << i;
        const Value again = decoder::f_decode(bytes[0], next);
        {
            decoder::SpanTable inner;
            EXPECT_EQ(inner.size(), 0u) << i;
            const Value alone = decoder::f_decode(bytes[1], inner);
            EXPECT_EQ(show(alone), show(decoder::f_decode(bytes[1]))) << i;
            for (const void* list : listsOf(alone, false)) ASSERT_EQ(listsOf(again, false).count(list), 0u) << i;
        }
        EXPECT_EQ(show(again), show(decoder::f_decode(bytes[0]))) << i;
        for (const void* list : listsOf(again, false)) ASSERT_EQ(before.count(list), 0u) << i;
        // What the table kept of the first input is found again for the second.
        const Value second = decoder::f_decode(bytes[1], next);
        const std::set<const void*> first = listsOf(again, false);
        for (const void* list : listsOf(second, false)) shared += first.count(list);
    }
    EXPECT_GT(filled, 30);
    EXPECT_GT(shared, 100u);
}

// For each list of `tree` in the order read, whether it is one of `earlier`.
std::string sharedPlaces(const Value& tree, const std::set<const void*>& earlier) {
    std::string out;
    std::vector<const Value*> work{&tree};
    while (!work.empty()) {
        const Value* v = work.back();
        work.pop_back();
        if (!v->isList()) continue;
        out += earlier.count(v->identity()) ? 's' : '.';
        for (auto item = v->items().rbegin(); item != v->items().rend(); ++item) work.push_back(&*item);
    }
    return out;
}

// Sides given as decoded trees, bare or wrapped in a fresh map or sequence, as fresh trees, or
// deeper than the codec admits: each answer, encoding, refusal, the table's size and which
// places share a list with an earlier side are what decoding each side's encoding through a
// table gives; a decoded first side is taken as it stands.
TEST(SharedDecode, DecodedTreesTakenAsTheyStandAnswerAsTheirEncodingsDecoded) {
    Corpus corpus(20261225);
    std::mt19937 random(17);
    enum Form { kFresh, kDecoded, kInMap, kInSeq };
    auto formed = [](const Value& tree, Form form) {
        if (form == kFresh) return tree;
        const Value decoded = decoder::f_decode(encoder::f_encode(tree));
        if (form == kDecoded) return decoded;
        if (form == kInMap) return node::map({node::pair(node::text("document"), decoded)});
        return node::seq({decoded});
    };
    std::vector<std::vector<Value>> rounds;
    for (int i = 0; i < 200; ++i) rounds.push_back(related(corpus, random));
    // A tag's content is not kept: met bare later, it is decoded afresh.
    for (int i = 0; i < 20; ++i) {
        const Value content = node::seq({node::text(std::string(40, 'c') + std::to_string(i)), corpus.tree(3)});
        rounds.push_back({node::seq({node::tagged("70108", content), corpus.tree(3)}), node::seq({content, node::text("x")}),
                          node::seq({node::tagged("70108", content)})});
    }
    Value deep = node::text(std::string(40, 'd'));
    for (std::size_t i = 0; i + 1 < kCodecDepthLimit; ++i) deep = node::seq({deep});
    rounds.push_back({deep, node::seq({deep})});
    int taken = 0;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        for (Form form : {kFresh, kDecoded, kInMap, kInSeq}) {
            decoder::SpanTable table, checkedTable;
            std::set<const void*> earlier, checkedEarlier;
            List held;  // every answer stays, so no list's address is taken again
            for (std::size_t k = 0; k < rounds[i].size(); ++k) {
                const Value side = formed(rounds[i][k], form);
                Value node, checkedNode;
                const std::string checked = outcome([&] {
                    const Value bytes = encoder::f_encode(side, 0);
                    checkedNode = decoder::f_decode(bytes, checkedTable);
                    return Value::list({checkedNode, bytes});
                });
                const std::string own = outcome([&] {
                    decoder::EncodedTree t = decoder::f_encode_decode(side, table, 0);
                    node = t.node;
                    return Value::list({t.node, t.encoding});
                });
                ASSERT_EQ(own, checked) << i << " " << form << " " << k;
                ASSERT_EQ(table.size(), checkedTable.size()) << i << " " << form << " " << k;
                if (!node.isList()) continue;
                ASSERT_EQ(sharedPlaces(node, earlier), sharedPlaces(checkedNode, checkedEarlier)) << i << " " << form << " " << k;
                if (k == 0 && form != kFresh) {
                    // The decoded tree: the side, or the value of its one pair or item.
                    auto decodedOf = [form](const Value& v) -> const Value& {
                        if (form == kDecoded) return v;
                        const Value& member = v.items()[1].items()[0];
                        return form == kInMap ? member.items()[1] : member;
                    };
                    taken += decodedOf(node).identity() == decodedOf(side).identity();
                }
                for (const void* list : listsOf(node, false)) earlier.insert(list);
                for (const void* list : listsOf(checkedNode, false)) checkedEarlier.insert(list);
                held.push_back(node);
                held.push_back(checkedNode);
            }
        }
    }
    EXPECT_EQ(taken, static_cast<int>(3 * rounds.size()));
}

// Every list of a fresh tree marked frozen, as a tree a program froze is (its maps' pairs in the
// order given, which need not be the encoder's).
Value frozenAsBuilt(const Value& tree) {
    std::vector<const Value*> work{&tree};
    while (!work.empty()) {
        const Value* v = work.back();
        work.pop_back();
        if (!v->isList()) continue;
        v->freeze();
        for (const Value& item : v->items()) work.push_back(&item);
    }
    return tree;
}

// A first side that is a frozen tree whose maps hold their pairs out of key order (the encoder
// sorts them) and whose members hold sequences, maps, tags and bignums, then sides that repeat
// its members elsewhere: each answer, the table's size and the shared places are what decoding
// each side's encoding through a table gives.
TEST(SharedDecode, FrozenMapsOutOfKeyOrderAnswerAsTheirEncodingsDecoded) {
    Corpus corpus(20261226);
    int sorted = 0;
    for (int i = 0; i < 60; ++i) {
        const std::string tail(32, static_cast<char>('a' + i % 26));
        List members;
        for (int k = 0; k < 4; ++k)
            members.push_back(node::seq({node::text(tail + std::to_string(k)), corpus.tree(3),
                                         node::integer("18446744073709551616"), node::tagged("70108", corpus.tree(2))}));
        // Keys "d", "c", "b", "a" (reversed, for most rounds): the encoder writes "a" first.
        List pairs;
        for (int k = 0; k < 4; ++k) {
            const int key = i % 5 == 0 ? k : 3 - k;
            pairs.push_back(node::pair(node::text(std::string(1, static_cast<char>('a' + key))), members[static_cast<std::size_t>(k)]));
        }
        sorted += i % 5 != 0;
        const Value first = frozenAsBuilt(node::seq({node::map(pairs), corpus.tree(2)}));
        const std::vector<Value> sides = {first, node::seq({members[0], members[3]}),
                                          node::map({node::pair(node::text("x"), node::seq({members[2], members[1]}))})};
        decoder::SpanTable table, checkedTable;
        std::set<const void*> earlier, checkedEarlier;
        List held;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            Value node, checkedNode;
            const std::string checked = outcome([&] {
                const Value bytes = encoder::f_encode(sides[k], 0);
                checkedNode = decoder::f_decode(bytes, checkedTable);
                return Value::list({checkedNode, bytes});
            });
            const std::string own = outcome([&] {
                decoder::EncodedTree t = decoder::f_encode_decode(sides[k], table, 0);
                node = t.node;
                return Value::list({t.node, t.encoding});
            });
            ASSERT_EQ(own, checked) << i << " " << k;
            ASSERT_EQ(table.size(), checkedTable.size()) << i << " " << k;
            ASSERT_EQ(sharedPlaces(node, earlier), sharedPlaces(checkedNode, checkedEarlier)) << i << " " << k;
            for (const void* list : listsOf(node, false)) earlier.insert(list);
            for (const void* list : listsOf(checkedNode, false)) checkedEarlier.insert(list);
            held.push_back(node);
            held.push_back(checkedNode);
        }
    }
    EXPECT_GT(sorted, 40);
}

}  // namespace
}  // namespace programs
