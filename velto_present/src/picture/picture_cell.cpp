/*
 * Shows a drawing list as a picture whose image entries are decoded separately and filled in as
 * they arrive. _load asks the decoder for a stream per image entry and registers a listener under
 * the entry's position; the listener files the image or the refusal in the shared state and calls
 * _rebuild, which hands look, images and refusals to the RenderPicture. Switching to another list
 * releases the old streams before loading, while a change of look keeps them.
 */
#include "velto_present/picture/picture_cell.hpp"

#include <cstdio>

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "picture/drawing_list.hpp"
#include "picture/picture_cell_state.hpp"
#include "picture/render_picture.hpp"

namespace present {
namespace {

// A stream over one background decoding: the image, or an error when the bytes decode to nothing.
class DecodingStream : public ImageStream {
public:
    // Connected before the future is set, so that a decoding that ends at once is still reported.
    // The worker holds its own copy of the bytes and no pointer to the stream, so it can finish
    // after the stream is gone.
    explicit DecodingStream(const QByteArray& bytes) {
        QObject::connect(&_watcher, &QFutureWatcher<QImage>::finished, [this] { finish(_watcher.result()); });
        _watcher.setFuture(QtConcurrent::run([bytes] {
            QImage image;
            image.loadFromData(bytes);
            return image;
        }));
    }
    ~DecodingStream() override { _watcher.disconnect(); }

    int addListener(Listener listener) override {
        const int id = _next++;
        _listeners.emplace(id, std::move(listener));
        // The timer hangs on _context and dies with the stream, and deliver looks the id up again,
        // so a listener removed in the meantime is not called.
        if (_done) {
            // Already decoded: tell the newcomer from the event loop, not from here.
            QTimer::singleShot(0, &_context, [this, id] { deliver(id); });
        }
        return id;
    }
    void removeListener(int id) override { _listeners.erase(id); }
    std::size_t listenerCount() const override { return _listeners.size(); }

private:
    void finish(QImage image) {
        _image = std::move(image);
        _done = true;
        // Callbacks may add or remove listeners, so the ids are gathered first. A listener added
        // meanwhile is not among them but finds _done set and gets its own timer.
        std::vector<int> ids;
        for (const auto& [id, listener] : _listeners) ids.push_back(id);
        for (int id : ids) deliver(id);
    }
    void deliver(int id) {
        const auto found = _listeners.find(id);
        if (found == _listeners.end()) return;
        const Listener listener = found->second;  // a callback may remove it
        if (_image.isNull()) {
            if (listener.onError) listener.onError();
        } else if (listener.onImage) {
            listener.onImage(_image);
        }
    }

    QObject _context;
    QFutureWatcher<QImage> _watcher;
    std::map<int, Listener> _listeners;
    int _next = 0;
    bool _done = false;
    QImage _image;
};

}  // namespace

ImageDecoder backgroundImageDecoder() {
    return [](const QByteArray& bytes) -> std::shared_ptr<ImageStream> { return std::make_shared<DecodingStream>(bytes); };
}

namespace detail {

// Two digits make one byte: 4a gives 4 * 16 + 10 = 74. An odd length or any other character
// refuses the whole text, while an empty text gives an empty array.
std::optional<QByteArray> PictureCellState::_unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    const auto half = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size() / 2));
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = half(text[i]);
        const int low = half(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::optional<QByteArray> PictureCellState::_provider(const Value& source) {
    const auto bytes = at(source, "bytes");
    if (!bytes) return std::nullopt;
    const auto hex = bytesHexOf(*bytes);
    if (!hex) return std::nullopt;
    return _unhex(*hex);
}

void PictureCellState::_load() {
    std::vector<Value> entries;
    if (const auto list = at(drawList, "entries")) entries = itemsOf(*list);
    for (std::size_t position = 0; position < entries.size(); ++position) {
        const auto i = static_cast<std::int64_t>(position);
        // An entry that already has a stream is passed over, so a repeated call does not start its
        // decoding twice.
        if (textAt(entries[position], "draw") != "image" || streams.contains(i)) continue;
        const auto source = at(entries[position], "source");
        const auto bytes = source ? _provider(*source) : std::nullopt;
        if (!bytes) {
            refused.insert(i);
            continue;
        }
        std::shared_ptr<ImageStream> stream;
        // The decoder may come from the caller; if it throws a standard exception or gives no
        // stream, the entry is refused and the others still load.
        try {
            stream = decoder(*bytes);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Oskel: a picture could not be requested: %s\n", e.what());
        }
        if (!stream) {
            refused.insert(i);
            continue;
        }
        // The listener carries a raw pointer to the state, so it first checks this token, which
        // the cell's destructor resets.
        const std::weak_ptr<int> living = alive;
        PictureCellState* self = this;
        ImageStream::Listener listener{
            [living, self, i](const QImage& image) {
                if (living.expired()) return;
                self->images[i] = image;
                self->cell->_rebuild();
            },
            [living, self, i] {
                if (living.expired()) return;
                self->refused.insert(i);
                self->cell->_rebuild();
            }};
        listeners[i] = stream->addListener(std::move(listener));
        streams[i] = std::move(stream);
    }
}

// Listeners come off before the streams are let go: another holder may keep a stream alive, and
// its late report would carry an entry number of the old list.
void PictureCellState::_release() {
    for (const auto& [i, id] : listeners) {
        if (const auto stream = streams.find(i); stream != streams.end()) stream->second->removeListener(id);
    }
    streams.clear();
    listeners.clear();
    images.clear();
    refused.clear();
}

}  // namespace detail

