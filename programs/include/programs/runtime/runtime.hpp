#pragma once

// The document programs' runtime: one value type, two errors, the r_ primitives, the exchange.
//
// Making values:
//   Value::null(), Value::boolean(true), Value::integer(42), Value::integer(mpz_class("..."))
//   (integers are normalised: small within +/-(2^53-1), else a GMP big integer),
//   Value::text("utf-8"), Value::textFromUtf16(u"..."), Value::bytes(Bytes{1, 2}),
//   Value::list({a, b}).  Node trees: programs::node::seq({...}), node::text("a"), ... (node.hpp).
// Reading values:
//   v.kind(), v.isInt(), v.isSmall(), v.asSmall(), v.toMpz(), v.asText() (WTF-8 string_view),
//   v.textPoints(), v.asBytes(), v.items() / v.mutableItems() (lists are shared and mutable:
//   copying a Value copies the reference), v.identity().
// Raising errors:
//   throw ArgumentError("expected list");            // what(): "invalid argument: expected list"
//   r_require(Value::boolean(ok), Value::text("msg"), Value::integer(offset));
//   // or throw ProgramError("msg", offset);          // what(): "msg at offset 7"
// Checks in program code read best through the primitives: r_list(v), r_text(v), r_get(v, i) ...
// Hosts call run(entry, request), or r_import / entry / r_export themselves (exchange.hpp).
// Text orders (bytewise, code point, UTF-16) live in text_order.hpp; use them, not ad-hoc loops.

#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/runtime/value.hpp"
