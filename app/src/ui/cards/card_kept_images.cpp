#include "ui/cards/oskel_card_view.hpp"

#include <QImage>
#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/cards/card_parts.hpp"

namespace oskel {

using namespace card_parts;

namespace {

/// Cards larger than this many device pixels are kept only for the part the target shows, with room
/// around it; a part larger than this is drawn each time instead of kept.
constexpr int kKeptCardPixels = 8 * 1024 * 1024;
/// The room kept around the part shown, in device pixels; parts are whole steps of it.
constexpr int kKeptRoom = 256;
/// How far the zoom may move from the one a card was kept at before it is kept again while zooming.
constexpr double kScaledReach = 1.25;
/// How far it may move before a card whose new picture has to wait for a later frame shows as its outline.
constexpr double kFarReach = 4;

/// What to keep of a card's reach `whole` of which `shown` is seen: all of it when small enough, else
/// the part shown grown to whole steps of room; empty when even that is too large.
QRect keptPart(QRect whole, QRect shown) {
    auto area = [](QRect r) { return static_cast<double>(r.width()) * r.height(); };
    if (area(whole) <= kKeptCardPixels) return whole;
    auto down = [](int v) { return v / kKeptRoom * kKeptRoom - kKeptRoom; };
    auto up = [](int v) { return (v + kKeptRoom - 1) / kKeptRoom * kKeptRoom + kKeptRoom; };
    const QRect part = QRect(QPoint(down(shown.left()), down(shown.top())),
                             QPoint(up(shown.right() + 1) - 1, up(shown.bottom() + 1) - 1)) & whole;
    return area(part) <= kKeptCardPixels ? part : QRect();
}

/// Whether a card kept at `kept`'s transform may stand in, scaled, for it at `now`'s: the zooms are near,
/// and the part kept covers the part shown.
bool scaledFits(const auto& kept, const auto& now, QRectF shown, double reach) {
    const double ratio = now.placed.m11() / kept.placed.m11();
    if (!(ratio <= reach && ratio >= 1 / reach)) return false;
    if (kept.placed.m11() * now.placed.m11() <= 0 || kept.placed.m22() * now.placed.m22() <= 0) return false;
    // In the card's units.
    const QRectF keptPart = kept.placed.inverted().mapRect(QRectF(kept.crop));
    return keptPart.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(shown);
}

}  // namespace

bool CardPainter::sameLooks(const OskelCard& a, const OskelCard& b) {
    if (a.sameAs(b)) return true;
    const CardData& x = *a;
    const CardData& y = *b;
    const bool sameItems = std::equal(x.items.begin(), x.items.end(), y.items.begin(), y.items.end(),
                                      [](const TaskItem& i, const TaskItem& j) { return i.text == j.text && i.done == j.done; });
    const bool sameFields = std::equal(x.fields.begin(), x.fields.end(), y.fields.begin(), y.fields.end(),
                                       [](const auto& i, const auto& j) { return i.first == j.first && i.second == j.second; });
    return x.kind == y.kind && x.w == y.w && x.h == y.h && x.color == y.color && x.title == y.title &&
           x.body == y.body && sameItems && x.blobId == y.blobId && x.count == y.count && x.shape == y.shape &&
           sameFields && x.mark == y.mark && x.rolled == y.rolled && x.strokes.empty() && y.strokes.empty();
}

bool CardPainter::KeptCard::sameLook(const KeptCard& o) const {
    if (!card || !o.card) return false;
    // A note edited in place does not draw its body (its editor does): a key typed there leaves its picture.
    const bool bodyUnseen = editing && o.editing && (*card)->kind == CardKind::note && (*o.card)->kind == CardKind::note;
    const bool looksSame = sameLooks(*card, *o.card) ||
                           (bodyUnseen && sameLooks(*card, o.card->copyWith({.body = Change<NoteBody>((*card)->body)})));
    return looksSame && selected == o.selected && showsCompleted == o.showsCompleted &&
           tickedInPlace == o.tickedInPlace &&
           editing == o.editing && surface == o.surface && text == o.text && hint == o.hint && divider == o.divider &&
           dark == o.dark;
}

bool CardPainter::paintKept(QPainter& p, const OskelCard& card, const CardPaintState& state) const {
    // Ink may reach anywhere outside its card; it is always drawn directly.
    if (card->kind == CardKind::ink) return false;
    // A turning icon changes every frame.
    if (state.turn != 0) return false;
    if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver) return false;
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale) return false;
    // The image is drawn in device pixels, under the world transform that undoes the rest of the device
    // transform (a widget's place in its window, the screen's pixel ratio).
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * device;
    if (!invertible || rest.type() > QTransform::TxScale || !rest.isInvertible()) return false;
    // Everything under the border, the shadow included: it reaches its blur past the box, further below,
    // and its tile's blur grows by a few device pixels at small zooms.
    const double grown = kBoxReach + 3 / std::max(std::sqrt(std::abs(device.determinant())), 0.05);
    const QRectF reach = QRectF(0, 0, card->w, card->h).adjusted(-grown, -grown, grown, kBoxShadowOffset + grown);
    const QRect pixels = device.mapRect(reach).toAlignedRect();
    if (pixels.isEmpty()) return false;
    // What the target shows of the card, in pixels from the top left of its reach.
    const QRect whole(QPoint(0, 0), pixels.size());
    const QRectF shownUnits = state.visible ? *state.visible & reach : reach;
    const QRect shown = device.mapRect(shownUnits).toAlignedRect().translated(-pixels.topLeft()) & whole;
    if (shown.isEmpty()) return false;
    const ThemeColors& theme = *state.theme;
    KeptCard key;
    key.card = card;
    key.selected = state.selected;
    key.showsCompleted = state.showsCompleted;
    key.tickedInPlace = state.tickedInPlace;
    key.editing = state.editing;
    key.surface = theme.surface.rgba();
    key.text = theme.text.rgba();
    key.hint = theme.hint.rgba();
    key.divider = theme.divider.rgba();
    key.dark = theme.dark;
    key.placed = QTransform(device.m11(), 0, 0, device.m22(), device.dx() - pixels.x(), device.dy() - pixels.y());
    key.crop = keptPart(whole, shown);
    if (key.crop.isEmpty()) return false;
    // The toolkit draws glyphs and clipped fills that straddle the edge of its target otherwise than
    // where they lie whole: a card the view cuts is drawn from its image from its first frame on, as the
    // frames after draw it, and as a card seen whole draws.
    const bool cut = state.visible && !state.visible->contains(QRectF(0, 0, card->w, card->h));
    if (state.again) return paintAgain(p, card, state, rest, pixels.topLeft());
    KeptCard& kept = _kept[card->id];
    kept.frame = _frame;
    // While the zoom moves, making pictures is rationed per frame (`mayKeepWhileZooming`); a card that finds
    // the frame's ration spent is drawn from a picture kept at a zoom further off, or as its outline.
    const bool gesture = state.zooming && !state.editing;
    if (gesture) noteRestImage(key, state, p.renderHints());
    const bool ahead = !gesture && !_ahead.empty() && takeRestImage(kept, card);
    const bool sameLook = kept.sameLook(key);
    const bool drawn = sameLook && !kept.image.isNull();
    using Clock = std::chrono::steady_clock;
    auto timed = [this](auto&& work) {
        const Clock::time_point begun = Clock::now();
        work();
        _zoomKeepSpent += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begun).count();
        _zoomKept = true;
    };
    const bool zoomImageReady = !kept.zoomImage.isNull() || kept.textInside || (kept.texts.empty() && kept.border);
    if (drawn && !kept.textInside && kept.placed == key.placed && kept.crop.contains(shown)) {
        // Kept at this transform: drawn as it was.
        if (ahead) ++_fromAhead;
    } else if (gesture && drawn && scaledFits(kept, key, shownUnits, kScaledReach) &&
               (zoomImageReady || mayKeepWhileZooming())) {
        _drewScaled = true;
        if (kept.zoomImage.isNull()) timed([&] { makeZoomImage(kept, card, state); });
        kept.drawn = KeptCard::Drawn::zoomImage;
        drawScaled(p, card, state, kept, true);
        return true;
    } else if (gesture && !mayKeepWhileZooming()) {
        _drewScaled = true;
        if (drawn && scaledFits(kept, key, shownUnits, kFarReach)) {
            // Without its zoom picture yet, the picture kept at rest stands in, without the text laid over it.
            const bool zoomImage = !kept.zoomImage.isNull();
            kept.drawn = zoomImage ? KeptCard::Drawn::zoomImage : KeptCard::Drawn::scaledImage;
            drawScaled(p, card, state, kept, zoomImage);
        } else {
            ++_outlined;
            kept.drawn = KeptCard::Drawn::outline;
            paintOutline(p, card, state);
        }
        return true;
    } else if (!gesture && !cut && drawn &&
               (kept.placed.m11() != key.placed.m11() || kept.placed.m22() != key.placed.m22())) {
        // Kept at another zoom, where the zoom now comes to rest: drawn directly, as a fresh view draws it,
        // and its picture at this zoom made while nothing moves (`prepareZoomImages`) or at its next frame.
        kept = std::move(key);
        kept.frame = _frame;
        kept.look = state;
        kept.hints = p.renderHints();
        kept.restDue = true;
        return false;
    } else if (gesture || cut || (sameLook && kept.placed == key.placed)) {
        // Drawn into an image at once: seen like this once before (or its part kept no longer covers
        // the part shown), or cut by the view. While zooming every card is kept at once, as far as the
        // frame's ration goes: the next frames draw it from its image.
        auto keep = [&] {
            kept = std::move(key);
            kept.frame = _frame;
            makeKeptImage(kept, card, state, p.renderHints(), gesture);
        };
        if (gesture) timed(keep);
        else keep();
    } else {
        // Seen for the first time like this: drawn directly, since while resizing or panning by parts
        // of a pixel it would never be drawn the same way twice; kept from the second time on.
        kept = std::move(key);
        kept.frame = _frame;
        return false;
    }
    kept.drawn = KeptCard::Drawn::image;
    drawKeptAt(p, card, state, kept, rest, pixels.topLeft());
    return true;
}

