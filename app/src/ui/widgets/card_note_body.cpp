#include "ui/widgets/oskel_card_view.hpp"

#include "ui/widgets/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

QString noteText(const OskelCard& card) {
    QStringList lines;
    for (const std::string& paragraph : card.noteBody().paragraphs()) lines << qs(paragraph);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

double CardPainter::noteHeight(const OskelCard& card, double inner) const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    const QString text = noteText(card);
    const double body = text.isEmpty() ? 0 : textHeight(text, _body, inner, 14 * 1.4);
    return insets + kHeaderHeight + 10 + body;
}

void CardPainter::paintNoteBody(QPainter& p, const OskelCard& card, QRectF area, QColor, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    p.setPen(theme.text);
    drawFlowText(p, flowText(noteText(card), _body, area.width(), 14 * 1.4), area.topLeft());
}

}  // namespace oskel
