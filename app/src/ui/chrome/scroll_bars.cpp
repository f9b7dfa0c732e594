/*
 * Builds the scroll bar rules from the theme's hint colour and puts them on every bar of the
 * application. One event filter on the application object holds the current rules: bars already
 * made are restyled at once, later ones as they are polished. A QApplication must exist before the
 * first call of `useScrollBarStyle`.
 */
#include "ui/chrome/scroll_bars.hpp"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>

namespace oskel {
namespace {

// Gives every scroll bar the style as it is first shown; the rules sit on the bars alone, so no
// other widget changes how it draws (see-through editors stay see-through).
class ScrollBarStyler : public QObject {
public:
    QString style;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The comparison keeps a bar that already has these rules from being styled and polished
        // again.
        if (event->type() == QEvent::Polish)
            if (auto* bar = qobject_cast<QScrollBar*>(watched); bar && bar->styleSheet() != style) bar->setStyleSheet(style);
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QString scrollBarStyle(const ThemeColors& theme) {
    QColor thumb = theme.hint;
    thumb.setAlphaF(0.45f);
    QColor pressed = theme.hint;
    pressed.setAlphaF(0.75f);
    // HexArgb keeps the opacity in the colour's name: 0.45 becomes the leading 73 in #73rrggbb.
    return QStringLiteral(
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px; border: none; }"
               "QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px; border: none; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
               "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }"
               "QScrollBar::handle:pressed { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(thumb.name(QColor::HexArgb), pressed.name(QColor::HexArgb));
}

void useScrollBarStyle(const ThemeColors& theme) {
    // Made and installed on the first call only; later calls just replace its rules.
    static ScrollBarStyler* styler = [] {
        auto* made = new ScrollBarStyler;
        qApp->installEventFilter(made);
        return made;
    }();
    styler->style = scrollBarStyle(theme);
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* bar = qobject_cast<QScrollBar*>(widget); bar && bar->styleSheet() != styler->style) bar->setStyleSheet(styler->style);
}

}  // namespace oskel
