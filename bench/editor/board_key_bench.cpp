// A key typed into a note open in place on the board, as the person pays it: the application's
// window (board screen, canvas, controller, sync engine and a local store in a temporary folder, as
// the application makes them) shows one note card holding the row's note, opened in place by a
// double-click on its body; each key is typed into the focused widget as the window system hands it
// over, and its time runs to the end of the window's next painted and flushed frame after the
// editor's own frame: the edit, the host's `onChanged`, the controller's `updateCard`, the save it
// schedules, the selection's toolbar and the paint of everything the key made dirty. The anchor rows
// type the same key into a plain rich-text window holding the same words, to its next flushed frame.
//
// Rows: 1,000 and 10,000 plain paragraphs (about 100 KiB and 1 MiB), 10,000 paragraphs that carry
// identifiers, and one paragraph of 1,400 line breaks (beside a window holding its lines in one
// block, and one reading them as plain lines, a block a line). Each run of a row begins with the
// note as the row makes it and types the same number of keys as its anchor's run, into the same
// paragraph: a window kept from run to run would type into a paragraph ever longer than the anchor's.
// The first key after the open is its own counter (first_key_ms); the counters p50_ms and p90_ms
// are the row's keys. The open rows time a
// double-click on the card to the frame that shows the note with its caret, beside a plain
// rich-text window made from the same paragraphs with its caret at the end. Run with
// --benchmark_repetitions=3 (or more) and pin to cores with taskset.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <QApplication>
#include <QCoroTask>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "app/oskel_app.hpp"
#include "bench_frames.hpp"
#include "bench_notes.hpp"
#include "controller/oskel_controller.hpp"
#include "model/note_body.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/note/note_editor.hpp"
#include "ui/screen/board_screen.hpp"
#include "velto_present/editor/editor_view.hpp"

namespace {

using bench_frames::FrameCounter;
using bench_notes::Shape;
using Clock = std::chrono::steady_clock;

bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

template <typename T>
std::optional<T> await(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> { out = co_await std::move(t); }(std::move(task),
                                                                                                         result);
    spinUntil([&] { return result.has_value(); });
    return result;
}

/// The note as the store hands it over: decoded from its canonical bytes.
oskel::NoteBody storedBody(Shape shape, int count) {
    const programs::Bytes bytes = present::encodeCbor(bench_notes::noteDocument(shape, count));
    return oskel::NoteBody(hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size())));
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF at) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

/// The application's window over a fresh store, one note card on its home board, open in place.
struct BoardWithNote {
    QTemporaryDir folder;
    std::shared_ptr<oskel::LocalOskelStore> store;
    std::unique_ptr<oskel::OskelApp> app;
    std::unique_ptr<FrameCounter> counter;
    std::string id;
    double firstKeyMs = 0;
    bool ok = false;

    BoardWithNote(Shape shape, int count) {
        store = await(oskel::LocalOskelStore::openAt(folder.path())).value_or(nullptr);
        if (!store) return;
        app = std::make_unique<oskel::OskelApp>(store);
        app->resize(oskel::kFirstWindowWidth, oskel::kFirstWindowHeight);
        app->show();
        app->activateWindow();
        oskel::OskelController* controller = app->controller();
        if (!spinUntil([&] { return app->ready() && controller->board().has_value(); })) return;
        // A note as a person makes one, then given the row's body and room to show it.
        controller->addCard(oskel::CardKind::note, 160, 140);
        for (const auto& [key, card] : (*controller->board())->nodes) id = key;
        const oskel::OskelCard card = controller->currentCard(id);
        const oskel::NoteBody body = storedBody(shape, count);
        controller->updateCard(card.copyWith({.w = 460, .h = 520, .body = oskel::Change<oskel::NoteBody>(body)}), false);
        // A note past the board's ceiling is refused: the row would measure another note.
        if (!(controller->currentCard(id).noteBody() == body)) {
            std::fprintf(stderr, "the note of %d does not fit on a board\n", count);
            return;
        }
        if (!spinUntil([&] { return controller->saved(); })) return;
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        oskel::BoardCanvas* canvas = app->screen()->canvas();
        counter = std::make_unique<FrameCounter>(app.get());
        if (!openByDoubleClick()) return;
        present::DocumentEditorView& view = canvas->noteEditor()->editor();
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        // The caret in the first paragraph, as a click there puts it.
        view.caretTo("content[0]|content", 4);
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        counter->watch(view.body(), [this] { return static_cast<long>(this->view().frames()); });
        ok = QApplication::focusWidget() == canvas->noteView() || canvas->noteView()->isAncestorOf(QApplication::focusWidget());
    }

