// The block tools applied by the real edit program: lists and their numbering, headings and
// body text, code blocks and quotations, with the caret each leaves; and their lookups.

#include <functional>

#include <gtest/gtest.h>

#include "editor_harness.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Runs the block tools on small documents and compares the whole resulting document, the history,
// the refusal and the caret left pending. The first tests are tables of ToolCase rows played by
// runCase: the tool gets a caret in one field, acts through DocumentEditorState, and the state is
// compared with the expected text. Later tests cover calls that do nothing or are refused, then
// call the static helpers directly on parsed documents, without an editor state. The last one
// reaches the code conversion by typing a line break rather than through a tool. This constant is
// the numbering entry that a newly declared scheme must produce.
const char* kDecimal = R"(numbering { ordered { doc "an ordered list", style :decimal } })";

// One run of a tool: the document before, the field and offset the caret stands at, and what must
// be left. The path names the block and the key names the field on it, such as content, name or
// lines.
struct ToolCase {
    const char* name;
    std::string before;  // root entries
    Path path;
    std::string key;
    std::size_t caret;
    std::function<void(BlockTools&)> tool;
    std::string after;  // root entries, "" when the document stays as it was
    std::optional<CaretRecord> pending;
};

std::string id(const Path& path, const std::string& key) { return DocumentEditorState::_idOf(path, key); }

// Plays one case on a fresh state. The caret is set before the tool runs because the tools act on
// the current field.
void runCase(const ToolCase& c) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(note(c.before)));
    EditorField& field = state.field(c.path, c.key);
    caretInto(state, field, c.caret);
    BlockTools tools(state);
    c.tool(tools);
    // Checked first, so that a refused command shows its reason rather than just a document that
    // differs.
    EXPECT_EQ(refusalText(state), "") << c.name;
    // A case that expects no change is compared with its own starting document.
    const Value expected = c.after.empty() ? expectedNote(c.before) : expectedNote(c.after);
    EXPECT_EQ(show(state.document()), show(expected)) << c.name;
    // The history starts with one entry, and a tool adds one more at most. Declaring a numbering
    // scheme and making the list therefore count as a single step.
    EXPECT_EQ(state.history().size(), c.after.empty() ? 1u : 2u) << c.name;
    EXPECT_EQ(state.pendingCaret(), c.pending) << c.name;
}

TEST(BlockTools, Lists) {
    const Path first{"content", 0};
    // Where the paragraph stands once it is wrapped: the list, its first item, that item's first
    // child.
    const Path inList{"content", 0, "children", 0, "children", 0};
    const auto numbered = [](BlockTools& t) { t._list(true); };
    const auto bulleted = [](BlockTools& t) { t._list(false); };
    // Asking for the kind of list the caret is already in takes the item out, and asking for the
    // other kind changes the numbering in place. The caret keeps its offset in the text through
    // these changes. Taking out the first of two items puts it after the remaining list, so "ab"
    // ends up at content[1], behind "cd".
    const std::vector<ToolCase> cases = {
        {"bulleted on a paragraph", R"(content [ { block :paragraph, content [ "ab" ] } ])", first, "content", 1, bulleted,
         R"(content [ @fresh0 { block :list, children [ @fresh1 { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ] } ])",
         CaretRecord{1, 1, id(inList, "content")}},
        {"numbered on a paragraph declares ordered", R"(content [ { block :paragraph, content [ "ab" ] } ])", first,
         "content", 2, numbered,
         R"(content [ @fresh0 { block :list, children [ @fresh1 { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ], numbering -> @numbering.ordered } ]
          )" + std::string(kDecimal),
         CaretRecord{2, 2, id(inList, "content")}},
        {"a second numbered list reuses the decimal scheme",
         std::string(kDecimal) + R"(
          content [ { block :paragraph, content [ "ab" ] } ])",
         first, "content", 0, numbered,
         std::string(kDecimal) + R"(
          content [ @fresh0 { block :list, children [ @fresh1 { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ], numbering -> @numbering.ordered } ])",
         CaretRecord{0, 0, id(inList, "content")}},
        {"bulleted inside a numbered list drops the numbering",
         std::string(kDecimal) + R"(
          content [ { block :list, numbering -> @numbering.ordered, children [ { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ] } ])",
         inList, "content", 1, bulleted,
         std::string(kDecimal) + R"(
          content [ { block :list, children [ { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ] } ])",
         CaretRecord{1, 1, id(inList, "content")}},
        {"numbered inside a bulleted list names the decimal scheme",
         R"(numbering { steps { doc "Steps", style :decimal } }
          content [ { block :list, children [ { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ] } ])",
         inList, "content", 1, numbered,
         R"(numbering { steps { doc "Steps", style :decimal } }
          content [ { block :list, children [ { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ], numbering -> @numbering.steps } ])",
         CaretRecord{1, 1, id(inList, "content")}},
        {"bulleted in the only item of a bulleted list unwraps it",
         R"(content [ { block :list, children [ { block :list-item, children [
              { block :paragraph, content [ "ab" ] } ] } ] } ])",
         inList, "content", 2, bulleted, R"(content [ { block :paragraph, content [ "ab" ] } ])",
         CaretRecord{2, 2, id(first, "content")}},
        {"bulleted in the first of two items moves it after the list",
         R"(content [ { block :list, children [
              { block :list-item, children [ { block :paragraph, content [ "ab" ] } ] },
              { block :list-item, children [ { block :paragraph, content [ "cd" ] } ] } ] } ])",
         inList, "content", 1, bulleted,
         R"(content [ { block :list, children [
              { block :list-item, children [ { block :paragraph, content [ "cd" ] } ] } ] },
              { block :paragraph, content [ "ab" ] } ])",
         CaretRecord{1, 1, id({"content", 1}, "content")}},
    };
    for (const ToolCase& c : cases) runCase(c);
}