bool CardPainter::paintAgain(QPainter& p, const OskelCard& card, const CardPaintState& state, const QTransform& rest,
                             QPoint pixels) const {
    const auto found = _kept.find(card->id);
    // Not drawn by the last frame: drawn as a frame draws a card it sees for the first time.
    if (found == _kept.end() || found->second.frame != _frame) return false;
    const KeptCard& kept = found->second;
    switch (kept.drawn) {
        case KeptCard::Drawn::directly: return false;
        case KeptCard::Drawn::image: drawKeptAt(p, card, state, kept, rest, pixels); break;
        case KeptCard::Drawn::zoomImage: drawScaled(p, card, state, kept, true); break;
        case KeptCard::Drawn::scaledImage: drawScaled(p, card, state, kept, false); break;
        case KeptCard::Drawn::outline: paintOutline(p, card, state); break;
    }
    return true;
}

void CardPainter::drawKeptAt(QPainter& p, const OskelCard& card, const CardPaintState& state, const KeptCard& kept,
                             const QTransform& rest, QPoint pixels) const {
    p.save();
    p.setWorldTransform(rest.inverted());
    p.drawImage(pixels + kept.crop.topLeft(), kept.image);
    p.restore();
    paintOverKept(p, card, state, kept);
}

void CardPainter::drawScaled(QPainter& p, const OskelCard& card, const CardPaintState& state, const KeptCard& kept,
                             bool zoomImage) const {
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (zoomImage) drawKeptImage(p, kept, kept.zoomImage, &kept.zoomRows);
    else drawKeptImage(p, kept, kept.image, nullptr);
    p.restore();
    // The zoom picture holds the text and the border; over the one kept at rest the border is drawn
    // unless it holds it, and its text is left out.
    paintOver(p, card, state, !zoomImage && !kept.border, true);
}

