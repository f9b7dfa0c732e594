// The whole rich-document check: group order, expectations, decided codes, and the dispatcher
// row as the host's merge check calls it.

#include <gtest/gtest.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace node = programs::node;
using programs::rich_document::f_ck_results;
using programs::rich_document::f_pg_rich_document;
using programs::rich_document::f_pg_rich_document_decided_for;

// A finding is a sequence of code, path and message, so item 0 is the code. Order and repeats are
// kept, which the group-order test relies on.
std::vector<std::string> codes(const Value& findings) {
    std::vector<std::string> out;
    for (const Value& f : findings.items()) out.emplace_back(f.items().at(0).asText());
    return out;
}

std::vector<std::string> decided(const Value& block, const Value& context) {
    // The list is given a name so that it lives through the loop; before C++23 a temporary inside
    // the range expression would be destroyed before the first pass.
    const Value list = f_pg_rich_document_decided_for(block, context);
    std::vector<std::string> out;
    for (const Value& code : list.items()) out.emplace_back(code.asText());
    return out;
}

// The result holds one word per check, "pass", "fail" or "skip", in the order the checks are
// written.
std::vector<std::string> resultsOf(const std::string& checks, const std::string& more = "") {
    return f_ck_results(document(more + "\n  checks [ " + checks + " ]"), builtinArguments());
}

const std::string kContent = R"(content [
    @p { block :paragraph, content [ "one ", { kind :link, to "https://example.org", content [ "two" ] }, { kind :text, text " three", format { weight 700 } } ] }
    @c { block :code, lines [ "a", "b", "c" ] }
    @s { block :section, name [ "Top" ], children [ @inner { block :section, name [ "Inner" ], children [ ] } ] }
    @sized { block :paragraph, format { size pt 9 }, content [ "x" ] }
    @t { block :table, children [ { block :table-row, children [ "a", "b" ] } ] }
  ]
  styles { base { applies-to :text, properties { size pt 9 } }, body { applies-to :text, based-on -> @styles.base, properties { weight 600 } } })";

// The text count of 3 for @p includes the "two" inside the link, besides "one " and " three".
// @inner sits within @s and so is not at level 1. An empty `node` demands nothing and passes at
// @p, yet it fails at @nobody because the block itself must exist.
TEST(Expectations, TreeEntries) {
    EXPECT_EQ(resultsOf(R"({ check :expect-tree, at -> @p, node { runs 3, text 3, link 1 } },
      { check :expect-tree, at -> @c, node { runs 3, text 3 } },
      { check :expect-tree, at -> @s, node { block :section, level 1 } },
      { check :expect-tree, at -> @inner, node { block :section, level 1 } },
      { check :expect-tree, at -> @t, node { geometry { rows 1, columns 2 } } },
      { check :expect-tree, at -> @p, node { } }, { check :expect-tree, at -> @nobody, node { } },
      { check :expect-tree, at "p", node { } }, { check :expect-tree, at -> @c, node { entries 0 } })", kContent),
              (std::vector<std::string>{"pass", "pass", "pass", "fail", "pass", "pass", "fail", "fail", "fail"}));
}

// Absolute units are compared by length: 9 pt is 9/72 in, which is 0.125 in or 3.175 mm. An em
// size does not match. `body` has only the weight itself and takes its size from `base` through
// :based-on. Empty properties still fail on a style that is not declared.
TEST(Expectations, FormatEntries) {
    EXPECT_EQ(resultsOf(R"({ check :expect-format, at -> @sized, properties { size pt 9 } },
      { check :expect-format, at -> @sized, properties { size mm 3.175 } },
      { check :expect-format, at -> @sized, properties { size in 0.125 } },
      { check :expect-format, at -> @sized, properties { size em 1 } },
      { check :expect-format, at -> @styles.body, properties { size pt 9, weight 600 } },
      { check :expect-format, at -> @styles.none, properties { } },
      { check :expect-format, at -> @nobody, properties { } }, { check :expect-format, at -> @p })", kContent),
              (std::vector<std::string>{"pass", "pass", "pass", "fail", "pass", "fail", "fail", "fail"}));
}