    /// The first key after the open, on its own: the typing rows time it apart from the rest.
    bool typeFirstKey() {
        const auto start = Clock::now();
        if (!typeToFrame()) return false;
        firstKeyMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        return true;
    }

    /// A double-click on the card's body, as a person opens the note in place, to the end of the
    /// window's flushed frame that paints the editor's frame with the caret where the open puts it
    /// (the editor's second: the caret goes to the end after the first). `firstFrameMs` is the time to
    /// the editor's first painted frame.
    bool openByDoubleClick(double* firstFrameMs = nullptr) {
        oskel::BoardCanvas* canvas = app->screen()->canvas();
        const oskel::OskelCard placed = app->controller()->currentCard(id);
        const QPointF at = canvas->viewport().toScreen({placed->x + placed->w / 2, placed->y + placed->h / 2});
        const auto start = Clock::now();
        for (int i = 0; i < 2; ++i) {
            sendMouse(canvas, QEvent::MouseButtonPress, at);
            sendMouse(canvas, QEvent::MouseButtonRelease, at);
        }
        if (!canvas->noteEditor()) spinUntil([&] { return canvas->noteEditor() != nullptr; });
        if (!canvas->noteEditor()) return false;
        counter->watch(view().body(), [this] { return static_cast<long>(this->view().frames()); });
        if (!counter->waitPast(0, [this] { return counter->paintedAt() >= 1; })) return false;
        if (firstFrameMs) *firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return counter->waitPast(0, [this, canvas] {
            return counter->paintedAt() >= 2 && canvas->noteView() && canvas->noteView()->hasFocus();
        });
    }

    /// Escape closes the note, as a person closes it; the board settles untimed.
    bool closeNote() {
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
        oskel::BoardCanvas* canvas = app->screen()->canvas();
        if (!spinUntil([&] { return canvas->noteEditor() == nullptr && app->controller()->saved(); })) return false;
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        return true;
    }

    present::DocumentEditorView& view() const { return app->screen()->canvas()->noteEditor()->editor(); }

    /// One key to the end of the window's flushed frame that paints the editor's frame that took it:
    /// the editor's body is painted inside the window's update, which flushes once it has painted.
    bool typeToFrame() {
        const long frames = static_cast<long>(view().frames());
        bench_frames::typeKey();
        return counter->waitPast(0, [this, frames] { return counter->paintedAt() > frames; });
    }

    ~BoardWithNote() {
        counter.reset();
        if (app && app->controller()) await([](oskel::OskelController* c) -> QCoro::Task<bool> {
            co_await c->flush();
            co_return true;
        }(app->controller()));
        app.reset();
        if (store) await([](std::shared_ptr<oskel::LocalOskelStore> s) -> QCoro::Task<bool> {
            co_await s->flush();
            co_return true;
        }(store));
    }
};

void typeIntoBoard(benchmark::State& state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    auto board = std::make_unique<BoardWithNote>(shape, count);
    if (!board->ok || !board->typeFirstKey()) {
        state.SkipWithError("the note did not open in place");
        return;
    }
    bench_frames::KeyTimes times;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!board->typeToFrame()) {
            state.SkipWithError("no frame after the key");
            break;
        }
        times.add(state, Clock::now() - start);
        times.idle(bench_frames::idleTurns());
    }
    times.report(state);
    state.counters["first_key_ms"] = board->firstKeyMs;
    state.counters["note_kib"] = static_cast<double>(board->app->controller()->currentCard(board->id).noteBody().bytes().size()) / 1024;
}

