#pragma once

// The observables program: one rich document to its content tree, format table, notes and
// undecided facts ("observables", "content-tree", "format-table"). Pure and reentrant; it
// projects the observables builder's state into node-form answers.

#include <string_view>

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

}  // namespace programs::render::rich_document_observables