void CardPainter::noteRestImage(const KeptCard& key, const CardPaintState& state, QPainter::RenderHints hints) const {
    KeptCard& ahead = _ahead[(*key.card)->id];
    ahead.frame = _frame;
    if (ahead.sameLook(key) && ahead.placed == key.placed && ahead.crop == key.crop && ahead.hints == hints) return;
    ahead = key;
    ahead.frame = _frame;
    ahead.look = state;
    ahead.look.zooming = false;
    ahead.hints = hints;
}

bool CardPainter::takeRestImage(KeptCard& kept, const OskelCard& card) const {
    const auto found = _ahead.find(card->id);
    if (found == _ahead.end()) return false;
    // It stands in for what was kept; whether it fits this frame is judged as for any kept picture.
    const bool made = !found->second.image.isNull();
    if (made) {
        kept = std::move(found->second);
        kept.frame = _frame;
    }
    _ahead.erase(found);
    return made;
}

bool CardPainter::prepareRestImages(std::int64_t ms) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begun = Clock::now();
    bool made = false;
    for (auto& [id, ahead] : _ahead) {
        if (!ahead.image.isNull() || !ahead.card) continue;
        if (made && Clock::now() - begun >= std::chrono::milliseconds(ms)) return true;
        makeKeptImage(ahead, *ahead.card, ahead.look, ahead.hints, false);
        made = true;
    }
    return false;
}

