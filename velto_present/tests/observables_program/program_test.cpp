// The observables program's entry, answer members, block maps, contents entries, notes and facts.

#include <gtest/gtest.h>

#include "program_fixture.hpp"
#include "programs/runtime/errors.hpp"

namespace present::testing {
namespace {

using programs::node::map;
using programs::node::pair;
using programs::node::seq;
using programs::node::text;
using Strings = std::vector<std::string>;

// The argument is pasted in as source text, so several runs must already be joined with commas, as
// in para(note("x") + ", " + note("y")).
std::string para(const std::string& runs) { return "{ block :paragraph, content [ " + runs + " ] }"; }
std::string note(const std::string& name) { return "{ kind :note, to -> @notes." + name + " }"; }

// Runs just the content-tree op and drops the other members of the answer, so a test that needs
// the facts has to call observe itself.
Value tree(const std::string& more, const std::string& header = kProgramHeader) {
    return member(observe("content-tree", noteDocument(more, header)), "content-tree");
}
std::string facts(const Value& answer) { return render(member(answer, "undecided")); }

// The first block map (depth first) whose `at` is the path text.
Value blockAt(const Value& blocks, const std::string& at) {
    // The list is used as a stack, popped from the back. Loading it in reverse makes the first
    // block come out first, and the same reversal for children below gives document order: a
    // block, then its descendants, then its next sibling.
    std::vector<Value> work(programs::prelude::seqItems(blocks).rbegin(), programs::prelude::seqItems(blocks).rend());
    while (!work.empty()) {
        const Value b = work.back();
        work.pop_back();
        if (programs::prelude::textOf(member(b, "at")) == at) return b;
        const Value children = member(b, "children");
        // A block map may have no children member at all, which member reports as an absent node;
        // such a block is a leaf of the search.
        if (programs::prelude::isAbsent(children)) continue;
        const programs::List& items = programs::prelude::seqItems(children);
        for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(*it);
    }
    return programs::prelude::absentNode();
}

// Each case breaks one part of the request: the op, the document, the context or the tables inside
// the context. The exact message is compared, so rewording an error in the program means changing
// it here too. The second case shows that the op has to be a plain text value: the same word
// wrapped as a text node is refused like an unknown op.
TEST(ObservablesProgram, RequestFailures) {
    const Value doc = noteDocument("content [ ]");
    const Value notMap = programs::node::seq({});
    // The properties table holds a text where a row map belongs. The case using it asks for
    // format-table, and the failure is expected from the contract reader, not from the check on
    // the context itself.
    const Value badProperties = map({pair(
        text("tables"), map({pair(text("properties"), seq({text("row")})), pair(text("lengths"), seq({}))}))});
    struct Case {
        const char* name;
        Value request;
        std::string message;
    } cases[] = {
        {"unknown op", Value::list({Value::text("draw"), doc}),
         "rich-document observables: the op is observables, content-tree or format-table"},
        {"op given as a node", Value::list({text("observables"), doc}),
         "rich-document observables: the op is observables, content-tree or format-table"},
        {"document not a map", Value::list({Value::text("observables"), notMap}), "a block is a map"},
        {"context not a map", Value::list({Value::text("observables"), doc, notMap}), "a context is a map"},
        {"a properties row that is no map", Value::list({Value::text("format-table"), doc, badProperties}),
         "contract expected map"},
    };
    // A call that returns reaches ADD_FAILURE, which records the failure and lets the other cases
    // run. Only ArgumentError is caught, so an exception of another type leaves the test body and
    // ends the loop.
    for (const Case& c : cases) {
        try {
            programs::render::rich_document_observables::run(c.request);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const programs::ArgumentError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
    }
}

// The names are compared as an ordered list, so moving a member within the answer fails as surely
// as dropping one. The undecided member comes last under each of the three ops, and notes appear
// only under observables.
TEST(ObservablesProgram, MembersByOp) {
    const Value doc = noteDocument("content [ " + para("\"a\"") + " ]");
    struct Case {
        const char* op;
        Strings keys;
    } cases[] = {
        {"observables", {"content-tree", "format-table", "notes", "undecided"}},
        {"content-tree", {"content-tree", "undecided"}},
        {"format-table", {"format-table", "undecided"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keysOf(observe(c.op, doc)), c.keys) << c.op;
    // Without a context the program reads an empty map: no tags, no rows.
    const Value bare = programs::render::rich_document_observables::run(Value::list({Value::text("observables"), doc}));
    // The path, node name and text do not depend on the tables, but the tag does: it is null here,
    // while the same kind of block gets "P" under the built-in tables.
    EXPECT_EQ(render(member(bare, "content-tree")),
              R"([{node: "paragraph", at: "content[0]", tag: null, content: [{run: "text", at: "content[0].content[0]", text: "a"}]}])");
    // The format table still has a row for the paragraph and another for its run, keyed by their
    // paths. Without property rows in the context both are empty maps.
    EXPECT_EQ(render(member(bare, "format-table")), "{content[0]: {}, content[0].content[0]: {}}");
}

// A document with no content still gives all four members, each an empty seq or map and never a
// missing one. The second half declares a note that nothing refers to: it is listed with a null
// number, its body is built in full, and its blocks and runs have format rows although the main
// content is empty.
TEST(ObservablesProgram, EmptyDocumentsAndDeclaredNotes) {
    const Value empty = observe("observables", noteDocument(""));
    EXPECT_EQ(render(empty), "{content-tree: [], format-table: {}, notes: [], undecided: []}");
    const Value notes = observe("observables", noteDocument(R"(notes { n { doc "n", children [ { block :paragraph, content [ "x" ] } ] } })"));
    EXPECT_EQ(render(member(notes, "content-tree")), "[]");
    EXPECT_EQ(keysOf(member(notes, "format-table")), (Strings{"notes.n.children[0]", "notes.n.children[0].content[0]"}));
    EXPECT_EQ(render(member(notes, "notes")),
              R"([{name: "n", number: null, children: [{node: "paragraph", at: "notes.n.children[0]", tag: "P", content: [{run: "text", at: "notes.n.children[0].content[0]", text: "x"}]}]}])");
}

// Two paragraphs are each tied to one variant, and the three contexts differ in what they say
// about variants. With no variants member the document's own default applies, so print is shown. A
// context that names screen replaces that default instead of adding to it, since "p" is gone.
TEST(ObservablesProgram, Variants) {
    const std::string more = R"(variants { print { doc "p", default true }, screen { doc "s", default false } }
  content [ { block :paragraph, only-when [ :print ], content [ "p" ] }, { block :paragraph, only-when [ :screen ], content [ "s" ] } ])";
    const Value doc = noteDocument(more);
    // Gives the rendered text of the first run of each top-level block. The rendering adds quotes,
    // which is why the expected strings carry escaped ones.
    auto texts = [](const Value& answer) {
        Strings out;
        for (const Value& b : programs::prelude::seqItems(member(answer, "content-tree"))) {
            out.push_back(render(member(item(member(b, "content"), 0), "text")));
        }
        return out;
    };
    EXPECT_EQ(texts(observe("content-tree", doc)), (Strings{"\"p\""}));
    const Value screen = builtinContext({pair(text("variants"), seq({programs::node::tagged("70103", text("variants.screen"))}))});
    EXPECT_EQ(texts(observe("content-tree", doc, screen)), (Strings{"\"s\""}));
    // An empty list is a choice in its own right and not the same as a missing member: the default
    // is not used, and both paragraphs drop out.
    const Value none = builtinContext({pair(text("variants"), seq({}))});
    EXPECT_EQ(texts(observe("content-tree", doc, none)), Strings{});
}

// Blocks that get no record still count in the paths: the first case looks up content[2] although
// the two items before it leave nothing in the answer. Spans fall back per side, so a columns
// value written as the text "2" reads as 1 while rows stays 3, and a one by one span is left out
// altogether. In the geometry case the first cell covers columns 0 and 1 of both rows, so the
// single cell of the second row lands in column 2, giving 2 rows and 3 columns.
TEST(ObservablesProgram, BlockMaps) {
    struct Case {
        const char* name;
        std::string more;
        std::string at;
        std::string block;  // the block map without children
    } cases[] = {
        {"no :block gets no record", R"(content [ { content [ "x" ] }, { block "paragraph", content [ "y" ] }, )" + para("\"z\"") + " ]",
         "content[2]", R"({node: "paragraph", at: "content[2]", tag: "P", content: [{run: "text", at: "content[2].content[0]", text: "z"}]})"},
        {"identifier, level, role and master",
         R"(content [ @intro { block :section, role :abstract, master -> @pages.first, children [ ] } ])", "content[0]",
         R"({node: "section", at: "content[0]", tag: "Sect", id: "intro", level: 1, role: "abstract", master: "pages.first"})"},
        {"a cell spanning two columns",
         R"(content [ { block :table, children [ { block :table-row, children [ { block :table-cell, span { columns 2 }, children [ ] } ] } ] } ])",
         "content[0].children[0].children[0]",
         R"({node: "table-cell", at: "content[0].children[0].children[0]", tag: "TD", span: {columns: 2, rows: 1}})"},
        {"a cell spanning one by one",
         R"(content [ { block :table, children [ { block :table-row, children [ { block :table-cell, span { columns 1, rows 1 }, children [ ] } ] } ] } ])",
         "content[0].children[0].children[0]", R"({node: "table-cell", at: "content[0].children[0].children[0]", tag: "TD"})"},
        {"a header with scope, rows and headers",
         R"(content [ { block :table, children [ { block :table-row, children [ { block :table-header, scope :column, span { rows 3, columns "2" }, headers [ -> @h1, "h2", -> @h3 ], children [ ] } ] } ] } ])",
         "content[0].children[0].children[0]",
         R"({node: "table-header", at: "content[0].children[0].children[0]", tag: "TH", scope: "column", span: {columns: 1, rows: 3}, headers: ["h1", null, "h3"]})"},
        {"a figure not decorative", R"(content [ { block :figure, decorative false } ])", "content[0]",
         R"({node: "figure", at: "content[0]", tag: "Figure", number: "1"})"},
        {"a decorative figure with a resource", R"(content [ { block :figure, decorative true, source -> @resources.logo } ])",
         "content[0]",
         R"({node: "figure", at: "content[0]", tag: "Figure", number: "1", decorative: true, source: {kind: "resource", name: "logo"}})"},
        {"a figure from another document", R"(content [ { block :figure, source -> @other-doc } ])", "content[0]",
         R"({node: "figure", at: "content[0]", tag: "Figure", number: "1", source: {kind: "document", document: "other-doc"}})"},
        {"a figure with an empty reference", R"(content [ { block :figure, source "logo" } ])", "content[0]",
         R"({node: "figure", at: "content[0]", tag: "Figure", number: "1"})"},
        {"a figure whose source is runs",
         R"(content [ { block :figure, name [ "N" ], source [ "S" ] } ])", "content[0]",
         R"({node: "figure", at: "content[0]", tag: "Figure", number: "1", name: [{run: "text", at: "content[0].name[0]", text: "N"}], source: [{run: "text", at: "content[0].source[0]", text: "S"}]})"},
        {"an empty run sequence has no member; empty lines stay", R"(content [ { block :code, content [ ], lines [ ] } ])",
         "content[0]", R"({node: "code", at: "content[0]", tag: "Code", lines: []})"},
        {"lines keep spaces; a line written as text is one run",
         R"(content [ { block :code, lines [ [ "  a  b " ], "x  y", 7 ] } ])", "content[0]",
         R"({node: "code", at: "content[0]", tag: "Code", lines: [[{run: "text", at: "content[0].lines[0][0]", text: "  a  b "}], [{run: "text", at: "content[0].lines[1]", text: "x  y"}], [{run: "text", at: "content[0].lines[2]", text: ""}]]})"},
        {"a table's geometry with a spanned cell",
         R"(content [ { block :table, children [
            { block :table-row, children [ { block :table-cell, span { columns 2, rows 2 }, children [ ] }, { block :table-cell, children [ ] } ] },
            { block :table-row, children [ { block :table-cell, children [ ] } ] } ] } ])",
         "content[0]", R"({node: "table", at: "content[0]", tag: "Table", number: "1", geometry: {rows: 2, columns: 3}})"},
    };
    for (const Case& c : cases) {
        const Value b = blockAt(tree(c.more), c.at);
        // The steps after this need a map to read, so a block that is not found ends the whole
        // test here, naming the case; the cases after it do not run.
        ASSERT_FALSE(programs::prelude::isAbsent(b)) << c.name;
        programs::List kept;
        // Children are left out so that the expected text of a section or table covers that block
        // alone. The remaining entries keep their order, which makes the order of members part of
        // what is checked.
        for (const Value& e : programs::prelude::mapEntries(b)) {
            if (programs::prelude::textOf(e.items()[0]) != "children") kept.push_back(e);
        }
        EXPECT_EQ(render(map(std::move(kept))), c.block) << c.name;
    }
}

