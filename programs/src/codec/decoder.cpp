#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "codec/atom_table.hpp"
#include "codec/cbor_float.hpp"
#include "codec/cbor_write.hpp"
#include "codec/node_words.hpp"
#include "codec/span_table.hpp"
#include "codec/tags.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::decoder {

namespace {

using codec::refuse;

struct Head {
    unsigned major;
    std::uint64_t argument;
    std::size_t next;
    unsigned info;
};

// The big-endian argument of `width` (1, 2, 4 or 8) bytes at p, in one load.
std::uint64_t headArgument(const std::uint8_t* p, std::size_t width) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        switch (width) {
        case 1: return p[0];
        case 2: {
            std::uint16_t w;
            std::memcpy(&w, p, 2);
            return __builtin_bswap16(w);
        }
        case 4: {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            return __builtin_bswap32(w);
        }
        default: {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            return __builtin_bswap64(w);
        }
        }
    }
    std::uint64_t argument = 0;
    for (std::size_t i = 0; i < width; ++i) argument = (argument << 8) | p[i];
    return argument;
}

Head f_read_head(const std::uint8_t* p, std::size_t n, std::size_t at) {
    if (at >= n) refuse("truncated item head", at);
    unsigned major = p[at] >> 5, info = p[at] & 31;
    if (info < 24) return {major, info, at + 1, info};
    if (info >= 28) refuse("reserved or indefinite additional information", at);
    std::size_t width = std::size_t{1} << (info - 24);
    if (n - at - 1 < width) refuse("truncated head argument", at + 1);
    const std::uint64_t argument = headArgument(p + at + 1, width);
    if (major != 7) {
        static constexpr std::uint64_t minimum[] = {24, 256, 65536, 4294967296ULL};
        if (argument < minimum[info - 24]) refuse("nonminimal head", at);
    }
    return {major, argument, at + 1 + width, info};
}

// The head of bytes the encoder wrote: whole, minimal and never reserved.
Head ownHead(const std::uint8_t* p, std::size_t at) noexcept {
    unsigned major = p[at] >> 5, info = p[at] & 31;
    if (info < 24) return {major, info, at + 1, info};
    std::size_t width = std::size_t{1} << (info - 24);
    return {major, headArgument(p + at + 1, width), at + 1 + width, info};
}

// Where the scalar item at `at` ends when its head and payload lie within the n bytes; 0 for a
// container, a reserved head or an item cut short. Nothing is checked beyond that.
std::size_t scalarEnd(const std::uint8_t* p, std::size_t n, std::size_t at) noexcept {
    if (at >= n) return 0;
    const unsigned major = p[at] >> 5, info = p[at] & 31;
    if (major >= 4 && major <= 6) return 0;
    std::size_t end = at + 1;
    std::uint64_t argument = info;
    if (info >= 24) {
        if (info >= 28) return 0;
        const std::size_t width = std::size_t{1} << (info - 24);
        if (n - end < width) return 0;
        argument = headArgument(p + end, width);
        end += width;
    }
    if (major == 2 || major == 3) {
        if (argument > n - end) return 0;
        end += static_cast<std::size_t>(argument);
    }
    return end;
}

// -1 - argument, which may reach -2^64.
std::string negativeDecimal(std::uint64_t argument) {
    if (argument < (std::uint64_t{1} << 63)) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer,
                                 -static_cast<std::int64_t>(argument) - 1).ptr;
        return std::string(buffer, end);
    }
    unsigned __int128 m = static_cast<unsigned __int128>(argument) + 1;
    char buffer[48];
    char* at = buffer + sizeof buffer;
    while (m > 0) {
        *--at = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    *--at = '-';
    return std::string(at, buffer + sizeof buffer);
}

Value textValue(std::string s) {
    std::size_t n = s.size();
    return Value::textTrusted(std::move(s), n);
}

Value hexText(const std::uint8_t* p, std::size_t n) { return textValue(spelling::lowerHex(p, n)); }

// Lists made in their own block, the last item moved in (an initializer list would copy it).
Value make(const Value& a, Value b) {
    Value list = Value::listWithRoom(2);
    List& items = list.mutableItems();
    items.push_back(a);
    items.push_back(std::move(b));
    return list;
}

