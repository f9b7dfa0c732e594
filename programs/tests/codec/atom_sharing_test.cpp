// A decoding seals its leaf nodes and hands out one list for every short leaf encoded alike
// (keys, symbols, short texts); everything else stays fresh, and the tree is the one a decoding
// without sharing gives.

#include <map>
#include <random>
#include <string>

#include "corpus.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "../../src/codec/atom_table.hpp"
#include "../../src/codec/span_table.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

// Notes of paragraphs that repeat their keys, symbols and some short texts, with integers,
// floats, bytes and near misses among them (a text and an integer of the same digits, one text
// under two tags, texts a byte apart).
Value noteOf(std::mt19937& random, int paragraphs) {
    static const char* words[] = {"", "a", "b", "ab", "1", "paragraph", "heading", "\xc3\xa9t\xc3\xa9",
                                  "a run of text just under the limit", "a run of text that is longer than the atom limit of the table"};
    auto word = [&] { return std::string(words[random() % std::size(words)]); };
    List blocks;
    for (int i = 0; i < paragraphs; ++i) {
        List runs;
        for (int r = static_cast<int>(random() % 4); r >= 0; --r) {
            switch (random() % 8) {
            case 6: runs.push_back(node::tagged("1", node::tagged("70100", node::text(word())))); break;
            case 0: runs.push_back(node::text(word())); break;
            case 1: runs.push_back(node::tagged("70100", node::text(word()))); break;
            case 2: runs.push_back(node::tagged("70102", node::text(word()))); break;
            case 3: runs.push_back(node::integer(std::to_string(random() % 3))); break;
            case 4: runs.push_back(node::floating("f16", random() % 2 ? "3c00" : "3e00")); break;
            case 5: runs.push_back(node::bytes(Bytes(random() % 3, 7))); break;
            default: runs.push_back(random() % 2 ? node::boolean(random() % 2 == 0) : node::null()); break;
            }
        }
        List pairs;
        pairs.push_back(node::pair(node::text("block"), node::tagged("70100", node::text(random() % 2 ? "paragraph" : "heading"))));
        if (random() % 3 == 0) pairs.push_back(node::pair(node::text("level"), node::integer(std::to_string(random() % 3))));
        pairs.push_back(node::pair(node::text("content"), node::seq(std::move(runs))));  // keys in encoding order
        blocks.push_back(node::map(std::move(pairs)));
    }
    return node::map({node::pair(node::text("content"), node::seq(std::move(blocks)))});
}

// How often each non-empty list of a tree is reached, and whether it is sealed.
std::map<const void*, std::pair<int, bool>> listCounts(const Value& tree) {
    std::map<const void*, std::pair<int, bool>> counts;
    std::vector<Value> work{tree};
    while (!work.empty()) {
        Value v = std::move(work.back());
        work.pop_back();
        if (!v.isList() || v.items().empty()) continue;
        auto& [count, sealed] = counts[v.identity()];
        sealed = v.sealed();
        if (++count > 1) continue;
        for (const Value& item : v.items()) work.push_back(item);
    }
    return counts;
}

// A scalar's node: a kind word, then texts, booleans or nulls.
bool scalarNode(const Value& v) {
    const std::string_view kind = node::kindOf(v);
    if (kind.empty() || kind == "seq" || kind == "map" || kind == "tagged") return false;
    for (const Value& item : v.items()) {
        if (!(item.isText() || item.isBool() || item.isNull())) return false;
    }
    return true;
}

// A leaf node: a scalar's node, or a tag over one.
bool leafNode(const Value& v) {
    if (scalarNode(v)) return true;
    return node::kindOf(v) == "tagged" && v.items().size() == 3 && scalarNode(v.items()[2]);
}

