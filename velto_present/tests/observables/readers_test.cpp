// Readers on a finished state: contents entries, table geometry and run texts.

#include <gtest/gtest.h>

#include "observables_fixture.hpp"

namespace present::testing {
namespace {

using Strings = std::vector<std::string>;

// Entries as "to|number|level|name".
Strings entriesOf(ObservablesState& s, std::int64_t contents) {
    // An entry keeps its pairs in the second item of its third item, and the second item of a pair
    // is the value. Pairs are printed in stored order, so the rows expected below have five
    // fields, with null in the fourth.
    Strings out;
    const Value entries = f_ck_entries(s, contents);
    for (const Value& e : entries.items()) {
        const programs::List& pairs = e.items()[2].items()[1].items();
        std::string row;
        for (const Value& p : pairs) {
            if (!row.empty()) row += "|";
            row += show(p.items()[1]);
        }
        out.push_back(row);
    }
    return out;
}

// These sections come first in content, so their paths run from content[0] to content[2]. Two has
// no identifier and is listed as at-content-1, its inner section as at-content-1-children-0. Inner
// has no numbering of its own and still counts as 2.1 under Two; Three stands outside a numbered
// section and gets the number null.
const std::string kSections = R"(
  @s1 { block :section, name [ "One" ], numbering -> @numbering.h, role :preface, children [
    { block :figure, name [ "F1" ], children [ ] } ] },
  { block :section, name [ "Two ", { kind :text, text "bold" } ], numbering -> @numbering.h, children [
    { block :section, name [ "Inner" ], children [ { block :table, name [ "T" ], children [ ] } ] } ] },
  { block :section, name [ "Three" ], children [ ] })";
const std::string kNumbering = "\n  numbering { h { doc \"h\", levels 3 } }";

// Depth cuts by level: 1 drops Inner, 0 and -1 leave no rows. An of that refers to a section keeps
// what lies inside it, so s1 yields F1 but no table, and is not listed itself. An unknown target
// yields nothing, while a text in place of a reference has no effect. Landmarks ignore both of and
// depth, and an over that is a text or the symbol :terms gives an empty list, not a failure.
TEST(ObservablesContents, EntriesPerOver) {
    struct Case {
        const char* name;
        std::string contents;
        Strings entries;
    } cases[] = {
        {"sections", "{ block :contents, over :sections }",
         {"s1|1|1|null|One", "at-content-1|2|1|null|Two bold", "at-content-1-children-0|2.1|2|null|Inner",
          "at-content-2|null|1|null|Three"}},
        {"depth 1", "{ block :contents, over :sections, depth 1 }",
         {"s1|1|1|null|One", "at-content-1|2|1|null|Two bold", "at-content-2|null|1|null|Three"}},
        {"depth 0", "{ block :contents, over :sections, depth 0 }", {}},
        {"depth -1", "{ block :contents, over :sections, depth -1 }", {}},
        {"of a section", "{ block :contents, over :sections, of -> @s1 }", {}},
        {"of a text restricts nothing", "{ block :contents, over :figures, of \"s1\" }", {"null|1|1|null|F1"}},
        {"figures of s1", "{ block :contents, over :figures, of -> @s1 }", {"null|1|1|null|F1"}},
        {"tables of s1", "{ block :contents, over :tables, of -> @s1 }", {}},
        {"of an unknown identifier", "{ block :contents, over :tables, of -> @nothing }", {}},
        {"tables", "{ block :contents, over :tables }", {"null|1|1|null|T"}},
        {"landmarks", "{ block :contents, over :landmarks, of -> @nothing, depth 0 }", {"s1|null|1|null|One"}},
        {"other over", "{ block :contents, over :terms }", {}},
        {"over as text", "{ block :contents, over \"sections\" }", {}},
    };
    for (const Case& c : cases) {
        ObservablesState s = build("content [ " + kSections + ",\n  " + c.contents + " ]" + kNumbering);
        const std::int64_t contents = firstOf(s, "contents");
        EXPECT_EQ(entriesOf(s, contents), c.entries) << c.name;
        // A second read must give the same rows, so the reader may not use up or renumber anything
        // in the state.
        EXPECT_EQ(entriesOf(s, contents), c.entries) << c.name << " (again)";
        EXPECT_EQ(s.unsupported, 0u) << c.name;
    }
}

// Note a is called twice in the main content, and its body calls b. Rows stand for calls, not for
// notes, so a appears twice, with the numbers 1 and 2.
TEST(ObservablesContents, NotesMainContentAndBodies) {
    ObservablesState s = build(R"(content [
    { block :paragraph, content [ { kind :note, to -> @notes.a }, { kind :note, to -> @notes.a } ] },
    { block :contents, over :notes } ]
  notes { a { doc "a", children [ { block :paragraph, content [ { kind :note, to -> @notes.b } ] },
                                  { block :contents, over :notes }, { block :section, name [ "N" ], children [ ] },
                                  { block :contents, over :sections } ] },
          b { doc "b", children [ ] } })");
    EXPECT_EQ(entriesOf(s, firstOf(s, "contents")), (Strings{"notes.a|1|1|null|", "notes.a|2|1|null|"}));
    // Read from inside a note body, the list also takes in the call made there, with a dash as its
    // number; the list in the main content leaves that call out.
    EXPECT_EQ(entriesOf(s, firstOf(s, "contents", 1)),
              (Strings{"notes.a|1|1|null|", "notes.a|2|1|null|", "notes.b|-|1|null|"}));
    EXPECT_EQ(entriesOf(s, firstOf(s, "contents", 2)), (Strings{"at-notes-a-children-2|null|1|null|N"}));
}

