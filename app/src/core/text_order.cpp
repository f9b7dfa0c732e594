/*
 * Orders UTF-8 texts as their UTF-16 forms would sort, without building those forms. Both texts
 * are decoded in step, one unit at a time, up to the first difference. The result can differ from
 * byte order: U+1F600 starts with unit 0xD83D and so sorts before U+FF5E.
 */
#include "core/text_order.hpp"

#include <cstdint>

namespace oskel {
namespace {

/// Reads UTF-8 one UTF-16 unit at a time; a malformed byte stands for itself.
class Utf16Units {
public:
    explicit Utf16Units(std::string_view text) : _text(text) {}

    bool done() const { return _pendingLow == 0 && _at >= _text.size(); }

    std::uint32_t next() {
        if (_pendingLow != 0) {
            const std::uint32_t low = _pendingLow;
            _pendingLow = 0;
            return low;
        }
        const std::uint32_t cp = codePoint();
        if (cp < 0x10000) return cp;
        // The low half waits for the next call; it is at least 0xDC00, so zero can mean none
        // pending. U+1F600 gives 0xD83D, then 0xDE00.
        _pendingLow = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        return 0xD800 + ((cp - 0x10000) >> 10);
    }

private:
    std::uint32_t codePoint() {
        const auto lead = static_cast<unsigned char>(_text[_at]);
        const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // A stray continuation byte, or a sequence cut off by the end, is taken as one byte, so
        // reading stays inside the text.
        if (extra == 0 || _at + static_cast<std::size_t>(extra) >= _text.size()) {
            ++_at;
            return lead;
        }
        std::uint32_t cp = lead & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (static_cast<unsigned char>(_text[_at + i]) & 0x3F);
        _at += static_cast<std::size_t>(extra) + 1;
        return cp;
    }

    std::string_view _text;
    std::size_t _at = 0;
    std::uint32_t _pendingLow = 0;
};

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    Utf16Units left(a), right(b);
    while (!left.done() && !right.done()) {
        const std::uint32_t x = left.next();
        const std::uint32_t y = right.next();
        if (x != y) return x < y ? -1 : 1;
    }
    // With no difference found, a text that is a prefix of the other sorts first.
    if (left.done() && right.done()) return 0;
    return left.done() ? -1 : 1;
}

}  // namespace oskel
