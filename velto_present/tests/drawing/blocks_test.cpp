// The block drawing: each kind of block, gaps, fills, indents, marks, tables, figures, contents,
// the notes section, undecided facts and refusals, as layout assertions on the drawn boxes.

#include <gtest/gtest.h>

#include "drawing/draw_fixture.hpp"
#include "drawing/fixed_box.hpp"
#include "drawing/ink.hpp"
#include "drawing/text_log.hpp"
#include "velto_present/document/grid.hpp"
#include "velto_present/picture/picture_cell.hpp"

namespace present::testing {
namespace {

// Draws small documents built from literal nodes and checks the resulting box trees: their texts,
// offsets, styles, tap targets and, where geometry alone is not enough, painted pixels. A test
// usually makes a Drawing, optionally with a table of format rows keyed by path, asks its
// BlockDraw for a block, lays the box out at the shared width and then searches the tree by box
// type or text. Layout has to come before sizes, offsets and hit tests are read. Expected lengths
// are mostly multiples of the drawing's em, so they do not depend on one font size.
constexpr double kWidth = 400;

// The column takes ownership of the boxes, so pointers found in it are valid only while the column
// lives.
BoxPtr columnOf(std::vector<BoxPtr> children) { return std::make_unique<ColumnBox>(std::move(children)); }

// Draws a separate copy of the block through the same Drawing, so format rows for its path count
// towards the height as well.
double heightOf(const Value& block, Drawing& d) {
    BoxPtr b = d.draw->block(block);
    return b->layout(BoxConstraints::tightWidth(kWidth)).height;
}

// The spaces do not add up: 2 em after and 0.5 em before give 2, not 2.5, and 0.2 with 0.3 gives
// the block gap of 0.6.
TEST(BlockDraw, GapsAreTheLargestOfTheBlockGapAndTheRowsSpaces) {
    struct Case {
        const char* name;
        std::optional<double> after;   // ems on the first paragraph's row
        std::optional<double> before;  // ems on the second's
        double gap;                    // ems
    };
    const Case cases[] = {
        {"neither", std::nullopt, std::nullopt, 0.6},
        {"after 2, before 0.5", 2, 0.5, 2},
        {"before 1", std::nullopt, 1, 1},
        {"smaller than the block gap", 0.2, 0.3, 0.6},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, Value>> rows;
        // A row is added only for a space the case gives, so "not said" is tested as a missing row
        // and not as zero. An em is 152400 emu here, so 2 em is written as 304800.
        if (c.after) rows.emplace_back("content[0]", Node::map({{"space-after", emu(std::int64_t(*c.after * 152400))}}));
        if (c.before) rows.emplace_back("content[1]", Node::map({{"space-before", emu(std::int64_t(*c.before * 152400))}}));
        Drawing d(Node::map(rows));
        const double one = heightOf(paragraph("content[0]", "first"), d);
        auto column = columnOf(d.draw->blocks({paragraph("content[0]", "first"), paragraph("content[1]", "second")}));
        column->layout(BoxConstraints::tightWidth(kWidth));
        // The three children are the paragraph, the gap and the second paragraph. Indexing child 2
        // depends on it.
        ASSERT_EQ(column->children().size(), 3u) << c.name;
        // The second paragraph's top less the height of the first leaves just the gap.
        EXPECT_NEAR(column->child(2)->offset().y - one, c.gap * d.em(), 1e-6) << c.name;
    }
}

TEST(BlockDraw, NoGapFollowsABlockWithoutAPath) {
    Drawing d;
    // The node has no "at" entry, which is what makes it pathless.
    const Value pathless = node({{"node", "paragraph"}, {"content", PlainList{textRun("x", "no path")}}});
    const auto drawn = d.draw->blocks({pathless, paragraph("content[1]", "b"), paragraph("content[2]", "c")});
    ASSERT_EQ(drawn.size(), 4u);  // a, b, gap, c
    // Index 2 is the spacer between b and c, so none stands between the pathless block and b.
    EXPECT_EQ(all<SpacerBox>(*drawn[2]).size(), 1u);
}

TEST(BlockDraw, AKindNotDrawnIsRefusedAndItsNeighboursStillDrawn) {
    Drawing d;
    // A kind the drawing does not know. Its notice takes the block's place in the column, so the
    // order of the texts shows that both neighbours survive.
    const Value poem = node({{"node", "poem"}, {"at", "content[1]"}});
    auto column = columnOf(d.draw->blocks({paragraph("content[0]", "before"), poem, paragraph("content[2]", "after")}));
    EXPECT_EQ(texts(*column), (std::vector<std::string>{"before", "cannot draw :poem", "after"}));
    const auto* notice = textStarting(*column, "cannot draw");
    EXPECT_EQ(notice->spans()[0].style.colour, d.look.danger);
    EXPECT_NEAR(*notice->spans()[0].style.fontSize, 0.85 * d.em(), 1e-9);
    const auto frames = all<DecoratedBox>(*column);
    // A single frame in the whole column means that only the notice is boxed, not the paragraphs
    // around it.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->decoration().border, d.look.danger);
    EXPECT_NEAR(frames[0]->decoration().radius, 0.2 * d.em(), 1e-9);
}

// Whether a fill shows depends on the kind as well as the row: code is filled without a row saying
// so, while form and caption stay unfilled even when their row says red.
TEST(BlockDraw, FillsAndIndents) {
    struct Case {
        const char* kind;
        bool rowFill;
        bool filled;
    };
    const Case cases[] = {
        {"paragraph", true, true}, {"paragraph", false, false}, {"code", false, true},
        {"quotation", true, true}, {"group", true, true},       {"form", true, false},
        {"caption", true, false},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, Value>> row;
        row.reserve(3);
        // The two indents differ, 1 em and 2 em, so swapped sides would be noticed.
        row.emplace_back("indent-start", emu(152400));
        row.emplace_back("indent-end", emu(2 * 152400));
        if (c.rowFill) row.emplace_back("fill", pn::text("#ff0000"));
        // The table's commonest fill is not said by a row: two other rows make green the commonest.
        const Value green = Node::map({{"fill", pn::text("#00ff00")}});
        // Rows 8 and 9 belong to no drawn block. They only make green outnumber the red of
        // content[0], two to one.
        Drawing d(Node::map({{"content[0]", Node::map(row)}, {"content[8]", green}, {"content[9]", green}}));
        const Value block = node({{"node", c.kind}, {"at", "content[0]"}, {"content", PlainList{textRun("content[0].content[0]", "x")}}});
        BoxPtr drawn = d.draw->block(block);
        drawn->layout(BoxConstraints::tightWidth(kWidth));
        // The indents are the outermost box, and the fill, if there is one, lies inside it, so the
        // coloured area does not reach into the indents.
        const auto* pad = dynamic_cast<const PaddingBox*>(drawn.get());
        ASSERT_NE(pad, nullptr) << c.kind;
        EXPECT_EQ(pad->insets().left, d.em()) << c.kind;
        EXPECT_EQ(pad->insets().right, 2 * d.em()) << c.kind;
        const auto* fill = dynamic_cast<const DecoratedBox*>(pad->content());
        // Covers both ways of being unfilled: content that is no decorated box, and a decorated
        // box without a fill.
        EXPECT_EQ(fill != nullptr && fill->decoration().fill.has_value(), c.filled) << c.kind;
        // The text offset can be measured only where text was drawn. It is 1 em of indent plus 0.5
        // em of padding inside the fill, 1.5 em from the left edge.
        if (fill && fill->decoration().fill && !all<RichTextBox>(*fill).empty()) {
            EXPECT_NEAR(fill->decoration().radius, 0.25 * d.em(), 1e-9);
            EXPECT_EQ(offsetIn(*drawn, *all<RichTextBox>(*fill)[0]).x, d.em() + 0.5 * d.em()) << c.kind;
        }
    }
}

// Start and end follow the text: a paragraph whose first strongly directed letter reads from the
// right starts on the right, its insets and its link taps mirrored; mixed runs keep their order.
TEST(BlockDraw, RightToLeftParagraphsStartOnTheRight) {
    // Each text becomes the content of a link followed by a short plain run, which gives one run
    // that can be tapped and one that cannot.
    struct Case {
        const char* text;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"\u05E9\u05DC\u05D5\u05DD", true},                      // Hebrew
        {"\u0645\u0631\u062D\u0628\u0627", true},               // Arabic
        {"12 \u05E9\u05DC\u05D5\u05DD abc", true},               // digits are weak: the Hebrew decides
        {"abc \u05E9\u05DC\u05D5\u05DD", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A start of 1 em and an end of 2 em make mirroring visible: left and right are 1 and 2
        // for left-to-right text, 2 and 1 for right-to-left.
        Drawing d(Node::map({{"content[0]", Node::map({{"indent-start", emu(152400)}, {"indent-end", emu(2 * 152400)}})}}));
        const Plain link = PlainMap{{"run", "link"}, {"at", "l"}, {"to", PlainMap{{"uri", "https://example.org/"}}},
                                    {"content", PlainList{textRun("t", c.text)}}};
        const Value block = node({{"node", "paragraph"}, {"at", "content[0]"}, {"content", PlainList{link, textRun("u", " .")}}});
        BoxPtr drawn = d.draw->block(block);
        drawn->layout(BoxConstraints::tightWidth(kWidth));
        const auto* pad = dynamic_cast<const PaddingBox*>(drawn.get());
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->insets().left, (c.rightToLeft ? 2 : 1) * d.em());
        EXPECT_EQ(pad->insets().right, (c.rightToLeft ? 1 : 2) * d.em());
        const auto text = all<RichTextBox>(*drawn);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text[0]->rightToLeft(), c.rightToLeft);
        // The link is the first run: it sits at the start side, where a tap finds it.
        const double y = text[0]->size().height / 2;
        const Offset at = offsetIn(*drawn, *text[0]);
        // The probe on the start side must land on the link. Right-to-left text begins 1 em in
        // from the right edge, so the point lies 2 pixels inside it; for left-to-right text it
        // lies 1 em and 2 pixels past the text's start.
        const double startSide = c.rightToLeft ? kWidth - d.em() - 2 : 2 * d.em() + 2;
        const double endSide = c.rightToLeft ? 2 * d.em() + 2 : kWidth - d.em() - 2;
        EXPECT_NE(drawn->tapAt({startSide, at.y + y}), nullptr);
        EXPECT_EQ(drawn->tapAt({endSide, at.y + y}), nullptr);
        // Hit tests alone would not show where the glyphs go, so the block is painted too. The
        // line is short against the 400 pixel width, and ink may appear only in the 60 pixel strip
        // on the start side.
        const QImage image = paintOf(*drawn, BoxConstraints::tightWidth(kWidth), QSize(int(kWidth), 40));
        EXPECT_EQ(inkIn(image, QRect(int(kWidth) - 60, 0, 60, 40)), c.rightToLeft);
        EXPECT_EQ(inkIn(image, QRect(0, 0, 60, 40)), !c.rightToLeft);
    }
}

