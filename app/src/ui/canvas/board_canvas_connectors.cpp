// The canvas's connectors: the grid and the connector layer, connection handles and drags, the preview,
// selecting a connector by tapping near its line.
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "ui/canvas/board_canvas.hpp"
#include "ui/canvas/connector_paths.hpp"
#include "ui/canvas/dot_grid.hpp"
#include "ui/cards/ink_painter_path.hpp"
#include "ui/chrome/emoji_font.hpp"

namespace oskel {

namespace {

/// Arrowheads: two strokes this long, this far (radians) either side of the arrival direction.
constexpr double kArrowLength = 11, kArrowSpread = 0.45;
/// Connector routes reach at most this far beyond their ends (the curve's control distance and a margin).
constexpr double kRouteReach = 170;

// The strokes run back from the tip because the offset is subtracted from it. For a line arriving
// rightward (direction 0) at (100, 50), they end near (90.1, 54.8) and (90.1, 45.2). The painter's
// current pen draws them, so the caller sets it first.
void paintArrow(QPainter& p, QPointF end, double direction) {
    for (double side : {-kArrowSpread, kArrowSpread})
        p.drawLine(end, end - kArrowLength * QPointF(std::cos(direction + side), std::sin(direction + side)));
}

// The size is in pixels and labels are drawn at screen positions, so their text stays 11 pixels
// high whatever the zoom.
QFont labelFont() {
    QFont font(QStringLiteral("Arial"));
    font.setFamilies(textFamilies());
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

}  // namespace

QPointF BoardCanvas::edgeToScreen(QPointF board) const {
    // With autosnap on, positions differ from the screen only by the vertical scroll; the
    // viewport's offset and scale play no part.
    if (autosnap()) return board - QPointF(0, _scroll);
    return _viewport.toScreen(board);
}

// Builds the connector's path in screen coordinates, for hit testing and for finding its middle.
// It passes the same arguments to connectorEnds() and connectorPath() as paintUnderCards() does;
// the two must stay alike, or taps would miss the line that is drawn.
std::optional<QPainterPath> BoardCanvas::edgeLine(const OskelEdge& edge) const {
    if (!_board) return std::nullopt;
    const std::optional<OskelCard> from = shownCard(edge->from), to = shownCard(edge->to);
    // A connector whose card is missing or hidden under a rolled-up frame is not drawn, nor tapped.
    if (!from || !to) return std::nullopt;
    const auto [a, b] = connectorEnds(*from, *to);
    // The arrival side's outward vector goes before the departure side's, although the points go
    // start first.
    return connectorPath(edgeToScreen(a.at), edgeToScreen(b.at), edge->line, b.outward, a.outward);
}

// The point halfway along the first contour by length, so on a bent route it lies on the line
// rather than midway between the ends.
std::optional<QPointF> BoardCanvas::edgeMiddle(const OskelEdge& edge) const {
    const std::optional<QPainterPath> line = edgeLine(edge);
    if (!line) return std::nullopt;
    const std::vector<MeasuredContour> contours = measureContours(*line);
    if (contours.empty()) return std::nullopt;
    return contours.front().at(contours.front().length() / 2);
}

// Selects the first connector, in the map's order, whose line is near the point, and looks no
// further. True means a line was hit, even when no select hook is set; Shift is handed on as the
// hook's second argument.
bool BoardCanvas::selectEdgeAt(QPointF screen, Qt::KeyboardModifiers modifiers) {
    if (!_board || autosnap()) return false;
    for (const auto& [id, edge] : (*_board)->edges) {
        const std::optional<QPainterPath> line = edgeLine(edge);
        if (!line || !nearPath(screen, *line)) continue;
        if (_hooks.select) _hooks.select(id, (modifiers & Qt::ShiftModifier) != 0);
        return true;
    }
    return false;
}

// Lists the connector's cards that lie wholly outside the viewport, each with the direction to it
// from the view's centre, in radians. Screen y grows downward, so a card straight below gives π/2.
std::vector<OffScreenEnd> BoardCanvas::endsOffBoard(const OskelEdge& edge) const {
    std::vector<OffScreenEnd> ends;
    if (!_board) return ends;
    const QSizeF size = _viewport.size;
    const QPointF centre(size.width() / 2, size.height() / 2);
    std::vector<std::string> ids{edge->from};
    // A connector from a card to itself would otherwise report the same card twice.
    if (edge->to != edge->from) ids.push_back(edge->to);
    for (const std::string& id : ids) {
        const OskelCard* card = (*_board)->nodes.find(id);
        if (!card) continue;
        const QRectF box = _viewport.toScreen(QRectF((*card)->x, (*card)->y, (*card)->w, (*card)->h));
        // The comparisons are strict, so a card that only touches the border counts as off screen:
        // in a view 800 wide, a box from 800 to 900 is listed, one from 799 is not.
        if (box.left() < size.width() && box.right() > 0 && box.top() < size.height() && box.bottom() > 0) continue;
        const QPointF d = box.center() - centre;
        QString label = QString::fromStdString((*card)->title).trimmed();
        if (label.isEmpty()) label = kindLabel((*card)->kind);
        ends.push_back({std::atan2(d.y(), d.x()), label, id});
    }
    return ends;
}

// Decides which cards have connection handles. Both handleAt() and paintOverCards() ask here, so
// the handles that can be pressed are the ones painted.
std::vector<OskelCard> BoardCanvas::handleCards() const {
    std::vector<OskelCard> cards;
    if (!_board || autosnap() || _penMode) return cards;
    for (const OskelCard& card : shownCards()) {
        if (_editingId && card->id == *_editingId) continue;
        // The card under a dragged connection shows its points too, though it is not selected.
        // With no target, the empty optional equals no id.
        const bool target = _connecting && _connecting->target == card->id;
        if (_selection.count(card->id) || target) cards.push_back(card);
    }
    return cards;
}

// Returns the card's id and the handle's position relative to the card's top-left corner, in board
// units, which is the form beginConnection() takes.
std::optional<std::pair<std::string, QPointF>> BoardCanvas::handleAt(QPointF screen) const {
    const std::vector<OskelCard> cards = handleCards();
    // Handles are painted in forward order, so searching backward finds the topmost one where they
    // overlap.
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        for (const QPointF& local : connectionPoints(*it)) {
            const QPointF centre = edgeToScreen(QPointF((*it)->x, (*it)->y) + local);
            // The box is measured in screen pixels around the handle's centre, so it does not
            // shrink when the board is zoomed out.
            if (std::abs(screen.x() - centre.x()) <= kConnectionPointBox / 2 &&
                std::abs(screen.y() - centre.y()) <= kConnectionPointBox / 2)
                return std::make_pair((*it)->id, local);
        }
    }
    return std::nullopt;
}

// Starts a drag with the pointer on the anchor itself; dragConnection() then adds each movement to
// it. An unknown card leaves the state as it was.
void BoardCanvas::beginConnection(const std::string& cardId, QPointF local) {
    const OskelCard* card = _board ? (*_board)->nodes.find(cardId) : nullptr;
    if (!card) return;
    const QPointF anchor = QPointF((*card)->x, (*card)->y) + local;
    _connecting = Connecting{cardId, anchor, std::nullopt, anchor};
    redraw();
}

void BoardCanvas::dragConnection(QPointF screenDelta) {
    if (!_connecting || !_board) return;
    // The pointer is kept in board units: at scale 0.5, a drag of 10 pixels moves it by 20.
    const QPointF pointer = _connecting->pointer + screenDelta / _viewport.scale;
    std::optional<std::string> target;
    // The loop does not stop at the first hit, so the last card in paint order wins. The target
    // starts empty on each move, so leaving a card lets go of it, and the source card is skipped
    // so it cannot become its own target.
    for (const OskelCard& card : paintOrder(*_board)) {
        if (card->id == _connecting->from || hiddenByParent(*_board, card)) continue;
        if (card->x <= pointer.x() && pointer.x() <= card->x + card->w && card->y <= pointer.y() &&
            pointer.y() <= card->y + card->h)
            target = card->id;
    }
    _connecting = Connecting{_connecting->from, _connecting->anchor, target, pointer};
    redraw();
}

// Ends the drag, and asks for a connector only if a target was held; a drop on empty board just
// clears the preview.
void BoardCanvas::finishConnection() {
    if (!_connecting) return;
    // The state is copied and cleared before the hook runs, so a hook that calls back into the
    // canvas finds no drag in progress.
    const Connecting ended = *_connecting;
    _connecting.reset();
    redraw();
    if (ended.target && *ended.target != ended.from && _hooks.connect) _hooks.connect(ended.from, *ended.target);
}

// The ends the connector would have if dropped now; nothing unless a target is held.
// connectorEnds() picks both, so the start may differ from the handle that was pressed.
std::optional<std::pair<ConnectionEnd, ConnectionEnd>> BoardCanvas::attachedEnds() const {
    if (!_connecting || !_connecting->target || !_board) return std::nullopt;
    const OskelCard* from = (*_board)->nodes.find(_connecting->from);
    const OskelCard* to = (*_board)->nodes.find(*_connecting->target);
    if (!from || !to) return std::nullopt;
    return connectorEnds(*from, *to);
}

std::optional<QPointF> BoardCanvas::attachesAt(const OskelCard& card) const {
    const auto ends = attachedEnds();
    if (!ends) return std::nullopt;
    // A result from attachedEnds() means both the drag and its target are set, which these
    // dereferences rely on.
    if (card->id == _connecting->from) return ends->first.at;
    if (card->id == *_connecting->target) return ends->second.at;
    return std::nullopt;
}

// Paints the grid, then the connectors whose two cards are both in the shown list. The board must
// be set, since it is dereferenced without a check.
void BoardCanvas::paintUnderCards(QPainter& painter, QSizeF size, const std::vector<OskelCard>& shown) const {
    // The dot grid, stamped again only when the viewport, its colour or the size changed.
    const double radius = _viewport.scale > 0.45 ? 1 : 0.65;
    _grid.update(size.toSize(), _viewport.offset, 20 * _viewport.scale, radius, withOpacity(_theme->divider, 0.22));
    _grid.draw(painter);

    if ((*_board)->edges.empty()) return;
    // The map points into the shown list, which must stay unchanged while the connectors are
    // painted.
    std::unordered_map<std::string, const OskelCard*> displayed;
    for (const OskelCard& card : shown) displayed.emplace(card->id, &card);
    const QRectF visible(QPointF(0, 0), size);
    const QColor line = withOpacity(_theme->divider, 0.7), accent = QColor::fromRgba(kViolet);
    const QFont font = labelFont();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& [id, edge] : (*_board)->edges) {
        const auto from = displayed.find(edge->from), to = displayed.find(edge->to);
        if (from == displayed.end() || to == displayed.end()) continue;
        const auto [a, b] = connectorEnds(*from->second, *to->second);
        const QPointF start = edgeToScreen(a.at), end = edgeToScreen(b.at);
        // The margin keeps a connector whose ends are out of view but whose curve or label may
        // reach in. With its nearer end 180 pixels left of the view, a plain one (170) is skipped,
        // while a labelled one (370) is drawn.
        const double reach = kRouteReach + (edge->label.empty() ? 0 : 200);
        if (!QRectF(start, end).normalized().adjusted(-reach, -reach, reach, reach).intersects(visible)) continue;
        const bool selected = _selection.count(id) != 0;
        const QPen pen(selected ? accent : line, selected ? 3 : 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPainterPath path = connectorPath(start, end, edge->line, b.outward, a.outward);
        // A label painted for the previous connector leaves its fill brush set, which would fill
        // the area enclosed by this curve.
        painter.setBrush(Qt::NoBrush);
        if (edge->kind == EdgeKind::link) {
            drawDashed(painter, path, pen);
        } else {
            painter.setPen(pen);
            painter.drawPath(path);
        }
        // Set again for the arrowhead, whose strokes are solid even when the line is dashed.
        painter.setPen(pen);
        if (edge->arrow == EdgeArrow::end) paintArrow(painter, end, arrivalDirection(path, start, end));
        if (!edge->label.empty()) {
            const QPointF m = routeMiddle(path, start, end);
            QTextLayout layout(QString::fromStdString(edge->label), font);
            layout.setTextOption(QTextOption(Qt::AlignLeft));
            layout.beginLayout();
            // One line is created with no width set, so a long label is not wrapped.
            QTextLine text = layout.createLine();
            layout.endLayout();
            const double tw = text.isValid() ? text.naturalTextWidth() : 0, th = text.isValid() ? text.height() : 0;
            // Half sizes of the label's box, with 5 pixels of padding at the sides and 2.5 above
            // and below. Text of 60 by 14 gives 35 and 9.5, so a box of 70 by 19 centred on the
            // route's middle.
            const double hw = (tw + 10) / 2, hh = (th + 5) / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(_theme->divider, 0.16));
            painter.drawRoundedRect(QRectF(m.x() - hw, m.y() - hh, 2 * hw, 2 * hh), 6, 6);
            painter.setPen(_theme->text);
            layout.draw(&painter, QPointF(m.x() - hw + 5, m.y() - hh + 2.5));
        }
    }
    painter.restore();
}

