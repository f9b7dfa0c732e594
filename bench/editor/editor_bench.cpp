// A typed character through the headless editor on notes of 10, 100 and 1,000 paragraphs: the
// whole `_edit`, and its parts one by one (the diff, the edit program, resolving, resyncing
// every field); and a 1,000-line plain-text insertion into one field.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_notes.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace {

using present::DocumentEditor;
using present::DocumentEditorState;
using present::EditorField;
using present::FieldValue;
using present::Path;
using programs::Value;

// Writes the note as source text and parses it, then walks to the note inside the parsed result:
// the second item, its first item, and that one's second. These indexes follow the shape of the
// header, so a change to it has to be matched here.
Value noteOf(std::size_t paragraphs) {
    std::string blocks;
    for (std::size_t i = 0; i < paragraphs; ++i) {
        blocks += "    { block :paragraph, content [ \"Paragraph " + std::to_string(i) +
                  " holds a sentence of ordinary length, about as long as a line.\" ] }\n";
    }
    std::string text = bench_notes::kHeader;
    // The 7 is the length of the placeholder word. The header has to contain it: otherwise find
    // gives npos and replace throws std::out_of_range.
    text.replace(text.find("CONTENT"), 7, "content [\n" + blocks + "  ]");
    return present::parseText(text).items().at(1).items().at(0).items().at(1);
}

// The id generator given to the state captures this, so an Editor must stay at the address where
// it was built. The counter is declared before the state because members are initialised in that
// order.
struct Editor {
    int ids = 0;
    DocumentEditorState state;

    explicit Editor(std::size_t paragraphs)
        : state(DocumentEditor{noteOf(paragraphs), {}, present::proseLect(), [this] { return "fresh" + std::to_string(ids++); },
                               [] { return std::int64_t{0}; }, {}}) {}

    // One field per paragraph, as the view makes them; the middle one has the caret.
    EditorField& fields(std::size_t paragraphs) {
        for (std::size_t i = 0; i < paragraphs; ++i) state.field(path(i), "content");
        EditorField& middle = state.field(path(paragraphs / 2), "content");
        state.focus(middle);
        return middle;
    }

    static Path path(std::size_t i) { return Path{"content", static_cast<std::int64_t>(i)}; }
};

// Inserts at the second end of the selection, or at the end of the text when there is none, and
// replaces nothing. With "abc" and the caret at 1, the controller is given "axbc" with the caret
// at 2.
void typeOne(EditorField& field) {
    FieldValue value = field.controller.value();
    const std::size_t at = value.selection ? value.selection->second : value.text.size();
    std::u16string typed = value.text;
    typed.insert(at, 1, u'x');
    field.controller.set(FieldValue::caretAt(std::move(typed), at + 1));
}

void BM_TypedCharacter(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Editor editor(n);
    EditorField& field = editor.fields(n);
    // Typing goes on from an earlier keystroke: the note as an edit left it, not as it was opened.
    typeOne(field);
    // Each pass types into the result of the last, so the field's text grows by one character a
    // pass.
    for (auto _ : state) typeOne(field);
    if (editor.state.refusal()) state.SkipWithError("the edit was refused");
}

void BM_Diff(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Editor editor(n);
    EditorField& field = editor.fields(n);
    // Built once before the loop; the model is never changed, so each pass compares the same two
    // texts. The last argument is the caret just after the new character: for 10 characters,
    // insertion at 5 and caret at 6.
    std::u16string next = field.model.text;
    next.insert(next.size() / 2, 1, u'x');
    for (auto _ : state) benchmark::DoNotOptimize(present::diffText(field.model.text, next, next.size() / 2 + 1));
}

void BM_EditProgram(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Editor editor(n);
    EditorField& field = editor.fields(n);
    // The range 3 to 3 is empty, so this is a pure insertion. Commands, document and context are
    // taken once, and each answer is dropped, so the note does not grow between passes.
    const auto commands = field.model.commandsFor(3, 3, u"x");
    const Value document = editor.state.document();
    const present::EditContext context = editor.state._context();
    for (auto _ : state) {
        const present::EditAnswer answer = present::applyCommands(document, commands, context);
        if (!answer.document) state.SkipWithError("the edit was refused");
        benchmark::DoNotOptimize(answer);
    }
}

void BM_Resolve(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Editor editor(n);
    for (auto _ : state) editor.state._resolve();
}

void BM_Resync(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Editor editor(n);
    // The fields must exist before the loop, or the resync would not have one per paragraph to go
    // through.
    editor.fields(n);
    for (auto _ : state) editor.state._resync();
}

// Lines of plain text put into a 10-paragraph note by one text input: one split per line.
void BM_PlainTextInsertion(benchmark::State& state) {
    std::u16string lines;
    for (std::int64_t i = 0; i < state.range(0); ++i) lines += u"A pasted line of plain text\n";
    // Drops the final newline, so 100 lines carry 99 newlines. This needs at least one line.
    lines.pop_back();
    for (auto _ : state) {
        // The insertion changes the note, so each pass builds a fresh editor, with the clock
        // stopped meanwhile.
        state.PauseTiming();
        Editor editor(10);
        EditorField& field = editor.fields(10);
        std::u16string next = field.model.text;
        next.insert(4, lines);
        state.ResumeTiming();
        // The caret lands at the end of the inserted text: 100 lines make 2,799 characters, so it
        // is at 2,803.
        field.controller.set(FieldValue::caretAt(std::move(next), 4 + lines.size()));
        if (editor.state.refusal()) state.SkipWithError("the insertion was refused");
    }
}

BENCHMARK(BM_TypedCharacter)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diff)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditProgram)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resolve)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resync)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
// One pass per size is fixed here instead of letting the library choose the count.
BENCHMARK(BM_PlainTextInsertion)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
