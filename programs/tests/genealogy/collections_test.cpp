/*
 * Checks rules over the collections of a genealogy block: events, groups, matches and questions in
 * one test, absent collections and the count of unresolved references in the other. Each rule
 * appends to a shared findings list, so the order of the calls sets the order of the expected
 * lines. The coverage rules also need the index built from the block, and the last checks read the
 * unresolved references straight from that index.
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

// One block holds both the entries that break a rule and their near misses. A null counts as
// present, which is why m4, with both figures null, and the first question bring no finding. The
// household with an annotated type brings none either, while an annotated event, question or list
// of tests is looked through.
TEST(GenealogyCollections, EventGroupMatchAndQuestionRules) {
    const Value block = TM({
        {"events", TM({{"a", TM({{"type", Sym("separation")}, {"manner", N()}})}, {"b", TM({{"type", Sym("birth")}, {"manner", T("m")}})},
                       {"c", Ann(TM({{"manner", T("m")}}))}, {"d", T("text")}})},
        {"groups", TM({{"g", TM({{"type", Sym("household")}})}, {"h", TM({{"type", Ann(Sym("household"))}})},
                       {"i", TM({{"type", Sym("enumeration")}, {"of-record", N()}})}})},
        {"dna-tests", Ann(TM({{"au", TM({{"type", Sym("autosomal")}})}, {"x", TM({{"type", Sym("x")}})}, {"y", Ann(TM({{"type", Sym("y-str")}}))}}))},
        {"dna-matches", TM({
            {"m1", TM({{"between", S({Ref("@dna-test/au"), Ref("dna-test/y")})}})},
            {"m2", TM({{"between", Ann(S({Ref("dna-test/x"), Ref("dna-test/au")}))}})},
            {"m3", TM({{"between", S({Ref("dna-test/missing"), Ref("person/au"), T("dna-test/au"), Ann(Ref("dna-test/au"))})}})},
            {"m4", TM({{"between", S({Ref("dna-test/au"), Ref("dna-test/y")})}, {"shared-total", N()}, {"genetic-distance", N()}})},
        })},
        {"questions", S({TM({{"state", Sym("answered")}, {"answered-by", N()}}), TM({{"state", Sym("open")}}),
                         Ann(TM({{"state", Sym("abandoned")}})), TM({{"state", Sym("answered")}})})},
    });
    Value findings = Value::list();
    f_gn_event_rules(findings, block);
    f_gn_group_rules(findings, block);
    f_gn_match_figure(findings, block);
    f_gn_question_unsettled(findings, block);
    // Event c has no type, so its message ends in a bare colon. Match m1 compares two kinds of
    // test and gets a line for each; m2 gets only the autosomal one, and the references in m3 lead
    // to no finding.
    EXPECT_EQ(lines(findings),
              (Lines{"manner-misplaced /events/b/manner: qualifies a :separation, and this event is a :birth",
                     "manner-misplaced /events/c/manner: qualifies a :separation, and this event is a :",
                     "of-record-absent /groups/g: a :household with no :of-record",
                     "match-figure-absent /dna-matches/m1: compares a :autosomal test and has no :shared-total",
                     "match-figure-absent /dna-matches/m1: compares a :y-str test and has no :genetic-distance",
                     "match-figure-absent /dna-matches/m2: compares a :autosomal test and has no :shared-total",
                     "question-unsettled /questions/[2]: :state :abandoned with no :because",
                     "question-unsettled /questions/[3]: :state :answered with no :answered-by"}));
}

// The absent-collection findings come before the count, whatever their places in the block.
Lines coverage(const Value& block) {
    Value findings = Value::list();
    const Index index = f_gn_build(block);
    f_gn_collection_absent(findings, index, block);
    f_gn_unresolved_count(findings, index, block);
    return lines(findings);
}

TEST(GenealogyCollections, CollectionsAndUnresolvedCount) {
    // Two distinct targets stay unresolved here: person/p9, written with and without @, and
    // source/s1. The bare record, relation/r1 and thing/x are not counted, and person/p1 resolves.
    const Value refs = S({Ref("@person/p9"), Ref("person/p9"), Ref("source/s1"), Ref("record"), Ref("relation/r1"),
                          Ref("thing/x"), Ref("person/p1")});
    // Puts the extra entries after notes and persons without merging, so a case should not pass
    // either of those keys again.
    auto block = [&](std::vector<std::pair<std::string, Value>> extra) {
        std::vector<std::pair<std::string, Value>> m{{"notes", refs}, {"persons", TM({{"p1", TM()}})}};
        for (auto& e : extra) m.push_back(e);
        return TM(std::move(m));
    };
    // The right count for the shared references is 2, so 3 is reported. A count given as text, or
    // one just past the signed 64-bit range, brings no finding. With no references at all, 1 is
    // reported and 0 is not.
    const struct {
        const char* name;
        Value block;
        Lines expected;
    } cases[] = {
        {"no coverage", block({}),
         {"collection-absent /: :records is absent, and a reference needs it",
          "unresolved-count /coverage: distinct references resolve to nothing and :unresolved is absent"}},
        {"right count", block({{"records", T("x")}, {"coverage", TM({{"unresolved", Ann(I(2))}})}}), {}},
        {"wrong count", block({{"records", TM()}, {"coverage", Ann(TM({{"unresolved", I(3)}}))}}),
         {"unresolved-count /coverage/unresolved: is not the count of distinct references that resolve to nothing"}},
        {"count as text", block({{"records", TM()}, {"coverage", TM({{"unresolved", T("3")}})}}), {}},
        {"count beyond 64 bits", block({{"records", TM()}, {"coverage", TM({{"unresolved", I("9223372036854775808")}})}}), {}},
        {"nothing unresolved", TM({{"coverage", TM({{"unresolved", I(1)}})}}),
         {"unresolved-count /coverage/unresolved: says more than nothing, and every reference resolves"}},
        {"nothing unresolved, zero", TM({{"coverage", TM({{"unresolved", I(0)}})}}), {}},
        {"all four and names",
         TM({{"x", S({Ref("record/r"), Ref("place/p"), Ref("persona/q"), Ref("media/m")})},
             {"persons", TM({{"p", TM({{"names", S({TM(), T("text")})}})}})},
             {"coverage", TM({{"unresolved", I(4)}})}}),
         {"collection-absent /: :media is absent, and a reference needs it",
          "collection-absent /: :personas is absent, and a reference needs it",
          "collection-absent /: :places is absent, and a reference needs it",
          "collection-absent /: :records is absent, and a reference needs it",
          "collection-absent /: :naming-practices is absent, and a name needs it"}},
    };
    for (const auto& c : cases) EXPECT_EQ(coverage(c.block), c.expected) << c.name;
    // Confirms the count of 2 at its source, with the @ gone from the keys and person ahead of
    // source.
    const auto unresolved = f_gn_unresolved(f_gn_build(block({})));
    // Has to be an ASSERT, which leaves the test on failure, because the next lines index the
    // first two entries.
    ASSERT_EQ(unresolved.size(), 2u);
    EXPECT_EQ(unresolved[0].key, "person/p9");
    EXPECT_EQ(unresolved[1].key, "source/s1");
}

}  // namespace
}  // namespace programs::testing
