/*
 * Lays out and paints the board card's body as a centred column of icon tile, title and card
 * count. paintBoardBody takes its rectangles from boardColumn, which starts from contentRect, so
 * the area passed in goes unused.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QFontMetricsF>

#include <algorithm>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

CardPainter::BoardColumn CardPainter::boardColumn(const OskelCard& card, bool editing) const {
    const QRectF area = contentRect(card);
    // While editing, the title takes the field's fixed height; otherwise the line breaks in the
    // clamped text plus one give its lines, so one break means two line heights. A taller title
    // also moves the tile up, as the column stays centred.
    const double titleHeight =
        editing ? kTitleFieldHeight
                : QFontMetricsF(_boardTitle).height() *
                      std::max<qsizetype>(1, clampLines(qs(card->title), _boardTitle, area.width(), 2).count(QLatin1Char('\n')) + 1);
    const double smallHeight = QFontMetricsF(_small).height();
    const double top = area.center().y() - (44 + 8 + titleHeight + smallHeight) / 2;
    const QRectF title(area.left(), top + 44 + 8, area.width(), titleHeight);
    return {QRectF(area.center().x() - 22, top, 44, 44), title,
            QRectF(area.left(), title.bottom(), area.width(), smallHeight)};
}

void CardPainter::paintBoardBody(QPainter& p, const OskelCard& card, QRectF, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const BoardColumn column = boardColumn(card, state.editing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color, 0.13));
    p.drawRoundedRect(column.tile, 15, 15);
    paintIcon(p, CardKind::board, QRectF(column.tile.center() - QPointF(12.5, 12.5), QSizeF(25, 25)), color);
    p.setPen(theme.text);
    // The title's place stays empty while editing.
    if (!state.editing)
        drawText(p, column.title, Qt::AlignCenter, clampLines(qs(card->title), _boardTitle, column.title.width(), 2),
                 _boardTitle);
    p.setPen(theme.hint);
    // A count of 1 reads "1 card", while 0 reads "0 cards".
    drawText(p, column.count, Qt::AlignCenter,
                QStringLiteral("%1 card%2").arg(card->count).arg(card->count == 1 ? "" : "s"), _small);
}

}  // namespace oskel
