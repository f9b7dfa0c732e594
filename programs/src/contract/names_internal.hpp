#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "contract/lookup.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

/// Typed reading of a validation context [definitions, positions, summaries, document, scope].
struct ContextView {
    explicit ContextView(const Value& context);

    /// Entry position of the named definition, or -1.
    std::int64_t position(std::string_view name) const;
    /// The rule of the definition at a position (the absent node for -1).
    Value ruleAt(std::int64_t position) const;

    Value definitions;
    Value positions;
    Value summaries;
    Value document;
    bool hasDocument;
    Value scopeText;
    std::string_view scope;
};

bool named(const Value& names, const Value& document, std::string_view scope, const Value& value, Lookup& lookup);
const Value* entryOf(const Value& document, const List& in, const std::string_view* by, std::string_view name,
                     Lookup& lookup);
bool reaches(const Value& document, const List& in, const std::string_view* by,
             const std::vector<std::string_view>& steps, Lookup& lookup);
/// The summary-cache slot of an alternative that is exactly a reference, else -1.
std::int64_t bareReferenceSlot(const Value& alternative, const ContextView& context);
/// The exclusion test with the alternative's slot already found.
bool excludes(const Value& alternative, std::int64_t slot, const ContextView& context, const Value& value,
              Lookup& lookup);
Value summary(const Value& rule, const ContextView& context);
bool excluded(const Value& summary, const Value& value, Lookup& lookup);
const Value* select(const Value& node, const List& steps, Lookup& lookup);
std::vector<std::string_view> steps(std::string_view text);

}  // namespace programs::contract::detail