TEST(ObservablesProgram, NestingAndAnswerPaths) {
    // Children fill in document order; the answer paths of facts follow the nesting.
    const Value answer = observe("content-tree", noteDocument(R"(content [ )" + para("\"p\"") + R"(, { block :section, children [
        )" + para("\"q\"") + R"(, { block :quote, children [ { block :paragraph, content [ { kind :text, text 1.5 } ] } ] } ] } ])"));
    // Item 1 is the section, its child 1 the quote and that one's child 0 the paragraph. The
    // block's own path is one text that follows the source document.
    const Value t = member(answer, "content-tree");
    EXPECT_EQ(render(member(item(member(item(member(item(t, 1), "children"), 1), "children"), 0), "at")),
              "\"content[1].children[1].children[0]\"");
    // A fact's path is instead a list of steps through the answer: names for maps, numbers for
    // seqs. It starts at the answer's member, content-tree, where the block's path starts at
    // content, and it ends at the member that holds the undecided text.
    EXPECT_EQ(facts(answer),
              R"([{at: ["content-tree", 1, "children", 1, "children", 0, "content"], fact: "the text of a run that is a number but not an integer"}])");
}

// A fact marks a spot where the program gives no definite answer. It points at the member
// affected, which need not be where the cause was written: a negative span on a cell is reported
// at the geometry of its table. For a block with a name, a decimal text in the description or
// content is reported at the name as well, and first, even though the name itself is plain text.
// Sorting by author is a fact with two works, but with one work there is no order to decide and
// the list is empty.
TEST(ObservablesProgram, Facts) {
    struct Case {
        const char* name;
        std::string more;
        std::string facts;
    } cases[] = {
        {"none", "content [ " + para("\"a\"") + " ]", "[]"},
        {"a counter style with no spelling",
         R"(content [ { block :section, numbering -> @numbering.flat, children [ ] } ]
  numbering { flat { doc "no levels", levels 0 } })",
         R"([{at: ["content-tree"], fact: "a number written in a counter style that has no spelling for it"}])"},
        {"a negative span",
         R"(content [ { block :table, children [ { block :table-row, children [ { block :table-cell, span { columns -1 }, children [ ] } ] } ] } ])",
         R"([{at: ["content-tree", 0, "geometry"], fact: "a cell spanning a negative number of rows or columns"}])"},
        {"a decimal text with a name: twice, name first",
         R"(content [ { block :figure, name [ "F" ], description [ { kind :text, text 1.5 } ] } ])",
         R"([{at: ["content-tree", 0, "name"], fact: "the text of a run that is a number but not an integer"}, {at: ["content-tree", 0, "description"], fact: "the text of a run that is a number but not an integer"}])"},
        {"a decimal text in the content with a name",
         R"(content [ { block :paragraph, name [ "N" ], content [ "a", { kind :text, text 1.5 } ] } ])",
         R"([{at: ["content-tree", 0, "name"], fact: "the text of a run that is a number but not an integer"}, {at: ["content-tree", 0, "content"], fact: "the text of a run that is a number but not an integer"}])"},
        {"a decimal text in lines", R"(content [ { block :code, lines [ [ { kind :text, text 2.5 } ] ] } ])",
         R"([{at: ["content-tree", 0, "lines"], fact: "the text of a run that is a number but not an integer"}])"},
        {"a contents entry whose name holds a decimal text",
         R"(content [ { block :contents, over :sections }, { block :section, name [ { kind :text, text 1.5 } ], children [ ] } ])",
         R"([{at: ["content-tree", 0, "entries"], fact: "an entry's name holds the text of a run that is a number but not an integer"}, {at: ["content-tree", 1, "name"], fact: "the text of a run that is a number but not an integer"}])"},
        {"a bibliography sorted by author",
         R"(content [ { block :contents, over :bibliography } ]
  citations { style :author-date, sort :author }
  bibliography { a { kind :book }, b { kind :book } })",
         R"([{at: ["content-tree", 0, "entries"], fact: "the works cited, ordered by author: the platform's collation"}])"},
        {"sorted by author with one work", R"(content [ { block :contents, over :bibliography } ]
  citations { style :author-date, sort :author }
  bibliography { a { kind :book } })", "[]"},
    };
    // Only the content tree is asked for, so facts belonging to the format table or to note bodies
    // cannot mix into the expected lists.
    for (const Case& c : cases) EXPECT_EQ(facts(observe("content-tree", noteDocument(c.more))), c.facts) << c.name;
}

