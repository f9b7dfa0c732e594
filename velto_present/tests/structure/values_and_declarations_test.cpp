// Property values, document root and declaration findings under the built-in contract.

#include <gtest/gtest.h>

#include "support/structure_check.hpp"

namespace present::testing {
namespace {

// Compares the complete list of findings for each case, so a missing finding, an extra one or a
// changed order fails. An empty expected list states that the text must pass with no finding at
// all.
void expectCases(const std::vector<Case>& cases) {
    // EXPECT_EQ doesn't stop the loop, so one run shows each case that fails. The name is streamed
    // because all cases share this one assertion, and the line number alone could not tell them
    // apart.
    for (const Case& c : cases) EXPECT_EQ(findingsOf(c.more), c.expected) << c.name;
}

// A paragraph whose :format holds `format`.
std::string formatted(const std::string& format) {
    // The text goes between the braces unchanged, so one call can set several properties separated
    // by commas: "size 12" ends in format { size 12 }. The paragraph is the first entry of
    // :content, which is why findings about its properties start at content.0.format.
    return "content [ { block :paragraph, content [ \"x\" ], format { " + format + " } } ]";
}

// Covers properties that hold a single value. A finding about a value names the property in its
// path, but an unknown property is reported on the format map itself: glow 1 gives
// content.0.format, not content.0.format.glow.
TEST(BuiltinStructure, ScalarPropertyValues) {
    // Must match the shape that formatted() builds; moving its paragraph or nesting it deeper
    // would change this prefix.
    const std::string at = "content.0.format.";
    // The length cases separate refusals that look alike. A bare 12 and the symbol :intrinsic both
    // count as having no unit qualifier, px is a qualifier outside the vocabulary, and pt "12" has
    // a good unit around text. The decimal 12.7 and the negative -3 pass, while 1.5f is refused
    // under a different rule because the suffix makes it a float.
    expectCases({
        {"lengths that pass", formatted("size pt 12, indent-start mm 12.7, indent-end pt -3"), {}},
        {"bare number", formatted("size 12"), {"length-no-unit @ " + at + "size: a length with no unit qualifier"}},
        {"unknown unit", formatted("size px 12"), {"length-no-unit @ " + at + "size: a unit that is not one of the vocabulary's"}},
        {"text with a unit", formatted("size pt \"12\""), {"length-no-unit @ " + at + "size: a length is an exact decimal"}},
        {"float length", formatted("size pt 1.5f"), {"float-refused @ " + at + "size: a float where a length is expected"}},
        {"symbol length", formatted("size :intrinsic"), {"length-no-unit @ " + at + "size: a length with no unit qualifier"}},
        {"weights", formatted("weight 450"), {"property-value @ " + at + "weight: :weight is one of the nine weights"}},
        {"enum", formatted("align \"start\""), {"property-value @ " + at + "align: :align is one of its values"}},
        {"bool", formatted("keep-together 1"), {"property-value @ " + at + "keep-together: :keep-together is true or false"}},
        {"colours", formatted("colour \"#fff\", fill :none"), {}},
        {"colour refused", formatted("colour 5"),
         {"property-value @ " + at + "colour: a colour is a literal, a token, or a reference into :inks"}},
        {"baseline", formatted("baseline :superscript"), {}},
        {"baseline refused", formatted("baseline :middle"),
         {"property-value @ " + at + "baseline: :baseline is a named position or a length"}},
        {"unknown property", formatted("glow 1"),
         {"unknown-property @ content.0.format: :glow is not a property this vocabulary defines"}},
    });
}

// Covers properties built from sequences and maps. An element's position becomes part of the path,
// and checking goes on after a bad element, so one value can give several findings.
TEST(BuiltinStructure, CompoundPropertyValues) {
    const std::string at = "content.0.format.";
    // In the border case, the empty map lacks three keys and gives three findings. In the next
    // border :all and :start pass, while :left and "x" are each refused at border.1.edges, and the
    // wavy pattern is reported on the border map. Among the tab stops, the one without :at gives
    // only the missing key. The last stop repeats pt 72, so it shows that equal positions do not
    // count as increasing. In axes, 400 and 1.5 pass and only the float 1.5f is refused.
    expectCases({
        {"borders", formatted("border [ { }, { edges [ :all, :start, :left, \"x\" ], width pt 1, colour \"#000\", pattern :wavy }, 3 ]"),
         {"required-key @ " + at + "border.0: :edges is required", "required-key @ " + at + "border.0: :width is required",
          "required-key @ " + at + "border.0: :colour is required",
          "logical-edges @ " + at + "border.1.edges: :left is not a logical edge",
          "logical-edges @ " + at + "border.1.edges: an edge is a logical edge",
          "property-value @ " + at + "border.1: :pattern is not one of its values",
          "property-value @ " + at + "border.2: a border is a map"}},
        {"tab stops", formatted("tabs [ { at pt 36 }, { align :center }, { at pt 72, align :decimal }, { at pt 72, on \".\", align :decimal } ]"),
         {"required-key @ " + at + "tabs.1: :at is required",
          "required-key @ " + at + "tabs.2: :on is required when :align is :decimal",
          "property-value @ " + at + "tabs.3: :tabs are in increasing :at"}},
        {"padding", formatted("padding { start pt 1, inline pt 2 }"),
         {"logical-edges @ " + at + "padding: :inline is not a logical edge"}},
        {"single padding", formatted("padding pt 4"), {}},
        {"features", formatted("features [ \"liga\", \"kern\", \"abc\", :x ]"),
         {"property-value @ " + at + "features.2: a tag is four characters",
          "property-value @ " + at + "features.3: a tag is four characters"}},
        {"axes", formatted("axes { wght 400, opsz 1.5, wdth 1.5f }"),
         {"property-value @ " + at + "axes.wdth: an axis value is a decimal"}},
        {"decorations", formatted("decoration [ { kind :underline, style :wavy }, { style :solid }, \"x\" ]"),
         {"required-key @ " + at + "decoration.1: :kind is required", "property-value @ " + at + "decoration.2: a decoration is a map"}},
        {"sequence kinds", formatted("decoration 1, tabs 2, border 3, features 4, axes 5"),
         {"property-value @ " + at + "decoration: :decoration is a sequence of decoration maps",
          "property-value @ " + at + "tabs: :tabs is a sequence of tab stops",
          "property-value @ " + at + "border: :border is a sequence of border maps",
          "property-value @ " + at + "features: :features is a sequence of four-character tags",
          "property-value @ " + at + "axes: :axes is a map of axis tags to decimals"}},
    });
}

// Covers the members at the root of the document. The table keeps the usual header; the checks
// after it need a different one, which expectCases cannot pass, so they call document() directly.
TEST(BuiltinStructure, RootFindings) {
    // Repeated findings are listed as often as they are reported: a check entry without :check
    // gives the same text four times, and the comparison does not merge them. The case with
    // :method :inferred leaves out the :inferred key, and that is its one finding; the rule tied
    // to a final status is tested below the table.
    expectCases({
        {"requires", "requires [ :colour, :teleport, \"raster\" ]\n  content [ ]",
         {"property-value @ requires.1: not a capability this vocabulary declares",
          "property-value @ requires.2: not a capability this vocabulary declares"}},
        {"checks", "checks [ 5, { doc \"d\", check :expect-tree, at -> @x, node { } }, { check :expect-nothing, doc \"d\" } ]\n  content [ ]",
         {"property-value @ checks.2: :check is one of the check kinds"}},
        {"check without :check", "checks [ { doc \"d\" } ]\n  content [ ]",
         {"required-key @ checks.0: :check is required", "required-key @ checks.0: :check is required",
          "required-key @ checks.0: :check is required", "required-key @ checks.0: :check is required"}},
        {"inferred source on a final document", "source { doc \"d\", file \"f\", digest #sha256:00, tool \"t\", method :inferred }\n  content [ ]",
         {"required-key @ source: :inferred is required when :method is :inferred"}},
        {"method refused", "source { doc \"d\", file \"f\", digest #sha256:00, tool \"t\", method :guessed }\n  content [ ]",
         {"property-value @ source: :method is :stated or :inferred"}},
        {"contributor role", "metadata { contributors [ \"x\", { name \"n\", role :ghostwriter } ] }\n  content [ ]",
         {"property-value @ metadata.contributors.1: :role is not one of its values"}},
        {"defaults", "content [ ]\n  styles { }", {}},
    });
    // The 6 is the length of ":draft", so the whole symbol is swapped and the rest of the header
    // stays as it was. If kHeader stopped containing that word, find would give npos and replace
    // would throw std::out_of_range.
    const std::string archived = std::string(kHeader).replace(kHeader.find(":draft"), 6, ":archived");
    EXPECT_EQ(findingsOf(document("content [ ]", archived)),
              std::vector<std::string>{"property-value @ status: :status is not one of its values"});
    const std::string finalHeader = std::string(kHeader).replace(kHeader.find(":draft"), 6, ":final");
    // This source does carry :inferred, so the required-key rule is met and the finding that
    // depends on the :final status stands alone.
    EXPECT_EQ(findingsOf(document("source { doc \"d\", file \"f\", digest #sha256:00, tool \"t\", method :inferred, inferred \"x\" }\n  content [ ]",
                                  finalHeader)),
              std::vector<std::string>{"inferred-not-final @ source: a :source with :method :inferred on a document whose :status is :final"});
    // The header here is a lone :conforms, so the other required root keys are missing. Their path
    // is the empty root path, which leaves nothing between the @ and the colon. :conforms is
    // present but holds text instead of a reference, and that finding comes after the missing
    // keys. The parentheses around the vector are needed because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(findingsOf(document("title \"x\"", "conforms \"vocab/rich-document/v0\"")),
              (std::vector<std::string>{"required-key @ : :status is required", "required-key @ : :at is required",
                                        "required-key @ : :locale is required", "required-key @ : :flow is required",
                                        "required-key @ : :defaults is required",
                                        "required-key @ : :content is required unless the document is a style sheet",
                                        "property-value @ conforms: :conforms is -> @vocab/rich-document/v0"}));
}

// Covers the named declarations beside :content. Paths start with the member and the entry's key,
// as in styles.a, or with an index for the signatures sequence.
TEST(BuiltinStructure, DeclarationFindings) {
    // Several cases place an entry that gives no finding beside a faulty one, such as c "skip" in
    // styles or the number 1 in faces and signatures, so the expected index is 1 there. For
    // resources, r lacks both bytes and the extent that image/png needs, while s has bytes and
    // fails only on its float width. The marks finding appears twice, once for :bleed and once for
    // "x". In the last case variants is written before inks, yet the inks finding comes first: the
    // order between members does not follow the text.
    expectCases({
        {"styles", R"(content [ ]
  styles { a { doc "a", applies-to :text, properties { align :start } }, b { doc "b", applies-to :both, properties { } }, c "skip" })",
         {"property-applies-to @ styles.a.properties: :align does not cover this node",
          "required-key @ styles.b: :properties may be empty only when :based-on is present"}},
        {"numbering", R"(content [ ]
  numbering { n { doc "n", style :roman, restart :always } })",
         {"property-value @ numbering.n: :style is one of the counter styles",
          "property-value @ numbering.n: :restart is not one of its values"}},
        {"fonts", R"(content [ ]
  fonts { f { doc "f", stack [ ], licence "l", faces [ 1, { weight 450, slant :upright, format :otf } ] } })",
         {"property-value @ fonts.f.faces.1: :weight is one of the nine weights"}},
        {"resources", R"(content [ ]
  resources { r { doc "r", media-type "image/png", digest #sha256:00 }, s { doc "s", media-type "text/plain", digest #sha256:00, bytes ~hex:00, extent { width 3.5f } } })",
         {"required-key @ resources.r: :bytes is required unless :external is present",
          "required-key @ resources.r: :extent is required for a raster",
          "float-refused @ resources.s.extent.width: a float where a length is expected"}},
        {"bibliography", R"(content [ ]
  bibliography { w { kind :article, title [ "t" ], contributors [ { name "n", role :author } ], url "u" } })",
         {"required-key @ bibliography.w: :container is required for :chapter and :article",
          "required-key @ bibliography.w: :accessed is required beside :url"}},
        {"pages", R"(content [ ]
  pages { p { doc "p", extent { width mm 210, height mm 297 }, margins { start mm 1, left mm 1, end 3 }, applies-to :all, marks [ :crop, :bleed, "x" ] } })",
         {"logical-edges @ pages.p.margins: :left is not a logical edge",
          "length-no-unit @ pages.p.margins.end: a length with no unit qualifier",
          "property-value @ pages.p: :marks holds :crop, :registration and :colour-bar",
          "property-value @ pages.p: :marks holds :crop, :registration and :colour-bar"}},
        {"signatures", R"(content [ ]
  signatures [ 1, { algorithm :ed25519, key #sha256:00, value ~hex:00, covers #sha256:00, by { name "n" } } ])",
         {"required-key @ signatures.1.by: :role is required"}},
        {"entries", R"(content [ ]
  variants { v { doc "v" } }
  inks { i { doc "i", model :rgb } })",
         {"required-key @ inks.i: :fallback is required", "required-key @ variants.v: :default is required"}},
    });
}

}  // namespace
}  // namespace present::testing
