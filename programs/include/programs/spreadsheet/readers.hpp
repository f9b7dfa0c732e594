#pragma once

// Scalar readers the spreadsheet program shares with the other vocabulary programs.

#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

/// The text of a bare symbol node (tag 70100 over a text node), else ""; no layer is stripped.
Value f_su_sym(const Value& node);
/// The text of a bare reference node (tag 70103 over a text node), else ""; no layer is stripped.
Value f_su_ref(const Value& node);
/// Whether the first text precedes the second in code-point order (equal texts are not less).
bool f_su_less(const Value& a, const Value& b);
/// Whether a canonical decimal text lies within the signed 64-bit range.
bool f_su_fits(std::string_view decimal);
/// Whether the node, annotation layers stripped, is an int node whose text fits 64 bits.
bool f_su_is_int(const Value& node);
/// That integer when `f_su_is_int` holds, else 0.
Value f_su_int(const Value& node);

}  // namespace programs::spreadsheet
