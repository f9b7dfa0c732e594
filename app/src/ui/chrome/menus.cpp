/*
 * Builds the application's popup menus and a segmented switch. A menu is a coroutine call: it
 * picks a bottom sheet or a card beside an anchor from the last pointer used, opens an overlay
 * over the window, waits for it to close and then runs the chosen action. Rows carry their
 * action's index, and the overlay filters their releases, so that one place decides between a
 * choice and the end of a sheet drag. The switch paints itself from the segments its owner sets
 * and reports taps back; its selection changes when the owner sets new segments.
 */
#include "ui/chrome/menus.hpp"

#include "ui/chrome/menu_icons.hpp"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/chrome/theme_tokens.hpp"

namespace oskel {

namespace {

constexpr double sheetTileHeight = 56;
constexpr double sheetMaxWidth = 640;
constexpr double sheetHeightShare = 9.0 / 16.0;

// A transparent vertical scroller holding an empty column with the given space above and below.
QScrollArea* scrollingList(QWidget* parent, int padding) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QWidget;
    // The code that fills the list casts its layout to QVBoxLayout without a check, so the type
    // must stay this one.
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->setSpacing(0);
    scroll->setWidget(list);
    return scroll;
}

// A rounded surface: the popup card (all corners) or the sheet (top corners only).
class MenuPanel : public QWidget {
public:
    MenuPanel(QWidget* parent, const ThemeColors& theme, double radius, bool topOnly)
        : QWidget(parent), _theme(theme), _radius(radius), _topOnly(topOnly) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box = rect();
        // The box reaches one radius below the widget, where the lower rounding is cut off: the
        // sheet meets the window's bottom edge with square corners.
        if (_topOnly) box.adjust(0, 0, 0, _radius);
        QPainterPath path;
        path.addRoundedRect(box, _radius, _radius);
        p.setClipPath(path);
        p.fillPath(path, _theme.surface);
    }

private:
    // Held by reference, as the rows do too: the theme must outlive the widget.
    const ThemeColors& _theme;
    double _radius;
    bool _topOnly;
};

// One action's row; an enabled row is highlighted while the pointer is over it.
class MenuRow : public QWidget {
public:
    MenuRow(QWidget* parent, const ThemeColors& theme, bool enabled) : QWidget(parent), _theme(theme), _enabled(enabled) {}

protected:
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void paintEvent(QPaintEvent*) override {
        if (!_hovered) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(_theme.text, 0.07));
        p.drawRoundedRect(QRectF(rect()).adjusted(6, 2, -6, -2), 10, 10);
    }

private:
    void setHovered(bool hovered) {
        // A disabled row stays unhighlighted whatever the pointer does, and an unchanged state
        // returns before it costs a repaint.
        hovered = hovered && _enabled;
        if (hovered == _hovered) return;
        _hovered = hovered;
        update();
    }
    const ThemeColors& _theme;
    bool _enabled;
    bool _hovered = false;
};

// How far a press must travel vertically before it counts as a drag rather than a tap.
constexpr double dragSlop = 8;

}  // namespace

// The menu opens upward when it does not fit below and there is more room above. For an overlay
// 600 high and an anchor from 500 to 540, 52 is left below; a menu needing 200 goes up, with its
// bottom at 600 - 500 + 8 = 108 from the overlay's lower edge and a height of at most 420.
MenuPlacement placeAnchoredMenu(QRectF anchor, QSizeF overlay, MenuCorner corner, int actionCount) {
    MenuPlacement placement;
    const double spaceBelow = overlay.height() - (anchor.top() + anchor.height()) - 8;
    const double needed = menuRowHeight * actionCount + 2 * menuCardPadding;
    placement.upward = spaceBelow < needed && anchor.top() > spaceBelow;
    // One horizontal side is set and the other left empty, which tells the placing code which edge
    // to align. `right` is a distance from the overlay's right edge: an anchor from 700 to 740 in
    // a width of 800 gives 60.
    if (corner == MenuCorner::topLeft) placement.left = anchor.left();
    else placement.right = overlay.width() - (anchor.left() + anchor.width());
    if (placement.upward) placement.bottom = overlay.height() - anchor.top() + 8;
    else placement.top = anchor.top() + anchor.height() + 8;
    placement.maxHeight = 0.7 * overlay.height();
    return placement;
}

