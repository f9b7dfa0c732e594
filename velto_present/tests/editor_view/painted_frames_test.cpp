// What the window shows after frames that paint only the blocks they changed: the picture its
// frames left, part by part, is the one the view draws whole.

#include <random>

#include <QBackingStore>
#include <QRegion>
#include <QImage>

#include "kept_blocks_fixture.hpp"
#include "view_harness.hpp"

namespace present::testing {
namespace {

using namespace kept;

/// The window's picture as its frames left it.
QImage windowPicture(QWidget& window) {
    QBackingStore* store = window.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->copy(QRect(QPoint(0, 0), window.size())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/// Where two pictures of one size differ.
QRect differing(const QImage& a, const QImage& b) {
    QRect where;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (p[x] != q[x]) where |= QRect(x, y, 1, 1);
        }
    }
    return where;
}

std::string paragraphOf(int i) { return "content[" + std::to_string(i) + "]|content"; }

using Act = std::function<void(Harness&, std::mt19937&)>;
using Acts = std::vector<std::pair<const char*, Act>>;

Acts randomActs() {
    return {
        {"a key", [](Harness& h, std::mt19937& r) { h.type(QString(QChar(u'a' + static_cast<char16_t>(r() % 26)))); }},
        {"a word that may wrap", [](Harness& h, std::mt19937& r) { h.type(r() % 2 ? QString(" wordy words") : QString("k")); }},
        {"Enter", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r"); }},
        {"Backspace", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Backspace);
         }},
        {"Delete", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Delete); }},
        {"an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
             h.key(keys[r() % 4]);
         }},
        {"a selection typed over", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Left, {}, Qt::ShiftModifier);
             h.type("z");
         }},
        {"a selection left by an arrow", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.key(r() % 2 ? Qt::Key_Right : Qt::Key_Left);
         }},
        {"the caret elsewhere", [](Harness& h, std::mt19937& r) {
             const std::vector<std::string> ids = h.view->builtIds();
             const std::string& id = ids[r() % ids.size()];
             caret(h, id, r() % (h.field(id).model.text.size() + 1));
         }},
        {"undo", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             if (h.view->currentField().empty()) caret(h, h.view->builtIds().front(), 0);
         }},
        {"a scroll", [](Harness& h, std::mt19937& r) {
             QScrollBar* bar = bodyBar(*h.view);
             scrollTo(h, bar->maximum() ? static_cast<int>(r() % (bar->maximum() + 1)) : 0);
         }},
    };
}

// After every step of `acts`, from the caret at `first`, the window's picture is the view drawn
// whole; answers how many steps were "a key" (into the field `within`, where one is named) and how
// many of those painted only an area of the body no taller than `tallest`.
std::pair<int, int> randomSteps(const Value& document, const std::string& first, const Acts& acts, unsigned seed, int steps,
                                double tallest, const std::string& within = {}) {
    std::mt19937 random(seed);
    Harness h;
    h.autoAnswer = true;
    h.open(document);
    caret(h, first, 3);
    int keys = 0;
    int narrow = 0;
    for (int i = 0; i < steps; ++i) {
        const auto& [name, act] = acts[random() % acts.size()];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + name);
        act(h, random);
        h.settle();
        // Paints asked for by work the settling ran last (a far block's idle slice) are drawn first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const QImage shown = windowPicture(*h.view);
        EXPECT_FALSE(shown.isNull()) << "no picture of the window to compare";
        if (shown.isNull()) return {keys, narrow};
        const QImage whole = h.view->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(shown.size(), whole.size());
        if (shown.size() != whole.size()) return {keys, narrow};
        const QRect stale = differing(shown, whole);
        EXPECT_TRUE(stale.isEmpty()) << stale.x() << "," << stale.y() << " " << stale.width() << "x" << stale.height();
        if (!stale.isEmpty()) return {keys, narrow};
        if (std::string(name) == "a key" && (within.empty() || h.view->currentField() == within)) {
            ++keys;
            if (h.view->lastFrameArea() && h.view->lastFrameArea()->height() <= tallest) ++narrow;
        }
    }
    return {keys, narrow};
}

// After every step of random keys, selections, caret moves and scrolls, the window's picture is
// the view drawn whole; and most keys paint only an area of the body.
TEST(EditorViewPaintedFrames, AfterEveryRandomStepTheWindowShowsWhatAWholeDrawingShows) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto [keys, narrow] = randomSteps(longDoc(30), paragraphOf(1), randomActs(), seed, 80, 1e9);
        // The steps went through frames that painted part of the body.
        EXPECT_GT(2 * narrow, keys);
    }
}

