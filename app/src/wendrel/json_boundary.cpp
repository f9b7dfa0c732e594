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

// Builds Velto values from the reader's events, with an explicit stack of open containers.
class VeltoBuilder {
public:
    struct Frame {
        bool object = false;
        std::vector<velto::VValuePtr> items;
        std::vector<velto::MapEntry> entries;
        std::string key;
        std::unordered_map<std::string, std::size_t> index;
    };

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
        std::string value(text, length);
        if (!wellFormed(value)) return false;
        return add(std::make_shared<velto::VText>(std::move(value)));
    }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        std::string key(text, length);
        if (!wellFormed(key)) return false;
        _stack.back().key = std::move(key);
        return true;
    }

    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }

    bool EndObject(rapidjson::SizeType) {
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        return add(std::make_shared<velto::VMap>(std::move(frame.entries)));
    }

    bool EndArray(rapidjson::SizeType) {
        Frame frame = std::move(_stack.back());
        _stack.pop_back();
        return add(std::make_shared<velto::VSeq>(std::move(frame.items)));
    }

    const std::optional<std::string>& failure() const { return _failure; }
    velto::VValuePtr root() { return std::move(_root); }

private:
    bool refuse(std::string message) {
        _failure = std::move(message);
        return false;
    }

    // The reader lets a lone low-surrogate escape through as ill-formed UTF-8; refuse it as it
    // refuses a lone high one.
    bool wellFormed(std::string_view text) {
        if (text.find('\xED') == std::string_view::npos || hollet::isWellFormedUtf8(text)) return true;
        return refuse("The surrogate pair in string is invalid.");
    }

    bool open(bool object) {
        if (_stack.size() >= kWendrelJsonMaxDepth) return refuse(kWendrelJsonTooDeep);
        _stack.emplace_back().object = object;
        return true;
    }

    bool add(velto::VValuePtr value) {
        if (_stack.empty()) {
            _root = std::move(value);
            return true;
        }
        Frame& frame = _stack.back();
        if (!frame.object) {
            frame.items.push_back(std::move(value));
            return true;
        }
        if (const std::optional<std::size_t> at = findKey(frame)) {
            frame.entries[*at] = velto::MapEntry(std::move(frame.key), std::move(value));
            return true;
        }
        if (frame.entries.size() == kLinearKeySearch) {
            for (std::size_t i = 0; i < frame.entries.size(); ++i) frame.index.emplace(frame.entries[i].key(), i);
        }
        if (frame.entries.size() >= kLinearKeySearch) frame.index.emplace(frame.key, frame.entries.size());
        frame.entries.emplace_back(std::move(frame.key), std::move(value));
        return true;
    }

    static std::optional<std::size_t> findKey(const Frame& frame) {
        if (frame.entries.size() > kLinearKeySearch) {
            const auto found = frame.index.find(frame.key);
            if (found == frame.index.end()) return std::nullopt;
            return found->second;
        }
        for (std::size_t i = 0; i < frame.entries.size(); ++i) {
            if (frame.entries[i].key() == frame.key) return i;
        }
        return std::nullopt;
    }

    std::vector<Frame> _stack;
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
