// Effective values, style chains, declarations, exact EMU lengths, sizes and extents.

#include <gtest/gtest.h>

#include "observables_fixture.hpp"

namespace present::testing {
namespace {

using Strings = std::vector<std::string>;

// The two heads differ in flow alone, and results below hang on it: the reflowable one places
// notes inline and has no page extent, the paginated one places notes at the foot and takes an
// extent from its page masters.
const std::string kBare = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  flow     :reflowable
)";
const std::string kPaginated = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  flow     :paginated
)";

std::string value(ObservablesState& s, std::int64_t block, const std::string& name) {
    const ObservableBlock& b = s.blocks.at(static_cast<std::size_t>(block));
    return show(f_ck_value(s, b.parent, b.block, name));
}

// The value of `x <text>` in a parsed map.
Value valueOf(const std::string& text) { return programs::prelude::f_vv_get(document("x " + text, ""), "x"); }

std::string emu(const EmuLength& l) {
    // The fraction is printed unreduced, so the expected texts pin the exact numerator and
    // denominator: 4500000/1000000, not 9/2.
    return l ? l->numerator.get_str() + "/" + l->denominator.get_str() : "none";
}

// With no format, style or document default in play, the value comes from the tables. size reads
// as null and an unknown property as a dash, and neither counts as unsupported.
TEST(ObservablesValues, ContractDefaults) {
    const std::pair<std::string, std::string> rows[] = {
        {"size", "null"},          {"note-placement", ":inline"}, {"columns", "{count: 1, gap: 0 pt}"},
        {"tabs", "default-stops"}, {"height", ":content"},        {"axes", "{}"},
        {"widows", "2"},           {"keep-together", "false"},    {"tracking", "0 pt"},
        {"width", ":fill"},        {"decoration", "[]"},          {"no-such-property", "-"},
    };
    ObservablesState s = build("content [ { block :paragraph, content [ ] } ]", kBare);
    for (const auto& [name, expected] : rows) EXPECT_EQ(value(s, 0, name), expected) << name;
    EXPECT_EQ(s.unsupported, 0u);
    ObservablesState paginated = build("content [ { block :paragraph, content [ ] } ]", kPaginated);
    EXPECT_EQ(value(paginated, 0, "note-placement"), ":foot");
}

// Format beats style (:end over :center), a style beats the one it is based on (:blue over :red),
// and for inherited properties the parent beats the document defaults (12 pt over 10 pt). The
// child gets the parent's size already converted: 12 times 12700 is 152400 EMU.
TEST(ObservablesValues, DefaultsInheritanceStylesAndFormat) {
    ObservablesState s = build(R"(content [
    { block :section, name [ "s" ], format { size pt 12, width mm 50 }, children [
      { block :paragraph, content [ ], style -> @styles.derived },
      { block :paragraph, content [ ], style -> @base, format { align :end } } ] } ]
  defaults { colour :ink, size pt 10 }
  styles { base { doc "b", applies-to :block, properties { align :center, colour :red } },
           derived { doc "d", applies-to :block, based-on -> @styles.base, properties { colour :blue } },
           loop1 { doc "1", applies-to :block, based-on -> @styles.loop2, properties { align :start } },
           loop2 { doc "2", applies-to :block, based-on -> @styles.loop1, properties { align :end } } })",
                               kBare);
    EXPECT_EQ(value(s, 0, "colour"), ":ink") << "a document default";
    EXPECT_EQ(value(s, 0, "size"), "12 pt");
    EXPECT_EQ(value(s, 1, "size"), "152400 emu") << "the parent's converted value";
    EXPECT_EQ(value(s, 1, "width"), ":fill") << "not inherited";
    EXPECT_EQ(value(s, 1, "colour"), ":blue");
    EXPECT_EQ(value(s, 1, "align"), ":center");
    EXPECT_EQ(value(s, 2, "align"), ":end") << ":format wins";
    EXPECT_EQ(value(s, 2, "colour"), ":red");
    Strings chain;
    for (const Value& style : f_ck_style_chain(s, "styles.loop1")) chain.push_back(show(programs::prelude::f_pg_get(style, "doc")));
    // The chain runs from the base to the named style and takes a style once, so the loop between
    // loop1 and loop2 ends: from loop1 it holds loop2, then loop1.
    EXPECT_EQ(chain, (Strings{"2", "1"}));
    EXPECT_TRUE(f_ck_style_chain(s, "missing").empty());
    EXPECT_EQ(f_ck_style_chain(s, "derived").size(), 2u);
}

