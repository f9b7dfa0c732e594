// The observables program's canonical form of values: decimals, absent markers, annotations,
// other tags and the depth limit; and its request checks on bare nodes.

#include <gtest/gtest.h>

#include "graphic_test_support.hpp"
#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::testing {
namespace {

namespace ro = programs::render::rich_document_observables;
using node::integer;
using node::seq;
using node::tagged;
using node::text;

// Pins what canonicalising a value node changes and what it leaves alone, by rendering results
// with brief and comparing strings. Decimals are built here as tag 4 over a seq with the exponent
// first, while brief prints the mantissa, then e, then the exponent, so dec("-2", "150") reads
// 150e-2 before reduction. The direct canon calls start at depth 0, which the limit is counted
// from. The last test goes through run, whose argument lists the request name, the document and an
// optional context.
Value dec(std::string_view e, std::string_view m) { return tagged("4", seq({integer(e), integer(m)})); }

TEST(ObservablesCanon, Decimals) {
    struct Case {
        const char* e;
        const char* m;
        const char* canonical;
    } cases[] = {
        {"-2", "150", "15e-1"},       {"0", "1200", "12e2"},   {"-1", "0", "0e0"},        {"99", "0", "0e0"},
        {"-3", "2500", "25e-1"},      {"-3", "-2500", "-25e-1"}, {"5", "7", "7e5"},        {"0", "-10", "-1e1"},
        {"-99999999999999999999", "100", "1e-99999999999999999997"},
        {"3", "123456789012345678901234567890000", "12345678901234567890123456789e7"},
    };
    for (const Case& c : cases) {
        // Each trailing zero dropped from the mantissa raises the exponent by one: -3 with 2500
        // gives 25 and -3 + 2 = -1. A zero mantissa gives 0e0 whatever its exponent, as the 99
        // case shows.
        EXPECT_EQ(brief(ro::f_ro_canon(dec(c.e, c.m), 0)), c.canonical) << c.e << " " << c.m;
        EXPECT_EQ(brief(ro::f_ro_decimal(mpz_class(c.e), mpz_class(c.m))), c.canonical) << c.e << " " << c.m;
    }
    // A mantissa of many trailing zeros is reduced in one step.
    const std::string zeros = "1" + std::string(200000, '0');
    EXPECT_EQ(brief(ro::f_ro_decimal(0, mpz_class(zeros))), "1e200000");
}

TEST(ObservablesCanon, Shapes) {
    // The annotation list must come through unchanged while the decimal beside it is reduced,
    // 50e-1 to 5e0. With a text where that list belongs, the decimal stays 10e-1.
    const Value emu = tagged("70101", seq({seq({tagged("70100", text("pt"))}), dec("-1", "50")}));
    struct Case {
        const char* name;
        Value in;
        std::string out;
    } cases[] = {
        {"absent marker", prelude::absentNode(), "null"},
        {"absent inside a map", node::map({node::pair(text("a"), prelude::absentNode())}), "{a:null}"},
        {"annotated decimal", emu, "#70101([[#70100('pt')],5e0])"},
        {"annotation of another shape", tagged("70101", seq({text("x"), dec("-1", "10")})),
         "#70101(['x',10e-1])"},
        {"another tag", tagged("1", seq({dec("-1", "20")})), "#1([2e0])"},
        {"leaves", seq({integer("7"), text("t"), node::boolean(true), node::null()}), "[7,'t',true,null]"},
    };
    for (const Case& c : cases) EXPECT_EQ(brief(ro::f_ro_canon(c.in, 0)), c.out) << c.name;
    // Tag-4 values of other shapes are left as they are.
    for (const Value& odd : {tagged("4", seq({integer("1"), integer("20"), integer("3")})),
                             tagged("4", seq({text("1"), integer("20")})), tagged("4", text("x"))}) {
        // Whole nodes are compared because brief reads just two parts under tag 4: [1,20,3] would
        // show as 20e1 and hide a lost third part.
        EXPECT_TRUE(prelude::f_vv_equal(ro::f_ro_canon(odd, 0), odd)) << brief(odd);
    }
}

TEST(ObservablesCanon, DepthLimit) {
    // The innermost item of `levels` nested seqs stands at depth `levels`.
    auto nested = [](int levels, Value inner) {
        for (int i = 0; i < levels; ++i) inner = seq({inner});
        return inner;
    };
    EXPECT_NO_THROW(ro::f_ro_canon(nested(ro::kDepthLimit - 1, integer("1")), 0));
    EXPECT_NO_THROW(ro::f_ro_canon(nested(ro::kDepthLimit - 1, seq({})), 0));
    // A tag counts as a level just as a seq does: one tag over kDepthLimit - 1 seqs puts the
    // integer at depth kDepthLimit, the first depth refused.
    for (const Value& deep : {nested(ro::kDepthLimit, integer("1")), nested(100000, integer("1")),
                              tagged("1", nested(ro::kDepthLimit - 1, integer("1")))}) {
        try {
            ro::f_ro_canon(deep, 0);
            ADD_FAILURE() << "no failure";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), std::string(ro::kDepthLimitMessage));
        }
    }
}

TEST(ObservablesCanon, BareRequests) {
    // Without a context: no tables, so no tags, rows of no members and no facts.
    const Value doc = node::map({node::pair(
        text("content"),
        seq({node::map({node::pair(text("block"), tagged("70100", text("paragraph"))),
                        node::pair(text("content"), seq({text(" a ")}))})}))});
    const Value answer = ro::run(Value::list({Value::text("observables"), doc}));
    // The spaces around the text are trimmed, the bare string becomes a text run, and the block
    // and the run each get a row in format-table, empty here.
    EXPECT_EQ(brief(answer),
              "{content-tree:[{node:'paragraph',at:'content[0]',tag:null,content:[{run:'text',at:'content[0].content[0]',"
              "text:'a'}]}],format-table:{content[0]:{},content[0].content[0]:{}},notes:[],undecided:[]}");
    // An annotated document and context are read through their annotations.
    const Value annotated = tagged("70101", seq({seq({tagged("70100", text("x"))}), doc}));
    EXPECT_EQ(brief(ro::run(Value::list({Value::text("content-tree"), annotated, annotated}))),
              "{content-tree:[{node:'paragraph',at:'content[0]',tag:null,content:[{run:'text',at:'content[0].content[0]',"
              "text:'a'}]}],undecided:[]}");
}

}  // namespace
}  // namespace programs::testing
