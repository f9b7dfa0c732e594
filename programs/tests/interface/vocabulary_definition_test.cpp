/*
 * Checks the vocabulary-definition program and, at the end, the design program, by building small
 * blocks in memory and comparing the findings they yield. Most tests put a block and a context
 * into a Case; runCases sends them through run, and compact shortens each finding to its code and
 * path. Whole lists are compared, so a missing finding, an extra one and a changed order all fail.
 * Message texts matter only where a test reads the third item of a finding.
 */
#include <gtest/gtest.h>

#include "interface/builders.hpp"
#include "programs/interface/interface.hpp"

namespace programs::testing {
namespace {

using vocabulary_definition::f_pg_vocabulary;
using Lines = std::vector<std::string>;

// Findings as "code path", the path written keys.dotted[index].
Lines compact(const Value& findings) {
    // A finding is read by position: item 0 is the code, item 1 the path and item 2, left out
    // here, the message. The steps key tables, key t, index 1, key checked-by come out as
    // tables.t[1].checked-by.
    Lines out;
    for (const Value& f : findings.items()) {
        std::string line(f.items()[0].asText());
        line.append(" ");
        bool first = true;
        for (const Value& step : f.items()[1].items()) {
            // A key step wraps its key in a node whose item 1 is the text, hence the two levels of
            // items(); the other kind holds its index directly as a small integer.
            if (step.items()[0].asText() == "key") {
                if (!first) line.append(".");
                line.append(step.items()[1].items()[1].asText());
            } else {
                line.append("[").append(std::to_string(step.items()[1].asSmall())).append("]");
            }
            // Cleared after an index step too, so that a key following an index gets its dot.
            first = false;
        }
        out.push_back(line);
    }
    return out;
}
// Leaving the context out means an empty map, because the program stops on a context that is not a
// map.
Lines run(const Value& block, const Value& context = TM({})) { return compact(f_pg_vocabulary(block, context)); }

Value rule(std::string_view type, const std::vector<std::pair<std::string, Value>>& more = {}) {
    List pairs;
    pairs.reserve(more.size() + 1);
    pairs.push_back(node::pair(T("type"), Sym(type)));
    for (const auto& [k, v] : more) pairs.push_back(node::pair(T(k), v));
    return node::map(std::move(pairs));
}
Value refRule(std::string_view name) { return TM({{"ref", T(name)}}); }
// A document context publishing the block under `identifier`.
Value published(std::string_view identifier) {
    // :name selects the member v of :document as the block under test, whose identifier sits among
    // its annotations. The symbol x stands first, so reaching the identifier means passing over an
    // annotation of another kind.
    return TM({{"name", T("v")}, {"document", TM({{"v", Ann(TM({}), {Sym("x"), Ident(identifier)})}})}});
}
// n counts units, not bytes: 400 units of four bytes give 1600 bytes but 400 code points.
std::string points(std::size_t n, std::string_view unit) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.append(unit);
    return s;
}

struct Case {
    std::string label;
    Value block;
    Value context;
    Lines expected;
};
void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.block, c.context), c.expected) << c.label;
}

TEST(VocabularyDefinitionProgram, DecidedCodes) {
    // Comparing the rendered list fixes the order of the codes as well as their presence. Findings
    // come out in this same order, as OneFaultPerCheckInOrder shows.
    EXPECT_EQ(show(vocabulary_definition::f_pg_vocabulary_decided()),
              "[\"table-unbound\",\"checked-by-unknown\",\"keys-absent\",\"refusals-absent\",\"contract-absent\","
              "\"observables-absent\",\"prior-art-absent\",\"predecessor-at-first-version\",\"free-text-untyped\","
              "\"shape-opaque\",\"prose-overlong\"]");
}

