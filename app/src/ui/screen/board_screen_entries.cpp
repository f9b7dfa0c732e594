// The board screen's card source: the dock, the radial source, and running what they hand over.
#include <QPointer>

#include <algorithm>
#include <vector>

#include "controller/oskel_controller.hpp"
#include "ui/cards/diagram_shapes.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/dialogs/diagram_picker.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {

// The control's callbacks capture the screen directly, which works because the screen is passed to
// it as parent. A resize reported by the control leads back to placeCardSource, and a picked entry
// goes to _runEntry without a point.
void BoardScreen::buildCardSource() {
    _cardSource = new CardSourceControl(_preference.dockMinimised, _textScale, *_theme, this);
    _cardSource->onEntry = [this](CardSourceEntry entry) { _runEntry(entry); };
    _cardSource->onResized = [this] { placeCardSource(); };
    _cardSource->onMinimisedChanged = [this](bool minimised) {
        _preference = _preference.copyWith(minimised);
        // The new state must reach the control before the layout below, because placeCardSource
        // picks the dock or the corner position from expanded().
        _cardSource->setMinimised(minimised);
        placeCardSource();
        // The owner may rebuild the screen from the callback: call a copy, and touch nothing after it.
        const auto onPreference = _onPreference;
        if (onPreference) onPreference(_preference);
    };
}

void BoardScreen::placeCardSource() {
    if (!_cardSource) return;
    const int W = width(), H = height();
    _cardSource->fitTo(W);
    // Up to the top bar's bottom, with a little room.
    _cardSource->setHeightRoom(H - 20 - (12 + 50 + 8));
    // Read only after the control has been given the width and the height room, so that the
    // geometry below uses a hint made for the present window.
    const QSize hint = _cardSource->sizeHint();
    if (_cardSource->expanded()) {
        // Centred between 200-pixel margins, at most as wide as the band needs.
        const int room = std::max(0, W - 400);
        // With W at 1000 the room is 600; a band needing 500 gets all of it and starts at x 200 +
        // (600 - 500) / 2 = 250. At 400 or less the room is 0, not negative.
        const int width = std::min(room, static_cast<int>(dockIntrinsicWidth(_textScale)));
        _cardSource->setGeometry(200 + (room - width) / 2, H - 20 - hint.height(), width, hint.height());
    } else {
        _cardSource->setGeometry(W - 18 - hint.width(), H - 20 - hint.height(), hint.width(), hint.height());
    }
    placeSelectionHud();
    if (_palette) {
        // 12 pixels from either side, 96 above the bottom, centred.
        const int height = _palette->sizeHint().height();
        _palette->setGeometry(12, H - 96 - height, std::max(0, W - 24), height);
    }
    stackFloatingTools();
}

// Raises the tools only when their order is wrong. Qt keeps child widgets in stacking order, last
// on top, so walking the list backwards reads the stack from the top.
void BoardScreen::stackFloatingTools() {
    // From the bottom up; the transient message stays above the floating tools.
    std::vector<QWidget*> order;
    for (QWidget* tool : {static_cast<QWidget*>(_cardSource), static_cast<QWidget*>(_hud), static_cast<QWidget*>(_palette)})
        if (tool) order.push_back(tool);
    if (_toast && _toast->isVisible()) order.push_back(_toast);
    // Already on top in that order when, from the top down, only they (and their shadows, just under
    // them) come before the first of them.
    std::size_t next = order.size();
    const QObjectList& children = this->children();
    for (auto it = children.rbegin(); it != children.rend() && next > 0; ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (!widget || widget->isWindow()) continue;
        // With source, hud and palette in the list, next starts at 3 and drops by one for each
        // tool met in turn from the top. Any foreign widget ends the walk with next above 0, and
        // so does a shadow whose panel is not listed.
        if (widget == order[next - 1]) {
            --next;
            continue;
        }
        const auto* shadow = dynamic_cast<const ChromeShadow*>(widget);
        if (!shadow || std::find(order.begin(), order.end(), shadow->panel()) == order.end()) break;
    }
    if (next == 0) return;
    // Each raise puts its widget above all siblings, so going from the bottom up leaves the last
    // one on top.
    for (QWidget* tool : order) tool->raise();
}

