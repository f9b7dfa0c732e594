// What the window draws while a note is edited in place: what a fresh drawing shows, and nothing
// beyond the editor.
#include <gtest/gtest.h>

#include <QWheelEvent>
#include <random>

#include "note_in_place_fixture.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/chrome_widgets.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;
using namespace testing::in_place;

/// What the window shows now: the picture its frames left, as drawn part by part.
QImage windowPicture(QWidget& window) {
    QBackingStore* store = window.backingStore();
    QPaintDevice* device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    return static_cast<QImage*>(device)->copy(QRect(QPoint(0, 0), window.size())).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/// Where two pictures of one size differ by more than `tolerance` in some channel.
QRect differingBeyond(const QImage& a, const QImage& b, int tolerance) {
    QRect where;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            if (d > tolerance) where |= QRect(x, y, 1, 1);
        }
    }
    return where;
}

QImage canvasPicture(const BoardCanvas& canvas) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    canvas.paintCanvas(painter, QSizeF(canvas.size()));
    return image;
}

/// The same board, selection, view and edited card on a canvas that keeps nothing yet.
QImage freshCanvasPicture(ScreenFixture& s) {
    BoardCanvas fresh;
    fresh.setTheme(s.screen->theme());
    fresh.resize(s.canvas()->size());
    fresh.viewport() = s.canvas()->viewport();
    fresh.setBoard(s.controller->board(), std::set<std::string>(s.controller->selection().begin(), s.controller->selection().end()));
    fresh.setEditing(s.canvas()->editingId());
    return canvasPicture(fresh);
}

