/*
 * Pins how a take or choreography is bound to the one graphic it names, and the small readers that
 * work on such blocks. A table of cases is run through bindGraphic once for each noun, checking
 * the refusal text, the flags, the returned graphic and the row form together. The remaining tests
 * cover reading marks, walking the declared primitives of a scene, colour literals and the rows
 * read from a cast, mostly with odd input that must be skipped or read as empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/graphics/binding.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;

const Value kGraphicConforms = Ref("vocab/graphic/v0");

// A graphic block declaring `id`, stored under one annotation.
Value graphicBlock(std::string_view id, Value conforms = kGraphicConforms) {
    return Ann(TM({{"conforms", conforms}, {"scene", S()}}), {Ident(id)});
}
// The target is passed as a raw node so that a case can put a text, an empty reference or a
// malformed annotation in its place.
Value take(Value document) { return TM({{"binds", TM({{"document", document}})}}); }
Value context(Value document, std::vector<Value> others = {}) {
    return TM({{"document", document}, {"documents", S(std::move(others))}});
}

struct BindCase {
    std::string label;
    Value block;
    Value context;
    int refusal;  // 0 when bound
    // Expected to hold for refused bindings too. In the table it is true whenever the target is
    // annotated, whatever the marks say and even if the annotation is malformed.
    bool external;
};

// The numbers follow the order of the steps, and a binding stops at the first one that fails. The
// texts are compared exactly, so a change of wording in the program has to be repeated here.
std::string takeRefusal(int n) {
    switch (n) {
        case 1: return "the take carries no :binds, so it names no graphic";
        case 2: return ":binds.document carries a qualifier other than external";
        case 3: return ":binds.document is not a reference";
        case 4: return "no single block of the documents given declares the identifier the take binds";
        case 5: return "the graphic is marked external, and it is declared in this document";
        case 6: return "the block the take binds is not written in @vocab/graphic/v0";
    }
    // Number 0 ends up here: a successful binding carries an empty refusal.
    return "";
}
std::string forChoreography(std::string text) {
    for (const std::string from : {"the take"}) {
        // Only refusals 1, 4 and 6 mention the take, once each; the others have to read the same
        // for both nouns.
        if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), "the choreography");
    }
    return text;
}

std::vector<BindCase> bindCases() {
    // Both blocks declare "pic", one for the take's own document and one for the others, so the
    // cases can tell which of them was searched.
    const Value own = TM({{"g", graphicBlock("pic")}});
    const Value other = TM({{"h", graphicBlock("pic")}});
    const Value none = TM({});
    // A plain reference looks only in its own document, so a second "pic" elsewhere does no harm.
    // An external one sees both places: declared twice it is refused with 4, and declared only at
    // home with 5. The identifier must stand bare in the outermost annotation, and exactly once.
    // On the target, external may be a text or a symbol, but on conforms only the symbol is
    // accepted.
    return {
        {"plain reference bound", take(Ref("pic")), context(own, {other}), 0, false},
        {"external symbol, found in documents", take(Ann(Ref("pic"), {Sym("external")})), context(none, {other}), 0, true},
        {"external text mark", take(Ann(Ref("pic"), {T("external")})), context(none, {other}), 0, true},
        {"empty marks are external", take(Ann(Ref("pic"))), context(none, {other}), 0, true},
        {"unreadable marks are ignored", take(Ann(Ref("pic"), {I(3)})), context(none, {other}), 0, true},
        {"annotated documents are read through", take(Ref("pic")), context(Ann(own, {Sym("x")})), 0, false},
        {"no binds", TM({}), context(own), 1, false},
        {"binds a text", TM({{"binds", T("pic")}}), context(own), 1, false},
        {"other qualifier", take(Ann(Ref("pic"), {Sym("external"), T("local")})), context(none, {other}), 2, true},
        {"plain text target", take(T("pic")), context(own), 3, false},
        {"empty reference", take(Ref("")), context(own), 3, false},
        {"three-item annotation", take(Tag("70101", S({S(), Ref("pic"), I(1)}))), context(own), 3, true},
        {"two annotation layers", take(Ann(Ann(Ref("pic")))), context(own), 3, true},
        {"not external, only in documents", take(Ref("pic")), context(none, {other}), 4, false},
        {"no context document", take(Ref("pic")), TM({}), 4, false},
        {"external, in both", take(Ann(Ref("pic"), {Sym("external")})), context(own, {other}), 4, true},
        {"mark twice", take(Ref("pic")), context(TM({{"g", Ann(TM({{"conforms", kGraphicConforms}}), {Ident("pic"), Ident("pic")})}})), 4, false},
        {"outer annotation hides identifier", take(Ref("pic")), context(TM({{"g", Ann(graphicBlock("pic"), {Sym("x")})}})), 4, false},
        {"annotated identifier mark", take(Ref("pic")), context(TM({{"g", Ann(TM({}), {Ann(Ident("pic"))})}})), 4, false},
        {"external, declared here", take(Ann(Ref("pic"), {Sym("external")})), context(own), 5, true},
        {"not a graphic", take(Ref("pic")), context(TM({{"g", graphicBlock("pic", Ref("vocab/diagram/v0"))}})), 6, false},
        {"conforms with text mark", take(Ref("pic")), context(TM({{"g", graphicBlock("pic", Ann(kGraphicConforms, {T("external")}))}})), 6, false},
        {"conforms marked external", take(Ref("pic")), context(TM({{"g", graphicBlock("pic", Ann(kGraphicConforms, {Sym("external")}))}})), 0, false},
        {"conforms annotated over a non-seq marks", take(Ref("pic")), context(TM({{"g", graphicBlock("pic", Tag("70101", S({I(1), kGraphicConforms})))}})), 0, false},
        {"conforms three-item annotation", take(Ref("pic")), context(TM({{"g", graphicBlock("pic", Tag("70101", S({S(), kGraphicConforms, I(1)})))}})), 6, false},
    };
}

TEST(GraphicBinding, RefusesAtTheFirstFailedStepForBothNouns) {
    for (const BindCase& c : bindCases()) {
        for (std::string_view noun : {kTakeNoun, kChoreographyNoun}) {
            const Binding b = bindGraphic(c.block, c.context, noun);
            std::string expected = takeRefusal(c.refusal);
            if (noun == kChoreographyNoun) expected = forChoreography(expected);
            EXPECT_EQ(b.refusal, expected) << c.label << " / " << noun;
            EXPECT_EQ(b.bound, c.refusal == 0) << c.label;
            EXPECT_EQ(b.external, c.external) << c.label;
            // The graphic is stored under an annotation, yet a bound result has to be the bare
            // map. A refused one holds the absent value, so no half-checked graphic reaches the
            // caller.
            if (b.bound) {
                EXPECT_EQ(show(b.graphic.items().at(0)), "\"map\"") << c.label;
            } else {
                EXPECT_EQ(show(b.graphic), "[\"absent\"]") << c.label;
            }
            // Item 3 of the row repeats the refusal. Adding plain quotes is enough because none of
            // the texts contains a character that needs escaping.
            EXPECT_EQ(show(b.row().items().at(3)), "\"" + expected + "\"") << c.label;
        }
    }
}

TEST(GraphicBinding, MarksReadTextsAndNamingTags) {
    // Texts and naming tags give their text, also through an annotation. Anything else is dropped
    // without an error, and marks that are not a sequence read as none.
    runCases({
        {"text", [] { return f_an_marks(S({T("Hz")})); }, "[\"Hz\"]"},
        {"symbol", [] { return f_an_marks(S({Sym("Hz")})); }, "[\"Hz\"]"},
        {"identifier, reference, stamp", [] { return f_an_marks(S({Ident("a"), Ref("b"), Stamp("c")})); }, "[\"a\",\"b\",\"c\"]"},
        {"annotated mark", [] { return f_an_marks(S({Ann(T("x"))})); }, "[\"x\"]"},
        {"int", [] { return f_an_marks(S({I(3)})); }, "[]"},
        {"hash tag", [] { return f_an_marks(S({Tag("70104", T("h"))})); }, "[]"},
        {"not a seq", [] { return f_an_marks(T("Hz")); }, "[]"},
    });
    EXPECT_TRUE(f_an_naming("70100"));
    EXPECT_TRUE(f_an_naming("70106"));
    // 70101 is the tag of annotations and 70104 that of hashes; neither names anything, although
    // both numbers lie between the two naming tags above.
    EXPECT_FALSE(f_an_naming("70101"));
    EXPECT_FALSE(f_an_naming("70104"));
}

TEST(DeclaredWalk, PreOrderFirstNameWinsAnyMapWalked) {
    // The second "A" loses to the group that came first. "C" is no readable group, as its role is
    // annotated, but its children are still walked and give "D". The annotated name "E" and the
    // empty name give no row, while the annotated map around "F" is read through.
    const Value graphic = TM({{"scene", S({
        I(1),
        TM({{"name", T("A")}, {"role", Sym("group")}, {"children", S({
            TM({{"name", T("B")}, {"role", Sym("rect")}}),
            TM({{"name", T("A")}, {"role", Sym("path")}}),
        })}}),
        TM({{"name", T("C")}, {"role", Ann(Sym("rect"))}, {"children", Ann(S({TM({{"name", T("D")}})}))}}),
        TM({{"name", Ann(T("E"))}}),
        TM({{"name", T("")}}),
        Ann(TM({{"name", T("F")}, {"role", Sym("path")}})),
    })}});
    std::vector<std::string> got;
    const Value rows = declaredWalk(graphic);
    for (const Value& row : rows.items()) {
        got.push_back(std::string(row.items()[declared_row::kName].asText()) + ":" +
                      std::string(row.items()[declared_row::kRole].asText()));
    }
    // A parent comes before its children, and a role that is missing or unreadable becomes empty
    // text instead of removing the row.
    EXPECT_EQ(got, (std::vector<std::string>{"A:group", "B:rect", "C:", "D:", "F:path"}));
    // A scene that is not a sequence and a graphic without a scene both give no rows.
    EXPECT_TRUE(declaredWalk(TM({{"scene", TM({})}})).items().empty());
    EXPECT_TRUE(declaredWalk(TM({})).items().empty());
}

TEST(DeclaredWalk, DeepNestingNeedsNoCallDepth) {
    Value inner = TM({{"name", T("leaf")}});
    // Each turn wraps the map so far as the only child of a nameless one. At 100000 levels a walk
    // that calls itself for each level could exhaust the stack, and only the innermost map has a
    // name to report.
    for (int i = 0; i < 100000; ++i) inner = TM({{"children", S({inner})}});
    const Value rows = declaredWalk(TM({{"scene", S({inner})}}));
    // Asserted first because the next line reads row 0.
    ASSERT_EQ(rows.items().size(), 1u);
    EXPECT_EQ(rows.items()[0].items()[0].asText(), "leaf");
}

TEST(ColourLiteral, HashAndSixHexDigits) {
    // The length is exactly seven bytes. The case ending in \xc3\xa9 has seven characters but
    // eight bytes, and the trailing space shows that nothing is trimmed.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"#12abEF", true}, {"#000000", true}, {"#ff000", false}, {"1234567", false}, {"#12345G", false},
        {"#1234567", false}, {"", false}, {"#12345\xc3\xa9", false}, {"#ffffff ", false}};
    for (const auto& [text, ok] : cases) EXPECT_EQ(f_gr_colour_ok(Txt(text)), ok) << text;
}

TEST(CastReader, RowsOfMapEntriesWithBareMembers) {
    // A row is the index, make, of, name and parts. The make must be a bare symbol and the other
    // two bare texts; anything else reads as empty, but the row stays.
    runCases({
        {"no cast", [] { return f_ch_cast(TM({})); }, "[]"},
        {"cast a map", [] { return f_ch_cast(TM({{"cast", TM({})}})); }, "[]"},
        {"text then entry", [] {
             // The text at position 0 gives no row, yet the entry after it keeps its own position
             // 1.
             return f_ch_cast(TM({{"cast", S({T("x"), TM({{"make", Sym("outline")}, {"of", T("t")}, {"name", T("o")}})})}}));
         }, "[[1,\"outline\",\"t\",\"o\",[]]]"},
        {"make as text, annotated members", [] {
             return f_ch_cast(TM({{"cast", Ann(S({TM({{"make", T("outline")}, {"of", Ann(T("t"))}, {"name", I(3)}})}))}}));
         }, "[[0,\"\",\"\",\"\",[]]]"},
        {"parts skip non-maps", [] {
             // Inside parts, the 5 is dropped, the annotated map is read through, and a text
             // member holding a number becomes empty.
             return f_ch_cast(TM({{"cast", S({TM({{"make", Sym("parts")}, {"parts", S({
                 TM({{"name", T("h")}, {"text", T("H")}}), I(5), Ann(TM({{"name", T("i")}, {"text", I(1)}}))})}})})}}));
         }, "[[0,\"parts\",\"\",\"\",[[\"h\",\"H\"],[\"i\",\"\"]]]]"},
        {"annotated entry", [] { return f_ch_cast(TM({{"cast", S({Ann(TM({{"of", T("a")}}), {Sym("x")})})}})); }, "[[0,\"\",\"a\",\"\",[]]]"},
        {"annotated make symbol", [] { return f_ch_cast(TM({{"cast", S({TM({{"make", Ann(Sym("parts"))}})})}})); }, "[[0,\"\",\"\",\"\",[]]]"},
        {"parts not a seq", [] { return f_ch_cast(TM({{"cast", S({TM({{"parts", TM({})}})})}})); }, "[[0,\"\",\"\",\"\",[]]]"},
    });
}

}  // namespace
}  // namespace programs::testing
