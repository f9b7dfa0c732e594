// The key map as a table: a key with its modifiers and phase, pressed in a field of a given
// state, is handled or passed on to the text field, with its effect on the editor.

#include <gtest/gtest.h>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

// Paragraphs, a list item of two paragraphs and a table of two rows of one cell.
const char* kBlocks = R"({ block :paragraph, content [ "ab" ] },
    { block :paragraph, content [ "c😀d" ] },
    { block :list, children [ { block :list-item, children [
        { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "more" ] } ] } ] },
    { block :table, name [ "" ], children [
        { block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ "t" ] } ] } ] },
        { block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ "u" ] } ] } ] } ] })";

// One editor over the blocks above, with the fields the rows press keys in and a log of clipboard
// calls. The order of the members matters: the state is built from the harness's config, the
// geometry from the state, and the references are looked up in the state, so each must come after
// what it uses. Destruction runs the other way, so the state goes before the harness.
struct Bench {
    EditorHarness harness;
    DocumentEditorState state;
    GeometryDouble geometry;
    // These refer to fields that the state hands out for their paths, and hold no copies. The
    // checks read them after the key has been handled, so they count on a field keeping its place
    // in memory while the editor changes.
    EditorField& first;
    EditorField& second;
    EditorField& item;
    EditorField& more;
    EditorField& top;
    EditorField& bottom;
    // Filled by the clipboard hooks in the order they are called. A row that expects no clipboard
    // work checks that it stays empty.
    std::vector<std::string> calls;

    Bench()
        : state(harness.config(doc(kBlocks))),
          geometry(state),
          first(state.field({"content", 0}, "content")),
          second(state.field({"content", 1}, "content")),
          item(state.field({"content", 2, "children", 0, "children", 0}, "content")),
          more(state.field({"content", 2, "children", 0, "children", 1}, "content")),
          top(state.field({"content", 3, "children", 0, "children", 0, "children", 0}, "content")),
          bottom(state.field({"content", 3, "children", 1, "children", 0, "children", 0}, "content")) {
        harness.attach(state);
        // The hooks are replaced with recorders, so a row sees which one the key reached and no
        // clipboard is touched. They capture this, so a Bench must stay where it was built and
        // must not be copied or moved. The last one gets the field as well, and logs its id to
        // show where the paste would go.
        state.clipboard.copy = [this] { calls.push_back("copy"); };
        state.clipboard.cut = [this] { calls.push_back("cut"); };
        state.clipboard.pasteOverSelection = [this] { calls.push_back("paste over"); };
        state.clipboard.pasteFromSource = [this](EditorField& f) { calls.push_back("paste into " + f.id); };
        // The fields are placed in document order, 30 apart and at the same x: "ab" at 0, "c😀d" at
        // 30, the two list paragraphs at 60 and 90, the two cells at 120 and 150. A field further
        // down the document is therefore also lower in the layout, which gives vertical movement
        // an order to go by.
        double y = 0;
        for (EditorField* f : {&first, &second, &item, &more, &top, &bottom}) {
            geometry.place(*f, 0, y);
            y += 30;
        }
    }

    // Focuses the field before selecting in it, and returns it so that a setup can be a single
    // expression. Equal offsets make a caret; different ones select a range, with the extent as
    // the moving end, as in 1 and 2 for "b" in "ab".
    EditorField& caret(EditorField& field, std::size_t base, std::size_t extent) {
        state.focus(field);
        selectIn(field, base, extent);
        return field;
    }

    /// A span from the end of "ab" into "c😀d" after "c".
    EditorField& span() {
        // Offset 1 lies between "a" and "b", so the span covers "b", the break between the blocks
        // and "c". The caret is set first, so the span starts out from a focused field. The second
        // field is returned because it holds the focus end, and the key is pressed there.
        caret(first, 1, 1);
        state._select(first, 1, second, 1);
        return second;
    }
};

// Each modifier is a letter in the string: C for Control, S for Shift, A for Alt, M for Meta.
// Their order doesn't matter, and a letter outside these four is silently dropped, so a typing
// slip in a row would test the key without that modifier. The character stays 0 for keys that are
// not characters.
KeyEvent press(EditorKey key, const std::string& modifiers = "", KeyPhase phase = KeyPhase::down, char32_t c = 0) {
    KeyEvent event;
    event.key = key;
    event.character = c;
    event.phase = phase;
    event.control = modifiers.find('C') != std::string::npos;
    event.shift = modifiers.find('S') != std::string::npos;
    event.alt = modifiers.find('A') != std::string::npos;
    event.meta = modifiers.find('M') != std::string::npos;
    return event;
}