MenuOverlay::MenuOverlay(QWidget* window, const std::vector<MenuAction>& actions, const ThemeColors& theme)
    : OverlayLayer(window), _actions(actions), _theme(&theme) {
    setObjectName(QStringLiteral("menuOverlay"));
    setAccessibleName(QStringLiteral("Dismiss menu"));
}

// Fills the list for both forms of the menu; `tiles` picks the sheet's larger measures. The list
// must already have its column layout, and the sheet's heading, if any, must be added before,
// since rows are appended.
void MenuOverlay::buildRows(QWidget* list, bool tiles) {
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    for (size_t i = 0; i < _actions.size(); ++i) {
        const MenuAction& action = _actions[i];
        auto* row = new MenuRow(list, *_theme, action.enabled);
        row->setFixedHeight(static_cast<int>(tiles ? sheetTileHeight : menuRowHeight));
        row->setCursor(action.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(tiles ? 24 : 16, 0, tiles ? 24 : 16, 0);
        rowLayout->setSpacing(0);
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("menuIcon"));
        // Named icons are drawn; any other text is shown as it is.
        if (const QPixmap drawn = menuIcon(action.icon, _theme->text, 19); !drawn.isNull()) icon->setPixmap(drawn);
        else icon->setText(action.icon);
        icon->setFont(uiFont(19, 400));
        icon->setFixedWidth(tiles ? 24 : 19);
        icon->setAlignment(Qt::AlignCenter);
        rowLayout->addWidget(icon);
        rowLayout->addSpacing(tiles ? 16 : 13);
        auto* label = new QLabel(action.label, row);
        label->setFont(uiFont(tiles ? 16 : 14, tiles ? 400 : 600));
        rowLayout->addWidget(label, 1);
        if (!action.shortcut.isEmpty()) {
            auto* shortcut = new QLabel(action.shortcut, row);
            shortcut->setFont(uiFont(11, 500));
            shortcut->setStyleSheet(QStringLiteral("color: %1;").arg(_theme->hint.name()));
            rowLayout->addSpacing(12);
            rowLayout->addWidget(shortcut);
        }
        // Labels without a style of their own get the text colour; the shortcut already has its
        // hint colour and is passed over.
        for (QLabel* text : row->findChildren<QLabel*>())
            if (text->styleSheet().isEmpty()) text->setStyleSheet(QStringLiteral("color: %1;").arg(_theme->text.name()));
        if (!action.enabled) {
            auto* fade = new QGraphicsOpacityEffect(row);
            fade->setOpacity(0.4);
            row->setGraphicsEffect(fade);
        }
        // Ties the row to its action: the event filter reads this index back from the widget that
        // was released.
        row->setProperty("menuIndex", static_cast<int>(i));
        row->installEventFilter(this);
        // The labels cover most of the row. Letting the mouse pass through them makes the row
        // itself the target, which alone has the index and the filter.
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(row);
        _rows.push_back(row);
    }
}

void MenuOverlay::placeAnchored(const MenuPlacement& placement) {
    _sheet = false;
    setFadeDuration(menuFadeMs);
    auto* box = new MenuPanel(this, *_theme, 16, false);
    setPanel(box);
    box->setObjectName(QStringLiteral("menuCard"));
    auto* shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    box->setGraphicsEffect(shadow);
    QScrollArea* scroll = scrollingList(box, static_cast<int>(menuCardPadding));
    QWidget* list = scroll->widget();
    buildRows(list, false);

    // The same sum as `needed` in `placeAnchoredMenu`, so the side chosen there and the height
    // used here rest on one measure.
    const double contentHeight = menuRowHeight * static_cast<double>(_actions.size()) + 2 * menuCardPadding;
    int height = static_cast<int>(std::min(contentHeight, placement.maxHeight));
    // At least 200 wide, unless the card's maximum is smaller: the maximum is applied last.
    const int width = static_cast<int>(std::min(menuCardMaxWidth, std::max(200.0, double(list->sizeHint().width()))));
    int x = placement.left ? static_cast<int>(*placement.left) : static_cast<int>(this->width() - *placement.right - width);
    int y = placement.top ? static_cast<int>(*placement.top) : static_cast<int>(this->height() - *placement.bottom - height);
    // The card stays inside the window: shorter (its list scrolls) where its side has too little
    // room, moved in from an edge it would cross.
    const int edge = placement.top ? y : this->height() - static_cast<int>(*placement.bottom);
    const int room = placement.top ? this->height() - edge : edge;
    const int leastRows = static_cast<int>(menuRowHeight + 2 * menuCardPadding);
    // With room for one row the card shrinks to fit and scrolls. With less it keeps its height and
    // the clamp below moves it, over the anchor if need be: in a window 600 high, with a least
    // height of 60, an edge at 548 leaves 52, so a card of 200 ends up at y = 400.
    height = room >= std::min(height, leastRows) ? std::min(height, room) : std::min(height, this->height());
    // The height may have changed since y was first worked out; an upward card must keep its
    // bottom edge in place.
    if (!placement.top) y = edge - height;
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed.
    x = std::clamp(x, 0, std::max(0, this->width() - width));
    y = std::clamp(y, 0, std::max(0, this->height() - height));
    box->setGeometry(x, y, width, height);
    scroll->setGeometry(box->rect());
}

