#pragma once

// The check groups of a rich document that run after its structure check: each takes the
// document and the host context (the argument map with its contract `tables`) and answers its
// findings [code, path, message] in the order its checks append them.

#include <cstddef>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Most grid positions one table's geometry check lays out or visits. A cell whose spans would
/// take the table past it covers nothing, so huge spans can neither hang nor exhaust memory.
inline constexpr std::size_t kLayoutGridLimit = 1'000'000;

/// The styles group: defaults, styles and based-on chains, fonts and faces with their digests,
/// resources, attachments, inks, the block tree's roles, styles, formats, figures and image runs,
/// and resources that nothing names. The document is read as written.
Value f_pg_rich_document_styles(const Value& document, const Value& argumentMap);
namespace detail {
// Whether the structure, styles and layout checks, on this thread, let their quick walks pass
// the parts of a note in the common forms that they find nothing in (on unless turned off); off,
// every part is walked in full. For the tests and benchmarks that compare the two.
void setQuickWalks(bool on);
// Whether a whole check on this thread lets the :content items of one shape share what a quick
// walk found of the first of them (on unless turned off). For the tests that compare the two.
void setSharedShapes(bool on);
}  // namespace detail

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
/// The lect group's findings from a listing of every place of the document, kept beside the
/// listing the lect's rows guide so the two can be compared.
Value f_pg_rich_document_lect_every_place(const Value& document, const Value& argumentMap);

/// Most observables that one evaluation of a document's `checks` builds for entries with their own
/// `variants`; later such entries are "skip".
inline constexpr std::size_t kExpectationBuildLimit = 32;

/// The "check-failed" findings of the document's `checks`, one per entry whose result is "fail".
Value f_pg_rich_document_checks_findings(const Value& document, const Value& argumentMap);
/// True when no `checks` entry's result is "skip".
bool f_pg_rich_document_checks_decidable(const Value& document, const Value& argumentMap);
/// The result ("pass", "fail" or "skip") of each item of the document's `checks`, in order.
std::vector<std::string> f_ck_results(const Value& document, const Value& argumentMap);
/// The result of one :expect-refused entry: the four gate groups over its fragment.
std::string f_ck_expect_refused(const Value& argumentMap, const Value& entry);
/// Structure, styles, layout and references findings, in that order.
Value f_ck_gate_findings(const Value& document, const Value& argumentMap);
/// The variant names a `variants` value selects, "variants." removed, repeats kept.
Value f_ck_variant_names(const Value& value);

/// The resolution group: the resolution refusals, then the `checks` findings.
Value f_pg_rich_document_resolution(const Value& document, const Value& argumentMap);
/// The whole check: structure, styles, layout, references, resolution, profile and lect.
Value f_pg_rich_document(const Value& document, const Value& argumentMap);

/// The 88 codes of the seven groups, in their order.
Value f_pg_rich_document_decided();
Value f_pg_rich_document_structure_decided();
Value f_pg_rich_document_styles_decided();
Value f_pg_rich_document_layout_decided();
Value f_pg_rich_document_references_decided();
/// The codes this check decides for the block and context: the base list with "check-failed" and
/// "signature" when decidable, less the profile or lect codes when those members are not maps.
Value f_pg_rich_document_decided_for(const Value& block, const Value& argumentMap);

}  // namespace programs::rich_document
