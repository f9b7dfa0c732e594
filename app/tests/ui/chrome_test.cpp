#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>
#include <QFontDatabase>
#include <QPushButton>
#include <QGlyphRun>
#include <QResource>
#include <QTextLayout>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "support/run_task.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/emblem.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {
namespace {

TEST(Shortcuts, ExactModifiersAndTypingGate) {
    using C = ScreenCommand;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, meta = Qt::MetaModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier, none = Qt::NoModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool typing;
        C expected;
    };
    const Case cases[] = {
        {Qt::Key_K, ctrl, true, C::palette},          {Qt::Key_K, meta, false, C::palette},
        {Qt::Key_Z, ctrl, true, C::undo},             {Qt::Key_Z, meta, false, C::undo},
        {Qt::Key_Z, ctrl | shift, false, C::redo},    {Qt::Key_Z, meta | shift, false, C::redo},
        {Qt::Key_Z, ctrl | alt, false, C::none},      {Qt::Key_0, ctrl, false, C::fitAll},
        {Qt::Key_0, meta, false, C::none},            {Qt::Key_Escape, none, true, C::escape},
        {Qt::Key_Delete, none, false, C::deleteSelection}, {Qt::Key_Backspace, none, false, C::deleteSelection},
        {Qt::Key_Delete, none, true, C::none},        {Qt::Key_Backspace, none, true, C::none},
        {Qt::Key_G, none, false, C::groupSelection},  {Qt::Key_G, none, true, C::none},
        {Qt::Key_G, ctrl, false, C::none},            {Qt::Key_A, none, false, C::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandFor(c.key, c.mods, c.typing), c.expected) << c.key << " " << c.mods.toInt() << " " << c.typing;
}

TEST(Shortcuts, TypingMeansAnEditableTextFieldHasTheFocus) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(&window);
    EXPECT_TRUE(typingIn(field));
    EXPECT_FALSE(typingIn(button));
    EXPECT_FALSE(typingIn(nullptr));
    field->setReadOnly(true);
    EXPECT_FALSE(typingIn(field));
}

TEST(ZoomControls, PercentRoundsHalvesAway) {
    EXPECT_EQ(zoomLabel(0.08), "8%");
    EXPECT_EQ(zoomLabel(1.25), "125%");
    EXPECT_EQ(zoomLabel(0.125), "13%");
    EXPECT_EQ(zoomLabel(6.0), "600%");
    EXPECT_EQ(saveStatusText(false), "Saving…");
    EXPECT_EQ(saveStatusText(true), "Saved");
}

TEST(Emblem, CutoutsCoverHundredCellsInTwentyNineRectangles) {
    std::set<std::pair<int, int>> cells;
    std::set<int> columns, rows;
    int area = 0;
    for (const EmblemCell& cell : emblemCutouts()) {
        ASSERT_GE(cell.column, 0);
        ASSERT_LE(cell.column + cell.width, kEmblemColumns);
        ASSERT_GE(cell.row, 0);
        ASSERT_LE(cell.row + cell.height, kEmblemRows);
        for (int i = 0; i < cell.width; ++i)
            for (int j = 0; j < cell.height; ++j) {
                EXPECT_TRUE(cells.emplace(cell.column + i, cell.row + j).second) << "overlap";
                columns.insert(cell.column + i);
                rows.insert(cell.row + j);
            }
        area += cell.width * cell.height;
    }
    EXPECT_EQ(emblemCutouts().size(), 29u);
    EXPECT_EQ(area, 100);
    EXPECT_EQ(columns.size(), 15u);
    EXPECT_EQ(rows.size(), 13u);
    EXPECT_NEAR(emblemWidth(25), 25.0 * 40 / 44, 1e-12);
}

