#pragma once

// Tree and format expectations over an observables state.

#include <cstdint>
#include <string>

#include "programs/rich_document/observables.hpp"

namespace programs::rich_document {

/// The observable tree value of one block: kind, tag, numbers, settings, geometry, contents
/// entries, name and content text, run counts.
Value f_ck_tree_value(ObservablesState& state, std::int64_t block);
/// "pass" when the named block's tree value matches the entry's `node` partially, else "fail".
std::string f_ck_expect_tree(ObservablesState& state, const Value& entry);
/// "pass" when the named node's or style's resolved format holds the entry's `properties`.
std::string f_ck_expect_format(ObservablesState& state, const Value& entry);

}  // namespace programs::rich_document
