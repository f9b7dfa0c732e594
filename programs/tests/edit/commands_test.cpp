// The typing and block commands as tables: document, command, expected document or refusal;
// seeded properties of delete-text and merge-blocks.

#include <random>

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

// One row of a command table. runTable applies the command called name, with payload, to document
// under context and compares the answer with expected. The last two fields have defaults, so most
// rows end after expected or caret; a row that needs its own context but checks no caret has to
// spell out nullptr in between.
struct Case {
    const char* label;
    const char* document;
    const char* name;
    const char* payload;
    const char* expected;  // a document, or "rule: message" of the one refusal
    // Written as a full position: block path, runs key, run index and offset. With nullptr the
    // selection of the answer is not looked at.
    const char* caret = nullptr;  // optional: the focus as shown
    // The default is an empty map, so a row sees no block tables unless it passes kTables, and no
    // list of fresh identifiers unless it brings one.
    const char* context = "{ }";
};

// The context for the set-block rows. It lists the known kinds, the key under which a kind carries
// its runs, and which keys a kind admits or requires. The rows lean on details here: :numbering
// applies to :section alone, so a paragraph loses it, and :scope is required on :table-header, so
// a converted paragraph must gain one. Changing an entry can change the expected documents below.
const char* kTables = R"({ tables {
    blocks [ { block :paragraph }, { block :quotation }, { block :list }, { block :list-item }, { block :table-header },
             { block :separator }, { block :section } ],
    block-contract [ { block :paragraph, runs [ :content ] }, { block :quotation, runs [ :source ] },
                     { block :table-header, runs [ :content ] }, { block :list, runs [ ] }, { block :section, runs [ :name ] },
                     { block :separator, runs [ ] } ],
    block-keys [ { key :style, applies-to :all }, { key :format, applies-to [ :paragraph, :quotation, :table-header ] },
                 { key :content, applies-to [ :paragraph, :table-header ], requirement :required },
                 { key :children, applies-to [ :quotation, :list, :section ], requirement :required },
                 { key :source, applies-to [ :quotation ], requirement :required },
                 { key :scope, applies-to [ :table-header ], requirement :required },
                 { key :name, applies-to [ :section ], requirement :required },
                 { key :numbering, applies-to [ :section ] } ] } })";

// Runs the rows in order. The checks are EXPECT, so a row that differs is reported under its label
// and the rows after it still run. Rows share nothing: each parses its own document and applies a
// single command to it.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Value answer = apply(velto(c.document), command(c.name, c.payload), c.context);
        const std::string expected = c.expected;
        // The first character alone tells the two sorts of expectation apart: a document starts
        // with a brace or with the @ of an identifier, anything else is read as a refusal. An
        // expected text must therefore not be empty, since front() needs a character.
        if (expected.front() == '{' || expected.front() == '@') {
            EXPECT_TRUE(sameDocument(answer, expected)) << c.label << "\n" << show(answer);
        } else {
            // The whole list is compared with a list of one, so a second refusal fails the row
            // even when the first has the right text.
            EXPECT_EQ(refusals(answer), std::vector<std::string>{expected}) << c.label;
        }
        if (c.caret) {
            // Item 1 of the selection is the focus. The caret text is parsed and printed again, so
            // both sides go through show and the spacing used in the row does not matter.
            EXPECT_EQ(show(f_de_items(member(answer, "selection")).at(1)), show(velto(c.caret))) << c.label;
        }
    }
}