TEST(Emblem, CutoutsTakeThePageColourAndDetailAddsShading) {
    auto render = [](QColor cutout, bool detail) {
        QImage image(80, 88, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintEmblem(p, QRectF(0, 0, 80, 88), cutout, detail);
        p.end();
        return image;
    };
    const QImage light = render(QColor(0xF5, 0xF1, 0xE8), false);
    const QImage dark = render(QColor(0x18, 0x18, 0x16), false);
    const EmblemCell first = emblemCutouts()[1];  // a 3 x 3 cut-out
    const QPoint inside(static_cast<int>((kEmblemGridLeft + kEmblemCell * (first.column + 1.5)) * 2),
                        static_cast<int>((kEmblemGridTop + kEmblemCell * (first.row + 1.5)) * 2));
    EXPECT_EQ(light.pixelColor(inside), QColor(0xF5, 0xF1, 0xE8));
    EXPECT_EQ(dark.pixelColor(inside), QColor(0x18, 0x18, 0x16));
    EXPECT_EQ(light.pixelColor(40, 6), QColor::fromRgba(kViolet));  // upper roller
    EXPECT_NE(render(QColor(0xF5, 0xF1, 0xE8), true).pixelColor(40, 6), QColor::fromRgba(kViolet));
}

TEST(Theme, PageSurfaceAndTextOfBothThemes) {
    EXPECT_EQ(OskelTheme::light().page.rgba(), 0xFFF5F1E8u);
    EXPECT_EQ(OskelTheme::light().surface.rgba(), 0xFFFFFDF8u);
    EXPECT_EQ(OskelTheme::dark().page.rgba(), 0xFF181816u);
    EXPECT_EQ(OskelTheme::dark().text.rgba(), 0xFFF2EEE6u);
    EXPECT_EQ(OskelTheme::palette(OskelTheme::dark()).color(QPalette::Window).rgba(), 0xFF181816u);
}

TEST(InputKind, StartsAsMouse) { EXPECT_EQ(LastInput::instance().kind(), PointerKind::mouse); }

TEST(EmojiFont, AFailedLoadIsForgottenSoALaterCallTriesAgain) {
    EmojiFont::useAssetForTesting(QStringLiteral(":/no/such/font.ttf"));
    testing::run(EmojiFont::ensureLoaded());
    EXPECT_FALSE(EmojiFont::ready());
    EmojiFont::useAssetForTesting(QString::fromLatin1(kEmojiAsset));
    testing::run(EmojiFont::ensureLoaded());
    EXPECT_TRUE(EmojiFont::ready());
}

/// Every thread of a pool (the shadows' unless named) held, once it has done what it had, until `release`.
class HeldPool {
public:
    explicit HeldPool(QThreadPool* pool = chromeShadowPool()) : _pool(pool) {
        idle = _pool->waitForDone(60'000);
        for (int i = 0; i < _threads; ++i) _pool->start([this] { _held.acquire(); }, 2);
    }
    bool release() {
        _held.release(_threads);
        return _pool->waitForDone(60'000);
    }
    bool idle = false;

private:
    QThreadPool* const _pool;
    const int _threads = _pool->maxThreadCount();
    QSemaphore _held;
};

TEST(EmojiFont, LoadsOffTheInterfaceThreadAndCallsMeanwhileShareTheLoad) {
    EmojiFont::useAssetForTesting(QString::fromLatin1(kEmojiAsset));
    // The file is read and registered on the pool: with every pool thread held, nothing is ready.
    HeldPool held(QThreadPool::globalInstance());
    ASSERT_TRUE(held.idle);
    QCoro::Task<void> first = EmojiFont::ensureLoaded();
    QCoro::Task<void> second = EmojiFont::ensureLoaded();
    EXPECT_FALSE(EmojiFont::ready());
    ASSERT_TRUE(held.release());
    testing::run(std::move(second));
    EXPECT_TRUE(EmojiFont::ready());
    testing::run(std::move(first));
    EXPECT_TRUE(EmojiFont::ready());
    EXPECT_NE(fontFamily(QString::fromLatin1(kEmojiFamily)), QString::fromLatin1(kEmojiFamily));
}

// The monospace face is stored as a plain font, uncompressed, so it is registered where it lies
// with no tables to inflate, and it names its family.
TEST(MonoFont, TheAssetIsAPlainFontReadInPlace) {
    const QResource asset(QString::fromLatin1(kMonoAsset));
    // A build configured without the font package (it warned then) has no face to check.
    if (!asset.isValid()) GTEST_SKIP() << "the monospace face was not built in";
    EXPECT_EQ(asset.compressionAlgorithm(), QResource::NoCompression);
    ASSERT_GE(asset.size(), 4);
    const QByteArray head(reinterpret_cast<const char*>(asset.data()), 4);
    EXPECT_EQ(head, QByteArray::fromHex("00010000"));  // TrueType outlines, not a WOFF wrapper
    testing::run(loadMonoFont());
    EXPECT_TRUE(QFontDatabase::hasFamily(fontFamily(QString::fromLatin1(kMonoFamily))));
}
}  // namespace
}  // namespace oskel

namespace oskel {
namespace {

// Text in the scripts people type is drawn in a face that has its letters: the interface's face,
// or one the toolkit falls back to, from the fonts setup installs. A letter no face has comes out
// as glyph 0 or as the one glyph of the toolkit's box, whatever the letter.
TEST(InterfaceFonts, TheScriptsPeopleTypeAreDrawnNotBoxed) {
    using W = QFontDatabase::WritingSystem;
    const struct {
        W script;
        const char* text;
    } cases[] = {
        {W::Latin, "Grüße, café"},     {W::Cyrillic, "Привет, мир"},     {W::Greek, "Καλημέρα"},
        {W::Devanagari, "नमस्ते दुनिया"}, {W::Thai, "สวัสดีครับ"},         {W::Arabic, "مرحبا بالعالم"},
        {W::Hebrew, "שלום עולם"},      {W::Bengali, "হ্যালো বিশ্ব"},       {W::Tamil, "வணக்கம்"},
        {W::SimplifiedChinese, "你好，世界"}, {W::Japanese, "こんにちは、カタカナ"}, {W::Korean, "안녕하세요"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QFontDatabase::writingSystemName(c.script).toStdString());
        EXPECT_FALSE(QFontDatabase::families(c.script).isEmpty());
        QTextLayout layout(QString::fromUtf8(c.text), uiFont(14, 400));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        std::set<quint32> glyphs;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                EXPECT_NE(glyph, 0u);
                glyphs.insert(glyph);
            }
        }
        EXPECT_GE(glyphs.size(), 4u);
    }
}

// One line of `text` laid out in `font`: each glyph run's face (with its style, runs sorted, where
// `styled`) and glyphs, the line's width, ascent and descent.
auto laidOutLine(const QString& text, const QFont& font, bool styled) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    layout.endLayout();
    std::vector<std::pair<QString, std::vector<quint32>>> runs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QString face = styled ? run.rawFont().familyName() + "/" + run.rawFont().styleName() : run.rawFont().familyName();
        runs.push_back({face, std::vector<quint32>(glyphs.begin(), glyphs.end())});
    }
    if (styled) std::sort(runs.begin(), runs.end());
    return std::make_tuple(runs, first.naturalTextWidth(), first.ascent(), first.descent());
}

