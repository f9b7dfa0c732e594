#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <map>
#include <optional>
#include <string>

#include "model/board.hpp"
#include "ui/oskel_theme.hpp"

namespace oskel {

/// Content insets and sizes of a card's box, in card units.
inline constexpr double kPlainInsetLeft = 14, kPlainInsetTop = 10, kPlainInsetRight = 12, kPlainInsetBottom = 12;
inline constexpr double kBoardInset = 8;
inline constexpr double kHeaderHeight = 24;
inline constexpr double kResizeGrip = 26;
inline constexpr double kResizeGripMargin = 5;
inline constexpr double kRollButton = 24;
inline constexpr double kChecklistRow = 31;

/// Which part of a card a point falls on.
enum class CardHit { none, body, rollButton, resizeGrip };

/// How one card is drawn.
struct CardPaintState {
    bool selected = false;
    bool resizable = true;
    bool showsCompleted = false;
    const ThemeColors* theme = &OskelTheme::light();
};

QString kindLabel(CardKind kind);
/// The text beside the title: done/all for tasks, the card count for nested boards.
std::optional<QString> cardSummary(const OskelCard& card);
/// The contact fields read from "key: value" lines; later keys win and keep the first place.
std::map<std::string, std::string> parseContactLines(const std::string& text);
/// The contact's fields as ordered pairs, with `parseContactLines`' rule for repeated keys.
std::vector<std::pair<std::string, std::string>> contactPairs(const std::string& text);

/// Draws cards of every kind in card units, with natural heights and hit tests.
class CardPainter {
public:
    CardPainter();

    /// Height a flowing card needs at `width` with nothing cut off.
    double naturalHeight(const OskelCard& card, double width, bool showsCompleted = false) const;
    /// Hit test of a point in the card's own units (origin at its top left).
    CardHit hit(const OskelCard& card, QPointF local, const CardPaintState& state) const;
    /// Paints the card with its top left at the painter's origin.
    void paint(QPainter& painter, const OskelCard& card, const CardPaintState& state) const;
    /// The card as a coloured box only, for zooms where its text cannot be read.
    void paintOutline(QPainter& painter, const OskelCard& card, const CardPaintState& state) const;

    const QFont& bodyFont() const { return _body; }
    const QFont& titleFont() const { return _title; }
    /// Where the header's title stands in the card's own units; none when the card shows no header.
    std::optional<QRectF> titleRect(const OskelCard& card) const;

private:
    double textHeight(const QString& text, const QFont& font, double width, double lineHeight = 1.0) const;
    void paintHeader(QPainter& p, const OskelCard& card, QRectF row, QColor color, const ThemeColors& theme) const;
    void paintBody(QPainter& p, const OskelCard& card, QRectF area, QColor color, const CardPaintState& state) const;
    void paintIcon(QPainter& p, CardKind kind, QRectF box, QColor color) const;

    QFont _title;
    QFont _summary;
    QFont _body;
    QFont _small;
    QFont _contactName;
    QFont _emoji;
};


}  // namespace oskel
