// Picture fuzz target: decoded input read both as a scene for the graphic drawing program and as
// a raw drawing list, shown through the picture cell and painted into a small image. Only the
// program's own argument errors may stop the scene; layout and paint never throw, never give a
// size that is not finite, and always end.

#include <cmath>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "velto_present/picture/picture_cell.hpp"
#include "velto_present/picture/scene.hpp"

namespace {

using programs::Value;

// A stream that never delivers: the fuzzer looks at loading, not at picture decoders.
class Silent : public present::ImageStream {
public:
    int addListener(Listener) override { return ++_count; }
    void removeListener(int) override { --_count; }
    std::size_t listenerCount() const override { return static_cast<std::size_t>(_count); }

private:
    int _count = 0;
};

void show(const Value& list) {
    static const present::ColourScheme scheme = [] {
        present::ColourScheme s;
        s.error = {0.7, 0, 0, 1};
        return s;
    }();
    present::PictureCell cell(list, present::DocumentCellTheme::of(), scheme, present::TextStyle{},
                              [](const QByteArray&) { return std::make_shared<Silent>(); });
    for (const present::BoxConstraints& c :
         {present::BoxConstraints{0, 64, 0, present::kUnbounded}, present::BoxConstraints{0, present::kUnbounded, 0, 48},
          present::BoxConstraints{10, 10, 0, 0}}) {
        const present::Size dry = cell.dryLayout(c);
        const present::Size size = cell.layout(c);
        if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size == dry)) std::abort();
        if (!std::isfinite(cell.maxIntrinsicWidth(30)) || !std::isfinite(cell.minIntrinsicHeight(30))) std::abort();
    }
    cell.layout({0, 64, 0, 64});
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.paint(painter, {0, 0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    static int argc = 1;
    static char name[] = "picture_draw_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    Value node;
    try {
        node = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data, size)));
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError&) {
        return 0;
    }
    show(node);
    try {
        show(present::drawSceneOnce(node));
    } catch (const ArgumentError&) {
    } catch (const ProgramError&) {
    }
    return 0;
}