Value make(const Value& a, const Value& b, Value c) {
    Value list = Value::listWithRoom(3);
    List& items = list.mutableItems();
    items.push_back(a);
    items.push_back(b);
    items.push_back(std::move(c));
    return list;
}

// Identifiers (a block's, say) are leaves of their own: each names one thing.
constexpr std::uint64_t kIdentifierTag = 70102;

// Items reserved up front for an open container; 4096 open containers stay cheap.
constexpr std::uint64_t kReserveLimit = 16;

enum class FrameKind : std::uint8_t { Seq, Map, Tagged };

// A container is given its lists when it opens, in the order a reading of the tree meets them:
// the node's list, then its items (a map's pairs each as its key starts). Values are read front
// to back far more often than they are made, and a tree laid out in that order reads several
// times faster than one whose lists were made as their containers closed.
struct Frame {
    FrameKind kind;
    std::uint64_t remaining;
    Value node;  // the node's list, its kind word in; null for a bignum's tag
    List items;  // a sequence's items, a map's pairs, or a tag's content
    std::uint64_t argument;
    std::size_t offset;
    std::size_t keyStart;  // a map's: where the key of its last pair starts
    std::vector<std::pair<std::size_t, std::size_t>> keys;  // input span of each key
    bool keep;  // a shared decoding keeps it once it is whole; else a tag over a scalar to keep
    bool leaf;  // without a table: a tag over a scalar, sealed once whole
    std::uint64_t hash;  // with spans: the hash of its encoding; a kept tag's hash for the atoms
    std::uint64_t outer;  // hashing as it decodes: the hash so far of the container around it
};

// Frames in fixed chunks: deep input never moves them or asks for one large block.
class FrameStack {
public:
    Frame& at(std::size_t i) {
        if (i / kChunk >= _chunks.size()) [[unlikely]] grow(i / kChunk);
        return _chunks[i / kChunk][i % kChunk];
    }

private:
    static constexpr std::size_t kChunk = 32;
    [[gnu::noinline]] void grow(std::size_t chunk) {
        while (chunk >= _chunks.size()) _chunks.push_back(std::make_unique<Frame[]>(kChunk));
    }
    std::vector<std::unique_ptr<Frame[]>> _chunks;
};

// The containers of an input in the order the decoder opens them, each with where it ends, a
// hash of its encoding and the place after its own inner containers. Empty containers are left
// out: the decoder opens none for them.
using Span = SpanTable::Span;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 m = static_cast<unsigned __int128>(a ^ 0x9E3779B97F4A7C15ULL) * (b ^ 0xD6E8FEB86659FD93ULL);
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
}

