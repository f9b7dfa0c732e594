#pragma once

// Services of the validation engine that reach beyond one rule: the name test of `names`,
// the exclusion test of `any-of` alternatives, definition lookup by name and key selection.

#include <cstdint>

#include "programs/runtime/value.hpp"

namespace programs::contract {

/// Summaries follow at most this many references.
inline constexpr int kSummaryReferenceLimit = 32;

/// True when the value passes the name test of a `names` node within the document.
bool f_vv_named(const Value& names, const Value& document, const Value& scope, const Value& value);
/// A text cut at every "." into its steps (empty steps kept).
Value f_vv_steps(const Value& text);
/// The entry of `name` in the collection at the `in` path, or the absent node.
Value f_vv_entry_of(const Value& document, const Value& in, const Value& by, const Value& name);
/// True when `f_vv_entry_of` finds an entry.
bool f_vv_entry_in(const Value& document, const Value& in, const Value& by, const Value& name);
/// True when the steps lead from an entry of the collection, member by member, to a node.
bool f_vv_reaches(const Value& document, const Value& in, const Value& by, const Value& steps);
/// True when the alternative cannot match the value (its summary rules it out).
bool f_vv_excludes(const Value& alternative, const Value& context, const Value& value);
/// [type word, field limits] of a rule, references followed.
Value f_vv_summary(const Value& rule, const Value& context);
/// True when the summary rules the value out.
bool f_vv_excluded(const Value& summary, const Value& value);
/// Entry position of the definition named so, by bisection over the positions; -1 when none.
std::int64_t f_vv_position(const Value& context, const Value& name);
/// The node the selector steps (text and int nodes) lead to, or the absent node.
Value f_vv_select(const Value& node, const Value& steps);

}  // namespace programs::contract
