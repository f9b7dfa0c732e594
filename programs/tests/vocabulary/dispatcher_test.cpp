/*
 * Exercises the vocabulary dispatcher through its two public faces: the table of rows, and the
 * answer f_vocabulary_programs gives to malformed, unknown and known requests. A request is a list
 * of identifier, block node and optional context, built by the request overloads or by hand where
 * the list itself has an unusual shape. Errors and empty answers are compared as text, while
 * answers of known rows are taken apart as a finding list followed by a code list. Two tests hold
 * expectations in the row order of vocabularyTable(), so adding or moving a row means editing
 * both.
 */
#include <gtest/gtest.h>

#include "prelude/nodes.hpp"
#include "programs/codec/codec.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "support/cases.hpp"

namespace programs::testing {
namespace {

using vocabulary::f_vocabulary_programs;

// The identifier must be a bare runtime text, made with Txt, while the block is a node, made with
// TM or S. Passing T("...") wraps the identifier as a node and leads to the "expected text" error
// checked below.
Value request(Value identifier, Value block) { return L({std::move(identifier), std::move(block)}); }
Value request(Value identifier, Value block, Value context) {
    return L({std::move(identifier), std::move(block), std::move(context)});
}

TEST(VocabularyDispatcher, TableListsTheEighteenIdentifiersInOrder) {
    const std::vector<std::string_view> expected = {
        "vocab/design/v0",        "vocab/measurement/v0",    "vocab/graphic/v0",
        "vocab/rich-document/v0", "vocab/spreadsheet/v0",    "vocab/animation/v0",
        "vocab/board-presentation/v0", "vocab/choreography/v0", "vocab/diagram/v0",
        "vocab/encyclopaedia/v0", "vocab/genealogy/v0",      "vocab/git-repository/v0",
        "vocab/information-model/v0", "vocab/presentation/v0", "vocab/ruleset/v0",
        "vocab/vocabulary/v0",    "vocab/sound/v0",          "vocab/ui/v0"};
    const auto& table = vocabulary::vocabularyTable();
    // Asserted, not expected, because the loop indexes `expected` by the table's size and would
    // run past its end if the table were longer.
    ASSERT_EQ(table.size(), expected.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].identifier, expected[i]) << i;
        // The design vocabulary's decided list comes from the dispatcher; others bring both routines.
        if (i > 0) {
            // Comparing the two null tests accepts a row with both routines or with neither; that
            // the entry is present is demanded separately in the test of wired rows.
            EXPECT_EQ(table[i].entry == nullptr, table[i].decided == nullptr) << table[i].identifier;
        }
    }
}

TEST(VocabularyDispatcher, MalformedRequestsStopWithTheRuntimesErrors) {
    // An empty map is an acceptable block, so the cases that use it fail because of their
    // identifier or context.
    const Value block = TM({});
    // The 17 annotation layers refused here and the 16 accepted in the next test together pin the
    // limit from both sides. The unknown identifier with a seq block shows that the block is
    // checked even when no program would read it.
    runCases({
        {"not a list", [] { return f_vocabulary_programs(Txt("vocab/ui/v0")); },
         "invalid argument: index requires list or bytes"},
        {"one item", [] { return f_vocabulary_programs(L({Txt("vocab/ui/v0")})); },
         "invalid argument: index out of bounds"},
        {"empty", [] { return f_vocabulary_programs(L({})); }, "invalid argument: index out of bounds"},
        {"identifier not a text", [&] { return f_vocabulary_programs(request(T("vocab/ui/v0"), block)); },
         "invalid argument: expected text"},
        {"lone surrogate", [&] { return f_vocabulary_programs(request(Value::textFromUtf16(u"\xD800"), block)); },
         "invalid argument: invalid Unicode scalar"},
        {"unknown identifier, seq block", [] { return f_vocabulary_programs(request(Txt("nothing"), S({}))); },
         "invalid argument: a block is a map"},
        {"17 layers", [] { return f_vocabulary_programs(request(Txt("vocab/ui/v0"), Layers(TM({}), 17))); },
         "invalid argument: a block is a map"},
        {"context the codec refuses", [&] { return f_vocabulary_programs(request(Txt("x"), block, L({Txt("odd")}))); },
         [] {
             try {
                 // The expected message is taken from the encoder itself, so this case follows its
                 // wording and only requires that the dispatcher passes the error on unchanged.
                 encoder::f_encode(L({Txt("odd")}));
             } catch (const ArgumentError& e) {
                 return std::string(e.what());
             }
             // Reached only if the encoder accepts the value; the case then fails, since no
             // dispatcher outcome reads like this.
             return std::string("encodes");
         }()},
    });
}

