/*
 * Lays out a heading and a message in the middle of a widget. The message is empty until
 * setFailure fills it, and setTheme recolours both labels whenever it is called. A free function
 * words the notice about a list that was set aside.
 */
#include "ui/start_notice.hpp"

#include <QFileInfo>
#include <QVBoxLayout>

#include "ui/emoji_font.hpp"

namespace oskel {

StartFailureNotice::StartFailureNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("startFailure"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(10);
    // This stretch and its twin after the text share the spare height, which keeps the pair
    // centred vertically.
    layout->addStretch(1);
    _heading = new QLabel(QString::fromUtf8(kStartFailureHeading), this);
    _heading->setFont(uiFont(20, 800));
    _heading->setAlignment(Qt::AlignCenter);
    _text = new QLabel(this);
    _text->setObjectName(QStringLiteral("startFailureText"));
    _text->setFont(uiFont(14, 500));
    _text->setAlignment(Qt::AlignCenter);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setMaximumWidth(640);
    layout->addWidget(_heading);
    layout->addWidget(_text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // Must come after both labels exist, since setTheme writes to each of them.
    setTheme(OskelTheme::light());
}

void StartFailureNotice::setFailure(const QString& text) { _text->setText(text); }

QString StartFailureNotice::failure() const { return _text->text(); }

void StartFailureNotice::setTheme(const ThemeColors& theme) {
    _heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
    _text->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
}

// Shows the file name alone: for a path such as /a/b/list.old the sentence says list.old.
QString setAsideNotice(const QString& path) {
    return QStringLiteral("The list of your boards could not be read, so it was set aside as %1. "
                          "Your boards are kept on disk; nothing was deleted.")
        .arg(QFileInfo(path).fileName());
}

}  // namespace oskel
