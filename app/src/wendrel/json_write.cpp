// Writing a map as JSON for the server.

#include "wendrel/json_boundary.hpp"

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "model/errors.hpp"
#include "wendrel/json_key_search.hpp"

namespace oskel {
namespace {

using detail::kLinearKeySearch;

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// Shared exit for values JSON cannot carry. Being noreturn, it lets callers go straight on after a
// failed check without a return value of their own.
[[noreturn]] void noJsonForm() { throw FormatError(kWendrelNoJsonForm); }

void writeText(JsonWriter& writer, const std::string& text) {
    // The writer checks the UTF-8 as it copies and returns false at a malformed sequence. Its
    // result has to be read here, or the output would end up with a half-written string.
    if (!writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()))) noJsonForm();
}

void writeValue(JsonWriter& writer, const velto::VValue& value, std::size_t depth);

// The entries in order of first occurrence, each with the value of its last occurrence.
std::vector<std::pair<const std::string*, const velto::VValue*>> distinctEntries(const velto::VMap& map) {
    std::vector<std::pair<const std::string*, const velto::VValue*>> out;
    out.reserve(map.entries().size());
    std::unordered_map<std::string_view, std::size_t> index;
    // Eight entries or fewer are compared pairwise, which needs no hash table; from nine on the
    // index keeps the work from growing with the square of the size.
    const bool indexed = map.entries().size() > kLinearKeySearch;
    for (const velto::MapEntry& entry : map.entries()) {
        std::optional<std::size_t> at;
        if (indexed) {
            // The position offered is the one this entry will take if its key is new. For a
            // repeated key, emplace changes nothing and hands back the first position. The views
            // point into the map's own keys, so no key text is copied.
            const auto [found, inserted] = index.emplace(entry.key(), out.size());
            if (!inserted) at = found->second;
        } else {
            // No early exit is needed for correctness: out holds each key once, so at most one
            // position matches.
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (*out[i].first == entry.key()) at = i;
            }
        }
        if (at) {
            // Only the value is replaced, so a:1, b:2, a:3 comes out as a:3, b:2.
            out[*at].second = entry.value().get();
        } else {
            // Both pointers borrow from the map, which must outlive the result unchanged.
            out.emplace_back(&entry.key(), entry.value().get());
        }
    }
    return out;
}

void writeMap(JsonWriter& writer, const velto::VMap& map, std::size_t depth) {
    writer.StartObject();
    for (const auto& [key, value] : distinctEntries(map)) {
        if (!writer.Key(key->data(), static_cast<rapidjson::SizeType>(key->size()))) noJsonForm();
        // The depth already counts this map, so it is passed on as it is.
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
            // isSmall is tested first because small() is read only for integers that pass it. Both
            // bounds themselves are still accepted.
            if (!integer.isSmall() || integer.small() > kWendrelSafeInteger || integer.small() < -kWendrelSafeInteger) {
                throw FormatError(kWendrelUnsafeInteger);
            }
            writer.Int64(integer.small());
            return;
        }
        case velto::VKind::floating: {
            const double number = value.as<velto::VFloat>()->value();
            // For NaN or infinity the writer would merely return false, and the result of Double
            // is not read below, so the test comes first.
            if (!std::isfinite(number)) noJsonForm();
            writer.Double(number);
            return;
        }
        case velto::VKind::text: writeText(writer, value.as<velto::VText>()->value()); return;
        case velto::VKind::symbol: writeText(writer, value.as<velto::VSymbol>()->name()); return;
        case velto::VKind::timestamp: writeText(writer, value.as<velto::VTimestamp>()->text()); return;
        case velto::VKind::map:
        case velto::VKind::seq:
            // Here depth is the number of containers already open around the value. With a maximum
            // of 3, containers at depths 1 and 2 are written and one at depth 3 is refused, which
            // also bounds the recursion.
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

std::string encodeWendrelJson(const velto::VMap& map) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    // The outermost map counts as level one. A throw from below leaves the buffer behind, so no
    // partial text reaches the caller.
    writeMap(writer, map, 1);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace oskel
