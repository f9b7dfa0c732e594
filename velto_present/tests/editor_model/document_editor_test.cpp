// The headless editor state: typing through the fields, the history and its joins on the
// injected clock, undo and redo carets, fresh-id retries, multi-line edits, leaving code, list
// Enter and the reload rule.

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "programs/runtime/node.hpp"
#include "programs/runtime/slab.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// These paths name positions, not particular blocks: after a paragraph is split, kSecond is the
// new block that took the second place, and after the undo nothing is there.
const Path kFirst{"content", 0};
const Path kSecond{"content", 1};

// Wraps the given blocks in a note's content. Several blocks are passed as one string with commas
// between them, so a test controls their order and paths directly.
Value doc(const std::string& blocks) { return note("content [ " + blocks + " ]"); }

// Stands in for the host of the editor. The callbacks made by config capture this harness by
// pointer, so it has to outlive the state built from them and must not be moved; the tests declare
// it before the state for that reason.
struct Harness {
    // The clock in microseconds. It moves only when a test adds to it, so edits made without
    // touching it happen at the same instant.
    std::int64_t now = 0;
    // Counts the ids handed out, giving fresh0, fresh1 and so on. Configs made from one harness
    // share the counter, so a reconfigured state does not see an id twice.
    int ids = 0;
    // The documents the editor reported, in order; back() is the latest one.
    std::vector<Value> reported;

    DocumentEditor config(const Value& document) {
        return {document,
                [this](const Value& d) { reported.push_back(d); },
                proseLect(),
                [this] { return "fresh" + std::to_string(ids++); },
                [this] { return now; },
                {}};
    }
};

// Types into the field as a text control would: the whole new text with the caret.
void type(EditorField& field, std::u16string text, std::size_t caret) {
    // Goes through the controller, so the state hears of the change as it would from a real
    // control. The edit, or its refusal, is finished when this returns, and callers check the
    // state straight after.
    field.controller.set(FieldValue::caretAt(std::move(text), caret));
}

// Inserts at the caret of the field's current value.
void insert(EditorField& field, std::u16string_view text) {
    // Without a selection the text goes to the end. With one it goes in at the second offset and
    // nothing selected is removed. The text is copied before it is changed, because value refers
    // to what the controller holds now.
    const FieldValue& value = field.controller.value();
    const std::size_t at = value.selection ? value.selection->second : value.text.size();
    std::u16string next = value.text;
    next.insert(at, text);
    type(field, next, at + text.size());
}

// A pause is measured from the edit before it, not from the start of the step: in the first case
// "c" comes 1,299,999 microseconds after "a" but only 999,999 after "b", so it still joins. The
// limit itself, 1,000,000, no longer joins.
TEST(DocumentEditorHistory, TypingJoinsOnTheClock) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::u16string, std::int64_t>> typed;  // text, pause before it
        // Counts the loaded document as the first step, so one joined run of typing gives 2.
        std::size_t steps;
    };
    const std::vector<Case> cases = {
        {"short pauses join", {{u"a", 0}, {u"b", 300'000}, {u"c", 999'999}}, 2},
        {"a second apart starts a step", {{u"a", 0}, {u"b", 1'000'000}}, 3},
        {"space after a word joins", {{u"a", 0}, {u"b", 10}, {u" ", 10}}, 2},
        {"a word after a space starts a step", {{u"a", 0}, {u"b", 10}, {u" ", 10}, {u"c", 10}}, 3},
        {"white space after white space joins", {{u"a", 0}, {u" ", 10}, {u"\u00A0", 10}}, 2},
    };
    for (const Case& c : cases) {
        Harness harness;
        DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "" ] })")));
        EditorField& field = state.field(kFirst, "content");
        state.focus(field);
        for (const auto& [text, pause] : c.typed) {
            // The clock moves before the insertion, so the pause lies between the previous edit
            // and this one.
            harness.now += pause;
            insert(field, text);
        }
        EXPECT_EQ(state.history().size(), c.steps) << c.name;
        // historyAt is an index, so with nothing undone it stands at the last step, one less than
        // the size.
        EXPECT_EQ(state.historyAt(), c.steps - 1) << c.name;
        EXPECT_FALSE(state.refusal().has_value()) << c.name;
    }
}

