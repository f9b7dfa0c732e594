// Event, group, DNA, question, collection and coverage rules.

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;
using prelude::f_pg_under;
using prelude::hasKind;

namespace {

// Hands back an owned copy, so the result can be kept and compared after the value that f_su_sym
// produced is gone.
std::string sym(const Value& map, std::string_view member) {
    return std::string(spreadsheet::f_su_sym(f_gn_get(map, member)).asText());
}
void found(Value& findings, std::string_view code, const Value& path, const std::string& message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}
// Starts from the empty list, which stands for the block itself, and adds two steps. Callers
// extend the result: f_gn_event_rules puts "manner" under keys("events", row.key) to point at the
// member and not at the whole row.
Value keys(std::string_view a, std::string_view b) { return f_pg_under(f_pg_under(Value::list(), a), b); }

}  // namespace

void f_gn_event_rules(Value& findings, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "events"))) {
        const Value e = f_gn_once(row.payload);
        // Events without a manner leave here, so a separation that lacks one is not reported; only
        // a manner in the wrong place is.
        if (!f_pg_has(e, "manner")) continue;
        const std::string type = sym(e, "type");
        // Tests for anything other than a separation, so an event whose type reads as empty is
        // reported too.
        if (type != "separation") {
            found(findings, "manner-misplaced", f_pg_under(keys("events", row.key), "manner"),
                  "qualifies a :separation, and this event is a :" + type);
        }
    }
}

void f_gn_group_rules(Value& findings, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "groups"))) {
        const Value g = f_gn_once(row.payload);
        const std::string type = sym(g, "type");
        // Only these four types must name their record. A group of another type, or with no
        // readable type, passes without a finding.
        if ((type == "household" || type == "vessel-company" || type == "institution-roll" || type == "enumeration") &&
            !f_pg_has(g, "of-record")) {
            found(findings, "of-record-absent", keys("groups", row.key), "a :" + type + " with no :of-record");
        }
    }
}

void f_gn_match_figure(Value& findings, const Value& block) {
    // Fetched once before the loop, because both ends of each match are looked up in this same
    // block.
    const Value tests = f_gn_block(f_gn_get(block, "dna-tests"));
    for (const Row& row : f_gn_members(f_gn_get(block, "dna-matches"))) {
        const Value match = f_gn_once(row.payload);
        const Value between = prelude::f_pg_unwrap(f_gn_get(match, "between"));
        // The two kinds of test are tracked apart because each calls for its own figure. Each
        // string keeps the last fitting type, so a match between an x test and an autosomal one
        // names whichever stands later in :between.
        std::string shared, distance;
        if (hasKind(between, "seq")) {
            for (const Value& item : prelude::seqItems(between)) {
                // A reference such as "dna-test/k1" splits into the kind "dna-test" and the key
                // "k1", and the key is then looked up among the tests. References without a slash
                // or of another kind say nothing about figures and are passed over.
                const Split cut = f_gn_cut(f_gn_ref(item), U'/');
                if (!cut.found || cut.before != "dna-test") continue;
                const std::string type = sym(f_gn_once(f_gn_get(tests, cut.after)), "type");
                if (type == "autosomal" || type == "x") shared = type;
                if (type == "y-str" || type == "mitochondrial") distance = type;
            }
        }
        const Value path = keys("dna-matches", row.key);
        // This test and the next are independent: a match that touches both an autosomal and a
        // y-str test and has neither figure yields two findings with the same code and path, told
        // apart by their message.
        if (!shared.empty() && !f_pg_has(match, "shared-total")) {
            found(findings, "match-figure-absent", path, "compares a :" + shared + " test and has no :shared-total");
        }
        if (!distance.empty() && !f_pg_has(match, "genetic-distance")) {
            found(findings, "match-figure-absent", path, "compares a :" + distance + " test and has no :genetic-distance");
        }
    }
}

void f_gn_question_unsettled(Value& findings, const Value& block) {
    // Kept by value, so the loop does not depend on the lifetime of what f_rd_seq returns.
    const List questions = rich_document::f_rd_seq(f_gn_get(block, "questions")).items();
    for (std::size_t n = 0; n < questions.size(); ++n) {
        const Value q = f_gn_once(questions[n]);
        // Questions form a sequence and have no row keys, so the path is built from the position.
        const Value path = f_gn_at(f_pg_under(Value::list(), "questions"), n);
        const std::string state = sym(q, "state");
        if (state == "answered" && !f_pg_has(q, "answered-by")) {
            found(findings, "question-unsettled", path, ":state :answered with no :answered-by");
        }
        if (state == "abandoned" && !f_pg_has(q, "because")) {
            found(findings, "question-unsettled", path, ":state :abandoned with no :because");
        }
    }
}

