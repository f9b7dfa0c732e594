#pragma once

// Lect paths and places: the path language of a lect's rows ("**.format", "styles.*.properties",
// "content[2]"), the places of a document, and matching a path against a place. The edit program
// reads a lect's rows with these too.
//
// A step is ["key", text], ["index", integer], ["any"] ("*", one step) or ["deep"] ("**", any
// number of steps); a place path holds key and index steps only, from the root.

#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// ["path", steps] or ["malformed"]. An index with a leading zero fails with "invalid integer
/// spelling"; a lone surrogate with "invalid Unicode scalar".
Value f_lc_parse(const Value& text);
/// The parse of a row's `at` (annotations removed), "malformed" when it is not a text.
Value f_lc_at(const Value& row);
/// The text of a row's `at`, or "".
Value f_lc_at_text(const Value& row);
/// The rows of a lect table: the items of the member that are maps, annotations removed.
Value f_lc_rows(const Value& lect, std::string_view table);
/// The place records [place path, node as written, bare node] of a node and everything below
/// it, each place before those below it, siblings in order.
Value f_lc_places(const Value& node);
/// True when the pattern matches the whole place path.
bool f_lc_match(const Value& pattern, const Value& placePath);
/// True when the place lies at or under a place one of the patterns names.
bool f_lc_under(const Value& placePath, const Value& patterns);
/// True when the pattern holds an any or a deep step.
bool f_lc_wild(const Value& pattern);
/// The place path as text: content[2].format.
std::string f_lc_text(const Value& placePath);

}  // namespace programs::rich_document