// The clock stands still throughout, so a pause cannot be what separates the steps. The loaded
// document is step 1, inserting "x" makes 2, deleting it makes 3 and typing in the other field
// makes 4.
TEST(DocumentEditorHistory, DeletingAfterInsertingOrAnotherFieldStartsAStep) {
    Harness harness;
    DocumentEditorState state(
        harness.config(doc(R"({ block :paragraph, content [ "ab" ] }, { block :paragraph, content [ "cd" ] })")));
    EditorField& first = state.field(kFirst, "content");
    EditorField& second = state.field(kSecond, "content");
    state.focus(first);
    type(first, u"abx", 3);
    type(first, u"ab", 2);
    EXPECT_EQ(state.history().size(), 3u);
    state.focus(second);
    type(second, u"cdy", 3);
    EXPECT_EQ(state.history().size(), 4u);
    EXPECT_EQ(first.model.text, u"ab");
    EXPECT_EQ(second.model.text, u"cdy");
    ASSERT_FALSE(harness.reported.empty());
    // The reported document is read back on its own, which shows that the host received the edit
    // and not only the field.
    EXPECT_EQ(FieldModel::of(harness.reported.back(), kSecond, "content").text, u"cdy");
}

// What the view does after a frame: the pending caret goes into its field.
void frame(DocumentEditorState& state) {
    // The text is put back as it is and only the caret changes. ASSERT_NE returns from this helper
    // alone, so a failure here marks the test as failed but does not stop the caller.
    if (const auto& caret = state.pendingCaret()) {
        EditorField* field = state.fieldById(caret->field);
        ASSERT_NE(field, nullptr);
        field->controller.set({field->controller.value().text, std::pair{caret->base, caret->extent}, std::nullopt});
    }
}

TEST(DocumentEditorHistory, UndoAndRedoRestoreTextAndCarets) {
    Harness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "Hello" ] })")));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    // Places the caret at 2 before the first edit. The second undo below has to bring back exactly
    // this position, which the text alone could not tell.
    field.controller.set({u"Hello", std::pair{std::size_t{2}, std::size_t{2}}, std::nullopt});
    type(field, u"Hexllo", 3);
    // Two seconds is past the joining limit, so "!" gets its own step: "Hello", "Hexllo",
    // "Hexllo!".
    harness.now += 2'000'000;
    type(field, u"Hexllo!", 7);
    ASSERT_EQ(state.history().size(), 3u);

    state._undo();
    EXPECT_EQ(field.controller.value().text, u"Hexllo");
    // Undoing "!" returns to the step whose edit left the caret at 3, right after the "x". The
    // caret is only pending here; frame puts it into the field.
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{3, 3, field.id}));
    frame(state);
    state._undo();
    EXPECT_EQ(field.controller.value().text, u"Hello");
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{2, 2, field.id}));
    state._undo();  // at the oldest step: nothing
    EXPECT_EQ(state.historyAt(), 0u);

    // Moving the caret without changing the text leaves the steps ahead in place. The redo then
    // gives 3, the caret stored with the step, and not the 1 set here.
    field.controller.set({u"Hello", std::pair{std::size_t{1}, std::size_t{1}}, std::nullopt});
    state._redo();
    EXPECT_EQ(field.controller.value().text, u"Hexllo");
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{3, 3, field.id}));
    state._redo();
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{7, 7, field.id}));

    // After an undo, typing drops the steps that could have been redone.
    state._undo();
    // The second undo reaches the loaded document. Typing there drops both later steps and adds
    // one, so 2 remain, and the redo that follows finds nothing ahead and leaves "Hello?" alone.
    state._undo();
    type(field, u"Hello?", 6);
    EXPECT_EQ(state.history().size(), 2u);
    state._redo();
    EXPECT_EQ(field.model.text, u"Hello?");
}