// A family asked for by the name it is drawn with lays out as when asked for by its own name: the same
// face, the same glyphs from the same fallbacks, the same line. The interface's face is named so.
TEST(InterfaceFonts, AFamilyNamedAsItIsDrawnLaysOutAsItsOwnName) {
    const QString text = QString::fromUtf8("Your boards This device \u25be \u2212 + 100% Home \u203a Grüße Привет 你好");
    const auto line = [&](const QFont& font) { return laidOutLine(text, font, true); };
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    for (const char* family : {"Arial", "Helvetica", "Times New Roman", "Courier New", "DejaVu Sans", "sans-serif",
                               "No Such Face Anywhere"}) {
        SCOPED_TRACE(family);
        const QString drawn = drawnFamily(QString::fromLatin1(family));
        EXPECT_TRUE(drawn == QLatin1String(family) || QFontDatabase::families().contains(drawn, Qt::CaseInsensitive));
        for (const auto& [pixels, weight] : {std::pair{14, 700}, {14, 800}, {18, 400}, {18, 600}, {12, 700}, {11, 500}}) {
            QFont asked(QString::fromLatin1(family));
            asked.setFamilies({QString::fromLatin1(family), system});
            asked.setPixelSize(pixels);
            asked.setWeight(static_cast<QFont::Weight>(weight));
            QFont named = asked;
            named.setFamilies({drawn, system});
            EXPECT_EQ(line(named), line(asked)) << pixels << " px, weight " << weight;
        }
    }
    // Arial is asked for by a family the database holds, so no face of its own name is looked for.
    EXPECT_TRUE(QFontDatabase::families().contains(uiFont(14, 700).families().first(), Qt::CaseInsensitive));
    EXPECT_EQ(uiFont(14, 700).families().first(), drawnFamily(QStringLiteral("Arial")));
}

