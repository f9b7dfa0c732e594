// The refusal check's walk on the document's own nodes against the full resolution and walk, on
// generated notes, written notes and damaged copies of both.

#include <string>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "generated_notes.hpp"
#include "plain_paragraph_notes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/resolution_internal.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::outcome;

// The resolution tables of the built-in contract, and one that reads no short forms.
constexpr const char* kTables = R"({ tables {
  block-contract [ { block :list, plain :list-item }, { block :table-row, plain :table-cell }, { block :paragraph, plain :none } ]
  block-keys [ { key :content, requirement :conditional, applies-to [ :list-item, :table-cell, :table-header, :definition ] } ]
  derived-destinations [ { destination :page-number } ] } })";
constexpr const char* kNoShortForms = R"({ tables { derived-destinations [ { destination :page-number } ] } })";

// Whether the walk on the document's nodes answers for this document (rather than the full walk).
bool walkedPlainly(const Value& document, const Value& args) {
    const Value context = f_rr_context(document, args, f_rr_selected(document));
    const Value content = prelude::f_pg_get(document, "content");
    return prelude::hasKind(content, "seq") && detail::walkUnresolved(content.items()[1], context);
}

void expectSameAnswers(const Value& document, const Value& args, const std::string& label) {
    EXPECT_EQ(outcome([&] { return f_rr_refusals(document, args); }),
              outcome([&] { return detail::refusalsByTheFullWalk(document, args); }))
        << label;
}

TEST(PlainRefusalWalk, GeneratedAndDamagedNotesAnswerAsTheFullWalk) {
    const Value tables[] = {doc(kTables), doc(kNoShortForms)};
    int plain = 0, refused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const Value document = doc(testing::Notes(seed).note());
        const Value& args = tables[seed % 2];
        const std::string label = "note " + std::to_string(seed);
        expectSameAnswers(document, args, label);
        if (walkedPlainly(document, args)) ++plain;
        if (!f_rr_refusals(document, args).items().empty()) ++refused;
        testing::eachDamaged(document, seed, 6, [&](const Value& damaged, std::size_t at) {
            expectSameAnswers(damaged, args, label + " damaged at " + std::to_string(at));
        });
    }
    // The cases reach both walks and the findings they give.
    EXPECT_GT(plain, 100);
    EXPECT_LT(plain, 290);
    EXPECT_GT(refused, 50);
}

// Written notes: each case the full walk answers with findings the walk on the nodes must repeat
// (or leaves to the full walk).
TEST(PlainRefusalWalk, PlainParagraphsAmongOtherBlocksAnswerAsTheFullWalk) {
    const Value tables[] = {doc(kTables), doc(kNoShortForms)};
    int refused = 0;
    for (const std::string& note : testing::plainParagraphNotes(1612, 200)) {
        const Value document = doc(note);
        // As inside a whole check, where the plain paragraphs are read once for every group.
        const detail::SharedRecords shared(document);
        for (const Value& args : tables) {
            expectSameAnswers(document, args, note);
            if (!f_rr_refusals(document, args).items().empty()) ++refused;
        }
    }
    EXPECT_GT(refused, 50);
}

TEST(PlainRefusalWalk, WrittenNotesAnswerAsTheFullWalk) {
    const Value args = doc(kTables);
    const char* notes[] = {
        // Destinations the last of which decides, numbered and not, from blocks and runs.
        R"({ content [ @a { block :figure }, @a { block :paragraph, content [ { kind :reference, to -> @a } ] } ] })",
        R"({ content [ @a { block :paragraph }, @a { block :table, children [ ] }, { block :paragraph, content [ { kind :reference, to -> @a } ] } ] })",
        // A numbered list's items, a section's numbering inherited by its children.
        R"({ content [ { block :list, numbering -> @numbering.n, children [ @li { block :list-item, content [ { kind :reference, to -> @li } ] }, "x" ] },
                       { block :section, numbering -> @numbering.n, children [ @s { block :section, content [ { kind :reference, to -> @s } ] } ] } ] })",
        // Short forms: a holder's content and plain children reached under children.0.
        R"({ content [ { block :list, children [ [ { kind :reference, to -> @gone } ], { block :list-item, content [ { kind :reference, to -> @gone2 } ] } ] },
                       { block :table-row, children [ [ "a", { kind :reference, to -> @gone3 } ] ] } ] })",
        // Runs nested in links, images and rubies; an identified run registered after its own runs.
        R"({ content [ { block :paragraph, content [ @r { kind :link, content [ { kind :reference, to -> @r } ] },
                       { kind :ruby, base [ @b { kind :text } ], reading [ { kind :reference, to -> @b } ] },
                       { kind :image, name [ { kind :reference, to -> @none } ] } ] } ] })",
        // Blocks in :instead register nothing; :lines are walked.
        R"({ content [ { block :paragraph, instead [ @h { block :figure } ], lines [ [ { kind :reference, to -> @h } ] ] } ] })",
        // Blocks a condition drops, and the places of those after them.
        R"({ variants { print { default true } }, content [ { block :paragraph, only-when :screen, content [ { kind :reference, to -> @x } ] },
             @k { block :paragraph, only-when [ -> @variants.print, :screen ], content [ { kind :reference, to -> @k } ] },
             { block :list, children [ { block :list-item, only-when "screen" }, [ { kind :reference, to -> @y } ] ] } ] })",
        // A block outside the walk's reach: a derived use, an include.
        R"({ derived { box { body [ @d { block :figure } ] } }, content [ { block -> @derived.box }, { block :paragraph, content [ { kind :reference, to -> @d } ] } ] })",
        R"({ content [ { block :group, children [ { block :include, of-document -> @lib, fragment -> @f } ] } ] })",
    };
    for (const char* note : notes) expectSameAnswers(doc(note), args, note);
    // The first seven stay within the walk on the nodes, the last two leave it.
    for (std::size_t i = 0; i < std::size(notes); ++i) EXPECT_EQ(walkedPlainly(doc(notes[i]), args), i < 7) << notes[i];
}

// The fuzz targets' seed notes, whole and damaged, under both tables.
TEST(PlainRefusalWalk, CorpusNotesAnswerAsTheFullWalk) {
    const std::vector<Value> notes = testing::corpusNotes();
    ASSERT_GT(notes.size(), 20u);
    unsigned seed = 0;
    int plain = 0;
    for (const Value& note : notes) {
        for (const Value& args : {doc(kTables), doc(kNoShortForms)}) {
            if (walkedPlainly(note, args)) ++plain;
            const std::string label = "seed note " + std::to_string(seed);
            expectSameAnswers(note, args, label);
            testing::eachDamaged(note, ++seed, 20, [&](const Value& damaged, std::size_t at) {
                expectSameAnswers(damaged, args, label + " damaged at " + std::to_string(at));
            });
        }
    }
    // Some of them the walk on the nodes answers, some the full one.
    EXPECT_GT(plain, 4);
    EXPECT_LT(plain, static_cast<int>(2 * notes.size()));
}

}  // namespace
}  // namespace programs::rich_document
