// The board screen's top bar: its buttons, the zoom controls, the colours of the chrome, and the
// trail of boards with its hidden crumbs.
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "controller/oskel_controller.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/emblem.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/scroll_bars.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {

namespace {

// Gives the zoom controls one size and face. `NoFocus` keeps a click on a zoom button from taking
// the keyboard away from the field that has it, so zooming in the middle of typing does not move
// the focus.
QToolButton* iconButton(const QString& text, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setFont(uiFont(18, 600));
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Draws four corner brackets on a transparent 36 by 36 pixmap, each made of two 5-pixel strokes
// that start at the corner and point inward. The colour is baked into the pixels, so a change of
// theme needs a new icon.
QIcon fitIcon(QColor color) {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double a = 10, b = 26, c = 5;
    for (QPointF corner : {QPointF(a, a), QPointF(b, a), QPointF(a, b), QPointF(b, b)}) {
        // The signs turn the strokes inward: for the corner (26, 10) dx is -5 and dy is 5, giving
        // lines to (21, 10) and (26, 15). The exact comparison with `a` holds because the corner's
        // coordinates are copies of `a` and `b`.
        const double dx = corner.x() == a ? c : -c, dy = corner.y() == a ? c : -c;
        p.drawLine(corner, corner + QPointF(dx, 0));
        p.drawLine(corner, corner + QPointF(0, dy));
    }
    return QIcon(pixmap);
}

}  // namespace

// Makes the panels, labels and trail widgets that `setTheme`, `rebuildTrail` and `showCrumbsFrom`
// use without a null check, so it has to run before any of them. The trail's row is left empty
// here; `rebuildTrail` fills it. Most colours wait for `setTheme`.
void BoardScreen::buildTopBar() {
    _menuButton = new ChromePanel(this);
    _menuButton->setToolTip(QStringLiteral("Oskel menu"));
    _menuButton->setInk(true);
    auto* menuLayout = new QHBoxLayout(_menuButton);
    menuLayout->setContentsMargins(14, 0, 14, 0);
    _emblem = new OskelEmblem(25, _theme->page, _menuButton);
    menuLayout->addWidget(_emblem);
    // The returned task is dropped on purpose: a QCoro task starts running when it is called and
    // goes on after its handle is gone. The account button's handler relies on the same.
    _menuButton->onTap = [this] { showAppMenu(); };

    _explorerButton = new ChromePanel(this);
    _explorerButton->setToolTip(QStringLiteral("Your boards — the whole tree"));
    _explorerButton->setInk(true);
    auto* explorerLayout = new QHBoxLayout(_explorerButton);
    explorerLayout->setContentsMargins(14, 0, 14, 0);
    explorerLayout->setSpacing(7);
    _explorerIcon = new QLabel(_explorerButton);
    _explorerIcon->setObjectName(QStringLiteral("explorerIcon"));
    // Its picture, in the text colour, is drawn by setTheme, which the constructor calls.
    explorerLayout->addWidget(_explorerIcon);
    _explorerLabel = new QLabel(QStringLiteral("Your boards"), _explorerButton);
    _explorerLabel->setFont(uiFont(14, 700));
    explorerLayout->addWidget(_explorerLabel);

    _explorerLabel->setObjectName(QStringLiteral("explorerLabel"));
    _explorerButton->onTap = [this] {
        // `_controller` is a `QPointer`, which turns null when the controller is destroyed, so a
        // late tap does nothing.
        if (_controller) showBoardExplorer(this, _controller, _theme);
    };

    _trail = new ChromePanel(this);
    auto* trailLayout = new QHBoxLayout(_trail);
    trailLayout->setContentsMargins(10, 0, 12, 0);
    trailLayout->setSpacing(4);
    _trailScroll = new QScrollArea(_trail);
    _trailScroll->setObjectName(QStringLiteral("trailScroll"));
    _trailScroll->setFrameShape(QFrame::NoFrame);
    _trailScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _trailScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the scroll area stretch the row to the viewport while there is room. Once the crumbs
    // need more than that, the row keeps its minimum width and the scroll range grows, which
    // triggers the scroll to the end below.
    _trailScroll->setWidgetResizable(true);
    _trailScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // Its size hint reads a line height: in a face the chrome loads anyway, not one of its own.
    _trailScroll->setFont(uiFont(12, 700));
    // Made without a parent because `setWidget` below hands its ownership to the scroll area.
    _trailRow = new QWidget;
    _trailRow->setObjectName(QStringLiteral("trailRow"));
    auto* rowLayout = new QHBoxLayout(_trailRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    _trailScroll->setWidget(_trailRow);
    // A child of the panel and not of the row, so it neither scrolls away with the crumbs nor is
    // deleted when `rebuildTrail` empties the row. Its width is therefore not part of what
    // `trailRowWidth` returns.
    _trailElision = new QPushButton(QStringLiteral("…"), _trail);
    _trailElision->setObjectName(QStringLiteral("trailElision"));
    _trailElision->setFlat(true);
    _trailElision->setFont(uiFont(14, 700));
    _trailElision->setCursor(Qt::PointingHandCursor);
    _trailElision->setToolTip(QStringLiteral("Boards further up the trail"));
    _trailElision->hide();
    connect(_trailElision, &QPushButton::clicked, this, [this] { showHiddenCrumbs(); });
    trailLayout->addWidget(_trailElision);
    // Anchored at its end: the open board's crumb stays in view.
    connect(_trailScroll->horizontalScrollBar(), &QScrollBar::rangeChanged, _trailScroll,
            [this](int, int max) { _trailScroll->horizontalScrollBar()->setValue(max); });
    // The stretch of 1 gives the crumbs the width left over by the elision and the save indicator,
    // which stay outside the scrolled part.
    trailLayout->addWidget(_trailScroll, 1);
    _saveIndicator = new SaveIndicator(_trail);
    _saveIndicator->setObjectName(QStringLiteral("saveIndicator"));
    trailLayout->addWidget(_saveIndicator);

    _accountButton = new ChromePanel(this);
    _accountButton->setToolTip(QStringLiteral("Account"));
    _accountButton->onTap = [this] { _showAccountMenu(); };
    _accountButton->setInk(true);
    auto* accountLayout = new QHBoxLayout(_accountButton);
    accountLayout->setContentsMargins(10, 0, 10, 0);
    accountLayout->setSpacing(0);
    _avatar = new AccountAvatar(_accountButton);
    _avatar->setIcon(accountIconFor(false, false));
    accountLayout->addWidget(_avatar);
    accountLayout->addSpacing(8);
    _accountLabel = new QLabel(_accountButton);
    _accountLabel->setObjectName(QStringLiteral("accountLabel"));
    _accountLabel->setFont(uiFont(14, 700));
    _accountLabel->setMaximumWidth(accountLabelMaxWidth);
    // A `QLabel` cuts off text that is too wide without an ellipsis, so the text is elided
    // beforehand, in the label's own font and to the same limit as its maximum width.
    _accountLabel->setText(QFontMetrics(_accountLabel->font())
                               .elidedText(QStringLiteral("This device"), Qt::ElideRight, accountLabelMaxWidth));
    accountLayout->addWidget(_accountLabel);
    accountLayout->addSpacing(2);
    auto* expand = new QLabel(QStringLiteral("▾"), _accountButton);
    expand->setObjectName(QStringLiteral("accountExpand"));
    expand->setFont(uiFontNaming(18, 400));
    accountLayout->addWidget(expand);
}

void BoardScreen::buildZoomControls() {
    _zoom = new ChromePanel(this);
    auto* layout = new QHBoxLayout(_zoom);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    auto* out = iconButton(QStringLiteral("−"), QStringLiteral("Zoom out"), _zoom);
    auto* in = iconButton(QStringLiteral("+"), QStringLiteral("Zoom in"), _zoom);
    auto* fit = iconButton(QString(), QStringLiteral("Fit to screen"), _zoom);
    out->setObjectName(QStringLiteral("zoomOut"));
    in->setObjectName(QStringLiteral("zoomIn"));
    fit->setObjectName(QStringLiteral("zoomFit"));
    // Its icon is drawn by setTheme, in the text colour.
    fit->setIconSize(QSize(30, 30));
    _zoomText = new QLabel(_zoom);
    _zoomText->setObjectName(QStringLiteral("zoomPercent"));
    _zoomText->setFont(uiFont(12, 700));
    _zoomText->setAlignment(Qt::AlignCenter);
    // Percentages narrower than 44 pixels all take the same room, so the buttons to the right stay
    // put as the number of digits changes.
    _zoomText->setMinimumWidth(44);
    _zoomText->setCursor(Qt::PointingHandCursor);
    _zoomText->setToolTip(QStringLiteral("Zoom to 100%"));
    layout->addWidget(out);
    layout->addWidget(_zoomText);
    layout->addWidget(in);
    layout->addWidget(fit);
    _zoomOut = out;
    _zoomIn = in;
    _fit = fit;
    connect(out, &QToolButton::clicked, this, [this] { _canvas->zoomBy(kZoomOutFactor); });
    connect(in, &QToolButton::clicked, this, [this] { _canvas->zoomBy(kZoomInFactor); });
    connect(fit, &QToolButton::clicked, this, [this] { _canvas->fitAll(); });
    // The percentage is a plain label with no click of its own, so the panel takes the tap. The
    // handler receives no position: it reads the cursor's, maps it from the screen to the panel
    // and then to the label, and ignores taps that fall outside the label, such as on the panel's
    // margins.
    _zoom->onTap = [this] {
        const QPoint at = _zoomText->mapFrom(_zoom, _zoom->mapFromGlobal(QCursor::pos()));
        if (_zoomText->rect().contains(at)) _canvas->zoomToHundred();
    };
}

// Keeps a pointer to the theme, not a copy, so the object passed in has to outlive its use here.
// The canvas, the top bar, the zoom controls and the toast must exist by now; only the parts that
// come and go (the dock, the two notices, the selection's toolbar) are tested first.
void BoardScreen::setTheme(const ThemeColors& theme) {
    _theme = &theme;
    setPalette(OskelTheme::palette(theme));
    // Every scroll bar of the screen and of what opens over it: the pickers, the palette, the lists,
    // the note's toolbar.
    useScrollBarStyle(theme);
    _canvas->setTheme(theme);
    for (ChromePanel* panel : {_menuButton, _explorerButton, _trail, _accountButton, _zoom}) panel->setTheme(theme);
    _saveIndicator->setTheme(theme);
    if (_cardSource) _cardSource->setTheme(theme);
    // The crumbs are made again in the new colours; before the first refresh there are none.
    const bool crumbsMade = !_trailKey.empty();
    // `rebuildTrail` returns early when its key is unchanged, and a theme is not part of the key;
    // emptying it forces the rebuild. A built trail's key is never empty, since it starts with "r"
    // or "w", so an empty key means that no trail was made yet.
    _trailKey.clear();
    if (crumbsMade) rebuildTrail();
    _emblem->setCutout(theme.page);
    // Icons drawn in the text colour are drawn again in the new one.
    _explorerIcon->setPixmap(accountTreeIcon(theme.text));
    // The cast holds because `_fit`, declared as a plain `QWidget`, is set only from `iconButton`,
    // which makes a `QToolButton`.
    static_cast<QToolButton*>(_fit)->setIcon(fitIcon(theme.text));
    if (_startFailure) _startFailure->setTheme(theme);
    if (_unopenedNotice) _unopenedNotice->setTheme(theme);
    applyTooltipTheme(theme);
    // The zoom buttons draw no frame of the platform's on hover or focus: a soft fill of the text colour.
    for (QWidget* button : {_zoomOut, _zoomIn, _fit})
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                             " border-radius: 8px; }"
                                             " QToolButton:hover { background: rgba(%2, %3, %4, 15); }"
                                             " QToolButton:pressed { background: rgba(%2, %3, %4, 26); }")
                                  .arg(theme.text.name())
                                  .arg(theme.text.red())
                                  .arg(theme.text.green())
                                  .arg(theme.text.blue()));
    _toast->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 14px;")
                              .arg(theme.inverseSurface.name(), theme.onInverseSurface.name()));
    // The selection's toolbar is made again in the new colours.
    if (_controller && _hud) {
        updateSelectionHud();
        placeSelectionHud();
    }
    update();
}

