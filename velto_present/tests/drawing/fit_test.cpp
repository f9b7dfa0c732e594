// The document fit: the width rule, the clip and the bottom fade.

#include <gtest/gtest.h>

#include "drawing/draw_fixture.hpp"
#include "drawing/fixed_box.hpp"
#include "drawing/ink.hpp"

namespace present::testing {
namespace {

// A box of a fixed height that paints itself solid red.
class SolidBox : public FixedBox {
public:
    // The smallest width is half the preferred one, so a test can tell which of the two the fit
    // has used.
    SolidBox(double width, double height) : FixedBox(width / 2, width, height) {}
    void paint(QPainter& painter, Offset offset) const override {
        painter.fillRect(QRectF(offset.x, offset.y, size().width, size().height), Qt::red);
    }
};

// The child prefers 80, less than the 100 that most layouts here offer, so a fit 100 wide has
// taken the offer and not the child's wish.
DocumentFit fitOf(double childHeight, double fade = 28) { return DocumentFit(fade, std::make_unique<SolidBox>(80, childHeight)); }

TEST(DocumentFit, AColumnShorterThanTheCardKeepsItsHeightAndNoLayer) {
    DocumentFit fit = fitOf(50);
    const QImage image = paintOf(fit, BoxConstraints{0, 100, 0, 200}, {120, 220});
    EXPECT_EQ(fit.size(), (Size{100, 50}));
    EXPECT_FALSE(fit.overflowing());
    EXPECT_FALSE(fit.layered());
    EXPECT_EQ(image.pixelColor(50, 49), QColor(Qt::red));
}

TEST(DocumentFit, ATallerColumnIsClippedAndFadesOverTheLowestBand) {
    DocumentFit fit = fitOf(500);
    const QImage image = paintOf(fit, BoxConstraints{0, 100, 0, 100}, {120, 220});
    EXPECT_EQ(fit.size(), (Size{100, 100}));
    EXPECT_TRUE(fit.overflowing());
    EXPECT_TRUE(fit.layered());
    EXPECT_EQ(image.pixelColor(50, 10), QColor(Qt::red));      // above the band: opaque
    EXPECT_EQ(image.pixelColor(50, 71), QColor(Qt::red));      // the band starts 28 above the bottom
    // Green measures the fade: it is 0 in pure red and 255 in white. The band runs from 72 to 100,
    // so row 86 is halfway and comes out near 127; the bounds leave room for rounding.
    const QColor mid = image.pixelColor(50, 86);
    EXPECT_GT(mid.green(), 60);                                 // half faded towards the white under it
    EXPECT_LT(mid.green(), 200);
    EXPECT_GT(image.pixelColor(50, 99).green(), 240);          // the bottom row almost gone
    EXPECT_FALSE(inkIn(image, QRect(0, 100, 120, 120)));        // nothing below the box
    // Once the content fits again the layer is dropped.
    fit.layout(BoxConstraints{0, 100, 0, 600});
    paintOf(fit, BoxConstraints{0, 100, 0, 600}, {120, 620});
    EXPECT_FALSE(fit.layered());
}

TEST(DocumentFit, TheFadeFollowsThePaintersScale) {
    DocumentFit fit = fitOf(500);
    const QImage image = paintOf(fit, BoxConstraints{0, 100, 0, 100}, {240, 240}, 2);
    EXPECT_EQ(image.pixelColor(100, 20), QColor(Qt::red));
    // At scale 2 the box ends at pixel 200, so row 198 lies at about 99 in the box's own units,
    // near the end of the fade.
    EXPECT_GT(image.pixelColor(100, 198).green(), 240);
    EXPECT_FALSE(inkIn(image, QRect(0, 201, 240, 39)));
}

TEST(DocumentFit, ABoxLowerThanTheFadeFadesFromItsTop) {
    DocumentFit fit = fitOf(500);
    const QImage image = paintOf(fit, BoxConstraints{0, 100, 0, 20}, {120, 40});
    // With only 20 of height the fade is squeezed into those 20. A band of 28 hung from the bottom
    // would already be 8 in at the top and give a green near 77, over the limit of 30.
    const QColor top = image.pixelColor(50, 0);
    const QColor mid = image.pixelColor(50, 10);
    EXPECT_LT(top.green(), 30);
    EXPECT_GT(mid.green(), 90);
    EXPECT_LT(mid.green(), 170);
}

TEST(DocumentFit, OverflowNeedsMoreThanAHundredth) {
    struct Case {
        double child;
        bool overflowing;
    };
    // The area is 100 high: an excess of 0.009 is tolerated, one of 0.02 is not.
    const Case cases[] = {{100, false}, {100.009, false}, {100.02, true}};
    for (const auto& c : cases) {
        DocumentFit fit = fitOf(c.child);
        fit.layout(BoxConstraints{0, 100, 0, 100});
        EXPECT_EQ(fit.overflowing(), c.overflowing) << c.child;
    }
}

TEST(DocumentFit, WidthRuleAndDryLayout) {
    struct Case {
        BoxConstraints constraints;
        Size size;
    };
    const Case cases[] = {
        {{0, 100, 0, kUnbounded}, {100, 50}},
        {{0, kUnbounded, 0, kUnbounded}, {80, 50}},   // the child's preferred width
        {{120, kUnbounded, 0, kUnbounded}, {120, 50}},  // never below the smallest offered
        {{0, 100, 0, 30}, {100, 30}},
    };
    for (const auto& c : cases) {
        DocumentFit fit = fitOf(50);
        EXPECT_EQ(fit.dryLayout(c.constraints), c.size);
        EXPECT_EQ(fit.layout(c.constraints), c.size);
        // The content is laid out at the fit's own width, even where that is more than it prefers,
        // as with 120 against 80.
        EXPECT_EQ(fit.content()->size().width, c.size.width);
    }
    DocumentFit empty(28, nullptr);
    // Without content the fit takes the largest width and the smallest height offered.
    EXPECT_EQ(empty.layout(BoxConstraints{10, 100, 5, 100}), (Size{100, 5}));
}

TEST(DocumentFit, AChangedFadeRepaints) {
    DocumentFit fit = fitOf(50);
    int repaints = 0;
    fit.setRepaintHandler([&] { ++repaints; });
    fit.setFade(28);
    EXPECT_EQ(repaints, 0);
    fit.setFade(10);
    EXPECT_EQ(repaints, 1);
    // NaN is unequal even to itself, so both calls count as changes and the total goes from 1 to
    // 3.
    fit.setFade(std::numeric_limits<double>::quiet_NaN());
    fit.setFade(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(repaints, 3);
}

}  // namespace
}  // namespace present::testing