// A quotation and a list in a right-to-left text have their bar, their inset and their marks on the right.
TEST(BlockDraw, RightToLeftQuotationsAndListsMirror) {
    // The quotation itself names no direction; only the Hebrew text in its child paragraph can
    // decide on which side the bar stands.
    Drawing d;
    const Value quote = node({{"node", "quotation"}, {"at", "q"}, {"children", PlainList{Plain(PlainMap{
        {"node", "paragraph"}, {"at", "q.p"}, {"content", PlainList{textRun("q.p.t", "\u05E9\u05DC\u05D5\u05DD")}}})}}});
    BoxPtr drawn = d.draw->block(quote);
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    const auto* bar = dynamic_cast<const DecoratedBox*>(drawn.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->decoration().rightToLeft);
    // The bar box wraps the inset, so the cast has to succeed before the insets are read. With the
    // bar on the right the whole 0.8 em lies there and the left inset is zero.
    const auto* inset = dynamic_cast<const PaddingBox*>(bar->content());
    ASSERT_NE(inset, nullptr);
    EXPECT_EQ(inset->insets().left, 0);
    EXPECT_NEAR(inset->insets().right, 0.8 * d.em(), 1e-9);

    const Value list = node({{"node", "list"}, {"at", "l"}, {"children", PlainList{Plain(PlainMap{
        {"node", "list-item"}, {"at", "l.i"}, {"number", "3"}, {"children", PlainList{Plain(PlainMap{
            {"node", "paragraph"}, {"at", "l.i.p"}, {"content", PlainList{textRun("l.i.p.t", "\u05E9\u05DC\u05D5\u05DD")}}})}}})}}});
    BoxPtr items = d.draw->block(list);
    items->layout(BoxConstraints::tightWidth(kWidth));
    const auto rows = all<MarkedRowBox>(*items);
    ASSERT_EQ(rows.size(), 1u);
    // The mark column is as wide as the theme's indent, so its left edge is the full width less
    // that indent, and the body starts at zero.
    EXPECT_NEAR(rows[0]->mark()->offset().x, kWidth - d.look.theme().indent * d.em(), 1e-9);
    EXPECT_EQ(rows[0]->body()->offset().x, 0);
}