TEST(ObservablesProgram, ContentsEntries) {
    // This text begins inside a content list and closes it, then adds the numbering member. It is
    // valid only after the opening written in the loop below. Only the first section names the
    // numbering, yet the two nested in it are expected to count on as 1.1 and 1.1.1, while the
    // last one, outside it, has no number.
    const std::string sections = R"(
      { block :section, name [ "One" ], numbering -> @numbering.h, children [
        @two { block :section, name [ "Two" ], children [ { block :section, name [ "Three" ], children [ ] } ] } ] },
      { block :section, name [ "Four" ], role :appendix, children [ ] } ]
  numbering { h { doc "h", levels 3 } })";
    struct Case {
        const char* name;
        std::string contents;
        std::string over;
        std::string entries;
    } cases[] = {
        {"sections", "over :sections", "\"sections\"",
         R"([{to: "at-content-1", number: "1", level: 1, name: "One"}, {to: "two", number: "1.1", level: 2, name: "Two"}, {to: "at-content-1-children-0-children-0", number: "1.1.1", level: 3, name: "Three"}, {to: "at-content-2", number: null, level: 1, name: "Four"}])"},
        {"depth 1", "over :sections, depth 1", "\"sections\"",
         R"([{to: "at-content-1", number: "1", level: 1, name: "One"}, {to: "at-content-2", number: null, level: 1, name: "Four"}])"},
        {"of a section: inside it only", "over :sections, of -> @two", "\"sections\"",
         R"([{to: "at-content-1-children-0-children-0", number: "1.1.1", level: 3, name: "Three"}])"},
        {"of an unknown target", "over :sections, of -> @nowhere", "\"sections\"", "[]"},
        {"landmarks", "over :landmarks", "\"landmarks\"", R"([{to: null, number: null, level: 1, name: "Four", role: "appendix"}])"},
        {"another over", "over :pictures", "\"pictures\"", "[]"},
    };
    for (const Case& c : cases) {
        // The contents block takes content[0], so the sections start at content[1] and their
        // derived targets at "at-content-1". A section with an identifier uses that instead, as
        // "two" does. Limiting by depth or by section filters the entries but does not renumber
        // them: "Three" keeps level 3 and number 1.1.1 when it is the only entry left.
        const Value t = tree("content [ { block :contents, " + c.contents + " }, " + sections);
        EXPECT_EQ(render(member(item(t, 0), "over")), c.over) << c.name;
        EXPECT_EQ(render(member(item(t, 0), "entries")), c.entries) << c.name;
    }
    // The outer section has no name but still takes entry 0, so the nested one is entry 1. Its
    // target ends in children-2 because the index counts the two paragraphs before it, not just
    // sections.
    const Value derived = tree("content [ { block :section, children [ " + para("\"a\"") + ", " + para("\"b\"") +
                               R"(, { block :section, name [ "S" ], children [ ] } ] }, { block :contents, over :sections } ])");
    EXPECT_EQ(render(member(item(member(item(derived, 1), "entries"), 1), "to")), "\"at-content-0-children-2\"");
    // A contents block without an over member is kept, with a null over and no entries.
    const Value noOver = tree("content [ { block :contents } ]");
    EXPECT_EQ(render(item(noOver, 0)), R"({node: "contents", at: "content[0]", tag: "TOC", over: null, entries: []})");
}

