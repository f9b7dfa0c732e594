#pragma once

#include <cstdint>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

// The budget slot of a resolution context, added when the caller's context lacks it.
Value& budgetSlot(const Value& context);
// Appends ["resolution-refused", path, message] to the context's findings.
void addFinding(const Value& context, const Value& path, std::string_view message);
// The one-step path of a key.
Value onePath(std::string_view key);
// How many default :variants entries have a key that carries no name.
std::int64_t unnamedVariantKeys(const Value& document);

}  // namespace programs::rich_document::detail
