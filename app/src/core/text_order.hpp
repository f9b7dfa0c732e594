#pragma once

#include <string_view>

namespace oskel {

/// Compares two UTF-8 texts by their UTF-16 code units: negative, zero or positive.
int compareUtf16(std::string_view a, std::string_view b);

}  // namespace oskel