// Annotations matter by position: an annotated :lends list is read, but an annotated symbol inside
// :reads and an annotated rule part bind nothing.
TEST(VocabularyDefinitionProgram, BoundTables) {
    const Value row = TM({{"x", T("cell")}});
    // Binding spreads along refs from the contract. In the rules case root reaches a, a row of a
    // reaches b, and definition d reaches e. Table d is named only from c, and g only from f, and
    // since c and f are unbound themselves all four are reported. A bound table may be empty, as b
    // is. A ref to keys leads to the block's own :keys and from there to b, which leaves the table
    // called keys unbound.
    runCases({
        {"unreadable tables", TM({{"tables", TM({{"a", T("x")}, {"b", S({row, T("x")})}, {"c", S({})}})}}), TM({}),
         {"table-unbound tables.a", "table-unbound tables.b", "table-unbound tables.c"}},
        {"reads and lends, plain symbols only",
         TM({{"contract", TM({{"reads", S({Sym("a"), Ann(Sym("b"))})}, {"lends", Ann(S({Sym("c")}))}})},
             {"tables", TM({{"a", S({row})}, {"b", S({row})}, {"c", S({row})}})}}),
         TM({}), {"table-unbound tables.b"}},
        {"reached through rules, only from bound tables",
         TM({{"contract", TM({{"root", TM({{"fields", TM({{"f", refRule("a")}})}})},
                              {"definitions", TM({{"d", TM({{"items", refRule("e")}})}})}})},
             {"tables", TM({{"a", S({TM({{"rule", refRule("b")}})})}, {"b", S({})}, {"c", S({TM({{"rule", refRule("d")}})})},
                            {"d", S({row})}, {"e", S({row})}, {"f", S({TM({{"rule", Ann(refRule("a"))}, {"x", refRule("g")}})})},
                            {"g", S({row})}})}}),
         TM({}),
         {"table-unbound tables.c", "table-unbound tables.d", "table-unbound tables.f", "table-unbound tables.g",
          "keys-absent keys", "refusals-absent refusals", "shape-opaque contract.root",
          "shape-opaque contract.definitions.d"}},
        {"ref inside an annotated part binds nothing",
         TM({{"contract", TM({{"root", TM({{"items", Ann(refRule("a"))}})}})}, {"tables", TM({{"a", S({row})}})}}), TM({}),
         {"table-unbound tables.a", "keys-absent keys", "refusals-absent refusals", "shape-opaque contract.root"}},
        {"keys: bound name is the block's member",
         TM({{"contract", TM({{"root", refRule("keys")}})}, {"keys", S({TM({{"rule", refRule("b")}})})},
             {"tables", TM({{"keys", S({row})}, {"b", S({row})}})}}),
         TM({}), {"table-unbound tables.keys", "refusals-absent refusals"}},
        {"checked-by column binds", TM({{"tables", TM({{"a", S({TM({{"checked-by", N()}})})}})}}), TM({}),
         {"checked-by-unknown tables.a[0].checked-by"}},
    });
}

TEST(VocabularyDefinitionProgram, CheckedByCells) {
    // Row 0 of t has the column, so the missing cell in row 1 is a finding. The annotated r1 in
    // row 3 and the text r1 in row 5 fail as well: only a plain symbol matches. Table u has the
    // column in its second row alone, so it counts as unbound and its nope cell is not reported.
    const Value tables = TM({{"t", S({TM({{"checked-by", Sym("r1")}}), TM({}), TM({{"checked-by", Sym("o1")}}),
                                      TM({{"checked-by", Ann(Sym("r1"))}}), TM({{"checked-by", Sym("v1")}}),
                                      TM({{"checked-by", T("r1")}})})},
                             {"u", S({TM({{"x", I(1)}}), TM({{"checked-by", Sym("nope")}})})}});
    const Value block = TM({{"tables", tables},
                            {"refusals", S({TM({{"id", Sym("r1")}}), TM({{"id", Ann(Sym("r2"))}})})},
                            {"observables", S({TM({{"observable", Sym("o1")}})})}});
    // The context adds v1 to the accepted names, so the finding on row 4 is the one that goes
    // away.
    const Value withValues =
        TM({{"tables", TM({{"checked-by-values", S({TM({{"value", Sym("v1")}})})}})}});
    runCases({
        {"no checked-by-values", block, TM({}),
         {"table-unbound tables.u", "checked-by-unknown tables.t[1].checked-by", "checked-by-unknown tables.t[3].checked-by",
          "checked-by-unknown tables.t[4].checked-by", "checked-by-unknown tables.t[5].checked-by"}},
        {"with checked-by-values", block, withValues,
         {"table-unbound tables.u", "checked-by-unknown tables.t[1].checked-by", "checked-by-unknown tables.t[3].checked-by",
          "checked-by-unknown tables.t[5].checked-by"}},
    });
}

