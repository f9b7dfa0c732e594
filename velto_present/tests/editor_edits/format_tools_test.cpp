// The format tool over one field and over a span, the note tool and the link row: the commands
// sent, compared as trees, and what the real edit program makes of them.

#include <gtest/gtest.h>

#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Path of the one paragraph in the single-paragraph documents below. Cases reach its text by
// pairing this path with the field name "content", and its runs by appending a further "content"
// step.
const Path kFirst{"content", 0};

// The weight as an integer node, the same kind of value the table cases get by parsing "700".
Value weight() { return pn::integer("700"); }

// Each case wraps its runs in one paragraph, selects a range, presses the format tool once, then
// checks three things in turn: the batch sent, the absence of a refusal, and the runs left in the
// document. The batch is recorded even when the edit program refuses it, so the refusal needs its
// own check.
TEST(FormatTool, OneField) {
    struct Case {
        const char* name;
        const char* runs;
        // Offsets into the field's whole text, which runs on through links. The start may lie
        // behind the end, as when a selection is dragged backwards.
        std::size_t start;
        std::size_t end;
        const char* property;
        const char* value;
        const char* sent;     // the one batch, or "" for none
        const char* content;  // the paragraph's runs after
    };
    // The tool clears only when all selected text already has the value, otherwise it sets. With
    // "ab" plain and "cd" bold, 0 to 4 is mixed, so both become bold and stay two separate runs.
    // The backward selection 4 to 1 is sent as 1 to 4. In the bold link the field reads "abcd", so
    // 2 to 3 is "c", which is 1 to 2 counted inside the link.
    const std::vector<Case> cases = {
        {"a collapsed caret does nothing", R"("abc")", 1, 1, "weight", "700", "", R"([ "abc" ])"},
        {"a partly bold word becomes bold", R"("ab", { kind :text, text "cd", format { weight 700 } }, "ef")", 0, 4,
         "weight", "700",
         R"([ [ "set-format", { from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 4 ], properties { weight 700 } } ] ])",
         R"([ { kind :text, text "ab", format { weight 700 } }, { kind :text, text "cd", format { weight 700 } }, "ef" ])"},
        {"a bold word loses its weight", R"({ kind :text, text "abcd", format { weight 700 } }, "ef")", 4, 1, "weight",
         "700",
         R"([ [ "clear-format", { from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 0 ], "content", 0, 4 ], properties [ "weight" ] } ] ])",
         R"([ { kind :text, text "a", format { weight 700 } }, "bcd", "ef" ])"},
        {"emphasis sets the italic slant", R"("abc")", 1, 3, "slant", ":italic",
         R"([ [ "set-format", { from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 0 ], "content", 0, 3 ], properties { slant :italic } } ] ])",
         R"([ "a", { kind :text, text "bc", format { slant :italic } } ])"},
        {"inside a bold link the link's format decides",
         R"("a", { kind :link, to "https://example.org", format { weight 700 }, content [ "bcd" ] })", 2, 3, "weight", "700",
         R"([ [ "clear-format", { from [ [ "content", 0, "content", 1 ], "content", 0, 1 ], to [ [ "content", 0, "content", 1 ], "content", 0, 2 ], properties [ "weight" ] } ] ])",
         nullptr},
        {"a selection over a link's edge formats at block level",
         R"("a", { kind :link, to "https://example.org", content [ "bcd" ] })", 0, 2, "family", ":mono",
         R"([ [ "set-format", { from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 1 ], properties { family :mono } } ] ])",
         nullptr},
    };
    // A failed ASSERT leaves the whole test, so later cases are not run; the case name in the
    // message tells which one stopped it.
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(std::string("{ block :paragraph, content [ ") + c.runs + " ] }")));
        EditorField& field = state.field(kFirst, "content");
        state.focus(field);
        selectIn(field, c.start, c.end);
        state._format(c.property, edit_testing::valueOf(c.value));
        // An empty expectation means that no batch may be sent at all, so it is not parsed as
        // Velto text.
        if (std::string(c.sent).empty()) {
            EXPECT_TRUE(harness.sent.empty()) << c.name;
        } else {
            // Comparing the whole list also pins the number of batches: one press must send
            // exactly one.
            ASSERT_EQ(harness.batches(), std::vector<std::string>{velto(c.sent)}) << c.name;
        }
        EXPECT_EQ(refusalOf(state), "") << c.name;
        // Cases with a null content check only the command, not the tree that results.
        if (c.content) {
            EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}), velto(c.content)) << c.name;
        }
    }
}