// The character is passed as given and is not tied to Shift: an upper-case letter without S in the
// modifiers is a legal event, and the row that cuts a span uses one to show that the case of the
// letter doesn't count.
KeyEvent letter(char32_t c, const std::string& modifiers = "", KeyPhase phase = KeyPhase::down) {
    return press(EditorKey::character, modifiers, phase, c);
}

// Writes the anchor before the focus and doesn't sort them, so the direction of a span can be
// compared too. A span drawn backwards from the second block reads "content[1]|content@1
// content[0]|content@0".
std::string spanText(const DocumentEditorState& state) {
    if (!state.span()) return "none";
    const SpanSelection& s = *state.span();
    return s.anchorField + "@" + std::to_string(s.anchorOffset) + " " + s.focusField + "@" + std::to_string(s.focusOffset);
}

// Gives the selection the field's own controller holds, which is separate from the editor's span.
// A caret after the first letter reads "1-1", and a value without a selection reads "invalid"
// where it would otherwise be dereferenced.
std::string selectionOf(const EditorField& field) {
    const auto& s = field.controller.value().selection;
    return s ? std::to_string(s->first) + "-" + std::to_string(s->second) : "invalid";
}

TEST(KeyMap, Table) {
    struct Case {
        const char* name;
        // Brings the editor into the state the row names and returns the field that receives the
        // key. For a span this is the field at the focus end.
        std::function<EditorField&(Bench&)> setup;
        KeyEvent event;
        KeyResult result;
        // Runs after the key. It gets the row's name because the helpers below are shared between
        // rows, and the line number of a failed expectation in them would not tell which row
        // failed.
        std::function<void(Bench&, const std::string&)> check;
    };
    const auto nothingSent = [](Bench& b, const std::string& name) { EXPECT_TRUE(b.harness.sent.empty()) << name; };
    // Builds a check for exactly one thing sent, whose first command has the given name. The
    // command's name is the first item of its list, and its arguments are not compared.
    const auto sentOne = [](const char* command) {
        return [command](Bench& b, const std::string& name) {
            // This must be an assertion, since the next line indexes into what was sent. It leaves
            // only this lambda, so the rows after a failure still run.
            ASSERT_EQ(b.harness.sent.size(), 1u) << name;
            EXPECT_EQ(*Node::text(Node::items(b.harness.sent[0][0])[0]), command) << name;
        };
    };
    // Compares the whole log, so a second call of the same hook or a call of another one fails the
    // row as well.
    const auto called = [](const char* what) {
        return [what](Bench& b, const std::string& name) { EXPECT_EQ(b.calls, std::vector<std::string>{what}) << name; };
    };
    const auto noCalls = [](Bench& b, const std::string& name) { EXPECT_TRUE(b.calls.empty()) << name; };
    // Leaves the history at position 1, after a single edit from "ab" to "abx". From there an undo
    // shows as 0, and a key that is passed on leaves it at 1.
    const auto typed = [](Bench& b) -> EditorField& {
        // One edit in history, to undo and redo.
        b.caret(b.first, 2, 2);
        b.first.controller.set(FieldValue::caretAt(u"abx", 3));
        b.harness.sent.clear();
        return b.first;
    };
    // A state with two things at once: the two cells are selected, and the second field has an
    // open composition. The key goes to that field, so a row can show that the composition has
    // precedence over clearing the cells.
    const auto composing = [](Bench& b) -> EditorField& {
        b.caret(b.second, 0, 0);
        b.state._select(b.top, 0, b.bottom, 0);
        // The second pair is the composing range, 0 to 1, over the "c"; the first pair keeps the
        // caret at 0. The text is left as it is, so only the composition is new.
        b.second.controller.set({b.second.controller.value().text, std::pair{std::size_t{0}, std::size_t{0}}, std::pair{std::size_t{0}, std::size_t{1}}});
        return b.second;
    };
    // Ignored means that the key goes on to the text field, handled that it stops at the editor.
    // Handled doesn't imply an effect: a held Control+Enter, a held Control+V, Tab with a span and
    // Tab in the first list item are all consumed and change nothing. Such rows therefore need
    // their check as much as their result.
    const std::vector<Case> cases = {
        {"a key-up is ignored", [](Bench& b) -> EditorField& { return b.caret(b.second, 0, 0); },
         press(EditorKey::backspace, "", KeyPhase::up), KeyResult::ignored, nothingSent},
        {"a held Backspace at a block's start merges again", [](Bench& b) -> EditorField& { return b.caret(b.second, 0, 0); },
         press(EditorKey::backspace, "", KeyPhase::repeat), KeyResult::handled, sentOne("merge-blocks")},
        {"Escape during a composition is ignored, the cells stay", composing, press(EditorKey::escape), KeyResult::ignored,
         [](Bench& b, const std::string& name) { EXPECT_TRUE(b.state.cells().has_value()) << name; }},
        {"an arrow during a composition is ignored", composing, press(EditorKey::left), KeyResult::ignored, nothingSent},
        {"Escape clears a cell selection",
         [](Bench& b) -> EditorField& {
             b.caret(b.top, 0, 0);
             // The two ends lie in different cells of one table, so this makes a cell selection
             // and not a text span.
             b.state._select(b.top, 0, b.bottom, 0);
             return b.top;
         },
         press(EditorKey::escape), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_FALSE(b.state.cells().has_value()) << name; }},
        {"Escape with nothing selected goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); },
         press(EditorKey::escape), KeyResult::ignored, nothingSent},
        {"Control+Enter in a table opens a paragraph after it", [](Bench& b) -> EditorField& { return b.caret(b.top, 1, 1); },
         press(EditorKey::enter, "C"), KeyResult::handled, sentOne("insert-block")},
        {"held down it opens none", [](Bench& b) -> EditorField& { return b.caret(b.top, 1, 1); },
         press(EditorKey::enter, "C", KeyPhase::repeat), KeyResult::handled, nothingSent},
        {"Control+Shift+Enter in a table goes on", [](Bench& b) -> EditorField& { return b.caret(b.top, 1, 1); },
         press(EditorKey::enter, "CS"), KeyResult::ignored, nothingSent},
        {"Control+Meta+Enter is no command", [](Bench& b) -> EditorField& { return b.caret(b.top, 1, 1); },
         press(EditorKey::enter, "CM"), KeyResult::ignored, nothingSent},
        {"Control+Enter outside a box goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); },
         press(EditorKey::enter, "C"), KeyResult::ignored, nothingSent},
        {"Control+Z undoes", typed, letter(U'z', "C"), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.historyAt(), 0u) << name; }},
        {"Control+Alt+Z is not undo", typed, letter(U'z', "CA"), KeyResult::ignored,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.historyAt(), 1u) << name; }},
        {"Control+Shift+Z redoes",
         [typed](Bench& b) -> EditorField& {
             EditorField& f = typed(b);
             // Undo takes the history from 1 back to 0 and leaves the edit ahead of it, so there
             // is something to redo. Without this step the position would be 1 before the key, and
             // the check would pass even if nothing had been redone.
             b.state._undo();
             return f;
         },
         letter(U'Z', "CS"), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.historyAt(), 1u) << name; }},
        {"Control+Y redoes",
         [typed](Bench& b) -> EditorField& {
             EditorField& f = typed(b);
             b.state._undo();
             return f;
         },
         letter(U'y', "C"), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.historyAt(), 1u) << name; }},
        {"Control+Shift+Y is neither",
         [typed](Bench& b) -> EditorField& {
             EditorField& f = typed(b);
             // At position 0 with an edit ahead, a redo would show as 1. That the position is
             // still 0 and the key is ignored rules out both undo and redo.
             b.state._undo();
             return f;
         },
         letter(U'y', "CS"), KeyResult::ignored,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.historyAt(), 0u) << name; }},
        {"Control+V pastes into the field", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, letter(U'v', "C"),
         KeyResult::handled, called("paste into content[0]|content")},
        {"a held Control+V pastes once", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); },
         letter(U'v', "C", KeyPhase::repeat), KeyResult::handled, noCalls},
        {"Meta+V is not paste", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, letter(U'v', "M"),
         KeyResult::ignored, noCalls},
        {"Control+Meta+V is not paste", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, letter(U'v', "CM"),
         KeyResult::ignored, noCalls},
        {"Control+Shift+V is not paste", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, letter(U'v', "CS"),
         KeyResult::ignored, noCalls},
        {"with a span Control+V pastes over it", [](Bench& b) -> EditorField& { return b.span(); }, letter(U'v', "C"),
         KeyResult::handled, called("paste over")},
        {"with a span Escape leaves the caret at the focus end", [](Bench& b) -> EditorField& { return b.span(); },
         press(EditorKey::escape), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             EXPECT_EQ(spanText(b.state), "none") << name;
             // The caret stays where the span's focus was, at offset 1 of the second field. The
             // first field doesn't go back to 1, where the span began: its selection collapses at
             // 2, the end of "ab".
             EXPECT_EQ(selectionOf(b.second), "1-1") << name;
             EXPECT_EQ(selectionOf(b.first), "2-2") << name;
         }},
        {"with a span Left collapses at the start end", [](Bench& b) -> EditorField& { return b.span(); }, press(EditorKey::left),
         KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The key was pressed in the second field, but the start of the span is in the first
             // at offset 1. The caret has to land there and the focus has to move back with it.
             EXPECT_EQ(spanText(b.state), "none") << name;
             EXPECT_EQ(selectionOf(b.first), "1-1") << name;
             EXPECT_TRUE(b.first.focused) << name;
         }},
        {"with a span Up collapses at the start end", [](Bench& b) -> EditorField& { return b.span(); }, press(EditorKey::up),
         KeyResult::handled, [](Bench& b, const std::string& name) { EXPECT_EQ(selectionOf(b.first), "1-1") << name; }},
        {"with a span Down collapses at the end end", [](Bench& b) -> EditorField& { return b.span(); }, press(EditorKey::down),
         KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The counterpart of Up: the later end is offset 1 of the second field, which is also
             // the focus end here, so the focus stays.
             EXPECT_EQ(selectionOf(b.second), "1-1") << name;
             EXPECT_TRUE(b.second.focused) << name;
         }},
        {"with a span Control+Right collapses too", [](Bench& b) -> EditorField& { return b.span(); },
         press(EditorKey::right, "C"), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_EQ(spanText(b.state), "none") << name; }},
        {"with a span Tab does nothing", [](Bench& b) -> EditorField& { return b.span(); }, press(EditorKey::tab),
         KeyResult::handled, [](Bench& b, const std::string& name) { EXPECT_NE(spanText(b.state), "none") << name; }},
        {"with a span Delete deletes it", [](Bench& b) -> EditorField& { return b.span(); }, press(EditorKey::del),
         KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // What is left on both sides, "a" and "😀d", ends up in the first block. The two
             // remain separate texts in its content and are not joined into one string.
             EXPECT_EQ(blocksOf(b.state.document(), {"content", 0, "content"}), velto(R"([ "a", "😀d" ])")) << name;
         }},
        {"with a span Control+C copies", [](Bench& b) -> EditorField& { return b.span(); }, letter(U'c', "C"),
         KeyResult::handled, called("copy")},
        {"with a span Control+X cuts", [](Bench& b) -> EditorField& { return b.span(); }, letter(U'X', "C"),
         KeyResult::handled, called("cut")},
        {"with a span Control+A selects the region", [](Bench& b) -> EditorField& { return b.span(); }, letter(U'a', "C"),
         KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The region runs from the start of the first block to the end of the last cell,
             // whose text "u" has length 1. The span thus reaches across the list and into the
             // table.
             EXPECT_EQ(spanText(b.state), "content[0]|content@0 content[3].children[1].children[0].children[0]|content@1") << name;
         }},
        {"with a span a character goes to the text field", [](Bench& b) -> EditorField& { return b.span(); }, letter(U'q'),
         KeyResult::ignored, nothingSent},
        {"inside a field Control+C copies through the editor", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 2); },
         letter(U'c', "C"), KeyResult::handled, called("copy")},
        {"inside a field Control+X cuts through the editor", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 2); },
         letter(U'x', "C"), KeyResult::handled, called("cut")},
        {"Control+Shift+C is not copy", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 2); },
         letter(U'c', "CS"), KeyResult::ignored, noCalls},
        {"inside a field Control+A selects the field's text", [](Bench& b) -> EditorField& { return b.caret(b.second, 1, 1); },
         letter(U'a', "C"), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             EXPECT_EQ(spanText(b.state), "none") << name;
             // Offsets count UTF-16 units: "c" and "d" take one each and the emoji two, so the
             // whole text ends at 4 and not at 3.
             EXPECT_EQ(selectionOf(b.second), "0-4") << name;
         }},
        {"Shift+Left at the region's first offset goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 0); },
         press(EditorKey::left, "S"), KeyResult::ignored,
         [](Bench& b, const std::string& name) { EXPECT_EQ(spanText(b.state), "none") << name; }},
        {"with a span Shift+Left at the region's start is swallowed",
         [](Bench& b) -> EditorField& {
             b.caret(b.second, 1, 1);
             // The span is drawn backwards, from the second field to offset 0 of the first. Its
             // focus is at the very start of the region, with nowhere further to go to the left.
             b.state._select(b.second, 1, b.first, 0);
             return b.first;
         },
         press(EditorKey::left, "S"), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The span is unchanged, yet the key is handled. Without a span the same key at the
             // same offset is passed on to the text field, as the row before this one shows.
             EXPECT_EQ(spanText(b.state), "content[1]|content@1 content[0]|content@0") << name;
         }},
        {"Shift+Right at a field's end starts a span", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 2); },
         press(EditorKey::right, "S"), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The anchor stays at the base of the field's own selection, 1, while the moving end
             // leaves offset 2 of "ab" for offset 0 of the next field. Before the key there was no
             // span, only a selection inside the field.
             EXPECT_EQ(spanText(b.state), "content[0]|content@1 content[1]|content@0") << name;
         }},
        {"Shift+Right inside a field without a span is the toolkit's", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 0); },
         press(EditorKey::right, "S"), KeyResult::ignored,
         [](Bench& b, const std::string& name) { EXPECT_EQ(spanText(b.state), "none") << name; }},
        {"Shift+Right over a surrogate pair moves the span's end by two", [](Bench& b) -> EditorField& { return b.span(); },
         press(EditorKey::right, "S"), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             // The focus was at 1, right before the emoji, which takes the offsets 1 and 2.
             // Stepping by one would leave it at 2, inside the surrogate pair, so it goes to 3.
             EXPECT_EQ(spanText(b.state), "content[0]|content@1 content[1]|content@3") << name;
             // The field itself shows the part of the span that lies in it, from its start up to
             // the focus.
             EXPECT_EQ(selectionOf(b.second), "0-3") << name;
         }},
        {"Shift+Down from a cell into the cell below selects cells", [](Bench& b) -> EditorField& { return b.caret(b.top, 1, 1); },
         press(EditorKey::down, "S"), KeyResult::handled,
         [](Bench& b, const std::string& name) {
             EXPECT_EQ(spanText(b.state), "none") << name;
             ASSERT_TRUE(b.state.cells().has_value()) << name;
             // The table has a single column, so the 1 can only be the second row. The path at the
             // end names the table, the fourth block of the content.
             EXPECT_EQ(*b.state.cells(), (CellSelection{0, 0, 0, 1, {"content", 3}})) << name;
         }},
        {"Tab in an item's first paragraph nests it (the first item stays)",
         [](Bench& b) -> EditorField& { return b.caret(b.item, 0, 0); }, press(EditorKey::tab), KeyResult::handled, nothingSent},
        {"Shift+Tab there leaves the list", [](Bench& b) -> EditorField& { return b.caret(b.item, 0, 0); },
         press(EditorKey::tab, "S"), KeyResult::handled, sentOne("toggle-list")},
        {"Tab in an item's second paragraph goes on", [](Bench& b) -> EditorField& { return b.caret(b.more, 0, 0); },
         press(EditorKey::tab), KeyResult::ignored, nothingSent},
        {"Tab outside a list goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 0, 0); }, press(EditorKey::tab),
         KeyResult::ignored, nothingSent},
        {"Backspace inside the text goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); },
         press(EditorKey::backspace), KeyResult::ignored, nothingSent},
        {"Backspace over a selection at 0 goes on", [](Bench& b) -> EditorField& { return b.caret(b.second, 0, 2); },
         press(EditorKey::backspace), KeyResult::ignored, nothingSent},
        {"Control+Backspace at 0 still merges", [](Bench& b) -> EditorField& { return b.caret(b.second, 0, 0); },
         press(EditorKey::backspace, "C"), KeyResult::handled, sentOne("merge-blocks")},
        {"Delete at the end merges the next block", [](Bench& b) -> EditorField& { return b.caret(b.first, 2, 2); },
         press(EditorKey::del), KeyResult::handled, sentOne("merge-blocks")},
        {"Delete before the end goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, press(EditorKey::del),
         KeyResult::ignored, nothingSent},
        {"Left inside a field goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, press(EditorKey::left),
         KeyResult::ignored, nothingSent},
        {"Right at a field's end moves into the next", [](Bench& b) -> EditorField& { return b.caret(b.first, 2, 2); },
         press(EditorKey::right), KeyResult::handled,
         [](Bench& b, const std::string& name) { EXPECT_EQ(b.state.pendingCaret(), (CaretRecord{0, 0, b.second.id})) << name; }},
        {"Alt+Right at a field's end goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 2, 2); },
         press(EditorKey::right, "A"), KeyResult::ignored, nothingSent},
        {"Home goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, press(EditorKey::other),
         KeyResult::ignored, nothingSent},
        {"a character goes on", [](Bench& b) -> EditorField& { return b.caret(b.first, 1, 1); }, letter(U'q'),
         KeyResult::ignored, nothingSent},
        {"an invalid selection lets Backspace go on",
         [](Bench& b) -> EditorField& {
             b.state.focus(b.second);
             // The text stays and the selection is taken away. With a caret at 0 in this field
             // Backspace would merge the blocks; with no offset to judge by, the key has to go on.
             b.second.controller.set({b.second.controller.value().text, std::nullopt, std::nullopt});
             return b.second;
         },
         press(EditorKey::backspace), KeyResult::ignored, nothingSent},
    };
    for (const Case& c : cases) {
        // Each row gets its own editor, so the history, selection and log of one can't leak into
        // the next and the rows may be reordered freely.
        Bench bench;
        EditorField& field = c.setup(bench);
        EXPECT_EQ(bench.state._key(field, c.event), c.result) << c.name;
        c.check(bench, c.name);
    }
}

