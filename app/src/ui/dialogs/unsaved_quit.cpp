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
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(uiFont(14, 700));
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

QCoro::Task<UnsavedQuitChoice> askUnsavedQuit(QWidget* window, QString reason, const ThemeColors& theme) {
    if (window == nullptr) co_return UnsavedQuitChoice::stay;
    QPointer<ModalDialog> dialog = new ModalDialog(window->window(), theme);
    dialog->setObjectName(QStringLiteral("unsavedQuit"));
    dialog->body()->addWidget(new OskelDialogTitle(QString::fromUtf8(kUnsavedQuitTitle), {}, theme));
    auto* text = new QLabel(reason + QStringLiteral("\n\nThe changes are still open here. Try the save again, or save "
                                                    "a backup of this board to open later as a saved copy."));
    text->setObjectName(QStringLiteral("unsavedReason"));
    text->setWordWrap(true);
    text->setFont(uiFont(14, 400));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    text->setFixedWidth(std::max(200, std::min(460, window->width() - 80)));
    dialog->body()->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const struct {
        const char* text;
        const char* name;
        UnsavedQuitChoice choice;
        bool filled;
    } choices[] = {
        {"Quit without saving", "quitWithoutSaving", UnsavedQuitChoice::quitWithoutSaving, false},
        {"Save a backup", "saveBackup", UnsavedQuitChoice::saveBackup, false},
        {"Try again", "tryAgain", UnsavedQuitChoice::tryAgain, true},
    };
    for (const auto& c : choices) {
        QPushButton* button = choiceButton(QString::fromUtf8(c.text), QString::fromLatin1(c.name), c.filled, theme);
        const int index = static_cast<int>(c.choice);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, index] { dialog->finish(index); });
        row->addWidget(button);
    }
    dialog->body()->addLayout(row);
    dialog->open();
    LayerClosed closing(dialog.data());
    const int chosen = co_await closing;
    if (chosen < 0) co_return UnsavedQuitChoice::stay;
    co_return static_cast<UnsavedQuitChoice>(chosen);
}

QCoro::Task<RefusedWordsChoice> askRefusedWords(QWidget* window, QString reason, bool offerNested, const ThemeColors& theme) {
    if (window == nullptr) co_return RefusedWordsChoice::keepEditing;
    QPointer<ModalDialog> dialog = new ModalDialog(window->window(), theme);
    dialog->setObjectName(QStringLiteral("refusedWords"));
    dialog->body()->addWidget(new OskelDialogTitle(QString::fromUtf8(kRefusedWordsTitle), {}, theme));
    const QString advice = offerNested
                               ? QStringLiteral("The words are still in the card you are editing. Keep editing, put this "
                                                "note into a new nested board, where it has a board of its own, or "
                                                "discard the words the board refused.")
                               : QStringLiteral("The words are still in the card you are editing. Keep editing, or "
                                                "discard the words the board refused.");
    auto* text = new QLabel(reason.isEmpty() ? advice : reason + QStringLiteral("\n\n") + advice);
    text->setObjectName(QStringLiteral("refusedReason"));
    text->setWordWrap(true);
    text->setFont(uiFont(14, 400));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    text->setFixedWidth(std::max(200, std::min(460, window->width() - 80)));
    dialog->body()->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const struct {
        const char* text;
        const char* name;
        RefusedWordsChoice choice;
        bool filled;
    } choices[] = {
        {"Discard these words", "discardWords", RefusedWordsChoice::discard, false},
        {"Put into a nested board", "nestedBoard", RefusedWordsChoice::nestedBoard, false},
        {"Keep editing", "keepEditing", RefusedWordsChoice::keepEditing, true},
    };
    for (const auto& c : choices) {
        if (c.choice == RefusedWordsChoice::nestedBoard && !offerNested) continue;
        QPushButton* button = choiceButton(QString::fromUtf8(c.text), QString::fromLatin1(c.name), c.filled, theme);
        const int index = static_cast<int>(c.choice);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, index] { dialog->finish(index); });
        row->addWidget(button);
    }
    dialog->body()->addLayout(row);
    dialog->open();
    LayerClosed closing(dialog.data());
    const int chosen = co_await closing;
    if (chosen < 0) co_return RefusedWordsChoice::keepEditing;
    co_return static_cast<RefusedWordsChoice>(chosen);
}

}  // namespace oskel
