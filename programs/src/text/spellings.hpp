#pragma once
// Canonical spellings of scalars, keys, sigil names and annotations.

#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::text {

/// Whether a text may stand bare as a key, a table header or a symbol annotation.
bool f_fx_bare(std::string_view text);
/// The text in double quotes, with quote, backslash, tab and carriage return escaped.
std::string f_fx_quote(std::string_view text);
/// The key bare when it may stand so, else quoted.
std::string f_fx_key(std::string_view key);
/// The sigil and its payload; for ':' a payload that cannot stand plain is quoted.
std::string f_fx_name(std::string_view payload, char sigil);
/// The annotations written before a value, each followed by one space.
std::string f_fx_ann(const Value& annotations);
/// The text of a scalar node.
std::string f_fx_scalar(const Value& node);

}  // namespace programs::text