// With a point the entry is placed at once. Without one, a free-form board keeps it in
// _pendingEntry until tapBackground supplies the spot, while a grid board takes (0, 0), which
// placedInView leaves unchanged.
void BoardScreen::_runEntry(CardSourceEntry entry, std::optional<QPointF> point) {
    if (!_controller || refusedAsViewOnly()) return;
    const std::optional<OskelBoard>& board = _controller->board();
    const bool grid = board && (*board)->layout == BoardLayout::grid;
    if (entry == CardSourceEntry::diagram) {
        _pendingEntry.reset();
        _pendingShape.reset();
        if (!point && grid) point = QPointF(0, 0);
        _showDiagramPicker(point);
        return;
    }
    if (point) {
        _placeEntry(entry, *point);
    } else if (!grid) {
        _pendingEntry = entry;
        // tapBackground looks at the pending shape first, so one left over would take the tap
        // meant for this entry.
        _pendingShape.reset();
        _prompt = "Tap the board to place a " + entryLabel(entry).toLower().toStdString() + ".";
        _controller->showMessage(*_prompt);
    } else {
        _placeEntry(entry, QPointF(0, 0));
    }
}

// The kept text identifies which message to withdraw. Without a prompt nothing is withdrawn, so
// calling this twice does no harm.
void BoardScreen::withdrawPrompt() {
    if (_prompt && _controller) _controller->withdrawMessage(*_prompt);
    _prompt.reset();
}

void BoardScreen::_placeEntry(CardSourceEntry entry, QPointF point) {
    // The entry came in by value, so clearing the field is fine even when tapBackground passed its
    // contents.
    _pendingEntry.reset();
    // Once placed, the request to tap the board has been answered.
    withdrawPrompt();
    if (entry == CardSourceEntry::diagram) {
        _showDiagramPicker(point);
        return;
    }
    if (entry == CardSourceEntry::sketch) {
        _enterPen();
        return;
    }
    _addCardAt(entryKind(entry).value_or(CardKind::shape), point);
}

QCoro::Task<void> BoardScreen::_showDiagramPicker(std::optional<QPointF> point) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    auto picking = showDiagramPicker(this, controller->newEdgeLine(), !controller->selectedEdges().empty(), _theme);
    const std::optional<DiagramChoice> choice = co_await std::move(picking);
    // The screen or the controller may be destroyed while the picker is open, hence the guarded
    // pointers; a picker closed without a choice changes nothing.
    if (!self || !controller || !choice) co_return;
    if (const auto* shape = std::get_if<ShapeChoice>(&*choice)) {
        // Set before either branch: _placeShape reads the shape from this field, and so does a
        // later tap when no point was given.
        self->_pendingShape = shape->shape;
        self->_leavePen();
        self->refresh();
        if (!point) {
            self->_prompt = "Tap the board to place it.";
            controller->showMessage(*self->_prompt);
        }
        else self->_placeShape(*point);
    } else if (const auto* route = std::get_if<RouteChoice>(&*choice)) {
        controller->setSelectedRoute(route->route);
        controller->showMessage("New connectors will use this route.");
    }
}

// Moves a card's top-left corner so that the whole card fits the free part of the view. The
// margins are screen pixels, so they are converted to board coordinates before being compared with
// the card's size.
QPointF BoardScreen::placedInView(QPointF point, QSizeF size) const {
    const std::optional<OskelBoard>& board = _controller ? _controller->board() : std::nullopt;
    if (!board || (*board)->layout == BoardLayout::grid) return point;
    // Below the top bar, above the dock, a little in from the sides.
    constexpr double side = 12, top = 12 + 50 + 12;
    double bottom = side;
    // In a screen 800 high with the card source starting at 700, bottom becomes 108, so cards end
    // at 692, 8 pixels above it.
    if (_cardSource && _cardSource->isVisible()) bottom = std::max(bottom, height() - _cardSource->geometry().top() + 8.0);
    const Viewport& viewport = _canvas->viewport();
    const QPointF from = viewport.toWorld(QPointF(side, top));
    const QPointF to = viewport.toWorld(QPointF(width() - side, height() - bottom));
    const auto within = [](double at, double length, double low, double high) {
        // With low 0 and high 100, a length of 30 at 90 moves to 70. A length of 150 gives -50,
        // which the outer max lifts to 0, so an oversized card keeps its top-left corner in view.
        return std::max(low, std::min(at, high - length));
    };
    return {within(point.x(), size.width(), from.x(), to.x()), within(point.y(), size.height(), from.y(), to.y())};
}

