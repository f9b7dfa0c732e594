// Notes the editor makes, checked under the prose lect: every document the editor hands to its
// owner while typing into an empty note, making lists, headings, code and quotations, a table
// and a link has no findings in the canonical spelling the owner stores (the note merge refuses
// any that do).

#include <functional>

#include <gtest/gtest.h>

#include "editor_harness.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/editor/block_tools.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Inserts at the caret of the field's current value, as typing does.
void insertAtCaret(EditorField& field, std::u16string_view text) {
    // The insertion point is the extent of the selection, or the end of the text when there is
    // none; a selected range is not replaced. With the caret at 3 in "one", inserting a line break
    // and "two" leaves the caret at 7.
    const FieldValue& value = field.controller.value();
    const std::size_t at = value.selection ? value.selection->second : value.text.size();
    std::u16string next = value.text;
    next.insert(at, text);
    typeInto(field, next, at + text.size());
}

// The field the last change put the caret in, with that caret.
EditorField& follow(DocumentEditorState& state) {
    // Needs a change that left a pending caret, since it is read without a check. Its field is an
    // address and a key joined by a bar: "content[0]|name" gives the path to block 0 and the key
    // name. Edits that wrap or convert a block move its text to another path or key, so the field
    // used before no longer fits.
    const CaretRecord caret = *state.pendingCaret();
    EditorField& field = state.field(pathOfAddress(caret.field.substr(0, caret.field.find('|'))),
                                     caret.field.substr(caret.field.find('|') + 1));
    state.focus(field);
    field.controller.set({field.controller.value().text, std::pair{caret.base, caret.extent}, std::nullopt});
    return field;
}

Value cell() {
    return Node::map({{"block", symbol("table-cell")},
                      {"children", Node::seq({Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({pn::text("")})}})})}});
}

// For the key children just the kind is compared and the text is ignored, since a list or
// quotation has its text in the blocks below it.
struct Shown {
    Path path;
    std::string key;
    std::string kind;
    std::u16string text;
};

struct Scenario {
    const char* name;
    std::string blocks;
    std::function<void(DocumentEditorState&)> edits;
    std::vector<Shown> after;  // fields of the final document
};

