// Pasted HTML to blocks on word-processor HTML of 256 KiB, 512 KiB and 1 MiB, beside the
// toolkit's own HTML reader (QTextDocument::setHtml) on the same text: the converter should be
// no slower, and its time should grow linearly with the size. Then the editor's paste end to
// end (100 KiB of clipboard HTML from the paste source to the committed document), the same
// paste when only its last form is accepted, and a copy of all of a 1,000-paragraph note. Last,
// the clipboard's plain text of 1,000 to 100,000 lines pasted into each kind of place (an empty
// note, a paragraph, formatted text, a code block, a list item), beside a plain rich-text
// widget's paste of the same text, medians of 3: the time should grow with the text, not its
// square (aim: 10,000 lines within a second).

#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <map>
#include <memory>
#include <string>

#include "bench_notes.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"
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

// The lines pasted at the end of the field of each place: one undo step, and one block a line
// (the code block takes them as lines of its own).
void BM_PastePlainText(benchmark::State& state) {
    const PastePlace& place = kPlaces[state.range(0)];
    const QString text = plainLines(state.range(1));
    const Value& note = placeNote(place);
    const std::size_t before = blocksUnder(present::Node::member(note, "content").value_or(Value()));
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
        const std::size_t blocks = blocksUnder(present::Node::member(editor.state->document(), "content").value_or(Value()));
        const bool code = std::string_view(place.key) == "lines";
        // A line into an empty note makes its first paragraph; into a list item, an item and its paragraph.
        const std::size_t lines = static_cast<std::size_t>(state.range(1));
        const std::size_t expected = code ? before
                                     : std::string_view(place.label) == "an empty note" ? lines
                                     : std::string_view(place.label) == "a list item"   ? before + 2 * (lines - 1)
                                                                                        : before + lines - 1;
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
BENCHMARK(BM_PastePlainText)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 10000, 100000}})
    ->ArgNames({"place", "lines"})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
