// The field box in the box layer, the unwrapped box around code lines and the gap caret.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "velto_present/editor/field_box.hpp"

namespace present {
namespace {

QTextCharFormat base() {
    QTextCharFormat format;
    QFont font("Arial");
    font.setPixelSize(14);
    format.setFont(font);
    return format;
}

struct Code {
    FieldText text;
    FieldMarks marks;
    explicit Code(std::u16string_view line) { text.setPlain(line, base(), 20.0); }
    std::unique_ptr<UnwrappedBox> box() { return std::make_unique<UnwrappedBox>(std::make_unique<FieldBox>(text, marks)); }
};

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
    EXPECT_NEAR(box->unwrappedWidth(10), natural, 0.5);
    EXPECT_DOUBLE_EQ(box->unwrappedWidth(natural + 50), natural + 50);
    EXPECT_DOUBLE_EQ(box->minIntrinsicWidth(kUnbounded), 0);
    EXPECT_NEAR(box->maxIntrinsicWidth(kUnbounded), natural, 0.5);
    EXPECT_NEAR(box->maxIntrinsicHeight(10), 20.0, 0.01);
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
    EXPECT_EQ(originOf(*outer.content()), (Offset{8, 11}));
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
    painter.end();
    EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(5, 10), QColor(Qt::white));
}

}  // namespace
}  // namespace present
