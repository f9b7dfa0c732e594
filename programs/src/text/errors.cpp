#include "text/errors.hpp"

#include <string>

#include "programs/runtime/errors.hpp"

namespace programs::text {

void failAt(std::string_view message, int64_t offset) {
  throw ProgramError(std::string(message), mpz_class(static_cast<long>(offset)));
}

void fail(std::string_view message) { throw ArgumentError(std::string(message)); }

}  // namespace programs::text
