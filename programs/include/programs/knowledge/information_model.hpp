#pragma once

// The information-model program: checks one block of "vocab/information-model/v0".

#include "programs/runtime/value.hpp"

namespace programs::information_model {

/// The findings [code, path, message] of one block (a map node), in check order.
Value f_pg_information_model(const Value& block);
/// The 15 codes this program decides, the same for every block.
Value f_pg_information_model_decided();

}  // namespace programs::information_model