void MenuOverlay::placeSheet(const QString& title) {
    _sheet = true;
    auto* box = new MenuPanel(this, *_theme, 28, true);
    setPanel(box);
    box->setObjectName(QStringLiteral("menuSheet"));
    QScrollArea* scroll = scrollingList(box, 16);
    QWidget* list = scroll->widget();
    auto* listLayout = static_cast<QVBoxLayout*>(list->layout());
    auto* heading = new QLabel(title, list);
    heading->setObjectName(QStringLiteral("menuSheetTitle"));
    heading->setFont(uiFont(22, 800));
    heading->setStyleSheet(QStringLiteral("color: %1; padding: 8px 24px 12px 24px;").arg(_theme->text.name()));
    listLayout->addWidget(heading);
    buildRows(list, true);

    // Taken from the layout, not from a row count, because the heading takes up height as well. A
    // window 800 high caps the sheet at 450, and the rest scrolls.
    const double contentHeight = list->sizeHint().height();
    const int height = static_cast<int>(std::min(contentHeight, sheetHeightShare * this->height()));
    const int width = static_cast<int>(std::min<double>(sheetMaxWidth, this->width()));
    // The resting position: drags are measured from it and a drag given up returns to it.
    _sheetTop = this->height() - height;
    box->setGeometry((this->width() - width) / 2, _sheetTop, width, height);
    scroll->setGeometry(box->rect());
}

// The drag is ended before the row is looked at, so that letting go of a dragged sheet over a row
// does not choose it. A release on a disabled row is swallowed and leaves the menu open.
bool MenuOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant index = watched->property("menuIndex");
        if (index.isValid()) {
            if (endDrag()) return true;
            const int i = index.toInt();
            if (i >= 0 && static_cast<size_t>(i) < _actions.size() && _actions[static_cast<size_t>(i)].enabled)
                finish(i);
            return true;
        }
    }
    return OverlayLayer::eventFilter(watched, event);
}

// QWidget ignores a press it does not handle, so one on a row climbs up to the overlay and can
// start a drag here. The anchored card does not drag. Global coordinates keep the distance
// independent of the panel moving under the pointer.
void MenuOverlay::mousePressEvent(QMouseEvent* event) {
    if (_sheet && panel() != nullptr && panel()->geometry().contains(event->position().toPoint()))
        dragFrom(event->globalPosition());
    OverlayLayer::mousePressEvent(event);
}

void MenuOverlay::mouseMoveEvent(QMouseEvent* event) {
    dragTo(event->globalPosition());
    event->accept();
}

void MenuOverlay::mouseReleaseEvent(QMouseEvent* event) {
    endDrag();
    event->accept();
}

void MenuOverlay::dragFrom(QPointF global) {
    _dragStart = global;
    _dragging = false;
}

// Moves of 7 pixels are ignored, and from 8 on the sheet follows the pointer. An upward move past
// the slop also counts as a drag, but the max holds the sheet at its resting top. Once the drag
// has begun, the slop no longer applies, so the sheet can be brought back smoothly.
void MenuOverlay::dragTo(QPointF global) {
    if (!_dragStart || isFinished()) return;
    const double down = global.y() - _dragStart->y();
    if (!_dragging && std::abs(down) < dragSlop) return;
    _dragging = true;
    panel()->move(panel()->x(), _sheetTop + static_cast<int>(std::max(0.0, down)));
}

