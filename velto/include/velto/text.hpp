#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto/document.hpp"
#include "velto/exception.hpp"
#include "velto/value.hpp"

namespace velto {

/// Reads a Velto text (UTF-8) into a document; raises VeltoException at the first fault.
VeltoDocument parse(std::string_view text);

/// One step from the root towards a value: an entry of a map (its key) or an item of a sequence.
struct ValuePlace {
    bool inSequence = false;
    std::string key;
    std::size_t index = 0;
    /// In a map: the short texts (at most kPlaceTexts, each at most kPlaceTextBytes bytes) of the
    /// entries met before this one, by key, to name the map by.
    std::vector<std::pair<std::string, std::string>> texts;
};
inline constexpr std::size_t kPlaceTexts = 8;
inline constexpr std::size_t kPlaceTextBytes = 120;

/// A text or byte string of the text longer than a scan's threshold.
struct LargeValue {
    bool bytes = false;
    /// Its length once read, in bytes.
    std::size_t size = 0;
    std::size_t line = 1;
    std::size_t column = 1;
    /// The places from the root's entry down to the value's own.
    std::vector<ValuePlace> path;
};

/// A first pass over a text that builds no values: `met` is called, in text order, for every text
/// and byte string longer than `threshold` bytes, before any of it is held. `met` may throw to stop
/// the reading. The pass stops quietly where the text is not well formed: the reader reports that.
void scanLargeValues(std::string_view text, std::size_t threshold, const std::function<void(const LargeValue&)>& met);

/// The canonical text of a document, ending in a line feed.
std::string formatDocument(const VeltoDocument& document);

/// The canonical text of one value at indent 0, without a final line feed.
std::string formatValue(const VValue& value);

}  // namespace velto