// Positions are a block path, a runs key, a run index and an offset; a bare path is accepted too,
// and the first row shows it creating the missing content. Positions that are too large are
// lowered: run 7, offset 9 in "a", "b", "cd" becomes run 2, offset 2, which gives "cdX" and a
// caret at 3. The caret lands after the new text, so "XY" written at 1 leaves it at 3. Offsets
// count code points, so a character of four UTF-8 bytes moves the caret by one.
TEST(EditTextCommands, InsertText) {
    runTable({
        {"missing content", R"({ content [ { block :paragraph } ] })", "insert-text", R"({ at [ [ "content", 0 ] ], text "hi" })",
         R"({ content [ { block :paragraph, content [ "hi" ] } ] })", R"([ [ "content", 0 ], "content", 0, 2 ])"},
        {"run beyond the last", R"({ content [ { block :paragraph, content [ "a", "b", "cd" ] } ] })", "insert-text",
         R"({ at [ [ "content", 0 ], "content", 7, 9 ], text "X" })",
         R"({ content [ { block :paragraph, content [ "a", "b", "cdX" ] } ] })", R"([ [ "content", 0 ], "content", 2, 3 ])"},
        {"two letters at offset 1", R"({ content [ { block :paragraph, content [ "abc" ] } ] })", "insert-text",
         R"({ at [ [ "content", 0 ], "content", 0, 1 ], text "XY" })",
         R"({ content [ { block :paragraph, content [ "aXYbc" ] } ] })", R"([ [ "content", 0 ], "content", 0, 3 ])"},
        // A link has no run text: the offset is lowered to 0 and the text written under its :text.
        {"into a link", R"({ content [ { block :paragraph, content [ { kind :link, to "u" } ] } ] })", "insert-text",
         R"({ at [ [ "content", 0 ], "content", 0, 1 ], text "X" })",
         R"({ content [ { block :paragraph, content [ { kind :link, to "u", text "X" } ] } ] })",
         R"([ [ "content", 0 ], "content", 0, 1 ])"},
        {"identifier of a run kept", R"({ content [ @b { block :paragraph, content [ @r "ab" ] } ] })", "insert-text",
         R"({ at [ [ "content", 0 ], "content", 0, 2 ], text "c" })", R"({ content [ @b { block :paragraph, content [ @r "abc" ] } ] })"},
        {"astral text counts one", R"({ content [ { block :paragraph, content [ "a" ] } ] })", "insert-text",
         "{ at [ [ \"content\", 0 ], \"content\", 0, 1 ], text \"\xF0\x9F\x98\x80\" }",
         "{ content [ { block :paragraph, content [ \"a\xF0\x9F\x98\x80\" ] } ] }", R"([ [ "content", 0 ], "content", 0, 2 ])"},
    });
    // A negative run index is not lowered to 0 as a large one is lowered to the last run. It
    // raises an error instead of giving an answer with a refusal, so it is checked through errorOf
    // and cannot be a table row.
    EXPECT_EQ(errorOf([] {
                  apply(velto(R"({ content [ { block :paragraph, content [ "a" ] } ] })"),
                        command("insert-text", R"({ at [ [ "content", 0 ], "content", -1, 0 ], text "X" })"));
              }),
              "index out of bounds");
}

// Deletion within a single block. The two ends may come in either order: 5 and 2 in "abcdefg" cut
// "cde", leave "abfg" and put the caret at 2, the lower end. Runs on both sides of a cut stay
// separate runs. A run emptied by the cut is dropped unless it has an identifier, in which case it
// stays as an empty run so that the identifier survives.
TEST(EditTextCommands, DeleteTextInOneBlock) {
    // The link has no text and so no length. Offset 2 is at once the end of "ab", the place of the
    // link and the start of "cd". The rows pin down what that means: an empty range at 2 keeps the
    // link, while a range with some length that merely touches it at either end takes it away.
    const char* linked = R"({ content [ { block :paragraph, content [ "ab", { kind :link }, "cd" ] } ] })";
    runTable({
        {"reversed order", R"({ content [ { block :paragraph, content [ "abcdefg" ] } ] })", "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 5 ], to [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "abfg" ] } ] })", R"([ [ "content", 0 ], "content", 0, 2 ])"},
        {"empty range keeps links", linked, "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 0, 2 ] })", linked,
         R"([ [ "content", 0 ], "content", 0, 2 ])"},
        {"link at the end of the range goes", linked, "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "a", "cd" ] } ] })"},
        {"link at the start of the range goes", linked, "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 2, 1 ] })",
         R"({ content [ { block :paragraph, content [ "ab", "d" ] } ] })"},
        {"emptied run vanishes, one with an identifier stays",
         R"({ content [ { block :paragraph, content [ "ab", @k "cd", "ef" ] } ] })", "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 2, 0 ] })",
         R"({ content [ { block :paragraph, content [ @k "", "ef" ] } ] })"},
        {"a block without runs gets an empty sequence", R"({ content [ { block :paragraph } ] })", "delete-text",
         R"({ from [ [ "content", 0 ] ], to [ [ "content", 0 ], "content", 0, 3 ] })",
         R"({ content [ { block :paragraph, content [ ] } ] })", R"([ [ "content", 0 ], "content", 0, 0 ])"},
    });
}

