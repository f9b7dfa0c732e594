// Key edits to painted frame in the editor view, beside a plain rich-text widget doing the same
// on the same paragraphs: Delete of a selection of the whole note, Backspace joining two blocks
// in its middle, Enter splitting its middle paragraph, and a paste of 100 KiB of word-processor HTML. Each edit is undone untimed
// before the next, so every iteration starts from the same note in a warm editor. Then the
// memory a 1 MiB note holds once open, beyond the empty editor, measured in a child process
// per reading, and a note's open to its first painted frame, in this process and in a fresh one.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>
#include <string>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "../support/child_process.hpp"
#include "../support/value_use.hpp"
#include "bench_notes.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/html.hpp"
#include "velto_present/editor/paste.hpp"


namespace {

using programs::Value;
using namespace present;

using bench_notes::kHeader;
using bench_notes::unit;

std::string sentence(int i) {
    return "Paragraph " + std::to_string(i) + " holds a sentence of ordinary length, enough to wrap once.";
}

Value noteOf(int paragraphs) {
    std::string blocks;
    for (int i = 0; i < paragraphs; ++i) {
        blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ ")" + sentence(i) + R"(" ] })";
    }
    std::string text = kHeader;
    text.replace(text.find("CONTENT"), 7, "content [ " + blocks + " ]");
    return parseText(text).items().at(1).items().at(0).items().at(1);
}

QString htmlOf(int paragraphs) {
    QString html;
    for (int i = 0; i < paragraphs; ++i) html += QStringLiteral("<p>%1</p>").arg(QString::fromStdString(sentence(i)));
    return html;
}

const std::string& pastedHtml() {
    static const std::string html = [] {
        std::string out = "<html><body><!--StartFragment-->\r\n";
        for (int n = 0; out.size() < (100u << 10); ++n) out += unit(n);
        return out + "<!--EndFragment--></body></html>";
    }();
    return html;
}