// An :expect-refused passes only when the inner document is refused, and with the named :error if
// one is given. A document without a refusal, or refused for another code, is skipped rather than
// failed; a missing :document is a failure.
TEST(Expectations, OtherKindsAndShapes) {
    EXPECT_EQ(resultsOf(R"("a text", { check :expect-page, at -> @p, page 1 }, { check :something }, { doc "no check" },
      { check :expect-refused }, { check :expect-refused, document "text" },
      { check :expect-refused, document { conforms -> @vocab/rich-document/v0, title "Note", status :draft, at 2026-10-04,
        locale { language "en", direction :ltr }, flow :reflowable,
        defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }, content [ ] } },
      { check :expect-refused, document { content [ { block :nothing } ] } },
      { check :expect-refused, error :unknown-block, document { content [ { block :nothing } ] } },
      { check :expect-refused, error "resolution-refused", document { content [ { block :nothing } ] } },
      { check :expect-refused, document { content [ ], signatures [ ] } })", kContent),
              (std::vector<std::string>{"fail", "skip", "fail", "fail", "fail", "skip", "skip", "pass", "pass", "skip", "skip"}));
    // Findings carry every position; "check-failed" stands after the resolution refusals.
    const Value doc = document(kContent + "\n  checks [ \"x\", { check :expect-tree, at -> @nobody, node { } } ]");
    std::vector<std::string> found;
    const Value findings = f_pg_rich_document(doc, builtinArguments());
    for (const Value& f : findings.items()) {
        // The whole check answers with the findings of all its groups, so the others are filtered
        // out before the paths are compared.
        if (f.items().at(0).asText() == "check-failed") found.push_back(pathText(f.items().at(1)));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"checks.0", "checks.1"}));
}

TEST(Expectations, OwnVariantBuildsAreBounded) {
    const std::size_t limit = programs::rich_document::kExpectationBuildLimit;
    std::string checks;
    // Each entry carries its own :variants and so asks for a build of its own. The loop writes
    // limit + 1 of them: the last one within the limit still passes, and the next is skipped, not
    // failed.
    for (std::size_t i = 0; i <= limit; ++i) checks += "{ check :expect-tree, at -> @p, variants [ ], node { } }, ";
    const std::vector<std::string> results = resultsOf(checks, kContent);
    ASSERT_EQ(results.size(), limit + 1);
    EXPECT_EQ(results[limit - 1], "pass");
    EXPECT_EQ(results[limit], "skip");
}

// A single name is read as a list of one. A reference gives its last segment, so `@variants.b`
// becomes "b"; the number is dropped and the repeated "c" is kept.
TEST(Expectations, VariantNames) {
    using programs::rich_document::f_ck_variant_names;
    auto names = [](const std::string& text) {
        std::vector<std::string> out;
        const Value list = f_ck_variant_names(valueOf(text));
        for (const Value& v : list.items()) out.emplace_back(v.asText());
        return out;
    };
    EXPECT_EQ(names(":a"), std::vector<std::string>{"a"});
    EXPECT_EQ(names("[ -> @variants.b, :c, 3, \"d\", :c ]"), (std::vector<std::string>{"b", "c", "d", "c"}));
    EXPECT_TRUE(names("[ ]").empty());
}

