// Paste planning: where pasted blocks go, the declarations and numbering they bring, and the
// caret afterwards, with every plan applied by the real edit program.

#include <gtest/gtest.h>

#include "paste/paste_fixture.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/paste.hpp"

namespace present::paste_testing {
namespace {

using present::testing::note;

// Both arguments are Velto source text. `more` lands ahead of the content, so it carries top-level
// members such as resources or numbering, and several blocks must arrive already joined by commas.
Value doc(const std::string& blocks, const std::string& more = "") { return note(more + "\n  content [ " + blocks + " ]"); }

// The runs are inserted as source, so a text run brings its own quotes: para(R"("X")") yields
// content [ "X" ], while an unquoted X would be read as something other than text.
std::string para(const std::string& runs) { return "{ block :paragraph, content [ " + runs + " ] }"; }

// A run with a format of its own cannot merge with plain neighbours, so it shows where run
// boundaries survive a paste.
const std::string kBoldY = R"({ kind :text, text "Y", format { weight 700 } })";

// Couples a document with an editor state whose new ids are predictable: pasted0, pasted1 and so
// on, counted per planner. The id callback captures this planner's address, so a Planner must stay
// where it was built for as long as its state is used.
struct Planner {
    int ids = 0;
    DocumentEditorState state;

    explicit Planner(const Value& document)
        : state(DocumentEditor{document, {}, proseLect(), [this] { return "pasted" + std::to_string(ids++); }, [] { return 0; }, {}}) {}

    // Parses the pasted blocks from source text and hands them to the overload below. An empty
    // result means that the paste has no plan, which the tests check before they dereference it.
    std::optional<PastePlan> plan(const Path& path, const std::string& key, std::size_t at, const std::string& blocks,
                                  const PasteDeclarations& declarations = {}) {
        return plan(path, key, at, veltoItems(blocks), declarations);
    }
    std::optional<PastePlan> plan(const Path& path, const std::string& key, std::size_t at, std::vector<Value> blocks,
                                  const PasteDeclarations& declarations = {}) {
        // The field model is built afresh from the current document, and `at` is an offset into
        // that field's flat text. The blocks are moved in, so each call needs its own vector.
        return state._pastePlan(state.document(), FieldModel::of(state.document(), path, key), at, std::move(blocks), declarations);
    }

