#pragma once

// The engine and the validation entry with the sharing of exclusion tests switchable, so that
// tests can hold the shared answers against the plain ones.

#include <memory>

#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

/// `f_vv_visit`; with `shareExclusions` false every any-of alternative is tested for exclusion
/// on its own, for every value.
Value visit(const Value& rule, const Value& context, const Value& value, const Value& path, const Value& errors,
            const Value& counter, const Value& budget, bool shareExclusions);
/// `visit` with an empty path, a fresh error list and counter, and the budget of the value's
/// size, as the validation entry starts it.
Value visitSized(const Value& rule, const Value& context, const Value& value, bool shareExclusions);
/// `f_vocabulary_validate_within` over `visit` with the given sharing; with `compiledOnce` the
/// contract's rules are compiled once and kept for every validation over the same prepared
/// contract, else compiled afresh for this one.
Value validateWithin(const Value& prepared, const Value& value, const Value& document, const Value& scope,
                     bool shareExclusions, bool compiledOnce = true, bool replayLeaves = true);
/// The definitions' positions of a prepared contract: its `order` read as numbers, or the
/// definitions' own order where it has none.
Value definitionPositions(const Value& definitions, const Value& order);
/// The compiled form kept for a prepared contract (compiled on first need), or null where the
/// contract's rules are left to be compiled by each run.
std::shared_ptr<const void> compiledFormOf(const Value& prepared);
/// `validateWithin` over a compiled form; with `replayLeaves` a rule takes again the walk it
/// keeps of scalar values that only their kind decides, and of small maps alike in all the walk
/// reads, else every walk is taken frame by frame.
Value validateCompiled(const std::shared_ptr<const void>& form, const Value& value, const Value& document,
                       const Value& scope, bool shareExclusions, bool replayLeaves = true);
/// The walk of `validateCompiled` over a canonical value (its own document, no scope), with a
/// budget given and the counter starting at `counter`, where the run leaves it (on a stop too);
/// the walks of scalar values and of small maps are taken again as `replayLeaves` and
/// `replayMaps` say.
Value visitCompiledWith(const std::shared_ptr<const void>& form, const Value& value, std::int64_t budget,
                        std::int64_t& counter, bool replayLeaves, bool replayMaps = false);

}  // namespace programs::contract::detail
