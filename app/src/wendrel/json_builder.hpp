#pragma once

// The builder of Velto values from JSON events, with the search for repeated member names.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto/value.hpp>

#include "model/errors.hpp"
#include "wendrel/json_boundary.hpp"
#include "wendrel/json_key_search.hpp"
#include "wendrel/json_value_memory.hpp"

namespace oskel::detail {

// Objects with more members than this look for repeated names once, when they end: an index
// kept up to date over all of them would be probed at random far past the caches.
constexpr std::size_t kIndexedMembers = std::size_t{1} << 14;
// The names of such an object are sorted by hash into groups of about this many, each searched
// for repeats in an index small enough for the nearest cache.
constexpr std::size_t kGroupMembers = 2048;

// True for a JSON number text whose magnitude is below 1 (its first significant digit lies after
// the decimal point once the exponent is applied). Only asked for texts out of binary64 range.
inline bool isBelowOne(std::string_view text) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::int64_t order = 0;  // decimal order of the first significant digit, plus one
    bool significant = false, fraction = false;
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
        } else if (!significant && c == '0') {
            if (fraction) --order;
        } else if (!significant) {
            significant = true;
            if (!fraction) ++order;
        } else if (!fraction) {
            ++order;
        }
    }
    if (!significant) return true;
    std::int64_t exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
        for (; i < text.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return order + exponent <= 0;
}

// The value of a JSON number text whose digits, without the point, fit 53 bits and whose power
// of ten is exact in binary64 (up to 10^22): then one rounded product or quotient is the nearest
// double, as a full conversion gives it. None for other texts.
inline std::optional<double> exactDouble(std::string_view text) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0, scale = 0;
    for (; digit(i); ++i, ++count) digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        for (++i; digit(i); ++i, ++count, --scale) digits = digits * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (count > 19 || digits > (std::uint64_t{1} << 53)) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        int exponent = 0;
        for (; digit(i); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
        scale += negative ? -exponent : exponent;
    }
    if (scale < -22 || scale > 22) return std::nullopt;
    const auto whole = static_cast<double>(digits);
    const double value = scale < 0 ? whole / kPowers[-scale] : whole * kPowers[scale];
    return text[0] == '-' ? -value : value;
}

// Converts to the std::string parameter of a value's constructor in place, which spares the
// copy of a temporary (a short string's move copies its bytes).
struct TextOf {
    std::string_view text;
    operator std::string() const { return std::string(text); }
};

// Builds Velto values from the reader's events. The items and members of every open container
// wait on two shared stacks, so each finished container is allocated once at its exact size.
class VeltoBuilder {
public:
    explicit VeltoBuilder(std::size_t bytes)
        : _pool(new ValuePool(bytes)), _scratch(scratchFor(_pool, bytes)), _numbered(bytes <= 0xFFFFFFFFu),
          _frames(_scratch->frames), _items(_scratch->items),
          _members(_scratch->members), _texts(_scratch->texts), _integers(_scratch->integers) {}
    VeltoBuilder(const VeltoBuilder&) = delete;
    VeltoBuilder& operator=(const VeltoBuilder&) = delete;
    ~VeltoBuilder() {
        _root.reset();
        keepScratch(std::move(_scratch));
        _pool->close();
    }

