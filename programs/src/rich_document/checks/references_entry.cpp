// The references group's entry: the document-level checks, the views, then the block, run, form
// and signature steps in their fixed order.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "rich_document/checks/references.hpp"

namespace programs::rich_document {

namespace {

// Sets only the two inputs. The document is unwrapped once here so that the steps can look up its
// members directly.
references::Run start(const Value& document, const Value& argumentMap) {
    references::Run run;
    run.document = prelude::f_pg_unwrap(document);
    run.argumentMap = argumentMap;
    return run;
}

}  // namespace

Value references::groupFindings(const Value& document, const Value& argumentMap, bool plainViews) {
    references::Run run = start(document, argumentMap);
    // A document that is not a map has no members to check, so it yields an empty list of
    // findings.
    if (!prelude::hasKind(run.document, "map")) return run.findings;
    references::bibliography(run);
    references::variants(run);
    references::derivedCycles(run);
    // When plainViews succeeds, records, states and liveRuns stay empty, so blocks, runs and forms
    // loop over nothing. When it is refused or returns false, buildViews must fill them before
    // those steps run.
    if (!(plainViews && references::plainViews(run))) references::buildViews(run);
    references::blocks(run);
    references::runs(run);
    references::forms(run);
    references::signatures(run);
    return run.findings;
}

Value f_pg_rich_document_references(const Value& document, const Value& argumentMap) {
    return references::groupFindings(document, argumentMap, true);
}

bool f_rf_signatures(const Value& document, const Value& argumentMap) {
    references::Run run = start(document, argumentMap);
    if (!prelude::hasKind(run.document, "map")) return false;
    // Runs the signature step alone for its answer; the findings it collects are dropped with the
    // run.
    return references::signatures(run);
}

}  // namespace programs::rich_document