// With the limit L, the loaded "0" and the changes "1" to L+5 make L+6 steps. Six have to go, "0"
// to "5", so undoing as far as possible ends at "6".
TEST(DocumentEditorHistory, TheOldestStepsAreDroppedPastTheLimit) {
    Harness harness;
    DocumentEditor config = harness.config(pn::text("0"));
    int made = 0;
    // Ignores the commands and answers with the next number, so the text of a document tells which
    // change made it.
    config.apply = [&made](const Value&, const std::vector<Value>&, const EditContext&) {
        return EditAnswer{pn::text(std::to_string(++made)), std::nullopt, 0, {}};
    };
    DocumentEditorState state(std::move(config));
    // Empty command lists still make a step apiece here, and they do not join although the clock
    // never moves.
    for (std::size_t i = 0; i < kHistoryLimit + 5; ++i) state._run({});
    EXPECT_EQ(state.history().size(), kHistoryLimit);
    EXPECT_EQ(state.historyAt(), kHistoryLimit - 1);
    while (state.historyAt() > 0) state._undo();
    // The loaded document and the first five changes are gone.
    EXPECT_EQ(*Node::text(state.document()), "6");
}

// When an edit is refused for lack of ids, the supply is doubled and the same edit tried again: 8
// and 16 are too few for the 20 wanted here, 32 is enough. The caller sees only the final answer,
// without the earlier refusals.
TEST(DocumentEditorFresh, ExhaustedEditsRetryWithMoreIds) {
    Harness harness;
    DocumentEditor config = harness.config(pn::text("doc"));
    std::vector<std::size_t> seen;
    // The apply callback needs the state, but the state is built from the config that holds the
    // callback. The pointer is therefore set after construction, and apply must not run before
    // that.
    DocumentEditorState* self = nullptr;
    config.apply = [&](const Value&, const std::vector<Value>&, const EditContext&) {
        seen.push_back(self->freshIds().size());
        if (self->freshIds().size() < 20) return EditAnswer{std::nullopt, std::nullopt, 0, {{"fresh-exhausted", {}, "no ids"}}};
        // The third value is the number of ids used. The state takes that many from the front of
        // its supply, so 32 - 20 = 12 are left and the next one is fresh20.
        return EditAnswer{pn::text("next"), std::nullopt, 20, {}};
    };
    DocumentEditorState state(std::move(config));
    self = &state;
    const EditAnswer answer = state._applyTo(state.document(), {});
    EXPECT_TRUE(answer.refusals.empty());
    EXPECT_EQ(seen, (std::vector<std::size_t>{8, 16, 32}));
    ASSERT_EQ(state.freshIds().size(), 12u);
    EXPECT_EQ(state.freshIds().front(), "fresh20");
}

// Only the rule "fresh-exhausted" leads to another try. Any other refusal ends the edit after one
// call, and even the retries have an upper bound, so an edit that can never be satisfied still
// returns.
TEST(DocumentEditorFresh, OtherRefusalsAndTheLastRetryStop) {
    Harness harness;
    DocumentEditor config = harness.config(pn::text("doc"));
    std::size_t calls = 0;
    // Captured by reference, so the test can change the reason for refusal later without building
    // a new state.
    std::string rule = "no-block";
    config.apply = [&](const Value&, const std::vector<Value>&, const EditContext&) {
        ++calls;
        return EditAnswer{std::nullopt, std::nullopt, 0, {{rule, {}, "refused"}}};
    };
    DocumentEditorState state(std::move(config));
    state._run({});
    EXPECT_EQ(calls, 1u);
    ASSERT_TRUE(state.refusal().has_value());
    // A refused run adds no step; the loaded document is still the only one.
    EXPECT_EQ(state.history().size(), 1u);
    rule = "fresh-exhausted";
    calls = 0;
    state._applyTo(state.document(), {});
    // 8, 16, ... 4096: ten retries after the first try.
    EXPECT_EQ(calls, 11u);
    // Ten doublings of 8 give 8192. The refused tries use up no ids, so the whole supply is still
    // there.
    EXPECT_EQ(state.freshIds().size(), 8192u);
}

