#pragma once

// Node readers shared by the information-model and measurement programs.

#include <cstdint>

#include "programs/runtime/value.hpp"

namespace programs::knowledge {

/// Most characters of an int node's decimal text (a leading "-" counted) that `f_me_int` reads.
inline constexpr std::size_t kIntReadDigits = 18;

/// True when the node itself (no layer stripped) is a symbol: tag 70100 over a text node.
bool f_me_sym_ok(const Value& node);

/// An integer reading: whether the node read, and its value (0 when it did not).
struct IntReading {
    bool read = false;
    std::int64_t value = 0;
};

/// After stripping annotation layers, an int node of at most `kIntReadDigits` characters.
IntReading f_me_int(const Value& node);

}  // namespace programs::knowledge
