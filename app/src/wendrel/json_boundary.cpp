#include "wendrel/json_boundary.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/stream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/errors.hpp"

namespace oskel {
namespace {

// Maps with more entries than this find repeated keys through a hash index.
constexpr std::size_t kLinearKeySearch = 8;

std::string readerFailure(rapidjson::ParseErrorCode code, std::size_t offset) {
    return std::string(rapidjson::GetParseError_En(code)) + " (at byte " + std::to_string(offset) + ")";
}

// True for a JSON number text whose magnitude is below 1 (its first significant digit lies after
// the decimal point once the exponent is applied). Only asked for texts out of binary64 range.
bool isBelowOne(std::string_view text) {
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

// Shared values of the small non-negative integers, which listings repeat (counts, sizes).
const velto::VValuePtr& smallInteger(std::int64_t value) {
    static const std::vector<velto::VValuePtr> table = [] {
        std::vector<velto::VValuePtr> values;
        for (std::int64_t i = 0; i < 1024; ++i) values.push_back(std::make_shared<velto::VInt>(i));
        return values;
    }();
    return table[static_cast<std::size_t>(value)];
}

// Memory for the values of one decoded reply, handed out in order from a few large chunks. A
// value's block is never reused on its own: the chunks go back together when the last value
// made in them is released, on whichever thread that happens.
class ValuePool {
public:
    // The first chunk is sized for a reply of `bytes` bytes.
    explicit ValuePool(std::size_t bytes) : _chunkBytes(std::clamp<std::size_t>(bytes * 4, 1024, 16u << 20)) {}
    ValuePool(const ValuePool&) = delete;
    ValuePool& operator=(const ValuePool&) = delete;

    void* take(std::size_t bytes) {
        bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
        if (static_cast<std::size_t>(_end - _next) < bytes) grow(bytes);
        void* block = _next;
        _next += bytes;
        ++_taken;
        return block;
    }

    void drop() noexcept {
        if (_balance.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // The builder is done: from now on the pool lives exactly as long as its values.
    void close() noexcept {
        const std::size_t settle = kOpen - _taken;
        if (_balance.fetch_sub(settle, std::memory_order_acq_rel) == settle) delete this;
    }

private:
    static constexpr std::size_t kAlign = alignof(std::max_align_t);
    // While the builder works the balance is kOpen less the blocks given back; closing it
    // leaves the number of blocks still in use. Only the building thread takes blocks.
    static constexpr std::size_t kOpen = std::size_t{1} << 62;

    struct Chunk {
        Chunk* next;
    };
    static constexpr std::size_t kChunkHeader = (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);

    ~ValuePool() {
        while (_chunks) {
            Chunk* next = _chunks->next;
            std::free(_chunks);
            _chunks = next;
        }
    }

    void grow(std::size_t bytes) {
        const std::size_t size = std::max(_chunkBytes, bytes + kChunkHeader);
        auto* chunk = static_cast<Chunk*>(std::malloc(size));
        if (!chunk) throw std::bad_alloc();
        chunk->next = _chunks;
        _chunks = chunk;
        _next = reinterpret_cast<char*>(chunk) + kChunkHeader;
        _end = reinterpret_cast<char*>(chunk) + size;
        _chunkBytes = std::min<std::size_t>(_chunkBytes * 2, 16u << 20);
    }

    std::atomic<std::size_t> _balance{kOpen};
    std::size_t _taken = 0;
    std::size_t _chunkBytes;
    Chunk* _chunks = nullptr;
    char* _next = nullptr;
    char* _end = nullptr;
};

template <class T>
struct PoolAllocator {
    using value_type = T;
    explicit PoolAllocator(ValuePool* p) noexcept : pool(p) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : pool(other.pool) {}
    T* allocate(std::size_t n) { return static_cast<T*>(pool->take(n * sizeof(T))); }
    void deallocate(T*, std::size_t) noexcept { pool->drop(); }
    friend bool operator==(const PoolAllocator& a, const PoolAllocator& b) noexcept { return a.pool == b.pool; }
    ValuePool* pool;
};

// Builds Velto values from the reader's events. The items and members of every open container
// wait on two shared stacks, so each finished container is allocated once at its exact size.
class VeltoBuilder {
public:
    explicit VeltoBuilder(std::size_t bytes) : _pool(new ValuePool(bytes)) {}
    VeltoBuilder(const VeltoBuilder&) = delete;
    VeltoBuilder& operator=(const VeltoBuilder&) = delete;
    ~VeltoBuilder() {
        _frames.clear();
        _items.clear();
        _members.clear();
        _root.reset();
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
        if (std::none_of(number.begin(), number.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
            if (error == std::errc() && end == number.data() + number.size()) {
                if (integer >= 0 && integer < 1024) return add(smallInteger(integer));
                return add(make<velto::VInt>(integer));
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range && isBelowOne(number)) {
            value = number[0] == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
            return refuse(kWendrelUnsupportedJson);
        }
        return add(make<velto::VFloat>(value));
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        return add(make<velto::VText>(std::string(text, length)));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        _frames[_depth - 1].key = std::string_view(text, length);
        return true;
    }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }

    bool EndObject(rapidjson::SizeType) {
        Frame& frame = _frames[--_depth];
        std::vector<velto::MapEntry> entries;
        entries.reserve(_members.size() - frame.start);
        for (std::size_t i = frame.start; i < _members.size(); ++i) {
            entries.emplace_back(std::string(_members[i].key), std::move(_members[i].value));
        }
        _members.resize(frame.start);
        frame.index.reset();
        return add(make<velto::VMap>(std::move(entries)));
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

    struct Frame {
        bool object = false;
        std::size_t start = 0;  // of its items or entries on the shared stack
        std::string_view key;   // of the member being read
        std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index;  // key → entry, for large objects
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
        if (const std::optional<std::size_t> at = findKey(frame, count)) {
            _members[frame.start + *at].value = std::move(value);
            return true;
        }
        if (count == kLinearKeySearch) {
            frame.index = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
            for (std::size_t i = 0; i < count; ++i) frame.index->emplace(_members[frame.start + i].key, i);
        }
        if (frame.index) frame.index->emplace(frame.key, count);
        _members.push_back({frame.key, std::move(value)});
        return true;
    }

    std::optional<std::size_t> findKey(const Frame& frame, std::size_t count) const {
        if (frame.index) {
            const auto found = frame.index->find(frame.key);
            if (found == frame.index->end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (_members[frame.start + i].key == frame.key) return i;
        }
        return std::nullopt;
    }

    ValuePool* _pool;            // closed last, once nothing here holds a value
    std::vector<Frame> _frames;  // kept across containers; the first _depth are open
    std::size_t _depth = 0;
    std::vector<velto::VValuePtr> _items;
    struct Member {
        std::string_view key;  // in the text being read
        velto::VValuePtr value;
    };
    std::vector<Member> _members;
    velto::VValuePtr _root;
    std::optional<std::string> _failure;
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

[[noreturn]] void noJsonForm() { throw FormatError(kWendrelNoJsonForm); }

void writeText(JsonWriter& writer, const std::string& text) {
    if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) noJsonForm();
}

void writeValue(JsonWriter& writer, const velto::VValue& value, std::size_t depth);

// The entries in order of first occurrence, each with the value of its last occurrence.
std::vector<std::pair<const std::string*, const velto::VValue*>> distinctEntries(const velto::VMap& map) {
    std::vector<std::pair<const std::string*, const velto::VValue*>> out;
    out.reserve(map.entries().size());
    std::unordered_map<std::string_view, std::size_t> index;
    const bool indexed = map.entries().size() > kLinearKeySearch;
    for (const velto::MapEntry& entry : map.entries()) {
        std::optional<std::size_t> at;
        if (indexed) {
            const auto [found, inserted] = index.emplace(entry.key(), out.size());
            if (!inserted) at = found->second;
        } else {
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (*out[i].first == entry.key()) at = i;
            }
        }
        if (at) {
            out[*at].second = entry.value().get();
        } else {
            out.emplace_back(&entry.key(), entry.value().get());
        }
    }
    return out;
}

void writeMap(JsonWriter& writer, const velto::VMap& map, std::size_t depth) {
    writer.StartObject();
    for (const auto& [key, value] : distinctEntries(map)) {
        if (!writer.Key(key->data(), static_cast<rapidjson::SizeType>(key->size()))) noJsonForm();
        writeValue(writer, *value, depth);
    }
    writer.EndObject();
}

void writeValue(JsonWriter& writer, const velto::VValue& value, std::size_t depth) {
    switch (value.kind()) {
        case velto::VKind::null: writer.Null(); return;
        case velto::VKind::boolean: writer.Bool(value.as<velto::VBool>()->value()); return;
        case velto::VKind::integer: {
            const auto& integer = *value.as<velto::VInt>();
            if (!integer.isSmall() || integer.small() > kWendrelSafeInteger || integer.small() < -kWendrelSafeInteger) {
                throw FormatError(kWendrelUnsafeInteger);
            }
            writer.Int64(integer.small());
            return;
        }
        case velto::VKind::floating: {
            const double number = value.as<velto::VFloat>()->value();
            if (!std::isfinite(number)) noJsonForm();
            writer.Double(number);
            return;
        }
        case velto::VKind::text: writeText(writer, value.as<velto::VText>()->value()); return;
        case velto::VKind::symbol: writeText(writer, value.as<velto::VSymbol>()->name()); return;
        case velto::VKind::timestamp: writeText(writer, value.as<velto::VTimestamp>()->text()); return;
        case velto::VKind::map:
        case velto::VKind::seq:
            if (depth >= kWendrelJsonMaxDepth) throw FormatError(kWendrelJsonTooDeep);
            if (const auto* map = value.as<velto::VMap>()) {
                writeMap(writer, *map, depth + 1);
            } else {
                writer.StartArray();
                for (const velto::VValuePtr& item : value.as<velto::VSeq>()->items()) writeValue(writer, *item, depth + 1);
                writer.EndArray();
            }
            return;
        default: noJsonForm();
    }
}

}  // namespace

velto::VValuePtr decodeWendrelJson(std::string_view bytes) {
    // Read in place from a copy, which each thread keeps for the next reply unless it is large:
    // strings and member names are taken from the text itself until the values are built.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag;
    constexpr std::size_t kKeptCopyBytes = 4u << 20;
    thread_local std::string text;
    text.assign(bytes);
    struct Shrink {
        ~Shrink() {
            if (text.capacity() > kKeptCopyBytes) std::string().swap(text);
        }
    } shrink;
    rapidjson::InsituStringStream stream(text.data());
    VeltoBuilder builder(bytes.size());
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<flags>(stream, builder);
    if (builder.failure()) throw FormatError(*builder.failure());
    // The reader itself stops at some numbers past binary64 (they would read as infinite).
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) throw FormatError(kWendrelUnsupportedJson);
    if (result.IsError()) throw FormatError(readerFailure(result.Code(), result.Offset()));
    // The reader takes a NUL byte for the end of input: whatever follows one is not JSON.
    if (stream.Tell() != bytes.size()) {
        throw FormatError(readerFailure(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell()));
    }
    return builder.root();
}

std::string encodeWendrelJson(const velto::VMap& map) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeMap(writer, map, 1);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace oskel
