// insert-run, remove-run, set-style, set-format and clear-format: single targets, ranges within one
// block and across blocks, run splitting and simplifying, and the selected range.

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// Exercises the commands that add, remove, style and format runs. A target is either a single
// block or run given by at, or a range given by from and to, where a position is a block path, a
// member, a run number and an offset. A range cuts text runs at its two offsets, changes the
// covered pieces, drops empty text runs and turns a text map left without style or format back
// into plain text. The expected selections therefore count runs as they stand after the edit. Rows
// that set formats pass this property table as their context.
const char* kProps = R"({ tables { properties [ { key :weight }, { key :slant }, { key :size } ] } })";
// One run of six different letters, so each expected piece shows where the cut fell: offset 2
// gives "ab" and "cdef", and offset 6 is the end of the text.
const char* kPlain = R"({ content [ { block :paragraph, content [ "abcdef" ] } ] })";
// The links at runs 0 and 2 carry no text of their own, which lets the rows below check runs that
// a range can only touch at offset 0.
const char* kLinked = R"({ content [ { block :paragraph, content [ { kind :link, to "u" }, "ab", { kind :link, to "v" } ] } ] })";
// Text blocks lie at two depths: a range from the first to the third top-level block has to go
// down through table, row and cell to reach "cell". The last paragraph lies behind that range and
// shows that the change stops in time.
const char* kThree = R"({ content [ { block :paragraph, content [ "abc" ] },
    { block :table, children [ { block :table-row, children [ { block :table-cell, children [
        { block :paragraph, content [ "cell" ] } ] } ] } ] },
    { block :paragraph, content [ "def" ] }, { block :paragraph, content [ "ghi" ] } ] })";

// insert-run splits the text at the offset, puts the new run between the halves and sets the caret
// at the start of the run after it. remove-run puts the caret on the run before the removed one,
// but not below run 0.
TEST(EditRuns, InsertAndRemoveRun) {
    // At offset 2 the runs become "ab", the note and "cdef", so the caret is at run 2. At offset 6
    // no empty tail is left behind: "X" is run 1, is not merged with the text before it, and the
    // caret at run 2 is one past the end. Removing run 9 of three changes nothing and gives no
    // refusal, while naming a member the block does not have, here name, stops the command.
    runCommandCases({
        {"insert in the middle of a text", kPlain, "insert-run",
         R"({ at [ [ "content", 0 ], "content", 0, 2 ], run { kind :note, to -> @notes.n } })",
         R"({ content [ { block :paragraph, content [ "ab", { kind :note, to -> @notes.n }, "cdef" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 2, 0 ], [ [ "content", 0 ], "content", 2, 0 ] ])", "none"},
        {"insert at the end: caret one past the last run", kPlain, "insert-run",
         R"({ at [ [ "content", 0 ], "content", 0, 6 ], run "X" })",
         R"({ content [ { block :paragraph, content [ "abcdef", "X" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 2, 0 ], [ [ "content", 0 ], "content", 2, 0 ] ])"},
        {"insert needs a run", kPlain, "insert-run", R"({ at [ [ "content", 0 ] ] })",
         "document-edit: this command needs :run"},
        {"remove run 0 puts the caret at run 0", kLinked, "remove-run", R"({ at [ [ "content", 0 ], "content", 0 ] })",
         R"({ content [ { block :paragraph, content [ "ab", { kind :link, to "v" } ] } ] })",
         R"([ [ [ "content", 0 ], "content", 0, 0 ], [ [ "content", 0 ], "content", 0, 0 ] ])"},
        {"remove run 2 puts the caret at run 1", kLinked, "remove-run", R"({ at [ [ "content", 0 ], "content", 2 ] })",
         R"({ content [ { block :paragraph, content [ { kind :link, to "u" }, "ab" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 1, 0 ], [ [ "content", 0 ], "content", 1, 0 ] ])"},
        {"remove a run that does not exist", kLinked, "remove-run", R"({ at [ [ "content", 0 ], "content", 9 ] })", kLinked},
        {"remove from nothing", kPlain, "remove-run", R"({ at [ [ "content", 0 ], "name", 0 ] })",
         "document-edit: nothing to remove from"},
    });
}

