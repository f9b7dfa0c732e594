#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "codec/cbor_float.hpp"
#include "codec/cbor_write.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs {

namespace codec {

std::vector<std::uint8_t> magnitudeBytes(const mpz_class& m) {
    std::size_t count = 0;
    std::vector<std::uint8_t> bytes((mpz_sizeinbase(m.get_mpz_t(), 2) + 7) / 8);
    mpz_export(bytes.data(), &count, 1, 1, 1, 0, m.get_mpz_t());
    bytes.resize(count);
    return bytes;
}

}  // namespace codec

namespace encoder {

namespace {

using codec::Out;

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

// Visit writes a node (in a back-to-front walk, a container's head comes last: Head); Mark and
// CloseMap take the entries of a map whose keys need sorting.
enum class Op : std::uint8_t { Visit, Mark, CloseMap, Head };

struct Work {
    Op op;
    std::uint32_t depth;
    const Value* node;
};

// The encoder's work, last in first out. Pushes are written in place: a vector's push of a
// struct built at the call was left out of line, and each load of it waited on its stores.
class WorkStack {
public:
    WorkStack() { _items.resize(64); }
    bool empty() const noexcept { return _size == 0; }
    Work pop() noexcept { return _items[--_size]; }
    [[gnu::always_inline]] void push(Op op, std::uint32_t depth, const Value* node) {
        if (_size == _items.size()) _items.resize(2 * _size);
        Work& w = _items[_size++];
        w.op = op;
        w.depth = depth;
        w.node = node;
    }

private:
    std::vector<Work> _items;
    std::size_t _size = 0;
};

struct MapFrame {
    // Front to back: key start, value start, for each entry in order. Back to front: where the
    // entries end, then value start and key start of each entry from the last, each counted from
    // the end of the output.
    std::vector<std::size_t> marks;
};

// The output: heads and short payloads gather in a small buffer of the sink's own and go to the
// end of `out` a buffer at a time; long payloads go there at once. `out` holds exactly the bytes
// written once the sink is finished; before, size() counts the gathered bytes too.
class Sink {
public:
    explicit Sink(Out& out) noexcept : _out(out) {}
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    std::size_t size() const noexcept { return _out.size() + _held; }
    // The bytes written so far, all in `out`.
    std::uint8_t* data() {
        flush();
        return _out.data();
    }
    // Room for `n` more bytes at the end, zeroed; written through the pointer.
    std::uint8_t* extend(std::size_t n) {
        flush();
        _out.resize(_out.size() + n);
        return _out.data() + _out.size() - n;
    }
    void finish() { flush(); }

    [[gnu::always_inline]] void byte(std::uint8_t b) {
        if (_held == kHeld) flush();
        _buffer[_held++] = b;
    }
    [[gnu::always_inline]] void head(unsigned major, std::uint64_t n) {
        if (_held > kHeld - 9) flush();
        _held += codec::f_write_head(_buffer + _held, major, n);
    }
    [[gnu::always_inline]] void append(const void* bytes, std::size_t n) {
        if (n > kHeld - _held) {
            flush();
            if (n > kHeld / 2) {
                const auto* p = static_cast<const std::uint8_t*>(bytes);
                _out.insert(_out.end(), p, p + n);
                return;
            }
        }
        std::memcpy(_buffer + _held, bytes, n);
        _held += n;
    }

private:
    static constexpr std::size_t kHeld = 512;

    void flush() {
        if (_held == 0) return;
        _out.insert(_out.end(), _buffer, _buffer + _held);
        _held = 0;
    }

    Out& _out;
    std::uint8_t _buffer[kHeld];
    std::size_t _held = 0;
};

// The output written back to front, from the end of a room of its own: each write goes in front
// of the last, so an item's pieces are written last first. finish() appends the bytes to `out`.
class BackSink {
public:
    explicit BackSink(Out& out) : _out(out) { grow(std::max<std::size_t>(out.capacity() - out.size(), 256)); }
    BackSink(const BackSink&) = delete;
    BackSink& operator=(const BackSink&) = delete;

