// Document drawing fuzz target. The input's first byte chooses the path; the rest is CBOR.
// Even: a decoded document is resolved, drawn by the document cell, laid out at a card's width
// and height and painted into a small image. Odd: the decoded value is taken as a raw drawing
// list and painted by the picture cell. No exception may leave a layout or a paint, and every
// size must be finite.

#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/document/document_cell.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/picture/picture_cell.hpp"

namespace {

using programs::Value;

// Pictures are never delivered here: a stream that keeps every picture loading.
class SilentStream : public present::ImageStream {
public:
    int addListener(Listener) override { return ++_count; }
    void removeListener(int) override { --_count; }
    std::size_t listenerCount() const override { return std::size_t(_count); }

private:
    int _count = 0;
};

void application() {
    static int argc = 1;
    static char name[] = "document_draw_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;
}

bool finite(const present::Size& s) { return std::isfinite(s.width) && std::isfinite(s.height); }

void check(present::Box& box, const present::BoxConstraints& constraints) {
    const present::Size dry = box.dryLayout(constraints);
    const present::Size size = box.layout(constraints);
    if (!finite(dry) || !finite(size)) std::abort();
    if (!std::isfinite(box.minIntrinsicWidth(present::kUnbounded)) || !std::isfinite(box.maxIntrinsicHeight(size.width))) std::abort();
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(0.25, 0.25);
    box.paint(painter, {});
    box.tapAt({size.width / 2, size.height / 2});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    application();
    Value value;
    try {
        value = present::decodeCbor(std::span<const std::uint8_t>(data + 1, size - 1));
    } catch (const std::exception&) {
        return 0;
    }
    present::ColourScheme scheme;
    present::TextStyle base;
    base.family = "Arial";
    if (data[0] % 2 == 0) {
        present::Observables observables;
        try {
            observables = present::resolve(value);
        } catch (const std::exception&) {
            return 0;  // refused by the program, as the note view shows it
        }
        present::DocumentCell cell(std::move(observables), [](const present::Destination&) {});
        auto fit = cell.build(scheme, base);
        check(*fit, present::BoxConstraints{0, 240, 0, 320});
        check(*fit, present::BoxConstraints{});
    } else {
        present::PictureCell picture(value, present::DocumentCellTheme::of(), scheme, base,
                                     [](const QByteArray&) { return std::make_shared<SilentStream>(); });
        check(picture, present::BoxConstraints{0, 240, 0, 320});
    }
    return 0;
}