TEST(BlockTools, HeadingsAndBodyText) {
    const Path first{"content", 0};
    // Here the caret goes to offset 0 of the converted block's text, whatever it was: 3 becomes 0
    // when "Title" turns into a section name. A new section gets an empty paragraph as its child.
    // Going back, the children follow the former heading as its siblings, except that a lone empty
    // paragraph is removed.
    const std::vector<ToolCase> cases = {
        {"level 2 on a paragraph", R"(content [ { block :paragraph, content [ "Title" ] } ])", first, "content", 3,
         [](BlockTools& t) { t._heading(2); },
         R"(content [ { block :section, name [ "Title" ], children [ @fresh0 { block :paragraph, content [ ] } ] } ])", CaretRecord{0, 0, id(first, "name")}},
        {"level 0 on a section", R"(content [ { block :section, name [ "Title" ], children [ { block :paragraph, content [ "x" ] } ] } ])",
         first, "name", 2, [](BlockTools& t) { t._heading(0); },
         R"(content [ { block :paragraph, content [ "Title" ] }, { block :paragraph, content [ "x" ] } ])",
         CaretRecord{0, 0, id(first, "content")}},
        {"body text on a section with one empty paragraph removes that paragraph",
         R"(content [ { block :section, name [ "Title" ], children [ { block :paragraph, content [ "" ] } ] } ])", first,
         "name", 5, [](BlockTools& t) { t._toBodyText(); }, R"(content [ { block :paragraph, content [ "Title" ] } ])",
         CaretRecord{0, 0, id(first, "content")}},
        {"body text on a code block makes it a paragraph",
         R"(content [ { block :code, lines [ "a", "b" ] } ])", first, "lines", 0, [](BlockTools& t) { t._toBodyText(); },
         R"(content [ @fresh0 { block :paragraph, content [ "a", { kind :break }, "b" ] } ])", CaretRecord{0, 0, id(first, "content")}},
        {"body text on a paragraph outside quotations does nothing",
         R"(content [ { block :paragraph, content [ "a" ] } ])", first, "content", 0, [](BlockTools& t) { t._toBodyText(); },
         "", std::nullopt},
    };
    for (const ToolCase& c : cases) runCase(c);
}