PictureCell::PictureCell(Value drawList, const DocumentCellTheme& theme)
    : PictureCell(std::move(drawList), theme, ColourScheme{}, TextStyle{}) {}

// Keeps the address of the theme and not a copy, so the theme has to outlive the cell's use of it.
// An empty decoder selects the background one.
PictureCell::PictureCell(Value drawList, const DocumentCellTheme& theme, ColourScheme scheme, TextStyle base,
                         ImageDecoder decoder)
    : _theme(&theme), _state(std::make_unique<detail::PictureCellState>()) {
    _state->cell = this;
    _state->drawList = drawList;
    _state->scheme = std::move(scheme);
    _state->base = std::move(base);
    _state->decoder = decoder ? std::move(decoder) : backgroundImageDecoder();
    // Comes before _load because a listener that is told at once calls _rebuild, which needs the
    // picture in place.
    setContent(std::make_unique<detail::RenderPicture>(std::move(drawList), ResolvedLook(_state->scheme, _state->base),
                                                       PictureImages{}, RefusedEntries{}));
    _state->_load();
    _rebuild();
}

PictureCell::~PictureCell() {
    // Reset first, so that a listener called from here on returns without touching the state.
    _state->alive.reset();
    _state->_release();
}

// The cast is unchecked and relies on the content staying the RenderPicture set in the
// constructor.
detail::RenderPicture& PictureCell::_picture() const { return static_cast<detail::RenderPicture&>(*content()); }

const Value& PictureCell::drawList() const { return _state->drawList; }

void PictureCell::setDrawList(Value drawList) {
    // Compared before the stored list is overwritten. A null identity counts as a different list;
    // a real match keeps the streams and the decoded images.
    const bool same = drawList.identity() != nullptr && drawList.identity() == _state->drawList.identity();
    _state->drawList = drawList;
    _picture().setDrawList(std::move(drawList));
    if (same) return;
    _state->_release();
    _state->_load();
    _rebuild();
}

void PictureCell::setAmbient(ColourScheme scheme, TextStyle base) {
    _state->scheme = std::move(scheme);
    _state->base = std::move(base);
    _state->_load();  // only entries not yet looked at, or refused for want of a provider
    _rebuild();
}

const PictureImages& PictureCell::images() const { return _state->images; }
const RefusedEntries& PictureCell::refused() const { return _state->refused; }

// Covers entries whose stream is still decoding, done or failed; an entry refused before it got a
// stream is not listed.
std::vector<std::int64_t> PictureCell::streamIndices() const {
    std::vector<std::int64_t> out;
    for (const auto& [i, stream] : _state->streams) out.push_back(i);
    return out;
}

std::size_t PictureCell::listenerCount() const {
    std::size_t count = 0;
    for (const auto& [i, stream] : _state->streams) count += stream->listenerCount();
    return count;
}

// Hands over all three parts whichever of them changed, with images and refusals as copies, so
// later changes to the state reach the picture only through another call.
void PictureCell::_rebuild() {
    detail::RenderPicture& picture = _picture();
    picture.setLook(ResolvedLook(_state->scheme, _state->base));
    picture.setImages(PictureImages(_state->images));
    picture.setRefused(RefusedEntries(_state->refused));
}

}  // namespace present
