// Structure findings of blocks and runs under the built-in contract, placed in the document as written.

#include <gtest/gtest.h>

#include "support/structure_check.hpp"

namespace present::testing {
namespace {

// Runs each row of a table through findingsOf and compares the result with the findings listed for
// it. The four tests below hold only tables: a label, the root entries of a note in Velto text,
// and the expected lines, each made of a code, a path and a message. Lines are compared whole and
// in order, so rewording a message, changing a path or reordering the checks fails the rows
// concerned, and a finding that is extra or missing fails them too. A row with an empty list
// asserts that the note is accepted.
void expectCases(const std::vector<Case>& cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every differing row, and
    // the streamed name tells which row it was. An exception from findingsOf is not caught here:
    // it leaves the loop and ends the test, and the rows after it are not tried.
    for (const Case& c : cases) EXPECT_EQ(findingsOf(c.more), c.expected) << c.name;
}

// Guards against checks that report too much: the shapes here sit close to ones the other tests
// expect findings for, so tightening a check by mistake shows up as an unexpected line. A new
// block or run form that should be accepted belongs in this note.
TEST(BuiltinStructure, WellFormedNotesHaveNoFindings) {
    // Small details keep the second note free of findings. The list entry and the code line
    // written as sequences hold two runs each, because a sequence of one string is reported. The
    // text run in the code line has :kind beside :text, since a map with :text alone is reported.
    // The caption comes first in its table, and the :term comes before its :definition. Dropping
    // one of these while editing the note brings a finding.
    expectCases({
        {"empty note", "content [ ]", {}},
        {"blocks and runs", R"(
  notes { n1 { doc "a note", children [ { block :paragraph, content [ "" ] } ] } }
  content [
    @p_ab12 { block :paragraph, content [ "plain ", { kind :text, text "bold", format { weight 700 } } ] }
    @p_cd34 { block :section, name [ "Heading" ], children [
      { block :paragraph, content [ { kind :link, to "https://example.org", content [ "a link" ] },
                                    { kind :break }, { kind :note, to -> @notes.n1 } ] }
    ] }
    { block :list, children [ "plain item", [ "runs", { kind :break } ], { block :list-item, content [ "item" ], style -> @styles.s } ] }
    { block :table, name [ "T" ], children [
      { block :caption, content [ "c" ] }
      { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] } ] }
      { block :table-row, children [ "plain cell" ] }
    ] }
    { block :code, lines [ "int x;", [ { kind :text, text "y" }, "z" ] ] }
    { block :definition-list, children [ { block :term, content [ "t" ] }, { block :definition, content [ "d" ] } ] }
    { block :separator, requires [ :colour ] }
  ]
  styles { s { doc "a style", applies-to :block, properties { align :start } } }
)", {}},
    });
}

