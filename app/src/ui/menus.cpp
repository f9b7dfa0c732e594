/*
 * Shows a menu over a window and runs the action chosen. showOskelMenu picks the form from the
 * last input: a sheet at the bottom edge after touch, otherwise a card beside the anchor. A
 * MenuOverlay covers the whole window, so that it catches presses outside the panel, and both
 * forms share the rows made by buildRows. Clicks, outside presses and Escape all end in finish,
 * which emits `closed` with the row's index or -1, and the waiting coroutine then removes the
 * overlay and calls the action.
 */
#include "ui/menus.hpp"

#include <QCoroSignal>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/emoji_font.hpp"
#include "ui/input_kind.hpp"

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
    // The list takes the scroller's width, so rows stretch across the panel and only the height
    // can scroll.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->setSpacing(0);
    scroll->setWidget(list);
    return scroll;
}

// A rounded surface: the popup card (all corners) or the sheet (top corners only).
class MenuPanel : public QWidget {
public:
    // Keeps a reference to the theme, which must outlive the panel.
    MenuPanel(QWidget* parent, const ThemeColors& theme, double radius, bool topOnly)
        : QWidget(parent), _theme(theme), _radius(radius), _topOnly(topOnly) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QRectF box = rect();
        // Pushes the bottom edge down by one radius, so the lower rounded corners fall outside the
        // widget and the visible bottom is square.
        if (_topOnly) box.adjust(0, 0, 0, _radius);
        QPainterPath path;
        path.addRoundedRect(box, _radius, _radius);
        p.setClipPath(path);
        p.fillPath(path, _theme.surface);
    }

private:
    const ThemeColors& _theme;
    double _radius;
    bool _topOnly;
};

}  // namespace

// Sets exactly one of left and right and one of top and bottom, which placeAnchored relies on.
// Right and bottom are distances from the overlay's far edges. With an overlay 800 high and an
// anchor at 700 that is 40 high, 52 pixels are left below; a menu that needs more goes upward with
// bottom at 108, 8 pixels above the anchor.
MenuPlacement placeAnchoredMenu(QRectF anchor, QSizeF overlay, MenuCorner corner, int actionCount) {
    MenuPlacement placement;
    const double spaceBelow = overlay.height() - (anchor.top() + anchor.height()) - 8;
    const double needed = menuRowHeight * actionCount + 2 * menuCardPadding;
    // Too little space below is not enough to flip: there must also be more space above, or the
    // menu stays below and scrolls if its height is capped.
    placement.upward = spaceBelow < needed && anchor.top() > spaceBelow;
    if (corner == MenuCorner::topLeft) placement.left = anchor.left();
    else placement.right = overlay.width() - (anchor.left() + anchor.width());
    if (placement.upward) placement.bottom = overlay.height() - anchor.top() + 8;
    else placement.top = anchor.top() + anchor.height() + 8;
    placement.maxHeight = 0.7 * overlay.height();
    return placement;
}

MenuOverlay::MenuOverlay(QWidget* window, const std::vector<MenuAction>& actions, const ThemeColors& theme)
    : QWidget(window), _actions(actions), _theme(&theme) {
    setObjectName(QStringLiteral("menuOverlay"));
    setAccessibleName(QStringLiteral("Dismiss menu"));
    setFocusPolicy(Qt::StrongFocus);
    // The size has to be set before placeAnchored or placeSheet runs, because both compute the
    // panel's place from the overlay's width and height.
    setGeometry(window->rect());
}

MenuOverlay* MenuOverlay::shownOver(const QWidget* window) {
    if (window == nullptr) return nullptr;
    // A finished overlay is hidden but may still await deletion, so existing as a child is not
    // enough; it must also be visible.
    for (auto* overlay : window->findChildren<MenuOverlay*>(QString(), Qt::FindDirectChildrenOnly))
        if (overlay->isVisible()) return overlay;
    return nullptr;
}

