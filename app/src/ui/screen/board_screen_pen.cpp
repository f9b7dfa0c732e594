// The board screen's connectors and pen: what the canvas hands over, the sketch palette, labels.
#include <QPointer>

#include "controller/oskel_controller.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {

// Connects the canvas to the controller. The lambdas hold a bare this, so the canvas must not call
// them once the screen is gone. Without a controller they fall back to harmless answers: nothing
// connected, a curved line, no stroke id, nothing erased.
void BoardScreen::installToolHooks(CanvasHooks& hooks) {
    hooks.connect = [this](const std::string& from, const std::string& to) {
        if (_controller) _controller->connect(from, to);
    };
    hooks.newEdgeLine = [this] { return _controller ? _controller->newEdgeLine() : EdgeLine::curve; };
    hooks.addStroke = [this](const std::vector<double>& points, const std::optional<std::string>& target) {
        if (!_controller) return std::optional<std::string>();
        // The pen is read when the stroke arrives, so a colour or width picked in the palette
        // counts from the next stroke on.
        const PenState& pen = _canvas->pen();
        return _controller->addStroke(points, pen.color, pen.highlighter, target, pen.width);
    };
    hooks.eraseStroke = [this](const std::string& id, QPointF at) {
        return _controller && _controller->eraseStrokeAt(id, at.x(), at.y());
    };
}

// If editing cannot be stopped, nothing has been changed yet and the board stays out of pen mode.
// Otherwise a waiting entry or shape is dropped, and the pen starts drawing, not erasing, with no
// card as its target.
void BoardScreen::_enterPen() {
    // In-place editing ends as it always does (tidied and saved), so the edited card shows no fields.
    if (!stopEditing()) return;
    _pendingEntry.reset();
    _pendingShape.reset();
    _canvas->setPenMode(true);
    _canvas->pen().erasing = false;
    _canvas->pen().card.reset();
    if (_controller) _controller->showMessage("Draw on the board. Done leaves the pen.");
    refresh();
}

// Only the eraser and the target card are reset. Colour, width and highlighter stay in the pen
// state for the next time.
void BoardScreen::_leavePen() {
    _canvas->setPenMode(false);
    _canvas->pen().erasing = false;
    _canvas->pen().card.reset();
    refresh();
}

// The card the palette works on. In pen mode it is the pen's target, whatever is selected;
// otherwise it is a selected ink card, provided it is the whole selection with no connector beside
// it. A target id no longer on the board gives nullopt.
std::optional<OskelCard> BoardScreen::paletteCard() const {
    if (!_controller || !_controller->board()) return std::nullopt;
    const OskelBoard& board = *_controller->board();
    if (_canvas->penMode()) {
        const std::optional<std::string>& id = _canvas->pen().card;
        const OskelCard* card = id ? board->nodes.find(*id) : nullptr;
        return card ? std::optional<OskelCard>(*card) : std::nullopt;
    }
    const std::vector<OskelCard> selected = _controller->selectedCards();
    if (selected.size() == 1 && _controller->selectedEdges().empty() && selected[0]->kind == CardKind::ink)
        return selected[0];
    return std::nullopt;
}

void BoardScreen::updateSketchPalette() {
    const std::optional<OskelCard> card = paletteCard();
    // The palette shows in pen mode even without a card, or for a lone selected ink card. A
    // rolled-up card hides it in both cases.
    const bool shown = _controller && _controller->board() && !_controller->loading() &&
                       !(card && (*card)->rolled) && (_canvas->penMode() || card);
    const PenState& pen = _canvas->pen();
    std::string key;
    if (shown) {
        // The key lists the pen state the palette displays. Pen on, not erasing, colour "red",
        // width 2, no highlighter and a dark theme give "10red/2.0000000d", since to_string writes
        // six decimals.
        key = std::to_string(_canvas->penMode()) + std::to_string(pen.erasing) + pen.color + '/' +
              std::to_string(pen.width) + std::to_string(pen.highlighter) + (_theme->dark ? "d" : "l");
    }
    // The second test also compares whether a palette exists with whether one is wanted, so a
    // matching key alone does not stop it from being made or removed.
    if (key == _paletteKey && (_palette != nullptr) == shown) return;
    _paletteKey = key;
    delete _palette;
    _palette = nullptr;
    if (!shown) return;
    SketchPaletteState state{_canvas->penMode(), pen.erasing, pen.color, pen.width, pen.highlighter};
    _palette = new SketchPalette(state, *_theme, this);
    const std::optional<std::string> cardId = card ? std::optional<std::string>((*card)->id) : std::nullopt;
    // Each action is applied in one rebuild; the palette may be replaced by it, so nothing follows.
    _palette->onDraw = [this, cardId] {
        _canvas->setPenMode(true);
        _canvas->pen().erasing = false;
        if (cardId) _canvas->pen().card = cardId;
        // Queued, so the palette's own handler has returned before a refresh can delete the
        // palette. With this as context, Qt drops the call if the screen is destroyed first.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    _palette->onErase = [this, cardId] {
        _canvas->pen().erasing = true;
        if (cardId) _canvas->pen().card = cardId;
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    _palette->onColor = [this](const std::string& color) {
        _canvas->pen().color = color;
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    _palette->onWidth = [this](double width) {
        _canvas->pen().width = width;
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    _palette->onHighlighter = [this](bool on) {
        _canvas->pen().highlighter = on;
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    };
    _palette->onDone = [this] { QMetaObject::invokeMethod(this, [this] { _leavePen(); }, Qt::QueuedConnection); };
    // A child widget made after its parent is on screen stays hidden until it is shown explicitly.
    _palette->show();
}

// Asks once, starting from the first connector's label, and gives the answer to every connector
// that was selected when the dialog opened. A blank answer is applied too, as an empty label; only
// a missing answer changes nothing.
QCoro::Task<void> BoardScreen::_labelEdge() {
    QPointer<BoardScreen> self = this;
    if (!_controller) co_return;
    const std::vector<OskelEdge> selected = _controller->selectedEdges();
    if (selected.empty()) co_return;
    auto prompt = _textDialog(QStringLiteral("Label this connector"), {}, QString::fromStdString(selected[0]->label));
    const std::optional<QString> answer = co_await std::move(prompt);
    if (!self || !answer || !self->_controller) co_return;
    const std::string label = answer->trimmed().toStdString();
    for (const OskelEdge& edge : selected) {
        EdgeChanges changes;
        changes.label = label;
        self->_controller->updateEdge(edge.copyWith(changes));
    }
}

}  // namespace oskel