// A table and the notes section's short rule stand on the start side of their text.
TEST(BlockDraw, TablesAndTheNotesRuleStandOnTheStartSide) {
    // The same table and note are drawn once in each direction, and only the text differs between
    // the cases.
    struct Case {
        const char* text;
        bool rightToLeft;
    };
    for (const Case& c : {Case{"\u05E9\u05DC\u05D5\u05DD", true}, Case{"plain", false}}) {
        SCOPED_TRACE(c.text);
        Drawing d;
        const Plain cell = PlainMap{{"node", "table-cell"}, {"at", "t.c"}, {"children", PlainList{Plain(PlainMap{
            {"node", "paragraph"}, {"at", "t.c.p"}, {"content", PlainList{textRun("t.c.p.t", c.text)}}})}}};
        const Value table = node({{"node", "table"}, {"at", "t"},
                                  {"children", PlainList{Plain(PlainMap{{"node", "table-row"}, {"children", PlainList{cell}}})}}});
        BoxPtr drawn = d.draw->block(table);
        drawn->layout(BoxConstraints::tightWidth(kWidth));
        const auto grids = all<DocumentGrid>(*drawn);
        ASSERT_EQ(grids.size(), 1u);
        // The grid must be narrower than half the width. A grid filling the line would sit at
        // offset 0 in both directions and the next check could not tell them apart.
        ASSERT_LT(grids[0]->size().width, kWidth / 2);
        const double left = offsetIn(*drawn, *grids[0]).x;
        EXPECT_NEAR(left, c.rightToLeft ? kWidth - grids[0]->size().width : 0, 1e-9);

        std::vector<NoteBody> notes{{"n", "1", {paragraph("notes[0]", c.text)}}};
        // With false no gap is put before the section, so the rule lies in the top pixel rows and
        // an image 2 pixels high is enough to catch it.
        BoxPtr section = d.draw->endnotes(notes, false);
        // The rule is 120 of 400 pixels long. It covers the 80 pixel strip on its own side and
        // ends well before the strip on the other.
        const QImage image = paintOf(*section, BoxConstraints::tightWidth(kWidth), QSize(int(kWidth), 2));
        // The rule is 30 % of the width: ink in the start side's fifth, none in the other's.
        EXPECT_EQ(inkIn(image, QRect(int(kWidth) - 80, 0, 80, 2)), c.rightToLeft);
        EXPECT_EQ(inkIn(image, QRect(0, 0, 80, 2)), !c.rightToLeft);
    }
}

TEST(BlockDraw, ListMarksBulletsAndInsets) {
    Drawing d;
    // A number is added only when given. Without one the item gets a bullet chosen by its nesting
    // depth.
    const auto itemOf = [](const std::string& at, std::optional<std::string> number, PlainList children) {
        PlainMap m{{"node", "list-item"}, {"at", at}, {"children", children}};
        if (number) m.emplace_back("number", *number);
        return Plain(m);
    };
    // A list inside the second item, next to that item's paragraph, used to check the deeper
    // bullet and the added inset.
    const Plain inner = PlainMap{{"node", "list"}, {"at", "c[0].children[1].children[1]"},
                                 {"children", PlainList{itemOf("c[0].children[1].children[1].children[0]", std::nullopt,
                                                               {PlainMap{{"node", "paragraph"}, {"at", "p3"}, {"content", PlainList{textRun("r", "deep")}}}})}}};
    const Value list = node({{"node", "list"}, {"at", "c[0]"},
                              {"children", PlainList{itemOf("c[0].children[0]", "3", {PlainMap{{"node", "paragraph"}, {"at", "p1"}, {"content", PlainList{textRun("r", "third")}}}}),
                                                     itemOf("c[0].children[1]", std::nullopt,
                                                            {PlainMap{{"node", "paragraph"}, {"at", "p2"}, {"content", PlainList{textRun("r", "plain")}}}, inner})}}});
    BoxPtr drawn = d.draw->block(list);
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    // Marks and contents alternate in drawing order. The number 3 gains a full stop, and the
    // nested item gets the hollow bullet where the outer one has the filled bullet.
    EXPECT_EQ(texts(*drawn), (std::vector<std::string>{"3.", "third", "\u2022", "plain", "\u25E6", "deep"}));
    // Each level of nesting moves the content by the mark column and its gap.
    const double first = offsetIn(*drawn, *textStarting(*drawn, "plain")).x;
    const double nested = offsetIn(*drawn, *textStarting(*drawn, "deep")).x;
    // The first level starts 2.1 em in, and the nested text another 2.1 em further, at 4.2 em.
    EXPECT_NEAR(first, 2.1 * d.em(), 1e-9);
    EXPECT_NEAR(nested - first, 2.1 * d.em(), 1e-9);
    // The items are 0.24 em apart.
    const auto rows = all<MarkedRowBox>(*drawn);
    // Rows are found from the outside in and top to bottom, so rows 0 and 1 are the outer items
    // and row 2 is the nested one.
    ASSERT_EQ(rows.size(), 3u);
    const double bottom = offsetIn(*drawn, *rows[0]).y + rows[0]->size().height;
    EXPECT_NEAR(offsetIn(*drawn, *rows[1]).y - bottom, 0.24 * d.em(), 1e-9);
    // An unnumbered item at depth 1 outside a list takes the second bullet.
    BoxPtr alone = d.draw->block(node({{"node", "list-item"}, {"at", "x"}}), 1);
    EXPECT_EQ(texts(*alone), (std::vector<std::string>{"\u25E6"}));
}

