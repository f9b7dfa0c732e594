// Taps on the document area outside the fields: level with a box the caret goes to the row's
// nearest field, in the band above or below a box into the gap (a new paragraph for a touch),
// and below the column to the document's end.

#include <gtest/gtest.h>

#include "editor/background_taps.hpp"
#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

std::string cell(const std::string& text) { return R"({ block :table-cell, children [ )" + para(text) + " ] }"; }

std::string row(const std::string& a, const std::string& b) {
    return R"({ block :table-row, children [ )" + cell(a) + ", " + cell(b) + " ] }";
}

Path cellPath(std::int64_t table, std::int64_t rowIndex, std::int64_t column) {
    return {std::string("content"), table,  std::string("children"), rowIndex,
            std::string("children"), column, std::string("children"), std::int64_t{0}};
}

// intro | code | a table of 2 x 2 | a table of 1 x 2, laid out top to bottom:
//   intro    y   0..20   x 0..200
//   code     y  50..70   x 20..220
//   table 1  y 100..120 and 122..142, cells at x 40..140 and 150..250
//   table 2  y 162..182, cells likewise
struct Page {
    EditorHarness harness;
    DocumentEditorState state;
    GeometryDouble geometry;
    static constexpr double kHeight = 182;

    Page()
        : state(harness.config(doc(para("intro") + R"(, { block :code, lines [ "code" ] }, )" +
                                   R"({ block :table, name [ "" ], children [ )" + row("a1", "b1") + ", " + row("a2", "b2") +
                                   R"( ] }, { block :table, name [ "" ], children [ )" + row("c1", "d1") + " ] }"))),
          geometry(state) {
        geometry.place(state.field({"content", 0}, "content"), 0, 0, 200);
        geometry.place(state.field({"content", 1}, "lines"), 20, 50, 200);
        for (std::int64_t r = 0; r < 2; ++r) {
            for (std::int64_t c = 0; c < 2; ++c) {
                geometry.place(state.field(cellPath(2, r, c), "content"), 40 + 110.0 * double(c), 100 + 22.0 * double(r), 100);
            }
        }
        for (std::int64_t c = 0; c < 2; ++c) geometry.place(state.field(cellPath(3, 0, c), "content"), 40 + 110.0 * double(c), 162, 100);
    }

    /// What the tap did: the gap entered, the caret asked for, or nothing.
    std::string outcome() const {
        if (const auto& gap = state.gap()) {
            return "gap " + std::to_string(gap->index) + (gap->after ? " after" : " before");
        }
        if (const auto& caret = state.pendingCaret()) return "caret " + caret->field + " @" + std::to_string(caret->extent);
        return "nothing";
    }
    std::size_t blocks() const { return Node::items(*Node::member(state.document(), "content")).size(); }
};

std::string caretIn(const Path& path, const std::string& key, std::size_t offset) {
    return "caret " + DocumentEditorState::_idOf(path, key) + " @" + std::to_string(offset);
}