    std::size_t size() const noexcept { return _size - _front; }
    // The written bytes, from the first.
    std::uint8_t* front() noexcept { return _room.get() + _front; }

    [[gnu::always_inline]] void byte(std::uint8_t b) { *extend(1) = b; }
    [[gnu::always_inline]] void head(unsigned major, std::uint64_t n) {
        const std::size_t width = n < 24 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : n < 4294967296ULL ? 5 : 9;
        codec::f_write_head(extend(width), major, n);
    }
    [[gnu::always_inline]] void append(const void* bytes, std::size_t n) { std::memcpy(extend(n), bytes, n); }
    // Room for `n` bytes in front of those written, to be written through the pointer.
    [[gnu::always_inline]] std::uint8_t* extend(std::size_t n) {
        if (_front < n) [[unlikely]] grow(n);
        _front -= n;
        return _room.get() + _front;
    }
    void finish() { _out.insert(_out.end(), front(), front() + size()); }

private:
    // Room for `n` more bytes in front: the written bytes move to the end of a larger room.
    [[gnu::noinline]] void grow(std::size_t n) {
        const std::size_t written = size();
        const std::size_t size = std::max(2 * _size, written + n + 256);
        std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[size]);  // left unwritten until used
        if (written > 0) std::memcpy(larger.get() + size - written, front(), written);
        _room = std::move(larger);
        _size = size;
        _front = size - written;
    }

    Out& _out;
    std::unique_ptr<std::uint8_t[]> _room;
    std::size_t _size = 0;
    std::size_t _front = 0;  // the first written byte
};

// Whether items are written back to front, their pieces last first.
template <class S>
constexpr bool kBack = std::is_same_v<S, BackSink>;

// A canonical decimal of at most 19 digits (optionally negative), read without a big integer;
// false for anything else. `negative` is set for any text.
bool smallDecimal(const Value& t, bool& negative, std::uint64_t& magnitude) noexcept {
    if (!t.isText()) return false;
    const std::string_view s = t.asText();
    negative = !s.empty() && s[0] == '-';
    const std::string_view digits = s.substr(negative ? 1 : 0);
    if (digits.empty() || digits.size() > 19) return false;
    if (digits[0] == '0' && (digits.size() != 1 || negative)) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    magnitude = v;
    return true;
}

// Reads a canonical decimal text (as r_decimal checks it) into sign and magnitude.
// Small magnitudes land in `small`; others in `big` (with `isBig` set).
struct Decimal {
    bool negative = false;
    bool isBig = false;
    std::uint64_t small = 0;
    mpz_class big;
};

Decimal readDecimal(const Value& t) {
    if (!t.isText()) fail("expected text");
    Decimal d;
    if (smallDecimal(t, d.negative, d.small)) return d;
    // Anything else of 19 digits or fewer is spelled wrongly, and canonicalDecimal says so too.
    const std::string_view s = t.asText();
    if (!spelling::canonicalDecimal(s)) fail("invalid integer spelling");
    d.isBig = true;
    d.big = mpz_class(std::string(s.substr(d.negative ? 1 : 0)), 10);
    return d;
}

const mpz_class& two64() {
    static const mpz_class value("18446744073709551616");
    return value;
}

template <class S>
void writeSmallInteger(S& out, bool negative, std::uint64_t magnitude) {
    if (!negative) {
        out.head(0, magnitude);
    } else {
        out.head(1, magnitude - 1);  // -1 - (-m) = m - 1, m >= 1
    }
}

// Writes an integer node's value; a bignum tag needs its own nesting level.
template <class S>
void writeInteger(S& out, const Value& decimal, std::uint32_t depth) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (smallDecimal(decimal, negative, magnitude)) return writeSmallInteger(out, negative, magnitude);
    const Decimal d = readDecimal(decimal);  // a big one, or the refusal
    mpz_class m = d.negative ? mpz_class(d.big - 1) : d.big;
    if (m < two64()) {
        out.head(d.negative ? 1 : 0, mpz_get_ui(m.get_mpz_t()));
        return;
    }
    if (depth >= kCodecDepthLimit) fail("structural depth limit");
    std::vector<std::uint8_t> bytes = codec::magnitudeBytes(m);
    if constexpr (kBack<S>) {
        out.append(bytes.data(), bytes.size());
        out.head(2, bytes.size());
        out.head(6, d.negative ? 3 : 2);
        return;
    }
    out.head(6, d.negative ? 3 : 2);
    out.head(2, bytes.size());
    out.append(bytes.data(), bytes.size());
}

