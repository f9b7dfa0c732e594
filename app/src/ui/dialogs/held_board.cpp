#include "ui/dialogs/held_board.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/modal_dialog.hpp"

namespace oskel {

QCoro::Task<HeldBoardChoice> askWhereToKeep(QWidget* window, QString reason, const ThemeColors& theme) {
    if (window == nullptr) co_return HeldBoardChoice::notNow;
    QPointer<ModalDialog> dialog = new ModalDialog(window->window(), theme);
    dialog->setObjectName(QStringLiteral("heldBoard"));
    dialog->body()->addWidget(new OskelDialogTitle(QString::fromUtf8(kHeldBoardTitle), {}, theme));
    auto* text = new QLabel(reason + QStringLiteral(
                                         "\n\nKeep it on the account as a new board (if the server still holds "
                                         "an earlier copy of it, both are kept), or keep it on this device only."));
    text->setObjectName(QStringLiteral("heldReason"));
    text->setWordWrap(true);
    text->setFont(uiFont(14, 400));
    text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    text->setFixedWidth(std::max(200, std::min(460, window->width() - 80)));
    dialog->body()->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    const QString violet = QColor::fromRgba(kViolet).name();
    const struct {
        const char* text;
        const char* name;
        HeldBoardChoice choice;
        bool filled;
    } choices[] = {
        {"Not now", "notNow", HeldBoardChoice::notNow, false},
        {"Keep on this device only", "keepOnDevice", HeldBoardChoice::onThisDevice, false},
        {"Keep on the account", "keepOnAccount", HeldBoardChoice::onAccount, true},
    };
    for (const auto& c : choices) {
        auto* button = new QPushButton(QString::fromUtf8(c.text));
        button->setObjectName(QString::fromLatin1(c.name));
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(uiFont(14, 700));
        button->setAutoDefault(false);
        button->setStyleSheet(c.filled ? QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                                        " border-radius: 20px; padding: 10px 20px; }")
                                             .arg(violet)
                                       : QStringLiteral("QPushButton { background: transparent; color: %1; border: none;"
                                                        " padding: 10px 12px; }")
                                             .arg(theme.text.name()));
        const int index = static_cast<int>(c.choice);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, index] { dialog->finish(index); });
        row->addWidget(button);
    }
    dialog->body()->addLayout(row);
    dialog->open();
    LayerClosed closing(dialog.data());
    const int chosen = co_await closing;
    if (chosen < 0) co_return HeldBoardChoice::notNow;
    co_return static_cast<HeldBoardChoice>(chosen);
}

}  // namespace oskel
