// One-line text of pictures: anchors in both directions, the baseline, upright glyphs with the y
// axis up, extents, outlines and exact fractional sizes.

#include <gtest/gtest.h>

#include "picture/text_device.hpp"
#include "picture_fixtures.hpp"

namespace present {
namespace {

using namespace picture_test;
namespace pn = programs::node;

PlainMap text(const char* content, int x, int y, PlainMap more = {}) {
    PlainMap entry{{"draw", "text"}, {"content", content}, {"x", x}, {"y", y}, {"size", 24}};
    for (auto& pair : more) entry.push_back(std::move(pair));
    return entry;
}

TEST(PictureText, AnchorsInBothDirections) {
    struct Case {
        const char* anchor;
        const char* direction;
        const char* edge;  // which edge of the ink sits at x: left, right or centre
    } cases[] = {
        {"start", "ltr", "left"},  {"end", "ltr", "right"},  {"middle", "ltr", "centre"},
        {"start", "rtl", "right"}, {"end", "rtl", "left"},   {"middle", "rtl", "centre"},
    };
    for (const Case& c : cases) {
        const QImage image =
            paint(drawList(space(300, 100), {text("HHHH", 150, 60, {{"anchor", c.anchor}, {"direction", c.direction}})}), 300);
        const QRect ink = inkBounds(image);
        ASSERT_FALSE(ink.isEmpty()) << c.anchor << " " << c.direction;
        const double at = std::string(c.edge) == "left"    ? ink.left()
                          : std::string(c.edge) == "right" ? ink.right() + 1
                                                           : (ink.left() + ink.right() + 1) / 2.0;
        EXPECT_NEAR(at, 150, 4) << c.anchor << " " << c.direction;
        EXPECT_GT(ink.width(), 40) << c.anchor << " " << c.direction;
    }
}

// Ink pixels in the first and last three rows of the ink.
std::pair<int, int> topAndBottomInk(const QImage& image) {
    const QRect ink = inkBounds(image);
    const auto notWhite = [](QRgb c) { return !isWhite(c); };
    return {count(image, {ink.left(), ink.top(), ink.width(), 3}, notWhite),
            count(image, {ink.left(), ink.bottom() - 2, ink.width(), 3}, notWhite)};
}

TEST(PictureText, BaselineAndUprightGlyphs) {
    // A T is wide at its top: upright glyphs have more ink in their first rows than their last.
    const QImage down = paint(drawList(space(200, 100), {text("TTT", 10, 60)}), 200);
    const QRect downInk = inkBounds(down);
    EXPECT_NEAR(downInk.bottom() + 1, 60, 1) << "the baseline is at y";
    const auto [downTop, downBottom] = topAndBottomInk(down);
    EXPECT_GT(downTop, downBottom);

    const QImage up = paint(drawList(space(200, 100, "up"), {text("TTT", 10, 0)}), 200);
    const QRect upInk = inkBounds(up);
    ASSERT_FALSE(upInk.isEmpty()) << "drawn above the bottom edge, not below it";
    EXPECT_NEAR(upInk.bottom() + 1, 100, 1) << "the baseline on the bottom edge";
    EXPECT_EQ(upInk.height(), downInk.height());
    const auto [upTop, upBottom] = topAndBottomInk(up);
    EXPECT_GT(upTop, upBottom) << "upright";
}

TEST(PictureText, ExtentOutlineAndDefaults) {
    // Stretched about x to the extent's width: the ink grows by the extent over the laid-out width.
    Value stretched = with(Node::of(text("HHHH", 20, 60)), "extent", Node::of(PlainMap{{"width", 250}, {"height", 30}}));
    const QRect ink = inkBounds(paint(listOf(Node::of(space(300, 100)), {stretched}), 300));
    const QRect natural = inkBounds(paint(drawList(space(300, 100), {text("HHHH", 20, 60)}), 300));
    const double laidOut = detail::lineWidth(QStringLiteral("HHHH"), detail::fontFor({}, 24, 400, false), false);
    ASSERT_GT(laidOut, 0);
    EXPECT_NEAR(ink.width(), natural.width() * 250 / laidOut, 3);
    EXPECT_NEAR(ink.left() - 20, (natural.left() - 20) * 250 / laidOut, 2);

    // No fill: the base colour, else black. An outline goes over it in the stroke's paint.
    const QImage plain = paint(drawList(space(200, 100), {text("HHH", 10, 60)}), 200);
    EXPECT_GT(count(plain, plain.rect(), [](QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }), 20);
    PlainMap outline = colourPaint("#0000ff");
    outline.emplace_back("width", 2);
    const QImage outlined = paint(drawList(space(200, 100), {text("HHH", 10, 60, {{"stroke", outline}})}), 200);
    EXPECT_GT(count(outlined, outlined.rect(), [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }), 20);
    // A fill that paints nothing still lets the outline draw.
    const QImage hollow = paint(
        drawList(space(200, 100), {text("HHH", 10, 60, {{"fill", colourPaint("#zzz")}, {"stroke", outline}})}), 200);
    EXPECT_GT(count(hollow, hollow.rect(), [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }), 20);
}

TEST(PictureText, FractionalSizesStayExact) {
    // Widths grow with the size itself, not with a size rounded to whole pixels.
    const QString sample = QStringLiteral("The quick brown fox");
    const double at20 = detail::lineWidth(sample, detail::fontFor({}, 20, 400, false), false);
    const double at20half = detail::lineWidth(sample, detail::fontFor({}, 20.5, 400, false), false);
    const double at41 = detail::lineWidth(sample, detail::fontFor({}, 41, 400, false), false);
    ASSERT_GT(at20, 0);
    EXPECT_NEAR(at20half / at20, 20.5 / 20, 0.005);
    EXPECT_NEAR(at41 / at20half, 2.0, 0.005);
    // A decimal size is read as such.
    Value half = with(Node::of(text("HHHH", 10, 60)), "size", decimal(245, -1));
    Value whole = Node::of(text("HHHH", 10, 60));
    const int wideInk = inkBounds(paint(listOf(Node::of(space(300, 100)), {half}), 300)).width();
    const int narrowInk = inkBounds(paint(listOf(Node::of(space(300, 100)), {whole}), 300)).width();
    EXPECT_GT(wideInk, narrowInk);
}

TEST(PictureText, FamiliesFromTheFontList) {
    // Generic names take the look's families; the first named family wins, the rest fall back.
    const ResolvedLook l = look();
    const std::vector<std::string> mono = l.family("mono");
    ASSERT_FALSE(mono.empty());
    const detail::LineFont chosen = detail::fontFor({"Nonexistent Face", "mono"}, 12, 700, true);
    EXPECT_EQ(chosen.font.families().front(), QStringLiteral("Nonexistent Face"));
    EXPECT_EQ(chosen.font.weight(), QFont::Bold);
    EXPECT_TRUE(chosen.font.italic());
}

}  // namespace
}  // namespace present