// Every leaf is sealed, and every pair of a map of two leaves encoded in few enough bytes; nothing
// else is. A list reached twice is sealed, and leaves or pairs encoded alike in few enough bytes
// are one list, but for identifiers, which are left fresh.
void expectSharedLeavesOnly(const Value& tree, const std::string& label) {
    enum class Role { Node, Pairs, Pair, Named };  // Named: an identifier's text
    std::map<std::string, const void*> byEncoding;
    std::vector<std::pair<Value, Role>> work{{tree, Role::Node}};
    while (!work.empty()) {
        auto [v, role] = std::move(work.back());
        work.pop_back();
        if (!v.isList()) continue;
        std::string encoding;
        bool sealable = false;
        bool shared = false;  // one list for its encoding
        if (role == Role::Pair) {
            const Value& key = v.items().at(0);
            const Value& value = v.items().at(1);
            for (const Value& half : {key, value}) {
                const Bytes b = encoder::f_encode(half).asBytes();
                encoding.append(b.begin(), b.end());
            }
            sealable = shared = leafNode(key) && leafNode(value) && encoding.size() <= decoder::AtomTable::kLargestAtom;
            encoding.insert(0, "pair ");
        } else if (role != Role::Pairs && leafNode(v)) {
            const Bytes b = encoder::f_encode(v).asBytes();
            encoding.assign(b.begin(), b.end());
            sealable = true;
            const bool identifier = node::kindOf(v) == "tagged" && v.items()[1].asText() == "70102";
            shared = encoding.size() <= decoder::AtomTable::kLargestAtom && !identifier && role != Role::Named;
        }
        ASSERT_EQ(v.sealed(), sealable) << label << ": " << show(v);
        if (shared) {
            const auto [at, fresh] = byEncoding.emplace(encoding, v.identity());
            ASSERT_EQ(at->second, v.identity()) << label << ": encoded alike and not one list: " << show(v);
        }
        if (v.sealed()) continue;
        const bool map = role == Role::Node && node::kindOf(v) == "map";
        const bool identifier = node::kindOf(v) == "tagged" && v.items()[1].asText() == "70102";
        for (std::size_t i = 0; i < v.items().size(); ++i) {
            const Role next = role == Role::Pairs ? Role::Pair
                              : map && i == 1 ? Role::Pairs
                              : identifier    ? Role::Named
                                              : Role::Node;
            work.emplace_back(v.items()[i], next);
        }
    }
    for (const auto& [list, seen] : listCounts(tree)) {
        ASSERT_TRUE(seen.first == 1 || seen.second) << label << ": a list reached " << seen.first << " times is not sealed";
    }
}

TEST(AtomSharing, DecodedNotesEqualTreesBuiltWithoutSharing) {
    std::mt19937 random(20261218);
    Corpus corpus(20261218);
    for (int i = 0; i < 120; ++i) {
        const Value tree = i % 2 ? noteOf(random, 1 + i) : node::seq({corpus.tree(5), corpus.tree(5), corpus.tree(5)});
        const std::string label = "document " + std::to_string(i);
        const Value bytes = encoder::f_encode(tree);
        const Value shared = decoder::f_decode(bytes);
        // Built without sharing: the generator's own tree, the structural copy, and a table's
        // first decoding.
        decoder::SpanTable table;
        for (const Value& fresh : {tree, decoder::f_recode(tree), decoder::f_decode(bytes, table)}) {
            ASSERT_TRUE(deepEqual(shared, fresh)) << label;
            ASSERT_EQ(show(shared), show(fresh)) << label;
        }
        ASSERT_EQ(hexOf(encoder::f_encode(shared)), hexOf(bytes)) << label;
        ASSERT_EQ(hexOf(encoder::f_encode(decoder::f_recode(shared))), hexOf(bytes)) << label;
        // Through the exchange, as hosts call the decoder, and back in again.
        const Value hosted = decoder::run(bytes);
        ASSERT_TRUE(deepEqual(hosted, tree)) << label;
        ASSERT_TRUE(deepEqual(hosted, programs::run(static_cast<Value (*)(const Value&)>(decoder::f_decode), bytes))) << label;
        const Value native = r_import(hosted);
        ASSERT_TRUE(deepEqual(native, tree)) << label;
        ASSERT_EQ(hexOf(encoder::f_encode(r_export(native))), hexOf(bytes)) << label;
        expectSharedLeavesOnly(shared, label);
        expectSharedLeavesOnly(hosted, label);
    }
}

