// The build: walk order, block records, numbers of sections, figures, tables and list items.

#include <gtest/gtest.h>

#include "observables_fixture.hpp"

namespace present::testing {
namespace {

using Strings = std::vector<std::string>;

TEST(ObservablesBuild, WalkOrderAndPaths) {
    // An expected "-/-1" means no number and level -1; the section has level 1 even without a
    // number. A list item written as bare text yields two records, the list-item and a paragraph
    // below it. The kind has to be a symbol: a map with no block member, or with a text there,
    // leaves no record but still uses up its index, so the one real paragraph is at content[3].
    struct Case {
        const char* name;
        std::string more;
        Strings blocks;
    } cases[] = {
        {"no content", "notes { }", {}},
        {"content that is no seq", "content { }", {}},
        {"three paragraphs",
         R"(content [ { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "c" ] } ])",
         {"paragraph content[0] -/-1", "paragraph content[1] -/-1", "paragraph content[2] -/-1"}},
        {"section, list of two items, paragraph",
         R"(content [ { block :section, name [ "S" ], children [
              { block :list, children [ "one", { block :list-item, children [ { block :paragraph, content [ "x" ] } ] } ] },
              { block :paragraph, content [ "p" ] } ] } ])",
         {"section content[0] -/1", "list content[0].children[0] -/-1",
          "list-item content[0].children[0].children[0] -/-1",
          "paragraph content[0].children[0].children[0].children[0] -/-1", "list-item content[0].children[0].children[1] -/-1",
          "paragraph content[0].children[0].children[1].children[0] -/-1", "paragraph content[0].children[1] -/-1"}},
        {"values that are no block get no record",
         R"(content [ "runs", { content [ "x" ] }, { block "paragraph" }, { block :paragraph } ])",
         {"paragraph content[3] -/-1"}},
        {"a content holder written short gets a paragraph child",
         R"(content [ { block :list-item, content [ "x" ] } ])",
         {"list-item content[0] -/-1", "paragraph content[0].children[0] -/-1"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(blocksOf(s), c.blocks) << c.name;
        // No note bodies follow in these documents, so the main count equals the number of
        // records.
        EXPECT_EQ(s.mainBlockCount, static_cast<std::int64_t>(c.blocks.size())) << c.name;
    }
}

TEST(ObservablesBuild, ParentsChildrenAndEvents) {
    const ObservablesState s = build(R"(content [ { block :section, name [ "S" ], children [
        { block :paragraph, content [ "a", { kind :text, text "b", format { weight 700 } } ] } ] } ])");
    ASSERT_EQ(s.blocks.size(), 2u);
    // Parents and children are indexes into s.blocks, and -1 marks a block at the top.
    EXPECT_EQ(s.blocks[0].parent, -1);
    EXPECT_EQ(s.blocks[1].parent, 0);
    EXPECT_EQ(s.blocks[0].children, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(s.blocks[0].childValues.size(), 1u);
    // Events follow the walk: a block comes before its own name and its children. The block events
    // here have an empty path, which is why "block  0" has two spaces. A bare string and a
    // written-out run differ in form, and both carry the index of the block that holds them.
    Strings events;
    for (const DocumentEvent& e : s.events) events.push_back(e.form + " " + e.pathText + " " + std::to_string(e.block));
    EXPECT_EQ(events, (Strings{"block  0", "string content[0].name[0] 0", "block  1",
                               "string content[0].children[0].content[0] 1",
                               "run content[0].children[0].content[1] 1"}));
}

TEST(ObservablesBuild, ResolutionContextAndTheBuildCount) {
    ObservablesState s = build(R"(content [ { block :section, name [ "S" ], numbering -> @numbering.flat, children [ ] } ]
  numbering { flat { doc "no levels", levels 0 } }
  bibliography { a { kind :book }, b { kind :book } })");
    // This slot of the resolution context lists the names of the bibliography's works, not the
    // works themselves.
    const Value& names = s.resolution.items()[context_slot::kBibliography];
    ASSERT_EQ(names.items().size(), 2u);
    EXPECT_EQ(names.items()[0].asText(), "a");
    EXPECT_EQ(names.items()[1].asText(), "b");
    // Building with this scheme of 0 levels counts one unsupported case, and the section's number
    // is an empty text, not absent, which would show as "-".
    EXPECT_EQ(s.unsupportedAtBuild, 1u);
    EXPECT_EQ(show(s.blocks[0].number), "");
    // A later report raises the running count to 2, while the count taken at the end of the build
    // stays at 1.
    f_ck_unsupported(s);
    EXPECT_EQ(s.unsupported, 2u);
    EXPECT_EQ(s.unsupportedAtBuild, 1u);
}

