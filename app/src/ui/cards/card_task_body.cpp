/*
 * Measures, lays out, hit-tests and paints the body of a task card: a progress bar, the open
 * items, and a fold row with the completed ones under it. taskRows works out where the rows stand,
 * and both taskItemAt and paintTaskBody use it, so a tap is matched against the places that were
 * painted. Items ticked a moment ago can keep their place among the open ones. Heights come from
 * the same cached text layouts that are drawn.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QPainterPath>

#include <algorithm>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

// Gives the whole card's height, insets and header included, for an inner width. The 28 taken off
// is the column of the tick boxes.
double CardPainter::taskHeight(const OskelCard& card, double inner, bool showsCompleted) const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    double rows = 0;
    const double textWidth = inner - 28;
    auto row = [&](const TaskItem& item) {
        rows += std::max(kChecklistRow, 6 + textHeight(qs(item.text), _body, textWidth));
    };
    for (const TaskItem& item : card->items)
        if (!item.done) row(item);
    // The fold row is there as soon as one item is done, and its items add height only while they
    // are shown.
    if (doneCount(card) > 0) {
        rows += kChecklistRow;
        if (showsCompleted)
            for (const TaskItem& item : card->items)
                if (item.done) row(item);
    }
    // The gap under the header, the bar of 4 and the gap below it are also written out in taskArea
    // and taskRows; a change must reach all three.
    return insets + kHeaderHeight + 8 + 4 + 8 + rows;
}

// The index of a row points into the card's items and differs from its place on screen once done
// items move under the fold.
CardPainter::TaskRows CardPainter::taskRows(const OskelCard& card, QRectF area, bool showsCompleted,
                                            const std::vector<std::size_t>& tickedInPlace) const {
    TaskRows rows;
    // Below the progress bar and its gap.
    double y = area.top() + 4 + 8;
    auto add = [&](std::size_t index) {
        const TaskItem& item = card->items[index];
        // Text of 50 makes a row of 56, while short text still gets kChecklistRow. Font and width
        // match those in paintTaskBody, so painting finds this layout in the cache.
        const double height =
            std::max(kChecklistRow, 6 + flowText(qs(item.text), item.done ? _struck : _body, area.width() - 28, 0)->height);
        rows.items.push_back({index, y, height});
        y += height;
    };
    const auto inPlace = [&](std::size_t i) {
        return std::find(tickedInPlace.begin(), tickedInPlace.end(), i) != tickedInPlace.end();
    };
    // Folded means done and not ticked in place; the sum of such items is what the fold row
    // reports.
    const auto folded = [&](std::size_t i) { return card->items[i].done && !inPlace(i); };
    std::size_t foldedCount = 0;
    for (std::size_t i = 0; i < card->items.size(); ++i) {
        if (folded(i)) ++foldedCount;
        else add(i);
    }
    if (foldedCount > 0) {
        rows.fold = QRectF(area.left(), y, area.width(), kChecklistRow);
        rows.folded = static_cast<int>(foldedCount);
        y += kChecklistRow;
        if (showsCompleted)
            for (std::size_t i = 0; i < card->items.size(); ++i)
                if (folded(i)) add(i);
    }
    return rows;
}

QRectF CardPainter::taskArea(const OskelCard& card) {
    return contentRect(card).adjusted(0, kHeaderHeight + 8, 0, 0);
}

std::optional<QRectF> CardPainter::checklistRect(const OskelCard& card) {
    if (card->kind != CardKind::task || card->rolled) return std::nullopt;
    // Below the progress bar and its gap, down to the resize grip, which stays within reach below the
    // editor's add button.
    const QRectF area = taskArea(card).adjusted(0, 4 + 8, 0, -(kResizeGrip + kResizeGripMargin));
    // On a card too low for the grip the height would turn negative, so it stops at 0.
    return QRectF(area.left(), area.top(), area.width(), std::max(0.0, area.height()));
}

std::optional<std::size_t> CardPainter::taskItemAt(const OskelCard& card, QPointF local,
                                                   const CardPaintState& state) const {
    if (card->kind != CardKind::task || card->rolled || state.editing) return std::nullopt;
    const QRectF area = taskArea(card);
    // What the card's clip cuts off takes no taps.
    if (!area.contains(local)) return std::nullopt;
    // The target is the tick column, 28 wide and kChecklistRow high from the row's top, so in a
    // taller row its lower part takes no tap.
    for (const TaskRow& row : taskRows(card, area, state.showsCompleted, state.tickedInPlace).items)
        if (QRectF(area.left(), row.top, 28, kChecklistRow).contains(local)) return row.index;
    return std::nullopt;
}

void CardPainter::paintTaskBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const int done = doneCount(card);
    // Three of four items done gives 0.75; an empty list gives 0 rather than a division by zero.
    const double progress = card->items.empty() ? 0 : static_cast<double>(done) / static_cast<double>(card->items.size());
    const QRectF track(area.left(), area.top(), area.width(), 4);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color, 0.12));
    p.drawRoundedRect(track, 2, 2);
    p.setBrush(color);
    if (progress > 0) p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress, 4), 2, 2);
    // While the card is edited the checklist editor lies over the rows' place.
    if (state.editing) return;
    const TaskRows rows = taskRows(card, area, state.showsCompleted, state.tickedInPlace);
    for (const TaskRow& row : rows.items) {
        const TaskItem& item = card->items[row.index];
        // The box spans 6 to 21 of the column, which leaves 7 before the text at 28.
        const QRectF box(area.left() + 6, row.top + 8, 15, 15);
        p.setPen(QPen(item.done ? color : theme.hint, 1.6));
        p.setBrush(item.done ? QBrush(color) : Qt::NoBrush);
        p.drawRoundedRect(box, 3, 3);
        const QFont& f = item.done ? _struck : _body;
        p.setPen(item.done ? theme.hint : theme.text);
        // The 6 above the text is the same 6 that taskRows adds to the row's height.
        drawFlowText(p, flowText(qs(item.text), f, area.width() - 28, 0), QPointF(area.left() + 28, row.top + 6));
    }
    if (rows.fold) {
        const QRectF fold = *rows.fold;
        // The chevron points down while the completed items are hidden, centred in the tick
        // column.
        chevron(p, QPointF(area.left() + 14, fold.center().y()), 20, !state.showsCompleted, theme.hint);
        p.setPen(theme.hint);
        drawText(p, fold.adjusted(28, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("Completed · %1").arg(rows.folded), _fold);
    }
}

}  // namespace oskel