// The items of one list share the text of marks alike: each item's mark measures and paints as
// the mark of that item drawn in a list of its own.
TEST(BlockDraw, MarksOfManyItemsDrawAsTheMarkOfEachItemAlone) {
    struct Item {
        std::optional<std::string> number;
        std::optional<double> lineHeight;  // ems said by the item's run
        const char* text;
    };
    // The combinations repeat and interleave on purpose. "2" occurs at two line heights, and
    // bullets occur beside both Latin and Hebrew text, so a mark reused without regard to number,
    // line height or direction would differ from the one drawn alone.
    const Item items[] = {
        {std::nullopt, 1.4, "plain"},         {std::nullopt, std::nullopt, "plain"}, {std::nullopt, 2.0, "plain"},
        {"2", 1.4, "plain"},                  {"2", 2.0, "plain"},                   {std::nullopt, 1.4, "\u05E9\u05DC\u05D5\u05DD"},
        {std::nullopt, 1.4, "plain"},         {"7", std::nullopt, "\u05E9\u05DC\u05D5\u05DD"},
        {std::nullopt, std::nullopt, "plain"}, {"2", 1.4, "plain"},
    };
    // The row is attached to the run and not to the paragraph, so a mark has to pick up the line
    // height from the text beside it. A missing line height leaves the entry out.
    const auto rowOf = [](const Item& item) {
        std::vector<std::pair<std::string, Value>> row;
        row.emplace_back("size", emu(152400));
        if (item.lineHeight) row.emplace_back("line-height", emu(std::int64_t(*item.lineHeight * 152400)));
        return Node::map(row);
    };
    const auto itemOf = [](const Item& item, const std::string& at) {
        PlainMap m{{"node", "list-item"}, {"at", at}, {"children", PlainList{Plain(PlainMap{
            {"node", "paragraph"}, {"at", at + ".p"}, {"content", PlainList{textRun(at + ".p.t", item.text)}}})}}};
        if (item.number) m.emplace_back("number", *item.number);
        return Plain(m);
    };
    const auto markOf = [](const MarkedRowBox& row) {
        Box& mark = *row.mark();
        // Paints under the constraints the mark was laid out with inside its row, so the picture
        // shows the mark as it stands in the list. It needs the list's layout to have run before.
        return std::make_pair(mark.size(), paintOf(mark, *mark.constraints(), QSize(60, 60)));
    };
    std::vector<std::pair<std::string, Value>> rows;
    // The trailing underscore keeps the name apart from the function template all, which a local
    // variable of that name would hide further down.
    PlainList all_;
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const std::string at = "i" + std::to_string(i);
        rows.emplace_back(at + ".p.t", rowOf(items[i]));
        all_.push_back(itemOf(items[i], at));
    }
    // All ten items go through one Drawing, which is where marks can be shared. Paths i0 to i9
    // keep their rows apart.
    Drawing together(Node::map(rows));
    BoxPtr list = together.draw->block(node({{"node", "list"}, {"at", "l"}, {"children", all_}}));
    list->layout(BoxConstraints::tightWidth(kWidth));
    const auto marked = all<MarkedRowBox>(*list);
    ASSERT_EQ(marked.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        SCOPED_TRACE(i);
        // A fresh Drawing for each item, with the same row under the path "i", so nothing drawn
        // for an earlier item can influence the mark it is compared with.
        Drawing d(Node::map({{"i.p.t", rowOf(items[i])}}));
        BoxPtr alone = d.draw->block(node({{"node", "list"}, {"at", "l"}, {"children", PlainList{itemOf(items[i], "i")}}}));
        alone->layout(BoxConstraints::tightWidth(kWidth));
        const auto own = all<MarkedRowBox>(*alone);
        ASSERT_EQ(own.size(), 1u);
        const auto [size, image] = markOf(*marked[i]);
        const auto [ownSize, ownImage] = markOf(*own[0]);
        EXPECT_EQ(size, ownSize);
        // Size alone would miss a wrong glyph or baseline, so the pixels are compared too.
        EXPECT_TRUE(image == ownImage) << "painted otherwise";
    }
}

