#pragma once

// Drawing lists written as plain values, and painting them into small images to probe.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "picture/render_picture.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/node/node.hpp"

namespace present::picture_test {

/// The application object every test here paints under.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velto_present_picture_tests";
        static char* argv[] = {name, nullptr};
        _app = new QGuiApplication(argc, argv);
    }
    void TearDown() override {
        delete _app;
        _app = nullptr;
    }

private:
    QGuiApplication* _app = nullptr;
};

/// A decimal number node: mantissa times ten to the exponent.
inline Value decimal(std::int64_t mantissa, std::int64_t exponent) {
    namespace pn = programs::node;
    return pn::tagged("4", pn::seq({pn::integer(std::to_string(exponent)), pn::integer(std::to_string(mantissa))}));
}

inline Value symbol(std::string_view name) { return programs::node::tagged("70100", programs::node::text(name)); }

inline PlainMap colourPaint(const char* colour) {
    return PlainMap{{"paint", PlainMap{{"kind", "colour"}, {"colour", colour}}}};
}

inline Value drawList(PlainMap space, PlainList entries) {
    return Node::of(PlainMap{{"space", std::move(space)}, {"entries", std::move(entries)}, {"undecided", PlainList{}}});
}

inline PlainMap space(int width, int height, const char* yAxis = "down") {
    return PlainMap{{"width", width}, {"height", height}, {"unit", "user"}, {"y-axis", yAxis}};
}

inline PlainMap rect(int x, int y, int w, int h, PlainMap fill) {
    return PlainMap{{"draw", "rect"}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"fill", std::move(fill)}};
}

inline Colour red() { return Colour{1, 0, 0, 1}; }

inline ResolvedLook look() {
    ColourScheme scheme;
    scheme.error = Colour{0.8, 0, 0.8, 1};  // a danger colour no test figure uses
    TextStyle base;
    base.fontSize = 14;
    return ResolvedLook(scheme, base);
}

/// Paints the list laid out at the given width (height from the space) onto white.
inline QImage paint(const Value& list, double width, PictureImages images = {}, RefusedEntries refused = {},
                    std::optional<double> maxHeight = std::nullopt) {
    detail::RenderPicture picture(list, look(), std::move(images), std::move(refused));
    BoxConstraints constraints{0, width, 0, maxHeight.value_or(kUnbounded)};
    const Size size = picture.layout(constraints);
    QImage image(static_cast<int>(std::ceil(std::max(size.width, 1.0))),
                 static_cast<int>(std::ceil(std::max(size.height, 1.0))), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.paint(painter, {0, 0});
    return image;
}

inline bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }
inline bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
/// The danger colour of `look()`.
inline bool isDanger(QRgb c) { return qRed(c) > 100 && qBlue(c) > 100 && qGreen(c) < 120 && qRed(c) - qGreen(c) > 60; }

/// How many pixels of a region satisfy the test.
template <typename Test>
int count(const QImage& image, QRect region, Test test) {
    int n = 0;
    region = region.intersected(image.rect());
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
}

/// The smallest rectangle holding every pixel that is not white; empty when there is none.
inline QRect inkBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isWhite(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace present::picture_test

namespace present::picture_test {

/// The map with one member set (added last, or replaced in place).
inline Value with(const Value& map, const std::string& key, Value value) {
    auto pairs = Node::entries(map);
    bool found = false;
    for (auto& [k, v] : pairs) {
        if (k == key) {
            v = value;
            found = true;
        }
    }
    if (!found) pairs.emplace_back(key, std::move(value));
    return Node::map(std::move(pairs));
}

inline Value listOf(Value space, std::vector<Value> entries) {
    return Node::map({{"space", std::move(space)}, {"entries", Node::seq(std::move(entries))}});
}

}  // namespace present::picture_test
