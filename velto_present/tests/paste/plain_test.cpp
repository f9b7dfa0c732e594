// The plainer forms of pasted blocks: identifiers removed, formatting stripped, paragraphs,
// plain runs, text, and the references walk and rename.

#include <gtest/gtest.h>

#include "paste/paste_fixture.hpp"
#include "velto_present/editor/paste.hpp"

namespace present::paste_testing {
namespace {

// Runs Velto texts through the functions that reduce pasted content and compares the resulting
// trees, with printouts mostly kept for failure messages. The forms go from mild to severe:
// identifiers dropped, runs merged into bare text, blocks stripped of formatting, blocks flattened
// to paragraphs, and finally UTF-16 lines. The last tests read and rename references and build
// deeply nested trees in loops to find where each walk stops. This formatted run is spliced into
// many inputs, where it has to come out as the bare text "ab".
const std::string kBoldAb = R"({ kind :text, text "ab", format { weight 700 } })";

// Identifiers go at each depth, whether on a block, a list item or a field's value. References
// such as -> @numbering.a, annotations such as external and units such as pt stay as they are.
TEST(PastePlainForms, UnnamedDropsOnlyIdentifiers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(@p { block :paragraph, content [ "x" ] })", R"({ block :paragraph, content [ "x" ] })"},
        {R"(@p external { block :paragraph })", R"(external { block :paragraph })"},
        {R"({ block :list, children [ @a "x", @b [ @c "y" ] ], numbering -> @numbering.a })",
         R"({ block :list, children [ "x", [ "y" ] ], numbering -> @numbering.a })"},
        {R"({ block :paragraph, content [ { kind :text, text @t "x" } ] })", R"({ block :paragraph, content [ { kind :text, text "x" } ] })"},
        {"pt 12", "pt 12"},
    };
    for (const auto& [given, want] : cases) {
        const Value before = velto(given);
        const Value copy = programs::node::seq({before});
        EXPECT_TRUE(programs::deepEqual(_unnamed(before), velto(want))) << given << "\n got: " << shown(_unnamed(before));
        EXPECT_TRUE(programs::deepEqual(programs::node::seq({before}), copy)) << "the input is unchanged";
    }
    // A plain integer value, not made through the node builders, comes back equal.
    EXPECT_TRUE(programs::deepEqual(_unnamed(Value::integer(3)), Value::integer(3)));
}

// Neighbouring texts join into one, and a result without runs becomes a single empty text, so the
// list is never empty in these cases. A link with a text target stays and its content is reduced
// separately. A link to a reference dissolves into its content and then its text, so "a", "x", "y"
// and "b" give "axyb"; an unknown run such as :note does the same. Breaks and tabs keep just their
// kind, images stay, and items that are neither text nor a run are dropped.
TEST(PastePlainForms, PlainRuns) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[ " + kBoldAb + R"(, "cd" ])", R"([ "abcd" ])"},
        {R"([ "", { kind :text, text "" }, "" ])", R"([ "" ])"},
        {R"([ ])", R"([ "" ])"},
        {R"([ @r "a", { kind :text }, "b" ])", R"([ "ab" ])"},
        {R"([ "a", { kind :link, to "https://e.org", content [ )" + kBoldAb + R"( ] }, "b" ])",
         R"([ "a", { kind :link, to "https://e.org", content [ "ab" ] }, "b" ])"},
        {R"([ "a", { kind :link, to -> @notes.n, content [ "x" ], text "y" }, "b" ])", R"([ "axyb" ])"},
        {R"([ "a", { kind :break, extra 1 }, { kind :tab }, "b" ])", R"([ "a", { kind :break }, { kind :tab }, "b" ])"},
        {R"([ { kind :image, source -> @resources.p } ])", R"([ { kind :image, source -> @resources.p } ])"},
        {R"([ "a", { kind :note, content [ "n", { kind :break } ], text "t" }, "b" ])", R"([ "an", { kind :break }, "tb" ])"},
        {R"([ { kind :link, to "x", content [ ] } ])", R"([ { kind :link, to "x", content [ "" ] } ])"},
        {R"([ 5, [ "x" ], "a" ])", R"([ "a" ])"},
    };
    for (const auto& [given, want] : cases) {
        const auto got = plainRuns(veltoItems(given));
        EXPECT_TRUE(sameItems(got, want)) << given << "\n got: " << shown(got);
    }
}

