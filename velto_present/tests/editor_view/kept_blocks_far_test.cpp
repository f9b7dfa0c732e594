// Far blocks of a long note: only the blocks near the view are drawn, and what shows is what a view
// drawing every block shows.

#include <deque>
#include <random>

#include <QAbstractAnimation>
#include <QClipboard>
#include <QGuiApplication>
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

// The part of the body that shows at the scroll bar's value, as drawn.
QImage shown(DocumentEditorView& view) {
    const QImage whole = drawn(view);
    const int top = bodyBar(view)->value();
    return whole.copy(0, top, whole.width(), 700);
}

}  // namespace

// A long note in a small window: only the blocks near the view are drawn, the rest stand as
// their height. Each step of a run draws, where the view shows, what a view that draws every
// block draws, with the same carets and selection.
TEST(EditorViewFarBlocks, WhatShowsIsWhatAViewDrawingEveryBlockShows) {
    const std::size_t paragraphs = 300;
    const std::string last = paragraphField(paragraphs - 1);
    struct Step {
        const char* name;
        std::function<void(Harness&)> act;
        /// The field whose caret is compared, if any.
        std::string caretIn;
    };
    const int end = 1 << 20;
    const std::vector<Step> steps = {
        {"the first frame", [](Harness&) {}, ""},
        {"scrolled to the end", [&](Harness& h) { scrollTo(h, end); }, ""},
        {"and back to the top", [](Harness& h) { scrollTo(h, 0); }, ""},
        {"the caret goes into a block not drawn", [&](Harness& h) { caret(h, last, 4); }, last},
        {"scrolled away from the caret", [](Harness& h) { scrollTo(h, 0); }, ""},
        {"a line up from there", [](Harness& h) { h.key(Qt::Key_Up); }, paragraphField(paragraphs - 2)},
        {"typing there", [](Harness& h) { h.type("xy"); }, paragraphField(paragraphs - 2)},
        {"Enter splits it", [](Harness& h) { h.key(Qt::Key_Return); }, paragraphField(paragraphs - 1)},
        {"the caret back at the top", [](Harness& h) { caret(h, paragraphField(0), 2); }, paragraphField(0)},
        {"Backspace joins at the top", [](Harness& h) { caret(h, paragraphField(1), 0); h.key(Qt::Key_Backspace); },
         paragraphField(0)},
        {"scrolled to the middle", [](Harness& h) { scrollTo(h, 3000); }, ""},
        {"a selection across blocks not drawn",
         [&](Harness& h) {
             h.view->select(paragraphEnd(h, 0), 1, paragraphEnd(h, paragraphs - 1), 3);
             h.settle();
         },
         ""},
        {"deleted", [](Harness& h) { h.key(Qt::Key_Delete); }, paragraphField(0)},
        {"and undone", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }, ""},
        {"scrolled to the end again", [&](Harness& h) { scrollTo(h, end); }, ""},
        {"the layout narrower", [](Harness& h) { h.view->setLayoutWidth(320); h.settle(); }, ""},
        {"typing at the end there", [&](Harness& h) { caret(h, last, 0); h.type("w"); }, last},
        {"scrolled to the middle again", [](Harness& h) { scrollTo(h, 4000); }, ""},
    };
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(paragraphs));
    h.view->setLayoutWidth(400);
    h.settle();
    ASSERT_NE(bodyBar(*h.view), nullptr);
    EXPECT_GT(h.view->farBlocks(), paragraphs / 2) << "the first frame draws the blocks near the view only";
    EXPECT_FALSE(h.view->fieldRect(last));
    // Every field is in the document order, drawn or not; the blocks not drawn keep no fields.
    EXPECT_EQ(h.state()._fieldOrder().size(), paragraphs);
    EXPECT_LT(h.state().fields().size(), paragraphs - h.view->farBlocks() + 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        step.act(h);
        endScroll(h);
        // The same steps in a view tall enough to draw every block, the scroll bar where this one's is.
        Harness whole;
        whole.autoAnswer = true;
        whole.open(longDoc(paragraphs));
        whole.view->resize(500, 40000);
        whole.view->setLayoutWidth(400);
        whole.settle();
        for (std::size_t j = 0; j <= k; ++j) {
            if (std::string(steps[j].name).rfind("scrolled", 0) == 0 || std::string(steps[j].name) == "and back to the top") continue;
            steps[j].act(whole);
            endScroll(whole);
        }
        ASSERT_EQ(whole.view->farBlocks(), 0u) << step.name;
        // The view drawing every block builds every field.
        EXPECT_EQ(whole.view->builtIds().size(), whole.state()._fieldOrder().size()) << step.name;
        EXPECT_EQ(shownTexts(h), shownTexts(whole)) << step.name;
        EXPECT_EQ(h.body()->minimumHeight(), whole.body()->minimumHeight()) << step.name;
        // The view's width is the same with and without a scroll bar: compared where both draw.
        const QImage mine = shown(*h.view);
        const QImage all = drawn(*whole.view);
        const int top = bodyBar(*h.view)->value();
        const int width = std::min(mine.width(), all.width());
        const int rows = std::min(mine.height(), h.body()->minimumHeight() - top);
        EXPECT_TRUE(mine.copy(0, 0, width, rows) == all.copy(0, top, width, rows)) << step.name;
        if (!step.caretIn.empty()) {
            EXPECT_EQ(h.view->currentField(), step.caretIn) << step.name;
            const auto at = h.state().fieldById(step.caretIn)->controller.value().selection;
            ASSERT_TRUE(at) << step.name;
            EXPECT_EQ(h.view->caretRectAt(step.caretIn, at->second), whole.view->caretRectAt(step.caretIn, at->second)) << step.name;
        }
        const auto mineEnds = h.view->spanEnds();
        const auto allEnds = whole.view->spanEnds();
        ASSERT_EQ(mineEnds.has_value(), allEnds.has_value()) << step.name;
        if (mineEnds) {
            EXPECT_EQ(mineEnds->order[mineEnds->startIndex].id, allEnds->order[allEnds->startIndex].id) << step.name;
            EXPECT_EQ(mineEnds->order[mineEnds->endIndex].id, allEnds->order[allEnds->endIndex].id) << step.name;
            EXPECT_EQ(std::pair(mineEnds->startOffset, mineEnds->endOffset), std::pair(allEnds->startOffset, allEnds->endOffset))
                << step.name;
        }
    }
}