// Gives the references that name a local kind of row for which no row exists, in the order of the
// index. The caller reports their number as a count of distinct references, which holds only while
// index.references lists each target once.
std::vector<Keyed<Value>> f_gn_unresolved(const Index& index) {
    std::vector<Keyed<Value>> out;
    for (const Keyed<Value>& ref : index.references) {
        const Split cut = f_gn_cut(ref.key, U'/');
        // A negative answer from f_gn_first means that the key is not in the list. References
        // without a slash, or of a kind that f_gn_local turns down, are left out and do not add to
        // the count.
        if (!cut.found || !f_gn_local(cut.before) || f_gn_first(index.rowIds, ref.key) >= 0) continue;
        out.push_back(ref);
    }
    return out;
}

// Folds the references into one flag for each kind first, so a missing collection is reported once
// however many references need it. The path is the block itself, since an absent member has no
// place of its own.
void f_gn_collection_absent(Value& findings, const Index& index, const Value& block) {
    bool media = false, persona = false, place = false, record = false;
    for (const Keyed<Value>& ref : index.references) {
        const std::string kind = f_gn_cut(ref.key, U'/').before;
        media = media || kind == "media";
        persona = persona || kind == "persona";
        place = place || kind == "place";
        record = record || kind == "record";
    }
    const Value root = Value::list();
    // Pairs the kind used in references with the member that holds its rows, as the two differ in
    // number: "persona/..." needs :personas. The order here is the order of the findings.
    const struct {
        bool needed;
        std::string_view member;
    } needs[] = {{media, "media"}, {persona, "personas"}, {place, "places"}, {record, "records"}};
    for (const auto& need : needs) {
        if (need.needed && !f_pg_has(block, need.member)) {
            std::string message = ":";
            message += need.member;
            message += " is absent, and a reference needs it";
            found(findings, "collection-absent", root, message);
        }
    }
    // Names are not reached through references, so their need is read from the index's list of
    // names instead.
    if (!index.names.empty() && !f_pg_has(block, "naming-practices")) {
        found(findings, "collection-absent", root, ":naming-practices is absent, and a name needs it");
    }
}

// Compares the stated figure with the real count. With 3 unresolved references, an absent
// :unresolved is reported, 3 passes and 2 is reported; with none, an absent figure or 0 passes and
// 1 is reported.
void f_gn_unresolved_count(Value& findings, const Index& index, const Value& block) {
    const std::size_t count = f_gn_unresolved(index).size();
    const Value coverage = f_gn_block(f_gn_get(block, "coverage"));
    const Value stated = prelude::f_pg_unwrap(f_gn_get(coverage, "unresolved"));
    // Tells a stated zero from no usable figure, which value alone cannot do because it starts at
    // zero. A member that is present but not a readable integer raises nothing in this function.
    bool hasStated = false;
    mpz_class value;
    // The order matters: the size is tested before the second item is read, and f_gn_int64 has to
    // accept the digits before mpz_class parses them, since its constructor throws on text that is
    // not a number.
    if (hasKind(stated, "int") && stated.items().size() >= 2 && stated.items()[1].isText() &&
        f_gn_int64(stated.items()[1].asText())) {
        hasStated = true;
        value = mpz_class(std::string(stated.items()[1].asText()));
    }
    const Value path = f_pg_under(Value::list(), "coverage");
    if (count > 0) {
        // An absent figure is reported at :coverage, because the member does not exist; a wrong
        // one is reported at the member itself.
        if (!f_pg_has(coverage, "unresolved")) {
            found(findings, "unresolved-count", path, "distinct references resolve to nothing and :unresolved is absent");
        } else if (hasStated && value != static_cast<unsigned long>(count)) {
            found(findings, "unresolved-count", f_pg_under(path, "unresolved"),
                  "is not the count of distinct references that resolve to nothing");
        }
    } else if (hasStated && value != 0) {
        found(findings, "unresolved-count", f_pg_under(path, "unresolved"), "says more than nothing, and every reference resolves");
    }
}

}  // namespace programs::genealogy
