// The document cell over real resolved notes.

#include <gtest/gtest.h>

#include <cmath>

#include "drawing/draw_fixture.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/document/document_cell.hpp"

namespace present::testing {
namespace {

// Builds the whole drawing with the fixture's look. Tests that want blocks drawn only as the
// layout reaches them call build themselves and pass Drawing::asLaidOut.
std::unique_ptr<DocumentFit> built(DocumentCell& cell) { return cell.build(scheme(), baseStyle()); }

TEST(DocumentCell, AHeadingIsDrawnLargerThanItsBody) {
    DocumentCell cell(resolve(note(R"(content [ { block :section, name [ "Plans" ], children [
        { block :paragraph, content [ "Some body text." ] } ] } ])")),
                      nullptr);
    auto fit = built(cell);
    // Sizes and offsets exist only after a layout. At 300 wide each of the two texts fits on one
    // line, so the height comparison below reflects the font sizes and not a difference in
    // wrapping.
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
    // Works on a copy, so that the cell without notes and the cell with them differ only in the
    // two entries pushed here.
    Observables withNote = plain;
    withNote.notes.push_back({"n1", "1", {paragraph("notes[0]", "a note")}});
    withNote.undecided.push_back({"the size"});
    DocumentCell noted(withNote, nullptr);
    auto drawn = built(noted);
    EXPECT_EQ(texts(*drawn), (std::vector<std::string>{"one", "two", "1", "a note", "not decided here: the size"}));
    // Counts the column's direct children, not its texts: three more texts ("1", "a note" and the
    // undecided line) come with two more children, so not every text is a child of its own.
    EXPECT_EQ(drawn->content()->children().size(), 5u);
}

TEST(DocumentCell, EachBuildDisposesThePreviousTaps) {
    std::vector<Destination> followed;
    Observables o = resolve(paragraphs({{"a", "one"}}));
    o.notes.push_back({"n1", "1", {paragraph("notes[0]", "a note")}});
    DocumentCell cell(o, [&](const Destination& d) { followed.push_back(d); });
    std::vector<TapTarget> earlier;
    // The fit dies at the end of each turn while the cell lives on. A recognizer therefore lasts
    // until the next build of the same cell, not until its drawing goes away.
    for (int i = 0; i < 5; ++i) {
        auto fit = built(cell);
        // The single tap belongs to the note's mark. The count staying at 1 shows that a build
        // replaces the list; if builds added to it, the fifth would find 5 entries.
        ASSERT_EQ(cell.recognizers().size(), 1u);
        // The shared pointer keeps a disposed recognizer alive after the cell has dropped it, so
        // that it can still be questioned and tapped below.
        earlier.push_back(cell.recognizers()[0]);
    }
    // Stops before the last element, the one recognizer that is still in use. Writing i + 1 <
    // size() instead of i < size() - 1 also avoids unsigned wrap-around on an empty list.
    for (std::size_t i = 0; i + 1 < earlier.size(); ++i) EXPECT_TRUE(earlier[i]->disposed());
    EXPECT_FALSE(earlier.back()->disposed());
    // A tap on a disposed recognizer must do nothing. The list is checked before the live one is
    // tapped, since afterwards a stray call could not be told from the expected one.
    earlier.front()->tap();
    EXPECT_TRUE(followed.empty());
    earlier.back()->tap();
    EXPECT_EQ(followed, (std::vector<Destination>{Destination(ToNoteAnchor{"n1"})}));
}

TEST(DocumentCell, ALongNoteIsCutAtTheCardAndTapsReachTheFollowCallback) {
    // The list is left open here; the loop appends its paragraphs and the closing bracket is added
    // where the note is resolved. The link comes first so that it lies inside the visible 150.
    std::string content = "content [ { block :paragraph, content [ { kind :link, to \"https://example.org/\", content [ \"site\" ] } ] }";
    for (int i = 0; i < 40; ++i) content += ", { block :paragraph, content [ \"line " + std::to_string(i) + "\" ] }";
    std::vector<Destination> followed;
    DocumentCell cell(resolve(note(content + " ]")), [&](const Destination& d) { followed.push_back(d); });
    auto fit = built(cell);
    // The 41 paragraphs need far more than 150, so the fit takes the largest height offered.
    EXPECT_EQ(fit->layout(BoxConstraints{0, 200, 0, 150}).height, 150);
    EXPECT_TRUE(fit->overflowing());
    const auto* link = textStarting(*fit, "site");
    ASSERT_NE(link, nullptr);
    // The link's offset is its top left corner; {2, 4} moves the point off the edge and into the
    // first letter. The null check comes before the same lookup is dereferenced.
    ASSERT_NE(fit->tapAt(offsetIn(*fit, *link) + Offset{2, 4}), nullptr);
    fit->tapAt(offsetIn(*fit, *link) + Offset{2, 4})->tap();
    EXPECT_EQ(followed, (std::vector<Destination>{Destination(ToUri{"https://example.org/"})}));
}