// Deletion from one block into another. What is left of the later block joins the runs of the
// earlier one, and the blocks lying between go. The caret stays at the earlier end of the range.
TEST(EditTextCommands, DeleteTextAcrossBlocks) {
    // Used forwards and reversed with the same expected document and caret. From offset 1 of "abc"
    // to offset 2 of "ghi" leaves "a" and "i" as two runs of one paragraph, and the "def"
    // paragraph goes whole.
    const char* three = R"({ content [ { block :paragraph, content [ "abc" ] }, { block :paragraph, content [ "def" ] },
        { block :paragraph, content [ "ghi" ] } ] })";
    // The later rows nest the block that holds the far end. In the heading row "Head" keeps "He",
    // "one" lies between and goes, "two" gives up "wo" to the name, and "three" stays as a child.
    // In the list row the first item is left with nothing and goes, while the second item remains.
    // In the last row the section gives its name to the paragraph, and its child "kept" moves up
    // into the quotation at the section's place.
    runTable({
        {"middle of 0 to middle of 2", three, "delete-text",
         R"({ from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 2 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "a", "i" ] } ] })", R"([ [ "content", 0 ], "content", 0, 1 ])"},
        {"reversed range read in document order", three, "delete-text",
         R"({ from [ [ "content", 2 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 0, 1 ] })",
         R"({ content [ { block :paragraph, content [ "a", "i" ] } ] })", R"([ [ "content", 0 ], "content", 0, 1 ])"},
        // Mended: a heading holding to's block loses only what lies between.
        {"heading into its body",
         R"({ content [ { block :section, name [ "Head" ], children [ { block :paragraph, content [ "one" ] },
             { block :paragraph, content [ "two" ] }, { block :paragraph, content [ "three" ] } ] } ] })",
         "delete-text", R"({ from [ [ "content", 0 ], "name", 0, 2 ], to [ [ "content", 0, "children", 1 ], "content", 0, 1 ] })",
         R"({ content [ { block :section, name [ "He", "wo" ], children [ { block :paragraph, content [ "three" ] } ] } ] })"},
        // Mended: a later list holding to's block keeps what follows to.
        {"into a list",
         R"({ content [ { block :paragraph, content [ "abc" ] }, { block :list, children [
             { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
             { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] } ] })",
         "delete-text", R"({ from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 1 ] })",
         R"({ content [ { block :paragraph, content [ "a", "ne" ] }, { block :list, children [
             { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] } ] })"},
        {"a holder left empty goes; to's children take its place",
         R"({ content [ { block :paragraph, content [ "abc" ] }, { block :quotation, source [ "" ], children [
             { block :section, name [ "S" ], children [ { block :paragraph, content [ "kept" ] } ] } ] } ] })",
         "delete-text", R"({ from [ [ "content", 0 ], "content", 0, 3 ], to [ [ "content", 1, "children", 0 ], "name", 0, 0 ] })",
         R"({ content [ { block :paragraph, content [ "abc", "S" ] }, { block :quotation, source [ "" ], children [
             { block :paragraph, content [ "kept" ] } ] } ] })"},
    });
}

// Both halves of a split keep at least one run, so a cut at either end leaves a run "" on the
// empty side. The caret goes to the start of the new block, even when the cut was at offset 0 and
// all the text moved there.
TEST(EditTextCommands, SplitBlock) {
    // Two paragraphs whose styles differ in their next. The style body has a reference there,
    // which the new block takes as its style; plain has null, so the new block repeats the style
    // it was split from. The empty format of the first paragraph stays with the first half and is
    // not copied.
    const char* styled = R"({ styles { body { next -> @styles.next }, plain { next null } }, content [
        { block :paragraph, style -> @styles.body, format { }, content [ "abcd" ] },
        { block :paragraph, style -> @styles.plain, content [ "xy" ] } ] })";
    // A section split inside its name keeps its children in the first half, and the second half is
    // a section with a name only. The link row fixes the side for a run without length: at offset
    // 2 it goes with the text after the cut. In the last row "p" from the fresh list is already
    // used in the document, so the new block is named with "q".
    runTable({
        {"at flat offset 0", R"({ content [ { block :paragraph, content [ "ab", "cd" ] } ] })", "split-block",
         R"({ at [ [ "content", 0 ], "content", 0, 0 ] })",
         R"({ content [ { block :paragraph, content [ "" ] }, { block :paragraph, content [ "ab", "cd" ] } ] })",
         R"([ [ "content", 1 ], "content", 0, 0 ])"},
        {"at the end", R"({ content [ { block :paragraph, content [ "ab" ] } ] })", "split-block",
         R"({ at [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "ab" ] }, { block :paragraph, content [ "" ] } ] })"},
        {"style's next", styled, "split-block", R"({ at [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ styles { body { next -> @styles.next }, plain { next null } }, content [
            { block :paragraph, style -> @styles.body, format { }, content [ "ab" ] },
            { block :paragraph, style -> @styles.next, content [ "cd" ] },
            { block :paragraph, style -> @styles.plain, content [ "xy" ] } ] })"},
        {"null next keeps the style", styled, "split-block", R"({ at [ [ "content", 1 ], "content", 0, 1 ] })",
         R"({ styles { body { next -> @styles.next }, plain { next null } }, content [
            { block :paragraph, style -> @styles.body, format { }, content [ "abcd" ] },
            { block :paragraph, style -> @styles.plain, content [ "x" ] },
            { block :paragraph, style -> @styles.plain, content [ "y" ] } ] })"},
        {"inside a section's name", R"({ content [ { block :section, name [ "Head" ], children [ ] } ] })", "split-block",
         R"({ at [ [ "content", 0 ], "name", 0, 2 ] })",
         R"({ content [ { block :section, name [ "He" ], children [ ] }, { block :section, name [ "ad" ] } ] })"},
        {"the link at the cut goes to the new block",
         R"({ content [ { block :paragraph, content [ "ab", { kind :link }, "cd" ] } ] })", "split-block",
         R"({ at [ [ "content", 0 ], "content", 0, 2 ] })",
         R"({ content [ { block :paragraph, content [ "ab" ] }, { block :paragraph, content [ { kind :link }, "cd" ] } ] })"},
        {"no map", R"({ content [ "x" ] })", "split-block", R"({ at [ [ "content", 4 ] ] })", "no-block: no block at that path"},
        {"named from fresh", R"({ content [ @p { block :paragraph, content [ "ab" ] } ] })", "split-block",
         R"({ at [ [ "content", 0 ], "content", 0, 1 ] })",
         R"({ content [ @p { block :paragraph, content [ "a" ] }, @q { block :paragraph, content [ "b" ] } ] })", nullptr,
         R"({ fresh [ "p", "q" ] })"},
    });
}