// The identifier, style, format and role go, while other fields such as at stay. Lists of runs
// under content, name and description are reduced as in the test above, and children are handled
// in turn. A source holding a text rather than a list is left alone, and so is a value that is not
// a block.
TEST(PastePlainForms, PlainBlockStripsFormatting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"(@p { block :paragraph, style -> @styles.s, format { size pt 9 }, role :note, content [ )" + kBoldAb + R"( ], at 1 })",
         R"({ block :paragraph, content [ "ab" ], at 1 })"},
        {R"({ block :list, children [ { block :paragraph, format { }, content [ )" + kBoldAb + R"( ] } ] })",
         R"({ block :list, children [ { block :paragraph, content [ "ab" ] } ] })"},
        {R"({ block :figure, name [ )" + kBoldAb + R"( ], source -> @resources.p, description [ "d" ] })",
         R"({ block :figure, name [ "ab" ], source -> @resources.p, description [ "d" ] })"},
        {R"({ block :quotation, source "not runs", children [ ] })", R"({ block :quotation, source "not runs", children [ ] })"},
        {R"("x")", R"("x")"},
    };
    for (const auto& [given, want] : cases) {
        const Value got = plainBlock(velto(given));
        EXPECT_TRUE(programs::deepEqual(got, velto(want))) << given << "\n got: " << shown(got);
    }
}

TEST(PastePlainForms, ParagraphsOf) {
    // One row with four spellings of a cell: a bare text, a list of runs, a cell block with
    // content and a cell block with children. The list is one cell, so "b" and the bold "ab" must
    // give one paragraph "bab", not two.
    const std::string table =
        R"({ block :table, name [ "cap" ], children [ { block :table-row, children [ "a", [ "b", )" + kBoldAb +
        R"( ], { block :table-cell, content [ "c" ] }, { block :table-cell, children [ { block :paragraph, content [ "d" ] } ] } ] } ] })";
    const std::string figure = R"({ block :figure, name [ "caption" ], source -> @resources.p, format { } })";
    struct Case {
        const char* name;
        std::string block;
        // True keeps a figure as a block, though without its format; false leaves just its
        // caption, as a paragraph.
        bool pictures;
        std::string paragraphs;
    };
    // The order comes from the kind of field, not from where it is written: the quotation lists
    // its source after its children, yet "s" comes before "q". Blank results vanish, and a
    // no-break space counts as blank, as does the empty code line. A code line given as a list of
    // runs is joined, so "y" and "z" make one paragraph.
    const std::vector<Case> cases = {
        {"a table, cells depth first", table, true,
         R"([ { block :paragraph, content [ "cap" ] }, { block :paragraph, content [ "a" ] }, { block :paragraph, content [ "bab" ] }, )"
         R"({ block :paragraph, content [ "c" ] }, { block :paragraph, content [ "d" ] } ])"},
        {"a figure kept whole", figure, true, R"([ { block :figure, name [ "caption" ], source -> @resources.p } ])"},
        {"a figure's caption without pictures", figure, false, R"([ { block :paragraph, content [ "caption" ] } ])"},
        {"blank runs are dropped", "{ block :paragraph, content [ \" \", \"\u00A0\" ] }", true, "[ ]"},
        {"code lines", R"({ block :code, lines [ "x = 1", "", [ "y", "z" ] ] })", true,
         R"([ { block :paragraph, content [ "x = 1" ] }, { block :paragraph, content [ "yz" ] } ])"},
        {"name, content and source in that order", R"({ block :quotation, children [ { block :paragraph, content [ "q" ] } ], source [ "s" ] })",
         true, R"([ { block :paragraph, content [ "s" ] }, { block :paragraph, content [ "q" ] } ])"},
        {"a list's short items", R"({ block :list, children [ "one", [ "t", "wo" ], { block :list-item, children [ { block :paragraph, content [ "3" ] } ] } ] })",
         true,
         R"([ { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] }, { block :paragraph, content [ "3" ] } ])"},
        {"not a block", R"("x")", true, "[ ]"},
    };
    for (const Case& c : cases) {
        const auto got = paragraphsOf(velto(c.block), c.pictures);
        EXPECT_TRUE(sameItems(got, c.paragraphs)) << c.name << "\n got: " << shown(got);
    }
}

// Each paragraph with visible text gives one line, with newlines between lines and none at the
// end. A break becomes a space, also inside a link, so the text of a paragraph stays on one line.
// Spaces around text are kept, as in " x ", but a paragraph of spaces alone adds no line. A
// section's name is a line of its own before its children.
TEST(PastePlainForms, TextOfBlocks) {
    const std::vector<std::pair<std::string, std::u16string>> cases = {
        {R"([ { block :paragraph, content [ "a", { kind :break }, "b" ] } ])", u"a b"},
        {R"([ { block :paragraph, content [ "a", { kind :tab }, { kind :image }, "b" ] } ])", u"a b"},
        {R"([ { block :figure, source -> @resources.p }, { block :paragraph, content [ ] } ])", u""},
        {R"([ { block :paragraph, content [ " x " ] }, { block :paragraph, content [ "  " ] }, { block :section, name [ "S" ], children [ { block :paragraph, content [ "y" ] } ] } ])",
         u" x \nS\ny"},
        {R"([ { block :paragraph, content [ { kind :link, to "u", content [ "l", { kind :break }, "k" ] } ] } ])", u"l k"},
        {R"([ { block :list, children [ "one", "two" ] } ])", u"one\ntwo"},
    };
    for (const auto& [given, want] : cases) EXPECT_EQ(textOf(veltoItems(given)), want) << given;
}

