// A long note opened lazily: the blocks below the view (and, opened at its end, those above it)
// stand as a guess of their height until an idle turn lays them out. What shows and what every
// operation does, while they are guesses, is what a view that draws every block shows and does;
// laying them out moves nothing in view.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>

#include "view_harness.hpp"
#include "kept_blocks_fixture.hpp"

namespace present::testing {
namespace {

using namespace kept;

constexpr std::size_t kParagraphs = 260;
constexpr int kWidth = 400;

// Paragraphs of one to a few lines, so that a guessed height is seldom the real one.
Value variedNote(std::size_t paragraphs, std::size_t mostWords = 40) {
    std::string content = "content [ ";
    for (std::size_t i = 0; i < paragraphs; ++i) {
        std::string words = "paragraph " + std::to_string(i);
        for (std::size_t w = 0; w < (i * 7) % (mostWords + 1); ++w) words += w % 4 ? " word" : " longer";
        content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"" + words + "\" ] }";
    }
    return note(content + " ]");
}

// Blocks of every kind with fields of their own, over and over: most of them are guessed drawn.
Value mixedNote(std::size_t repeats) {
    const std::string blocks = R"(
      { block :paragraph, content [ "a paragraph" ] },
      { block :section, name [ "A heading" ], children [ { block :paragraph, content [ "under it" ] } ] },
      { block :code, lines [ "first line", "second line" ] },
      { block :quotation, source [ "someone" ], children [ { block :paragraph, content [ "quoted" ] } ] },
      { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] })";
    std::string content = "content [ ";
    for (std::size_t i = 0; i < repeats; ++i) content += (i ? ", " : "") + blocks;
    return note(content + " ]");
}

// The lazy view (in a window of the usual size, its blocks laid out only as they come near) and a
// view tall enough to draw every block, which opens the note after its window is tall.
struct Views {
    std::shared_ptr<NoteClipboard> lazyClip = std::make_shared<NoteClipboard>();
    std::shared_ptr<NoteClipboard> wholeClip = std::make_shared<NoteClipboard>();
    Harness lazy;
    Harness whole;

    /// `atEnd`: the lazy view opens as a double-click opens a note, at its width from the first
    /// frame on, its caret going to the end; the whole one opens first and takes the same caret.
    explicit Views(const Value& doc, bool idle = false, bool atEnd = false) {
        if (atEnd) openWhole(doc);
        lazy.autoAnswer = true;
        if (atEnd) lazy.layoutWidth = kWidth;
        lazy.open(doc, [&](DocumentEditorOptions& o) {
            o.config.clipboard = lazyClip;
            o.measureWhenIdle = idle;
            o.focusAtStart = atEnd;
        });
        lazy.view->setLayoutWidth(kWidth);
        lazy.settle();
        if (!atEnd) {
            openWhole(doc);
            return;
        }
        const std::string current = lazy.view->currentField();
        const auto at = lazy.state().fieldById(current)->controller.value().selection;
        caret(whole, current, at ? at->second : 0);
    }

    void openWhole(const Value& doc) {
        whole.autoAnswer = true;
        whole.open(note("content [ ]"), [&](DocumentEditorOptions& o) { o.config.clipboard = wholeClip; });
        whole.view->resize(500, 60000);
        whole.view->setLayoutWidth(kWidth);
        whole.settle();
        whole.view->setDocument(doc);
        whole.settle();
    }
};