// Merging adds the runs of the later block to the earlier one as separate runs, so "ab" and "cd"
// stay two runs. The caret marks the join: offset 2, the old end of "ab". Without a direction the
// block before is taken. The direction may be given as text or as a symbol.
TEST(EditTextCommands, MergeBlocks) {
    // The list stands between two paragraphs, so the neighbour of "cd" in reading order is "one",
    // two levels down, and not its sibling list or the paragraph "ab". The same document serves
    // the refusals: its first block has nothing before it, the list has no runs, and index 7 holds
    // nothing.
    const char* list = R"({ content [ { block :paragraph, content [ "ab" ] }, { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] } ] }, { block :paragraph, content [ "cd" ] } ] })";
    runTable({
        {"previous", R"({ content [ { block :paragraph, content [ "ab" ] }, { block :paragraph, content [ "cd" ] } ] })",
         "merge-blocks", R"({ at [ [ "content", 1 ] ] })", R"({ content [ { block :paragraph, content [ "ab", "cd" ] } ] })",
         R"([ [ "content", 0 ], "content", 0, 2 ])"},
        {"after is next", R"({ content [ { block :paragraph, content [ "ab" ] }, { block :paragraph, content [ "cd" ] } ] })",
         "merge-blocks", R"({ at [ [ "content", 0 ] ], direction "after" })",
         R"({ content [ { block :paragraph, content [ "ab", "cd" ] } ] })"},
        {"after a list joins the last text inside it", list, "merge-blocks", R"({ at [ [ "content", 2 ] ] })",
         R"({ content [ { block :paragraph, content [ "ab" ] }, { block :list, children [
            { block :list-item, children [ { block :paragraph, content [ "one", "cd" ] } ] } ] } ] })",
         R"([ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 3 ])"},
        {"first block", list, "merge-blocks", R"({ at [ [ "content", 0 ] ] })", "no-block: there is no block to merge with"},
        {"a list block", list, "merge-blocks", R"({ at [ [ "content", 1 ] ] })", "no-block: that block carries no runs to merge"},
        {"nothing there", list, "merge-blocks", R"({ at [ [ "content", 7 ] ] })", "no-block: nothing at that path"},
        // Mended: a heading merged into the text before keeps its body.
        {"heading keeps its body",
         R"({ content [ { block :paragraph, content [ "ab" ] }, { block :section, name [ "H" ], children [
             { block :paragraph, content [ "body" ] } ] } ] })",
         "merge-blocks", R"({ at [ [ "content", 1 ] ], direction :previous })",
         R"({ content [ { block :paragraph, content [ "ab", "H" ] }, { block :paragraph, content [ "body" ] } ] })"},
    });
    // A direction that is neither text nor a symbol is an error in the call and raises, unlike a
    // missing neighbour, which is answered with a refusal.
    EXPECT_EQ(errorOf([&] { apply(velto(list), command("merge-blocks", R"({ at [ [ "content", 2 ] ], direction 1 })")); }),
              "document-edit: :direction is a name");
}

