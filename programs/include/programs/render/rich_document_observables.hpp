#pragma once

// The observables program: one rich document to its content tree, format table, notes and
// undecided facts ("observables", "content-tree", "format-table"). Pure and reentrant; it
// projects the observables builder's state into node-form answers.

#include <string_view>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace programs::render::rich_document_observables {

/// Deepest nesting of runs, and of a scene or format value in canonical form.
inline constexpr int kDepthLimit = 256;
/// The failure past `kDepthLimit`.
inline constexpr std::string_view kDepthLimitMessage = "rich-document depth limit";

/// The program's entry: ["observables" | "content-tree" | "format-table", document, context?]
/// to the answer map {content-tree?, format-table?, notes?, undecided}.
Value f_rich_document_observables(const Value& request);
/// `f_rich_document_observables` behind the runtime's import and export, as hosts call it.
Value run(const Value& request);

/// The format table of the document (a map node) with each row made on its own, equal rows
/// and members shared only where they were read from the same nodes: a check on the answer's
/// sharing of equal rows, for tests.
Value f_ro_format_table_unshared(const Value& document, const Value& context);

// The canonical form, public for its tests.
/// The node with decimals reduced and absent markers as null; fails with `kDepthLimitMessage`
/// at depth `kDepthLimit`.
Value f_ro_canon(const Value& node, int depth);
/// The tag-4 node of [exponent, mantissa] with trailing zeros of the mantissa moved into the
/// exponent; [0, 0] for a zero mantissa.
Value f_ro_decimal(const mpz_class& exponent, const mpz_class& mantissa);

}  // namespace programs::render::rich_document_observables