// The body's band from `top`, as painted.
QImage band(DocumentEditorView& view, int top, int height) {
    QImage image(kWidth, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(0, -top);
    painter.setClipRect(QRect(0, top, kWidth, height));
    view.paintBody(painter);
    return image;
}

// Both views hold the same document, fields, caret, selection, history and clipboard.
void expectSameState(Views& v, const std::string& step) {
    Harness& lazy = v.lazy;
    Harness& whole = v.whole;
    EXPECT_EQ(shownTexts(lazy), shownTexts(whole)) << step;
    EXPECT_EQ(lazy.view->currentField(), whole.view->currentField()) << step;
    const std::string current = lazy.view->currentField();
    if (const EditorField* field = lazy.state().fieldById(current); field && whole.state().fieldById(current)) {
        EXPECT_EQ(field->controller.value().selection, whole.state().fieldById(current)->controller.value().selection) << step;
    }
    const auto mine = lazy.view->spanEnds();
    const auto all = whole.view->spanEnds();
    ASSERT_EQ(mine.has_value(), all.has_value()) << step;
    if (mine) {
        EXPECT_EQ(mine->order[mine->startIndex].id, all->order[all->startIndex].id) << step;
        EXPECT_EQ(mine->order[mine->endIndex].id, all->order[all->endIndex].id) << step;
        EXPECT_EQ(std::pair(mine->startOffset, mine->endOffset), std::pair(all->startOffset, all->endOffset)) << step;
    }
    EXPECT_EQ(lazy.state().history().size(), whole.state().history().size()) << step;
    EXPECT_TRUE(programs::deepEqual(lazy.state().document(), whole.state().document())) << step;
    EXPECT_EQ(v.lazyClip->text(), v.wholeClip->text()) << step;
}

// The lazy view shows at its scroll bar's value what the whole view draws there, and both hold
// the same fields, caret, selection, history and clipboard.
void expectSame(Views& v, const std::string& step) {
    Harness& lazy = v.lazy;
    Harness& whole = v.whole;
    ASSERT_EQ(whole.view->farBlocks(), 0u) << step;
    expectSameState(v, step);
    const int top = bodyBar(*lazy.view)->value();
    const int rows = std::min(lazy.body()->parentWidget()->height(), whole.body()->minimumHeight() - top);
    ASSERT_GT(rows, 0) << step;
    EXPECT_TRUE(band(*lazy.view, top, rows) == band(*whole.view, top, rows)) << step << " at " << top;
    const std::string current = lazy.view->currentField();
    if (const EditorField* field = lazy.state().fieldById(current); field && whole.state().fieldById(current)) {
        if (const auto at = field->controller.value().selection) {
            EXPECT_EQ(lazy.view->caretRectAt(current, at->second), whole.view->caretRectAt(current, at->second)) << step;
        }
    }
    // Where the ends stand, drawn or not (the handles and the menu go there).
    if (const auto mine = lazy.view->spanEnds()) {
        const std::string& end = mine->order[mine->endIndex].id;
        EXPECT_EQ(lazy.view->caretRectAt(end, mine->endOffset), whole.view->caretRectAt(end, mine->endOffset)) << step;
    }
}

void both(Views& v, const std::function<void(Harness&)>& act) {
    act(v.lazy);
    endScroll(v.lazy);
    act(v.whole);
    endScroll(v.whole);
}


// The paints a widget gets, and what the view held at each.
class Paints : public QObject {
public:
    explicit Paints(QWidget* widget, std::function<void()> seen) : _seen(std::move(seen)) { widget->installEventFilter(this); }
    std::size_t count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            _seen();
        }
        return false;
    }

private:
    std::function<void()> _seen;
};

// What the window shows of the body (the pixels its paints left) is what the body draws afresh.
void expectShownAsDrawn(Harness& h, const std::string& step) {
    QWidget* port = h.body()->parentWidget();
    QWidget* window = h.view->window();
    const QPoint at = port->mapTo(window, QPoint(0, 0));
    const QImage shown =
        window->screen()->grabWindow(window->winId(), at.x(), at.y(), port->width(), port->height()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = port->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == fresh) << step << ": the window shows what the body no longer draws";
}

}  // namespace