TEST(VocabularyDefinitionProgram, SectionRules) {
    // A :root makes the vocabulary govern a document shape, which switches on the demands for
    // :keys, :refusals and, for a :tool or :both, :observables. This root is a bare ref and adds
    // no shape finding of its own.
    const Value governing = TM({{"root", TM({{"ref", T("x")}})}});
    // Only plain symbols set these rules off, so an annotated :consumer or :evidence gives
    // nothing. An empty contract passes because it has no :root. The first-version rule looks at
    // the end of the identifier: /v0 alone matches, v1 does not, and a block without an identifier
    // is left alone.
    runCases({
        {"empty contract", TM({{"contract", TM({})}}), TM({}), {}},
        {"root not a map governs", TM({{"contract", TM({{"root", T("x")}})}}), TM({}), {"keys-absent keys", "refusals-absent refusals"}},
        {"tool with keys, no contract", TM({{"consumer", Sym("tool")}, {"keys", S({})}}), TM({}), {"contract-absent contract"}},
        {"both, governing", TM({{"consumer", Sym("both")}, {"contract", governing}, {"keys", S({})}, {"refusals", S({})}}), TM({}),
         {"observables-absent observables"}},
        {"annotated consumer", TM({{"consumer", Ann(Sym("tool"))}, {"keys", S({})}}), TM({}), {}},
        {"evidence", TM({{"evidence", Sym("prior-art")}}), TM({}), {"prior-art-absent prior-art"}},
        {"annotated evidence", TM({{"evidence", Ann(Sym("prior-art"))}}), TM({}), {}},
        {"predecessor at v0", TM({{"predecessor", N()}}), published("vocab/vocabulary/v0"),
         {"predecessor-at-first-version predecessor"}},
        {"predecessor at v1", TM({{"predecessor", N()}}), published("vocab/x/v1"), {}},
        {"identifier exactly /v0", TM({{"predecessor", N()}}), published("/v0"), {"predecessor-at-first-version predecessor"}},
        {"no identifier", TM({{"predecessor", N()}}), TM({{"name", T("v")}, {"document", TM({{"v", TM({})}})}}), {}},
    });
}

TEST(VocabularyDefinitionProgram, FreeTextAndShapes) {
    // text-name may hold bare free text when the block is published as vocab/vocabulary/v0. The
    // bare prefix text- gets no such exemption and is reported in both cases.
    const Value definitions = TM({{"text-name", rule("text")}, {"text-", rule("text")}, {"other", rule("int")}});
    // The text inside the root's :tuple is reported at contract.root, not at its place in the
    // tuple. :reads lists t to keep table-unbound out of the results.
    const Value block = TM({{"keys", S({TM({}), TM({{"rule", rule("text")}})})},
                            {"contract", TM({{"root", rule("seq", {{"tuple", S({rule("int"), rule("text")})}})},
                                             {"definitions", definitions}, {"reads", S({Sym("t")})}})},
                            {"tables", TM({{"t", S({TM({{"rule", rule("text")}})})}})}});
    runCases({
        {"without the exemption", block, TM({}),
         {"refusals-absent refusals", "free-text-untyped keys[1].rule", "free-text-untyped tables.t[0].rule",
          "free-text-untyped contract.root", "free-text-untyped contract.definitions.text-name",
          "free-text-untyped contract.definitions.text-"}},
        {"with the exemption and a full context", block, published("vocab/vocabulary/v0"),
         {"refusals-absent refusals", "free-text-untyped keys[1].rule", "free-text-untyped tables.t[0].rule",
          "free-text-untyped contract.root", "free-text-untyped contract.definitions.text-"}},
    });
    // Without a :root the section rules stay silent, so each expected list holds only what the
    // rule at d gives.
    auto site = [](Value r) { return TM({{"contract", TM({{"definitions", TM({{"d", std::move(r)}})}})}}); };
    // A site gets at most one finding per code: the two opaque fields inside d give a single line,
    // and a site with both faults gives one of each, free text first. :fields without a :type is
    // still opaque, whereas a ref or an enum needs no type.
    runCases({
        {"fields only", site(TM({{"fields", TM({})}})), TM({}), {"shape-opaque contract.definitions.d"}},
        {"ref only", site(refRule("x")), TM({}), {}},
        {"map without fields", site(rule("map")), TM({}), {"shape-opaque contract.definitions.d"}},
        {"map with values", site(rule("map", {{"values", rule("int")}})), TM({}), {}},
        {"seq with items", site(rule("seq", {{"items", rule("int")}})), TM({}), {}},
        {"nested opaque, one finding",
         site(rule("map", {{"fields", TM({{"a", rule("seq")}, {"b", rule("map")}})}})), TM({}),
         {"shape-opaque contract.definitions.d"}},
        {"enum", site(TM({{"enum", S({})}})), TM({}), {}},
        {"both findings, free text first", site(rule("seq", {{"items", rule("text")}, {"tuple", S({rule("map")})}})), TM({}),
         {"free-text-untyped contract.definitions.d", "shape-opaque contract.definitions.d"}},
    });
}