// References are listed once each, in the order first met: resources.p occurs twice in the tree
// but once in the list. One under a unit, as in y pt -> @numbering.b, is found too.
TEST(PastePlainForms, ReferencesAndRenames) {
    const Value tree = velto(
        R"([ { block :figure, source -> @resources.p }, { block :list, numbering -> @numbering.a, children [ { x -> @resources.p, y pt -> @numbering.b } ] } ])");
    const std::vector<std::string> want = {"resources.p", "numbering.a", "numbering.b"};
    EXPECT_EQ(referencesIn(tree), want);
    // The callback gets the reference's text without the @ and returns nothing to leave it as it
    // is. Both places that refer to resources.p must change, while the numbering references stay.
    const Value renamed = _renamed(tree, [](const std::string& text) -> std::optional<std::string> {
        if (text == "resources.p") return "resources.q";
        return std::nullopt;
    });
    EXPECT_TRUE(programs::deepEqual(
        renamed,
        velto(R"([ { block :figure, source -> @resources.q }, { block :list, numbering -> @numbering.a, children [ { x -> @resources.q, y pt -> @numbering.b } ] } ])")))
        << shown(renamed);
    EXPECT_TRUE(referencesIn(Value::text("x")).empty());
    // A reference to something other than a text names nothing and is left alone.
    const Value odd = programs::node::seq({programs::node::tagged("70103", programs::node::integer("5"))});
    EXPECT_TRUE(referencesIn(odd).empty());
    // This callback would rename whatever it is given, so an equal tree shows that nothing was
    // replaced.
    EXPECT_TRUE(programs::deepEqual(_renamed(odd, [](const std::string&) { return std::optional<std::string>("x"); }), odd));
}

// A run nested `depth` times in the content of unknown runs.
Value nestedRun(std::size_t depth) {
    Value run = velto(R"("deep")");
    // Wraps from the inside out, so a depth of 0 returns the bare text. Since plainRuns dissolves
    // :note runs, the wrappers leave no trace in its result and just the text can show whether it
    // was reached.
    for (std::size_t i = 0; i < depth; ++i) {
        run = programs::node::map({programs::node::pair(programs::node::text("kind"), velto(":note")),
                                   programs::node::pair(programs::node::text("content"), programs::node::seq({run}))});
    }
    return run;
}

TEST(PastePlainForms, NestingStopsAtItsLimit) {
    // One wrapper below the limit the text is still reached. At the limit it is dropped, and the
    // rule for empty results puts a single empty text in its place.
    EXPECT_TRUE(sameItems(plainRuns({nestedRun(kPasteDepthLimit - 1)}), R"([ "deep" ])"));
    EXPECT_TRUE(sameItems(plainRuns({nestedRun(kPasteDepthLimit)}), R"([ "" ])"));
    // Identifiers are removed down to the node limit; each seq counts one level.
    const auto named = [](std::size_t depth) {
        Value v = velto(R"(@id "x")");
        for (std::size_t i = 0; i < depth; ++i) v = programs::node::seq({v});
        return v;
    };
    // The identifier is looked for in the printout: with one level fewer than the limit it is
    // gone, and at the limit it is still there, so deeper values keep their identifiers.
    EXPECT_EQ(shown(_unnamed(named(kPasteNodeDepthLimit - 1))).find("70102"), std::string::npos);
    EXPECT_NE(shown(_unnamed(named(kPasteNodeDepthLimit))).find("70102"), std::string::npos);
    // The walks over references have no limit and no recursion.
    Value deep = velto("-> @resources.p");
    // Deep enough that a walk calling itself for each level would risk running out of stack.
    for (int i = 0; i < 20'000; ++i) deep = programs::node::seq({deep});
    EXPECT_EQ(referencesIn(deep), std::vector<std::string>{"resources.p"});
    const Value renamed = _renamed(deep, [](const std::string&) { return std::optional<std::string>("resources.r"); });
    // The renamed tree is read back through referencesIn, because show() calls itself for each
    // nested list and a printout would go at least 20,000 calls deep.
    EXPECT_EQ(referencesIn(renamed), std::vector<std::string>{"resources.r"});
}

}  // namespace
}  // namespace present::paste_testing