// Each scenario runs on an editor of its own. Its final fields are compared first, then every
// document reported on the way is checked and not just the last, since the owner receives the
// intermediate ones too.
TEST(EditorMadeNotes, HaveNoFindingsUnderTheProseLect) {
    const Path first{"content", 0};
    const std::vector<Scenario> scenarios = {
        {"typing into an empty note", "",
         [&](DocumentEditorState& state) {
             // The note starts without blocks, yet a field at content[0] can be had and typed
             // into; the line break in the last insertion puts the rest in a second paragraph.
             EditorField& field = state.field(first, "content");
             caretInto(state, field, 0);
             insertAtCaret(field, u"Hello");
             insertAtCaret(field, u" world");
             insertAtCaret(field, u"\nSecond line");
         },
         {{first, "content", "paragraph", u"Hello world"}, {{"content", 1}, "content", "paragraph", u"Second line"}}},
        {"a numbered list grown by Enter", R"({ block :paragraph, content [ "one" ] })",
         [&](DocumentEditorState& state) {
             EditorField& field = state.field(first, "content");
             caretInto(state, field, 3);
             BlockTools(state)._list(true);
             // The paragraph now sits in a list item, at content[0].children[0].children[0], so
             // typing goes on in the field the caret moved to. The line break there makes a second
             // item, not a second paragraph in the first.
             EditorField& item = follow(state);
             insertAtCaret(item, u"\ntwo");
             EditorField& next = follow(state);
             insertAtCaret(next, u"!");
             BlockTools(state)._list(false);
         },
         {{first, "children", "list", u""},
          {{"content", 0, "children", 0, "children", 0}, "content", "paragraph", u"one"},
          {{"content", 0, "children", 1, "children", 0}, "content", "paragraph", u"two!"}}},
        {"a heading, code and a quotation", R"({ block :paragraph, content [ "Title" ] }, { block :paragraph, content [ "x = 1" ] })",
         [&](DocumentEditorState& state) {
             caretInto(state, state.field(first, "content"), 0);
             BlockTools(state)._heading(1);
             insertAtCaret(follow(state), u"The ");
             // The heading takes the paragraph after it as its child.
             const Path child{"content", 0, "children", 0};
             caretInto(state, state.field(child, "content"), 0);
             BlockTools(state)._code();
             // In code the line break stays part of the text and splits nothing, so turning the
             // block back gives one paragraph of two lines, which the quotation then wraps one
             // level deeper.
             insertAtCaret(follow(state), u"y = 2\n");
             caretInto(state, state.field(child, "lines"), 0);
             BlockTools(state)._code();
             follow(state);
             BlockTools(state)._quotation();
             insertAtCaret(follow(state), u"Said: ");
         },
         {{first, "name", "section", u"The Title"},
          {{"content", 0, "children", 0}, "children", "quotation", u""},
          {{"content", 0, "children", 0, "children", 0}, "content", "paragraph", u"Said: y = 2\nx = 1"}}},
        {"a table typed into", R"({ block :paragraph, content [ "Above" ] })",
         [&](DocumentEditorState& state) {
             caretInto(state, state.field(first, "content"), 5);
             const Value row = Node::map({{"block", symbol("table-row")}, {"children", Node::seq({cell(), cell()})}});
             const Value table =
                 Node::map({{"block", symbol("table")}, {"name", Node::seq({pn::text("")})}, {"children", Node::seq({row, row})}});
             const Path cellPath{"content", 1, "children", 0, "children", 0, "children", 0};
             // The focus names where the caret goes afterwards, the paragraph of the first cell,
             // and the call to follow relies on it.
             state._run({command("insert-block", {{"at", BlockTools::positionOf({"content", 1})}, {"block", table}})},
                        DocumentEditorState::Focus{cellPath, "content", 0});
             insertAtCaret(follow(state), u"cell");
             // Given the position of the table, this adds a third row, so the expected fields can
             // look up a second cell under children[2].
             state._run({command("insert-table-row", {{"at", BlockTools::positionOf({"content", 1})}})});
             EditorField& name = state.field({"content", 1}, "name");
             caretInto(state, name, 0);
             insertAtCaret(name, u"Prices");
         },
         {{{"content", 1}, "name", "table", u"Prices"},
          {{"content", 1, "children", 0, "children", 0, "children", 0}, "content", "paragraph", u"cell"},
          {{"content", 1, "children", 2, "children", 1, "children", 0}, "content", "paragraph", u""}}},
        {"a link typed into", R"({ block :paragraph, content [ "see the site" ] })",
         [&](DocumentEditorState& state) {
             EditorField& field = state.field(first, "content");
             caretInto(state, field, 0);
             // Offsets 4 to 12 of run 0 cover "the site". The caret of the field counts across
             // runs, so 6 is two characters into the link and the x gives "thxe". The path of the
             // block does not change, so the same field stays in use.
             state._run({command("set-link", {{"from", DocumentPosition{first, "content", 0, 4}.node()},
                                             {"to", DocumentPosition{first, "content", 0, 12}.node()},
                                             {"destination", pn::text("https://example.org")}})});
             field.controller.set({field.controller.value().text, std::pair{std::size_t{6}, std::size_t{6}}, std::nullopt});
             insertAtCaret(field, u"x");
             field.controller.set({field.controller.value().text, std::pair{std::size_t{0}, std::size_t{0}}, std::nullopt});
             insertAtCaret(field, u"Please ");
         },
         {{first, "content", "paragraph", u"Please see thxe site"}}},
    };
    for (const Scenario& s : scenarios) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(notesOf(s.blocks)));
        s.edits(state);
        // Tells of the last edit alone; the final fields below show whether the earlier ones took
        // effect.
        EXPECT_EQ(refusalText(state), "") << s.name;
        for (const Shown& shown : s.after) {
            const FieldModel model = FieldModel::of(state.document(), shown.path, shown.key);
            EXPECT_EQ(model.kind, shown.kind) << s.name << " " << addressOfPath(shown.path);
            if (shown.key != "children") {
                EXPECT_EQ(model.text, shown.text) << s.name << " " << addressOfPath(shown.path);
            }
        }
        // With nothing reported the loop below would pass without checking anything.
        ASSERT_FALSE(harness.reported.empty()) << s.name;
        for (const Value& reported : harness.reported) {
            const Value document = canonicalSpelling(reported);
            const Checked checked = checkRichDocument(document, rootOf(document), proseLect());
            // The message is evaluated on failure alone, so the first finding is not read when the
            // list is empty.
            EXPECT_TRUE(checked.conforms()) << s.name << ": " << checked.findings[0].text();
        }
    }
}

}  // namespace
}  // namespace present::testing
