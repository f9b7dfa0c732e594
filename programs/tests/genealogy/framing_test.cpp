/*
 * Tests how framing entries are checked against the media beside them, and how crop edges are read
 * and added. Table cases run f_gn_framing_rules through the index and compare whole lists of
 * findings. The arithmetic below it is tested directly: f_gn_fraction turns a number into a
 * mantissa and a power of ten, and f_gn_sum_reaches_one tells whether two such pairs add up to at
 * least 1. Random sums are checked against GMP rationals, and hand-picked ones cover exponents too
 * far apart to scale.
 */
#include <gtest/gtest.h>
#include <gmpxx.h>

#include <random>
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

// The framing check covers linking, primary placement and crops in one pass, so a case about one
// of them must keep its data quiet for the others.
Lines framingFindings(const Value& block) {
    Value findings = Value::list();
    f_gn_framing_rules(findings, f_gn_build(block));
    return lines(findings);
}

// One person with the given media items and framing entries.
Value person(std::vector<Value> media, std::vector<Value> framing) {
    std::vector<std::pair<std::string, Value>> p;
    // With no media the key is left out altogether, not set to an empty list. The crop cases and
    // the case with no media depend on this.
    if (!media.empty()) p.emplace_back("media", S(std::move(media)));
    p.emplace_back("framing", S(std::move(framing)));
    return TM({{"persons", TM({{"p", TM(std::move(p))}})}});
}
// The entry has neither of nor primary, so linking and placement have nothing to say and just crop
// findings can appear.
Value crop(std::vector<std::pair<std::string, Value>> edges) { return TM({{"crop", TM(std::move(edges))}}); }

TEST(GenealogyFraming, LinkingAndPrimaryPlacement) {
    // One reference is written with a leading @ and one without; findings print both with it, and
    // the two spellings of m1 count as the same picture.
    const Value m1 = Ref("@media/m1"), m2 = Ref("media/m2");
    // A picture missing from :media is reported each time it is framed and never as framed twice.
    // A second :primary row gets that finding alone, even when it also frames a picture that is
    // not first. The first entry of :media keeps its place when it is text, so m1 behind it is not
    // the first picture. A :primary given as text or under an annotation is ignored.
    const struct {
        const char* name;
        Value block;
        Lines expected;
    } cases[] = {
        {"not in media", person({m1}, {TM({{"of", m2}})}),
         {"framing-unlinked /persons/p/framing/[0]/of: @media/m2 is not in :media here"}},
        {"framed twice", person({m1, m2}, {TM({{"of", m1}}), TM({{"of", Ref("media/m1")}})}),
         {"framing-unlinked /persons/p/framing/[1]/of: @media/m1 is framed a second time"}},
        {"unlinked twice", person({m1}, {TM({{"of", m2}}), TM({{"of", m2}})}),
         {"framing-unlinked /persons/p/framing/[0]/of: @media/m2 is not in :media here",
          "framing-unlinked /persons/p/framing/[1]/of: @media/m2 is not in :media here"}},
        {"no of, annotated of, a text entry", person({m1}, {TM(), TM({{"of", Ann(m2)}}), T("x")}), {}},
        {"annotated entry", person({m1}, {Ann(TM({{"of", m2}}))}),
         {"framing-unlinked /persons/p/framing/[0]/of: @media/m2 is not in :media here"}},
        {"primary false", person({m1}, {TM({{"of", m1}, {"primary", B(false)}})}),
         {"primary-placement /persons/p/framing/[0]/primary: is false, which says only what leaving it out says"}},
        {"second primaries", person({m1, m2}, {TM({{"of", m1}, {"primary", B(true)}}), TM({{"of", m2}, {"primary", B(true)}}),
                                               TM({{"primary", B(true)}})}),
         {"primary-placement /persons/p/framing/[1]/primary: is a second :primary row",
          "primary-placement /persons/p/framing/[2]/primary: is a second :primary row"}},
        {"primary on another picture", person({m1, m2}, {TM({{"of", m2}, {"primary", B(true)}})}),
         {"primary-placement /persons/p/framing/[0]/primary: frames a picture other than the first entry of :media"}},
        {"no media, primary with no of", person({}, {TM({{"primary", B(true)}})}), {}},
        {"primary as text or annotated", person({m1}, {TM({{"of", m2}, {"primary", T("true")}}), TM({{"primary", Ann(B(false))}})}),
         {"framing-unlinked /persons/p/framing/[0]/of: @media/m2 is not in :media here"}},
        {"first media item not a reference", person({T("media/m1"), m1}, {TM({{"of", m1}, {"primary", B(true)}})}),
         {"primary-placement /persons/p/framing/[0]/primary: frames a picture other than the first entry of :media"}},
        {"events and relations, in index order",
         TM({{"relations", S({TM({{"framing", S({TM({{"of", m1}})})}})})},
             {"events", TM({{"e", TM({{"media", S({m1})}, {"framing", S({TM({{"of", m2}})})}})}})}}),
         {"framing-unlinked /events/e/framing/[0]/of: @media/m2 is not in :media here",
          "framing-unlinked /relations/[0]/framing/[0]/of: @media/m1 is not in :media here"}},
    };
    // The case name is printed on failure, since the findings by themselves do not tell which row
    // went wrong.
    for (const auto& c : cases) EXPECT_EQ(framingFindings(c.block), c.expected) << c.name;
}

