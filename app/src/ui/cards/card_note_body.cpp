#include "ui/cards/oskel_card_view.hpp"

#include "ui/cards/card_parts.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/note/note_view.hpp"

namespace oskel {

using namespace card_parts;

namespace {

NoteLook lookOf(const ThemeColors& theme) {
    return {theme.dark, theme.text, LastInput::instance().kind() == PointerKind::touch};
}

}  // namespace

CardPainter::~CardPainter() = default;

void CardPainter::setImageFor(ImageFor imageFor) {
    _imageFor = std::move(imageFor);
    // Views made with the former source would go on loading from it.
    _pictured.clear();
}

const NoteBodyView& CardPainter::noteView(const OskelCard& card, const NoteLook& asked) const {
    const NoteBody& body = card.noteBody();
    NoteLook look = asked;
    if (look.touch && !body.isEmpty()) look.touch = false;  // only the hint of an empty body tells them apart
    auto found = _pictured.find(card->id);
    if (found != _pictured.end() && !(found->second.body == body)) {
        _pictured.erase(found);
        found = _pictured.end();
    }
    if (found == _pictured.end()) {
        if (!_imageFor || body.assetIds().empty()) return noteBodyViewFor(body, look);
        found = _pictured.emplace(card->id, PicturedNote{body, {}, 0}).first;
    }
    PicturedNote& note = found->second;
    note.frame = _frame;
    for (const auto& view : note.views)
        if (view->look() == look) return *view;
    auto view = std::make_unique<NoteBodyView>(body, look, present::FollowCallback{}, _imageFor);
    // A picture that arrives asks its root for a paint.
    view->box().setRepaintHandler([this, id = card->id] { pictureArrived(id); });
    note.views.push_back(std::move(view));
    return *note.views.back();
}

void CardPainter::pictureArrived(const std::string& cardId) const {
    // The kept image shows the picture's placeholder: the next frame draws the card afresh.
    if (const auto kept = _kept.find(cardId); kept != _kept.end()) kept->second.image = QImage();
    if (_pictureArrived) _pictureArrived(cardId);
}

void CardPainter::letGoPictured() const {
    // A card drawn from its kept image keeps its views too: a picture it waits for must still reach it.
    std::erase_if(_pictured, [this](const auto& entry) { return entry.second.frame < _frame && !_kept.count(entry.first); });
}

double CardPainter::noteHeight(const OskelCard& card, double inner) const {
    const double insets = kPlainInsetTop + kPlainInsetBottom;
    // The height does not depend on the theme's colours: the light look stands for both.
    const double body = noteView(card, lookOf(OskelTheme::light())).naturalHeight(inner);
    return insets + kHeaderHeight + kNoteBodyGap + body;
}

std::optional<QRectF> CardPainter::noteBodyRect(const OskelCard& card) {
    if (card->kind != CardKind::note || card->rolled) return std::nullopt;
    const QRectF content = contentRect(card);
    return content.adjusted(0, kHeaderHeight + kNoteBodyGap, 0, 0);
}

std::optional<present::Destination> CardPainter::noteLinkAt(const OskelCard& card, QPointF local, const CardPaintState& state,
                                                            const ImageFor& imageFor) {
    const std::optional<QRectF> area = noteBodyRect(card);
    if (!area || state.editing || !area->contains(local) || card.noteBody().isEmpty()) return std::nullopt;
    const QPointF inside = local - area->topLeft();
    const present::BoxConstraints room{area->width(), area->width(), 0, std::max(0.0, area->height())};
    // Without pictures the kept view stands as a view of its own would: where it has nothing to tap,
    // neither has that one, and the note is not drawn again for the press.
    if (!imageFor || card.noteBody().assetIds().empty()) {
        const NoteBodyView& kept = noteBodyViewFor(card.noteBody(), lookOf(*state.theme));
        kept.box().layout(room);
        if (!kept.tapAt(inside)) return std::nullopt;
    }
    // A view of its own: the kept views draw without a follower. Its pictures take the room they
    // take on the card, so what lies below them is found where it is drawn.
    std::optional<present::Destination> found;
    const NoteBodyView view(card.noteBody(), lookOf(*state.theme), [&found](const present::Destination& to) { found = to; },
                            imageFor);
    view.box().layout(room);
    if (const present::TapTarget target = view.tapAt(inside)) target->tap();
    return found;
}

bool CardPainter::noteTappableAt(const OskelCard& card, QPointF local, const CardPaintState& state) const {
    const std::optional<QRectF> area = noteBodyRect(card);
    if (!area || state.editing || !area->contains(local) || card.noteBody().isEmpty()) return false;
    // The kept view, laid out as it is painted: a pointer moving over the card lays nothing out again.
    const NoteBodyView& view = noteView(card, lookOf(*state.theme));
    view.box().layout(present::BoxConstraints{area->width(), area->width(), 0, std::max(0.0, area->height())});
    return static_cast<bool>(view.tapAt(local - area->topLeft()));
}

void CardPainter::paintNoteBody(QPainter& p, const OskelCard& card, QRectF area, QColor, const CardPaintState& state) const {
    // Edited in place, the body is the note editor lying over this area.
    if (state.editing) return;
    noteView(card, lookOf(*state.theme)).paint(p, area);
}

}  // namespace oskel
