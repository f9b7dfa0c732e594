// The canvas's pen and eraser. On an autosnap board both work where the cards are shown: a stroke or an
// erase over a packed card is moved into that card's stored place before it reaches the controller.
#include <QMouseEvent>
#include <QPainter>

#include "ui/canvas/board_canvas.hpp"

namespace oskel {

namespace {

// All four edges count as inside, so a point on the border shared by two touching cards lies in
// both.
bool inside(const OskelCard& card, QPointF p) {
    return card->x <= p.x() && p.x() <= card->x + card->w && card->y <= p.y() && p.y() <= card->y + card->h;
}

}  // namespace

// Returns false to leave the press to the caller. When pen mode and erasing are both on, the
// eraser wins and goes over any kind of card.
bool BoardCanvas::penPress(QMouseEvent* event) {
    if (!_board || (!_penMode && !_pen.erasing)) return false;
    const QPointF position = event->position();
    if (_pen.erasing) {
        // With the pen off, cards other than ink cards still take the pointer.
        if (!_penMode) {
            const std::optional<OskelCard> card = cardAt(position);
            if (card && (*card)->kind != CardKind::ink) return false;
        }
        _penDrag = true;
        eraseAt(toBoardPoint(position));
        return true;
    }
    _penDrag = true;
    const QPointF at = toBoardPoint(position);
    // The press itself is the first sample, in board units with a fixed pressure of 0.5. A press
    // that gains no second sample is dropped in commitStroke.
    _pen.stroke = {InkSample{at.x(), at.y(), 0.5}};
    redraw();
    return true;
}

void BoardCanvas::eraseAt(QPointF point) {
    if (!_board || !_hooks.eraseStroke) return;
    // The point in the card's stored units: on an autosnap board the card is shown elsewhere.
    auto erase = [&](const std::string& id) {
        // Tested against the shown place, then carried over to the stored one: with a card shown
        // at (300, 74) and stored at (1000, 500), a point at (310, 84) reaches the hook as (1010,
        // 510).
        const std::optional<OskelCard> shown = shownCard(id);
        const OskelCard* stored = (*_board)->nodes.find(id);
        if (!shown || !stored || !inside(*shown, point)) return false;
        return _hooks.eraseStroke(id, point - QPointF((*shown)->x, (*shown)->y) + QPointF((*stored)->x, (*stored)->y));
    };
    // The card last drawn on or erased gets the first try, so a drag over overlapping ink cards
    // stays with one of them. The loop below skips it, having already asked.
    if (_pen.card && erase(*_pen.card)) return;
    for (const auto& [id, card] : (*_board)->nodes) {
        if (card->kind != CardKind::ink || (_pen.card && id == *_pen.card)) continue;
        if (erase(id)) {
            _pen.card = id;
            redraw();
            return;
        }
    }
}

// One shift, chosen from the first sample, applies to the whole stroke, so its shape holds even
// where it runs past the card. Outside autosnap the points go out unchanged with _pen.card as the
// target.
std::pair<std::vector<double>, std::optional<std::string>> BoardCanvas::storedStroke() const {
    std::optional<std::string> target = _pen.card;
    QPointF shift(0, 0);
    if (autosnap() && !_pen.stroke.empty()) {
        const QPointF first(_pen.stroke.front().x, _pen.stroke.front().y);
        std::optional<OskelCard> shown = target ? shownCard(*target) : std::nullopt;
        if (!shown) {
            target.reset();
            // There is no break, so the last ink card in shownCards that holds the first sample
            // wins. If none does, the target stays empty and the shift zero.
            for (const OskelCard& card : shownCards())
                if (card->kind == CardKind::ink && inside(card, first)) shown = card;
        }
        if (shown) {
            if (const OskelCard* stored = (*_board)->nodes.find((*shown)->id)) {
                shift = QPointF((*stored)->x, (*stored)->y) - QPointF((*shown)->x, (*shown)->y);
                target = (*shown)->id;
            }
        }
    }
    std::vector<double> flat;
    flat.reserve(_pen.stroke.size() * 3);
    for (const InkSample& sample : _pen.stroke) {
        flat.push_back(sample.x + shift.x());
        flat.push_back(sample.y + shift.y());
        flat.push_back(sample.pressure);
    }
    return {std::move(flat), target};
}

QRegion BoardCanvas::syncLiveStroke() const { return syncLiveStrokeAt(size()); }

// An empty stroke is passed while pen mode is off, whatever _pen.stroke still holds. In autosnap
// the canvas only scrolls: a scroll of 120 gives the offset (0, -120) at scale 1.
QRegion BoardCanvas::syncLiveStrokeAt(QSizeF size) const {
    static const std::vector<InkSample> none;
    const int rgb = inkColourRgb(_pen.color);
    const QColor colour = rgb < 0 ? QColor::fromRgba(kViolet) : QColor::fromRgb(static_cast<QRgb>(rgb));
    const QPointF offset = autosnap() ? QPointF(0, -_scroll) : _viewport.offset;
    const double scale = autosnap() ? 1 : _viewport.scale;
    return _live.sync(_penMode ? _pen.stroke : none, _pen.width, _pen.highlighter, colour, offset, scale, size);
}

void BoardCanvas::paintLiveStroke(QPainter& painter, QSizeF size) const {
    if (!_penMode || _pen.stroke.empty()) return;
    syncLiveStrokeAt(size);
    _live.paint(painter);
}

void BoardCanvas::commitStroke() {
    if (_pen.stroke.size() < 2) {
        _pen.stroke.clear();
        redraw();
        return;
    }
    // Must come before the clear, since it reads the samples and _pen.card. The card the hook
    // returns takes the next stroke; no card, or no hook, resets it.
    const auto [flat, target] = storedStroke();
    _pen.stroke.clear();
    const std::optional<std::string> card = _hooks.addStroke ? _hooks.addStroke(flat, target) : std::nullopt;
    _pen.card = card;
    redraw();
}

}  // namespace oskel