// The notes are declared in the order y, x, z but referred to as x, y, x. The references decide
// the numbers and the order of the answer, and z, which nothing refers to, comes last without a
// number.
TEST(ObservablesProgram, NotesAndTheirContents) {
    const std::string more = "content [ " + para(note("x") + ", " + note("y") + ", " + note("x")) +
                             R"(, { block :contents, over :notes }, { block :contents, over :sections } ]
  notes {
    y { doc "y", children [ { block :contents, over :sections }, { block :section, name [ "In y" ], children [ ] } ] },
    x { doc "x", children [ )" + para("\"body\"") + R"( ] },
    z { doc "never referred", children [ ] } })";
    const Value answer = observe("observables", noteDocument(more));
    const Value t = member(answer, "content-tree");
    // Entries follow the references, not the notes: the second reference to x has its own entry,
    // numbered 3, with the same target as the first.
    EXPECT_EQ(render(member(item(t, 1), "entries")),
              R"([{to: "notes.x", number: "1", level: 1, name: ""}, {to: "notes.y", number: "2", level: 1, name: ""}, {to: "notes.x", number: "3", level: 1, name: ""}])");
    // The main content's contents sees no note sections; one inside a note body does.
    EXPECT_EQ(render(member(item(t, 2), "entries")), "[]");
    const Value notes = member(answer, "notes");
    Strings heads;
    // Packs each note into one string of name, number and count of children, so that "x", first
    // numbered 1 and with one block in its body, reads "x" "1" 1. The number kept for x is that of
    // its first reference.
    for (const Value& n : programs::prelude::seqItems(notes)) {
        heads.push_back(render(member(n, "name")) + " " + render(member(n, "number")) + " " +
                        std::to_string(programs::prelude::seqItems(member(n, "children")).size()));
    }
    EXPECT_EQ(heads, (Strings{"\"x\" \"1\" 1", "\"y\" \"2\" 2", "\"z\" null 0"}));
    // Item 1 of the notes is y, whose first child is the contents block. The section it lists is
    // the second child, and its target is derived from the note's name and that index.
    EXPECT_EQ(render(member(item(member(item(notes, 1), "children"), 0), "entries")),
              R"([{to: "at-notes-y-children-1", number: null, level: 1, name: "In y"}])");
    // Paths of blocks in a note use the note's name, so they do not change when the order of
    // references moves the note in the answer.
    EXPECT_EQ(render(member(item(member(item(notes, 0), "children"), 0), "at")), "\"notes.x.children[0]\"");
    EXPECT_EQ(facts(answer), "[]");
}

TEST(ObservablesProgram, FactsInNoteBodies) {
    const std::string more = "content [ " + para(note("n")) + R"( ]
  notes { n { doc "n", children [ { block :paragraph, content [ { kind :text, text 1.5 } ] } ] } })";
    // The fact's path uses the note's position in the answer, 0, where the block's own path would
    // say notes.n. The full op is needed, because the content-tree answer has no notes member for
    // such a path to lead into.
    EXPECT_EQ(facts(observe("observables", noteDocument(more))),
              R"([{at: ["notes", 0, "children", 0, "content"], fact: "the text of a run that is a number but not an integer"}])");
}

}  // namespace
}  // namespace present::testing
