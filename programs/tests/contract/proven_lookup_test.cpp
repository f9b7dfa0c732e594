// The run's look-up of proven paragraphs against a search of the whole list: documents of plain
// and identified paragraphs among near misses of their shape, some blocks met twice, the blocks
// made in and against their order, every node asked for in walk order and shuffled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "contract/proven_lookup.hpp"
#include "programs/codec/recode.hpp"
#include "programs/runtime/node.hpp"
#include "support/nodes.hpp"

namespace programs::contract::engine {
namespace {

using namespace programs::testing;

// Every list node of the tree, parents before children.
void nodesOf(const Value& node, std::vector<const Value*>& out) {
    if (!node.isList()) return;
    out.push_back(&node);
    for (const Value& item : node.items()) nodesOf(item, out);
}

// A record shown whole: a node noted twice is noted alike both times.
std::string shown(const decoder::ProvenParagraph* p) {
    if (!p) return "none";
    return std::to_string(reinterpret_cast<std::uintptr_t>(p->node)) + " " + std::to_string(p->runs) + " " +
           std::to_string(p->identifierPoints) + (p->identified ? " identified" : "");
}

const decoder::ProvenParagraph* searched(const std::vector<decoder::ProvenParagraph>& proven, const Value& node) {
    for (const decoder::ProvenParagraph& p : proven)
        if (p.node == node.identity()) return &p;
    return nullptr;
}

TEST(ProvenLookup, FindsWhatASearchOfTheWholeListFinds) {
    std::size_t found = 0, identified = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
        const auto runs = [&] {
            List items;
            for (int i = below(3); i >= 0; --i) items.push_back(T("run " + std::to_string(below(5))));
            return node::seq(std::move(items));
        };
        List blocks;
        for (int i = 0, n = 5 + below(60); i < n; ++i) {
            switch (below(10)) {
            case 0: blocks.push_back(TM({{"block", Sym("heading")}, {"content", runs()}})); break;
            case 1: blocks.push_back(M({{T("content"), runs()}, {T("block"), Sym("paragraph")}})); break;
            case 2: blocks.push_back(Ann(ParagraphOf(runs().items()[1].items()), {Ident("a"), Ident("b")})); break;
            case 3: blocks.push_back(TM({{"block", Sym("paragraph")}, {"content", S({Sym("x")})}})); break;
            case 4:
                if (!blocks.empty()) {
                    blocks.push_back(blocks[static_cast<std::size_t>(below(static_cast<int>(blocks.size())))]);
                    break;
                }
                [[fallthrough]];
            case 5:
            case 6: blocks.push_back(UnderIdentifier(T("p" + std::to_string(i)), ParagraphOf(runs().items()[1].items())));
                break;
            default: blocks.push_back(ParagraphOf(runs().items()[1].items())); break;
            }
        }
        // Blocks made last standing first: their nodes then lie against the walk's order.
        if (seed % 2 == 0) std::reverse(blocks.begin(), blocks.end());
        const Value document = TM({{"content", node::seq(std::move(blocks))}});
        std::vector<decoder::ProvenParagraph> proven;
        const Value copy = decoder::f_recode_shared(document, proven);
        std::vector<const Value*> nodes;
        nodesOf(copy, nodes);
        for (int order = 0; order < 2; ++order) {
            if (order == 1) std::shuffle(nodes.begin(), nodes.end(), random);
            ProvenLookup lookup;
            lookup.reset(&proven);
            for (const Value* node : nodes) {
                const decoder::ProvenParagraph* expected = searched(proven, *node);
                ASSERT_EQ(shown(lookup.at(*node)), shown(expected)) << "seed " << seed << ", order " << order;
                if (expected) {
                    ++found;
                    identified += expected->identified;
                }
            }
        }
    }
    EXPECT_GT(identified, 0u);
    EXPECT_GT(found, identified);
}

}  // namespace
}  // namespace programs::contract::engine
