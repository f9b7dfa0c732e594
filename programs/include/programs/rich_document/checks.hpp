#pragma once

// The check groups of a rich document that run after its structure check: each takes the
// document and the host context (the argument map with its contract `tables`) and answers its
// findings [code, path, message] in the order its checks append them.

#include <cstddef>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Most grid positions one table's geometry check lays out or visits. A cell whose spans would
/// take the table past it covers nothing, so huge spans can neither hang nor exhaust memory.
inline constexpr std::size_t kLayoutGridLimit = 1'000'000;

/// The styles group: defaults, styles and based-on chains, fonts and faces with their digests,
/// resources, attachments, inks, the block tree's roles, styles, formats, figures and image runs,
/// and resources that nothing names. The document is read as written.
Value f_pg_rich_document_styles(const Value& document, const Value& argumentMap);

/// The references group: bibliography, variants, cycles among derived blocks, only-when, includes,
/// contents lists, run destinations, citations, forms and signatures. The document is read as
/// written; the host context's `documents` are searched for includes and external fragments, its
/// `document` and `name` give the value that signatures cover.
Value f_pg_rich_document_references(const Value& document, const Value& argumentMap);

/// True when some entry of the document's `signatures` covers the host's document; the step's
/// findings are dropped.
bool f_rf_signatures(const Value& document, const Value& argumentMap);

/// The layout group: flow and pages, masters, numbering, line numbers, sections, contents,
/// lists, tables, headers, narration and, for reflowable documents, note placement and page
/// references. A document that is not a map gives no finding.
Value f_pg_rich_document_layout(const Value& document, const Value& argumentMap);

/// The profile group: block and document `requires` against the host profile's capabilities,
/// then embedded fonts whose licence the profile refuses. Nothing without a map `profile`.
Value f_pg_rich_document_profile(const Value& document, const Value& argumentMap);

/// The lect group: when the document's `targets` claim the host's `lect`, its departures from
/// the lect's fixes, refusals and restrictions.
Value f_pg_rich_document_lect(const Value& document, const Value& argumentMap);

}  // namespace programs::rich_document