std::uint64_t load8(const std::uint8_t* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::uint64_t load4(const std::uint8_t* p) noexcept {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A container's hash starts from its head and folds in each item in order: a scalar's head and
// payload straight into it, an inner container's own hash whole. The scan and the decoding that
// hashes as it goes both build it from these steps, so equal encodings hash alike either way.
namespace span_hash {

// A head is its first byte and its argument.
std::uint64_t head(std::uint64_t state, unsigned first, std::uint64_t argument) noexcept {
    return mix(state ^ first, argument);
}

std::uint64_t opened(unsigned first, std::uint64_t argument) noexcept {
    return head(0x2545F4914F6CDD1DULL, first, argument);
}

// The head before it gave the length: the loads of the last bytes may overlap.
std::uint64_t payload(std::uint64_t state, const std::uint8_t* p, std::size_t n) noexcept {
    for (; n > 16; p += 16, n -= 16) state = mix(state ^ load8(p), load8(p + 8));
    if (n > 8) return mix(state ^ load8(p), load8(p + n - 8));
    if (n >= 4) return mix(state, load4(p) | load4(p + n - 4) << 32);
    if (n > 0) return mix(state, std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << 8 | std::uint64_t{p[n - 1]} << 16);
    return state;
}

std::uint64_t closed(std::uint64_t outer, std::uint64_t inner) noexcept { return mix(outer, inner); }

}  // namespace span_hash

// False for input the decoder would refuse on its way (it then decodes without sharing), among
// them any nesting past the limit: a container found again never lands deeper than allowed.
// With `Own`, the bytes are the encoder's: whole and with every count in bounds.
template <bool Own>
bool scanSpans(const std::uint8_t* p, std::size_t n, std::vector<Span>& spans) {
    struct Open {
        std::size_t index;
        std::uint64_t remaining;
        std::uint64_t outer;  // the hash so far of the container around it
    };
    std::vector<Open> open;
    std::size_t pos = 0;
    std::uint64_t state = 0;  // the hash so far of the innermost open container
    while (true) {
        if (!Own && pos >= n) return false;
        const unsigned first = p[pos], major = first >> 5, info = first & 31;
        std::uint64_t argument = info;
        ++pos;
        if (info >= 24) {
            if (!Own && info >= 28) return false;
            const std::size_t width = std::size_t{1} << (info - 24);
            if (!Own && n - pos < width) return false;
            argument = headArgument(p + pos, width);
            pos += width;
        }
        if (major >= 4 && major <= 6) {
            const std::uint64_t left = n - pos;
            if (!Own && (major == 5 ? argument > left / 2 : major == 4 ? argument > left : left < 1)) return false;
            if (open.size() >= kCodecDepthLimit) return false;
            const std::uint64_t expected = major == 4 ? argument : major == 5 ? argument * 2 : 1;
            if (expected > 0) {
                open.push_back({spans.size(), expected, state});
                spans.push_back({});
                state = span_hash::opened(first, argument);
                continue;
            }
        }
        state = span_hash::head(state, first, argument);
        if (major == 2 || major == 3) {
            if (!Own && argument > n - pos) return false;
            state = span_hash::payload(state, p + pos, static_cast<std::size_t>(argument));
            pos += static_cast<std::size_t>(argument);
        }
        while (true) {
            if (open.empty()) return pos == n;
            Open& o = open.back();
            if (--o.remaining > 0) break;
            spans[o.index] = {pos, state, spans.size()};
            state = span_hash::closed(o.outer, state);
            open.pop_back();
        }
    }
}

using Words = codec::NodeWords;

// Maps whose keys come out of order leave `reordered` set: the encoder would sort them.
Value closeMap(Frame& frame, const std::uint8_t* p, bool& reordered) {
    auto key = [&](const std::pair<std::size_t, std::size_t>& k) {
        return std::span<const std::uint8_t>(p + k.first, k.second - k.first);
    };
    auto& keys = frame.keys;
    bool ascending = true;
    for (std::size_t i = 1; i < keys.size() && ascending; ++i) {
        ascending = text_order::compareBytes(key(keys[i - 1]), key(keys[i])) < 0;
    }
    if (!ascending) {
        reordered = true;
        std::vector<std::pair<std::size_t, std::size_t>> sorted = keys;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
            return text_order::compareBytes(key(a), key(b)) < 0;
        });
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            if (text_order::compareBytes(key(sorted[i - 1]), key(sorted[i])) == 0)
                refuse("duplicate canonical map key", sorted[i].first);
        }
    }
    frame.node.mutableItems().push_back(Value::list(std::move(frame.items)));
    return std::move(frame.node);
}

using Kept = SpanTable::Kept;

// A closed container's lists are done with: the node, its items or pairs.
void freezeNode(const Value& node) {
    node.freeze();
    const List& parts = node.items();
    if (parts.size() != 2 || !parts[1].isList()) return;
    parts[1].freeze();
    if (parts[0].asText() == "map")
        for (const Value& pair : parts[1].items()) pair.freeze();
}

// A map's pair of two sealed leaves (a key and a symbol, say) is itself a leaf of the tree: one
// encoded as an earlier pair of the input is that pair.
void shareLeafPair(Value& pair, const std::uint8_t* bytes, std::size_t size, AtomTable& pairs) {
    if (size > AtomTable::kLargestAtom) return;
    const List& kv = pair.items();
    if (!kv[0].sealed() || !kv[1].sealed()) return;
    const std::uint64_t hash = AtomTable::hashOf(bytes, size);
    if (const Value* same = pairs.find(bytes, size, hash)) {
        pair = *same;
    } else {
        pairs.keep(bytes, size, hash, pair);
    }
}

}  // namespace

