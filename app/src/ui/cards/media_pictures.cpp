#include "ui/cards/media_pictures.hpp"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "ui/chrome/picture_reader.hpp"

namespace oskel {

namespace {

struct Decoded {
    QImage image;
    bool whole = false;
};

/// Decodes the bytes at no more pixels than it takes to cover `needed` (and some room to grow into).
Decoded decodeBytes(const std::shared_ptr<const QByteArray>& bytes, QSize needed) {
    const std::optional<QSize> full = pictureSizeOf(*bytes);
    Decoded out;
    out.whole = true;
    QSize scaled;
    if (full && !needed.isEmpty()) {
        const QSize cover = full->scaled(needed * 3 / 2, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < full->width()) {
            scaled = cover;
            out.whole = false;
        }
    }
    out.image = readPicture(*bytes, scaled);
    if (!out.image.isNull()) out.image = out.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return out;
}

bool covers(QSize have, QSize needed) { return have.width() >= needed.width() && have.height() >= needed.height(); }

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
        _used.erase(at->second.used);
        _used.push_front(blobId);
        at->second.used = _used.begin();
    }
    Entry& entry = at->second;
    entry.frame = _frame;
    if (entry.state == State::missing || entry.state == State::undecodable) return {entry.state, {}};
    const bool enough = !entry.image.isNull() && (entry.whole || covers(entry.image.size(), needed));
    if (enough) return {State::loaded, entry.image};
    const bool running = entry.decoding.isValid() && covers(entry.decoding, needed);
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
                entry.image = QImage();
                return {State::missing, {}};
            case NotePictureBytes::State::pending: break;
            case NotePictureBytes::State::loaded:
                if (arrived) entry.waiting.push_back(arrived);
                decode(blobId, entry, bytes.bytes, needed);
                break;
        }
    } else if (arrived) {
        entry.waiting.push_back(std::move(arrived));
    }
    return {entry.image.isNull() ? State::pending : State::loaded, entry.image};
}

void MediaPictures::decode(const std::string& blobId, Entry& entry, std::shared_ptr<const QByteArray> bytes, QSize needed) {
    entry.decoding = needed;
    auto* watcher = new QFutureWatcher<Decoded>;
    const std::weak_ptr<bool> alive = _alive;
    QObject::connect(watcher, &QFutureWatcher<Decoded>::finished, watcher, [this, alive, watcher, blobId, needed] {
        watcher->deleteLater();
        if (alive.expired()) return;
        Decoded result = watcher->result();
        decoded(blobId, std::move(result.image), result.whole, needed);
    });
    watcher->setFuture(QtConcurrent::run([bytes = std::move(bytes), needed] { return decodeBytes(bytes, needed); }));
}

void MediaPictures::decoded(const std::string& blobId, QImage image, bool whole, QSize asked) {
    const auto at = _entries.find(blobId);
    if (at == _entries.end()) return;
    Entry& entry = at->second;
    // A later decode for a larger drawing is still running: this one stands in until it ends.
    if (entry.decoding == asked) entry.decoding = QSize();
    if (image.isNull()) {
        entry.state = State::undecodable;
        _held -= static_cast<std::size_t>(entry.image.sizeInBytes());
        entry.image = QImage();
    } else if (entry.image.isNull() || !covers(entry.image.size(), image.size())) {
        _held -= static_cast<std::size_t>(entry.image.sizeInBytes());
        entry.image = std::move(image);
        entry.whole = whole;
        entry.state = State::loaded;
        _held += static_cast<std::size_t>(entry.image.sizeInBytes());
    }
    std::vector<std::function<void()>> waiting;
    waiting.swap(entry.waiting);
    letGo(blobId);
    for (auto& w : waiting) w();
}

void MediaPictures::letGo(const std::string& keep) {
    for (auto last = _used.end(); _held > _budget && last != _used.begin();) {
        --last;
        if (*last == keep) continue;
        const auto victim = _entries.find(*last);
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
        const bool answered = entry.state == State::missing || entry.state == State::undecodable;
        if (answered && entry.frame + 1 < _frame) {
            _used.erase(entry.used);
            at = _entries.erase(at);
        } else {
            ++at;
        }
    }
}

}  // namespace oskel