// Says whether a drag was under way, which tells the row filter to drop the release. The state is
// cleared first, so a second call for the same release finds no drag.
bool MenuOverlay::endDrag() {
    const bool dragged = _dragging;
    _dragStart.reset();
    _dragging = false;
    if (!dragged || isFinished()) return dragged;
    // Past the set share of its own height the sheet is dismissed; short of it, it goes back to
    // rest.
    if (panel()->y() - _sheetTop > sheetDismissShare * panel()->height()) dismiss();
    else panel()->move(panel()->x(), _sheetTop);
    return true;
}

void MenuOverlay::paintEvent(QPaintEvent*) {
    if (!_sheet) return;
    QPainter p(this);
    // Dims the window behind the sheet with black at 82 of 255, about a third; the anchored card
    // leaves it undimmed.
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

// The actions, anchor and title are taken by value because the coroutine outlives the caller's
// statement. `theme` is a plain pointer and must stay valid while the menu is open.
QCoro::Task<void> showOskelMenu(std::vector<MenuAction> actions, QPointer<QWidget> anchor, QWidget* context,
                                MenuCorner corner, QString title, const ThemeColors* theme) {
    if (context == nullptr) co_return;
    QWidget* window = context->window();
    const bool sheet = LastInput::instance().kind() == PointerKind::touch;
    // A sheet needs no anchor. A card does, and mapTo below requires the window to be an ancestor
    // of it, so a hidden, deleted or moved anchor opens nothing.
    if (!sheet && (!anchor || !anchor->isVisible() || anchor->window() != window)) co_return;
    QPointer<MenuOverlay> overlay = new MenuOverlay(window, actions, theme ? *theme : OskelTheme::light());
    if (sheet) {
        overlay->placeSheet(title);
    } else {
        const QRectF box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        overlay->placeAnchored(placeAnchoredMenu(box, window->size(), corner, static_cast<int>(actions.size())));
    }
    overlay->open();
    // Awaiters and arguments live in named locals: no temporary with a destructor spans the suspension.
    LayerClosed closing(overlay.data());
    const int chosen = co_await closing;
    // A negative result means that nothing was chosen. The action runs from the coroutine's own
    // vector, after the wait for the overlay's closing, and so does not depend on the overlay
    // still existing.
    if (chosen >= 0 && static_cast<size_t>(chosen) < actions.size() && actions[static_cast<size_t>(chosen)].onSelected)
        actions[static_cast<size_t>(chosen)].onSelected();
}

namespace {

constexpr double trackHeight = 36;
constexpr double trackInset = 3;
constexpr double segmentPadding = 14;
constexpr double segmentIcon = 15;
constexpr double segmentIconGap = 6;
constexpr double captionGap = 12;

QFont segmentFont(bool selected) { return uiFont(13, selected ? 800 : 500); }

}  // namespace

SegmentedChoice::SegmentedChoice(Segments segments, const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _segments(std::move(segments)), _theme(&theme) {
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(static_cast<int>(trackHeight) + 4);
    _animation = new QVariantAnimation(this);
    _animation->setDuration(segmentAnimationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation's value is the highlight's rectangle itself, so each step is stored and
    // painted as it comes.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _highlight = value.toRectF();
        update();
    });
}

void SegmentedChoice::setSegments(Segments segments) {
    // Read before the move below replaces the segments.
    const int before = _segments.selected;
    _segments = std::move(segments);
    // The highlight jumps when the index is unchanged or when there is no selection before or
    // after, as there is nothing to slide between; a negative index leaves it empty.
    if (_segments.selected == before || _segments.selected < 0 || before < 0) {
        _animation->stop();
        _highlight = _segments.selected >= 0 ? segmentRect(_segments.selected) : QRectF();
    } else {
        _animation->stop();
        // Starts from where the highlight is now, so a change made during a slide goes on from
        // there without a jump.
        _animation->setStartValue(_highlight);
        _animation->setEndValue(segmentRect(_segments.selected));
        _animation->start();
    }
    updateGeometry();
    update();
}

double SegmentedChoice::segmentWidth(int index) const {
    const auto& [label, icon] = _segments.options[static_cast<std::size_t>(index)];
    // Measured in the heavier weight, so a segment keeps its width when it is selected.
    double width = 2 * segmentPadding + QFontMetricsF(segmentFont(true)).horizontalAdvance(label);
    // A label 40 wide takes 28 + 40 = 68, and with an icon 15 + 6 more, 89.
    if (!icon.isEmpty()) width += segmentIcon + segmentIconGap;
    return width;
}

QRectF SegmentedChoice::trackRect() const {
    double width = 2 * trackInset;
    for (int i = 0; i < count(); ++i) width += segmentWidth(i);
    // The track sits at the widget's right and the caption takes what is left. Segments of 89 and
    // 68 make it 6 + 157 = 163 wide, so in a widget of 300 it starts at 137 and the second segment
    // at 137 + 3 + 89 = 229.
    return QRectF(this->width() - width, (height() - trackHeight) / 2, width, trackHeight);
}

QRectF SegmentedChoice::segmentRect(int index) const {
    const QRectF track = trackRect();
    double x = track.left() + trackInset;
    for (int i = 0; i < index; ++i) x += segmentWidth(i);
    return QRectF(x, track.top() + trackInset, segmentWidth(index), trackHeight - 2 * trackInset);
}

QSize SegmentedChoice::sizeHint() const {
    // Counts the whole caption and its gap, so at this width it need not be elided.
    double width = 2 * trackInset + captionGap + QFontMetricsF(uiFont(14, 600)).horizontalAdvance(_segments.label);
    for (int i = 0; i < count(); ++i) width += segmentWidth(i);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(trackHeight) + 4);
}

