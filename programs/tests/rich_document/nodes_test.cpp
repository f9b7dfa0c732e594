// The node readers' in-place fast paths against the general readers they stand for.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace programs::rich_document
