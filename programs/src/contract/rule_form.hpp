#pragma once

// Shared readers of contract nodes used by preparation, the engine and the summaries.

#include <array>
#include <string_view>
#include <unordered_set>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract {

// The node readers every contract source uses.
using prelude::hasKind;
using prelude::mapEntries;
using prelude::nodeItem;
using prelude::seqItems;
using prelude::textOf;
using prelude::vvFind;

}  // namespace programs::contract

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

/// The members of a rule under the rule keys, read in one pass (the first entry of a key wins,
/// as a lookup finds it). "contract expected map" when the rule is not a map node.
class RuleMembers {
public:
    explicit RuleMembers(const Value& rule);
    /// The member under a rule key, or null.
    const Value* operator[](std::string_view key) const;

private:
    std::array<const Value*, 22> _slots{};
};

/// The checked form of one rule; returns its sub-rules in walk order.
List checkRule(const Value& rule, const DefinitionNames& definitions);

/// The rule's type word ("any" without `type`), read through f_vv_word.
std::string_view typeWordOf(const Value& rule);

}  // namespace programs::contract::detail
