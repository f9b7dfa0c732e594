/*
 * Builds a dialog's heading row from an optional wrapping title and a close button at the right. A
 * click runs close(), which prefers the caller's callback and otherwise dismisses the nearest
 * overlay layer around the row.
 */
#include "ui/dialogs/dialog_title.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/overlay_layer.hpp"

namespace oskel {

namespace {

// Drawn at 40 pixels and shown at 20, so the cross from 12 to 28 appears 8 pixels wide.
QIcon closeIcon(QColor color) {
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(28, 28));
    p.drawLine(QPointF(28, 12), QPointF(12, 28));
    return QIcon(pixmap);
}

}  // namespace

OskelDialogTitle::OskelDialogTitle(std::optional<QString> title, std::function<void()> onClose,
                                   const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("dialogTitle"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (title) {
        _title = new QLabel(*title, this);
        _title->setFont(uiFont(22, 800));
        _title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.text.name()));
        _title->setWordWrap(true);
        layout->addWidget(_title, 1);
    } else {
        // Without a title, the stretch still pushes the button to the right edge.
        layout->addStretch(1);
    }
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("dialogClose"));
    _close->setToolTip(QStringLiteral("Close"));
    _close->setAutoRaise(true);
    _close->setIcon(closeIcon(theme.text));
    _close->setIconSize(QSize(20, 20));
    _close->setFixedSize(40, 40);
    _close->setCursor(Qt::PointingHandCursor);
    layout->addWidget(_close, 0, Qt::AlignTop);
    connect(_close, &QToolButton::clicked, this, [this] { close(); });
}

// A callback replaces the dismissal altogether, so it has to close the dialog itself.
void OskelDialogTitle::close() {
    if (_onClose) {
        _onClose();
        return;
    }
    // Climbs from the parent outwards and stops at the first layer; with none around, nothing
    // happens.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<OverlayLayer*>(w)) {
            layer->dismiss();
            return;
        }
    }
}

}  // namespace oskel
