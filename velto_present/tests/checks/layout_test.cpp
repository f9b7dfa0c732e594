// Layout findings under the built-in contract, on documents written as Velto text.

#include <gtest/gtest.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

using programs::rich_document::f_pg_rich_document_layout;

// An empty flow leaves the member out of the header altogether, so a case can tell a document with
// no :flow from one that is :reflowable or :paginated.
Value layoutDocument(const std::string& flow, const std::string& more) {
    std::string header = "conforms -> @vocab/rich-document/v0\n  title \"Layout\"\n";
    if (!flow.empty()) header += "  flow :" + flow + "\n";
    return document(more, header);
}

// Runs the layout check with the built-in arguments. Tests that need other tables, or none, call
// the check directly instead.
std::vector<std::string> layoutOf(const std::string& flow, const std::string& more) {
    return findingTexts(f_pg_rich_document_layout(layoutDocument(flow, more), builtinArguments()));
}

// The argument map {tables <map written in Velto text>}.
Value tablesOf(const std::string& tables) {
    // The map is parsed as the value of a member t, because parseText is given a whole document.
    // The chain of at calls below then steps down to it: item 1 of the root, the first entry of
    // that, and the second half of the entry, beside its key.
    const Value root = parseText("%velto 0 test/v0\n\nt " + tables + "\n");
    return programs::node::map({programs::node::pair(programs::node::text("tables"), root.items().at(1).items().at(0).items().at(1))});
}

// One document and the complete list of findings it must give. The lists are compared as vectors,
// so order and repeated findings count, and an empty list means that the check must stay silent.
struct LayoutCase {
    const char* name;
    std::string flow;
    std::string more;
    std::vector<std::string> expected;
};

void expectCases(const std::vector<LayoutCase>& cases) {
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the name in the message tells
    // which case of the table failed.
    for (const LayoutCase& c : cases) EXPECT_EQ(layoutOf(c.flow, c.more), c.expected) << c.name;
}

// Two declared schemes that raise no finding of their own. Two are needed because a list
// continuing another is compared by scheme: x against x passes and x against y does not.
const std::string kSchemes = "numbering { x { style :decimal }, y { style :decimal } }\n";

TEST(LayoutGroup, DocumentsThatAreNotMapsGiveNothing) {
    using namespace programs::node;
    // The last value is a tagged one holding an empty sequence, so looking through the tag does
    // not lead to a map either.
    for (const Value& doc : {integer("3"), seq({}), tagged("70101", seq({seq({}), seq({})}))}) {
        EXPECT_TRUE(f_pg_rich_document_layout(doc, builtinArguments()).items().empty());
    }
}

// The pages-and-flow finding depends on a stated flow: with no :flow, an empty pages map is
// accepted. For a :paginated document the presence of the member is enough, so a text in place of
// the map gives nothing.
TEST(LayoutGroup, FlowPagesAndMasters) {
    // In the masters case a is the first to claim :all, so b and c collide and a does not.
    // Likewise f holds :first and x collides with it. n1 and n2 show that :named may be claimed
    // repeatedly, and none and ok that masters without :applies-to do not collide. An empty marks
    // list still counts as marks, which is why m is reported. The three findings of x pin the
    // order within one master: collision, marks, numbering.
    expectCases({
        {"reflowable with empty pages", "reflowable", "pages { }\ncontent [ ]",
         {"pages-and-flow @ pages: :pages present on a :reflowable document"}},
        {"reflowable without pages", "reflowable", "content [ ]", {}},
        {"paginated without pages", "paginated", "content [ ]", {"pages-and-flow @ : :pages absent on a :paginated document"}},
        {"paginated with pages not a map", "paginated", "pages \"x\"\ncontent [ ]", {}},
        {"no flow with pages", "", "pages { }\ncontent [ ]", {}},
        {"masters", "paginated", kSchemes + R"(pages {
  a { applies-to :all }, b { applies-to :all }, c { applies-to :all }
  n1 { applies-to :named }, n2 { applies-to :named }, f { applies-to :first }, o { applies-to :odd }
  none { marks [ ], bleed pt 3 }, m { marks [ ] }
  x { applies-to :first, marks [ ], numbering -> @numbering.q }
  ok { numbering -> @numbering.x }
}
content [ ])",
         {"master-collision @ pages.b: a master claiming an :applies-to another master claims",
          "master-collision @ pages.c: a master claiming an :applies-to another master claims",
          "marks-no-bleed @ pages.m: a :marks on a master with no :bleed",
          "master-collision @ pages.x: a master claiming an :applies-to another master claims",
          "marks-no-bleed @ pages.x: a :marks on a master with no :bleed",
          "numbering-undeclared @ pages.x: :numbering names a scheme that is not declared"}},
    });
}

