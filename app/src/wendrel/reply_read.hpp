#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <velto/value.hpp>

// Reading the maps of server function replies; every fault is a WendrelException with code
// "invalid-velto-shape" and no status.
namespace oskel {

/// The reply as a map, else "Wendrel returned an invalid <function> response.".
const velto::VMap& replyMap(const velto::VValue& reply, std::string_view function);
/// A required text entry: "Wendrel omitted <key>." or "Wendrel returned a non-text <key>.".
const std::string& requiredText(const velto::VMap& map, std::string_view key);
/// A required entry that is text or null (none): "Wendrel omitted <key>." or
/// "Wendrel returned an invalid <key>.".
std::optional<std::string> textOrNull(const velto::VMap& map, std::string_view key);

}  // namespace oskel
