#pragma once

#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/card_kind.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/overlay_layer.hpp"

class QPainter;
class QScrollArea;
class QVariantAnimation;

namespace oskel {

/// What the card source offers, in the order every form lists it.
enum class CardSourceEntry { note, task, container, board, sketch, diagram, media, contact };
const std::array<CardSourceEntry, 8>& cardSourceEntries();
/// The card kind an entry stands for; none for the diagram entry.
std::optional<CardKind> entryKind(CardSourceEntry entry);
QString entryLabel(CardSourceEntry entry);

/// The figures the card source, the marks and the sketch palette draw.
enum class Figure {
    notes, checklist, cropSquare, spaceDashboard, draw, accountTree, image, personOutline, gesture, category,
    autoAwesomeMotion, helpOutline, priorityHigh, star, check, flag, lightbulbOutline, schedule, filledCircle,
    plus, doubleRight, doubleLeft, pen, cleaningBrush, marker,
    bookmark, group, flipToFront, duplicate, copy, connect, curve, straight, elbow, swap, arrowOff, arrow, label,
    chevron, deleteBin, smile, barredCircle
};
Figure entryIcon(CardSourceEntry entry);
Figure kindIcon(CardKind kind);
/// Draws a figure centred in the box, as a line drawing in the colour.
void paintFigure(QPainter& p, Figure figure, QRectF box, QColor color);

/// A card mark's label and icon; a key that is not one of the seven is its own label with a filled circle.
QString markLabel(const std::string& key);
Figure markIconData(const std::string& key);

/// The dock's band at text scale 1, and the room it leaves on the screen.
inline constexpr double kDockBandWidth = 678;
inline constexpr double kDockScreenMargin = 400;
inline constexpr double kDockHeight = 66;
/// The band's width at a text scale: the band grows in proportion with 11-pixel text.
double dockIntrinsicWidth(double textScale);
/// Whether the band fits a screen of that width.
bool bandFits(double textScale, double screenWidth);

/// One arm of the radial source: its entry and the centre of its circle on the screen.
struct RadialArm {
    CardSourceEntry entry;
    double angle = 0;
    QPointF centre;
};
inline constexpr double kRadialArm = 66;
/// The arms' distance from the press: 1.15 arm diameters between neighbours along the arc.
inline constexpr double kRadialRadius = 66 * 1.15 * 8 / 3.4;
inline constexpr double kRadialSpread = 3.4;
/// The eight arms around `position`, fanned over 3.4 radians towards the screen's centre.
std::vector<RadialArm> radialArms(QPointF position, QPointF screenCentre);
/// The arms as they fit wholly inside `room`: fanned towards the screen's centre when that fits, else turned the
/// least that does, and moved the least they must; in a room too small for the fan at all, drawn in closer.
std::vector<RadialArm> fittedRadialArms(QPointF position, QPointF screenCentre, const QRectF& room);

/// The dock in one of its two forms: the band of every entry, or one "+" button that unfolds them.
class CardSourceControl : public QWidget {
public:
    CardSourceControl(bool minimised, double textScale, const ThemeColors& theme, QWidget* parent);
    ~CardSourceControl() override;
    std::function<void(bool)> onMinimisedChanged;
    std::function<void(CardSourceEntry)> onEntry;
    /// After the minimised dock unfolded or folded: its size changed, so the owner places it again.
    std::function<void()> onResized;

    /// Chooses the form for the screen width; the caller places the control.
    void fitTo(double screenWidth);
    /// The height the control may take, up to the chrome above it: the unfolded entries stand in as many
    /// columns as they need to stay within it. Unbounded when not given.
    void setHeightRoom(int height);
    void setMinimised(bool minimised);
    /// Draws the dock in another theme's colours, keeping its form and whether it is unfolded.
    void setTheme(const ThemeColors& theme);
    /// Whether the band is shown (not minimised and it fits).
    bool expanded() const { return _expanded; }
    /// Whether the minimised form has its entries unfolded.
    bool open() const { return _open; }
    void setOpen(bool open);
    /// The "+" button's turn, 0 closed to 1 open (an eighth of a turn).
    double turn() const { return _turn; }
    QSize sizeHint() const override;

private:
    void rebuild();
    void buildBand();
    void buildMinimised();
    void choose(CardSourceEntry entry);

    bool _minimised;
    double _textScale;
    const ThemeColors* _theme;
    bool _expanded = false;
    bool _fits = false;
    bool _open = false;
    int _heightRoom = 1 << 20;
    double _turn = 0;
    QWidget* _content = nullptr;
    QPointer<QWidget> _shadow;
    QVariantAnimation* _turning = nullptr;
};

/// The fan of entries around a press on the board, over a faint tint; a tap on the tint closes it.
/// Closes with the chosen entry's index in `cardSourceEntries()`, or -1.
class RadialCardSource : public OverlayLayer {
    Q_OBJECT
public:
    /// `keepClear`: the window's edges the arms stay off (the chrome along them).
    RadialCardSource(QWidget* window, QPointF position, const ThemeColors& theme, QMargins keepClear = {});
    QPointF position() const { return _position; }
    /// The arm widget of an entry.
    QWidget* arm(CardSourceEntry entry) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void placeArms();

    QPointF _position;
    const ThemeColors* _theme;
    QMargins _keepClear;
    std::vector<QWidget*> _arms;
};

}  // namespace oskel
