#pragma once

// Shared pieces of the measurement checks.

#include <string>
#include <unordered_map>
#include <vector>

#include "programs/knowledge/measurement.hpp"
#include "programs/runtime/value.hpp"

namespace programs::measurement::detail {

/// Array readings of one call, by node identity (the block is not changed during a call).
class ArrayCache {
public:
    const ArrayReading& read(const Value& node);

private:
    std::unordered_map<const void*, ArrayReading> _readings;
    ArrayReading _none;
};

/// The map of the quantity rows of a node, or [] when any item is no map.
List quantityRows(const Value& node);
/// Symbol texts of a variable's keyed `axes` seq.
std::vector<std::string> axisNames(const Value& variable);
/// Pairs [name, map] of the map-valued members of a keyed read.
List members(const Value& block, std::string_view name);
inline std::string_view memberName(const Value& pair) { return pair.items()[0].asText(); }
inline const Value& memberMap(const Value& pair) { return pair.items()[1]; }

bool isNumber(const Value& node);

void notArrays(Value& findings, const Value& block, ArrayCache& cache);
void shapes(Value& findings, const Value& block, ArrayCache& cache);
void axisCounts(Value& findings, const Value& block, ArrayCache& cache);
void masked(Value& findings, const Value& block, ArrayCache& cache);
void notNumbers(Value& findings, const Value& block, const List& quantities);
void uncertainty(Value& findings, const Value& block, const List& quantities);
void units(Value& findings, const Value& block, const Value& context, const List& quantities);

}  // namespace programs::measurement::detail
