// Pasted HTML to blocks on word-processor HTML of 256 KiB, 512 KiB and 1 MiB, beside the
// toolkit's own HTML reader (QTextDocument::setHtml) on the same text: the converter should be
// no slower, and its time should grow linearly with the size. Then the editor's paste end to
// end (100 KiB of clipboard HTML from the paste source to the committed document), the same
// paste when only its last form is accepted, and a copy of all of a 1,000-paragraph note.
//
// Then the clipboard's plain text of 1,000 to 100,000 lines, as a person pays for it: Control+V
// typed into a note's editor in its own window (the card's editor, `NoteBodyEditor`, with the
// card's look, its paste source and the note's stored form kept on every change) to the window's
// painted and flushed frame that shows the paste (`BM_NotePastePlainText`; the counter settled_ms
// runs on until the caret has been scrolled into view and no frame is pending), beside a plain
// rich-text window of the same size typed into the same way (`BM_PlainWindowPastePlainText`).
// The card's editor in a window of its own, not open in place on a board: a board refuses a paste
// of 10,000 such lines (past its ceiling) before the editor sees it. Last, the same pastes into the
// editor's state alone, without a view (`BM_PastePlainTextStateAlone`, every kind of place: an
// empty note, a paragraph, formatted text, a code block, a list item), beside a rich-text
// widget's `paste()` that is never shown. Run with --benchmark_repetitions=5 and pin to cores.

#include <benchmark/benchmark.h>

#include <QAbstractAnimation>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "bench_frames.hpp"
#include "bench_notes.hpp"
#include "model/note_body.hpp"
#include "ui/note/note_editor.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "velto_present/editor/html.hpp"

