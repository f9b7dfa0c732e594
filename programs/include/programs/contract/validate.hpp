#pragma once

// Validating a value against a contract: the entries (canonical copy, step budget from the
// value's size) and the engine (an explicit stack of frames, a step budget and a depth limit).

#include <cstdint>

#include "programs/runtime/value.hpp"

namespace programs::contract {

/// Fixed part of a validation's step budget.
inline constexpr std::int64_t kValidationBaseSteps = 100000;
/// Steps added per node of the canonical value.
inline constexpr std::int64_t kValidationStepsPerNode = 64;
/// Deepest rule frame the engine expands (the root rule frame is at 0).
inline constexpr std::int64_t kValidationDepthLimit = 128;

/// request [contract, value] or [contract, value, scope text node]: the error list, each error
/// [path, code]; empty when the value is valid.
Value f_vocabulary_validate(const Value& request);
/// Validation against a prepared contract, the value its own document, no scope.
Value f_vocabulary_validate_prepared(const Value& prepared, const Value& value);
/// The common body: `document` an empty list (the value itself), the absent node (no names
/// checks) or a node; `scope` a text.
Value f_vocabulary_validate_within(const Value& prepared, const Value& value, const Value& document,
                                   const Value& scope);
/// Node count of a node tree (every node, map keys and values, tagged contents).
std::int64_t f_vv_size(const Value& node);

/// The engine: applies the root rule to the value under the context [definitions, positions,
/// summaries, document, scope]; appends errors to `errors` and returns it. The counter is a
/// one-item list; "validation budget exceeded" past the budget or the depth limit.
Value f_vv_visit(const Value& rule, const Value& context, const Value& value, const Value& path,
                 const Value& errors, const Value& counter, const Value& budget);
/// A new path: `path` with `step` appended.
Value f_vv_path(const Value& path, const Value& step);
/// The rule of the named definition, or the absent node.
Value f_vv_definition(const Value& context, const Value& name);

}  // namespace programs::contract
