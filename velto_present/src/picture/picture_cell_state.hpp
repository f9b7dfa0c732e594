#pragma once

// The picture cell's own state: the pictures that arrived, the streams delivering them, the
// listeners on those streams and the entries refused, all keyed by entry index.

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "velto_present/picture/picture_cell.hpp"

namespace present::detail {

struct PictureCellState {
    PictureCell* cell = nullptr;
    Value drawList;
    ColourScheme scheme;
    TextStyle base;
    ImageDecoder decoder;
    PictureImages images;
    std::map<std::int64_t, std::shared_ptr<ImageStream>> streams;
    std::map<std::int64_t, int> listeners;
    RefusedEntries refused;
    /// Held while the cell lives; listeners drop what arrives once it has gone.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    /// Requests the picture of every image entry not yet looked at.
    void _load();
    /// Removes every listener from its stream and forgets streams, pictures and refusals.
    void _release();
    /// The bytes of an entry's source: a map whose `bytes` is a bytes node of hexadecimal text.
    static std::optional<QByteArray> _provider(const Value& source);
    /// An even count of 0-9, a-f, A-F as bytes, the first digit of a pair the high half.
    static std::optional<QByteArray> _unhex(std::string_view text);
};

}  // namespace present::detail