namespace {

using bench_notes::unit;

std::string wordHtml(std::size_t size) {
    std::string out =
        "Version:1.0\r\nStartHTML:0000000105\r\nEndHTML:0000000000\r\nStartFragment:0000000000\r\n"
        "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta charset=utf-8><style><!-- p.MsoNormal "
        "{margin:0cm; font-size:11.0pt;} --></style><!--[if gte mso 9]><xml><o:OfficeDocumentSettings/></xml><![endif]-->"
        "</head><body lang=EN-GB style='tab-interval:36.0pt'><!--StartFragment-->\r\n";
    for (int n = 0; out.size() < size; ++n) out += unit(n);
    return out + "<!--EndFragment--></body></html>";
}

void BM_BlocksFromHtml(benchmark::State& state) {
    const std::string html = wordHtml(static_cast<std::size_t>(state.range(0)) << 10);
    std::size_t blocks = 0;
    for (auto _ : state) {
        const auto result = present::blocksFromHtml(html);
        blocks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_BlocksFromHtml)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TextDocumentSetHtml(benchmark::State& state) {
    const std::string html = wordHtml(static_cast<std::size_t>(state.range(0)) << 10);
    const QString text = QString::fromStdString(html.substr(html.find('<')));
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(text);
        benchmark::DoNotOptimize(document.blockCount());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_TextDocumentSetHtml)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The editor's paste and copy, with the real edit program and the prose lect.

using present::DocumentEditorState;
using present::EditAnswer;
using present::EditContext;
using programs::Value;

const Value& noteOf(const std::string& paragraph, int count) {
    static std::map<std::pair<std::string, int>, Value> made;
    const auto key = std::pair{paragraph, count};
    if (const auto found = made.find(key); found != made.end()) return found->second;
    std::string content;
    for (int i = 0; i < count; ++i) content += (i ? ",\n    " : "\n    ") + paragraph;
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n"
                             "  content [" + content + "]\n}\n";
    return made.emplace(key, present::parseText(text).items().at(1).items().at(0).items().at(1)).first->second;
}

const char* kParagraph = R"({ block :paragraph, content [ "A paragraph of a long note, with some words in it." ] })";

struct PasteEditor {
    int ids = 0;
    std::size_t batches = 0;
    /// Batches before this many are answered as refused, after the program has judged them.
    std::size_t refuseFirst = 0;
    std::unique_ptr<DocumentEditorState> state;

    PasteEditor(const Value& document, present::PasteSource source) {
        present::DocumentEditor config;
        config.document = document;
        config.lect = present::proseLect();
        config.freshId = [this] { return "id" + std::to_string(ids++); };
        config.pasteSource = std::move(source);
        config.apply = [this](const Value& d, const std::vector<Value>& commands, const EditContext& context) {
            EditAnswer answer = present::applyCommands(d, commands, context);
            if (batches++ < refuseFirst) {
                answer.document.reset();
                answer.refusals.push_back({"refused", Path{std::string("content"), std::int64_t{1}}, "refused"});
            }
            return answer;
        };
        state = std::make_unique<DocumentEditorState>(std::move(config));
    }
    using Path = present::Path;
};

present::PasteSource htmlSource(const std::string& html) {
    return [&html]() -> QCoro::Task<std::optional<present::DocumentPaste>> {
        std::optional<present::DocumentPaste> paste = present::DocumentPaste::of(present::blocksFromHtml(html), {}, std::nullopt);
        co_return paste;
    };
}

/// Pastes 100 KiB of clipboard HTML into a one-paragraph note; with `refused`, every form but
/// the lines is refused after the program has judged it.
void pasteHtml(benchmark::State& state, std::size_t refused) {
    const std::string html = wordHtml(100 << 10);
    const Value& note = noteOf(kParagraph, 1);
    for (auto _ : state) {
        state.PauseTiming();
        PasteEditor editor(note, htmlSource(html));
        editor.refuseFirst = refused;
        present::EditorField& field = editor.state->field({std::string("content"), std::int64_t{0}}, "content");
        editor.state->focus(field);
        state.ResumeTiming();
        // Nothing waits here: the task has ended when the call returns.
        auto pasting = editor.state->_pasteFromSource(field);
        state.PauseTiming();
        if (editor.state->history().size() != 2) {
            const auto& refusal = editor.state->refusal();
            const std::string why = refusal && !refusal->second.empty()
                                        ? refusal->second.front().rule + ": " + refusal->second.front().message
                                        : std::string("nothing");
            state.SkipWithError(("the paste was not committed: " + why).c_str());
            break;
        }
        state.counters["attempts"] = static_cast<double>(editor.batches);
        editor.state.reset();
        state.ResumeTiming();
    }
}

void BM_PasteHtmlEndToEnd(benchmark::State& state) { pasteHtml(state, 0); }
BENCHMARK(BM_PasteHtmlEndToEnd)->Unit(benchmark::kMillisecond);

// The ladder's worst case: four forms refused, the lines accepted.
void BM_PasteHtmlAsLines(benchmark::State& state) { pasteHtml(state, 4); }
BENCHMARK(BM_PasteHtmlAsLines)->Unit(benchmark::kMillisecond);

// Select all, copy and Delete on a note of 1,000 paragraphs, every paragraph a live field.
void allOfALongNote(benchmark::State& state, int step) {
    const Value& note = noteOf(kParagraph, 1000);
    for (auto _ : state) {
        state.PauseTiming();
        PasteEditor editor(note, nullptr);
        std::vector<present::EditorField*> fields;
        for (std::int64_t i = 0; i < 1000; ++i) fields.push_back(&editor.state->field({std::string("content"), i}, "content"));
        editor.state->focus(*fields.front());
        if (step > 0) editor.state->_selectAll();
        state.ResumeTiming();
        if (step == 0) {
            editor.state->_selectAll();
        } else if (step == 1) {
            auto copying = editor.state->_copy();
        } else {
            present::KeyEvent del;
            del.key = present::EditorKey::del;
            benchmark::DoNotOptimize(editor.state->_key(*fields.front(), del));
        }
        state.PauseTiming();
        const bool done = step == 0 ? editor.state->span().has_value()
                        : step == 1 ? !QGuiApplication::clipboard()->text().isEmpty()
                                    : editor.state->history().size() == 2;
        if (!done) {
            state.SkipWithError("the step did not take");
            break;
        }
        QGuiApplication::clipboard()->clear();
        editor.state.reset();
        state.ResumeTiming();
    }
}

void BM_SelectAllOfALongNote(benchmark::State& state) { allOfALongNote(state, 0); }
BENCHMARK(BM_SelectAllOfALongNote)->Unit(benchmark::kMillisecond);
void BM_CopyAllOfALongNote(benchmark::State& state) { allOfALongNote(state, 1); }
BENCHMARK(BM_CopyAllOfALongNote)->Unit(benchmark::kMillisecond);
void BM_DeleteAllOfALongNote(benchmark::State& state) { allOfALongNote(state, 2); }
BENCHMARK(BM_DeleteAllOfALongNote)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// Plain text from the clipboard, about 82 bytes a line.

QString plainLines(std::int64_t count) {
    QString out;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += QString("Line %1 of the pasted text, a plain sentence with a few more words in it to fill.").arg(i, 5);
    }
    return out;
}

/// The places a plain-text paste goes into: each a note and the field that holds the caret.
struct PastePlace {
    const char* label;
    const char* blocks;
    present::Path path;
    const char* key;
};

const PastePlace kPlaces[] = {
    {"an empty note", "", {std::string("content"), std::int64_t{0}}, "content"},
    {"a paragraph", kParagraph, {std::string("content"), std::int64_t{0}}, "content"},
    {"formatted text",
     R"({ block :paragraph, content [ "Plain, then ", { kind :text, text "bold words", format { weight 700 } } ] })",
     {std::string("content"), std::int64_t{0}}, "content"},
    {"a code block", R"({ block :code, lines [ "x = 1" ] })", {std::string("content"), std::int64_t{0}}, "lines"},
    {"a list item",
     R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "An item" ] } ] } ] })",
     {std::string("content"), std::int64_t{0}, std::string("children"), std::int64_t{0}, std::string("children"),
      std::int64_t{0}},
     "content"},
};

