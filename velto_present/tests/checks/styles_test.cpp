// Styles findings under the built-in contract, on documents written as Velto text.

#include <gtest/gtest.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

using programs::rich_document::f_pg_rich_document_styles;

// `more` after the note header, whose defaults give every required property.
std::vector<std::string> stylesOf(const std::string& more, const std::string& header = kHeader) {
    // Each finding becomes one line, "code @ path: message". The callers compare the whole vector,
    // so a changed order, a lost duplicate or an extra finding fails a case just as a wrong
    // message does.
    return findingTexts(f_pg_rich_document_styles(document(more, header), builtinArguments()));
}

// A header with no :defaults member, for cases that must supply or omit it themselves. It ends in
// a newline so that more header members can be appended, as ContextWithoutTables does.
const std::string kBare = "conforms -> @vocab/rich-document/v0\n  title \"Styles\"\n";

// Runs each case on its own document. The checks are EXPECT rather than ASSERT, so one failing
// case is reported by name and the ones after it still run.
void expectCases(const std::vector<Case>& cases, const std::string& header = kHeader) {
    for (const Case& c : cases) EXPECT_EQ(stylesOf(c.more, header), c.expected) << c.name;
}

// These cases run on kBare because the usual header gives every required property and would leave
// nothing to find. An absent :defaults and one that is a sequence are both passed over; once it is
// a map, each required property must be in it. Presence is enough for that rule, so `size 1`
// passes, while `family 3` satisfies it and is then refused by the separate check of family
// values.
TEST(StylesGroup, Defaults) {
    // The message names no property and the path stops at :defaults, so five missing properties
    // give five identical lines and only their number can be checked.
    const std::string missing = "resolution-total @ defaults: a property with no default outside :defaults, which :defaults must give";
    expectCases(
        {
            {"no defaults", "content [ ]", {}},
            {"defaults a sequence", "defaults [ ]\ncontent [ ]", {}},
            {"empty defaults: five required", "defaults { }\ncontent [ ]", {missing, missing, missing, missing, missing}},
            {"any value satisfies", "defaults { family 3, size 1, weight 1, colour 1, line-height 1 }\ncontent [ ]",
             {"family-undeclared @ defaults.family: a family that is neither generic nor declared in :fonts"}},
        },
        kBare);
}

// A style counts as declared for :based-on when its name is in :styles, whatever its value: `a`
// may build on `t`, which is a text. The reference must carry the `styles.` prefix, so `@t` is
// undeclared although `t` exists, and the plain text in `d` is no reference and gives nothing.
TEST(StylesGroup, StylesAndCycles) {
    // In the cycles case `c` is reported although nothing leads back to it: its chain c, a, b, a
    // never ends. `s` is a cycle of one, and e, f simply stops. In the last case the border of the
    // text style `t` is not examined, while that of `b`, which applies to both, is; its first
    // entry is a text and is skipped but still counted, hence `border.1`.
    expectCases({
        {"based-on", R"(styles {
  a { applies-to :block, based-on -> @styles.t }, b { based-on -> @t }, c { based-on -> @styles.none }
  d { based-on "styles.t" }, t "not a map"
}
content [ ])",
         {"based-on-undeclared @ styles.b: :based-on names a style that is not declared",
          "based-on-undeclared @ styles.c: :based-on names a style that is not declared"}},
        {"cycles", R"(styles {
  a { based-on -> @styles.b }, b { based-on -> @styles.a }, c { based-on -> @styles.a }
  s { based-on -> @styles.s }, e { based-on -> @styles.f }, f { }
}
content [ ])",
         {"based-on-cycle @ styles.a: a cycle in a :based-on chain", "based-on-cycle @ styles.b: a cycle in a :based-on chain",
          "based-on-cycle @ styles.c: a cycle in a :based-on chain", "based-on-cycle @ styles.s: a cycle in a :based-on chain"}},
        {"properties by what a style applies to", R"(inks { k { fallback "#000" } }
styles {
  t { applies-to :text, properties { border [ { colour -> @inks.none } ], colour -> @inks.none } }
  b { applies-to :both, properties { border [ "text", { colour -> @inks.none } ], colour -> @inks.k } }
}
content [ ])",
         {"ink-undeclared @ styles.t.properties.colour: a colour naming an ink that is not declared",
          "ink-undeclared @ styles.b.properties.border.1.colour: a colour naming an ink that is not declared"}},
    });
}

