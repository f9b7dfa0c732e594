#include "ui/widgets/oskel_card_view.hpp"

#include "ui/input_kind.hpp"
#include "ui/note_view.hpp"
#include "ui/widgets/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

NoteLook lookOf(const ThemeColors& theme) {
    return {theme.dark, theme.text, LastInput::instance().kind() == PointerKind::touch};
}

}  // namespace

double CardPainter::noteHeight(const OskelCard& card, double inner) const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    // The height does not depend on the theme's colours: the light look stands for both.
    const double body = noteBodyViewFor(card.noteBody(), lookOf(OskelTheme::light())).naturalHeight(inner);
    return insets + kHeaderHeight + kNoteBodyGap + body;
}

std::optional<QRectF> CardPainter::noteBodyRect(const OskelCard& card) {
    if (card->kind != CardKind::note || card->rolled) return std::nullopt;
    const QRectF content = contentRect(card);
    return content.adjusted(0, kHeaderHeight + kNoteBodyGap, 0, 0);
}

std::optional<present::Destination> CardPainter::noteLinkAt(const OskelCard& card, QPointF local, const CardPaintState& state) {
    const std::optional<QRectF> area = noteBodyRect(card);
    if (!area || state.editing || !area->contains(local) || card.noteBody().isEmpty()) return std::nullopt;
    // A view of its own: the kept views draw without a follower.
    std::optional<present::Destination> found;
    const NoteBodyView view(card.noteBody(), lookOf(*state.theme), [&found](const present::Destination& to) { found = to; });
    view.box().layout(present::BoxConstraints{area->width(), area->width(), 0, std::max(0.0, area->height())});
    if (const present::TapTarget target = view.tapAt(local - area->topLeft())) target->tap();
    return found;
}

void CardPainter::paintNoteBody(QPainter& p, const OskelCard& card, QRectF area, QColor, const CardPaintState& state) const {
    // Edited in place, the body is the note editor lying over this area.
    if (state.editing) return;
    noteBodyViewFor(card.noteBody(), lookOf(*state.theme)).paint(p, area);
}

}  // namespace oskel