struct Editor {
    std::unique_ptr<DocumentEditorView> view;
    QImage image{600, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Editor(const Value& document, PasteSource paste = nullptr) {
        DocumentEditorOptions o;
        o.config = {document, {}, proseLect(), [n = 0]() mutable {
            std::string id = "b";
            id += std::to_string(n++);
            return id;
        }, {}, {}, nullptr, std::move(paste)};
        o.scheme = bench_notes::scheme();
        o.base.fontSize = 14;
        o.offersWorker = [](const Value&) { return QFuture<Value>(); };
        view = std::make_unique<DocumentEditorView>(std::move(o));
        view->resize(600, 800);
        view->show();
        settle();
    }
    void settle() {
        for (int i = 0; i < 10 && view->framePending(); ++i) QCoreApplication::processEvents();
        view->frameNow();
        QCoreApplication::processEvents();
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(view->body(), &press);
    }
    void paint() {
        view->frameNow();
        QPainter painter(&image);
        view->paintBody(painter);
    }
    void undo() {
        key(Qt::Key_Z, Qt::ControlModifier, QStringLiteral("z"));
        settle();
    }
};

struct Widget {
    QTextEdit edit;
    QImage image{600, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Widget(const QString& html) {
        edit.setHtml(html);
        edit.resize(600, 800);
        edit.show();
        QCoreApplication::processEvents();
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(&edit, &press);
    }
    void paint() {
        QPainter painter(&image);
        edit.viewport()->render(&painter);
    }
    void undo() {
        edit.undo();
        QCoreApplication::processEvents();
    }
};

void failUnless(benchmark::State& state, bool done, const char* what) {
    if (!done) state.SkipWithError(what);
}

std::int64_t blockCount(Editor& editor) {
    return static_cast<std::int64_t>(Node::items(*valueAt(editor.view->state().document(), {"content"})).size());
}

void BM_DeleteSelection(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Editor editor(noteOf(paragraphs));
    editor.view->caretTo("content[0]|content", 0);
    editor.settle();
    for (auto _ : state) {
        state.PauseTiming();
        editor.view->selectAll();
        editor.settle();
        state.ResumeTiming();
        editor.key(Qt::Key_Delete);
        editor.paint();
        state.PauseTiming();
        const bool done = blockCount(editor) == 1;
        editor.undo();
        failUnless(state, done && blockCount(editor) == paragraphs, "the deletion did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeleteSelection)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RichTextWidgetDeleteSelection(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Widget widget(htmlOf(paragraphs));
    for (auto _ : state) {
        state.PauseTiming();
        widget.edit.selectAll();
        state.ResumeTiming();
        widget.key(Qt::Key_Delete);
        widget.paint();
        state.PauseTiming();
        const bool done = widget.edit.document()->blockCount() == 1;
        widget.undo();
        failUnless(state, done && widget.edit.document()->blockCount() == paragraphs, "the deletion did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RichTextWidgetDeleteSelection)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BackspaceJoin(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Editor editor(noteOf(paragraphs));
    const std::string middle = "content[" + std::to_string(paragraphs / 2) + "]|content";
    for (auto _ : state) {
        state.PauseTiming();
        editor.view->caretTo(middle, 0);
        editor.settle();
        state.ResumeTiming();
        editor.key(Qt::Key_Backspace);
        editor.paint();
        state.PauseTiming();
        const bool done = blockCount(editor) == paragraphs - 1;
        editor.undo();
        failUnless(state, done && blockCount(editor) == paragraphs, "the join did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BackspaceJoin)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RichTextWidgetBackspaceJoin(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Widget widget(htmlOf(paragraphs));
    for (auto _ : state) {
        state.PauseTiming();
        widget.edit.setTextCursor(QTextCursor(widget.edit.document()->findBlockByNumber(paragraphs / 2)));
        state.ResumeTiming();
        widget.key(Qt::Key_Backspace);
        widget.paint();
        state.PauseTiming();
        const bool done = widget.edit.document()->blockCount() == paragraphs - 1;
        widget.undo();
        failUnless(state, done && widget.edit.document()->blockCount() == paragraphs, "the join did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RichTextWidgetBackspaceJoin)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Enter in the middle of the middle paragraph splits it in two.
void BM_EnterSplit(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Editor editor(noteOf(paragraphs));
    const std::string middle = "content[" + std::to_string(paragraphs / 2) + "]|content";
    for (auto _ : state) {
        state.PauseTiming();
        editor.view->caretTo(middle, 20);
        editor.settle();
        state.ResumeTiming();
        editor.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        editor.paint();
        state.PauseTiming();
        const bool done = blockCount(editor) == paragraphs + 1;
        editor.undo();
        failUnless(state, done && blockCount(editor) == paragraphs, "the split did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EnterSplit)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RichTextWidgetEnterSplit(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    Widget widget(htmlOf(paragraphs));
    for (auto _ : state) {
        state.PauseTiming();
        QTextCursor cursor(widget.edit.document()->findBlockByNumber(paragraphs / 2));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 20);
        widget.edit.setTextCursor(cursor);
        state.ResumeTiming();
        widget.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        widget.paint();
        state.PauseTiming();
        const bool done = widget.edit.document()->blockCount() == paragraphs + 1;
        widget.undo();
        failUnless(state, done && widget.edit.document()->blockCount() == paragraphs, "the split did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RichTextWidgetEnterSplit)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The frame alone after Enter and after Backspace-join: the key is applied untimed, then the
// view builds and paints the frame the user sees.
void frameAfterKey(benchmark::State& state, bool split) {
    const int paragraphs = static_cast<int>(state.range(0));
    Editor editor(noteOf(paragraphs));
    const std::string middle = "content[" + std::to_string(paragraphs / 2) + "]|content";
    const std::int64_t expected = split ? paragraphs + 1 : paragraphs - 1;
    for (auto _ : state) {
        state.PauseTiming();
        editor.view->caretTo(middle, split ? 20 : 0);
        editor.settle();
        if (split) {
            editor.key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        } else {
            editor.key(Qt::Key_Backspace);
        }
        state.ResumeTiming();
        editor.paint();
        state.PauseTiming();
        const bool done = blockCount(editor) == expected;
        editor.undo();
        failUnless(state, done && blockCount(editor) == paragraphs, "the edit did not take or undo");
        state.ResumeTiming();
    }
}
void BM_EnterSplitFrameOnly(benchmark::State& state) { frameAfterKey(state, true); }
BENCHMARK(BM_EnterSplitFrameOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_BackspaceJoinFrameOnly(benchmark::State& state) { frameAfterKey(state, false); }
BENCHMARK(BM_BackspaceJoinFrameOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The paste reads the clipboard's HTML through the converter, as the note editor's source does.
void BM_PasteHtml(benchmark::State& state) {
    const std::string& html = pastedHtml();
    Editor editor(noteOf(1), [&html]() -> QCoro::Task<std::optional<DocumentPaste>> {
        std::optional<DocumentPaste> paste = DocumentPaste::of(blocksFromHtml(html), {}, std::nullopt);
        co_return paste;
    });
    editor.view->caretTo("content[0]|content", 0);
    editor.settle();
    for (auto _ : state) {
        editor.key(Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
        editor.paint();
        state.PauseTiming();
        const std::int64_t blocks = blockCount(editor);
        state.counters["blocks"] = static_cast<double>(blocks);
        editor.undo();
        failUnless(state, blocks > 100 && blockCount(editor) == 1, "the paste did not take or undo");
        editor.view->caretTo("content[0]|content", 0);
        editor.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteHtml)->Unit(benchmark::kMillisecond);

void BM_RichTextWidgetPasteHtml(benchmark::State& state) {
    const std::string& html = pastedHtml();
    auto* data = new QMimeData;
    data->setHtml(QString::fromStdString(html));
    QGuiApplication::clipboard()->setMimeData(data);
    Widget widget(htmlOf(1));
    for (auto _ : state) {
        state.PauseTiming();
        widget.edit.moveCursor(QTextCursor::Start);
        state.ResumeTiming();
        widget.key(Qt::Key_V, Qt::ControlModifier);
        widget.paint();
        state.PauseTiming();
        const int blocks = widget.edit.document()->blockCount();
        state.counters["blocks"] = blocks;
        widget.undo();
        failUnless(state, blocks > 100 && widget.edit.document()->blockCount() == 1, "the paste did not take or undo");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RichTextWidgetPasteHtml)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Memory. A child process reads its resident set with an empty editor (or widget) open, then
// reads the note from its stored form, opens it in a second one and reads it again; it prints
// both: the growth holds the note's value as well as what the editor keeps of it.

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Paragraphs enough for about 1 MiB of stored form.
constexpr int kMebibyteParagraphs = 10000;

std::int64_t storedBytesOf(int paragraphs) {
    return static_cast<std::int64_t>(encodeCbor(canonicalSpelling(noteOf(paragraphs))).size());
}

// The note's stored form, as the store keeps it, in a file the measuring process reads.
std::string storedNoteFile(int paragraphs) {
    const std::string path = "/tmp/oskel_bench_note_" + std::to_string(getpid()) + "_" + std::to_string(paragraphs) + ".cbor";
    const programs::Bytes bytes = encodeCbor(canonicalSpelling(noteOf(paragraphs)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t slabBlockBytes() {
    std::size_t bytes = 0;
    for (const auto& c : programs::detail::slabClassesOfThisThread()) bytes += c.blocks * c.blockBytes;
    return bytes;
}

// Where the open note's slab bytes go, root by root, then the slabs by size class (to stderr).
void printValueUse(const Value& note, const DocumentEditorState& state) {
    bench_support::ValueCounter counter;
    bench_support::printUse("note", counter.count(note));
    bench_support::printUse("document", counter.count(state.document()));
    bench_support::printUse("content tree", counter.count(state.observables().contentTree));
    bench_support::printUse("format table", counter.count(state.observables().formatTable));
    // The runs by address are gathered only when asked for: an open holds none.
    // Lists equal to one met before (in this root or an earlier one), root by root.
    bench_support::EqualLists equal;
    const std::pair<const char*, const Value*> roots[] = {{"note", &note},
                                                          {"document", &state.document()},
                                                          {"content tree", &state.observables().contentTree},
                                                          {"format table", &state.observables().formatTable}};
    for (const auto& [name, root] : roots) {
        const std::size_t lists = equal.lists(), bytes = equal.bytes();
        equal.add(*root);
        std::fprintf(stderr, "%-14s equal lists held apart %8zu  %7.0f KiB\n", name, equal.lists() - lists,
                     static_cast<double>(equal.bytes() - bytes) / 1024);
    }
    bench_support::printSlabClasses();
}

// "editor:FILE" or "widget:PARAGRAPHS". The editor reads the note from its stored form and
// opens it, as a user opens a stored note: the note's value is made after the first reading.
// The widget is given the same paragraphs as HTML, made after the first reading as well.
int measureChild(std::string which) {
    const auto colon = which.find(':');
    if (colon == std::string::npos) return 2;
    const std::string arg = which.substr(colon + 1);
    which.resize(colon);
    std::int64_t before = 0, after = 0, stored = 0;
    if (which == "editor") {
        Editor empty(noteOf(1));
        before = residentBytes();
#if defined(__GLIBC__)
        const struct mallinfo2 heapBefore = mallinfo2();
#endif
        const std::size_t blocksBefore = slabBlockBytes();
        const std::size_t mappedBefore = programs::detail::slabBytesMapped();
        Value note;
        {
            const std::vector<std::uint8_t> bytes = readAll(arg);
            stored = static_cast<std::int64_t>(bytes.size());
            note = decodeCbor(bytes);
        }
        Editor open(note);
        open.paint();
        QCoreApplication::processEvents();
        after = residentBytes();
        if (std::getenv("OSKEL_BENCH_SLABS")) {
            std::fprintf(stderr, "before the open: slab blocks in use %.0f KiB, slabs mapped %.0f KiB\n",
                         static_cast<double>(blocksBefore) / 1024, static_cast<double>(mappedBefore) / 1024);
            printValueUse(note, open.view->state());
#if defined(__GLIBC__)
            // Outside the slabs: the editor's and the toolkit's structures, the frame's images and
            // the value buffers too large for a slab.
            const struct mallinfo2 heap = mallinfo2();
            std::fprintf(stderr, "heap: in use %.0f KiB (before the open %.0f), free %.0f KiB (%.0f), mapped apart %.0f KiB (%.0f)\n",
                         heap.uordblks / 1024.0, heapBefore.uordblks / 1024.0, heap.fordblks / 1024.0,
                         heapBefore.fordblks / 1024.0, heap.hblkhd / 1024.0, heapBefore.hblkhd / 1024.0);
#endif
        }
        // For a heap profiler: leave with the note still open, so what it holds shows as held at exit.
        if (std::getenv("OSKEL_BENCH_HOLD")) {
            std::printf("%lld\n", static_cast<long long>(after - before));
            std::fflush(stdout);
            std::_Exit(0);
        }
    } else {
        const int paragraphs = std::stoi(arg);
        Widget empty(htmlOf(1));
        empty.paint();
        before = residentBytes();
        auto open = std::make_unique<Widget>(htmlOf(paragraphs));
        open->paint();
        QCoreApplication::processEvents();
        after = residentBytes();
        stored = storedBytesOf(paragraphs);
    }
    std::printf("%lld %lld %lld\n", static_cast<long long>(before), static_cast<long long>(after),
                static_cast<long long>(stored));
    return 0;
}

std::string self;

void residentGrowth(benchmark::State& state, const char* which) {
    const bool editor = std::string(which) == "editor";
    const std::string file = editor ? storedNoteFile(kMebibyteParagraphs) : std::string();
    for (auto _ : state) {
        const std::string arg = editor ? file : std::to_string(kMebibyteParagraphs);
        const auto run = bench_support::runSelf(self, std::string("--measure-memory=") + which + ":" + arg);
        if (!run) {
            state.SkipWithError("the measuring process failed");
            break;
        }
        const std::string& out = run->out;
        long long before = 0, after = 0, stored = 0;
        if (std::sscanf(out.c_str(), "%lld %lld %lld", &before, &after, &stored) != 3 || stored == 0) {
            state.SkipWithError("the measuring process printed nothing");
            break;
        }
        state.counters["stored_KiB"] = static_cast<double>(stored) / 1024;
        state.counters["grown_KiB"] = static_cast<double>(after - before) / 1024;
        state.counters["x_stored"] = static_cast<double>(after - before) / static_cast<double>(stored);
    }
    // Kept for a heap profiler's run of the measuring process by hand.
    if (editor && std::getenv("OSKEL_BENCH_KEEP_NOTE")) {
        std::fprintf(stderr, "the stored note stays at %s\n", file.c_str());
    } else if (editor) {
        std::remove(file.c_str());
    }
}

// A note opened to its first painted frame: its stored form read and decoded, the editor made,
// laid out and painted, all inside the clock; the widget made from the same paragraphs (read as
// HTML) and painted is the anchor.
void BM_OpenToFirstFrame(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    const std::string file = storedNoteFile(paragraphs);
    for (auto _ : state) {
        const Value note = decodeCbor(readAll(file));
        auto editor = std::make_unique<Editor>(note);
        editor->paint();
        state.PauseTiming();
        failUnless(state, blockCount(*editor) == paragraphs, "the note did not open whole");
        editor.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_OpenToFirstFrame)->Arg(1)->Arg(1000)->Arg(kMebibyteParagraphs)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same paragraphs as HTML, in a file the widget reads.
std::string htmlNoteFile(int paragraphs) {
    const std::string path = "/tmp/oskel_bench_note_" + std::to_string(getpid()) + "_" + std::to_string(paragraphs) + ".html";
    const QByteArray bytes = htmlOf(paragraphs).toUtf8();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    return path;
}

QString htmlFrom(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readAll(path);
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void BM_RichTextWidgetOpenToFirstFrame(benchmark::State& state) {
    const int paragraphs = static_cast<int>(state.range(0));
    const std::string file = htmlNoteFile(paragraphs);
    for (auto _ : state) {
        auto widget = std::make_unique<Widget>(htmlFrom(file));
        widget->paint();
        state.PauseTiming();
        failUnless(state, widget->edit.document()->blockCount() == paragraphs, "the note did not open whole");
        widget.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    std::remove(file.c_str());
}
BENCHMARK(BM_RichTextWidgetOpenToFirstFrame)->Arg(1)->Arg(1000)->Arg(kMebibyteParagraphs)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The open as a person meets it: a fresh process reads the stored note, opens it and paints
// the first frame, and prints the time from before the read to after the paint; the widget's
// process does the same with the paragraphs as HTML. The figure is that time; the process's
// own processor time (its start included) is a counter beside it.
int openChild(std::string which) {
    const auto colon = which.find(':');
    if (colon == std::string::npos) return 2;
    const std::string file = which.substr(colon + 1);
    which.resize(colon);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t blocks = 0;
    if (which == "editor") {
        const Value note = decodeCbor(readAll(file));
        Editor editor(note);
        editor.paint();
        blocks = blockCount(editor);
    } else {
        Widget widget(htmlFrom(file));
        widget.paint();
        blocks = widget.edit.document()->blockCount();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.9f %lld\n", seconds, static_cast<long long>(blocks));
    std::fflush(stdout);
    // What the person waits for has ended: the teardown is no part of it.
    std::_Exit(0);
}

void openInFreshProcess(benchmark::State& state, const char* which) {
    const int paragraphs = static_cast<int>(state.range(0));
    const bool editor = std::string(which) == "editor";
    const std::string file = editor ? storedNoteFile(paragraphs) : htmlNoteFile(paragraphs);
    for (auto _ : state) {
        const auto run = bench_support::runSelf(self, std::string("--open=") + which + ":" + file);
        double seconds = 0;
        long long blocks = 0;
        if (!run || std::sscanf(run->out.c_str(), "%lf %lld", &seconds, &blocks) != 2 || blocks != paragraphs) {
            state.SkipWithError("the opening process failed");
            break;
        }
        state.SetIterationTime(seconds);
        const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
        state.counters["process_cpu_ms"] = ms(run->usage.ru_utime) + ms(run->usage.ru_stime);
    }
    std::remove(file.c_str());
}
void BM_OpenInFreshProcess(benchmark::State& state) { openInFreshProcess(state, "editor"); }
BENCHMARK(BM_OpenInFreshProcess)->Arg(1)->Arg(1000)->Arg(kMebibyteParagraphs)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
void BM_RichTextWidgetOpenInFreshProcess(benchmark::State& state) { openInFreshProcess(state, "widget"); }
BENCHMARK(BM_RichTextWidgetOpenInFreshProcess)->Arg(1)->Arg(1000)->Arg(kMebibyteParagraphs)->UseManualTime()->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

void BM_ResidentOfAMebibyteNote(benchmark::State& state) { residentGrowth(state, "editor"); }
BENCHMARK(BM_ResidentOfAMebibyteNote)->Iterations(1)->Unit(benchmark::kMillisecond);
void BM_RichTextWidgetResidentOfAMebibyteNote(benchmark::State& state) { residentGrowth(state, "widget"); }
BENCHMARK(BM_RichTextWidgetResidentOfAMebibyteNote)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    self = bench_support::selfPath(argv[0]);
    const std::string prefix = "--measure-memory=";
    if (argc == 2 && std::string(argv[1]).rfind(prefix, 0) == 0) return measureChild(std::string(argv[1]).substr(prefix.size()));
    const std::string open = "--open=";
    if (argc == 2 && std::string(argv[1]).rfind(open, 0) == 0) return openChild(std::string(argv[1]).substr(open.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
