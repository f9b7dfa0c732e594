// Companion rules of assertions, evidence, searches, dates, sensitive rows and sources.

#include <initializer_list>

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;
using prelude::hasKind;

namespace {

std::string sym(const Value& map, std::string_view member) {
    return std::string(spreadsheet::f_su_sym(f_gn_get(map, member)).asText());
}
// Compares whole words exactly, so an empty string, as from a member that holds no symbol, matches
// none of the lists passed in this file.
bool oneOf(const std::string& s, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (s == w) return true;
    }
    return false;
}
void found(Value& findings, std::string_view code, const Value& path, const std::string& message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// True only when :from is a non-empty sequence in which each item is a map with :bearing :absent.
// A single item of another bearing, or one that is not a map, is enough to make it false.
bool restsOnlyOnAbsences(const Value& assertion) {
    const Value from = prelude::f_pg_unwrap(f_gn_get(assertion, "from"));
    if (!hasKind(from, "seq")) return false;
    const List& items = prelude::seqItems(from);
    // Without this test an empty sequence would fall through the loop and count as resting on
    // absences.
    if (items.empty()) return false;
    for (const Value& item : items) {
        const Value e = f_gn_once(item);
        if (!hasKind(e, "map") || sym(e, "bearing") != "absent") return false;
    }
    return true;
}

}  // namespace

void f_gn_assertions(Value& findings, const Index& index) {
    for (const PathMap& row : index.assertions) {
        const Value& a = row.map;
        const std::string confidence = sym(a, "confidence");
        // Gives at most one because-absent finding for each assertion, with the confidence tested
        // first, then :conflicts, then the evidence. A proved assertion that also carries
        // :conflicts is thus reported for its confidence alone.
        if (!f_pg_has(a, "because")) {
            if (oneOf(confidence, {"proved", "speculative", "disproved"})) {
                found(findings, "because-absent", row.path, ":confidence :" + confidence + ", and no :because");
            } else if (!f_pg_has(a, "conflicts")) {
                if (restsOnlyOnAbsences(a)) {
                    found(findings, "because-absent", row.path, "rests only on absences, and no :because says what they prove");
                }
            } else {
                found(findings, "because-absent", row.path, "carries :conflicts, and no :because saying how they were weighed");
            }
        }
        // Stands outside the branch above, so a proved assertion with neither :because nor
        // :argument gets two findings under different codes.
        if (confidence == "proved" && !f_pg_has(a, "argument")) {
            found(findings, "proved-unargued", row.path, ":confidence :proved with no :argument");
        }
        if (sym(a, "state") == "superseded" && !f_pg_has(a, "superseded-by")) {
            found(findings, "superseded-unpointed", row.path, ":state :superseded pointing at nothing");
        }
    }
}

// Walks three separate lists of the index, so the findings come out grouped: evidence first, then
// searches, then dates.
void f_gn_evidence_rules(Value& findings, const Index& index) {
    for (const PathMap& row : index.evidence) {
        if (sym(row.map, "bearing") == "absent" && !f_pg_has(row.map, "searched")) {
            found(findings, "search-absent", row.path, ":bearing :absent with no :searched");
        }
    }
    for (const PathMap& row : index.searches) {
        const std::string method = sym(row.map, "method");
        // A search with no readable method is passed over, and so is page-by-page, the one method
        // that may go without :terms.
        if (!method.empty() && method != "page-by-page" && !f_pg_has(row.map, "terms")) {
            found(findings, "terms-absent", row.path, ":method :" + method + " with no :terms");
        }
    }
    for (const PathMap& row : index.dates) {
        const std::string calendar = sym(row.map, "calendar");
        // Only these two calendars demand the original wording; a date with another calendar or
        // with none passes.
        if (oneOf(calendar, {"regnal", "unknown"}) && !f_pg_has(row.map, "as-written")) {
            found(findings, "calendar-phrase-absent", row.path, ":calendar :" + calendar + " with no :as-written");
        }
    }
}

void f_gn_sensitive_rules(Value& findings, const Index& index) {
    for (const PathMap& row : index.sensitive) {
        const std::string sensitivity = sym(row.map, "sensitivity");
        // Each of these three levels says that someone restricts the row, so the row must name who
        // does. Other levels need no :authority.
        if (oneOf(sensitivity, {"restricted-by-law", "culturally-restricted", "informant-restricted"}) &&
            !f_pg_has(row.map, "authority")) {
            found(findings, "authority-absent", row.path, ":sensitivity :" + sensitivity + " with no :authority");
        }
    }
}

void f_gn_source_rules(Value& findings, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "sources"))) {
        const Value s = f_gn_once(row.payload);
        const Value path = prelude::f_pg_under(prelude::f_pg_under(Value::list(), "sources"), row.key);
        // The two tests of this loop do not exclude each other: a register with a :url but neither
        // :accessed nor :repository yields both findings, in that order.
        if (f_pg_has(s, "url") && !f_pg_has(s, "accessed")) found(findings, "accessed-absent", path, ":url with no :accessed");
        const std::string kind = sym(s, "kind");
        // Other kinds of source, including one with no readable kind, may go without a repository.
        if (oneOf(kind, {"archive-series", "register", "manuscript-collection", "monument"}) && !f_pg_has(s, "repository")) {
            found(findings, "repository-absent", path, "a :" + kind + " with no :repository");
        }
    }
}

}  // namespace programs::genealogy