TEST(BlockTools, CodeAndQuotation) {
    const Path first{"content", 0};
    const Path second{"content", 1};
    // Text pieces join until a break starts a new line, a picture is dropped and a tab becomes a
    // space: "a", picture, "b", break, "c", tab, "d" gives the lines "ab" and "c d". Leaving a
    // quotation lifts its children to the place it held, so child 1 of the block at content[1]
    // lands at content[2].
    const std::vector<ToolCase> cases = {
        {"a paragraph of two lines and a picture becomes code without the picture",
         R"(content [ { block :paragraph, content [ "a", { kind :image, name [ "i" ] }, "b", { kind :break }, "c", { kind :tab }, "d" ] } ])",
         first, "content", 0, [](BlockTools& t) { t._code(); }, R"(content [ @fresh0 { block :code, lines [ "ab", "c d" ] } ])",
         CaretRecord{0, 0, id(first, "lines")}},
        {"code back to a paragraph joins the lines with a break",
         R"(content [ { block :paragraph, content [ "x" ] }, { block :code, lines [ "ab", "c d" ] } ])", second, "lines", 3,
         [](BlockTools& t) { t._code(); },
         R"(content [ { block :paragraph, content [ "x" ] }, @fresh0 { block :paragraph, content [ "ab", { kind :break }, "c d" ] } ])",
         CaretRecord{0, 0, id(second, "content")}},
        {"a section heading has no code form",
         R"(content [ { block :section, name [ "T" ], children [ ] } ])", first, "name", 0, [](BlockTools& t) { t._code(); },
         "", std::nullopt},
        {"quotation around a paragraph",
         R"(content [ { block :paragraph, content [ "ab" ] } ])", first, "content", 1, [](BlockTools& t) { t._quotation(); },
         R"(content [ { block :quotation, children [ @fresh0 { block :paragraph, content [ "ab" ] } ], source [ ] } ])",
         CaretRecord{0, 0, id({"content", 0, "children", 0}, "content")}},
        {"quotation inside a quotation lifts every child out in order",
         R"(content [ { block :paragraph, content [ "x" ] }, { block :quotation, children [
              { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] },
              { block :paragraph, content [ "three" ] } ] }, { block :paragraph, content [ "y" ] } ])",
         {"content", 1, "children", 1}, "content", 2, [](BlockTools& t) { t._quotation(); },
         R"(content [ { block :paragraph, content [ "x" ] }, { block :paragraph, content [ "one" ] },
              { block :paragraph, content [ "two" ] }, { block :paragraph, content [ "three" ] },
              { block :paragraph, content [ "y" ] } ])",
         CaretRecord{0, 0, id({"content", 2}, "content")}},
        {"body text inside a quotation unwraps it",
         R"(content [ { block :quotation, children [ { block :paragraph, content [ "one" ] } ] } ])",
         {"content", 0, "children", 0}, "content", 0, [](BlockTools& t) { t._toBodyText(); },
         R"(content [ { block :paragraph, content [ "one" ] } ])", CaretRecord{0, 0, id(first, "content")}},
    };
    for (const ToolCase& c : cases) runCase(c);
}

TEST(BlockTools, NothingWithoutACurrentFieldOrABlock) {
    // Both list kinds are here, as they take different ways through the same method.
    const std::vector<std::function<void(BlockTools&)>> actions = {
        [](BlockTools& t) { t._list(true); },   [](BlockTools& t) { t._list(false); }, [](BlockTools& t) { t._heading(1); },
        [](BlockTools& t) { t._toBodyText(); }, [](BlockTools& t) { t._code(); },      [](BlockTools& t) { t._quotation(); },
    };
    // The first round has no current field and the second has one whose path leads to no block; a
    // tool has to give up quietly in both.
    for (const bool withField : {false, true}) {
        for (const auto& action : actions) {
            EditorHarness harness;
            // The empty document's one field stands where no block is.
            DocumentEditorState state(harness.config(notesOf("")));
            if (withField) caretInto(state, state.field({"content", 0}, "content"), 0);
            BlockTools tools(state);
            action(tools);
            // One history entry and no refusal together mean that the tool stopped by itself and
            // did not send a command that was turned down, unlike the refused heading in the next
            // test.
            EXPECT_EQ(state.history().size(), 1u);
            EXPECT_FALSE(state.refusal().has_value()) << refusalText(state);
            EXPECT_TRUE(harness.reported.empty());
        }
    }
}

TEST(BlockTools, RefusedCommandsLeaveTheDocument) {
    EditorHarness harness;
    // A table holds no runs under `content`: the edit program refuses to make it a heading.
    const Value document = notesOf(R"({ block :table, name [ "T" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "c" ] } ] } ] } ] })");
    DocumentEditorState state(harness.config(document));
    // The caret stands in the table's name, a field that exists, so the tool does get as far as
    // sending its command.
    EditorField& field = state.field({"content", 0}, "name");
    caretInto(state, field, 0);
    BlockTools(state)._heading(1);
    ASSERT_TRUE(state.refusal().has_value());
    // The refusal is tied to the field the caret was in, which lets it be shown there.
    EXPECT_EQ(state.refusal()->first, field.id);
    EXPECT_EQ(state.history().size(), 1u);
    // A refused command must not ask for a caret, since the place it would name was not created.
    EXPECT_EQ(state.pendingCaret(), std::nullopt);
    EXPECT_EQ(show(state.document()), show(expandSpelling(document)));
}

