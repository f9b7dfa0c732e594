/*
 * Compares decoder::f_recode_shared and f_recode_keeps with f_recode, and with the walks in
 * decoder::detail that record each container. Two checks do most of the work: checkAgainstRecode
 * compares answers and refusals, and expectAsTheRecordingWalk also compares which input lists the
 * answers reuse. They are fed the RecodeCases table, corpus trees, corpus trees altered by a
 * Perturber, and maps and paragraphs written by hand. A refusal is turned into text and compared
 * like an answer. The last test looks at list identities directly, to pin down what is copied and
 * what is not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "recode_cases.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs {
namespace {

using namespace testing;

// Rebuilds a tree, putting some maps' entries in reverse and some leaves in place of trees the
// copy mends, refuses or leaves to the codec.
class Perturber {
public:
    Perturber(unsigned seed, const std::vector<Value>& leaves) : _random(seed), _leaves(leaves) {}

    // Only seq and map are descended into. Every other kind, tagged nodes included, is treated as
    // a leaf and either replaced whole or returned as it is. The tree must be a list that starts
    // with its kind word. Each call advances the generator, so the result for a tree depends on
    // the calls made before it.
    Value operator()(const Value& tree) {
        const std::string_view kind = tree.items()[0].asText();
        if (kind == "seq") {
            List items;
            for (const Value& item : tree.items()[1].items()) items.push_back((*this)(item));
            return node::seq(std::move(items));
        }
        if (kind == "map") {
            List pairs;
            for (const Value& pair : tree.items()[1].items()) {
                // Only the value is perturbed. Keys stay as they are, so a map's own order changes
                // only through the reversal below.
                pairs.push_back(node::pair(pair.items()[0], (*this)(pair.items()[1])));
            }
            // A map of fewer than two entries has no other order, and the short circuit spends no
            // random draw on it. Reversing two or more distinct keys that were in order always
            // puts them out of order.
            if (pairs.size() >= 2 && _random() % 2 == 0) std::reverse(pairs.begin(), pairs.end());
            return node::map(std::move(pairs));
        }
        // About one leaf in eight is replaced. The replacement is not descended into, so it
        // arrives exactly as the table holds it.
        if (_random() % 8 == 0) return _leaves[_random() % _leaves.size()];
        return tree;
    }

private:
    std::mt19937 _random;
    // Held by reference: the vector must outlive the Perturber, and it must not be empty, since
    // its size is the divisor when a leaf is picked.
    const std::vector<Value>& _leaves;
};

// Makes a refusal comparable with a result. The prefix keeps a message from passing for a shown
// tree, and two refusals match only when their messages are the same; the exception's type is not
// compared.
std::string answer(const std::function<Value()>& call) {
    try {
        return show(call());
    } catch (const std::exception& e) {
        return std::string("refused: ") + e.what();
    }
}

// f_recode_keeps must say "kept" exactly when f_recode answers a tree equal to the tree itself,
// and f_recode_shared must answer what f_recode answers. True when the tree was handed on itself.
bool checkAgainstRecode(const Value& tree, const std::string& label) {
    const std::string recoded = answer([&] { return decoder::f_recode(tree); });
    bool equal = false;
    // A refusal leaves `equal` false, so f_recode_keeps has to answer false for a tree that
    // f_recode refuses.
    try {
        equal = deepEqual(decoder::f_recode(tree), tree);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(decoder::f_recode_keeps(tree), equal) << label;
    EXPECT_EQ(answer([&] { return decoder::f_recode_shared(tree); }), recoded) << label;
    // Any refusal has been compared as text just above, so here it only means that nothing was
    // handed on.
    try {
        return decoder::f_recode_shared(tree).identity() == tree.identity();
    } catch (const std::exception&) {
        return false;
    }
}

TEST(RecodeShared, AgreesWithRecodeOnTheCodecCases) {
    const RecodeCases cases;
    for (const auto& [label, bound] : cases.cases) {
        // A plain reference, because C++17 does not let a lambda capture a structured binding.
        const Value& tree = bound;
        if (label == "a node that is no list") {
            // Neither keeps it; both refuse it alike.
            EXPECT_FALSE(decoder::f_recode_keeps(tree));
            EXPECT_EQ(answer([&] { return decoder::f_recode_shared(tree); }),
                      answer([&] { return decoder::f_recode(tree); }));
            continue;
        }
        checkAgainstRecode(tree, label);
    }
}

TEST(RecodeShared, AgreesWithRecodeOnGeneratedTrees) {
    const RecodeCases cases;
    std::vector<Value> leaves;
    for (const auto& [label, tree] : cases.cases) {
        // Left out are the tree nested too deep, the one that holds itself and the bare text
        // without a kind word. The other rows, malformed ones included, may take the place of a
        // leaf.
        if (label != "past the depth limit" && label != "a cycle" && label != "a node that is no list") {
            leaves.push_back(tree);
        }
    }
    Corpus corpus(20261217);
    Perturber perturb(7, leaves);
    // These counters keep the test from passing on one-sided input. A corpus with hardly any kept
    // trees, or a Perturber that hardly changed anything, would satisfy the comparisons and prove
    // little, so the totals are checked after the loop.
    int kept = 0;
    int handedOn = 0;
    int reordered = 0;
    for (int i = 0; i < 600; ++i) {
        const Value plain = corpus.tree(5);
        handedOn += checkAgainstRecode(plain, "plain " + std::to_string(i)) ? 1 : 0;
        kept += decoder::f_recode_keeps(plain) ? 1 : 0;
        const Value changed = perturb(plain);
        checkAgainstRecode(changed, "perturbed " + std::to_string(i));
        // Counts every changed tree that is not kept, whether a map was reversed or a leaf was
        // swapped for one that is mended or refused.
        reordered += decoder::f_recode_keeps(changed) ? 0 : 1;
    }
    // Both answers are met often, and most kept trees are handed on without a copy.
    EXPECT_GT(kept, 500);
    EXPECT_GT(handedOn, 400);
    EXPECT_GT(reordered, 50);
}

// Maps of text keys in every order, copied where they stand out of order: keys apart in length
// only, in bytes only, past one byte of length in their encodings, and beside a key of another
// kind; the copy puts them in the codec's order.
TEST(RecodeShared, PutsTextKeysInTheOrderOfTheirEncodings) {
    // Each text tests one point of the order. "z" comes before "aa" because length decides first.
    // A length of 23 fits in the head byte, 24 and 255 take one byte more, and 256 takes two. The
    // byte C3 must compare as unsigned: as a signed char it would put its key ahead of the other
    // two-byte keys instead of after them.
    const std::vector<std::string> texts = {"", "a", "b", "ab", "ba", "z", "aa", "\xC3\xA9", "\x7F",
                                            std::string(23, 'a'), std::string(24, 'a'), std::string(24, 'b'),
                                            std::string(255, 'c'), std::string(256, 'c'), "id", "kind"};
    std::mt19937 random(41);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> keys = texts;
        std::shuffle(keys.begin(), keys.end(), random);
        // With 16 texts the remainder runs from 0 to 14, so a map gets 2 to 16 keys. They are all
        // different, so no round has a repeated key.
        keys.resize(2 + random() % (keys.size() - 1));
        List pairs;
        for (const std::string& key : keys) pairs.push_back(node::pair(node::text(key), node::integer("1")));
        // The integer 7 encodes as the byte 07, below the head of any text (60 and up). Standing
        // last, it puts every fourth map out of order whatever the shuffle gave.
        if (round % 4 == 3) pairs.push_back(node::pair(node::integer("7"), node::null()));
        const Value map = node::map(std::move(pairs));
        checkAgainstRecode(map, "map " + std::to_string(round));
        // The same map is held once by a seq and once by a map of one entry. Both holders are in
        // order themselves, so only what they hold can force them to be copied.
        checkAgainstRecode(node::seq({node::text("x"), map, node::map({node::pair(node::text("m"), map)})}),
                           "held " + std::to_string(round));
    }
}

// The identities of the containers in `tree`, each once.
std::set<const void*> containersOf(const Value& tree) {
    std::set<const void*> out;
    // A stack of its own instead of recursion, so a very deep tree does not use up the call stack.
    // It points into the tree's lists, which must not change during the walk.
    std::vector<const Value*> stack{&tree};
    while (!stack.empty()) {
        // This refers to the value in the tree, not to the stack slot, so it stays valid after the
        // pop.
        const Value& node = *stack.back();
        stack.pop_back();
        // The insert does two jobs: a list held twice is expanded once, and a cycle ends when it
        // comes back to a list already seen.
        if (!node.isList() || !out.insert(node.identity()).second) continue;
        for (const Value& item : node.items()) stack.push_back(&item);
    }
    return out;
}

// The walk without records answers as the walk that records each container: the same tree or
// refusal, the same parts of the input shared, the same "kept".
void expectAsTheRecordingWalk(const Value& tree, const std::string& label) {
    EXPECT_EQ(decoder::f_recode_keeps(tree), decoder::detail::recodeKeepsByRecords(tree)) << label;
    EXPECT_EQ(answer([&] { return decoder::f_recode_shared(tree); }),
              answer([&] { return decoder::detail::recodeSharedByRecords(tree); }))
        << label;
    // A refused tree has no parts to compare, and its message has been compared above.
    try {
        // `tree` stays alive through the whole comparison, so no newly made list can have an
        // address that is in this set.
        const std::set<const void*> input = containersOf(tree);
        // The two walks make different new lists, whose identities could never match. Only the
        // identities that also occur in the input say what was shared.
        const auto sharedParts = [&](const Value& answer) {
            std::set<const void*> out;
            for (const void* part : containersOf(answer)) {
                if (input.count(part)) out.insert(part);
            }
            return out;
        };
        EXPECT_EQ(sharedParts(decoder::f_recode_shared(tree)),
                  sharedParts(decoder::detail::recodeSharedByRecords(tree)))
            << label;
    } catch (const std::exception&) {
    }
}

TEST(RecodeShared, OneWalkAnswersAsTheRecordingWalk) {
    const RecodeCases cases;
    std::vector<Value> leaves;
    for (const auto& [label, tree] : cases.cases) {
        if (label == "a node that is no list") continue;
        expectAsTheRecordingWalk(tree, label);
        // The deep tree and the cycle are compared on their own but kept out of the leaves.
        if (label != "past the depth limit" && label != "a cycle") leaves.push_back(tree);
    }
    // Maps under maps with keys in and out of order, repeated, of other kinds, and held twice.
    const Value inner =
        node::map({node::pair(node::text("b"), node::null()), node::pair(node::text("a"), node::null())});
    // Thirty bytes are too many for a length in the head byte, so this key's length takes a byte
    // of its own. Below it stands ahead of "y", which is out of order.
    const Value longKey = node::text(std::string(30, 'z'));
    // `inner` has b before a, so whatever holds it must be copied even when its own keys are in
    // order. The pair b, aa is in order, since 61 62 comes before 62 61 61, and aa, b is not,
    // although it looks alphabetical. An integer key belongs before a text key, so of the two
    // mixed maps only the first has its keys in order.
    const Value written[] = {
        node::map({node::pair(node::text("k"), inner), node::pair(node::text("j"), inner)}),
        node::seq({inner, node::map({node::pair(node::text("a"), inner)}), inner}),
        node::map({node::pair(longKey, node::null()), node::pair(node::text("y"), node::null())}),
        node::map({node::pair(node::text("b"), node::null()), node::pair(node::text("aa"), node::null())}),
        node::map({node::pair(node::text("aa"), node::null()), node::pair(node::text("b"), node::null())}),
        node::map({node::pair(node::text("a"), node::null()), node::pair(node::text("a"), node::null())}),
        node::map({node::pair(node::text("b"), node::null()), node::pair(node::text("a"), node::null()),
                   node::pair(node::text("b"), node::null())}),
        node::map({node::pair(node::integer("1"), node::null()), node::pair(node::text("a"), inner)}),
        node::map({node::pair(node::text("a"), node::null()), node::pair(node::integer("1"), node::null())}),
        node::seq({node::seq({node::seq({inner})})}),
    };
    for (std::size_t i = 0; i < std::size(written); ++i) {
        expectAsTheRecordingWalk(written[i], "written " + std::to_string(i));
    }
    Corpus corpus(20261218);
    Perturber perturb(11, leaves);
    for (int i = 0; i < 600; ++i) {
        const Value plain = corpus.tree(5);
        expectAsTheRecordingWalk(plain, "plain " + std::to_string(i));
        const Value changed = perturb(plain);
        expectAsTheRecordingWalk(changed, "perturbed " + std::to_string(i));
        // The walk meets the same changed tree again after an unchanged one, so what it remembers
        // from the first visit has to hold for the second.
        expectAsTheRecordingWalk(node::seq({changed, plain, changed}), "held twice " + std::to_string(i));
    }
}

// Paragraphs of plain runs, bare and under an identifier, and trees a node away from them, in a
// seq and deep: the answers as the codec's and as the walk that records each container.
TEST(RecodeShared, ParagraphsAndTreesAwayFromThemAnswerAsTheCodec) {
    // A map of a single entry, which has no order to get wrong.
    const auto Run = [](const Value& key, const Value& value) { return node::map({node::pair(key, value)}); };
    // ED A0 80 is the three-byte form of U+D800. The literal is split because a hex escape takes
    // every hex digit that follows, and the b would be read as part of \x80.
    const std::string lone = "a\xED\xA0\x80" "b";  // a lone surrogate, as a text may hold one
    // The maps written out by hand vary one shape: a "block" key holding a symbol, then a
    // "content" key holding a seq. That is the codec's order, five bytes before seven, so "content
    // first" is out of order and "two blocks" repeats a key. The breaks work alike: "at" belongs
    // before "kind".
    const struct {
        const char* name;
        Value tree;
    } cases[] = {
        {"plain", ParagraphOf({node::text("one"), node::text("two")})},
        {"no runs", ParagraphOf({})},
        {"a run with a lone surrogate", ParagraphOf({node::text("one"), node::text(lone)})},
        {"a run of another kind", ParagraphOf({node::text("one"), node::integer("3")})},
        {"a run that is a bad integer", ParagraphOf({node::integer("03")})},
        {"content first", node::map({node::pair(node::text("content"), node::seq({node::text("x")})),
                                     node::pair(node::text("block"), Sym("paragraph"))})},
        {"two blocks", node::map({node::pair(node::text("block"), Sym("paragraph")),
                                  node::pair(node::text("block"), Sym("paragraph"))})},
        {"a heading", node::map({node::pair(node::text("block"), Sym("heading")),
                                 node::pair(node::text("content"), node::seq({node::text("x")}))})},
        {"a symbol of a lone surrogate", node::map({node::pair(node::text("block"), Sym(lone)),
                                                    node::pair(node::text("content"), node::seq({}))})},
        {"a block under another tag", node::map({node::pair(node::text("block"), node::tagged("70102", node::text("paragraph"))),
                                                 node::pair(node::text("content"), node::seq({}))})},
        {"content a map", node::map({node::pair(node::text("block"), Sym("paragraph")), node::pair(node::text("content"), node::map({}))})},
        {"identified", UnderIdentifier(node::text("p1"), ParagraphOf({node::text("one")}))},
        {"identified by an empty text", UnderIdentifier(node::text(""), ParagraphOf({node::text("one")}))},
        {"identified by a lone surrogate", UnderIdentifier(node::text(lone), ParagraphOf({node::text("one")}))},
        {"identified, a run with a lone surrogate", UnderIdentifier(node::text("p1"), ParagraphOf({node::text(lone)}))},
        {"identified, content first", UnderIdentifier(node::text("p1"), node::map({node::pair(node::text("content"), node::seq({})),
                                                                        node::pair(node::text("block"), Sym("paragraph"))}))},
        {"identified by an integer", UnderIdentifier(node::integer("1"), ParagraphOf({}))},
        {"two identifiers", node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("a")),
                                                                        node::tagged("70102", node::text("b"))}),
                                                             ParagraphOf({})}))},
        {"a symbol for an identifier", node::tagged("70101", node::seq({node::seq({Sym("p1")}), ParagraphOf({})}))},
        {"under another tag", node::tagged("70109", node::seq({node::seq({node::tagged("70102", node::text("p1"))}), ParagraphOf({})}))},
        {"a layer of three", node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("p1"))}), ParagraphOf({}), ParagraphOf({})}))},
        // Lines kept apart by line breaks, and runs a node away from a line break.
        {"lines", ParagraphOf({node::text("one"), Run(node::text("kind"), Sym("break")), node::text("two")})},
        {"only a line break", ParagraphOf({Run(node::text("kind"), Sym("break"))})},
        {"lines, a run with a lone surrogate", ParagraphOf({Run(node::text("kind"), Sym("break")), node::text(lone)})},
        {"a break of a lone surrogate", ParagraphOf({node::text("one"), Run(node::text("kind"), Sym(lone))})},
        {"a break keyed by a lone surrogate", ParagraphOf({node::text("one"), Run(node::text(lone), Sym("break"))})},
        {"a break keyed by an integer", ParagraphOf({node::text("one"), Run(node::integer("1"), Sym("break"))})},
        {"a break of a text", ParagraphOf({node::text("one"), Run(node::text("kind"), node::text("break"))})},
        {"a break under another tag", ParagraphOf({node::text("one"), Run(node::text("kind"), node::tagged("70102", node::text("b")))})},
        {"a break of a symbol of no text", ParagraphOf({node::text("one"), Run(node::text("kind"), node::tagged("70100", node::integer("1")))})},
        {"a break of a bad symbol", ParagraphOf({node::text("one"), Run(node::text("kind"), Value::list({Value::text("tagged"), Value::text("70100"), node::text("b"), node::text("c")}))})},
        {"a break of two keys in order", ParagraphOf({node::text("one"), node::map({node::pair(node::text("at"), node::text("x")),
                                                                                      node::pair(node::text("kind"), Sym("break"))})})},
        {"a break of two keys out of order", ParagraphOf({node::text("one"), node::map({node::pair(node::text("kind"), Sym("break")),
                                                                                          node::pair(node::text("at"), node::text("x"))})})},
        {"a break of no keys", ParagraphOf({node::text("one"), node::map({})})},
        {"a run a seq of a break", ParagraphOf({node::seq({Run(node::text("kind"), Sym("break"))})})},
        {"identified lines", UnderIdentifier(node::text("p1"), ParagraphOf({node::text("one"), Run(node::text("kind"), Sym("break"))}))},
    };
    for (const auto& c : cases) {
        // The case ends up under levels + 1 sequences. The values near kCodecDepthLimit move the
        // limit through different depths of the case, so that it is reached at its outer nodes in
        // one round and further inside in another. The zero and the one are spelled as std::size_t
        // because a braced list in a range-for needs a single element type.
        for (std::size_t levels : {std::size_t{0}, std::size_t{1}, kCodecDepthLimit - 12, kCodecDepthLimit - 8,
                                   kCodecDepthLimit - 5, kCodecDepthLimit - 3, kCodecDepthLimit - 1}) {
            // The paragraph after the case shows whether the walk carries on correctly once it has
            // dealt with the case.
            Value tree = node::seq({c.tree, ParagraphOf({node::text("after")})});
            for (std::size_t i = 0; i < levels; ++i) tree = node::seq({tree});
            const std::string label = std::string(c.name) + ", " + std::to_string(levels) + " down";
            checkAgainstRecode(tree, label);
            expectAsTheRecordingWalk(tree, label);
        }
    }
}

TEST(RecodeShared, RebuildsOnlyTheMapsOutOfOrderAndWhatHoldsThem) {
    const Value ordered = node::seq({node::text("a"), node::map({node::pair(node::text("k"), node::null())})});
    const Value unordered = node::map({node::pair(node::text("title"), node::text("t")),
                                       node::pair(node::text("conforms"), ordered),
                                       node::pair(node::text("b"), node::null())});
    // `ordered` is held twice, directly and under "conforms" in the map that has to be reordered.
    const Value top = node::seq({unordered, ordered});
    const Value shared = decoder::f_recode_shared(top);
    // An assertion that stops the test, since the lines below index into the result and rely on
    // its shape.
    ASSERT_EQ(show(shared), show(decoder::f_recode(top)));
    EXPECT_NE(shared.identity(), top.identity());
    // The ordered seq is shared where it stands on its own and inside the reordered map.
    EXPECT_EQ(shared.items()[1].items()[1].identity(), ordered.identity());
    // From the outside in: the items of the top seq, its first item (the reordered map), and that
    // map's list of pairs.
    const Value& entries = shared.items()[1].items()[0].items()[1];
    bool found = false;
    // Searched for and not indexed, because sorting moves the pairs: title, conforms, b becomes b,
    // title, conforms.
    for (const Value& pair : entries.items()) found = found || pair.items()[1].identity() == ordered.identity();
    EXPECT_TRUE(found);
    // Pairs whose key and value stay as they are are the node's own; a pair over a rebuilt
    // map is new.
    const auto ownPair = [](const Value& pair, const Value& map) {
        // Compares identities, so a new pair with an equal key and value does not count as the
        // map's own.
        for (const Value& p : map.items()[1].items())
            if (p.identity() == pair.identity()) return true;
        return false;
    };
    for (const Value& pair : entries.items()) EXPECT_TRUE(ownPair(pair, unordered)) << show(pair);
    // An ordered map holding one unordered map twice, under an unordered one: each in its order.
    const Value twice = node::map({node::pair(node::text("a"), unordered), node::pair(node::text("b"), unordered)});
    const Value outer = node::map({node::pair(node::text("zz"), twice), node::pair(node::text("y"), unordered)});
    const Value outerShared = decoder::f_recode_shared(outer);
    EXPECT_EQ(show(outerShared), show(decoder::f_recode(outer)));
    // Both values hold the unordered map or are it, so both are rebuilt and neither pair can be
    // reused.
    for (const Value& pair : outerShared.items()[1].items()) EXPECT_FALSE(ownPair(pair, outer)) << show(pair);
    // The keys a and b are in order here, so only the values make `twice` need a copy.
    EXPECT_EQ(show(decoder::f_recode_shared(twice)), show(decoder::f_recode(twice)));
}

}  // namespace
}  // namespace programs
