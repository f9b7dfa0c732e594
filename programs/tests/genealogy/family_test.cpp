/*
 * Tests the rules on places, names and relations, then the two checks that follow parent links:
 * siblings authored despite a shared parent, and people who are their own ancestors. Blocks are
 * built from small relation helpers, indexed once, and passed to the checks. Fixed cases pin the
 * messages. The loop finder is also compared with a slower walk, run separately from each child,
 * over random graphs from a fixed seed.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "knowledge/findings.hpp"
#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

// An absent node leaves the basis key out, whereas a null is stored as a value. The two differ:
// relation 0 below, with no key, earns basis-absent, and relation 1, with a null, does not.
Value parentOf(std::string_view parent, std::string_view child, Value basis) {
    std::vector<std::pair<std::string, Value>> m{{"type", Sym("parent-of")}, {"from", Ref(parent)}, {"to", Ref(child)}};
    if (!prelude::isAbsent(basis)) m.push_back({"basis", basis});
    return TM(std::move(m));
}
// The far end is a Value and not a name, so a case can supply text where a reference belongs.
Value siblingOf(std::string_view a, Value b) { return TM({{"type", Sym("sibling-of")}, {"from", Ref(a)}, {"to", b}}); }

TEST(GenealogyFamily, PlaceNameAndRelationRules) {
    // A :country and an :unlocated place need no :within, a type given as text is passed over, and
    // a null :within counts as stated. Null works both ways for names: a null :scheme satisfies
    // the rule, and a null :romanisation-of still raises the need for a scheme.
    const Value block = TM({
        {"places", TM({{"a", TM({{"type", Sym("town")}})}, {"b", TM({{"type", Sym("country")}})}, {"c", TM({{"type", T("town")}})},
                       {"d", Ann(TM({{"type", Sym("parish")}, {"within", N()}}))}, {"e", TM({{"type", Sym("unlocated")}})},
                       {"f", TM({{"type", Sym("farm")}})}})},
        {"personas", TM({{"x", TM({{"as-named", TM({{"romanisation-of", T("n")}})}})}})},
        {"persons", TM({{"p", TM({{"names", S({TM({{"romanisation-of", T("n")}, {"scheme", N()}}), TM({{"romanisation-of", N()}})})}})}})},
        {"relations", S({parentOf("person/a", "person/b", prelude::absentNode()), parentOf("person/a", "person/c", N()),
                         TM({{"type", Sym("spouse-of")}}), TM({{"type", Sym("spouse-of")}, {"formality", Sym("civil")}}), T("odd")})},
    });
    Value findings = Value::list();
    const Index index = f_gn_build(block);
    f_gn_place_rules(findings, block);
    f_gn_name_rules(findings, index);
    f_gn_relation_rules(findings, index);
    EXPECT_EQ(lines(findings), (Lines{"within-absent /places/a: a :town with no :within",
                                      "within-absent /places/f: a :farm with no :within",
                                      "scheme-absent /personas/x/as-named: :romanisation-of with no :scheme",
                                      "scheme-absent /persons/p/names/[1]: :romanisation-of with no :scheme",
                                      "basis-absent /relations/[0]: a :parent-of with no :basis",
                                      "formality-absent /relations/[2]: a :spouse-of with no :formality"}));
}

// Both checks share one index and one list, so sibling findings would come before loop findings.
Lines family(std::vector<Value> relations) {
    Value findings = Value::list();
    const Index index = f_gn_build(TM({{"relations", S(std::move(relations))}}));
    f_gn_sibling_authored(findings, index);
    f_gn_ancestry_loop(findings, index);
    return lines(findings);
}

TEST(GenealogyFamily, SiblingsAndLoops) {
    // In the first case the two rows differ by a leading @ and must collapse into one finding. In
    // the second, c descends from the loop between a and b but is not its own ancestor, so c is
    // not reported. An adoptive link breaks a loop, yet an adoptive parent still counts as shared:
    // x has m as :genetic, y has m as :adoptive, and m is named. The repeated sibling row is
    // reported again; the row pointing at text and the one to z, who has no parents, are not.
    const struct {
        const char* name;
        std::vector<Value> relations;
        Lines expected;
    } cases[] = {
        {"own parent", {parentOf("person/a", "person/a", Sym("genetic")), parentOf("@person/a", "person/a", Sym("genetic"))},
         {"ancestry-loop /relations: @person/a is among their own ancestors under a biological parentage"}},
        {"mutual genetic parents, child off the loop",
         {parentOf("person/b", "person/a", Sym("genetic")), parentOf("person/a", "person/b", Sym("gestational")),
          parentOf("person/a", "person/c", Sym("genetic"))},
         {"ancestry-loop /relations: @person/a is among their own ancestors under a biological parentage",
          "ancestry-loop /relations: @person/b is among their own ancestors under a biological parentage"}},
        {"loop through an adoptive link", {parentOf("person/b", "person/a", Sym("genetic")), parentOf("person/a", "person/b", Sym("adoptive"))}, {}},
        {"shared parents",
         {parentOf("person/m", "person/x", Sym("genetic")), parentOf("person/f", "person/x", N()),
          parentOf("person/f", "person/y", prelude::absentNode()), parentOf("person/m", "person/y", Sym("adoptive")),
          siblingOf("person/x", Ref("person/y")), siblingOf("person/x", Ref("person/y")), siblingOf("person/x", T("person/y")),
          siblingOf("person/y", Ref("person/z"))},
         {"sibling-authored /relations: an authored :sibling-of between @person/x and @person/y, who share the asserted parent @person/m",
          "sibling-authored /relations: an authored :sibling-of between @person/x and @person/y, who share the asserted parent @person/m"}},
    };
    for (const auto& c : cases) EXPECT_EQ(family(c.relations), c.expected) << c.name;
}

// The per-child walk over the parent links, as a plain reference.
bool naiveLooped(const Index& index, const std::string& start) {
    // The walk begins at the child itself, and popping it is not evidence of a loop; a loop is
    // found when some link leads back to it.
    std::vector<std::string> stack{start};
    std::set<std::string> visited;
    bool answer = false;
    while (!stack.empty()) {
        const std::string person = stack.back();
        stack.pop_back();
        // Random graphs contain cycles, including ones that miss the start, and skipping people
        // already seen is what makes the walk end.
        if (!visited.insert(person).second) continue;
        for (const ParentLink& p : f_gn_parents_of(index, person)) {
            // A link without a biological basis is not followed, so ancestors behind it are
            // reached just if another biological path leads there.
            if (!f_gn_biological(p.basis)) continue;
            // With b a parent of a, and a a parent of b, starting at a pushes b, and b's link to a
            // then sets the answer.
            if (p.parent == start) answer = true;
            else stack.push_back(p.parent);
        }
    }
    return answer;
}

TEST(GenealogyFamily, LoopsMatchAPerChildWalkOnRandomGraphs) {
    // The generator's output is fixed by the C++ standard, and taking remainders avoids the
    // library's own distributions, so a failing round can be repeated.
    std::mt19937 rng(42);
    int withLoops = 0;
    const char* bases[] = {"genetic", "gestational", "presumed-birth", "adoptive", ""};
    for (int round = 0; round < 200; ++round) {
        // Gives 2 to 13 people and 0 to 29 links, so both sparse graphs and dense ones with
        // repeated links turn up.
        const int persons = 2 + static_cast<int>(rng() % 12);
        const int links = static_cast<int>(rng() % 30);
        std::vector<Value> relations;
        for (int i = 0; i < links; ++i) {
            // Parent and child are drawn independently, so the same person can be both, which
            // covers loops of length one.
            const std::string p = "person/" + std::to_string(rng() % persons), c = "person/" + std::to_string(rng() % persons);
            const char* basis = bases[rng() % 5];
            relations.push_back(parentOf(p, c, *basis ? Sym(basis) : prelude::absentNode()));
        }
        const Index index = f_gn_build(TM({{"relations", S(relations)}}));
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < index.parents.size(); ++i) {
            // Links of one child sit next to each other in the index, so comparing with the
            // previous key tests each child once. The expected list thereby takes the index's
            // order, which f_gn_looped_children has to match.
            if (i > 0 && index.parents[i].key == index.parents[i - 1].key) continue;
            if (naiveLooped(index, index.parents[i].key)) expected.push_back(index.parents[i].key);
        }
        // Stops at the first round that differs, and the round number identifies the graph.
        ASSERT_EQ(f_gn_looped_children(index), expected) << "round " << round;
        withLoops += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(withLoops, 20);  // the graphs exercise loops, not only acyclic cases
}

}  // namespace
}  // namespace programs::testing
