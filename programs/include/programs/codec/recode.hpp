#pragma once

// f_recode without copying what the copy would leave as it is.

#include "programs/runtime/value.hpp"

namespace programs::decoder {

// A tree equal to f_recode(node), or the same refusal, that shares with `node` every part the
// copy would rebuild unchanged: only maps out of key order, and what holds them, are new.
Value f_recode_shared(const Value& node);
// True exactly when f_recode(node) answers a tree equal to node (false where it refuses).
bool f_recode_keeps(const Value& node);

namespace detail {
// The same two answers by the walk that keeps a record per container: the reference for tests.
Value recodeSharedByRecords(const Value& node);
bool recodeKeepsByRecords(const Value& node);
}  // namespace detail

}  // namespace programs::decoder
