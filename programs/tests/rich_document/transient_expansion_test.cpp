// The expansion the structure check reads and drops: the same long spelling as f_rst_expand, on
// every block it builds, and the same failures.

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;

// Each row is judged three ways: the transient expansion against a hand-written result, against
// f_rst_expand, and against a second transient expansion of the same input.
TEST(TransientExpansion, EqualsTheLongSpelling) {
    const struct {
        const char* name;
        const char* written;
        // Written out by hand, so a mistake that both expansions share still shows. In the first
        // row "t" gains a paragraph and a list-item around it, the number 5 stays as it is, and
        // the existing list-item has its content turned into children in the same position, with
        // style kept after it.
        const char* expected;
    } cases[] = {
        {"list entries of every form", R"({ block :list, children [ "t", [ "r", { kind :break } ], 5, { block :list-item, content [ "i" ], style 1 } ] })",
         R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "t" ] } ] },
              { block :list-item, children [ { block :paragraph, content [ "r", { kind :break } ] } ] }, 5,
              { block :list-item, children [ { block :paragraph, content [ "i" ] } ], style 1 } ] })"},
        {"a row's entries become cells, a header stays", R"({ block :table-row, children [ "c", { block :table-header, content [ "h" ] } ] })",
         R"({ block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ "c" ] } ] },
              { block :table-header, children [ { block :paragraph, content [ "h" ] } ] } ] })"},
        {"a definition", R"({ block :definition, content [ "d" ] })", R"({ block :definition, children [ { block :paragraph, content [ "d" ] } ] })"},
        {"lists in lists, each built block its own content", R"({ content [ { block :list, children [ "a", { block :list, children [ "b", [ "c" ] ] } ] } ] })",
         R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] },
              { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "b" ] } ] },
                                        { block :list-item, children [ { block :paragraph, content [ "c" ] } ] } ] } ] } ] })"},
        {"annotated children dropped", R"({ block :list, children @c [ "t" ] })",
         R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "t" ] } ] } ] })"},
        {"nothing to widen", R"({ block :paragraph, content [ "p" ], format { size 1 } })", R"({ block :paragraph, content [ "p" ], format { size 1 } })"},
    };
    for (const auto& c : cases) {
        const Value written = doc(c.written);
        // Kept for the whole iteration, because the last check expands again and then compares
        // with this earlier result.
        const Value transient = detail::expandTransient(written, 0);
        EXPECT_TRUE(deepEqual(transient, doc(c.expected))) << c.name;
        // The two expansions must agree on the tree they produce, whatever parts the transient one
        // shares internally.
        EXPECT_TRUE(deepEqual(transient, f_rst_expand(written, 0))) << c.name;
        // A second expansion, sharing the constant parts with the first, leaves it unchanged.
        EXPECT_TRUE(deepEqual(detail::expandTransient(written, 0), transient)) << c.name;
    }
}

// The limit applies to the starting depth plus the nesting, so the three calls sit right at its
// edge.
TEST(TransientExpansion, FailsAtTheDepthLimit) {
    Value v = node::text("x");
    // After the loop the text lies under 255 sequences. Starting at depth 0 that is still
    // accepted. One more sequence, or the same value started at depth 1, brings the sum to 256,
    // and both of those calls fail with the same message.
    for (int i = 0; i < 255; ++i) v = node::seq({v});
    EXPECT_EQ(testing::argumentError([&] { detail::expandTransient(v, 0); }), "");
    EXPECT_EQ(testing::argumentError([&] { detail::expandTransient(node::seq({v}), 0); }), "rich-document depth limit");
    EXPECT_EQ(testing::argumentError([&] { detail::expandTransient(v, 1); }), "rich-document depth limit");
}

}  // namespace
}  // namespace programs::rich_document