// A long note opened in a window it overfills: every block is drawn and laid out once, at the
// width the scroll bar leaves, also when the bar comes as the note replaces a short one; the
// blocks standing far keep the heights a view drawing every block at that width lays out.
TEST(EditorViewFarBlocks, ALongNoteIsDrawnOnceAsItOpensAndItsScrollBarComes) {
    const std::size_t paragraphs = 300;
    // Paragraphs of every length over a few lines: some wrap otherwise at the narrower width.
    const auto longDoc = [](std::size_t count) {
        std::string content = "content [ ";
        for (std::size_t i = 0; i < count; ++i) {
            std::string words = "paragraph " + std::to_string(i);
            for (std::size_t w = 0; w < i % 37; ++w) words += w % 3 ? " word" : " wo";
            content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"" + words + "\" ] }";
        }
        return note(content + " ]");
    };
    struct Case {
        const char* name;
        /// What the view shows before the long note, if anything.
        std::optional<std::size_t> before;
    };
    const std::vector<Case> cases = {
        {"opened", std::nullopt},
        {"replacing a short note", 2},
        {"replacing a long note", paragraphs + 20},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(longDoc(c.before.value_or(paragraphs)));
        std::uint64_t draws = 0;
        if (c.before) {
            draws = h.view->blockDraws();
            h.view->setDocument(longDoc(paragraphs));
            h.settle();
        }
        ASSERT_FALSE(bodyBar(*h.view)->isHidden()) << c.name;
        EXPECT_GT(h.view->farBlocks(), paragraphs / 2) << c.name;
        EXPECT_LE(h.view->blockDraws() - draws, paragraphs) << c.name;
        // The next frame (a key, a blink) draws nothing again.
        h.view->scheduleFrame();
        h.settle();
        EXPECT_LE(h.view->blockDraws() - draws, paragraphs) << c.name << ", a frame later";
        // Blocks still standing as guesses (idle turns not all run yet) are laid out as those turns would.
        h.view->measureFarBlocks();
        h.settle();
        EXPECT_EQ(h.view->estimatedBlocks(), 0u) << c.name;
        EXPECT_LE(h.view->blockDraws() - draws, paragraphs) << c.name << ", every guess laid out";
        // The same note in a view tall enough to draw every block, at this one's width.
        Harness whole;
        whole.open(longDoc(paragraphs));
        whole.view->resize(500, 40000);
        whole.view->setLayoutWidth(h.body()->width());
        whole.settle();
        ASSERT_EQ(whole.view->farBlocks(), 0u) << c.name;
        EXPECT_EQ(h.body()->minimumHeight(), whole.body()->minimumHeight()) << c.name;
    }
}

}  // namespace present::testing

