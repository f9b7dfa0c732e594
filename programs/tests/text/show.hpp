#pragma once
// Test helpers: a compact spelling of program values, and error capture.

#include <functional>
#include <string>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/value.hpp"

namespace programs::text::testing {

/// null, true, 12, "text", h'0102', [a, b]: iterative, so deep values are fine.
std::string show(const Value& v);

/// "ok", "<message> at offset <n>" for a program error, "arg: <message>" for an argument error.
std::string outcome(const std::function<void()>& f);

Value txt(const char* s);

}  // namespace programs::text::testing