TEST(GenealogyFraming, CropRegions) {
    const std::string edge = "is an edge from 0 up to but not including 1";
    // Dec takes the exponent before the mantissa: Dec(-3, 999) is 0.999 and Dec(-1, 10) is 1.0,
    // which is already out of range. Edges are reported in a fixed order whatever order the crop
    // lists them in. A pair is added up when both its edges are in range: 1.5 with 0.2 yields the
    // edge finding and no sum finding, while 0.5 with 0.501 makes 1.001 and leaves nothing. An
    // integer past 64 bits, a float or text is passed over in silence, yet the largest 64-bit
    // integer is reported as out of range.
    const struct {
        const char* name;
        Value entry;
        Lines expected;
    } cases[] = {
        {"empty crop", TM({{"crop", TM()}}), {"crop-region /persons/p/framing/[0]/crop: states no edge"}},
        {"crop as text", TM({{"crop", T("x")}}), {"crop-region /persons/p/framing/[0]/crop: states no edge"}},
        {"crop under two layers", TM({{"crop", Layers(TM({{"left", I(0)}}), 2)}}),
         {"crop-region /persons/p/framing/[0]/crop: states no edge"}},
        {"crop under one layer", TM({{"crop", Ann(TM({{"left", I(1)}}))}}), {"crop-region /persons/p/framing/[0]/crop/left: " + edge}},
        {"only other members", crop({{"width", I(5)}}), {}},
        {"valid edges", crop({{"left", I(0)}, {"top", Dec(-3, 999)}, {"right", Ann(Dec(-1, 0))}}), {}},
        {"one", crop({{"left", I(1)}}), {"crop-region /persons/p/framing/[0]/crop/left: " + edge}},
        {"one point zero", crop({{"top", Dec(-1, 10)}}), {"crop-region /persons/p/framing/[0]/crop/top: " + edge}},
        {"negative", crop({{"bottom", Dec(-1, -1)}}), {"crop-region /persons/p/framing/[0]/crop/bottom: " + edge}},
        {"edge order", crop({{"bottom", I(2)}, {"right", I(-1)}, {"left", I(5)}}),
         {"crop-region /persons/p/framing/[0]/crop/left: " + edge, "crop-region /persons/p/framing/[0]/crop/right: " + edge,
          "crop-region /persons/p/framing/[0]/crop/bottom: " + edge}},
        {"sum exactly 1", crop({{"left", Dec(-2, 25)}, {"right", Dec(-2, 75)}}),
         {"crop-region /persons/p/framing/[0]/crop: :left and :right leave nothing of the picture"}},
        {"sum below 1", crop({{"left", Dec(-2, 25)}, {"right", Dec(-2, 74)}}), {}},
        {"sum above 1, mixed exponents", crop({{"top", Dec(-1, 5)}, {"bottom", Dec(-3, 501)}}),
         {"crop-region /persons/p/framing/[0]/crop: :top and :bottom leave nothing of the picture"}},
        {"both pairs, left first", crop({{"top", Dec(-1, 9)}, {"bottom", Dec(-1, 1)}, {"right", Dec(-1, 5)}, {"left", Dec(-1, 5)}}),
         {"crop-region /persons/p/framing/[0]/crop: :left and :right leave nothing of the picture",
          "crop-region /persons/p/framing/[0]/crop: :top and :bottom leave nothing of the picture"}},
        {"out-of-range edge skips its pair", crop({{"left", Dec(-1, 15)}, {"right", Dec(-1, 2)}}),
         {"crop-region /persons/p/framing/[0]/crop/left: " + edge}},
        {"int beyond 64 bits, float, text", crop({{"left", I("9223372036854775808")}, {"right", node::floating("f64", "3ff0000000000000")},
                                                  {"top", T("0.5")}}),
         {}},
        {"int at the 64-bit bound", crop({{"left", I("9223372036854775807")}}), {"crop-region /persons/p/framing/[0]/crop/left: " + edge}},
        {"only a valid top", crop({{"top", Dec(-1, 3)}}), {}},
        {"zero with a huge exponent", crop({{"left", Dec("1000000000000", "0")}, {"right", Dec(-1, 9)}}), {}},
        {"tiny edge beside a large one", crop({{"left", Dec("-1000000000000", "7")}, {"right", Dec("-20", "99999999999999999999")}}), {}},
    };
    // No media is given, so the block carries the one entry at framing/[0], the path the expected
    // lines name.
    for (const auto& c : cases) EXPECT_EQ(framingFindings(person({}, {c.entry})), c.expected) << c.name;
}