// A scheme can give more than one finding: three has levels 3 with no separator and :symbol with
// no symbols, reported in that order. The decimal 2.0 in dec is not taken as a level count above
// one, and a scheme that is a text raises nothing.
TEST(LayoutGroup, NumberingSchemesAndReferences) {
    // In the note references, txt counts as declared although it is a text, so a passes. The path
    // matters as much as the name: @txt and @styles.txt are reported even though numbering has a
    // txt. The symbol :txt in e is not a reference and is left alone.
    expectCases({
        {"schemes", "", R"(numbering {
  one { levels 1 }, two { levels 2 }, three { levels 3, style :symbol }, sep { levels 2, separator "." }
  sym { style :symbol, symbols [ "*" ] }, dec { levels 2.0 }, txt "a scheme as text"
}
content [ ])",
         {"numbering-incomplete @ numbering.two: a numbering scheme with :levels above one and no :separator",
          "numbering-incomplete @ numbering.three: a numbering scheme with :levels above one and no :separator",
          "numbering-incomplete @ numbering.three: :style :symbol and no :symbols"}},
        {"note references", "", R"(numbering { txt "as text" }
notes {
  a { numbering -> @numbering.txt, children [ ] }, b { numbering -> @numbering.nope, children [ ] }
  c { numbering -> @txt, children [ ] }, d { numbering -> @styles.txt, children [ ] }, e { numbering :txt, children [ ] }
}
content [ ])",
         {"numbering-undeclared @ notes.b: :numbering names a scheme that is not declared",
          "numbering-undeclared @ notes.c: :numbering names a scheme that is not declared",
          "numbering-undeclared @ notes.d: :numbering names a scheme that is not declared"}},
    });
}

// A style is examined when it applies to :block or :both, not when it applies to :text. In content
// the format of a paragraph, of a table cell deep in a table, and of blocks naming the derived
// entry d, as @derived.d or as @d, is examined. The formats of the run, the sidebar and the block
// naming @other carry the same reference and give nothing.
TEST(LayoutGroup, LineNumberFormats) {
    // No case here declares any numbering, so this reference cannot resolve. Wherever the text is
    // placed without a finding, the check did not examine that place.
    const std::string bad = "line-numbers { numbering -> @numbering.no }";
    expectCases({
        {"defaults", "", "defaults { " + bad + " }\ncontent [ ]",
         {"numbering-undeclared @ defaults.line-numbers: :numbering names a scheme that is not declared"}},
        {"defaults with none", "", "defaults { line-numbers :none }\ncontent [ ]", {}},
        {"styles by what they apply to", "",
         "styles { t { applies-to :text, properties { " + bad + " } }, b { applies-to :block, properties { " + bad +
             " } }, h { applies-to :both, properties { " + bad + " } } }\ncontent [ ]",
         {"numbering-undeclared @ styles.b.properties.line-numbers: :numbering names a scheme that is not declared",
          "numbering-undeclared @ styles.h.properties.line-numbers: :numbering names a scheme that is not declared"}},
        {"live blocks only, runs never", "",
         "derived { d { } }\ncontent [\n  { block :paragraph, content [ { kind :text, text \"r\", format { " + bad +
             " } } ], format { " + bad + " } }\n  { block :table, children [ { block :table-row, children [ { block :table-cell, content [ ], format { " +
             bad + " } } ] } ] }\n  { block -> @derived.d, format { " + bad + " } }\n  { block -> @d, format { " + bad +
             " } }\n  { block :sidebar, format { " + bad + " } }\n  { block -> @other, format { " + bad + " } }\n]",
         {"numbering-undeclared @ content.0.format.line-numbers: :numbering names a scheme that is not declared",
          "numbering-undeclared @ content.1.children.0.children.0.format.line-numbers: :numbering names a scheme that is not declared",
          "numbering-undeclared @ content.2.format.line-numbers: :numbering names a scheme that is not declared",
          "numbering-undeclared @ content.3.format.line-numbers: :numbering names a scheme that is not declared"}},
    });
}