// Both libraries declare s, and each adds a style under a name of its own. The document's own s
// wins over theirs, while only-lib1 and only-lib2 are found through uses.
TEST(ObservablesValues, DeclarationsFromUsedDocuments) {
    auto library = [](const std::string& id, const std::string& colour) {
        return "d @" + id + " { conforms -> @vocab/rich-document/v0, content [ ], styles { s { doc \"" + colour +
               "\", applies-to :block, properties { colour :" + colour + " } }, only-" + id +
               " { doc \"x\", applies-to :block, properties { colour :" + colour + " } } } }";
    };
    const Value doc = document(R"(uses [ -> @lib1, -> @lib2 ]
  content [ { block :paragraph, content [ ], style -> @styles.s }, { block :paragraph, content [ ], style -> @only-lib1 },
            { block :paragraph, content [ ], style -> @only-lib2 } ]
  styles { s { doc "own", applies-to :block, properties { colour :own } } })",
                               kBare);
    auto host = [&](const std::string& body) { return parseText("%velto 0 note/body/v0\n\n" + body + "\n"); };
    const Value docs = programs::node::seq({host(library("lib1", "one")), host(library("lib2", "two"))});
    // The used documents have to be passed in next to the tables, so this map takes the place of
    // the built-in arguments.
    const Value args = programs::node::map({programs::node::pair(programs::node::text("tables"), richDocumentTables()),
                                            programs::node::pair(programs::node::text("documents"), docs)});
    ObservablesState s = f_ck_build(doc, args, f_rr_selected(doc));
    EXPECT_EQ(value(s, 0, "colour"), ":own");
    EXPECT_EQ(value(s, 1, "colour"), ":one");
    EXPECT_EQ(value(s, 2, "colour"), ":two");
}

// A small tables document replaces the usual one. The text default "auto" cannot be used: the
// property reads as a dash, and as the failure is not remembered, a second read counts again. The
// length default reads as 0 pt and is not counted.
TEST(ObservablesValues, UnsupportedContractDefault) {
    const Value doc = document("content [ { block :paragraph, content [ ] } ]", kBare);
    const Value tables = document(R"(properties [ { key :odd, inherited :no, default "auto" }, { key :far, inherited :no, default pt 99 } ])", "");
    ObservablesState s = f_ck_build(doc, programs::node::map({programs::node::pair(programs::node::text("tables"), tables)}),
                                    f_rr_selected(doc));
    EXPECT_EQ(value(s, 0, "odd"), "-");
    EXPECT_EQ(s.unsupported, 1u);
    EXPECT_EQ(value(s, 0, "odd"), "-");
    EXPECT_EQ(s.unsupported, 2u);
    EXPECT_EQ(value(s, 0, "far"), "0 pt");
    EXPECT_EQ(s.unsupported, 2u);
}

TEST(ObservablesLengths, ExactLengthsAndRounding) {
    ObservablesState s = build("content [ ]", kBare);
    struct Row {
        std::string length;
        std::string exact;
        std::string converted;
    } rows[] = {
        {"pt 12", "152400/1", "152400 emu"},
        {"mm 0.000125", "4500000/1000000", "4 emu"},
        {"mm 0.000375", "13500000/1000000", "14 emu"},
        {"mm -0.000125", "-4500000/1000000", "-4 emu"},
        {"pt 0.0001", "12700/10000", "1 emu"},
        {"in 0.5", "4572000/10", "457200 emu"},
        {"emu 5", "none", "5 emu"},
        {"em 2", "none", "2 em"},
        {"pct 50", "none", "50 pct"},
        {"furlong 1", "none", "1 furlong"},
        {"12", "none", "12"},
        {"pt 1.5f", "none", "?"},
    };
    for (const Row& row : rows) {
        const Value v = valueOf(row.length);
        EXPECT_EQ(emu(f_ck_length_emu(s, v, std::nullopt, std::nullopt, false)), row.exact) << row.length;
        if (row.converted != "?") {
            EXPECT_EQ(show(f_ck_convert(s, v, std::nullopt, std::nullopt)), row.converted) << row.length;
        }
    }
    EXPECT_EQ(f_ck_round_even({mpz_class(9), 2}).get_str(), "4");
    EXPECT_EQ(f_ck_round_even({mpz_class(11), 2}).get_str(), "6");
    EXPECT_EQ(f_ck_round_even({mpz_class(-11), 2}).get_str(), "-6");
    // -7/3 is about -2.33 and goes to the nearest integer, -2; rounding down would give -3.
    EXPECT_EQ(f_ck_round_even({mpz_class(-7), 3}).get_str(), "-2");
    EXPECT_EQ(s.unsupported, 0u);
}

