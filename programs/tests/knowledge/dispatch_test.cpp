/*
 * Checks that the vocabulary dispatcher picks a program by the vocabulary's name and hands it the
 * block and the context. A call takes a list of name, block and optional context and answers with
 * a pair: the findings, then the decided codes. The results are compared with a direct call, fixed
 * lines or a number of codes.
 */
#include <gtest/gtest.h>

#include "knowledge/findings.hpp"
#include "programs/knowledge/encyclopaedia.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace programs::testing {
namespace {

using Lines = std::vector<std::string>;

std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    for (const Value& v : list.items()) out.emplace_back(v.asText());
    return out;
}

TEST(KnowledgeDispatch, EncyclopaediaThroughTheCollection) {
    const Value library = [](std::string_view datatype) {
        return TM({{"properties", TM({{"p", TM({{"datatype", Sym(datatype)}})}})}});
    }("text");
    const Value boolean = TM({{"properties", TM({{"p", TM({{"datatype", Sym("boolean")}})}})}});
    // The value 1 is neither text nor boolean, so the message tells which of the two blocks named
    // lib supplied the declaration of p.
    const Value block = TM({{"uses", S({Ref("lib")})}, {"claims", S({TM({{"property", Sym("p")}, {"value", I(1)}, {"source", N()}})})}});
    // Stored order puts "aa" first; the dispatcher's codec order puts the shorter key "b" first.
    const Value context = TM({{"document", TM({{"aa", Ann(library, {Ident("lib")})}, {"b", Ann(boolean, {Ident("lib")})}})}});

    const Value direct = encyclopaedia::f_pg_encyclopaedia(block, context);
    EXPECT_EQ(lines(direct), Lines{"claim-datatype /claims/[0]: the value of :p is not text, which its :datatype declares"});

    // The leading at sign on the name and the annotation on the block do not keep the call from
    // reaching the program.
    const Value answer = vocabulary::f_vocabulary_programs(L({Txt("@vocab/encyclopaedia/v0"), Ann(block), context}));
    ASSERT_EQ(answer.items().size(), 2u);
    EXPECT_EQ(lines(answer.items()[0]),
              Lines{"claim-datatype /claims/[0]: the value of :p is not true or false, which its :datatype declares"});
    EXPECT_EQ(texts(answer.items()[1]), texts(encyclopaedia::f_pg_encyclopaedia_decided()));

    // Without a context the two document rules are undecided.
    const Value bare = vocabulary::f_vocabulary_programs(L({Txt("vocab/encyclopaedia/v0"), TM({})}));
    EXPECT_EQ(lines(bare.items()[0]), Lines{});
    // Fourteen of the sixteen codes: unresolved-count and subject-duplicate need documents to
    // compare with.
    EXPECT_EQ(texts(bare.items()[1]).size(), 14u);
}

TEST(KnowledgeDispatch, InformationModelAndMeasurementRowsAreWired) {
    const Value model = vocabulary::f_vocabulary_programs(
        L({Txt("vocab/information-model/v0"), TM({{"entities", TM({{"e", TM({{"discriminant", I(1)}})}})}}), TM({})}));
    EXPECT_EQ(lines(model.items()[0]),
              Lines{"discriminant-absent /entities/e/discriminant: carries a :discriminant and no ancestor declares a "
                    ":discriminator"});
    EXPECT_EQ(texts(model.items()[1]).size(), 15u);
    // Even an empty block gets a finding, at the root path, because the context lends no units
    // table.
    const Value measured = vocabulary::f_vocabulary_programs(L({Txt("vocab/measurement/v0"), TM({})}));
    EXPECT_EQ(lines(measured.items()[0]), Lines{"units-undeclared /: @vocab/units/v0 lends no table to read"});
    EXPECT_EQ(texts(measured.items()[1]).size(), 18u);
}

}  // namespace
}  // namespace programs::testing