TEST(LayoutGroup, SectionsAndContents) {
    // One master that a section may name and one that exists but is not :named, so the two
    // messages for a bad :master can be told apart.
    const std::string pages = "pages { named { applies-to :named }, first { applies-to :first } }\n";
    // A :master must be spelled with its path: @named alone is reported as undeclared although
    // pages has a named. An empty :entries list still counts as authored. For :of, a paragraph is
    // reported, while a name nobody carries and the name of a run give nothing. The block with
    // both :from and :numbering unresolved gives the same finding twice, once for each reference.
    // A figure inside a note counts for :figures when it has an identifier, as @f does, but not
    // without one.
    expectCases({
        {"section masters", "paginated", pages + R"(content [
  { block :section, master -> @pages.named, children [ ] }
  { block :section, master -> @pages.first, children [ ] }
  { block :section, master -> @pages.none, children [ ] }
  { block :section, master -> @named, children [ ] }
  { block :section, numbering -> @numbering.none, children [ ] }
])",
         {"master @ content.1: a :master naming a page master whose :applies-to is not :named",
          "master @ content.2: :master names a page master that is not declared",
          "master @ content.3: :master names a page master that is not declared",
          "numbering-undeclared @ content.4: :numbering names a scheme that is not declared"}},
        {"master without pages", "", "content [ { block :section, master -> @pages.named, children [ ] } ]",
         {"master @ content.0: :master names a page master that is not declared"}},
        {"contents over notes and bibliography, empty", "", R"(notes { }
content [ { block :contents, over :notes }, { block :contents, over :bibliography }, { block :contents, entries [ ], over :notes } ])",
         {"contents-empty @ content.0: a :contents over :notes in a document with no :notes",
          "contents-empty @ content.1: a :contents over :bibliography in a document with none",
          "contents-entries @ content.2: an authored :entries on a :contents",
          "contents-empty @ content.2: a :contents over :notes in a document with no :notes"}},
        {"contents over notes with a note", "", R"(notes { n "any value" }
bibliography { b "any" }
content [ { block :contents, over :notes }, { block :contents, over :bibliography } ])",
         {}},
        {"contents of", "", R"(content [
  @s { block :section, children [ ] }, @p { block :paragraph, content [ @r { kind :text, text "x" } ] }
  { block :contents, of -> @p }, { block :contents, of -> @s }, { block :contents, of -> @nobody }, { block :contents, of -> @r }
  { block :contents, from -> @numbering.no, numbering -> @numbering.none }
])",
         {"numbering-undeclared @ content.6: :numbering names a scheme that is not declared",
          "numbering-undeclared @ content.6: :numbering names a scheme that is not declared",
          "contents-of @ content.2: a :contents whose :of names a block that is not a :section"}},
        {"contents over figures without figures, after the walk", "", R"(notes { n { children [ { block :figure, children [ ] } ] } }
content [ { block :contents, over :figures }, { block :list, continues -> @none, children [ ] }, { block :contents, over :figures } ])",
         {"continues @ content.1: a :continues naming a list that is not in this document",
          "contents-empty @ content.0: a :contents over :figures in a document with no figure",
          "contents-empty @ content.2: a :contents over :figures in a document with no figure"}},
        {"a figure in content", "", R"(content [ { block :contents, over :figures }, { block :group, children [ { block :figure, children [ ] } ] } ])", {}},
        {"an identified figure in a note", "", R"(notes { n { children [ @f { block :figure, children [ ] } ] } }
content [ { block :contents, over :figures } ])",
         {}},
    });
}

