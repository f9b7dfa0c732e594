// Keystroke to painted frame in the editor view, for notes of 10 to 10,000 paragraphs,
// and its parts: the edit program, resolving, resyncing the fields, layout and paint; beside
// a plain rich-text widget typing the same. Then keys at a typist's 30 a second: how long each
// waits to be shown. Then the same keystroke in notes whose paragraphs each carry an identifier
// (as pasted lines do), and in a note of one paragraph of many line breaks (what a plain-text
// note becomes), each beside the widget holding the same text.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTextCursor>
#include <QTextEdit>

#include "bench_notes.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/observables/observables.hpp"

namespace {

using programs::Value;
using namespace present;

using bench_notes::kHeader;

std::string sentence(int i) {
    return "Paragraph " + std::to_string(i) + " holds a sentence of ordinary length, enough to wrap once.";
}

Value noteWith(const std::string& blocks) {
    std::string text = kHeader;
    text.replace(text.find("CONTENT"), 7, "content [ " + blocks + " ]");
    return parseText(text).items().at(1).items().at(0).items().at(1);
}

// With `identified`, each paragraph under an identifier annotation of its own.
Value noteOf(int paragraphs, bool identified = false) {
    std::string blocks;
    for (int i = 0; i < paragraphs; ++i) {
        blocks += std::string(i ? ", " : "") + (identified ? "@p" + std::to_string(i) + " " : std::string()) +
                  R"({ block :paragraph, content [ ")" + sentence(i) + R"(" ] })";
    }
    return noteWith(blocks);
}

// One paragraph of `lines` lines joined by line breaks.
Value brokenNoteOf(int lines) {
    std::string runs;
    for (int i = 0; i < lines; ++i) runs += std::string(i ? R"(, { kind :break }, ")" : "\"") + sentence(i) + "\"";
    return noteWith(R"({ block :paragraph, content [ )" + runs + " ] }");
}

// The flat offset in the middle of the broken note's middle line.
std::size_t middleOfLines(int lines) {
    std::size_t at = 0;
    for (int i = 0; i < lines / 2; ++i) at += QString::fromStdString(sentence(i)).size() + 1;
    return at + 10;
}

struct Editor {
    std::unique_ptr<DocumentEditorView> view;
    QImage image{600, 800, QImage::Format_ARGB32_Premultiplied};

    explicit Editor(int paragraphs) : Editor(noteOf(paragraphs), 4) {}
    Editor(const Value& note, std::size_t caret) {
        DocumentEditorOptions o;
        o.config = {note, {}, proseLect(), [n = 0]() mutable {
            std::string id = "b";
            id += std::to_string(n++);
            return id;
        }, {}, {}, nullptr, {}};
        o.scheme = bench_notes::scheme();
        o.base.fontSize = 14;
        o.offersWorker = [](const Value&) { return QFuture<Value>(); };
        view = std::make_unique<DocumentEditorView>(std::move(o));
        view->resize(600, 800);
        view->show();
        settle();
        const std::string id = "content[0]|content";
        view->caretTo(id, caret);
        settle();
    }
    void settle() {
        for (int i = 0; i < 10 && view->framePending(); ++i) QCoreApplication::processEvents();
        view->frameNow();
    }
    void key(const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(view->body(), &press);
    }
    void paint() {
        QPainter painter(&image);
        view->paintBody(painter);
    }
};

// Between keystrokes the event loop runs (untimed): what a frame hands to its next turn, as the
// values it let go of, is done there, as between a typist's keys.
void BM_KeystrokeToPaintedFrame(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        editor.key("x");
        editor.view->frameNow();
        editor.paint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeToPaintedFrame)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The view's own share of a keystroke: the frame and paint after the state took the key.
void BM_ViewAfterKeystroke(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        editor.key("x");
        state.ResumeTiming();
        editor.view->frameNow();
        editor.paint();
    }
}
BENCHMARK(BM_ViewAfterKeystroke)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_EditProgram(benchmark::State& state) {
    const Value document = expandSpelling(noteOf(static_cast<int>(state.range(0))));
    const FieldModel model = FieldModel::of(document, {"content", 0}, "content");
    const auto commands = model.commandsFor(4, 4, u"x");
    const EditContext context = editContext(std::vector<std::string>{"b1", "b2"}, proseLect());
    for (auto _ : state) benchmark::DoNotOptimize(applyCommands(document, commands, context));
}
BENCHMARK(BM_EditProgram)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Resolve(benchmark::State& state) {
    const Value document = expandSpelling(noteOf(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(resolve(document));
}
BENCHMARK(BM_Resolve)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Resync(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state) editor.view->state()._resync();
}
BENCHMARK(BM_Resync)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_BuildAndLayout(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        editor.view->scheduleFrame();
        editor.view->frameNow();
    }
}
BENCHMARK(BM_BuildAndLayout)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state) editor.paint();
}
BENCHMARK(BM_Paint)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The plain rich-text widget holding the same paragraphs as the note, shown at the editor's size.
void fillRichTextWidget(QTextEdit& edit, int paragraphs) {
    QString html;
    for (int i = 0; i < paragraphs; ++i) {
        html += QStringLiteral("<p>Paragraph %1 holds a sentence of ordinary length, enough to wrap once.</p>").arg(i);
    }
    edit.setHtml(html);
    edit.resize(600, 800);
    edit.show();
}

