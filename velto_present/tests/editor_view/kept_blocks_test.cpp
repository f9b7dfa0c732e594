// Blocks kept between frames: after an edit the view draws exactly what a view built afresh
// for the same document and caret draws, and a block that changed is built again while the
// others keep their boxes.

#include <deque>
#include <random>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QToolButton>

#include "velto_present/editor/paste.hpp"

#include "view_harness.hpp"
#include "kept_blocks_fixture.hpp"

namespace present::testing {
namespace {

using namespace kept;

// One row drives two tests: the first compares pictures, the second compares build numbers. Each
// run starts from blocksDoc() with the caret at offset in field, so both values must suit that
// document, and act must leave the edit unrefused.
struct Edit {
    const char* name;
    std::string field;
    std::size_t offset;
    std::function<void(Harness&)> act;
    /// Blocks built again; all the others that stay must keep their boxes.
    std::set<std::string> rebuilt;
    /// Whether the body then draws otherwise than before the edit.
    bool drawsOtherwise = true;
};

// The rebuilt sets are judged by path, not by identity. After Enter in content[1] the old
// content[2] stands at content[3], so that path answers with a different number even if the block
// itself kept its boxes. That is why a split or a join lists the paths after the edit too, while
// typing lists just one.
std::vector<Edit> edits() {
    return {
        {"typing", kSecond, 6, [](Harness& h) { h.type("xy"); }, {"content[1]"}},
        {"Enter splits the block", kSecond, 6, [](Harness& h) { h.key(Qt::Key_Return); },
         {"content[1]", "content[2]", "content[3]", "content[4]", "content[5]", "content[6]"}},
        {"Backspace joins two blocks", kThird, 0, [](Harness& h) { h.key(Qt::Key_Backspace); },
         {"content[1]", "content[2]", "content[3]", "content[4]", "content[5]"}},
        {"a list item indents", kTwo, 0, [](Harness& h) { h.key(Qt::Key_Tab, "\t"); }, {"content[3]"}},
        {"typing in a table cell", kB1, 2, [](Harness& h) { h.type("z"); }, {"content[4]"}},
        {"a list turns numbered", kTwo, 1, [](Harness& h) { press(h, "Numbered list"); }, {"content[3]"}},
        {"a run turns strong", kSecond, 0,
         [](Harness& h) {
             // Six presses from offset 0 stretch the selection over six positions, so Strong acts
             // on a range and not on a bare caret.
             for (int i = 0; i < 6; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             press(h, "Strong");
         },
         {"content[1]"}},
        {"the owner passes the blocks under other defaults", kFirst, 2,
         [](Harness& h) {
             // The whole document is replaced from outside, not edited through the view. The
             // picture stays the same, yet all the listed blocks must be built again, so this row
             // tells building again apart from drawing otherwise.
             h.view->setDocument(tallDoc());
             h.settle();
         },
         // The commonest line height is the body's own, drawn the same.
         {"content[0]", "content[1]", "content[2]", "content[3]", "content[4]", "content[5]"}, false},
        {"undo", kFirst, 5,
         [](Harness& h) {
             // The undo brings the old text back, so the picture is not expected to differ, but
             // content[0] went through two changes and must not come back under its first build
             // number.
             h.type("q");
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         {"content[0]"}, false},
    };
}

// Each row gets its own harness, so no edit sees the result of another. The edited view has gone
// through an incremental update, the fresh one has built the same final document at once, and the
// two pictures must match pixel for pixel.
TEST(EditorViewKeptBlocks, AFrameAfterAnEditDrawsAsAFreshView) {
    for (const Edit& e : edits()) {
        Harness h;
        h.autoAnswer = true;
        h.open(blocksDoc());
        caret(h, e.field, e.offset);
        // Taken once the caret is in place, so a difference from the later picture cannot come
        // from the view having had no caret yet.
        const QImage before = drawn(*h.view);
        e.act(h);
        // A refused edit could leave the document as it was, and the comparison with a fresh view
        // would then pass without testing anything.
        ASSERT_FALSE(h.state().refusal()) << e.name;
        // The field is asked for again because an edit can carry the caret elsewhere: Backspace at
        // the start of the third block joins it to the second, and e.field need not hold the caret
        // any more.
        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty()) << e.name;
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection) << e.name;
        const QImage edited = drawn(*h.view);

        Harness fresh;
        fresh.autoAnswer = true;
        // The fresh view opens the document as the edit left it, so the edit itself is never
        // replayed there.
        fresh.open(h.state().document());
        // Both ends of the selection are handed over, not just a caret position, since a row such
        // as the strong run works on a range and its highlight is part of the picture.
        fresh.state().requestCaret({selection->first, selection->second, current});
        fresh.view->scheduleFrame();
        fresh.settle();
        ASSERT_EQ(fresh.view->currentField(), current) << e.name;
        // The caret and the selection are drawn too, so they must agree before the pictures are
        // compared; otherwise a mismatch would say nothing about the kept blocks.
        ASSERT_EQ(fresh.field(current).controller.value().selection, selection) << e.name;
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(edited.size(), built.size()) << e.name;
        EXPECT_TRUE(edited == built) << e.name;
        // The edit shows: the comparison sees a change when there is one.
        if (e.drawsOtherwise) {
            // A row with drawsOtherwise false merely skips this check; it does not assert that the
            // two pictures are equal.
            EXPECT_FALSE(edited == before) << e.name;
        }
    }
}

// A block's build number stands for its boxes: the same number at a path means they were kept,
// another number means they were built again. The numbers are recorded after the caret is placed,
// so what opening and placing the caret build does not count.
TEST(EditorViewKeptBlocks, OnlyTheBlocksAnEditChangedAreBuiltAgain) {
    for (const Edit& e : edits()) {
        Harness h;
        h.autoAnswer = true;
        h.open(blocksDoc());
        caret(h, e.field, e.offset);
        std::map<std::string, std::uint64_t> builds;
        for (const std::string& at : kBlocks) {
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << e.name << " " << at;
            builds[at] = *build;
        }
        e.act(h);
        for (const std::string& at : kBlocks) {
            const auto build = h.view->blockBuild(at);
            if (e.rebuilt.count(at)) {
                // Both sides are optionals, so a path that has no block after the edit also
                // compares unequal to its old number. This matters after a join, when there is one
                // block fewer.
                EXPECT_NE(build, std::optional(builds[at])) << e.name << ": " << at << " keeps its old boxes";
            } else {
                EXPECT_EQ(build, std::optional(builds[at])) << e.name << ": " << at << " was built again";
            }
        }
    }
}

// The three cases change what is shown through a selection, a composition and a refusal instead of
// a finished edit. Just the block concerned may get a new number. In the cell case this also means
// that content[1], where the caret stood at first, must keep its boxes when the selection goes to
// the table.
TEST(EditorViewKeptBlocks, WhatAFieldShowsBesideItsTextBuildsItsBlockAgain) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> act;
        std::string rebuilt;
    };
    const std::vector<Case> cases = {
        {"a cell selection fills the cells",
         [](Harness& h) {
             const std::string a1 = "content[4].children[0].children[0].children[0]|content";
             // The selection runs from offset 0 of one cell's field to offset 1 of another's, so
             // it crosses a cell border; the check on cells() confirms that the view took it as a
             // cell selection.
             h.view->select(h.field(a1), 0, h.field(kB1), 1);
             h.settle();
             // A failing ASSERT leaves only this lambda, not the test: the failure is recorded and
             // the loop over the blocks still runs.
             ASSERT_TRUE(h.view->cells());
         },
         "content[4]"},
        {"a composition draws plain text", [](Harness& h) { h.ime("ka"); }, "content[1]"},
        {"a refusal stands under its field",
         [](Harness& h) {
             // The refusal is planted straight into the state, with no edit behind it, so the text
             // stays as it was. The view is not the one called, which is why a frame is then asked
             // for explicitly.
             h.state()._refuse(kSecond, {EditRefusal{"error", std::nullopt, "no"}});
             h.view->scheduleFrame();
             h.settle();
             ASSERT_EQ(h.view->linesUnderFields().count(kSecond), 1u);
         },
         "content[1]"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(blocksDoc());
        caret(h, kSecond, 3);
        std::map<std::string, std::uint64_t> builds;
        // A block without a number is recorded as 0. For a block that should be kept this cannot
        // hide its absence, because an empty optional does not equal an optional holding 0.
        for (const std::string& at : kBlocks) builds[at] = h.view->blockBuild(at).value_or(0);
        c.act(h);
        for (const std::string& at : kBlocks) {
            if (at == c.rebuilt) {
                EXPECT_NE(h.view->blockBuild(at), std::optional(builds[at])) << c.name << " " << at;
            } else {
                EXPECT_EQ(h.view->blockBuild(at), std::optional(builds[at])) << c.name << " " << at;
            }
        }
    }
}

// Three paragraphs of the given runs, the middle one in a named style of the given properties.
Value styledDoc(const std::string& first, const std::string& second, const char* properties,
                const std::string& third = "\"third\"") {
    // Only the middle paragraph refers to the style s, so changing the properties concerns that
    // block alone. Both notes are declared whether or not a run points to them, which keeps the
    // documents of a case alike except for the runs and properties passed in.
    return note("content [ { block :paragraph, content [ " + first + " ] },\n" +
                "  { block :paragraph, style -> @styles.s, content [ " + second + " ] },\n" +
                "  { block :paragraph, content [ " + third + " ] } ]\n" +
                "  styles { s { doc \"a style\", applies-to :block, properties { " + properties + " } } }\n" +
                "  notes { n1 { children [ { block :paragraph, content [ \"note one\" ] } ] },\n" +
                "          n2 { children [ { block :paragraph, content [ \"note two\" ] } ] } }");
}

// Here the change comes through setDocument, so the view has to find out for itself which blocks
// differ between the two documents. Each case must also change the picture, with no exception as
// in the table of edits.
TEST(EditorViewKeptBlocks, ADocumentFromTheOwnerDrawsAsAFreshViewOfIt) {
    struct Case {
        const char* name;
        Value before;
        Value after;
        /// Blocks built again; the others keep their boxes.
        std::set<std::string> rebuilt;
    };
    const std::string first = "\"first\"";
    const std::string second = "\"second\"";
    const std::string noteOne = "{ kind :note, to -> @notes.n1 }";
    const std::string noteTwo = "{ kind :note, to -> @notes.n2 }";
    // In the swap only the runs change places; the style stays with the middle paragraph. With
    // weight 700, content[0] turns from a plain \"first\" into a plain \"second\", and content[1]
    // from a styled \"second\" into a styled \"first\". Neither equals a block of the old
    // document, so both are built again.
    const std::vector<Case> cases = {
        {"the style of one block changes", styledDoc(first, second, "colour :danger"),
         styledDoc(first, second, "colour :success"), {"content[1]"}},
        {"the style changes what only its block reads", styledDoc(first, second, "weight 700"),
         styledDoc(first, second, "weight 300"), {"content[1]"}},
        {"the style changes the room above its block", styledDoc(first, second, "space-before pt 30"),
         styledDoc(first, second, "space-before pt 10"), {"content[1]"}},
        {"two blocks change places", styledDoc(first, second, "weight 700"), styledDoc(second, first, "weight 700"),
         {"content[0]", "content[1]"}},
        // The second block's runs stay; its note, numbered 2, becomes 1 once the note before it moves below.
        {"a note mark is numbered again across blocks",
         styledDoc(first + ", " + noteOne, second + ", " + noteTwo, "weight 700"),
         styledDoc(first, second + ", " + noteTwo, "weight 700", "\"third\", " + noteOne),
         {"content[0]", "content[1]", "content[2]"}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(c.before);
        // The caret sits in the third block at offset 2, inside the word \"third\", which begins
        // that block in each document used here. The position is therefore valid before and after
        // the change.
        caret(h, kThird, 2);
        ASSERT_FALSE(h.view->refusalLine().size()) << c.name;
        std::map<std::string, std::uint64_t> builds;
        for (const char* at : {"content[0]", "content[1]", "content[2]"}) {
            builds[at] = h.view->blockBuild(at).value_or(0);
        }
        const QImage before = drawn(*h.view);
        // The caret is not placed again after this call. The fresh view below gets it at kThird,
        // offset 2, so the pictures match only if the view keeps its caret there when the document
        // is replaced.
        h.view->setDocument(c.after);
        h.settle();
        const QImage after = drawn(*h.view);
        EXPECT_FALSE(after == before) << c.name;
        for (const auto& [at, build] : builds) {
            if (c.rebuilt.count(at)) {
                EXPECT_NE(h.view->blockBuild(at), std::optional(build)) << c.name << ": " << at << " keeps its old boxes";
            } else {
                EXPECT_EQ(h.view->blockBuild(at), std::optional(build)) << c.name << ": " << at << " was built again";
            }
        }
        Harness fresh;
        fresh.open(c.after);
        caret(fresh, kThird, 2);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(after.size(), built.size()) << c.name;
        EXPECT_TRUE(after == built) << c.name;
    }
}

TEST(EditorViewKeptBlocks, ThemeSwitchDrawsEveryBlockInTheNewLook) {
    ColourScheme dark = testScheme();
    dark.primary = Colour::fromArgb(0xFFAACCFF);
    dark.onSurface = Colour::fromArgb(0xFFEEEEEE);
    dark.onBackground = dark.onSurface;
    dark.surface = Colour::fromArgb(0xFF202020);
    // The fresh view receives the dark look when it opens, the running view through setLook. Both
    // need the same scheme and the same base colour for their pictures to be comparable.
    const auto darkLook = [&](DocumentEditorOptions& o) {
        o.scheme = dark;
        o.base.colour = dark.onSurface;
    };
    // The first pass checks the switch alone. The second types a character afterwards, which would
    // reveal kept blocks that still carry the light look once an edit rebuilds just one of them.
    for (const bool typed : {false, true}) {
        Harness h;
        h.open(blocksDoc());
        caret(h, kSecond, 3);
        const QImage light = drawn(*h.view);
        // setLook takes a whole base style, whereas darkLook alters only the colour of the base
        // the harness already has. Size and family given here must therefore agree with the
        // harness's own, or the pictures would differ for a reason other than the switch.
        TextStyle base;
        base.fontSize = 14;
        base.family = "Arial";
        base.colour = dark.onSurface;
        h.view->setLook(dark, base);
        h.settle();
        // A keystroke after the switch keeps the blocks it did not change, in the new look.
        if (typed) h.type("x");
        const QImage switched = drawn(*h.view);
        EXPECT_FALSE(switched == light) << typed;

        Harness fresh;
        fresh.open(typed ? h.state().document() : blocksDoc(), darkLook);
        // Typing one character at offset 3 leaves the caret at 4, so the fresh view has to place
        // it one position further on in the typed pass.
        caret(fresh, kSecond, typed ? 4 : 3);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(switched.size(), built.size()) << typed;
        EXPECT_TRUE(switched == built) << typed;
    }
}

// Both sides of the move are checked: content[0] loses the caret and content[2] gains it, and
// neither may be built again for that.
TEST(EditorViewKeptBlocks, CaretMovesAcrossKeptBlocksRedrawTheirMarks) {
    Harness h;
    h.open(blocksDoc());
    caret(h, kFirst, 2);
    const auto first = h.view->blockBuild("content[0]");
    const auto third = h.view->blockBuild("content[2]");
    caret(h, kThird, 4);
    // The blocks keep their boxes; the caret is drawn where it now stands.
    EXPECT_EQ(h.view->blockBuild("content[0]"), first);
    EXPECT_EQ(h.view->blockBuild("content[2]"), third);
    Harness fresh;
    fresh.open(blocksDoc());
    caret(fresh, kThird, 4);
    // The fresh view has had its caret only in the third field, so a mark left behind in the first
    // one would show up as a difference.
    EXPECT_TRUE(drawn(*h.view) == drawn(*fresh.view));
}

// Blocks that only moved up or down keep their fields' laid-out text: only the fields whose
// text changed are laid out again, however many blocks follow the edit.
TEST(EditorViewKeptBlocks, FieldsOfBlocksThatOnlyMovedAreNotLaidOutAgain) {
    // The number at the end makes each paragraph's text different, so no two fields are equal and
    // the count of laid-out texts cannot be lowered by fields sharing their text.
    std::string paragraphs = "content [";
    for (int i = 0; i < 12; ++i) {
        paragraphs += std::string(i ? ", " : " ") + "{ block :paragraph, content [ \"paragraph number " +
                      std::to_string(i) + "\" ] }";
    }
    paragraphs += " ]";
    struct Case {
        const char* name;
        std::size_t offset;
        std::function<void(Harness&)> act;
        /// Fields whose text is new: the joined one, or the two halves of a split.
        std::uint64_t laidOut;
        std::size_t blocks;
    };
    // The paragraph edited reads \"paragraph number 2\". A split at offset 9 gives \"paragraph\"
    // and \" number 2\", two new texts, and 13 blocks. A join gives one new text and 11 blocks.
    // Undoing a join counts 1 for the joined text and 2 for the restored ones, 3 in all, and ends
    // at 12 blocks.
    const std::vector<Case> cases = {
        {"Backspace joins two blocks", 0, [](Harness& h) { h.key(Qt::Key_Backspace); }, 1, 11},
        {"Enter splits a block", 9, [](Harness& h) { h.key(Qt::Key_Return); }, 2, 13},
        {"undo of a join", 0,
         [](Harness& h) {
             h.key(Qt::Key_Backspace);
             // The joined text has to be laid out before the undo replaces it, since the expected
             // 3 includes it.
             h.settle();
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         3, 12},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(note(paragraphs));
        caret(h, "content[2]|content", c.offset);
        // The counter is a running total, so it is read after opening and placing the caret; only
        // the difference belongs to the edit.
        const std::uint64_t before = h.view->fieldTextsSet();
        c.act(h);
        h.settle();
        ASSERT_FALSE(h.state().refusal()) << c.name;
        // The number of blocks proves that the split, join or undo really took place; a low layout
        // count alone would also fit an edit that did nothing.
        ASSERT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), c.blocks) << c.name;
        EXPECT_EQ(h.view->fieldTextsSet() - before, c.laidOut) << c.name;
    }
}

// Fields of equal text and style share what they draw; an edit in one changes that one alone.
TEST(EditorViewKeptBlocks, AnEditInOneOfEqualFieldsChangesThatFieldAlone) {
    // Three identical paragraphs, each a plain run followed by one of weight 700. The edit goes to
    // the middle one, so an equal field stands both before and after it.
    const char* same = R"({ block :paragraph, content [ "same ", { kind :text, text "words", format { weight 700 } } ] })";
    const Value doc = note(std::string("content [ ") + same + ", " + same + ", " + same + " ]");
    struct Case {
        const char* name;
        std::function<void(Harness&)> act;
    };
    const std::vector<Case> cases = {
        {"typing", [](Harness& h) { h.type("xy"); }},
        {"a run turns strong",
         [](Harness& h) {
             // From offset 1, three presses select \"ame\" within \"same \". Strong then covers
             // part of the plain run, which alters the weights of the field while its text stays
             // the same.
             for (int i = 0; i < 3; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             press(h, "Strong");
         }},
        {"a composition under way", [](Harness& h) { h.ime("zz"); }},
        {"a composition ended", [](Harness& h) {
             h.ime("zz");
             h.ime("", "q");
         }},
    };
    // The spans are joined because a field may be cut into runs differently while its text is
    // unchanged.
    const auto textOf = [](const std::vector<FieldSpan>& spans) {
        std::u16string text;
        for (const FieldSpan& span : spans) text += span.text;
        return text;
    };
    // One weight per span, so the lists differ when a weight changes and also when the field is
    // cut into another number of spans.
    const auto weightsOf = [](const std::vector<FieldSpan>& spans) {
        std::vector<int> weights;
        for (const FieldSpan& span : spans) weights.push_back(span.format.font().weight());
        return weights;
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(doc);
        caret(h, kSecond, 1);
        // A copy taken from the first field serves as the yardstick for the others as well,
        // because all three start out equal.
        const std::vector<FieldSpan> before = h.view->spansOf(kFirst);
        ASSERT_EQ(textOf(before), u"same words") << c.name;
        ASSERT_EQ(textOf(h.view->spansOf(kSecond)), u"same words") << c.name;
        const QImage shownBefore = drawn(*h.view);
        c.act(h);
        ASSERT_FALSE(h.state().refusal()) << c.name;
        for (const std::string& other : {kFirst, kThird}) {
            const std::vector<FieldSpan> spans = h.view->spansOf(other);
            EXPECT_EQ(textOf(spans), u"same words") << c.name << " " << other;
            EXPECT_EQ(weightsOf(spans), weightsOf(before)) << c.name << " " << other;
            EXPECT_TRUE(h.view->drawnWithSpans(other)) << c.name << " " << other;
            // The controller's text is checked apart from the spans: the first is what the field
            // holds for editing, the second what it is drawn from, and an edit leaking into either
            // would be wrong.
            EXPECT_EQ(h.field(other).controller.value().text, u"same words") << c.name << " " << other;
        }
        // The edited field itself changed.
        EXPECT_TRUE(h.field(kSecond).controller.value().text != u"same words" ||
                    weightsOf(h.view->spansOf(kSecond)) != weightsOf(before))
            << c.name;
        const QImage edited = drawn(*h.view);
        EXPECT_FALSE(edited == shownBefore) << c.name;
        // Drawn as a fresh view of the same document draws it, when no composition is under way.
        // Taken before the fresh view has the keyboard: a field that loses it collapses its selection.
        if (h.view->drawnWithSpans(kSecond)) {
            const auto selection = h.field(kSecond).controller.value().selection;
            ASSERT_TRUE(selection) << c.name;
            Harness fresh;
            fresh.autoAnswer = true;
            fresh.open(h.state().document());
            fresh.state().requestCaret({selection->first, selection->second, kSecond});
            fresh.view->scheduleFrame();
            fresh.settle();
            ASSERT_EQ(fresh.field(kSecond).controller.value().selection, selection) << c.name;
            EXPECT_TRUE(edited == drawn(*fresh.view)) << c.name;
        }
    }
}

TEST(EditorViewKeptBlocks, FieldsThatLetGoOfTheirDocumentsDrawMoveAndSelectAsBefore) {
    // Sixty paragraphs more than may be held at once, so drawing the whole body cannot keep a
    // document for each field and some must be let go of.
    const std::size_t paragraphs = FieldText::kHeldDocuments + 60;
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(paragraphs));
    caret(h, paragraphField(0), 3);
    EXPECT_LE(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    const QImage top = drawnTop(*h.view);
    // The caret's rectangle is remembered so that the field's geometry, and not just its picture,
    // can be compared after its document may have been dropped.
    const auto firstRect = h.view->caretRectAt(paragraphField(0), 3);
    ASSERT_TRUE(firstRect);
    // Drawing the whole body makes every field's document: the first ones are let go of.
    const QImage whole = drawn(*h.view);
    EXPECT_LE(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    EXPECT_TRUE(drawnTop(*h.view) == top);
    EXPECT_EQ(h.view->caretRectAt(paragraphField(0), 3), firstRect);

    // A view of the same note that never drew the rest draws the same top.
    Harness fresh;
    fresh.autoAnswer = true;
    fresh.open(longDoc(paragraphs));
    caret(fresh, paragraphField(0), 3);
    EXPECT_TRUE(drawnTop(*fresh.view) == top);

    // The caret goes down line by line into fields whose documents were let go of, and back.
    for (int i = 0; i < 5; ++i) h.key(Qt::Key_Down);
    // Five presses lead from paragraph 0 to paragraph 5, which also relies on each paragraph
    // taking a single line.
    EXPECT_EQ(h.view->currentField(), paragraphField(5));
    caret(h, paragraphField(paragraphs - 1), 0);
    h.key(Qt::Key_Up);
    EXPECT_EQ(h.view->currentField(), paragraphField(paragraphs - 2));
    // A selection across every field, deleted and undone.
    h.view->selectAll();
    h.settle();
    const auto ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    // The two ends are the first and last paragraph, so the selection reaches through fields on
    // both sides of the limit on held documents.
    EXPECT_EQ(ends->startField->id, paragraphField(0));
    EXPECT_EQ(ends->endField->id, paragraphField(paragraphs - 1));
    h.key(Qt::Key_Delete);
    // Deleting everything still leaves one block in the content, not an empty list.
    EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), 1u);
    h.key(Qt::Key_Z, "z", Qt::ControlModifier);
    EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), paragraphs);
    // Only the size is compared here, so this shows that the body regained its full extent, not
    // that the pixels are the same.
    EXPECT_TRUE(drawn(*h.view).size() == whole.size());
}