// The first frame, the keyboard's moves across blocks never laid out, the whole-note operations
// and edits, while the blocks below stand as guesses: each step shows and does what the view that
// draws every block shows and does.
TEST(EditorViewGuessedBlocks, EveryStepShowsAndDoesWhatAViewDrawingEveryBlockDoes) {
    const std::string last = paragraphField(kParagraphs - 1);
    struct Step {
        const char* name;
        std::function<void(Harness&)> act;
    };
    const auto keys = [](int key, int times, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [=](Harness& h) {
            for (int i = 0; i < times; ++i) h.key(key, {}, mods);
        };
    };
    const std::vector<Step> steps = {
        {"the first frame", [](Harness&) {}},
        {"the caret at the top", [](Harness& h) { caret(h, paragraphField(0), 3); }},
        {"Down over the view's end", keys(Qt::Key_Down, 40)},
        {"PageDown", keys(Qt::Key_PageDown, 3)},
        {"a selection from the top to a block not laid out yet", [&](Harness& h) {
             caret(h, paragraphField(0), 0);
             h.view->select(paragraphEnd(h, 0), 1, paragraphEnd(h, kParagraphs - 10), 4);
             h.settle();
         }},
        {"Ctrl+End", keys(Qt::Key_End, 1, Qt::ControlModifier)},
        {"typing at the end", [](Harness& h) { h.type("xy"); }},
        {"Ctrl+Home", keys(Qt::Key_Home, 1, Qt::ControlModifier)},
        {"Right and Left across a block", [](Harness& h) {
             caret(h, paragraphField(2), 0);
             h.key(Qt::Key_Left);
             h.key(Qt::Key_Right);
             h.key(Qt::Key_Right);
         }},
        {"Enter splits near the top", keys(Qt::Key_Return, 1)},
        {"Backspace joins again", keys(Qt::Key_Backspace, 1)},
        {"select all and copy", [](Harness& h) {
             h.key(Qt::Key_A, "a", Qt::ControlModifier);
             h.key(Qt::Key_C, "c", Qt::ControlModifier);
         }},
        {"the caret into the middle", [](Harness& h) { caret(h, paragraphField(kParagraphs / 2), 5); }},
        {"Up from there", keys(Qt::Key_Up, 3)},
        {"typing there", [](Harness& h) { h.type("q"); }},
        {"a selection from the top to the end, deleted",
         [&](Harness& h) {
             h.view->select(paragraphEnd(h, 1), 2, paragraphEnd(h, kParagraphs - 3), 4);
             h.settle();
             h.key(Qt::Key_Delete);
         }},
        {"undone", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"undone again", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redone", [](Harness& h) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"the layout narrower", [](Harness& h) {
             h.view->setLayoutWidth(kWidth - 60);
             h.settle();
         }},
    };
    Views v(variedNote(kParagraphs));
    EXPECT_GT(v.lazy.view->estimatedBlocks(), kParagraphs / 2) << "the first frame lays out the blocks near the view only";
    EXPECT_LT(v.lazy.view->blockDraws(), kParagraphs / 4);
    for (const Step& step : steps) {
        both(v, step.act);
        expectSame(v, step.name);
        if (std::string(step.name) == "Down over the view's end") {
            EXPECT_GT(v.lazy.view->estimatedBlocks(), 0u) << "the moves so far ran over guessed blocks";
        }
    }
    // Laid out at last, the note is as long as the whole view's.
    v.lazy.view->measureFarBlocks();
    EXPECT_EQ(v.lazy.view->estimatedBlocks(), 0u);
    EXPECT_EQ(v.lazy.body()->minimumHeight(), v.whole.body()->minimumHeight());
    expectSame(v, "every block laid out");
}