TEST(ObservablesBuild, SectionNumbers) {
    // Sections at depths 1, 2, 2, 3, 1, 2 under the scheme named by the top sections.
    const std::string nested = R"(content [
      { block :section, name [ "1" ], numbering -> @numbering.h, children [
        { block :section, name [ "1.1" ], children [ ] },
        { block :section, name [ "1.2" ], children [ { block :section, name [ "1.2.1" ], children [ ] } ] } ] },
      { block :section, name [ "2" ], numbering -> @numbering.h, children [
        { block :section, name [ "2.1" ], children [ ] } ] } ])";
    // With two levels the depth 3 section is counted at level 2, so it becomes 1.3 after 1.2. An
    // undeclared scheme has no depth at all and runs 1 to 6 through the nesting. A scheme first
    // used at depth 2 starts its own count with 1 above it, giving 1.1. Counters are kept by the
    // reference as written, so @numbering.h and @h each start at 1.
    struct Case {
        const char* name;
        std::string more;
        Strings numbers;
    } cases[] = {
        {"three levels", nested + "\n  numbering { h { doc \"h\", style :decimal, levels 3 } }",
         {"1", "1.1", "1.2", "1.2.1", "2", "2.1"}},
        {"two levels", nested + "\n  numbering { h { doc \"h\", levels 2 } }", {"1", "1.1", "1.2", "1.3", "2", "2.1"}},
        {"hyphen", nested + "\n  numbering { h { doc \"h\", levels 3, separator \"-\" } }",
         {"1", "1-1", "1-2", "1-2-1", "2", "2-1"}},
        {"empty separator", nested + "\n  numbering { h { doc \"h\", levels 3, separator \"\" } }",
         {"1", "11", "12", "121", "2", "21"}},
        {"roman levels", nested + "\n  numbering { h { doc \"h\", style :upper-roman, levels 2 } }",
         {"I", "I.I", "I.II", "I.III", "II", "II.I"}},
        {"undeclared scheme numbers at level 1", nested, {"1", "2", "3", "4", "5", "6"}},
        {"no scheme anywhere",
         R"(content [ { block :section, name [ "a" ], children [ { block :section, name [ "b" ], children [ ] } ] } ])",
         {"-", "-"}},
        {"first use at depth 2",
         R"(content [ { block :section, name [ "a" ], numbering -> @numbering.o, children [
              { block :section, name [ "b" ], numbering -> @numbering.h, children [ ] } ] },
            { block :section, name [ "c" ], numbering -> @numbering.h, children [ ] } ]
  numbering { h { doc "h", levels 3 }, o { doc "o", levels 3 } })",
         {"1", "1.1", "1"}},
        {"with and without the prefix count apart",
         R"(content [ { block :section, name [ "a" ], numbering -> @numbering.h, children [ ] },
                      { block :section, name [ "b" ], numbering -> @h, children [ ] } ]
  numbering { h { doc "h" } })",
         {"1", "1"}},
        {"another block between sections keeps the depth",
         R"(content [ { block :section, name [ "a" ], numbering -> @numbering.h, children [
              { block :figure, children [ { block :section, name [ "b" ], children [ ] } ] } ] } ]
  numbering { h { doc "h", levels 3 } })",
         {"1", "1.1"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(numbersOf(s, "section"), c.numbers) << c.name;
    }
    const ObservablesState s = build(cases[2].more);
    std::vector<std::int64_t> levels;
    // s.sections holds indexes into s.blocks. The levels follow the nesting of the six sections,
    // under the scheme with three levels.
    for (std::int64_t i : s.sections) levels.push_back(s.blocks[static_cast<std::size_t>(i)].level);
    EXPECT_EQ(levels, (std::vector<std::int64_t>{1, 2, 2, 3, 1, 2}));
}