    bool Null() { return add(velto::VNull::instance()); }
    bool Bool(bool value) { return add(velto::VBool::of(value)); }
    // Numbers arrive as text (kParseNumbersAsStringsFlag); these are never called.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view number(text, length);
        const bool integral = std::none_of(number.begin(), number.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; });
        return addNumber(number, integral);
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        return wellFormed(text, length) && addText(std::string_view(text, length));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        key(std::string_view(text, length));
        return true;
    }

    // A JSON number's text; integral when it has no fraction and no exponent.
    bool addNumber(std::string_view number, bool integral) {
        if (integral) {
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
            if (error == std::errc() && end == number.data() + number.size()) {
                if (integer >= 0 && integer < static_cast<std::int64_t>(kSharedIntegers)) return add(smallInteger(integer));
                return add(make<velto::VInt>(integer));
            }
        }
        if (const std::optional<double> quick = exactDouble(number)) return add(make<velto::VFloat>(*quick));
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range && isBelowOne(number)) {
            value = number[0] == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
            return refuse(kWendrelUnsupportedJson);
        }
        return add(make<velto::VFloat>(value));
    }

    // Text known to be well-formed UTF-8. A short text equal to one of the last ones read is that
    // value again (replies repeat their roles, kinds and names): values never change, so a shared one
    // reads as a copy would.
    bool addText(std::string_view text) {
        if (text.size() > kShareableText) return add(make<velto::VText>(TextOf{text}));
        if (_texts.empty()) _texts.resize(kSharedTexts);
        velto::VValuePtr& slot = _texts[textSlot(text)];
        if (!slot || static_cast<const velto::VText&>(*slot).value() != text) slot = make<velto::VText>(TextOf{text});
        return add(slot);
    }
    // The small non-negative integers a reply repeats (counts, sizes) are one value each in it.
    const velto::VValuePtr& smallInteger(std::int64_t value) {
        if (_integers.empty()) _integers.resize(kSharedIntegers);
        velto::VValuePtr& slot = _integers[static_cast<std::size_t>(value)];
        if (!slot) slot = make<velto::VInt>(value);
        return slot;
    }

    // A member name known to be well-formed UTF-8, viewed until its object ends.
    void key(std::string_view text) {
        Frame& frame = _frames[_depth - 1];
        frame.key = text;
        // In a large object the name's slot is fetched while its value is read.
        if (!frame.index.empty()) {
            frame.keyHash = keyHash(text);
            __builtin_prefetch(&frame.index[frame.keyHash & (frame.index.size() - 1)]);
        }
    }

    std::size_t depth() const { return _depth; }
    bool inObject() const { return _frames[_depth - 1].object; }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }

    // The entries are made in one block of the pool at their exact number.
    bool EndObject(rapidjson::SizeType) {
        Frame& frame = _frames[--_depth];
        if (frame.deferred) joinRepeats(frame.start);
        const std::size_t count = _members.size() - frame.start;
        velto::VValuePtr map;
        if (count == 0) {
            map = make<velto::VMap>(std::vector<velto::MapEntry>());
        } else {
            velto::MapEntryArray* array = entryArray(frame.start, count);
            try {
                map = make<velto::VMap>(array);
            } catch (...) {
                discard(array, count);
                throw;
            }
        }
        _members.resize(frame.start);
        frame.index.clear();
        return add(std::move(map));
    }

    bool EndArray(rapidjson::SizeType) {
        const Frame& frame = _frames[--_depth];
        const auto first = _items.begin() + static_cast<std::ptrdiff_t>(frame.start);
        std::vector<velto::VValuePtr> items(std::make_move_iterator(first), std::make_move_iterator(_items.end()));
        _items.erase(first, _items.end());
        return add(make<velto::VSeq>(std::move(items)));
    }

    const std::optional<std::string>& failure() const { return _failure; }
    velto::VValuePtr root() { return std::move(_root); }

