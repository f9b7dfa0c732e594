#pragma once
// Failures of the text program: reader errors carry a code-point offset,
// writer and operation failures carry only a message.

#include <cstdint>
#include <string_view>

namespace programs::text {

/// Raises the program error for malformed text at a code-point offset.
[[noreturn]] void failAt(std::string_view message, int64_t offset);
/// Raises an argument error with the message alone.
[[noreturn]] void fail(std::string_view message);

}  // namespace programs::text