TEST(ObservablesBuild, FigureAndTableNumbers) {
    // Two counts are at work for figures. One with no scheme takes its position among all figures,
    // so the third shows 3. One with its own scheme takes its position among figures that have
    // one, whichever scheme that is: the second under b is II, but the first such figure after a
    // plain one is "a". A declared figures or tables scheme serves its family, so both tables use
    // upper-alpha and the hebrew scheme is not used.
    struct Case {
        const char* name;
        std::string more;
        Strings figures, tables;
    } cases[] = {
        {"by position",
         R"(content [ { block :figure, numbering -> @numbering.a, children [ ] }, { block :figure, numbering -> @numbering.b, children [ ] },
                      { block :figure, children [ ] }, { block :table, children [ ] } ]
  numbering { a { doc "a", style :lower-alpha }, b { doc "b", style :upper-roman } })",
         {"a", "II", "3"}, {"1"}},
        {"a scheme counts only figures numbered under one",
         R"(content [ { block :figure, children [ ] }, { block :figure, numbering -> @numbering.a, children [ ] } ]
  numbering { a { doc "a", style :lower-alpha } })",
         {"1", "a"}, {}},
        {"a declared family scheme; a table's own numbering is ignored",
         R"(content [ { block :table, numbering -> @numbering.a, children [ ] }, { block :table, children [ ] },
                      { block :figure, children [ ] } ]
  numbering { tables { doc "t", style :upper-alpha }, figures { doc "f", style :lower-roman }, a { doc "a", style :hebrew } })",
         {"i"}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(numbersOf(s, "figure"), c.figures) << c.name;
        EXPECT_EQ(numbersOf(s, "table"), c.tables) << c.name;
    }
}

TEST(ObservablesBuild, ListItemNumbers) {
    // A continuing list goes on from the final count of the list it names: the first ends at 2, so
    // "c" is 3. An enclosing list has no final count yet while its items are being walked, so the
    // inner list starts again and its item is 1. A reference that finds no list also starts at 1.
    // Without a scheme the number stays absent.
    struct Case {
        const char* name;
        std::string more;
        Strings items;
    } cases[] = {
        {"numbered list",
         R"(content [ { block :list, numbering -> @numbering.l, children [ "a", "b", "c" ] } ]
  numbering { l { doc "l", style :lower-alpha } })",
         {"a", "b", "c"}},
        {"no scheme: counted, not numbered", R"(content [ { block :list, children [ "a", "b" ] } ])", {"-", "-"}},
        {"continues an earlier list",
         R"(content [ @first { block :list, numbering -> @numbering.l, children [ "a", "b" ] },
                      { block :paragraph, content [ "p" ] },
                      { block :list, numbering -> @numbering.l, continues -> @first, children [ "c" ] } ]
  numbering { l { doc "l" } })",
         {"1", "2", "3"}},
        {"continuing an enclosing list starts from 0",
         R"(content [ @outer { block :list, numbering -> @numbering.l, children [
              { block :list-item, children [ { block :list, numbering -> @numbering.l, continues -> @outer, children [ "x" ] } ] } ] } ]
  numbering { l { doc "l" } })",
         {"1", "1"}},
        {"continues naming nothing",
         R"(content [ { block :list, numbering -> @numbering.l, continues -> @none, children [ "a" ] } ]
  numbering { l { doc "l" } })",
         {"1"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(numbersOf(s, "list-item"), c.items) << c.name;
    }
    // An identified item: its entry carries the number written when it closes.
    const ObservablesState s = build(R"(content [ { block :list, numbering -> @numbering.l, children [
        "a", @second { block :list-item, content [ "b" ] } ] } ]
  numbering { l { doc "l", style :upper-alpha } })");
    const IdentifierEntry* entry = f_ck_lookup(s, "second");
    // Stops the test before the entry is read through a null pointer.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(show(entry->number), "B");
    EXPECT_EQ(entry->kind, "list-item");
}

