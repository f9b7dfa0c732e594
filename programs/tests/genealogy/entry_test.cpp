/*
 * Exercises the genealogy program as a whole, both by calling f_pg_genealogy directly and by going
 * through the vocabulary dispatcher. One sample block trips checks from both ends of the run,
 * which fixes their order. Other tests cover blocks that are not maps, the list of decided codes,
 * and an error that must end the run. The dispatcher test then compares its answer with the direct
 * calls, so it relies on those being checked elsewhere in the same suite.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "knowledge/findings.hpp"
#include "programs/genealogy/genealogy.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

// Copies each item's text into an owned string, so results can be compared after the list they
// came from is gone. The items are expected to be text.
std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    for (const Value& v : list.items()) out.emplace_back(v.asText());
    return out;
}

// The table lists :book alone, which is what makes the sample's :letter an undeclared value.
Value context() {
    return TM({{"tables", TM({{"source-kinds", S({TM({{"kind", Sym("book")}})})}})}});
}

// A block touching checks from the first to the last.
Value sample() {
    // The crop edges are 25 and 75 hundredths, 0.25 + 0.75 = 1, so nothing of the picture is left.
    // The references to source/s9 and person/p9 have no rows here, while m1 exists but lacks any
    // location. Changing one of these values removes a line from the expected list.
    return TM({
        {"sources", TM({{"s1", TM({{"kind", Sym("letter")}, {"accessed", N()}})}})},
        {"persons", TM({{"p1", TM({{"media", S({Ref("@media/m1")})},
                                   {"framing", S({TM({{"of", Ref("media/m1")},
                                                      {"crop", TM({{"left", Dec(-2, 25)}, {"right", Dec(-2, 75)}})}})})}})}})},
        {"media", TM({{"m1", TM({{"media-type", T("image/png")}})}})},
        {"notes", S({Ref("source/s9")})},
        {"clipping", TM({{"seeds", S({Ref("person/p9")})}})},
    });
}

TEST(GenealogyEntry, ChecksRunInTheirOrder) {
    // The expected order follows the checks and not the paths: /media/m1 comes before /persons/p1,
    // and /clipping/seeds before /notes.
    EXPECT_EQ(lines(f_pg_genealogy(sample(), context())),
              (Lines{"undeclared-value /sources/s1/kind: :letter is in neither source-kinds nor :declared",
                     "unresolved-count /coverage: distinct references resolve to nothing and :unresolved is absent",
                     "media-unlocated /media/m1: no :bytes, no :file and no :identifiers",
                     "crop-region /persons/p1/framing/[0]/crop: :left and :right leave nothing of the picture",
                     "clipping-seed /clipping/seeds/[0]: @person/p9 is not a person in this document",
                     "clipping-edge /notes/[0]: @source/s9 resolves to nothing, and only a person may be left outside a clipping's cut",
                     "clipping-media /clipping: carries media and does not say how pictures travelled"}));
}

TEST(GenealogyEntry, BlocksThatAreNotMaps) {
    // An empty context, which hides the helper of the same name inside this test.
    const Value context = TM();
    const struct {
        const char* name;
        // Sixteen annotation layers are still read through to the map and give a finding; at
        // seventeen the block is treated as no map, so even the sample, rich in findings, gives
        // none.
        Value block;
        Lines expected;
    } cases[] = {
        {"empty map", TM(), {}},
        {"seq", S({sample()}), {}},
        {"text", T("x"), {}},
        {"absent", prelude::absentNode(), {}},
        {"under 17 layers", Layers(sample(), 17), {}},
        {"under 16 layers", Layers(TM({{"media", TM({{"m", TM()}})}}), 16),
         {"media-unlocated /media/m: no :bytes, no :file and no :identifiers"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lines(f_pg_genealogy(c.block, context)), c.expected) << c.name;
}

TEST(GenealogyEntry, DecidedCodes) {
    const Lines decided = texts(f_pg_genealogy_decided());
    // Must stop the test on failure, because the lines below index into the list at 7 and 8.
    ASSERT_EQ(decided.size(), kDecidedCount);
    // A set drops repeats, so an equal size proves that no code is listed twice.
    EXPECT_EQ(std::set<std::string>(decided.begin(), decided.end()).size(), kDecidedCount);
    // Listed before the evidence codes, whose check runs first.
    EXPECT_EQ(decided[7], "authority-absent");
    EXPECT_EQ(decided[8], "search-absent");
    EXPECT_EQ(decided.front(), "undeclared-value");
    EXPECT_EQ(decided.back(), "clipping-media");
    // A fresh list each call.
    Value first = f_pg_genealogy_decided();
    // Were the list shared between calls, emptying this one would leave the next call with nothing
    // to return.
    first.mutableItems().clear();
    EXPECT_EQ(texts(f_pg_genealogy_decided()), decided);
}

TEST(GenealogyEntry, LoneSurrogateStopsTheRun) {
    // An unpaired high surrogate cannot be written as valid UTF-8, so the key is built from UTF-16
    // units and put in through M and node::text.
    const Value key = Value::textFromUtf16(u"p\xD800");
    // The media row alone would earn a media-unlocated finding; the error is expected to replace
    // the findings altogether.
    const Value block = TM({{"persons", M({{node::text(key.asText()), TM()}})}, {"media", TM({{"m", TM()}})}});
    try {
        f_pg_genealogy(block, TM());
        ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), "invalid Unicode scalar");
    }
}

TEST(GenealogyEntry, ThroughTheDispatcher) {
    // The arguments are the program name, the block and a context; the answer pairs the findings
    // with the decided codes. The block is annotated here and plain in the direct call, and both
    // must agree.
    const Value answer = vocabulary::f_vocabulary_programs(L({Txt("@vocab/genealogy/v0"), Ann(sample()), context()}));
    ASSERT_EQ(answer.items().size(), 2u);
    EXPECT_EQ(lines(answer.items()[0]), lines(f_pg_genealogy(sample(), context())));
    EXPECT_EQ(texts(answer.items()[1]), texts(f_pg_genealogy_decided()));
    // Here the name lacks its leading @ and the context is left out, and the program still runs.
    const Value bare = vocabulary::f_vocabulary_programs(L({Txt("vocab/genealogy/v0"), TM({{"media", TM({{"m", TM()}})}})}));
    EXPECT_EQ(lines(bare.items()[0]), (Lines{"media-unlocated /media/m: no :bytes, no :file and no :identifiers"}));
    EXPECT_EQ(texts(bare.items()[1]).size(), kDecidedCount);
}

}  // namespace
}  // namespace programs::testing