// r_unhex, written straight into the output after a head of major type `major` (or none).
template <class S>
void writeHex(S& out, const Value& t, unsigned major) {
    if (!t.isText()) fail("expected text");
    std::string_view s = t.asText();
    std::size_t n = s.size() / 2;
    if constexpr (kBack<S>) {
        if (!spelling::readHex(s, out.extend(n))) fail("invalid hexadecimal bytes");
        out.head(major, n);
        return;
    }
    out.head(major, n);
    if (!spelling::readHex(s, out.extend(n))) fail("invalid hexadecimal bytes");
}

bool equalsWord(const Value& v, std::string_view w) {
    if (v.isList() || v.isOther()) fail("equality requires scalar operands");
    return v.isText() && v.asText() == w;
}

template <class S>
void writeFloat(S& out, const List& items) {
    if (items.size() != 3) fail("float node arity");
    std::uint8_t initial;
    std::size_t width;
    if (equalsWord(items[1], "f16")) {
        initial = 0xF9, width = 2;
    } else if (equalsWord(items[1], "f32")) {
        initial = 0xFA, width = 4;
    } else if (equalsWord(items[1], "f64")) {
        initial = 0xFB, width = 8;
    } else {
        fail("unsupported float width");
    }
    if (!items[2].isText()) fail("expected text");
    const std::string_view hex = items[2].asText();
    std::uint8_t pattern[8];
    // A payload of any other width is refused: read it only to give its own refusal first.
    std::vector<std::uint8_t> other;
    std::uint8_t* into = pattern;
    if (hex.size() / 2 != width) {
        other.resize(hex.size() / 2);
        into = other.data();
    }
    if (!spelling::readHex(hex, into)) fail("invalid hexadecimal bytes");
    if (hex.size() / 2 != width) fail("float payload width");
    if (!codec::f_float_valid(pattern, width, true)) fail("noncanonical float");
    if constexpr (kBack<S>) {
        out.append(pattern, width);
        out.byte(initial);
        return;
    }
    out.byte(initial);
    out.append(pattern, width);
}

// A surrogate's WTF-8 form starts with 0xED: most texts hold none.
bool mayHoldSurrogate(std::string_view s) noexcept {
    if (s.size() <= Value::kShortTextBytes) {
        for (char c : s)
            if (static_cast<unsigned char>(c) == 0xED) return true;
        return false;
    }
    return std::memchr(s.data(), 0xED, s.size()) != nullptr;
}

template <class S>
[[gnu::always_inline]] inline void writeText(S& out, const Value& t) {
    if (!t.isText()) fail("expected text");
    std::string_view s = t.asText();
    // A text of as many points as bytes is ASCII.
    if (t.textPoints() != s.size() && mayHoldSurrogate(s) && wtf8::hasSurrogate(s)) fail("invalid Unicode scalar");
    if constexpr (kBack<S>) {
        out.append(s.data(), s.size());
        out.head(3, s.size());
        return;
    }
    out.head(3, s.size());
    out.append(s.data(), s.size());
}