// Asks the predicate behind the set-or-clear choice directly on a field model, without an editor
// or any commands.
TEST(FormatTool, WhatCountsAsFormatted) {
    struct Case {
        const char* name;
        const char* runs;
        std::size_t start;
        std::size_t end;
        const char* property;
        const char* value;
        bool formatted;
    };
    // Field text "abcd": 0 to 2 is plain, 2 to 4 is bold.
    const char* bold = R"("ab", { kind :text, text "cd", format { weight 700 } })";
    // Field text "abcd" again: "a" stands before the link, "bc" takes its weight from the link,
    // and "d" names weight 400 of its own inside a link of weight 700.
    const char* link = R"("a", { kind :link, to "https://example.org", format { weight 700 },
                           content [ "bc", { kind :text, text "d", format { weight 400 } } ] })";
    // A range counts as formatted when it holds some text and all of that text has the value. A
    // break takes one offset but has no say: 2 to 3 over the break alone is false, while 2 to 5
    // over the break and bold "cd" is true. Values compare by kind too, so the text "italic" does
    // not match the symbol :italic.
    const std::vector<Case> cases = {
        {"all of it bold", bold, 2, 4, "weight", "700", true},
        {"part of it plain", bold, 1, 4, "weight", "700", false},
        {"an empty range at the bold text's start", bold, 2, 2, "weight", "700", false},
        {"another weight", bold, 2, 4, "weight", "400", false},
        {"only an object", R"("ab", { kind :break }, "cd")", 2, 3, "weight", "700", false},
        {"an object beside bold text", R"("ab", { kind :break }, { kind :text, text "cd", format { weight 700 } })", 2, 5,
         "weight", "700", true},
        {"the link's format counts for its text", link, 1, 3, "weight", "700", true},
        {"a child's own other weight gives way to the link's", link, 3, 4, "weight", "700", true},
        {"a symbol is not a text", R"({ kind :text, text "ab", format { slant :italic } })", 0, 2, "slant", "\"italic\"", false},
        {"the symbol itself", R"({ kind :text, text "ab", format { slant :italic } })", 0, 2, "slant", ":italic", true},
    };
    for (const Case& c : cases) {
        const FieldModel model = FieldModel::of(doc(std::string("{ block :paragraph, content [ ") + c.runs + " ] }"), kFirst, "content");
        EXPECT_EQ(DocumentEditorState::_formatted(model, c.start, c.end, c.property, edit_testing::valueOf(c.value)), c.formatted)
            << c.name;
    }
}

// Checks how a pair of field offsets becomes document positions: relative to the link when both
// ends lie in the same link, relative to the block otherwise, and counted in code points.
TEST(FormatTool, RangesInsideALinkOrAtBlockLevel) {
    struct Case {
        const char* name;
        const char* runs;
        std::size_t start;
        std::size_t end;
        DocumentPosition from;
        DocumentPosition to;
    };
    // Field text "abcde" with the link over 1 to 4. Offset 2 is therefore 1 inside the link, and
    // the range 1 to 4 becomes 0 to 3 there.
    const char* link = R"("a", { kind :link, to "https://example.org", content [ "bcd" ] }, "e")";
    const Path inLink{"content", 0, "content", 1};
    // In the range 0 to 2 the end falls inside the link but the start does not, so block positions
    // are used and the end comes out as 1, the point between "a" and the link. In the last case
    // the emoji takes two code units but one code point, so units 2 to 3 become 1 to 2.
    const std::vector<Case> cases = {
        {"inside one link", link, 2, 3, {inLink, "content", 0, 1}, {inLink, "content", 0, 2}},
        {"the whole link's text", link, 1, 4, {inLink, "content", 0, 0}, {inLink, "content", 0, 3}},
        {"over the link's start", link, 0, 2, {kFirst, "content", 0, 0}, {kFirst, "content", 0, 1}},
        {"plain text", R"("abc")", 1, 2, {kFirst, "content", 0, 1}, {kFirst, "content", 0, 2}},
        {"code points, not units", R"("😀b")", 2, 3, {kFirst, "content", 0, 1}, {kFirst, "content", 0, 2}},
    };
    for (const Case& c : cases) {
        const FieldModel model = FieldModel::of(doc(std::string("{ block :paragraph, content [ ") + c.runs + " ] }"), kFirst, "content");
        const auto [from, to] = DocumentEditorState::_range(model, c.start, c.end);
        EXPECT_EQ(from, c.from) << c.name << ": " << from.toString();
        EXPECT_EQ(to, c.to) << c.name << ": " << to.toString();
    }
}

