// The editor view's toolbar and what stands beside the fields: the buttons and their enabling, undo and
// redo, the gap caret, the offers (once per frame, stale answers dropped), refusals, and nothing live
// after disposal.

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "grapheme_cases.hpp"
#include "editor/view_blocks.hpp"
#include "programs/runtime/slab.hpp"
#include "view_harness.hpp"
#include "view_fields.hpp"

namespace present::testing {
namespace {

using namespace fields;

TEST(EditorView, ToolbarIsDisabledUntilTheOffersAnswer) {
    Harness h;
    h.open(paragraphsDoc({"hello world"}));
    h.click(h.at(kFirst, 3));
    ASSERT_EQ(h.questions.size(), 1u);
    for (const ToolButton& b : h.view->toolbar()) EXPECT_EQ(b.enabled, false) << b.label;
    h.answer(0);
    ASSERT_TRUE(h.view->offers());
    const auto buttons = h.view->toolbar();
    const auto enabled = [&](const std::string& label) {
        for (const ToolButton& b : buttons) {
            if (b.label == label) return b.enabled;
        }
        return false;
    };
    EXPECT_TRUE(enabled("Bulleted list"));
    EXPECT_FALSE(enabled("Strong"));  // a collapsed caret
    // The widgets mirror the rules and never take the focus.
    for (QToolButton* w : h.view->toolbarWidgets()) {
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(w->toolTip(), w->accessibleName());
    }
    // A range asks again and enables the inline formats.
    h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
    ASSERT_EQ(h.questions.size(), 2u);
    h.answer(1);
    for (const ToolButton& b : h.view->toolbar()) {
        if (b.label == "Strong" || b.label == "Emphasis") {
            EXPECT_TRUE(b.enabled) << b.label;
        }
    }
}

TEST(EditorView, UndoAndRedoButtonsFollowTheHistory) {
    Harness h;
    h.open(paragraphsDoc({"ab"}));
    const auto enabled = [&](const std::string& label) {
        for (const ToolButton& b : h.view->toolbar()) {
            if (b.label == label) return b.enabled;
        }
        return false;
    };
    EXPECT_FALSE(enabled("Undo (Ctrl+Z)"));
    h.click(h.at(kFirst, 2));
    h.type("c");
    EXPECT_TRUE(enabled("Undo (Ctrl+Z)"));
    EXPECT_FALSE(enabled("Redo (Ctrl+Y)"));
    h.view->toolbarWidgets()[0]->click();
    h.settle();
    EXPECT_EQ(documentText(h, kFirst), u"ab");
    EXPECT_TRUE(enabled("Redo (Ctrl+Y)"));
    h.key(Qt::Key_Y, "y", Qt::ControlModifier);
    EXPECT_EQ(documentText(h, kFirst), u"abc");
}

TEST(EditorView, ToolButtonsEditTheCurrentBlock) {
    // A block tool changes the kind of the caret's block; an inline format marks a run of the
    // selected text with its property.
    struct Case {
        const char* label;
        std::size_t selected;
        const char* kind;
        const char* property;
    };
    const std::vector<Case> cases = {
        {"Heading 1", 0, "section", nullptr},
        {"Bulleted list", 0, "list", nullptr},
        {"Numbered list", 0, "list", nullptr},
        {"Quotation", 0, "quotation", nullptr},
        {"Strong", 1, "paragraph", "weight"},
        {"Emphasis", 1, "paragraph", "slant"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(paragraphsDoc({"ab"}));
        h.click(h.at(kFirst, 0));
        for (std::size_t i = 0; i < c.selected; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
        h.settle();
        QToolButton* button = nullptr;
        for (QToolButton* w : h.view->toolbarWidgets()) {
            if (w->accessibleName() == QString::fromUtf8(c.label)) button = w;
        }
        ASSERT_TRUE(button) << c.label;
        ASSERT_TRUE(button->isEnabled()) << c.label;
        const std::size_t changes = h.reported.size();
        button->click();
        h.settle();
        EXPECT_GT(h.reported.size(), changes) << c.label;
        const Value& document = h.state().document();
        EXPECT_EQ(blockKind(valueAt(document, {"content", std::int64_t{0}})), c.kind) << c.label;
        if (c.property) {
            bool marked = false;
            const auto block = valueAt(document, {"content", std::int64_t{0}});
            ASSERT_TRUE(block) << c.label;
            for (const Value& run : Node::items(*Node::member(*block, "content"))) {
                const auto format = Node::member(run, "format");
                marked = marked || (format && Node::member(*format, c.property).has_value());
            }
            EXPECT_TRUE(marked) << c.label;
        }
    }
}

// A press where a button was always meets that button: none moves while the editor is open.
TEST(EditorView, ToolbarButtonsKeepTheirPlaces) {
    Harness h;
    h.open(paragraphsDoc({"one two", "three"}));
    const auto places = [&] {
        std::map<QString, QRect> out;
        for (QToolButton* w : h.view->toolbarWidgets())
            if (w->isVisible()) out[w->accessibleName()] = QRect(w->mapTo(h.view.get(), QPoint(0, 0)), w->size());
        return out;
    };
    const auto press = [&](const char* label) {
        for (QToolButton* w : h.view->toolbarWidgets())
            if (w->accessibleName() == QString::fromUtf8(label)) {
                ASSERT_TRUE(w->isEnabled()) << label;
                w->click();
            }
        h.settle();
    };
    const std::map<QString, QRect> first = places();
    EXPECT_TRUE(first.count(QStringLiteral("Heading 1")));
    h.autoAnswer = true;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a caret", [&] { h.click(h.at(kFirst, 1)); }},
        {"a word selected", [&] { h.view->select(h.field(kFirst), 0, h.field(kFirst), 3); h.settle(); }},
        {"the caret again", [&] { h.click(h.at(kFirst, 2)); }},
        {"a heading made", [&] { press("Heading 1"); }},
        {"a word of the heading selected", [&] { h.view->select(h.field("content[0]|name"), 0, h.field("content[0]|name"), 3); h.settle(); }},
        {"back to body text", [&] { h.click(h.at("content[0]|name", 1)); press("Heading 1"); }},
        {"a list", [&] { h.click(h.at(kSecond, 1)); press("Bulleted list"); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        EXPECT_EQ(places(), first) << what;
    }
}

// The widgets are set only where the buttons changed: after every step they show what the frame's
// buttons say, as widgets set afresh would.
TEST(EditorView, ToolbarWidgetsShowTheFramesButtonsAfterEveryStep) {
    Harness h;
    h.open(paragraphsDoc({"one two", "three four"}));
    h.autoAnswer = true;
    const auto press = [&](const char* label) {
        for (QToolButton* w : h.view->toolbarWidgets())
            if (w->accessibleName() == QString::fromUtf8(label)) w->click();
        h.settle();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a caret", [&] { h.click(h.at(kFirst, 1)); }},
        {"a caret in the second", [&] { h.click(h.at(kSecond, 2)); }},
        {"a range", [&] { h.view->select(h.field(kFirst), 0, h.field(kFirst), 3); h.settle(); }},
        {"a key", [&] { h.type("x"); }},
        {"a backspace", [&] { h.key(Qt::Key_Backspace); }},
        {"strong", [&] { press("Strong"); }},
        {"emphasis", [&] { press("Emphasis"); }},
        {"undo button", [&] { press("Undo (Ctrl+Z)"); }},
        {"redo button", [&] { press("Redo (Ctrl+Y)"); }},
        {"undo key", [&] { h.key(Qt::Key_Z, {}, Qt::ControlModifier); }},
        {"a disabled press", [&] { press("Link"); }},
    };
    std::mt19937 random(7);
    std::string path;
    for (int i = 0; i < 60; ++i) {
        const auto& [what, step] = steps[random() % steps.size()];
        path += std::string(what) + "; ";
        step();
        const std::vector<ToolButton> buttons = h.view->toolbar();
        const std::vector<QToolButton*> widgets = h.view->toolbarWidgets();
        ASSERT_EQ(widgets.size(), buttons.size()) << path;
        for (std::size_t k = 0; k < buttons.size(); ++k) {
            const QString label = QString::fromStdString(buttons[k].label);
            EXPECT_EQ(widgets[k]->toolTip(), label) << path;
            EXPECT_EQ(widgets[k]->accessibleName(), label) << path;
            EXPECT_EQ(widgets[k]->isEnabled(), buttons[k].enabled) << label.toStdString() << " after " << path;
            EXPECT_EQ(widgets[k]->isChecked(), buttons[k].selected) << label.toStdString() << " after " << path;
        }
    }
}

TEST(EditorView, TheNoteButtonAddsANoteAndMovesTheCaretIntoIt) {
    Harness h;
    h.autoAnswer = true;
    h.open(paragraphsDoc({"ab"}));
    h.click(h.at(kFirst, 1));
    h.settle();
    QToolButton* button = nullptr;
    for (QToolButton* w : h.view->toolbarWidgets()) {
        if (w->accessibleName() == "Note") button = w;
    }
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    button->click();
    h.settle();
    const auto notes = Node::member(h.state().document(), "notes");
    ASSERT_TRUE(notes);
    EXPECT_TRUE(Node::member(*notes, "note").has_value());
    EXPECT_EQ(h.view->currentField(), "notes.note.children[0]|content");
}

TEST(EditorView, EnterInAGapOpensAParagraphThere) {
    Harness h;
    h.open(paragraphsDoc({"one", "two"}));
    h.view->enterGap({"content"}, 1, false);
    h.settle();
    h.key(Qt::Key_Return);
    EXPECT_FALSE(h.view->gap());
    const Value& document = h.state().document();
    ASSERT_EQ(Node::items(*Node::member(document, "content")).size(), 3u);
    EXPECT_EQ(documentText(h, kFirst), u"one");
    EXPECT_EQ(documentText(h, kSecond), u"");
    EXPECT_EQ(documentText(h, "content[2]|content"), u"two");
    // The caret waits in the new paragraph and typing goes there.
    EXPECT_EQ(h.view->currentField(), kSecond);
    h.type("x");
    EXPECT_EQ(documentText(h, kSecond), u"x");
}

// A step made from the gap caret: its undo puts the caret back in that gap and its redo in the
// paragraph it made, and keys land after each.
TEST(EditorView, UndoAndRedoOfAStepMadeInAGapLeaveACaretThatTakesKeys) {
    Harness h;
    h.open(paragraphsDoc({"one", "two"}));
    h.view->enterGap({"content"}, 1, false);
    h.settle();
    h.key(Qt::Key_Return);
    ASSERT_EQ(h.view->currentField(), kSecond);
    h.key(Qt::Key_Z, QStringLiteral("z"), Qt::ControlModifier);
    ASSERT_EQ(Node::items(*Node::member(h.state().document(), "content")).size(), 2u);
    ASSERT_TRUE(h.view->gap());
    EXPECT_EQ(*h.view->gap(), (GapPlace{false, 1, {"content"}}));
    // The gap holds the keyboard: redo comes back to the new paragraph, and typing goes there.
    h.key(Qt::Key_Z, QStringLiteral("Z"), Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Node::items(*Node::member(h.state().document(), "content")).size(), 3u);
    EXPECT_FALSE(h.view->gap());
    EXPECT_EQ(h.view->currentField(), kSecond);
    h.type("x");
    EXPECT_EQ(documentText(h, kSecond), u"x");
    // Undone twice (the typing, then the paragraph): the gap again, where Enter opens a paragraph
    // that takes the typing.
    h.key(Qt::Key_Z, QStringLiteral("z"), Qt::ControlModifier);
    h.key(Qt::Key_Z, QStringLiteral("z"), Qt::ControlModifier);
    ASSERT_EQ(Node::items(*Node::member(h.state().document(), "content")).size(), 2u);
    ASSERT_TRUE(h.view->gap());
    h.key(Qt::Key_Return);
    h.type("y");
    EXPECT_EQ(documentText(h, kSecond), u"y");
    EXPECT_EQ(documentText(h, "content[2]|content"), u"two");
}

// Backspace that empties a table's name keeps the name's field while it holds the caret: the next
// keys name the table again. Once the caret leaves, the empty name is drawn no more.
TEST(EditorView, BackspaceThatEmptiesATableNameKeepsItsField) {
    const std::string name = "content[0]|name";
    const std::string cell = "content[0].children[0].children[0].children[0]|content";
    Harness h;
    h.open(note(R"(content [ { block :table, name [ "T" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] } ] } ] } ])"));
    h.view->caretTo(name, 1);
    h.settle();
    h.key(Qt::Key_Backspace);
    EXPECT_EQ(documentText(h, name), u"");
    EXPECT_EQ(h.view->currentField(), name);
    h.type("U");
    EXPECT_EQ(documentText(h, name), u"U");
    EXPECT_EQ(documentText(h, cell), u"a1");
    h.key(Qt::Key_Backspace);
    h.view->caretTo(cell, 2);
    h.settle();
    const std::vector<std::string> built = h.view->builtIds();
    EXPECT_EQ(std::count(built.begin(), built.end(), name), 0);
    h.type("b");
    EXPECT_EQ(documentText(h, cell), u"a1b");
}

TEST(EditorView, OffersAreAskedOncePerFrameAndStaleAnswersDropped) {
    Harness h;
    h.open(paragraphsDoc({"one", "two"}));
    // Two key changes within one frame: one question.
    EditorField& first = h.field(kFirst);
    EditorField& second = h.field(kSecond);
    h.click(h.at(kFirst, 1));
    ASSERT_EQ(h.questions.size(), 1u);
    h.view->select(second, 0, second, 1);
    h.view->select(second, 1, second, 1);
    h.settle();
    EXPECT_EQ(h.questions.size(), 2u);
    // Typing inside a field asks nothing.
    h.type("x");
    EXPECT_EQ(h.questions.size(), 2u);
    // The first answer arrives after the second question: dropped.
    h.answer(0);
    EXPECT_FALSE(h.view->offers());
    h.answer(1);
    EXPECT_TRUE(h.view->offers());
    (void)first;
}

TEST(EditorView, NothingIsLiveAfterDisposal) {
    Harness h;
    h.open(paragraphsDoc({"one"}));
    h.click(h.at(kFirst, 1));
    ASSERT_EQ(h.questions.size(), 1u);
    h.view->enterGap({"content"}, 0, false);
    h.view->scheduleFrame();
    h.view.reset();
    // The late answer and any queued frame find no view.
    auto& [message, promise] = h.questions[0];
    promise->addResult(offersJob(message));
    promise->finish();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    SUCCEED();
}

TEST(EditorView, TheGapCaretStandsBesideItsBlockAndTypesNothing) {
    Harness h;
    h.open(paragraphsDoc({"one", "two"}));
    h.view->enterGap({"content"}, 0, false);
    h.settle();
    ASSERT_TRUE(h.view->gapRect());
    EXPECT_DOUBLE_EQ(h.view->gapRect()->left(), 0);  // clamped into the column
    EXPECT_DOUBLE_EQ(h.view->gapRect()->width(), 2);
    EXPECT_TRUE(h.view->gapCaretShown());
    const std::size_t changes = h.reported.size();
    h.type("zz");
    EXPECT_EQ(h.reported.size(), changes);
    // After the first block: right of its end, as tall as its line.
    h.view->enterGap({"content"}, 1, true);
    h.settle();
    ASSERT_TRUE(h.view->gapRect());
    // Half a line right of the block's end, clamped into the column (the field spans it).
    EXPECT_DOUBLE_EQ(h.view->gapRect()->left(), std::min(h.rect(kFirst).right() + h.view->gapRect()->height() / 2,
                                                         h.body()->width() - 2.0));
    EXPECT_NEAR(h.view->gapRect()->bottom(), h.rect(kFirst).bottom(), 0.01);
    h.key(Qt::Key_Down);
    EXPECT_FALSE(h.view->gap());
    EXPECT_EQ(h.view->currentField(), kSecond);
    EXPECT_EQ(selectionOf(h, kSecond), (std::pair<std::size_t, std::size_t>{0, 0}));
    // Escape with nothing before or after just leaves the gap.
    Harness empty;
    empty.open(note("content [ ]"));
    empty.view->enterGap({"content"}, 5, false);
    empty.key(Qt::Key_Escape);
    EXPECT_FALSE(empty.view->gap());
}

TEST(EditorView, RefusalsShowUnderTheirFieldOrAtTheTop) {
    Harness h;
    h.apply = [](const Value&, const std::vector<Value>&, const EditContext&) {
        EditAnswer refused;
        refused.refusals = {{"r1", std::nullopt, "one"}, {"r2", std::nullopt, "two"}, {"r3", std::nullopt, "three"},
                            {"r4", std::nullopt, "four"}};
        return refused;
    };
    h.open(paragraphsDoc({"ab"}));
    h.click(h.at(kFirst, 1));
    h.type("x");
    EXPECT_EQ(documentText(h, kFirst), u"ab");
    EXPECT_EQ(h.view->linesUnderFields().at(kFirst), "not applied — r1: one\nr2: two\nr3: three");
    EXPECT_TRUE(h.view->refusalLine().isEmpty());
    // Both places are announced: under a field through the body, at the top by the line itself.
    EXPECT_EQ(h.body()->accessibleDescription(), QString("not applied — r1: one\nr2: two\nr3: three"));
    // A refusal of a field the frame did not build shows at the top.
    h.state()._refuse(std::string("content[9]|content"), {{"r", std::nullopt, "gone"}});
    h.settle();
    EXPECT_EQ(h.view->refusalLine(), QString("not applied — r: gone"));
    EXPECT_TRUE(h.body()->accessibleDescription().isEmpty());
    const auto lines = h.view->findChildren<QLabel*>();
    const bool announced = std::any_of(lines.begin(), lines.end(), [](const QLabel* l) {
        return l->accessibleName() == QString("not applied — r: gone");
    });
    EXPECT_TRUE(announced);
}

TEST(EditorView, ErrorsUnderEventHandlersShowOnTheRefusalLine) {
    struct Case {
        const char* name;
        bool program;  // else the owner's change callback
    };
    for (const Case& c : std::vector<Case>{{"the edit program", true}, {"the change callback", false}}) {
        Harness h;
        if (c.program) {
            h.apply = [](const Value&, const std::vector<Value>&, const EditContext&) -> EditAnswer {
                throw std::runtime_error("program broke");
            };
        } else {
            h.onChanged = [](const Value&) { throw std::runtime_error("owner broke"); };
        }
        h.open(paragraphsDoc({"ab"}));
        h.click(h.at(kFirst, 1));
        EXPECT_NO_THROW(h.type("x")) << c.name;
        const std::string shown = h.view->refusalLine().toStdString() + (h.view->linesUnderFields().count(kFirst) ? h.view->linesUnderFields().at(kFirst) : "");
        EXPECT_NE(shown.find("error: "), std::string::npos) << c.name << ": " << shown;
    }
}

TEST(EditorView, ChromeNoneHidesTheToolbarButKeepsRefusals) {
    Harness h;
    h.open(paragraphsDoc({"ab"}), [](DocumentEditorOptions& o) {
        o.chrome = DocumentEditorChrome::none;
        o.hiddenControls = {DocumentEditorControl::note};
    });
    for (const ToolButton& b : h.view->toolbar()) EXPECT_NE(b.label, "Note");
    for (QToolButton* w : h.view->toolbarWidgets()) EXPECT_FALSE(w->isVisibleTo(h.view.get()));
    h.state()._refuse(std::nullopt, {{"r", std::nullopt, "m"}});
    h.settle();
    EXPECT_EQ(h.view->refusalLine(), QString("not applied — r: m"));
}

}  // namespace
}  // namespace present::testing