TEST(VocabularyDispatcher, IdentifiersWithoutAProgramAnswerTwoEmptyLists) {
    const Value block = TM({{"a", I(1)}});
    // The keys are deliberately not in sorted order, and the context must still be accepted.
    const Value context = TM({{"b", T("x")}, {"a", S({})}});
    // Near misses of real identifiers: one leading "@" is allowed, two are not, and letter case, a
    // trailing space and the version must match exactly.
    for (const char* identifier : {"", "@", "@@vocab/rich-document/v0", "Vocab/ui/v0", "vocab/ui/v0 ", "vocab/ui/v1",
                                   "nothing"}) {
        EXPECT_EQ(show(f_vocabulary_programs(request(Txt(identifier), block, context))), "[[],[]]") << identifier;
    }
    // Two items mean an empty context; items after the third are ignored.
    EXPECT_EQ(show(f_vocabulary_programs(request(Txt("x"), Layers(block, 16)))), "[[],[]]");
    EXPECT_EQ(show(f_vocabulary_programs(L({Txt("x"), block, context, Txt("ignored")}))), "[[],[]]");
}

TEST(VocabularyDispatcher, EveryWiredRowAnswersAFindingListAndACodeList) {
    // Every row has its entry; a fixed decided list has its size, an adjusted one (0 here) is not empty.
    const std::vector<std::pair<std::string_view, std::size_t>> decided = {
        {"vocab/design/v0", 1},           {"vocab/measurement/v0", 18}, {"vocab/graphic/v0", 14},
        {"vocab/rich-document/v0", 0},    {"vocab/spreadsheet/v0", 0},  {"vocab/animation/v0", 14},
        {"vocab/board-presentation/v0", 0}, {"vocab/choreography/v0", 0}, {"vocab/diagram/v0", 16},
        {"vocab/encyclopaedia/v0", 0},    {"vocab/genealogy/v0", 37},   {"vocab/git-repository/v0", 0},
        {"vocab/information-model/v0", 15}, {"vocab/presentation/v0", 14}, {"vocab/ruleset/v0", 18},
        {"vocab/vocabulary/v0", 11},      {"vocab/sound/v0", 12},       {"vocab/ui/v0", 22}};
    const auto& table = vocabulary::vocabularyTable();
    ASSERT_EQ(table.size(), decided.size());
    const Value block = TM({});
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        // Stops at the first row out of order, since its code count would otherwise be compared
        // with another vocabulary's.
        ASSERT_EQ(row.identifier, decided[i].first);
        EXPECT_NE(row.entry, nullptr) << row.identifier;
        // The bare and the "@" spelling must both reach the row.
        for (const std::string prefix : {"", "@"}) {
            const Value answer = f_vocabulary_programs(request(Txt(prefix + std::string(row.identifier)), block));
            ASSERT_TRUE(answer.isList()) << row.identifier;
            ASSERT_EQ(answer.items().size(), 2u) << row.identifier;
            EXPECT_TRUE(answer.items()[0].isList()) << row.identifier;
            ASSERT_TRUE(answer.items()[1].isList()) << row.identifier;
            const std::size_t codes = answer.items()[1].items().size();
            // For example, genealogy must answer exactly 37 codes, while spreadsheet, listed with
            // 0, passes with one code or more.
            if (decided[i].second > 0) EXPECT_EQ(codes, decided[i].second) << row.identifier;
            else EXPECT_GT(codes, 0u) << row.identifier;
        }
    }
}

}  // namespace
}  // namespace programs::testing
