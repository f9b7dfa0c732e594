#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/note/note_editor.hpp"

namespace oskel {

/// Decoded pixels kept for media cards, at most this many bytes in all.
inline constexpr std::size_t kMediaPictureBytes = 96 * 1024 * 1024;

/// Media cards' pictures by blob id. The bytes load through the picture source (shared with notes'
/// pictures); they are decoded on a pooled thread at the size a drawing needs, and again when a larger
/// drawing needs more. Decoded pictures are kept within a budget, the least recently used let go first.
class MediaPictures {
public:
    /// `tooLarge`: the picture cannot be decoded within the budget of one picture.
    enum class State { pending, loaded, missing, undecodable, tooLarge };
    struct Shown {
        State state = State::pending;
        /// The decoded picture, or the part of it that can be seen, when loaded; while a larger one
        /// decodes, the smaller one.
        QImage image;
        /// The pixels of `image` to draw, and where they go in the drawing as fractions of its width
        /// and height (all of it, unless a stand-in holds less than the drawing shows).
        QRectF source;
        QRectF within{0, 0, 1, 1};
    };

    /// What a decode on the pool gives.
    struct Decoded;

    explicit MediaPictures(std::size_t budget = kMediaPictureBytes);
    ~MediaPictures();
    MediaPictures(const MediaPictures&) = delete;
    MediaPictures& operator=(const MediaPictures&) = delete;

    /// What to show for the blob drawn over `needed` device pixels. A load or a decode this starts
    /// calls `arrived` when it ends (with a picture or without).
    Shown shown(const std::string& blobId, QSize needed, const ImageFor& imageFor, std::function<void()> arrived);
    /// Starts a frame: missing and undecodable answers not asked for since the last frame are
    /// forgotten, so the next drawing asks again.
    void beginFrame();
    std::size_t bytesHeld() const { return _held; }

private:
    struct Entry {
        State state = State::pending;
        QImage image;
        /// The upright picture's size, and the part of it that `image` holds.
        QSize full;
        QRect part;
        /// `image` is at the picture's own scale, or the largest the budget allows: no larger drawing
        /// needs more of it.
        bool fullScale = false;
        /// A decode is running for a drawing of this size.
        QSize decoding;
        std::uint64_t frame = 0;
        std::list<std::string>::iterator used;
        std::vector<std::function<void()>> waiting;
    };
    static Shown shownOf(const Entry& entry, QSize needed);
    void decode(const std::string& blobId, Entry& entry, std::shared_ptr<const QByteArray> bytes, QSize needed);
    void decoded(const std::string& blobId, Decoded result, QSize asked);
    void letGo(const std::string& keep);

    std::size_t _budget;
    std::size_t _held = 0;
    std::uint64_t _frame = 1;
    std::unordered_map<std::string, Entry> _entries;
    /// Blob ids, most recently used first.
    std::list<std::string> _used;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace oskel