TEST(ObservablesBuild, IdentifierIndexAndTags) {
    const ObservablesState s = build(R"(content [ @x { block :paragraph, content [ "a" ] },
        @x { block :section, name [ "s" ], children [ ] } ])");
    EXPECT_EQ(f_ck_lookup(s, ""), nullptr);
    EXPECT_EQ(f_ck_lookup(s, "y"), nullptr);
    ASSERT_NE(f_ck_lookup(s, "x"), nullptr);
    // Both blocks are identified as x and the later one wins, so the entry names the section, at
    // index 1.
    EXPECT_EQ(f_ck_lookup(s, "x")->kind, "section");
    EXPECT_EQ(f_ck_lookup(s, "x")->node, 1);
    EXPECT_EQ(show(f_ck_tag(s, "paragraph")), "P");
    // A kind missing from the tables gives a null node, not an error.
    EXPECT_EQ(show(f_ck_tag(s, "no-such-kind")), "null");
}

TEST(ObservablesBuild, KindMembers) {
    const ObservablesState s = build(R"(content [
        { block :section, name [ "s" ], role :appendix, master -> @pages.m, children [ ] },
        { block :figure, decorative true, children [ ] }, { block :figure, decorative "yes", children [ ] },
        { block :table, children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] } ] } ] },
        { block :contents, over :sections, of -> @x, depth 2 }, { block :contents, over "sections", of "x", depth 1.0 } ])");
    // Each member is read by its type, and a value of the wrong type falls back as if it were not
    // written. The second contents block shows it: a text for over, a text for of and 1.0 for
    // depth give two empty strings and no depth.
    const ObservableBlock& section = s.blocks[0];
    EXPECT_EQ(section.role, "appendix");
    EXPECT_EQ(section.master, "pages.m");
    EXPECT_EQ(show(s.blocks[1].decorative), "true");
    // Only a boolean true makes a figure decorative; the text "yes" does not.
    EXPECT_EQ(show(s.blocks[2].decorative), "false");
    // Looked up by kind because the table and its row have records of their own before the header.
    EXPECT_EQ(s.blocks[static_cast<std::size_t>(firstOf(s, "table-header"))].scope, "column");
    const ObservableBlock& c1 = s.blocks[static_cast<std::size_t>(firstOf(s, "contents"))];
    EXPECT_EQ(c1.over, "sections");
    EXPECT_EQ(c1.contentsOf, "x");
    // The depth is optional and a big integer, so it has to be present before it is read as a
    // plain one.
    ASSERT_TRUE(c1.contentsDepth.has_value());
    EXPECT_EQ(c1.contentsDepth->get_si(), 2);
    const ObservableBlock& c2 = s.blocks[static_cast<std::size_t>(firstOf(s, "contents", 1))];
    EXPECT_EQ(c2.over, "");
    EXPECT_EQ(c2.contentsOf, "");
    EXPECT_FALSE(c2.contentsDepth.has_value());
}

TEST(ObservablesBuild, LinesAndHolders) {
    const ObservablesState s = build(R"(content [ { block :code, lines [ [ "a  ", "b" ], "x  y", 3 ] },
        { block :list-item, content [ " short  " ] } ])");
    const ObservableBlock& code = s.blocks[0];
    EXPECT_TRUE(code.hasLines);
    ASSERT_EQ(code.lines.size(), 3u);
    // Spaces in code lines are kept, as in 'a  '. A line may be a list of runs or a single text,
    // and an item that is neither still gives a line with one empty run, so the count of lines
    // holds.
    EXPECT_EQ(runsOf(s, code.lines[0]), "text'a  ' text'b'");
    EXPECT_EQ(runsOf(s, code.lines[1]), "text'x  y'");
    EXPECT_EQ(runsOf(s, code.lines[2]), "text''");
    // A line written as a single text has no index of its own for the run, so the path ends at the
    // line.
    EXPECT_EQ(s.runs[code.lines[1][0]].pathText, "content[0].lines[1]");
    // The content of the short list item moves to the paragraph made for it, block 2, and the item
    // itself has none. Unlike code, the outer spaces are trimmed there.
    EXPECT_EQ(holderOf(s, 1, "content"), "none");
    EXPECT_EQ(holderOf(s, 2, "content"), "text'short'");
}

}  // namespace
}  // namespace present::testing