// Paints the handles, then the live stroke, then the connection preview, each over the one before.
void BoardCanvas::paintOverCards(QPainter& painter, QSizeF size, const std::vector<OskelCard>&) const {
    (void)size;
    for (const OskelCard& card : handleCards()) {
        const QColor color = cardColor(card->color);
        // Set only for the two cards of an attached preview; the handle at that point is painted
        // as active.
        const std::optional<QPointF> active = attachesAt(card);
        for (const QPointF& local : connectionPoints(card)) {
            const QPointF at = QPointF(card->x, card->y) + local;
            paintConnectionPoint(painter, edgeToScreen(at), color, active && *active == at, *_theme);
        }
    }
    paintLiveStroke(painter, size);
    if (!_connecting || !_board) return;
    const OskelCard* source = (*_board)->nodes.find(_connecting->from);
    if (!source) return;
    const auto attached = attachedEnds();
    // While no card is held, the line leaves from the pressed handle. The anchor is stored in
    // board coordinates, so the card's corner is subtracted to make it local again.
    const ConnectionEnd start =
        attached ? attached->first : connectorEndAt(*source, _connecting->anchor - QPointF((*source)->x, (*source)->y));
    const QPointF end = attached ? attached->second.at : _connecting->pointer;
    // A free end has no side to arrive at, so the route gets no arrival vector.
    const std::optional<QPointF> endVector = attached ? std::optional<QPointF>(attached->second.outward) : std::nullopt;
    const QPointF a = _viewport.toScreen(start.at), b = _viewport.toScreen(end);
    const EdgeLine route = _hooks.newEdgeLine ? _hooks.newEdgeLine() : EdgeLine::curve;
    const QColor accent = QColor::fromRgba(kViolet);
    const QPen pen(withOpacity(accent, attached ? 1 : 0.65), attached ? 3 : 2, Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = connectorPath(a, b, route, endVector, start.outward);
    drawDashed(painter, path, pen);
    painter.setPen(pen);
    // An attached preview ends in an arrowhead; a free one ends in a ring of radius 5 around the
    // pointer.
    if (attached) {
        paintArrow(painter, b, arrivalDirection(path, a, b));
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(accent, 0.65), 2));
        painter.drawEllipse(b, 5, 5);
    }
    painter.restore();
}

}  // namespace oskel