/// The window drawn afresh, every widget whole.
QImage freshPicture(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

/// The window's picture, as its frames left it, is the one drawn afresh. Drawing part by part and drawing
/// whole round a little differently where the editor lets the card show through; a stale picture differs
/// by far more.
void expectWindowAsDrawnAfresh(QWidget& window) {
    const QImage shown = windowPicture(window);
    const QImage fresh = freshPicture(window);
    ASSERT_EQ(shown.size(), fresh.size());
    const QRect stale = differingBeyond(shown, fresh, 3);
    EXPECT_TRUE(stale.isEmpty()) << stale.x() << "," << stale.y() << " " << stale.width() << "x" << stale.height();
}

// Keys typed into a note edited in place draw only what they change; the window's picture after each
// step is the one drawn afresh, also when the card changes from elsewhere under the open editor.
TEST(NoteInPlace, TheWindowAfterEachEditShowsWhatAFreshDrawingShows) {
    ScreenFixture s(noteBoard("hello\n\nsecond paragraph of the note"));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    ASSERT_FALSE(windowPicture(*s.screen).isNull()) << "no picture of the window to compare";
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const auto outside = [&s](CardChanges changes) {
        s.controller->updateCard(s.controller->currentCard("n").copyWith(changes), false);
    };
    const std::vector<Step> steps = {
        {"as opened", [] {}},
        {"a key", [&] { type(s, "x"); }},
        {"a word", [&] { type(s, "yz w"); }},
        {"a new paragraph", [&] { press(s, Qt::Key_Return); }},
        {"a key in it", [&] { type(s, "q"); }},
        {"backspace", [&] { press(s, Qt::Key_Backspace); }},
        {"backspace joining paragraphs", [&] { press(s, Qt::Key_Backspace); press(s, Qt::Key_Backspace); }},
        {"another colour from elsewhere", [&] { outside({.color = std::string("emerald")}); }},
        {"a key after it", [&] { type(s, "k"); }},
        {"another title from elsewhere", [&] { outside({.title = std::string("Renamed")}); }},
        {"another body from elsewhere", [&] { outside({.body = Change<NoteBody>(NoteBody::fromText("arrived"))}); }},
        {"keys after it", [&] { type(s, "ab"); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        s.settle();
        expectWindowAsDrawnAfresh(*s.screen);
        if (::testing::Test::HasFatalFailure()) return;
        // The canvas from what it keeps (its cards' pictures) is the canvas of a new painter.
        const QRect unlike = differingBeyond(canvasPicture(*s.canvas()), freshCanvasPicture(s), 3);
        EXPECT_TRUE(unlike.isEmpty()) << unlike.x() << "," << unlike.y() << " " << unlike.width() << "x" << unlike.height();
    }
}

// A note of `paragraphs` short paragraphs and another card beside it, on the home board.
OskelBoard noteBesideACard(int paragraphs) {
    std::string text;
    for (int i = 0; i < paragraphs; ++i) text += (i ? "\n\n" : "") + std::string("paragraph ") + std::to_string(i) + " of the note";
    std::vector<OskelCard> cards = {*noteBoard(text)->nodes.find("n")};
    cards.push_back(OskelCard(*testing::placed("m", kNoteX + kNoteW + 20, kNoteY, 120, 90, CardKind::note)));
    return testing::boardOf("home", "Home", cards);
}

// A change to card `id` as one from another window or device makes it.
void fromElsewhere(ScreenFixture& s, const char* id, CardChanges changes) {
    s.controller->updateCard(s.controller->currentCard(id).copyWith(std::move(changes)), false);
}

// After random keys, caret moves and changes from elsewhere (of the note, of a card beside it, of the
// zoom), the window's picture is the one drawn afresh: what the canvas keeps under the editor between
// keys is what it draws there.
TEST(NoteInPlace, AfterEveryRandomStepTheWindowShowsWhatAFreshDrawingShows) {
    ScreenFixture s(noteBesideACard(8));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    const auto outside = [&s](const char* id, CardChanges changes) { fromElsewhere(s, id, std::move(changes)); };
    const char* colours[] = {"amber", "emerald", "sky"};
    using Act = std::function<void(std::mt19937&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"a key", [&](std::mt19937& r) { type(s, QString(QChar(u'a' + static_cast<char16_t>(r() % 26)))); }},
        {"a word", [&](std::mt19937&) { type(s, " more words"); }},
        {"Enter", [&](std::mt19937&) { press(s, Qt::Key_Return); }},
        {"Backspace", [&](std::mt19937&) { press(s, Qt::Key_Backspace); }},
        {"an arrow", [&](std::mt19937& r) {
             const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
             press(s, keys[r() % 4]);
         }},
        {"another colour from elsewhere", [&](std::mt19937& r) { outside("n", {.color = std::string(colours[r() % 3])}); }},
        {"another title from elsewhere", [&](std::mt19937& r) { outside("n", {.title = "Title " + std::to_string(r() % 100)}); }},
        {"the card beside it moved over it", [&](std::mt19937& r) {
             outside("m", {.x = kNoteX + static_cast<double>(r() % 3) * 90, .y = kNoteY + static_cast<double>(r() % 3) * 60});
         }},
        {"a zoom", [&](std::mt19937& r) {
             s.canvas()->zoomBy(r() % 2 ? 1.1 : 1 / 1.1);
             s.settle();
         }},
    };
    for (const unsigned seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::string steps;
        for (int i = 0; i < 60; ++i) {
            const auto& [name, act] = acts[random() % acts.size()];
            steps += std::string(steps.empty() ? "" : ", ") + name;
            act(random);
            s.settle();
            // A fresh drawing paints the whole window: looked at after a few steps, so that what the
            // canvas keeps lives through several.
            if (random() % 3) continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i) + " after " + steps);
            steps.clear();
            expectWindowAsDrawnAfresh(*s.screen);
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
        }
    }
}

