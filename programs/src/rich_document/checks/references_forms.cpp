// The references group's form step: field runs inside forms, and each form's controls with their
// roles, state bindings and placement.

#include <set>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::references {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The nearest block of kind :form at or above a block, or -1.
std::int64_t formAt(const Run& run, std::int64_t block) {
    // Climbs by parent index, starting with the block itself, until a form is met or the index
    // turns negative at the top level.
    for (std::int64_t i = block; i >= 0; i = run.record(static_cast<std::size_t>(i)).items()[block_record::kParent].asSmall()) {
        if (run.record(static_cast<std::size_t>(i)).items()[block_record::kKind].asText() == "form") return i;
    }
    return -1;
}

}  // namespace

void forms(Run& run) {
    const Names stateNames = nameSet(prelude::f_vv_get(run.document, "state"));
    // The roles the table marks as admitted with yes. A role listed with any other mark is treated
    // just like one that is not listed.
    Names admitted;
    const Value rows = f_rd_table(run.argumentMap, "admissible-controls");
    for (const Value& row : rows.items()) {
        const Value map = f_pg_unwrap(row);
        if (detail::memberSymbol(map, "admitted") == "yes") admitted.insert(detail::memberSymbol(map, "role"));
    }
    // Pairs of form index and control name, so controls called email in two forms are told apart
    // and a :field in one does not count for the other.
    std::set<std::pair<std::int64_t, std::string>> used;
    for (const LiveRun& live : run.liveRuns) {
        if (live.record.items()[run_record::kKind].asText() != "field") continue;
        const Value& path = live.record.items()[run_record::kPath];
        const std::string reference = detail::referenceOf(f_pg_get(live.record.items()[run_record::kMap], "field"));
        // For a run in a plain entry, live.block is the index of the block holding the entry, so
        // the climb starts there.
        const std::int64_t form = formAt(run, static_cast<std::int64_t>(live.block));
        if (form < 0) {
            run.add("field-form", path, "a :field run outside any :form");
            continue;
        }
        const Value controls = f_pg_get(run.record(static_cast<std::size_t>(form)).items()[block_record::kMap], "controls");
        std::string name = reference;
        std::string rest;
        // The prefix is optional: controls.email and email both name the control email.
        if (stripPrefix(reference, "controls.", rest)) name = std::move(rest);
        if (!reference.empty() && isKind(controls, "map") && prelude::vvFind(controls, name)) {
            used.emplace(form, std::move(name));
        } else {
            run.add("field-form", path, "a :field naming a control the enclosing :form does not declare");
        }
    }
    // A separate pass after the loop over runs: used is complete only then, and a control may be
    // named by a run anywhere below its form.
    for (std::size_t i = 0; i < run.states.size(); ++i) {
        const Value& record = run.record(i);
        if (run.states[i] != BlockState::kernel || record.items()[block_record::kKind].asText() != "form") continue;
        const Value& path = record.items()[block_record::kPath];
        const Value controls = f_pg_get(record.items()[block_record::kMap], "controls");
        if (!isKind(controls, "map") || prelude::mapEntries(controls).empty()) {
            run.add("form-controls", path, "a :form with no :controls");
            // With no controls there is nothing to check one by one, so the form gets this single
            // finding.
            continue;
        }
        const Value controlsPath = f_rd_key(path, "controls");
        for (const Value& entry : prelude::mapEntries(controls)) {
            const Value& key = prelude::nodeItem(entry, 0);
            // An entry whose key is not a text has no name a :field could use, so it is skipped.
            if (!isKind(key, "text")) continue;
            const std::string name(detail::textOf(key));
            const Value control = f_pg_unwrap(prelude::nodeItem(entry, 1));
            const Value controlPath = f_rd_key(controlsPath, prelude::nodeItem(key, 1));
            // A control that is not a map, or has no readable role, gives an empty role. It
            // escapes the role check but, not being a button, must still be named by a :field.
            const std::string role = isKind(control, "map") ? detail::memberSymbol(control, "role") : "";
            if (!role.empty() && !admitted.contains(role)) {
                run.add("control-role", controlPath, "a control whose role admissible-controls refuses or does not list");
            }
            const std::string binding = isKind(control, "map") ? detail::referenceOf(f_pg_get(control, "value")) : "";
            std::string state;
            // Here the prefix is required, unlike for controls: with total declared in :state,
            // state.total passes while a bare total is reported. An empty binding means there is
            // nothing to resolve.
            if (!binding.empty() && !(stripPrefix(binding, "state.", state) && stateNames.contains(state))) {
                run.add("state-binding", controlPath, "a binding into a :state entry that does not exist");
            }
            // A button may stand without a :field run; any other control must appear in used under
            // this form's index.
            if (!used.contains({static_cast<std::int64_t>(i), name}) && role != "button") {
                run.add("form-controls", controlPath, "a control declared in :controls that no :field run names");
            }
        }
    }
}

}  // namespace programs::rich_document::references