// Builds the pair of mantissa and exponent in the order f_gn_fraction returns them, so the sum can
// be tested without going through a document node.
Value Exact(const mpz_class& m, long e) { return Value::list({Value::integer(m), Value::integer(static_cast<std::int64_t>(e))}); }

// The exact sum of two random valid edges of moderate exponents, against GMP's rationals.
TEST(GenealogyFraming, CropSumsAgainstRationals) {
    // A fixed seed makes the rounds repeatable.
    std::mt19937_64 random(7);
    int reaching = 0;
    for (int round = 0; round < 3000; ++round) {
        mpz_class m[2];
        long e[2];
        mpq_class sum = 0;
        for (int k = 0; k < 2; ++k) {
            // Exponents run from 0 down to -40, small enough for the rational side to scale in
            // full.
            e[k] = -static_cast<long>(random() % 40) - (random() % 4 == 0 ? 0 : 1);
            // The digit count never exceeds the size of the exponent, so the bound, ten to that
            // count, is at most ten to -e and the edge stays below 1. With e = -3 and 2 digits the
            // bound is 100, and the edge is at most 0.099.
            const long digits = static_cast<long>(random() % static_cast<unsigned long>(-e[k] + 1));
            mpz_class bound;
            mpz_ui_pow_ui(bound.get_mpz_t(), 10, static_cast<unsigned long>(digits));
            // Mostly near the top of the range, so that sums near 1 occur.
            const mpz_class low = random() % 2 ? mpz_class(bound * 8 / 10) : mpz_class(0);
            // The random number over 1000000007 acts as a fraction of the bound, and the remainder
            // keeps low plus the offset under the bound. For a bound of 1000 and low = 800, the
            // mantissa falls between 800 and 999.
            m[k] = low + mpz_class(std::to_string(random() % 1000000007)) * bound / 1000000007 % (bound - low + (bound == low));
            // Zero is a valid edge that the formula would seldom give at larger bounds, so about
            // one edge in eight is forced to it.
            if (random() % 8 == 0) m[k] = 0;
            mpz_class scale;
            mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(-e[k]));
            sum += mpq_class(m[k], scale);
        }
        if (random() % 4 == 0) {
            // An exact complement of the first edge, to hit the sum of exactly 1.
            mpz_class scale;
            mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(-e[0]));
            // The complement of zero would be an edge of exactly 1, which is not a valid edge, so
            // the round is dropped.
            if (m[0] == 0) continue;
            // With both edges on one exponent the mantissas add up to the scale: 25 at exponent -2
            // is joined by 75, giving 100 hundredths.
            m[1] = scale - m[0];
            e[1] = e[0];
            sum = 1;
        }
        sum.canonicalize();
        const bool expected = sum >= 1;
        reaching += expected;
        EXPECT_EQ(f_gn_sum_reaches_one(Exact(m[0], e[0]), Exact(m[1], e[1])), expected)
            << m[0].get_str() << "e" << e[0] << " + " << m[1].get_str() << "e" << e[1];
    }
    // Without enough sums at or above 1, a function that answered false each time could pass
    // nearly unnoticed.
    EXPECT_GT(reaching, 200);
}