// These commands work on whole blocks and their place in a sequence. An index past the end is
// treated differently by each: insert appends, remove returns the document unchanged, and move
// refuses when its source is missing.
TEST(EditBlockCommands, InsertRemoveMove) {
    // The text of each paragraph is its starting index, so an expected document shows at once
    // which block went where.
    const char* four = R"({ content [ { block :paragraph, content [ "0" ] }, { block :paragraph, content [ "1" ] },
        { block :paragraph, content [ "2" ] }, { block :paragraph, content [ "3" ] } ] })";
    // The empty quotation has a paragraph on each side. It serves as the target for a later block,
    // and as the block that is asked to move into its own children.
    const char* nest = R"({ content [ { block :paragraph, content [ "0" ] }, { block :quotation, children [ ] },
        { block :paragraph, content [ "2" ] } ] })";
    // A target in the same sequence is read before the removal: moving 0 to 3 puts the block
    // before the old block 3, so it ends at index 2, and the caret says 2. A target inside another
    // block is read after the removal: with block 0 gone, index 2 is the quotation that stood at
    // 3, and that one receives the paragraph. Insert reports the index it was given, 99, although
    // the block lands at 4.
    runTable({
        {"insert appends past the end", four, "insert-block",
         R"({ at [ [ "content", 99 ] ], block { block :separator } })",
         R"({ content [ { block :paragraph, content [ "0" ] }, { block :paragraph, content [ "1" ] },
            { block :paragraph, content [ "2" ] }, { block :paragraph, content [ "3" ] }, { block :separator } ] })",
         R"([ [ "content", 99 ], "content", 0, 0 ])"},
        {"insert into a non-sequence refused", R"({ content "x" })", "insert-block",
         R"({ at [ [ "content", 0 ] ], block { block :separator } })", "no-block: no sequence of blocks at that path"},
        {"remove past the end", four, "remove-block", R"({ at [ [ "content", 5 ] ] })", four},
        {"move forward", four, "move-block", R"({ from [ [ "content", 0 ] ], to [ [ "content", 3 ] ] })",
         R"({ content [ { block :paragraph, content [ "1" ] }, { block :paragraph, content [ "2" ] },
            { block :paragraph, content [ "0" ] }, { block :paragraph, content [ "3" ] } ] })",
         R"([ [ "content", 2 ], "content", 0, 0 ])"},
        {"move back", four, "move-block", R"({ from [ [ "content", 3 ] ], to [ [ "content", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ "3" ] }, { block :paragraph, content [ "0" ] },
            { block :paragraph, content [ "1" ] }, { block :paragraph, content [ "2" ] } ] })"},
        {"move into an earlier block", nest, "move-block", R"({ from [ [ "content", 2 ] ], to [ [ "content", 1, "children", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ "0" ] }, { block :quotation, children [ { block :paragraph, content [ "2" ] } ] } ] })"},
        {"move into a later block is read after the removal",
         R"({ content [ { block :paragraph, content [ "0" ] }, { block :paragraph, content [ "1" ] },
             { block :quotation, children [ ] }, { block :quotation, children [ ] } ] })",
         "move-block", R"({ from [ [ "content", 0 ] ], to [ [ "content", 2, "children", 0 ] ] })",
         R"({ content [ { block :paragraph, content [ "1" ] }, { block :quotation, children [ ] },
             { block :quotation, children [ { block :paragraph, content [ "0" ] } ] } ] })"},
        {"move from nothing", four, "move-block", R"({ from [ [ "content", 8 ] ], to [ [ "content", 0 ] ] })",
         "no-block: nothing at that path"},
        {"move into itself", nest, "move-block", R"({ from [ [ "content", 1 ] ], to [ [ "content", 1, "children", 0 ] ] })",
         "no-block: a block cannot move into itself"},
    });
}

// Changing a kind carries over what the new kind admits, drops the rest and fills in required
// keys. A paragraph made a quotation keeps its identifier, style and format, loses numbering,
// wraps its runs in a child paragraph and gains source with one empty run. Even setting a block to
// its own kind drops keys that are not admitted.
TEST(EditBlockCommands, SetBlock) {
    // Keys passed with the command are not filtered as the block's own keys are: numbering 3 is
    // set on a paragraph although the tables admit it on sections only, and the given content
    // replaces the old. A separator made a list has no text to carry, so the list is built down to
    // an item holding a paragraph with one empty run. Without tables no kind is known, so even
    // :paragraph is refused.
    runTable({
        {"paragraph to quotation", R"({ content [ @p { block :paragraph, style -> @styles.s, format { }, numbering 1, content [ "ab" ] } ] })",
         "set-block", R"({ at [ [ "content", 0 ] ], block :quotation })",
         R"({ content [ @p { block :quotation, style -> @styles.s, format { }, children [ { block :paragraph, content [ "ab" ] } ],
            source [ "" ] } ] })",
         R"([ [ "content", 0 ], "content", 0, 0 ])", kTables},
        // Mended: the second child follows the new block instead of being dropped.
        {"quotation of two paragraphs to paragraph",
         R"({ content [ { block :quotation, source [ "" ], children [ { block :paragraph, content [ "one" ] },
             { block :paragraph, content [ "two" ] } ] }, { block :separator } ] })",
         "set-block", R"({ at [ [ "content", 0 ] ], block "paragraph" })",
         R"({ content [ { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] }, { block :separator } ] })",
         nullptr, kTables},
        {"own kind drops what it does not admit", R"({ content [ { block :paragraph, numbering 1, extra 2, content [ "a" ] } ] })",
         "set-block", R"({ at [ [ "content", 0 ] ], block :paragraph })", R"({ content [ { block :paragraph, content [ "a" ] } ] })",
         nullptr, kTables},
        {"unknown kind", R"({ content [ { block :paragraph } ] })", "set-block", R"({ at [ [ "content", 0 ] ], block :figure })",
         "unknown-block: :figure is not a kernel block", nullptr, kTables},
        {"no tables refuse every kind", R"({ content [ { block :paragraph } ] })", "set-block",
         R"({ at [ [ "content", 0 ] ], block :paragraph })", "unknown-block: :paragraph is not a kernel block"},
        {"nothing there", R"({ content [ ] })", "set-block", R"({ at [ [ "content", 0 ] ], block :paragraph })",
         "no-block: nothing at that path", nullptr, kTables},
        {"keys set even when not admitted", R"({ content [ { block :paragraph, content [ "a" ] } ] })", "set-block",
         R"({ at [ [ "content", 0 ] ], block :paragraph, keys { numbering 3, content [ "b" ] } })",
         R"({ content [ { block :paragraph, content [ "b" ], numbering 3 } ] })", nullptr, kTables},
        {"paragraph to header fills scope", R"({ content [ { block :paragraph, content [ "h" ] } ] })", "set-block",
         R"({ at [ [ "content", 0 ] ], block :table-header })",
         R"({ content [ { block :table-header, content [ "h" ], scope :column } ] })", nullptr, kTables},
        {"separator to list", R"({ content [ { block :separator } ] })", "set-block", R"({ at [ [ "content", 0 ] ], block :list })",
         R"({ content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "" ] } ] } ] } ] })",
         nullptr, kTables},
    });
    // The kind has to be a name, given as text or as a symbol. A number raises an error, even with
    // the tables present, and is not answered as an unknown kind.
    EXPECT_EQ(errorOf([] {
                  apply(velto(R"({ content [ { block :paragraph } ] })"), command("set-block", R"({ at [ [ "content", 0 ] ], block 3 })"),
                        kTables);
              }),
              "document-edit: :block is a name");
}

