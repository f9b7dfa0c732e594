/*
 * Sends a list of vocabulary identifier, block and optional context through the collection's entry
 * and reads back a pair: findings first, decided codes second. The first test compares that pair
 * with direct calls of the four programs, so it pins the routing and leaves the wording of
 * findings to other tests. The second passes a context as third argument and expects a complete
 * block to come back with no findings.
 */
#include <gtest/gtest.h>

#include "interface/builders.hpp"
#include "programs/interface/interface.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace programs::testing {
namespace {

using vocabulary::f_vocabulary_programs;

// The four vocabularies answer through the collection's entry with their findings and decided codes.
TEST(InterfaceDispatch, TheFourRowsAnswerFindingsAndDecidedCodes) {
    const Value design = TM({{"status", Sym("built")}, {"review", S({TM({{"state", Sym("open")}})})}});
    struct Row {
        std::string identifier;
        Value block;
        std::string findings;
        Value decided;
    };
    // The first identifier has a leading @ and the others do not, so both spellings must resolve.
    const std::vector<Row> rows = {
        {"@vocab/design/v0", design, show(design::f_pg_design(design)), L({Txt("built-while-open")})},
        {"vocab/ui/v0", TM({}), show(ui::f_pg_ui(TM({}), TM({}))), ui::f_pg_ui_decided()},
        {"vocab/presentation/v0", TM({}), show(presentation::f_pg_presentation(TM({}), TM({}))),
         presentation::f_pg_presentation_decided()},
        {"vocab/vocabulary/v0", TM({{"evidence", Sym("prior-art")}}),
         show(vocabulary_definition::f_pg_vocabulary(TM({{"evidence", Sym("prior-art")}}), TM({}))),
         vocabulary_definition::f_pg_vocabulary_decided()},
    };
    for (const Row& row : rows) {
        // Without a context the programs receive the empty map, so the vocabulary program does not stop.
        const Value answer = f_vocabulary_programs(L({Txt(row.identifier), Ann(row.block)}));
        EXPECT_EQ(show(answer.items()[0]), row.findings) << row.identifier;
        // Two empty lists would also compare equal, so this shows that the program really examined
        // the block.
        EXPECT_NE(row.findings, "[]") << row.identifier;
        EXPECT_EQ(show(answer.items()[1]), show(row.decided)) << row.identifier;
    }
}

TEST(InterfaceDispatch, TheContextReachesTheProgramsAfterItsRoundTrip) {
    // Lists the one role that the block's `surface` element carries.
    const Value tables = Tables({{"element-contract", S({TM({{"role", Sym("surface")}})})}});
    const Value block = TM({{"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})}, {"title", T("t")},
                            {"surface", TM({{"role", Sym("surface")}})}});
    const Value answer = f_vocabulary_programs(L({Txt("vocab/ui/v0"), block, tables}));
    EXPECT_EQ(show(answer.items()[0]), "[]");
}

}  // namespace
}  // namespace programs::testing