// Checks how a decimal scheme is found or named. An existing decimal scheme is reused whatever its
// name; otherwise the first free name out of ordered, ordered-1, ordered-2 and so on is taken and
// a declaration is added to the commands.
TEST(BlockTools, NumberingNames) {
    struct Case {
        const char* name;
        std::optional<std::string> numbering;  // the map as Velto text
        std::string expected;
        bool declares;
    };
    // With ordered and ordered-2 taken by other styles the answer is ordered-1, so the search goes
    // by free names and not by the highest number in use.
    const std::vector<Case> cases = {
        {"no map", std::nullopt, "ordered", true},
        {"an empty map", "{ }", "ordered", true},
        {"the first decimal scheme in map order", R"({ a { style :roman }, b { style :decimal }, c { style :decimal } })", "b", false},
        {"names taken by other styles", R"({ ordered { style :roman }, ordered-1 { style :alpha } })", "ordered-2", true},
        {"a gap in the numbers is filled", R"({ ordered { style :roman }, ordered-2 { style :alpha } })", "ordered-1", true},
    };
    for (const Case& c : cases) {
        // The list starts with one command, which shows that a declaration is appended behind what
        // is there and that reusing a scheme appends nothing.
        std::vector<Value> commands{command("toggle-list", {})};
        // The map is parsed as part of a whole document and then taken out, so it has the form the
        // method meets in real use. A missing map stays distinct from an empty one.
        const std::optional<Value> map =
            c.numbering ? std::optional(*Node::member(note("numbering " + *c.numbering + "\n  content [ ]"), "numbering"))
                        : std::nullopt;
        EXPECT_EQ(BlockTools::_numberingName(commands, map), c.expected) << c.name;
        ASSERT_EQ(commands.size(), c.declares ? 2u : 1u) << c.name;
        // A reused scheme adds no command, so there is no declaration to look into.
        if (!c.declares) continue;
        const Value declared = commands.back();
        // A command is a list with its name first and its arguments second.
        EXPECT_EQ(*Node::text(Node::items(declared)[0]), "declare-numbering");
        const Value arguments = Node::items(declared)[1];
        EXPECT_EQ(Node::text(*Node::member(arguments, "name")), c.expected);
        const Value scheme = *Node::member(arguments, "scheme");
        EXPECT_EQ(Node::text(*Node::member(scheme, "doc")), "an ordered list");
        EXPECT_EQ(Node::symbol(*Node::member(scheme, "style")), "decimal");
    }
}

TEST(BlockTools, EnclosingAndItemLookups) {
    const Value document = notesOf(R"({ block :quotation, children [ { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] } ] } ] } ] },
        { block :paragraph, content [ "c" ] })");
    // Each pair of "children" and an index goes one level down: quotation, list, list item,
    // paragraph.
    const Path firstChild{"content", 0, "children", 0, "children", 0, "children", 0};
    const Path secondChild{"content", 0, "children", 0, "children", 0, "children", 1};
    struct Case {
        Path path;
        std::vector<std::string_view> kinds;
        std::optional<Path> expected;
    };
    // The search starts at the block itself and goes outward, so a paragraph is found as its own
    // enclosing paragraph. With two kinds either one will do: no section encloses the text, but
    // the list item does.
    const std::vector<Case> cases = {
        {firstChild, {"list"}, Path{"content", 0, "children", 0}},
        {firstChild, {"quotation"}, Path{"content", 0}},
        {firstChild, {"paragraph"}, firstChild},
        {firstChild, {"section", "list-item"}, Path{"content", 0, "children", 0, "children", 0}},
        {{"content", 1}, {"list", "quotation"}, std::nullopt},
        {{"content", 9}, {""}, Path{"content", 9}},
    };
    for (const Case& c : cases) {
        // The kinds are passed as a braced list, whose length is fixed where it is written, so one
        // and two kinds are spelled out separately. A case must hold one or two.
        const auto found = [&]() -> std::optional<Path> {
            if (c.kinds.size() == 1) return BlockTools::_enclosing(document, c.path, {c.kinds[0]});
            return BlockTools::_enclosing(document, c.path, {c.kinds[0], c.kinds[1]});
        }();
        EXPECT_EQ(found, c.expected) << addressOfPath(c.path);
    }

    // The first paragraph of an item stands for the item, and the result pairs the item's path
    // with 0.
    const auto item = BlockTools::_itemOf(FieldModel::of(document, firstChild, "content"), document);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->first, (Path{"content", 0, "children", 0, "children", 0}));
    EXPECT_EQ(item->second, 0);
    // The second paragraph lies in the same item but is not its first child, so it does not stand
    // for the item.
    EXPECT_FALSE(BlockTools::_itemOf(FieldModel::of(document, secondChild, "content"), document));
    EXPECT_FALSE(BlockTools::_itemOf(FieldModel::of(document, {"content", 1}, "content"), document));
    // Under children[0] of a block that is no list item.
    EXPECT_FALSE(BlockTools::_itemOf(FieldModel::of(document, {"content", 0, "children", 0}, "content"), document));
}

