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
// f_rr_child_items for the resolution walk, which reads the blocks it builds and drops them:
// equal to it, the built blocks' constant parts shared; `holder` is f_rr_holder's answer.
Value walkedChildItems(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode,
                       bool holder);
// The refusal walk of a document's :content items where resolving them only keeps or drops
// blocks (no derived use or include anywhere the walk goes): appends the destinations and
// references f_rr_walk would to the context and answers true. Answers false, the context as it
// was, at the first thing outside that, a malformed node included.
bool walkUnresolved(const Value& contentItems, const Value& context);
// f_rr_refusals by the full resolution and walk, whatever the document holds.
Value refusalsByTheFullWalk(const Value& document, const Value& argumentMap);

}  // namespace programs::rich_document::detail