const Value& placeNote(const PastePlace& place) {
    static std::map<std::string, Value> made;
    if (const auto found = made.find(place.label); found != made.end()) return found->second;
    std::string text = bench_notes::kHeader;
    text.replace(text.find("CONTENT"), 7, std::string("content [ ") + place.blocks + " ]");
    return made.emplace(place.label, present::parseText(text).items().at(1).items().at(0).items().at(1)).first->second;
}

/// Blocks of the note, nested ones included.
std::size_t blocksUnder(const Value& node) {
    std::size_t count = 0;
    std::vector<Value> pending{node};
    while (!pending.empty()) {
        const Value v = present::Node::bare(pending.back());
        pending.pop_back();
        const std::string_view kind = present::Node::kind(v);
        if (kind == "seq") {
            for (const Value& item : present::Node::items(v)) pending.push_back(item);
        } else if (kind == "map") {
            if (present::Node::member(v, "block")) ++count;
            for (const auto& [key, value] : present::Node::entries(v)) pending.push_back(value);
        }
    }
    return count;
}

/// The blocks a paste of `lines` lines into the place makes the note hold: a line into an empty
/// note makes its first paragraph; into a list item, an item and its paragraph; the code block
/// takes them as lines of its own.
std::size_t blocksAfterPaste(const PastePlace& place, std::size_t before, std::size_t lines) {
    if (std::string_view(place.key) == "lines") return before;
    if (std::string_view(place.label) == "an empty note") return lines;
    if (std::string_view(place.label) == "a list item") return before + 2 * (lines - 1);
    return before + lines - 1;
}

std::size_t blocksOfNote(const Value& document) {
    return blocksUnder(present::Node::member(document, "content").value_or(Value()));
}

// ---------------------------------------------------------------------------------------------
// The pastes as a person pays for them: Control+V typed into the focused window, to the end of
// its painted and flushed frame that shows the paste.

using bench_frames::FrameCounter;
using Clock = std::chrono::steady_clock;

/// The size of a card opened in place, and of the windows of these rows.
constexpr QSize kCardSize{460, 520};

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

bool spinUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

/// Waits, untimed, until the process is idle: the work the last iteration left on other threads
/// (the offers of the pasted note, values let go of) would otherwise run inside the next one.
void waitIdle() {
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < until) {
        const std::clock_t before = std::clock();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(100)) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC < 0.02) return;
    }
}

void typePaste() { QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_V, Qt::ControlModifier); }

