// The structure check against its plain form: the root, source, declaration and spelling checks
// and then the tree check over the whole expansion of the document, one after the other. The
// check walks the note once and expands one block at a time; on every document, malformed node
// trees and failing ones included, it must give the same findings in the same order, or fail with
// the same error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/walk.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace node = programs::node;
namespace rd = programs::rich_document;
using programs::List;

// The plain form, built from the check's parts.
Value plainStructure(const Value& document, const Value& arguments) {
    if (programs::rich_document::f_rd_table(arguments, "blocks").items().empty()) return Value::list();
    const Value ctx = rd::f_rst_context(document, arguments);
    rd::f_rst_document(ctx, document);
    rd::f_rst_source(ctx, document);
    rd::f_rst_declarations(ctx, document);
    rd::f_rst_spelling(ctx, document);
    rd::f_rst_tree(ctx, rd::f_rst_expand(document, 0));
    return ctx.items()[rd::structure_slot::kFindings];
}

// Findings as text, or the error.
template <class Check>
std::vector<std::string> outcome(Check&& check) {
    try {
        return findingTexts(check());
    } catch (const std::exception& e) {
        return {std::string("error: ") + e.what()};
    }
}

Value pairOf(std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); }
Value symbol(std::string_view name) { return node::tagged("70100", node::text(name)); }
Value block(std::string_view kind, List more = {}) {
    List entries{pairOf("block", symbol(kind))};
    for (Value& entry : more) entries.push_back(std::move(entry));
    return node::map(std::move(entries));
}
Value paragraph(List runs) { return block("paragraph", {pairOf("content", node::seq(std::move(runs)))}); }
// Groups nested `levels` deep around `inner`.
Value nested(int levels, Value inner) {
    for (int i = 0; i < levels; ++i) inner = block("group", {pairOf("children", node::seq({inner}))});
    return inner;
}
// The root map of a note: its header entries, then `more`.
Value note(List more) {
    const Value header = document("content [ ]");
    List entries;
    for (const Value& entry : header.items()[1].items()) {
        if (entry.items()[0].items()[1].asText() != "content") entries.push_back(entry);
    }
    for (Value& entry : more) entries.push_back(std::move(entry));
    return node::map(std::move(entries));
}

struct Tree {
    const char* name;
    Value document;
    bool fails;  // whether the check fails on it, so that the table keeps both kinds
};

