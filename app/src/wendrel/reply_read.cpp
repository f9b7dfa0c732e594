/*
 * Checks server replies entry by entry: the readers throw a WendrelException for a missing key or
 * a wrong type, so callers need no null checks of their own.
 */
#include "wendrel/reply_read.hpp"

#include "wendrel/wendrel_exception.hpp"

namespace oskel {
namespace {

[[noreturn]] void shapeFault(std::string message) {
    throw WendrelException(std::move(message), std::nullopt, "invalid-velto-shape");
}

const velto::VValue& present(const velto::VMap& map, std::string_view key) {
    const velto::VValue* value = map.find(key);
    if (value == nullptr) shapeFault("Wendrel omitted " + std::string(key) + ".");
    return *value;
}

}  // namespace

const velto::VMap& replyMap(const velto::VValue& reply, std::string_view function) {
    const auto* map = reply.as<velto::VMap>();
    if (map == nullptr) shapeFault("Wendrel returned an invalid " + std::string(function) + " response.");
    return *map;
}

// Hands out a reference instead of a copy, so the map has to outlive every use of the text.
const std::string& requiredText(const velto::VMap& map, std::string_view key) {
    const auto* text = present(map, key).as<velto::VText>();
    if (text == nullptr) shapeFault("Wendrel returned a non-text " + std::string(key) + ".");
    return text->value();
}

// An explicit null gives none but a missing key throws, which keeps "no value" apart from a reply
// of the wrong shape.
std::optional<std::string> textOrNull(const velto::VMap& map, std::string_view key) {
    const velto::VValue& value = present(map, key);
    if (value.as<velto::VNull>()) return std::nullopt;
    const auto* text = value.as<velto::VText>();
    if (text == nullptr) shapeFault("Wendrel returned an invalid " + std::string(key) + ".");
    return text->value();
}

}  // namespace oskel
