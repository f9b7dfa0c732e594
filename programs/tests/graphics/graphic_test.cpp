/*
 * Runs the graphic vocabulary's checking program over small hand-built documents and compares the
 * complete list of findings, so both the content and the order of the findings are pinned. A case
 * pairs a block with a context whose tables supply the path opcodes and the coordinate keys, and
 * each finding is compared as text of the form "code @ path: message". The walk that lists
 * primitives is also tested on its own. The decimal predicates behind the grid and range checks
 * are tested directly against exact GMP rationals. The final test sends the same block through the
 * dispatcher and expects the same answer as the direct call.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "programs/graphics/graphic.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;
using Findings = std::vector<std::string>;

// Shared by two findings: an unreadable path-opcodes table is reported once under opcode-unknown
// and once under coords-length, both at the empty root path.
const char* const kTableMsg = "the vocabulary's path-opcodes table cannot be read";

// Rows become a sequence of maps, not one map keyed by code, so a table can hold the same code
// twice. The "later row wins" case depends on that.
Value opcodeTable(std::vector<std::pair<Value, Value>> rows) {
    std::vector<Value> maps;
    for (auto& [c, a] : rows) maps.push_back(TM({{"code", c}, {"arity", a}}));
    return S(maps);
}
// A context with a usable path table {0:2, 1:2, 2:6} and the given coordinate keys.
Value context(Value coordinateKeys = S(), Value pathOpcodes = opcodeTable({{I(0), I(2)}, {I(1), I(2)}, {I(2), I(6)}})) {
    // With the default arguments coordinate-keys is present but empty, which is harmless as long
    // as the block sets no positive precision; with one, the grid check reports a table it cannot
    // use.
    return TM({{"tables", TM({{"path-opcodes", pathOpcodes}, {"coordinate-keys", coordinateKeys}})}});
}
// Holder and keys are both written as symbols because the program ignores text in either position;
// the grid test has a row of each kind to show it.
Value keysRow(std::string_view holder, std::vector<std::string_view> keys) {
    std::vector<Value> syms;
    for (auto k : keys) syms.push_back(Sym(k));
    return TM({{"holder", Sym(holder)}, {"keys", S(syms)}});
}
Value scene(std::vector<Value> prims, std::vector<std::pair<std::string, Value>> more = {}) {
    // The scene goes ahead of the caller's other members. Primitives are numbered by their
    // position in prims, which is where the scene.N paths in the expected findings come from.
    more.insert(more.begin(), {"scene", S(std::move(prims))});
    return TM(more);
}
Value prim(std::string_view role, std::vector<std::pair<std::string, Value>> more = {}) {
    // The role is a symbol on purpose: a role given as text is read as empty, as the last
    // primitive of the walk test shows.
    more.insert(more.begin(), {"role", Sym(role)});
    return TM(more);
}

// A context with only a path table (one move of arity 2), no coordinate keys.
Value onlyOpcodes() { return TM({{"tables", TM({{"path-opcodes", opcodeTable({{I(0), I(2)}})}})}}); }

// One table row. The expected list is compared whole and in order, and an empty list asserts that
// the block yields no findings at all.
struct GraphicCase {
    std::string label;
    Value block;
    Value context;
    Findings expected;
};

void runGraphic(const std::vector<GraphicCase>& cases) {
    // EXPECT_EQ does not stop the loop, so one failing case still lets the later ones run; the
    // label identifies the row in the output.
    for (const GraphicCase& c : cases) EXPECT_EQ(findingsOf(f_pg_graphic(c.block, c.context)), c.expected) << c.label;
}

// Entry 0 is not a map and yields no row, yet it keeps its index, so the first row is scene.1. A
// parent comes before its children, only a group's children are entered (the path under the rect
// never appears), and the annotated map at index 3 is looked through.
TEST(GraphicWalk, PreOrderIntoGroupsOnly) {
    const Value block = scene({
        I(1),
        prim("group", {{"children", S({prim("group", {{"children", S({prim("rect")})}}), prim("path")})}}),
        prim("rect", {{"children", S({prim("path")})}}),
        Ann(TM({{"role", T("text")}})),
    });
    std::vector<std::string> got;
    const Value rows = f_pg_primitives(block);
    // In a row, item 0 is the path and item 2 the role. The last primitive has a text role, which
    // arrives here as an empty string, hence "scene.3=".
    for (const Value& row : rows.items()) got.push_back(pathOf(row.items()[0]) + "=" + std::string(row.items()[2].asText()));
    EXPECT_EQ(got, (std::vector<std::string>{"scene.1=group", "scene.1.children.0=group",
                                             "scene.1.children.0.children.0=rect", "scene.1.children.1=path",
                                             "scene.2=rect", "scene.3="}));
    // A scene that is a map instead of a sequence gives no rows and no error.
    EXPECT_TRUE(f_pg_primitives(TM({{"scene", TM({})}})).items().empty());
}

// Even an empty block gets the two table findings when the context is empty, because the table is
// judged before any path is looked at.
TEST(GraphicProgram, EmptyBlockAndOneFaultPerCheckInOrder) {
    runGraphic({{"empty block, empty context", TM({}), TM({}),
                 {"opcode-unknown @ : " + std::string(kTableMsg), "coords-length @ : " + std::string(kTableMsg)}}});
    // One fault per check, placed so that a wrong order of the checks changes the list.
    const Value block = scene(
        {
            prim("rect", {{"name", T("r")}, {"style", Ref("s")}, {"fill", TM({{"paint", T("red")}, {"opacity", I(2)}})},
                          {"width", I(0)}, {"x", Dec(-1, 5)}}),
            prim("rect", {{"name", T("r")}, {"clip", TM({{"paths", S({T("nobody")})}})}}),
            prim("text", {{"font", S({T("Arial")})}}),
            prim("path", {{"ops", Typed(64, "01")}}),
        },
        {{"paints", TM({{"p", TM({})}})},
         {"precision", TM({{"coordinate", I(1)}})}});
    // The table knows code 0 alone, so the single byte 01 of scene.3 fails twice: it is not the
    // move code and it is not in the table. Since an unknown code has no arity, no coords-length
    // finding follows.
    const Value ctx = context(S({keysRow("rect", {"x"})}), opcodeTable({{I(0), I(2)}}));
    runGraphic({{"one fault per check", block, ctx,
                 {"style-and-inline-paint @ scene.0: carries a style reference and an inline :fill or :stroke",
                  "paints-without-ramps @ paints: declares paint servers, and the document has no :ramps",
                  "name-not-unique @ scene.1.name: is already the name of another primitive",
                  "clip-names-no-path @ scene.1.clip.paths.0: names a primitive this document does not declare",
                  "font-without-generic-family @ scene.2.font: does not end in :sans, :serif or :mono",
                  "not-positive @ scene.0.width: is zero or negative, and must be positive",
                  "coordinate-off-grid @ scene.0.x: is not a multiple of :precision.coordinate",
                  "path-starts-with-move @ scene.3.ops: does not begin with 0, the move code",
                  "opcode-unknown @ scene.3.ops.0: is not a :code of path-opcodes",
                  "colour-literal-form @ scene.0.fill.paint: is not # followed by six hexadecimal digits",
                  "opacity-out-of-range @ scene.0.fill.opacity: is outside 0 to 1"}}});
}

// A text primitive refers to its style through styled, so a symbol under style does not clash with
// a fill, while a rect uses style itself and clashes only when that holds a reference. A null fill
// still counts as an inline fill.
TEST(GraphicProgram, EntryChecks) {
    const Value ctx = context();
    const std::string move = "path-starts-with-move";
    // Names are collected over the whole scene before clips are judged, so a clip may name a later
    // primitive or its own. The first user of a name decides its role: g is a group first, so the
    // later path called g does not help. Annotated names are neither declared nor counted as
    // duplicates. Entries of clip paths that are not texts are passed over but keep their index,
    // which is why g is reported at paths.2.
    runGraphic({
        {"text style symbol with fill", scene({prim("text", {{"style", Sym("italic")}, {"fill", TM({})}})}), ctx, {}},
        {"text styled reference with fill", scene({prim("text", {{"styled", Ref("s")}, {"fill", N()}})}), ctx,
         {"style-and-inline-paint @ scene.0: carries a style reference and an inline :fill or :stroke"}},
        {"rect inline style with fill", scene({prim("rect", {{"style", TM({})}, {"fill", TM({})}})}), ctx, {}},
        {"rect empty reference", scene({prim("rect", {{"style", Ref("")}, {"stroke", TM({})}})}), ctx, {}},
        {"empty paints", TM({{"paints", TM({})}}), ctx, {}},
        {"paints with empty ramps", TM({{"paints", TM({{"p", I(1)}})}, {"ramps", TM({})}}), ctx,
         {"paints-without-ramps @ paints: declares paint servers, and the document has no :ramps"}},
        {"annotated name is not declared", scene({prim("path", {{"name", Ann(T("a"))}}), prim("path", {{"name", Ann(T("a"))}, {"clip", TM({{"paths", S({T("a")})}})}})}), ctx,
         {"clip-names-no-path @ scene.1.clip.paths.0: names a primitive this document does not declare"}},
        {"clip judged by the first user of a name",
         scene({prim("group", {{"name", T("g")}}), prim("path", {{"name", T("g")}}), prim("path", {{"name", T("p")}}),
                prim("rect", {{"clip", TM({{"paths", S({T("p"), TM({}), T("g"), I(3)})}})}})}),
         ctx,
         {"name-not-unique @ scene.1.name: is already the name of another primitive",
          "clip-names-no-path @ scene.3.clip.paths.2: names a primitive that is not a :path"}},
        {"clip names a later primitive and itself",
         scene({prim("path", {{"name", T("self")}, {"ops", T("x")}, {"clip", TM({{"paths", S({T("self"), T("later")})}})}}),
                prim("path", {{"name", T("later")}})}),
         ctx, {}},
        {"fonts", scene({prim("text", {{"font", S({T("Plex"), Sym("serif")})}}), prim("text", {{"font", S({Sym("serif"), T("Plex")})}}),
                         prim("text", {{"font", S()}}), prim("text", {{"font", T("x")}}), prim("rect", {{"font", S({T("x")})}})}),
         ctx, {"font-without-generic-family @ scene.1.font: does not end in :sans, :serif or :mono"}},
    });
}

// Which sizes are checked depends on the role or kind: a path's width and a linear paint's radius
// of zero pass, while a radial paint's radius is reported. Texts and floating-point nodes are not
// judged.
TEST(GraphicProgram, PositiveSizes) {
    const Value ctx = context();
    const std::string np = "is zero or negative, and must be positive";
    // The precision row uses a context without coordinate-keys. Had the grid check run, it would
    // have reported that table as unreadable, so the single finding proves that a zero precision
    // turns the check off.
    runGraphic({
        {"space", TM({{"space", TM({{"width", I(0)}, {"height", I(-5)}})}}), ctx,
         {"not-positive @ space.width: " + np, "not-positive @ space.height: " + np}},
        {"precision zero silences the grid", TM({{"precision", TM({{"coordinate", I(0)}})}, {"space", TM({{"x", Dec(-1, 3)}})}}),
         onlyOpcodes(),
         {"not-positive @ precision.coordinate: " + np}},
        {"roles", scene({prim("image", {{"width", Dec(0, 0)}, {"height", I(1)}}), prim("ellipse", {{"ry", Dec(-3, -1)}}),
                         prim("text", {{"size", I(0)}}), prim("path", {{"width", I(0)}})}),
         ctx, {"not-positive @ scene.0.width: " + np, "not-positive @ scene.1.ry: " + np, "not-positive @ scene.2.size: " + np}},
        {"stroke widths", scene({prim("rect", {{"style", TM({{"stroke", TM({{"width", I(0)}})}})}})}, {{"styles", TM({{"s", TM({{"stroke", TM({{"width", I(-1)}})}})}})}}),
         ctx, {"not-positive @ scene.0.style.stroke.width: " + np, "not-positive @ styles.s.stroke.width: " + np}},
        {"radial paints only", TM({{"paints", TM({{"a", TM({{"kind", Sym("linear")}, {"radius", I(0)}})}, {"b", TM({{"kind", Sym("radial")}, {"radius", I(0)}})}})}, {"ramps", TM({{"r", S()}})}}),
         ctx, {"not-positive @ paints.b.radius: " + np}},
        {"non-numbers pass", TM({{"space", TM({{"width", T("0")}, {"height", node::floating("f64", "0000000000000000")}})}}), ctx, {}},
    });
}

// The expected lists run backwards because pending values are taken from a stack: the last one
// pushed is reported first. Replacing the stack with a queue or with recursion would find the same
// faults but break these orders.
TEST(GraphicProgram, CoordinateGridOrderIsLastInFirstOut) {
    const std::string off = "is not a multiple of :precision.coordinate";
    // Dec takes the exponent first and then the mantissa, so this is 5 * 10^-1, a grid step of
    // 0.5.
    const Value half = TM({{"coordinate", Dec(-1, 5)}});
    // The last two entries are malformed, one being no map and the other having a text holder.
    // They must be skipped without making the whole table unreadable; that happens only when no
    // usable pair is left.
    const Value keys = S({keysRow("space", {"origin"}), keysRow("polygon", {"points"}), keysRow("transform", {"dx"}),
                          keysRow("extent", {"w"}), keysRow("stroke", {"dash"}), keysRow("radial", {"cx"}),
                          T("not a row"), TM({{"holder", T("x")}, {"keys", S({Sym("k")})}})});
    const Value ctx = context(keys);
    // In the points case, point 0 is (0.25, 0.3) and point 1 is (1, 0.75). On a 0.5 grid only the
    // x of point 1 fits, so the findings are 1.y, 0.y, 0.x. In the reverse-order case paint b has
    // bounding-box units, so its cx is exempt while its transform is still checked. Dropped texts
    // and symbols keep their place, so the remaining point is points.2.
    runGraphic({
        {"no precision, empty context", scene({prim("polygon", {{"points", I(1)}})}), onlyOpcodes(), {}},
        {"positive precision, no table", TM({{"precision", half}}), onlyOpcodes(),
         {"coordinate-off-grid @ : the vocabulary's coordinate-keys table cannot be read"}},
        {"table with no usable pair", TM({{"precision", half}}), context(S({TM({{"holder", Sym("space")}, {"keys", S({T("x")})}})})),
         {"coordinate-off-grid @ : the vocabulary's coordinate-keys table cannot be read"}},
        {"points: y before x, later index first",
         scene({prim("polygon", {{"points", S({TM({{"x", Dec(-2, 25)}, {"y", Dec(-1, 3)}}), TM({{"x", I(1)}, {"y", Dec(-2, 75)}})})}})},
               {{"precision", half}}),
         ctx, {"coordinate-off-grid @ scene.0.points.1.y: " + off, "coordinate-off-grid @ scene.0.points.0.y: " + off,
               "coordinate-off-grid @ scene.0.points.0.x: " + off}},
        {"reverse of the pushing order",
         scene({prim("polygon", {{"points", S({Dec(-1, 1)})}, {"transform", TM({{"dx", Dec(-1, 1)}})}, {"extent", TM({{"w", Dec(-1, 1)}})},
                                 {"stroke", TM({{"dash", Dec(-1, 1)}})}})},
               {{"precision", half}, {"space", TM({{"origin", Dec(-1, 1)}})},
                {"paints", TM({{"a", TM({{"kind", Sym("radial")}, {"cx", Dec(-1, 1)}, {"transform", TM({{"dx", Dec(-1, 1)}})}})},
                               {"b", TM({{"kind", Sym("radial")}, {"units", Sym("bounding-box")}, {"cx", Dec(-1, 1)}, {"transform", TM({{"dx", Dec(-1, 1)}})}})}})},
                {"ramps", TM({{"r", S()}})}}),
         ctx,
         {"coordinate-off-grid @ paints.b.transform.dx: " + off, "coordinate-off-grid @ paints.a.transform.dx: " + off,
          "coordinate-off-grid @ paints.a.cx: " + off, "coordinate-off-grid @ scene.0.stroke.dash: " + off,
          "coordinate-off-grid @ scene.0.transform.dx: " + off, "coordinate-off-grid @ scene.0.extent.w: " + off,
          "coordinate-off-grid @ scene.0.points.0: " + off, "coordinate-off-grid @ space.origin: " + off}},
        {"symbols and texts dropped", scene({prim("polygon", {{"points", S({Sym("a"), T("0.1"), TM({{"x", Dec(-1, 1)}})})}})}, {{"precision", half}}),
         ctx, {"coordinate-off-grid @ scene.0.points.2.x: " + off}},
    });
}

// The exact answer: m * 10^e is an integer multiple of pm * 10^pe.
bool gridOracle(const mpz_class& m, long e, const mpz_class& pm, long pe) {
    // Both numbers are held as exact rationals, so no rounding can hide a near miss. The grid
    // mantissa pm must not be zero, because the value is divided by the grid below.
    mpq_class value(m), grid(pm);
    mpz_class p;
    // The GMP power function takes an unsigned exponent, so the power is built from the absolute
    // value and the sign then decides between multiplying and dividing.
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(e)));
    // Each arm is wrapped in mpq_class because gmpxx products and quotients are expression objects
    // of different types, which the conditional operator could not otherwise unite.
    value = e >= 0 ? mpq_class(value * p) : mpq_class(value / p);
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(pe)));
    grid = pe >= 0 ? mpq_class(grid * p) : mpq_class(grid / p);
    mpq_class quotient = value / grid;
    // The denominator test holds only in lowest terms: 1.5 over 0.5 reduces to 3/1 and is on the
    // grid, while 0.25 over 0.5 reduces to 1/2 and is not.
    quotient.canonicalize();
    return quotient.get_den() == 1;
}

// Mantissa first, then exponent, the opposite of the argument order of Dec: X(5, -1) and Dec(-1,
// 5) both stand for 0.5.
Value X(const mpz_class& m, long e) { return L({Value::integer(m), Value::integer(e)}); }

TEST(GraphicGrid, EdgeCasesAndRandomAgainstRationals) {
    const Value half = X(5, -1);
    EXPECT_TRUE(f_gr_on_grid(X(3, 0), half));
    EXPECT_TRUE(f_gr_on_grid(X(15, -1), half));
    // Zero is a multiple of any step, whatever its exponent.
    EXPECT_TRUE(f_gr_on_grid(X(0, -9), half));
    EXPECT_FALSE(f_gr_on_grid(X(25, -2), half));
    EXPECT_FALSE(f_gr_on_grid(X(10, -1), X(2, 0)));
    EXPECT_TRUE(f_gr_on_grid(X(40, -1), X(2, 0)));
    // 10^5 over 0.3 is 10^6 / 3, and no power of ten is divisible by 3, so a larger exponent does
    // not help.
    EXPECT_FALSE(f_gr_on_grid(X(1, 5), X(3, -1)));
    EXPECT_FALSE(f_gr_on_grid(X(1, 400), X(3, 0)));
    EXPECT_TRUE(f_gr_on_grid(X(7, 0), X(1, -3)));
    // A power with a trillion zeros cannot be written out in practice, so the answer has to come
    // from the factors: 8 is 2^3 and divides every power of ten from 10^3 up. The next line does
    // the same with a huge negative exponent.
    EXPECT_TRUE(f_gr_on_grid(X(1, 1000000000000LL), X(8, 0)));
    EXPECT_FALSE(f_gr_on_grid(X(1, -1000000000000LL), X(1, 0)));
    // The fixed seed repeats the same cases on each run, and taking remainders instead of using a
    // standard distribution keeps them equal across library implementations.
    std::mt19937_64 rng(39);
    for (int i = 0; i < 4000; ++i) {
        const mpz_class m = mpz_class(static_cast<long>(rng() % 2000001)) - 1000000;
        // The mantissa starts at 1, so the oracle never divides by zero. About two times in three
        // it is multiplied by 64, or 2^6, so that divisibility often hinges on how many factors of
        // two the exponents supply.
        const mpz_class pm = mpz_class(static_cast<long>(rng() % 999) + 1) * (rng() % 3 == 0 ? 1 : 64);
        const long e = static_cast<long>(rng() % 41) - 20;
        const long pe = static_cast<long>(rng() % 21) - 10;
        EXPECT_EQ(f_gr_on_grid(X(m, e), X(pm, pe)), gridOracle(m, e, pm, pe)) << m << "e" << e << " / " << pm << "e" << pe;
    }
}

// The comparison is strict: 10 * 10^-1 and 1000 * 10^-3 equal one and are not above it, while 101
// * 10^-2 is 1.01 and is. Zero and negative mantissas stay below one even with a positive
// exponent.
TEST(GraphicGrid, AboveOneAgainstRationals) {
    EXPECT_FALSE(f_gr_above_one(X(1, 0)));
    EXPECT_FALSE(f_gr_above_one(X(10, -1)));
    EXPECT_FALSE(f_gr_above_one(X(1000, -3)));
    EXPECT_TRUE(f_gr_above_one(X(101, -2)));
    EXPECT_TRUE(f_gr_above_one(X(2, 0)));
    EXPECT_FALSE(f_gr_above_one(X(0, 5)));
    EXPECT_FALSE(f_gr_above_one(X(-5, 3)));
    EXPECT_FALSE(f_gr_above_one(X(9, -1000000000000LL)));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 4000; ++i) {
        // Mantissas run from -100000 to 100000 and exponents from -8 to 4, which puts values on
        // both sides of one.
        const mpz_class m = mpz_class(static_cast<long>(rng() % 200001)) - 100000;
        const long e = static_cast<long>(rng() % 13) - 8;
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(e)));
        const mpq_class v = e >= 0 ? mpq_class(m * p) : mpq_class(m, p);
        EXPECT_EQ(f_gr_above_one(X(m, e)), v > 1) << m << "e" << e;
    }
}

TEST(GraphicProgram, Paths) {
    const Value ctx = context();
    const Value emptyCtx = TM({});
    const std::string table = kTableMsg;
    // Both members are always present. A null coords is not measured, so the rows that pass N()
    // get no coords-length finding of their own.
    auto path = [](Value ops, Value coords) { return scene({prim("path", {{"ops", ops}, {"coords", coords}})}); };
    // Ops 00 01 02 call for 2 + 2 + 6 = 10 numbers. The exact row's 80 hex digits give 8 digits to
    // each; 72 digits hold only 9 numbers and are reported. With an unknown code the total cannot
    // be known, so the length goes unjudged. One decimal code spoils the whole table, and an empty
    // table counts as unreadable, but the check on the first code needs no table and still runs.
    // The byte ff under tag 72 reads as -1 and is accepted once the table has a row for -1.
    runGraphic({
        {"no table, ops 01 00", path(Typed(64, "0100"), N()), emptyCtx,
         {"opcode-unknown @ : " + table, "coords-length @ : " + table, "path-starts-with-move @ scene.0.ops: does not begin with 0, the move code"}},
        {"exact coords", path(Typed(64, "000102"), Typed(74, std::string(80, '0'))), ctx, {}},
        {"short coords", path(Typed(64, "000102"), Typed(74, std::string(72, '0'))), ctx,
         {"coords-length @ scene.0.coords: does not hold the numbers its :ops call for"}},
        {"unknown code, no length check", path(Typed(64, "000701"), Typed(64, "00")), ctx,
         {"opcode-unknown @ scene.0.ops.1: is not a :code of path-opcodes"}},
        {"empty ops", path(Typed(64, ""), Typed(65, "00000000")), ctx,
         {"path-starts-with-move @ scene.0.ops: does not begin with 0, the move code",
          "coords-length @ scene.0.coords: does not hold the numbers its :ops call for"}},
        {"signed negative", path(Typed(72, "00ff"), N()), ctx, {"opcode-unknown @ scene.0.ops.1: is not a :code of path-opcodes"}},
        {"signed negative with a -1 row", path(Typed(72, "00ff"), Typed(64, "0000")),
         context(S(), opcodeTable({{I(0), I(1)}, {I(-1), I(1)}})), {}},
        {"8-byte too large", path(Typed(67, "00000000000000000001000000000000"), N()), ctx,
         {"opcode-unknown @ scene.0.ops.1: is not a :code of path-opcodes"}},
        {"8-byte within 48 bits", path(Typed(67, "0000000000000000"), Typed(66, "0000000000000000")), ctx, {}},
        {"decimal code row", path(Typed(64, "07"), N()), context(S(), opcodeTable({{I(0), I(2)}, {Dec(0, 1), I(2)}})),
         {"opcode-unknown @ : " + table, "coords-length @ : " + table, "path-starts-with-move @ scene.0.ops: does not begin with 0, the move code"}},
        {"empty table", path(Typed(64, "00"), N()), context(S(), S()), {"opcode-unknown @ : " + table, "coords-length @ : " + table}},
        {"later row wins", path(Typed(64, "00"), Typed(64, "000000")), context(S(), opcodeTable({{I(0), I(2)}, {I(0), I(3)}})), {}},
        {"plain seq ops", path(S({I(1)}), S({I(1)})), ctx, {}},
        {"little-endian and bad lengths", path(Typed(69, "0100"), Typed(65, "000000")), ctx, {}},
        {"annotated ops", path(Ann(Typed(64, "01")), N()), ctx,
         {"path-starts-with-move @ scene.0.ops: does not begin with 0, the move code"}},
        {"inline clip path", scene({prim("group", {{"clip", TM({{"paths", S({T("n"), TM({{"ops", Typed(64, "01")}})})}})}})}), ctx,
         {"clip-names-no-path @ scene.0.clip.paths.0: names a primitive this document does not declare",
          "path-starts-with-move @ scene.0.clip.paths.1.ops: does not begin with 0, the move code"}},
    });
}

// A single hex digit is half a byte, so the node cannot be decoded at all and the program raises
// an argument error instead of returning a finding. This differs from whole bytes that merely do
// not fit the element size, which the path cases let pass silently.
TEST(GraphicProgram, MalformedBytesNodeIsTheRuntimeError) {
    const Value block = scene({prim("path", {{"ops", Typed(64, "0")}})});
    EXPECT_EQ(argumentError([&] { f_pg_graphic(block, context()); }), "invalid hexadecimal bytes");
}

// The stops go into one ramp named r, so the expected paths read ramps.r.N.
Value rampBlock(std::vector<Value> stops) {
    return TM({{"ramps", TM({{"r", S(std::move(stops))}})}});
}
// A stop with a position and nothing else, so neither the colour check nor the opacity check has
// anything to judge in it.
Value stop(Value at) { return TM({{"at", at}}); }

TEST(GraphicProgram, RampsColoursAndOpacity) {
    const Value ctx = context();
    const std::string out = "is outside 0 to 1";
    // Equal neighbours are allowed; only a drop is reported, and always at the later of the two
    // stops.
    const std::string less = "is less than the stop before it";
    // Only plain texts are judged as colours: symbols, references and annotated texts pass.
    // Letters of either case are accepted as digits, and seven characters without a leading # are
    // refused.
    const std::string hex = "is not # followed by six hexadecimal digits";
    // Within a ramp the range findings come before the order findings, and an out-of-range stop
    // still serves as the predecessor: 1.5 then 0.5 gives both. A stop without a position is
    // skipped, so 0.2, none, 0.1 compares 0.1 with 0.2. One stop that is not a map exempts its
    // ramp entirely. Opacities are reported in four passes: primitives with their inline styles,
    // then named styles, then fills and strokes, then ramp stops.
    runGraphic({
        {"equal positions", rampBlock({stop(I(0)), stop(Dec(-1, 5)), stop(Dec(-1, 5)), stop(I(1))}), ctx, {}},
        {"decreasing", rampBlock({stop(Dec(-1, 6)), stop(Dec(-1, 4))}), ctx, {"ramp-not-increasing @ ramps.r.1.at: " + less}},
        {"above then below", rampBlock({stop(Dec(-1, 15)), stop(Dec(-1, 5))}), ctx,
         {"ramp-stop-out-of-range @ ramps.r.0.at: " + out, "ramp-not-increasing @ ramps.r.1.at: " + less}},
        {"negatives", rampBlock({stop(Dec(-1, -1)), stop(Dec(-1, -2))}), ctx,
         {"ramp-stop-out-of-range @ ramps.r.0.at: " + out, "ramp-stop-out-of-range @ ramps.r.1.at: " + out,
          "ramp-not-increasing @ ramps.r.1.at: " + less}},
        {"missing at keeps previous", rampBlock({stop(Dec(-1, 2)), TM({}), stop(Dec(-1, 1))}), ctx, {"ramp-not-increasing @ ramps.r.2.at: " + less}},
        {"forms of one", rampBlock({stop(I(0)), stop(Dec(0, 0)), stop(I(1)), stop(Dec(-1, 10)), stop(Dec(-3, 1000)), stop(Dec(-2, 101)), stop(I(2))}), ctx,
         {"ramp-stop-out-of-range @ ramps.r.5.at: " + out, "ramp-stop-out-of-range @ ramps.r.6.at: " + out}},
        {"a non-map stop passes the ramp over", rampBlock({TM({{"at", I(5)}, {"opacity", I(5)}}), I(1)}), ctx, {}},
        {"each ramp starts afresh", TM({{"ramps", TM({{"a", S({stop(I(1))})}, {"b", S({stop(I(0))})}})}}), ctx, {}},
        {"colours", rampBlock({TM({{"colour", T("#12abEF")}}), TM({{"colour", T("#12345")}}), TM({{"colour", T("1234567")}}),
                               TM({{"colour", T("#12345G")}}), TM({{"colour", Sym("red")}}), TM({{"colour", Ref("c")}}),
                               TM({{"colour", Ann(T("bad"))}})}),
         ctx, {"colour-literal-form @ ramps.r.1.colour: " + hex, "colour-literal-form @ ramps.r.2.colour: " + hex,
               "colour-literal-form @ ramps.r.3.colour: " + hex}},
        {"stop colours before clause paints",
         scene({prim("rect", {{"fill", TM({{"paint", T("#ff000")}})}, {"stroke", TM({{"paint", T("red")}, {"width", I(1)}})}})},
               {{"ramps", TM({{"r", S({TM({{"colour", T("red")}})})}})}}),
         ctx, {"colour-literal-form @ ramps.r.0.colour: " + hex, "colour-literal-form @ scene.0.fill.paint: " + hex,
               "colour-literal-form @ scene.0.stroke.paint: " + hex}},
        {"four opacity passes",
         scene({prim("rect", {{"opacity", I(2)}, {"style", TM({{"opacity", I(-1)}})}, {"fill", TM({{"opacity", Dec(-1, 15)}})}}),
                prim("rect", {{"opacity", Dec(-2, 101)}, {"stroke", TM({{"opacity", T("0.5")}})}})},
               {{"styles", TM({{"s", TM({{"opacity", I(3)}, {"fill", TM({{"opacity", I(4)}})}})}})},
                {"ramps", TM({{"r", S({TM({{"at", I(0)}, {"opacity", I(-2)}})})}})}}),
         ctx,
         {"opacity-out-of-range @ scene.0.opacity: " + out, "opacity-out-of-range @ scene.0.style.opacity: " + out,
          "opacity-out-of-range @ scene.1.opacity: " + out, "opacity-out-of-range @ styles.s.opacity: " + out,
          "opacity-out-of-range @ scene.0.fill.opacity: " + out, "opacity-out-of-range @ styles.s.fill.opacity: " + out,
          "opacity-out-of-range @ ramps.r.0.opacity: " + out}},
        {"clause order: stroke, then inline style fill, then styles",
         scene({prim("rect", {{"style", TM({{"fill", TM({{"paint", T("x")}})}})}, {"stroke", TM({{"paint", T("y")}})}})},
               {{"styles", TM({{"s", TM({{"fill", TM({{"paint", T("z")}})}})}})}}),
         ctx, {"colour-literal-form @ scene.0.stroke.paint: " + hex, "colour-literal-form @ scene.0.style.fill.paint: " + hex,
               "colour-literal-form @ styles.s.fill.paint: " + hex}},
    });
}

TEST(GraphicProgram, DecidedListAndDispatch) {
    // The order here belongs to the program's own list of codes and is not the order in which
    // findings are reported, so the two must be maintained separately.
    const std::vector<std::string> decided = {"coordinate-off-grid", "not-positive", "path-starts-with-move", "opcode-unknown",
                                              "coords-length", "style-and-inline-paint", "paints-without-ramps",
                                              "ramp-not-increasing", "ramp-stop-out-of-range", "colour-literal-form",
                                              "clip-names-no-path", "name-not-unique", "font-without-generic-family",
                                              "opacity-out-of-range"};
    EXPECT_EQ(textsOf(f_pg_graphic_decided()), decided);
    const Value block = scene({prim("rect", {{"width", I(0)}})});
    // The block is annotated here and plain in the direct call, so the equality below also shows
    // that an annotation on the whole block changes nothing. Item 0 of the answer holds the
    // findings and item 1 the decided codes.
    const Value answer = dispatch("@vocab/graphic/v0", Ann(block, {Sym("x")}), context());
    EXPECT_EQ(findingsOf(answer.items().at(0)), findingsOf(f_pg_graphic(block, context())));
    EXPECT_EQ(textsOf(answer.items().at(1)), decided);
    // A context whose members are in another order answers the same.
    const Value reordered = TM({{"tables", TM({{"coordinate-keys", S()}, {"path-opcodes", opcodeTable({{I(0), I(2)}, {I(1), I(2)}, {I(2), I(6)}})}})}});
    // The name is given without the leading @ this time, and both spellings must reach the same
    // program.
    EXPECT_EQ(findingsOf(dispatch("vocab/graphic/v0", block, reordered).items().at(0)), findingsOf(answer.items().at(0)));
}

}  // namespace
}  // namespace programs::testing