// Random edits, caret moves, selections and scrolls over a note whose far blocks are guesses: after
// every step the lazy view shows and holds what the view drawing every block does.
TEST(EditorViewGuessedBlocks, AfterEveryRandomStepTheLazyViewIsTheWholeOne) {
    std::mt19937 random(98);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    Views v(variedNote(kParagraphs));
    ASSERT_GT(v.lazy.view->estimatedBlocks(), 0u);
    std::size_t guessedSteps = 0;
    for (int k = 0; k < 90; ++k) {
        // The steps reach further down as the run goes on; jumps to the end come last.
        const std::size_t blocks = v.whole.state()._fieldOrder().size();
        const std::size_t reach = std::min<std::size_t>(blocks, 10 + k * 2);
        const bool late = k >= 70;
        std::size_t kind = pick(10);
        if (!late && (kind == 0 || kind == 9)) kind = 1;
        const std::size_t block = kind == 0 ? blocks - 1 - pick(4) : pick(reach);
        const std::size_t offset = pick(12);
        const int scroll = static_cast<int>(pick(late ? 20000 : reach * 25));
        const std::size_t other = pick(reach);
        std::string name = "step " + std::to_string(k) + " kind " + std::to_string(kind);
        const auto act = [&](Harness& h) {
            switch (kind) {
                case 0:
                case 1: caret(h, paragraphField(block), offset); break;
                case 2: h.type("ab"); break;
                case 3: h.key(Qt::Key_Return); break;
                case 4: h.key(Qt::Key_Backspace); break;
                case 5: h.key(offset % 2 ? Qt::Key_Down : Qt::Key_Up); break;
                case 6:
                    // Only the lazy view scrolls: the whole one shows everything.
                    if (&h == &v.lazy) scrollTo(h, scroll);
                    break;
                case 7:
                    h.view->select(paragraphEnd(h, std::min(block, other)), 0, paragraphEnd(h, std::max(block, other)), 1);
                    h.settle();
                    break;
                case 8: h.key(Qt::Key_Z, "z", Qt::ControlModifier); break;
                default: h.key(offset % 2 ? Qt::Key_End : Qt::Key_Home, {}, Qt::ControlModifier); break;
            }
        };
        both(v, act);
        if (v.lazy.view->estimatedBlocks()) ++guessedSteps;
        expectSame(v, name);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(guessedSteps, 10u) << "the steps ran over guessed blocks";
}

// The idle turns lay the guessed blocks out a slice at a time: nothing in view moves or changes as
// they do, the note ends as long as the whole view's, and once they are done an idle view does nothing.
TEST(EditorViewGuessedBlocks, IdleTurnsLayThemOutWithoutMovingWhatShows) {
    // More blocks than a few slices lay out, fewer than the whole view's window holds.
    const std::size_t paragraphs = 1200;
    Views v(variedNote(paragraphs, 9), true);
    Harness& lazy = v.lazy;
    ASSERT_GT(lazy.view->estimatedBlocks(), 0u) << "the slices are still to come";
    const int top = bodyBar(*lazy.view)->value();
    const QImage first = band(*lazy.view, top, 600);
    std::size_t turns = 0;
    int lastHeight = lazy.body()->minimumHeight();
    std::size_t refined = 0;
    while (lazy.view->estimatedBlocks() && turns < 10000) {
        QCoreApplication::processEvents();
        ++turns;
        ASSERT_EQ(bodyBar(*lazy.view)->value(), top) << "turn " << turns;
        ASSERT_TRUE(band(*lazy.view, top, 600) == first) << "turn " << turns;
        if (lazy.body()->minimumHeight() != lastHeight) ++refined;
        lastHeight = lazy.body()->minimumHeight();
    }
    EXPECT_EQ(lazy.view->estimatedBlocks(), 0u);
    EXPECT_GT(turns, 2u) << "laid out in slices, not at once";
    EXPECT_GT(refined, 0u) << "the scroll bar refines as the heights are measured";
    EXPECT_EQ(lazy.body()->minimumHeight(), v.whole.body()->minimumHeight());
    // Done: further turns build no frame and lay nothing out.
    const std::size_t frames = lazy.view->frames();
    const std::uint64_t draws = lazy.view->blockDraws();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(lazy.view->frames(), frames);
    EXPECT_EQ(lazy.view->blockDraws(), draws);
    // And what now shows at the end is what the whole view draws there.
    scrollTo(lazy, 1 << 24);
    endScroll(lazy);
    expectSame(v, "scrolled to the end once laid out");
}

// Idle slices, laid out between random keys, caret moves and scrolls: a key's frame is painted
// before any slice runs after it, a slice asks for no paint of what stays in view, and after every
// step the window shows what the lazy view draws, which is what the whole view draws.
TEST(EditorViewGuessedBlocks, IdleSlicesWaitForTheKeysPaintAndLeaveTheWindowShowingTheWholeView) {
    std::mt19937 random(28);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // One-line paragraphs, as many as the whole view's window holds: a few slices lay them out.
    const std::size_t paragraphs = 2000;
    std::size_t keysChecked = 0;
    std::size_t slicesChecked = 0;
    // Each note is opened afresh once its slices are done.
    for (int round = 0; round < 4; ++round) {
        Views v(variedNote(paragraphs, 2), true);
        Harness& lazy = v.lazy;
        std::size_t estimatedAtPaint = 0;
        Paints paints(lazy.body(), [&] { estimatedAtPaint = lazy.view->estimatedBlocks(); });
        both(v, [](Harness& h) { caret(h, paragraphField(0), 2); });
        ASSERT_GT(lazy.view->estimatedBlocks(), 0u);
        for (int k = 0; k < 30 && lazy.view->estimatedBlocks(); ++k) {
            const std::size_t kind = pick(6);
            const std::size_t block = pick(12);
            const std::string name = "round " + std::to_string(round) + " step " + std::to_string(k) + " kind " + std::to_string(kind);
            if (kind <= 2) {
                // A key the view takes as a person's: its frame, then its paint, one turn at a time.
                const int key = kind == 0 ? 0 : kind == 1 ? Qt::Key_Return : Qt::Key_Backspace;
                const QString text = kind == 0 ? QString("k") : QString();
                const std::size_t before = lazy.view->estimatedBlocks();
                const int value = bodyBar(*lazy.view)->value();
                const std::size_t painted = paints.count;
                lazy.keyInTurn(key, text);
                for (int i = 0; i < 100 && paints.count == painted; ++i) QCoreApplication::processEvents();
                // Where the view stayed, its frame laid out no guess: any gone by its paint went in a slice.
                if (paints.count > painted && bodyBar(*lazy.view)->value() == value) {
                    EXPECT_EQ(estimatedAtPaint, before) << name << ": a slice ran before the key's frame was painted";
                    ++keysChecked;
                }
                v.whole.key(key, text);
            } else if (kind == 3) {
                both(v, [&](Harness& h) { caret(h, paragraphField(block), 2); });
            } else if (kind == 4) {
                scrollTo(lazy, static_cast<int>(pick(600)));
            } else {
                for (std::size_t turn = 0; turn < 1 + pick(3); ++turn) {
                    QCoreApplication::sendPostedEvents();
                    const std::size_t painted = paints.count;
                    const std::size_t before = lazy.view->estimatedBlocks();
                    const std::size_t frames = lazy.view->frames();
                    const int value = bodyBar(*lazy.view)->value();
                    QCoreApplication::processEvents();
                    QCoreApplication::sendPostedEvents();
                    if (lazy.view->estimatedBlocks() < before && lazy.view->frames() == frames &&
                        bodyBar(*lazy.view)->value() == value) {
                        EXPECT_EQ(paints.count, painted) << name << ": the slice repainted what stays in view";
                        ++slicesChecked;
                    }
                }
            }
            endScroll(lazy);
            endScroll(v.whole);
            QCoreApplication::sendPostedEvents();
            expectSame(v, name);
            expectShownAsDrawn(lazy, name);
            if (::testing::Test::HasFailure()) return;
        }
    }
    EXPECT_GT(keysChecked, 5u);
    EXPECT_GT(slicesChecked, 3u);
}

// A note opened as a double-click opens it, its caret going to the end: the blocks the view
// leaves above stand as guesses too. Through random steps over them (Ctrl+Home, PageUp, arrows,
// typing, selections, scrolls into them) both views hold the same; once they are laid out, what
// showed stays where it was and is what the whole view shows there.
TEST(EditorViewGuessedBlocks, OpenedAtItsEndTheBlocksAboveStayGuessesAndLayOutWithoutMovingWhatShows) {
    std::mt19937 random(17);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::string last = paragraphField(kParagraphs - 1);
    std::size_t scrollsIntoGuesses = 0;
    std::size_t builtByChange = 0;
    for (int episode = 0; episode < 10; ++episode) {
        Views v(variedNote(kParagraphs), false, true);
        both(v, [](Harness&) {});
        const std::string opened = "episode " + std::to_string(episode);
        ASSERT_EQ(v.lazy.view->currentField(), last) << opened;
        ASSERT_GT(bodyBar(*v.lazy.view)->value(), 0) << opened;
        // At the end, every guess stands above the view: the open laid out only what it showed.
        ASSERT_GT(v.lazy.view->estimatedBlocks(), kParagraphs / 2) << opened;
        expectSameState(v, opened);
        const std::size_t steps = 1 + pick(6);
        for (std::size_t k = 0; k < steps; ++k) {
            const std::size_t kind = pick(9);
            const std::size_t times = 1 + pick(4);
            const std::size_t block = pick(v.whole.state()._fieldOrder().size());
            const std::size_t offset = pick(8);
            QScrollBar* bar = bodyBar(*v.lazy.view);
            const int scroll = static_cast<int>(pick(static_cast<std::size_t>(bar->maximum()) + 1));
            const std::string name = opened + ", step " + std::to_string(k) + " kind " + std::to_string(kind);
            const auto act = [&](Harness& h) {
                const auto keys = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
                    for (std::size_t i = 0; i < times; ++i) h.key(key, {}, mods);
                };
                switch (kind) {
                    case 0: h.key(Qt::Key_Home, {}, Qt::ControlModifier); break;
                    case 1: keys(Qt::Key_PageUp); break;
                    case 2: keys(Qt::Key_Up); break;
                    case 3: keys(offset % 2 ? Qt::Key_Left : Qt::Key_Right); break;
                    case 4: h.type(offset % 2 ? "ab" : " wordy words"); break;
                    case 5: h.key(offset % 2 ? Qt::Key_Return : Qt::Key_Backspace); break;
                    case 6: keys(Qt::Key_Up, Qt::ShiftModifier); break;
                    case 7: caret(h, paragraphField(block), offset); break;
                    default:
                        // Only the lazy view scrolls: the whole one shows everything.
                        if (&h == &v.lazy) {
                            const bool guesses = h.view->estimatedBlocks() > 0;
                            const std::uint64_t changed = h.view->changedBuilds();
                            const std::size_t frames = h.view->frames();
                            scrollTo(h, scroll);
                            if (guesses && h.view->frames() > frames) {
                                ++scrollsIntoGuesses;
                                if (h.view->changedBuilds() > changed) ++builtByChange;
                            }
                        }
                        break;
                }
            };
            both(v, act);
            expectSameState(v, name);
            if (::testing::Test::HasFailure()) return;
        }
        // The guesses laid out, as the idle turns would: the view moves with what it showed (but
        // for the part of a pixel the bar cannot take), and then shows what the whole view shows.
        Harness& lazy = v.lazy;
        const int rows = lazy.body()->parentWidget()->height();
        const int top = bodyBar(*lazy.view)->value();
        std::vector<std::pair<std::string, double>> shown;
        for (const std::string& id : lazy.view->builtIds()) {
            const auto rect = lazy.view->fieldRect(id);
            if (rect && rect->bottom() > top && rect->top() < top + rows) shown.emplace_back(id, rect->top() - top);
        }
        ASSERT_FALSE(shown.empty()) << opened;
        lazy.view->measureFarBlocks();
        lazy.settle();
        ASSERT_EQ(lazy.view->estimatedBlocks(), 0u) << opened;
        const int now = bodyBar(*lazy.view)->value();
        for (const auto& [id, at] : shown) {
            const auto rect = lazy.view->fieldRect(id);
            ASSERT_TRUE(rect) << opened << ": " << id;
            EXPECT_NEAR(rect->top() - now, at, 1.0) << opened << ": " << id << " in view at " << top << ", then " << now;
        }
        EXPECT_EQ(lazy.body()->minimumHeight(), v.whole.body()->minimumHeight()) << opened;
        expectSame(v, opened + ", every guess laid out");
        if (::testing::Test::HasFailure()) return;
    }
    // Scrolls into the guesses draw what they come near by the blocks that changed, not by a whole build.
    EXPECT_GT(scrollsIntoGuesses, 0u);
    EXPECT_EQ(builtByChange, scrollsIntoGuesses);
}

