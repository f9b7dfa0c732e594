#pragma once

#include <cstdint>
#include <span>

#include "velto/exception.hpp"
#include "velto/value.hpp"

namespace velto {

/// The deterministic CBOR of a value; raises VeltoException at line 1, column 1.
Bytes encode(const VValue& value);

/// Reads exactly one value in the deterministic encoding; raises VeltoException::binary.
VValuePtr decode(std::span<const std::uint8_t> bytes);

}  // namespace velto
