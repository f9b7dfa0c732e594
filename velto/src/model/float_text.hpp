#pragma once

#include <string>
#include <string_view>

namespace velto::detail {

/// The nearest double to a decimal text of the form -?digits(.digits)?([eE][+-]?digits)?,
/// ties to even; too large gives an infinity of the same sign, too small a zero of the same sign.
double readDouble(std::string_view text);

/// Shortest text that reads back as the same double: plain notation for decimal exponents
/// from −6 to 20 (".0" added when there is no point), else d.ddde±x; −0 keeps its sign.
/// Only for finite values.
std::string floatText(double value);

}  // namespace velto::detail