/// The times of one row's pastes: the iteration's is the paste's to its first frame; the median of
/// the times until the view settled is a counter.
struct PasteTimes {
    std::vector<double> settled;
    void report(benchmark::State& state) {
        if (settled.empty()) return;
        std::sort(settled.begin(), settled.end());
        state.counters["settled_ms"] = settled[settled.size() / 2];
    }
};

/// Control+V into an editor view that holds the caret at the end of the place's field: timed to
/// the end of the window's flushed frame that paints a frame built after the paste was committed
/// (the view's paints are stamped with whether they show such a frame); then on until the caret's
/// scroll has ended and no frame is pending. False when the paste was not one step holding the
/// expected blocks.
bool pasteIntoView(benchmark::State& state, present::DocumentEditorView& view, FrameCounter& counter,
                   std::size_t expected, PasteTimes& times) {
    const std::size_t steps = view.state().history().size();
    counter.watch(view.body(), [&view, steps] {
        return static_cast<long>(view.state().history().size() > steps && !view.framePending());
    });
    const auto start = Clock::now();
    typePaste();
    if (!counter.waitPast(0, [&counter] { return counter.paintedAt() == 1; })) {
        state.SkipWithError("no frame after the paste");
        return false;
    }
    state.SetIterationTime(msSince(start) / 1000);
    spinUntil([&view] {
        const QAbstractAnimation* scroll = view.scrollAnimation();
        return !view.framePending() && !(scroll && scroll->state() == QAbstractAnimation::Running);
    });
    QCoreApplication::processEvents();
    times.settled.push_back(msSince(start));
    const std::size_t blocks = blocksOfNote(view.state().document());
    if (view.state().history().size() != steps + 1 || blocks != expected) {
        state.SkipWithError(("the paste was not committed as one step (" + std::to_string(blocks) + " blocks)").c_str());
        return false;
    }
    return true;
}

oskel::NoteBody storedBody(const Value& document) {
    const programs::Bytes bytes = present::encodeCbor(document);
    return oskel::NoteBody(hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size())));
}

/// The caret at the end of the place's field, as a click after its last word puts it.
bool caretAtPlace(present::DocumentEditorView& view, const PastePlace& place) {
    const std::string id = present::DocumentEditorState::_idOf(place.path, place.key);
    const Value& document = view.state().document();
    const std::size_t end = present::FieldModel::of(document, place.path, place.key).text.size();
    view.caretTo(id, end);
    settle();
    return view.currentField() == id;
}

/// A note's editor as the card has it, in a window of its own over the place's note; the note's
/// stored form is kept on every change, as the card keeps it.
struct NoteWindow {
    std::size_t changes = 0;
    std::unique_ptr<oskel::NoteBodyEditor> editor;
    std::unique_ptr<FrameCounter> counter;

    explicit NoteWindow(const Value& note) {
        oskel::NoteBodyEditorOptions options;
        options.body = storedBody(note);
        options.onChanged = [this](const oskel::NoteBody& body) {
            ++changes;
            benchmark::DoNotOptimize(body.bytes().size());
        };
        editor = std::make_unique<oskel::NoteBodyEditor>(std::move(options));
        editor->resize(kCardSize);
        editor->show();
        editor->activateWindow();
        counter = std::make_unique<FrameCounter>(editor.get());
        settle();
    }
    ~NoteWindow() {
        counter.reset();
        editor.reset();
        settle();
    }
};

std::vector<std::int64_t> placeArgs() { return {1, 4}; }

void BM_NotePastePlainText(benchmark::State& state) {
    const PastePlace& place = kPlaces[state.range(0)];
    const QString text = plainLines(state.range(1));
    const Value& note = placeNote(place);
    const std::size_t expected =
        blocksAfterPaste(place, blocksOfNote(note), static_cast<std::size_t>(state.range(1)));
    QGuiApplication::clipboard()->setText(text);
    state.SetLabel(place.label);
    PasteTimes times;
    for (auto _ : state) {
        waitIdle();
        NoteWindow window(note);
        present::DocumentEditorView& view = window.editor->editor();
        if (!caretAtPlace(view, place)) {
            state.SkipWithError("the caret did not go to the place");
            break;
        }
        if (!pasteIntoView(state, view, *window.counter, expected, times)) break;
        state.counters["changes"] = static_cast<double>(window.changes);
    }
    times.report(state);
}