// The lambda builds 1 pt times ten to the given exponent straight from nodes. Both limits are
// still accepted, and one step beyond either is refused and counted, which keeps the power of ten
// bounded.
TEST(ObservablesLengths, ExponentBound) {
    ObservablesState s = build("content [ ]", kBare);
    auto at = [](long long exponent) {
        return programs::node::tagged("70101", programs::node::seq({programs::node::seq({programs::node::tagged("70100", programs::node::text("pt"))}),
                                                                    programs::node::tagged("4", programs::node::seq({programs::node::integer(std::to_string(exponent)), programs::node::integer(std::string_view("1"))}))}));
    };
    EXPECT_TRUE(f_ck_length_emu(s, at(kDecimalExponentLimit), std::nullopt, std::nullopt, false).has_value());
    EXPECT_EQ(show(f_ck_convert(s, at(-kDecimalExponentLimit), std::nullopt, std::nullopt)), "0 emu");
    EXPECT_EQ(s.unsupported, 0u);
    const Value far = at(kDecimalExponentLimit + 1);
    EXPECT_FALSE(f_ck_length_emu(s, far, std::nullopt, std::nullopt, false).has_value());
    EXPECT_EQ(s.unsupported, 1u);
    // Conversion counts the refusal again and hands the input back unchanged, so a caller cannot
    // assume that the result is in EMU.
    EXPECT_EQ(show(f_ck_convert(s, far, std::nullopt, std::nullopt)), show(far)) << "stays as written";
    EXPECT_EQ(s.unsupported, 2u);
    EXPECT_FALSE(f_ck_length_emu(s, at(-kDecimalExponentLimit - 1), std::nullopt, std::nullopt, false).has_value());
    EXPECT_EQ(s.unsupported, 3u);
}

TEST(ObservablesLengths, NestedValuesConvertInPlace) {
    ObservablesState s = build("content [ ]", kBare);
    // Maps and lists keep their shape while the lengths inside them are replaced; :left is no
    // length and stays. The argument 100/1 is the worth of one em, so gap becomes 100 EMU.
    const Value v = valueOf("{ start pt 1, stops [ { at mm 1, kind :left } ], gap em 1, deep [ [ [ in 1 ] ] ] }");
    EXPECT_EQ(show(f_ck_convert(s, v, Rational{100, 1}, std::nullopt)),
              "{start: 12700 emu, stops: [{at: 36000 emu, kind: :left}], gap: 100 emu, deep: [[[914400 emu]]]}");
}