std::size_t SpanTable::Storage::bytes() const noexcept {
    return entries.capacity() * sizeof(Entry) + slots.bytes() + inputs.capacity() * sizeof(Value) +
           spans.capacity() * sizeof(Span) + kept.capacity() * sizeof(Kept);
}

void SpanTable::Storage::clear() noexcept {
    next = 0;
    entries.clear();
    slots.clear();
    inputs.clear();
    spans.clear();
    kept.clear();
}

const Value* SpanTable::find(std::uint64_t hash, const std::uint8_t* bytes, std::size_t size) const {
    if (_s->slots.empty()) return nullptr;
    const std::vector<Entry>& entries = _s->entries;
    // Inputs that share content mostly share it in the same order: the entry a few after the last
    // one found is tried first. Entries have distinct hashes, so one of this hash is the one.
    std::size_t n = SlotIndex::kNone;
    for (std::size_t e = _s->next; e < entries.size() && e < _s->next + kLookAhead; ++e) {
        if (entries[e].hash == hash) {
            n = e;
            break;
        }
    }
    if (n == SlotIndex::kNone)
        n = _s->slots.at(_s->slots.probe(hash, [&](std::size_t e) { return entries[e].hash == hash; }));
    if (n == SlotIndex::kNone) return nullptr;
    _s->next = n + 1;
    const Entry& e = entries[n];
    if (e.size != size || std::memcmp(e.bytes, bytes, size) != 0) return nullptr;
    return &e.value;
}

void SpanTable::reserve(std::size_t more) {
    const std::vector<Entry>& entries = _s->entries;
    _s->slots.reserve(entries.size() + more, 1024, [&](std::size_t e) { return entries[e].hash; });
}

void SpanTable::keep(Entry entry) {
    std::vector<Entry>& entries = _s->entries;
    const std::size_t place = _s->slots.probe(entry.hash, [&](std::size_t e) { return entries[e].hash == entry.hash; });
    if (_s->slots.at(place) != SlotIndex::kNone) return;
    _s->slots.put(place, entry.hash, entries.size());
    entries.push_back(std::move(entry));
}