namespace present::testing {
namespace {

using namespace kept;

// Plain lines on the clipboard, pasted with Control+V at the end of the caret's field.
void pasteLines(Harness& h, std::size_t count) {
    QString text;
    for (std::size_t i = 0; i < count; ++i) text += QString("%1pasted line %2 with a few words").arg(i ? "\n" : "").arg(i);
    QGuiApplication::clipboard()->setText(text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "v");
    QApplication::sendEvent(h.body(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, "v");
    QApplication::sendEvent(h.body(), &release);
    for (int i = 0; i < 20 && !h.view->framePending(); ++i) QCoreApplication::processEvents();
}

}  // namespace

// Many lines pasted into a short note make it long: its first frame lays the body out at the
// width the scroll bar leaves, so the bar comes without a layout at another width; the scroll to
// the caret at the paste's end draws only what it passes; and the view then shows what a view
// opened afresh on the pasted note shows.
TEST(EditorViewFarBlocks, ALongPasteIsLaidOutAtTheWidthItsScrollBarLeaves) {
    struct Case {
        const char* name;
        const char* content;
        std::string field;
        std::string last;
    };
    const std::size_t lines = 600;
    const std::vector<Case> cases = {
        {"into a paragraph", R"(content [ { block :paragraph, content [ "ab" ] } ])", "content[0]|content",
         "content[" + std::to_string(lines - 1) + "]|content"},
        {"into a list item",
         R"(content [ { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "ab" ] } ] } ] } ])",
         "content[0].children[0].children[0]|content",
         "content[0].children[" + std::to_string(lines - 1) + "].children[0]|content"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(note(c.content));
        const int wide = h.body()->width();
        caret(h, c.field, 2);
        pasteLines(h, lines);
        ASSERT_TRUE(h.view->framePending()) << c.name;
        h.view->frameNow();
        // The caret's block is drawn wherever it stands.
        const QRectF first = h.rect(c.last);
        ASSERT_FALSE(first.isEmpty()) << c.name;
        // The scroll to the caret draws what comes into view as it passes, not all it will pass.
        const std::uint64_t draws = h.view->blockDraws();
        for (int i = 0; i < 50 && !h.view->scrollTarget(); ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(h.view->scrollTarget()) << c.name;
        // A step of the scroll, as its first tick takes it.
        h.view->scrollAnimation()->setCurrentTime(16);
        h.settle();
        EXPECT_LT(h.view->blockDraws() - draws, lines / 3) << c.name;
        endScroll(h);
        h.settle();
        endScroll(h);
        h.settle();
        ASSERT_LT(h.body()->width(), wide) << c.name << ": the scroll bar came";
        EXPECT_EQ(h.rect(c.last), first) << c.name << ": laid out again when the bar came";
        EXPECT_EQ(h.view->currentField(), c.last) << c.name;
        // The pasted note opened afresh in the same window, its caret where the paste left it.
        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document());
        const auto at = h.state().fieldById(c.last)->controller.value().selection;
        ASSERT_TRUE(at) << c.name;
        caret(fresh, c.last, at->second);
        endScroll(fresh);
        fresh.settle();
        scrollTo(fresh, bodyBar(*h.view)->value());
        EXPECT_EQ(shownTexts(h), shownTexts(fresh)) << c.name;
        EXPECT_EQ(h.body()->minimumHeight(), fresh.body()->minimumHeight()) << c.name;
        EXPECT_EQ(h.body()->width(), fresh.body()->width()) << c.name;
        EXPECT_TRUE(shown(*h.view) == shown(*fresh.view)) << c.name;
        EXPECT_EQ(h.view->caretRectAt(c.last, at->second), fresh.view->caretRectAt(c.last, at->second)) << c.name;
    }
}

}  // namespace present::testing
