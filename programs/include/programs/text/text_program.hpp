#pragma once
// The text program: reads Velto text into node trees and writes node trees back as canonical text.

#include "programs/runtime/value.hpp"

namespace programs::text {

/// The program's entry: a request [operation name, argument] for "location", "parse", "format",
/// "decode_format", "inspect" or "roundtrip". Failures are ProgramError (malformed text, with a
/// code-point offset) or ArgumentError.
Value f_text_api(const Value& request);

/// The entry as a host calls it: imports the request, runs `f_text_api`, exports the result.
Value run(const Value& request);

/// Parse result [version, label, [root node, root layout], leading comments] of a text.
Value f_tx_parse(const Value& text);

/// The canonical text of a parse result.
Value f_tx_format(const Value& parseResult);

/// [line, column] of a code-point offset, both from 1.
Value f_tx_location(const Value& text, const Value& offset);

}  // namespace programs::text
