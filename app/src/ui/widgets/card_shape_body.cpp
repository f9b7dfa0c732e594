/*
 * Paints a shape card: the figure fills the whole card and the title is centred over it, unless it
 * is being edited.
 */
#include "ui/widgets/oskel_card_view.hpp"

#include "ui/diagram_picker.hpp"
#include "ui/widgets/card_parts.hpp"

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
        // clampLines has already broken the title into three lines at most, so no wrap flag is
        // needed.
        drawText(p, inside, Qt::AlignCenter, clampLines(qs(card->title), _title, inside.width(), 3), _title);
    }
}

}  // namespace oskel
