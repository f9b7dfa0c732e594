#pragma once

// What the card painter's files share; not for use outside them.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <string>
#include <vector>

#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/chrome_shadow.hpp"

namespace oskel {

struct CardPainter::LaidText {
    QFont font;
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double height = 0;
    /// The widest line, for box text.
    double width = 0;
};

namespace card_parts {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

enum class Group { frame, plain, board, bare };

Group groupOf(CardKind kind);
/// The corner radius of a card's box and border.
double boxRadius(Group group);
QRectF contentRect(const OskelCard& card);
void chevron(QPainter& p, QPointF centre, double size, bool down, QColor color);
int doneCount(const OskelCard& card);

/// The box shadow of plain and nested-board cards: offset down, blur radius when selected and not.
inline constexpr double kBoxShadowOffset = 7;
inline constexpr double kSelectedShadowBlur = 24, kShadowBlur = 14;
/// How far the box's shadow reaches beyond its sides, in card units, with room to spare.
inline const double kBoxReach = shadowMargin(kSelectedShadowBlur) + 1;

}  // namespace card_parts
}  // namespace oskel