// A list's mark and a note's number stand on the baseline of the first line beside them, whatever
// line height the text's runs take.
TEST(BlockDraw, MarksShareTheBaselineOfTheirTextsFirstLine) {
    // The mark and the text are separate boxes, so their baselines agree only if the drawing lines
    // them up. The cases vary the line height, which moves the baseline within a line.
    struct Case {
        const char* name;
        std::optional<std::string> number;  // a numbered item; a bullet without
        bool note;                          // a note of the notes section instead of a list item
        std::optional<double> lineHeight;   // ems said by the runs' rows
        bool field = false;                 // the text drawn by an editable field, in the block's style
    };
    const Case cases[] = {
        {"bulleted, 1.4", std::nullopt, false, 1.4},
        {"numbered, 1.4", "2", false, 1.4},
        {"numbered, 2", "7", false, 2.0},
        {"a note, 1.4", "1", true, 1.4},
        {"bulleted, no line height", std::nullopt, false, std::nullopt},
        {"numbered, 1.4, in a field", "3", false, 1.4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, Value>> row;
        row.reserve(2);
        row.emplace_back("size", emu(152400));
        if (c.lineHeight) row.emplace_back("line-height", emu(std::int64_t(*c.lineHeight * 152400)));
        const Value rowValue = Node::map(row);
        // One table serves both shapes: the first path is the run of a list item, the second the
        // run of a note. Each case draws just one of them.
        Drawing d(Node::map({{"i.p.content[0]", rowValue}, {"notes[0].content[0]", rowValue}}));
        // Replaces the drawing's BlockDraw before anything is drawn. The new one keeps pointers to
        // the look and the format held by d, so d has to outlive it.
        if (c.field) {
            BlockDraw::Setup setup;
            setup.look = &d.look;
            setup.format = &d.format;
            const double em = d.em();
            // Stands in for an editor: it flattens the runs to plain text in the style it is
            // handed. The run's own row therefore has no part in the text's baseline, and the mark
            // must follow the block's style. The em is captured by value because the callback
            // outlives this block.
            setup.fields = [em](const Value& block, const std::string& key, const TextStyle& style,
                                const std::optional<std::string>&, bool) -> BoxPtr {
                std::vector<InlineSpan> spans;
                spans.push_back(InlineSpan::ofText(BlockDraw::plain(Node::items(*Node::member(block, key))), style));
                RichTextBox::Options options;
                options.em = em;
                return std::make_unique<RichTextBox>(std::move(spans), options);
            };
            d.draw = std::make_unique<BlockDraw>(std::move(setup));
        }
        // Long enough to wrap at 400 pixels, so lining the mark up with the last line or the
        // middle of the text would fail.
        const std::string text = "first line of a text long enough to wrap onto a second line of its own";
        BoxPtr drawn;
        std::string mark;
        if (c.note) {
            drawn = d.draw->endnotes({NoteBody{"n", *c.number, {paragraph("notes[0]", text)}}}, false);
            // A note shows its bare number, while a list item's number is followed by a full stop.
            // The search below needs the exact start of the drawn text. Note cases must have a
            // number, since it is dereferenced here.
            mark = *c.number;
        } else {
            PlainMap item{{"node", "list-item"}, {"at", "i"}, {"children", PlainList{Plain(PlainMap{
                {"node", "paragraph"}, {"at", "i.p"}, {"content", PlainList{textRun("i.p.content[0]", text)}}})}}};
            if (c.number) item.emplace_back("number", *c.number);
            drawn = d.draw->block(node({{"node", "list"}, {"at", "l"}, {"children", PlainList{Plain(item)}}}));
            mark = c.number ? *c.number + "." : "\u2022";
        }
        TextLog log(QSize(int(kWidth), 400));
        logTexts(*drawn, BoxConstraints::tightWidth(kWidth), log);
        // The log records where each text is painted, so the baselines compared are those actually
        // drawn and not ones worked out from box offsets.
        const DrawnText* markText = log.starting(mark);
        const DrawnText* first = log.starting("first");
        ASSERT_NE(markText, nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_LT(markText->baseline.x(), first->baseline.x());
        // The tolerance is a hundredth of a pixel, enough for rounding but not for a visible
        // shift.
        EXPECT_NEAR(markText->baseline.y(), first->baseline.y(), 0.01);
    }
}

TEST(BlockDraw, SectionsHeadingsAtTheirScale) {
    struct Case {
        std::int64_t level;
        std::optional<std::string> number;
        double scale;
        std::string text;
    };
    // The scale falls with the level, and level 5 is drawn at the body size. A number is joined to
    // the name by two spaces, giving "1.2  Name".
    const Case cases[] = {{1, std::nullopt, 1.6, "Name"}, {2, "1.2", 1.35, "1.2  Name"}, {3, std::nullopt, 1.15, "Name"}, {5, "9", 1.0, "9  Name"}};
    for (const auto& c : cases) {
        Drawing d;
        PlainMap m{{"node", "section"}, {"at", "content[0]"}, {"level", c.level}, {"name", PlainList{textRun("n", "Name")}}};
        if (c.number) m.emplace_back("number", *c.number);
        BoxPtr drawn = d.draw->block(node(m));
        const auto heading = all<RichTextBox>(*drawn);
        ASSERT_EQ(heading.size(), 1u);
        EXPECT_EQ(heading[0]->plainText(), c.text);
        EXPECT_NEAR(heading[0]->largestFontSize(), c.scale * d.em(), 1e-6) << c.level;
        // The name is the last span, because a number may come before it.
        EXPECT_EQ(heading[0]->spans().back().style.weight, 600);
        EXPECT_EQ(all<SemanticsBox>(*drawn)[0]->role(), SemanticsRole::header);
    }
    Drawing d;
    BoxPtr withChildren = d.draw->block(node({{"node", "section"}, {"at", "s"}, {"name", PlainList{textRun("n", "S")}},
                                              {"children", PlainList{PlainMap{{"node", "paragraph"}, {"at", "p"}, {"content", PlainList{textRun("r", "body")}}}}}}));
    withChildren->layout(BoxConstraints::tightWidth(kWidth));
    const auto* heading = textStarting(*withChildren, "S");
    const auto* body = textStarting(*withChildren, "body");
    // The heading starts at the top, so the body's offset less the heading's height is the gap
    // between them.
    EXPECT_NEAR(offsetIn(*withChildren, *body).y - heading->size().height, 0.6 * d.em(), 1e-6);
}

TEST(BlockDraw, TablesPlaceCellsAroundSpans) {
    Drawing d;
    // Builds a cell of the given kind around one paragraph, with a row span only when asked for.
    const auto cell = [](const char* kind, const char* text, std::optional<std::int64_t> rows = std::nullopt) {
        PlainMap m{{"node", kind}, {"at", "c"}, {"children", PlainList{PlainMap{{"node", "paragraph"}, {"at", "p"}, {"content", PlainList{textRun("r", text)}}}}}};
        if (rows) m.emplace_back("span", PlainMap{{"rows", *rows}});
        return Plain(m);
    };
    // The geometry declares 5 columns although the rows fill two. The caption between the rows is
    // no row, so the grid counts 2 rows and the tall cell reaches past the caption into the next
    // one.
    const Value table = node({{"node", "table"}, {"at", "t"}, {"geometry", PlainMap{{"columns", 5}}},
                              {"children", PlainList{PlainMap{{"node", "table-row"}, {"children", PlainList{cell("table-header", "tall", 2), cell("table-cell", "b")}}},
                                                     PlainMap{{"node", "caption"}},
                                                     PlainMap{{"node", "table-row"}, {"children", PlainList{cell("table-cell", "c")}}}}}});
    BoxPtr drawn = d.draw->block(table);
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    const auto grids = all<DocumentGrid>(*drawn);
    ASSERT_EQ(grids.size(), 1u);
    // These counts show that the declared width holds even where columns are empty.
    EXPECT_EQ(grids[0]->rowCount(), 2);
    EXPECT_EQ(grids[0]->columns(), 5u);
    const auto cells = all<GridCell>(*drawn);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0]->rowSpan(), 2);
    EXPECT_EQ(cells[2]->row(), 1);
    EXPECT_EQ(cells[2]->column(), 1);  // column 0 is taken by the tall cell
    // The header cell's text is bold and on the header fill; the grid does not stretch.
    EXPECT_EQ(textStarting(*drawn, "tall")->spans()[0].style.weight, 600);
    // An ordinary cell leaves the weight unsaid, which is different from setting it to a normal
    // value.
    EXPECT_EQ(textStarting(*drawn, "b")->spans()[0].style.weight, std::nullopt);
    EXPECT_EQ(all<DecoratedBox>(*cells[0])[0]->decoration().fill, d.look.headerFill);
    EXPECT_LT(grids[0]->size().width, kWidth);
    const auto* text = textStarting(*drawn, "b");
    // The offsets from the cell's corner are its padding, 0.4 em at the side and 0.25 em at the
    // top.
    EXPECT_NEAR(offsetIn(*cells[1], *text).x, 0.4 * d.em(), 1e-9);
    EXPECT_NEAR(offsetIn(*cells[1], *text).y, 0.25 * d.em(), 1e-9);
}