// The range 1 to 5 covers "bcde", of which only "cd" starts out bold. The first press must
// therefore set the weight on all of it, and the second, finding it all bold, must clear it.
TEST(FormatTool, PressedTwiceTheFormatGoesAgain) {
    EditorHarness harness;
    const Value start = doc(R"({ block :paragraph, content [ "ab", { kind :text, text "cd", format { weight 700 } }, "ef" ] })");
    DocumentEditorState state(harness.config(start));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    selectIn(field, 1, 5);
    state._format("weight", weight());
    EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}), velto(R"([ "a",
        { kind :text, text "b", format { weight 700 } }, { kind :text, text "cd", format { weight 700 } },
        { kind :text, text "e", format { weight 700 } }, "f" ])"));
    // Selected afresh so that the second press does not depend on the selection the first edit
    // leaves behind.
    selectIn(field, 1, 5);
    state._format("weight", weight());
    // The weight is gone, also from "cd", which had it at the start, but the splits made by the
    // first press remain: the runs are not joined again.
    EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}), velto(R"([ "a", "b", "cd", "e", "f" ])"));
    // Two presses leave three entries, so each press may add just one step to the history.
    EXPECT_EQ(state.history().size(), 3u);
}

// Three paragraphs with a code block among them; "gam" carries its own format.
Value spanned(const std::string& format, const std::string& gam = "{ weight 400 }") {
    // The formats are pasted in as Velto text, so callers pass a whole map such as "{ slant
    // :italic }". The blocks are numbered 0 "alpha", 1 the code, 2 "beta" and 3 "gamma", the last
    // made of the two runs "gam" and "ma".
    return doc(R"({ block :paragraph, content [ { kind :text, text "alpha", format )" + format + R"( } ] },
        { block :code, lines [ "x = 1" ] },
        { block :paragraph, content [ { kind :text, text "beta", format )" + format + R"( } ] },
        { block :paragraph, content [ { kind :text, text "gam", format )" + gam + R"( }, { kind :text, text "ma", format )" +
               format + R"( } ] })");
}

// An editor over the four blocks of such a document, with a field open for each. The harness must
// be declared before the state: the state's callbacks hold a pointer to it, so it has to be built
// first and destroyed last. For the same reason an instance must stay where it was built.
struct SpanEditor {
    EditorHarness harness;
    DocumentEditorState state;
    // Indexed by block number and pointing at fields that belong to the state, so not to be used
    // once the state is gone.
    std::vector<EditorField*> fields;

    explicit SpanEditor(const Value& document) : state(harness.config(document)) {
        // Without this the work that selects the span again would not reach the harness's queue,
        // and frame() could not run it.
        harness.attach(state);
        // The code block's text is in its "lines", not in "content".
        fields = {&state.field({"content", 0}, "content"), &state.field({"content", 1}, "lines"),
                  &state.field({"content", 2}, "content"), &state.field({"content", 3}, "content")};
        state.focus(*fields[0]);
    }
};

// The set-or-clear choice is made once for the whole span, so all its commands carry the same
// name. The span is dropped by the edit and comes back only with the work run after the frame.
TEST(FormatTool, ASpanFormatsEachFieldButCodeAndIsSelectedAgain) {
    struct Case {
        const char* name;
        std::string gam;
        const char* command;
    };
    // In the first case the "gam" run has a weight but no slant, and that one run is enough to
    // turn the whole press into setting.
    const std::vector<Case> cases = {
        {"one piece not italic: every piece is set", "{ weight 400 }", "set-format"},
        {"every piece italic: every piece is cleared", "{ slant :italic }", "clear-format"},
    };
    for (const Case& c : cases) {
        SpanEditor editor(spanned("{ slant :italic }", c.gam));
        DocumentEditorState& state = editor.state;
        // From offset 2 of "alpha" to offset 4 of "gamma", so the last field's selected part takes
        // in "gam" and the "m" after it.
        state._select(*editor.fields[0], 2, *editor.fields[3], 4);
        ASSERT_TRUE(state.span().has_value()) << c.name;
        // A copy, because formatting empties the state's own span before the comparison at the
        // end.
        const SpanSelection selected = *state.span();
        state._format("slant", symbol("italic"));
        ASSERT_EQ(editor.harness.sent.size(), 1u) << c.name;
        const auto& batch = editor.harness.sent[0];
        // Four fields are spanned but three commands are sent, all in one batch: the code block
        // gets none.
        ASSERT_EQ(batch.size(), 3u) << c.name;
        const std::vector<Path> paths{{"content", 0}, {"content", 2}, {"content", 3}};
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // A command is a sequence of its name and then a map of its arguments.
            EXPECT_EQ(*Node::text(Node::items(batch[i])[0]), c.command) << c.name;
            const auto from = DocumentPosition::of(Node::member(Node::items(batch[i])[1], "from"));
            ASSERT_TRUE(from.has_value());
            EXPECT_TRUE(samePath(from->path, paths[i])) << c.name << " " << i;
        }
        EXPECT_EQ(refusalOf(state), "") << c.name;
        EXPECT_FALSE(state.span().has_value()) << c.name;
        // Stands for the next frame: runs the queued work, which puts the selection back.
        frame(state, editor.harness);
        ASSERT_TRUE(state.span().has_value()) << c.name;
        EXPECT_EQ(*state.span(), selected) << c.name;
    }
}

// Fixes the exact ranges: the first field from the selection's start to its end (2 to 5 of
// "alpha"), the middle field whole (0 to 4 of "beta"), the last from 0 to the selection's end.
TEST(FormatTool, SpanCommandsAsTrees) {
    SpanEditor editor(spanned("{ weight 700 }", "{ weight 700 }"));
    DocumentEditorState& state = editor.state;
    state._select(*editor.fields[0], 2, *editor.fields[3], 4);
    state._format("slant", symbol("italic"));
    ASSERT_EQ(editor.harness.batches(), std::vector<std::string>{velto(R"([
        [ "set-format", { from [ [ "content", 0 ], "content", 0, 2 ], to [ [ "content", 0 ], "content", 0, 5 ], properties { slant :italic } } ],
        [ "set-format", { from [ [ "content", 2 ], "content", 0, 0 ], to [ [ "content", 2 ], "content", 0, 4 ], properties { slant :italic } } ],
        [ "set-format", { from [ [ "content", 3 ], "content", 0, 0 ], to [ [ "content", 3 ], "content", 0, 4 ], properties { slant :italic } } ] ])")});
    EXPECT_EQ(blocksOf(state.document(), {"content", 1}), velto(R"({ block :code, lines [ "x = 1" ] })"));
    // Setting one property leaves the others alone: the weight stays beside the new slant.
    EXPECT_EQ(blocksOf(state.document(), {"content", 2, "content"}),
              velto(R"([ { kind :text, text "beta", format { weight 700, slant :italic } } ])"));
}

// A refusal must not cost the user the selection: the span returns after the frame just as it does
// when the edit succeeds.
TEST(FormatTool, ARefusedSpanIsSelectedAgainWithTheRefusal) {
    SpanEditor editor(spanned("{ weight 700 }"));
    DocumentEditorState& state = editor.state;
    state._select(*editor.fields[0], 2, *editor.fields[3], 4);
    const SpanSelection selected = *state.span();
    // A size the prose lect does not offer.
    state._format("size", edit_testing::valueOf("pt 99"));
    // Requires only that some refusal is shown; its rule and wording are left open.
    EXPECT_NE(refusalOf(state), "");
    frame(state, editor.harness);
    ASSERT_TRUE(state.span().has_value());
    EXPECT_EQ(*state.span(), selected);
}

// Inserts three notes at the same place. Each gets the first name not yet taken ("note", then
// "note-1", then "note-2") and opens with an empty paragraph that the caret is to enter.
TEST(NoteTool, TakesTheNextFreeNameAndTheCaret) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "abc" ] })")));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    const std::vector<std::string> names{"note", "note-1", "note-2"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Back behind "abc" in each round, so all three commands name the same position, offset 3.
        selectIn(field, 3, 3);
        state._note();
        ASSERT_EQ(refusalOf(state), "") << names[i];
        ASSERT_EQ(harness.sent.size(), i + 1);
        EXPECT_EQ(shownAll(harness.sent[i]),
                  velto(R"([ [ "insert-note", { at [ [ "content", 0 ], "content", 0, 3 ], name ")" + names[i] + R"(" } ] ])"));
        const Path first{std::string("notes"), names[i], std::string("children"), std::int64_t{0}};
        EXPECT_EQ(blocksOf(state.document(), first), velto(R"({ block :paragraph, content [ "" ] })"));
        // No frame is run here, so the caret is still waiting: collapsed at offset 0 in the new
        // note's first paragraph.
        EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, DocumentEditorState::_idOf(first, "content")}));
    }
}