TEST(BackgroundTaps, WhereATapLands) {
    struct Case {
        const char* name;
        EditorPoint at;
        bool touch;
        std::optional<double> column;  // the column's height, none while not laid out
        std::string outcome;
        std::size_t blocks;  // content blocks after the tap
    };
    const std::vector<Case> cases = {
        {"left of a table level with a row: the end of the row's leftmost cell", {10, 110}, false, Page::kHeight,
         caretIn(cellPath(2, 0, 0), "content", 2), 4},
        {"right of a table level with its second row: the row's right cell", {300, 130}, false, Page::kHeight,
         caretIn(cellPath(2, 1, 1), "content", 2), 4},
        {"between two rows, within a pixel of both: the first", {10, 121}, false, Page::kHeight,
         caretIn(cellPath(2, 0, 0), "content", 2), 4},
        {"beside a code block: its end", {5, 60}, true, Page::kHeight, caretIn({"content", 1}, "lines", 4), 4},
        {"a click 10 below a table with a table 20 below: the gap between", {90, 152}, false, Page::kHeight, "gap 3 after", 4},
        {"a touch there opens a paragraph between them", {90, 152}, true, Page::kHeight,
         caretIn({"content", 3}, "content", 0), 5},
        {"a click 10 above a table, below a code block: the gap after the code block, met first", {90, 90}, false,
         Page::kHeight, "gap 2 after", 4},
        {"a click 10 above the code block, below the paragraph: the gap before it", {90, 40}, false, Page::kHeight,
         "gap 1 before", 4},
        {"a touch there opens a paragraph before the code block", {90, 40}, true, Page::kHeight,
         caretIn({"content", 1}, "content", 0), 5},
        {"20 below the last table, within its band: the gap after it", {90, 202}, false, Page::kHeight, "gap 4 after", 4},
        {"30 below the last table, past the band and the column: a paragraph at the end", {90, 212}, false, Page::kHeight,
         caretIn({"content", 4}, "content", 0), 5},
        {"in the side margin level with a paragraph: nothing", {300, 10}, false, Page::kHeight, "nothing", 4},
        {"the same with no laid-out column: the document's end", {300, 10}, false, std::nullopt,
         caretIn({"content", 4}, "content", 0), 5},
    };
    for (const Case& c : cases) {
        Page page;
        _pressedBelow(page.state, c.at, c.at.y, c.column, c.touch);
        EXPECT_EQ(page.outcome(), c.outcome) << c.name;
        EXPECT_EQ(page.blocks(), c.blocks) << c.name;
    }
}

TEST(BackgroundTaps, BelowAParagraphTheCaretGoesToItsEnd) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(para("one") + ", " + para("last words"))));
    GeometryDouble geometry(state);
    geometry.place(state.field({"content", 0}, "content"), 0, 0);
    geometry.place(state.field({"content", 1}, "content"), 0, 30);
    EXPECT_FALSE(_pressedBeside(state, {10, 200}, false));
    _pressedBelow(state, {10, 200}, 200, 50, false);
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{10, 10, DocumentEditorState::_idOf({"content", 1}, "content")}));
}

TEST(BackgroundTaps, ABoxWithNoLaidOutFieldIsPassedOver) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :table, name [ "" ], children [ )" + row("a", "b") + " ] }, " +
                                                 R"({ block :quotation, source [ "" ], children [ )" + para("q") + " ] }")));
    GeometryDouble geometry(state);
    // Only the quotation is laid out; the table's cells have fields but no boxes.
    state.field(cellPath(0, 0, 0), "content");
    geometry.place(state.field({"content", 1, "children", 0}, "content"), 20, 100, 100);
    EXPECT_FALSE(_pressedBeside(state, {5, 40}, false));
    EXPECT_TRUE(_pressedBeside(state, {5, 110}, false));
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{1, 1, DocumentEditorState::_idOf({"content", 1, "children", 0}, "content")}));
    // Above the quotation with no block before it laid out: only its band of 24 counts.
    state.takePendingCaret();
    EXPECT_FALSE(_pressedBeside(state, {5, 70}, false));
    EXPECT_TRUE(_pressedBeside(state, {5, 80}, false));
    EXPECT_EQ(state.gap(), (GapCaret{false, 1, {"content"}}));
}

TEST(BackgroundTaps, ARowReachesOnePixelBeyondItsField) {
    struct Case {
        const char* name;
        double y;
        bool taken;
    };
    // Two rows of one table, 100..120 and 124..144: level with the table but between the rows,
    // only a pixel of slack counts.
    const std::vector<Case> cases = {
        {"a pixel below the first row", 121, true},
        {"two pixels below it, two above the second", 122, false},
        {"a pixel above the second row", 123, true},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(R"({ block :table, name [ "" ], children [ )" + row("a1", "b1") + ", " +
                                                     row("a2", "b2") + " ] }")));
        GeometryDouble geometry(state);
        geometry.place(state.field(cellPath(0, 0, 0), "content"), 40, 100, 100);
        geometry.place(state.field(cellPath(0, 1, 0), "content"), 40, 124, 100);
        EXPECT_EQ(_pressedBeside(state, {10, c.y}, false), c.taken) << c.name;
        EXPECT_EQ(state.pendingCaret().has_value(), c.taken) << c.name;
    }
}

}  // namespace
}  // namespace present::testing