namespace {

// How a decoding shares through a table. Seek: every container is first looked for in `table`
// by the spans of the input (in opening order). Hash: the table holds nothing to find, so
// nothing is sought, and each container's hash is folded as it decodes. Either way, the fresh
// containers worth keeping go to `kept`.
enum class Sharing { None, Seek, Hash };

// With `Own`, the input is what the encoder wrote, which it held to minimal heads, lengths in
// bounds, UTF-8, canonical floats and distinct keys in order: those checks are left out, and the
// tag and depth checks kept. Without a table, leaf nodes (scalars, and tags over a scalar) come
// out sealed, and those short enough go through an AtomTable: an encoding met again passed
// every check the first time.
template <bool Own, Sharing S>
Value decodeWith(const Value& input, const std::vector<Span>* spans, const SpanTable* table, std::vector<Kept>* kept) {
    if (!input.isBytes()) refuse("input must be bytes", 0);
    const Bytes& bytes = input.asBytes();
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    const Words& w = codec::nodeWords();
    std::size_t nextSpan = 0;
    std::uint64_t state = 0;  // Hash: the hash so far of the innermost open container
    FrameStack frames;  // frames 0 .. open - 1 are open; closed ones keep their storage
    std::size_t open = 0;
    Frame* top = nullptr;  // frame open - 1
    std::size_t pos = 0;
    Value value;
    bool reordered = false;
    bool pairNext = false;  // the next item is a map key: its pair is made first
    [[maybe_unused]] AtomTable atoms;
    [[maybe_unused]] AtomTable pairs;  // map pairs of two leaves, by the encoding of both
    while (true) {
        if (pairNext) {
            top->items.push_back(Value::listWithRoom(2));
            pairNext = false;
        }
        std::size_t start = pos;
        Head h = Own ? ownHead(p, pos) : f_read_head(p, n, pos);
        pos = h.next;
        bool complete = true;
        bool found = false;  // a scalar met before
        std::size_t atomEnd = 0;  // a scalar to keep in `atoms` once built: where it ends
        std::uint64_t atomHash = 0;
        if constexpr (S == Sharing::None) {
            // An identifier names one thing: it is not looked for again.
            if ((h.major < 4 || h.major == 7) && !(open > 0 && top->kind == FrameKind::Tagged && top->argument == kIdentifierTag)) {
                const bool payload = h.major == 2 || h.major == 3;
                const std::size_t end = !payload ? pos : h.argument <= n - pos ? pos + static_cast<std::size_t>(h.argument) : 0;
                if (end != 0 && end - start <= AtomTable::kLargestAtom) {
                    atomHash = AtomTable::hashOf(p + start, end - start);
                    if (const Value* same = atoms.find(p + start, end - start, atomHash)) {
                        value = *same;
                        pos = end;
                        found = true;
                    } else {
                        atomEnd = end;
                    }
                }
            }
        }
        if (!found) switch (h.major) {
        case 0: value = make(w.integer, codec::decimalText(h.argument)); break;
        case 1: value = make(w.integer, textValue(negativeDecimal(h.argument))); break;
        case 2:
        case 3: {
            if (!Own && h.argument > n - pos) refuse("declared string length exceeds remaining bytes", pos);
            std::size_t length = static_cast<std::size_t>(h.argument);
            if (h.major == 2) {
                value = make(w.bytes, hexText(p + pos, length));
            } else {
                std::size_t points = 0;
                if (Own) points = wtf8::pointsOf(p + pos, length);
                else if (!wtf8::validUtf8(p + pos, length, points)) refuse("invalid UTF-8 in text payload", pos);
                value = make(w.text,
                             Value::textTrusted(std::string_view(reinterpret_cast<const char*>(p + pos), length), points));
            }
            pos += length;
            break;
        }
        case 4:
        case 5:
        case 6: {
            if (open >= kCodecDepthLimit) refuse("structural depth limit", start);
            std::uint64_t left = n - pos;
            bool tooMany = h.major == 5 ? h.argument > left / 2 : h.major == 4 ? h.argument > left : left < 1;
            if (!Own && tooMany) refuse("declared item count exceeds remaining bytes", pos);
            std::uint64_t expected = h.major == 4 ? h.argument : h.major == 5 ? h.argument * 2 : 1;
            if (expected == 0) {
                Value none = Value::list();
                none.freeze();
                value = make(h.major == 4 ? w.seq : w.map, std::move(none));
                break;
            }
            // A tag's content is neither kept nor sought: the tag around it nearly always is.
            const bool inTag = open > 0 && top->kind == FrameKind::Tagged;
            bool keep = false;
            std::uint64_t hash = 0;
            bool leaf = false;
            if constexpr (S == Sharing::None) {
                const std::size_t end = h.major == 6 ? scalarEnd(p, n, pos) : 0;
                leaf = end != 0;
                if (leaf && end - start <= AtomTable::kLargestAtom && h.argument != kIdentifierTag) {
                    hash = AtomTable::hashOf(p + start, end - start);
                    if (const Value* same = atoms.find(p + start, end - start, hash)) {
                        value = *same;
                        pos = end;
                        break;
                    }
                    keep = true;
                }
            }
            if constexpr (S == Sharing::Seek) {
                const Span& s = (*spans)[nextSpan++];
                if (!inTag && s.end - start >= SpanTable::kSmallestShared) {
                    if (const Value* same = table->find(s.hash, p + start, s.end - start)) {
                        value = *same;
                        pos = s.end;
                        nextSpan = s.after;
                        break;
                    }
                    keep = true;
                    hash = s.hash;
                }
            }
            Frame& frame = frames.at(open++);
            top = &frame;
            if constexpr (S == Sharing::Hash) {
                keep = !inTag;  // and encoded in enough bytes, known once it is whole
                frame.outer = state;
                state = span_hash::opened(p[start], h.argument);
            }
            frame.keep = keep;
            frame.leaf = leaf;
            frame.hash = hash;
            frame.kind = h.major == 4 ? FrameKind::Seq : h.major == 5 ? FrameKind::Map : FrameKind::Tagged;
            frame.remaining = expected;
            frame.argument = h.argument;
            frame.offset = start;
            frame.node = Value();
            if (h.major != 6 || (h.argument != 2 && h.argument != 3)) frame.node = Value::listWithRoom(h.major == 6 ? 3 : 2);
            if (h.major != 6) frame.node.mutableItems().push_back(h.major == 4 ? w.seq : w.map);
            pairNext = h.major == 5;
            // Announced counts only bound what may follow; storage grows with the items that come.
            frame.items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(h.major == 5 ? h.argument : expected, kReserveLimit)));
            frame.keys.clear();
            if (!Own && h.major == 5) frame.keys.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(h.argument, kReserveLimit)));
            complete = false;
            break;
        }
        default: {  // 7
            if (h.info < 24) {
                if (h.info == 20 || h.info == 21) {
                    value = make(w.boolean, Value::boolean(h.info == 21));
                } else if (h.info == 22) {
                    value = Value::list({w.null});
                } else {
                    refuse("unsupported simple value", start);
                }
            } else if (h.info == 24) {
                refuse("unsupported simple-value form", start);
            } else {
                std::size_t width = pos - start - 1;
                if (!Own && !codec::f_float_valid(p + start + 1, width, true)) refuse("noncanonical float", start);
                value = make(w.floating, *w.widths[h.info - 25], hexText(p + start + 1, width));
            }
            break;
        }
        }
        if (!complete) continue;
        // A value found again may be read on other threads already: marked only when new.
        if (!value.frozen()) value.freeze();
        if constexpr (S == Sharing::None) {
            // Every leaf is sealed; those short enough are kept for their next occurrence.
            if (atomEnd != 0) atoms.keep(p + start, atomEnd - start, atomHash, value);
            else if (!found && (h.major < 4 || h.major == 7)) value.seal();
        }
        if constexpr (S == Sharing::Hash) {
            state = span_hash::head(state, p[start], h.argument);
            if (h.major == 2 || h.major == 3) state = span_hash::payload(state, p + h.next, pos - h.next);
        }
        std::size_t valueStart = start;
        bool done = false;
        while (true) {
            if (open == 0) {
                done = true;
                break;
            }
            Frame& frame = *top;
            if (frame.kind == FrameKind::Map) {
                const bool key = frame.remaining % 2 == 0;
                if (!Own && key) frame.keys.emplace_back(valueStart, pos);
                frame.items.back().mutableItems().push_back(std::move(value));
                if constexpr (S == Sharing::None) {
                    if (key) frame.keyStart = valueStart;
                    else shareLeafPair(frame.items.back(), p + frame.keyStart, pos - frame.keyStart, pairs);
                }
                pairNext = !key && frame.remaining > 1;
            } else {
                frame.items.push_back(std::move(value));
            }
            if (--frame.remaining > 0) break;
            valueStart = frame.offset;
            switch (frame.kind) {
            case FrameKind::Seq:
                frame.node.mutableItems().push_back(Value::list(std::move(frame.items)));
                value = std::move(frame.node);
                break;
            case FrameKind::Map: value = closeMap(frame, p, reordered); break;
            case FrameKind::Tagged:
                value = codec::f_make_tag(frame.argument, std::move(frame.items[0]), frame.offset, std::move(frame.node));
                break;
            }
            freezeNode(value);
            frame.items.clear();
            --open;
            top = open > 0 ? &frames.at(open - 1) : nullptr;
            const std::size_t size = pos - frame.offset;
            if constexpr (S == Sharing::Hash) {
                const std::uint64_t hash = state;
                state = span_hash::closed(frame.outer, hash);
                if (frame.keep && size >= SpanTable::kSmallestShared) kept->push_back({frame.offset, size, hash, value});
            } else if constexpr (S == Sharing::Seek) {
                if (frame.keep) kept->push_back({frame.offset, size, frame.hash, value});
            } else {
                if (frame.keep) atoms.keep(p + frame.offset, size, frame.hash, value);
                else if (frame.leaf) value.seal();
            }
        }
        if (done) break;
    }
    if (pos != n) refuse("trailing data", pos);
    // Heads, floats, bignums and texts were held to their one encoding as they were read, so
    // only a map out of key order can encode differently: then the encoding is compared.
    if (!reordered) return value;
    codec::Out again;
    again.reserve(n);
    encoder::encodeInto(value, again);
    std::size_t common = std::min(again.size(), n);
    std::size_t at = 0;
    if (common > 0) {
        auto mismatch = std::mismatch(p, p + common, again.data());
        at = static_cast<std::size_t>(mismatch.first - p);
    }
    if (at < common || again.size() != n) refuse("re-encoding differs", at);
    return value;
}

}  // namespace