TEST(LinkTool, TheRowOpensOnASelectionOnly) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "abcdef" ] })")));
    harness.attach(state);
    int focused = 0;
    state.focusLinkRow = [&focused] { ++focused; };
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    selectIn(field, 2, 2);
    state._startLink();
    EXPECT_FALSE(state.pendingLink().has_value());
    // Selected backwards on purpose: the pending link must still store 1 as its start and 4 as its
    // end.
    selectIn(field, 4, 1);
    state._startLink();
    ASSERT_TRUE(state.pendingLink().has_value());
    EXPECT_EQ(state.pendingLink()->field, field.id);
    EXPECT_EQ(state.pendingLink()->start, 1u);
    EXPECT_EQ(state.pendingLink()->end, 4u);
    EXPECT_EQ(state.linkRow.value().text, u"https://");
    EXPECT_EQ(state.linkRow.value().selection, (std::pair{std::size_t{8}, std::size_t{8}}));
    // Still zero: the request for focus is only queued until frame() runs it.
    EXPECT_EQ(focused, 0);
    frame(state, harness);
    EXPECT_EQ(focused, 1);
}

TEST(LinkTool, Finishing) {
    struct Case {
        const char* name;
        std::u16string typed;
        bool apply;
        const char* destination;  // none: nothing is sent
    };
    const std::vector<Case> cases = {
        {"left as it opened", u"https://", true, "https://"},
        {"trimmed", u"  https://example.org\u00A0\t", true, "https://example.org"},
        {"blank", u" \t ", true, nullptr},
        {"empty", u"", true, nullptr},
        {"cancelled", u"https://example.org", false, nullptr},
    };
    for (const Case& c : cases) {
        EditorHarness harness;
        DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "abcdef" ] })")));
        EditorField& field = state.field(kFirst, "content");
        state.focus(field);
        selectIn(field, 1, 4);
        state._startLink();
        // Must follow the start of the link, which fills the row with its own text.
        state.linkRow.set(FieldValue::caretAt(c.typed, c.typed.size()));
        state._finishLink(c.apply);
        // Holds for all cases: applied, blank or cancelled, finishing closes the row.
        EXPECT_FALSE(state.pendingLink().has_value()) << c.name;
        if (!c.destination) {
            EXPECT_TRUE(harness.sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(harness.batches(), std::vector<std::string>{velto(std::string(R"([ [ "set-link", {
            from [ [ "content", 0 ], "content", 0, 1 ], to [ [ "content", 0 ], "content", 0, 4 ], destination ")") +
                                                                      c.destination + R"(" } ] ])")})
            << c.name;
        // The range 1 to 4 cuts "abcdef" into "a", the link around "bcd", and "ef".
        EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}),
                  velto(std::string(R"([ "a", { kind :link, to ")") + c.destination + R"(", content [ "bcd" ] }, "ef" ])"))
            << c.name;
    }
}