private:
    template <class T, class... Arguments>
    velto::VValuePtr make(Arguments&&... arguments) {
        return std::allocate_shared<T>(PoolAllocator<T>(_pool), std::forward<Arguments>(arguments)...);
    }

    // The members from `start` on as entries in a block of the pool, their values moved out. The
    // map that takes the block gives it back.
    velto::MapEntryArray* entryArray(std::size_t start, std::size_t count) {
        void* block = _pool->take(sizeof(velto::MapEntryArray) + count * sizeof(velto::MapEntry), alignof(velto::MapEntry));
        auto* array = new (block) velto::MapEntryArray{0, &ValuePool::release, _pool};
        velto::MapEntry* entries = array->entries();
        try {
            for (; array->size < count; ++array->size) {
                Member& member = _members[start + array->size];
                new (entries + array->size) velto::MapEntry(TextOf{member.key}, std::move(member.value));
            }
        } catch (...) {
            discard(array, array->size);
            throw;
        }
        return array;
    }

    // Ends the first `made` entries of an array no map took and gives its block back.
    static void discard(velto::MapEntryArray* array, std::size_t made) noexcept {
        for (std::size_t i = 0; i < made; ++i) array->entries()[i].~MapEntry();
        array->release(array);
    }

    struct Frame {
        bool object = false;
        std::size_t start = 0;  // of its items or entries on the shared stack
        std::string_view key;   // of the member being read
        std::uint64_t names = 0;  // one bit per member name seen (keyBit): most new names need no search
        // For large objects: open addressing over the entries, each slot the key's hash in its high
        // half and 1 + the entry's number in its low half (0: empty).
        std::vector<std::uint64_t> index;
        std::uint32_t keyHash = 0;  // of `key`, once the index exists
        bool deferred = false;  // past kIndexedMembers: repeats are joined when the object ends
    };

    bool refuse(std::string message) {
        _failure = std::move(message);
        return false;
    }

    // The reader lets a lone low-surrogate escape through as ill-formed UTF-8; refuse it as it
    // refuses a lone high one.
    bool wellFormed(const char* text, std::size_t length) {
        bool suspect = false;
        for (std::size_t i = 0; i < length; ++i) suspect |= static_cast<unsigned char>(text[i]) == 0xED;
        if (!suspect || hollet::isWellFormedUtf8(std::string_view(text, length))) return true;
        return refuse("The surrogate pair in string is invalid.");
    }

    bool open(bool object) {
        if (_depth >= kWendrelJsonMaxDepth) return refuse(kWendrelJsonTooDeep);
        if (_depth == _frames.size()) _frames.emplace_back();
        Frame& frame = _frames[_depth++];
        frame.object = object;
        frame.start = object ? _members.size() : _items.size();
        frame.names = 0;
        frame.index.clear();
        frame.deferred = false;
        return true;
    }

    bool add(velto::VValuePtr value) {
        if (_depth == 0) {
            _root = std::move(value);
            return true;
        }
        Frame& frame = _frames[_depth - 1];
        if (!frame.object) {
            _items.push_back(std::move(value));
            return true;
        }
        const std::size_t count = _members.size() - frame.start;
        if (count >= kLinearKeySearch) {
            if (!frame.deferred && (count < kIndexedMembers || !_numbered)) return addIndexed(frame, count, std::move(value));
            if (!frame.deferred) {
                frame.deferred = true;
                frame.index.clear();
            }
            _members.push_back({frame.key, std::move(value)});
            return true;
        }
        const std::uint64_t bit = keyBit(frame.key);
        const bool seen = (frame.names & bit) != 0;
        frame.names |= bit;
        if (const std::optional<std::size_t> at = seen ? findKey(frame, count) : std::nullopt) {
            _members[frame.start + *at].value = std::move(value);
            return true;
        }
        _members.push_back({frame.key, std::move(value)});
        return true;
    }

    static std::uint32_t keyHash(std::string_view key) {
        const std::size_t h = std::hash<std::string_view>{}(key);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    // Puts entry `entry` (whose key hashes to `hash`) into the first free slot of its probe run.
    static void place(std::vector<std::uint64_t>& index, std::uint32_t hash, std::size_t entry) {
        const std::size_t mask = index.size() - 1;
        std::size_t slot = hash & mask;
        while (index[slot] != 0) slot = (slot + 1) & mask;
        index[slot] = (std::uint64_t{hash} << 32) | (entry + 1);
    }

    // Doubles the index (or builds it over the first entries), keeping it at most half full.
    void growIndex(Frame& frame, std::size_t count) {
        std::vector<std::uint64_t> index(std::max<std::size_t>(64, std::bit_ceil((count + 1) * 2)), 0);
        if (frame.index.empty()) {
            for (std::size_t i = 0; i < count; ++i) place(index, keyHash(_members[frame.start + i].key), i);
        } else {
            for (const std::uint64_t slot : frame.index) {
                if (slot != 0) place(index, static_cast<std::uint32_t>(slot >> 32), (slot & 0xFFFFFFFFu) - 1);
            }
        }
        frame.index = std::move(index);
    }

    // An object of many members finds a repeated name through its hash index: linear in the size.
    bool addIndexed(Frame& frame, std::size_t count, velto::VValuePtr value) {
        const bool hashed = !frame.index.empty();
        if ((count + 1) * 2 > frame.index.size()) growIndex(frame, count);
        const std::uint32_t hash = hashed ? frame.keyHash : keyHash(frame.key);
        const std::size_t mask = frame.index.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const std::uint64_t held = frame.index[slot];
            if (held == 0) {
                frame.index[slot] = (std::uint64_t{hash} << 32) | (count + 1);
                _members.push_back({frame.key, std::move(value)});
                return true;
            }
            if (static_cast<std::uint32_t>(held >> 32) != hash) continue;
            Member& member = _members[frame.start + (held & 0xFFFFFFFFu) - 1];
            if (member.key == frame.key) {
                member.value = std::move(value);
                return true;
            }
        }
    }

    // Joins the repeated names among the members from `start` on, as addIndexed would have: the
    // first place keeps the last value. The names' hashes are grouped by their top bits, in member
    // order within a group, and each group is searched through a small index; linear in the
    // number of members, and every pass but the search in a group reads or writes in order.
    void joinRepeats(std::size_t start) {
        const std::size_t count = _members.size() - start;
        const unsigned bits = static_cast<unsigned>(std::bit_width(std::bit_ceil(count / kGroupMembers))) - 1;
        LargePageVector<std::uint64_t> hashes(count);
        std::vector<std::uint32_t> firsts((std::size_t{1} << bits) + 1, 0);
        for (std::size_t i = 0; i < count; ++i) {
            hashes[i] = std::hash<std::string_view>{}(_members[start + i].key);
            ++firsts[(hashes[i] >> (64 - bits)) + 1];
        }
        for (std::size_t g = 1; g < firsts.size(); ++g) firsts[g] += firsts[g - 1];
        // Each slot: the hash's low half, and the member's number.
        LargePageVector<std::uint64_t> grouped(count);
        {
            std::vector<std::uint32_t> next(firsts.begin(), firsts.end() - 1);
            for (std::size_t i = 0; i < count; ++i) {
                grouped[next[hashes[i] >> (64 - bits)]++] = (hashes[i] << 32) | i;
            }
        }
        std::vector<std::uint32_t> index;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> repeats;  // (later member, first member)
        for (std::size_t g = 0; g + 1 < firsts.size(); ++g) {
            const std::size_t begin = firsts[g], end = firsts[g + 1];
            index.assign(std::max<std::size_t>(16, std::bit_ceil((end - begin) * 2)), 0);
            const std::size_t mask = index.size() - 1;
            for (std::size_t k = begin; k < end; ++k) {
                const auto low = static_cast<std::uint32_t>(grouped[k] >> 32);
                const auto member = static_cast<std::uint32_t>(grouped[k]);
                for (std::size_t slot = low & mask;; slot = (slot + 1) & mask) {
                    if (index[slot] == 0) {
                        index[slot] = static_cast<std::uint32_t>(k - begin + 1);
                        break;
                    }
                    const std::uint64_t held = grouped[begin + index[slot] - 1];
                    const auto first = static_cast<std::uint32_t>(held);
                    if (static_cast<std::uint32_t>(held >> 32) == low &&
                        _members[start + first].key == _members[start + member].key) {
                        repeats.emplace_back(member, first);
                        break;
                    }
                }
            }
        }
        if (repeats.empty()) return;
        // The last value of each name goes to its first place; the later places go.
        std::sort(repeats.begin(), repeats.end());
        LargePageVector<bool> gone(count, false);
        for (const auto& [later, first] : repeats) {
            _members[start + first].value = std::move(_members[start + later].value);
            gone[later] = true;
        }
        std::size_t kept = start;
        for (std::size_t i = 0; i < count; ++i) {
            if (gone[i]) continue;
            if (kept != start + i) _members[kept] = std::move(_members[start + i]);
            ++kept;
        }
        _members.resize(kept);
    }

    // The slot of a short text among the shared ones: from its length and its first and last bytes.
    static std::size_t textSlot(std::string_view text) {
        std::uint64_t head = 0, tail = 0;
        if (text.size() >= 8) {
            std::memcpy(&head, text.data(), 8);
            std::memcpy(&tail, text.data() + text.size() - 8, 8);
        } else if (!text.empty()) {
            std::memcpy(&head, text.data(), text.size());
        }
        const std::uint64_t mixed = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ text.size()) * 0xC2B2AE3D27D4EB4FULL;
        return static_cast<std::size_t>(mixed >> 54) & (kSharedTexts - 1);
    }

    static std::uint64_t keyBit(std::string_view key) {
        const unsigned last = key.empty() ? 0 : static_cast<unsigned char>(key.back());
        return std::uint64_t{1} << ((key.size() * 5 + last) & 63);
    }

    std::optional<std::size_t> findKey(const Frame& frame, std::size_t count) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (_members[frame.start + i].key == frame.key) return i;
        }
        return std::nullopt;
    }

    struct Member {
        std::string_view key;  // in the text being read
        velto::VValuePtr value;
    };
    static constexpr std::size_t kPooledScratch = std::size_t{4} << 20;
    template <class T>
    using ScratchVector = std::vector<T, ScratchAllocator<T>>;
    // What a builder works in besides the values; empty of values between replies.
    struct Scratch {
        explicit Scratch(ValuePool* pool)
            : frames(ScratchAllocator<Frame>(pool)), items(ScratchAllocator<velto::VValuePtr>(pool)),
              members(ScratchAllocator<Member>(pool)), texts(ScratchAllocator<velto::VValuePtr>(pool)),
              integers(ScratchAllocator<velto::VValuePtr>(pool)) {}
        ScratchVector<Frame> frames;
        ScratchVector<velto::VValuePtr> items;
        ScratchVector<Member> members;
        ScratchVector<velto::VValuePtr> texts;
        ScratchVector<velto::VValuePtr> integers;
    };
    // Stacks up to these sizes are kept for the next reply; larger ones go back.
    static constexpr std::size_t kKeptItems = 1 << 16, kKeptMembers = 1 << 15, kKeptIndex = 1 << 12;

    static std::unique_ptr<Scratch>& keptScratch() {
        thread_local std::unique_ptr<Scratch> scratch;
        return scratch;
    }
    // Scratch in the pool of a reply of `bytes` bytes, or the thread's kept scratch (see
    // ScratchAllocator). The pool goes if this fails.
    static std::unique_ptr<Scratch> scratchFor(ValuePool* pool, std::size_t bytes) {
        try {
            if (pool->mapped() && bytes <= kPooledScratch) return std::make_unique<Scratch>(pool);
            std::unique_ptr<Scratch> scratch = std::move(keptScratch());
            return scratch ? std::move(scratch) : std::make_unique<Scratch>(nullptr);
        } catch (...) {
            pool->close();
            throw;
        }
    }
    // Lets go of every value the scratch holds; keeps it for the thread's next reply unless it is
    // in a pool.
    static void keepScratch(std::unique_ptr<Scratch> scratch) noexcept {
        scratch->items.clear();
        scratch->members.clear();
        std::fill(scratch->texts.begin(), scratch->texts.end(), nullptr);
        std::fill(scratch->integers.begin(), scratch->integers.end(), nullptr);
        if (scratch->items.get_allocator().pool) return;
        if (scratch->items.capacity() > kKeptItems) ScratchVector<velto::VValuePtr>(scratch->items.get_allocator()).swap(scratch->items);
        if (scratch->members.capacity() > kKeptMembers) ScratchVector<Member>(scratch->members.get_allocator()).swap(scratch->members);
        for (Frame& frame : scratch->frames) {
            if (frame.index.capacity() > kKeptIndex) std::vector<std::uint64_t>().swap(frame.index);
        }
        keptScratch() = std::move(scratch);
    }

    ValuePool* _pool;  // closed once nothing here holds a value
    std::unique_ptr<Scratch> _scratch;
    bool _numbered;  // members are numbered in 32 bits (see joinRepeats)
    ScratchVector<Frame>& _frames;  // kept across containers; the first _depth are open
    std::size_t _depth = 0;
    ScratchVector<velto::VValuePtr>& _items;
    ScratchVector<Member>& _members;
    velto::VValuePtr _root;
    std::optional<std::string> _failure;
    // The last short texts read, by textSlot: made on the first text.
    static constexpr std::size_t kSharedTexts = 1024;
    static constexpr std::size_t kShareableText = 32;
    ScratchVector<velto::VValuePtr>& _texts;
    // The integers 0 to kSharedIntegers − 1 read so far, by value: made on the first.
    static constexpr std::size_t kSharedIntegers = 1024;
    ScratchVector<velto::VValuePtr>& _integers;
};

}  // namespace oskel::detail
