// The Wendrel JSON boundary: any bytes give a value or a FormatError; a value read is what an
// independent reading (RapidJSON's document parser for the structure and the kind of each number,
// the C library's strtod for a number's value) finds in the same bytes, a repeated member name
// giving its last value at its first place; and a value written back reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>
#include <velto/value.hpp>

#include "model/errors.hpp"
#include "wendrel/json_boundary.hpp"

namespace {

// Writes the value as the one entry of a map, or as the map itself.
std::string write(const velto::VValuePtr& value) {
    if (const auto* map = value->as<velto::VMap>()) return oskel::encodeWendrelJson(*map);
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("v", value);
    return oskel::encodeWendrelJson(velto::VMap(std::move(entries)));
}

// One document read twice: `j` as RapidJSON reads numbers, `t` with every number as its text.
bool same(const velto::VValue& v, const rapidjson::Value& j, const rapidjson::Value& t);

bool sameObject(const velto::VMap& map, const rapidjson::Value& j, const rapidjson::Value& t) {
    // One entry per name, at the name's first place, holding its last value.
    struct Member {
        std::string_view name;
        const rapidjson::Value* value;
        const rapidjson::Value* text;
    };
    std::vector<Member> members;
    auto n = t.MemberBegin();
    for (auto m = j.MemberBegin(); m != j.MemberEnd(); ++m, ++n) {
        const std::string_view name(m->name.GetString(), m->name.GetStringLength());
        bool again = false;
        for (Member& known : members) {
            if (known.name == name) {
                known.value = &m->value;
                known.text = &n->value;
                again = true;
            }
        }
        if (!again) members.push_back({name, &m->value, &n->value});
    }
    const auto entries = map.entries();
    if (entries.size() != members.size()) return false;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (entries[i].key() != members[i].name || !same(*entries[i].value(), *members[i].value, *members[i].text)) {
            return false;
        }
    }
    return true;
}

double numberOf(const rapidjson::Value& text) {
    const std::string digits(text.GetString(), text.GetStringLength());
    return std::strtod(digits.c_str(), nullptr);
}

bool same(const velto::VValue& v, const rapidjson::Value& j, const rapidjson::Value& t) {
    switch (v.kind()) {
        case velto::VKind::null: return j.IsNull();
        case velto::VKind::boolean: return j.IsBool() && j.GetBool() == v.as<velto::VBool>()->value();
        case velto::VKind::integer: {
            const auto* i = v.as<velto::VInt>();
            return j.IsInt64() && i->isSmall() && i->small() == j.GetInt64();
        }
        case velto::VKind::floating:
            // A number with a fraction or an exponent, or an integer past 64 bits.
            return j.IsNumber() && !j.IsInt64() && v.as<velto::VFloat>()->value() == numberOf(t);
        case velto::VKind::text: {
            const std::string& text = v.as<velto::VText>()->value();
            return j.IsString() && std::string_view(j.GetString(), j.GetStringLength()) == text;
        }
        case velto::VKind::seq: {
            const auto& items = v.as<velto::VSeq>()->items();
            if (!j.IsArray() || j.Size() != items.size()) return false;
            for (rapidjson::SizeType k = 0; k < j.Size(); ++k) {
                if (!same(*items[k], j[k], t[k])) return false;
            }
            return true;
        }
        case velto::VKind::map: return j.IsObject() && sameObject(*v.as<velto::VMap>(), j, t);
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velto::VValuePtr value;
    try {
        value = oskel::decodeWendrelJson(bytes);
    } catch (const oskel::FormatError&) {
        return 0;
    }
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document outside;
    outside.Parse<flags>(bytes.data(), bytes.size());
    rapidjson::Document texts;
    texts.Parse<flags | rapidjson::kParseNumbersAsStringsFlag>(bytes.data(), bytes.size());
    if (outside.HasParseError() || texts.HasParseError() || !same(*value, outside, texts)) std::abort();
    std::string first;
    try {
        first = write(value);
    } catch (const oskel::FormatError&) {
        // Only an integer past the safe range, or a non-map at the deepest level, cannot go back.
        return 0;
    }
    const std::string second = write(oskel::decodeWendrelJson(first));
    if (first != second) std::abort();
    return 0;
}
