#include "wendrel/json_boundary.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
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

// Builds Velto values from the reader's events. The items and entries of every open container
// wait on two shared stacks, so each finished container is allocated once at its exact size.
class VeltoBuilder {
public:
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
        if (number.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t integer = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), integer);
            if (error == std::errc() && end == number.data() + number.size()) {
                if (integer >= 0 && integer < 1024) return add(smallInteger(integer));
                return add(std::make_shared<velto::VInt>(integer));
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc::result_out_of_range && isBelowOne(number)) {
            value = number[0] == '-' ? -0.0 : 0.0;
        } else if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
            return refuse(kWendrelUnsupportedJson);
        }
        return add(std::make_shared<velto::VFloat>(value));
    }

    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        return add(std::make_shared<velto::VText>(std::string(text, length)));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (!wellFormed(text, length)) return false;
        _frames[_depth - 1].key.assign(text, length);
        return true;
    }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }

    bool EndObject(rapidjson::SizeType) {
        Frame& frame = _frames[--_depth];
        const auto first = _entries.begin() + static_cast<std::ptrdiff_t>(frame.start);
        std::vector<velto::MapEntry> entries(std::make_move_iterator(first), std::make_move_iterator(_entries.end()));
        _entries.erase(first, _entries.end());
        frame.index.reset();
        return add(std::make_shared<velto::VMap>(std::move(entries)));
    }

    bool EndArray(rapidjson::SizeType) {
        const Frame& frame = _frames[--_depth];
        const auto first = _items.begin() + static_cast<std::ptrdiff_t>(frame.start);
        std::vector<velto::VValuePtr> items(std::make_move_iterator(first), std::make_move_iterator(_items.end()));
        _items.erase(first, _items.end());
        return add(std::make_shared<velto::VSeq>(std::move(items)));
    }

    const std::optional<std::string>& failure() const { return _failure; }
    velto::VValuePtr root() { return std::move(_root); }

private:
    struct Frame {
        bool object = false;
        std::size_t start = 0;  // of its items or entries on the shared stack
        std::string key;        // of the member being read
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;  // key → entry, for large objects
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
        frame.start = object ? _entries.size() : _items.size();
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
        const std::size_t count = _entries.size() - frame.start;
        if (const std::optional<std::size_t> at = findKey(frame, count)) {
            _entries[frame.start + *at] = velto::MapEntry(std::move(frame.key), std::move(value));
            return true;
        }
        if (count == kLinearKeySearch) {
            frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < count; ++i) frame.index->emplace(_entries[frame.start + i].key(), i);
        }
        if (frame.index) frame.index->emplace(frame.key, count);
        _entries.emplace_back(std::move(frame.key), std::move(value));
        return true;
    }

    std::optional<std::size_t> findKey(const Frame& frame, std::size_t count) const {
        if (frame.index) {
            const auto found = frame.index->find(frame.key);
            if (found == frame.index->end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (_entries[frame.start + i].key() == frame.key) return i;
        }
        return std::nullopt;
    }

    std::vector<Frame> _frames;  // kept across containers; the first _depth are open
    std::size_t _depth = 0;
    std::vector<velto::VValuePtr> _items;
    std::vector<velto::MapEntry> _entries;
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
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseValidateEncodingFlag;
    rapidjson::MemoryStream stream(bytes.data(), bytes.size());
    VeltoBuilder builder;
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
