// Select-all and Delete over a note of 1,000 paragraphs (every paragraph a live field), one
// Backspace merge at a block's start in the same note, and the edit program's share of the
// deletion, with the real edit program, the built-in contract and the prose lect.

#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace {

using programs::Value;
using present::DocumentEditorState;
using present::EditorField;
using present::Path;

// Each row builds or borrows a parsed note from a per-size cache, then either drives an editor
// state through its selection, deletion and key calls or hands a command batch straight to the
// edit program. Rows that change the document build a new editor for each iteration with the clock
// stopped, so only the edit is timed. This fragment begins and ends with a newline, so repeated
// copies stay apart inside the content list.
constexpr const char* kParagraph = R"(
    { block :paragraph, content [ "A paragraph of a long note, with some words in it." ] }
)";

// The freshId callback holds this object's address, so an Editor must stay where it was built.
// `ids` is declared before `state` and so outlives it on destruction. The pointers in `fields` are
// borrowed and must not be used after `state` is reset.
struct Editor {
    int ids = 0;
    std::unique_ptr<DocumentEditorState> state;
    std::vector<EditorField*> fields;

    explicit Editor(const Value& document) {
        present::DocumentEditor config;
        config.document = document;
        config.lect = present::proseLect();
        config.freshId = [this] { return "id" + std::to_string(ids++); };
        state = std::make_unique<DocumentEditorState>(std::move(config));
        const auto count = static_cast<std::int64_t>(present::Node::items(*present::valueAt(state->document(), {"content"})).size());
        // Asking for the field at each index is what makes the paragraphs live. The document needs
        // at least one, since front() is called next.
        for (std::int64_t i = 0; i < count; ++i) fields.push_back(&state->field({std::string("content"), i}, "content"));
        state->focus(*fields.front());
    }
};

// A note of that many paragraphs, made once per size.
const Value& longNote(int paragraphs = 1000) {
    // References handed out earlier stay valid as sizes are added, because inserting into a
    // std::map does not move its elements.
    static std::map<int, Value> notes;
    if (const auto found = notes.find(paragraphs); found != notes.end()) return found->second;
    const Value note = [paragraphs] {
        std::string content;
        for (int i = 0; i < paragraphs; ++i) content += kParagraph;
        const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                                 "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                                 "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                                 "  flow :reflowable\n"
                                 "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n"
                                 "  content [" + content + "]\n}\n";
        // The note is picked out by position, so these indexes must follow any change to the
        // top-level shape of the text above.
        return present::parseText(text).items().at(1).items().at(0).items().at(1);
    }();
    return notes.emplace(paragraphs, note).first->second;
}

// One editor serves the whole run, so the span is cleared and the first field focused again,
// untimed, before the next selection.
void BM_SelectAll(benchmark::State& s) {
    Editor editor(longNote());
    for (auto _ : s) {
        editor.state->_selectAll();
        benchmark::DoNotOptimize(editor.state->span());
        s.PauseTiming();
        editor.state->_clearSpan();
        editor.state->focus(*editor.fields.front());
        s.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_SelectAllThenDelete(benchmark::State& s) {
    for (auto _ : s) {
        s.PauseTiming();
        Editor editor(longNote(static_cast<int>(s.range(0))));
        editor.state->_selectAll();
        s.ResumeTiming();
        const auto caret = editor.state->_deleteSpan();
        benchmark::DoNotOptimize(caret);
        s.PauseTiming();
        // A refused deletion ends the row with an error instead of passing as a fast time.
        // SkipWithError does not leave the loop by itself, hence the break.
        if (editor.state->refusal()) {
            const auto& r = editor.state->refusal()->second;
            s.SkipWithError((r.empty() ? std::string("refused") : r.front().rule + ": " + r.front().message).c_str());
            break;
        }
        // Tears the state down while the clock is stopped; left to the Editor's destructor, it
        // would run after ResumeTiming and be counted.
        editor.state.reset();
        s.ResumeTiming();
    }
}
// Also at a quarter and four times the size: the deletion should grow with the note, no faster.
BENCHMARK(BM_SelectAllThenDelete)->Arg(1000)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_BackspaceMerge(benchmark::State& s) {
    for (auto _ : s) {
        s.PauseTiming();
        Editor editor(longNote());
        // Index 500 lies mid-note, so a paragraph stands before it to merge into.
        EditorField& field = *editor.fields[500];
        editor.state->focus(field);
        // Keeps the text and sets both ends of the selection to 0, a bare caret at the start.
        field.controller.set({field.controller.value().text, std::pair{std::size_t{0}, std::size_t{0}}, std::nullopt});
        present::KeyEvent backspace;
        backspace.key = present::EditorKey::backspace;
        s.ResumeTiming();
        benchmark::DoNotOptimize(editor.state->_key(field, backspace));
        s.PauseTiming();
        editor.state.reset();
        s.ResumeTiming();
    }
}
BENCHMARK(BM_BackspaceMerge)->Unit(benchmark::kMillisecond);

// The share of the edit program: the deletion's one batch of removals (998 at 1,000 paragraphs)
// on its own.
void BM_RemovalsBatch(benchmark::State& s) {
    const int paragraphs = static_cast<int>(s.range(0));
    std::vector<Value> removals;
    // Runs from the back so that a removal does not shift the indexes still to come: 250
    // paragraphs give 248 down to 1, leaving the first and last out of the batch.
    for (std::int64_t i = paragraphs - 2; i >= 1; --i) {
        removals.push_back(present::command(
            "remove-block", {{"at", present::DocumentPosition{{std::string("content"), i}, "content", std::nullopt, std::nullopt}.node()}}));
    }
    const present::EditContext context = present::editContext(std::vector<std::string>{}, present::proseLect());
    for (auto _ : s) {
        const auto answer = present::applyCommands(longNote(paragraphs), removals, context);
        benchmark::DoNotOptimize(answer);
        if (!answer.document) {
            s.SkipWithError("the removals were refused");
            break;
        }
    }
}
// The same sizes as BM_SelectAllThenDelete, so the rows can be set against each other.
BENCHMARK(BM_RemovalsBatch)->Arg(1000)->Arg(250)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