// Spans of 2 to the 40th and a geometry of 2 to the 50th columns must not size the grid. After the
// cut, the first row's cells begin at columns 0, 1024 and 2048.
TEST(BlockDraw, HugeSpansAreCutToTheirBounds) {
    Drawing d;
    PlainList cells;
    for (int i = 0; i < 3; ++i)
        cells.push_back(PlainMap{{"node", "table-cell"}, {"span", PlainMap{{"rows", std::int64_t(1) << 40}, {"columns", std::int64_t(1) << 40}}}});
    const Value table = node({{"node", "table"}, {"at", "t"}, {"geometry", PlainMap{{"columns", std::int64_t(1) << 50}}},
                              {"children", PlainList{PlainMap{{"node", "table-row"}, {"children", cells}},
                                                     PlainMap{{"node", "table-row"}, {"children", PlainList{PlainMap{{"node", "table-cell"}}}}}}}});
    BoxPtr drawn = d.draw->block(table);
    const auto cellsDrawn = all<GridCell>(*drawn);
    ASSERT_EQ(cellsDrawn.size(), 4u);
    EXPECT_EQ(cellsDrawn[1]->column(), 1024);  // each cell's span is cut to 1024 columns
    // The row span is cut to the same bound, so the three cells still cover the second row and
    // push its only cell to column 3 * 1024 = 3072.
    EXPECT_EQ(cellsDrawn[0]->rowSpan(), 1024);
    EXPECT_EQ(cellsDrawn[3]->row(), 1);
    EXPECT_EQ(cellsDrawn[3]->column(), 3072);  // past the three wide cells above it
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    // Layout must still finish with a usable height after the cuts.
    EXPECT_TRUE(std::isfinite(drawn->size().height));
}

TEST(BlockDraw, FiguresAskForTheirPictureOrSayWhyNot) {
    // The cases have no picture callback set, so each source leads to its own refusal, followed by
    // the figure's name.
    struct Case {
        const char* name;
        std::optional<Plain> source;
        std::string refusal;
    };
    const Case cases[] = {
        {"no source", std::nullopt, "cannot draw a figure with no picture"},
        {"resource", Plain(PlainMap{{"kind", "resource"}, {"name", "logo"}}), "cannot draw the picture resources.logo"},
        {"document", Plain(PlainMap{{"kind", "document"}, {"document", "other"}}), "cannot draw the picture other"},
        {"other", Plain(PlainMap{{"kind", "sketch"}}), "cannot draw a picture"},
    };
    for (const auto& c : cases) {
        Drawing d;
        PlainMap m{{"node", "figure"}, {"at", "f"}, {"name", PlainList{textRun("n", "Logo")}}};
        if (c.source) m.emplace_back("source", *c.source);
        BoxPtr drawn = d.draw->block(node(m));
        EXPECT_EQ(texts(*drawn), (std::vector<std::string>{c.refusal, "Logo"})) << c.name;
        // The name is also the figure's accessible label, and it stays there when the picture is
        // refused.
        EXPECT_EQ(all<SemanticsBox>(*drawn)[0]->label(), "Logo");
    }
    // A picture from the callback stands, named; the name sits 0.3 em below it.
    Drawing d;
    std::optional<std::string> asked;
    // Set after the Drawing was made but before the block is drawn, which is when it gets called.
    // It records the name passed to it, so the test can tell that the figure's own name reaches
    // the provider.
    d.pictures = [&](const Value&, const std::optional<std::string>& name) -> BoxPtr {
        asked = name;
        return std::make_unique<FixedBox>(50, 50, 30);
    };
    BoxPtr drawn = d.draw->block(node({{"node", "figure"}, {"at", "f"}, {"name", PlainList{textRun("n", "Logo")}},
                                       {"source", PlainMap{{"kind", "resource"}, {"name", "logo"}}}}));
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    EXPECT_EQ(asked, "Logo");
    EXPECT_EQ(texts(*drawn), (std::vector<std::string>{"Logo"}));
    // The picture box is 30 high and starts at the top, so the name begins at 30 pixels plus the
    // 0.3 em gap.
    EXPECT_NEAR(offsetIn(*drawn, *textStarting(*drawn, "Logo")).y, 30 + 0.3 * d.em(), 1e-9);
}

TEST(BlockDraw, AScenePassesThroughThePictureCellAndARefusedSceneShowsItsMessage) {
    Drawing d;
    // The scene is a text where a map is needed, so it is refused with a reason.
    BoxPtr refused = d.draw->block(node({{"node", "figure"}, {"at", "f"}, {"source", PlainMap{{"kind", "scene"}, {"scene", "not a map"}}}}));
    const auto said = texts(*refused);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("cannot draw a scene: ", 0), 0u) << said[0];
    // The message must be longer than its fixed beginning, so a refusal that gives no reason
    // fails.
    EXPECT_GT(said[0].size(), std::string("cannot draw a scene: ").size());
    BoxPtr scene = d.draw->block(node({{"node", "figure"}, {"at", "f"}, {"source", PlainMap{{"kind", "scene"}, {"scene", PlainMap{}}}}}));
    // An empty scene may either be accepted, giving one picture cell, or be refused with a
    // message. Drawing nothing at all is the outcome this rules out.
    EXPECT_TRUE(all<PictureCell>(*scene).size() == 1 || textStarting(*scene, "cannot draw a scene"));
}