// The control already shows "abc" when the edit is refused, so the state has to write the old text
// back into the controller; otherwise the field and the document would differ.
TEST(DocumentEditorEdits, RefusedTypingKeepsTheOldText) {
    Harness harness;
    DocumentEditor config = harness.config(doc(R"({ block :paragraph, content [ "ab" ] })"));
    config.apply = [](const Value&, const std::vector<Value>&, const EditContext&) {
        return EditAnswer{std::nullopt, std::nullopt, 0, {{"refused", {}, "no"}}};
    };
    DocumentEditorState state(std::move(config));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    type(field, u"abc", 3);
    EXPECT_EQ(field.controller.value().text, u"ab");
    ASSERT_TRUE(state.refusal().has_value());
    // A refusal is kept with the id of the field it came from, as a pair whose second part is the
    // list of refusals.
    EXPECT_EQ(state.refusal()->first, field.id);
    EXPECT_EQ(state.history().size(), 1u);
}

TEST(DocumentEditorEdits, MultiLineInsertionSplitsTheParagraphInOneStep) {
    Harness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "Hello" ] })")));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    // Against "Hello" the new text keeps "Hel" in front and "lo" at the end, so what was inserted
    // is "a\nb". The caret at 6 lies just after the "b", which becomes offset 1 in the second
    // paragraph.
    type(field, u"Hela\nblo", 6);
    EXPECT_EQ(FieldModel::of(state.document(), kFirst, "content").text, u"Hela");
    EXPECT_EQ(FieldModel::of(state.document(), kSecond, "content").text, u"blo");
    EXPECT_EQ(field.controller.value().text, u"Hela");
    // The id follows from the path and key alone, so the caret can point at a field nobody has
    // asked for yet.
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{1, 1, DocumentEditorState::_idOf(kSecond, "content")}));
    EXPECT_EQ(state.history().size(), 2u);
    state._undo();
    EXPECT_EQ(FieldModel::of(state.document(), kFirst, "content").text, u"Hello");
    // One undo takes back both the split and the typed letters. Reading a path with no block gives
    // a model marked missing instead of failing.
    EXPECT_TRUE(FieldModel::of(state.document(), kSecond, "content").missing);
}

TEST(DocumentEditorEdits, EnterOnAnEmptyLastCodeLineLeavesTheBlock) {
    Harness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :code, language "c", lines [ "x", "" ] })")));
    EditorField& field = state.field(kFirst, "lines");
    state.focus(field);
    // The lines are joined with newlines, so "x" and an empty line read as "x\n", with the caret
    // of the next edit on that empty line.
    ASSERT_EQ(field.model.text, u"x\n");
    // Enter on the empty last line does not add a third line. The empty line is taken out of the
    // code, which leaves "x", and an empty paragraph after the block receives the caret.
    type(field, u"x\n\n", 3);
    // The message is only evaluated when the assertion fails, so the refusal is not dereferenced
    // when there is none. The other assertions of this form rely on the same.
    ASSERT_FALSE(state.refusal().has_value()) << state.refusal()->second[0].message;
    EXPECT_EQ(FieldModel::of(state.document(), kFirst, "lines").text, u"x");
    const FieldModel after = FieldModel::of(state.document(), kSecond, "content");
    EXPECT_EQ(after.kind, "paragraph");
    EXPECT_EQ(after.text, u"");
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf(kSecond, "content")}));
}