// A card over the note edited in place (a conflict copy lands just below and right of it) stands under
// the note while its editor is open: the editor's text never mixes with that card's, and a press there
// meets the note.
TEST(NoteInPlace, ACardOverTheEditedNoteStandsUnderItWhileItsEditorIsOpen) {
    const auto boardWith = [](bool over) {
        std::vector<OskelCard> cards = {*noteBoard("the words typed here")->nodes.find("n")};
        if (over) {
            CardData data = *testing::placed("m", kNoteX + 24, kNoteY + 24, kNoteW, kNoteH, CardKind::note);
            data.title = "Plan (copy)";
            data.body = NoteBody::fromText("other words of the card above it, many of them, over every line");
            data.z = 1;
            cards.push_back(OskelCard(std::move(data)));
        }
        return testing::boardOf("home", "Home", cards);
    };
    ScreenFixture s(boardWith(true));
    // Where the card above leaves the note uncovered.
    s.doubleClick(screenOf(s, {kNoteX + 10, kNoteY + kNoteH / 2}));
    s.settle();
    ASSERT_EQ(s.canvas()->editingId(), std::optional<std::string>("n"));
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    type(s, " and more");
    s.settle();
    const QPointF overlap = screenOf(s, {kNoteX + kNoteW / 2, kNoteY + kNoteH / 2});
    const std::optional<OskelCard> hit = s.canvas()->cardAt(overlap);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ((*hit)->id, "n");
    // Inside the note the canvas draws what it draws with no card above it.
    BoardCanvas alone;
    alone.setTheme(s.screen->theme());
    alone.resize(s.canvas()->size());
    alone.viewport() = s.canvas()->viewport();
    BoardData without = **s.controller->board();
    without.nodes.erase("m");
    alone.setBoard(OskelBoard(std::move(without)), std::set<std::string>(s.controller->selection().begin(), s.controller->selection().end()));
    alone.setEditing(s.canvas()->editingId());
    const double k = s.canvas()->viewport().scale;
    // The note clear of its rounded corners, past which the card below shows.
    const QRect note = QRectF(screenOf(s, {kNoteX, kNoteY}), QSizeF(kNoteW * k, kNoteH * k)).toAlignedRect().adjusted(12, 12, -12, -12);
    const QImage shown = canvasPicture(*s.canvas()).copy(note);
    const QImage lone = canvasPicture(alone).copy(note);
    const QRect mixed = differingBeyond(shown, lone, 3);
    EXPECT_TRUE(mixed.isEmpty()) << mixed.x() << "," << mixed.y() << " " << mixed.width() << "x" << mixed.height();
}

/// Counts the canvas's paints that reach beyond a rectangle, below the top bar (whose save indicator
/// turns while a save waits).
class PaintsBeyond : public QObject {
public:
    PaintsBeyond(QWidget* watched, std::function<QRect()> within) : _within(std::move(within)) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const QRect below(0, 80, static_cast<QWidget*>(watched)->width(), static_cast<QWidget*>(watched)->height());
        for (const QRect& part : static_cast<QPaintEvent*>(event)->region())
            if (part.intersects(below) && !_within().contains(part.intersected(below))) {
                ++count;
                break;
            }
        return false;
    }

private:
    std::function<QRect()> _within;
};