// The page leaves 210 - 20 - 20 = 170 mm, or 6120000 EMU. Half of that is the section's width and
// also the extent for its children, with no indent taken off; the paragraph takes half again,
// 1530000. The section's indent of 1.5 em uses its own 12 pt: 1.5 times 152400 is 228600.
TEST(ObservablesLengths, SizesAndExtents) {
    const std::string pages = R"(
  pages { m { doc "m", applies-to :all, extent { width mm 210, height mm 297 }, margins { start mm 20, end mm 20 } } })";
    const std::string content = R"(content [
    { block :section, name [ "s" ], format { width pct 50, size pt 12, indent-start em 1.5 }, children [
      { block :paragraph, content [ ], format { width pct 50 } } ] },
    { block :paragraph, content [ ], format { size em 2, indent-start em 1 } } ])";
    ObservablesState s = build(content + pages, kPaginated);
    EXPECT_EQ(emu(f_ck_root_extent(s)), "6120000/1");
    EXPECT_EQ(show(f_ck_conv(s, 0, "width")), "3060000 emu") << "85 mm";
    EXPECT_EQ(emu(f_ck_child_extent(s, 0)), "3060000/1");
    EXPECT_EQ(emu(f_ck_node_size(s, 0)), "152400/1");
    EXPECT_EQ(show(f_ck_conv(s, 0, "indent-start")), "228600 emu");
    EXPECT_EQ(show(f_ck_conv(s, 1, "width")), "1530000 emu");
    EXPECT_EQ(emu(f_ck_node_size(s, 1)), "152400/1") << "inherited in emu";
    EXPECT_EQ(emu(f_ck_node_size(s, 2)), "none") << "a size in em gives no size";
    // Without a size the em lengths of this block have no base, so the indent stays as written.
    EXPECT_EQ(show(f_ck_conv(s, 2, "indent-start")), "1 em");
    EXPECT_EQ(show(f_ck_conv(s, 0, "width")), "3060000 emu") << "cached";

    // The pages are still declared, but a reflowable document takes no extent from them, so
    // percentages stay as written.
    ObservablesState reflow = build(content + pages, kBare);
    EXPECT_EQ(emu(f_ck_root_extent(reflow)), "none");
    EXPECT_EQ(show(f_ck_conv(reflow, 0, "width")), "50 pct");
    EXPECT_EQ(emu(f_ck_child_extent(reflow, 0)), "none");

    // A master for :all settles the answer even though its width in em is unusable, and the 100 mm
    // of the next one is not tried. Between :left and :right the first usable width counts: 100 mm
    // is 3600000 EMU. An unusable margin is dropped alone, leaving 100 - 10 = 90 mm, or 3240000.
    struct Case {
        const char* name;
        std::string pages;
        std::string extent;
    } cases[] = {
        {"first applying master in em wins",
         R"(pages { a { applies-to :all, extent { width em 3 } }, b { applies-to :left, extent { width mm 100 } } })", "none"},
        {"else the first usable width",
         R"(pages { a { applies-to :left, extent { width em 3 } }, b { applies-to :right, extent { width mm 100 } } })", "3600000/1"},
        {"margin in em counts as absent",
         R"(pages { a { applies-to :first, extent { width mm 100 }, margins { start em 1, end mm 10 } } })", "3240000/1"},
        {"no pages", "", "none"},
    };
    for (const Case& c : cases) {
        ObservablesState p = build("content [ ]\n  " + c.pages, kPaginated);
        EXPECT_EQ(emu(f_ck_root_extent(p)), c.extent) << c.name;
    }
}

TEST(ObservablesLengths, DeepNestingReadsWithoutRecursion) {
    using namespace programs::node;
    auto sym = [](std::string_view n) { return tagged("70100", text(n)); };
    auto pt = [&](int n) { return tagged("70101", seq({seq({sym("pt")}), integer(std::to_string(n))})); };
    constexpr int kDepth = 2000;  // two nesting levels per section: about what the codec admits
    Value block = map({pair(text("block"), sym("paragraph")), pair(text("content"), seq({}))});
    // The last pass makes the outermost section, so block 0 comes from step kDepth - 1 and the
    // paragraph is block kDepth. Sizes cycle from 1 to 7 pt so that a value taken from a
    // neighbouring level would show.
    for (int i = 0; i < kDepth; ++i) {
        block = map({pair(text("block"), sym("section")), pair(text("name"), seq({text("s")})),
                     pair(text("format"), map({pair(text("size"), pt(i % 7 + 1))})), pair(text("children"), seq({block}))});
    }
    const Value doc = map({pair(text("flow"), sym("reflowable")), pair(text("content"), seq({block}))});
    ObservablesState s = f_ck_build(doc, builtinArguments(), f_rr_selected(doc));
    ASSERT_EQ(s.blocks.size(), static_cast<std::size_t>(kDepth + 1));
    // The paragraph has no size and inherits from the section of step 0, which has 1 pt, or 12700
    // EMU.
    EXPECT_EQ(show(f_ck_conv(s, kDepth, "size")), "12700 emu");
    EXPECT_EQ(emu(f_ck_extent_in(s, kDepth)), "none");
    // Block k is the section made at step kDepth - 1 - k.
    EXPECT_EQ(emu(f_ck_node_size(s, kDepth / 2)), std::to_string(12700 * ((kDepth - 1 - kDepth / 2) % 7 + 1)) + "/1");
}

}  // namespace
}  // namespace present::testing