// For a single target the style is written on the block or run itself, and a plain text run first
// has to become a text map to hold it. For a range the covered text is cut out and changed.
TEST(EditRuns, SetStyle) {
    // The block and its second run have the same style, so a change to one must be seen to leave
    // the other alone. The first run is plain text with both an identifier and the annotation
    // keep, which shows what survives when a run changes its form.
    const char* styled = R"({ content [ { block :paragraph, style -> @styles.a, content [ keep @r "ab", @m { kind :text, text "c", style -> @styles.a } ] } ] })";
    // A text style becomes a reference exactly as written: "body" gives @body, not @styles.body.
    // Leaving style out depends on the target: a single block gets style null, while a range loses
    // the styles it covers. The range row cuts "abcdef" at 1 and 3 into "a", "bc" and "def"; the
    // styled piece is run 1, so the selection goes from run 1 offset 0 to run 1 offset 2. A null
    // style on a run that has none leaves the run plain and does not make it a map.
    runCommandCases({
        {"block style from a text, no prefix added", kPlain, "set-style", R"({ at [ [ "content", 0 ] ], style "body" })",
         R"({ content [ { block :paragraph, content [ "abcdef" ], style -> @body } ] })", "null"},
        {"a dotted text as written", kPlain, "set-style", R"({ at [ [ "content", 0 ] ], style "styles.b" })",
         R"({ content [ { block :paragraph, content [ "abcdef" ], style -> @styles.b } ] })"},
        {"null style removes the block's", styled, "set-style", R"({ at [ [ "content", 0 ] ], style null })",
         R"({ content [ { block :paragraph, content [ keep @r "ab", @m { kind :text, text "c", style -> @styles.a } ] } ] })"},
        {"null style at a plain run changes nothing", styled, "set-style",
         R"({ at [ [ "content", 0 ], "content", 0 ], style null })", styled},
        // Mended: the plain run keeps its identifier and its other annotations.
        {"plain run becomes a styled map run, annotations kept", styled, "set-style",
         R"({ at [ [ "content", 0 ], "content", 0 ], style -> @styles.b })",
         R"({ content [ { block :paragraph, style -> @styles.a, content [ keep @r { kind :text, text "ab", style -> @styles.b },
             @m { kind :text, text "c", style -> @styles.a } ] } ] })"},
        {"map run style replaced where it stands", styled, "set-style",
         R"({ at [ [ "content", 0 ], "content", 1 ], style "x" })",
         R"({ content [ { block :paragraph, style -> @styles.a, content [ keep @r "ab", @m { kind :text, text "c", style -> @x } ] } ] })"},
        {"no style at a single target writes null", kPlain, "set-style", R"({ at [ [ "content", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ "abcdef" ], style null } ] })"},
        {"nothing at the target", kPlain, "set-style", R"({ at [ [ "content", 4 ] ], style "x" })",
         "no-node: nothing at that position"},
        {"a style that is no reference", kPlain, "set-style", R"({ at [ [ "content", 0 ] ], style 5 })",
         "document-edit: a reference is given as a reference or a text"},
        {"range: style on the middle", kPlain, "set-style",
         R"({ from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 0 ], "content", 0, 3 ], style "s" })",
         R"({ content [ { block :paragraph, content [ "a", { kind :text, text "bc", style -> @s }, "def" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 1, 0 ], [ [ "content", 0 ], "content", 1, 2 ] ])"},
        {"range without style removes styles", styled, "set-style",
         R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 1, 1 ] })",
         // A simplified run carries only its identifier.
         R"({ content [ { block :paragraph, style -> @styles.a, content [ @r "ab", @m "c" ] } ] })"},
        {"missing at", kPlain, "set-style", R"({ style "x" })", "document-edit: this command needs :at"},
    });
}