// Adds a plain shape card, then rewrites it with the chosen shape, its default size and an empty
// title. This relies on addCard leaving the new card as the sole selection.
void BoardScreen::_placeShape(QPointF point) {
    if (!_pendingShape || !_controller) return;
    const std::string shape = *_pendingShape;
    if (_controller->board()) {
        point = placedInView(point, shapeDefaultSize(shape));
        _controller->addCard(CardKind::shape, point.x(), point.y());
        if (_controller->selection().size() == 1) {
            const OskelCard& added = _controller->currentCard(*_controller->selection().begin());
            const QSizeF size = shapeDefaultSize(shape);
            CardChanges changes;
            changes.shape = shape;
            changes.w = size.width();
            changes.h = size.height();
            changes.title = std::string();
            _controller->updateCard(added.copyWith(changes));
        }
    }
    withdrawPrompt();
    _pendingShape.reset();
    refresh();
}

void BoardScreen::_addCardAt(CardKind kind, QPointF point) {
    if (!_controller) return;
    point = placedInView(point, QSizeF(cardDefaults(kind).w, cardDefaults(kind).h));
    if (kind == CardKind::board) {
        // The lambda captures nothing because its closure is gone after this statement, while
        // parameters live on in the coroutine. Nobody awaits the task, so failures are caught and
        // shown inside it.
        [](QPointer<OskelController> controller, double x, double y) -> QCoro::Task<void> {
            try {
                co_await controller->createBoard(x, y);
            } catch (const std::exception& error) {
                if (controller) controller->showMessage(std::string("Could not create the board: ") + error.what());
            }
        }(_controller, point.x(), point.y());
        return;
    }
    _controller->addCard(kind, point.x(), point.y());
    if (kind == CardKind::media) _attachMedia();
}

// A waiting shape comes before a waiting entry, and either one uses up the tap. Otherwise the
// result tells whether a connector was selected; that call takes canvas coordinates, whereas
// placing needs board coordinates.
bool BoardScreen::tapBackground(QPointF canvasPoint, Qt::KeyboardModifiers modifiers) {
    if (_pendingShape) {
        _placeShape(_canvas->viewport().toWorld(canvasPoint));
        return true;
    }
    if (_pendingEntry) {
        _placeEntry(*_pendingEntry, _canvas->viewport().toWorld(canvasPoint));
        return true;
    }
    return _canvas->selectEdgeAt(canvasPoint, modifiers);
}

QCoro::Task<void> BoardScreen::_summon(QPointF canvasPoint) {
    QPointer<BoardScreen> self = this;
    if (!_controller || !_controller->board() || refusedAsViewOnly()) co_return;
    // Worked out before the wait, so the card lands where the user pointed even if the view moves
    // while the radial source is open.
    const QPointF boardPoint = _canvas->viewport().toWorld(canvasPoint);
    if (_pendingShape) {
        _placeShape(boardPoint);
        co_return;
    }
    // The arms keep off the window's edges and the top bar.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    // Margins are measured from the window's edges, so the screen's own offset is added. A screen
    // filling the window gives 8 left, 70 top, 8 right and 8 bottom.
    const QMargins keepClear(origin.x() + 8, origin.y() + 12 + 50 + 8, window()->width() - origin.x() - width() + 8,
                             window()->height() - origin.y() - height() + 8);
    QPointer<RadialCardSource> source =
        new RadialCardSource(window(), _canvas->mapTo(window(), canvasPoint), *_theme, keepClear);
    source->open();
    LayerClosed closed{QPointer<OverlayLayer>(source.data())};
    const int chosen = co_await closed;
    // The layer's result is an index into cardSourceEntries(); a value outside that list means
    // nothing was picked.
    if (!self || chosen < 0 || chosen >= static_cast<int>(cardSourceEntries().size())) co_return;
    self->_runEntry(cardSourceEntries()[static_cast<std::size_t>(chosen)], boardPoint);
}

}  // namespace oskel