TEST(AtomSharing, EqualLeavesAreOneListAndTheExchangePassesItOn) {
    const Value tree = node::seq({node::text("key"), node::tagged("70100", node::text("key")), node::integer("1"),
                                  node::text("key"), node::tagged("70100", node::text("key")), node::text("1"),
                                  node::tagged("70102", node::text("key")), node::integer("1"),
                                  node::map({node::pair(node::text("v"), node::seq({})), node::pair(node::text("key"), node::text("1"))}),
                                  node::map({node::pair(node::text("v"), node::seq({})), node::pair(node::text("key"), node::text("1"))})});
    const Value decoded = decoder::f_decode(encoder::f_encode(tree));
    const List& items = decoded.items()[1].items();
    EXPECT_EQ(items[0].identity(), items[3].identity());  // the same text
    EXPECT_EQ(items[1].identity(), items[4].identity());  // the same symbol
    EXPECT_EQ(items[2].identity(), items[7].identity());  // the same integer
    EXPECT_EQ(items[1].items()[2].identity(), items[0].identity());  // a symbol's text is the text
    EXPECT_NE(items[2].identity(), items[5].identity());  // an integer is not its digits as text
    EXPECT_NE(items[1].identity(), items[6].identity());  // nor one tag another
    const List& firstPairs = items[8].items()[1].items();  // keys in encoding order: "v", "key"
    const List& secondPairs = items[9].items()[1].items();
    EXPECT_NE(items[8].identity(), items[9].identity());  // maps stay fresh
    EXPECT_EQ(firstPairs[1].identity(), secondPairs[1].identity());  // a pair of two leaves is shared
    EXPECT_TRUE(firstPairs[1].sealed());
    EXPECT_NE(firstPairs[0].identity(), secondPairs[0].identity());  // a pair holding a sequence is not
    EXPECT_FALSE(firstPairs[0].sealed());
    EXPECT_FALSE(decoded.sealed());
    EXPECT_FALSE(decoded.items()[1].sealed());
    // A decoded tree is frozen whole: the exchange passes it on as it is.
    const Value native = r_import(decoded);
    EXPECT_EQ(native.identity(), decoded.identity());
    EXPECT_EQ(native.items()[1].items()[0].identity(), items[0].identity());
    EXPECT_TRUE(deepEqual(native, tree));
}

// Every list of a decoded tree is frozen, however it was decoded (alone, through a table that
// finds nothing or one that finds earlier spans, from the encoder's own bytes), and holds no
// integer; the exchange hands the tree across as it is, equal to the tree it encodes.
TEST(AtomSharing, EveryListOfADecodedTreeIsFrozenAndCrossesAsItIs) {
    std::mt19937 random(20261220);
    Corpus corpus(20261220);
    decoder::SpanTable table;
    for (int i = 0; i < 80; ++i) {
        const Value tree = i % 2 ? noteOf(random, 1 + i) : node::seq({corpus.tree(5), corpus.tree(5), corpus.tree(5)});
        const std::string label = "document " + std::to_string(i);
        const Value bytes = encoder::f_encode(tree);
        const decoder::EncodedTree own = decoder::f_encode_decode(tree, table, 0);
        for (const Value& decoded : {decoder::f_decode(bytes), decoder::run(bytes), decoder::f_decode(bytes, table),
                                     decoder::f_decode(bytes, table), own.node}) {
            ASSERT_TRUE(deepEqual(decoded, tree)) << label;
            std::vector<Value> work{decoded};
            while (!work.empty()) {
                const Value v = std::move(work.back());
                work.pop_back();
                ASSERT_FALSE(v.isInt()) << label;
                if (!v.isList()) continue;
                ASSERT_TRUE(v.frozen()) << label << ": " << show(v);
                for (const Value& item : v.items()) work.push_back(item);
            }
            EXPECT_EQ(r_import(decoded).identity(), decoded.identity()) << label;
            EXPECT_EQ(r_export(decoded).identity(), decoded.identity()) << label;
            ASSERT_EQ(hexOf(encoder::f_encode(r_export(r_import(decoded)))), hexOf(bytes)) << label;
        }
        // The generator's own tree is no decoding: copied by the exchange as before.
        EXPECT_FALSE(tree.frozen());
        EXPECT_NE(r_import(tree).identity(), tree.identity());
    }
}

// Whatever a decoding without sharing answers for damaged bytes (a tree or a refusal), the
// decoding that shares answers too.
TEST(AtomSharing, DamagedInputsDecodeOrFailAsWithoutSharing) {
    std::mt19937 random(20261219);
    int accepted = 0;
    for (int i = 0; i < 200; ++i) {
        const Bytes bytes = encoder::f_encode(noteOf(random, 3)).asBytes();
        for (int change = 0; change < 20; ++change) {
            Bytes changed = bytes;
            changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
            const Value input = Value::bytes(changed);
            const std::string shared = outcome([&] { return decoder::f_decode(input); });
            decoder::SpanTable table;
            ASSERT_EQ(shared, outcome([&] { return decoder::f_decode(input, table); })) << i << " " << change;
            accepted += shared.rfind("[", 0) == 0;
        }
    }
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace programs
