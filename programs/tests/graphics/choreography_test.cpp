/*
 * Feeds small node trees to the choreography program and compares the ordered finding texts and
 * decided codes it returns with exact expectations. The builder helpers make a bound graphic, a
 * verbs table and a choreography block, so a case spells out just what it varies. Tables of cases
 * go through runChoreos, while the number functions are set against GMP rationals on chosen and
 * random input. Whole vectors are compared, so a change in the order of checks or in one word of a
 * message fails these tests just as a wrong verdict does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "../../src/graphics/choreography_numbers.hpp"
#include "programs/graphics/choreography.hpp"
#include "support/cases.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;
using namespace programs::graphics::choreography;
using Findings = std::vector<std::string>;

// Compared as an ordered vector, so the order must match the decided list the program returns. It
// is not the order in which findings appear: name-undeclared stands fifth here, yet
// EntryRunsItsChecksInOrder expects it after the overlap, scale and fade findings.
const std::vector<std::string> kAllCodes = {
    "binds-graphic-absent", "duration-not-positive", "span-negative", "action-outside-duration", "name-undeclared",
    "cast-of-not-a-text", "cast-parts-mismatch", "cast-name-collision", "morph-not-outlined", "follow-not-a-path",
    "action-overlap", "scale-not-positive", "fade-out-of-range"};
// Expected when :binds is missing and also when it is a text. A :binds map whose :document cannot
// be used gets another message, built by the refusal helper in the binding test.
const std::string kNoBinds = "binds-graphic-absent @ binds.document: the choreography carries no :binds, so it names no graphic";

// Both inserts go to the front, so the role put in first ends up second: the map reads name, role,
// then the members of more. An empty name is still written, as a :name member holding an empty
// text.
Value prim(std::string_view name, std::string_view role, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {"role", Sym(role)});
    more.insert(more.begin(), {"name", T(name)});
    return TM(more);
}
// The default scene: a group holding the text title "Hi" and a second title, then logo, p and word.
std::vector<Value> defaultScene() {
    // The text named title comes before the path of the same name, and the cases that split title
    // count on the text being the one found. The content "ab" of word is what its cast parts must
    // add up to, p is the path for morph and follow, logo is neither text nor path, and table is
    // the source of a :cells entry. Changing a name or content here shifts expected findings in
    // several tests.
    return {prim("", "group", {{"children", S({prim("title", "text", {{"content", T("Hi")}}), prim("title", "path")})}}),
            prim("logo", "rect"), prim("p", "path"), prim("word", "text", {{"content", T("ab")}}), prim("table", "group")};
}
// The binding check reads :conforms to tell a graphic from other blocks, so a bound block without
// this reference is refused.
Value graphicBlock(std::vector<Value> scene) {
    return TM({{"conforms", Ref("vocab/graphic/v0")}, {"scene", S(std::move(scene))}});
}
// Rows keep the order of the pairs, and a verb may appear twice. TimingChecks uses that: its
// second row for move adds no finding, so the first row decides the component.
Value verbsTable(std::vector<std::pair<std::string, std::string>> pairs) {
    std::vector<Value> rows;
    for (auto& [v, c] : pairs) rows.push_back(TM({{"verb", Sym(v)}, {"component", Sym(c)}}));
    return TM({{"verbs", S(rows)}});
}
// The graphic carries the identifier mark pic, the same name that binds() refers to; the two must
// stay equal or every bound case gains a binds-graphic-absent finding. The key g plays no part in
// the lookup.
Value context(Value tables = TM({}), std::vector<Value> scene = defaultScene()) {
    return TM({{"document", TM({{"g", Ann(graphicBlock(std::move(scene)), {Ident("pic")})}})}, {"tables", tables}});
}
Value binds() { return TM({{"document", Ref("pic")}}); }
// Pass bound as false to leave :binds out or to supply a malformed one among the members, which
// avoids having the key twice.
Value choreo(std::vector<std::pair<std::string, Value>> members, bool bound = true) {
    if (bound) members.insert(members.begin(), {"binds", binds()});
    return TM(members);
}
// Takes whole nodes, so a case can give a decimal time, an annotated name or an empty one. The act
// helper below is the short form for plain names and whole numbers.
Value action(std::string_view verb, Value of, Value at, Value length, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {{"verb", Sym(verb)}, {"of", of}, {"at", at}, {"for", length}});
    return TM(more);
}
Value act(std::string_view verb, std::string_view of, long long at, long long length, std::vector<std::pair<std::string, Value>> more = {}) {
    return action(verb, T(of), I(at), I(length), std::move(more));
}
// Builds a :cast entry that splits the performer named by of into parts; each pair is the new name
// followed by the piece of text it covers.
Value parts(std::string_view of, std::vector<std::pair<std::string, std::string>> pairs, std::string_view make = "parts") {
    std::vector<Value> items;
    for (auto& [n, t] : pairs) items.push_back(TM({{"name", T(n)}, {"text", T(t)}}));
    return TM({{"make", Sym(make)}, {"of", T(of)}, {"parts", S(items)}});
}

// One row of a table test. An empty expected list is a claim too: the block must pass without a
// single finding.
struct ChoreoCase {
    std::string label;
    Value block;
    Value context;
    Findings expected;
};
// EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
// which row broke.
void runChoreos(const std::vector<ChoreoCase>& cases) {
    for (const ChoreoCase& c : cases) EXPECT_EQ(findingsOf(f_pg_choreography(c.block, c.context)), c.expected) << c.label;
}

// Turns a [mantissa, exponent] pair into an exact rational, giving an answer worked out apart from
// the functions under test. For example, [199993,-2] becomes 199993/100.
mpq_class valueOf(const Value& n) {
    const std::int64_t e = n.items()[1].asSmall();
    mpz_class p;
    // The power function takes an unsigned exponent, so 10 is raised to the absolute value and the
    // sign then picks division or multiplication.
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(e < 0 ? -e : e));
    mpq_class q(n.items()[0].toMpz());
    if (e < 0) q /= p; else q *= p;
    q.canonicalize();
    return q;
}

// Dec takes the exponent first and the mantissa second, so Dec(1000000, 3) reads as [3,1000000].
// The reader admits exponents up to 1000000 either way and answers an empty list beyond that, as
// it does for a text. Sums keep the smaller exponent without trimming zeros: 9.5 + 0.5 stays
// [100,-1], and 2000 - 0.07 is 200000 - 7 at exponent -2, hence [199993,-2].
TEST(ChoreographyNumbers, BoundedReaderSumsAndComparisons) {
    runCases({
        {"exponent 1000000", [] { return f_ch_number(Dec(1000000, 3)); }, "[3,1000000]"},
        {"exponent 1000001", [] { return f_ch_number(Dec(1000001, 3)); }, "[]"},
        {"exponent -1000000", [] { return f_ch_number(Dec(-1000000, 3)); }, "[3,-1000000]"},
        {"exponent -1000001", [] { return f_ch_number(Dec(-1000001, 3)); }, "[]"},
        {"big int keeps exponent 0", [] { return f_ch_number(I("123456789012345678901234567890")); }, "[123456789012345678901234567890n,0]"},
        {"text", [] { return f_ch_number(T("1")); }, "[]"},
        {"sum at the smaller exponent", [] { return f_ch_add(L({num(95), num(-1)}), L({num(5), num(-1)})); }, "[100,-1]"},
        {"sum across exponents", [] { return f_ch_add(L({num(2), num(3)}), L({num(-7), num(-2)})); }, "[199993,-2]"},
    });
    // Two numbers can be summed while their exponents lie at most 4096 apart. Scaling to a shared
    // exponent writes out that many digits, so this limit is far tighter than the reader's.
    EXPECT_TRUE(f_ch_summable(L({num(1), num(0)}), L({num(1), num(4096)})));
    EXPECT_FALSE(f_ch_summable(L({num(1), num(0)}), L({num(1), num(4097)})));
    EXPECT_TRUE(f_ch_summable(L({num(1), num(-4096)}), L({num(1), num(0)})));
    EXPECT_FALSE(f_ch_summable(L({num(1), num(-4097)}), L({num(1), num(0)})));

    // The fixed seed makes a failing draw repeatable with the same standard library.
    std::mt19937_64 rng(40);
    // Exponents from -30 to 30 differ by at most 60, well inside the summable gap, so each sum
    // here is one the program may be asked for.
    std::uniform_int_distribution<long long> mantissa(-1000000, 1000000), exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        Value a = L({num(mantissa(rng)), num(exponent(rng))});
        // About one pair in four is given equal exponents on purpose; chance alone would rarely
        // reach the case where no scaling is needed.
        Value b = L({num(mantissa(rng)), num(rng() % 4 == 0 ? a.items()[1].asSmall() : exponent(rng))});
        // About one draw in eight gets a mantissa that, unless it is zero, is beyond 64 bits. The
        // exponent is kept, so a pair made equal in exponent on the line above stays so.
        if (rng() % 8 == 0) a = L({Value::integer(mpz_class("98765432109876543210987") * static_cast<long>(mantissa(rng))), a.items()[1]});
        const mpq_class qa = valueOf(a), qb = valueOf(b);
        // ASSERT stops at the first bad pair and prints it, instead of reporting up to 20000
        // failures.
        ASSERT_EQ(valueOf(f_ch_add(a, b)), qa + qb) << show(a) << show(b);
        ASSERT_EQ(f_ch_cmp(a, b), qa < qb ? -1 : (qb < qa ? 1 : 0)) << show(a) << show(b);
    }

    // The key a appears in rows 0 and 2, which pins down that the search gives the first match; a
    // missing key gives -1.
    const Value rows = L({L({Txt("a"), num(1)}), L({Txt("b"), num(2)}), L({Txt("a"), num(3)})});
    EXPECT_EQ(f_ch_find(rows, "a"), 0);
    EXPECT_EQ(f_ch_find(rows, "b"), 1);
    EXPECT_EQ(f_ch_find(rows, "c"), -1);
}

// An empty block still has one fault, the missing :binds. Its decided list is nonetheless
// complete, since without actions there is no sum that could be out of reach.
TEST(ChoreographyProgram, EmptyBlockAndDecidedCodes) {
    EXPECT_EQ(findingsOf(f_pg_choreography(TM({}), TM({}))), (Findings{kNoBinds}));
    EXPECT_EQ(textsOf(f_pg_choreography_decided()), kAllCodes);
    EXPECT_EQ(textsOf(f_pg_choreography_decided_for(TM({}), TM({}))), kAllCodes);
    // The dispatcher answers with a pair: the findings first, the decided codes second.
    const Value answer = dispatch("@vocab/choreography/v0", TM({}), TM({}));
    EXPECT_EQ(findingsOf(answer.items()[0]), (Findings{kNoBinds}));
    EXPECT_EQ(textsOf(answer.items()[1]), kAllCodes);
}

// A code counts as decided when the program could settle it for this block. If a start and a
// length lie too far apart to sum, the end time is unknown, so the codes that need it leave the
// decided list and give no finding, rather than passing for a clean result.
TEST(ChoreographyProgram, UnsummableActionsLeaveTheirCodesUndecided) {
    // Filters kAllCodes in place of listing the rest by hand, which keeps the order the comparison
    // needs.
    auto without = [](std::vector<std::string> dropped) {
        std::vector<std::string> out;
        for (const auto& c : kAllCodes) {
            if (std::find(dropped.begin(), dropped.end(), c) == dropped.end()) out.push_back(c);
        }
        return out;
    };
    const Value verbs = verbsTable({{"move", "translation"}});
    // Decided codes and findings are held apart because a code may be absent from the findings
    // either because it passed or because it was undecided.
    struct Row {
        std::string label;
        Value block;
        Value context;
        std::vector<std::string> decided;
        Findings findings;
    };
    // The end 1 + 10^5000 is needed for the duration check if there is a :duration, and for the
    // overlap check if the verb has a component and the action a performer; with neither, all
    // codes stay decided. At 4096 the sum is made and both findings appear. An exponent of 1000001
    // makes :at unreadable, so nothing is left to sum, whereas -1000000 is readable and negative
    // but too far from 1. That last row has a single action and still leaves the overlap code
    // undecided.
    const std::vector<Row> rows = {
        {"apart by 5000 with a duration", choreo({{"duration", I(10)}, {"actions", S({action("move", T("logo"), I(1), Dec(5000, 1))})}}),
         context(), without({"action-outside-duration"}), {}},
        {"apart by 5000, verb with a pair", choreo({{"duration", I(10)}, {"actions", S({action("move", T("logo"), I(1), Dec(5000, 1)), act("move", "logo", 1, 1)})}}),
         context(verbs), without({"action-outside-duration", "action-overlap"}), {}},
        {"apart by 5000, no duration, no of", choreo({{"actions", S({action("move", T(""), I(1), Dec(5000, 1))})}}), context(verbs), kAllCodes, {}},
        {"apart by 4096", choreo({{"duration", I(10)}, {"actions", S({action("move", T("logo"), I(1), Dec(4096, 1)), act("move", "logo", 1, 1)})}}),
         context(verbs), kAllCodes,
         {"action-outside-duration @ actions.0: ends past the :duration",
          "action-overlap @ actions.1: sets \"logo\"'s :translation over a span another action already sets"}},
        {"exponent 1000001 reads as no number", choreo({{"duration", I(10)}, {"actions", S({action("move", T("logo"), Dec(1000001, -1), Dec(0, -1))})}}),
         context(verbs), kAllCodes, {"span-negative @ actions.0.for: is negative, and an action cannot run backwards"}},
        {"exponent -1000000 still reads", choreo({{"duration", I(10)}, {"actions", S({action("move", T("logo"), Dec(-1000000, -1), I(1))})}}),
         context(verbs), without({"action-outside-duration", "action-overlap"}), {"span-negative @ actions.0.at: is before the film begins"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(textsOf(f_pg_choreography_decided_for(r.block, r.context)), r.decided) << r.label;
        EXPECT_EQ(findingsOf(f_pg_choreography(r.block, r.context)), r.findings) << r.label;
        // The program is named without the leading @ here and with it in the test above; both
        // forms must reach it.
        EXPECT_EQ(textsOf(dispatch("vocab/choreography/v0", r.block, r.context).items()[1]), r.decided) << r.label;
    }
}

// Each refusal replaces a successful binding with one finding, so these cases fix which documents
// are searched and how the reference and its marks are read.
TEST(ChoreographyProgram, BindingRefusalsNameTheChoreography) {
    // The scene can be empty because these blocks have no actions or cast, so nothing but the
    // binding can produce a finding.
    const Value graphic = graphicBlock({});
    const Value diagram = TM({{"conforms", Ref("vocab/diagram/v0")}});
    auto doc = [](Value block, std::vector<Value> marks = {Ident("pic")}) { return TM({{"g", Ann(block, marks)}}); };
    auto refusal = [](std::string m) { return Findings{"binds-graphic-absent @ binds.document: " + m}; };
    // Covers no match as well as an ambiguous one: a block marked twice with pic gets it, and so
    // does an identifier lying beneath a further annotation.
    const std::string none = "no single block of the documents given declares the identifier the choreography binds";
    // An external reference is looked up in :documents, a plain one in :document. The qualifier
    // may be a symbol or a text, and an annotation with an empty list of marks is also read as
    // external.
    const Value externalRef = Ann(Ref("pic"), {Sym("external")});
    // Where the graphic is declared decides the result. External and found in :document alone
    // gives its own message; external and found in both places gives the general one; a plain
    // reference found just in :documents is refused. A second qualifier beside external is refused
    // as well.
    runChoreos({
        {":binds a text", choreo({{"binds", T("x")}}, false), TM({}), {kNoBinds}},
        {"document a text", choreo({{"binds", TM({{"document", T("pic")}})}}, false), TM({}), refusal(":binds.document is not a reference")},
        {"document a reference over empty", choreo({{"binds", TM({{"document", Ref("")}})}}, false), TM({}), refusal(":binds.document is not a reference")},
        {"other qualifier", choreo({{"binds", TM({{"document", Ann(Ref("pic"), {Sym("external"), T("local")})}})}}, false), TM({}),
         refusal(":binds.document carries a qualifier other than external")},
        {"nothing declares it", choreo({}), TM({}), refusal(none)},
        {"declared only in documents, not external", choreo({}), TM({{"documents", S({doc(graphic)})}}), refusal(none)},
        {"external, declared in the own document", choreo({{"binds", TM({{"document", externalRef}})}}, false), TM({{"document", doc(graphic)}}),
         refusal("the graphic is marked external, and it is declared in this document")},
        {"external, declared in both", choreo({{"binds", TM({{"document", externalRef}})}}, false),
         TM({{"document", doc(graphic)}, {"documents", S({doc(graphic)})}}), refusal(none)},
        {"external, declared in documents", choreo({{"binds", TM({{"document", Ann(Ref("pic"), {T("external")})}})}}, false),
         TM({{"documents", S({doc(graphic)})}}), {}},
        {"external by an empty marks seq", choreo({{"binds", TM({{"document", Ann(Ref("pic"), {})}})}}, false),
         TM({{"documents", S({doc(graphic)})}}), {}},
        {"annotated without a two-item seq", choreo({{"binds", TM({{"document", Tag("70101", S({Ref("pic")}))}})}}, false),
         TM({{"documents", S({doc(graphic)})}}), refusal(":binds.document is not a reference")},
        {"not a graphic", choreo({}), TM({{"document", doc(diagram)}}), refusal("the block the choreography binds is not written in @vocab/graphic/v0")},
        {"graphic conforms marked external", choreo({}), TM({{"document", doc(TM({{"conforms", Ann(Ref("vocab/graphic/v0"), {Sym("external")})}}))}}), {}},
        {"two identifier marks", choreo({}), TM({{"document", doc(graphic, {Ident("pic"), Ident("pic")})}}), refusal(none)},
        {"identifier under an outer annotation", choreo({}), TM({{"document", TM({{"g", Ann(Ann(graphic, {Ident("pic")}))}})}}), refusal(none)},
    });
}

TEST(ChoreographyProgram, TimingChecks) {
    // The verbs move and slide share a component, so they can clash with each other, while fade
    // sets another one and may run alongside them.
    const Value verbs = verbsTable({{"move", "translation"}, {"slide", "translation"}, {"fade", "opacity"}, {"move", "other"}});
    // An end equal to the duration is inside: with 10, both 4 + 6 and 9.5 + 0.5 pass, while 4 +
    // 6.001 does not. With a duration of -1, an action from 0 to 0 is outside, but one ending at
    // -2 is not.
    const std::string outside = "ends past the :duration";
    // Spans that touch do not overlap: 0.5 + 0.50 ends exactly where an action at 1 begins. Two
    // zero-length actions at the same instant do clash. Each clashing pair is reported at its
    // later action, so three actions that all overlap give one finding for actions.1 and two for
    // actions.2.
    const std::string overlapLogo = "sets \"logo\"'s :translation over a span another action already sets";
    // An action on a split performer counts for each of its parts, so a fade on title clashes with
    // one on t2. When title is split again into u1 and u2, these replace t1 and t2: the fade on t2
    // is then free, and the second fade on title clashes once for each new part.
    runChoreos({
        {"duration 0", choreo({{"duration", I(0)}}), context(), {"duration-not-positive @ duration: is zero or negative, and a film of no length has nothing to sample"}},
        {"duration -1", choreo({{"duration", I(-1)}}), context(), {"duration-not-positive @ duration: is zero or negative, and a film of no length has nothing to sample"}},
        {"duration of mantissa 0", choreo({{"duration", Dec(3, 0)}}), context(), {"duration-not-positive @ duration: is zero or negative, and a film of no length has nothing to sample"}},
        {"no duration: nothing is outside", choreo({{"actions", S({act("x", "logo", 100, 100)})}}), context(), {}},
        {"at -0.5", choreo({{"actions", S({action("x", T("logo"), Dec(-1, -5), I(1))})}}), context(), {"span-negative @ actions.0.at: is before the film begins"}},
        {"both negative, :at first", choreo({{"actions", S({I(0), act("x", "logo", -1, -1)})}}), context(),
         {"span-negative @ actions.1.at: is before the film begins", "span-negative @ actions.1.for: is negative, and an action cannot run backwards"}},
        {"inside and outside 10", choreo({{"duration", I(10)}, {"actions", S({act("x", "logo", 4, 6), action("x", T("logo"), I(4), Dec(-3, 6001)),
                                                                               action("x", T("logo"), Dec(-1, 95), Dec(-1, 5))})}}),
         context(), {"action-outside-duration @ actions.1: " + outside}},
        {"negative duration", choreo({{"duration", I(-1)}, {"actions", S({act("x", "logo", 0, 0), act("x", "logo", -2, 0)})}}), context(),
         {"duration-not-positive @ duration: is zero or negative, and a film of no length has nothing to sample",
          "span-negative @ actions.1.at: is before the film begins", "action-outside-duration @ actions.0: " + outside}},
        {"move then slide", choreo({{"actions", S({act("move", "logo", 0, 5), act("slide", "logo", 3, 1)})}}), context(verbs),
         {"action-overlap @ actions.1: " + overlapLogo}},
        {"mixed exponents overlap", choreo({{"actions", S({action("move", T("logo"), Dec(-1, 5), I(1)), act("move", "logo", 1, 1),
                                                           action("move", T("logo"), Dec(-2, 199), Dec(-3, 1))})}}), context(verbs),
         {"action-overlap @ actions.1: " + overlapLogo, "action-overlap @ actions.2: " + overlapLogo}},
        {"touching at mixed exponents", choreo({{"actions", S({action("move", T("logo"), Dec(-1, 5), Dec(-2, 50)), act("move", "logo", 1, 1)})}}), context(verbs), {}},
        {"touching spans", choreo({{"actions", S({act("move", "logo", 0, 5), act("move", "logo", 5, 3)})}}), context(verbs), {}},
        {"two zero-length at 2", choreo({{"actions", S({act("move", "logo", 2, 0), act("slide", "logo", 2, 0)})}}), context(verbs),
         {"action-overlap @ actions.1: " + overlapLogo}},
        {"three on one track", choreo({{"actions", S({act("move", "logo", 0, 10), act("move", "logo", 1, 1), act("move", "logo", 1, 5)})}}), context(verbs),
         {"action-overlap @ actions.1: " + overlapLogo, "action-overlap @ actions.2: " + overlapLogo, "action-overlap @ actions.2: " + overlapLogo}},
        {"other components and performers", choreo({{"actions", S({act("move", "logo", 0, 5), act("fade", "logo", 0, 5), act("move", "p", 0, 5)})}}), context(verbs), {}},
        {"unpaired verb, empty of", choreo({{"actions", S({act("spin", "logo", 0, 5), act("spin", "logo", 0, 5), act("move", "", 0, 5), act("move", "", 0, 5)})}}), context(verbs), {}},
        {"split title", choreo({{"cast", S({parts("title", {{"t1", "H"}, {"t2", "i"}})})}, {"actions", S({act("fade", "title", 0, 4), act("fade", "t2", 1, 1)})}}),
         context(verbs), {"action-overlap @ actions.1: sets \"t2\"'s :opacity over a span another action already sets"}},
        {"a later split replaces the parts", choreo({{"cast", S({parts("title", {{"t1", "H"}, {"t2", "i"}}), parts("title", {{"u1", "H"}, {"u2", "i"}})})},
                                                    {"actions", S({act("fade", "title", 0, 4), act("fade", "t2", 1, 1), act("fade", "u1", 1, 1), act("fade", "title", 3, 1)})}}),
         context(verbs),
         {"action-overlap @ actions.2: sets \"u1\"'s :opacity over a span another action already sets",
          "action-overlap @ actions.3: sets \"u1\"'s :opacity over a span another action already sets",
          "action-overlap @ actions.3: sets \"u2\"'s :opacity over a span another action already sets"}},
    });
}

TEST(ChoreographyProgram, VerbsTableRows) {
    // Four rows, one of which gives a pair. A verb written as a text and a row that is no map are
    // passed over, an annotated row is read, and the annotated :component leaves slide without a
    // pair.
    const Value rows = TM({{"verbs", S({TM({{"verb", T("move")}, {"component", Sym("translation")}}), T("row"),
                                        Ann(TM({{"verb", Sym("move")}, {"component", Sym("translation")}})),
                                        TM({{"verb", Sym("slide")}, {"component", Ann(Sym("translation"))}})})}});
    // The slide lies inside the first move and coincides with the second, so if its row gave a
    // pair there would be two more findings, both at actions.2.
    const Value block = choreo({{"actions", S({act("move", "logo", 0, 5), act("move", "logo", 1, 1), act("slide", "logo", 1, 1)})}});
    // The component c in the second case shows that the name in the message comes from the table.
    // Without a verbs table no action sets a component, so identical spans pass.
    runChoreos({
        {"text verb and plain-text rows give no pair; later rows still do", block, context(rows),
         {"action-overlap @ actions.1: sets \"logo\"'s :translation over a span another action already sets"}},
        {"annotated tables still read", block, context(Ann(TM({{"verbs", Ann(S({TM({{"verb", Sym("move")}, {"component", Sym("c")}})}))}}))),
         {"action-overlap @ actions.1: sets \"logo\"'s :c over a span another action already sets"}},
        {"no verbs table", block, context(), {}},
    });
}

TEST(ChoreographyProgram, MotionChecks) {
    // Both ends of the range are allowed, and values are compared rather than their spelling: 1.0
    // and a zero with exponent 7 pass, 1.0001 does not. A text such as "2" is no number and is
    // passed over.
    const std::string below = "fade-out-of-range @ actions.0.to: is below 0, and an opacity runs from 0 to 1";
    const std::string above = "fade-out-of-range @ actions.0.to: is above 1, and an opacity runs from 0 to 1";
    // Applies to pulse as well as scale: pulse to 0.5 passes and pulse to -1 gives this finding.
    // Zero is refused here, although fade accepts it.
    const std::string scale = "scale-not-positive @ actions.0.to: is zero or negative, and a performer scaled to nothing has no matrix to compose";
    // Lacks the code and path because either end of a morph can be at fault. An outline entry for
    // word makes it fit to morph, after which the rectangle logo is the end that is reported.
    const std::string morph = "carries no :coords to drive. A morph needs a :path, or a :cast entry making one with :make :outline";
    // A follow without :along passes in the default scene, yet it is reported once :cast holds a
    // part that has no name either, as the last case fixes.
    const std::string follow = "follow-not-a-path @ actions.0.along: names a primitive that is not a :path, and a performer travels along a :path";
    // Builds one action on logo whose :to is the value under test, so the expected path is
    // actions.0.to.
    auto to = [](std::string_view verb, Value target) { return choreo({{"actions", S({act(verb, "logo", 0, 1, {{"to", target}})})}}); };
    // With no graphic bound, the numeric checks still run, but logo is not reported as undeclared,
    // since there is no scene to look it up in.
    runChoreos({
        {"fade to 1", to("fade", I(1)), context(), {}},
        {"fade to 1.0", to("fade", Dec(-1, 10)), context(), {}},
        {"fade to 0", to("fade", I(0)), context(), {}},
        {"fade to 1.0001", to("fade", Dec(-4, 10001)), context(), {above}},
        {"fade to -0", to("fade", Dec(7, 0)), context(), {}},
        {"fade to -0.1", to("fade", Dec(-1, -1)), context(), {below}},
        {"fade to a text", to("fade", T("2")), context(), {}},
        {"pulse to 0.5", to("pulse", Dec(-1, 5)), context(), {}},
        {"scale to 0", to("scale", Dec(-5, 0)), context(), {scale}},
        {"pulse to -1", to("pulse", I(-1)), context(), {scale}},
        {"scale to a text", to("scale", T("0")), context(), {}},
        {"unbound still checks", choreo({{"actions", S({act("scale", "logo", 0, 1, {{"to", I(0)}}), act("fade", "logo", 0, 1, {{"to", I(2)}})})}}, false), TM({}),
         {kNoBinds, scale, "fade-out-of-range @ actions.1.to: is above 1, and an opacity runs from 0 to 1"}},
        {"morph text to path", choreo({{"actions", S({act("morph", "word", 0, 1, {{"to", T("p")}})})}}), context(), {"morph-not-outlined @ actions.0.of: " + morph}},
        {"morph outlined text", choreo({{"cast", S({TM({{"make", Sym("outline")}, {"of", T("word")}})})}, {"actions", S({act("morph", "word", 0, 1, {{"to", T("logo")}})})}}), context(),
         {"morph-not-outlined @ actions.0.to: " + morph}},
        {"morph to a number or nothing", choreo({{"actions", S({act("morph", "p", 0, 1, {{"to", I(3)}}), act("morph", "p", 0, 1)})}}), context(), {}},
        {"follow along a path", choreo({{"actions", S({act("follow", "logo", 0, 1, {{"along", T("p")}})})}}), context(), {}},
        {"follow along a text", choreo({{"actions", S({act("follow", "logo", 0, 1, {{"along", T("word")}})})}}), context(), {follow}},
        {"follow without along", choreo({{"actions", S({act("follow", "logo", 0, 1)})}}), context(), {}},
        {"follow without along meets a nameless part", choreo({{"cast", S({TM({{"make", Sym("parts")}, {"of", T("word")}, {"parts", S({TM({{"text", T("ab")}})})}})})},
                                                               {"actions", S({act("follow", "logo", 0, 1)})}}), context(), {follow}},
    });
}

TEST(ChoreographyProgram, PerformersNamesAndCast) {
    // Begins with the closing quotation mark because it is appended straight after the name.
    const std::string undeclared = "\" is neither declared by the bound graphic nor derived by :cast";
    // The part texts are joined in order and compared with the content: "H" and "o" give "Ho"
    // rather than "Hi", and an empty list of parts gives an empty text.
    const std::string mismatch = "cast-parts-mismatch @ cast.0.parts: concatenate to something other than the run's :content";
    // A part may not reuse the name of the very primitive it splits: title is refused as a part of
    // title.
    const std::string inGraphic = "is already a :name in the bound graphic";
    // Names are shared by all cast entries, so h in a second and a third entry is reported each
    // time. Lacking a text name does not exempt a part from this check.
    const std::string taken = "was already taken by another part";
    // A :cells entry named grid declares names such as grid-2-3 but not grid2. :along is looked up
    // for a fade too, whereas :to is treated as a name for morph and not for fade. An unknown :of
    // in a cast entry is reported as undeclared and not also as something other than a text. An
    // annotated name counts as missing, so ghost passes.
    runChoreos({
        {"split Hi into h and i", choreo({{"cast", S({parts("title", {{"h", "H"}, {"i", "i"}})})}, {"actions", S({act("x", "h", 0, 1), act("x", "i", 0, 1)})}}), context(), {}},
        {"split into H and o", choreo({{"cast", S({parts("title", {{"h", "H"}, {"i", "o"}})})}}), context(), {mismatch}},
        {"no parts match only empty content", choreo({{"cast", S({parts("title", {})})}}), context(), {mismatch}},
        {"a part named title", choreo({{"cast", S({parts("title", {{"title", "H"}, {"i", "i"}})})}}), context(), {"cast-name-collision @ cast.0.parts.0.name: " + inGraphic}},
        {"two entries naming h", choreo({{"cast", S({parts("title", {{"h", "H"}, {"i", "i"}}), parts("word", {{"h", "a"}, {"b", "b"}}), parts("word", {{"h", "ab"}})})}}), context(),
         {"cast-name-collision @ cast.1.parts.0.name: " + taken, "cast-name-collision @ cast.2.parts.0.name: " + taken}},
        {"nameless parts", choreo({{"cast", S({TM({{"make", Sym("parts")}, {"of", T("word")}, {"parts", S({TM({{"text", T("a")}}), I(7), TM({{"text", T("b")}, {"name", I(1)}})})}})})}}), context(),
         {"cast-name-collision @ cast.0.parts.1.name: " + taken}},
        {"cells prefix", choreo({{"cast", S({TM({{"make", Sym("cells")}, {"name", T("grid")}, {"of", T("table")}})})},
                                 {"actions", S({act("fade", "grid-2-3", 0, 1), act("fade", "grid2", 0, 1)})}}), context(),
         {"name-undeclared @ actions.1.of: \"grid2" + undeclared,
          "cast-of-not-a-text @ cast.0.of: names a primitive that is not a :text, and a cast entry splits or outlines a :text"}},
        {"undeclared along, and to only for morph", choreo({{"actions", S({act("fade", "logo", 0, 1, {{"along", T("ghost")}, {"to", T("ghost2")}}),
                                                                           act("morph", "p", 0, 1, {{"to", T("ghost3")}})})}}), context(),
         {"name-undeclared @ actions.0.along: \"ghost" + undeclared, "name-undeclared @ actions.1.to: \"ghost3" + undeclared}},
        {"cast of a path, cast of nothing", choreo({{"cast", S({TM({{"make", Sym("outline")}, {"of", T("p")}}), T("x"), TM({{"make", T("outline")}, {"of", T("nobody")}})})},
                                                   {"actions", S({act("x", "nobody2", 0, 1)})}}), context(),
         {"name-undeclared @ cast.2.of: \"nobody" + undeclared, "name-undeclared @ actions.0.of: \"nobody2" + undeclared,
          "cast-of-not-a-text @ cast.0.of: names a primitive that is not a :text, and a cast entry splits or outlines a :text"}},
        {"a part split again", choreo({{"cast", S({parts("title", {{"h", "H"}, {"i", "i"}}), parts("h", {{"h1", "H"}})})}, {"actions", S({act("x", "h1", 0, 1)})}}), context(), {}},
        {"graphic without a scene", choreo({{"actions", S({act("x", "logo", 0, 1)})}}), TM({{"document", TM({{"g", Ann(TM({{"conforms", Ref("vocab/graphic/v0")}}), {Ident("pic")})}})}}),
         {"name-undeclared @ actions.0.of: \"logo" + undeclared}},
        {"annotated names count as missing", choreo({{"actions", S({action("x", Ann(T("ghost")), I(0), I(1))})}}), context(), {}},
    });
}

TEST(ChoreographyProgram, EntryRunsItsChecksInOrder) {
    const Value verbs = verbsTable({{"move", "translation"}});
    // One block that breaks every rule but the binding one. The members stand in a different order
    // from the checks, with :duration last, so the findings cannot be in order by reading the
    // block from top to bottom.
    const Value block = choreo({
        {"cast", S({parts("p", {{"logo", "x"}})})},
        {"actions", S({act("follow", "ghost", -1, 20, {{"along", T("word")}}), act("move", "logo", 0, 1), act("move", "logo", 0, 1),
                       act("scale", "logo", 0, 1, {{"to", I(0)}}), act("fade", "logo", 0, 1, {{"to", I(2)}}), act("morph", "word", 0, 1)})},
        {"duration", I(0)},
    });
    // Findings are grouped by check and then by position, which is why the first action appears
    // near the top and again at the very end. With a duration of 0 all six actions end outside it:
    // the first ends at -1 + 20 = 19 and the others at 1. Just the two moves clash, as the verbs
    // table has no row for scale or fade.
    EXPECT_EQ(findingsOf(f_pg_choreography(block, context(verbs))),
              (Findings{"duration-not-positive @ duration: is zero or negative, and a film of no length has nothing to sample",
                        "span-negative @ actions.0.at: is before the film begins",
                        "action-outside-duration @ actions.0: ends past the :duration",
                        "action-outside-duration @ actions.1: ends past the :duration",
                        "action-outside-duration @ actions.2: ends past the :duration",
                        "action-outside-duration @ actions.3: ends past the :duration",
                        "action-outside-duration @ actions.4: ends past the :duration",
                        "action-outside-duration @ actions.5: ends past the :duration",
                        "action-overlap @ actions.2: sets \"logo\"'s :translation over a span another action already sets",
                        "scale-not-positive @ actions.3.to: is zero or negative, and a performer scaled to nothing has no matrix to compose",
                        "fade-out-of-range @ actions.4.to: is above 1, and an opacity runs from 0 to 1",
                        "name-undeclared @ actions.0.of: \"ghost\" is neither declared by the bound graphic nor derived by :cast",
                        "cast-of-not-a-text @ cast.0.of: names a primitive that is not a :text, and a cast entry splits or outlines a :text",
                        "cast-parts-mismatch @ cast.0.parts: concatenate to something other than the run's :content",
                        "cast-name-collision @ cast.0.parts.0.name: is already a :name in the bound graphic",
                        "morph-not-outlined @ actions.5.of: carries no :coords to drive. A morph needs a :path, or a :cast entry making one with :make :outline",
                        "follow-not-a-path @ actions.0.along: names a primitive that is not a :path, and a performer travels along a :path"}));
}

}  // namespace
}  // namespace programs::testing
