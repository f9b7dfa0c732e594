#pragma once

// Content trees written as plain values, a look and format to draw them with, and finders over
// the drawn boxes.

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "programs/runtime/node.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"
#include "velto_present/document/rich_text.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/node/node.hpp"

namespace present::testing {

namespace pn = programs::node;

inline Colour rgb(std::uint32_t v) { return Colour::fromArgb(0xFF000000u | v); }

inline ColourScheme scheme() {
    ColourScheme s;
    s.primary = rgb(0x2040C0);
    s.onPrimary = rgb(0xFFFFFF);
    s.secondary = rgb(0x606060);
    s.error = rgb(0xC00000);
    s.surface = rgb(0xFFFFFF);
    s.onSurface = rgb(0x101010);
    s.onBackground = rgb(0x101010);
    s.outlineVariant = rgb(0x909090);
    s.surfaceContainerHighest = rgb(0xE0E0E0);
    return s;
}

inline TextStyle baseStyle() {
    TextStyle base;
    base.family = "Arial";
    return base;
}

/// An EMU length node.
inline Value emu(std::int64_t n) {
    return pn::tagged("70101", pn::seq({pn::seq({symbol("emu")}), integer(n)}));
}

/// A symbol node.
inline Value sym(const std::string& name) { return symbol(name); }

inline Value node(const PlainMap& m) { return Node::of(Plain(m)); }

inline Plain textRun(const std::string& at, const std::string& text) { return PlainMap{{"run", "text"}, {"at", at}, {"text", text}}; }

inline Value paragraph(const std::string& at, const std::string& text) {
    return node({{"node", "paragraph"}, {"at", at}, {"content", PlainList{textRun(at + ".content[0]", text)}}});
}

/// A look, a format over a table of rows, and a drawing over them that keeps its taps.
struct Drawing {
    explicit Drawing(Value table = Node::map({}), NoteMarks marks = {}) : look(scheme(), baseStyle()), format(std::move(table), look) {
        BlockDraw::Setup setup;
        setup.look = &look;
        setup.format = &format;
        setup.follow = [this](const Destination& d) { followed.push_back(d); };
        setup.pictures = [this](const Value& source, const std::optional<std::string>& name) -> BoxPtr {
            return pictures ? pictures(source, name) : nullptr;
        };
        setup.recognizers = &recognizers;
        setup.marks = std::move(marks);
        draw = std::make_unique<BlockDraw>(std::move(setup));
    }
    ResolvedLook look;
    Format format;
    Recognizers recognizers;
    std::vector<Destination> followed;
    PicturesCallback pictures;
    std::unique_ptr<BlockDraw> draw;
    double em() const { return look.em(); }
};

template <typename T>
void collect(const Box& box, std::vector<const T*>& out) {
    if (const auto* t = dynamic_cast<const T*>(&box)) out.push_back(t);
    for (const auto& c : box.children()) collect(*c, out);
}

template <typename T>
std::vector<const T*> all(const Box& box) {
    std::vector<const T*> out;
    collect(box, out);
    return out;
}

/// The texts of every rich text under the box, in tree order.
inline std::vector<std::string> texts(const Box& box) {
    std::vector<std::string> out;
    for (const auto* t : all<RichTextBox>(box)) out.push_back(t->plainText());
    return out;
}

/// The first rich text whose text begins with `prefix`.
inline const RichTextBox* textStarting(const Box& box, const std::string& prefix) {
    for (const auto* t : all<RichTextBox>(box))
        if (t->plainText().rfind(prefix, 0) == 0) return t;
    return nullptr;
}

/// Where a box lies in the coordinates of `root`.
inline Offset offsetIn(const Box& root, const Box& box) {
    Offset at;
    for (const Box* b = &box; b && b != &root; b = b->parent()) at = at + b->offset();
    return at;
}

inline QImage paintOf(Box& box, const BoxConstraints& constraints, QSize size, double scale = 1) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paintBox(box, painter, constraints);
    return image;
}

}  // namespace present::testing