TEST(DocumentEditorEdits, EnterInListItems) {
    const Value list = doc(R"({ block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "abcd" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "" ] } ] } ] })");
    Harness harness;
    DocumentEditorState state(harness.config(list));
    // A path alternates key and index: here the first block, its first item, and the paragraph in
    // that item.
    const Path firstItem{"content", 0, "children", 0, "children", 0};
    const Path lastItem{"content", 0, "children", 1, "children", 0};

    // Inside a non-empty item: a new item holding the text after the caret.
    const SplitCommands inside = state._splitCommands(state.document(), FieldModel::of(state.document(), firstItem, "content"), 2);
    // _splitCommands only works out the commands and where the caret should go; the document is
    // unchanged until _run. Splitting "abcd" at 2 puts "cd" in a new item at index 1.
    EXPECT_EQ(inside.path, (Path{"content", 0, "children", 1, "children", 0}));
    state._run(inside.commands, DocumentEditorState::Focus{inside.path, inside.key, 0});
    ASSERT_FALSE(state.refusal().has_value()) << state.refusal()->second[0].rule << " " << state.refusal()->second[0].message;
    EXPECT_EQ(FieldModel::of(state.document(), firstItem, "content").text, u"ab");
    EXPECT_EQ(FieldModel::of(state.document(), inside.path, "content").text, u"cd");

    // The empty only child of the last item leaves the list.
    const Path last{"content", 0, "children", 2, "children", 0};
    const SplitCommands leave = state._splitCommands(state.document(), FieldModel::of(state.document(), last, "content"), 0);
    // Leaving the list takes a single command, a list node whose first entry is its name. As the
    // item was the last one, its paragraph lands right after the list, at kSecond.
    ASSERT_EQ(leave.commands.size(), 1u);
    EXPECT_EQ(*Node::text(Node::items(leave.commands[0])[0]), "toggle-list");
    EXPECT_EQ(leave.path, kSecond);
    state._run(leave.commands);
    ASSERT_FALSE(state.refusal().has_value()) << state.refusal()->second[0].message;
    EXPECT_EQ(FieldModel::of(state.document(), kSecond, "content").kind, "paragraph");
    (void)lastItem;
}

// A long document's resolution frees most of what it used; the editor does not keep it mapped.
TEST(DocumentEditorLifecycle, ALongDocumentLeavesLittleFreeMemoryMappedOnceLoaded) {
    // 8 MiB, the most that may still be returnable to the system after a load.
    constexpr std::size_t kLittle = 8u << 20;
    // Builds 8000 paragraphs, each ending in its own index so that no two are alike.
    const auto longDoc = [](const char* words) {
        std::string blocks;
        for (int i = 0; i < 8000; ++i) {
            blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ ")" + words + " " + std::to_string(i) +
                      R"(" ] })";
        }
        return doc(blocks);
    };
    // What giving back once more would return to the system.
    const auto freeMapped = [] {
        // The first two numbers in statm are the total and the resident size in pages; the second
        // times the page size gives resident bytes. If the file cannot be read, both stay 0 and so
        // does the measured difference.
        const auto resident = [] {
            std::ifstream statm("/proc/self/statm");
            std::int64_t pages = 0, held = 0;
            statm >> pages >> held;
            return held * sysconf(_SC_PAGESIZE);
        };
        const std::int64_t before = resident();
#if defined(__GLIBC__)
        // Hands free heap pages back to the system. It exists only in glibc; elsewhere only the
        // slab reserve is measured.
        malloc_trim(0);
#endif
        programs::detail::releaseSlabReserve();
        // Resident memory may also grow between the two readings. Without the lower bound of 0, a
        // negative difference would turn into a huge unsigned number.
        return static_cast<std::size_t>(std::max<std::int64_t>(0, before - resident()));
    };
    Harness harness;
    DocumentEditorState state(harness.config(longDoc("a paragraph of ordinary length, enough to wrap once")));
    EXPECT_LT(freeMapped(), kLittle) << "opened";
    state.reconfigure(harness.config(longDoc("another paragraph from outside, of ordinary length too")));
    // A single step proves that the second document was really loaded, so the measurement after it
    // is about a reload.
    ASSERT_EQ(state.history().size(), 1u);
    EXPECT_LT(freeMapped(), kLittle) << "reloaded";
}