void BoardScreen::rebuildTrail() {
    // Rebuilt only when the crumbs changed.
    const bool readOnly = viewOnly();
    // The key joins everything the trail shows: the access letter, then each crumb's id and title.
    // A writable trail of a "Home" and b "Plans" gives w, a, 0x1f, Home, 0x1e, b, 0x1f, Plans,
    // 0x1e. A rename, a move or a change of access thus alters it, and the separators keep an id
    // from running into its title.
    std::string key = readOnly ? "r" : "w";
    for (const BoardCrumb& crumb : _controller->crumbs()) key += crumb.id + '\x1f' + crumb.title + '\x1e';
    if (key == _trailKey) return;
    _trailKey = key;
    auto* layout = static_cast<QHBoxLayout*>(_trailRow->layout());
    // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
    // here. That leaves `_crumbWidgets` and `_viewOnlyMark` pointing at dead widgets, which is why
    // they are reset before anything else reads them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _crumbWidgets.clear();
    _viewOnlyMark = nullptr;
    _trailShownFrom = 0;
    _trailElision->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 6px; color: %1; }")
                                     .arg(_theme->text.name()));
    const auto& crumbs = _controller->crumbs();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        QLabel* before = nullptr;
        if (i > 0) {
            auto* chevron = new QLabel(QStringLiteral("›"), _trailRow);
            before = chevron;
            chevron->setObjectName(QStringLiteral("chevron"));
            chevron->setFont(uiFont(18, 400));
            chevron->setStyleSheet(QStringLiteral("color: %1;").arg(_theme->hint.name()));
            layout->addWidget(chevron);
            chevron->show();
        }
        // The last crumb stands for the open board: it is drawn heavier, and a click on it renames
        // the board, while a click on an earlier one opens that board.
        const bool last = i + 1 == crumbs.size();
        const QFont font = uiFont(14, last ? 800 : 500);
        auto* button = new QPushButton(_trailRow);
        button->setObjectName(QStringLiteral("crumb"));
        button->setFlat(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 8px; color: %1; }")
                                  .arg(_theme->text.name()));
        button->setMaximumWidth(crumbMaxWidth);
        // The 16 taken off is the style sheet's padding of 8 pixels on each side: the text gets at
        // most 204 of the 220 pixels. Change one and the other has to follow, or long titles are
        // cut without their ellipsis.
        button->setText(QFontMetrics(font).elidedText(QString::fromStdString(crumbs[i].title), Qt::ElideRight,
                                                      crumbMaxWidth - 16));
        const int index = static_cast<int>(i);
        // The index is looked up in the controller's crumbs at the time of the click. With the
        // screen as the connection's context, Qt drops the connection when the screen goes, so the
        // captured `this` needs no guard.
        connect(button, &QPushButton::clicked, this, [this, index, last] {
            if (!_controller) return;
            if (last) _editBoardTitle();
            else openOrSay(_controller, _controller->openCrumb(index));
        });
        layout->addWidget(button);
        // Shown now, not when the event loop next runs: the panel is sized from the row's hint, which
        // leaves hidden crumbs out.
        button->show();
        _crumbWidgets.emplace_back(button, before);
    }
    if (readOnly) {
        auto* mark = new QLabel(QString::fromUtf8(kViewOnlyLabel), _trailRow);
        mark->setObjectName(QStringLiteral("viewOnly"));
        mark->setToolTip(QString::fromUtf8(kViewOnlyMessage));
        mark->setFont(uiFont(12, 700));
        mark->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; border-radius: 9px; padding: 1px 7px;")
                                .arg(_theme->hint.name()));
        layout->addWidget(mark);
        mark->show();
        _viewOnlyMark = mark;
    }
    // Recomputes the row's layout now, not at the next layout event, so that a size hint read
    // right after this call already counts the new crumbs.
    layout->activate();
}