// Covers values that pass in silence beside ones that are refused. An unknown property, a colour
// given as text and a reference outside `inks.` give no finding here, and neither does `opsz`,
// while `wght` and `wdth` give one each, both at the path of :axes.
TEST(StylesGroup, PropertyValues) {
    // A family passes as a generic symbol or as a `fonts.` reference to a declared font, so
    // `:serif` and `@fonts.f` pass, while `@f`, the text "Serif" and `:fantasy` do not. The last
    // block carries the same bad border twice: it is reported on the block, and on the text run
    // inside it is not looked at.
    expectCases({
        {"families, colours and axes", R"(fonts { f { licence "", stack [ :serif ] } }
inks { k { fallback "#000" } }
content [ { block :paragraph, content [ ], format {
  family :serif, unknown 3, fill -> @inks.k, colour -> @inks.gone
  axes { wght 400, wdth 100, opsz 12 }, decoration [ { colour "red" }, { colour -> @palette.x } ]
} },
  { block :paragraph, content [ ], format { family -> @fonts.f } }
  { block :paragraph, content [ ], format { family -> @f } }
  { block :paragraph, content [ ], format { family "Serif" } }
  { block :paragraph, content [ ], format { family :fantasy } }
  { block :paragraph, content [ { kind :text, text "x", format { border [ { colour -> @inks.gone } ] } } ],
    format { border [ { colour -> @inks.gone } ] } }
])",
         {"ink-undeclared @ content.0.format.colour: a colour naming an ink that is not declared",
          "axes-refused @ content.0.format.axes: an :axes entry naming a tag that already has a property",
          "axes-refused @ content.0.format.axes: an :axes entry naming a tag that already has a property",
          "family-undeclared @ content.2.format.family: a family that is neither generic nor declared in :fonts",
          "family-undeclared @ content.3.format.family: a family that is neither generic nor declared in :fonts",
          "family-undeclared @ content.4.format.family: a family that is neither generic nor declared in :fonts",
          "ink-undeclared @ content.5.format.border.0.colour: a colour naming an ink that is not declared"}},
    });
}

