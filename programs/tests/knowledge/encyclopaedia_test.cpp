/*
 * Checks the encyclopaedia program: its findings on one entry, and the codes it can decide for a
 * given block and context. The builders at the top make claims, annotated blocks and contexts, and
 * most tests send them through runEntryCases, which compares whole lines including the message.
 * The first two tests go beneath the program, to the year texts and the pairing of scopes on which
 * the single-conflict rule rests. A rule that lacks the documents or used blocks it needs leaves
 * its code undecided and reports nothing, so several tests check an empty result together with the
 * decided codes.
 */
#include <gtest/gtest.h>

#include <random>

#include "knowledge/encyclopaedia_parts.hpp"
#include "knowledge/findings.hpp"
#include "programs/knowledge/encyclopaedia.hpp"

namespace programs::testing {
namespace {

using encyclopaedia::f_pg_encyclopaedia;
using encyclopaedia::f_pg_encyclopaedia_decided_for;
using Lines = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, Value>>;

// The exponent comes before the mantissa, in the order the tagged pair stores them: Dec(0, 1) is 1
// times ten to the power 0.
Value Dec(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
// The tag sets this apart from a plain text. As an instant a stamp is read and ordered, while a
// bare text such as "1990" counts as an open end.
Value Stamp(std::string_view t) { return Tag("70106", T(t)); }
// A block carrying identifiers on its outermost annotation layer.
Value Carrying(Value map, std::vector<std::string> ids) {
    // Wrapping a value that is annotated already adds another layer, and a lookup then sees the
    // identifiers of the outermost layer alone.
    std::vector<Value> annotations;
    for (auto& id : ids) annotations.push_back(Ident(id));
    return Ann(std::move(map), annotations);
}
Value Prop(Members members) { return TM(std::move(members)); }
// Adds a :source of N(), which is enough to keep claim-source silent. Tests of a missing source
// build the claim's map by hand instead.
Value Claim(std::string property, Members more = {}) {
    more.insert(more.begin(), {"property", Sym(property)});
    more.push_back({"source", N()});
    return TM(std::move(more));
}
// A context with one other document, so every rule is decided.
Value WithDocs(std::vector<Value> documents, Members more = {}) {
    more.insert(more.begin(), {"documents", S(std::move(documents))});
    return TM(std::move(more));
}
// A single empty document is enough. It holds nothing to resolve against, but its presence makes
// unresolved-count and subject-duplicate decided.
const Value kSomeDocs = WithDocs({TM({})});

// expected holds full lines of code, path and message in the order the program gives them; label
// is only printed when the row fails.
struct EntryCase {
    std::string label;
    Value block;
    Value context;
    Lines expected;
};

void runEntryCases(const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(c.block, c.context); }), c.expected) << c.label;
    }
}

// The answer depends on the block as well as the context, since an unresolved :uses can take a
// code off the list.
std::vector<std::string> decidedFor(const Value& block, const Value& context) {
    std::vector<std::string> out;
    const Value codes = f_pg_encyclopaedia_decided_for(block, context);
    for (const Value& code : codes.items()) out.emplace_back(code.asText());
    return out;
}