// Adds up size hints, not actual widths, so hidden crumbs can be measured and a caller may try any
// `from` without showing it. With crumbs of 80, 90 and 100, chevrons of 8 and spacing of 2, `from`
// 1 gives 8 + 90 + 8 + 100 plus three gaps, 212; `from` 0 gives 294.
int BoardScreen::trailRowWidth(std::size_t from) const {
    const int spacing = _trailRow->layout()->spacing();
    int width = 0, items = 0;
    auto add = [&](const QWidget* widget) {
        if (!widget) return;
        width += widget->sizeHint().width();
        ++items;
    };
    for (std::size_t i = from; i < _crumbWidgets.size(); ++i) {
        add(_crumbWidgets[i].second);
        add(_crumbWidgets[i].first);
    }
    // Counted whatever `from` is, because the mark stays visible when crumbs are left out.
    add(_viewOnlyMark);
    // The maximum keeps an empty row at 0, where items - 1 would take one gap off.
    return width + spacing * std::max(0, items - 1);
}

// Hides crumbs without deleting them, so the trail can widen again without a rebuild. With four
// crumbs and `from` 2, the first two and the chevron between them go, and the elision is followed
// by the third crumb's chevron. `_trailShownFrom` tells `showHiddenCrumbs` which ones to list.
void BoardScreen::showCrumbsFrom(std::size_t from) {
    _trailShownFrom = from;
    // The chevron before the first crumb shown stays, after the elision.
    for (std::size_t i = 0; i < _crumbWidgets.size(); ++i) {
        _crumbWidgets[i].first->setVisible(i >= from);
        if (_crumbWidgets[i].second) _crumbWidgets[i].second->setVisible(i >= from);
    }
    _trailElision->setVisible(from > 0);
    _trailRow->layout()->activate();
}

// Lists the crumbs before `_trailShownFrom`, from the top of the trail down, with their full
// titles. The second bound in the loop matters when the controller's crumbs have become fewer than
// when the trail was laid out.
void BoardScreen::showHiddenCrumbs() {
    if (!_controller) return;
    const auto& crumbs = _controller->crumbs();
    std::vector<MenuAction> actions;
    for (std::size_t i = 0; i < _trailShownFrom && i < crumbs.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuAction action;
        action.label = QString::fromStdString(crumbs[i].title);
        // The choice may come after the screen is destroyed, and no connection ends this callback
        // with it, so it holds a `QPointer` where the crumb buttons capture `this`.
        action.onSelected = [self = QPointer<BoardScreen>(this), index] {
            if (self && self->_controller) openOrSay(self->_controller, self->_controller->openCrumb(index));
        };
        actions.push_back(std::move(action));
    }
    if (actions.empty()) return;
    showOskelMenu(std::move(actions), QPointer<QWidget>(_trailElision), window(), MenuCorner::topLeft,
                  QStringLiteral("Boards"), _theme);
}

}  // namespace oskel
