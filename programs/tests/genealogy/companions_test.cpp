/*
 * Feeds small hand-built blocks to the checks that demand a companion field, such as :because
 * beside a weighed claim or :accessed beside :url, and compares the findings rendered as text.
 * Helpers wrap the data, f_gn_build indexes it, a check appends to a shared findings list, and
 * lines() turns that list into strings. Comparison is by whole list, so wording, path and order
 * are all pinned. Rows that must stay silent sit in the same block as rows that must report.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/findings.hpp"
#include "programs/genealogy/checks.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

// The index is built afresh from the block and the check starts with an empty list, so the result
// holds that one check's findings. It fits checks called as (findings, index); one that takes the
// block itself has to be called by hand.
template <class F>
Lines run(F check, const Value& block) {
    Value findings = Value::list();
    check(findings, f_gn_build(block));
    return lines(findings);
}

// Each pair becomes a row under events holding just an assertion, so a finding for key "a" carries
// the path /events/a/assertion.
Value events(std::vector<std::pair<std::string, Value>> assertions) {
    std::vector<std::pair<std::string, Value>> rows;
    for (auto& [k, a] : assertions) rows.push_back({k, TM({{"assertion", a}})});
    return TM({{"events", TM(std::move(rows))}});
}
Value absentItem() { return TM({{"bearing", Sym("absent")}, {"searched", Ref("search/s")}}); }

TEST(GenealogyCompanions, Assertions) {
    // Silent rows mark the limits. In c an empty :from is not "only absences", and in d one item
    // that is not an absence is enough. In g, :confidence as text is not the symbol :proved, and a
    // null :superseded-by still counts as pointing somewhere. The annotated :superseded in h is
    // not reported either, while the annotated list and item in e are read through.
    const Value block = events({
        {"a", TM({{"because", T("x")}, {"confidence", Sym("proved")}, {"state", Sym("superseded")}})},
        {"b", TM({{"confidence", Sym("proved")}})},
        {"c", TM({{"from", S()}})},
        {"d", TM({{"from", S({absentItem(), TM()})}})},
        {"e", TM({{"from", Ann(S({Ann(absentItem()), absentItem()}))}})},
        {"f", TM({{"conflicts", S()}, {"from", S({absentItem()})}})},
        {"g", TM({{"confidence", T("proved")}, {"state", Sym("superseded")}, {"superseded-by", N()}})},
        {"h", TM({{"confidence", Sym("speculative")}, {"argument", Ref("argument/x")}, {"state", Ann(Sym("superseded"))}})},
        {"i", TM({{"from", S({T("not a map")})}})},
    });
    // Row b expects two findings, with because-absent ahead of proved-unargued. Row f meets two
    // reasons for because-absent, :conflicts and nothing but absences, yet expects a single line,
    // the one about :conflicts.
    EXPECT_EQ(run(f_gn_assertions, block),
              (Lines{"proved-unargued /events/a/assertion: :confidence :proved with no :argument",
                     "superseded-unpointed /events/a/assertion: :state :superseded pointing at nothing",
                     "because-absent /events/b/assertion: :confidence :proved, and no :because",
                     "proved-unargued /events/b/assertion: :confidence :proved with no :argument",
                     "because-absent /events/e/assertion: rests only on absences, and no :because says what they prove",
                     "because-absent /events/f/assertion: carries :conflicts, and no :because saying how they were weighed",
                     "because-absent /events/h/assertion: :confidence :speculative, and no :because"}));
}

TEST(GenealogyCompanions, EvidenceSearchesAndDates) {
    // Presence is what counts: s4 passes with an empty :terms, while s3 with the same method and
    // no :terms is reported. The :page-by-page search in s1 needs no terms, and the text calendar
    // in g is not taken for the symbol.
    const Value block = TM({
        {"events", TM({{"e", TM({{"date", TM({{"calendar", Sym("regnal")}})},
                                 {"assertion", TM({{"because", T("b")},
                                                   {"from", S({TM({{"bearing", Sym("absent")}}),
                                                               TM({{"bearing", Sym("absent")}, {"searched", TM({{"method", Sym("index")}})}})})}})}})},
                       {"f", TM({{"date", TM({{"calendar", Sym("unknown")}, {"as-written", T("x")}})}})},
                       {"g", TM({{"date", TM({{"calendar", T("regnal")}})}})}})},
        {"searches", TM({{"s1", TM({{"method", Sym("page-by-page")}})}, {"s2", TM()}, {"s3", TM({{"method", Sym("name-index")}})},
                         {"s4", TM({{"method", Sym("name-index")}, {"terms", S()}})}})},
    });
    // Evidence items come first, then the searches table, then dates, so /events/e/date is last
    // although event e opens the block.
    EXPECT_EQ(run(f_gn_evidence_rules, block),
              (Lines{"search-absent /events/e/assertion/from/[0]: :bearing :absent with no :searched",
                     "terms-absent /events/e/assertion/from/[1]/searched: :method :index with no :terms",
                     "terms-absent /searches/s3: :method :name-index with no :terms",
                     "calendar-phrase-absent /events/e/date: :calendar :regnal with no :as-written"}));
}

TEST(GenealogyCompanions, SensitivityAndSources) {
    // A null :authority on p satisfies the rule, and a null :url on source a still triggers the
    // demand for :accessed. The restricted assertion nested in p's names is reported at its own
    // path, so p's authority does not cover it.
    const Value block = TM({
        {"media", TM({{"m", TM({{"sensitivity", Sym("culturally-restricted")}})}})},
        {"persons", TM({{"p", TM({{"sensitivity", Sym("restricted-by-law")}, {"authority", N()},
                                  {"names", S({TM({{"assertion", TM({{"sensitivity", Sym("informant-restricted")}})}})})}})},
                        {"q", TM({{"sensitivity", Sym("private")}})}})},
        {"sources", TM({{"a", TM({{"url", N()}, {"kind", Sym("register")}})},
                        {"b", T("bare text")},
                        {"c", Ann(TM({{"kind", Sym("monument")}, {"repository", T("x")}, {"url", T("u")}, {"accessed", T("t")}}))},
                        {"d", TM({{"kind", Sym("book")}})}})},
    });
    Value findings = Value::list();
    // Both checks append to one list, so the sensitivity findings precede the source findings. The
    // first takes the index and the second the raw block.
    f_gn_sensitive_rules(findings, f_gn_build(block));
    f_gn_source_rules(findings, block);
    EXPECT_EQ(lines(findings),
              (Lines{"authority-absent /media/m: :sensitivity :culturally-restricted with no :authority",
                     "authority-absent /persons/p/names/[0]/assertion: :sensitivity :informant-restricted with no :authority",
                     "accessed-absent /sources/a: :url with no :accessed",
                     "repository-absent /sources/a: a :register with no :repository"}));
}

}  // namespace
}  // namespace programs::testing
