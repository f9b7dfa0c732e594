/*
 * Turns a message into one of two exceptions, with a code-point offset for malformed text and
 * without one otherwise; the list-index helper throws whichever way the runtime's lookup goes.
 */
#include "text/errors.hpp"

#include <string>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "text/node_read.hpp"

namespace programs::text {

void failAt(std::string_view message, int64_t offset) {
  throw ProgramError(std::string(message), mpz_class(static_cast<long>(offset)));
}

void fail(std::string_view message) { throw ArgumentError(std::string(message)); }

void itemAtFailed(const Value& v, size_t i) {
  r_get(v, Value::integer(int64_t(i)));  // raises the runtime's message
  throw ArgumentError("index out of bounds");
}

}  // namespace programs::text