// Paths count from 0 and name the keys walked through, so content.0.children.2 is the third child
// of the first block. A wrong key or value on a block is reported at the block itself, while a
// finding inside :format or :crop adds that key to the path. One block can give several lines, and
// their order is part of what is expected.
TEST(BuiltinStructure, BlockFindings) {
    // Some rows pin down how findings are counted. With captions at children 0 and 2, both get the
    // at-most-one line, and child 2 first gets the must-come-first line. Definition lists go by
    // position, not by neighbour: even places need :term and odd ones :definition, so a swapped
    // pair gives two findings, while two terms give one, at child 1. In the capabilities row
    // :raster passes, and the string "raster" and :teleport give two identical lines, so repeats
    // are kept. An unknown kernel kind gives one line only, although that block also holds a
    // misplaced :size and a bad run.
    expectCases({
        {"runs among section children", R"(content [ { block :section, name [ "s" ], children [ "runs" ] } ])",
         {"child-refused @ content.0.children.0: runs as an entry of :children that only a :table-row and a :list take"}},
        {"not a block at the top", R"(content [ "runs", [ "x" ] ])",
         {"not-a-block @ content.0: a block is a map", "not-a-block @ content.1: a block is a map"}},
        {"no kind", R"(content [ { content [ "x" ] }, { block -> @undeclared } ])",
         {"unknown-block @ content.0: a block that is neither kernel nor declared in :derived",
          "unknown-block @ content.1: a block that is neither kernel nor declared in :derived"}},
        {"unknown kernel kind stops the block", R"(content [ @x { block :sidebar, size pt 3, name [ { kind :strike } ] } ])",
         {"unknown-block @ content.0: :sidebar is not a kernel block and is not declared in :derived"}},
        {"keys", R"(content [ { block :paragraph, content [ "x" ], size pt 3, name [ "n" ], with { } } ])",
         {"property-as-key @ content.0: :size is a property and belongs inside :format",
          "key-not-for-block @ content.0: :name is refused on a :paragraph",
          "key-not-for-block @ content.0: :with is permitted only on a derived block"}},
        {"required keys in row order", R"(content [ { block :section } ])",
         {"required-key @ content.0: :name is required on a :section",
          "required-key @ content.0: :children is required on a :section"}},
        {"paragraph with children", R"(content [ { block :paragraph, content [ ], children [ { block :paragraph, content [ ] }, { block :code, lines [ ] } ] } ])",
         {"key-not-for-block @ content.0: :children is refused on a :paragraph",
          "child-refused @ content.0: a :paragraph takes no children"}},
        {"table captions", R"(content [ { block :table, name [ "t" ], children [ { block :caption, content [ ] },
            { block :table-row, children [ ] }, { block :caption, content [ ] }, { block :paragraph, content [ ] } ] } ])",
         {"child-refused @ content.0.children.0: a :table takes at most one :caption",
          "child-refused @ content.0.children.2: a :caption on a :table must come first",
          "child-refused @ content.0.children.2: a :table takes at most one :caption",
          "child-refused @ content.0.children.3: a :paragraph is refused as a child of a :table"}},
        {"figure children", R"(content [ { block :figure, name [ "f" ], source -> @resources.r, children [ { block :caption, content [ ] }, { block :paragraph, content [ ] } ] } ])",
         {"child-refused @ content.0.children.1: a :figure takes at most one :caption and nothing else"}},
        {"caption elsewhere", R"(content [ { block :group, children [ { block :caption, content [ ] } ] } ])",
         {"child-refused @ content.0.children.0: a :caption is refused as a child of a :group"}},
        {"definition list alternation", R"(content [
            { block :definition-list, children [ { block :term, content [ ] }, { block :term, content [ ] } ] }
            { block :definition-list, children [ { block :definition, content [ ] }, { block :term, content [ ] } ] } ])",
         {"child-refused @ content.0.children.1: a :definition-list alternates :term and :definition, beginning with :term",
          "child-refused @ content.1.children.0: a :definition-list alternates :term and :definition, beginning with :term",
          "child-refused @ content.1.children.1: a :definition-list alternates :term and :definition, beginning with :term"}},
        {"code line of one string", R"(content [ { block :code, lines [ [ "one" ], [ "a", "b" ] ] } ])",
         {"code-line @ content.0.lines.0: a code line that is a sequence holding one string"}},
        {"capabilities", R"(content [ { block :separator, requires [ :raster, "raster", :teleport ] } ])",
         {"property-value @ content.0: not a capability this vocabulary declares",
          "property-value @ content.0: not a capability this vocabulary declares"}},
        {"scope and over", R"(content [ { block :table, name [ "t" ], children [ { block :table-row, children [
            { block :table-header, scope :diagonal, content [ "h" ] } ] } ] }, { block :contents, over :everything } ])",
         {"property-value @ content.0.children.0.children.0: :scope is not one of its values",
          "property-value @ content.1: :over is not one of its values"}},
        {"identifiers", R"(content [ @a { block :separator }, @a { block :separator }, @page-count { block :separator },
            { block :paragraph, content [ @a { kind :text, text "x" } ] } ])",
         {"identifier-collision @ content.1: two blocks or runs claiming one identifier: @a",
          "identifier-reserved @ content.2: an identifier with the name of a derived destination: @page-count",
          "identifier-collision @ content.3.content.0: two blocks or runs claiming one identifier: @a"}},
        {"derived use checks only keys and format", R"(derived { callout { doc "a box", body [ { block :separator } ] } }
  content [ { block -> @derived.callout, with { x 1 }, size pt 1, format { glow 1 } }, { block -> @callout, children 5 } ])",
         {"property-as-key @ content.0: :size is a property and belongs inside :format",
          "unknown-property @ content.0.format: :glow is not a property this vocabulary defines"}},
        {"figure crop and rotation", R"(content [ { block :figure, name [ "f" ], source -> @resources.r, crop { top pt 1, start 3 }, rotate :sideways } ])",
         {"logical-edges @ content.0.crop: :top is not a logical edge",
          "length-no-unit @ content.0.crop.start: a length with no unit qualifier",
          "property-value @ content.0: :rotate is not one of its values"}},
    });
}

