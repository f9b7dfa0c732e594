#pragma once

#include <QPushButton>
#include <QString>

#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/overlay_layer.hpp"

class QVBoxLayout;
class QLabel;

namespace oskel {

/// A filled button in the accent colour.
QPushButton* filledButton(const QString& text, const ThemeColors& theme, QWidget* parent = nullptr);
/// A flat button in the accent colour.
QPushButton* textButton(const QString& text, const ThemeColors& theme, QWidget* parent = nullptr);
/// A button with a thin outline in the text colour.
QPushButton* outlinedButton(const QString& text, const ThemeColors& theme, QWidget* parent = nullptr);
/// A one-line text field in the dialogs' style.
QString dialogFieldStyle(const ThemeColors& theme, const char* type);
/// A label in the interface face, coloured.
QLabel* dialogLabel(const QString& text, int pixels, int weight, QColor color, QWidget* parent = nullptr);

/// A sheet rising from the bottom of the window: at most `maxWidth` wide and centred, dismissed by a tap above it
/// or Escape. Fill `body()` and `open()` it; `finish` closes it with an answer index, as every overlay layer.
class BottomSheet : public OverlayLayer {
    Q_OBJECT
public:
    BottomSheet(QWidget* window, const ThemeColors& theme, int maxWidth);
    QVBoxLayout* body() const { return _body; }
    const ThemeColors& theme() const { return *_theme; }
    /// The open sheet shown over `window`, if any.
    static BottomSheet* shownOver(const QWidget* window) { return OverlayLayer::shownOver<BottomSheet>(window); }
    /// Places the sheet again (after its content changed size).
    void place();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const ThemeColors* _theme;
    int _maxWidth;
    QVBoxLayout* _body = nullptr;
};

}  // namespace oskel
