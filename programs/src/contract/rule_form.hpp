#pragma once

// Shared readers of contract nodes used by preparation, the engine and the summaries.

#include <array>
#include <cstddef>
#include <cstdint>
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

/// True when the text is the word; the compare is unrolled for the word's length.
template <std::size_t N>
bool spelled(std::string_view text, const char (&word)[N]) {
    if (text.size() != N - 1) return false;
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (text[i] != word[i]) return false;
    return true;
}

/// Text equality that compares short texts in line.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() > 16) return a == b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

/// Names of a definitions map's text keys, for membership in constant time.
class DefinitionNames {
public:
    explicit DefinitionNames(const Value& definitions);
    bool contains(std::string_view name) const { return _names.count(name) != 0; }

private:
    Value _definitions;  // keeps the viewed texts alive
    std::unordered_set<std::string_view> _names;
};

/// The rule keys by their place in the list of rule keys.
enum class RuleKey : std::uint8_t {
    Ref, Type, Enum, AnyOf, AllOf, Fields, Required, Closed, Values, Items, Tuple, Min, Max, UniqueBy, Names, Tag,
    Content, Bits, Form, Octets, Digits, Places
};

/// The members of a rule under the rule keys, read in one pass (the first entry of a key wins,
/// as a lookup finds it). "contract expected map" when the rule is not a map node.
class RuleMembers {
public:
    explicit RuleMembers(const Value& rule);
    /// The member under a rule key, or null.
    const Value* operator[](std::string_view key) const;
    const Value* operator[](RuleKey key) const { return _slots[static_cast<std::size_t>(key)]; }

private:
    std::array<const Value*, 22> _slots{};
};

/// The checked form of one rule; returns its sub-rules in walk order.
List checkRule(const Value& rule, const DefinitionNames& definitions);

/// The rule's type word ("any" without `type`), read through f_vv_word.
std::string_view typeWordOf(const Value& rule);

}  // namespace programs::contract::detail