TEST(BlockDraw, ContentsLinesInsetByLevelAndTappableWithADestination) {
    Drawing d;
    // The entries cover the edges: a skipped level, an empty number, which adds no leading spaces,
    // an entry without a destination, and a level below 1.
    const Value contents = node({{"node", "contents"}, {"at", "toc"},
                                 {"entries", PlainList{PlainMap{{"level", 1}, {"number", "1"}, {"name", "One"}, {"to", "one"}},
                                                       PlainMap{{"level", 3}, {"name", "Deep"}, {"to", "deep"}},
                                                       PlainMap{{"level", 2}, {"number", ""}, {"name", "Nowhere"}},
                                                       PlainMap{{"level", -2}, {"name", "Low"}, {"to", "notes.n1"}}}}});
    BoxPtr drawn = d.draw->block(contents);
    drawn->layout(BoxConstraints::tightWidth(kWidth));
    EXPECT_EQ(texts(*drawn), (std::vector<std::string>{"1  One", "Deep", "Nowhere", "Low"}));
    struct Line {
        const char* text;
        double inset;
        bool tappable;
    };
    // The inset is one em for each level above 1 and never negative: level 3 gives 2 em and level
    // -2 gives 0.
    const Line lines[] = {{"1  One", 0, true}, {"Deep", 2, true}, {"Nowhere", 1, false}, {"Low", 0, true}};
    for (const auto& l : lines) {
        const auto* t = textStarting(*drawn, l.text);
        EXPECT_NEAR(offsetIn(*drawn, *t).x, l.inset * d.em(), 1e-9) << l.text;
        // Tap and accent colour go together, so a line that leads nowhere does not look like a
        // link.
        EXPECT_EQ(t->spans()[0].tap != nullptr, l.tappable) << l.text;
        EXPECT_EQ(t->spans()[0].style.colour == d.look.accent, l.tappable) << l.text;
    }
    const Offset deep = offsetIn(*drawn, *textStarting(*drawn, "Deep"));
    // Offsets are moved 2 pixels inwards so that the point falls within the line and not on its
    // edge.
    drawn->tapAt(deep + Offset{2, 2})->tap();
    drawn->tapAt(offsetIn(*drawn, *textStarting(*drawn, "Low")) + Offset{2, 2})->tap();
    // Destinations are recorded in the order tapped. The target "notes.n1" becomes a note
    // destination named n1, while a plain name becomes an identifier.
    EXPECT_EQ(d.followed, (std::vector<Destination>{Destination(ToIdentifier{"deep"}), Destination(ToNote{"n1"})}));
}

TEST(BlockDraw, NotesSectionMarksBodiesAndTaps) {
    Drawing d;
    // The first note has neither number nor body: its mark falls back to a dash, and a refusal
    // stands where the body would be. The second is complete.
    std::vector<NoteBody> notes{{"alpha", std::nullopt, {}}, {"beta", "2", {paragraph("notes[1]", "the body")}}};
    // Passing true asks for the gap before the section, which makes the gap the first spacer and
    // the rule the second.
    BoxPtr section = d.draw->endnotes(notes, true);
    section->layout(BoxConstraints::tightWidth(kWidth));
    EXPECT_EQ(texts(*section), (std::vector<std::string>{"\u2013", "cannot draw :alpha: no body", "2", "the body"}));
    const auto spacers = all<SpacerBox>(*section);
    EXPECT_NEAR(spacers[0]->height(), 0.9 * d.em(), 1e-9);  // the gap before
    EXPECT_EQ(spacers[1]->colour(), d.look.rule);            // the short rule
    EXPECT_NEAR(spacers[1]->size().height, 1, 1e-9);
    // The unnumbered mark is plain; the numbered one is accented and follows its anchor.
    const auto* dash = textStarting(*section, "\u2013");
    const auto* two = textStarting(*section, "2");
    EXPECT_NE(dash->spans()[0].style.colour, d.look.accent);
    EXPECT_EQ(two->spans()[0].style.colour, d.look.accent);
    // An unnumbered note has no mark to return to, so its dash takes no tap.
    EXPECT_EQ(section->tapAt(offsetIn(*section, *dash) + Offset{1, 1}), nullptr);
    // The point is one pixel inside the right edge of the number, so the tap area must reach
    // across the whole mark.
    section->tapAt(offsetIn(*section, *two) + Offset{two->size().width - 1, 1})->tap();
    EXPECT_EQ(d.followed, (std::vector<Destination>{Destination(ToNoteAnchor{"beta"})}));
    // Note bodies are drawn at 0.85 em.
    EXPECT_NEAR(textStarting(*section, "the body")->largestFontSize(), 0.85 * d.em(), 1e-6);
}

TEST(BlockDraw, UndecidedFactsAreMutedLines) {
    Drawing d;
    BoxPtr facts = d.draw->undecided({{"the colour"}, {"the width"}}, false);
    EXPECT_EQ(texts(*facts), (std::vector<std::string>{"not decided here: the colour", "not decided here: the width"}));
    EXPECT_EQ(all<SpacerBox>(*facts).size(), 0u);
    // The second argument adds a gap before the lines, seen as one spacer with true and none with
    // false.
    EXPECT_EQ(all<SpacerBox>(*d.draw->undecided({{"x"}}, true)).size(), 1u);
    const auto* line = textStarting(*facts, "not decided");
    // The colour is looked up by name in the look, so the check holds for whatever colour the
    // scheme gives it.
    EXPECT_EQ(line->spans()[0].style.colour, d.look.ink("muted"));
    EXPECT_NEAR(line->largestFontSize(), 0.85 * d.em(), 1e-6);
}