// Run findings are placed by where the run was written. In a list entry given as a bare sequence
// the run index follows the entry directly, as in children.0.1, while a :list-item block adds its
// key, as in children.1.content.0.
TEST(BuiltinStructure, RunFindings) {
    // The ruby row shows two checks overlapping: a missing :base or :reading gives a required-key
    // line and then a ruby line. The first run lacks :base and has a :ruby as its reading, which
    // makes three lines; the second lacks only :reading, which makes two. Authored text on a
    // :reference has its own code, authored-derived, where the same key on a :link is
    // key-not-for-run. In the format row :cell-align is accepted on a :table-cell and reported on
    // a :paragraph, so the node decides, not the property alone.
    expectCases({
        {"identified string and a number", R"(content [ { block :paragraph, content [ "ok", @s "id", 5 ] } ])",
         {"not-a-run @ content.0.content.1: a run is a string or a map",
          "not-a-run @ content.0.content.2: a run is a string or a map"}},
        {"only text", R"(content [ { block :paragraph, content [ { text "x" }, { kind :text, text "x" } ] } ])",
         {"run-only-text @ content.0.content.0: a run map whose only key is :text: write the string"}},
        {"kinds", R"(content [ { block :paragraph, content [ { to "x" }, { kind :strike } ] } ])",
         {"unknown-run-kind @ content.0.content.0: a run :kind that is not one of the eleven",
          "unknown-run-kind @ content.0.content.1: a run :kind that is not one of the eleven: :strike"}},
        {"keys on runs", R"(content [ { block :paragraph, content [ { kind :reference, to -> @x, text "t" },
            { kind :link, to "u", content [ ], text "t" }, { kind :text, text "x", weight 700 } ] } ])",
         {"authored-derived @ content.0.content.0: an authored reference text",
          "key-not-for-run @ content.0.content.1: :text is refused on a :link run",
          "property-as-key @ content.0.content.2: :weight is a property and belongs inside :format"}},
        {"required on a link", R"(content [ { block :paragraph, content [ { kind :link } ] } ])",
         {"required-key @ content.0.content.0: :content is required on a :link run",
          "required-key @ content.0.content.0: :to is required on a :link run"}},
        {"format covers", R"(content [ { block :paragraph, content [ { kind :text, text "x", format { align :start } } ] },
            { block :table, name [ "t" ], children [ { block :table-row, children [ { block :table-cell, content [ "c" ], format { cell-align :start } } ] } ] },
            { block :paragraph, content [ "p" ], format { cell-align :start } } ])",
         {"property-applies-to @ content.0.content.0.format: :align does not cover this node",
          "property-applies-to @ content.2.format: :cell-align does not cover this node"}},
        {"ruby", R"(content [ { block :paragraph, content [ { kind :ruby, reading [ { kind :ruby, base [ "b" ], reading [ "r" ] } ] }, { kind :ruby, base [ "b" ] } ] } ])",
         {"required-key @ content.0.content.0: :base is required on a :ruby run",
          "ruby @ content.0.content.0: a :ruby run with no :base",
          "ruby @ content.0.content.0: a :reading that is itself a :ruby",
          "required-key @ content.0.content.1: :reading is required on a :ruby run",
          "ruby @ content.0.content.1: a :ruby run with no :reading"}},
        {"marker for", R"(content [ { block :paragraph, content [ { kind :marker, text "m", for :nothing } ] } ])",
         {"property-value @ content.0.content.0: :for is not one of its values"}},
        {"runs of a short item found where written", R"(content [ { block :list, children [ [ "a", 5 ], { block :list-item, style -> @styles.s, content [ 7 ] } ] } ])",
         {"not-a-run @ content.0.children.0.1: a run is a string or a map",
          "not-a-run @ content.0.children.1.content.0: a run is a string or a map"}},
    });
}

// Covers content that has a shorter spelling, and holders that must choose between :content and
// :children. Having both keys and having neither give the same single line, with no required-key
// finding for the empty item.
TEST(BuiltinStructure, SpellingFindings) {
    // In the written-long row the line for the second cell comes before the one for the first
    // cell's body, so the expected list must not be sorted by path. That body is reported at the
    // cell's :children, not at the cell. The :table-header gives nothing, as it carries :scope
    // besides :block and :content. In the last row only [ "one" ] is reported: two strings need
    // the sequence, and "t" is already the short form.
    expectCases({
        {"holder with both and neither", R"(content [ { block :list, children [ { block :list-item, content [ "a" ], children [ ] }, { block :list-item } ] } ])",
         {"content-or-children @ content.0.children.0: a :list-item carries exactly one of :content and :children",
          "content-or-children @ content.0.children.1: a :list-item carries exactly one of :content and :children"}},
        {"written long", R"(content [ { block :table, name [ "t" ], children [ { block :table-row, children [
            { block :table-cell, children [ { block :paragraph, content [ "x" ] } ] }, { block :table-cell, content [ "y" ] },
            { block :table-header, scope :row, content [ "h" ] } ] } ] } ])",
         {"plain-written-long @ content.0.children.0.children.1: a :table-cell whose only keys are :block and :content: write its runs as the entry",
          "plain-written-long @ content.0.children.0.children.0.children: a :table-cell whose whole body is one paragraph of runs: write the runs as its :content"}},
        {"runs entry of one string", R"(content [ { block :list, children [ [ "one" ], [ "a", "b" ], "t" ] } ])",
         {"entry-one-string @ content.0.children.0: a runs entry that is a sequence holding one string: write the string"}},
    });
}

}  // namespace
}  // namespace present::testing