TEST(VocabularyDefinitionProgram, Prose) {
    // 399 one-byte letters and one four-byte character make 400 code points, but 403 bytes and 401
    // UTF-16 units. Passing at the limit of 400 therefore shows that code points are counted.
    const std::string astral400 = points(399, "a").append("\xF0\x9F\x98\x80");  // 400 code points, one astral
    const std::string astral401 = points(400, "\xF0\x9F\x98\x80").append("b");
    // Two limits apply: 400 for :doc and the texts of :rationale, 300 for cells. Annotated texts
    // are measured too. The cell rule reaches a section called not-here, yet gives nothing for the
    // :prior-art list with its stray text or for the table whose key is the integer 1.
    runCases({
        {"doc of 400", TM({{"doc", T(astral400)}}), TM({}), {}},
        {"doc of 401", TM({{"doc", T(astral401)}}), TM({}), {"prose-overlong doc"}},
        {"doc not a text", TM({{"doc", TM({{"x", T(astral401)}})}}), TM({}), {}},
        {"rationale", TM({{"rationale", TM({{"a", T(astral400)}, {"b", Ann(T(astral401))}})}}), TM({}), {"prose-overlong rationale.b"}},
        {"cells",
         TM({{"not-here", S({TM({{"a", T(points(300, "x"))}, {"b", Ann(T(points(301, "x")))}})})},
             {"prior-art", S({TM({{"a", T(points(301, "x"))}}), T("not a map")})},
             {"tables", M({{T("t"), S({TM({}), TM({{"c", T(points(301, "x"))}})})}, {I(1), S({TM({{"c", T(points(301, "x"))}})})}})},
             {"contract", TM({{"reads", S({Sym("t")})}})}}),
         TM({}), {"prose-overlong not-here[0].b", "prose-overlong tables.t[1].c"}},
    });
}

