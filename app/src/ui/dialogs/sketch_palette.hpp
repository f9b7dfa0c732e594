#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// The pen's widths on offer, in board units.
inline constexpr double kPenWidths[] = {3, 6, 12, 22};

/// What the sketch palette shows.
struct SketchPaletteState {
    bool drawing = false;
    bool erasing = false;
    std::string color = "slate";
    double width = 6;
    bool highlighter = false;
};

/// The floating row of pen tools: draw, erase, the ink colours, the widths, the highlighter and "Done".
class SketchPalette : public QWidget {
public:
    SketchPalette(const SketchPaletteState& state, const ThemeColors& theme, QWidget* parent);
    const SketchPaletteState& state() const { return _state; }

    std::function<void()> onDraw;
    std::function<void()> onErase;
    std::function<void(const std::string&)> onColor;
    std::function<void(double)> onWidth;
    std::function<void(bool)> onHighlighter;
    std::function<void()> onDone;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    SketchPaletteState _state;
    QWidget* _row = nullptr;
    QWidget* _scroll = nullptr;
};

/// A width dot's tooltip: the width rounded to a whole number and " across".
QString widthTooltip(double width);

}  // namespace oskel