// The tags a walk wrote last, by their texts: a document's tags are few and come again and again.
class TagCache {
public:
    bool find(std::string_view text, std::uint64_t& tag) const noexcept {
        for (const Slot& s : _slots) {
            if (s.size != 0 && s.size == text.size() && std::memcmp(s.text, text.data(), text.size()) == 0) {
                tag = s.tag;
                return true;
            }
        }
        return false;
    }
    void put(std::string_view text, std::uint64_t tag) noexcept {
        if (text.empty() || text.size() > kLongest) return;
        Slot& s = _slots[_next];
        _next = (_next + 1) % kSlots;
        s.size = static_cast<std::uint8_t>(text.size());
        std::memcpy(s.text, text.data(), text.size());
        s.tag = tag;
    }

private:
    static constexpr std::size_t kSlots = 4;
    static constexpr std::size_t kLongest = 8;
    struct Slot {
        std::uint8_t size = 0;  // 0: empty
        char text[kLongest];
        std::uint64_t tag;
    };
    Slot _slots[kSlots] = {};
    std::size_t _next = 0;
};

template <class S>
[[gnu::always_inline]] inline void writeTagHead(S& out, const Value& tagText, TagCache& cache) {
    bool negative = false;
    std::uint64_t small = 0;
    if (tagText.isText() && cache.find(tagText.asText(), small)) {
        out.head(6, small);
        return;
    }
    if (smallDecimal(tagText, negative, small) && !negative) {
        if (small == 2 || small == 3) fail("bignum tags require int nodes");
        cache.put(tagText.asText(), small);
        out.head(6, small);
        return;
    }
    Decimal d = readDecimal(tagText);
    if (!d.isBig && !d.negative && (d.small == 2 || d.small == 3)) fail("bignum tags require int nodes");
    if (d.negative && (d.isBig || d.small != 0)) fail("negative header argument");
    if (d.isBig) {
        if (d.big >= two64()) fail("unsigned integer does not fit");
        out.head(6, mpz_get_ui(d.big.get_mpz_t()));
        return;
    }
    out.head(6, d.small);
}

// Sorts the `n` entries of a map in place: entry i's key starts at keys[i], its value at values[i],
// and it ends where the next begins (the last at `end`), all offsets into `data`.
template <class KeyAt, class ValueAt>
bool sortEntries(std::uint8_t* data, std::size_t n, KeyAt keyAt, ValueAt valueAt, std::size_t end) {
    auto entryEnd = [&](std::size_t i) { return i + 1 < n ? keyAt(i + 1) : end; };
    auto key = [&](std::size_t i) { return std::span<const std::uint8_t>(data + keyAt(i), valueAt(i) - keyAt(i)); };
    bool sorted = true;
    for (std::size_t i = 1; i < n && sorted; ++i) sorted = text_order::compareBytes(key(i - 1), key(i)) < 0;
    if (sorted) return false;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return text_order::compareBytes(key(a), key(b)) < 0;
    });
    for (std::size_t i = 1; i < n; ++i) {
        if (text_order::compareBytes(key(order[i - 1]), key(order[i])) == 0) fail("duplicate canonical key");
    }
    const std::size_t begin = keyAt(0);
    std::vector<std::uint8_t> region(data + begin, data + end);
    std::size_t at = begin;
    for (std::size_t i : order) {
        std::size_t from = keyAt(i) - begin, length = entryEnd(i) - keyAt(i);
        std::memcpy(data + at, region.data() + from, length);
        at += length;
    }
    return true;
}

// Whether the entries moved.
bool closeMap(Sink& out, MapFrame& frame) {
    const std::vector<std::size_t>& marks = frame.marks;
    const std::size_t end = out.size();
    auto keyAt = [&](std::size_t i) { return marks[2 * i]; };
    auto valueAt = [&](std::size_t i) { return marks[2 * i + 1]; };
    return sortEntries(out.data(), marks.size() / 2, keyAt, valueAt, end);
}