// In a note of paragraphs only, a split or a join moves the blocks after it: they keep their
// boxes at their new places, and the frame is what a fresh view of the document draws.
TEST(EditorViewKeptBlocks, BlocksAfterASplitOrAJoinKeepTheirBoxesWhereTheyMoved) {
    // The five texts all differ, so a block's number can be followed to its new place without
    // doubt. The offsets used below depend on their lengths: \"first paragraph\" has 15 characters
    // and \"second paragraph\" 16, so 15 and 16 are the ends of those blocks.
    const auto paragraphs = [] {
        return note(R"(content [
      { block :paragraph, content [ "first paragraph" ] },
      { block :paragraph, content [ "second paragraph" ] },
      { block :paragraph, content [ "third paragraph" ] },
      { block :paragraph, content [ "fourth paragraph" ] },
      { block :paragraph, content [ "last paragraph" ] } ])");
    };
    struct Move {
        const char* name;
        std::string field;
        std::size_t offset;
        std::function<void(Harness&)> act;
        /// Blocks built again, and the others by their old place.
        std::set<std::string> rebuilt;
        std::map<std::string, std::string> movedFrom;
    };
    // Each row accounts for all the blocks left after the edit, either as rebuilt or as moved.
    // Undoing a join restores the original five, yet content[1] and content[2] count as rebuilt:
    // the join did away with both, while the blocks behind them went up one place and came back
    // with their boxes.
    const Move moves[] = {
        {"Enter splits a block", kSecond, 6, [](Harness& h) { h.key(Qt::Key_Return, "\r"); },
         {"content[1]", "content[2]"},
         {{"content[0]", "content[0]"}, {"content[3]", "content[2]"}, {"content[4]", "content[3]"}, {"content[5]", "content[4]"}}},
        {"Enter at the end of the first block", kFirst, 15, [](Harness& h) { h.key(Qt::Key_Return, "\r"); },
         {"content[0]", "content[1]"},
         {{"content[2]", "content[1]"}, {"content[3]", "content[2]"}, {"content[4]", "content[3]"}, {"content[5]", "content[4]"}}},
        {"Backspace joins two blocks", kThird, 0, [](Harness& h) { h.key(Qt::Key_Backspace); },
         {"content[1]"},
         {{"content[0]", "content[0]"}, {"content[2]", "content[3]"}, {"content[3]", "content[4]"}}},
        {"Delete joins the next block", kSecond, 16, [](Harness& h) { h.key(Qt::Key_Delete); },
         {"content[1]"},
         {{"content[0]", "content[0]"}, {"content[2]", "content[3]"}, {"content[3]", "content[4]"}}},
        {"undo of a join", kThird, 0,
         [](Harness& h) {
             h.key(Qt::Key_Backspace);
             h.settle();
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         {"content[1]", "content[2]"},
         {{"content[0]", "content[0]"}, {"content[3]", "content[3]"}, {"content[4]", "content[4]"}}},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        Harness h;
        h.autoAnswer = true;
        h.open(paragraphs());
        caret(h, m.field, m.offset);
        std::map<std::string, std::uint64_t> builds;
        for (std::size_t i = 0; i < 5; ++i) {
            const std::string at = "content[" + std::to_string(i) + "]";
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << at;
            builds[at] = *build;
        }
        m.act(h);
        h.settle();
        ASSERT_FALSE(h.state().refusal());
        for (const std::string& at : m.rebuilt) {
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << at;
            // The new number is compared with all the old ones, not just the one recorded at this
            // path. After a split, content[2] would otherwise pass while showing the boxes of some
            // block that had moved there.
            EXPECT_TRUE(std::none_of(builds.begin(), builds.end(), [&](const auto& b) { return b.second == *build; }))
                << at << " keeps old boxes";
        }
        // This follows blocks by identity. After Enter in content[1], content[5] must answer with
        // the number recorded for content[4]. Each old place named in a row must be one of the
        // five recorded, because indexing the map with another key would quietly add a 0.
        for (const auto& [at, from] : m.movedFrom) EXPECT_EQ(h.view->blockBuild(at), std::optional(builds[from])) << at;

        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty());
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection);
        const QImage edited = drawn(*h.view);
        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document());
        // The edited view's own selection goes to the fresh view, as the caret may have ended up
        // in another field than the one the row started in.
        fresh.state().requestCaret({selection->first, selection->second, current});
        fresh.view->scheduleFrame();
        fresh.settle();
        ASSERT_EQ(fresh.field(current).controller.value().selection, selection);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(edited.size(), built.size());
        EXPECT_TRUE(edited == built);
    }
}

}  // namespace
}  // namespace present::testing
