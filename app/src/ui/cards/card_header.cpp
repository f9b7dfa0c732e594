/*
 * Decides whether a card has a header row, and paints it: a mark or kind icon at the left, then
 * the title, the summary and the roll button at the right. headerTitleBox gives the title what the
 * other parts leave over, and paintHeader places the summary from that box's right edge, so both
 * must reserve the same widths. The painter's pen and brush are saved around the icon only;
 * paintHeader leaves them changed for its caller.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QFontMetricsF>
#include <QPainterPath>

#include "model/card_marks.hpp"
#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

void CardPainter::paintIcon(QPainter& p, CardKind kind, QRectF box, QColor color) const {
    p.save();
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // An inset of 12% on each side keeps the strokes within the box: a box 20 wide leaves 15.2 to
    // draw in.
    const QRectF r = box.adjusted(box.width() * 0.12, box.height() * 0.12, -box.width() * 0.12, -box.height() * 0.12);
    switch (kind) {
        case CardKind::note:
            for (int i = 0; i < 4; ++i) {
                const double y = r.top() + r.height() * (0.15 + 0.23 * i);
                // The fourth line stops at the middle, like the last line of a paragraph.
                p.drawLine(QPointF(r.left(), y), QPointF(i == 3 ? r.center().x() : r.right(), y));
            }
            break;
        case CardKind::task:
            for (int i = 0; i < 3; ++i) {
                const double y = r.top() + r.height() * (0.18 + 0.32 * i);
                p.drawRect(QRectF(r.left(), y - 1.5, 3, 3));
                p.drawLine(QPointF(r.left() + 5, y), QPointF(r.right(), y));
            }
            break;
        case CardKind::frame: {
            // Two cells and the gap of 2 fill the width exactly: at a width of 16 each cell is 7,
            // and 7 + 2 + 7 = 16. Height is not consulted, so the cells stay square.
            const double half = r.width() / 2 - 1;
            for (int i = 0; i < 4; ++i)
                p.drawRect(QRectF(r.left() + (i % 2) * (half + 2), r.top() + (i / 2) * (half + 2), half, half));
            break;
        }
        case CardKind::media:
            p.drawRoundedRect(r, 2, 2);
            p.drawLine(QPointF(r.left(), r.bottom() - 2), QPointF(r.center().x() - 1, r.center().y()));
            p.drawLine(QPointF(r.center().x() - 1, r.center().y()), QPointF(r.right(), r.bottom() - 1));
            p.drawEllipse(QPointF(r.right() - r.width() * 0.25, r.top() + r.height() * 0.28), 1.2, 1.2);
            break;
        case CardKind::ink: {
            QPainterPath path;
            path.moveTo(r.left(), r.bottom());
            path.cubicTo(r.left() + r.width() * 0.3, r.top(), r.center().x(), r.bottom(), r.right(), r.top());
            p.drawPath(path);
            break;
        }
        case CardKind::board:
            p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.6), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.7, r.width() * 0.45, r.height() * 0.3), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left() + r.width() * 0.55, r.top(), r.width() * 0.45, r.height() * 0.3), 1.5, 1.5);
            p.drawRoundedRect(QRectF(r.left() + r.width() * 0.55, r.top() + r.height() * 0.4, r.width() * 0.45, r.height() * 0.6), 1.5, 1.5);
            break;
        case CardKind::shape:
            p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.55, r.height() * 0.55));
            p.drawRect(QRectF(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2));
            break;
        case CardKind::contact:
            p.drawEllipse(QRectF(r.center().x() - r.width() * 0.2, r.top(), r.width() * 0.4, r.height() * 0.4));
            // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
            // ellipse. Its box starts at half height and reaches below the icon, but the half
            // drawn ends at the icon's bottom edge.
            p.drawArc(QRectF(r.left(), r.top() + r.height() * 0.5, r.width(), r.height()), 0, 180 * 16);
            break;
        case CardKind::applet:
            p.drawRoundedRect(r.adjusted(0, r.height() * 0.3, 0, 0), 2, 2);
            p.drawLine(QPointF(r.left() + 2, r.top() + r.height() * 0.15), QPointF(r.right() - 2, r.top() + r.height() * 0.15));
            break;
    }
    p.restore();
}

bool CardPainter::showsHeader(const OskelCard& card, bool editing) {
    switch (card->kind) {
        case CardKind::frame:
        case CardKind::note:
        case CardKind::task:
        case CardKind::media: return true;
        // An edited contact trades its avatar row for the header.
        case CardKind::contact: return card->rolled || editing;
        // The remaining kinds, ink, shape, board and applet, have a header only while rolled.
        default: return card->rolled;
    }
}

QRectF CardPainter::headerTitleBox(const OskelCard& card, QRectF row) const {
    double right = row.right();
    // Space is taken from the right edge inwards, button first and then summary, in the order they
    // stand in the row. The result may have a negative width; titleRect clamps it.
    if (card.canRoll()) right -= kRollButton;
    if (std::optional<QString> summary = cardSummary(card))
        right -= QFontMetricsF(_summary).horizontalAdvance(*summary) + 12;
    const double left = row.left() + kHeaderMark + kHeaderMarkGap;
    return QRectF(left, row.top(), right - left, row.height());
}

void CardPainter::paintHeader(QPainter& p, const OskelCard& card, QRectF row, QColor color, bool editing) const {
    const QRectF markBox(row.left(), row.center().y() - kHeaderMark / 2, kHeaderMark, kHeaderMark);
    // The cases run from special to general: no mark shows the kind's icon, "dot" a filled disc, a
    // built-in mark its first letter in a ring, and anything else is drawn as text in the emoji
    // font.
    if (!card->mark) {
        paintIcon(p, card->kind, markBox, color);
    } else if (*card->mark == "dot") {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(markBox.center(), 5.5, 5.5);
    } else if (isBuiltInMark(*card->mark)) {
        p.setPen(QPen(color, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(markBox.adjusted(1, 1, -1, -1));
        drawText(p, markBox, Qt::AlignCenter, qs(card->mark->substr(0, 1)).toUpper(), _markLetter);
    } else {
        p.setPen(color);
        drawText(p, markBox, Qt::AlignCenter, qs(*card->mark), _emoji);
    }
    if (card.canRoll()) {
        // The button fills the kRollButton width that headerTitleBox keeps free at the right end.
        const QRectF button(row.right() - kRollButton, row.center().y() - kRollButton / 2, kRollButton, kRollButton);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(color, 0.13));
        p.drawEllipse(button);
        chevron(p, button.center(), 20, card->rolled, color);
    }
    // The summary stands between the title and the roll button.
    const QRectF title = headerTitleBox(card, row);
    // The roll button may have left the painter without a pen, and the text below needs one.
    p.setPen(color);
    if (std::optional<QString> summary = cardSummary(card)) {
        // Must be the same sum as in headerTitleBox: a summary 40 wide takes 52 there and is
        // centred in 52 here, 6 free on either side. A different padding would push it into the
        // title or the button.
        const double width = QFontMetricsF(_summary).horizontalAdvance(*summary) + 12;
        drawText(p, QRectF(title.right(), row.top(), width, row.height()), Qt::AlignCenter, *summary, _summary);
    }
    // While editing only the title is left out; the mark, button and summary are still painted.
    if (editing) return;
    drawElided(p, card->title.empty() ? QString() : qs(card->title), _title, title, Qt::AlignLeft);
}

}  // namespace oskel
