// Switching the theme rebuilds the view's colours, not the screen: its viewport and state stay.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "support/spin.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/menu_icons.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

// Waits for the coroutine by running the event loop until the store is set. The lambda captures
// nothing: path and reference are parameters, which are kept in the coroutine's frame, while
// captures would go away with the temporary lambda. A timeout is recorded as a failure and null is
// returned.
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
    // Averages only pixels at least half opaque, so the faint edges of the strokes do not pull the
    // mean. Three such pixels of lightness 40, 50 and 60 give 150 / 3 = 50.
    long sum = 0, count = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QColor c = QColor::fromRgba(argb.pixel(x, y));
            if (c.alpha() < 128) continue;
            sum += c.lightness();
            ++count;
        }
    // With no pixel counted there is no mean. The answer is then -1, which cannot be mistaken for
    // black ink, whose lightness is 0.
    return count ? static_cast<int>(sum / count) : -1;
}

TEST(ThemeSwitch, TheScreenKeepsItsViewportAndTheIconsFollowTheTheme) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OskelApp app(openStore(folder.path()));
    app.resize(1200, 800);
    app.show();
    // Ready alone is not enough here: the zoom and pan below are made with a board open.
    ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
    BoardScreen* screen = app.screen();
    // Moves the view away from where it opened, so that a screen built anew would be noticed by
    // its offset and scale.
    screen->canvas()->zoomBy(1.25);
    screen->canvas()->viewport().panBy(QPointF(40, -30));
    const Viewport before = screen->canvas()->viewport();
    // Looks both widgets up again at every call, so it measures what the screen shows now, even if
    // a theme switch replaced a label or its pixmap. The pair is the tree icon first, then the fit
    // icon.
    auto icons = [&] {
        const auto* tree = screen->findChild<QLabel*>(QStringLiteral("explorerIcon"));
        const auto* fit = screen->findChild<QToolButton*>(QStringLiteral("zoomFit"));
        EXPECT_NE(tree, nullptr);
        EXPECT_NE(fit, nullptr);
        return std::pair{inkLightness(tree->pixmap().toImage()), inkLightness(fit->icon().pixmap(30, 30).toImage())};
    };
    {
        // As built, in the light theme: drawn once, with the screen's theme.
        const auto [tree, fit] = icons();
        // Needed beside the upper limit, as an icon with nothing drawn measures -1 and would pass
        // as darker than 100.
        EXPECT_GE(tree, 0) << "the tree icon is drawn";
        EXPECT_GE(fit, 0) << "the fit icon is drawn";
        EXPECT_LT(tree, 100);
        EXPECT_LT(fit, 100);
    }
    // The app starts in the light theme, so each of the three passes is a real change, and both
    // directions are covered, dark twice.
    for (InterfaceTheme theme : {InterfaceTheme::dark, InterfaceTheme::light, InterfaceTheme::dark}) {
        app.setPreference(app.preference().copyWith(std::nullopt, theme));
        // Compares pointers: the very same screen object has to survive the switch.
        EXPECT_EQ(app.screen(), screen) << "the same screen stays";
        EXPECT_EQ(screen->canvas()->viewport().offset, before.offset);
        EXPECT_EQ(screen->canvas()->viewport().scale, before.scale);
        const auto [tree, fit] = icons();
        // Icons are light ink on the dark theme and dark ink on the light one. The gap between 100
        // and 160 leaves no value that would pass for both.
        if (theme == InterfaceTheme::dark) {
            EXPECT_GT(tree, 160);
            EXPECT_GT(fit, 160);
        } else {
            EXPECT_LT(tree, 100);
            EXPECT_LT(fit, 100);
        }
    }
}

TEST(ThemeSwitch, TooltipsAreDrawnInTheTextColourWithThePageColourText) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OskelApp app(openStore(folder.path()));
    ASSERT_TRUE(spinUntil([&] { return app.ready(); }));
    // Starting with dark makes both passes switch, since the app opens in the light theme.
    for (InterfaceTheme theme : {InterfaceTheme::dark, InterfaceTheme::light}) {
        app.setPreference(app.preference().copyWith(std::nullopt, theme));
        const ThemeColors& colors = OskelTheme::of(theme == InterfaceTheme::dark);
        // The tooltip's palette and font belong to the whole application, so they are read without
        // showing a tooltip. The colours are the page's pair turned round: text colour as ground,
        // page colour as ink.
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), colors.text);
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), colors.page);
        EXPECT_EQ(QToolTip::font().pixelSize(), 12);
    }
}

TEST(ThemeSwitch, HoverAndFocusOnTheZoomButtonsDrawNoFrame) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OskelApp app(openStore(folder.path()));
    app.resize(1200, 800);
    app.show();
    ASSERT_TRUE(spinUntil([&] { return app.ready(); }));
    for (const char* name : {"zoomOut", "zoomIn", "zoomFit"}) {
        auto* button = app.screen()->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // Without a focus policy neither a click nor Tab gives the button the focus, so no focus
        // frame can come up.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << name;
        // Seen over the white page, as the screen shows it.
        auto seen = [&] {
            // The grab can have transparent parts, so it is laid over white before pixels are
            // compared.
            QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter p(&image);
            p.drawImage(0, 0, button->grab().toImage());
            return image;
        };
        const QImage still = seen();
        // The event alone does not move the pointer, and styles take the hover state from this
        // attribute, so it is set by hand and cleared again after the second picture.
        button->setAttribute(Qt::WA_UnderMouse, true);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
        const QImage hovered = seen();
        button->setAttribute(Qt::WA_UnderMouse, false);
        // Along the edges (where a frame would be) the hover changes at most a soft fill.
        int most = 0;
        // Walks the two top and the two bottom pixel rows over the whole width and keeps the
        // largest change found in a single colour channel. A fill going from 255 to 240 counts 15
        // and passes; a dark line over white would count far more than 24.
        for (int x = 0; x < still.width(); ++x)
            for (int y : {0, 1, still.height() - 2, still.height() - 1}) {
                const QColor a = still.pixelColor(x, y), b = hovered.pixelColor(x, y);
                most = std::max({most, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                 std::abs(a.blue() - b.blue())});
            }
        EXPECT_LT(most, 24) << name;
    }
}

