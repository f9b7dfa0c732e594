#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/board.hpp"
#include "ui/chrome/oskel_theme.hpp"

class QAbstractButton;

namespace oskel {

/// Whether a card can carry a mark: every kind but ink, shape and nested-board cards.
bool canCarryMark(const OskelCard& card);

/// An end of the selected connector off the canvas, with what going there does.
struct OffBoardEnd {
    double angle = 0;
    QString label;
    std::function<void()> onGo;
};

/// What the toolbar shows and what its buttons call.
struct SelectionHudModel {
    std::vector<OskelCard> cards;
    std::vector<OskelEdge> edges;
    std::vector<OffBoardEnd> offBoardEnds;
    std::function<void(const std::string&)> onColor;
    std::function<void(std::optional<std::string>)> onMark;
    std::function<void()> onClearMark;
    std::function<void()> onGroup;
    std::function<void(CardKind)> onConvert;
    std::function<void()> onBringToFront;
    /// Absent when duplicating is not allowed.
    std::function<void()> onDuplicate;
    /// Absent when the selection has no text.
    std::function<void()> onCopy;
    std::function<void()> onConnect;
    std::function<void(EdgeLine)> onRoute;
    std::function<void()> onReverse;
    std::function<void(EdgeArrow)> onArrow;
    std::function<void()> onLabel;
    std::function<void()> onDelete;
    /// The board cannot be changed here: every button that would change it is drawn disabled.
    bool readOnly = false;
};

/// The toolbar at most this wide; it keeps this far from the screen's sides.
inline constexpr int kHudMaxWidth = 520;
inline constexpr int kHudSideMargin = 12;
/// The gap between the toolbar and the selection.
inline constexpr int kHudGap = 14;

/// The toolbar's rectangle on a screen: above the selection's top centre, below it when there is no room
/// above `top`, kept within the screen.
QRect placeSelectionHud(QSize hud, QSize screen, QPointF anchor, double bottom, double top, double margin);
/// The toolbar's width on a screen of this width, for its natural width.
int selectionHudWidth(int natural, int screenWidth);

/// The floating row of what can be done to the selection. Stateless: rebuilt from its model.
class SelectionHud : public QWidget {
public:
    SelectionHud(SelectionHudModel model, const ThemeColors& theme, QWidget* parent);
    /// The buttons' tooltips, in order.
    std::vector<QString> buttonLabels() const;
    QAbstractButton* button(const QString& label) const;
    /// The natural width of the row.
    int naturalWidth() const;
    /// The entries of the mark menu, in order.
    static std::vector<QString> markMenuLabels();

private:
    void showMarkMenu(QWidget* anchor);

    SelectionHudModel _model;
    const ThemeColors* _theme;
    QWidget* _row = nullptr;
};

}  // namespace oskel