TEST(StylesGroup, FontsAndFaces) {
    // The digest that goes with the bytes 616263 in the cases below.
    const std::string sha = "#sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // Differs from `sha` in its last digit alone, so a comparison that stopped short of the end
    // would miss the mismatch.
    const std::string wrong = "#sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ae";
    // An empty licence is enough, since only its presence is asked, and an empty :stack is not
    // held to the ending rule. Among the faces, the text "skipped" takes index 4 without a
    // finding, `by-name false` still needs a digest, and the external face with the wrong digest
    // passes because there are no bytes to compare. Requiring :embedded-fonts twice gives one
    // finding, and a document with no fonts gives none.
    expectCases({
        {"fonts", R"(fonts {
  a { stack [ "Times", :serif ] }
  b { licence "", stack [ :serif, "Times" ] }
  c { licence "", stack [ ] }
}
content [ ])",
         {"font-no-licence @ fonts.a: a font declared with no :licence",
          "font-stack @ fonts.b: :stack must end in a generic family"}},
        {"faces", R"(fonts { f { licence "", faces [
  { by-name true }, { by-name true, digest )" + sha + R"( }, { by-name false }, { }, "skipped"
  { bytes ~hex:616263, digest )" + sha + R"( }, { bytes ~hex:616263, digest )" + wrong + R"( }
  { external "https://example.org/f.woff", digest )" + wrong + R"( }
  { by-name true, bytes ~hex:616263, digest )" + wrong + R"( }
] } }
content [ ])",
         {"face-carrier @ fonts.f.faces.1: a face carrying :by-name beside :bytes, :external or :digest",
          "face-digest @ fonts.f.faces.2: :digest is required with :bytes and with :external",
          "face-carrier @ fonts.f.faces.3: a face carrying none of :bytes, :external or :by-name",
          "face-digest @ fonts.f.faces.3: :digest is required with :bytes and with :external",
          "digest-mismatch @ fonts.f.faces.6: :digest does not match :bytes",
          "face-carrier @ fonts.f.faces.8: a face carrying :by-name beside :bytes, :external or :digest",
          "digest-mismatch @ fonts.f.faces.8: :digest does not match :bytes"}},
        {"embedded fonts with only by-name and external faces", R"(requires [ :embedded-fonts, :embedded-fonts ]
fonts { f { licence "", faces [ { by-name true }, { external "x", digest #md5:900150983cd24fb0d6963f7d28e17f72 } ] } }
content [ ])",
         {"embedded-fonts-none @ requires: a document requiring :embedded-fonts in which every declared face is :by-name"}},
        {"embedded fonts carried", R"(requires [ :embedded-fonts ]
fonts { f { licence "", faces [ { bytes ~hex:616263, digest #md5:900150983cd24fb0d6963f7d28e17f72 } ] } }
content [ ])",
         {}},
        {"embedded fonts, no fonts", "requires [ :embedded-fonts ]\ncontent [ ]", {}},
    });
}

// Digests, attachments, inks and resource use are checked in one document because they share the
// resources: a resource counts as used wherever it is named, be it an attachment, a narration, a
// figure's source or poster, or an image run deep inside a group. Only `lonely` is named nowhere.
TEST(StylesGroup, ResourcesAttachmentsInksNarration) {
    const std::string sha = "#sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // `upper` holds the same bytes and digest as `bad` but writes the algorithm in capitals, and
    // its digest is not compared. `bad` is reported once although two attachments name it.
    // Attachment `b` breaks two rules and gives two findings at one path; `c`, with no :resource
    // at all, gets the same message as one naming an undeclared resource.
    expectCases({
        {"digests, attachments, inks and uses", R"(resources {
  ok { bytes ~hex:616263, digest )" + sha + R"( }
  bad { bytes ~hex:616264, digest )" + sha + R"( }
  upper { bytes ~hex:616264, digest #SHA256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad }
  voice { external "x" }, poster "a text", deep { external "y" }, lonely { external "z" }
}
attachments {
  a { filename "a.txt", resource -> @resources.ok }, b { resource -> @resources.none }, c { filename "c" }
  d { filename "d", resource -> @resources.bad }, e { filename "e", resource -> @resources.bad }
}
inks { k { fallback "#000" }, j { } }
narration { n { source -> @resources.voice } }
content [ { block :figure, name [ "f" ], source -> @resources.upper, poster -> @resources.poster, children [ ] },
  { block :group, children [ { block :paragraph, content [ { kind :image, name [ "i" ], source -> @resources.deep } ] } ] } ])",
         {"digest-mismatch @ resources.bad: :digest does not match :bytes",
          "attachment @ attachments.b: an :attachments entry carrying no :filename",
          "attachment @ attachments.b: an :attachments entry naming a resource that is not declared",
          "attachment @ attachments.c: an :attachments entry naming a resource that is not declared",
          "ink-no-fallback @ inks.j: an ink with no :fallback",
          "resource-unused @ resources.lonely: a resource named by no figure, image run, attachment, poster, transcript or narration"}},
    });
}

// Paths count positions in :content from 0, so inserting a block in the middle shifts the expected
// paths after it. Add new blocks at the end where possible.
TEST(StylesGroup, BlockTree) {
    // Here a style whose value is a text (`x`) counts as undeclared, unlike for :based-on, and one
    // without :applies-to (`n`) fits any node it is used on here. `decorative "true"` is a text
    // and does not make a figure decorative. The scene's findings sit at the :source path, not
    // deeper. Runs held in a nested sequence are checked under a list, giving `children.0.0`, but
    // not under a section.
    expectCases({
        {"roles, figures and style references", R"(styles { b { applies-to :block }, t { applies-to :text }, n { } , x "text" }
resources { r { external "x" } }
content [
  { block :section, role :chapter, children [ ] }, { block :section, role :sidebar, children [ ] }
  { block :figure, children [ ] }, { block :figure, decorative true, name [ "n" ], description [ "d" ], children [ ] }
  { block :figure, decorative "true", name [ "n" ], source "a text", children [ ] }
  { block :figure, name [ "n" ], source { space :x }, children [ ] }
  { block :figure, name [ "n" ], source { space :x, scene { a -> @one.two, b [ -> @three.four, -> @noteven ], c { d -> @x.y/z } } }, children [ ] }
  { block :figure, name [ "n" ], source -> @resources.gone, children [ ] }
  { block :figure, name [ "n" ], source -> @diagrams.d, children [ ] }
  { block :paragraph, style -> @styles.t, content [ { kind :text, text "x", style -> @styles.b }, { kind :text, text "y", style -> @styles.n },
    { kind :text, style -> @b }, { kind :image }, { kind :image, name [ "i" ], decorative true }, { text "only text" } ] }
  { block :paragraph, style -> @styles.x, content [ ] }
  { block :sidebar, style -> @styles.none }
  { block -> @derived.none, style -> @styles.none, format { family "x" } }
  { block :list, children [ [ { kind :text, text "p", style -> @styles.gone } ] ] }
  { block :section, children [ [ { kind :text, text "p", style -> @styles.gone } ] ] }
])",
         {"role-value @ content.1: a :role that is not one of section-roles",
          "figure-name @ content.2: a figure with neither :name nor :decorative",
          "figure-name @ content.3: a figure with both :name and :decorative",
          "figure-name @ content.3: a :description on a :decorative figure",
          "figure-source @ content.4.source: a :source that is neither an inline scene nor a reference",
          "figure-source @ content.5.source: an inline scene must carry :space and :scene",
          "scene-path-reference @ content.6.source: a path reference inside an embedded scene",
          "scene-path-reference @ content.6.source: a path reference inside an embedded scene",
          "resource-undeclared @ content.7.source: :source names a resource that is not declared",
          "style-applies-to @ content.9: a :style reference whose :applies-to does not cover this node",
          "style-applies-to @ content.9.content.0: a :style reference whose :applies-to does not cover this node",
          "style-undeclared @ content.9.content.2: :style names a style that is not declared",
          "figure-name @ content.9.content.3: an :image run with neither :name nor :decorative",
          "figure-name @ content.9.content.4: an :image run with both :name and :decorative",
          "style-undeclared @ content.10: :style names a style that is not declared",
          "style-undeclared @ content.13.children.0.0: :style names a style that is not declared",
          "resource-unused @ resources.r: a resource named by no figure, image run, attachment, poster, transcript or narration"}},
        {"derived uses: only the format", R"(derived { d { } }
content [ { block -> @derived.d, style -> @styles.none, format { family "x" } }, { block -> @d, format { family "y" } } ])",
         {"family-undeclared @ content.0.format.family: a family that is neither generic nor declared in :fonts",
          "family-undeclared @ content.1.format.family: a family that is neither generic nor declared in :fonts"}},
    });
}