// With the same selection, "ab" from 0 to 2, the table expects these two keys to be handled. Only
// the hooks differ here, so it is their absence that sends the keys on to the text field.
TEST(KeyMap, WithoutAClipboardCopyAndCutAreTheTextFields) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "ab" ] })")));
    // The editor fills the hooks with its own clipboard; an owner may empty them.
    state.clipboard = {};
    EditorField& field = state.field({"content", 0}, "content");
    state.focus(field);
    selectIn(field, 0, 2);
    EXPECT_EQ(state._key(field, letter(U'c', "C")), KeyResult::ignored);
    EXPECT_EQ(state._key(field, letter(U'x', "C")), KeyResult::ignored);
}

// A field can be asked for at a path where the document has no block, and is then marked as
// missing. A key pressed in it must neither fail nor send a command.
TEST(KeyMap, AFieldWhoseBlockIsGoneLetsKeysGoOn) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note("content [ ]")));
    EditorField& field = state.field({"content", 0}, "content");
    // Makes sure that the field really has no block. If it had one, the expectations below would
    // be about an ordinary field and prove nothing.
    ASSERT_TRUE(field.model.missing);
    state.focus(field);
    KeyEvent backspace;
    backspace.key = EditorKey::backspace;
    EXPECT_EQ(state._key(field, backspace), KeyResult::ignored);
    EXPECT_TRUE(harness.sent.empty());
}

// Tests the predicate by itself, without an editor. Control has to be the only modifier, and v
// counts in either case.
TEST(KeyMap, ThePasteShortcut) {
    struct Case {
        char32_t key;
        const char* modifiers;
        bool paste;
    };
    const std::vector<Case> cases = {{U'v', "C", true},  {U'V', "C", true},   {U'v', "CS", false}, {U'v', "CA", false},
                                     {U'v', "CM", false}, {U'v', "M", false}, {U'v', "", false},   {U'c', "C", false}};
    for (const Case& c : cases) {
        // The cast is for the failure message only: a char32_t would not print as a letter, and
        // the keys in these rows are all ASCII.
        EXPECT_EQ(DocumentEditorState::_isPasteShortcut(letter(c.key, c.modifiers)), c.paste)
            << static_cast<char>(c.key) << " " << c.modifiers;
    }
}

}  // namespace
}  // namespace present::testing
