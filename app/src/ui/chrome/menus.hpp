#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QVariantAnimation;

#include <functional>
#include <optional>
#include <vector>

#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/overlay_layer.hpp"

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

/// The popup card's fade in and out.
inline constexpr int menuFadeMs = 110;
/// A sheet dragged down by more than this share of its height closes.
inline constexpr double sheetDismissShare = 1.0 / 3.0;

/// The layer a menu shows in: a barrier over the whole window holding a card or a sheet.
class MenuOverlay : public OverlayLayer {
    Q_OBJECT
public:
    MenuOverlay(QWidget* window, const std::vector<MenuAction>& actions, const ThemeColors& theme);
    void placeAnchored(const MenuPlacement& placement);
    void placeSheet(const QString& title);

    bool isSheet() const { return _sheet; }
    /// The row widget of action `index`.
    QWidget* row(int index) const { return _rows.at(static_cast<size_t>(index)); }
    /// The open menu shown over `window`, if any.
    static MenuOverlay* shownOver(const QWidget* window) { return OverlayLayer::shownOver<MenuOverlay>(window); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows(QWidget* list, bool tiles);
    // Dragging the sheet down; answers whether the release ended a drag.
    void dragFrom(QPointF global);
    void dragTo(QPointF global);
    bool endDrag();

    std::vector<MenuAction> _actions;
    const ThemeColors* _theme;
    std::vector<QWidget*> _rows;
    bool _sheet = false;
    std::optional<QPointF> _dragStart;
    bool _dragging = false;
    int _sheetTop = 0;
};

/// One option of a `MenuChoice`: its value, caption and optional icon.
template <class T>
struct MenuChoiceOption {
    T value;
    QString label;
    QString icon;
};

/// A labelled choice between options, shown as a `SegmentedChoice`.
template <class T>
struct MenuChoice {
    QString label;
    std::vector<MenuChoiceOption<T>> options;
    T value;
    std::function<void(const T&)> onChanged;
};

inline constexpr int segmentAnimationMs = 120;

/// A row with a caption and a pill-shaped track of segments; a tap on any segment reports its option.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    template <class T>
    SegmentedChoice(const MenuChoice<T>& choice, const ThemeColors& theme, QWidget* parent = nullptr)
        : SegmentedChoice(erased(choice), theme, parent) {}
    /// Shows a new state of the choice; a changed selection slides over.
    template <class T>
    void setChoice(const MenuChoice<T>& choice) {
        setSegments(erased(choice));
    }

    int selectedIndex() const { return _segments.selected; }
    int count() const { return static_cast<int>(_segments.options.size()); }
    /// Where segment `index` stands, in widget coordinates.
    QRectF segmentRect(int index) const;
    /// Where the selection's highlight is drawn now.
    QRectF highlightRect() const { return _highlight; }
    QVariantAnimation* selectionAnimation() const { return _animation; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    struct Segments {
        QString label;
        std::vector<std::pair<QString, QString>> options;  // label, icon
        int selected = -1;
        std::function<void(int)> tapped;
    };
    template <class T>
    static Segments erased(const MenuChoice<T>& choice) {
        Segments segments;
        segments.label = choice.label;
        for (std::size_t i = 0; i < choice.options.size(); ++i) {
            segments.options.emplace_back(choice.options[i].label, choice.options[i].icon);
            if (segments.selected < 0 && choice.options[i].value == choice.value) segments.selected = static_cast<int>(i);
        }
        segments.tapped = [options = choice.options, onChanged = choice.onChanged](int i) {
            if (onChanged) onChanged(options[static_cast<std::size_t>(i)].value);
        };
        return segments;
    }
    SegmentedChoice(Segments segments, const ThemeColors& theme, QWidget* parent);
    void setSegments(Segments segments);
    double segmentWidth(int index) const;
    QRectF trackRect() const;

    Segments _segments;
    const ThemeColors* _theme;
    QRectF _highlight;
    QVariantAnimation* _animation = nullptr;
};

/// Shows `actions` as a popup beside `anchor` after mouse-like input, or as a sheet headed `title` after touch;
/// completes when the menu has closed, after running the chosen action.
QCoro::Task<void> showOskelMenu(std::vector<MenuAction> actions, QPointer<QWidget> anchor, QWidget* context,
                                MenuCorner corner, QString title, const ThemeColors* theme = nullptr);

}  // namespace oskel
