#pragma once

#include <string_view>

namespace programs::genealogy::detail {

/// "invalid Unicode scalar" when the WTF-8 text holds a lone surrogate.
void requireScalars(std::string_view text);

}  // namespace programs::genealogy::detail
