/*
 * Tests the diagram program at three levels: its decimal arithmetic, the box and anchor points it
 * derives from one primitive, and the findings it gives for whole blocks. Numbers and geometry are
 * compared as exact rationals written out as text, so no rounding can hide an error. Block cases
 * are built from small node helpers and run through runBlocks, which compares the full ordered
 * list of findings. The helpers add a fill or a :decoration flag by default to silence findings a
 * case is not about, so a change to them affects many expectations.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "../../src/graphics/diagram_state.hpp"
#include "programs/graphics/diagram.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;
using namespace programs::graphics::diagram;
using Findings = std::vector<std::string>;

// Computes m times 10 to the power e as an exact fraction, apart from the program's own
// arithmetic. For example, mantissa 1050 with exponent -2 gives 21/2.
mpq_class valueOf(const Num& n) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n.e < 0 ? -n.e : n.e));
    mpq_class q(n.m.toMpz());
    if (n.e < 0) q /= p; else q *= p;
    q.canonicalize();
    return q;
}
// Exact values as "a/b" texts, four per box, two per point.
std::string text(const Num& n) { return valueOf(n).get_str(); }
// The order is left, top, right, bottom, so a box holds its far edges and not its size. A missing
// box becomes "none", which lets a test expect it like any other value.
std::string boxText(const MaybeBox& b) {
    if (!b) return "none";
    return text((*b)[0]) + " " + text((*b)[1]) + " " + text((*b)[2]) + " " + text((*b)[3]);
}
// Keeps the order of the points, so the tests also fix the order in which anchors are produced.
std::vector<std::string> anchorTexts(const std::vector<Point>& points) {
    std::vector<std::string> out;
    for (const Point& p : points) out.push_back(text(p.x) + "," + text(p.y));
    return out;
}

// The added fill keeps the primitive from being reported as drawing nothing, and its colour
// literal is well formed so it causes no finding itself. Pass drawn as false when a case supplies
// its own paint or is about having none.
Value prim(std::string_view role, std::vector<std::pair<std::string, Value>> members, bool drawn = true) {
    members.insert(members.begin(), {"role", Sym(role)});
    if (drawn) members.push_back({"fill", TM({{"paint", T("#000000")}})});
    return TM(members);
}
// This form takes nodes, so a size can be a decimal or of a wrong kind; the one below it takes
// plain integers.
Value rect(Value x, Value y, Value w, Value h, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    return prim("rect", more);
}
Value rect(long long x, long long y, long long w, long long h) { return rect(I(x), I(y), I(w), I(h)); }
// Puts the identifier in a mark around the primitive, not in a member, which is where :drawn-by
// and the invariants look it up.
Value named(Value primitive, std::string_view name) { return Ann(primitive, {Ident(name)}); }
// Gives a sequence even for a single name; cases that want a bare reference call Ref directly.
Value refs(std::vector<std::string> names) {
    std::vector<Value> items;
    for (auto& n : names) items.push_back(Ref(n));
    return S(items);
}

// The shape of one primitive with no palette, left to right unless asked.
Shape shapeOf(const Value& primitive, bool rtl = false) {
    State state;
    // The direction has to be set before the primitive is read, because it decides to which side
    // of its x a text extends.
    state.rightToLeft = rtl;
    auto shape = f_dg_primitive(state, L({}), primitive);
    // Records a failure when no shape comes back and then returns an empty one, so the caller's
    // comparisons fail in turn without reading an empty optional.
    EXPECT_TRUE(shape.has_value());
    return shape ? *shape : Shape{};
}

// As the scene carries its own semantics and invariants, a case needs just a block and no context.
struct BlockCase {
    std::string label;
    Value block;
    Findings expected;
};
void runBlocks(const std::vector<BlockCase>& cases) {
    for (const BlockCase& c : cases) EXPECT_EQ(findingsOf(f_pg_diagram(c.block)), c.expected) << c.label;
}

// Plain integers have no size limit, but a decimal must have a mantissa that fits 64 signed bits
// and an exponent from -4096 to 4096. Both limits are inclusive and each is tested on either side.
TEST(DiagramNumbers, ReaderBoundsAndSixtyFourBitParts) {
    struct Row {
        std::string label;
        Value node;
        std::string expected;  // "none" or the exact value
    };
    // Dec takes the exponent first, so Dec(-2, 1050) is 10.50. Annotations around a whole number
    // are looked through, two layers deep here, but an annotated item inside a decimal makes it
    // unreadable. Floats and texts are no numbers. A zero mantissa does not excuse an exponent,
    // though at the bound it keeps the expected text short.
    const std::vector<Row> rows = {
        {"int", I(7), "7"},
        {"annotated int", Layers(I(-3), 2), "-3"},
        {"plain int beyond 64 bits", I("9223372036854775808"), "9223372036854775808"},
        {"decimal 10.5", Dec(-2, 1050), "21/2"},
        {"mantissa at int64 max", Dec("0", "9223372036854775807"), "9223372036854775807"},
        {"mantissa past int64 max", Dec("0", "9223372036854775808"), "none"},
        {"mantissa at int64 min", Dec("0", "-9223372036854775808"), "-9223372036854775808"},
        {"mantissa past int64 min", Dec("0", "-9223372036854775809"), "none"},
        {"exponent at the bound", Dec(4096, 0), "0"},
        {"exponent past the bound", Dec(4097, 1), "none"},
        {"exponent at the negative bound", Dec(-4096, 0), "0"},
        {"exponent past the negative bound", Dec(-4097, 1), "none"},
        {"exponent 64-bit but huge", Dec("9223372036854775807", "1"), "none"},
        {"exponent past 64 bits", Dec("9223372036854775808", "1"), "none"},
        {"annotated decimal items", Tag("4", S({Ann(I(1)), I(2)})), "none"},
        {"float", node::floating("f64", "3ff0000000000000"), "none"},
        {"text", T("1"), "none"},
    };
    for (const Row& r : rows) {
        const auto n = f_dg_number(r.node);
        EXPECT_EQ(n ? text(*n) : "none", r.expected) << r.label;
    }
    // 10 to the power 4096 is too long to write out, so the expected text is computed from the
    // same mantissa and exponent.
    EXPECT_EQ(text(*f_dg_number(Dec(4096, 1))), valueOf(Num{Value::integer(1), 4096}).get_str());
    // The check works on decimal text, so it can refuse 9223372036854775808, which a 64-bit
    // integer could not hold for comparison. The negative limit reaches one further than the
    // positive.
    EXPECT_TRUE(f_dg_fits("9223372036854775807"));
    EXPECT_FALSE(f_dg_fits("9223372036854775808"));
    EXPECT_TRUE(f_dg_fits("-9223372036854775808"));
}

// Compares each operation with GMP rationals over 20000 random pairs, with a fixed seed so that a
// failure can be repeated with the same standard library.
TEST(DiagramNumbers, ArithmeticAgainstRationals) {
    std::mt19937_64 rng(40);
    std::uniform_int_distribution<long long> mantissa(-100000, 100000), exponent(-12, 12);
    auto draw = [&] {
        Num n{Value::integer(mantissa(rng)), exponent(rng)};
        // About one draw in eight is multiplied by a 27-digit number, which takes any nonzero
        // mantissa beyond 64 bits. Intermediate results can grow that large even though the reader
        // limits what a decimal may hold.
        if (rng() % 8 == 0) n.m = Value::integer(mpz_class("123456789012345678901234567") * static_cast<long>(mantissa(rng)));
        return n;
    };
    for (int i = 0; i < 20000; ++i) {
        const Num a = draw(), b = draw();
        const mpq_class qa = valueOf(a), qb = valueOf(b);
        ASSERT_EQ(valueOf(f_dg_add(a, b)), qa + qb);
        ASSERT_EQ(valueOf(f_dg_sub(a, b)), qa - qb);
        ASSERT_EQ(f_dg_cmp(a, b), qa < qb ? -1 : (qb < qa ? 1 : 0));
        // Halving has to stay exact, so it may need a finer exponent: half of 1 is 0.5, which no
        // integer at exponent 0 can express.
        ASSERT_EQ(valueOf(f_dg_half(a)), qa / 2);
        // The sum keeps the smaller of the two exponents and is not shortened, even if its
        // mantissa ends in zeros or is zero.
        ASSERT_EQ(f_dg_add(a, b).e, std::min(a.e, b.e));
    }
    // Alignment across the widest exponent gap the reader admits.
    const Num far{Value::integer(1), 4096}, near{Value::integer(-1), -4096};
    // Brought to the shared exponent -4096, the larger number becomes 10 to the power 8192, so
    // aligning must work on unlimited integers.
    EXPECT_EQ(f_dg_cmp(far, near), 1);
    EXPECT_EQ(valueOf(f_dg_add(far, near)), valueOf(far) + valueOf(near));
}

TEST(DiagramGeometry, BoxesAndAnchors) {
    // The right edge is 10 + 30 = 40 and the bottom 20 + 40 = 60.
    const Shape r = shapeOf(rect(10, 20, 30, 40));
    EXPECT_EQ(boxText(r.box), "10 20 40 60");
    // Eight anchors in a fixed order: the corners top left, top right, bottom left and bottom
    // right, then the middles of the top, bottom, left and right edges. The middle of the top edge
    // is (10 + 40) / 2 = 25.
    EXPECT_EQ(anchorTexts(r.anchors),
              (std::vector<std::string>{"10,20", "40,20", "10,60", "40,60", "25,20", "25,60", "10,40", "40,40"}));
    EXPECT_EQ(boxText(shapeOf(rect(Dec(-1, 5), I(0), I(2), I(1))).box), "1/2 0 5/2 1");
    // The box is the centre plus and minus the radii: 10 - 4 = 6 and 10 + 4 = 14 across, 10 - 2.5
    // = 7.5 and 10 + 2.5 = 12.5 down.
    EXPECT_EQ(boxText(shapeOf(prim("ellipse", {{"cx", I(10)}, {"cy", I(10)}, {"rx", I(4)}, {"ry", Dec(-1, 25)}})).box),
              "6 15/2 14 25/2");

    struct TextRow {
        std::string label;
        Value anchor;  // a symbol, or null for none
        bool rtl;
        Value above;
        std::string box;
    };
    // Each text stands at 100,50 and is 40 wide and 10 high. The middle anchor centres it whatever
    // the direction, 80 to 120. An end anchor puts it left of x in left-to-right text and right of
    // x in right-to-left text, and no anchor does the reverse. Without :above the bottom lies at
    // y. With it the top is y minus :above, so 8 gives 42 to 52 and -2 gives 52 to 62.
    const std::vector<TextRow> texts = {
        {"middle", Sym("middle"), false, N(), "80 40 120 50"},
        {"middle rtl", Sym("middle"), true, N(), "80 40 120 50"},
        {"end ltr", Sym("end"), false, N(), "60 40 100 50"},
        {"end rtl", Sym("end"), true, N(), "100 40 140 50"},
        {"no anchor ltr", N(), false, N(), "100 40 140 50"},
        {"no anchor rtl", N(), true, N(), "60 40 100 50"},
        {"anchor as text is none", T("end"), false, N(), "100 40 140 50"},
        {"above 8", N(), false, I(8), "100 42 140 52"},
        {"negative above", N(), false, I(-2), "100 52 140 62"},
    };
    for (const TextRow& t : texts) {
        std::vector<std::pair<std::string, Value>> extent = {{"width", I(40)}, {"height", I(10)}};
        // Null in the table means that the member is left out altogether, so what is tested is an
        // absent member and not one holding null. The anchor below is handled the same way.
        if (node::kindOf(t.above) != "null") extent.push_back({"above", t.above});
        std::vector<std::pair<std::string, Value>> members = {{"x", I(100)}, {"y", I(50)}, {"extent", TM(extent)}};
        if (node::kindOf(t.anchor) != "null") members.push_back({"anchor", t.anchor});
        const Shape s = shapeOf(prim("text", members), t.rtl);
        EXPECT_EQ(boxText(s.box), t.box) << t.label;
        EXPECT_EQ(s.anchors.size(), 8u) << t.label;
    }
    // The width of a text comes from :extent alone; without it there is no box.
    EXPECT_EQ(boxText(shapeOf(prim("text", {{"x", I(1)}, {"y", I(1)}})).box), "none");

    // An arc widens the box by its radii around its end point: 10 - 5 to 10 + 5 across and 10 - 3
    // to 10 + 3 down. United with the start at 0,0 that gives 0 0 15 13. The anchors are the end
    // points themselves, not the corners of the box.
    const Shape arc = shapeOf(prim("path", {{"commands", S({TM({{"op", Sym("move")}, {"x", I(0)}, {"y", I(0)}}),
                                                            TM({{"op", Sym("arc")}, {"x", I(10)}, {"y", I(10)}, {"rx", I(5)}, {"ry", I(3)}})})}}));
    EXPECT_EQ(boxText(arc.box), "0 0 15 13");
    EXPECT_EQ(anchorTexts(arc.anchors), (std::vector<std::string>{"0,0", "10,10"}));
    const Shape arcAlone = shapeOf(prim("path", {{"commands", S({TM({{"op", Sym("arc")}, {"x", I(10)}, {"y", I(10)}, {"rx", I(5)}, {"ry", I(3)}})})}}));
    EXPECT_EQ(boxText(arcAlone.box), "5 7 15 13");
    // Control points count towards the box but give no anchors. This command has no end point, so
    // the list of anchors is empty while the box is not.
    const Shape controls = shapeOf(prim("path", {{"commands", S({TM({{"op", Sym("move")}, {"c1x", I(-4)}, {"c1y", I(9)}, {"cx", I(3)}, {"cy", I(-1)}})})}}));
    EXPECT_EQ(boxText(controls.box), "-4 -1 3 9");
    EXPECT_TRUE(controls.anchors.empty());
    EXPECT_EQ(boxText(shapeOf(prim("path", {{"commands", S()}})).box), "none");

    // The ends are given from bottom right to top left, and the box still has to come out with its
    // smaller values first. Leaving out one coordinate, as on the next line, leaves the line
    // without a box.
    EXPECT_EQ(boxText(shapeOf(prim("line", {{"x1", I(5)}, {"y1", I(9)}, {"x2", I(1)}, {"y2", I(2)}})).box), "1 2 5 9");
    EXPECT_EQ(boxText(shapeOf(prim("line", {{"x1", I(5)}, {"y1", I(9)}, {"x2", I(1)}})).box), "none");
    const Value row1 = TM({{"x", I(1)}, {"y", I(2)}}), row2 = TM({{"x", I(7)}, {"y", I(-3)}}), lacking = TM({{"x", I(50)}});
    // A point map without :y is passed over and its x of 50 does not widen the box, while an
    // annotated point is read. The polyline further down differs: a text among its points leaves
    // it with no box.
    const Shape poly = shapeOf(prim("polygon", {{"points", S({row1, lacking, Ann(row2)})}}));
    EXPECT_EQ(boxText(poly.box), "1 -3 7 2");
    EXPECT_EQ(poly.anchors.size(), 2u);
    EXPECT_EQ(boxText(shapeOf(prim("polyline", {{"points", S({row1, T("x"), row2})}})).box), "none");

    // Groups unite their descendants at any depth; unread children are passed over.
    const Value group = prim("group", {{"children", S({rect(0, 0, 10, 10), I(3), TM({{"x", I(1)}}),
                                                        prim("group", {{"children", S({rect(20, -5, 1, 1)})}}, false),
                                                        TM({{"role", T("rect")}, {"x", I(99)}})})}}, false);
    // The boxes 0 0 10 10 and 20 -5 21 -4 unite to 0 -5 21 10. The last child has its role as a
    // text, so it is not read and its x of 99 has no effect.
    const Shape g = shapeOf(group);
    EXPECT_EQ(boxText(g.box), "0 -5 21 10");
    // Two rectangles with eight anchors each; the united box of the group adds none of its own.
    EXPECT_EQ(g.anchors.size(), 16u);
    // An unknown role still gives a shape, as shapeOf checks, but one without a box.
    EXPECT_EQ(boxText(shapeOf(prim("star", {{"x", I(1)}})).box), "none");
}

TEST(DiagramProgram, EmptyBlockAndDecidedCodes) {
    EXPECT_TRUE(f_pg_diagram(TM({})).items().empty());
    const Findings decided = textsOf(f_pg_diagram_decided());
    // Compared in order. Unlike the choreography program, whose list can shrink with the block,
    // the decided codes are the same here for the faulty block dispatched below.
    EXPECT_EQ(decided, (Findings{"not-positive", "path-starts-with-move", "draws-nothing", "identifier-repeated",
                                 "drawn-by-unknown", "claimed-twice", "claimed-and-decoration", "unclaimed",
                                 "edge-end-not-node", "region-member-not-node", "reading-order-incomplete",
                                 "token-not-in-palette", "colour-literal-form", "tolerance-negative",
                                 "invariant-reference-unknown", "invariant-fails"}));
    // The answer is a pair, findings first and decided codes second. The dispatcher also takes a
    // context, which is left empty as the program itself works from the block alone.
    const Value answer = dispatch("@vocab/diagram/v0", TM({{"space", TM({{"width", I(0)}, {"height", I(1)}})}}), TM({}));
    EXPECT_EQ(findingsOf(answer.items()[0]), (Findings{"not-positive @ space.width: is not positive"}));
    EXPECT_EQ(textsOf(answer.items()[1]), decided);
}

TEST(DiagramProgram, SpaceAndPalette) {
    // Needs # and exactly six digits in either case: five digits, seven digits, a missing # and
    // the letter g each fail. Values that are no plain text, such as a symbol, a map or an
    // annotated text, are passed over.
    const std::string literal = "is not # and six hexadecimal digits";
    // A size that cannot be read as a number, such as the text "5" or a float, gives no finding,
    // since the check is on sign and not on kind.
    runBlocks({
        {"zero width", TM({{"space", TM({{"width", I(0)}, {"height", I(5)}})}}), {"not-positive @ space.width: is not positive"}},
        {"negative height, decimal width", TM({{"space", TM({{"width", Dec(-2, 1050)}, {"height", Dec(0, -1)}})}}),
         {"not-positive @ space.height: is not positive"}},
        {"unread width", TM({{"space", TM({{"width", T("5")}, {"height", node::floating("f64", "0000000000000000")}})}}), {}},
        {"space not a map", TM({{"space", S({I(0)})}}), {}},
        {"palette", TM({{"palette", TM({{"a", T("#12abEF")}, {"b", T("#12abE")}, {"c", T("12abEF0")}, {"d", T("#12abEg")},
                                        {"e", T("#12abEF0")}, {"f", Sym("x")}, {"g", TM({})}, {"h", Ann(T("bad"))}})}}),
         {"colour-literal-form @ palette.b: " + literal, "colour-literal-form @ palette.c: " + literal,
          "colour-literal-form @ palette.d: " + literal, "colour-literal-form @ palette.e: " + literal}},
        {"non-text palette key", TM({{"palette", M({{I(1), T("bad")}})}}), {}},
    });
    // The space box [0, 0, 0, 5] still bounds "within".
    const Value block = TM({{"space", TM({{"width", I(0)}, {"height", I(5)}})}, {"scene", S({prim("line", {{"x1", I(0)}, {"y1", I(0)}, {"x2", I(1)}, {"y2", I(0)}, {"decoration", B(true)}})})},
                            {"invariants", S({TM({{"check", Sym("within")}})})}});
    // The line runs to x = 1, beyond the right edge at 0. The faulty width is therefore reported
    // and used as well: one finding does not switch off the invariant.
    runBlocks({{"zero-width space box", block, {"not-positive @ space.width: is not positive", "invariant-fails @ invariants.0: the diagram asserts what its geometry does not satisfy"}}});
}

TEST(DiagramProgram, SceneFindingsInTreeOrder) {
    const std::string notPositive = "is not positive";
    // Seven members, six of which are at fault. The findings follow a fixed order, with stroke,
    // fill, size and radius, and the path of each names the exact member.
    const Value bad = prim("rect", {{"stroke", TM({{"width", I(0)}, {"paint", Sym("ink")}})}, {"fill", TM({{"paint", T("#abc")}})},
                                    {"x", I(0)}, {"y", I(0)}, {"width", I(-1)}, {"height", I(0)}, {"radius", I(-1)}}, false);
    // Holds ink2 and not ink, so a lookup that accepted a mere prefix would miss the unknown
    // token.
    const Value palette = TM({{"ink2", T("#000000")}});
    // A mark saying decoration does not count, so the first rectangle is still unclaimed; the
    // member :decoration has to be true. Groups, texts and images may lack paint, whereas a
    // rectangle or ellipse may not, at any depth. For a path just the first command is tested, and
    // one that is no map is let pass. Tokens are checked once a :palette exists, even an empty
    // one, and none needs no entry.
    runBlocks({
        {"one rectangle, every fault in order", TM({{"palette", palette}, {"scene", S({Ann(bad, {Sym("decoration")})})}}),
         {"not-positive @ scene.0.stroke.width: " + notPositive, "token-not-in-palette @ scene.0.stroke.paint: names a token with no entry in :palette",
          "colour-literal-form @ scene.0.fill.paint: is not # and six hexadecimal digits",
          "not-positive @ scene.0.width: " + notPositive, "not-positive @ scene.0.height: " + notPositive,
          "not-positive @ scene.0.radius: is negative", "unclaimed @ scene.0: is claimed by nothing and not marked :decoration"}},
        {"group draws nothing only for its children", TM({{"scene", S({prim("group", {{"decoration", B(true)}, {"children", S({
             prim("rect", {{"x", I(0)}}, false), prim("group", {{"children", S({prim("ellipse", {{"rx", I(0)}}, false)})}}, false),
             prim("text", {{"size", I(0)}}, false), prim("image", {}, false)})}}, false)})}}),
         {"draws-nothing @ scene.0.children.0: has neither :stroke nor :fill",
          "draws-nothing @ scene.0.children.1.children.0: has neither :stroke nor :fill",
          "not-positive @ scene.0.children.1.children.0.rx: " + notPositive,
          "not-positive @ scene.0.children.2.size: " + notPositive}},
        {"text extent sizes", TM({{"scene", S({prim("text", {{"decoration", B(true)}, {"size", I(1)}, {"extent", TM({{"width", I(0)}, {"height", Dec(-1, -2)}})}})})}}),
         {"not-positive @ scene.0.extent.width: " + notPositive, "not-positive @ scene.0.extent.height: " + notPositive}},
        {"path first command", TM({{"scene", S({prim("path", {{"decoration", B(true)}, {"commands", S({TM({{"op", Sym("line")}}), TM({{"op", Sym("line")}})})}}),
                                               prim("path", {{"decoration", B(true)}, {"commands", S({I(1), TM({{"op", Sym("line")}})})}})})}}),
         {"path-starts-with-move @ scene.0.commands.0: does not begin with :move"}},
        {"paints without a palette", TM({{"scene", S({prim("rect", {{"decoration", B(true)}, {"stroke", TM({{"paint", Sym("ink")}})}, {"fill", TM({{"paint", Sym("none")}})}}, false)})}}), {}},
        {"none and known tokens", TM({{"palette", TM({{"ink", Sym("x")}})}, {"scene", S({prim("rect", {{"decoration", B(true)}, {"stroke", TM({{"paint", Sym("ink")}})}, {"fill", TM({{"paint", Sym("none")}})}}, false),
                                                                                           prim("rect", {{"decoration", B(true)}, {"fill", TM({{"paint", Ann(Sym("zz"))}})}}, false)})}}), {}},
        {"empty palette reports every token", TM({{"palette", TM({})}, {"scene", S({prim("rect", {{"decoration", B(true)}, {"fill", TM({{"paint", Sym("ink")}})}}, false)})}}),
         {"token-not-in-palette @ scene.0.fill.paint: names a token with no entry in :palette"}},
    });
}

// Identifiers decide which primitives are recorded, and just recorded ones can be claimed, found
// unclaimed or tested further.
TEST(DiagramProgram, IdentifiersAndRecords) {
    // A primitive that repeats an identifier is reported and then dropped: it gets no unclaimed
    // finding, and its zero width goes unmentioned. A zero width by itself does not stop a
    // primitive from being recorded.
    const std::string repeated = "annotates another primitive already";
    const std::string unclaimed = "is claimed by nothing and not marked :decoration";
    // A primitive without a name goes by its position, so an earlier one named scene[1] collides
    // with the second item. With several marks the last one counts, and it may be a text, so {x,
    // y} makes y and leaves x free for the next rectangle. Items without a symbol as role, or with
    // two layers of annotation, are passed over in silence.
    runBlocks({
        {"same name twice", TM({{"scene", S({named(rect(0, 0, 1, 1), "a"), named(rect(0, 0, 1, 1), "a")})}}),
         {"identifier-repeated @ scene.1: " + repeated, "unclaimed @ scene.0: " + unclaimed}},
        {"later name meets a default identifier", TM({{"scene", S({named(rect(0, 0, 1, 1), "scene[1]"), rect(0, 0, 1, 1)})}}),
         {"identifier-repeated @ scene.1: " + repeated, "unclaimed @ scene.0: " + unclaimed}},
        {"two names: the last wins", TM({{"scene", S({Ann(rect(0, 0, 1, 1), {Ident("x"), T("y")}), named(rect(0, 0, 1, 1), "x")})},
                                          {"nodes", TM({{"n", TM({{"drawn-by", refs({"y", "x"})}})}})}}),
         {}},
        {"repeated primitive is not tested", TM({{"scene", S({named(rect(0, 0, 1, 1), "a"), named(rect(0, 0, 0, 1), "a")})}, {"nodes", TM({{"n", TM({{"drawn-by", Ref("a")}})}})}}),
         {"identifier-repeated @ scene.1: " + repeated}},
        {"roleless and doubly annotated items", TM({{"scene", S({TM({{"x", I(1)}}), Ann(Ann(rect(0, 0, 1, 1))), Ann(TM({{"role", T("rect")}}), {Ident("q")}), I(4)})}}), {}},
        {"zero width still records", TM({{"scene", S({rect(0, 0, 0, 1)})}}),
         {"not-positive @ scene.0.width: is not positive", "unclaimed @ scene.0: " + unclaimed}},
    });
}

TEST(DiagramProgram, SemanticsEndsCoverageAndReadingOrder) {
    // Each item has its own part: p is claimed twice, q by nobody, deco is decoration that an edge
    // claims, and roleless is not recorded, so naming it counts as unknown.
    const Value scene = S({named(rect(0, 0, 10, 10), "p"), named(rect(20, 0, 10, 10), "q"), named(prim("line", {{"decoration", B(true)}}), "deco"),
                           named(TM({{"x", I(1)}}), "roleless")});
    // Shared by edge ends, region members and the reading order. A node must be named in full, as
    // nodes.a; a bare a or edges.e does not count, and a text is passed over without a finding.
    const std::string notNode = "names something that is not a declared node";
    // Claims are counted per mention, so one node naming p twice is enough for claimed-twice. That
    // finding takes precedence: decoration claimed twice is not also reported as claimed and
    // decoration. In the reading order each omitted node gets its own finding, so a text that
    // names nothing omits both a and b. Without a :reading-order nothing is checked.
    runBlocks({
        {"claims, ends and regions", TM({{"scene", scene},
                                          {"nodes", TM({{"a", TM({{"drawn-by", refs({"p", "scene[9]"})}})}, {"b", TM({{"drawn-by", refs({"p"})}})}, {"c", TM({})}})},
                                          {"edges", TM({{"e", TM({{"drawn-by", Ref("deco")}, {"from", Ref("nodes.a")}, {"to", Ref("a")}})},
                                                        {"f", TM({{"from", Ref("edges.e")}, {"to", T("nodes.a")}, {"drawn-by", refs({"roleless"})}})}})},
                                          {"regions", TM({{"r", TM({{"contains", S({Ref("nodes.a"), T("nodes.b"), Ref("regions.r"), Ann(Ref("edges.e"))})}})}})}}),
         {"drawn-by-unknown @ nodes.a.drawn-by: names a primitive the scene does not hold",
          "drawn-by-unknown @ edges.f.drawn-by: names a primitive the scene does not hold",
          "edge-end-not-node @ edges.e.to: " + notNode, "edge-end-not-node @ edges.f.from: " + notNode,
          "region-member-not-node @ regions.r.contains: " + notNode, "region-member-not-node @ regions.r.contains: " + notNode,
          "claimed-twice @ scene.0: is claimed by two semantic elements",
          "unclaimed @ scene.1: is claimed by nothing and not marked :decoration",
          "claimed-and-decoration @ scene.2: is claimed and marked :decoration"}},
        {"one element naming a primitive twice", TM({{"scene", S({named(rect(0, 0, 1, 1), "p")})}, {"nodes", TM({{"a", TM({{"drawn-by", refs({"p", "p"})}})}})}}),
         {"claimed-twice @ scene.0: is claimed by two semantic elements"}},
        {"decoration claimed twice", TM({{"scene", S({named(prim("line", {{"decoration", B(true)}}), "d")})}, {"nodes", TM({{"a", TM({{"drawn-by", refs({"d"})}})}, {"b", TM({{"drawn-by", Ref("d")}})}})}}),
         {"claimed-twice @ scene.0: is claimed by two semantic elements"}},
        {"annotated single drawn-by gives nothing", TM({{"nodes", TM({{"a", TM({{"drawn-by", Ann(Ref("zz"))}})}})}}), {}},
        {"non-text key and non-map values are no elements", TM({{"nodes", M({{I(1), TM({{"drawn-by", Ref("x")}})}, {T("b"), T("v")}})}, {"reading-order", Ref("nodes.b")}}),
         {"reading-order-incomplete @ reading-order: " + notNode}},
        {"reading order", TM({{"nodes", TM({{"a", TM({})}, {"b", TM({})}})}, {"edges", TM({{"e", TM({})}})}, {"reading-order", refs({"nodes.a", "nodes.a", "edges.e"})}}),
         {"reading-order-incomplete @ reading-order: names a node twice", "reading-order-incomplete @ reading-order: " + notNode,
          "reading-order-incomplete @ reading-order: omits a node"}},
        {"reading order of a text", TM({{"nodes", TM({{"a", TM({})}, {"b", TM({})}})}, {"reading-order", T("nodes.a")}}),
         {"reading-order-incomplete @ reading-order: omits a node", "reading-order-incomplete @ reading-order: omits a node"}},
        {"no reading order", TM({{"nodes", TM({{"a", TM({})}})}}), {}},
    });
}

// Puts :check first; the other members depend on the check, such as :of, :on, :gap, :outer and
// :inner.
Value invariant(std::string_view check, std::vector<std::pair<std::string, Value>> members = {}) {
    members.insert(members.begin(), {"check", Sym(check)});
    return TM(members);
}
// A block of decorated rectangles named r0, r1, ... and the given invariants.
Value layout(std::vector<std::array<Value, 4>> rects, std::vector<Value> invariants, std::vector<std::pair<std::string, Value>> more = {}) {
    std::vector<Value> scene;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        auto& [x, y, w, h] = rects[i];
        std::string name = "r";
        name += std::to_string(i);
        // Being marked as decoration, the rectangles need no node to claim them, so the invariant
        // is the one thing left that can give a finding.
        scene.push_back(named(rect(x, y, w, h, {{"decoration", B(true)}}), name));
    }
    more.push_back({"scene", S(scene)});
    more.push_back({"invariants", S(invariants)});
    return TM(more);
}
std::array<Value, 4> R(long long x, long long y, long long w, long long h) { return {I(x), I(y), I(w), I(h)}; }

// Places each limit between a passing and a failing case. A deviation equal to the tolerance
// passes, and without a tolerance none is allowed.
TEST(DiagramInvariants, EachCheckOnBothSidesOfItsTolerance) {
    const std::string fails = "invariant-fails @ invariants.0: the diagram asserts what its geometry does not satisfy";
    // A rectangle at 90 with size 20 reaches 110, which is 10 beyond this space and so passes at
    // tolerance 10.
    const Value space = TM({{"width", I(100)}, {"height", I(100)}});
    struct Row {
        std::string label;
        Value block;
        bool fails;
    };
    // With boxes 0 to 10 and 5 to 15 the overlap is 5 deep: tolerance 5 accepts it, 4.9999 does
    // not. Boxes that share an edge do not overlap.
    const Value of2 = refs({"r0", "r1"});
    // Alignment is measured from the first box: 10.5 and 9.8 lie 0.5 and 0.2 from 10, so tolerance
    // 0.5 passes although the two are 0.7 apart.
    const Value of3 = refs({"r0", "r1", "r2"});
    // The axis is y unless :on is the symbol x; the text "x" is ignored. Ordered wants each edge
    // strictly past the one before, and a tolerance of 100 does not excuse equal ones. Spacing
    // compares the gap with :gap: 25 - 10 is 15, which misses 10 by 5, and overlapping boxes match
    // a gap of -5. Without :gap nothing is compared. A tolerance that is no number drops the
    // invariant instead of counting as zero, as the last row would otherwise fail.
    const std::vector<Row> rows = {
        {"within fails", layout({R(90, 90, 20, 20)}, {invariant("within")}, {{"space", space}}), true},
        {"within at tolerance 10", layout({R(90, 90, 20, 20)}, {invariant("within", {{"tolerance", I(10)}})}, {{"space", space}}), false},
        {"within without space", layout({R(90, 90, 20, 20)}, {invariant("within")}), false},
        {"within of a name", layout({R(0, 0, 1, 1), R(90, 90, 20, 20)}, {invariant("within", {{"of", Ref("r0")}})}, {{"space", space}}), false},
        {"touching boxes", layout({R(0, 0, 10, 10), R(10, 0, 10, 10)}, {invariant("no-overlap", {{"of", of2}})}), false},
        {"depth 5 at tolerance 4", layout({R(0, 0, 10, 10), R(5, 5, 10, 10)}, {invariant("no-overlap", {{"of", of2}, {"tolerance", I(4)}})}), true},
        {"depth 5 at tolerance 5", layout({R(0, 0, 10, 10), R(5, 5, 10, 10)}, {invariant("no-overlap", {{"of", of2}, {"tolerance", I(5)}})}), false},
        {"depth 5 at tolerance 4.9999", layout({R(0, 0, 10, 10), R(5, 5, 10, 10)}, {invariant("no-overlap", {{"of", of2}, {"tolerance", Dec(-4, 49999)}})}), true},
        {"aligned within 0.5", layout({{I(10), I(0), I(1), I(1)}, {Dec(-1, 105), I(7), I(1), I(1)}, {Dec(-1, 98), I(3), I(1), I(1)}},
                                      {invariant("aligned", {{"of", of3}, {"on", Sym("x")}, {"tolerance", Dec(-1, 5)}})}), false},
        {"aligned beyond 0.4", layout({{I(10), I(0), I(1), I(1)}, {Dec(-1, 105), I(7), I(1), I(1)}, {Dec(-1, 98), I(3), I(1), I(1)}},
                                      {invariant("aligned", {{"of", of3}, {"on", Sym("x")}, {"tolerance", Dec(-1, 4)}})}), true},
        {"aligned on y", layout({R(10, 0, 1, 1), R(20, 0, 1, 1)}, {invariant("aligned", {{"of", of2}})}), false},
        {"aligned on y fails", layout({R(10, 0, 1, 1), R(10, 1, 1, 1)}, {invariant("aligned", {{"of", of2}, {"on", T("x")}})}), true},
        {"ordered with equal edges", layout({R(0, 0, 1, 1), R(0, 10, 1, 1), R(0, 10, 1, 1)}, {invariant("ordered", {{"of", of3}, {"tolerance", I(100)}})}), true},
        {"ordered", layout({R(0, 0, 1, 1), R(0, 10, 1, 1), R(0, 11, 1, 1)}, {invariant("ordered", {{"of", of3}})}), false},
        {"spacing 10", layout({R(0, 0, 10, 10), R(20, 0, 10, 10)}, {invariant("spacing", {{"of", of2}, {"on", Sym("x")}, {"gap", I(10)}})}), false},
        {"spacing 15 against 10", layout({R(0, 0, 10, 10), R(25, 0, 10, 10)}, {invariant("spacing", {{"of", of2}, {"on", Sym("x")}, {"gap", I(10)}})}), true},
        {"spacing within tolerance 5", layout({R(0, 0, 10, 10), R(25, 0, 10, 10)}, {invariant("spacing", {{"of", of2}, {"on", Sym("x")}, {"gap", I(10)}, {"tolerance", I(5)}})}), false},
        {"spacing without gap", layout({R(0, 0, 10, 10), R(25, 0, 10, 10)}, {invariant("spacing", {{"of", of2}, {"on", Sym("x")}})}), false},
        {"negative gap on y", layout({R(0, 0, 10, 10), R(0, 5, 10, 10)}, {invariant("spacing", {{"of", of2}, {"gap", I(-5)}})}), false},
        {"contains", layout({R(0, 0, 10, 10), R(2, 2, 3, 3)}, {invariant("contains", {{"outer", Ref("r0")}, {"inner", Ref("r1")}})}), false},
        {"contains sticking out", layout({R(0, 0, 10, 10), R(8, 2, 3, 3)}, {invariant("contains", {{"outer", Ref("r0")}, {"inner", refs({"r1"})}})}), true},
        {"other check", layout({R(0, 0, 10, 10)}, {invariant("sideways")}), false},
        {"no check", layout({R(0, 0, 10, 10)}, {TM({{"of", Ref("r0")}})}), false},
        {"tolerance as text", layout({R(90, 90, 20, 20)}, {invariant("within", {{"tolerance", T("1")}})}, {{"space", space}}), false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(findingsOf(f_pg_diagram(r.block)), r.fails ? Findings{fails} : Findings{}) << r.label;
    }
}

TEST(DiagramInvariants, ConnectsAndReferences) {
    const std::string fails = "invariant-fails @ invariants.0: the diagram asserts what its geometry does not satisfy";
    const std::string unknown = "invariant-reference-unknown @ invariants.0: names nothing in this document with a box";
    // Node a covers 0 to 10 across and node b 50 to 60, and the edge between them is drawn by the
    // primitive under test. Null leaves the tolerance out.
    auto edgeBlock = [](Value drawing, Value tolerance) {
        std::vector<std::pair<std::string, Value>> inv = {{"edge", Ref("edges.e")}};
        if (node::kindOf(tolerance) != "null") inv.push_back({"tolerance", tolerance});
        return TM({{"scene", S({named(rect(0, 0, 10, 10), "a"), named(rect(50, 0, 10, 10), "b"), named(drawing, "l")})},
                   {"nodes", TM({{"a", TM({{"drawn-by", Ref("a")}})}, {"b", TM({{"drawn-by", Ref("b")}})}})},
                   {"edges", TM({{"e", TM({{"drawn-by", Ref("l")}, {"from", Ref("nodes.a")}, {"to", Ref("nodes.b")}})}})},
                   {"invariants", S({invariant("connects", inv)})}});
    };
    // Starts on the right edge of a at x = 10. An end at 50 meets the left edge of b, while 47
    // stops 3 short, so tolerance 3 passes and 2.9 fails.
    auto line = [](long long x2) { return prim("line", {{"x1", I(10)}, {"y1", I(5)}, {"x2", I(x2)}, {"y2", I(5)}}); };
    // The text box spans 10 to 50 and thus touches both nodes, yet the invariant fails: a text
    // alone does not count as the drawing of an edge.
    const Value label = prim("text", {{"x", I(10)}, {"y", I(5)}, {"extent", TM({{"width", I(40)}, {"height", I(1)}})}});
    runBlocks({
        {"line meets both nodes", edgeBlock(line(50), N()), {}},
        {"to distance 3", edgeBlock(line(47), N()), {fails}},
        {"to distance 3 at tolerance 3", edgeBlock(line(47), I(3)), {}},
        {"to distance 3 at tolerance 2.9", edgeBlock(line(47), Dec(-1, 29)), {fails}},
        {"drawn by a text only", edgeBlock(label, N()), {fails}},
    });
    // Node a takes its box from p, while n is declared but drawn by nothing and so has no box to
    // measure.
    const Value nodes = TM({{"a", TM({{"drawn-by", Ref("p")}})}, {"n", TM({})}});
    const Value scene = S({named(rect(0, 0, 1, 1), "p")});
    // Connects reports each unresolved end, hence two findings in one case, whereas a list in :of
    // stops at its first unresolved name. nodes.a resolves to the box of p, so ordering the two
    // compares equal edges and fails. An unknown name is reported even where a missing :gap leaves
    // nothing to compare. A negative tolerance ends the invariant before its names are looked up,
    // so zz goes unreported there but not at tolerance zero. Positions count items that are no
    // map, hence invariants.1.
    runBlocks({
        {"edge naming a node", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("connects", {{"edge", Ref("nodes.a")}})})}}),
         {"invariant-reference-unknown @ invariants.0.edge: names something that is not a declared edge"}},
        {"edge drawn by nothing", TM({{"scene", scene}, {"nodes", nodes}, {"edges", TM({{"e", TM({{"from", Ref("nodes.a")}, {"to", Ref("p")}})}})},
                                      {"invariants", S({invariant("connects", {{"edge", Ref("edges.e")}})})}}),
         {"edge-end-not-node @ edges.e.to: names something that is not a declared node", fails}},
        {"edge ends both resolved", TM({{"scene", scene}, {"nodes", nodes}, {"edges", TM({{"e", TM({{"drawn-by", Ref("p")}, {"from", Ref("nodes.n")}, {"to", Ref("x")}})}})},
                                        {"invariants", S({invariant("connects", {{"edge", Ref("edges.e")}})})}}),
         {"edge-end-not-node @ edges.e.to: names something that is not a declared node", "claimed-twice @ scene.0: is claimed by two semantic elements", unknown, unknown}},
        {"one unresolved of two", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("no-overlap", {{"of", refs({"nodes.n", "p"})}})})}}), {unknown}},
        {"two unresolved: the first only", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("aligned", {{"of", refs({"x", "y"})}})})}}), {unknown}},
        {"element box by qualified name", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("ordered", {{"of", refs({"nodes.a", "p"})}})})}}), {fails}},
        {"spacing reports without gap", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("spacing", {{"of", Ref("q")}})})}}), {unknown}},
        {"contains without outer", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("contains", {{"inner", Ref("p")}})})}}), {unknown}},
        {"negative tolerance", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({I(1), invariant("within", {{"of", Ref("zz")}, {"tolerance", I(-1)}})})}}),
         {"tolerance-negative @ invariants.1.tolerance: is negative"}},
        {"zero tolerance is valid", TM({{"scene", scene}, {"nodes", nodes}, {"invariants", S({invariant("within", {{"of", Ref("zz")}, {"tolerance", Dec(-3, 0)}})})}}), {unknown}},
    });
}

TEST(DiagramProgram, EntryRunsItsEightStepsInOrder) {
    // The members are listed in the reverse of the order in which they are checked, so matching
    // findings show that the order comes from the program and not from the block.
    const Value block = TM({
        {"invariants", S({invariant("within", {{"tolerance", I(-1)}})})},
        {"reading-order", Ref("nodes.zz")},
        {"regions", TM({{"r", TM({{"contains", Ref("x")}})}})},
        {"nodes", TM({{"a", TM({{"drawn-by", Ref("ghost")}})}})},
        {"scene", S({rect(0, 0, 0, 1)})},
        {"palette", TM({{"p", T("red")}})},
        {"space", TM({{"width", I(-1)}, {"height", I(1)}})},
    });
    // Coverage is settled after the regions have been read, so the unclaimed finding for scene.0
    // comes later than the one for its width. The reading order gives two findings: nodes.zz is
    // not declared, and a is left out. The negative tolerance replaces the within test.
    runBlocks({{"every step once", block,
                {"not-positive @ space.width: is not positive", "colour-literal-form @ palette.p: is not # and six hexadecimal digits",
                 "not-positive @ scene.0.width: is not positive", "drawn-by-unknown @ nodes.a.drawn-by: names a primitive the scene does not hold",
                 "region-member-not-node @ regions.r.contains: names something that is not a declared node",
                 "unclaimed @ scene.0: is claimed by nothing and not marked :decoration",
                 "reading-order-incomplete @ reading-order: names something that is not a declared node",
                 "reading-order-incomplete @ reading-order: omits a node",
                 "tolerance-negative @ invariants.0.tolerance: is negative"}}});
}

}  // namespace
}  // namespace programs::testing