// False means that the rule could not be judged, which is different from a rule that was judged
// and found nothing.
bool decides(const Value& block, const Value& context, std::string_view code) {
    const auto codes = decidedFor(block, context);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(EncyclopaediaScopes, InstantsOrderAsTexts) {
    using encyclopaedia::detail::yearText;
    // A year is padded with zeros to four characters, and a minus sign is one of the four: 44
    // becomes 0044 and -44 becomes -044, while -1234 and 12345 are long enough already. The
    // accepted range runs from -9223372036854775808 to 18446744073709551615, and the table tries
    // both bounds and the values one step beyond them.
    const std::vector<std::pair<std::string, std::string>> years = {
        {"44", "0044"}, {"0", "0000"}, {"1066", "1066"}, {"12345", "12345"}, {"-44", "-044"}, {"-123", "-123"},
        {"-1234", "-1234"}, {"18446744073709551615", "18446744073709551615"}, {"18446744073709551616", ""},
        {"100000000000000000000", ""}, {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", ""}, {"-10000000000000000000", ""}, {"", ""}};
    for (const auto& [digits, text] : years) EXPECT_EQ(yearText(digits), text) << digits;
    using encyclopaedia::detail::overlaps;
    EXPECT_TRUE(overlaps({"1990", "1990"}, {"1990", ""}));   // shared end
    // Disjoint scopes are tried in both argument orders, because the earlier one may be passed
    // first or second.
    EXPECT_FALSE(overlaps({"1990", "1990"}, {"1991", "1991"}));
    EXPECT_FALSE(overlaps({"1991", "1991"}, {"1990", "1990"}));
    EXPECT_TRUE(overlaps({"", ""}, {"2000", "2000"}));
}

TEST(EncyclopaediaScopes, IndexedPairsMatchEveryPairCompared) {
    using encyclopaedia::detail::overlappingPairs;
    using encyclopaedia::detail::overlaps;
    // The seed is fixed and the C++ standard defines the output of mt19937, so a failing round can
    // be repeated with the same scopes.
    std::mt19937 random(41);
    const std::vector<std::string> ends = {"", "", "0044", "1066", "1990", "1990-05", "2000", "12345", "-044", "-100"};
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 0 to 23, which lets in empty and single-element lists that can have no
        // pair.
        std::vector<std::pair<std::string, std::string>> scopes(random() % 24);
        // The two ends are drawn independently, so a scope may run backwards, such as from 2000 to
        // 1066. The indexed search has to treat these exactly as the plain comparison does.
        for (auto& scope : scopes) scope = {ends[random() % ends.size()], ends[random() % ends.size()]};
        std::vector<std::pair<std::size_t, std::size_t>> expected;
        // Each pair is the later index and then the earlier one, ascending in both: three scopes
        // that all overlap give (1,0), (2,0), (2,1). The order is compared too, and conflicts
        // between claims are reported in the same order.
        for (std::size_t j = 0; j < scopes.size(); ++j) {
            for (std::size_t k = 0; k < j; ++k) {
                if (overlaps(scopes[k], scopes[j])) expected.emplace_back(j, k);
            }
        }
        // ASSERT ends the test at the first round that differs and prints its number.
        ASSERT_EQ(overlappingPairs(scopes), expected) << round;
    }
}

// A claim without a :value is still held against the datatype, as claim 2 on :site shows.
// Annotations on a value or on a :status are looked through.
TEST(Encyclopaedia, Claims) {
    // Three enums cover three states of :values. colour lists two symbols, mood has no list and
    // accepts the symbol any, and shape has a list in which no entry gives a value, so round falls
    // outside it. The datatype number of free is not enforced: a text passes.
    const Value properties = TM({
        {"name", Prop({{"datatype", Sym("text")}})},
        {"site", Prop({{"datatype", Sym("url")}})},
        {"alive", Prop({{"datatype", Sym("boolean")}})},
        {"born-in", Prop({{"datatype", Sym("entity")}})},
        {"picture", Prop({{"datatype", Sym("media")}})},
        {"colour", Prop({{"datatype", Sym("enum")}, {"values", S({TM({{"value", Sym("red")}}), TM({{"value", Sym("blue")}})})}})},
        {"mood", Prop({{"datatype", Sym("enum")}})},
        {"shape", Prop({{"datatype", Sym("enum")}, {"values", S({TM({}), T("x")})}})},
        {"era", Prop({{"temporality", Sym("temporal")}})},
        {"office", Prop({{"single", B(true)}})},
        {"free", Prop({{"datatype", Sym("number")}})},
    });
    auto entry = [&](std::vector<Value> claims) { return TM({{"properties", properties}, {"claims", S(std::move(claims))}}); };
    // Takes the earlier index first. The finding sits on the path of the later claim, while its
    // message names both with the earlier one in front.
    auto conflict = [](int k, int j) {
        return "single-conflict /claims/[" + std::to_string(j) + "]: claims " + std::to_string(k) + " and " +
               std::to_string(j) + " both hold :office, which is declared :single, over scopes that overlap, and neither "
                                   "is :disputed";
    };
    // asOf is either a bare year, which is a scope of that one year, or a map with :from or :to,
    // where the side left out is open.
    auto office = [](Value asOf) { return Claim("office", {{"as-of", std::move(asOf)}}); };
    // Scopes are compared as texts. A claim up to 1990 and one from 1990-05-01 stay apart, because
    // 1990 sorts before the longer text that begins with it. 12345 sorts before 2000, so a scope
    // from 12345 onwards takes in 2000; in the same way -044 sorts before -100. A claim with no
    // :as-of is open on both sides. A :temporal property needs the member :as-of to be there, but
    // a text like "whenever" satisfies it. A claim that is not a map is handled as one with
    // neither property nor source.
    runEntryCases({
        {"claim not a map", entry({T("x")}), kSomeDocs,
         {"claim-source /claims/[0]: a claim on : with no :source",
          "property-undeclared /claims/[0]: the property : is declared nowhere"}},
        {"no source; undeclared", entry({TM({{"property", Sym("nope")}})}), kSomeDocs,
         {"claim-source /claims/[0]: a claim on :nope with no :source",
          "property-undeclared /claims/[0]: the property :nope is declared nowhere"}},
        {"datatypes",
         entry({Claim("name", {{"value", Sym("x")}}), Claim("name", {{"value", Ann(T("x"))}}), Claim("site"),
                Claim("alive", {{"value", T("yes")}}), Claim("born-in", {{"value", Ref("@person/x")}}),
                Claim("picture", {{"value", Sym("x")}}), Claim("colour", {{"value", Sym("red")}}),
                Claim("colour", {{"value", Sym("green")}}), Claim("colour", {{"value", T("red")}}),
                Claim("mood", {{"value", Sym("any")}}), Claim("shape", {{"value", Sym("round")}}),
                Claim("free", {{"value", T("x")}})}),
         kSomeDocs,
         {"claim-datatype /claims/[0]: the value of :name is not text, which its :datatype declares",
          "claim-datatype /claims/[2]: the value of :site is not text, which its :datatype declares",
          "claim-datatype /claims/[3]: the value of :alive is not true or false, which its :datatype declares",
          "claim-datatype /claims/[5]: the value of :picture is not a reference, which its :datatype declares",
          "claim-datatype /claims/[7]: the value :green of :colour is outside the values that property declares",
          "claim-datatype /claims/[8]: the value of :colour is not a symbol, which its :datatype declares",
          "claim-datatype /claims/[10]: the value :round of :shape is outside the values that property declares"}},
        {"temporal claims", entry({Claim("era"), Claim("era", {{"as-of", T("whenever")}})}), kSomeDocs,
         {"claim-as-of /claims/[0]: :era is declared :temporal and this claim has no :as-of"}},
        {"open scopes conflict", entry({Claim("office"), Claim("office")}), kSomeDocs, {conflict(0, 1)}},
        {"years apart", entry({office(I(1990)), office(I(1991))}), kSomeDocs, {}},
        {"shared end", entry({office(I(1990)), office(TM({{"from", I(1990)}}))}), kSomeDocs, {conflict(0, 1)}},
        {"timestamps after the year they begin with",
         entry({office(TM({{"to", I(1990)}})), office(TM({{"from", Stamp("1990-05-01")}}))}), kSomeDocs, {}},
        {"disputed never conflicts",
         entry({Claim("office", {{"status", Sym("disputed")}}), Claim("office"), Claim("office"),
                Claim("office", {{"status", Ann(Sym("disputed"))}})}),
         kSomeDocs, {conflict(1, 2)}},
        {"three overlapping claims", entry({Claim("office"), Claim("office"), Claim("office")}), kSomeDocs,
         {conflict(0, 1), conflict(0, 2), conflict(1, 2)}},
        {"44 before 1066", entry({office(I(44)), office(TM({{"from", I(1066)}}))}), kSomeDocs, {}},
        // Instants order as texts: these two pairs are apart in time and still conflict.
        {"12345 orders before 2000", entry({office(I(2000)), office(TM({{"from", I(12345)}}))}), kSomeDocs, {conflict(0, 1)}},
        {"-44 orders before -100", entry({office(I(-100)), office(TM({{"from", I(-44)}}))}), kSomeDocs, {conflict(0, 1)}},
        {"negative before non-negative", entry({office(I(-5)), office(TM({{"from", I(0)}}))}), kSomeDocs, {}},
        {"year beyond the bound is an open end", entry({office(I(1990)), office(I("18446744073709551616"))}), kSomeDocs,
         {conflict(0, 1)}},
        {"text, float and decimal instants are open",
         entry({office(I(1990)), office(T("1990")), office(node::floating("f64", "0000000000000000")), office(Dec(0, 1))}),
         kSomeDocs, {conflict(0, 1), conflict(0, 2), conflict(1, 2), conflict(0, 3), conflict(1, 3), conflict(2, 3)}},
    });
}

TEST(Encyclopaedia, DeclarationsFromUsedBlocks) {
    const Value library = TM({{"properties", TM({{"p", Prop({{"datatype", Sym("boolean")}})}})}});
    const Value other = TM({{"properties", TM({{"p", Prop({{"datatype", Sym("text")}})}})}});
    // 1 fits neither of the two declarations, so either one gives a finding, and its wording tells
    // which block was used.
    const Value claim = S({Claim("p", {{"value", I(1)}})});
    const std::string isText = "claim-datatype /claims/[0]: the value of :p is not text, which its :datatype declares";
    const std::string isBool = "claim-datatype /claims/[0]: the value of :p is not true or false, which its :datatype declares";
    auto using_ = [&](std::string ref) { return TM({{"uses", S({Ref(ref)})}, {"claims", claim}}); };
    // One leading at sign is dropped from the ref before the lookup: @lib finds lib, and @@lib
    // finds @lib. The first match wins, by document and then by the stored order of the map, where
    // z may come before a. A used block's declaration takes precedence over the entry's own. Where
    // the lookup fails the expected list is empty instead of holding property-undeclared, since
    // the unresolved use leaves that code undecided.
    runEntryCases({
        {"with and without the leading at sign", using_("@lib"), WithDocs({TM({{"b", Carrying(library, {"lib"})}})}), {isBool}},
        {"without the at sign", using_("lib"), WithDocs({TM({{"b", Carrying(library, {"lib"})}})}), {isBool}},
        {"identifier with its own at sign", using_("@@lib"), WithDocs({TM({{"b", Carrying(library, {"@lib"})}})}), {isBool}},
        {"first document wins", using_("lib"),
         WithDocs({TM({{"b", Carrying(other, {"lib"})}}), TM({{"a", Carrying(library, {"lib"})}})}), {isText}},
        {"first block in map order wins", using_("lib"),
         WithDocs({TM({{"z", Carrying(other, {"lib"})}, {"a", Carrying(library, {"lib"})}})}), {isText}},
        {"only the outer layer's identifiers", using_("inner"),
         WithDocs({TM({{"b", Ann(Carrying(library, {"inner"}), {Ident("outer")})}})}), {}},
        {"outer identifier of two layers", using_("outer"),
         WithDocs({TM({{"b", Ann(Carrying(library, {"inner"}), {Ident("outer")})}})}), {isBool}},
        {"a member that is no block is never found", using_("lib"),
         WithDocs({M({{Sym("b"), Carrying(library, {"lib"})}, {T("c"), Carrying(T("x"), {"lib"})}})}), {}},
        {"the used block's declaration replaces the entry's",
         TM({{"uses", S({Ref("lib")})}, {"claims", claim}, {"properties", TM({{"p", Prop({{"datatype", Sym("text")}})}})}}),
         WithDocs({TM({{"b", Carrying(library, {"lib"})}})}), {isBool}},
    });
    // Unresolved uses leave undeclared properties undecided, and only when one is met.
    const Value unresolvedUse = TM({{"uses", S({Ref("missing"), Ref("@vocab/encyclopaedia/v0"), T("not a ref")})},
                                    {"claims", S({TM({{"property", Sym("q")}})})}});
    EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(unresolvedUse, kSomeDocs); }),
              Lines{"claim-source /claims/[0]: a claim on :q with no :source"});
    EXPECT_FALSE(decides(unresolvedUse, kSomeDocs, "property-undeclared"));
    // The entry declares q itself, so no undeclared property is met and the missing use does not
    // affect the code.
    const Value declared = TM({{"uses", S({Ref("missing")})}, {"properties", TM({{"q", TM({})}})},
                               {"claims", S({Claim("q")})}});
    EXPECT_TRUE(decides(declared, kSomeDocs, "property-undeclared"));
    // The vocabulary's own name in :uses does not count as unresolved, although no document
    // carries it. The code therefore stays decided even though q is declared nowhere.
    const Value skipped = TM({{"uses", S({Ref("@vocab/encyclopaedia/v0")})}, {"claims", S({Claim("q")})}});
    EXPECT_TRUE(decides(skipped, kSomeDocs, "property-undeclared"));
}