    // The plan applied by the edit program, as the editor applies it.
    Value applied(const PastePlan& plan) {
        // The commands run against the state's present document, and the answer is returned
        // without being stored here, so the planner still holds the document from before the
        // paste.
        const EditAnswer answer = state._applyTo(state.document(), plan.commands);
        std::string refusals;
        for (const EditRefusal& r : answer.refusals) refusals += r.rule + ": " + r.message + "\n";
        // EXPECT is needed because the ASSERT macros return without a value and so do not compile
        // in a function that returns one. The refusals are gathered first so that a failure names
        // the rule that stopped the plan.
        EXPECT_TRUE(answer.document.has_value()) << refusals;
        // After a refusal the unedited document is returned, so the caller's comparisons fail with
        // readable differences instead of dereferencing an empty optional.
        return answer.document.value_or(state.document());
    }
};

std::vector<std::string> namesOf(const std::vector<Value>& commands) {
    std::vector<std::string> out;
    // A command is a sequence with its name first and its map of arguments second. The name is
    // dereferenced unchecked, so every command passed in must start with a text.
    for (const Value& c : commands) out.push_back(*Node::text(Node::items(c)[0]));
    return out;
}

// Looks in the command's second item, the argument map. The key must be present, because the
// result is dereferenced without a check.
Value argument(const Value& command, std::string_view key) { return *Node::member(Node::items(command)[1], key); }

// The flat texts of the paragraphs (and other fields) at content[0], content[1], ...
std::vector<std::u16string> texts(const Value& document) {
    std::vector<std::u16string> out;
    // The loop has no bound of its own: it stops at the first index where the document has no
    // block, so the result has one entry per top-level block.
    for (std::int64_t i = 0;; ++i) {
        const Path path{"content", i};
        const auto block = valueAt(document, path);
        if (!block) return out;
        const auto field = DocumentEditorState::_firstFieldIn(document, path);
        // The opening bracket matters only for a block without any text field, which is reported
        // as its kind, such as <figure>. When a field is found, this start is overwritten.
        std::u16string text = u"<";
        if (field) {
            // Only the first field of a block is read. A list of "one" and "two" therefore shows
            // up as "one", and its other items need a check of their own.
            text = FieldModel::of(document, field->first, field->second).text;
        } else {
            text.append(utf16Of(blockKind(block)));
            text.push_back(u'>');
        }
        out.push_back(std::move(text));
    }
}

const Path kFirst{"content", 0};

// Covers the ways a paste can meet a paragraph: spliced into its runs, or placed before, after,
// between its halves or instead of it. Each case fixes the commands, the resulting texts, the
// caret and the paste point.
TEST(PastePlan, WhereBlocksGoAndTheCaret) {
    struct Case {
        const char* name;
        std::string blocks;
        std::size_t at;
        std::string pasted;
        std::vector<std::string> commands;
        std::vector<std::u16string> after;
        std::optional<PasteCaret> caret;
        // The list that receives the blocks and the index of the first one. It is empty when the
        // paste is spliced into the paragraph, since no block is added then.
        std::optional<PastePoint> point;
    };
    const std::string two = "[ " + para(R"("X")") + ", " + para(R"("Z")") + " ]";
    // Offset 2 of "abcd" lies inside the text, so split-block first makes "ab" and "cd", the
    // blocks go in at index 1, and the caret follows "Z" in content 2. At offsets 0 and 4 no split
    // is needed and the index is 0 or 1. An empty paragraph is removed after the paste, when the
    // new blocks already stand in front of it.
    const std::vector<Case> cases = {
        {"one paragraph is spliced", para(R"("abcd")"), 2, "[ " + para(R"("X", )" + kBoldY) + " ]", {"set-block"},
         {u"abXYcd"}, PasteCaret{kFirst, "content", 4}, std::nullopt},
        {"one paragraph at the end", para(R"("ab")"), 2, "[ " + para(R"("X")") + " ]", {"set-block"}, {u"abX"},
         PasteCaret{kFirst, "content", 3}, std::nullopt},
        {"two paragraphs split the paragraph", para(R"("abcd")"), 2, two, {"split-block", "paste"},
         {u"ab", u"X", u"Z", u"cd"}, PasteCaret{{"content", 2}, "content", 1}, PastePoint{{"content"}, 1}},
        {"two paragraphs at the start go in front", para(R"("abcd")"), 0, two, {"paste"}, {u"X", u"Z", u"abcd"},
         PasteCaret{{"content", 1}, "content", 1}, PastePoint{{"content"}, 0}},
        {"two paragraphs at the end go after", para(R"("abcd")"), 4, two, {"paste"}, {u"abcd", u"X", u"Z"},
         PasteCaret{{"content", 2}, "content", 1}, PastePoint{{"content"}, 1}},
        {"an empty paragraph is replaced", para(R"("")") + ", " + para(R"("next")"), 0, two, {"paste", "remove-block"},
         {u"X", u"Z", u"next"}, PasteCaret{{"content", 1}, "content", 1}, PastePoint{{"content"}, 0}},
        {"a list's caret goes to its last field", para(R"("ab")"), 2,
         R"([ { block :list, children [ "one", "two" ] } ])", {"paste"}, {u"ab", u"one"},
         PasteCaret{{"content", 1, "children", 1, "children", 0}, "content", 3}, PastePoint{{"content"}, 1}},
    };
    for (const Case& c : cases) {
        // Planning records the paste point in the editor state, so each case gets a new planner
        // and cannot see the point of the case before.
        Planner planner(doc(c.blocks));
        const auto plan = planner.plan(kFirst, "content", c.at, c.pasted);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(namesOf(plan->commands), c.commands) << c.name;
        // The paste point is known from planning alone; no command has been applied yet.
        EXPECT_EQ(planner.state.pastePoint(), c.point) << c.name;
        const Value after = planner.applied(*plan);
        EXPECT_EQ(texts(after), c.after) << c.name;
        // The caret is worked out from the edited document, because its path may lead into blocks
        // that exist only after the commands have run. The plan must therefore be applied first.
        EXPECT_EQ(plan->caret(after), c.caret) << c.name;
    }
}

// Offset 2 falls between "ab" and the italic "cd". The empty runs vanish, "X" joins "ab" to make
// "abX", and the bold "Y" keeps "Z" from joining as well. The italic run stays separate from "Z".
TEST(PastePlan, SplicedRunsAreTidied) {
    Planner planner(doc(para(R"("ab", { kind :text, text "cd", format { slant :italic } })")));
    const auto plan = planner.plan(kFirst, "content", 2, "[ " + para(R"("", "X", "", )" + kBoldY + R"(, "Z")") + " ]");
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->commands.size(), 1u);
    // set-block carries the replaced members under `keys`, so the paragraph's complete new run
    // list is found there under `content`.
    const Value runs = *Node::member(argument(plan->commands[0], "keys"), "content");
    EXPECT_TRUE(programs::deepEqual(
        runs, velto(R"([ "abX", )" + kBoldY + R"(, "Z", { kind :text, text "cd", format { slant :italic } } ])")))
        << shown(runs);
    EXPECT_EQ(texts(planner.applied(*plan)), std::vector<std::u16string>{u"abXYZcd"});
}

// These fields hold text but no blocks, so several pasted paragraphs are flattened into one
// string, while a single paragraph may keep its formatted runs where the field allows them.
TEST(PastePlan, FieldsThatTakeText) {
    struct Case {
        const char* name;
        std::string blocks;
        Path path;
        std::string key;
        std::size_t at;
        std::string pasted;
        std::vector<std::string> commands;
        std::u16string text;
        std::size_t caret;
    };
    const std::string two = "[ " + para(R"("X")") + ", " + para(R"("Z")") + " ]";
    const std::string quotation = R"({ block :quotation, source [ "ab" ], children [ )" + para(R"("q")") + " ] }";
    const std::string table = R"({ block :table, name [ "ab" ], children [ { block :table-row, children [ "c" ] } ] })";
    const std::string section = R"({ block :section, name [ "ab" ], children [ )" + para(R"("x")") + " ] }";
    // Code joins paragraphs with a line break: "X\nZ" at offset 1 of "ab" gives "aX\nZb" and a
    // caret at 1 + 3 = 4. A source or name joins them with a space, so "X Z" after "ab" puts the
    // caret at 5. One paragraph goes into a source or name through set-block, which can carry
    // runs, but into code through insert-text.
    const std::vector<Case> cases = {
        {"code keeps line breaks", R"({ block :code, lines [ "ab" ] })", kFirst, "lines", 1, two, {"set-block"}, u"aX\nZb", 4},
        {"code takes one paragraph as text", R"({ block :code, lines [ "ab" ] })", kFirst, "lines", 1, "[ " + para(R"("X")") + " ]",
         {"insert-text"}, u"aXb", 2},
        {"a quotation's source takes a line", quotation, kFirst, "source", 2, two, {"insert-text"}, u"abX Z", 5},
        {"a quotation's source splices one paragraph", quotation, kFirst, "source", 1, "[ " + para(kBoldY) + " ]", {"set-block"},
         u"aYb", 2},
        {"a table's name takes a line", table, kFirst, "name", 0, two, {"insert-text"}, u"X Zab", 3},
        {"a section's name splices one paragraph", section, kFirst, "name", 2, "[ " + para(R"("X")") + " ]", {"set-block"}, u"abX", 3},
    };
    for (const Case& c : cases) {
        Planner planner(doc(c.blocks));
        const auto plan = planner.plan(c.path, c.key, c.at, c.pasted);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(namesOf(plan->commands), c.commands) << c.name;
        // Nothing is added to a block list in these cases, so no paste point is recorded, even
        // where two paragraphs were pasted.
        EXPECT_FALSE(planner.state.pastePoint()) << c.name;
        const Value after = planner.applied(*plan);
        EXPECT_EQ(FieldModel::of(after, c.path, c.key).text, c.text) << c.name;
        EXPECT_EQ(plan->caret(after), (PasteCaret{c.path, c.key, c.caret})) << c.name;
    }
}

// Two paragraphs pasted at the end of a section's name are not flattened as in a table's name.
// They become blocks at index 0 of the section's children, ahead of the existing "x", and the name
// stays as it was.
TEST(PastePlan, BlocksBecomeASectionsFirstChildren) {
    Planner planner(doc(R"({ block :section, name [ "S" ], children [ )" + para(R"("x")") + " ] }"));
    const auto plan = planner.plan(kFirst, "name", 1, "[ " + para(R"("X")") + ", " + para(R"("Z")") + " ]");
    ASSERT_TRUE(plan);
    EXPECT_EQ(namesOf(plan->commands), std::vector<std::string>{"paste"});
    EXPECT_EQ(planner.state.pastePoint(), (PastePoint{{"content", 0, "children"}, 0}));
    const Value after = planner.applied(*plan);
    const std::vector<std::u16string> children = {u"X", u"Z", u"x"};
    // The pasted blocks lie one level down, where texts() does not look, so each child is read by
    // its own path.
    for (std::size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(FieldModel::of(after, {"content", 0, "children", static_cast<std::int64_t>(i)}, "content").text, children[i]);
    }
    EXPECT_EQ(plan->caret(after), (PasteCaret{{"content", 0, "children", 1}, "content", 1}));
}

TEST(PastePlan, NoPlanForAFieldOutsideABlockListOrBlocksWithoutText) {
    Planner planner(doc(R"({ block :quotation, source [ "ab" ], children [ ] })"));
    // An empty path names the document and the next one names its content list. Neither ends at a
    // block inside a list, so there is nowhere to put the paragraph.
    EXPECT_FALSE(planner.plan({}, "content", 0, "[ " + para(R"("X")") + " ]"));
    EXPECT_FALSE(planner.plan({"content"}, "content", 0, "[ " + para(R"("X")") + " ]"));
    // A quotation's source takes text, and a figure has none to give, so the plan is refused
    // instead of being an empty edit.
    EXPECT_FALSE(planner.plan(kFirst, "source", 0, R"([ { block :figure, source -> @resources.p } ])"));
}

// A complete picture declaration as source text, used both to occupy names in a document and as a
// declaration that a paste brings along.
const std::string kPicture = R"({ doc "a pasted picture", media-type "image/png", external external -> @oskel/asset/a_0001, )"
                             R"(digest #sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855, )"
                             R"(extent { width pt 1, height pt 1 }, resolution 96 })";

TEST(PastePlan, PicturesAreDeclaredUnderFreeNames) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    // The paste consists of blocks that cite a picture and the declaration they cite. Both must be
    // handed to the planner together, as the name may have to change in both.
    const DocumentPaste paste = DocumentPaste::picture(bytes, DocumentPaste::declaration("oskel/asset/a_0002"), 2, "image/png", 2);
    struct Case {
        const char* name;
        std::string resources;
        std::string declared;
        std::string other;
    };
    // The declared name is tried first, then the same name with -1, -2 and so on until one is
    // free. With picture and picture-2 taken the answer is picture-1, so gaps are filled and the
    // search does not continue from the highest number in use.
    const std::vector<Case> cases = {
        {"a free name is kept", "", "picture", ""},
        {"taken names are skipped", "resources { picture " + kPicture + ", picture-1 " + kPicture + " }", "picture-2",
         "picture-1"},
        {"the counter applies to the declared name", "resources { picture " + kPicture + ", picture-2 " + kPicture + " }",
         "picture-1", "picture-2"},
    };
    for (const Case& c : cases) {
        // The document's own pictures are cited by figures after the paste point.
        std::string blocks = para(R"("ab")") + ", " + para(R"("next")");
        if (!c.other.empty()) {
            for (const std::string& name : {std::string("picture"), c.other}) {
                blocks += ", { block :figure, source -> @resources." + name + ", decorative true }";
            }
        }
        Planner planner(doc(blocks, c.resources));
        const auto plan = planner.plan(kFirst, "content", 2, paste.blocks, paste.declarations);
        ASSERT_TRUE(plan) << c.name;
        // The declaration comes before the paste, so the name exists by the time the pasted figure
        // cites it.
        ASSERT_EQ(namesOf(plan->commands), (std::vector<std::string>{"declare-resource", "paste"})) << c.name;
        EXPECT_EQ(Node::text(argument(plan->commands[0], "name")), c.declared) << c.name;
        // Only the name may change on the way into the document; the declared value must arrive
        // intact.
        EXPECT_TRUE(sameValue(argument(plan->commands[0], "resource"), paste.declarations[0].second)) << c.name;
        // Renaming has to reach the pasted blocks too. A figure still citing the old name would
        // show the document's own picture instead of the pasted one.
        EXPECT_EQ(referencesIn(argument(plan->commands[1], "blocks")), std::vector<std::string>{"resources." + c.declared}) << c.name;
        const Value after = planner.applied(*plan);
        EXPECT_TRUE(Node::member(*Node::member(after, "resources"), c.declared)) << c.name;
        // The caret goes to the first field after the figure.
        EXPECT_EQ(plan->caret(after), (PasteCaret{{"content", 2}, "content", 0})) << c.name;
    }
}