// Given properties are merged into the format a target already has: a property that is there is
// replaced where it stands, new ones are added, and the others stay. With size 9 and weight 400,
// setting weight 700 and slant gives size 9, weight 700, slant italic.
TEST(EditRuns, SetFormat) {
    // The null pointers before kProps only fill the selection and note places, so that the context
    // can be given. A null value means removal over a range but is stored as it is at a single
    // target, hence size null in the expected run. In the link row the range begins and ends at
    // offset 0 of a link, and both links are still formatted. The colour row expects one refusal,
    // for the name kProps lacks, although weight beside it is known. A range that meets no text
    // block is refused too.
    runCommandCases({
        {"a range inside a text splits it in three", kPlain, "set-format",
         R"({ properties { weight 700 }, from [ [ "content", 0 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 0, 4 ] })",
         R"({ content [ { block :paragraph, content [ "ab", { kind :text, text "cd", format { weight 700 } }, "ef" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 1, 0 ], [ [ "content", 0 ], "content", 1, 2 ] ])", "none", kProps},
        {"backwards range covers the same text", kPlain, "set-format",
         R"({ properties { weight 700 }, from [ [ "content", 0 ], "content", 0, 4 ], to [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "ab", { kind :text, text "cd", format { weight 700 } }, "ef" ] } ] })",
         nullptr, nullptr, kProps},
        {"links at both ends of the range change too", kLinked, "set-format",
         R"({ properties { slant :italic }, from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 2, 0 ] })",
         R"({ content [ { block :paragraph, content [ { kind :link, to "u", format { slant :italic } },
             { kind :text, text "ab", format { slant :italic } }, { kind :link, to "v", format { slant :italic } } ] } ] })",
         nullptr, nullptr, kProps},
        {"a null value removes the property over a range",
         R"({ content [ { block :paragraph, content [ @k { kind :text, text "ab", format { weight 700 } } ] } ] })", "set-format",
         R"({ properties { weight null }, from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ @k "ab" ] } ] })", nullptr, nullptr, kProps},
        {"single: a plain run keeps its identifier", R"({ content [ { block :paragraph, content [ @k "ab" ] } ] })",
         "set-format", R"({ properties { weight 700, size null }, at [ [ "content", 0 ], "content", 0 ] })",
         R"({ content [ { block :paragraph, content [ @k { kind :text, text "ab", format { weight 700, size null } } ] } ] })",
         "null", nullptr, kProps},
        {"single: the block's format, existing member replaced in place",
         R"({ content [ { block :paragraph, format { size 9, weight 400 }, content [ "a" ] } ] })", "set-format",
         R"({ properties { weight 700, slant :italic }, at [ [ "content", 0 ] ] })",
         R"({ content [ { block :paragraph, format { size 9, weight 700, slant :italic }, content [ "a" ] } ] })", nullptr,
         nullptr, kProps},
        {"an unknown property", kPlain, "set-format", R"({ properties { weight 700, colour "red" }, at [ [ "content", 0 ] ] })",
         "unknown-property: :colour is not a property", nullptr, nullptr, kProps},
        {"properties not a map", kPlain, "set-format", R"({ properties [ ], at [ [ "content", 0 ] ] })",
         "document-edit: :properties is a map", nullptr, nullptr, kProps},
        {"no target", kPlain, "set-format", R"({ properties { }, at [ [ "content", 0 ], "content", 5 ] })",
         "no-node: nothing at that position", nullptr, nullptr, kProps},
        {"a range in no text block", kPlain, "set-format",
         R"({ properties { weight 700 }, from [ [ "content", 0 ] ], to [ [ "content", 7 ] ] })",
         "no-node: that selection covers no text", nullptr, nullptr, kProps},
    });
    // The payload is built from nodes to give a property the integer key 1, since table rows take
    // their payload only as Velto text. The target is valid, which leaves the key as the only
    // reason to stop.
    EXPECT_EQ(errorOf([] {
                  apply(velto(kPlain), node::seq({node::text("set-format"),
                                                  node::map({node::pair(textNode("properties"),
                                                                        node::map({node::pair(intNode(1), intNode(2))})),
                                                             node::pair(textNode("at"), velto(R"([ [ "content", 0 ] ])"))})}),
                        kProps);
              }),
              "document-edit: a property is named by a text key");
}

// In a range over several blocks, the first is changed from its offset to its end, those between
// in full, and the last up to its offset. The ends are put into document order first, so it does
// not matter which one the payload calls from.
TEST(EditRuns, RangesAcrossBlocks) {
    // In the first row "abc" is cut at 1 and "def" at 2. The changed text then starts at run 1 of
    // the first block and ends at offset 2 of run 0 in the third, which is the expected selection.
    // In the second row from lies in the later block: the styled pieces are "f", now run 1 of its
    // block, and "g", run 0 of the next, and the selection comes back in document order.
    runCommandCases({
        // The tail of the first, the cell's paragraph and the head of the third.
        {"middle of the first to the middle of a later one", kThree, "set-format",
         R"({ properties { weight 700 }, from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 2 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "a", { kind :text, text "bc", format { weight 700 } } ] },
             { block :table, children [ { block :table-row, children [ { block :table-cell, children [
                 { block :paragraph, content [ { kind :text, text "cell", format { weight 700 } } ] } ] } ] } ] },
             { block :paragraph, content [ { kind :text, text "de", format { weight 700 } }, "f" ] },
             { block :paragraph, content [ "ghi" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 1, 0 ], [ [ "content", 2 ], "content", 0, 2 ] ])", nullptr, kProps},
        {"later block first: it is taken as the end", kThree, "set-style",
         R"({ from [ [ "content", 3 ], "content", 0, 1 ], to [ [ "content", 2 ], "content", 0, 2 ], style "s" })",
         R"({ content [ { block :paragraph, content [ "abc" ] },
             { block :table, children [ { block :table-row, children [ { block :table-cell, children [
                 { block :paragraph, content [ "cell" ] } ] } ] } ] },
             { block :paragraph, content [ "de", { kind :text, text "f", style -> @s } ] },
             { block :paragraph, content [ { kind :text, text "g", style -> @s }, "hi" ] } ] })",
         R"([ [ [ "content", 2 ], "content", 1, 0 ], [ [ "content", 3 ], "content", 0, 1 ] ])"},
    });
}

