#pragma once

// The knowledge programs in the dispatcher's routine form (block, context).

#include "programs/runtime/value.hpp"

namespace programs::knowledge {

/// The information model takes no context; its decided list is fixed.
Value informationModelEntry(const Value& block, const Value& context);
Value informationModelDecided(const Value& block, const Value& context);
/// The measurement's decided list is fixed.
Value measurementDecided(const Value& block, const Value& context);

}  // namespace programs::knowledge
