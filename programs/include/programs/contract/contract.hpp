#pragma once

// Contracts: a schema written as a value (root rule, named definitions), prepared once with
// every rule's form checked within a budget, then validated against (validate.hpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::contract {

/// Most rules one preparation checks, over every definition and the root.
inline constexpr std::int64_t kPrepareRuleBudget = 10000;
/// Deepest rule a preparation admits (a rule directly under root or a definition is at 0).
inline constexpr std::int64_t kPrepareDepthLimit = 128;

/// The 22 rule keys, in no particular order.
std::span<const std::string_view> ruleKeys();
/// The ten type words.
std::span<const std::string_view> typeWords();

/// Canonicalises and checks a contract; returns {root, definitions, order}. Fails at the first
/// fault with its message.
Value f_vv_prepare(const Value& contract);
/// Walks one rule tree with the shared counter (a one-item list); true, or fails.
bool f_vv_check(const Value& rule, const Value& definitions, const Value& counter);
/// Checks one rule's own form; returns its sub-rules (not checked here).
Value f_vv_check_rule(const Value& rule, const Value& definitions);
/// The node is a map node whose keys are text nodes drawn from `allowed`.
bool f_vv_keys(const Value& node, std::span<const std::string_view> allowed);
/// Text of a text node, else "contract expected text".
const Value& f_vv_text(const Value& node);
/// Word of a symbol, else "contract expected symbol".
const Value& f_vv_word(const Value& node);
/// Entry positions of a definitions map, stably sorted by name in code-point order.
Value f_vv_order(const Value& definitions);

}  // namespace programs::contract