TEST(PastePlan, OnlyCitedDeclarationsAreDeclared) {
    Planner planner(doc(para(R"("ab")")));
    // p-1 is also the name that p would get if p were taken. Both are free here, so both must be
    // kept, and the uncited declaration must be left out.
    const PasteDeclarations declarations = {{"unused", velto(kPicture)}, {"p", velto(kPicture)}, {"p-1", velto(kPicture)}};
    const auto plan = planner.plan(kFirst, "content", 2,
                                   R"([ { block :figure, source -> @resources.p, decorative true }, { block :figure, source -> @resources.p-1, decorative true } ])",
                                   declarations);
    ASSERT_TRUE(plan);
    ASSERT_EQ(namesOf(plan->commands), (std::vector<std::string>{"declare-resource", "declare-resource", "paste"}));
    EXPECT_EQ(Node::text(argument(plan->commands[0], "name")), "p");
    EXPECT_EQ(Node::text(argument(plan->commands[1], "name")), "p-1");
    // The result is not needed: applied() itself reports a failure if the edit program refuses the
    // commands.
    planner.applied(*plan);
}

TEST(PastePlan, NumberedListsShareOneDecimalScheme) {
    // Two lists cite scheme a and one cites b, so the test shows that different names from the
    // source end up as one scheme in the target document.
    const std::string lists = R"([ { block :list, numbering -> @numbering.a, children [ "one" ] }, )"
                              R"({ block :list, numbering -> @numbering.b, children [ "two" ] }, )"
                              R"({ block :list, numbering -> @numbering.a, children [ "three" ] } ])";
    struct Case {
        const char* name;
        std::string numbering;
        std::vector<std::string> commands;
        // The name the new scheme is declared under, or empty when the plan should declare none.
        std::string target;
        std::vector<std::string> cited;
    };
    // A scheme can be reused only if it is decimal. A lower-roman one called ordered merely blocks
    // that name, which leads to ordered-1, whereas steps is decimal and is cited without a
    // declaration. If the document already has a decimal a, lists citing a stay as they are and
    // the one citing b is moved to a.
    const std::vector<Case> cases = {
        {"declared as ordered", "", {"declare-numbering", "paste"}, "ordered", {"numbering.ordered"}},
        {"the next free ordered name", "numbering { ordered { doc \"bullets\", style :lower-roman } }", {"declare-numbering", "paste"},
         "ordered-1", {"numbering.ordered-1"}},
        {"the document's decimal scheme",
         "numbering { dots { doc \"bullets\", style :lower-roman }, steps { doc \"steps\", style :decimal } }", {"paste"}, "",
         {"numbering.steps"}},
        {"a held scheme is kept and is the decimal target", "numbering { a { doc \"numbers\", style :decimal } }", {"paste"}, "",
         {"numbering.a"}},
    };
    for (const Case& c : cases) {
        Planner planner(doc(para(R"("ab")"), c.numbering));
        const auto plan = planner.plan(kFirst, "content", 2, lists);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(namesOf(plan->commands), c.commands) << c.name;
        if (!c.target.empty()) {
            EXPECT_EQ(Node::text(argument(plan->commands[0], "name")), c.target) << c.name;
            EXPECT_TRUE(programs::deepEqual(argument(plan->commands[0], "scheme"),
                                            velto(R"({ doc "an ordered list", style :decimal })")))
                << c.name;
        }
        // The paste is the last command in each case, whether or not a declaration precedes it.
        const Value pasted = argument(plan->commands.back(), "blocks");
        std::vector<std::string> cited;
        for (const std::string& r : referencesIn(pasted)) {
            if (r.starts_with("numbering.")) cited.push_back(r);
        }
        // Three lists yield a single expected entry, so this comparison relies on referencesIn
        // reporting a repeated reference once.
        EXPECT_EQ(cited, c.cited) << c.name;
        planner.applied(*plan);
    }
}