// Drawn as the layout reaches them, the blocks below the area are not drawn, and what the area
// shows (pixels, fade, overflow, taps, the whole height) is what drawing them all shows.
TEST(DocumentCell, BlocksDrawnAsLaidOutShowWhatTheWholeDrawingShows) {
    std::string content = "content [ { block :section, name [ \"Top\" ], children [ { block :paragraph, content [ "
                          "{ kind :link, to \"https://example.org/\", content [ \"site\" ] }, \" and more\" ] } ] }";
    for (int i = 0; i < 60; ++i) content += ", { block :paragraph, content [ \"line " + std::to_string(i) + " of the long note\" ] }";
    const Observables resolved = resolve(note(content + " ]"));
    Observables noted = resolved;
    noted.notes.push_back({"n1", "1", {paragraph("notes[0]", "a note")}});
    noted.undecided.push_back({"the size"});
    // Runs once without and once with notes and an undecided line, so that what follows the last
    // block is drawn on demand too.
    for (const Observables& o : {resolved, noted}) {
        DocumentCell wholeCell(o, nullptr);
        auto whole = wholeCell.build(scheme(), baseStyle());
        // The full height is measured rather than written down, because it depends on the fonts.
        // The areas below are placed around it.
        const double full = whole->dryLayout(BoxConstraints::tightWidth(220)).height;
        struct Area {
            const char* name;
            double height;
        };
        // Heights around the whole column's: overflowing by more or less than the fit's hundredth.
        const std::vector<Area> areas = {{"a card", 150},          {"one pixel", 1},
                                         {"just short", full - 0.5}, {"within a hundredth", full - 0.005},
                                         {"all of it", full},       {"taller", full + 40}};
        // The whole drawing is reused and laid out anew for each area, while the lazy cell is made
        // afresh, so that no area profits from blocks drawn for an earlier one.
        for (const Area& a : areas) {
            std::vector<Destination> followed;
            DocumentCell lazyCell(o, [&](const Destination& d) { followed.push_back(d); });
            auto lazy = lazyCell.build(scheme(), baseStyle(), {}, DocumentCell::Drawing::asLaidOut);
            const BoxConstraints area{220, 220, 0, a.height};
            const QSize pixels(240, static_cast<int>(std::ceil(a.height)) + 10);
            EXPECT_TRUE(paintOf(*lazy, area, pixels, 1.5) == paintOf(*whole, area, pixels, 1.5)) << a.name;
            EXPECT_EQ(lazy->overflowing(), whole->overflowing()) << a.name;
            EXPECT_EQ(lazy->size(), whole->size()) << a.name;
            if (a.height == 150) {
                // Only this area is sure to leave many blocks undrawn; at the heights close to the
                // full one both drawings may hold the same children.
                EXPECT_LT(lazy->content()->children().size(), whole->content()->children().size());
                const auto* link = textStarting(*lazy, "site");
                ASSERT_NE(link, nullptr);
                ASSERT_NE(lazy->tapAt(offsetIn(*lazy, *link) + Offset{2, 4}), nullptr);
                lazy->tapAt(offsetIn(*lazy, *link) + Offset{2, 4})->tap();
                EXPECT_EQ(followed, (std::vector<Destination>{Destination(ToUri{"https://example.org/"})}));
                // A taller area later draws the blocks it reaches, as the whole drawing does.
                const BoxConstraints taller{220, 220, 0, full / 2};
                const QSize more(240, static_cast<int>(full / 2) + 10);
                EXPECT_TRUE(paintOf(*lazy, taller, more) == paintOf(*whole, taller, more));
                // The whole height needs every block.
                EXPECT_EQ(lazy->dryLayout(BoxConstraints::tightWidth(220)).height, full);
                // Compared after the full measure, which has made the lazy drawing reach its last
                // block.
                EXPECT_EQ(texts(*lazy), texts(*whole));
            }
        }
    }
}


// A cell that lets go of what it has not drawn resolves again only when a larger area needs more,
// and draws what the whole drawing draws.
TEST(DocumentCell, WhatIsNotDrawnIsLetGoOfAndResolvedAgainWhenNeeded) {
    std::string content = "content [ { block :paragraph, content [ \"first\", { kind :text, text \" bold\", format { weight 700 } } ] }";
    for (int i = 0; i < 60; ++i) content += ", { block :paragraph, content [ \"line " + std::to_string(i) + " of the long note\" ] }";
    const Value document = note(content + " ]");
    const Observables resolved = resolve(document);
    DocumentCell wholeCell(resolved, nullptr);
    auto whole = wholeCell.build(scheme(), baseStyle());
    int resolutions = 0;
    DocumentCell cell(resolved, nullptr);
    // Set before the build, since the content tree is expected to be gone as soon as build
    // returns. The callback resolves the same document, so later blocks must match those of the
    // whole drawing, and it counts how often it is asked.
    cell.letGoOfWhatIsNotDrawn([&] {
        ++resolutions;
        return present::resolve(document);
    });
    auto fit = cell.build(scheme(), baseStyle(), {}, DocumentCell::Drawing::asLaidOut);
    EXPECT_TRUE(Node::items(cell.observables().contentTree).empty());
    const double full = whole->dryLayout(BoxConstraints::tightWidth(220)).height;
    // Drawn twice as far as the area reaches: a taller area within that needs no resolution.
    ASSERT_GT(full, 1000);
    const std::vector<double> heights = {150, 120, 290, full / 3, full + 10};
    // Running totals, not counts per step. The area of 150 draws up to about 300, which covers 120
    // and 290. full / 3 is above 333 and resolves once, drawing to about two thirds of the whole;
    // full + 10 passes that and resolves a second time.
    const std::vector<int> resolved_after = {0, 0, 0, 1, 2};
    // One fit goes through all the heights in this order, as each count depends on how far the
    // earlier areas have drawn.
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const BoxConstraints area{220, 220, 0, heights[i]};
        const QSize pixels(240, static_cast<int>(heights[i]) + 10);
        EXPECT_TRUE(paintOf(*fit, area, pixels) == paintOf(*whole, area, pixels)) << heights[i];
        EXPECT_EQ(fit->overflowing(), whole->overflowing()) << heights[i];
        EXPECT_EQ(resolutions, resolved_after[i]) << heights[i];
    }
    EXPECT_EQ(fit->dryLayout(BoxConstraints::tightWidth(220)).height, full);
    EXPECT_EQ(texts(*fit), texts(*whole));
}

}  // namespace
}  // namespace present::testing
