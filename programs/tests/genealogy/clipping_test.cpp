/*
 * Checks the clipping rules by building small blocks, running the rules over the block and the
 * index made from it, and comparing the findings as lines of text. The expected lists are ordered,
 * so the tests fix the sequence of findings as well as their wording. A table covers seeds,
 * dangling references and media, and a second test covers keys with control characters, where the
 * media rules run on the same block too.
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

Lines clippingFindings(const Value& block) {
    Value findings = Value::list();
    f_gn_clipping_rules(findings, f_gn_build(block), block);
    return lines(findings);
}

// A seed is reported when it is a reference that resolves to nothing. The place that exists, the
// plain text, the annotated reference and the bare @ bring no finding, while an annotation around
// the whole seeds list is looked through.
TEST(GenealogyClipping, SeedsEdgesAndMedia) {
    const Value people = TM({{"p1", TM()}});
    const Value places = TM({{"x1", TM()}});
    // Only two of these become edges: person/p9 is exempt as a person, thing/t9 is not reported,
    // and @place/x9 and place/x9 are one target, reported at its first position. Place comes
    // before source, so [2] is listed ahead of [0].
    const Value loose = S({Ref("source/s9"), Ref("person/p9"), Ref("@place/x9"), Ref("thing/t9"), Ref("place/x9")});
    const std::string edge = " resolves to nothing, and only a person may be left outside a clipping's cut";
    const struct {
        const char* name;
        Value block;
        Lines expected;
    } cases[] = {
        {"no clipping", TM({{"persons", people}, {"notes", loose}, {"media", TM()}}), {}},
        {"seeds", TM({{"persons", people}, {"places", places},
                      {"clipping", TM({{"seeds", S({Ref("@person/p1"), Ref("person/p9"), Ref("place/x1"), T("person/p1"),
                                                    Ann(Ref("person/p8")), Ref("@")})}})}}),
         {"clipping-seed /clipping/seeds/[1]: @person/p9 is not a person in this document"}},
        {"annotated seeds list", TM({{"clipping", TM({{"seeds", Ann(S({Ref("person/p9")}))}})}}),
         {"clipping-seed /clipping/seeds/[0]: @person/p9 is not a person in this document"}},
        {"a seed outside the cut is not an edge, a place is",
         TM({{"clipping", TM({{"seeds", S({Ref("place/x9"), Ref("person/p9")})}})}}),
         {"clipping-seed /clipping/seeds/[0]: @place/x9 is not a person in this document",
          "clipping-seed /clipping/seeds/[1]: @person/p9 is not a person in this document",
          "clipping-edge /clipping/seeds/[0]: @place/x9" + edge}},
        {"cut edges in target order", TM({{"persons", people}, {"notes", loose}, {"clipping", TM()}}),
         {"clipping-edge /notes/[2]: @place/x9" + edge, "clipping-edge /notes/[0]: @source/s9" + edge}},
        {"a text clipping", TM({{"notes", loose}, {"clipping", T("cut")}, {"media", TM()}}),
         {"clipping-edge /notes/[2]: @place/x9" + edge, "clipping-edge /notes/[0]: @source/s9" + edge}},
        {"media not said", TM({{"clipping", TM()}, {"media", T("anything")}}),
         {"clipping-media /clipping: carries media and does not say how pictures travelled"}},
        {"annotated clipping", TM({{"clipping", Ann(TM({{"seeds", S({Ref("person/p9")})}}))}, {"persons", people}, {"media", TM()}}),
         {"clipping-seed /clipping/seeds/[0]: @person/p9 is not a person in this document",
          "clipping-media /clipping: carries media and does not say how pictures travelled"}},
        {"media said", TM({{"clipping", TM({{"media", N()}})}, {"media", TM()}}), {}},
        {"no media", TM({{"clipping", TM()}}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(clippingFindings(c.block), c.expected) << c.name;
}

// Keys holding U+0000 or U+0001 resolve as every other key does: seeds and renditions alike.
TEST(GenealogyClipping, LowControlCharactersInKeys) {
    // The explicit length keeps the zero character. Without it the string would end at "a", which
    // is a person in the block, and the expected finding would not appear.
    const std::string nul("a\0", 2);
    const Value block = TM({
        {"persons", TM({{"a", TM()}, {"a\x01", TM({{"media", S({Ref("media/m\x01")})}})}})},
        {"media", TM({{"m", TM({{"file", T("f")}})}, {"m\x01", TM({{"file", T("f")}, {"rendition-of", Ref("media/m")}})}})},
        {"clipping", TM({{"seeds", S({Ref("person/a\x01"), Ref("person/" + nul), Ref("person/a")})}, {"media", N()}})},
    });
    // Both a and a followed by U+0001 are found as separate keys, so only the key with U+0000 is
    // left over.
    EXPECT_EQ(clippingFindings(block), (Lines{"clipping-seed /clipping/seeds/[1]: @person/" + nul + " is not a person in this document"}));
    Value findings = Value::list();
    f_gn_media_rules(findings, f_gn_build(block), block);
    // The person links to the medium whose key ends in U+0001, which names media/m as its
    // original. Were the two keys confused, this finding would be lost.
    EXPECT_EQ(lines(findings), (Lines{"rendition-linked /persons/a\x01/media/[0]: is a rendition, and its original is what to link"}));
}

}  // namespace
}  // namespace programs::testing
