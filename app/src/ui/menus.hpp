#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/oskel_theme.hpp"

namespace oskel {

/// One item of a menu.
struct MenuAction {
    QString icon;
    QString label;
    std::function<void()> onSelected;
    QString shortcut;
    bool enabled = true;
};

/// The corner of the anchor with which a popup lines up.
enum class MenuCorner { topLeft, topRight };

/// Where an anchored popup stands inside its overlay; each edge is a distance from that overlay edge.
struct MenuPlacement {
    bool upward = false;
    std::optional<double> left, right, top, bottom;
    double maxHeight = 0;
};

inline constexpr double menuRowHeight = 48;
inline constexpr double menuCardPadding = 12;
inline constexpr double menuCardMaxWidth = 288;

/// Places a popup of `actionCount` rows beside `anchor` (overlay coordinates) in an overlay of `overlay` size.
MenuPlacement placeAnchoredMenu(QRectF anchor, QSizeF overlay, MenuCorner corner, int actionCount);

/// The in-window layer a menu shows in: a barrier over the whole window holding a card or a sheet.
class MenuOverlay : public QWidget {
    Q_OBJECT
public:
    MenuOverlay(QWidget* window, const std::vector<MenuAction>& actions, const ThemeColors& theme);
    void placeAnchored(const MenuPlacement& placement);
    void placeSheet(const QString& title);

    bool isSheet() const { return _sheet; }
    QWidget* panel() const { return _panel; }
    /// The row widget of action `index`.
    QWidget* row(int index) const { return _rows.at(static_cast<size_t>(index)); }
    /// The overlay currently shown over `window`, if any.
    static MenuOverlay* shownOver(const QWidget* window);

    /// Closes the menu; `chosen` is the index of the chosen action, or -1.
    void finish(int chosen);

signals:
    void closed(int chosen);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows(QWidget* list, bool tiles);

    std::vector<MenuAction> _actions;
    const ThemeColors* _theme;
    QWidget* _panel = nullptr;
    std::vector<QWidget*> _rows;
    bool _sheet = false;
    bool _finished = false;
};

/// Shows `actions` as a popup beside `anchor` after mouse-like input, or as a sheet headed `title` after touch;
/// completes when the menu has closed, after running the chosen action.
QCoro::Task<void> showOskelMenu(std::vector<MenuAction> actions, QPointer<QWidget> anchor, QWidget* context,
                                MenuCorner corner, QString title, const ThemeColors* theme = nullptr);

}  // namespace oskel
