/*
 * Paints a shape card as its outline over the whole card, with the title centred inside unless the
 * card is being edited.
 */
#include "ui/cards/oskel_card_view.hpp"

#include "ui/cards/card_parts.hpp"
#include "ui/cards/diagram_shapes.hpp"

namespace oskel {

using namespace card_parts;

void CardPainter::paintShapeBody(QPainter& p, const OskelCard& card, QRectF, QColor color, const CardPaintState& state) const {
    const QRectF box(0, 0, card->w, card->h);
    ShapePainter(card->shape, color).paint(p, box);
    p.setPen(color);
    if (!state.editing)
    {
        const QRectF inside =
            box.adjusted(kShapeFieldMargin, kShapeFieldMargin, -kShapeFieldMargin, -kShapeFieldMargin);
        // The pen set above colours the title, which is cut to three lines at the width inside the
        // margin.
        drawText(p, inside, Qt::AlignCenter, clampLines(qs(card->title), _title, inside.width(), 3), _title);
    }
}

}  // namespace oskel