// With an empty map as the context there are no tables to consult. Rules that draw on them fall
// silent, so the unnamed figure and the empty :defaults give nothing, but no family is known to be
// generic either, so a stack ending in `:serif` is refused.
TEST(StylesGroup, ContextWithoutTables) {
    // The empty :defaults is added on purpose: under the built-in tables it would give five
    // findings, so their absence below shows that the required properties come from the tables.
    const Value doc = document(R"(fonts { f { licence "", stack [ :serif ] } }
content [ { block :figure, children [ ] } ])", kBare + "  defaults { }\n");
    EXPECT_EQ(findingTexts(f_pg_rich_document_styles(doc, programs::node::map({}))),
              std::vector<std::string>{"font-stack @ fonts.f: :stack must end in a generic family"});
}

// Walking the chain afresh from every style would take about 5001 × 5001, or 25 million, steps,
// and one nested call per link would go thousands deep. The test sets no time limit of its own; it
// checks the number of findings.
TEST(StylesGroup, LongBasedOnChainsAreFollowedOnce) {
    std::string styles = "styles {\n";
    const int n = 5000;
    // The last round, i = 4999, names s5000, which is declared just after the loop.
    for (int i = 0; i < n; ++i) styles += "  s" + std::to_string(i) + " { based-on -> @styles.s" + std::to_string(i + 1) + " }\n";
    // Closes the ring: s5000 builds on s0, so every style lies on the one cycle.
    styles += "  s" + std::to_string(n) + " { based-on -> @styles.s0 }\n}\ncontent [ ]";
    // One finding for each of s0 to s5000, hence n + 1 and not n.
    EXPECT_EQ(stylesOf(styles).size(), static_cast<std::size_t>(n + 1));
}

}  // namespace
}  // namespace present::testing
