// A long note whose blocks mostly stand far from the view keeps no fields for them: what the
// operations over the whole note do (select all, copy, cut, delete, undo, caret moves, the
// toolbar, a reload from outside) is what they do in a view that draws every block.

#include <map>
#include <optional>

#include <QAbstractAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "view_harness.hpp"

namespace present::testing {
namespace {

constexpr std::size_t kParagraphs = 320;

Value longNote(std::size_t paragraphs, const std::string& changed = {}) {
    std::string content = "content [ ";
    for (std::size_t i = 0; i < paragraphs; ++i) {
        const std::string text = i + 20 == paragraphs && !changed.empty() ? changed : "paragraph " + std::to_string(i) + " with some words";
        content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"" + text + "\" ] }";
    }
    return note(content + " ]");
}

std::string paragraphId(std::size_t i) { return "content[" + std::to_string(i) + "]|content"; }

// The state's field of a top-level paragraph, made as a selection end going there makes it.
EditorField& paragraphEnd(Harness& h, std::size_t i) {
    if (EditorField* held = h.state().fieldById(paragraphId(i))) return *held;
    return h.state().field({std::string("content"), static_cast<std::int64_t>(i)}, "content");
}

// What the user sees and what the next key acts on.
struct Seen {
    std::vector<std::pair<std::string, std::u16string>> texts;
    std::string current;
    std::optional<std::pair<std::size_t, std::size_t>> caret;
    std::optional<std::tuple<std::string, std::size_t, std::string, std::size_t>> span;
    std::vector<std::tuple<std::string, bool, bool>> toolbar;
    QString copied;
    std::size_t history = 0;
    std::size_t historyAt = 0;
};

Seen seen(Harness& h, const NoteClipboard& clipboard) {
    Seen out;
    DocumentEditorState& state = h.state();
    for (const OrderedField& entry : state._fieldOrder()) out.texts.emplace_back(entry.id, state._modelOf(entry).text);
    out.current = h.view->currentField();
    if (const EditorField* field = state.fieldById(out.current)) out.caret = field->controller.value().selection;
    if (const auto ends = h.view->spanEnds()) {
        out.span = std::tuple{ends->order[ends->startIndex].id, ends->startOffset, ends->order[ends->endIndex].id, ends->endOffset};
    }
    for (const QToolButton* button : h.view->toolbarWidgets())
        out.toolbar.emplace_back(button->accessibleName().toStdString(), button->isEnabled(), button->isChecked());
    out.copied = clipboard.text();
    out.history = state.history().size();
    out.historyAt = state.historyAt();
    return out;
}

void expectSame(const Seen& mine, const Seen& all, const char* step) {
    ASSERT_EQ(mine.texts.size(), all.texts.size()) << step;
    for (std::size_t i = 0; i < mine.texts.size(); ++i) {
        ASSERT_EQ(mine.texts[i].first, all.texts[i].first) << step;
        ASSERT_TRUE(mine.texts[i].second == all.texts[i].second) << step << ": " << mine.texts[i].first;
    }
    EXPECT_EQ(mine.current, all.current) << step;
    EXPECT_EQ(mine.caret, all.caret) << step;
    EXPECT_EQ(mine.span, all.span) << step;
    EXPECT_EQ(mine.toolbar, all.toolbar) << step;
    EXPECT_EQ(mine.copied.toStdString(), all.copied.toStdString()) << step;
    EXPECT_EQ(std::pair(mine.history, mine.historyAt), std::pair(all.history, all.historyAt)) << step;
}

struct Step {
    const char* name;
    std::function<void(Harness&)> act;
    /// Only the view that draws some of the blocks scrolls.
    bool scrolls = false;
};

void caret(Harness& h, std::size_t paragraph, std::size_t offset) {
    h.view->caretTo(paragraphId(paragraph), offset);
    h.settle();
}

void press(Harness& h, const char* label) {
    h.settle();
    for (QToolButton* button : h.view->toolbarWidgets()) {
        if (button->accessibleName() == QString::fromUtf8(label)) {
            button->click();
            h.settle();
            return;
        }
    }
    ADD_FAILURE() << "no button " << label;
}

void keys(Harness& h, int key, Qt::KeyboardModifiers mods, int times = 1) {
    for (int i = 0; i < times; ++i) h.key(key, {}, mods);
}

const std::vector<Step>& steps() {
    static const std::vector<Step> all = {
        {"the caret at the top", [](Harness& h) { caret(h, 1, 2); }},
        {"select all", [](Harness& h) { h.key(Qt::Key_A, "a", Qt::ControlModifier); }},
        {"copied", [](Harness& h) { h.key(Qt::Key_C, "c", Qt::ControlModifier); }},
        {"scrolled to the middle", [](Harness& h) { scrollTo(h, 4000); }, true},
        {"cut", [](Harness& h) { h.key(Qt::Key_X, "x", Qt::ControlModifier); }},
        {"undone", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redone", [](Harness& h) { h.key(Qt::Key_Y, "y", Qt::ControlModifier); }},
        {"undone again", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"scrolled to the top", [](Harness& h) { scrollTo(h, 0); }, true},
        {"select all and delete", [](Harness& h) {
             caret(h, 0, 0);
             h.key(Qt::Key_A, "a", Qt::ControlModifier);
             h.key(Qt::Key_Delete);
         }},
        {"and undone", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"a selection to a block far below", [](Harness& h) {
             scrollTo(h, 0);
             h.view->select(paragraphEnd(h, 2), 3, paragraphEnd(h, kParagraphs - 30), 5);
             h.settle();
         }},
        {"scrolled to its far end", [](Harness& h) { scrollTo(h, 1 << 20); }, true},
        {"copied from there", [](Harness& h) { h.key(Qt::Key_C, "c", Qt::ControlModifier); }},
        {"the toolbar's Strong over it", [](Harness& h) { press(h, "Strong"); }},
        {"typed over it", [](Harness& h) { h.type("q"); }},
        {"undone twice", [](Harness& h) { keys(h, Qt::Key_Z, Qt::ControlModifier, 2); }},
        {"lines down past the band", [](Harness& h) {
             caret(h, 0, 0);
             keys(h, Qt::Key_Down, Qt::NoModifier, 60);
         }},
        {"words on from there", [](Harness& h) { keys(h, Qt::Key_Right, Qt::ControlModifier, 40); }},
        {"a selection lines up", [](Harness& h) { keys(h, Qt::Key_Up, Qt::ShiftModifier, 45); }},
        {"Ctrl+End and Ctrl+Home", [](Harness& h) {
             h.key(Qt::Key_End, {}, Qt::ControlModifier);
             h.key(Qt::Key_Home, {}, Qt::ControlModifier);
         }},
        {"typing far down", [](Harness& h) {
             caret(h, kParagraphs - 10, 4);
             h.type("abc");
         }},
        {"scrolled away from it", [](Harness& h) { scrollTo(h, 0); }, true},
        {"undo puts the caret back far down", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redo", [](Harness& h) { h.key(Qt::Key_Y, "y", Qt::ControlModifier); }},
        {"scrolled to the top again", [](Harness& h) { scrollTo(h, 0); }, true},
        {"a reload from outside", [](Harness& h) {
             h.view->setDocument(longNote(kParagraphs, "changed elsewhere"));
             h.settle();
         }},
        {"scrolled to the change", [](Harness& h) { scrollTo(h, 1 << 20); }, true},
        {"Enter and Backspace where the blocks were far", [](Harness& h) {
             caret(h, kParagraphs - 25, 3);
             h.key(Qt::Key_Return);
             h.type("n");
             caret(h, kParagraphs - 23, 0);
             h.key(Qt::Key_Backspace);
         }},
    };
    return all;
}

TEST(EditorViewFarFields, OperationsOverTheWholeNoteDoWhatTheyDoWhereEveryBlockIsDrawn) {
    const auto clipFar = std::make_shared<NoteClipboard>();
    const auto clipWhole = std::make_shared<NoteClipboard>();
    Harness h;
    h.autoAnswer = true;
    h.open(longNote(kParagraphs), [&](DocumentEditorOptions& o) { o.config.clipboard = clipFar; });
    h.view->setLayoutWidth(400);
    h.settle();
    Harness whole;
    whole.autoAnswer = true;
    whole.open(longNote(kParagraphs), [&](DocumentEditorOptions& o) { o.config.clipboard = clipWhole; });
    whole.view->resize(500, 40000);
    whole.view->setLayoutWidth(400);
    whole.settle();
    ASSERT_GT(h.view->farBlocks(), kParagraphs / 2);
    ASSERT_EQ(whole.view->farBlocks(), 0u);
    // The far blocks hold no fields of the state, only the document order names them.
    EXPECT_LE(h.state().fields().size(), kParagraphs - h.view->farBlocks());
    EXPECT_EQ(h.state()._fieldOrder().size(), kParagraphs);
    for (const Step& step : steps()) {
        step.act(h);
        endScroll(h);
        if (!step.scrolls) {
            step.act(whole);
            endScroll(whole);
        }
        expectSame(seen(h, *clipFar), seen(whole, *clipWhole), step.name);
        EXPECT_EQ(whole.view->farBlocks(), 0u) << step.name;
    }
    // What was copied is the whole note, and the note came back as it was before the keys.
    EXPECT_GT(clipFar->text().size(), 1000);
    EXPECT_TRUE(clipFar->text().contains(QStringLiteral("paragraph 289 with some words")));
    // Once the view is back at the top, the blocks far from it hold no fields again.
    h.view->caretTo(paragraphId(0), 0);
    h.settle();
    scrollTo(h, 0);
    endScroll(h);
    EXPECT_GT(h.view->farBlocks(), kParagraphs / 2);
    EXPECT_LE(h.state().fields().size(), kParagraphs - h.view->farBlocks());
}

// A scroll animated across the note draws the blocks it passes; once it ends, the view lets
// go of those far from it, however far the animation had come when a frame was drawn.
TEST(EditorViewFarFields, AScrollThatComesToRestLetsGoOfTheBlocksItPassed) {
    // From the far end back to the caret at the top, drawn at a point of the way (none: the
    // scroll ends before a frame).
    const auto farAtRest = [](std::optional<double> drawnAt) {
        Harness h;
        h.open(longNote(kParagraphs));
        h.view->setLayoutWidth(400);
        h.settle();
        scrollTo(h, 1 << 20);
        EXPECT_GT(h.view->farBlocks(), kParagraphs / 2);
        h.view->caretTo(paragraphId(0), 0);
        QAbstractAnimation* scroll = h.view->scrollAnimation();
        for (int i = 0; i < 50 && scroll->state() != QAbstractAnimation::Running; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(scroll->state(), QAbstractAnimation::Running);
        if (drawnAt) {
            scroll->setCurrentTime(static_cast<int>(scroll->totalDuration() * *drawnAt));
            h.settle();
        }
        endScroll(h);
        EXPECT_EQ(bodyBar(*h.view)->value(), 0);
        EXPECT_LE(h.state().fields().size(), kParagraphs - h.view->farBlocks());
        return h.view->farBlocks();
    };
    // A resting view keeps the blocks it drew within a reach beyond its band, which is at most
    // twice the band of a view that came straight there (the paragraphs are alike).
    const std::size_t straight = kParagraphs - farAtRest(std::nullopt);
    EXPECT_LT(straight, kParagraphs / 2);
    for (const double drawnAt : {0.25, 0.5, 0.9}) EXPECT_LE(kParagraphs - farAtRest(drawnAt), 2 * straight) << drawnAt;
}

}  // namespace
}  // namespace present::testing