void BM_RichTextWidgetTyping(benchmark::State& state) {
    QTextEdit edit;
    fillRichTextWidget(edit, static_cast<int>(state.range(0)));
    QImage image(600, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&edit, &press);
        QPainter painter(&image);
        edit.viewport()->render(&painter);
    }
}
BENCHMARK(BM_RichTextWidgetTyping)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keys at 30 a second, each sent when its time comes and waiting while the editor is busy, as
// a typist's keys wait in the window system's queue; after each turn's keys, the frame is drawn
// and the event loop runs. Real time; the counters are the longest and the median time from a
// key's time to the painted frame that shows it, and how many keys took more than 100 ms.
template <class Send, class Show>
void typeAtThirtyKeysASecond(benchmark::State& state, Send send, Show show) {
    using Clock = std::chrono::steady_clock;
    constexpr int kKeys = 30;
    const auto interval = std::chrono::microseconds(1'000'000 / kKeys);
    std::vector<double> waits;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        int sent = 0;
        int shown = 0;
        while (shown < kKeys) {
            const Clock::time_point due = start + interval * sent;
            if (sent < kKeys && Clock::now() < due && sent == shown) std::this_thread::sleep_until(due);
            while (sent < kKeys && Clock::now() >= start + interval * sent) {
                send();
                ++sent;
            }
            show();
            const Clock::time_point painted = Clock::now();
            for (; shown < sent; ++shown) {
                waits.push_back(std::chrono::duration<double, std::milli>(painted - (start + interval * shown)).count());
            }
        }
    }
    std::sort(waits.begin(), waits.end());
    state.counters["worst_ms"] = waits.back();
    state.counters["median_ms"] = waits[waits.size() / 2];
    state.counters["over_100ms"] =
        static_cast<double>(waits.end() - std::upper_bound(waits.begin(), waits.end(), 100.0));
}

void BM_ThirtyKeysASecond(benchmark::State& state) {
    Editor editor(static_cast<int>(state.range(0)));
    typeAtThirtyKeysASecond(
        state, [&] { editor.key("x"); },
        [&] {
            editor.view->frameNow();
            editor.paint();
            QCoreApplication::processEvents();
        });
}
BENCHMARK(BM_ThirtyKeysASecond)->Arg(1000)->Arg(10000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RichTextWidgetThirtyKeysASecond(benchmark::State& state) {
    QTextEdit edit;
    fillRichTextWidget(edit, static_cast<int>(state.range(0)));
    QImage image(600, 800, QImage::Format_ARGB32_Premultiplied);
    typeAtThirtyKeysASecond(
        state,
        [&] {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
            QApplication::sendEvent(&edit, &press);
        },
        [&] {
            QPainter painter(&image);
            edit.viewport()->render(&painter);
            QCoreApplication::processEvents();
        });
}
BENCHMARK(BM_RichTextWidgetThirtyKeysASecond)->Arg(1000)->Arg(10000)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_KeystrokeToPaintedFrameIdentified(benchmark::State& state) {
    Editor editor(noteOf(static_cast<int>(state.range(0)), true), 4);
    for (auto _ : state) {
        editor.key("x");
        editor.view->frameNow();
        editor.paint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeToPaintedFrameIdentified)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A key in the middle of the middle line of one paragraph of many lines.
void BM_KeystrokeToPaintedFrameLongParagraph(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Editor editor(brokenNoteOf(lines), middleOfLines(lines));
    for (auto _ : state) {
        editor.key("x");
        editor.view->frameNow();
        editor.paint();
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeystrokeToPaintedFrameLongParagraph)->Arg(140)->Arg(1400)->Unit(benchmark::kMillisecond);

// The widget holding the same lines in one block (line separators between them), or, with
// `blocks`, given the note's text as plain text (a block a line, as it reads a plain-text note),
// typing at the same place.
void richTextWidgetTypingLines(benchmark::State& state, bool blocks) {
    const int lines = static_cast<int>(state.range(0));
    QString text;
    const QString between = blocks ? QStringLiteral("\n") : QString(QChar::LineSeparator);
    for (int i = 0; i < lines; ++i) text += (i ? between : QString()) + QString::fromStdString(sentence(i));
    QTextEdit edit;
    edit.setPlainText(text);
    edit.resize(600, 800);
    edit.show();
    QTextCursor cursor(edit.document());
    cursor.setPosition(static_cast<int>(middleOfLines(lines)));
    edit.setTextCursor(cursor);
    QCoreApplication::processEvents();
    QImage image(600, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&edit, &press);
        QPainter painter(&image);
        edit.viewport()->render(&painter);
    }
    if (edit.document()->blockCount() != (blocks ? lines : 1)) state.SkipWithError("the widget's text is not in its blocks");
}
void BM_RichTextWidgetTypingLongParagraph(benchmark::State& state) { richTextWidgetTypingLines(state, false); }
BENCHMARK(BM_RichTextWidgetTypingLongParagraph)->Arg(140)->Arg(1400)->Unit(benchmark::kMillisecond);
void BM_RichTextWidgetTypingPlainLines(benchmark::State& state) { richTextWidgetTypingLines(state, true); }
BENCHMARK(BM_RichTextWidgetTypingPlainLines)->Arg(140)->Arg(1400)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
