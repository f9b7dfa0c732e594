/*
 * Tests two checks on identifiers: that a reference field names the right kind of thing, and that
 * rows are identified properly and once. Each helper builds the index, runs one check on an empty
 * list and returns the rendered findings. The last test takes the splitting of a relation
 * identifier on its own.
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

// Findings show a reference with its leading @ even where the block wrote it without one, as in
// rows d below.
Lines referenceKinds(const Value& block) {
    Value findings = Value::list();
    f_gn_reference_kind(findings, f_gn_build(block));
    return lines(findings);
}

Lines identities(const Value& block) {
    Value findings = Value::list();
    f_gn_row_identity(findings, f_gn_build(block));
    return lines(findings);
}

TEST(GenealogyIdentity, ReferenceKinds) {
    // The kind is the part before the first slash and must equal "person" exactly: "persons"
    // fails, and so does a bare p1 with no kind. Row e passes, as a further slash belongs to the
    // rest. Text, a symbol and an annotated reference are not judged, even when they spell
    // place/p1.
    const Value block = TM({{"dna-tests", TM({
        {"a", TM({{"tester", Ref("@person/p1")}})},
        {"b", TM({{"tester", Ref("person/p1")}})},
        {"c", TM({{"tester", Ref("@place/p1")}})},
        {"d", TM({{"tester", Ref("p1")}})},
        {"e", TM({{"tester", Ref("person/a/b")}})},
        {"f", TM({{"tester", T("place/p1")}})},
        {"g", TM({{"tester", Ann(Ref("place/p1"))}})},
        {"h", TM({{"tester", Sym("place/p1")}})},
        {"i", TM({{"tester", Ref("@persons/p1")}})},
    })}});
    EXPECT_EQ(referenceKinds(block),
              (Lines{"reference-kind /dna-tests/c/tester: names @place/p1, and this field names a person",
                     "reference-kind /dna-tests/d/tester: names @p1, and this field names a person",
                     "reference-kind /dna-tests/i/tester: names @persons/p1, and this field names a person"}));
}

// The identifiers are attached as annotations around the map and are not members of it, which is
// where the identity check looks for them.
Value relation(std::vector<Value> identifiers) { return Ann(TM({{"type", Sym("x")}}), std::move(identifiers)); }

TEST(GenealogyIdentity, RelationFormThenRepeats) {
    // The token rule applies to relation rows, so the name identified relation/b] is left alone. A
    // token may hold "[" or a slash but not "]", may not be empty, and the prefix is
    // case-sensitive. Tag 70102 around an integer yields no text, so rows 5 and 6 both read as a
    // bare @ and the later one also counts as a repeat.
    const Value block = TM({
        {"persons", TM({{"p1", TM({{"names", S({Ann(TM(), {Ident("person/p1")}), Ann(TM(), {Ident("relation/b]")})})}})}})},
        {"relations", S({
            relation({Ident("relation/")}),
            relation({Ident("relation/a]b")}),
            relation({Ident("Relation/x")}),
            relation({Ident("relation/a[b"), Sym("not an identifier")}),
            relation({Ident("relation/a/b"), Ident("relation/ok")}),
            relation({Tag("70102", I(3))}),
            relation({Tag("70102", I(4))}),
            relation({Ident("relation/ok")}),
            relation({Ident("relation/ok")}),
        })},
    });
    // The first holder of an identifier is not reported, but each later one is. Row 4 carries
    // relation/ok as its second identifier, and that is enough to make rows 7 and 8 repeats.
    EXPECT_EQ(identities(block),
              (Lines{"row-identity /relations/[0]: is identified @relation/, and a relation's identifier is @relation/<token>",
                     "row-identity /relations/[1]: is identified @relation/a]b, and a relation's identifier is @relation/<token>",
                     "row-identity /relations/[2]: is identified @Relation/x, and a relation's identifier is @relation/<token>",
                     "row-identity /relations/[5]: is identified @, and a relation's identifier is @relation/<token>",
                     "row-identity /relations/[6]: is identified @, and a relation's identifier is @relation/<token>",
                     "row-identity /relations/[6]: repeats @",
                     "row-identity /relations/[7]: repeats @relation/ok",
                     "row-identity /relations/[8]: repeats @relation/ok"}));
}

TEST(GenealogyIdentity, RelationToken) {
    // The slash is part of what is required: the bare word has none, and "relations/x" has another
    // letter where it should be.
    EXPECT_FALSE(f_gn_relation_token("relation").found);
    EXPECT_FALSE(f_gn_relation_token("relations/x").found);
    const Split t = f_gn_relation_token("relation/x/y");
    EXPECT_TRUE(t.found);
    // The split is at the first slash, so later slashes stay in the token.
    EXPECT_EQ(t.after, "x/y");
}

}  // namespace
}  // namespace programs::testing