TEST(PastePlan, Helpers) {
    // Empty runs are dropped and neighbouring plain texts merged, but a break or an annotated run
    // stops the merging. If nothing else remains, one empty text is kept, so the field does not
    // end up without runs.
    const std::vector<std::pair<std::string, std::string>> tidy = {
        {R"([ "", "a", "b", { kind :break }, "", "c", "d" ])", R"([ "ab", { kind :break }, "cd" ])"},
        {R"([ "", "" ])", R"([ "" ])"},
        {R"([ @i "a", "b" ])", R"([ @i "a", "b" ])"},
    };
    for (const auto& [given, want] : tidy) {
        EXPECT_TRUE(sameItems(DocumentEditorState::_tidyRuns(veltoItems(given)), want)) << given;
    }
    // The three blocks cover a block without a field, fields nested two levels down, and a field
    // on the block itself.
    const Value document = doc(R"({ block :figure, source -> @resources.p }, { block :list, children [ { block :list-item, children [ )" +
                               para(R"("a")") + ", " + R"({ block :code, lines [ "c" ] } ] } ] }, { block :table, name [ "t" ], children [ ] })");
    using Place = std::optional<std::pair<Path, std::string>>;
    EXPECT_EQ(DocumentEditorState::_firstFieldIn(document, {"content", 0}), Place());
    EXPECT_EQ(DocumentEditorState::_firstFieldIn(document, {"content", 1}), Place({{"content", 1, "children", 0, "children", 0}, "content"}));
    // The first and last field differ within one list item: the search ends in the code block's
    // lines, not in the paragraph before it.
    EXPECT_EQ(DocumentEditorState::_lastFieldIn(document, {"content", 1}), Place({{"content", 1, "children", 0, "children", 1}, "lines"}));
    EXPECT_EQ(DocumentEditorState::_firstFieldIn(document, {"content", 2}), Place({{"content", 2}, "name"}));
    // An index past the last block gives an empty answer, so callers can probe a path without
    // checking it first.
    EXPECT_EQ(DocumentEditorState::_lastFieldIn(document, {"content", 5}), Place());
}

}  // namespace
}  // namespace present::paste_testing