// The list must already have a vertical box layout, as scrollingList gives it. Rows are added
// after whatever it holds, which keeps the sheet's title on top.
void MenuOverlay::buildRows(QWidget* list, bool tiles) {
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    for (size_t i = 0; i < _actions.size(); ++i) {
        const MenuAction& action = _actions[i];
        auto* row = new QWidget(list);
        row->setFixedHeight(static_cast<int>(tiles ? sheetTileHeight : menuRowHeight));
        row->setCursor(action.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(tiles ? 24 : 16, 0, tiles ? 24 : 16, 0);
        rowLayout->setSpacing(0);
        auto* icon = new QLabel(action.icon, row);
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
        // The shortcut already has its paler colour as a style sheet, so this reaches just the
        // labels that have none.
        for (QLabel* text : row->findChildren<QLabel*>())
            if (text->styleSheet().isEmpty()) text->setStyleSheet(QStringLiteral("color: %1;").arg(_theme->text.name()));
        if (!action.enabled) {
            auto* fade = new QGraphicsOpacityEffect(row);
            fade->setOpacity(0.4);
            row->setGraphicsEffect(fade);
        }
        // eventFilter reads this index back to find the action, so it must be the position in
        // _actions.
        row->setProperty("menuIndex", static_cast<int>(i));
        row->installEventFilter(this);
        // Lets mouse events pass through the labels to the row, the one widget that has the filter
        // and the index.
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(row);
        _rows.push_back(row);
    }
}

void MenuOverlay::placeAnchored(const MenuPlacement& placement) {
    _sheet = false;
    _panel = new MenuPanel(this, *_theme, 16, false);
    _panel->setObjectName(QStringLiteral("menuCard"));
    auto* shadow = new QGraphicsDropShadowEffect(_panel);
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    _panel->setGraphicsEffect(shadow);
    QScrollArea* scroll = scrollingList(_panel, static_cast<int>(menuCardPadding));
    QWidget* list = scroll->widget();
    buildRows(list, false);

    const double contentHeight = menuRowHeight * static_cast<double>(_actions.size()) + 2 * menuCardPadding;
    const int height = static_cast<int>(std::min(contentHeight, placement.maxHeight));
    // At least 200 wide and at most menuCardMaxWidth. The size hint is useful only now that the
    // rows are in the list.
    const int width = static_cast<int>(std::min(menuCardMaxWidth, std::max(200.0, double(list->sizeHint().width()))));
    // When the right side is given, the panel's own width is subtracted too: an overlay 1000 wide,
    // a right distance of 100 and a card 200 wide give x = 700, so the card's right edge lies at
    // 900. The y below works the same way with the height.
    const int x = placement.left ? static_cast<int>(*placement.left)
                                 : static_cast<int>(this->width() - *placement.right - width);
    const int y = placement.top ? static_cast<int>(*placement.top)
                                : static_cast<int>(this->height() - *placement.bottom - height);
    _panel->setGeometry(x, y, width, height);
    scroll->setGeometry(_panel->rect());
}

// The title belongs to the scrolled list, so it moves with the rows when the sheet is too short
// for them.
void MenuOverlay::placeSheet(const QString& title) {
    _sheet = true;
    _panel = new MenuPanel(this, *_theme, 28, true);
    _panel->setObjectName(QStringLiteral("menuSheet"));
    QScrollArea* scroll = scrollingList(_panel, 16);
    QWidget* list = scroll->widget();
    auto* listLayout = static_cast<QVBoxLayout*>(list->layout());
    auto* heading = new QLabel(title, list);
    heading->setObjectName(QStringLiteral("menuSheetTitle"));
    heading->setFont(uiFont(22, 800));
    heading->setStyleSheet(QStringLiteral("color: %1; padding: 8px 24px 12px 24px;").arg(_theme->text.name()));
    listLayout->addWidget(heading);
    buildRows(list, true);

    const double contentHeight = list->sizeHint().height();
    // A window 1000 wide and 800 high allows a sheet up to 450 high and 640 wide, centred at x =
    // 180 on the bottom edge; longer lists scroll.
    const int height = static_cast<int>(std::min(contentHeight, sheetHeightShare * this->height()));
    const int width = static_cast<int>(std::min<double>(sheetMaxWidth, this->width()));
    _panel->setGeometry((this->width() - width) / 2, this->height() - height, width, height);
    scroll->setGeometry(_panel->rect());
}

void MenuOverlay::finish(int chosen) {
    // Only the first answer counts, so `closed` is emitted at most once, even if a second press or
    // key arrives.
    if (_finished) return;
    _finished = true;
    // Hidden before the signal, so whatever resumes on `closed` no longer finds this overlay
    // through shownOver.
    hide();
    emit closed(chosen);
}

bool MenuOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QVariant index = watched->property("menuIndex");
        if (index.isValid()) {
            const int i = index.toInt();
            if (i >= 0 && static_cast<size_t>(i) < _actions.size() && _actions[static_cast<size_t>(i)].enabled)
                finish(i);
            // The release is used up even on a disabled row, which therefore does nothing and
            // leaves the menu open.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MenuOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses that reach the overlay itself landed outside the rows; only those outside the panel dismiss.
    if (_panel == nullptr || !_panel->geometry().contains(event->position().toPoint())) finish(-1);
    // Accepted in every case, so that the press does not go on to the window underneath.
    event->accept();
}

void MenuOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) finish(-1);
    // All keys stop here, not just Escape, which keeps the window from acting on them while the
    // menu has the focus.
    event->accept();
}

void MenuOverlay::paintEvent(QPaintEvent*) {
    // Only the sheet dims the window, with black at 82 of 255, about a third; behind a card it
    // stays clear.
    if (!_sheet) return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

// The actions are held by the coroutine itself, so the chosen one can still run after the overlay
// is gone. A given theme must outlive the menu.
QCoro::Task<void> showOskelMenu(std::vector<MenuAction> actions, QPointer<QWidget> anchor, QWidget* context,
                                MenuCorner corner, QString title, const ThemeColors* theme) {
    if (context == nullptr) co_return;
    QWidget* window = context->window();
    const bool sheet = LastInput::instance().kind() == PointerKind::touch;
    // A card needs a visible anchor inside this same window, since its position is mapped to the
    // window below; a sheet needs no anchor.
    if (!sheet && (!anchor || !anchor->isVisible() || anchor->window() != window)) co_return;
    QPointer<MenuOverlay> overlay = new MenuOverlay(window, actions, theme ? *theme : OskelTheme::light());
    if (sheet) {
        overlay->placeSheet(title);
    } else {
        const QRectF box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        overlay->placeAnchored(placeAnchoredMenu(box, window->size(), corner, static_cast<int>(actions.size())));
    }
    overlay->show();
    overlay->raise();
    overlay->setFocus();
    const int chosen = co_await qCoro(overlay.data(), &MenuOverlay::closed);
    // Deleted later and not at once, because finish may still be running when its signal resumes
    // this coroutine. The pointer is checked as the window owns the overlay and may have deleted
    // it.
    if (overlay) overlay->deleteLater();
    // A dismissal arrives as -1 and fails the first test, so nothing runs; an action without a
    // handler is skipped too.
    if (chosen >= 0 && static_cast<size_t>(chosen) < actions.size() && actions[static_cast<size_t>(chosen)].onSelected)
        actions[static_cast<size_t>(chosen)].onSelected();
}

}  // namespace oskel
