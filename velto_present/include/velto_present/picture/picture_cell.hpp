#pragma once

// The picture cell: one figure's drawing list shown through the picture renderer, with the
// pictures of its image entries decoded off the interface thread and delivered on it.
//
// The block drawing makes the list with `drawSceneOnce(scene)` (picture/scene.hpp) and places
// `PictureCell(list, theme)` as a box; `setAmbient` hands it the colour scheme and text style it
// draws in (refusal labels, token paints, text without a fill).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "programs/runtime/value.hpp"
#include "velto_present/document/box.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/document/theme.hpp"

namespace present {

using programs::Value;

/// Decoded pictures by entry index (the position in the list's `entries`, groups included).
using PictureImages = std::map<std::int64_t, QImage>;
/// Entry indices whose picture cannot be shown.
using RefusedEntries = std::set<std::int64_t>;

/// A number of a drawing list: an int node, or a decimal (tag 4 of exponent and mantissa);
/// anything else, and a value beyond the doubles, reads as 0.
double numberOf(const Value& node);

/// One picture being decoded. Listeners hear of each decoded picture or of one error, always on
/// the interface thread and never from inside `addListener`.
class ImageStream {
public:
    struct Listener {
        std::function<void(const QImage&)> onImage;
        std::function<void()> onError;
    };
    virtual ~ImageStream() = default;
    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;
    virtual std::size_t listenerCount() const = 0;
};

/// Starts decoding picture bytes into a stream.
using ImageDecoder = std::function<std::shared_ptr<ImageStream>(const QByteArray& bytes)>;
/// Decodes in the background (QtConcurrent) and delivers through the interface thread's event loop.
ImageDecoder backgroundImageDecoder();

namespace detail {
class RenderPicture;
struct PictureCellState;
}  // namespace detail

class PictureCell : public ProxyBox {
public:
    PictureCell(Value drawList, const DocumentCellTheme& theme);
    PictureCell(Value drawList, const DocumentCellTheme& theme, ColourScheme scheme, TextStyle base,
                ImageDecoder decoder = backgroundImageDecoder());
    ~PictureCell() override;

    const Value& drawList() const;
    const DocumentCellTheme& theme() const { return *_theme; }
    /// A new list object drops every picture and refusal and loads again; the same object keeps them.
    void setDrawList(Value drawList);
    /// The ambient scheme and base text style: repaints.
    void setAmbient(ColourScheme scheme, TextStyle base);

    const PictureImages& images() const;
    const RefusedEntries& refused() const;
    /// The entry indices with a recorded image stream, in order.
    std::vector<std::int64_t> streamIndices() const;
    /// Listeners still registered on the recorded streams.
    std::size_t listenerCount() const;

private:
    friend struct detail::PictureCellState;
    detail::RenderPicture& _picture() const;
    /// Hands fresh copies of the pictures and refusals to the renderer and repaints.
    void _rebuild();

    const DocumentCellTheme* _theme;
    std::unique_ptr<detail::PictureCellState> _state;
};

}  // namespace present