// The same in a paragraph of many lines kept apart by line breaks, with breaks typed and taken
// out too: most keys paint a few of its lines, not the whole paragraph in view.
TEST(EditorViewPaintedFrames, AfterEveryRandomStepInAParagraphOfManyLinesTheWindowShowsWhatAWholeDrawingShows) {
    std::string lines = R"("line 0 of a pasted text")";
    for (int i = 1; i < 90; ++i) {
        lines += R"(, { kind :break }, ")";
        std::string words = " of a pasted text";
        if (i % 5 == 2) words = " of a longer pasted text that wraps on the page, twice or more";
        // Lines of many rows, more than a paint reaches past what it changed: words, and one
        // word broken anywhere, whose every row a key at its start moves along.
        if (i % 11 == 6) {
            words.clear();
            for (int w = 0; w < 200; ++w) words += (i % 2 ? " word" : "x") + std::to_string(w);
        }
        lines += i % 9 == 4 ? std::string() : "line " + std::to_string(i) + words;
        lines += "\"";
    }
    const Value document = note(R"(content [ { block :paragraph, content [ "before" ] }, { block :paragraph, content [ )" + lines +
                                R"( ] }, { block :paragraph, content [ "after" ] } ])");
    Acts acts = randomActs();
    acts.push_back({"a line break", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r", Qt::ShiftModifier); }});
    // The lines' text, while a field stands at their place (keys may have joined them with another).
    const auto linesText = [](Harness& h) {
        const EditorField* field = h.state().fieldById(paragraphOf(1));
        return field ? std::optional(field->model.text.str()) : std::nullopt;
    };
    acts.push_back({"the caret in the lines", [linesText](Harness& h, std::mt19937& r) {
                        if (const auto text = linesText(h)) caret(h, paragraphOf(1), r() % (text->size() + 1));
                    }});
    // Words typed at the start of a line of many rows move words along all of its rows.
    acts.push_back({"words at the start of a long line", [linesText](Harness& h, std::mt19937& r) {
                        const std::u16string text = linesText(h).value_or(std::u16string());
                        const std::u16string line = r() % 2 ? u"line 6" : u"line 17 ";
                        const std::size_t at = text.find(line);
                        if (at == std::u16string::npos) return;
                        scrollTo(h, 0);
                        caret(h, paragraphOf(1), at + line.size());
                        h.type(r() % 2 ? "wordy words " : "w");
                    }});
    // An undo that takes out a key typed far from where the caret has gone since.
    acts.push_back({"a key undone from afar", [linesText](Harness& h, std::mt19937& r) {
                        const auto text = linesText(h);
                        if (!text) return;
                        const std::size_t n = text->size();
                        scrollTo(h, 0);
                        caret(h, paragraphOf(1), r() % (n / 20 + 1));
                        h.type("q");
                        h.settle();
                        caret(h, paragraphOf(1), n / 5 + r() % (n / 20 + 1));
                        h.key(Qt::Key_Z, "z", Qt::ControlModifier);
                    }});
    for (const Act& key : {acts[0].second, acts[0].second, acts[0].second}) acts.push_back({"a key", key});
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto [keys, narrow] = randomSteps(document, paragraphOf(1), acts, seed, 90, 300, paragraphOf(1));
        EXPECT_GT(keys, 5);
        EXPECT_GT(2 * narrow, keys);
    }
}

// A paint of part of the body, as a view that holds the editor renders what changed, draws only
// the fields that reach into that part, and the part shows there what a paint of the whole body
// shows: the painter is clipped to what was asked for.
TEST(EditorViewPaintedFrames, APaintOfPartOfTheBodyDrawsOnlyTheFieldsThatReachIt) {
    Harness h;
    h.open(longDoc(30));
    QWidget& body = *h.body();
    // Both pictures drawn the same way, on the same empty ground.
    const auto rendered = [&body](const QRegion& region) {
        QImage image(body.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The region's corner lands at the offset given.
        body.render(&image, region.boundingRect().topLeft(), region);
        return image;
    };
    const QImage whole = rendered(QRegion(body.rect()));
    std::size_t shown = 0;
    const QRectF visible = body.visibleRegion().boundingRect();
    for (const std::string& id : h.view->builtIds()) shown += h.rect(id).intersects(visible) ? 1 : 0;
    ASSERT_GT(shown, 6u) << "the case needs fields in view beside the part";
    for (const int at : {1, 4}) {
        SCOPED_TRACE("paragraph " + std::to_string(at));
        const QRect part = h.rect(paragraphOf(at)).toAlignedRect();
        ASSERT_FALSE(part.isEmpty());
        std::size_t reaching = 0;
        for (const std::string& id : h.view->builtIds()) reaching += h.rect(id).adjusted(-2, -2, 2, 2).intersects(part) ? 1 : 0;
        const std::uint64_t before = FieldText::paints();
        const QImage drawn = rendered(QRegion(part));
        const std::uint64_t painted = FieldText::paints() - before;
        EXPECT_GE(painted, 1u);
        EXPECT_LE(painted, reaching);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            for (int x = part.left(); x <= part.right(); ++x) {
                ASSERT_EQ(drawn.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace present::testing