TEST(DocumentEditorLifecycle, OnlyADocumentFromOutsideReloads) {
    Harness harness;
    const Value given = doc(R"({ block :paragraph, content [ "ab" ] })");
    DocumentEditorState state(harness.config(given));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    field.controller.set({u"ab", std::pair{std::size_t{2}, std::size_t{2}}, std::nullopt});
    type(field, u"abc", 3);
    ASSERT_EQ(state.history().size(), 2u);

    state.reconfigure(harness.config(given));  // the same object: nothing
    EXPECT_EQ(state.history().size(), 2u);
    // The host usually passes back what it was given by the callback. If that counted as a new
    // document, the history would be lost after an edit; the undo below shows that it is still
    // usable.
    state.reconfigure(harness.config(harness.reported.back()));  // its own document back: no reload
    EXPECT_EQ(state.history().size(), 2u);
    state._undo();
    EXPECT_EQ(field.controller.value().text, u"ab");

    const Value outside = doc(R"({ block :paragraph, content [ "x" ] })");
    state.reconfigure(harness.config(outside));
    // A reload starts the history over with the new document as its only step. The field object
    // survives and takes the new text, so the reference held here stays good.
    EXPECT_EQ(state.history().size(), 1u);
    EXPECT_EQ(field.controller.value().text, u"x");
    // The largest offset in "x" is 1, so the caret ends there and cannot point past the shorter
    // text.
    EXPECT_EQ(field.controller.value().selection, (std::pair{std::size_t{1}, std::size_t{1}}));

    const std::string id = field.id;  // the field goes with the dispose
    state.dispose();
    EXPECT_EQ(state.fieldById(id), nullptr);
}

TEST(DocumentEditorLifecycle, FieldsAreFoundByIdUntilDisposedAndMadeAnewAfter) {
    Harness harness;
    const Value given = doc(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] },
                                { block :paragraph, content [ "c" ] })");
    DocumentEditorState state(harness.config(given));
    std::vector<EditorField*> made;
    for (std::int64_t i = 0; i < 3; ++i) made.push_back(&state.field(Path{"content", i}, "content"));
    const std::string middle = made[1]->id;
    // Id and serial are copied now, because the field they belong to is gone after disposeField.
    const std::uint64_t serial = made[1]->serial;
    for (EditorField* f : made) EXPECT_EQ(state.fieldById(f->id), f);
    EXPECT_EQ(&state.field(kSecond, "content"), made[1]);  // asked again: the same field

    state.disposeField(middle);
    EXPECT_EQ(state.fieldById(middle), nullptr);
    EXPECT_EQ(state.fieldById(made[0]->id), made[0]);
    EXPECT_EQ(state.fieldById(made[2]->id), made[2]);
    EXPECT_EQ(state.fields().size(), 2u);
    state.disposeField(middle);  // gone already: nothing
    EXPECT_EQ(state.fields().size(), 2u);

    EditorField& again = state.field(kSecond, "content");
    EXPECT_EQ(again.id, middle);
    // The path and key are the same, so the id is too. The larger serial is what tells the new
    // field from the disposed one.
    EXPECT_GT(again.serial, serial);
    EXPECT_EQ(state.fieldById(middle), &again);
    EXPECT_EQ(again.controller.value().text, u"b");
}