// A face named for the chrome's signs draws them where the font database holds it, with the glyph and
// the line the fallbacks' walk comes to; a face it lacks leaves the interface's font as it was.
TEST(InterfaceFonts, AFaceNamedForASignDrawsItAsTheFallbacksWould) {
    const QString sign = QString::fromUtf8("\u25be");
    const auto line = [&](const QFont& font) { return laidOutLine(sign, font, false); };
    const struct {
        const char* family;
        bool held;
    } cases[] = {{kSignFamily, true}, {"No Such Face Anywhere", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        for (const auto& [pixels, weight] : {std::pair{18, 400}, {14, 700}}) {
            const QFont walked = uiFont(pixels, weight);
            const QFont named = uiFontNaming(pixels, weight, QString::fromLatin1(c.family));
            const auto drawn = line(named);
            EXPECT_EQ(drawn, line(walked)) << pixels << " px, weight " << weight;
            if (c.held) {
                ASSERT_EQ(named.families().size(), walked.families().size() + 1);
                EXPECT_EQ(named.families().at(1), QLatin1String(c.family));
                ASSERT_EQ(std::get<0>(drawn).size(), 1u);
                EXPECT_EQ(std::get<0>(drawn).front().first, QLatin1String(c.family));
                EXPECT_NE(std::get<0>(drawn).front().second, std::vector<quint32>{0u});
            } else {
                EXPECT_EQ(named.families(), walked.families());
            }
        }
    }
}

TEST(ChromeShadow, FollowsItsPanelBelowItAndTakesNoInput) {
    QWidget screen;
    screen.resize(600, 400);
    auto* panel = new QWidget(&screen);
    panel->setGeometry(100, 50, 200, 50);
    auto* shadow = new ChromeShadow(panel);
    screen.show();
    const int m = chromeShadowMargin();
    const int dy = static_cast<int>(kChromeShadowOffsetY);
    EXPECT_EQ(shadow->geometry(), QRect(100 - m, 50 - m + dy, 200 + 2 * m, 50 + 2 * m));
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(screen.childAt(150, 75), panel);
    panel->setGeometry(10, 20, 120, 40);
    EXPECT_EQ(shadow->geometry(), QRect(10 - m, 20 - m + dy, 120 + 2 * m, 40 + 2 * m));
    panel->hide();
    EXPECT_FALSE(shadow->isVisible());
    panel->show();
    EXPECT_TRUE(shadow->isVisible());
}

/// A shown screen holding a hidden panel with its shadow.
struct HiddenPanel {
    QWidget screen;
    QWidget* panel = new QWidget(&screen);
    ChromeShadow* shadow = nullptr;
    HiddenPanel() {
        screen.resize(600, 400);
        panel->hide();
        shadow = new ChromeShadow(panel);
        screen.show();
    }
};


TEST(ChromeShadow, AHiddenPanelsShadowMadeAheadIsTheOneShownWithIt) {
    HiddenPanel hidden;
    QWidget* const panel = hidden.panel;
    ChromeShadow* const shadow = hidden.shadow;
    // A hidden panel reports no resize: its shadow waits to be asked.
    panel->setGeometry(100, 50, 200, 50);
    EXPECT_FALSE(shadow->holdsImageFor(panel->size()));
    shadow->prepareAhead();
    EXPECT_TRUE(shadow->holdsImageFor(panel->size()));
    ASSERT_TRUE(chromeShadowPool()->waitForDone(60'000));
    panel->show();
    EXPECT_TRUE(shadow->isVisible());
    QImage drawn(shadow->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    shadow->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(drawn, chromeShadowImage(panel->size()));
    // Once shown, a new size is made without being asked.
    panel->resize(120, 40);
    EXPECT_TRUE(shadow->holdsImageFor(QSize(120, 40)));
}

// A paint that comes before the pool has begun the blur made ahead makes it itself, and the pool then
// makes nothing: each image is blurred once.
TEST(ChromeShadow, APaintBeforeThePoolBeginsItsBlurMakesTheImageOnce) {
    HiddenPanel hidden;
    QWidget* const panel = hidden.panel;
    ChromeShadow* const shadow = hidden.shadow;
    panel->setGeometry(100, 50, 210, 60);
    // Every thread of the shadows' pool held until the paint is over.
    HeldPool held;
    ASSERT_TRUE(held.idle);
    const int before = chromeShadowsMade();
    shadow->prepareAhead();
    panel->show();
    QImage drawn(shadow->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    shadow->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    ASSERT_TRUE(held.release());
    EXPECT_EQ(chromeShadowsMade() - before, 1);
    EXPECT_EQ(drawn, chromeShadowImage(panel->size()));
}

// A hidden panel that passes through sizes before the pool begins their blurs: only the size it
// holds when shown is blurred, and that image is the one shown.
TEST(ChromeShadow, BlursMadeAheadForSizesThePanelLeftAreDropped) {
    const std::vector<std::vector<QSize>> cases = {
        {QSize(50, 50), QSize(136, 50)},
        {QSize(0, 50), QSize(42, 50), QSize(97, 50)},
        {QSize(70, 50), QSize(147, 50), QSize(70, 50)},
    };
    for (const std::vector<QSize>& sizes : cases) {
        HiddenPanel hidden;
        QWidget* const panel = hidden.panel;
        ChromeShadow* const shadow = hidden.shadow;
        HeldPool held;
        ASSERT_TRUE(held.idle);
        const int before = chromeShadowsMade();
        for (const QSize& size : sizes) {
            panel->setGeometry(QRect(QPoint(100, 50), size));
            shadow->prepareAhead();
        }
        ASSERT_TRUE(held.release());
        EXPECT_EQ(chromeShadowsMade() - before, 1) << sizes.back().width();
        panel->show();
        QImage drawn(shadow->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        shadow->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(chromeShadowsMade() - before, 1) << sizes.back().width();
        EXPECT_EQ(drawn, chromeShadowImage(sizes.back()));
    }
}

TEST(ChromeShadow, SoftBlackAtItsOpacityUnderTheBoxFadingToNothing) {
    const QImage image = chromeShadowImage(QSize(200, 50));
    const int m = chromeShadowMargin();
    ASSERT_EQ(image.size(), QSize(200 + 2 * m, 50 + 2 * m));
    const int full = static_cast<int>(std::lround(255 * kChromeShadowOpacity));
    const QColor centre = image.pixelColor(m + 100, m + 25);
    EXPECT_EQ(centre.red() + centre.green() + centre.blue(), 0);
    EXPECT_NEAR(centre.alpha(), full, 1);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    // From the box's edge outwards the shadow only fades.
    int last = 256;
    for (int x = m + 100; x >= 0; x -= 4) {
        const int a = image.pixelColor(x, m + 25).alpha();
        EXPECT_LE(a, last) << x;
        last = a;
    }
    EXPECT_LT(image.pixelColor(m, m + 25).alpha(), full);
    EXPECT_GT(image.pixelColor(m, m + 25).alpha(), 0);
}

// The shadow as first written: each row, then each column, blurred on its own by a running-mean box.
QImage shadowOneLineAtATime(QSize box, double radius, double blur, double opacity) {
    const double sigma = blur * 0.57735 + 0.5;
    const int margin = shadowMargin(blur);
    const int w = box.width() + 2 * margin, h = box.height() + 2 * margin;
    QImage shape(w, h, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 255));
        p.drawRoundedRect(QRectF(margin, margin, box.width(), box.height()), radius, radius);
    }
    std::vector<float> a(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y * w + x)] = shape.constScanLine(y)[x];
    const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    auto pass = [&](int lines, int length, int along, int across) {
        std::vector<float> line(static_cast<std::size_t>(length));
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> float& { return a[static_cast<std::size_t>(l * across + i * along)]; };
            float sum = 0;
            for (int i = 0; i <= r && i < length; ++i) sum += at(i);
            for (int i = 0; i < length; ++i) {
                line[static_cast<std::size_t>(i)] = sum / static_cast<float>(2 * r + 1);
                if (i - r >= 0) sum -= at(i - r);
                if (i + r + 1 < length) sum += at(i + r + 1);
            }
            for (int i = 0; i < length; ++i) at(i) = line[static_cast<std::size_t>(i)];
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(h, w, 1, w);
        pass(w, h, w, 1);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int alpha = std::clamp(static_cast<int>(std::lround(a[static_cast<std::size_t>(y * w + x)] * opacity)), 0, 255);
            reinterpret_cast<QRgb*>(out.scanLine(y))[x] = qRgba(0, 0, 0, alpha);
        }
    return out;
}

TEST(ChromeShadow, EveryLineIsBlurredAsIfAlone) {
    // The chrome's panels, a card's shadow tiles, a box narrower than the blur and a sliver.
    struct Case {
        QSize box;
        double radius, blur, opacity;
    };
    const Case cases[] = {{{54, 50}, kChromeRadius, kChromeShadowBlur, kChromeShadowOpacity},
                          {{460, 50}, kChromeRadius, kChromeShadowBlur, kChromeShadowOpacity},
                          {{177, 44}, kChromeRadius, kChromeShadowBlur, kChromeShadowOpacity},
                          {{21, 21}, 9, 14, 0.12},
                          {{5, 5}, 1.5, 3.3, 0.3},
                          {{1, 300}, 0, 6, 1},
                          {{3, 2}, 1, 40, 0.5}};
    // And every height that leaves each count of rows over a group of rows taken together, in full
    // black where the least difference shows.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    for (int height = 1; height <= 17; ++height)
        for (const int width : {1, 7, 40}) all.push_back({{width, height}, 1.5, 3.3, 1});
    for (const Case& c : all) {
        const QImage made = blurredBoxImage(c.box, c.radius, c.blur, c.opacity);
        const QImage expected = shadowOneLineAtATime(c.box, c.radius, c.blur, c.opacity);
        ASSERT_EQ(made.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < made.height(); ++y)
            for (int x = 0; x < made.width(); ++x) differing += made.pixel(x, y) != expected.pixel(x, y);
        EXPECT_EQ(differing, 0) << c.box.width() << "x" << c.box.height() << " blur " << c.blur;
    }
}

// Boxes of any size, corner, blur and opacity, blurred four lanes wide and one lane wide: every row
// count and width over the groups of rows and pixels taken together, alphas rounded from every
// fraction; every other box is sharp enough to hold full black inside, at an opacity that leaves it a
// half to round.
TEST(ChromeShadow, AnyBoxIsBlurredAsIfEveryLineWereAlone) {
    std::mt19937 random(20261226);
    std::uniform_int_distribution<int> width(1, 130), height(1, 70);
    std::uniform_real_distribution<double> radius(0, 20), blur(0.5, 30), sharp(0.5, 6), opacity(0.01, 1);
    const double halves[] = {0.5, 0.1, 0.3};
    for (int i = 0; i < 60; ++i) {
        const QSize box(width(random), height(random));
        const bool full = i % 2 == 0;
        const double r = radius(random), b = full ? sharp(random) : blur(random);
        const double o = full ? halves[i / 2 % 3] : opacity(random);
        const QImage expected = shadowOneLineAtATime(box, r, b, o);
        for (const BlurLanes lanes : {BlurLanes::widest, BlurLanes::one}) {
            const QImage made = blurredBoxImage(box, r, b, o, lanes);
            ASSERT_EQ(made.size(), expected.size());
            int differing = 0;
            for (int y = 0; y < made.height(); ++y)
                for (int x = 0; x < made.width(); ++x) differing += made.pixel(x, y) != expected.pixel(x, y);
            EXPECT_EQ(differing, 0) << (lanes == BlurLanes::widest ? "widest " : "one lane ") << box.width() << "x"
                                    << box.height() << " radius " << r << " blur " << b << " opacity " << o;
        }
    }
    // Which paths were compared: without vector lanes both are the one-lane path.
    RecordProperty("four_lanes", blurHasFourLanes() ? 1 : 0);
}

}  // namespace
}  // namespace oskel