void BM_BoardKeyPlain(benchmark::State& state) { typeIntoBoard(state, Shape::plain); }
void BM_BoardKeyIdentified(benchmark::State& state) { typeIntoBoard(state, Shape::identified); }
void BM_BoardKeyLines(benchmark::State& state) { typeIntoBoard(state, Shape::lines); }
void BM_PlainWindowKeyPlain(benchmark::State& state) {
    bench_frames::typeIntoPlainWindow(state, Shape::plain, static_cast<int>(state.range(0)));
}
void BM_PlainWindowKeyIdentified(benchmark::State& state) {
    bench_frames::typeIntoPlainWindow(state, Shape::identified, static_cast<int>(state.range(0)));
}
void BM_PlainWindowKeyLines(benchmark::State& state) {
    bench_frames::typeIntoPlainWindow(state, Shape::lines, static_cast<int>(state.range(0)));
}
// The same lines read as plain text, a block a line: what a person compares a plain-text note with.
void BM_PlainWindowKeyPlainLines(benchmark::State& state) {
    bench_frames::typeIntoPlainWindow(state, bench_notes::plainLinesOf(static_cast<int>(state.range(0))));
}

// Delete of the whole note selected, to the flushed frame that shows it emptied: the
// edit, the host's `onChanged`, the controller's `updateCard` and the frame. Undone by Control+Z
// untimed, and the window left to settle, before the next.
std::int64_t topBlockCount(present::DocumentEditorView& view) {
    const auto content = present::valueAt(view.state().document(), {"content"});
    return content ? static_cast<std::int64_t>(present::Node::items(*content).size()) : 0;
}

// Which of the two steps the clock takes: the Delete, or the Control+Z after it.
enum class Timed { deletion, undo };

void deleteThenUndoOnBoard(benchmark::State& state, Timed timed) {
    const int count = static_cast<int>(state.range(0));
    auto board = std::make_unique<BoardWithNote>(Shape::plain, count);
    if (!board->ok) {
        state.SkipWithError("the note did not open in place");
        return;
    }
    const auto paintedPast = [&](long frames, auto&& also) {
        return board->counter->waitPast(0, [&] { return board->counter->paintedAt() > frames && also(); });
    };
    bench_frames::KeyTimes times;
    for (auto _ : state) {
        // As the note's menu selects all of it (a Control+A in a paragraph selects that paragraph).
        const long selecting = static_cast<long>(board->view().frames());
        board->view().selectAll();
        paintedPast(selecting, [] { return true; });
        bench_frames::idleTurns();
        const long deleting = static_cast<long>(board->view().frames());
        auto start = Clock::now();
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Delete);
        const bool deleted = paintedPast(deleting, [] { return true; });
        if (timed == Timed::deletion) times.add(state, Clock::now() - start);
        const bool emptied = topBlockCount(board->view()) == 1;
        if (timed == Timed::undo) {
            spinUntil([&] { return board->app->controller()->saved(); });
            bench_frames::idleTurns();
        }
        const long undoing = static_cast<long>(board->view().frames());
        start = Clock::now();
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Z, Qt::ControlModifier);
        const bool undone = paintedPast(undoing, [&] { return topBlockCount(board->view()) == count; });
        if (timed == Timed::undo) times.add(state, Clock::now() - start);
        spinUntil([&] { return topBlockCount(board->view()) == count && board->app->controller()->saved(); });
        times.idle(bench_frames::idleTurns());
        if (!deleted || !undone || !emptied || topBlockCount(board->view()) != count) {
            state.SkipWithError("the deletion did not take or undo");
            break;
        }
    }
    times.report(state);
}

// The anchor: the same paragraphs in a plain rich-text window, all selected, deleted, undone.
void deleteThenUndoInPlainWindow(benchmark::State& state, Timed timed) {
    const int count = static_cast<int>(state.range(0));
    bench_frames::PlainWindow window(Shape::plain, count);
    FrameCounter counter(&window.edit);
    bench_frames::KeyTimes times;
    for (auto _ : state) {
        window.edit.selectAll();
        bench_frames::idleTurns();
        const long deleting = counter.frames();
        auto start = Clock::now();
        QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Delete);
        const bool deleted = counter.waitPast(deleting);
        if (timed == Timed::deletion) times.add(state, Clock::now() - start);
        const bool emptied = window.edit.document()->blockCount() == 1;
        if (timed == Timed::undo) bench_frames::idleTurns();
        const long undoing = counter.frames();
        start = Clock::now();
        window.edit.undo();
        const bool undone = counter.waitPast(undoing);
        if (timed == Timed::undo) times.add(state, Clock::now() - start);
        times.idle(bench_frames::idleTurns());
        if (!deleted || !undone || !emptied || window.edit.document()->blockCount() != count) {
            state.SkipWithError("the deletion did not take or undo");
            break;
        }
    }
    times.report(state);
}