// The pending link keeps offsets, which go stale when the field's text changes. Finishing must
// then drop the link without sending anything.
TEST(LinkTool, ALinkIsSetOnlyOverTheTextItWasStartedOn) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "abcdef" ] })")));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    selectIn(field, 1, 4);
    state._startLink();
    // Typed at the front meanwhile: the offsets would name "abc".
    field.controller.set(FieldValue::caretAt(u"xabcdef", 1));
    // The rest proves nothing unless the typing has reached the model, hence an ASSERT.
    ASSERT_EQ(field.model.text, u"xabcdef");
    // Counted after the typing, which may send a batch of its own; only what finishing adds
    // matters.
    const std::size_t sent = harness.sent.size();
    state.linkRow.set(FieldValue::caretAt(u"https://example.org", 19));
    state._finishLink(true);
    EXPECT_EQ(harness.sent.size(), sent);
    EXPECT_FALSE(state.pendingLink().has_value());
    EXPECT_EQ(blocksOf(state.document(), {"content", 0, "content"}), velto(R"([ "xabcdef" ])"));
}

// Finishing a link after the editor's state is disposed must neither fail nor send a command.
TEST(LinkTool, AFieldGoneMeanwhileChangesNothing) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(doc(R"({ block :paragraph, content [ "abcdef" ] })")));
    EditorField& field = state.field(kFirst, "content");
    state.focus(field);
    selectIn(field, 1, 4);
    state._startLink();
    // From here on the test leaves the field reference alone and touches only the state and its
    // link row.
    state.dispose();
    state.linkRow.set(FieldValue::caretAt(u"https://example.org", 19));
    state._finishLink(true);
    EXPECT_TRUE(harness.sent.empty());
}

}  // namespace
}  // namespace present::testing
