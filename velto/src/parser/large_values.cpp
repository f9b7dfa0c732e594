/*
 * Walks the text once, without building tokens or values, and calls met for strings and byte
 * literals larger than the threshold, giving position and path. Scanner keeps a stack of frames,
 * one for each open map or sequence above a root map: brackets push and pop them, token() sets
 * keys and counts items, and report() turns the stack into a path. An item must be counted before
 * report() runs, or the index would be that of the item before. Input the scan cannot follow ends
 * it quietly, and what was already reported stands.
 */
#include <cstdint>

#include "model/unicode.hpp"
#include "velto/text.hpp"

// The first pass of scanLargeValues: the lexer's token boundaries, over the UTF-8 text as it is,
// keeping only the path to where it is and a few short texts of each map.
namespace velto {
namespace {

using detail::decodeOneUtf8;
using detail::isWhiteSpace;
using detail::isWordChar;

// Lies beyond U+10FFFF, so no decoded character can equal it.
constexpr char32_t kEnd = 0xFFFFFFFF;

class Scanner {
public:
    Scanner(std::string_view text, std::size_t threshold, const std::function<void(const LargeValue&)>& met)
        : _t(text), _threshold(threshold), _met(met) {
        // The root frame is a map, so top-level words are read as keys; it stays on the stack for
        // the whole scan.
        _frames.push_back(frame(true));
        if (_t.rfind("\xEF\xBB\xBF", 0) == 0) _i = 3;
    }

    void run() {
        while (_i < _t.size()) {
            const char32_t c = at(_i);
            if (c == ' ' || c == '\t' || c == '\r') {
                advance();
            } else if (c == '\n' || c == ',') {
                advance();
                separator();
            } else if (c == '{' || c == '[') {
                advance();
                // The container counts as an item of its parent, so this must run while the parent
                // is still the top frame.
                valueStarts();
                _frames.push_back(frame(c == '{'));
            } else if (c == '}' || c == ']') {
                // A closing bracket that does not match the open frame ends the scan; the size
                // test keeps the root frame from being popped, which _frames.back() depends on.
                if (_frames.size() < 2 || _frames.back().map != (c == '}')) return;
                advance();
                _frames.pop_back();
            } else if (c == '|') {
                advance();
            } else if (c == '"') {
                if (!string(false)) return;
            } else if (c == '%' || startsWith("--")) {
                while (_i < _t.size() && _t[_i] != '\n') advance();
            } else if (startsWith("->")) {
                advance();
                // Only the arrow is passed here; the "@name" after it comes round again as a sigil
                // and counts as the value.
                advance();
            } else if (c == ':' && at(_i + 1) == '"') {
                advance();
                if (!string(true)) return;
            } else if (c == '@' || c == '!' || c == '#' || c == '~' || c == ':') {
                sigil(c);
            } else if (startsWith("-inf") && boundary(at(_i + 4))) {
                // Has to be tested before the word branch, since '-' is a word character; "-info"
                // fails the boundary test and is read as a word.
                for (int k = 0; k < 4; ++k) advance();
                token(false, {});
            } else if ((c >= '0' && c <= '9') || (c == '-' && at(_i + 1) >= '0' && at(_i + 1) <= '9')) {
                // A number or a timestamp: both run to white space or a structural character.
                while (_i < _t.size()) {
                    const char32_t d = at(_i);
                    if (isWhiteSpace(d) || d == ',' || d == '{' || d == '}' || d == '[' || d == ']' || d == '|') break;
                    advance();
                }
                token(false, {});
            } else if (isWordChar(c)) {
                const std::size_t begin = _i;
                while (_i < _t.size() && isWordChar(at(_i))) advance();
                token(true, _t.substr(begin, _i - begin));
            } else {
                return;
            }
        }
    }

private:
    // In a map, expectKey holds from a separator until the key is read, and texts collects short
    // text values met so far. In a sequence, itemOpen holds from an item's first token to the next
    // separator, and count includes that open item.
    struct Frame {
        bool map = true;
        bool expectKey = true;
        bool itemOpen = false;
        std::size_t count = 0;
        std::string key;
        std::vector<std::pair<std::string, std::string>> texts;
    };

    static Frame frame(bool map) {
        Frame made;
        made.map = map;
        return made;
    }

    std::string_view _t;
    std::size_t _threshold;
    // Held by reference, so the callback must outlive the scanner.
    const std::function<void(const LargeValue&)>& _met;
    std::size_t _i = 0;
    std::size_t _line = 1;
    std::size_t _column = 1;
    std::vector<Frame> _frames;

    char32_t at(std::size_t k, std::size_t* length = nullptr) const {
        if (k >= _t.size()) return kEnd;
        char32_t c;
        const std::size_t n = decodeOneUtf8(reinterpret_cast<const std::uint8_t*>(_t.data()) + k, _t.size() - k, c);
        if (length) *length = n;
        return c;
    }
    // compare throws when _i is past the end, so callers check that text is left.
    bool startsWith(std::string_view prefix) const { return _t.compare(_i, prefix.size(), prefix) == 0; }
    static bool boundary(char32_t c) { return c == kEnd || c == ',' || isWhiteSpace(c); }
    // Past one code point; gives its length in bytes once read (U+FFFD for an ill-formed one).
    std::size_t advance() {
        std::size_t n = 1;
        const char32_t c = at(_i, &n);
        if (c == '\n') {
            ++_line;
            _column = 1;
        } else {
            ++_column;
        }
        _i += n;
        // An ill-formed byte moves _i by 1 but returns 3, the size U+FFFD takes up in the decoded
        // content.
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }

    void separator() {
        Frame& top = _frames.back();
        // Repeated separators change nothing more, so a comma followed by a newline does not add
        // an item.
        if (top.map) top.expectKey = true;
        else top.itemOpen = false;
    }
    void valueStarts() {
        Frame& top = _frames.back();
        // An item may consist of several tokens: in [!a {x 1}, 5] the "!a" opens the first item,
        // the brace adds nothing, and 5 makes the count 2.
        if (!top.map && !top.itemOpen) {
            ++top.count;
            top.itemOpen = true;
        }
    }
    // A word or text token; `text` is its content when short.
    void token(bool keyLike, std::string_view text, bool isText = false) {
        Frame& top = _frames.back();
        // The first word or string of a map entry is its key and whatever follows is its value;
        // symbols, numbers and sigil names pass keyLike as false and so cannot become keys.
        if (top.map && top.expectKey && keyLike) {
            top.key.assign(text.substr(0, kPlaceTextBytes));
            top.expectKey = false;
            return;
        }
        valueStarts();
        if (isText && top.map && top.texts.size() < kPlaceTexts && text.size() <= kPlaceTextBytes) {
            top.texts.emplace_back(top.key, std::string(text));
        }
    }
    void report(bool bytes, std::size_t size, std::size_t line, std::size_t column) {
        LargeValue value{bytes, size, line, column, {}};
        for (const Frame& frame : _frames) {
            ValuePlace place;
            place.inSequence = !frame.map;
            if (frame.map) {
                place.key = frame.key;
                place.texts = frame.texts;
            } else {
                // count already includes the current item, so the third item has count 3 and index
                // 2.
                place.index = frame.count == 0 ? 0 : frame.count - 1;
            }
            value.path.push_back(std::move(place));
        }
        _met(value);
    }

    // From the quote; false when the text ends inside it.
    bool string(bool symbol) {
        // run() has already passed the colon of a quoted symbol, so one column is taken back to
        // point at it.
        const std::size_t line = _line, column = symbol ? _column - 1 : _column;
        advance();
        std::size_t size = 0;
        std::string shortText;
        while (true) {
            if (_i >= _t.size()) return false;
            const char32_t c = at(_i);
            if (c == '"') {
                advance();
                break;
            }
            std::size_t n;
            if (c == '\\') {
                advance();
                if (_i >= _t.size()) return false;
                // Size is that of the decoded content, so the two characters of an escape count as
                // one byte.
                n = 1;
                const char32_t e = at(_i);
                advance();
                // size only grows, so shortText is complete whenever the final size is within
                // kPlaceTextBytes and is ignored otherwise.
                if (size + n <= kPlaceTextBytes) shortText.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : static_cast<char>(e));
            } else {
                const std::size_t begin = _i;
                n = advance();
                if (size + n <= kPlaceTextBytes) shortText.append(_t.substr(begin, _i - begin));
            }
            size += n;
        }
        if (size > _threshold) {
            // token() would count this item only after the report, which is too late for the
            // index.
            if (!_frames.back().map) valueStarts();
            report(false, size, line, column);
        }
        if (symbol) token(false, {});
        else token(true, size <= kPlaceTextBytes ? std::string_view(shortText) : std::string_view(), true);
        return true;
    }

    void sigil(char32_t c) {
        const std::size_t line = _line, column = _column;
        advance();
        const std::size_t begin = _i;
        const bool colonsToo = c == '#' || c == '~';
        while (_i < _t.size()) {
            const char32_t d = at(_i);
            if (!(isWordChar(d) || (colonsToo && (d == ':' || d == '=')))) break;
            advance();
        }
        if (c == '~') {
            const std::string_view run = _t.substr(begin, _i - begin);
            std::size_t size = 0;
            if (run.rfind("hex:", 0) == 0) {
                // The size comes from the number of digits, with nothing decoded: "hex:48656c" has
                // six digits and gives 3.
                size = (run.size() - 4) / 2;
            } else if (run.rfind("b64:", 0) == 0) {
                std::size_t data = run.size() - 4;
                while (data > 0 && run[4 + data - 1] == '=') --data;
                // Each base64 character carries 6 bits: "SGVsbG8=" keeps 7 characters, 42 bits, so
                // 5 whole bytes.
                size = data * 6 / 8;
            }
            if (size > _threshold) {
                // Opens the item before the report; the token() call below then finds it open and
                // does not count it twice.
                valueStarts();
                report(true, size, line, column);
            }
        }
        token(false, {});
    }
};

}  // namespace

// Calls met during the scan, in text order. The LargeValue it receives lives only for that call,
// so a caller that wants to keep it must copy it.
void scanLargeValues(std::string_view text, std::size_t threshold, const std::function<void(const LargeValue&)>& met) {
    Scanner(text, threshold, met).run();
}

}  // namespace velto