Value f_decode(const Value& input) { return decodeWith<false, Sharing::None>(input, nullptr, nullptr, nullptr); }

template <bool Own>
Value SpanTable::decode(const Value& input) {
    if (!input.isBytes()) refuse("input must be bytes", 0);
    const Bytes& bytes = input.asBytes();
    std::vector<Kept>& kept = _s->kept;
    kept.clear();
    std::vector<Entry>& entries = _s->entries;
    Value value;
    if (entries.empty()) {  // nothing to find: no scan ahead
        value = decodeWith<Own, Sharing::Hash>(input, nullptr, this, &kept);
    } else {
        std::vector<Span>& spans = _s->spans;
        spans.clear();
        if (!scanSpans<Own>(bytes.data(), bytes.size(), spans)) return f_decode(input);
        value = decodeWith<Own, Sharing::Seek>(input, &spans, this, &kept);
    }
    reserve(kept.size());
    if (entries.capacity() < entries.size() + kept.size())
        entries.reserve(std::max(entries.size() + kept.size(), 2 * entries.capacity()));
    for (Kept& k : kept) keep({k.hash, bytes.data() + k.offset, k.size, std::move(k.value)});
    if (!kept.empty()) _s->inputs.push_back(input);
    kept.clear();
    return value;
}

Value f_decode(const Value& input, SpanTable& table) { return table.decode<false>(input); }