TEST(Encyclopaedia, ClassificationRolesTargetsAndRelations) {
    // A closed hierarchy of three levels: x hangs from y, and y from z at the top. The empty
    // document keeps the document rules decided as well.
    const Value tables = TM({{"tables", TM({{"branch-top-level", S({TM({{"branch", Sym("z")}})})},
                                             {"branches", S({TM({{"branch", Sym("y")}, {"parent", Sym("z")}}),
                                                             TM({{"branch", Sym("x")}, {"parent", Sym("y")}})})},
                                             {"relation-types", S({TM({{"type", Sym("part-of")}})})}})},
                            {"documents", S({TM({})})}});
    // :classify gets no :kind here. That passes because these entries have no :role either; with
    // the role :list a missing kind is a finding.
    auto classified = [](std::vector<std::string> branches, Members more = {}) {
        std::vector<Value> syms;
        for (auto& b : branches) syms.push_back(Sym(b));
        more.push_back({"classify", TM({{"branches", S(syms)}})});
        return TM(std::move(more));
    };
    // Naming x twice reports its ancestors once. An extension may hang one level below the closed
    // hierarchy: e1 under x passes, e2 under e1 does not. A target is reported under its member
    // name and not its full path, and sources.x gives one line although it is cited with and
    // without the at sign. The cite under :other and the cite of notes.x give no finding. A
    // relation whose type is a text is passed over, while an unknown symbol is reported.
    runEntryCases({
        {"list without classify", TM({{"role", Sym("list")}, {"claims", S({})}}), tables,
         {"classify-absent /classify: an entry whose :role is :list carries no :classify",
          "kind-role /classify/kind: is : on an entry whose :role is :list"}},
        {"index with claims", TM({{"role", Sym("index")}, {"claims", S({})}, {"classify", TM({{"kind", Sym("meta")}})}}), tables,
         {"claims-refused /claims: an entry whose :role is :index is about a title, so there is nothing for a claim to "
          "be about"}},
        {"meta kind on another role", TM({{"role", Sym("person")}, {"classify", TM({{"kind", Sym("meta")}})}}), tables,
         {"kind-role /classify/kind: is :meta on an entry whose :role is :person"}},
        {"redirect and no role need no classify", TM({{"role", Sym("redirect")}}), tables, {}},
        {"no role", TM({}), tables, {}},
        {"redirect keys", TM({{"role", Sym("redirect")}, {"title", T("t")}, {"claims", S({})}}), tables,
         {"redirect-keys /claims: a :redirect entry carries :claims, and a redirect is a resolution rather than an entry"}},
        {"closed ancestors listed", classified({"x", "y", "z", "x", "w"}), tables,
         {"branch-ancestor /classify/branches: holds both :x and its ancestor :y, which is derived",
          "branch-ancestor /classify/branches: holds both :x and its ancestor :z, which is derived",
          "branch-ancestor /classify/branches: holds both :y and its ancestor :z, which is derived",
          "branch-undeclared /classify/branches: :w is neither in the closed hierarchy nor declared here"}},
        {"extensions",
         classified({"e2"}, {{"branch-extensions", TM({{"e1", TM({{"parent", Sym("x")}})}, {"e2", TM({{"parent", Sym("e1")}})},
                                                       {"e3", TM({{"parent", Sym("nowhere")}})}, {"e4", TM({})}})}}),
         tables,
         {"extension-depth /branch-extensions/e2: hangs from :e1, which is itself declared here, so the node is two "
          "levels below the closed hierarchy",
          "branch-undeclared /branch-extensions/e3: hangs from :nowhere, which nothing declares",
          "branch-undeclared /branch-extensions/e4: hangs from :, which nothing declares"}},
        {"cycle of extensions stops at the step bound",
         classified({"c1", "c2"}, {{"branch-extensions", TM({{"c1", TM({{"parent", Sym("c2")}})}, {"c2", TM({{"parent", Sym("c1")}})}})}}),
         tables,
         [] {
             // Each of the two hangs from another extension, so both get a depth finding, and
             // these come before the findings on ancestors.
             Lines out = {"extension-depth /branch-extensions/c1: hangs from :c2, which is itself declared here, so the "
                          "node is two levels below the closed hierarchy",
                          "extension-depth /branch-extensions/c2: hangs from :c1, which is itself declared here, so the "
                          "node is two levels below the closed hierarchy"};
             for (const char* x : {"c1", "c2"}) {
                 // Meeting a node again does not end the walk up the parents; only the step limit
                 // does. Both nodes of the cycle are classified, so each step yields a finding,
                 // and the two branches together give twice the limit.
                 for (int step = 0; step < encyclopaedia::kAncestorStepLimit; ++step) {
                     const bool even = step % 2 == 0;
                     // The walk alternates round the cycle. From c1, step 0 meets c2, step 1 meets
                     // c1 and step 2 meets c2 again, so a branch also appears as its own ancestor.
                     const std::string other = std::string(x) == "c1" ? (even ? "c2" : "c1") : (even ? "c1" : "c2");
                     out.push_back("branch-ancestor /classify/branches: holds both :" + std::string(x) + " and its ancestor :" +
                                   other + ", which is derived");
                 }
             }
             return out;
         }()},
        {"held targets",
         TM({{"sources", TM({{"s1", N()}})},
             {"body", S({TM({{"cite", Ref("sources.x")}}), TM({{"cite", Ref("@sources.x")}}), TM({{"cite", Ref("notes.x")}}),
                         TM({{"media", Ref("media.m")}})})},
             {"claims", S({TM({{"source", Ref("sources.s1")}, {"property", Sym("p")}})})},
             {"notes", TM({{"n", TM({{"note", Ref("notes.gone")}})}})},
             {"other", TM({{"cite", Ref("sources.elsewhere")}})},
             {"properties", TM({{"p", TM({})}})}}),
         tables,
         {"target-unresolved /note: names notes.gone, which this document does not hold",
          "target-unresolved /media: names media.m, which this document does not hold",
          "target-unresolved /cite: names sources.x, which this document does not hold"}},
        {"relation types",
         TM({{"relations", S({TM({{"type", Sym("part-of")}}), TM({{"type", Sym("cousin")}}), TM({{"type", T("x")}}),
                              TM({{"type", Sym("own")}}), T("x")})},
             {"relation-types", TM({{"own", N()}})}}),
         tables,
         {"relation-type-unknown /relations/[1]: the relation type :cousin is neither one this vocabulary lists nor one "
          "this document declares"}},
    });
    // Under unresolved uses, undeclared branches and unheld targets are undecided; an extension's
    // undeclared parent is reported whatever the flag, unless a classified branch leaves the code
    // undecided, since an undecided code is never found.
    const Value incomplete = TM({{"uses", S({Ref("missing")})}, {"classify", TM({{"branches", S({Sym("w")})}})},
                                 {"branch-extensions", TM({{"e", TM({{"parent", Sym("nowhere")}})}})},
                                 {"body", TM({{"cite", Ref("sources.x")}})}});
    // The branch w, the parent nowhere and the target sources.x are all unknown to this entry, yet
    // no line comes out while the use called missing is unresolved.
    EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(incomplete, tables); }), Lines{});
    EXPECT_FALSE(decides(incomplete, tables, "branch-undeclared"));
    EXPECT_FALSE(decides(incomplete, tables, "target-unresolved"));
    // The entry has no claims, so no undeclared property is met and this code stays decided in
    // spite of the unresolved use.
    EXPECT_TRUE(decides(incomplete, tables, "property-undeclared"));
    // x is in the closed hierarchy, so no classified branch is in doubt. The code remains decided
    // and the finding on the extension comes through.
    const Value declaredBranches = TM({{"uses", S({Ref("missing")})}, {"classify", TM({{"branches", S({Sym("x")})}})},
                                       {"branch-extensions", TM({{"e", TM({{"parent", Sym("nowhere")}})}})}});
    EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(declaredBranches, tables); }),
              Lines{"branch-undeclared /branch-extensions/e: hangs from :nowhere, which nothing declares"});
    EXPECT_TRUE(decides(declaredBranches, tables, "branch-undeclared"));
}