TEST(BlockTools, CodeConversionRefusesWhatItCannotConvert) {
    const Value document = notesOf(R"({ block :paragraph, content [ "a" ] })");
    EXPECT_FALSE(BlockTools::_codeConversion(FieldModel::of(document, {"content", 4}, "content")));  // missing
    // An empty path names no block, and the next one ends in a key without an index, so neither
    // gives a place in a list of blocks where a replacement could go.
    EXPECT_FALSE(BlockTools::_codeConversion(FieldModel::of(document, {}, "content")));
    EXPECT_FALSE(BlockTools::_codeConversion(FieldModel::of(document, {"content"}, "content")));
    const auto conversion = BlockTools::_codeConversion(FieldModel::of(document, {"content", 0}, "content"));
    ASSERT_TRUE(conversion.has_value());
    // The conversion is two commands and not a change in place: one for the new block and one that
    // removes the old.
    ASSERT_EQ(conversion->commands.size(), 2u);
    EXPECT_EQ(*Node::text(Node::items(conversion->commands[1])[0]), "remove-block");
    // The source block is at content[0], but the new block is put there ahead of it, so by the
    // time of the removal the old one has moved to content[1]. Swapping the two commands would
    // make this index wrong.
    EXPECT_EQ(DocumentPosition::of(Node::member(Node::items(conversion->commands[1])[1], "at"))->path, (Path{"content", 1}));
}

TEST(BlockTools, TheCodeCandidateAppliesWhereTheConversionDoes) {
    const Value document = notesOf(R"({ block :paragraph, content [ "ab" ] }, { block :code, lines [ "x" ] },
        { block :section, name [ "T" ], children [ { block :paragraph, content [ "c" ] } ] })");
    struct Case {
        Path path;
        std::string key;
        bool applies;
    };
    // A section's name has no code form, while the paragraph inside that same section does: what
    // counts is the block the field belongs to, not what surrounds it.
    const std::vector<Case> cases = {
        {{"content", 0}, "content", true},
        {{"content", 1}, "lines", true},
        {{"content", 2}, "name", false},
        {{"content", 2, "children", 0}, "content", true},
    };
    std::vector<std::vector<Value>> candidates;
    // Built in the order of the cases, because the answers are matched to them by index below.
    for (const Case& c : cases) candidates.push_back(BlockTools::_codeCandidate(FieldModel::of(document, c.path, c.key)));
    // The same position serves as both ends of the selection, a collapsed caret. It stays in the
    // first paragraph while the candidates address other blocks too.
    const DocumentPosition at{{"content", 0}, "content", 0, 0};
    const Value reply = offersJob(offersMessage(document, {at, at}, editContext(std::nullopt, proseLect()), candidates));
    const auto offers = offersOf(reply);
    ASSERT_TRUE(offers.has_value());
    // Must hold before the loop, which indexes the answers by the number of cases.
    ASSERT_EQ(offers->candidates.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(offers->candidates[i], cases[i].applies) << addressOfPath(cases[i].path);
    }
}

TEST(BlockTools, EnterInAnEmptyCodeBlockMakesItAParagraph) {
    EditorHarness harness;
    DocumentEditorState state(harness.config(notesOf(R"({ block :code, lines [ "" ] })")));
    EditorField& field = state.field({"content", 0}, "lines");
    caretInto(state, field, 0);
    // The text now holds the line break with the caret behind it at 1, as an input field would
    // report it after Enter.
    typeInto(field, u"\n", 1);
    EXPECT_EQ(refusalText(state), "");
    // The break is used up by the conversion: the paragraph is empty, and the block holds neither
    // a second line nor a break.
    EXPECT_EQ(show(state.document()), show(expectedNote(R"(content [ @fresh0 { block :paragraph, content [ ] } ])")));
    // The caret goes to 0 in the new paragraph's content, not to the 1 that was typed, and the
    // field changes from lines to content.
    EXPECT_EQ(state.pendingCaret(), (CaretRecord{0, 0, id({"content", 0}, "content")}));
}

}  // namespace
}  // namespace present::testing