std::vector<Tree> trees() {
    const Value tooDeep = nested(130, node::text("x"));
    const Value badRun = paragraph({node::integer("5")});
    // A key node whose payload is no text; an annotation whose annotations are no sequence.
    const Value badKey = node::map({pairOf("block", symbol("paragraph")), node::pair(Value::list({node::word("text"), Value::integer(5)}), node::seq({}))});
    const Value badAnnotation = node::tagged("70101", node::seq({node::integer("1"), paragraph({node::text("a")})}));
    // A run whose annotations are no sequence: only the run walk of the tree check reads them.
    const Value badRunAnnotation = paragraph({node::tagged(
        "70101", node::seq({node::integer("1"), node::map({pairOf("kind", symbol("text")), pairOf("text", node::text("a"))})}))});
    // Under groups from depth 2, a runs entry of 126 groups lies at depth 254, its text at 255.
    const Value deepest = nested(126, node::seq({node::text("x")}));
    const Value oneTooDeep = nested(126, node::seq({node::seq({node::text("x")})}));
    // Blocks the spelling check finds written long, in :content and in a note.
    const Value longList = block("list", {pairOf("children", node::seq({block("list-item", {pairOf("content", node::seq({node::text("a")}))}),
                                                                       node::seq({node::text("b")})}))});
    const Value bothMembers = block("list-item", {pairOf("content", node::seq({node::text("c")})), pairOf("children", node::seq({}))});
    const Value longDefinition = block("definition", {pairOf("children", node::seq({paragraph({node::text("d")})}))});
    const Value longRow = block("table-row", {pairOf("children", node::seq({block("table-cell", {pairOf("content", node::seq({node::text("e")}))})}))});
    const Value entryNoPair = node::map({pairOf("block", symbol("paragraph")), Value::list({node::text("content")})});
    // Its first run list holds a run the walk cannot read; an entry that is no pair comes after it.
    const Value badRunBeforeNoPair = node::map(
        {pairOf("block", symbol("paragraph")), pairOf("content", node::seq({node::tagged("70101", node::seq({node::integer("1"), node::text("a")}))})),
         Value::list({node::text("x")})});
    // Runs of every form the run check reads, plain and annotated texts among them, and children
    // that the contract's rows refuse by kind, caption and order.
    const Value everyRun = valueOf(R"({ block :paragraph, content [ "t", @a "annotated", { kind :link, to "https://x",
        content [ "u", @b "v", { kind :text } ] }, { kind :text, text "b", format { weight 700, size 3 } }, { kind :bogus }, 5 ] })");
    const Value ruledChildren = valueOf(R"({ block :section, children [
        { block :definition-list, children [ { block :definition, content [ "d" ] }, { block :term, content [ "t" ] } ] },
        { block :table, children [ { block :table-row, children [ "x" ] }, { block :caption, content [ "c" ] },
                                   { block :caption, content [ "c2" ] } ] },
        { block :figure, children [ { block :caption, content [ "f" ] }, { block :paragraph, content [ "p" ] } ] },
        { block :code, children [ "x" ] }, { block :list, children [ "a", @l "b", [ "c", @m "d" ] ] } ] })");
    return {
        {"runs of every form and children the rows refuse", note({pairOf("content", node::seq({everyRun, ruledChildren, everyRun}))}), false},
        {"two :content entries: the first is walked", note({pairOf("content", node::seq({badRun})), pairOf("content", node::seq({paragraph({node::integer("6")})}))}), false},
        {"the second :content fails the expansion", note({pairOf("content", node::seq({badRun})), pairOf("content", node::seq({tooDeep}))}), true},
        {"too deep after findings", note({pairOf("content", node::seq({badRun, badRun, tooDeep, badRun}))}), true},
        {"too deep in notes after content", note({pairOf("content", node::seq({badRun})), pairOf("notes", node::map({pairOf("n", block("note", {pairOf("children", node::seq({tooDeep}))}))}))}), true},
        {"too deep in a member nobody walks", note({pairOf("styles", nested(130, node::map({}))), pairOf("content", node::seq({badRun}))}), true},
        {"pages before content", note({pairOf("pages", node::map({pairOf("p", node::map({pairOf("header", node::seq({badRun}))}))})), pairOf("content", node::seq({badRun}))}), false},
        {"a malformed key in a block", note({pairOf("content", node::seq({badRun, badKey, tooDeep}))}), true},
        {"a malformed annotation before a block too deep", note({pairOf("content", node::seq({badRun, badAnnotation, tooDeep}))}), true},
        {"a run the tree check cannot read before a block too deep", note({pairOf("content", node::seq({badRunAnnotation, tooDeep}))}), true},
        {"a run the tree check cannot read", note({pairOf("content", node::seq({badRun, badRunAnnotation}))}), true},
        {"the deepest node the expansion takes", note({pairOf("content", node::seq({badRun, deepest}))}), false},
        {"one step deeper", note({pairOf("content", node::seq({badRun, oneTooDeep}))}), true},
        {"a map entry that is no pair", note({pairOf("content", node::seq({badRun, entryNoPair}))}), true},
        {"a run the walk cannot read before an entry that is no pair", note({pairOf("content", node::seq({badRun, badRunBeforeNoPair}))}), true},
        {"a malformed key at the root", note({node::pair(Value::list({node::word("text"), Value::integer(5)}), node::seq({})), pairOf("content", node::seq({badRun}))}), true},
        {"written long in content and notes", note({pairOf("content", node::seq({longList, bothMembers, badRun, longDefinition})), pairOf("notes", node::map({pairOf("n", block("note", {pairOf("children", node::seq({longRow}))}))}))}), false},
        {"written long before a block too deep", note({pairOf("content", node::seq({longList, tooDeep}))}), true},
        {"content that is no sequence", note({pairOf("content", node::text("x"))}), false},
        {"annotated content", note({pairOf("content", node::tagged("70101", node::seq({node::seq({}), node::seq({badRun})})))}), false},
        {"a root that is a list", block("list", {pairOf("children", node::seq({node::text("x"), node::integer("1")})), pairOf("content", node::seq({badRun}))}), false},
        {"a root that is a holder", block("definition", {pairOf("content", node::seq({badRun}))}), false},
        {"an annotated root", node::tagged("70101", node::seq({node::seq({}), note({pairOf("content", node::seq({badRun}))})})), false},
        {"a root that is no map", node::seq({badRun}), false},
    };
}

