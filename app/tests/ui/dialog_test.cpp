/*
 * Opens the text prompts and the dialog title on real widgets, drives them with mouse and key
 * events, and checks what comes back. A prompt is a coroutine: collect runs it and puts its
 * outcome in a PromptAnswer, whose done flag the tests wait for by spinning the event loop. In
 * that answer an empty optional stands for a dismissed prompt and a string, even an empty one, for
 * a confirmed one. The prompt fixture holds one window, one answer and one driver, so a prompt has
 * to finish before the next one opens.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/pointer_input.hpp"
#include "prompt_support.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {
namespace {

using testing::collect;
using testing::PromptAnswer;
using testing::settle;
using testing::spinUntil;

void key(QWidget* target, int code, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

// Members are destroyed in reverse order, so driver goes before the answer it fills and the window
// its prompt stands over.
struct PromptFixture : ::testing::Test {
    QWidget window;
    PromptAnswer answer;
    QCoro::Task<void> driver;

    void SetUp() override {
        window.resize(1000, 700);
        window.show();
    }
    int dropped = 0;

    // The dialog is looked up right after the task starts, with no turn of the event loop between,
    // so the prompt must be on show by its first suspension. The result is null if it is not,
    // which callers have to check.
    ModalDialog* open(const QString& hint, const QString& initial = QStringLiteral("Plan")) {
        driver = collect(showTextDialog(&window, QStringLiteral("Name this board"), hint, initial, nullptr,
                                        [this] { ++dropped; }),
                         answer);
        return ModalDialog::shownOver(&window);
    }
    // Returns a plain QWidget because the object of this name is a QLineEdit or a QPlainTextEdit
    // depending on the prompt; the caller casts to find out which.
    QWidget* field(ModalDialog* dialog) { return dialog->findChild<QWidget*>(QStringLiteral("promptField")); }
    QPushButton* done(ModalDialog* dialog) { return dialog->findChild<QPushButton*>(QStringLiteral("promptDone")); }
};

TEST_F(PromptFixture, AnswersTheTextOnDoneAndNothingWhenDismissed) {
    enum class Close { done, outsideTap, escape, closeButton };
    struct Case {
        const char* name;
        QString typed;
        Close close;
        // QString() still makes a filled optional here, so the emptied field expects an empty
        // string.
        std::optional<QString> expected;
        int dropped;  // dismissing after typing is said, not silent
    };
    const Case cases[] = {
        {"done keeps spaces", QStringLiteral("  New name "), Close::done, QStringLiteral("  New name "), 0},
        {"done with the field emptied", QString(), Close::done, QString(), 0},
        {"tap outside", QStringLiteral("New"), Close::outsideTap, std::nullopt, 1},
        {"escape", QStringLiteral("New"), Close::escape, std::nullopt, 1},
        {"close button", QStringLiteral("New"), Close::closeButton, std::nullopt, 1},
        {"tap outside, nothing typed", QStringLiteral("Plan"), Close::outsideTap, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A done flag left from the previous case would end the wait below at once, before this
        // prompt has answered.
        answer = {};
        dropped = 0;
        ModalDialog* dialog = open({});
        ASSERT_NE(dialog, nullptr);
        auto* line = qobject_cast<QLineEdit*>(field(dialog));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QStringLiteral("Plan"));
        // Replaces the whole text. The last case puts back the Plan it opened with, so its text
        // counts as unchanged and dropped stays 0.
        line->setText(c.typed);
        switch (c.close) {
            case Close::done: done(dialog)->click(); break;
            case Close::outsideTap: sendMouse(dialog, QEvent::MouseButtonPress, QPoint(5, 5)); break;
            case Close::escape: key(line, Qt::Key_Escape); break;
            case Close::closeButton: dialog->findChild<OskelDialogTitle*>()->closeButton()->click(); break;
        }
        ASSERT_TRUE(spinUntil([&] { return answer.done; }));
        EXPECT_EQ(answer.text, c.expected);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(ModalDialog::shownOver(&window), nullptr);
    }
}

TEST_F(PromptFixture, APressOnTheDialogItselfDoesNotDismissIt) {
    ModalDialog* dialog = open({});
    ASSERT_NE(dialog, nullptr);
    // The press goes to the dialog widget just like the outside tap, so position alone tells them
    // apart: this one is 30 right of and 8 below the panel's top left corner.
    sendMouse(dialog, QEvent::MouseButtonPress, dialog->panel()->geometry().topLeft() + QPoint(30, 8));
    // Gives a wrong dismissal time to come through before the check that nothing was answered.
    settle();
    EXPECT_FALSE(answer.done);
    EXPECT_EQ(ModalDialog::shownOver(&window), dialog);
    dialog->dismiss();
    ASSERT_TRUE(spinUntil([&] { return answer.done; }));
}

TEST_F(PromptFixture, TheHintDecidesBetweenOneLineAndSeveralAndEnterConfirmsOnlyOneLine) {
    const QString path = QStringLiteral("The full path to an image on this device");
    struct Case {
        const char* name;
        QString hint;
        bool explorer;  // the explorer's own prompt, always one line
        int key;
        Qt::KeyboardModifiers modifiers;
        bool multiLine;
        bool answered;  // by the key alone, as "Done" would
        QString text;
    };
    const Case cases[] = {
        {"one line, Enter", QString(), false, Qt::Key_Return, Qt::NoModifier, false, true, QStringLiteral("Plan")},
        {"one line, keypad Enter", QString(), false, Qt::Key_Enter, Qt::KeypadModifier, false, true, QStringLiteral("Plan")},
        {"explorer, Enter", QString(), true, Qt::Key_Return, Qt::NoModifier, false, true, QStringLiteral("Plan")},
        {"explorer, keypad Enter", QString(), true, Qt::Key_Enter, Qt::KeypadModifier, false, true, QStringLiteral("Plan")},
        {"several lines, Enter adds a line", path, false, Qt::Key_Return, Qt::NoModifier, true, false, QStringLiteral("Plan\n")},
        {"several lines, keypad Enter too", path, false, Qt::Key_Enter, Qt::KeypadModifier, true, false,
         QStringLiteral("Plan\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer = {};
        dropped = 0;
        if (c.explorer) {
            driver = collect(explorerPrompt(&window, QStringLiteral("Rename"), QStringLiteral("Plan"), OskelTheme::light(),
                                            [this] { ++dropped; }),
                             answer);
        }
        ModalDialog* dialog = c.explorer ? ModalDialog::shownOver(&window) : open(c.hint);
        ASSERT_NE(dialog, nullptr);
        QWidget* input = field(dialog);
        // focusWidget names the focused child within this window, so the check does not depend on
        // the window being active.
        EXPECT_EQ(window.focusWidget(), input);
        auto* text = qobject_cast<QPlainTextEdit*>(input);
        EXPECT_EQ(text != nullptr, c.multiLine);
        EXPECT_EQ(qobject_cast<QLineEdit*>(input) != nullptr, !c.multiLine);
        if (text) {
            EXPECT_EQ(text->placeholderText(), c.hint);
        }
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(input, &press);
        settle();
        EXPECT_EQ(answer.done, c.answered);
        // A several-line prompt is still open after Enter, so Done finishes it. The expected Plan
        // and line break also show that the cursor started behind the initial text.
        if (!c.answered) {
            EXPECT_EQ(ModalDialog::shownOver(&window), dialog);
            done(dialog)->click();
        }
        ASSERT_TRUE(spinUntil([&] { return answer.done; }));
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(dropped, 0);
        EXPECT_EQ(ModalDialog::shownOver(&window), nullptr);
    }
}

TEST_F(PromptFixture, AMultiLineFieldGrowsToTwelveLinesAndNoFurther) {
    ModalDialog* dialog = open(QStringLiteral("Paste the velto document here"), QString());
    auto* text = qobject_cast<QPlainTextEdit*>(field(dialog));
    ASSERT_NE(text, nullptr);
    auto heightFor = [&](int lines) {
        QStringList list;
        for (int i = 0; i < lines; ++i) list << QStringLiteral("line %1").arg(i);
        text->setPlainText(list.join('\n'));
        return text->sizeHint().height();
    };
    // Eleven below twelve puts the limit above 11, and twelve equal to twenty puts it at 12 or
    // less. Comparing heights with each other keeps the font's pixel sizes out of the test.
    const int three = heightFor(3), eleven = heightFor(11), twelve = heightFor(12), twenty = heightFor(20);
    EXPECT_LT(three, eleven);
    EXPECT_LT(eleven, twelve);
    EXPECT_EQ(twelve, twenty);
    dialog->dismiss();
    ASSERT_TRUE(spinUntil([&] { return answer.done; }));
}

TEST_F(PromptFixture, TheFieldIsAtMost520WideAnd80NarrowerThanTheWindow) {
    // The expected width is the smaller of 520 and the window less 80. The two meet at 600, so 599
    // already shrinks the field, to 519, and 400 leaves 320.
    for (const auto& [windowWidth, fieldWidth] : {std::pair{1000, 520}, std::pair{600, 520}, std::pair{599, 519},
                                                   std::pair{400, 320}}) {
        answer = {};
        window.resize(windowWidth, 700);
        ModalDialog* dialog = open({});
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(field(dialog)->width(), fieldWidth) << windowWidth;
        // The dialog stands centred in the window.
        const QRect panel = dialog->panel()->geometry();
        EXPECT_NEAR(panel.center().x(), windowWidth / 2, 1);
        dialog->dismiss();
        ASSERT_TRUE(spinUntil([&] { return answer.done; }));
    }
}

TEST(Prompt, AWindowDestroyedWhileThePromptIsOpenCompletesItWithNothing) {
    auto* window = new QWidget;
    window->resize(800, 600);
    window->show();
    PromptAnswer answer;
    auto driver = collect(showTextDialog(window, QStringLiteral("Label this connector"), {}, QStringLiteral("x")),
                          answer);
    ASSERT_NE(ModalDialog::shownOver(window), nullptr);
    // The window lives on the heap so that it can go while the task still waits. The task has to
    // wake and finish with the same empty optional as a dismissal; if it hung, the wait below
    // would fail.
    delete window;
    ASSERT_TRUE(spinUntil([&] { return answer.done; }));
    EXPECT_EQ(answer.text, std::nullopt);
}

TEST(DialogTitle, CloseRunsTheGivenActionOrDismissesTheHoldingDialog) {
    for (const bool withAction : {true, false}) {
        SCOPED_TRACE(withAction);
        QWidget window;
        window.resize(600, 400);
        window.show();
        auto* dialog = new ModalDialog(&window, OskelTheme::light());
        int actions = 0;
        // Without an action the title gets an empty function, and nothing here hands it the
        // dialog: it has to find that from where it sits in the dialog's body.
        auto* title = new OskelDialogTitle(QStringLiteral("Board settings"),
                                           withAction ? std::function<void()>([&] { ++actions; }) : nullptr,
                                           OskelTheme::light());
        dialog->body()->addWidget(title);
        dialog->open();
        EXPECT_EQ(title->closeButton()->toolTip(), QStringLiteral("Close"));
        ASSERT_NE(title->titleLabel(), nullptr);
        EXPECT_EQ(title->titleLabel()->text(), QStringLiteral("Board settings"));
        // The start value 1 differs from the -1 of a dismissal, so a 1 at the end means no
        // dismissal was signalled. With an action, the click only runs it and the dialog stays
        // open.
        int closedWith = 1;
        QObject::connect(dialog, &OverlayLayer::closed, [&](int chosen) { closedWith = chosen; });
        title->closeButton()->click();
        EXPECT_EQ(actions, withAction ? 1 : 0);
        EXPECT_EQ(dialog->isFinished(), !withAction);
        EXPECT_EQ(closedWith, withAction ? 1 : -1);
    }
}

TEST(DialogTitle, WithoutATitleTheCloseButtonStillStandsAtTheRightEdge) {
    OskelDialogTitle title(std::nullopt, {}, OskelTheme::light());
    title.resize(400, 40);
    title.show();
    EXPECT_EQ(title.titleLabel(), nullptr);
    // right() is left plus width less 1, so for a title 400 wide both sides are 399.
    EXPECT_EQ(title.closeButton()->geometry().right(), title.rect().right());
}

}  // namespace
}  // namespace oskel