// The fixed list has 88 codes, and a plain document adds "check-failed" and "signature" at its
// end, which makes 90. A profile that is a map keeps all 90, one that is a text leaves 88, and a
// lect that is not usable as one leaves 86. A new decided code shifts all these numbers.
TEST(DecidedCodes, ByBlockAndContext) {
    const Value plain = document("content [ ]");
    const std::size_t base = programs::rich_document::f_pg_rich_document_decided().items().size();
    EXPECT_EQ(base, 88u);
    const std::vector<std::string> all = decided(plain, builtinArguments());
    ASSERT_EQ(all.size(), 90u);
    EXPECT_EQ(all[88], "check-failed");
    EXPECT_EQ(all[89], "signature");
    EXPECT_EQ(decided(plain, withMember("profile", valueOf("{ }"))).size(), 90u);
    EXPECT_EQ(decided(plain, withMember("profile", valueOf("\"text\""))).size(), 88u);
    const std::vector<std::string> lectless = decided(plain, withMember("lect", valueOf("[ ]")));
    EXPECT_EQ(lectless.size(), 86u);
    EXPECT_EQ(std::count(lectless.begin(), lectless.end(), "lect-value-fixed"), 0);
    // A skipped expectation leaves "check-failed" out; empty checks keep it.
    const Value paged = document("content [ ]\n  checks [ { check :expect-page, page 1 } ]");
    const std::vector<std::string> withPage = decided(paged, builtinArguments());
    EXPECT_EQ(std::count(withPage.begin(), withPage.end(), "check-failed"), 0);
    const Value emptyChecks = document("content [ ]\n  checks [ ]");
    EXPECT_EQ(decided(emptyChecks, builtinArguments()).size(), 90u);
}

TEST(RichDocumentCheck, GroupsRunInOrder) {
    // structure (unknown block), styles (undeclared style), layout (ragged), references (unresolved), resolution, lect.
    const Value doc = document(R"(targets [ -> @lect/t ]
  fonts { }
  content [ { block :paragraph, style -> @styles.none, content [ { kind :link, to -> @nowhere, content [ ] } ] },
    { block :table, children [ { block :table-row, children [ "a", "b" ] }, { block :table-row, children [ "c" ] } ] },
    { block :sidebar } ])");
    const Value ctx = withMember("lect", valueOf("@lect/t { refuses [| at keys\n | \".\" [ :fonts ]\n ] }"));
    const std::vector<std::string> found = codes(f_pg_rich_document(doc, ctx));
    const std::vector<std::string> groups = {"unknown-block", "style-undeclared", "table-ragged", "destination-unresolved",
                                             "lect-key-refused"};
    std::size_t at = 0;
    for (const std::string& code : found) {
        // `at` moves on only when the next awaited code turns up, so other codes may stand in
        // between. Were "lect-key-refused" to come before "destination-unresolved", `at` would end
        // at 4 instead of 5.
        if (at < groups.size() && code == groups[at]) ++at;
    }
    EXPECT_EQ(at, groups.size()) << ::testing::PrintToString(found);
    // A second run must give the same list, so nothing kept from the first may change the answer.
    EXPECT_EQ(codes(f_pg_rich_document(doc, ctx)), found);
}

TEST(RichDocumentCheck, ANoteAsTheBoardWritesItThroughTheDispatcher) {
    const Value note = document(R"(content [
    { block :section, name [ "Groceries" ], children [
      { block :paragraph, content [ "Things to buy this week." ] }
      { block :list, numbering -> @numbering.decimal, children [ "milk", "bread" ] }
    ] }
  ]
  numbering { decimal { doc "plain numbers", style :decimal } })");
    // `name` is the key under which `document` holds the note; here both happen to be called
    // "document".
    const Value context = node::map({node::pair(node::text("name"), node::text("document")),
                                     node::pair(node::text("document"), node::map({node::pair(node::text("document"), note)})),
                                     node::pair(node::text("documents"), node::seq({})),
                                     node::pair(node::text("tables"), richDocumentTables()),
                                     node::pair(node::text("lect"), proseLect())});
    // The dispatcher takes the vocabulary name, the block and the context in this order, and
    // answers with the findings first and the decided codes second.
    const Value answer = programs::vocabulary::f_vocabulary_programs(
        Value::list({Value::text("@vocab/rich-document/v0"), note, context}));
    std::vector<std::string> found;
    for (const Value& f : answer.items()[0].items()) {
        found.push_back(std::string(f.items()[0].asText()) + " @ " + pathText(f.items()[1]) + ": " + std::string(f.items()[2].asText()));
    }
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
    EXPECT_EQ(answer.items()[1].items().size(), 90u);
}

}  // namespace
}  // namespace present::testing