// Here the unsupported count grows while readers run, not during the build, and a repeated read
// counts again. The totals depend on the order of the calls, so a read added in between shifts the
// later numbers.
TEST(ObservablesContents, BibliographyAndUnsupportedNames) {
    ObservablesState s = build(R"(content [ { block :contents, over :bibliography, of -> @x },
      { block :section, name [ { kind :text, text 1.5 } ], children [ ] },
      { block :contents, over :sections }, { block :contents, over :sections, depth 0 } ]
  citations { style :numeric, sort :author }
  bibliography { A { kind :book }, B { kind :book } })");
    EXPECT_EQ(entriesOf(s, 0), (Strings{"bibliography.A|1|1|null|", "bibliography.B|2|1|null|"}));
    EXPECT_EQ(s.unsupported, 1u);
    entriesOf(s, 0);
    EXPECT_EQ(s.unsupported, 2u);
    EXPECT_EQ(entriesOf(s, firstOf(s, "contents", 1)), (Strings{"at-content-1|null|1|null|"}));
    EXPECT_EQ(s.unsupported, 3u);
    // Depth 0 leaves the section out, so its name 1.5 is not read and the count stays at 3.
    EXPECT_TRUE(entriesOf(s, firstOf(s, "contents", 2)).empty());
    EXPECT_EQ(s.unsupported, 3u);
    EXPECT_EQ(s.unsupportedAtBuild, 0u);
}

TEST(ObservablesContents, DerivedIdentifiers) {
    // The literal is split before ber because b and e are hexadecimal digits and would be taken
    // into the escape. Those two bytes leave no trace of their own in the identifier, and a
    // closing bracket at the end adds no hyphen.
    const std::pair<std::string, std::string> rows[] = {
        {"content[0].children[2]", "at-content-0-children-2"},
        {"notes.\xC3\x9C" "ber.children[0]", "at-notes-ber-children-0"},
        {"content[3]", "at-content-3"},
        {"", "at-"},
        {"[x]", "at--x"},
    };
    for (const auto& [path, id] : rows) EXPECT_EQ(f_ck_derived_id(path), id) << path;
}