// ---- seeded properties ----

// The text of every text block in full walk order, one character per code point.
std::u32string walkText(const Value& document) {
    std::u32string out;
    for (const BlockEntry& e : f_de_all_blocks(document)) {
        const std::string key = f_de_runs_key_of(e.kind);
        // Kinds without a runs key, such as lists and their items, add no text of their own; their
        // inner paragraphs come up as entries of the walk. spots skips by the same test, which
        // keeps its global offsets in step with this string.
        if (key.empty()) continue;
        for (const Value& run : f_de_runs(f_pg_unwrap(document), e.path, key)) {
            // One entry is written for each byte, which equals one for each code point as long as
            // the text is ASCII, as the letters from randomDocument are. The step through unsigned
            // char keeps a byte above 127 from turning into a huge value where char is signed.
            for (char c : f_de_run_text(run)) out.push_back(static_cast<char32_t>(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// One place where a caret can stand, described twice: as the command sees it and as an index into
// walkText of the same document. The end of one text block and the start of the next are two spots
// with the same global value, since nothing stands between blocks in that string.
struct Spot {
    Path path;
    std::string key;
    std::int64_t flat;  // within the block
    std::int64_t global;
};

// A random document of paragraphs, sections with bodies and lists, ASCII text, and every
// position it holds.
Value randomDocument(std::mt19937& rng) {
    // The bounds are inclusive. A length of 0 is wanted, as it brings empty runs and now and then
    // a text block with no characters at all.
    std::uniform_int_distribution<int> count(1, 4), pick(0, 2), length(0, 4);
    // The counter runs on through the whole document and wraps after z, so neighbouring letters
    // within a block differ and a cut that is off by one shows up in the comparison. The walk need
    // not read in alphabetical order: a section's body is built before its name but is walked
    // after it.
    int letter = 0;
    auto text = [&] {
        std::string s;
        for (int n = length(rng); n > 0; --n) s.push_back(static_cast<char>('a' + (letter++ % 26)));
        return s;
    };
    auto runs = [&] {
        List out;
        // Counting from count - 1 down to 0 makes one to four runs, so a text block here has at
        // least one run, though it may be empty.
        for (int n = count(rng) - 1; n >= 0; --n) out.push_back(node::text(text()));
        return node::seq(std::move(out));
    };
    auto paragraph = [&] { return f_de_mp({{"block", symbolNode("paragraph")}, {"content", runs()}}); };
    List blocks;
    for (int n = count(rng); n > 0; --n) {
        switch (pick(rng)) {
        case 0: blocks.push_back(paragraph()); break;
        case 1: {
            List body;
            for (int m = count(rng); m > 0; --m) body.push_back(paragraph());
            blocks.push_back(f_de_mp({{"block", symbolNode("section")}, {"name", runs()}, {"children", node::seq(body)}}));
            break;
        }
        default: {
            List items;
            for (int m = count(rng); m > 0; --m) {
                List inner;
                // Starting at count - 2 gives none to three paragraphs, and the next line turns
                // none into one, so an item is never without a child.
                for (int k = count(rng) - 2; k >= 0; --k) inner.push_back(paragraph());
                if (inner.empty()) inner.push_back(paragraph());
                items.push_back(f_de_mp({{"block", symbolNode("list-item")}, {"children", node::seq(inner)}}));
            }
            blocks.push_back(f_de_mp({{"block", symbolNode("list")}, {"children", node::seq(items)}}));
        }
        }
    }
    return f_de_mp({{"block", symbolNode("document")}, {"content", node::seq(blocks)}});
}

// Lists every caret position of the document in walk order, with its offset in the block and in
// the walkText string.
std::vector<Spot> spots(const Value& document) {
    std::vector<Spot> out;
    std::int64_t global = 0;
    for (const BlockEntry& e : f_de_all_blocks(document)) {
        const std::string key = f_de_runs_key_of(e.kind);
        if (key.empty()) continue;
        const std::int64_t n = f_de_runs_length(f_de_runs(document, e.path, key));
        // The end position n is included, so a block of n characters gives n + 1 spots and an
        // empty block still gives one. The running total grows by n only: blocks of 2 and 3
        // characters cover 0 to 2 and 2 to 5, sharing the value 2.
        for (std::int64_t x = 0; x <= n; ++x) out.push_back({e.path, key, x, global + x});
        global += n;
    }
    return out;
}

Value positionNode(const Spot& s) {
    // The run index is always 0 and the offset is counted from the start of the block, so it can
    // pass the end of run 0. The property holds only if delete-text counts on into the following
    // runs: with "ab" and "cd", run 0 at offset 3 has to mean the place between c and d.
    return node::seq({f_de_path_node(s.path), node::text(s.key), node::integer("0"), intNode(s.flat)});
}

// Compares delete-text with plain string cutting. Whatever happens to blocks and runs, the text
// read in walk order must be the old text without the characters between the two spots.
TEST(EditProperties, DeleteTextCutsExactlyTheRange) {
    // A fixed seed makes a failure repeatable with the same standard library. The generator's
    // numbers are set by the standard, but the way the distributions use them is not, so another
    // library may build other documents.
    std::mt19937 rng(20261215);
    int runsChecked = 0;
    for (int round = 0; round < 60; ++round) {
        const Value doc = randomDocument(rng);
        const std::u32string before = walkText(doc);
        const std::vector<Spot> all = spots(doc);
        // The list of spots is not empty, so size() - 1 does not wrap: a document has at least one
        // block, and a paragraph, a section's name or a list item's paragraph each bring at least
        // one spot.
        std::uniform_int_distribution<std::size_t> any(0, all.size() - 1);
        for (int k = 0; k < 12; ++k) {
            const Spot& a = all[any(rng)];
            const Spot& b = all[any(rng)];
            const Value payload = node::map({node::pair(node::text("from"), positionNode(a)), node::pair(node::text("to"), positionNode(b))});
            const Value answer = apply(doc, node::seq({node::text("delete-text"), payload}));
            // ASSERT leaves the test here, as the comparison below has no document to read without
            // an answer.
            ASSERT_TRUE(f_de_has(answer, "document")) << show(answer);
            // The two spots are drawn separately, so they come in either order and may coincide.
            // Sorting by global offset gives the expected cut: for "abcde" and the spots 4 and 1,
            // "a" and "e" remain. Two spots with equal offsets must leave the text as it was, even
            // when they lie in different blocks.
            const auto lo = static_cast<std::size_t>(std::min(a.global, b.global));
            const auto hi = static_cast<std::size_t>(std::max(a.global, b.global));
            const std::u32string expected = before.substr(0, lo) + before.substr(hi);
            EXPECT_TRUE(walkText(member(answer, "document")) == expected)
                << show(doc) << "\nfrom " << show(positionNode(a)) << " to " << show(positionNode(b));
            ++runsChecked;
        }
    }
    // 60 documents with 12 ranges each. The count would show it if a later change made the loop
    // skip some of them.
    EXPECT_EQ(runsChecked, 720);
}

// A merge changes which block and which place the runs belong to, but no text, so the walk must
// read the same before and after. That also covers the bodies of sections that are merged away.
TEST(EditProperties, MergeBlocksLosesNoCharacter) {
    std::mt19937 rng(7);
    int merged = 0;
    for (int round = 0; round < 60; ++round) {
        const Value doc = randomDocument(rng);
        const std::u32string before = walkText(doc);
        for (const BlockEntry& e : f_de_content_blocks(doc)) {
            for (const char* direction : {"previous", "next"}) {
                const Value payload =
                    node::map({node::pair(node::text("at"), node::seq({f_de_path_node(e.path)})),
                               node::pair(node::text("direction"), node::text(direction))});
                const Value answer = apply(doc, node::seq({node::text("merge-blocks"), payload}));
                // Refusals are expected here, for blocks without runs and for text blocks with no
                // neighbour in that direction, so they are passed over. Which cases must be
                // refused is checked by the walk order test that follows.
                if (!f_de_has(answer, "document")) continue;
                ++merged;
                EXPECT_TRUE(walkText(member(answer, "document")) == before) << show(doc) << " at " << show(f_de_path_node(e.path));
            }
        }
    }
    // Since refusals are skipped, the loop would pass without checking anything if every merge
    // were refused. This lower bound rules that out.
    EXPECT_GT(merged, 100);
}

// The block merged with is the nearest block with runs before or after, in the order of the
// whole walk of the content; the caret goes to the earlier of the two.
TEST(EditProperties, MergeBlocksTakesTheNearestBlockWithRunsInWalkOrder) {
    std::mt19937 rng(11);
    std::vector<Value> docs{velto(R"({ content [ { block :paragraph, content [ "a" ] }, { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "b" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "c" ] } ], instead [ { block :paragraph, content [ "d" ] } ] } ] },
        { block :paragraph, content [ "e" ] } ] })"),
                            // Top-level neighbours without runs, or with blocks standing instead of them only.
                            velto(R"({ content [ { block :paragraph, content [ "a" ] }, { block :rule },
        { block :paragraph, content [ "b" ] }, { block :paragraph, content [ "c" ], instead [ { block :paragraph, content [ "d" ] } ] },
        { block :paragraph, content [ "e" ] } ] })")};
    // The walk is pre-order, a block's children before the blocks standing instead of it.
    std::vector<std::string> steps;
    // Records the key under which each block is held, as a compact trace of the walk. A top-level
    // path has two parts, the content key and an index, and gives an empty string; in a longer
    // path the part before the last index is the key, as "children" in [ "content", 1, "children",
    // 0 ]. The search below takes the order of entries as walk order, so that order is settled
    // first.
    for (const BlockEntry& e : f_de_content_blocks(docs[0])) {
        steps.push_back(e.path.size() > 2 ? std::string(e.path[e.path.size() - 2].asText()) : "");
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"", "", "children", "children", "children", "children", "instead", ""}));
    for (int round = 0; round < 40; ++round) docs.push_back(randomDocument(rng));
    int compared = 0;
    for (const Value& doc : docs) {
        const std::vector<BlockEntry> entries = f_de_content_blocks(doc);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            for (const bool previous : {true, false}) {
                // The expected partner, found by a plain scan of the entries without asking the
                // command. Depth plays no part: the nearest entry with runs may be a parent, a
                // child or a block deep inside a neighbour.
                std::optional<std::size_t> other;
                const auto runs = [&](std::size_t i) { return !f_de_runs_key_of(entries[i].kind).empty(); };
                if (previous) {
                    // The index is lowered inside the condition, so the scan starts at the entry
                    // before at and still visits 0 without an unsigned index running below it. For
                    // the first block the body is never entered and no partner is found.
                    for (std::size_t i = at; i-- > 0 && !other;) {
                        if (runs(i)) other = i;
                    }
                } else {
                    for (std::size_t i = at + 1; i < entries.size() && !other; ++i) {
                        if (runs(i)) other = i;
                    }
                }
                const Value payload =
                    node::map({node::pair(node::text("at"), node::seq({f_de_path_node(entries[at].path)})),
                               node::pair(node::text("direction"), node::text(previous ? "previous" : "next"))});
                const Value answer = apply(doc, node::seq({node::text("merge-blocks"), payload}));
                const std::string where = show(doc) + " at " + show(f_de_path_node(entries[at].path));
                // A merge must be refused in exactly these cases: no block with runs lies in that
                // direction, or the block itself carries none. Entries without runs are tried on
                // purpose to cover the second.
                if (!other || !runs(at)) {
                    EXPECT_FALSE(f_de_has(answer, "document")) << where;
                    continue;
                }
                ASSERT_TRUE(f_de_has(answer, "document")) << where << "\n" << show(answer);
                const Value focus = f_de_items(member(answer, "selection")).at(1);
                // The earlier block survives, and the removed one comes after it in the walk, so
                // its old path is still right in the new document, even when the removed block was
                // its own child.
                EXPECT_EQ(show(f_de_items(focus).at(0)), show(f_de_path_node(entries[std::min(at, *other)].path))) << where;
                // The later block goes; its children take its place (what stood instead of it goes with it).
                if (!isSeqNode(f_de_get(entries[std::max(at, *other)].node, "instead"))) {
                    // One entry fewer shows that the children of the removed block were kept and
                    // only moved. A block with others standing instead of it is left out, as those
                    // go too and the count falls by more than one.
                    EXPECT_EQ(f_de_content_blocks(member(answer, "document")).size(), entries.size() - 1) << where;
                }
                ++compared;
            }
        }
    }
    // Guards against a run in which nearly every pair ended in the refusal branch and the checks
    // on path and count were hardly reached.
    EXPECT_GT(compared, 200);
}

}  // namespace
}  // namespace programs::edit::testing