TEST(VocabularyDefinitionProgram, OneFaultPerCheckInOrder) {
    // The contract is present here, so contract-absent cannot occur and is run separately at the
    // end. Definition d has a :ref beside its type text and is reported all the same.
    const Value block = TM({
        {"doc", T(points(401, "d"))},
        {"consumer", Sym("tool")},
        {"evidence", Sym("prior-art")},
        {"predecessor", N()},
        {"contract", TM({{"root", rule("map")}, {"definitions", TM({{"d", rule("text", {{"ref", T("x")}})}})}})},
        {"tables", TM({{"lonely", S({TM({{"x", I(1)}})})}, {"checked", S({TM({{"checked-by", Sym("nope")}})})}})},
    });
    const Value findings = f_pg_vocabulary(block, published("vocab/thing/v0"));
    // The parentheses around the braced list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(compact(findings),
              (Lines{"table-unbound tables.lonely", "checked-by-unknown tables.checked[0].checked-by", "keys-absent keys",
                     "refusals-absent refusals", "observables-absent observables", "prior-art-absent prior-art",
                     "predecessor-at-first-version predecessor", "free-text-untyped contract.definitions.d",
                     "shape-opaque contract.root", "prose-overlong doc"}));
    Lines messages;
    for (const Value& f : findings.items()) messages.emplace_back(f.items()[2].asText());
    EXPECT_EQ(messages,
              (Lines{"binds nothing: no rule of the contract reaches it, neither :contract.reads nor :contract.lends lists "
                     "it, and it has no :checked-by column. An argument belongs in :rationale",
                     "names no refusal of this vocabulary, no observable of it, and none of the values of checked-by-values",
                     "is absent, and the :contract has a :root, so this vocabulary governs a document shape",
                     "is absent, and the :contract has a :root, so a gate runs over documents in this vocabulary",
                     "is absent from a :tool or :both vocabulary that governs a document shape, so nothing says what two "
                     "consumers must agree on",
                     "is absent, and :evidence is :prior-art", "is present, and no identifier precedes a /v0",
                     "holds bare free text. Give the value its structure, or refer to the text kind it is: text-name, "
                     "text-note, text-content, text-quotation, text-locator or text-written",
                     "accepts a map or sequence whose contents have no shape. State its :fields, :values, :items or :tuple",
                     "is longer than 400 characters"}));
    // The tool rule's other branch: keys without a contract.
    EXPECT_EQ(run(TM({{"consumer", Sym("tool")}, {"keys", S({TM({{"a", T(points(301, "k"))}})})}})),
              (Lines{"contract-absent contract", "prose-overlong keys[0].a"}));
}

TEST(VocabularyDefinitionProgram, ContextMustBeAMap) {
    // The block is an empty map in both calls, so the stop comes from the context alone.
    EXPECT_EQ(stopped([] { f_pg_vocabulary(TM({}), T("x")); }), "invalid argument: contract expected map");
    EXPECT_EQ(stopped([] { f_pg_vocabulary(TM({}), S({})); }), "invalid argument: contract expected map");
}

TEST(DesignProgram, OpenRemarksOfABuiltDesign) {
    auto remark = [](Value state) { return TM({{"state", std::move(state)}}); };
    // Indexes 0 and 2 count as open: annotations are looked through on the remark and on its
    // state, while a plain text and a state given as text are passed over. Skipped entries keep
    // their place, so the second finding is numbered 2 and not 1.
    const Value review = S({remark(Sym("open")), remark(Sym("closed")), Ann(remark(Ann(Sym("open")))), T("x"), remark(T("open"))});
    struct DesignCase {
        std::string label;
        Value block;
        Lines expected;
    };
    // Unlike :consumer in a vocabulary definition, an annotated :status still counts. It must be
    // the symbol built, and :review must be a sequence; a map of remarks gives nothing.
    const std::vector<DesignCase> cases = {
        {"built", TM({{"status", Sym("built")}, {"review", review}}), {"built-while-open review[0]", "built-while-open review[2]"}},
        {"annotated built", TM({{"status", Ann(Sym("built"))}, {"review", review}}),
         {"built-while-open review[0]", "built-while-open review[2]"}},
        {"not built", TM({{"status", Sym("draft")}, {"review", review}}), {}},
        {"text status", TM({{"status", T("built")}, {"review", review}}), {}},
        {"review a map", TM({{"status", Sym("built")}, {"review", TM({{"a", remark(Sym("open"))}})}}), {}},
    };
    for (const DesignCase& c : cases) EXPECT_EQ(compact(design::f_pg_design(c.block)), c.expected) << c.label;
    // compact drops the message, so a single finding is built again to compare its text.
    const Value one = design::f_pg_design(TM({{"status", Sym("built")}, {"review", S({remark(Sym("open"))})}}));
    EXPECT_EQ(std::string(one.items()[0].items()[2].asText()), "the design is :built and this remark is still :open");
}

}  // namespace
}  // namespace programs::testing