TEST(MenuIcons, TheApplicationMenusIconsAreDrawnNotFontGlyphs) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    OskelApp app(openStore(folder.path()));
    app.resize(1200, 800);
    app.show();
    ASSERT_TRUE(spinUntil([&] { return app.ready(); }));
    app.screen()->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return MenuOverlay::shownOver(&app) != nullptr; }));
    MenuOverlay* overlay = MenuOverlay::shownOver(&app);
    // Each of the first seven rows must carry a pixmap and no text, and the pixmap must have at
    // least one pixel that is half opaque, or its lightness would be -1.
    for (int i = 0; i < 7; ++i) {
        const auto* icon = overlay->row(i)->findChild<QLabel*>(QStringLiteral("menuIcon"));
        ASSERT_NE(icon, nullptr) << i;
        EXPECT_TRUE(icon->text().isEmpty()) << i << ": " << icon->text().toStdString();
        ASSERT_FALSE(icon->pixmap().isNull()) << i;
        EXPECT_GT(inkLightness(icon->pixmap().toImage()), -1) << i << ": the icon draws something";
    }
    overlay->dismiss();
    // Names the drawing does not know stay text, so other menus keep what they give.
    EXPECT_TRUE(menuIcon(QStringLiteral("⌕"), Qt::black, 19).isNull());
}

TEST(ThemeSwitch, WhileTheBoardsLoadTheScreenShowsACentredSpinner) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto store = openStore(folder.path());
    OskelController controller(store);
    // Checked before any event runs, as the load has had no chance to finish yet and the screen
    // has to be built during it.
    ASSERT_TRUE(controller.loading());
    BoardScreen screen(&controller, InterfacePreference{}, nullptr);
    screen.resize(900, 600);
    screen.show();
    QApplication::processEvents();
    auto* spinner = screen.findChild<ProgressSpinner*>(QStringLiteral("loadingSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_EQ(spinner->geometry().center(), screen.rect().center());
    // The spinner stands alone: a visible label speaking of loading would fail here, while a
    // hidden one is let through.
    for (const QLabel* label : screen.findChildren<QLabel*>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("Loading"))) << label->text().toStdString();
    // The angle is noted first and then watched for a change, which needs the event loop to run.
    const int angle = spinner->angle();
    EXPECT_TRUE(spinUntil([&] { return spinner->angle() != angle; })) << "the ring turns";
    // The spinner is drawn: violet pixels at its centre's ring.
    const QImage image = spinner->grab().toImage();
    // Counts pixels with much blue and little red. White has a red of 255 and is left out, so only
    // the ring's own colour adds up.
    int violet = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).blue() > 150 && image.pixelColor(x, y).red() < 150) ++violet;
    EXPECT_GT(violet, 40);
}

// A spinner in its ring's box draws, over the page, the very pixels of a spinner filling the area:
// areas of odd and even sides, at the window's corner and inside it, one smaller than the box.
TEST(ThemeSwitch, ASpinnerInItsRingsBoxDrawsWhatOneFillingTheAreaDraws) {
    const QRect areas[] = {QRect(0, 0, 900, 600), QRect(0, 0, 901, 600), QRect(0, 0, 900, 601),
                           QRect(0, 0, 1217, 821), QRect(7, 3, 120, 95),  QRect(0, 0, 30, 41)};
    for (const QRect& area : areas) {
        // Each call builds a window of its own with the same page colour, so the two pictures
        // differ only in how the spinner was placed.
        const auto drawn = [&](bool boxed) {
            QWidget window;
            window.setPalette(QPalette(QColor(0xfa, 0xf8, 0xfd)));
            window.setAutoFillBackground(true);
            // Five pixels beyond the area on the right and below are part of the picture, so
            // drawing outside the area would show. The area at (7, 3) of 120 by 95 gives a window
            // of 132 by 103.
            window.resize(area.x() + area.width() + 5, area.y() + area.height() + 5);
            auto* spinner = new ProgressSpinner(&window);
            if (boxed) spinner->centreIn(area);
            else spinner->setGeometry(area);
            // The size is copied out here because the window deletes its child spinner when the
            // lambda ends.
            return std::make_pair(window.grab().toImage(), spinner->size());
        };
        const auto [filling, areaSize] = drawn(false);
        const auto [boxed, boxSize] = drawn(true);
        EXPECT_EQ(boxed, filling) << area.width() << "x" << area.height();
        // The box is at most 41 on a side and never larger than its area: for the area of 30 by 41
        // the width may be 30 at most.
        EXPECT_LE(boxSize.width(), std::min(area.width(), 41)) << area.width();
        EXPECT_LE(boxSize.height(), std::min(area.height(), 41)) << area.height();
        // Makes sure the picture used as the measure came from a spinner that really filled the
        // area.
        EXPECT_EQ(areaSize, area.size());
    }
}

}  // namespace
}  // namespace oskel
