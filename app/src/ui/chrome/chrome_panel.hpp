#pragma once

#include <QWidget>

#include <functional>

#include "ui/chrome/oskel_theme.hpp"

class QEnterEvent;
class QMouseEvent;
class QPaintEvent;

namespace oskel {

/// A floating panel drawn with the chrome decoration.
class ChromePanel : public QWidget {
public:
    explicit ChromePanel(QWidget* parent = nullptr);
    void setTheme(const ThemeColors& theme);
    /// A button panel answers the pointer with a wash over its face (hover, press).
    void setInk(bool ink) { _ink = ink; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    const ThemeColors* _theme = &OskelTheme::light();
    bool _ink = false;
    bool _hovered = false;
    bool _pressed = false;
};

}  // namespace oskel