void BM_BoardDeleteSelection(benchmark::State& state) { deleteThenUndoOnBoard(state, Timed::deletion); }
void BM_PlainWindowDeleteSelection(benchmark::State& state) { deleteThenUndoInPlainWindow(state, Timed::deletion); }
// Control+Z after the whole note selected and deleted (both outside the clock), to the flushed
// frame that shows the note back: the undo, the host's `onChanged`, `updateCard` and the frame.
void BM_BoardUndoDelete(benchmark::State& state) { deleteThenUndoOnBoard(state, Timed::undo); }
void BM_PlainWindowUndoDelete(benchmark::State& state) { deleteThenUndoInPlainWindow(state, Timed::undo); }

// The note opened in place by a double-click, to the flushed frame that shows it with the caret
// at its end; closed by Escape between iterations, outside the clock.
void BM_BoardOpenNote(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // A window of its own, its note untyped into.
    const auto made = std::make_unique<BoardWithNote>(Shape::plain, count);
    BoardWithNote& board = *made;
    if (!board.ok || !board.closeNote()) {
        state.SkipWithError("the note did not open in place");
        return;
    }
    std::vector<double> first;
    for (auto _ : state) {
        const auto start = Clock::now();
        double firstMs = 0;
        if (!board.openByDoubleClick(&firstMs)) {
            state.SkipWithError("no frame after the double-click");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        first.push_back(firstMs);
        if (!board.closeNote()) {
            state.SkipWithError("the note did not close");
            break;
        }
    }
    if (!first.empty()) {
        std::sort(first.begin(), first.end());
        state.counters["first_frame_ms"] = first[first.size() / 2];
    }
}

// The anchor: a plain rich-text window of the card's size made from the same paragraphs inside the
// clock, the caret moved to the end, to its first painted and flushed frame.
void BM_PlainWindowOpenNote(benchmark::State& state) {
    const QString text = bench_notes::plainTextOf(Shape::plain, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto start = Clock::now();
        auto edit = std::make_unique<QTextEdit>();
        auto counter = std::make_unique<FrameCounter>(edit.get());
        counter->watch(edit->viewport(), [] { return 1L; });
        edit->setPlainText(text);
        edit->resize(460, 520);
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        edit->ensureCursorVisible();
        if (!counter->waitPast(0, [&counter] { return counter->paintedAt() >= 1; })) {
            state.SkipWithError("no frame after the open");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        counter.reset();
        edit.reset();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

#define OPEN_ROW(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)

OPEN_ROW(BM_BoardOpenNote)->Arg(1000)->Arg(10000);
OPEN_ROW(BM_PlainWindowOpenNote)->Arg(1000)->Arg(10000);

// As many keys in a run of a row as in a run of its anchor, each run from the row's note.
constexpr int kKeysARun = 300;
#define KEY_ROW(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kKeysARun)

// Each row beside its anchor, which holds the same words.
KEY_ROW(BM_BoardKeyPlain)->Arg(1000)->Arg(10000);
KEY_ROW(BM_PlainWindowKeyPlain)->Arg(1000)->Arg(10000);
KEY_ROW(BM_BoardKeyIdentified)->Arg(10000);
KEY_ROW(BM_PlainWindowKeyIdentified)->Arg(10000);
KEY_ROW(BM_BoardKeyLines)->Arg(1400);
KEY_ROW(BM_PlainWindowKeyLines)->Arg(1400);
KEY_ROW(BM_PlainWindowKeyPlainLines)->Arg(1400);

// The deletion rows: fewer runs, each a whole selection's delete and its undo.
#define DELETE_ROW(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)
DELETE_ROW(BM_BoardDeleteSelection)->Arg(100)->Arg(1000)->Arg(10000);
DELETE_ROW(BM_PlainWindowDeleteSelection)->Arg(100)->Arg(1000)->Arg(10000);
DELETE_ROW(BM_BoardUndoDelete)->Arg(1000)->Arg(10000);
DELETE_ROW(BM_PlainWindowUndoDelete)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application prepares note editing two seconds after its start; a person typing later finds it done.
    oskel::prepareNoteEditing();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