// The marks count from the end of the output: the entries' end first, then per entry from the
// last its value start and key start.
bool closeMap(BackSink& out, MapFrame& frame) {
    const std::vector<std::size_t>& marks = frame.marks;
    const std::size_t n = (marks.size() - 1) / 2, written = out.size();
    auto offset = [&](std::size_t mark) { return written - mark; };  // from the first written byte
    auto keyAt = [&](std::size_t i) { return offset(marks[2 * (n - 1 - i) + 2]); };
    auto valueAt = [&](std::size_t i) { return offset(marks[2 * (n - 1 - i) + 1]); };
    return sortEntries(out.front(), n, keyAt, valueAt, offset(marks[0]));
}

// The kinds the encoder tells apart, from a node's kind word.
enum class NodeKind : std::uint8_t { Float, Null, Bool, Int, Text, Bytes, Seq, Map, Tagged, Unknown };

[[gnu::always_inline]] inline NodeKind kindOfWord(std::string_view k) noexcept {
    switch (k.size()) {
    case 3:
        if (k == "int") return NodeKind::Int;
        if (k == "seq") return NodeKind::Seq;
        if (k == "map") return NodeKind::Map;
        break;
    case 4:
        if (k == "text") return NodeKind::Text;
        if (k == "null") return NodeKind::Null;
        if (k == "bool") return NodeKind::Bool;
        break;
    case 5:
        if (k == "bytes") return NodeKind::Bytes;
        if (k == "float") return NodeKind::Float;
        break;
    case 6:
        if (k == "tagged") return NodeKind::Tagged;
        break;
    default: break;
    }
    return NodeKind::Unknown;
}

// The text of a text node key that encodes as its head and bytes and cannot fail, or null.
const Value* plainTextKey(const Value& key) noexcept {
    if (!key.isList()) return nullptr;
    const List& items = key.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != "text" || !items[1].isText()) return nullptr;
    return mayHoldSurrogate(items[1].asText()) ? nullptr : &items[1];
}

// Whether the map's keys encode in strictly ascending order without the encoder's sorting: one
// pair, or pairs whose keys are plain text nodes in canonical order. A text key's encoding is its
// length's head and its bytes, so that order is by length, then bytewise.
bool keysInOrder(const List& pairs) noexcept {
    if (pairs.size() == 1) return true;
    std::string_view before;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const Value* text = plainTextKey(pairs[i].items()[0]);
        if (!text) return false;
        const std::string_view k = text->asText();
        if (i > 0 && (k.size() < before.size() || (k.size() == before.size() && k <= before))) return false;
        before = k;
    }
    return true;
}

