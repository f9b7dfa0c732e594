/*
 * Builds the floating toolbar for a selection and works out its size and place. The constructor
 * turns a SelectionHudModel into one row of icon buttons, choosing them by the kinds and numbers
 * of selected cards and connectors. Clicks run the model's callbacks, for marks by way of a menu;
 * the toolbar changes no card itself. The row sits in a scroll area, so it can be wider than the
 * space it gets. Callers take naturalWidth, cap it and then place the toolbar. A button's tooltip
 * is also its name: lookup and view-only disabling both match on it.
 */
#include "ui/screen/selection_hud.hpp"

#include "ui/dialogs/emoji_mark_picker.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

#include "ui/chrome/card_source.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/menus.hpp"

namespace oskel {

// One selected card that passes this test is enough for the Mark button to appear.
bool canCarryMark(const OskelCard& card) {
    return card->kind != CardKind::ink && card->kind != CardKind::shape && card->kind != CardKind::board;
}

// The smallest of the row's own width, the fixed maximum and the screen less both side margins. A
// screen narrower than the two margins gives 0, not a negative width.
int selectionHudWidth(int natural, int screenWidth) {
    return std::max(0, std::min({natural, kHudMaxWidth, screenWidth - 2 * kHudSideMargin}));
}

// Prefers the place above the selection, goes below it if that would cross top, and finally keeps
// the toolbar on the screen. If the gap were 10, a toolbar 50 high with top 84 and a selection
// from 120 to 200 would want 60, which is too high, so it would go to 210.
QRect placeSelectionHud(QSize hud, QSize screen, QPointF anchor, double bottom, double top, double margin) {
    double y = anchor.y() - hud.height() - kHudGap;
    if (y < top) y = bottom + kHudGap;
    // std::clamp needs its lower bound not to exceed the upper one. The max ensures that on a
    // screen too short for the toolbar, where top then wins. The line for x does the same with the
    // side margin.
    y = std::clamp(y, top, std::max(top, screen.height() - hud.height() - margin));
    double x = anchor.x() - hud.width() / 2.0;
    x = std::clamp(x, double(kHudSideMargin), std::max(double(kHudSideMargin), double(screen.width() - hud.width() - kHudSideMargin)));
    return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), hud.width(), hud.height());
}

namespace {

/// A 36-pixel icon button that paints itself.
class HudButton : public QAbstractButton {
public:
    // The theme is kept as a pointer, so it must outlive the button.
    HudButton(QString tooltip, std::function<void(QPainter&, QRectF, QColor)> paint, const ThemeColors& theme,
              QWidget* parent)
        : QAbstractButton(parent), _paint(std::move(paint)), _theme(&theme) {
        setObjectName(QStringLiteral("hudButton"));
        setToolTip(tooltip);
        // The text is not painted; it gives the button a name for assistive tools.
        setText(tooltip);
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button when the pointer enters or leaves, which the highlight in
        // paintEvent relies on.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.38);
        if (isEnabled() && (isDown() || underMouse())) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(_theme->text, isDown() ? 0.1 : 0.05));
            p.drawRoundedRect(QRectF(rect()), 10, 10);
        }
        // The picture comes last, over the highlight, and still under the lowered opacity of a
        // disabled button. The painter is not used afterwards, so a picture may shift or turn it
        // without restoring it.
        _paint(p, QRectF(rect()), _theme->text);
    }

private:
    std::function<void(QPainter&, QRectF, QColor)> _paint;
    const ThemeColors* _theme;
};

// Adapts a Figure to the paint function a button wants: a 20 by 20 square in the middle, which in
// a 36-pixel button runs from 8 to 28.
std::function<void(QPainter&, QRectF, QColor)> figure(Figure f) {
    return [f](QPainter& p, QRectF box, QColor color) {
        paintFigure(p, f, QRectF(box.center() - QPointF(10, 10), QSizeF(20, 20)), color);
    };
}

}  // namespace

// The same entries in the same order as showMarkMenu builds from its own list of keys. A mark
// added to one must be added to the other.
std::vector<QString> SelectionHud::markMenuLabels() {
    std::vector<QString> labels{QStringLiteral("Accent dot")};
    for (const char* key : {"question", "alert", "star", "check", "flag", "idea", "clock"}) labels.push_back(markLabel(key));
    labels.push_back(QStringLiteral("Emoji…"));
    labels.push_back(QStringLiteral("No mark"));
    return labels;
}