// With properties only the named ones are cleared; without it everything in the target's format
// goes. A format left empty is removed altogether, and a text run with nothing else to hold
// becomes plain text again.
TEST(EditRuns, ClearFormat) {
    // The paragraph and its first run both have weight 700, so clearing one must leave the other.
    // The first run has a single property and goes back to plain text, whereas the second has two
    // and stays a map when only one is cleared.
    const char* formatted = R"({ content [ { block :paragraph, format { weight 700 }, content [ @k { kind :text, text "ab", format { weight 700 } },
        { kind :text, text "cd", format { slant :italic, size 9 } } ] } ] })";
    // In the row without names the range ends at offset 1 of the second run. "ab" loses weight and
    // "c" loses slant and size, so both become plain, while "d" lies outside and keeps its format.
    // Property names may be symbols or texts, as :weight and "size" show. Clearing the block
    // itself does not reach into its runs, and clearing a run that has no format gives the
    // document back without a refusal.
    runCommandCases({
        {"clearing the only property gives back the plain run with its identifier", formatted, "clear-format",
         R"({ properties [ :weight ], from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, format { weight 700 }, content [ @k "ab",
             { kind :text, text "cd", format { slant :italic, size 9 } } ] } ] })",
         R"([ [ [ "content", 0 ], "content", 0, 0 ], [ [ "content", 0 ], "content", 0, 2 ] ])"},
        {"every property the block's runs hold, over part of it", formatted, "clear-format",
         R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 1, 1 ] })",
         R"({ content [ { block :paragraph, format { weight 700 }, content [ @k "ab", "c",
             { kind :text, text "d", format { slant :italic, size 9 } } ] } ] })"},
        {"single block target without names empties its format", formatted, "clear-format", R"({ at [ [ "content", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ @k { kind :text, text "ab", format { weight 700 } },
             { kind :text, text "cd", format { slant :italic, size 9 } } ] } ] })", "null"},
        {"single run target with a text name", formatted, "clear-format",
         R"({ properties [ "size" ], at [ [ "content", 0 ], "content", 1 ] })",
         R"({ content [ { block :paragraph, format { weight 700 }, content [ @k { kind :text, text "ab", format { weight 700 } },
             { kind :text, text "cd", format { slant :italic } } ] } ] })"},
        {"a plain run is answered unchanged", kPlain, "clear-format", R"({ at [ [ "content", 0 ], "content", 0 ] })", kPlain},
    });
}

// In the first row the range ends in run 1, yet the empty run after it goes as well, so the
// clean-up covers the whole block and not just the range. In the second row there is no text to
// style: one of the two empty runs stays so that the block keeps a run, and it remains plain,
// without the style s.
TEST(EditRuns, RangeLeavesNoEmptyTextRun) {
    // A range over a whole block whose runs are all covered keeps one run; empty text runs go.
    runCommandCases({
        {"empty runs dropped", R"({ content [ { block :paragraph, content [ "", "ab", "" ] } ] })", "set-style",
         R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 1, 2 ], style "s" })",
         R"({ content [ { block :paragraph, content [ { kind :text, text "ab", style -> @s } ] } ] })"},
        {"a block of empty text keeps one empty run", R"({ content [ { block :paragraph, content [ "", "" ] } ] })", "set-style",
         R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 1, 0 ], style "s" })",
         R"({ content [ { block :paragraph, content [ "" ] } ] })"},
    });
}

}  // namespace
}  // namespace programs::edit::testing