// The walk of the encoder, front to back (Sink) or back to front (BackSink). Back to front, a
// container's children are written from the last, and its head after them. `sorted`, when
// given, is set once a map's entries are written in another order than the map's pairs.
template <class S>
void encodeWalk(const Value& root, S& out, bool* sorted = nullptr) {
    constexpr bool back = kBack<S>;
    WorkStack work;
    TagCache tags;
    work.push(Op::Visit, 0, &root);
    std::vector<MapFrame> frames;  // open maps are frames[0, open); closed ones keep their capacity
    std::size_t open = 0;
    while (!work.empty()) {
        const Work w = work.pop();
        if (w.op == Op::Mark) {
            frames[open - 1].marks.push_back(out.size());
            continue;
        }
        if (w.op == Op::CloseMap) {
            if (closeMap(out, frames[open - 1]) && sorted) *sorted = true;
            --open;
            continue;
        }
        const Value& node = *w.node;
        if (w.op == Op::Head) {  // back to front only: the node's checks were made at its visit
            const List& items = node.items();
            if (items.size() == 3) writeTagHead(out, items[1], tags);
            else out.head(node::kindOf(node) == "seq" ? 4 : 5, items[1].items().size());
            continue;
        }
        if (!node.isList()) fail("node must be a list");
        const List& items = node.items();
        if (items.empty()) fail("empty node");
        if (!items[0].isText()) fail("node kind must be text");
        switch (kindOfWord(items[0].asText())) {
        case NodeKind::Float: writeFloat(out, items); break;
        case NodeKind::Null:
            if (items.size() != 1) fail("wrong node arity");
            out.byte(0xF6);
            break;
        case NodeKind::Bool:
            if (items.size() != 2) fail("wrong node arity");
            if (!items[1].isBool()) fail("expected boolean");
            out.byte(items[1].asBool() ? 0xF5 : 0xF4);
            break;
        case NodeKind::Int:
            if (items.size() != 2) fail("wrong node arity");
            writeInteger(out, items[1], w.depth);
            break;
        case NodeKind::Text:
            if (items.size() != 2) fail("wrong node arity");
            writeText(out, items[1]);
            break;
        case NodeKind::Bytes:
            if (items.size() != 2) fail("wrong node arity");
            writeHex(out, items[1], 2);
            break;
        case NodeKind::Seq: {
            if (items.size() != 2) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            if (!items[1].isList()) fail("sequence payload must be a list");
            const List& children = items[1].items();
            if constexpr (back) {
                work.push(Op::Head, w.depth, &node);
                for (const Value& child : children) work.push(Op::Visit, w.depth + 1, &child);
                continue;
            }
            out.head(4, children.size());
            for (std::size_t i = children.size(); i-- > 0;) work.push(Op::Visit, w.depth + 1, &children[i]);
            break;
        }
        case NodeKind::Map: {
            if (items.size() != 2) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            if (!items[1].isList()) fail("map payload must be a list");
            const List& pairs = items[1].items();
            for (std::size_t i = pairs.size(); i-- > 0;) {
                if (!pairs[i].isList()) fail("node must be a list");
                if (pairs[i].items().size() != 2) fail("wrong node arity");
            }
            if constexpr (back) {
                work.push(Op::Head, w.depth, &node);
                if (pairs.empty()) continue;
                if (keysInOrder(pairs)) {
                    for (const Value& pair : pairs) {
                        work.push(Op::Visit, w.depth + 1, &pair.items()[0]);
                        work.push(Op::Visit, w.depth + 1, &pair.items()[1]);
                    }
                    continue;
                }
            } else {
                out.head(5, pairs.size());
                if (pairs.empty()) break;
                if (keysInOrder(pairs)) {
                    // Nothing to sort: the entries go out as they stand.
                    for (std::size_t i = pairs.size(); i-- > 0;) {
                        const List& pair = pairs[i].items();
                        work.push(Op::Visit, w.depth + 1, &pair[1]);
                        work.push(Op::Visit, w.depth + 1, &pair[0]);
                    }
                    break;
                }
            }
            if (open == frames.size()) frames.emplace_back();
            frames[open].marks.clear();
            frames[open].marks.reserve(pairs.size() * 2 + 1);
            ++open;
            work.push(Op::CloseMap, 0, nullptr);
            if constexpr (back) {
                for (const Value& pair : pairs) {
                    work.push(Op::Mark, 0, nullptr);
                    work.push(Op::Visit, w.depth + 1, &pair.items()[0]);
                    work.push(Op::Mark, 0, nullptr);
                    work.push(Op::Visit, w.depth + 1, &pair.items()[1]);
                }
                work.push(Op::Mark, 0, nullptr);
                continue;
            }
            for (std::size_t i = pairs.size(); i-- > 0;) {
                const List& pair = pairs[i].items();
                work.push(Op::Visit, w.depth + 1, &pair[1]);
                work.push(Op::Mark, 0, nullptr);
                work.push(Op::Visit, w.depth + 1, &pair[0]);
                work.push(Op::Mark, 0, nullptr);
            }
            break;
        }
        case NodeKind::Tagged:
            if (items.size() != 3) fail("wrong node arity");
            if (w.depth >= kCodecDepthLimit) fail("structural depth limit");
            if constexpr (back) {
                work.push(Op::Head, w.depth, &node);
                work.push(Op::Visit, w.depth + 1, &items[2]);
                continue;
            }
            writeTagHead(out, items[1], tags);
            work.push(Op::Visit, w.depth + 1, &items[2]);
            break;
        case NodeKind::Unknown: fail("unsupported value kind");
        }
    }
    out.finish();
}