void CardPainter::makeKeptImage(KeptCard& kept, const OskelCard& card, const CardPaintState& state,
                                QPainter::RenderHints hints, bool textInside) const {
    QImage image(kept.crop.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(hints);
    painter.setTransform(kept.placed * QTransform::fromTranslate(-kept.crop.x(), -kept.crop.y()));
    // Text the glyph cache holds is drawn on the target each time, as the toolkit draws text there
    // (its own smoothing). While zooming it goes into the image and is scaled with it, since every
    // new zoom would lay out new glyphs; the view at rest is drawn again (`textInside`).
    kept.texts.clear();
    kept.look = state;
    kept.hints = hints;
    kept.restDue = false;
    kept.textInside = textInside;
    kept.zoomImage = QImage();
    kept.zoomRows.clear();
    _recording = kept.textInside ? nullptr : &kept.texts;
    paintUnder(painter, card, state);
    _recording = nullptr;
    // The border goes over the text; where no text comes near it, it may as well be kept too.
    const double pixelScale = std::sqrt(std::abs(kept.placed.determinant()));
    kept.border = kept.textInside || textClearOfBorder(card, kept.texts, pixelScale);
    if (kept.border) paintOver(painter, card, state, true, false);
    // The picture with its text inside is for the zoom alone: the view at rest comes again.
    if (kept.textInside) _drewScaled = true;
    painter.end();
    kept.image = std::move(image);
}

void CardPainter::makeZoomImage(KeptCard& kept, const OskelCard& card, const CardPaintState& state) const {
    if (kept.textInside || (kept.texts.empty() && kept.border)) {
        kept.zoomImage = kept.image;
    } else {
        kept.zoomImage = kept.image.copy();
        QPainter painter(&kept.zoomImage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(kept.placed * QTransform::fromTranslate(-kept.crop.x(), -kept.crop.y()));
        drawKeptTexts(painter, card, kept);
        if (!kept.border) paintOver(painter, card, state, true, false);
    }
    kept.zoomRows = ImageScaler::equalRows(kept.zoomImage);
}

bool CardPainter::prepareZoomImages(std::int64_t ms) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begun = Clock::now();
    bool made = false;
    // The view at rest first: its next frame draws these cards from their pictures.
    for (auto& [id, kept] : _kept) {
        if (!kept.restDue || !kept.card || !kept.image.isNull()) continue;
        if (made && Clock::now() - begun >= std::chrono::milliseconds(ms)) return true;
        makeKeptImage(kept, *kept.card, kept.look, kept.hints, false);
        made = true;
    }
    for (auto& [id, kept] : _kept) {
        if (kept.image.isNull() || !kept.zoomImage.isNull() || kept.textInside || !kept.card) continue;
        if (made && Clock::now() - begun >= std::chrono::milliseconds(ms)) return true;
        makeZoomImage(kept, *kept.card, kept.look);
        made = true;
    }
    return false;
}

void CardPainter::drawKeptImage(QPainter& p, const KeptCard& kept, const QImage& image,
                                const std::vector<std::int32_t>* rows) const {
    // From the image's pixels to the card's units, then as the card is drawn now.
    bool invertible = false;
    const QTransform rest = p.worldTransform().inverted(&invertible) * p.deviceTransform();
    const QTransform toCard = QTransform::fromTranslate(kept.crop.x(), kept.crop.y()) * kept.placed.inverted();
    // Scaled here on this thread: the toolkit's own smooth scaling waits on its pooled threads.
    if (_scaler.draw(p, image, toCard * p.deviceTransform(), rows)) return;
    p.setWorldTransform(toCard * p.deviceTransform() * rest.inverted());
    p.drawImage(QPointF(0, 0), image);
}

void CardPainter::paintOverKept(QPainter& p, const OskelCard& card, const CardPaintState& state,
                                const KeptCard& kept) const {
    if (!state.again) _textsOverKept += kept.texts.size();
    drawKeptTexts(p, card, kept);
    paintOver(p, card, state, !kept.border, true);
}

void CardPainter::drawKeptTexts(QPainter& p, const OskelCard& card, const KeptCard& kept) const {
    if (!kept.texts.empty()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // Text clear of the border lies inside the content's clip too, whose corners are less round: the
        // clip would change none of its pixels.
        const Group group = groupOf(card->kind);
        if ((group == Group::plain || group == Group::board) && !kept.border)
            p.setClipPath(contentClip(card), Qt::IntersectClip);
        for (const KeptText& text : kept.texts) {
            p.setPen(text.pen);
            if (text.flags < 0) drawFlowText(p, text.text, text.box.topLeft());
            else drawBoxText(p, *text.text, text.box, text.flags);
        }
        p.restore();
    }
}

bool CardPainter::textClearOfBorder(const OskelCard& card, const std::vector<KeptText>& texts, double scale) {
    const Group group = groupOf(card->kind);
    const double w = card->w, h = card->h;
    // As the painter draws it: no corner rounder than half the card.
    const double radius = std::min({boxRadius(group), w / 2, h / 2});
    // The border's inner half and a margin for glyphs reaching past their lines and for smoothing.
    const double margin = 1.25 + 2 + 2 / std::max(scale, 0.01);
    auto inside = [&](QPointF q) {
        const double cx = std::clamp(q.x(), radius, w - radius), cy = std::clamp(q.y(), radius, h - radius);
        return q.x() >= 0 && q.y() >= 0 && q.x() <= w && q.y() <= h && std::hypot(q.x() - cx, q.y() - cy) <= radius;
    };
    for (const KeptText& text : texts) {
        QRectF bounds = text.flags < 0 ? QRectF(text.box.topLeft(), QSizeF(text.text->width, text.text->height))
                                       : boxTextBounds(*text.text, text.box, text.flags);
        if (text.flags >= 0 && !(text.flags & Qt::TextDontClip) && !text.box.contains(bounds)) bounds = text.box;
        // The shape is convex: the grown bounds lie inside when their corners do.
        const QRectF grown = bounds.adjusted(-margin, -margin, margin, margin);
        for (QPointF corner : {grown.topLeft(), grown.topRight(), grown.bottomLeft(), grown.bottomRight()})
            if (!inside(corner)) return false;
    }
    return true;
}

std::size_t CardPainter::keptCards() const {
    return static_cast<std::size_t>(std::count_if(_kept.begin(), _kept.end(), [](const auto& entry) {
        return !entry.second.image.isNull();
    }));
}

void CardPainter::beginFrame() const {
    _drewScaled = false;
    _textsOverKept = 0;
    _outlined = 0;
    _zoomKeepSpent = 0;
    _zoomKept = false;
    _fromAhead = 0;
    for (auto* cards : {&_kept, &_ahead})
        for (auto it = cards->begin(); it != cards->end();) {
            if (it->second.frame < _frame) it = cards->erase(it);
            else ++it;
        }
    letGoPictured();
    _media.beginFrame();
    ++_frame;
}

}  // namespace oskel