void SegmentedChoice::resizeEvent(QResizeEvent*) {
    // The highlight is stored, not worked out while painting, so it must follow when the track
    // moves with the right edge. The constructor sets none; the first resize places it.
    if (_animation->state() != QAbstractAnimation::Running && _segments.selected >= 0)
        _highlight = segmentRect(_segments.selected);
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    p.setPen(_theme->text);
    p.setFont(uiFont(14, 600));
    // A track wider than the space left pushes its left edge below the gap or even below 0; the
    // caption then gets no width instead of a negative one.
    const QRectF caption(0, 0, std::max(0.0, track.left() - captionGap), height());
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(p.font()).elidedText(_segments.label, Qt::ElideRight, caption.width()));

    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(QColor::fromRgba(colorTokens(_theme->dark).surfaceContainerHighest), 0.7));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    if (!_highlight.isEmpty()) {
        const double r = _highlight.height() / 2;
        // A soft shadow: black at alpha 0.08, one pixel down, blurred over about four pixels.
        for (int i = 4; i >= 1; --i) {
            // 0.08 * 255 / 4 is cut to an alpha of 5. Four layers, reaching 2, 1.5, 1 and 0.5
            // pixels out, overlap most under the highlight and thin out towards the rim.
            p.setBrush(QColor(0, 0, 0, static_cast<int>(0.08 * 255 / 4)));
            const QRectF blur = _highlight.translated(0, 1).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0);
            p.drawRoundedRect(blur, r + i / 2.0, r + i / 2.0);
        }
        p.setBrush(_theme->surface);
        p.drawRoundedRect(_highlight, r, r);
    }
    p.setPen(_theme->text);
    for (int i = 0; i < count(); ++i) {
        const auto& [label, icon] = _segments.options[static_cast<std::size_t>(i)];
        const bool selected = i == _segments.selected;
        const QRectF box = segmentRect(i).adjusted(segmentPadding, 0, -segmentPadding, 0);
        double x = box.left();
        if (!icon.isEmpty()) {
            p.setFont(uiFont(static_cast<int>(segmentIcon), 400));
            p.drawText(QRectF(x, box.top(), segmentIcon, box.height()), Qt::AlignCenter, icon);
            x += segmentIcon + segmentIconGap;
        }
        p.setFont(segmentFont(selected));
        p.drawText(QRectF(x, box.top(), box.right() - x, box.height()), Qt::AlignCenter, label);
    }
}

// Reports the index and leaves the selection alone; the owner answers with `setSegments`. The
// return follows the callback at once, so the loop does not go on over segments the callback may
// have replaced. A release outside the segments does nothing.
void SegmentedChoice::mouseReleaseEvent(QMouseEvent* event) {
    for (int i = 0; i < count(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            if (_segments.tapped) _segments.tapped(i);
            return;
        }
    }
}

}  // namespace oskel