// Whether the tree's lists lie in memory the way builders leave them, each after its children:
// judged from the first lists a front-to-back walk meets, by whether the next list of a size lies
// below the last one met of that size. Such a tree is read several times faster from its end.
bool madeChildrenFirst(const Value& root) noexcept {
    constexpr std::size_t kLooked = 128, kSizes = 4;
    if (!root.isList()) return false;
    std::uintptr_t last[kSizes + 1] = {};
    std::size_t down = 0, up = 0, looked = 0;
    const Value* open[kLooked];
    std::size_t depth = 0;
    open[depth++] = &root;
    while (depth > 0 && looked < kLooked) {
        const Value& v = *open[--depth];
        ++looked;
        const List& items = v.items();
        if (items.size() <= kSizes) {
            const auto at = reinterpret_cast<std::uintptr_t>(v.identity());
            std::uintptr_t& before = last[items.size()];
            if (before != 0) (at < before ? down : up) += 1;
            before = at;
        }
        for (std::size_t i = items.size(); i-- > 0 && depth < kLooked;)
            if (items[i].isList()) open[depth++] = &items[i];
    }
    return down >= 8 && down > 2 * up;
}

}  // namespace

bool encodeBackToFront(const Value& root, Out& buffer, bool* sorted) {
    BackSink out(buffer);
    try {
        encodeWalk(root, out, sorted);
        return true;
    } catch (const ArgumentError&) {
        return false;  // `out` is written only when the walk is done
    }
}

// Encodes into `out`, whose capacity the caller may have reserved. A tree built children first is
// written back to front; a refusal there is left to the front-to-back walk, which refuses as the
// encoder always has.
void encodeInto(const Value& root, Out& buffer, bool* sorted) {
    if (madeChildrenFirst(root) && encodeBackToFront(root, buffer, sorted)) return;
    if (sorted) *sorted = false;  // the walk that refused said nothing of the bytes
    Sink out(buffer);
    encodeWalk(root, out, sorted);
}

Value f_encode(const Value& root) { return f_encode(root, 256); }

namespace {

// The encoding, in a buffer reserved for `expected` bytes and an eighth more, so that an encoding a
// little longer than expected still fits.
Out encodedFor(const Value& root, std::size_t expected, bool* sorted = nullptr) {
    Out out;
    out.reserve(std::max<std::size_t>(expected + expected / 8, 256));
    encodeInto(root, out, sorted);
    return out;
}

}  // namespace

Value f_encode(const Value& root, std::size_t expected) { return Value::bytes(encodedFor(root, expected)); }

Value f_encode_noting_order(const Value& root, std::size_t expected, bool& sorted) {
    sorted = false;
    return Value::bytes(encodedFor(root, expected, &sorted));
}

Value f_encode_named(const Value& root, std::size_t expected) {
    return Value::bytesEncoding(encodedFor(root, expected), root);
}

// A refused encoding gives the room back too: the room is a member, destroyed when this throws.
ScratchEncoding::ScratchEncoding(const Value& node) {
    if (_bytes->capacity() < 256) _bytes->reserve(256);
    encodeInto(node, *_bytes);
}

Value run(const Value& request) { return programs::run(static_cast<Value (*)(const Value&)>(f_encode), request); }

}  // namespace encoder

}  // namespace programs