TEST(BlockDraw, OtherKinds) {
    Drawing d;
    // A quotation: a bar at the start, content 0.8 em in, the source after a dash.
    BoxPtr quote = d.draw->block(node({{"node", "quotation"}, {"at", "q"}, {"children", PlainList{PlainMap{{"node", "paragraph"}, {"at", "p"}, {"content", PlainList{textRun("r", "said")}}}}},
                                        {"source", PlainList{textRun("s", "someone")}}}));
    quote->layout(BoxConstraints::tightWidth(kWidth));
    EXPECT_EQ(texts(*quote), (std::vector<std::string>{"said", "\u2014 someone"}));
    EXPECT_NEAR(offsetIn(*quote, *textStarting(*quote, "said")).x, 0.8 * d.em(), 1e-9);
    // The bar is 0.2 em wide and part of the decoration, and the 0.8 em inset of the content is
    // measured from the same edge.
    EXPECT_NEAR(all<DecoratedBox>(*quote)[0]->decoration().startBar, 0.2 * d.em(), 1e-9);
    // Code: one unwrapped line per line in the mono family.
    BoxPtr code = d.draw->block(node({{"node", "code"}, {"at", "c"}, {"lines", PlainList{PlainList{textRun("l0", std::string(300, 'x'))}, PlainList{textRun("l1", "y")}}}}));
    code->layout(BoxConstraints::tightWidth(kWidth));
    const auto lines = all<RichTextBox>(*code);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->lineCount(), 1u);
    EXPECT_EQ(lines[0]->spans()[0].style.family, "IBM Plex Mono");
    // A separator: a 1-pixel rule with 0.25 em above and below.
    EXPECT_NEAR(heightOf(node({{"node", "separator"}, {"at", "s"}}), d), 1 + 0.5 * d.em(), 1e-9);
    // A term at weight 600, a definition inset 1.6 em.
    BoxPtr term = d.draw->block(node({{"node", "term"}, {"at", "t"}, {"content", PlainList{textRun("r", "word")}}}));
    EXPECT_EQ(all<RichTextBox>(*term)[0]->spans()[0].style.weight, 600);
    BoxPtr definition = d.draw->block(node({{"node", "definition"}, {"at", "d"}, {"children", PlainList{PlainMap{{"node", "paragraph"}, {"at", "p"}, {"content", PlainList{textRun("r", "means")}}}}}}));
    definition->layout(BoxConstraints::tightWidth(kWidth));
    EXPECT_NEAR(offsetIn(*definition, *textStarting(*definition, "means")).x, 1.6 * d.em(), 1e-9);
    // A group's name at weight 600 with a gap only when it has children.
    BoxPtr named = d.draw->block(node({{"node", "group"}, {"at", "g"}, {"name", PlainList{textRun("r", "Group")}}}));
    EXPECT_EQ(all<SpacerBox>(*named).size(), 0u);
    EXPECT_EQ(all<RichTextBox>(*named)[0]->spans()[0].style.weight, 600);
}

// The expected list is in order of first citation. n2 inside a link comes before n1, which shows
// that nested runs are searched where they stand.
TEST(BlockDraw, MarksOfNotesRecordTheFirstCitingBlock) {
    const auto noteRun = [](const char* name) { return Plain(PlainMap{{"run", "note"}, {"at", "r"}, {"note", name}}); };
    const Value a = node({{"node", "paragraph"}, {"at", "content[0]"},
                          {"content", PlainList{PlainMap{{"run", "link"}, {"content", PlainList{noteRun("n2")}}}, noteRun("n1")}}});
    // The section cites n1 again, but n1 keeps content[0]. A section's name is searched as well as
    // its children, and n4 gets an empty path because the code block holding it has none.
    const Value b = node({{"node", "section"}, {"at", "content[1]"}, {"name", PlainList{noteRun("n1"), noteRun("n3")}},
                          {"children", PlainList{PlainMap{{"node", "code"}, {"lines", PlainList{Plain(PlainList{noteRun("n4")})}}}}}});
    EXPECT_EQ(BlockDraw::marksOf({a, b}),
              (NoteMarks{{"n2", "content[0]"}, {"n1", "content[0]"}, {"n3", "content[1]"}, {"n4", ""}}));
    EXPECT_TRUE(BlockDraw::marksOf({}).empty());
}

TEST(BlockDraw, AnchorsKeyBlocksByIdentifierAndCitedNotes) {
    // Declared before the drawing and the column, and so destroyed after them, since the boxes
    // drawn with these anchors are entered in them.
    DocumentAnchors anchors;
    ResolvedLook look(scheme(), baseStyle());
    Format format(Node::map({}), look);
    Recognizers recognizers;
    BlockDraw::Setup setup;
    setup.look = &look;
    setup.format = &format;
    setup.recognizers = &recognizers;
    setup.anchors = &anchors;
    // Says that n1 is first cited by content[1], in the form marksOf returns. The same block can
    // then be found by its identifier and by the note.
    setup.marks = {{"n1", "content[1]"}};
    BlockDraw draw(std::move(setup));
    Value identified = node({{"node", "paragraph"}, {"at", "content[1]"}, {"id", "intro"}, {"content", PlainList{textRun("r", "x")}}});
    auto column = columnOf(draw.blocks({paragraph("content[0]", "first"), identified}));
    column->layout(BoxConstraints::tightWidth(kWidth));
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    // The painter comes after its image, so it is destroyed first; Qt needs the paint device to
    // outlive the painter.
    QPainter painter(&image);
    column->paint(painter, {});
    // Asked only after the column has been laid out and painted, when the position of the block is
    // settled.
    const auto box = anchors.contextOf(Destination(ToIdentifier{"intro"}));
    ASSERT_TRUE(box.has_value());
    // Child 2 is the identified paragraph, after the first paragraph and the gap.
    EXPECT_EQ(box->y, column->child(2)->offset().y);
    EXPECT_EQ(anchors.contextOf(Destination(ToNoteAnchor{"n1"})), box);
    // Destroying the boxes must also end their entries, so a later lookup finds nothing instead of
    // a stale position.
    column.reset();
    EXPECT_EQ(anchors.contextOf(Destination(ToIdentifier{"intro"})), std::nullopt);
}

}  // namespace
}  // namespace present::testing
