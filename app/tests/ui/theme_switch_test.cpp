// Switching the theme rebuilds the view's colours, not the screen: its viewport and state stay.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "spin.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/board_screen.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

std::shared_ptr<LocalOskelStore> openStore(const QString& folder) {
    std::shared_ptr<LocalOskelStore> store;
    [](QString path, std::shared_ptr<LocalOskelStore>& out) -> QCoro::Task<void> {
        out = co_await LocalOskelStore::openAt(path);
    }(folder, store);
    EXPECT_TRUE(spinUntil([&] { return store != nullptr; }));
    return store;
}

/// The mean lightness of an icon's drawn (opaque enough) pixels.
int inkLightness(const QImage& image) {
    long sum = 0, count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = QColor::fromRgba(argb.pixel(x, y));
            if (c.alpha() < 128) continue;
            sum += c.lightness();
            ++count;
        }
    return count ? static_cast<int>(sum / count) : -1;
}

TEST(ThemeSwitch, TheScreenKeepsItsViewportAndTheIconsFollowTheTheme) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OskelApp app(openStore(folder.path()));
    app.resize(1200, 800);
    app.show();
    ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
    BoardScreen* screen = app.screen();
    screen->canvas()->zoomBy(1.25);
    screen->canvas()->viewport().panBy(QPointF(40, -30));
    const Viewport before = screen->canvas()->viewport();
    auto icons = [&] {
        const auto* tree = screen->findChild<QLabel*>(QStringLiteral("explorerIcon"));
        const auto* fit = screen->findChild<QToolButton*>(QStringLiteral("zoomFit"));
        EXPECT_NE(tree, nullptr);
        EXPECT_NE(fit, nullptr);
        return std::pair{inkLightness(tree->pixmap().toImage()), inkLightness(fit->icon().pixmap(30, 30).toImage())};
    };
    for (InterfaceTheme theme : {InterfaceTheme::dark, InterfaceTheme::light, InterfaceTheme::dark}) {
        app.setPreference(app.preference().copyWith(std::nullopt, theme));
        EXPECT_EQ(app.screen(), screen) << "the same screen stays";
        EXPECT_EQ(screen->canvas()->viewport().offset, before.offset);
        EXPECT_EQ(screen->canvas()->viewport().scale, before.scale);
        const auto [tree, fit] = icons();
        if (theme == InterfaceTheme::dark) {
            EXPECT_GT(tree, 160);
            EXPECT_GT(fit, 160);
        } else {
            EXPECT_LT(tree, 100);
            EXPECT_LT(fit, 100);
        }
    }
}

}  // namespace
}  // namespace oskel
