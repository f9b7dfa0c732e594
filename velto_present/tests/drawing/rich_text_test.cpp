/*
 * Exercises the measuring, wrapping, painting and tapping of rich text. Glyph widths depend on the
 * fonts at hand, so widths are compared between boxes or taken as fractions of a measured line,
 * while exact heights are expected where the style fixes them. Painting goes into a white image
 * that is then searched for ink or for a colour, region by region. The last test walks boxes that
 * share one shaped text alongside boxes of their own through the same random calls and expects
 * equal answers.
 */
#include "velto_present/document/rich_text.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <random>

#include "drawing/fixed_box.hpp"
#include "drawing/ink.hpp"

namespace present {
namespace {

using testing::FixedBox;

TextStyle sized(double size) {
    TextStyle style;
    style.family = "Arial";
    style.fontSize = size;
    return style;
}

// Filled with push_back because a braced list would copy its elements; the text, style and tap are
// moved on into the span.
std::vector<InlineSpan> one(std::string text, TextStyle style, TapTarget tap = nullptr) {
    std::vector<InlineSpan> spans;
    spans.push_back(InlineSpan::ofText(std::move(text), std::move(style), std::move(tap)));
    return spans;
}

TEST(RichTextBox, LargerTextMeasuresLargerAndFractionalSizesStayApart) {
    RichTextBox small(one("Heading", sized(14)), {});
    RichTextBox large(one("Heading", sized(22.4)), {});
    RichTextBox between(one("Heading", sized(14.5)), {});
    EXPECT_GT(large.maxIntrinsicWidth(kUnbounded), small.maxIntrinsicWidth(kUnbounded));
    EXPECT_GT(large.maxIntrinsicHeight(kUnbounded), small.maxIntrinsicHeight(kUnbounded));
    // Strictly greater: if sizes were cut to whole numbers, 14.5 would measure the same as 14.
    EXPECT_GT(between.maxIntrinsicWidth(kUnbounded), small.maxIntrinsicWidth(kUnbounded));
    EXPECT_LT(between.maxIntrinsicWidth(kUnbounded), large.maxIntrinsicWidth(kUnbounded));
    EXPECT_DOUBLE_EQ(large.largestFontSize(), 22.4);
}

TEST(RichTextBox, WrapsSoftlyOrKeepsToOneClippedLine) {
    const std::string text = "one two three four five six seven eight nine ten";
    RichTextBox wrapped(one(text, sized(14)), {});
    const double full = wrapped.maxIntrinsicWidth(kUnbounded);
    // The smallest width is that of the longest unbreakable piece, one word out of ten here, hence
    // less than a quarter of the whole line.
    const double word = wrapped.minIntrinsicWidth(kUnbounded);
    EXPECT_LT(word, full / 4);
    EXPECT_GT(word, 0);
    const Size narrow = wrapped.layout(BoxConstraints::tightWidth(full / 3));
    // Two lines of a third each cannot hold the whole text, so at least three are needed.
    EXPECT_GE(wrapped.lineCount(), 3u);
    const double lineHeight = wrapped.maxIntrinsicHeight(kUnbounded);
    EXPECT_NEAR(narrow.height, lineHeight * double(wrapped.lineCount()), 0.01);
    RichTextBox::Options noWrap;
    noWrap.wrap = false;
    RichTextBox line(one(text, sized(14)), noWrap);
    const Size single = line.layout(BoxConstraints::tightWidth(full / 3));
    EXPECT_EQ(line.lineCount(), 1u);
    // The tight width is kept although the single line is about three times as long; what sticks
    // out has to be clipped when painting.
    EXPECT_EQ(single.width, full / 3);
    EXPECT_LT(single.height, narrow.height / 2);
    // Nothing is painted right of the box.
    QImage image(int(full) + 20, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    line.paint(painter, {});
    // The painter is ended before the image's pixels are read.
    painter.end();
    EXPECT_TRUE(testing::inkIn(image, QRect(0, 0, int(full / 3), 40)));
    // Starts one column past the one the box's edge falls in, which may be partly covered. The
    // rectangle reaches beyond the image, which inkIn cuts back.
    EXPECT_FALSE(testing::inkIn(image, QRect(int(full / 3) + 1, 0, image.width(), 40)));
}

TEST(RichTextBox, ABreakStartsANewLine) {
    std::vector<InlineSpan> spans;
    spans.push_back(InlineSpan::ofText("one", sized(14)));
    spans.push_back(InlineSpan::ofText("\n", sized(14)));
    spans.push_back(InlineSpan::ofText("two", sized(14)));
    RichTextBox text(std::move(spans), {});
    text.layout(BoxConstraints::tightWidth(300));
    EXPECT_EQ(text.lineCount(), 2u);
    RichTextBox::Options noWrap;
    noWrap.wrap = false;
    // Without wrapping even a newline inside the text starts no second line.
    RichTextBox line(one("one\ntwo", sized(14)), noWrap);
    line.layout(BoxConstraints::tightWidth(300));
    EXPECT_EQ(line.lineCount(), 1u);
}

TEST(RichTextBox, ALineHeightScalesTheLine) {
    TextStyle tall = sized(14);
    tall.lineHeight = 2;
    TextStyle tight = sized(14);
    tight.lineHeight = 1;
    RichTextBox a(one("x", tall), {});
    RichTextBox b(one("x", tight), {});
    // The line height multiplies the font size, 2 × 14 = 28, whatever ascent and descent the font
    // itself has.
    EXPECT_NEAR(a.maxIntrinsicHeight(kUnbounded), 28, 0.01);
    EXPECT_NEAR(b.maxIntrinsicHeight(kUnbounded), 14, 0.01);
}

TEST(RichTextBox, TapsGoToTheSpanUnderThePoint) {
    auto first = std::make_shared<TapRecognizer>([] {});
    auto second = std::make_shared<TapRecognizer>([] {});
    std::vector<InlineSpan> spans;
    spans.push_back(InlineSpan::ofText("aaaa", sized(14), first));
    spans.push_back(InlineSpan::ofText("bbbb", sized(14)));
    spans.push_back(InlineSpan::ofText("cccc", sized(14), second));
    RichTextBox text(std::move(spans), {});
    const Size size = text.layout(BoxConstraints{});
    // The letters differ in width, so these thirds are approximate; the taps aim at the middle of
    // each to stay well within its span.
    const double third = size.width / 3;
    EXPECT_EQ(text.tapAt({third / 2, size.height / 2}), first);
    // The middle span has no recognizer, and a tap there must not fall to a neighbour. The last
    // point lies below the box and finds nothing.
    EXPECT_EQ(text.tapAt({third * 1.5, size.height / 2}), nullptr);
    EXPECT_EQ(text.tapAt({third * 2.5, size.height / 2}), second);
    EXPECT_EQ(text.tapAt({third * 2.5, size.height + 1}), nullptr);
}

TEST(RichTextBox, InlineBoxesTakeTheirWidthAndSitWhereAligned) {
    struct Case {
        InlineAlign align;
        bool topAboveBaseline;
        bool bottomBelowBaseline;
    };
    const Case cases[] = {{InlineAlign::aboveBaseline, true, false}, {InlineAlign::belowBaseline, false, true}};
    RichTextBox plain(one("ab", sized(14)), {});
    const double plainWidth = plain.maxIntrinsicWidth(kUnbounded);
    for (const auto& c : cases) {
        std::vector<InlineSpan> spans;
        spans.push_back(InlineSpan::ofText("a", sized(14)));
        spans.push_back(InlineSpan::ofBox(std::make_unique<FixedBox>(30, 30, 8), c.align, sized(14)));
        spans.push_back(InlineSpan::ofText("b", sized(14)));
        RichTextBox text(std::move(spans), {});
        // The line grows by the box's 30. The tolerance allows for small differences once a and b
        // no longer stand side by side.
        EXPECT_NEAR(text.maxIntrinsicWidth(kUnbounded), plainWidth + 30, 0.6);
        text.layout(BoxConstraints{});
        // Child 0 is the inline box, although it is the second span: the text spans do not count
        // as children.
        const Box* box = text.child(0);
        ASSERT_NE(box, nullptr);
        EXPECT_GT(box->offset().x, 0);
        // The plain line's baseline: ascent of the text alone.
        const double top = box->offset().y;
        const double bottom = top + box->size().height;
        const double lineHeight = plain.maxIntrinsicHeight(kUnbounded);
        if (c.topAboveBaseline) {
            EXPECT_LT(bottom, lineHeight);  // sits on the baseline, above the descent
            EXPECT_GE(top, 0);
        }
        // A box that hangs from the baseline starts below the ascent, so its top cannot be at the
        // top of the line.
        if (c.bottomBelowBaseline) {
            EXPECT_GT(top, 0);
        }
        // In the plain text a no-break space stands in for the box.
        EXPECT_EQ(text.plainText(), "a\u00A0b");
    }
}

TEST(RichTextBox, DecorationsArePaintedInTheirColour) {
    TextStyle style = sized(20);
    style.strikethrough = true;
    style.decorationColour = Colour{0, 0, 1, 1};
    style.colour = Colour{0, 0, 0, 0};  // the glyphs themselves unseen
    RichTextBox text(one("mmmm", style), {});
    const Size size = text.layout(BoxConstraints{});
    QImage image(int(size.width) + 2, int(size.height) + 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.paint(painter, {});
    painter.end();
    // With transparent glyphs any blue must come from the line itself. The tolerance of 60 accepts
    // pixels the line covers only in part.
    EXPECT_TRUE(testing::colourIn(image, image.rect(), QColor(0, 0, 255), 60));
    style.strikethrough = false;
    style.overline = true;
    style.decorationStyle = LineStyle::doubled;
    RichTextBox over(one("mmmm", style), {});
    over.layout(BoxConstraints{});
    image.fill(Qt::white);
    // A paint device takes one active painter at a time, so the first had to be ended before this
    // one starts on the same image.
    QPainter again(&image);
    over.paint(again, {});
    again.end();
    // Looks only at the upper third, where an overline belongs; a line through the middle would
    // not satisfy this.
    EXPECT_TRUE(testing::colourIn(image, QRect(0, 0, image.width(), image.height() / 3), QColor(0, 0, 255), 60));
}

// Boxes made alike share one shaped text: after every random step (a layout at one of a few
// widths, a measure, a paint, a tap) each of them answers and paints what a box of its own does.
TEST(RichTextBox, BoxesMadeAlikeAnswerAndPaintAsBoxesOfTheirOwn) {
    const struct {
        const char* label;
        std::string text;
        RichTextBox::Options options;
    } cases[] = {
        {"a wrapping sentence", "one two three four five six seven", {}},
        {"a mark", "\u2022", {false, TextAlign::end}},
        {"a number from the right", "\u05d0\u05d1 12.", {false, TextAlign::start}},
    };
    const double widths[] = {0, 30, 75, 140, 400};
    const auto paint = [](const RichTextBox& box) {
        QImage image(420, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        box.paint(painter, {0, 0});
        return image;
    };
    for (const auto& c : cases) {
        // A fixed seed repeats the same steps on each run, so the step named in a failure can be
        // reached again.
        std::mt19937 random(7);
        TextStyle style = sized(14);
        style.lineHeight = 1.6;
        const RichTextBox first(one(c.text, style), c.options);
        std::vector<std::unique_ptr<RichTextBox>> alike;
        std::vector<std::unique_ptr<RichTextBox>> own;
        for (int i = 0; i < 3; ++i) {
            alike.push_back(RichTextBox::alike(first));
            own.push_back(std::make_unique<RichTextBox>(one(c.text, style), c.options));
        }
        // The three boxes of a group end up laid out at different widths while sharing one text.
        // If a call on one left its width behind in the shared text, a later answer or painting of
        // another would differ from that of its own counterpart.
        for (int step = 0; step < 120; ++step) {
            const std::size_t i = random() % alike.size();
            const double width = widths[random() % std::size(widths)];
            RichTextBox& a = *alike[i];
            RichTextBox& b = *own[i];
            const std::string name = std::string(c.label) + ", step " + std::to_string(step);
            switch (random() % 5) {
            case 0:
                EXPECT_EQ(a.layout(BoxConstraints::tightWidth(width)), b.layout(BoxConstraints::tightWidth(width))) << name;
                break;
            case 1:
                EXPECT_EQ(a.minIntrinsicWidth(kUnbounded), b.minIntrinsicWidth(kUnbounded)) << name;
                EXPECT_EQ(a.maxIntrinsicHeight(width), b.maxIntrinsicHeight(width)) << name;
                break;
            case 2:
                // Only measures: the width of the last layout must still hold for the next paint.
                EXPECT_EQ(a.dryLayout(BoxConstraints::tightWidth(width)), b.dryLayout(BoxConstraints::tightWidth(width))) << name;
                break;
            default:
                // Draws 3 and 4 both paint. A box that has had no layout yet has no constraints
                // and is passed over, as painting and counting lines need one.
                if (!a.constraints()) break;
                EXPECT_TRUE(paint(a) == paint(b)) << name << ": painted otherwise";
                EXPECT_EQ(a.lineCount(), b.lineCount()) << name;
            }
        }
    }
}

}  // namespace
}  // namespace present