// Several fields lie in one top-level block; whichever of them goes, a change of that block
// still reaches the others.
TEST(DocumentEditorLifecycle, AChangedBlockReachesEveryFieldLeftInIt) {
    // The first top-level block holds three fields, one of its own and two in nested paragraphs,
    // so a change anywhere inside it concerns them all.
    const Value given = doc(R"({ block :quotation, source [ "s" ],
                                 children [ { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] } ] },
                               { block :paragraph, content [ "q" ] })");
    struct Place {
        Path path;
        std::string key;
        std::string kind;
        std::u16string changed;
    };
    const std::vector<Place> places = {
        {kFirst, "source", "quotation", u"S"},
        {Path{"content", 0, "children", 0}, "content", "paragraph", u"A"},
        {Path{"content", 0, "children", 1}, "content", "paragraph", u"B"},
    };
    // Runs once with no field disposed and once for each of the three, since the result must not
    // depend on the order in which they were made.
    const std::vector<std::optional<std::size_t>> disposals = {std::nullopt, 0, 1, 2};
    for (const auto& disposed : disposals) {
        SCOPED_TRACE(disposed ? std::to_string(*disposed) : "none");
        Harness harness;
        DocumentEditorState state(harness.config(given));
        std::vector<EditorField*> made;
        for (const Place& place : places) made.push_back(&state.field(place.path, place.key));
        if (disposed) {
            state.disposeField(made[*disposed]->id);
            // The pointer is dangling after the disposal; null makes the last loop skip it.
            made[*disposed] = nullptr;
        }
        std::vector<Value> commands;
        // The commands also change the place whose field was disposed. The document has to accept
        // that edit although no field shows it.
        for (const Place& place : places) {
            commands.push_back(FieldModel::setRuns(place.path, place.kind, place.key, {textNodeOf(place.changed)}));
        }
        state._run(commands);
        ASSERT_FALSE(state.refusal()) << state.refusal()->second.front().rule << " " << state.refusal()->second.front().message;
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (!made[i]) continue;
            EXPECT_EQ(made[i]->controller.value().text, places[i].changed) << i;
            // The controller and the model are separate copies of the text, so both are compared,
            // the model against a fresh reading of the document.
            EXPECT_EQ(made[i]->model.text, FieldModel::of(state.document(), places[i].path, places[i].key).text) << i;
        }
    }
}

TEST(DocumentEditorKeys, UndoAndRedoChords) {
    struct Case {
        KeyChord chord;
        bool undo;
        bool redo;
    };
    // The four flags count by position. The first is needed for any match, the third turns z from
    // undo into redo but spoils y, and z with the second or fourth set matches neither.
    const std::vector<Case> cases = {
        {{U'z', true, false, false, false}, true, false},
        {{U'z', true, false, true, false}, false, true},
        {{U'y', true, false, false, false}, false, true},
        {{U'y', true, false, true, false}, false, false},
        {{U'z', true, false, false, true}, false, false},
        {{U'z', true, true, false, false}, false, false},
        {{U'z', false, false, false, false}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentEditorState::_isUndo(c.chord), c.undo);
        EXPECT_EQ(DocumentEditorState::_isRedo(c.chord), c.redo);
    }
}

TEST(DocumentEditorText, WhiteSpaceIsUnicodeWhiteSpace) {
    // The no-break space, the em space and the ideographic space count as well as the ASCII ones;
    // the history uses white space to decide where a typed word starts a step.
    for (const char32_t c : {U' ', U'\t', U'\n', char32_t{0xA0}, char32_t{0x2003}, char32_t{0x3000}}) EXPECT_TRUE(isWhiteSpace(c));
    // The zero width space U+200B does not have the Unicode White_Space property despite its name,
    // and neither does the object replacement character U+FFFC.
    for (const char32_t c : {U'a', U'_', char32_t{0x200B}, char32_t{0xFFFC}}) EXPECT_FALSE(isWhiteSpace(c));
}

}  // namespace
}  // namespace present::testing
