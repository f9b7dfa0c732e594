// The references group with its views proven empty by one walk of the document's nodes, against
// the group with its views built, on generated notes, written notes and damaged copies of both.

#include <string>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "generated_notes.hpp"
#include "plain_paragraph_notes.hpp"
#include "programs/prelude/prelude.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/checks/shared_records.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::outcome;

// The tables the group reads, shaped as the built-in contract's, with one kind left unlisted; and
// fewer kinds without the short forms.
constexpr const char* kTables = R"({ tables {
  blocks [ { block :paragraph }, { block :figure }, { block :list }, { block :list-item }, { block :table },
           { block :table-row }, { block :table-cell }, { block :table-header }, { block :section }, { block :group },
           { block :definition }, { block :include }, { block :contents }, { block :form } ]
  run-keys [ { key :kind, rule { enum [ :text ] } }, { key :kind, rule { enum [ :link, :reference ] } },
             { key :kind, rule { enum [ :image, :ruby, :cite, :note, :field ] } }, { key :style, rule { ref "reference" } } ]
  block-contract [ { block :list, plain :list-item }, { block :table-row, plain :table-cell }, { block :paragraph, plain :none } ]
  derived-destinations [ { destination :page-number, legal-in :running } ]
  admissible-controls [ { role :button, admitted :yes } ] } })";
constexpr const char* kNoShortForms = R"({ tables {
  blocks [ { block :paragraph }, { block :list }, { block :table-row }, { block :group }, { block :form } ]
  run-keys [ { key :kind, rule { enum [ :text, :link, :reference, :cite ] } } ] } })";

bool viewsProvenEmpty(const Value& document, const Value& args) {
    references::Run run;
    run.document = prelude::f_pg_unwrap(document);
    run.argumentMap = args;
    return references::plainViews(run) && run.states.empty() && run.liveRuns.empty();
}

void expectSameAnswers(const Value& document, const Value& args, const std::string& label) {
    EXPECT_EQ(outcome([&] { return references::groupFindings(document, args, true); }),
              outcome([&] { return references::groupFindings(document, args, false); }))
        << label;
}

TEST(ReferencesViews, GeneratedAndDamagedNotesAnswerAsWithTheViewsBuilt) {
    const Value tables[] = {doc(kTables), doc(kNoShortForms)};
    int plain = 0, found = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const Value document = doc(testing::Notes(seed).note());
        const Value& args = tables[seed % 2];
        const std::string label = "note " + std::to_string(seed);
        expectSameAnswers(document, args, label);
        if (viewsProvenEmpty(document, args)) ++plain;
        if (!references::groupFindings(document, args, false).items().empty()) ++found;
        testing::eachDamaged(document, seed, 6, [&](const Value& damaged, std::size_t at) {
            expectSameAnswers(damaged, args, label + " damaged at " + std::to_string(at));
        });
    }
    // The cases reach both ways and findings of the steps the walk stands for.
    EXPECT_GT(plain, 50);
    EXPECT_LT(plain, 280);
    EXPECT_GT(found, 30);
}

// Written notes: each finding of the block, run and form steps leaves the walk; plain notes stay.
TEST(ReferencesViews, PlainParagraphsAmongOtherBlocksAnswerAsWithTheViewsBuilt) {
    const Value tables[] = {doc(kTables), doc(kNoShortForms)};
    int found = 0;
    for (const std::string& note : testing::plainParagraphNotes(1613, 200)) {
        const Value document = doc(note);
        // As inside a whole check, where the plain paragraphs are read once for every group.
        const detail::SharedRecords shared(document);
        for (const Value& args : tables) {
            expectSameAnswers(document, args, note);
            if (!references::groupFindings(document, args, false).items().empty()) ++found;
        }
    }
    EXPECT_GT(found, 50);
}

TEST(ReferencesViews, WrittenNotesAnswerAsWithTheViewsBuilt) {
    const Value args = doc(kTables);
    const struct {
        const char* note;
        bool plain;
    } cases[] = {
        {R"({ content [ @a { block :paragraph, content [ "x", @r { kind :text, text "y" }, { text "z" } ] },
                        { block :list, children [ "one", [ "two", { kind :ruby, base [ "b" ], reading [ "r" ] } ] ] } ] })", true},
        {R"({ content [ { block :unlisted, content [ { kind :reference, to -> @none } ] } ] })", true},
        {R"({ content [ { block :paragraph, content [ { kind :link, to "https://example.org", content [ "x" ] },
                        { kind :note, to external "n" } ] } ] })", true},
        {R"({ content [ { block :paragraph, content [ { kind :link, content [ "no destination" ] } ] } ] })", false},
        // Internal destinations and citations that resolve stay; any that does not leaves.
        {R"({ bibliography { smith { } }, content [ @a { block :figure }, { block :paragraph, content [
               { kind :reference, to -> @a }, @r { kind :text }, { kind :link, to -> @r, content [ ] },
               { kind :cite, to -> @bibliography.smith }, { kind :cite, to -> @smith } ] } ] })", true},
        {R"({ content [ @u { block :unlisted }, { block :paragraph, content [ { kind :reference, to -> @u } ] } ] })", false},
        {R"({ content [ { block :paragraph, content [ { kind :reference, to -> @page-number } ] } ] })", false},
        {R"({ content [ { block :paragraph, content [ { kind :cite, to -> @nobody } ] } ] })", false},
        {R"({ content [ { block :paragraph, content [ { kind :link, to -> @a.b }, { kind :link, to -> @other/doc } ] } ] })", false},
        {R"({ content [ { block :paragraph, content [ { kind :reference, to -> @none } ] } ] })", false},
        {R"({ content [ { block :list, children [ [ { kind :link, to -> @none } ] ] } ] })", false},
        {R"({ content [ { block :paragraph, lines [ [ { kind :text, external true } ] ] } ] })", false},
        {R"({ content [ { block :paragraph, content [ { kind :field, field -> @controls.c } ] } ] })", false},
        {R"({ content [ { block :group, children [ { block :paragraph, only-when :nothing } ] } ] })", false},
        {R"({ content [ { block :contents, of -> @none }, { block :include, of-document -> @lib } ] })", false},
        {R"({ content [ { block :form } ] })", false},
        {R"({ notes { a { children [ { block :paragraph, content [ { kind :reference, to -> @none } ] } ] } }, content [ ] })", false},
    };
    for (const auto& c : cases) {
        expectSameAnswers(doc(c.note), args, c.note);
        EXPECT_EQ(viewsProvenEmpty(doc(c.note), args), c.plain) << c.note;
    }
}

// The fuzz targets' seed notes, whole and damaged, under both tables.
TEST(ReferencesViews, CorpusNotesAnswerAsWithTheViewsBuilt) {
    const std::vector<Value> notes = testing::corpusNotes();
    ASSERT_GT(notes.size(), 20u);
    unsigned seed = 0;
    int plain = 0;
    for (const Value& note : notes) {
        for (const Value& args : {doc(kTables), doc(kNoShortForms)}) {
            if (viewsProvenEmpty(note, args)) ++plain;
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
