/*
 * Decodes pictures in the background at about the size they are drawn, and keeps the results
 * within a memory budget. `shown` answers at once with what is held, and starts a decode when
 * neither that nor a running one is enough for the drawing. `decode` runs the work on a pooled
 * thread; `decoded` stores the result, lets go of the least recently used pictures and calls those
 * waiting. `_held` follows the bytes of the images in `_entries`, so each place that drops or
 * replaces an image must adjust it. `_used` holds the same keys with the latest asked first, and
 * each entry keeps its own position there.
 */
#include "ui/cards/media_pictures.hpp"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

#include "ui/chrome/picture_reader.hpp"

namespace oskel {

// `part` is in pixels of the `full` picture, not of `image`. `fullScale` means that a new decode
// of this part would bring no more detail.
struct MediaPictures::Decoded {
    QImage image;
    PictureFailure failure = PictureFailure::none;
    QSize full;
    QRect part;
    bool fullScale = false;
};

namespace {

/// The part of a `full` picture that a drawing of `needed` shows, cropped to fill: its middle, with the
/// drawing's proportions.
QRectF coverPart(QSize full, QSize needed) {
    const QRectF whole(QPointF(0, 0), QSizeF(full));
    if (needed.isEmpty() || full.isEmpty()) return whole;
    // The larger ratio fills both sides and crops the other: for a 4000 x 2000 picture drawn at
    // 500 x 500 it is 0.25, which shows 2000 x 2000 starting at x = 1000.
    const double scale = std::max(double(needed.width()) / full.width(), double(needed.height()) / full.height());
    const QSizeF part(needed.width() / scale, needed.height() / scale);
    return QRectF(QPointF((full.width() - part.width()) / 2, (full.height() - part.height()) / 2), part) & whole;
}

/// What a decode for a drawing of `needed` asks for: the part it shows and some room to grow into
/// (half as much again along the cropped side, and in scale), at no more pixels than that takes.
struct Plan {
    QRect part;
    QSize out;
    bool fullScale;
};

Plan planFor(QSize full, QSize needed) {
    const QRect whole(QPoint(0, 0), full);
    if (needed.isEmpty()) return {whole, full, true};
    const QRectF shows = coverPart(full, needed);
    const QPointF centre = shows.center();
    const QSizeF grown(shows.width() < full.width() ? shows.width() * 1.5 : shows.width(),
                       shows.height() < full.height() ? shows.height() * 1.5 : shows.height());
    // In that 4000 x 2000 example only the width is cropped, so the part grows to 3000 x 2000 from
    // x = 500. The scale is 1.5 * 500 / 2000 = 0.375 and the output 1125 x 750. The cap of 1.0
    // keeps a decode from asking for more pixels than the picture has.
    const QRect part = QRectF(centre - QPointF(grown.width() / 2, grown.height() / 2), grown).toAlignedRect() & whole;
    const double scale = std::min(1.0, 1.5 * needed.width() / shows.width());
    const QSize out(std::max(1, static_cast<int>(std::ceil(part.width() * scale))),
                    std::max(1, static_cast<int>(std::ceil(part.height() * scale))));
    return {part, out, scale >= 1.0};
}

/// Whether `image` pixels holding `part` of a `full` picture are enough for a drawing of `needed`.
bool holds(QSize full, QRect part, QSize image, bool fullScale, QSize needed) {
    if (image.isEmpty() || part.isEmpty()) return false;
    const QRectF shows = coverPart(full, needed);
    // Half a pixel of tolerance keeps rounding in `coverPart` from causing another decode.
    if (!QRectF(part).adjusted(-0.5, -0.5, 0.5, 0.5).contains(shows)) return false;
    // For an image 1125 wide holding a part 3000 wide, of which 2000 show, a drawing 750 wide
    // passes (2,253,000 against 2,250,000) and one 760 wide does not (2,280,000).
    if (fullScale || needed.isEmpty()) return true;
    // Pixels of the image for each of the picture's, against those the drawing asks for (one spare).
    return double(image.width()) * shows.width() + part.width() >= double(needed.width()) * part.width();
}

MediaPictures::Shown withoutPicture(MediaPictures::State state) {
    MediaPictures::Shown out;
    out.state = state;
    return out;
}

bool covers(QSize have, QSize needed) { return have.width() >= needed.width() && have.height() >= needed.height(); }

/// Decodes the part of the picture a drawing of `needed` shows, at no more pixels than it takes.
MediaPictures::Decoded decodeBytes(const std::shared_ptr<const QByteArray>& bytes, QSize needed) {
    MediaPictures::Decoded out;
    const std::optional<QSize> full = pictureSizeOf(*bytes);
    if (!full) {
        // Without a size known beforehand no part can be planned, so the whole picture is read and
        // marked as full scale, which keeps a larger drawing from asking again.
        PictureRead read = readPicture(*bytes, QSize());
        out.image = std::move(read.image);
        out.failure = read.failure;
        out.full = out.image.size();
        out.part = out.image.rect();
        out.fullScale = true;
        return out;
    }
    const Plan plan = planFor(*full, needed);
    PictureRead read = readPicture(*bytes, plan.out, plan.part);
    out.image = std::move(read.image);
    out.failure = read.failure;
    out.full = *full;
    out.part = plan.part;
    // Smaller than asked: the budget allows no more, however large the drawing.
    out.fullScale = plan.fullScale || out.image.width() < plan.out.width();
    return out;
}

}  // namespace

MediaPictures::MediaPictures(std::size_t budget) : _budget(budget) {}

MediaPictures::~MediaPictures() = default;

MediaPictures::Shown MediaPictures::shown(const std::string& blobId, QSize needed, const ImageFor& imageFor,
                                          std::function<void()> arrived) {
    auto at = _entries.find(blobId);
    if (at == _entries.end()) {
        _used.push_front(blobId);
        at = _entries.emplace(blobId, Entry{}).first;
        at->second.used = _used.begin();
    } else {
        // Moves the key to the front, so that `letGo`, which starts at the back, reaches it last.
        _used.erase(at->second.used);
        _used.push_front(blobId);
        at->second.used = _used.begin();
    }
    Entry& entry = at->second;
    entry.frame = _frame;
    // A final answer is repeated without another attempt until `beginFrame` forgets the entry.
    if (entry.state == State::missing || entry.state == State::undecodable || entry.state == State::tooLarge)
        return withoutPicture(entry.state);
    if (!entry.image.isNull() && holds(entry.full, entry.part, entry.image.size(), entry.fullScale, needed))
        return shownOf(entry, needed);
    bool running = entry.decoding.isValid();
    // Once the picture's size is known, the plan tells what the running decode will bring,
    // including its spare room. Before that only the two drawing sizes can be compared.
    if (running && entry.full.isValid()) {
        const Plan plan = planFor(entry.full, entry.decoding);
        running = holds(entry.full, plan.part, plan.out, plan.fullScale, needed);
    } else if (running) {
        running = covers(entry.decoding, needed);
    }
    if (!running) {
        // An answer given at once calls nobody: the drawing that asked shows it.
        auto asking = std::make_shared<bool>(true);
        const NotePictureBytes::Entry bytes = NotePictureBytes::shared().entry(blobId, imageFor, [asking, arrived] {
            if (!*asking && arrived) arrived();
        });
        *asking = false;
        switch (bytes.state) {
            case NotePictureBytes::State::missing:
                entry.state = State::missing;
                _held -= static_cast<std::size_t>(entry.image.sizeInBytes());
                entry.image = QImage();
                return withoutPicture(State::missing);
            // No decode starts yet, and `arrived` is not put in `waiting`: it went along with the
            // request for the bytes.
            case NotePictureBytes::State::pending: break;
            case NotePictureBytes::State::loaded:
                if (arrived) entry.waiting.push_back(arrived);
                decode(blobId, entry, bytes.bytes, needed);
                break;
        }
    } else if (arrived) {
        entry.waiting.push_back(std::move(arrived));
    }
    // An image too small or cropped too tightly for this drawing is still shown while a better one
    // is being made.
    if (entry.image.isNull()) return withoutPicture(State::pending);
    return shownOf(entry, needed);
}

MediaPictures::Shown MediaPictures::shownOf(const Entry& entry, QSize needed) {
    Shown out{State::loaded, entry.image, QRectF(entry.image.rect()), QRectF(0, 0, 1, 1)};
    const QRectF shows = coverPart(entry.full, needed);
    const QRectF part(entry.part);
    const QRectF drawn = shows & part;
    // With nothing in common to draw, the answer stays the whole image over the whole drawing.
    if (drawn.isEmpty() || shows.isEmpty()) return out;
    const double sx = entry.image.width() / part.width();
    const double sy = entry.image.height() / part.height();
    // `source` is in image pixels, `within` in fractions of the drawing. If the held part is x 500
    // to 3500 of a picture 4000 wide and the drawing now shows all of it, the whole image goes to
    // `within` from 0.125 with width 0.75.
    out.source = QRectF((drawn.left() - part.left()) * sx, (drawn.top() - part.top()) * sy, drawn.width() * sx,
                        drawn.height() * sy);
    out.within = QRectF((drawn.left() - shows.left()) / shows.width(), (drawn.top() - shows.top()) / shows.height(),
                        drawn.width() / shows.width(), drawn.height() / shows.height());
    return out;
}

void MediaPictures::decode(const std::string& blobId, Entry& entry, std::shared_ptr<const QByteArray> bytes, QSize needed) {
    entry.decoding = needed;
    auto* watcher = new QFutureWatcher<Decoded>;
    // The pictures may be destroyed before the decode ends, so the handler checks this before it
    // touches `this`.
    const std::weak_ptr<bool> alive = _alive;
    QObject::connect(watcher, &QFutureWatcher<Decoded>::finished, watcher, [this, alive, watcher, blobId, needed] {
        watcher->deleteLater();
        if (alive.expired()) return;
        decoded(blobId, watcher->result(), needed);
    });
    // The future is set after connecting, so that a decode finishing quickly is not missed. The
    // task shares ownership of the bytes and uses nothing of this object.
    watcher->setFuture(QtConcurrent::run([bytes = std::move(bytes), needed] { return decodeBytes(bytes, needed); }));
}

void MediaPictures::decoded(const std::string& blobId, Decoded result, QSize asked) {
    const auto at = _entries.find(blobId);
    if (at == _entries.end()) return;
    Entry& entry = at->second;
    // A later decode for a larger drawing is still running: this one stands in until it ends.
    if (entry.decoding == asked) entry.decoding = QSize();
    if (result.image.isNull()) {
        if (entry.image.isNull()) {
            entry.state = result.failure == PictureFailure::tooLarge ? State::tooLarge : State::undecodable;
        } else {
            // A larger decode that failed leaves the picture as it was, and is not asked again.
            entry.fullScale = true;
        }
    } else if (entry.image.isNull() || !holds(entry.full, entry.part, entry.image.size(), entry.fullScale, asked)) {
        // Reached only if the held image is missing or not enough for `asked`, so a small decode
        // that ends late does not replace a better image.
        _held -= static_cast<std::size_t>(entry.image.sizeInBytes());
        entry.image = std::move(result.image);
        entry.full = result.full;
        entry.part = result.part;
        entry.fullScale = result.fullScale;
        entry.state = State::loaded;
        _held += static_cast<std::size_t>(entry.image.sizeInBytes());
    }
    std::vector<std::function<void()>> waiting;
    // The list is emptied before anyone is called, since a callback may ask `shown` again and add
    // to it. Failures call them too, so that they can show the new state.
    waiting.swap(entry.waiting);
    letGo(blobId);
    for (auto& w : waiting) w();
}

void MediaPictures::letGo(const std::string& keep) {
    // Walks from the least recently used towards the front. `erase` returns the position after the
    // removed key, so the next `--last` lands on the one before it.
    for (auto last = _used.end(); _held > _budget && last != _used.begin();) {
        --last;
        if (*last == keep) continue;
        const auto victim = _entries.find(*last);
        // Entries without an image free nothing, and those with a running decode are still
        // expected by it, so `_held` can stay above the budget.
        if (victim == _entries.end() || victim->second.image.isNull() || victim->second.decoding.isValid()) continue;
        _held -= static_cast<std::size_t>(victim->second.image.sizeInBytes());
        last = _used.erase(last);
        _entries.erase(victim);
    }
}

void MediaPictures::beginFrame() {
    ++_frame;
    for (auto at = _entries.begin(); at != _entries.end();) {
        const Entry& entry = at->second;
        const bool answered =
            entry.state == State::missing || entry.state == State::undecodable || entry.state == State::tooLarge;
        // An entry last asked for in frame 5 survives the start of frame 6 and goes at the start
        // of frame 7, after a whole frame without being asked for. The next request then tries
        // afresh. These states hold no image, so `_held` needs no change.
        if (answered && entry.frame + 1 < _frame) {
            _used.erase(entry.used);
            at = _entries.erase(at);
        } else {
            ++at;
        }
    }
}

}  // namespace oskel
