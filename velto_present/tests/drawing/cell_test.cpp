// The document cell over real resolved notes.

#include <gtest/gtest.h>

#include "drawing/draw_fixture.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/document/document_cell.hpp"

namespace present::testing {
namespace {

std::unique_ptr<DocumentFit> built(DocumentCell& cell) { return cell.build(scheme(), baseStyle()); }

TEST(DocumentCell, AHeadingIsDrawnLargerThanItsBody) {
    DocumentCell cell(resolve(note(R"(content [ { block :section, name [ "Plans" ], children [
        { block :paragraph, content [ "Some body text." ] } ] } ])")),
                      nullptr);
    auto fit = built(cell);
    fit->layout(BoxConstraints::tightWidth(300));
    const auto* heading = textStarting(*fit, "Plans");
    const auto* body = textStarting(*fit, "Some body");
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_GT(heading->largestFontSize(), body->largestFontSize());
    EXPECT_GT(heading->size().height, body->size().height);
    EXPECT_LT(offsetIn(*fit, *heading).y, offsetIn(*fit, *body).y);
    EXPECT_EQ(fit->fade(), 28);
}

TEST(DocumentCell, NotesAndFactsOnlyWhenThereAreAny) {
    Observables plain = resolve(paragraphs({{"a", "one"}, {"b", "two"}}));
    ASSERT_TRUE(plain.notes.empty());
    DocumentCell cell(plain, nullptr);
    auto fit = built(cell);
    EXPECT_EQ(texts(*fit), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(fit->content()->children().size(), 3u);  // two blocks and their gap
    Observables withNote = plain;
    withNote.notes.push_back({"n1", "1", {paragraph("notes[0]", "a note")}});
    withNote.undecided.push_back({"the size"});
    DocumentCell noted(withNote, nullptr);
    auto drawn = built(noted);
    EXPECT_EQ(texts(*drawn), (std::vector<std::string>{"one", "two", "1", "a note", "not decided here: the size"}));
    EXPECT_EQ(drawn->content()->children().size(), 5u);
}

TEST(DocumentCell, EachBuildDisposesThePreviousTaps) {
    std::vector<Destination> followed;
    Observables o = resolve(paragraphs({{"a", "one"}}));
    o.notes.push_back({"n1", "1", {paragraph("notes[0]", "a note")}});
    DocumentCell cell(o, [&](const Destination& d) { followed.push_back(d); });
    std::vector<TapTarget> earlier;
    for (int i = 0; i < 5; ++i) {
        auto fit = built(cell);
        ASSERT_EQ(cell.recognizers().size(), 1u);
        earlier.push_back(cell.recognizers()[0]);
    }
    for (std::size_t i = 0; i + 1 < earlier.size(); ++i) EXPECT_TRUE(earlier[i]->disposed());
    EXPECT_FALSE(earlier.back()->disposed());
    earlier.front()->tap();
    EXPECT_TRUE(followed.empty());
    earlier.back()->tap();
    EXPECT_EQ(followed, (std::vector<Destination>{Destination(ToNoteAnchor{"n1"})}));
}

TEST(DocumentCell, ALongNoteIsCutAtTheCardAndTapsReachTheFollowCallback) {
    std::string content = "content [ { block :paragraph, content [ { kind :link, to \"https://example.org/\", content [ \"site\" ] } ] }";
    for (int i = 0; i < 40; ++i) content += ", { block :paragraph, content [ \"line " + std::to_string(i) + "\" ] }";
    std::vector<Destination> followed;
    DocumentCell cell(resolve(note(content + " ]")), [&](const Destination& d) { followed.push_back(d); });
    auto fit = built(cell);
    EXPECT_EQ(fit->layout(BoxConstraints{0, 200, 0, 150}).height, 150);
    EXPECT_TRUE(fit->overflowing());
    const auto* link = textStarting(*fit, "site");
    ASSERT_NE(link, nullptr);
    ASSERT_NE(fit->tapAt(offsetIn(*fit, *link) + Offset{2, 4}), nullptr);
    fit->tapAt(offsetIn(*fit, *link) + Offset{2, 4})->tap();
    EXPECT_EQ(followed, (std::vector<Destination>{Destination(ToUri{"https://example.org/"})}));
}

}  // namespace
}  // namespace present::testing