// Opened at its end with the idle turns on: the scroll to the caret ends with the caret in view
// though the blocks it passes are laid out as it goes; then each turn that lays guesses out above
// the view leaves what shows as it was, and the last one leaves what the whole view shows.
TEST(EditorViewGuessedBlocks, OpenedAtItsEndIdleTurnsLayTheBlocksAboveOutWithoutMovingWhatShows) {
    // More blocks than the idle turns of the scroll's ticks can lay out however fast they run: a
    // turn lays out at most 200, and each tick below gives one turn at the most.
    const std::size_t paragraphs = 4000;
    Views v(variedNote(paragraphs, 9), true, true);
    Harness& lazy = v.lazy;
    const std::string last = paragraphField(paragraphs - 1);
    ASSERT_EQ(lazy.view->currentField(), last);
    // The scroll to the caret a tick at a time, as its timer runs it, an idle turn between ticks.
    QAbstractAnimation* scroll = lazy.view->scrollAnimation();
    for (int t = 16; scroll->state() == QAbstractAnimation::Running; t += 16) {
        scroll->setCurrentTime(std::min(t, scroll->totalDuration()));
        QCoreApplication::processEvents();
        lazy.view->frameNow();
    }
    lazy.settle();
    const auto at = lazy.state().fieldById(last)->controller.value().selection;
    ASSERT_TRUE(at);
    const auto caretAt = lazy.view->caretRectAt(last, at->second);
    ASSERT_TRUE(caretAt);
    const int top = bodyBar(*lazy.view)->value();
    const int rows = lazy.body()->parentWidget()->height();
    // To within the pixel the bar rounds its end to.
    EXPECT_GE(caretAt->top(), top - 1.0);
    EXPECT_LE(caretAt->bottom(), top + rows + 1.0);
    ASSERT_GT(lazy.view->estimatedBlocks(), 0u) << "the turns are still to come";
    const QImage first = band(*lazy.view, top, rows);
    std::size_t turns = 0;
    std::size_t moved = 0;
    while (lazy.view->estimatedBlocks() && turns < 10000) {
        const int before = bodyBar(*lazy.view)->value();
        QCoreApplication::processEvents();
        ++turns;
        const int value = bodyBar(*lazy.view)->value();
        if (value != before) ++moved;
        // The last turn draws on the whole pixels of a fresh layout (below). Before it, what shows
        // stays within the pixel the bar rounds to of where it first stood.
        if (lazy.view->estimatedBlocks()) {
            const bool stays = band(*lazy.view, value, rows) == first || band(*lazy.view, value - 1, rows) == first ||
                               band(*lazy.view, value + 1, rows) == first;
            ASSERT_TRUE(stays) << "turn " << turns << " at " << value;
        }
    }
    EXPECT_EQ(lazy.view->estimatedBlocks(), 0u);
    EXPECT_GT(moved, 1u) << "the scroll position followed the blocks laid out above, slice by slice";
    expectSame(v, "every block laid out");
}

