#pragma once

// Shared readers of contract nodes used by preparation, the engine and the summaries.

#include <string_view>
#include <unordered_set>

#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

/// Names of a definitions map's text keys, for membership in constant time.
class DefinitionNames {
public:
    explicit DefinitionNames(const Value& definitions);
    bool contains(std::string_view name) const { return _names.count(name) != 0; }

private:
    Value _definitions;  // keeps the viewed texts alive
    std::unordered_set<std::string_view> _names;
};

/// The checked form of one rule; returns its sub-rules in walk order.
List checkRule(const Value& rule, const DefinitionNames& definitions);

/// The rule's type word ("any" without `type`), read through f_vv_word.
std::string_view typeWordOf(const Value& rule);

}  // namespace programs::contract::detail
