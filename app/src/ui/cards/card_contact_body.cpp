/*
 * Measures and paints the contact card's body: a circle with an initial, the name and company
 * beside it, then one row with an icon for each remaining field. contactLines chooses those rows
 * for both contactHeight and paintContactBody, so the measured height and the painted rows agree
 * on what is listed. The sizes 44, 12 and 7 appear in both and must change together.
 */
#include "ui/cards/oskel_card_view.hpp"

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>

#include "ui/cards/card_parts.hpp"
#include "velto/graphemes.hpp"

namespace oskel {

using namespace card_parts;

namespace {

// Cuts at a grapheme boundary rather than after one UTF-16 unit, so a surrogate pair or a letter
// with combining marks stays whole. Empty text gives a question mark.
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("?");
    const std::size_t end = velto::nextGraphemeBoundary(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())), 0);
    return text.left(static_cast<qsizetype>(end)).toUpper();
}

// An empty name field counts as missing, so the card's title stands in for it.
QString contactName(const OskelCard& card) {
    if (const std::string* name = card->fields.find("name"); name && !name->empty()) return qs(*name);
    return qs(card->title);
}

std::vector<std::pair<QString, QString>> contactLines(const OskelCard& card) {
    std::vector<std::pair<QString, QString>> lines;
    // Name and company are left out because the header shows them; empty values take no row. A
    // "title" field stays in and gets the briefcase.
    for (const auto& [key, value] : card->fields)
        if (!value.empty() && key != "name" && key != "company") lines.emplace_back(qs(key), qs(value));
    return lines;
}

}  // namespace

// The comparison is exact, so "Email" with a capital gets the badge like any other unlisted key.
ContactIcon contactIconFor(std::string_view key) {
    if (key == "email") return ContactIcon::envelope;
    if (key == "phone" || key == "mobile") return ContactIcon::telephone;
    if (key == "website") return ContactIcon::globe;
    if (key == "address") return ContactIcon::mapPin;
    if (key == "title") return ContactIcon::briefcase;
    return ContactIcon::badge;
}

void paintContactIcon(QPainter& p, ContactIcon icon, QRectF box, QColor color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The inset leaves room for the pen, which reaches 0.7 beyond the outline. A box of 15 leaves
    // 12 for the shapes, which are mostly sized as fractions of it.
    const QRectF r = box.adjusted(1.5, 1.5, -1.5, -1.5);
    const QPointF c = r.center();
    switch (icon) {
        case ContactIcon::envelope: {
            const QRectF env(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.64);
            p.drawRoundedRect(env, 1.5, 1.5);
            p.drawPolyline(QPolygonF({env.topLeft(), QPointF(env.center().x(), env.center().y() + 0.5), env.topRight()}));
            break;
        }
        case ContactIcon::telephone: {
            const QRectF body(c.x() - r.width() * 0.28, r.top(), r.width() * 0.56, r.height());
            p.drawRoundedRect(body, 2, 2);
            p.drawLine(QPointF(c.x() - 1.2, body.bottom() - 2), QPointF(c.x() + 1.2, body.bottom() - 2));
            break;
        }
        case ContactIcon::globe:
            p.drawEllipse(r);
            p.drawEllipse(QRectF(c.x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
            p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
            break;
        case ContactIcon::mapPin: {
            QPainterPath pin;
            const double rad = r.width() * 0.34;
            const QPointF head(c.x(), r.top() + rad);
            pin.moveTo(c.x(), r.bottom());
            // Qt counts angles anticlockwise from the right, so this runs from the lower left over
            // the top to the lower right. arcTo draws the left side up from the tip, and closing
            // the path draws the right side back down to it.
            pin.arcTo(QRectF(head.x() - rad, head.y() - rad, 2 * rad, 2 * rad), 225, -270);
            pin.closeSubpath();
            p.drawPath(pin);
            p.drawEllipse(head, rad * 0.35, rad * 0.35);
            break;
        }
        case ContactIcon::briefcase: {
            const QRectF bag(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.62);
            p.drawRoundedRect(bag, 1.5, 1.5);
            p.drawRect(QRectF(c.x() - r.width() * 0.2, r.top() + r.height() * 0.1, r.width() * 0.4, r.height() * 0.2));
            break;
        }
        case ContactIcon::badge: {
            const QRectF card(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.7);
            p.drawRoundedRect(card, 1.5, 1.5);
            p.drawEllipse(QPointF(card.left() + card.width() * 0.3, card.center().y() - 0.5), 1.6, 1.6);
            p.drawLine(QPointF(card.left() + card.width() * 0.55, card.center().y() - 1.5),
                       QPointF(card.right() - 1.5, card.center().y() - 1.5));
            p.drawLine(QPointF(card.left() + card.width() * 0.55, card.center().y() + 1.5),
                       QPointF(card.right() - 2.5, card.center().y() + 1.5));
            break;
        }
    }
    p.restore();
}

double CardPainter::contactHeight(const OskelCard& card) const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    const double line = QFontMetricsF(_body).height() + 7;
    const auto lines = contactLines(card);
    // Each row counts its gap of 7, the last one too: three rows with text 16 high add 12 + 3 * 23
    // = 81. Without rows the gap below the circle goes as well.
    return insets + 44 + (lines.empty() ? 0 : 12 + line * static_cast<double>(lines.size()));
}

void CardPainter::paintContactBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const {
    const ThemeColors& theme = *state.theme;
    const QString name = contactName(card);
    const QPointF centre(area.left() + 22, area.top() + 22);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(color, 0.14));
    p.drawEllipse(centre, 22, 22);
    p.setPen(color);
    drawText(p, QRectF(centre - QPointF(22, 22), QSizeF(44, 44)), Qt::AlignCenter, firstCharacter(name),
                _contactName);
    const double left = area.left() + 44 + 12;
    // Leaves the right end of the header free for the chevron, so a long name is elided before
    // reaching it.
    const double width = area.width() - 44 - 12 - kRollButton;
    p.setPen(theme.text);
    const std::string* company = card->fields.find("company");
    const bool hasCompany = company && !company->empty();
    const double nameHeight = QFontMetricsF(_contactName).height();
    // Alone, the name is centred on the circle's middle; with a company the name ends there and
    // the company starts there. A name 20 high begins 12 or 2 below the area's top.
    const double top = area.top() + 22 - (hasCompany ? nameHeight : nameHeight / 2);
    drawElided(p, name, _contactName, QRectF(left, top, width, nameHeight), Qt::AlignLeft);
    if (hasCompany) {
        p.setPen(theme.hint);
        drawElided(p, qs(*company), _body, QRectF(left, top + nameHeight, width, QFontMetricsF(_body).height()),
               Qt::AlignLeft);
    }
    chevron(p, QPointF(area.right() - kRollButton / 2, area.top() + 22), 17, false, color);
    double y = area.top() + 44 + 12;
    const double line = QFontMetricsF(_body).height();
    for (const auto& [key, value] : contactLines(card)) {
        // Rows may reach into the bottom inset but not past it; the first that would ends the
        // list, so a card that is too low drops its last fields.
        if (y + line > area.bottom() + kPlainInsetBottom) break;
        // Rounding puts the icon's top on a whole coordinate: for y 56 and a line of 16, 56.5
        // becomes 57.
        paintContactIcon(p, contactIconFor(key.toStdString()), QRectF(area.left(), std::round(y + line / 2 - 7.5), 15, 15),
                         color);
        p.setPen(theme.text);
        drawElided(p, value, _body, QRectF(area.left() + 24, y, area.width() - 24, line), Qt::AlignLeft);
        y += line + 7;
    }
}

}  // namespace oskel