// Separators that claim identifiers, more than the check scans in a list: every fifth takes the
// name of an earlier one, every seventh a derived destination's name; then a paragraph whose runs
// claim names too, one of them taken.
List claimants(int count) {
    List blocks;
    for (int i = 0; i < count; ++i) {
        std::string id = i % 7 == 3 ? "page-number" : std::string("i").append(std::to_string(i % 5 == 4 ? i / 2 : i));
        blocks.push_back(valueOf(std::string("@").append(id).append(" { block :separator }")));
    }
    blocks.push_back(valueOf(R"({ block :paragraph, content [ @i0 { kind :text, text "x" }, @r1 { kind :text, text "y" } ] })"));
    return blocks;
}

// The claimed identifiers are looked up by hash in a long check; every claim must still be judged
// as the scan of the claims judges it (the plain form scans), in the same order.
TEST(StructureWalk, IdentifierClaimsAsTheScanJudgesThem) {
    // The first findings, in order.
    const std::vector<std::string> first{
        "identifier-reserved @ content.3: an identifier with the name of a derived destination: @page-number",
        "identifier-collision @ content.4: two blocks or runs claiming one identifier: @i2",
        "identifier-reserved @ content.10: an identifier with the name of a derived destination: @page-number"};
    const struct {
        const char* name;
        Value document;
    } cases[] = {
        {"claims in content", note({pairOf("content", node::seq(claimants(120)))})},
        {"claims in content, then in a note",
         note({pairOf("content", node::seq(claimants(120))),
               pairOf("notes", node::map({pairOf("n", node::map({pairOf("doc", node::text("a note")),
                                                               pairOf("children", node::seq(claimants(40)))}))}))})},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected = outcome([&] { return plainStructure(c.document, builtinArguments()); });
        const std::vector<std::string> got =
            outcome([&] { return rd::f_pg_rich_document_structure(c.document, builtinArguments()); });
        EXPECT_EQ(got, expected) << c.name;
        ASSERT_GE(got.size(), first.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + first.size()), first) << c.name;
        // The whole check reports the structure group's findings first.
        const std::vector<std::string> whole = outcome([&] { return rd::f_pg_rich_document(c.document, builtinArguments()); });
        ASSERT_GE(whole.size(), got.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(whole.begin(), whole.begin() + got.size()), got) << c.name;
    }
}

TEST(StructureWalk, SameOutcomeAsThePlainForm) {
    for (const Tree& tree : trees()) {
        const std::vector<std::string> expected = outcome([&] { return plainStructure(tree.document, builtinArguments()); });
        const std::vector<std::string> got =
            outcome([&] { return rd::f_pg_rich_document_structure(tree.document, builtinArguments()); });
        EXPECT_EQ(got, expected) << tree.name;
        const bool failed = expected.size() == 1 && expected[0].rfind("error: ", 0) == 0;
        EXPECT_EQ(failed, tree.fails) << tree.name << ": " << (expected.empty() ? "" : expected[0]);
    }
}

// Inside the whole check the spelling check reads the block records the groups share; the whole
// check must still answer as the plain form followed by the other groups, each run alone.
TEST(StructureWalk, SameOutcomeInsideTheWholeCheck) {
    for (const Tree& tree : trees()) {
        const Value& arguments = builtinArguments();
        const std::vector<std::string> expected = outcome([&] {
            List out = plainStructure(tree.document, arguments).items();
            for (const auto group : {rd::f_pg_rich_document_styles, rd::f_pg_rich_document_layout,
                                     rd::f_pg_rich_document_references, rd::f_pg_rich_document_resolution,
                                     rd::f_pg_rich_document_profile, rd::f_pg_rich_document_lect}) {
                const Value found = group(tree.document, arguments);
                out.insert(out.end(), found.items().begin(), found.items().end());
            }
            return Value::list(std::move(out));
        });
        EXPECT_EQ(outcome([&] { return rd::f_pg_rich_document(tree.document, arguments); }), expected) << tree.name;
    }
}

}  // namespace
}  // namespace present::testing