TEST(Encyclopaedia, EntryReferencesAndSubjectDuplicates) {
    // The second identifier ends in /v0, and a ref to entry/versioned without that ending still
    // resolves to it.
    const Value docs = WithDocs({TM({{"a", Carrying(TM({}), {"entry/known", "entry/versioned/v0"})}})});
    // The stated count may be a value of another kind, which lets a case give it as a text.
    auto stating = [](Value stated, Members more) {
        more.push_back({"coverage", TM({{"unresolved", std::move(stated)}})});
        return TM(std::move(more));
    };
    // No document carries entry/gone, entry/in-seq or entry/other, yet the expected count is 2, so
    // not every position of a ref is counted. entry/gone stands in three places and counts at most
    // once.
    const Members refs = {{"see", Ref("entry/known")}, {"also", Ref("@entry/versioned")},
                          {"x", TM({{"y", Ref("entry/gone")}, {"z", S({Ref("entry/in-seq"), TM({{"w", Ref("entry/gone")}})})}})},
                          {"subject", TM({{"not-to-be-confused-with", S({Ref("entry/other"), Ref("entry/gone")})}})}};
    // A count given as text is read as no statement at all. It is reported as absent while refs
    // are unresolved, and passes when there are none.
    runEntryCases({
        {"all resolve, no coverage", TM({{"see", Ref("entry/known")}}), docs, {}},
        {"counted once each", stating(I(0), refs), docs,
         {"unresolved-count /coverage/unresolved: states 0, and 2 distinct entry references resolve to nothing"}},
        {"stated right", stating(I(2), refs), docs, {}},
        {"stated as text", stating(T("2"), refs), docs,
         {"unresolved-count /coverage/unresolved: is absent, and 2 distinct entry references resolve to nothing"}},
        {"stated as text with nothing unresolved", stating(T("2"), {}), docs, {}},
    });

    // Of these four identifiers, wd:Q1 and isni:7 are the ones that turn up in findings. Q3 is a
    // symbol and not a text, and gives no duplicate even against a block with the same subject.
    const Value subject = TM({{"identifiers", S({TM({{"scheme", T("wd")}, {"value", T("Q1")}}),
                                                TM({{"scheme", T("")}, {"value", T("Q2")}}),
                                                TM({{"scheme", T("wd")}, {"value", Sym("Q3")}}),
                                                TM({{"scheme", T("isni")}, {"value", T("7")}})})}});
    const Value entry = TM({{"conforms", Ref("@vocab/encyclopaedia/v0")}, {"subject", subject}});
    // The same content under an identifier of its own, which makes it another entry that claims
    // the same subject.
    const Value twin = Carrying(entry, {"entry/twin"});
    // The same subject again, but conforming to another vocabulary, so its shared identifiers are
    // not reported as duplicates.
    const Value otherVocabulary = TM({{"conforms", Ref("vocab/graphic/v0")}, {"subject", subject}});
    // Lists isni before wd, the reverse of the entry, which shows that findings follow the order
    // of the other block. Its wd:Q2 gives no finding, because the entry does not hold Q2 under the
    // scheme wd.
    const Value both = TM({{"conforms", Ref("vocab/encyclopaedia/v0")},
                           {"subject", TM({{"identifiers", S({TM({{"scheme", T("isni")}, {"value", T("7")}}),
                                                             TM({{"scheme", T("wd")}, {"value", T("Q2")}}),
                                                             TM({{"scheme", T("wd")}, {"value", T("Q1")}})})}})}});
    const std::string path = "subject-duplicate /subject/identifiers: resolves to ";
    // :name refers to a member of the :document map, and that member is passed over as the block
    // itself. When :document is not a map the name has no such effect, and the copy under
    // :documents is reported as self. A block without an identifier is not compared at all, as
    // plain shows.
    runEntryCases({
        {"the block itself is passed over",
         entry, TM({{"document", TM({{"self", Carrying(entry, {"entry/self"})}, {"twin", twin}})}, {"name", T("self")}}),
         {path + "wd:Q1, which twin also claims", path + "isni:7, which twin also claims"}},
        {"without a document map a copy of the block is reported",
         entry, TM({{"document", T("x")}, {"documents", S({TM({{"self", Carrying(entry, {"entry/self"})}})})}, {"name", T("self")}}),
         {path + "wd:Q1, which self also claims", path + "isni:7, which self also claims"}},
        {"documents without identifiers, other vocabularies",
         entry, WithDocs({TM({{"plain", entry}}), TM({{"g", Carrying(otherVocabulary, {"g"})}})}), {}},
        {"other block's order of identifiers",
         entry, WithDocs({TM({{"b", Carrying(both, {"b"})}})}),
         {path + "isni:7, which b also claims", path + "wd:Q1, which b also claims"}},
    });
}

