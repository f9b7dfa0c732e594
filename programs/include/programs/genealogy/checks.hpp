#pragma once

// The genealogy rule checks; each appends findings [code, path, message] to a findings list.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "programs/genealogy/index.hpp"
#include "programs/runtime/value.hpp"

namespace programs::genealogy {

/// The column key of an open set's context table, or "" for a name that is not an open set.
std::string_view f_gn_column(std::string_view set);
/// The members of an open set's context table as sorted rows; empty when missing or malformed.
std::vector<Keyed<bool>> f_gn_members_of(const Value& context, std::string_view set);

/// Member lists of the context's tables, each read at most once per call.
class OpenSets {
public:
    explicit OpenSets(Value context) : _context(std::move(context)) {}
    const std::vector<Keyed<bool>>& members(const std::string& set);
    const Value& context() const { return _context; }

private:
    Value _context;
    std::map<std::string, std::vector<Keyed<bool>>, std::less<>> _cache;
};

/// "undeclared-value": a bare symbol in an open-set field neither in its table nor declared.
void f_gn_undeclared_value(Value& findings, const Index& index, OpenSets& sets);
/// "declared-extends": a declared entry naming no supplied open set, or an unknown `nearest`.
void f_gn_declared_extends(Value& findings, const Value& block, OpenSets& sets);

/// [found, token]: found when the text begins with "relation/", the token being the rest.
Split f_gn_relation_token(std::string_view text);
/// "reference-kind": a reference naming a row of another kind than its field requires.
void f_gn_reference_kind(Value& findings, const Index& index);
/// "row-identity": malformed relation identifiers, then repeated annotation identifiers.
void f_gn_row_identity(Value& findings, const Index& index);
/// "because-absent", "proved-unargued", "superseded-unpointed" over the assertion rows.
void f_gn_assertions(Value& findings, const Index& index);
/// "search-absent", "terms-absent", "calendar-phrase-absent" over evidence, search and date rows.
void f_gn_evidence_rules(Value& findings, const Index& index);
/// "authority-absent" over the sensitive rows.
void f_gn_sensitive_rules(Value& findings, const Index& index);
/// "accessed-absent", "repository-absent" over the block's sources.
void f_gn_source_rules(Value& findings, const Value& block);
/// "within-absent" over the block's places.
void f_gn_place_rules(Value& findings, const Value& block);
/// "scheme-absent" over the name rows.
void f_gn_name_rules(Value& findings, const Index& index);
/// "basis-absent", "formality-absent" over the relation rows.
void f_gn_relation_rules(Value& findings, const Index& index);
/// "sibling-authored": an authored sibling pair that already shares a parent.
void f_gn_sibling_authored(Value& findings, const Index& index);
/// "ancestry-loop": every child among their own ancestors through biological links.
void f_gn_ancestry_loop(Value& findings, const Index& index);
/// The [parent, basis] links of a child, in link order.
std::vector<ParentLink> f_gn_parents_of(const Index& index, std::string_view child);
/// True for the bases `gestational`, `genetic` and `presumed-birth`.
bool f_gn_biological(std::string_view basis);
/// The children, in target order, that lie on a cycle of biological links; one pass over
/// the strongly connected components of the parentage graph.
std::vector<std::string> f_gn_looped_children(const Index& index);
/// "manner-misplaced" over the block's events.
void f_gn_event_rules(Value& findings, const Value& block);
/// "of-record-absent" over the block's groups.
void f_gn_group_rules(Value& findings, const Value& block);
/// "match-figure-absent" over the block's DNA matches.
void f_gn_match_figure(Value& findings, const Value& block);
/// "question-unsettled" over the block's questions.
void f_gn_question_unsettled(Value& findings, const Value& block);
/// "collection-absent": collections that references or names need.
void f_gn_collection_absent(Value& findings, const Index& index, const Value& block);
/// "unresolved-count": the block's stated count of unresolved references.
void f_gn_unresolved_count(Value& findings, const Index& index, const Value& block);
/// Found references of a local kind that name no row, in target order.
std::vector<Keyed<Value>> f_gn_unresolved(const Index& index);

/// "media-unlocated", "digest-absent", "digest-mismatch", "media-type-form", "rendition-chain",
/// then "rendition-linked" over the media rows and the picture links.
void f_gn_media_rules(Value& findings, const Index& index, const Value& block);
/// At most one "digest-mismatch" for a media row (a map or absent) at `path`; digests compare as bytes.
void f_gn_digest(Value& findings, const Value& path, const Value& media);
/// "framing-unlinked", "primary-placement" and "crop-region" over the framing rows.
void f_gn_framing_rules(Value& findings, const Index& index);
/// The "crop-region" findings of one framing row.
void f_gn_crops(Value& findings, const FramingRow& row);
/// At most one "crop-region" when the two valid edges named (from `edges`, a list of
/// [name, exact decimal]) leave nothing between them.
void f_gn_opposite(Value& findings, const Value& cropPath, const Value& edges, std::string_view first,
                   std::string_view second);
/// An edge value as an exact decimal [mantissa, exponent], or [] for no edge.
Value f_gn_fraction(const Value& node);
/// Whether two exact decimals, each from 0 up to but not including 1, sum to at least 1; decided
/// exactly with work bounded by the mantissas' digits, whatever the exponents.
bool f_gn_sum_reaches_one(const Value& a, const Value& b);
/// "clipping-seed", "clipping-edge" and "clipping-media".
void f_gn_clipping_rules(Value& findings, const Index& index, const Value& block);

}  // namespace programs::genealogy