// Each failing list gives one finding. @b passes because @a comes earlier under the same scheme x,
// and @c fails because it is under y.
TEST(LayoutGroup, ListContinuations) {
    // @d names a later list and @e names itself, and both count as not earlier. @p is a paragraph,
    // so continuing it is reported as a list that is not in the document. The last case has no
    // numbering on either list, which counts as the same scheme.
    expectCases({
        {"continuations", "", kSchemes + R"(content [
  @a { block :list, numbering -> @numbering.x, children [ ] }
  @b { block :list, numbering -> @numbering.x, continues -> @a, children [ ] }
  @c { block :list, numbering -> @numbering.y, continues -> @a, children [ ] }
  @d { block :list, continues -> @e, children [ ] }
  @e { block :list, continues -> @e, children [ ] }
  @p { block :paragraph, content [ ] }
  { block :list, continues -> @p, children [ ] }
  @u { block :list, children [ ] }
  { block :list, continues -> @u, children [ ] }
])",
         {"continues @ content.2: a :continues naming a list under a different numbering scheme",
          "continues @ content.3: a :continues naming a list that is not earlier in document order",
          "continues @ content.4: a :continues naming a list that is not earlier in document order",
          "continues @ content.6: a :continues naming a list that is not in this document"}},
    });
}

// The table is the sole block of the content, so its findings start with content.0 and the row at
// index n is reported as content.0.children.n.
std::string tableOf(const std::string& rows) { return "content [ { block :table, children [ " + rows + " ] } ]"; }
// more is pasted in front of the children member, so a caller has to end it with a comma, as in
// "repeat true, ".
std::string row(const std::string& cells, const std::string& more = "") {
    return "{ block :table-row, " + more + "children [ " + cells + " ] }";
}
// An empty span leaves the member out instead of writing an empty map, so a plain cell exercises
// the default of one row and one column.
std::string cell(const std::string& span = "") {
    return span.empty() ? "{ block :table-cell, content [ ] }" : "{ block :table-cell, span { " + span + " }, content [ ] }";
}

// The cases fix how cells are placed. A cell goes to the next position in its row that no earlier
// row span has taken, a column span then covers positions to the right, and a row that ends short
// of the widest row is ragged. Overlaps are reported before ragged rows, even when the ragged row
// comes first in the table.
TEST(LayoutGroup, TableGeometry) {
    // A row made of these is a header row. A :repeat is accepted up to and including the first row
    // that is not one, and reported on later rows unless it is false.
    const std::string header = "{ block :table-header, content [ ] }";
    // In the first case the second cell of row 0 holds column 1 for two rows, so the two-column
    // cell of row 1 starts at column 0 and runs into it. In the cursor case the 2 by 2 cell pushes
    // row 1 to column 2, making it five wide, and row 0 with its two columns is ragged. A caption
    // is not laid out but keeps its index, so the short row below it is children.2. If the span of
    // -2 were ignored, row 0 would be three wide and row 1 would be the ragged one.
    expectCases({
        {"row span under a column span", "",
         tableOf(row(cell() + ", " + cell("rows 2")) + ", " + row(cell("columns 2"))),
         {"table-overlap @ content.0.children.1: overlapping spans"}},
        {"ragged", "", tableOf(row(cell("columns 2")) + ", " + row(cell())),
         {"table-ragged @ content.0.children.1: a ragged row"}},
        {"a cell placed after a row span", "", tableOf(row(cell("rows 2") + ", " + cell()) + ", " + row(cell())), {}},
        {"a caption first", "",
         tableOf("{ block :caption, content [ ] }, " + row(cell("columns 2")) + ", " + row(cell())),
         {"table-ragged @ content.0.children.2: a ragged row"}},
        {"repeats", "",
         tableOf(row(header, "repeat true, ") + ", " + row(cell()) + ", " + row(cell(), "repeat :footer, ") + ", " +
                 row(cell(), "repeat false, ") + ", " + row("", "repeat :header, ")),
         {"table-repeat @ content.0.children.2: a :repeat on a row after the first non-header row",
          "table-repeat @ content.0.children.4: a :repeat on a row after the first non-header row",
          "table-ragged @ content.0.children.4: a ragged row"}},
        {"the first non-header row may repeat", "", tableOf(row(cell(), "repeat true, ")), {}},
        {"a plain cell is never a header", "", tableOf(row("\"plain\"", "") + ", " + row(cell(), "repeat true, ")),
         {"table-repeat @ content.0.children.1: a :repeat on a row after the first non-header row"}},
        {"zero column span", "", tableOf(row(cell("columns 0") + ", " + cell()) + ", " + row(cell())), {}},
        {"overlaps before ragged rows", "",
         tableOf(row(cell() + ", " + cell("rows 2")) + ", " + row(cell("columns 2") + ", " + cell())),
         {"table-overlap @ content.0.children.1: overlapping spans", "table-ragged @ content.0.children.0: a ragged row"}},
        {"the cursor skips positions taken", "",
         tableOf(row(cell("rows 2, columns 2")) + ", " + row(cell("columns 2") + ", " + cell())),
         {"table-ragged @ content.0.children.0: a ragged row"}},
        {"a negative span moves left", "",
         tableOf(row(cell("columns -2") + ", " + cell() + ", " + cell() + ", " + cell()) + ", " + row(cell() + ", " + cell())),
         {"table-ragged @ content.0.children.0: a ragged row"}},
    });
}