// The walk of decode<true> in Hash mode over the encoder's bytes, with the given tree beside it:
// the same containers are kept, in the same order, under the same hashes, each with the node the
// decoding would have made (a frozen one of the tree, or one made here around such nodes).
bool SpanTable::adopt(const Value& node, const Value& encoding, Value& out) {
    if (!_s->entries.empty() || !node.isList() || !encoding.isBytes()) return false;
    const Bytes& bytes = encoding.asBytes();
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    const Words& w = codec::nodeWords();
    struct Open {
        const Value* tree;  // the container's node in `node`
        std::uint64_t remaining;
        std::uint64_t outer;  // the hash so far of the container around it
        std::size_t start;
        std::size_t next;  // items met
        unsigned major;
        bool inTag;
        bool taken;  // frozen, or inside one: its node is the answer
    };
    std::vector<Open> open;
    // Of each open container not taken, innermost last: the items (a map's pairs) made so far.
    std::vector<List> made;
    std::vector<Kept>& kept = _s->kept;
    kept.clear();
    std::size_t fresh = 0;
    std::size_t pos = 0;
    std::uint64_t state = 0;
    Value value;
    // The item at `index` of a container's node: a sequence's item, a map's key or value, a tag's content.
    auto itemOf = [](const Open& o, std::size_t index) -> const Value* {
        const List& parts = o.tree->items();
        if (o.major == 6) return parts.size() == 3 ? &parts[2] : nullptr;
        if (parts.size() != 2 || !parts[1].isList()) return nullptr;
        const List& members = parts[1].items();
        if (o.major == 4) return index < members.size() ? &members[index] : nullptr;
        if (index / 2 >= members.size()) return nullptr;
        const Value& pair = members[index / 2];
        return pair.isList() && pair.items().size() == 2 ? &pair.items()[index % 2] : nullptr;
    };
    auto fail = [&] {
        kept.clear();
        return false;
    };
    while (true) {
        const std::size_t start = pos;
        const unsigned first = p[pos], major = first >> 5, info = first & 31;
        std::uint64_t argument = info;
        ++pos;
        if (info >= 24) {
            const std::size_t width = std::size_t{1} << (info - 24);
            argument = headArgument(p + pos, width);
            pos += width;
        }
        const std::uint64_t expected = major == 4 ? argument : major == 5 ? argument * 2 : major == 6 ? 1 : 0;
        const Value* tree = &node;
        bool inFrozen = false;
        if (!open.empty()) {
            Open& o = open.back();
            inFrozen = o.taken;
            // A scalar inside a frozen container is not looked at: only containers are kept.
            const std::size_t index = o.next++;
            tree = inFrozen && expected == 0 ? nullptr : itemOf(o, index);
        }
        if (expected > 0) {
            if (tree == nullptr || !tree->isList() || open.size() >= kCodecDepthLimit) return fail();
            const bool taken = inFrozen || tree->frozen();
            if (!taken) {
                // Only the plain lists a host wraps a decoded tree in are made here.
                const List& parts = tree->items();
                if (major == 6 || (major == 5 && argument != 1) || ++fresh > kAdoptedFreshItems) return fail();
                if (parts.size() != 2 || !parts[0].isText() || parts[0].asText() != (major == 4 ? "seq" : "map") ||
                    !parts[1].isList() || parts[1].items().size() != argument)
                    return fail();
            }
            const bool inTag = !open.empty() && open.back().major == 6;
            open.push_back({tree, expected, state, start, 0, major, inTag, taken});
            if (!taken) made.emplace_back().reserve(static_cast<std::size_t>(argument));
            state = span_hash::opened(first, argument);
            continue;
        }
        state = span_hash::head(state, first, argument);
        if (major == 2 || major == 3) {
            state = span_hash::payload(state, p + pos, static_cast<std::size_t>(argument));
            pos += static_cast<std::size_t>(argument);
        }
        // Inside a frozen container the items are not held: its node is the answer.
        if (!inFrozen) {
            if (tree == nullptr || ++fresh > kAdoptedFreshItems) return fail();
            value = f_decode(Value::bytes(std::span<const std::uint8_t>(p + start, pos - start)));
        }
        while (true) {
            if (open.empty()) {
                if (pos != n) return fail();
                reserve(kept.size());
                if (_s->entries.capacity() < kept.size()) _s->entries.reserve(kept.size());
                for (Kept& k : kept) keep({k.hash, p + k.offset, k.size, std::move(k.value)});
                if (!kept.empty()) _s->inputs.push_back(encoding);
                kept.clear();
                out = std::move(value);
                return true;
            }
            Open& o = open.back();
            if (!o.taken) {
                if (o.major == 4) {
                    made.back().push_back(std::move(value));
                } else {
                    if ((o.next - 1) % 2 == 0) made.back().push_back(Value::listWithRoom(2));
                    made.back().back().mutableItems().push_back(std::move(value));
                }
            }
            if (--o.remaining > 0) break;
            const std::uint64_t hash = state;
            state = span_hash::closed(o.outer, hash);
            const std::size_t size = pos - o.start;
            const bool keeps = !o.inTag && size >= kSmallestShared;
            if (o.taken) {
                // Only a fresh container around it, or the caller, holds the node itself.
                const bool held = open.size() == 1 || !open[open.size() - 2].taken;
                if (keeps) kept.push_back({o.start, size, hash, *o.tree});
                if (held) value = *o.tree;
            } else {
                value = Value::listWithRoom(2);
                value.mutableItems().push_back(o.major == 4 ? w.seq : w.map);
                value.mutableItems().push_back(Value::list(std::move(made.back())));
                made.pop_back();
                freezeNode(value);
                if (keeps) kept.push_back({o.start, size, hash, value});
            }
            open.pop_back();
        }
    }
}

EncodedTree f_encode_decode(const Value& node, SpanTable& table, std::size_t expected) {
    // A tree whose map pairs the encoder had to put in order is not what its bytes decode to: it
    // is decoded, not taken as it stands.
    bool sorted = false;
    Value encoding = encoder::f_encode_noting_order(node, expected, sorted);
    Value tree;
    if (sorted || !table.adopt(node, encoding, tree)) tree = table.decode<true>(encoding);
    return {std::move(tree), std::move(encoding)};
}

// A decoded tree holds no integer, and no list twice but its sealed leaves: its export would
// walk it all to change nothing, so it is handed back as it is.
Value run(const Value& request) { return f_decode(r_import(request)); }

}  // namespace programs::decoder
