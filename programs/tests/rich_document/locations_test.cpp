/*
 * Checks the helpers behind the structure findings: mapping a finding's path back to the document
 * as written, answering from the tables passed as arguments, and comparing numbers exactly.
 * Documents and tables are written as short texts, which the fixture turns into nodes, and results
 * are compared as shown text so a failure can be read directly. The table readers share one
 * context built from a document and its tables, and that context also holds their cached answers,
 * so the order of calls on it matters. Path tests go through a small parser that turns dotted text
 * into the list of steps the mapper takes.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/show.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::pathText;

// A path from "content.0.children" (numbers are index steps).
Value path(std::string_view dotted) {
    // Empty text gives an empty list, which stands for the document root. Steps must not be empty:
    // in "a..b" the middle part would count as a number and std::stoll would throw on it.
    List steps;
    std::size_t start = 0;
    while (start < dotted.size()) {
        std::size_t end = dotted.find('.', start);
        // The last part has no dot after it, so it ends at the end of the text; start then lands
        // one past the size and the loop stops.
        if (end == std::string_view::npos) end = dotted.size();
        const std::string_view part = dotted.substr(start, end - start);
        // A part made of digits alone becomes an index step, so a map key such as "0" cannot be
        // written in this notation.
        if (part.find_first_not_of("0123456789") == std::string_view::npos) {
            steps.push_back(Value::list({Value::text("index"), Value::integer(std::stoll(std::string(part)))}));
        } else {
            steps.push_back(prelude::f_pg_k(part));
        }
        start = end + 1;
    }
    return Value::list(std::move(steps));
}

TEST(FindingLocations, LongPathsMapBackToTheDocumentAsWritten) {
    // Blocks 0 and 2 use short forms: a list item with its text directly in content, and list
    // children given as a text or a list of runs. Blocks 1 and 3 write their children out, though
    // the last cell again holds bare content.
    const Value d = doc(R"({ content [
      { block :list-item, content [ "a", "b" ] }
      { block :list-item, children [ { block :paragraph, content [ "a" ] } ] }
      { block :list, children [ "t", [ "r1", "r2" ], @a "annotated", { block :list-item, content [ "c" ] } ] }
      { block :table-row, children [ { block :table-cell, content [ "x" ] } ] }
    ] })");
    struct Case {
        const char* longPath;
        const char* written;
    };
    // Steps through a paragraph or item that is not written are dropped. In
    // "content.2.children.1.children.0.content.1" the child is the list [ "r1", "r2" ], so
    // "children.0.content" has no written counterpart and the final 1 indexes that list:
    // "content.2.children.1.1". A path to an implied node itself, or to a key of it, falls back to
    // the nearest written node. Paths through written children, the annotated child, a missing
    // block 9 or another section come back unchanged.
    const std::vector<Case> cases = {
        {"", ""},
        {"content.0.children.0.content.1", "content.0.content.1"},
        {"content.0.children", "content.0.content"},
        {"content.0.children.0", "content.0"},
        {"content.0.children.0.format", "content.0"},
        {"content.1.children.0.content.0", "content.1.children.0.content.0"},
        {"content.2.children.0.children.0.content.0", "content.2.children.0"},
        {"content.2.children.1.children.0.content.1", "content.2.children.1.1"},
        {"content.2.children.1", "content.2.children.1"},
        {"content.2.children.1.children.0", "content.2.children.1"},
        {"content.2.children.2.children.0", "content.2.children.2.children.0"},
        {"content.2.children.3.children.0.content.0", "content.2.children.3.content.0"},
        {"content.3.children.0.children.0.content.0", "content.3.children.0.content.0"},
        {"content.9.children.0.children.0", "content.9.children.0.children.0"},
        {"styles.body.properties", "styles.body.properties"},
    };
    for (const Case& c : cases) EXPECT_EQ(pathText(f_rst_located(d, path(c.longPath))), c.written) << c.longPath;
    // With an annotated root, or a root that is a plain text, nothing is mapped. Identity is
    // compared, so the very path passed in must come back.
    const Value longPath = path("content.0.children.0");
    const Value annotated = node::tagged("70101", node::seq({node::seq({}), d}));
    EXPECT_EQ(f_rst_located(annotated, longPath).identity(), longPath.identity());
    EXPECT_EQ(f_rst_located(node::text("x"), longPath).identity(), longPath.identity());
}

TEST(StructureEntry, NoBlocksTableNoFindings) {
    // The blocks table is missing, empty, or a text instead of a list. All three must end the
    // check early, even for the malformed documents below.
    const std::vector<Value> arguments = {node::map({}), testing::withTables("{ blocks [ ] }"),
                                          testing::withTables("{ blocks \"x\" }")};
    for (const Value& args : arguments) {
        EXPECT_TRUE(f_pg_rich_document_structure(node::text("not a document"), args).items().empty());
        EXPECT_TRUE(f_pg_rich_document_structure(doc("{ content [ 5 ] }"), args).items().empty());
    }
}

TEST(StructureFrame, ReadersAndCaches) {
    // The rows overlap on purpose: a key is repeated with different kinds, one is conditional, and
    // some apply to all, so the readers must merge, filter or keep duplicates as expected below.
    const Value args = testing::withTables(R"({
      blocks [ { block :paragraph } ]
      block-keys [ { key :style, applies-to :all }, { key :name, requirement :required, applies-to [ :section, :table ] },
                   { key :name, requirement :conditional, applies-to [ :figure, :section ] },
                   { key :with, applies-to [ :paragraph ] } ]
      derived-use-keys [ { key :with }, { key :style } ]
      run-keys [ { key :kind, rule { enum [ :text ] } }, { key :to, applies-to :all },
                 { key :to, applies-to [ :link ] }, { key :to, requirement :required, applies-to [ :link ] } ]
      check-keys [ { key :doc, requirement :required, applies-to :all }, { key :check, requirement :required, applies-to [ :a ] },
                   { key :check, requirement :required, applies-to [ :b ] } ]
    })");
    const Value ctx = f_rst_context(doc("{ derived { box { } } }"), args);
    EXPECT_EQ(pathText(Value::list()), "");
    // Both "with" and "style" are listed as derived-use keys, but "style" applies to all, and that
    // wins: it has no restriction to report.
    EXPECT_EQ(testing::show(f_rst_block_applies_read(ctx, "with")), "[\"derived\"]");
    EXPECT_EQ(testing::show(f_rst_block_applies_read(ctx, "style")), "[\"none\"]");
    // The kinds of both "name" rows are joined in order of first appearance, with "section" listed
    // once.
    EXPECT_EQ(testing::show(f_rst_block_applies_read(ctx, "name")), "[\"kinds\",[\"section\",\"table\",\"figure\"]]");
    // The second "name" row also covers section but is conditional, so it adds nothing here.
    EXPECT_EQ(testing::show(f_rst_block_requires(ctx, "section")), "[\"name\"]");
    EXPECT_EQ(testing::show(f_rst_run_applies(ctx, "to")), "[\"kinds\",[\"link\"]]");
    EXPECT_EQ(testing::show(f_rst_run_requires(ctx, "link")), "[\"to\"]");
    // Known run kinds come from the enum of the "kind" key; being named in an applies-to list does
    // not make "link" known.
    EXPECT_TRUE(f_rst_run_known(ctx, "text"));
    EXPECT_FALSE(f_rst_run_known(ctx, "link"));
    // Required rows are kept one by one, so "check" appears twice, once for each row that requires
    // it.
    EXPECT_EQ(testing::show(f_rst_required(ctx, "check-keys", "check")), "[\"doc\",\"check\",\"check\"]");
    EXPECT_EQ(testing::show(ctx.items()[structure_slot::kDerivedNames]), "[\"box\"]");
    // A cached answer stays, whatever the tables say later.
    EXPECT_EQ(testing::show(f_rst_column(ctx, "blocks", "block")), "[\"paragraph\"]");
    // The tables have no "lengths", so the text read back next can come from nowhere but the
    // cache.
    f_rst_keep(ctx, structure_cache::kColumn, "lengths", "unit", Value::list({Value::text("cached")}));
    EXPECT_EQ(testing::show(f_rst_column(ctx, "lengths", "unit")), "[\"cached\"]");
    EXPECT_EQ(testing::show(f_rst_strip("derived.x", "derived.")), "[\"text\",\"x\"]");
    // "derived" lacks the dot and so does not carry the prefix, whereas an empty prefix matches
    // and removes nothing.
    EXPECT_EQ(testing::show(f_rst_strip("derived", "derived.")), "[\"absent\"]");
    EXPECT_EQ(testing::show(f_rst_strip("x", "")), "[\"text\",\"x\"]");
}

TEST(ExactNumbers, OrderAndMagnitude) {
    // Wraps the text as the value of key "n" and digs it out again: the map's pairs, the first
    // pair, then its second item.
    auto number = [](std::string_view text) { return f_rst_number(doc("{ n " + std::string(text) + " }").items()[1].items()[0].items()[1]); };
    EXPECT_TRUE(prelude::isAbsent(number("\"x\"")));
    EXPECT_FALSE(number("0").items()[0].asBool());
    EXPECT_FALSE(number("0.00").items()[0].asBool());
    struct Case {
        const char* a;
        const char* b;
        bool greater;
    };
    // Each pair catches a shortcut. 1.5 against 1.49 fails if digits are compared without aligning
    // decimals (15 < 149), 10 against 9.99 fails as text, and -0.5 against -1 needs the order of
    // magnitudes reversed for negatives. Trailing zeros and the sign of zero must not make a
    // difference.
    const std::vector<Case> cases = {{"-0.5", "-1", true}, {"1.5", "1.49", true}, {"1.00", "1", false},
                                     {"1", "1.00", false}, {"1.20", "1.2", false}, {"2", "-3", true},
                                     {"-3", "2", false},  {"10", "9.99", true},   {"0", "-0.0", false}};
    for (const Case& c : cases) EXPECT_EQ(f_rst_greater(number(c.a), number(c.b)), c.greater) << c.a << " > " << c.b;
    // Zero means equal, so an exponent must give the same magnitude as the digits written out.
    EXPECT_EQ(f_rst_magnitude(number("100"), number("1e2")), 0);
}

}  // namespace
}  // namespace programs::rich_document