// The model is moved into _model first, and everything below reads it from there. Some buttons
// copy their callback now, others look it up in _model at the click.
SelectionHud::SelectionHud(SelectionHudModel model, const ThemeColors& theme, QWidget* parent)
    : QWidget(parent), _model(std::move(model)), _theme(&theme) {
    setObjectName(QStringLiteral("selectionHud"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ChromePanel(this);
    panel->setTheme(theme);
    outer->addWidget(panel);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(6, 4, 6, 4);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    _row = new QWidget;
    auto* row = new QHBoxLayout(_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    const SelectionHudModel& m = _model;
    const std::size_t C = m.cards.size(), E = m.edges.size();
    // Adds one button to the end of the row, so the order of the calls is the order on screen. An
    // empty run is allowed, and the button is returned for further setup.
    auto add = [&](const QString& tooltip, std::function<void(QPainter&, QRectF, QColor)> paint, std::function<void()> run) {
        auto* button = new HudButton(tooltip, std::move(paint), theme, _row);
        connect(button, &QAbstractButton::clicked, this, [run] {
            if (run) run();
        });
        row->addWidget(button);
        return button;
    };
    // True for an empty list as well, which is why the uses below also ask for at least one card.
    auto every = [&](CardKind kind) {
        return std::all_of(m.cards.begin(), m.cards.end(), [kind](const OskelCard& c) { return c->kind == kind; });
    };
    if (C >= 1) {
        for (const auto& [name, colour] : cardColorTable()) {
            const QColor swatch = colour;
            const std::string chosen = name.toStdString();
            // The colour and its name are copied for each button, as both lambdas run long after
            // the loop. The dot is 16 across, so 26 pixels of width are enough.
            add(name, [swatch](QPainter& p, QRectF box, QColor) {
                p.setPen(Qt::NoPen);
                p.setBrush(swatch);
                p.drawEllipse(box.center(), 8.0, 8.0);
            }, [this, chosen] { if (_model.onColor) _model.onColor(chosen); })->setFixedWidth(26);
        }
    }
    if (std::any_of(m.cards.begin(), m.cards.end(), canCarryMark)) {
        QAbstractButton* mark = add(QStringLiteral("Mark"), figure(Figure::bookmark), {});
        // The menu opens at the button, which exists only after add returns, so the click is
        // connected here and add gets no action.
        connect(mark, &QAbstractButton::clicked, this, [this, mark] { showMarkMenu(mark); });
    }
    if (C >= 2) add(QStringLiteral("Group"), figure(Figure::group), m.onGroup);
    auto convert = [this](CardKind kind) { return [this, kind] { if (_model.onConvert) _model.onConvert(kind); }; };
    // Conversions are offered only when the cards are all of one fitting kind and no connector is
    // selected with them.
    if (C >= 1 && E == 0 && every(CardKind::note))
        add(QStringLiteral("Turn into checklist"), figure(Figure::checklist), convert(CardKind::task));
    if (C >= 1 && E == 0 && every(CardKind::task))
        add(QStringLiteral("Turn into note"), figure(Figure::notes), convert(CardKind::note));
    if (C == 1 && E == 0 && m.cards[0]->kind == CardKind::frame)
        add(QStringLiteral("Turn into board"), figure(Figure::spaceDashboard), convert(CardKind::board));
    if (C >= 1) add(QStringLiteral("Bring to front"), figure(Figure::flipToFront), m.onBringToFront);
    const bool anyBoard = std::any_of(m.cards.begin(), m.cards.end(), [](const OskelCard& c) { return c->kind == CardKind::board; });
    // A single board among the cards removes Duplicate, even when the model offers it.
    if (C >= 1 && m.onDuplicate && !anyBoard) add(QStringLiteral("Duplicate"), figure(Figure::duplicate), m.onDuplicate);
    if (C >= 1 && m.onCopy) add(QStringLiteral("Copy"), figure(Figure::copy), m.onCopy);
    if (C == 2 && E == 0) add(QStringLiteral("Connect"), figure(Figure::connect), m.onConnect);
    if (E >= 1) {
        auto route = [this](EdgeLine line) { return [this, line] { if (_model.onRoute) _model.onRoute(line); }; };
        add(QStringLiteral("Curved"), figure(Figure::curve), route(EdgeLine::curve));
        add(QStringLiteral("Straight"), figure(Figure::straight), route(EdgeLine::straight));
        add(QStringLiteral("Elbow"), figure(Figure::elbow), route(EdgeLine::elbow));
        auto arrow = [this](EdgeArrow a) { return [this, a] { if (_model.onArrow) _model.onArrow(a); }; };
        const bool anyHead =
            std::any_of(m.edges.begin(), m.edges.end(), [](const OskelEdge& e) { return e->arrow == EdgeArrow::end; });
        // One connector with an arrowhead is enough to offer reversing and removing. Showing an
        // arrowhead is offered only when none has one.
        if (anyHead) {
            add(QStringLiteral("Reverse direction"), figure(Figure::swap), m.onReverse);
            add(QStringLiteral("No arrowhead"), figure(Figure::arrowOff), arrow(EdgeArrow::none));
        } else {
            add(QStringLiteral("Show arrowhead"), figure(Figure::arrow), arrow(EdgeArrow::end));
        }
        add(QStringLiteral("Label this connector"), figure(Figure::label), m.onLabel);
        for (const OffBoardEnd& end : m.offBoardEnds) {
            const double angle = end.angle;
            add(QStringLiteral("Go to ") + end.label, [angle](QPainter& p, QRectF box, QColor color) {
                // The chevron is drawn around the origin, so the painter is first moved to the
                // button's centre and then turned. The angle is in radians and Qt wants degrees:
                // half of pi becomes 90.
                p.translate(box.center());
                p.rotate(angle * 180 / M_PI);
                paintFigure(p, Figure::chevron, QRectF(-10, -10, 20, 20), color);
            }, end.onGo);
        }
    }
    add(QStringLiteral("Delete"), figure(Figure::deleteBin), m.onDelete);
    if (m.readOnly) {
        // Copying and going to a connector's far end change nothing; the rest would.
        for (QAbstractButton* button : _row->findChildren<QAbstractButton*>(QStringLiteral("hudButton"))) {
            const QString label = button->toolTip();
            if (label == QStringLiteral("Copy") || label.startsWith(QStringLiteral("Go to "))) continue;
            button->setEnabled(false);
            button->setCursor(Qt::ArrowCursor);
        }
    }

    // The row is filled before it is handed over, because the scroll area is not resizable and
    // gives the row the size its layout asks for at this point.
    scroll->setWidget(_row);
    scroll->setWidgetResizable(false);
    scroll->setFixedHeight(_row->sizeHint().height() + 2);
    panelLayout->addWidget(scroll);
    // The 8 is the panel's top and bottom margin of 4 each. A row of 36-pixel buttons gives 36 + 2
    // + 8 = 46.
    setFixedHeight(_row->sizeHint().height() + 2 + 8);
}

// Adds the same 2 spare pixels and the panel's side margins of 6 each. Three plain buttons take 3
// * 36 + 2 * 2 = 112, so the result is 126.
int SelectionHud::naturalWidth() const { return _row->sizeHint().width() + 2 + 12; }

std::vector<QString> SelectionHud::buttonLabels() const {
    std::vector<QString> labels;
    for (QAbstractButton* b : _row->findChildren<QAbstractButton*>(QStringLiteral("hudButton"))) labels.push_back(b->toolTip());
    return labels;
}

// Returns the first button with exactly this tooltip, or null when the current selection offers
// none.
QAbstractButton* SelectionHud::button(const QString& label) const {
    for (QAbstractButton* b : _row->findChildren<QAbstractButton*>(QStringLiteral("hudButton")))
        if (b->toolTip() == label) return b;
    return nullptr;
}

// The menu can stay open while the toolbar is rebuilt, so the entries carry copies of the model's
// callbacks and do not reach back through this.
void SelectionHud::showMarkMenu(QWidget* anchor) {
    auto mark = [this](std::optional<std::string> key) {
        return [onMark = _model.onMark, key] {
            if (onMark) onMark(key);
        };
    };
    // Icons of the marks, as the menu shows them.
    const QString icons[] = {QStringLiteral("?"), QStringLiteral("!"), QStringLiteral("★"), QStringLiteral("✓"),
                             QStringLiteral("⚑"), QStringLiteral("✱"), QStringLiteral("◷")};
    // Matched by position with the icons above, so both lists need the same length and order.
    const char* keys[] = {"question", "alert", "star", "check", "flag", "idea", "clock"};
    std::vector<MenuAction> actions{{QStringLiteral("●"), QStringLiteral("Accent dot"), mark("dot"), {}, true}};
    for (std::size_t i = 0; i < std::size(keys); ++i) actions.push_back({icons[i], markLabel(keys[i]), mark(keys[i]), {}, true});
    QPointer<SelectionHud> self = this;
    actions.push_back({QStringLiteral("☺"), QStringLiteral("Emoji…"),
                       [self, onMark = _model.onMark, theme = _theme] {
                           if (!self) return;
                           // A coroutine lambda without captures: its arguments are copied into
                           // the coroutine's frame and outlive the lambda object, which is gone by
                           // the end of this statement.
                           [](QPointer<SelectionHud> hud, std::function<void(std::optional<std::string>)> apply,
                              const ThemeColors* colours) -> QCoro::Task<void> {
                               auto picking = pickEmojiMark(hud ? hud->window() : nullptr, colours);
                               const std::optional<QString> emoji = co_await std::move(picking);
                               // Only the copied callback is used after the wait, so a chosen
                               // emoji is applied even if the toolbar was replaced while the
                               // picker was open. No choice changes nothing.
                               if (emoji && apply) apply(emoji->toStdString());
                           }(self, onMark, theme);
                       },
                       {}, true});
    // Clearing has a callback of its own and does not go through onMark with an empty key.
    actions.push_back({QStringLiteral("⊘"), QStringLiteral("No mark"), [onClear = _model.onClearMark] {
                           if (onClear) onClear();
                       }, {}, true});
    showOskelMenu(std::move(actions), QPointer<QWidget>(anchor), window(), MenuCorner::topLeft, QStringLiteral("Mark"), _theme);
}

}  // namespace oskel
