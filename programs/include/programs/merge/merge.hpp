#pragma once

// The document merge program: three-way merge of node trees in rounds with its host.

#include <cstddef>

#include "programs/runtime/value.hpp"

namespace programs::merge {

// List items one value copy may make.
inline constexpr std::size_t kValueCopyBudget = 2000000;

// The program's entry: a request list in, an answer (effect or done, or a plain value) out.
// Failures are ArgumentError (assertions) or the codec's errors.
Value f_document_merge(const Value& request);

// A deep copy that shares no list or byte string with its source; iterative and budgeted.
Value f_value_copy(const Value& v);

}  // namespace programs::merge