// Deletions of many blocks, their undos and redos, among edits, selections, scrolls and idle
// layouts: after every step the lazy view shows and holds what the view drawing every block does,
// and an undo that brings back blocks laid out far from the view lays out only what it shows.
TEST(EditorViewGuessedBlocks, BlocksBroughtBackByAnUndoStandAsTheyStoodAfterEveryStep) {
    std::mt19937 random(9);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    Views v(variedNote(kParagraphs));
    Harness& lazy = v.lazy;
    std::size_t broughtBack = 0;
    // The blocks that stood drawn when the whole note was last deleted: those come back drawn anew.
    std::size_t drawnAtDeletion = 0;
    for (int k = 0; k < 80; ++k) {
        const std::size_t blocks = v.whole.state()._fieldOrder().size();
        // A whole note deleted every ten steps and undone at once; the other steps at random.
        const std::size_t kind = k % 10 == 0 ? 0 : k % 10 == 1 ? 2 : pick(9);
        const std::size_t a = pick(blocks);
        const std::size_t b = pick(blocks);
        const std::size_t offset = pick(6);
        QScrollBar* bar = bodyBar(*lazy.view);
        const int scroll = static_cast<int>(pick(static_cast<std::size_t>(bar->maximum()) + 1));
        const std::string name = "step " + std::to_string(k) + " kind " + std::to_string(kind);
        // Every block laid out before a deletion, as idle turns leave a note.
        if (kind == 0 || kind == 1) lazy.view->measureFarBlocks();
        const std::uint64_t draws = lazy.view->blockDraws();
        const std::size_t before = blocks;
        const auto act = [&](Harness& h) {
            switch (kind) {
                case 0:
                    h.view->selectAll();
                    h.settle();
                    // A note of one block deleted again leaves the history's last deletion as it was.
                    if (&h == &lazy && blocks > 1) drawnAtDeletion = blocks - h.view->farBlocks();
                    h.key(Qt::Key_Delete);
                    break;
                case 1:
                    h.view->select(paragraphEnd(h, std::min(a, b)), 0, paragraphEnd(h, std::max(a, b)), 1);
                    h.settle();
                    h.key(Qt::Key_Delete);
                    break;
                case 2:
                case 3: h.key(Qt::Key_Z, "z", Qt::ControlModifier); break;
                case 4: h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); break;
                case 5: h.type("ab"); break;
                case 6: caret(h, paragraphField(a), offset); break;
                case 7:
                    // Only the lazy view scrolls: the whole one shows everything.
                    if (&h == &v.lazy) scrollTo(h, scroll);
                    break;
                default: lazy.view->measureFarBlocks(); break;
            }
        };
        // The undo's own frames, before the view's scroll to its caret ends.
        act(lazy);
        const std::uint64_t undrawn = lazy.view->blockDraws() - draws;
        const std::size_t standing = lazy.state()._fieldOrder().size() - lazy.view->farBlocks();
        endScroll(lazy);
        act(v.whole);
        endScroll(v.whole);
        expectSame(v, name);
        if (::testing::Test::HasFailure()) return;
        const std::size_t after = v.whole.state()._fieldOrder().size();
        // The undo right after the whole note's deletion.
        if (k % 10 == 1 && after > before + 20) {
            ++broughtBack;
            // Drawn are the blocks that now stand drawn, at most those drawn when deleted and the
            // few it held (the first, the selection's ends); the rest come back as they stood far.
            EXPECT_LE(undrawn, standing + drawnAtDeletion + 4)
                << name << ": " << before << " to " << after << " blocks";
        }
    }
    EXPECT_GE(broughtBack, 4u) << "the steps undid whole deletions";
}

// Blocks of other kinds than paragraphs are guessed with the fields their drawing names: the
// document order of the fields, what select all copies and where the caret lands at the end are the
// whole view's.
TEST(EditorViewGuessedBlocks, BlocksOfEveryKindNameTheFieldsTheirDrawingMakes) {
    const Value doc = mixedNote(40);
    Views v(doc);
    ASSERT_GT(v.lazy.view->estimatedBlocks(), 100u);
    expectSame(v, "opened");
    both(v, [](Harness& h) {
        h.key(Qt::Key_A, "a", Qt::ControlModifier);
        h.key(Qt::Key_C, "c", Qt::ControlModifier);
    });
    expectSame(v, "select all and copy");
    both(v, [](Harness& h) { h.key(Qt::Key_End, {}, Qt::ControlModifier); });
    expectSame(v, "Ctrl+End");
    v.lazy.view->measureFarBlocks();
    expectSame(v, "every block laid out");
    EXPECT_EQ(v.lazy.body()->minimumHeight(), v.whole.body()->minimumHeight());
}

}  // namespace present::testing