// In the first case the row span is cut to the two rows of the table. It takes column 0 of row 1,
// whose own cell moves to column 1, so row 0 is the narrower one. A column span that is too large
// covers nothing instead: row 0 is then zero wide against one in row 1, and is reported for that
// reason.
TEST(LayoutGroup, TableGridBound) {
    // Row spans reach no further than the table's rows.
    expectCases({
        {"rows past the table", "", tableOf(row(cell("rows 1000000000000")) + ", " + row(cell())),
         {"table-ragged @ content.0.children.0: a ragged row"}},
        {"a huge column span covers nothing", "", tableOf(row(cell("columns 1000000000000")) + ", " + row(cell())),
         {"table-ragged @ content.0.children.0: a ragged row"}},
        {"span beyond 64 bits", "", tableOf(row(cell("columns 100000000000000000000000")) + ", " + row(cell())),
         {"table-ragged @ content.0.children.0: a ragged row"}},
    });
    // One cell of exactly the limit is laid out, one position more is not.
    const std::size_t limit = programs::rich_document::kLayoutGridLimit;
    // The table has two rows, so half the limit in columns makes a grid of the limit's size when
    // the limit is even.
    const std::string inside = std::to_string(limit / 2);
    const std::string outside = std::to_string(limit / 2 + 1);
    // The wide cell is laid out, so row 1 with its single cell is the short row.
    EXPECT_EQ(layoutOf("", tableOf(row(cell("columns " + inside)) + ", " + row(cell()))),
              std::vector<std::string>{"table-ragged @ content.0.children.1: a ragged row"});
    // One column more and the wide cell covers nothing. Row 0 is now the short one, so the index
    // in the finding shows which side of the limit applied.
    EXPECT_EQ(layoutOf("", tableOf(row(cell("columns " + outside)) + ", " + row(cell()))),
              std::vector<std::string>{"table-ragged @ content.0.children.0: a ragged row"});
}

// A :headers entry is judged by the table that contains the cell, and these findings follow the
// ones about the table's geometry. The ragged rows are a side effect of the document: row 0 has
// two cells and the other two rows have one.
TEST(LayoutGroup, TableHeaders) {
    // In the first row @h1 passes, while @h2 belongs to the second table and "h1" is a text, which
    // gives two findings on the same cell. @h3 sits in a table nested in row 1 and is still
    // accepted from row 2 of the outer table. The cell in the group is in no table, so even
    // existing headers are refused there.
    expectCases({
        {"headers", "", R"(content [
  { block :table, children [
    { block :table-row, children [ @h1 { block :table-header, content [ ] }, { block :table-cell, headers [ -> @h1, -> @h2, "h1" ], content [ ] } ] }
    { block :table-row, children [ { block :table-cell, content [ ], children [ { block :table, children [
      { block :table-row, children [ @h3 { block :table-header, content [ ] } ] } ] } ] } ] }
    { block :table-row, children [ { block :table-cell, headers [ -> @h3 ], content [ ] } ] }
  ] }
  { block :table, children [ { block :table-row, children [ @h2 { block :table-header, content [ ] } ] } ] }
  { block :group, children [ { block :table-cell, headers [ -> @h1, -> @h2 ], content [ ] } ] }
])",
         {"table-ragged @ content.0.children.1: a ragged row", "table-ragged @ content.0.children.2: a ragged row",
          "headers @ content.0.children.0.children.1: a :headers entry that is not a :table-header of the same table",
          "headers @ content.0.children.0.children.1: a :headers entry that is not a :table-header of the same table",
          "headers @ content.2.children.0: a :headers entry that is not a :table-header of the same table",
          "headers @ content.2.children.0: a :headers entry that is not a :table-header of the same table"}},
    });
}