// A cell takes the next column that no span from above occupies. With A spanning two rows and B
// beside it, C in the second row lands in column 1, so the grid is 2 by 2. In the overlap case C
// starts in the free column 0 and runs three columns across the span of B, which makes the width
// 3.
TEST(ObservablesGeometry, Spans) {
    struct Case {
        const char* name;
        std::string rows;
        // Rows first, then columns. A cell with zero rows and two columns moves the next cell on
        // by two, giving 1 by 3 with B, but adds no width itself, giving 1 by 0 alone.
        TableGeometry geometry;
        // A negative span, or a grid wider than 1000000 columns, is counted and its cell takes no
        // place, so B sits in column 0. A row span of 1000000000000 is no error, as it is cut to
        // the rows of the table.
        std::uint64_t unsupported = 0;
    } cases[] = {
        {"no rows", "{ block :caption, content [ \"c\" ] }", {0, 0}},
        {"two rows of three", "{ block :table-row, children [ \"a\", \"b\", \"c\" ] }, { block :table-row, children [ \"a\", \"b\", \"c\" ] }", {2, 3}},
        {"the widest row decides", "{ block :table-row, children [ \"a\", \"b\", \"c\" ] }, { block :table-row, children [ \"a\" ] }", {2, 3}},
        {"a row span pushes the next row right",
         "{ block :table-row, children [ { block :table-cell, span { rows 2 }, content [ \"A\" ] }, \"B\" ] }, { block :table-row, children [ \"C\" ] }",
         {2, 2}},
        {"overlap is not reported",
         "{ block :table-row, children [ \"A\", { block :table-cell, span { rows 2 }, content [ \"B\" ] } ] }, "
         "{ block :table-row, children [ { block :table-cell, span { columns 3 }, content [ \"C\" ] } ] }",
         {2, 3}},
        {"spans below the last row are not measured",
         "{ block :table-row, children [ { block :table-cell, span { rows 3 }, content [ \"A\" ] } ] }", {1, 1}},
        {"a span over an empty row",
         "{ block :table-row, children [ { block :table-cell, span { rows 2 }, content [ \"A\" ] } ] }, { block :table-row, children [ ] }",
         {2, 1}},
        {"zero columns", "{ block :table-row, children [ { block :table-cell, span { columns 0 }, content [ \"A\" ] }, \"B\" ] }", {1, 1}},
        {"zero rows", "{ block :table-row, children [ { block :table-cell, span { rows 0, columns 2 }, content [ \"A\" ] }, \"B\" ] }", {1, 3}},
        {"zero rows alone", "{ block :table-row, children [ { block :table-cell, span { rows 0, columns 2 }, content [ \"A\" ] } ] }", {1, 0}},
        {"a negative span", "{ block :table-row, children [ { block :table-cell, span { columns -1 }, content [ \"A\" ] }, \"B\" ] }", {1, 1}, 1},
        {"a span written as text", "{ block :table-row, children [ { block :table-cell, span { columns \"2\" }, content [ \"A\" ] } ] }", {1, 1}},
        {"a grid at the position bound",
         "{ block :table-row, children [ { block :table-cell, span { columns 1000000 }, content [ \"A\" ] } ] }", {1, 1000000}},
        {"a grid past the position bound",
         "{ block :table-row, children [ { block :table-cell, span { columns 1000001 }, content [ \"A\" ] }, \"B\" ] }", {1, 1}, 1},
        {"a huge span", "{ block :table-row, children [ { block :table-cell, span { columns 1000000000000, rows 1000000000000 }, content [ \"A\" ] } ] }",
         {1, 0}, 1},
        {"a huge row span counts only the table's rows",
         "{ block :table-row, children [ { block :table-cell, span { rows 1000000000000 }, content [ \"A\" ] } ] }, { block :table-row, children [ \"B\" ] }",
         {2, 2}},
    };
    for (const Case& c : cases) {
        ObservablesState s = build("content [ { block :table, children [ " + c.rows + " ] } ]");
        EXPECT_EQ(f_ck_geometry(s, 0), c.geometry) << c.name;
        EXPECT_EQ(s.unsupported, c.unsupported) << c.name;
        EXPECT_EQ(f_ck_geometry(s, 0), c.geometry) << c.name << " (again)";
        EXPECT_EQ(s.unsupported, 2 * c.unsupported) << c.name;
    }
}

// In the expected text the reference to the numbered section gives 1, the one to the paragraph
// nothing, and the one to the note called twice gives 2. The break inside the link becomes a
// space, and ruby adds its base but not its reading. Field, marker, image, cite and tab add
// nothing after the last bar.
TEST(ObservablesRunText, Kinds) {
    ObservablesState s = build(R"(content [
    @sec { block :section, name [ "S" ], numbering -> @numbering.h, children [ @p { block :paragraph, content [ "x" ] } ] },
    { block :paragraph, content [ { kind :note, to -> @notes.n }, { kind :note, to -> @notes.n } ] },
    { block :paragraph, content [
      "a", { kind :reference, to -> @sec }, "|", { kind :reference, to -> @p }, "|", { kind :reference, to -> @notes.n }, "|",
      { kind :reference, to -> @document-title }, "|", { kind :link, to "https://x", content [ "l", { kind :break }, "k" ] }, "|",
      { kind :ruby, base [ "b" ], reading [ "r" ] }, "|", { kind :field, field -> @controls.c }, { kind :marker, text "m" },
      { kind :image, name [ "i" ] }, { kind :cite, to -> @bibliography.w }, { kind :tab } ] } ]
  numbering { h { doc "h" } })");
    const std::int64_t third = firstOf(s, "paragraph", 2);
    EXPECT_EQ(f_ck_runs_text(s, *f_ck_runs_under(s.blocks[static_cast<std::size_t>(third)], "content")),
              "a1||2|Note|l k|b|");
    // A block without the key gives no list at all, not an empty one, so a caller must know that
    // the key is there before dereferencing the result.
    EXPECT_FALSE(f_ck_runs_under(s.blocks[0], "content").has_value());
    EXPECT_EQ(f_ck_runs_text(s, {}), "");
}

}  // namespace
}  // namespace present::testing
