// The genealogy entry: one index, then the 22 checks in their fixed order over one findings list.

#include "programs/genealogy/genealogy.hpp"

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::genealogy {

// Runs the checks one after another over one findings list. The index is built once from the
// unwrapped block and shared by them, so moving a call also moves its findings within the result.
Value f_pg_genealogy(const Value& block, const Value& context) {
    Value findings = Value::list();
    const Value b = prelude::f_pg_block(block);
    // A block that is not a map gives an empty list and no error, and this has to come before the
    // index is built from it.
    if (!prelude::hasKind(b, "map")) return findings;
    const Index index = f_gn_build(b);
    // Built from the context and needed only by the first two checks; the rest judge the block and
    // its index alone.
    OpenSets sets(context);
    f_gn_undeclared_value(findings, index, sets);
    f_gn_declared_extends(findings, b, sets);
    f_gn_reference_kind(findings, index);
    f_gn_row_identity(findings, index);
    f_gn_assertions(findings, index);
    f_gn_evidence_rules(findings, index);
    f_gn_sensitive_rules(findings, index);
    f_gn_source_rules(findings, b);
    f_gn_place_rules(findings, b);
    f_gn_name_rules(findings, index);
    f_gn_relation_rules(findings, index);
    f_gn_sibling_authored(findings, index);
    f_gn_ancestry_loop(findings, index);
    f_gn_event_rules(findings, b);
    f_gn_group_rules(findings, b);
    f_gn_match_figure(findings, b);
    f_gn_question_unsettled(findings, b);
    f_gn_collection_absent(findings, index, b);
    f_gn_unresolved_count(findings, index, b);
    f_gn_media_rules(findings, index, b);
    f_gn_framing_rules(findings, index);
    f_gn_clipping_rules(findings, index, b);
    return findings;
}

// Lists each code once, even where a check raises it for several reasons: because-absent has three
// messages in f_gn_assertions. The array is sized by kDecidedCount, so one code too many does not
// compile, while one too few leaves a null pointer at the end that the loop would pass to
// Value::text. Adding a code means changing both.
Value f_pg_genealogy_decided() {
    // "authority-absent" is listed before the evidence codes, though its check runs after them.
    static const char* const codes[kDecidedCount] = {
        "undeclared-value",  "declared-extends",     "reference-kind",   "row-identity",
        "because-absent",    "proved-unargued",      "superseded-unpointed", "authority-absent",
        "search-absent",     "terms-absent",         "calendar-phrase-absent", "accessed-absent",
        "repository-absent", "within-absent",        "scheme-absent",    "basis-absent",
        "formality-absent",  "sibling-authored",     "ancestry-loop",    "manner-misplaced",
        "of-record-absent",  "match-figure-absent",  "question-unsettled", "collection-absent",
        "unresolved-count",  "media-unlocated",      "digest-absent",    "digest-mismatch",
        "media-type-form",   "rendition-linked",     "rendition-chain",  "framing-unlinked",
        "crop-region",       "primary-placement",    "clipping-seed",    "clipping-edge",
        "clipping-media"};
    Value list = Value::list();
    for (const char* code : codes) list.mutableItems().push_back(Value::text(code));
    return list;
}

}  // namespace programs::genealogy
