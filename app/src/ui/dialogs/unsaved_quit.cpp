/*
 * Asks modal questions as coroutines: the caller awaits an answer while the event loop goes on
 * running. askQuestion builds the dialog from a list of choices and deals only in whole numbers.
 * The two askers above it turn their enum values into those numbers, supply the words, and turn
 * the answer back into the enum. In both, dismissing the dialog gives the answer that loses
 * nothing.
 */
#include "ui/dialogs/unsaved_quit.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {

namespace {

QPushButton* choiceButton(const QString& text, const QString& name, bool filled, const ThemeColors& theme) {
    // Made without a parent; it gets one when the row of buttons is added to the dialog's layout.
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(uiFont(14, 700));
    // In Qt dialogs an auto-default button can be pressed by Enter, so this is turned off to keep
    // a stray Enter from picking an answer.
    button->setAutoDefault(false);
    const QString violet = QColor::fromRgba(kViolet).name();
    button->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                                  " border-radius: 20px; padding: 10px 20px; }")
                                       .arg(violet)
                                 : QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                                  " padding: 10px 12px; }")
                                       .arg(theme.text.name()));
    return button;
}

}  // namespace

// The strings and choices are taken by value because the coroutine outlives the call's arguments.
// The theme is a reference, so it must stay alive until the answer arrives. Values of choices must
// be zero or more, as a negative result is read as a dismissal.
QCoro::Task<int> askQuestion(QWidget* window, QString objectName, QString title, QString words, QString textName,
                             std::vector<QuestionChoice> choices, int dismissed, const ThemeColors& theme) {
    if (window == nullptr) co_return dismissed;
    QPointer<ModalDialog> dialog = new ModalDialog(window->window(), theme);
    dialog->setObjectName(objectName);
    dialog->body()->addWidget(new OskelDialogTitle(title, {}, theme));
    auto* text = new QLabel(words);
    text->setObjectName(textName);
    text->setWordWrap(true);
    text->setFont(uiFont(14, 400));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    // Follows the window with 40 pixels left on both sides, between 200 and 460: a window 400 wide
    // gives 320, one 240 wide gives 200, and one 1000 wide gives 460. The fixed width is what
    // makes the text wrap.
    text->setFixedWidth(std::max(200, std::min(460, window->width() - 80)));
    dialog->body()->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const QuestionChoice& c : choices) {
        QPushButton* button = choiceButton(QString::fromUtf8(c.text), QString::fromLatin1(c.name), c.filled, theme);
        // Copied out because c is gone by the time the button is clicked.
        const int value = c.value;
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, value] { dialog->finish(value); });
        row->addWidget(button);
    }
    dialog->body()->addLayout(row);
    dialog->open();
    LayerClosed closing(dialog.data());
    const int chosen = co_await closing;
    // The caller's own dismissed value takes the place of a negative result, so it is free to be
    // 0, as `stay` is.
    co_return chosen < 0 ? dismissed : chosen;
}

// `stay` has no button and is reached only by dismissing the dialog. The cast back to the enum
// holds because the choices and the dismissed value all come from it.
QCoro::Task<UnsavedQuitChoice> askUnsavedQuit(QWidget* window, QString reason, const ThemeColors& theme) {
    std::vector<QuestionChoice> choices{
        {"Quit without saving", "quitWithoutSaving", static_cast<int>(UnsavedQuitChoice::quitWithoutSaving), false},
        {"Save a backup", "saveBackup", static_cast<int>(UnsavedQuitChoice::saveBackup), false},
        {"Try again", "tryAgain", static_cast<int>(UnsavedQuitChoice::tryAgain), true}};
    auto asking = askQuestion(window, QStringLiteral("unsavedQuit"), QString::fromUtf8(kUnsavedQuitTitle),
                              reason + QStringLiteral("\n\nThe changes are still open here. Try the save again, or save "
                                                      "a backup of this board to open later as a saved copy."),
                              QStringLiteral("unsavedReason"), std::move(choices),
                              static_cast<int>(UnsavedQuitChoice::stay), theme);
    const int chosen = co_await std::move(asking);
    co_return static_cast<UnsavedQuitChoice>(chosen);
}

// The advice and the buttons both depend on offerNested, so the text speaks of a nested board only
// when there is a button for it.
QCoro::Task<RefusedWordsChoice> askRefusedWords(QWidget* window, QString reason, bool offerNested, const ThemeColors& theme) {
    const QString advice = offerNested
                               ? QStringLiteral("The words are still in the card you are editing. Keep editing, put this "
                                                "note into a new nested board, where it has a board of its own, or "
                                                "discard the words the board refused.")
                               : QStringLiteral("The words are still in the card you are editing. Keep editing, or "
                                                "discard the words the board refused.");
    std::vector<QuestionChoice> choices{{"Discard these words", "discardWords", static_cast<int>(RefusedWordsChoice::discard), false}};
    if (offerNested) {
        // Added between the other two, so that "Keep editing" stays last in the row as the filled
        // button, with or without this one.
        choices.push_back({"Put into a nested board", "nestedBoard", static_cast<int>(RefusedWordsChoice::nestedBoard), false});
    }
    choices.push_back({"Keep editing", "keepEditing", static_cast<int>(RefusedWordsChoice::keepEditing), true});
    // An empty reason is left out together with its blank line, so the text then starts with the
    // advice.
    auto asking = askQuestion(window, QStringLiteral("refusedWords"), QString::fromUtf8(kRefusedWordsTitle),
                              reason.isEmpty() ? advice : reason + QStringLiteral("\n\n") + advice,
                              QStringLiteral("refusedReason"), std::move(choices),
                              static_cast<int>(RefusedWordsChoice::keepEditing), theme);
    const int chosen = co_await std::move(asking);
    co_return static_cast<RefusedWordsChoice>(chosen);
}

}  // namespace oskel