// Times are compared by value and not by spelling: 2.50 equals 2.5 and 10 equals 1e1, so spans 3
// and 8 are empty and reported. An end equal to the start is not after it. Magnitudes beyond a
// double still order correctly, with 1e1000 after 999.
TEST(LayoutGroup, Narration) {
    // The span starting at 1.5f gives nothing although its end is 0, so that spelling is not
    // compared as a time. In the second case a run is an acceptable target, as @r1 shows.
    // @page-number is reported although a paragraph carries that identifier. A path such as
    // @resources.x and a text are not looked up among the blocks. Span 7 fails both ways, the time
    // being reported first.
    expectCases({
        {"times compared exactly", "", R"(content [ @p1 { block :paragraph, content [ @r1 { kind :text, text "x" } ] } ]
narration { r { spans [
  { start 5, end 5 }, { start 5, end 6 }, { start 1.5, end 2 }, { start 2.50, end 2.5 }
  { start -1, end 0 }, { start 0, end -1 }, { start -2, end -3 }, { start -3, end -2 }
  { start 10, end 1e1 }, { start 1.5f, end 0 }, { start 999, end 1e1000 }, { start 1e1000, end 999 }
] } })",
         {"narration-span @ narration.r.spans.0: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.3: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.5: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.6: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.8: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.11: a :narration span whose :end is not after its :start"}},
        {"what a span names", "", R"(content [ @p1 { block :paragraph, content [ @r1 { kind :text, text "x" } ] }, @page-number { block :paragraph, content [ ] } ]
narration { r { spans [ "text first", { at -> @p1 }, { at -> @r1 }, { at -> @nobody }, { at -> @resources.x }, { at "nobody" },
  { at -> @page-number }, { start 2, end 1, at -> @nobody } ] } })",
         {"narration-span @ narration.r.spans.3: a :narration span naming a block that is not in the tree",
          "narration-span @ narration.r.spans.6: a :narration span naming a block that is not in the tree",
          "narration-span @ narration.r.spans.7: a :narration span whose :end is not after its :start",
          "narration-span @ narration.r.spans.7: a :narration span naming a block that is not in the tree"}},
    });
}

// The same body runs under both flows. The paginated run keeps only the narration finding, which
// shows that the other findings depend on the flow and not on the body.
TEST(LayoutGroup, ReflowableOnlyChecks) {
    // Of the link targets, @page-number and @page-count are page references, while @section-name
    // and @document-title are not. Marking the target external or reaching it through a path such
    // as @notes.page-number takes it out of the check. A :note run is checked as a link is, but a
    // :cite is not. The sidebar's format is examined here, unlike in the line number check.
    const std::string more = R"(defaults { note-placement :foot }
styles { s { applies-to :block, properties { note-placement :foot } } }
content [ { block :sidebar, format { note-placement :foot } }, { block :paragraph, content [
  { kind :link, to -> @page-number, content [ ] }, { kind :link, to -> @page-count, content [ ] }
  { kind :link, to -> @section-name, content [ ] }, { kind :link, to -> @document-title, content [ ] }
  { kind :link, to external -> @page-number, content [ ] }, { kind :reference, to -> @notes.page-number }
  { kind :cite, to -> @page-number }, { kind :note, to -> @page-count }
] } ]
narration { r { spans [ { at -> @nobody } ] } })";
    // The paginated case adds an empty pages map because a :paginated document without one would
    // give a pages-and-flow finding.
    expectCases({
        {"reflowable", "reflowable", more,
         {"narration-span @ narration.r.spans.0: a :narration span naming a block that is not in the tree",
          "note-placement @ defaults: a :note-placement of :foot in a :reflowable document, which has no foot",
          "note-placement @ styles.s.properties: a :note-placement of :foot in a :reflowable document, which has no foot",
          "note-placement @ content.0.format: a :note-placement of :foot in a :reflowable document, which has no foot",
          "page-reference-reflowable @ content.1.content.0: a page reference in a :reflowable document",
          "page-reference-reflowable @ content.1.content.1: a page reference in a :reflowable document",
          "page-reference-reflowable @ content.1.content.7: a page reference in a :reflowable document"}},
        {"paginated", "paginated", "pages { }\n" + more,
         {"narration-span @ narration.r.spans.0: a :narration span naming a block that is not in the tree"}},
    });
}