// The anchor: a plain rich-text window of the same size holding the paragraph, the caret at its
// end, Control+V typed to its next painted and flushed frame showing the paste.
void BM_PlainWindowPastePlainText(benchmark::State& state) {
    const QString text = plainLines(state.range(0));
    QGuiApplication::clipboard()->setText(text);
    PasteTimes times;
    for (auto _ : state) {
        waitIdle();
        auto edit = std::make_unique<QTextEdit>();
        edit->setPlainText("A paragraph of a long note, with some words in it.");
        edit->resize(kCardSize);
        edit->show();
        edit->activateWindow();
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        FrameCounter counter(edit.get());
        settle();
        QTextEdit* shown = edit.get();
        counter.watch(edit->viewport(), [shown] { return static_cast<long>(shown->document()->blockCount() > 1); });
        const auto start = Clock::now();
        typePaste();
        if (!counter.waitPast(0, [&counter] { return counter.paintedAt() == 1; })) {
            state.SkipWithError("no frame after the paste");
            break;
        }
        state.SetIterationTime(msSince(start) / 1000);
        settle();
        times.settled.push_back(msSince(start));
        if (edit->document()->blockCount() != state.range(0)) {
            state.SkipWithError("the paste did not take");
            break;
        }
    }
    times.report(state);
}

#define FRAME_ROW(name) \
    BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)

FRAME_ROW(BM_NotePastePlainText)->ArgsProduct({placeArgs(), {1000, 10000, 100000}})->ArgNames({"place", "lines"});
FRAME_ROW(BM_PlainWindowPastePlainText)->Arg(1000)->Arg(10000)->Arg(100000);

// ---------------------------------------------------------------------------------------------
// The state alone: the editor's state, without a view, a window or a card.

// The lines pasted at the end of the field of each place: one undo step, and one block a line
// (the code block takes them as lines of its own).
void BM_PastePlainTextStateAlone(benchmark::State& state) {
    const PastePlace& place = kPlaces[state.range(0)];
    const QString text = plainLines(state.range(1));
    const Value& note = placeNote(place);
    const std::size_t before = blocksOfNote(note);
    QGuiApplication::clipboard()->setText(text);
    state.SetLabel(place.label);
    for (auto _ : state) {
        state.PauseTiming();
        PasteEditor editor(note, nullptr);
        present::EditorField& field = editor.state->field(place.path, place.key);
        editor.state->focus(field);
        state.ResumeTiming();
        auto pasting = editor.state->_pasteFromSource(field);
        state.PauseTiming();
        const std::size_t blocks = blocksOfNote(editor.state->document());
        const std::size_t expected = blocksAfterPaste(place, before, static_cast<std::size_t>(state.range(1)));
        if (editor.state->history().size() != 2 || blocks != expected) {
            state.SkipWithError(("the paste was not committed as one step (" + std::to_string(blocks) + " blocks)").c_str());
            break;
        }
        state.counters["requests"] = static_cast<double>(editor.batches);
        editor.state.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_PastePlainTextStateAlone)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000, 100000}})
    ->ArgNames({"place", "lines"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Its anchor: a rich-text widget's paste, the widget never shown.
void BM_TextEditPastePlainText(benchmark::State& state) {
    const QString text = plainLines(state.range(0));
    QGuiApplication::clipboard()->setText(text);
    for (auto _ : state) {
        state.PauseTiming();
        auto edit = std::make_unique<QTextEdit>();
        edit->setPlainText("A paragraph of a long note, with some words in it.");
        edit->moveCursor(QTextCursor::End);
        state.ResumeTiming();
        edit->paste();
        state.PauseTiming();
        if (edit->document()->blockCount() != state.range(0)) {
            state.SkipWithError("the paste did not take");
            break;
        }
        edit.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_TextEditPastePlainText)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The application prepares note editing two seconds after its start; a person pasting later finds it done.
    oskel::prepareNoteEditing();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
