#pragma once

// The engine and the validation entry with the sharing of exclusion tests switchable, so that
// tests can hold the shared answers against the plain ones.

#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

/// `f_vv_visit`; with `shareExclusions` false every any-of alternative is tested for exclusion
/// on its own, for every value.
Value visit(const Value& rule, const Value& context, const Value& value, const Value& path, const Value& errors,
            const Value& counter, const Value& budget, bool shareExclusions);
/// `visit` with an empty path, a fresh error list and counter, and the budget of the value's
/// size, as the validation entry starts it.
Value visitSized(const Value& rule, const Value& context, const Value& value, bool shareExclusions);
/// `f_vocabulary_validate_within` over `visit` with the given sharing.
Value validateWithin(const Value& prepared, const Value& value, const Value& document, const Value& scope,
                     bool shareExclusions);

}  // namespace programs::contract::detail
