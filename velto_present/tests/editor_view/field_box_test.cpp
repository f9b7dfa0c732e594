// The field box in the box layer, the unwrapped box around code lines and the gap caret.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include <QImage>
#include <QPainter>

#include "velto_present/editor/field_box.hpp"

namespace present {
namespace {

// Lays out and paints boxes over a field's text and compares sizes, offsets and pixels with what
// the text itself measures. Each test fills a FieldText, wraps it in a FieldBox, and puts that in
// an UnwrappedBox where lines must stay whole. Layout comes before paint, and sizes, offsets and
// the clip flag are read afterwards. Paints go into off-screen images, either for their effect on
// the box or so that pixels can be compared.
QTextCharFormat base() {
    QTextCharFormat format;
    QFont font("Arial");
    font.setPixelSize(14);
    format.setFont(font);
    return format;
}

// Fixes the line height at 20, so a height of 20 in the tests below means a single line.
struct Code {
    FieldText text;
    FieldMarks marks;
    explicit Code(std::u16string_view line) { text.setPlain(line, base(), 20.0); }
    std::unique_ptr<UnwrappedBox> box() { return std::make_unique<UnwrappedBox>(std::make_unique<FieldBox>(text, marks)); }
};

// The pixels are thrown away: a caller paints for what the box records meanwhile, such as
// clipped(). The image is declared before the painter because a painter must be gone before its
// device is.
void paint(const Box& box) {
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    box.paint(painter, {});
}

TEST(UnwrappedBox, CodeLinesKeepTheirWidthAndClip) {
    struct Case {
        const char* name;
        std::u16string line;
        double available;
        bool wider;  // the line is wider than the available width
    };
    const std::vector<Case> cases = {
        {"short line", u"x = 1", 300, false},
        {"long line", u"let total = first + second + third + fourth + fifth + sixth", 80, true},
    };
    for (const Case& c : cases) {
        Code code(c.line);
        const double natural = code.text.naturalWidth();
        auto box = code.box();
        const Size size = box->layout(BoxConstraints::loose({c.available, 500}));
        EXPECT_DOUBLE_EQ(size.width, c.available) << c.name;  // the box keeps the available width
        EXPECT_NEAR(size.height, 20.0, 0.01) << c.name;      // one line: nothing wrapped
        // The content gets the larger of the two widths: the short line is stretched to 300, the
        // long one keeps its natural width past the 80 available.
        EXPECT_NEAR(box->content()->size().width, c.wider ? natural : c.available, 0.5) << c.name;
        EXPECT_EQ(box->dryLayout(BoxConstraints::loose({c.available, 500})), size) << c.name;
        paint(*box);
        EXPECT_EQ(box->clipped(), c.wider) << c.name;
    }
}

TEST(UnwrappedBox, UnboundedWidthTakesTheNaturalWidth) {
    Code code(u"some code here");
    auto box = code.box();
    const double natural = code.text.naturalWidth();
    const Size size = box->layout({0, kUnbounded, 0, kUnbounded});
    EXPECT_NEAR(size.width, natural, 0.5);
    EXPECT_NEAR(box->unwrappedWidth(kUnbounded), natural, 0.5);
    // The natural width is a floor: 10 gives the natural width back, while natural + 50 is already
    // wider and comes back unchanged.
    EXPECT_NEAR(box->unwrappedWidth(10), natural, 0.5);
    EXPECT_DOUBLE_EQ(box->unwrappedWidth(natural + 50), natural + 50);
    // A minimum of 0 lets a parent make the box narrower than its line; the maximum is still the
    // whole line.
    EXPECT_DOUBLE_EQ(box->minIntrinsicWidth(kUnbounded), 0);
    EXPECT_NEAR(box->maxIntrinsicWidth(kUnbounded), natural, 0.5);
    EXPECT_NEAR(box->maxIntrinsicHeight(10), 20.0, 0.01);
    // Without content the box still takes a bounded width, here 120, but has no height; with no
    // bound there is nothing to fill, so both are 0.
    UnwrappedBox empty(nullptr);
    EXPECT_EQ(empty.layout(BoxConstraints::loose({120, 50})), (Size{120, 0}));
    EXPECT_EQ(empty.layout({0, kUnbounded, 0, kUnbounded}), (Size{0, 0}));
}

TEST(FieldBox, WrapsAtItsWidthAndSitsWhereItsParentsPutIt) {
    FieldText text;
    FieldMarks marks;
    text.setPlain(u"a paragraph long enough to wrap at a narrow width", base(), 20.0);
    FieldBox box(text, marks);
    EXPECT_NEAR(box.layout(BoxConstraints::loose({100, 1000})).height, text.heightAt(100), 0.01);
    EXPECT_GT(box.size().height, 20.0);
    EXPECT_NEAR(box.layout(BoxConstraints::loose({2000, 1000})).height, 20.0, 0.01);
    UnwrappedBox outer(std::make_unique<FieldBox>(text, marks));
    outer.setOffset({5, 7});
    outer.layout(BoxConstraints::loose({100, 100}));
    outer.content()->setOffset({3, 4});
    // The origin adds up the offsets of the box and its parent: 5 + 3 = 8 and 7 + 4 = 11.
    EXPECT_EQ(originOf(*outer.content()), (Offset{8, 11}));
}

// A paint clipped to a band near the box draws there what a whole paint draws: lines of a fixed
// height shorter than their font reach past the box, and a partial repaint of a neighbour's band
// would leave those pixels out.
TEST(FieldBox, ClippedPaintsDrawWhatAWholePaintDrawsNearTheBox) {
    struct Case {
        const char* name;
        double fontPixels;
        std::optional<double> lineHeight;
        std::optional<std::pair<std::size_t, std::size_t>> selection;
    };
    // The selection from 2 to 40 starts in the first line, crosses the breaks at 28 and 34 and
    // ends in the third.
    const std::vector<Case> cases = {
        {"natural lines", 14, std::nullopt, std::nullopt},
        {"fixed lines as tall as the font", 14, 20.0, std::pair<std::size_t, std::size_t>{0, 30}},
        {"fixed lines shorter than the font", 28, 12.0, std::nullopt},
        {"fixed short lines, selected", 28, 12.0, std::pair<std::size_t, std::size_t>{2, 40}},
        {"fixed lines far shorter than the font", 28, 6.0, std::nullopt},
    };
    // One field set to each case's content in turn measures as a fresh one.
    FieldText kept;
    for (const Case& c : cases) {
        QTextCharFormat format = base();
        QFont font = format.font();
        font.setPixelSize(static_cast<int>(c.fontPixels));
        format.setFont(font);
        FieldText text;
        FieldMarks marks;
        marks.selection = c.selection;
        // Descenders and accented capitals put ink at both the lower and upper reach of the lines.
        const std::u16string content = u"Jumpy quay, gypsy jig: pq yg\nshort\nÅÉÎ gjpqy long enough to wrap";
        text.setPlain(content, format, c.lineHeight);
        kept.setPlain(content, format, c.lineHeight);
        // An overhang left over from the previous case's font or line height would differ here.
        EXPECT_EQ(kept.overhang(), text.overhang()) << c.name;
        FieldBox box(text, marks);
        box.layout(BoxConstraints::loose({180, 1000}));
        box.setOffset({10, 60});
        // The box starts at 60, so the extra 120 leaves 60 pixels above it and 60 below for ink
        // outside its bounds.
        const QSize canvas(200, static_cast<int>(box.size().height) + 120);
        const auto painted = [&](std::optional<QRect> clip) {
            QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            if (clip) painter.setClipRect(*clip);
            box.paint(painter, box.offset());
            return image;
        };
        const QImage whole = painted(std::nullopt);
        // Bands of 4 px across the canvas: above, inside and below the box.
        for (int top = 0; top + 4 <= canvas.height(); top += 2) {
            const QRect band(0, top, canvas.width(), 4);
            const QImage clipped = painted(band);
            int differ = 0;
            // QRect::bottom() is the last row inside, hence <=: a band at 10 covers rows 10 to 13,
            // and the next, at 12, overlaps it by two.
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = 0; x < canvas.width(); ++x) differ += clipped.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(differ, 0) << c.name << ": the band at " << band.top() << ".." << band.bottom() << " by the box at "
                                 << box.offset().y << ".." << box.offset().y + box.size().height;
        }
    }
}

TEST(GapCaretMark, RepaintsOnlyWhenItChanges) {
    const GapCaretMark a{QRectF(0, 0, 2, 20), Qt::blue};
    EXPECT_FALSE(a.shouldRepaint(a));
    EXPECT_TRUE((GapCaretMark{QRectF(1, 0, 2, 20), Qt::blue}).shouldRepaint(a));
    EXPECT_TRUE((GapCaretMark{QRectF(0, 0, 2, 20), Qt::red}).shouldRepaint(a));
    QImage image(10, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    a.paint(painter);
    // Ends the painting before the pixels are read. The caret spans x from 0 to 2, so column 1 is
    // blue and column 5 stays white.
    painter.end();
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::white));
}

}  // namespace
}  // namespace present
