// The node readers' in-place fast paths against the general readers they stand for.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {
namespace {

namespace n = programs::node;

// A symbol's text as symbolOf reads it in place and as the prelude reads it, or the error.
std::string read(const Value& node, bool inPlace) {
    try {
        return inPlace ? detail::symbolOf(node) : std::string(prelude::f_pg_symbol(node).asText());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(SymbolOf, ReadsAsThePreludeOnEveryForm) {
    const Value symbol = n::tagged("70100", n::text("paragraph"));
    const Value annotated = n::tagged("70101", n::seq({n::seq({}), symbol}));
    const struct {
        const char* name;
        Value node;
    } cases[] = {
        {"a bare symbol", symbol},
        {"a symbol with an empty name", n::tagged("70100", n::text(""))},
        {"under an annotation layer", annotated},
        {"under two layers", n::tagged("70101", n::seq({n::seq({}), annotated}))},
        {"a reference", n::tagged("70103", n::text("styles.s"))},
        {"another tag", n::tagged("70102", n::text("x"))},
        {"a text", n::text("paragraph")},
        {"a text node with a third item", Value::list({Value::text("tagged"), Value::text("70100"),
                                                       Value::list({Value::text("text"), Value::text("p"), Value::text("q")})})},
        {"a tag whose content is no text", n::tagged("70100", n::seq({n::text("p")}))},
        {"a tag of two items", Value::list({Value::text("tagged"), Value::text("70100")})},
        {"a tag whose tag is a list", Value::list({Value::text("tagged"), Value::list(), n::text("p")})},
        {"a bare value", Value::text("tagged")},
        {"an empty list", Value::list()},
        {"the absent node", prelude::absentNode()},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.node, true), read(c.node, false)) << c.name;
}

// Nodes read a level at a time across a batch answer as each node read alone: the plain layer,
// a near miss at each of its levels, and random batches of them.
TEST(IdentifiedInners, AnswerAsEachNodeReadAlone) {
    const Value map = n::map({n::pair(n::text("block"), n::tagged("70100", n::text("paragraph")))});
    const auto layer = [&map](const Value& tag, const Value& number, const Value& content) {
        return Value::list({tag, number, content});
    };
    const auto over = [&](const List& elements, const Value& value) {
        return layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq(elements), value}));
    };
    const Value id = n::tagged("70102", n::text("p1"));
    const Value cases[] = {
        over({id}, map),
        over({n::tagged("70102", n::text("another"))}, n::text("any value")),
        over({n::tagged("70102", n::text(""))}, map),
        Value::text("tagged"),
        Value::list({Value::text("tagged"), Value::text("70101")}),
        layer(Value::text("tagged"), Value::text("70100"), n::seq({n::seq({id}), map})),
        layer(Value::text("tagget"), Value::text("70101"), n::seq({n::seq({id}), map})),
        layer(Value::text("tagged"), Value::text("70101"), n::text("no pair")),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id})})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::seq({id}), map, map})),
        layer(Value::text("tagged"), Value::text("70101"), n::seq({n::map({}), map})),
        layer(Value::text("tagged"), Value::text("70101"), Value::list({Value::text("seq"), Value::text("x")})),
        over({id, n::tagged("70102", n::text("p2"))}, map),
        over({}, map),
        over({Value::text("p1")}, map),
        over({n::tagged("70103", n::text("p1"))}, map),
        over({n::tagged("70102", n::seq({n::text("p1")}))}, map),
        over({n::tagged("70102", Value::list({Value::text("text"), Value::integer(1)}))}, map),
        over({Value::list({Value::text("tagged"), Value::text("70102")})}, map),
        over({Value::list({Value::text("tagged"), Value::text("70102"), n::text("p1"), n::text("p2")})}, map),
    };
    std::mt19937 random(5123);
    // Each case alone first, then batches of them.
    for (std::size_t step = 0; step < 400; ++step) {
        const bool alone = step < std::size(cases);
        const std::size_t count = alone ? 1 : random() % (detail::kInnersAtOnce + 1);
        std::vector<const Value*> nodes;
        for (std::size_t j = 0; j < count; ++j) nodes.push_back(&cases[alone ? step : random() % std::size(cases)]);
        const Value* inner[detail::kInnersAtOnce];
        const Value* identifier[detail::kInnersAtOnce];
        detail::identifiedInners(nodes.data(), count, inner, identifier);
        for (std::size_t j = 0; j < count; ++j) {
            const Value* read = nullptr;
            EXPECT_EQ(inner[j], detail::identifiedInner(*nodes[j], read)) << "step " << step << ", node " << j;
            EXPECT_EQ(identifier[j], inner[j] ? read : nullptr) << "step " << step << ", node " << j;
        }
    }
}

}  // namespace
}  // namespace programs::rich_document