/// Counts a widget's paints.
class Paints : public QObject {
public:
    explicit Paints(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A key typed into the selected note changes only what the editor shows: the selection's toolbar (and
// its shadow) stays as it was made, and nothing of the canvas beyond the editor is drawn again; a
// change of the card itself still draws the canvas.
TEST(NoteInPlace, TypingKeepsTheSelectionsToolbarAndDrawsTheCanvasOnlyUnderTheEditor) {
    ScreenFixture s(noteBoard("hello"));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    const QPointer<SelectionHud> hud = s.screen->findChild<SelectionHud*>();
    ASSERT_TRUE(hud);
    const QPointer<ChromeShadow> shadow = s.screen->findChild<ChromeShadow*>();
    PaintsBeyond beyond(s.canvas(), [&s] { return s.canvas()->noteView()->geometry(); });
    // The account's picture in the top bar shows nothing a key changes.
    AccountAvatar* avatar = s.screen->findChild<AccountAvatar*>();
    ASSERT_NE(avatar, nullptr);
    const Paints avatarPaints(avatar);
    type(s, "abc");
    s.settle();
    EXPECT_EQ(paragraphs(s), (std::vector<std::string>{"helloabc"}));
    EXPECT_EQ(avatarPaints.count, 0);
    EXPECT_TRUE(hud);
    EXPECT_EQ(s.screen->findChild<SelectionHud*>(), hud.data());
    EXPECT_EQ(s.screen->findChild<ChromeShadow*>(), shadow.data());
    EXPECT_EQ(beyond.count, 0);
    s.controller->updateCard(s.controller->currentCard("n").copyWith({.color = std::string("amber")}), false);
    s.settle();
    EXPECT_GT(beyond.count, 0);
}

/// The union of a widget's paints.
class PaintedRegion : public QObject {
public:
    explicit PaintedRegion(QWidget* watched) { watched->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted |= static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

void expectKeysPaintOnlyTheirParagraphs(int count);

// A key paints again only the paragraph it changed, where nothing else moved; every other step paints
// what it must: after each, the window shows what a fresh drawing shows.
TEST(NoteInPlace, AKeyPaintsItsParagraphAgainAndTheWindowStaysAsDrawnAfresh) {
    // A note longer than its card, and one that leaves room below its paragraphs.
    for (const int count : {12, 5}) {
        SCOPED_TRACE(count);
        expectKeysPaintOnlyTheirParagraphs(count);
    }
}

void expectKeysPaintOnlyTheirParagraphs(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "\n\n" : "") + std::string("paragraph ") + std::to_string(i);
    ScreenFixture s(noteBoard(text));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    present::DocumentEditorView& editor = s.canvas()->noteEditor()->editor();
    const auto pressWith = [&s](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
        s.settle();
    };
    const std::string last = "content[" + std::to_string(count - 1) + "]|content";
    struct Step {
        const char* what;
        std::function<void()> run;
        /// The frame after it paints only an area away from the last paragraph.
        bool narrow;
    };
    const std::vector<Step> steps = {
        {"the caret in the first paragraph", [&] { editor.caretTo("content[0]|content", 3); s.settle(); }, false},
        {"a key", [&] { type(s, "x"); }, true},
        {"the caret down a paragraph, without a change", [&] { press(s, Qt::Key_Down); }, true},
        {"a key there", [&] { type(s, "y"); }, true},
        {"words that wrap onto a new line", [&] { type(s, " and many more words to wrap the line onto another one"); }, false},
        {"a key on the new line", [&] { type(s, "z"); }, true},
        {"a selection across paragraphs", [&] { pressWith(Qt::Key_Down, Qt::ShiftModifier); }, true},
        {"a key over it", [&] { type(s, "w"); }, false},
        {"backspace", [&] { press(s, Qt::Key_Backspace); }, true},
        {"the caret up, and a key", [&] { press(s, Qt::Key_Up); type(s, "v"); }, true},
    };
    PaintedRegion body(editor.body());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        body.painted = QRegion();
        step.run();
        s.settle();
        // The frames' paints, before the fresh drawing below paints everything.
        const QRect painted = body.painted.boundingRect();
        expectWindowAsDrawnAfresh(*s.screen);
        if (::testing::Test::HasFatalFailure()) return;
        if (!step.narrow) continue;
        const std::optional<QRectF> area = editor.lastFrameArea();
        ASSERT_TRUE(area.has_value());
        // The body paints what its frame asked for (and the view's antialiasing margin), no more.
        EXPECT_TRUE(area->toAlignedRect().adjusted(-2, -2, 2, 2).contains(painted))
            << painted.y() << "+" << painted.height() << " beyond " << area->y() << "+" << area->height();
        if (count <= 6) continue;
        EXPECT_LT(area->height(), 0.6 * editor.body()->height()) << area->y() << "+" << area->height();
        if (const std::optional<QRectF> away = editor.fieldRect(last)) {
            EXPECT_FALSE(area->intersects(*away)) << area->y() << "+" << area->height() << " reaches " << away->y();
        }
    }
}

using Act = std::function<void(std::mt19937&)>;

/// Random steps around the note edited in place: keys, the card resized, moved or retitled from
/// elsewhere, a zoom, the window resized, parts of the canvas drawn again.
std::vector<std::pair<const char*, Act>> editedNoteSteps(ScreenFixture& s) {
    return {
        {"a key", [&s](std::mt19937& r) { type(s, QString(QChar(u'a' + static_cast<char16_t>(r() % 26)))); }},
        {"Enter", [&s](std::mt19937&) { press(s, Qt::Key_Return); }},
        {"Backspace", [&s](std::mt19937&) { press(s, Qt::Key_Backspace); }},
        {"the card resized from elsewhere", [&s](std::mt19937& r) {
             fromElsewhere(s, "n", {.w = kNoteW + static_cast<double>(r() % 5) * 30, .h = kNoteH + static_cast<double>(r() % 5) * 40});
         }},
        {"the card moved from elsewhere", [&s](std::mt19937& r) {
             fromElsewhere(s, "n", {.x = kNoteX + static_cast<double>(r() % 4) * 25, .y = kNoteY + static_cast<double>(r() % 4) * 45});
         }},
        {"another title from elsewhere", [&s](std::mt19937& r) {
             fromElsewhere(s, "n", {.title = r() % 2 ? std::string() : "A title long enough to take two lines " + std::to_string(r() % 9)});
         }},
        {"a zoom", [&s](std::mt19937& r) { s.canvas()->zoomBy(r() % 2 ? 1.1 : 1 / 1.1); }},
        {"the window resized", [&s](std::mt19937& r) { s.screen->resize(700 + static_cast<int>(r() % 4) * 100, 500 + static_cast<int>(r() % 4) * 100); }},
        {"a part of the canvas drawn again", [&s](std::mt19937& r) {
             const QRect editor = s.canvas()->noteView()->geometry();
             const QRect around = r() % 2 ? editor : s.canvas()->rect();
             const int x = around.x() + static_cast<int>(r() % static_cast<unsigned>(std::max(1, around.width())));
             const int y = around.y() + static_cast<int>(r() % static_cast<unsigned>(std::max(1, around.height())));
             s.canvas()->update(QRect(x, y, 1 + static_cast<int>(r() % 200), 1 + static_cast<int>(r() % 120)));
         }},
    };
}

/// Where the note's editor stands on the canvas and how it is drawn there.
struct EditorPlace {
    QRect geometry;
    QRegion mask;
    QTransform transform;
    QRectF scene;
    QSize units;
    bool operator==(const EditorPlace&) const = default;
};

EditorPlace editorPlace(ScreenFixture& s) {
    QGraphicsView* view = s.canvas()->noteView();
    return {view->geometry(), view->mask(), view->transform(), view->sceneRect(), s.canvas()->noteEditor()->size()};
}

std::string describe(const EditorPlace& p) {
    const QRect g = p.geometry;
    return std::to_string(g.x()) + "," + std::to_string(g.y()) + " " + std::to_string(g.width()) + "x" +
           std::to_string(g.height()) + " scale " + std::to_string(p.transform.m11()) + " units " +
           std::to_string(p.units.width()) + "x" + std::to_string(p.units.height());
}

// Random steps among `acts`, 50 for each seed, each settled; `check` after every step, until a failure.
void alongSteps(ScreenFixture& s, const std::vector<std::pair<const char*, Act>>& acts, std::initializer_list<unsigned> seeds,
                const std::function<void()>& check) {
    for (const unsigned seed : seeds) {
        std::mt19937 random(seed);
        for (int i = 0; i < 50; ++i) {
            const auto& [name, act] = acts[random() % acts.size()];
            act(random);
            s.settle();
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(i) + " after " + name);
            check();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Random steps around the edited note, for three seeds.
void alongEditedNoteSteps(ScreenFixture& s, const std::function<void()>& check) {
    alongSteps(s, editedNoteSteps(s), {4u, 5u, 6u}, check);
}

// The canvas places the note's editor when it paints, but for paints the editor asks for under itself.
// After every random step (keys, the card resized or retitled from elsewhere, a zoom, the window
// resized, parts of the canvas drawn again) the editor stands where a placement made afresh puts it.
TEST(NoteInPlace, AfterEveryRandomStepTheEditorStandsWhereAFreshPlacementPutsIt) {
    ScreenFixture s(noteBesideACard(6));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    alongEditedNoteSteps(s, [&] {
        ASSERT_NE(s.canvas()->noteView(), nullptr);
        const EditorPlace kept = editorPlace(s);
        s.canvas()->placeEditFields();
        const EditorPlace fresh = editorPlace(s);
        ASSERT_TRUE(kept == fresh) << describe(kept) << " where a fresh placement gives " << describe(fresh);
    });
}

/// The selection's tools and their shadow, where they stand.
std::pair<QRect, QRect> selectionBarPlace(ScreenFixture& s) {
    const QWidget* hud = s.screen->selectionHud();
    if (!hud) return {};
    QRect shadow;
    for (const QObject* child : s.screen->children())
        if (const auto* c = dynamic_cast<const ChromeShadow*>(child); c && c->panel() == hud) shadow = c->geometry();
    return {hud->geometry(), shadow};
}

// After every random step the selection's tools and their shadow stand where placing them again puts
// them (the editor moved by a placement while the canvas painted left them a pixel behind).
TEST(NoteInPlace, AfterEveryRandomStepTheSelectionBarStandsWhereAFreshPlacementPutsIt) {
    ScreenFixture s(noteBesideACard(6));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    alongEditedNoteSteps(s, [&] {
        ASSERT_NE(s.screen->selectionHud(), nullptr);
        const auto [hud, shadow] = selectionBarPlace(s);
        // A viewport change that changes nothing: the screen places its tools again.
        s.canvas()->zoomBy(1.0);
        const auto [freshHud, freshShadow] = selectionBarPlace(s);
        ASSERT_EQ(hud, freshHud) << hud.y() << " where a fresh placement gives " << freshHud.y();
        ASSERT_EQ(shadow, freshShadow) << shadow.y() << " where a fresh placement gives " << freshShadow.y();
    });
}

// After every one of those steps the window's picture, as its frames left it, is the one drawn afresh:
// no paint leaves pixels of an earlier step (the editor moving while the canvas paints left some).
TEST(NoteInPlace, AfterEveryRandomStepTheWindowHoldsNoPixelOfAnEarlierStep) {
    ScreenFixture s(noteBesideACard(6));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    alongEditedNoteSteps(s, [&] { expectWindowAsDrawnAfresh(*s.screen); });
}


// Under the editor the canvas is drawn from its kept picture, rows of one colour filled rather than
// copied. After random keys, theme switches, scrolls, zooms, the note recoloured from elsewhere and a
// card moved over or under the middle of its editor (rows alike at their ends, unlike between), the
// window's picture is the one drawn afresh.
TEST(NoteInPlace, AfterEveryRandomStepWithThemesAndScrollsTheWindowShowsWhatAFreshDrawingShows) {
    ScreenFixture s(noteBesideACard(8));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    const char* colours[] = {"amber", "emerald", "sky"};
    bool dark = false;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"a key", [&](std::mt19937& r) { type(s, QString(QChar(u'a' + static_cast<char16_t>(r() % 26)))); }},
        {"Enter", [&](std::mt19937&) { press(s, Qt::Key_Return); }},
        {"Backspace", [&](std::mt19937&) { press(s, Qt::Key_Backspace); }},
        {"a theme switch", [&](std::mt19937&) {
             dark = !dark;
             s.screen->setTheme(OskelTheme::of(dark));
         }},
        {"a scroll", [&](std::mt19937& r) {
             const QPoint delta(static_cast<int>(r() % 41) - 20, static_cast<int>(r() % 41) - 20);
             QWheelEvent wheel(QPointF(10, 10), QPointF(s.canvas()->mapToGlobal(QPoint(10, 10))), delta, QPoint(), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(s.canvas(), &wheel);
         }},
        {"a zoom", [&](std::mt19937& r) { s.canvas()->zoomBy(r() % 2 ? 1.1 : 1 / 1.1); }},
        {"another colour from elsewhere", [&](std::mt19937& r) { fromElsewhere(s, "n", {.color = std::string(colours[r() % 3])}); }},
        {"the card beside it moved over or under its middle", [&](std::mt19937& r) {
             fromElsewhere(s, "m", {.x = kNoteX + 40 + static_cast<double>(r() % 3) * 30, .y = kNoteY + static_cast<double>(r() % 4) * 50,
                                    .z = static_cast<std::int64_t>(r() % 2 ? 10 : -10)});
         }},
        {"the card beside it moved away", [&](std::mt19937&) { fromElsewhere(s, "m", {.x = kNoteX + kNoteW + 20, .y = kNoteY}); }},
    };
    alongSteps(s, acts, {11u, 12u}, [&] { expectWindowAsDrawnAfresh(*s.screen); });
}

// Each change from elsewhere of the note edited in place that the canvas draws around the editor
// draws the canvas again: after each, the window shows what a fresh drawing shows.
TEST(NoteInPlace, EveryChangeOfTheEditedCardFromElsewhereIsDrawnAroundTheEditor) {
    ScreenFixture s(noteBesideACard(3));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    const std::vector<std::pair<const char*, CardChanges>> changes = {
        {"colour", {.color = std::string("amber")}},
        {"title", {.title = std::string("Another title")}},
        {"mark", {.mark = Change<std::string>(std::string("check"))}},
        {"width", {.w = kNoteW + 40}},
        {"height", {.h = kNoteH + 50}},
        {"place", {.x = kNoteX + 30, .y = kNoteY + 20}},
        {"no mark", {.mark = Change<std::string>(std::nullopt)}},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        type(s, "k");
        s.settle();
        fromElsewhere(s, "n", change);
        s.settle();
        expectWindowAsDrawnAfresh(*s.screen);
        if (::testing::Test::HasFailure()) return;
    }
}

// The chrome over the canvas lets it show through: a widget of it drawn again (the save indicator
// turning while the note saves, the selection's tools, the zoom) draws that part of the canvas again,
// as the last frame drew it. After every random step among those and the edits around the note, the
// window shows what a fresh drawing shows.
TEST(NoteInPlace, AfterEveryRandomStepWithTheChromeDrawnAgainTheWindowShowsWhatAFreshDrawingShows) {
    ScreenFixture s(noteBesideACard(6));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    std::vector<std::pair<const char*, Act>> acts = editedNoteSteps(s);
    const auto drawnAgain = [&s](const char* name) {
        return [&s, name](std::mt19937&) {
            if (QWidget* widget = s.screen->findChild<QWidget*>(QString::fromUtf8(name))) widget->update();
        };
    };
    acts.emplace_back("the save indicator drawn again", drawnAgain("saveIndicator"));
    acts.emplace_back("the selection's tools drawn again", drawnAgain("selectionHud"));
    acts.emplace_back("a key and the save indicator drawn again", [&s, drawnAgain](std::mt19937& r) {
        type(s, QString(QChar(u'a' + static_cast<char16_t>(r() % 26))));
        drawnAgain("saveIndicator")(r);
    });
    acts.emplace_back("a tool drawn again", [&s](std::mt19937& r) {
        std::vector<QWidget*> panels;
        for (QWidget* widget : s.screen->findChildren<QWidget*>())
            if (dynamic_cast<ChromePanel*>(widget) && widget->isVisible()) panels.push_back(widget);
        if (!panels.empty()) panels[r() % panels.size()]->update();
    });
    alongSteps(s, acts, {7u, 8u}, [&] { expectWindowAsDrawnAfresh(*s.screen); });
}


/// The cards a canvas shows, in their order: their ids, and their stored forms.
std::pair<std::vector<std::string>, std::vector<hollet::VValue>> shownForms(const BoardCanvas& canvas) {
    std::pair<std::vector<std::string>, std::vector<hollet::VValue>> forms;
    for (const OskelCard& card : canvas.shownCards()) {
        forms.first.push_back(card->id);
        forms.second.push_back(card.toVelto());
    }
    return forms;
}

// A key keeps the shown cards and puts the note's new form in its place. After every random step
// (keys among them) the canvas shows the cards a canvas made afresh shows, in the same order.
TEST(NoteInPlace, AfterEveryRandomStepTheCanvasShowsTheCardsWorkedOutAfresh) {
    ScreenFixture s(noteBesideACard(6));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    s.settle();
    alongEditedNoteSteps(s, [&] {
        BoardCanvas fresh;
        fresh.resize(s.canvas()->size());
        fresh.viewport() = s.canvas()->viewport();
        fresh.setBoard(s.controller->board(), std::set<std::string>(s.controller->selection().begin(), s.controller->selection().end()));
        fresh.setEditing(s.canvas()->editingId());
        const auto [ids, forms] = shownForms(*s.canvas());
        const auto [freshIds, freshForms] = shownForms(fresh);
        ASSERT_EQ(ids, freshIds);
        for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_TRUE(forms[i] == freshForms[i]) << ids[i] << " is shown as it was";
    });
}


// The editor's view draws the card under the editor itself, from the canvas's kept picture: a key
// typed into the note draws nothing of the canvas, and the window shows what a fresh drawing shows.
TEST(NoteInPlace, AKeyTypedIntoTheNoteDrawsNothingOfTheCanvas) {
    ScreenFixture s(noteBesideACard(4));
    editNote(s);
    ASSERT_NE(s.canvas()->noteEditor(), nullptr);
    type(s, "a");
    s.settle();
    // Paints of the canvas that reach under the editor (the save indicator over the canvas turns as
    // the note saves, and draws its own part of the canvas).
    class PaintsUnder : public QObject {
    public:
        explicit PaintsUnder(BoardCanvas* canvas) : _canvas(canvas) { canvas->installEventFilter(this); }
        int count = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && static_cast<QPaintEvent*>(event)->region().intersects(_canvas->noteView()->geometry()))
                ++count;
            return false;
        }

    private:
        BoardCanvas* _canvas;
    };
    const PaintsUnder canvasPaints(s.canvas());
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a key", [&] { type(s, "b"); }},
        {"keys", [&] { type(s, "cd e"); }},
        {"a new paragraph and a key in it", [&] { press(s, Qt::Key_Return); type(s, "f"); }},
        {"backspace", [&] { press(s, Qt::Key_Backspace); }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        const int before = canvasPaints.count;
        step();
        s.settle();
        EXPECT_EQ(canvasPaints.count, before);
        // A fresh drawing paints the canvas too.
        expectWindowAsDrawnAfresh(*s.screen);
    }
}

}  // namespace
}  // namespace oskel