// Presence is what counts for pages, so a null value is reported like a map.
TEST(LayoutGroup, InputsOfTheChecks) {
    // A plain list among the children of a list is walked as runs, so its link is found at
    // children.0.0; the entry annotated with x is skipped. @z is on both a sidebar and a run, and
    // the contents block is judged by the sidebar, whereas a name held by a run alone gives
    // nothing. With two lists named @a the first decides: it is under x, so a list under y cannot
    // continue it, although the second @a is under y.
    expectCases({
        {"pages null on a reflowable document", "reflowable", "pages null\ncontent [ ]",
         {"pages-and-flow @ pages: :pages present on a :reflowable document"}},
        {"runs of plain list entries, annotated entries not walked", "reflowable", R"(content [ { block :list, children [
  [ { kind :link, to -> @page-number, content [ ] } ], x [ { kind :link, to -> @page-number, content [ ] } ],
  { block :list-item, content [ { kind :link, to -> @page-count, content [ ] } ] } ] } ])",
         {"page-reference-reflowable @ content.0.children.0.0: a page reference in a :reflowable document",
          "page-reference-reflowable @ content.0.children.2.content.0: a page reference in a :reflowable document"}},
        {"an identifier entering through a run is held by a block that is not live", "", R"(content [
  @z { block :sidebar }, { block :paragraph, content [ @z { kind :text, text "t" } ] }, { block :contents, of -> @z } ])",
         {"contents-of @ content.2: a :contents whose :of names a block that is not a :section"}},
        {"the earlier of two lists with one name is judged", "", kSchemes + R"(content [
  @a { block :list, numbering -> @numbering.x, children [ ] }, @a { block :list, numbering -> @numbering.y, children [ ] }
  { block :list, numbering -> @numbering.y, continues -> @a, children [ ] } ])",
         {"continues @ content.2: a :continues naming a list under a different numbering scheme"}},
    });
}

// Both formats name the same undeclared scheme, so the single finding shows which property was
// examined: lines on the paragraph has no covers and stays silent.
TEST(LayoutGroup, LinePropertiesComeFromTheTable) {
    // A :line-numbers property without covers covers nothing; one covering text reaches runs.
    const Value doc = layoutDocument("", R"(content [ { block :paragraph, format { lines { numbering -> @numbering.no } },
  content [ { kind :text, text "r", format { gutter { numbering -> @numbering.no } } } ] } ])");
    // These tables take the place of the built-in ones, so the members lines and gutter are
    // recognised by the keys given here and not by the name line-numbers.
    const Value tables = tablesOf(R"({ blocks [ { block :paragraph } ],
  properties [ { kind :line-numbers, key :lines }, { kind :line-numbers, key :gutter, covers [ :text ] } ] })");
    EXPECT_EQ(findingTexts(f_pg_rich_document_layout(doc, tables)),
              std::vector<std::string>{"numbering-undeclared @ content.0.content.0.format.gutter: :numbering names a scheme that is not declared"});
}

TEST(LayoutGroup, ContextWithoutTables) {
    // No kernel kinds: no runs, no block checks; no derived destinations: no page references.
    const Value doc = layoutDocument("reflowable", R"(content [ { block :table, children [ { block :table-row, children [ ] } ] },
  { block :paragraph, content [ { kind :link, to -> @page-number, content [ ] } ] },
  { block :contents, over :notes } ])");
    // Under the built-in arguments the link to @page-number and the contents over absent notes
    // would each give a finding, so the empty result comes from the missing tables and not from a
    // clean document.
    EXPECT_TRUE(f_pg_rich_document_layout(doc, programs::node::map({})).items().empty());
}

}  // namespace
}  // namespace present::testing