TEST(Encyclopaedia, DecidedCodesAndCheckOrder) {
    // This is the order of the decided codes, not of the findings. unresolved-count stands before
    // relation-type-unknown here, while the faulty entry at the end of the test gets the two the
    // other way round.
    const std::vector<std::string> all = {
        "claim-source",    "claim-as-of",     "claim-datatype",    "property-undeclared", "single-conflict",
        "branch-undeclared", "extension-depth", "branch-ancestor", "classify-absent",    "kind-role",
        "redirect-keys",   "claims-refused",  "target-unresolved", "unresolved-count",   "relation-type-unknown",
        "subject-duplicate"};
    std::vector<std::string> decided;
    const Value codes = encyclopaedia::f_pg_encyclopaedia_decided();
    for (const Value& code : codes.items()) decided.emplace_back(code.asText());
    EXPECT_EQ(decided, all);
    std::vector<std::string> fourteen = all;
    // Both of these rules look at other documents, so an empty context leaves them undecided and
    // the other fourteen remain.
    std::erase(fourteen, "unresolved-count");
    std::erase(fourteen, "subject-duplicate");
    EXPECT_EQ(decidedFor(TM({}), TM({})), fourteen);
    EXPECT_EQ(outcomeLines([] { return f_pg_encyclopaedia(TM({}), TM({})); }), Lines{});
    EXPECT_EQ(outcomeLines([] { return f_pg_encyclopaedia(TM({}), kSomeDocs); }), Lines{});
    EXPECT_EQ(decidedFor(TM({}), kSomeDocs), all);

    // Undecided codes are never found, even where the rules would report.
    const Value block = TM({{"coverage", TM({{"unresolved", I(3)}})}, {"see", Ref("entry/x")}});
    // A count of 3 is stated for an entry with a single ref, but the empty context holds no
    // documents to check it against.
    EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(block, TM({})); }), Lines{});

    // One finding per rule, in the driver's order.
    const Value faulty = TM({
        {"subject", TM({{"identifiers", S({TM({{"scheme", T("wd")}, {"value", T("Q1")}})})}})},
        {"coverage", TM({{"unresolved", I(5)}})},
        {"relations", S({TM({{"type", Sym("unknown")}})})},
        {"body", TM({{"cite", Ref("sources.none")}})},
        {"role", Sym("list")},
        {"claims", S({TM({{"property", Sym("p")}})})},
        {"branch-extensions", TM({{"e", TM({{"parent", Sym("nowhere")}})}})},
    });
    // The block b shares wd:Q1 with the entry. No :tables are lent, so the type :unknown cannot
    // match a listed relation type and the parent nowhere cannot match a closed branch.
    const Value context = WithDocs({TM({{"b", Carrying(TM({{"conforms", Ref("vocab/encyclopaedia/v0")},
                                                            {"subject", TM({{"identifiers", S({TM({{"scheme", T("wd")}, {"value", T("Q1")}})})}})}}),
                                                        {"b"})}})});
    // A stated count that is too high is a finding as well: 5 is stated and 0 refs are unresolved.
    // The missing :classify brings the kind-role line with it, so that one omission accounts for
    // two lines.
    EXPECT_EQ(outcomeLines([&] { return f_pg_encyclopaedia(faulty, context); }),
              (Lines{"claim-source /claims/[0]: a claim on :p with no :source",
                     "property-undeclared /claims/[0]: the property :p is declared nowhere",
                     "branch-undeclared /branch-extensions/e: hangs from :nowhere, which nothing declares",
                     "classify-absent /classify: an entry whose :role is :list carries no :classify",
                     "kind-role /classify/kind: is : on an entry whose :role is :list",
                     "target-unresolved /cite: names sources.none, which this document does not hold",
                     "relation-type-unknown /relations/[0]: the relation type :unknown is neither one this vocabulary "
                     "lists nor one this document declares",
                     "unresolved-count /coverage/unresolved: states 5, and 0 distinct entry references resolve to nothing",
                     "subject-duplicate /subject/identifiers: resolves to wd:Q1, which b also claims"}));
}

}  // namespace
}  // namespace programs::testing