// Exponents far apart are decided without scaling by ten to their difference.
TEST(GenealogyFraming, CropSumsAtFarExponents) {
    // Thirty nines over ten to the thirtieth, the largest 30-digit fraction below 1. It falls
    // short of 1 by exactly one unit at exponent -30, which the cases below use.
    const Value nines = Value::list({Value::integer(mpz_class(std::string(30, '9'))), Value::integer(-30)});
    // The size is in the exponent's distance from zero: it is negative, so a nonzero mantissa with
    // it is a minute edge. Writing out that power of ten would take a trillion digits.
    const Value huge = Value::integer(mpz_class("-1000000000000"));
    // One unit at exponent -30 closes the gap left by the nines and reaches 1; at -31 it is a
    // tenth of the gap and does not. A zero mantissa adds nothing whatever its exponent, even a
    // large positive one. In the last case a 41-digit mantissa at exponent -41 is 0.1, which with
    // 0.9 makes exactly 1, so the length of the mantissa must not be taken for its size.
    const struct {
        Value a, b;
        bool reaches;
    } cases[] = {
        {Value::list({Value::integer(5), huge}), nines, false},
        {nines, Value::list({Value::integer(5), huge}), false},
        {Value::list({Value::integer(0), Value::integer(mpz_class("1000000000000"))}), nines, false},
        {nines, Value::list({Value::integer(0), huge}), false},
        {nines, Value::list({Value::integer(1), Value::integer(-30)}), true},
        {nines, Value::list({Value::integer(1), Value::integer(-31)}), false},
        {Value::list({Value::integer(mpz_class("1" + std::string(40, '0'))), Value::integer(-41)}),
         Value::list({Value::integer(9), Value::integer(-1)}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(f_gn_sum_reaches_one(c.a, c.b), c.reaches);
}

TEST(GenealogyFraming, FractionReader) {
    // This is one below the smallest signed 64-bit integer, and an empty list is the answer for a
    // number that cannot be read. The next line shows the limit itself being accepted.
    EXPECT_TRUE(f_gn_fraction(I("-9223372036854775809")).items().empty());
    EXPECT_EQ(f_gn_fraction(I("-9223372036854775808")).items().size(), 2u);
    // Three annotation layers are looked through here, although a crop map under two layers is not
    // read by the framing check.
    EXPECT_EQ(f_gn_fraction(Layers(I(3), 3)).items()[0].asSmall(), 3);
    // The 64-bit limit applies to plain integers; a decimal's exponent may go beyond it and must
    // come back unchanged as a big integer.
    const Value d = f_gn_fraction(Dec("-5000000000000000000000", "12"));
    // Stops the test before the items are indexed, as an unreadable number gives an empty list.
    ASSERT_EQ(d.items().size(), 2u);
    EXPECT_EQ(d.items()[0].asSmall(), 12);
    EXPECT_EQ(d.items()[1].asBig(), mpz_class("-5000000000000000000000"));
    EXPECT_TRUE(f_gn_fraction(T("0.5")).items().empty());
    EXPECT_TRUE(f_gn_fraction(prelude::absentNode()).items().empty());
}

}  // namespace
}  // namespace programs::testing
