/*
 * Pins the findings the animation program gives for a take, and the tick counting beneath them.
 * Small builders assemble a take block and a context as node values; runTakes hands both to
 * f_pg_animation and compares the complete list, so wording, paths and order matter as much as
 * presence. The tick tests call ticks::countTicks directly and hold it against an exact rational
 * evaluation, or against literals where that evaluation would grow too large. The last test checks
 * that dispatch answers as the direct call does.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "../../src/graphics/ticks.hpp"
#include "programs/graphics/animation.hpp"
#include "support/dispatch.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::graphics;
using Findings = std::vector<std::string>;

// Expected both when the graphic has no precision member and when its coordinate is 0. Cases about
// other faults need a positive precision in their context, or this finding would join their lists.
const std::string kNoPrecision =
    "sample-off-grid @ binds.document: the bound graphic declares no positive :precision.coordinate, so no translation can be checked against its grid";

Value prim(std::string_view name, std::string_view role, std::vector<std::pair<std::string, Value>> more = {}) {
    // Both inserts go to the front, so role is put in first and name second to end up as name,
    // role, then the extra members.
    more.insert(more.begin(), {"role", Sym(role)});
    more.insert(more.begin(), {"name", T(name)});
    return TM(more);
}
// A context whose document holds one graphic declaring "pic".
Value context(std::vector<Value> scene = {}, Value precision = TM({{"coordinate", Dec(-1, 5)}}),
              Value properties = S()) {
    // The scene holds just what the case passes in, so a name used by a channel, probe or check
    // counts as declared only if a primitive here carries it.
    std::vector<std::pair<std::string, Value>> graphic = {{"conforms", Ref("vocab/graphic/v0")}, {"scene", S(std::move(scene))}};
    // The value from noPrecision works as a marker: the member is left out altogether, which is a
    // different input from a coordinate of 0. The default Dec(-1, 5) is 5 times 10^-1, a grid of
    // 0.5.
    if (node::kindOf(precision) != "absent") graphic.push_back({"precision", precision});
    // The Ident mark declares the identifier that the Ref("pic") written by take has to find.
    return TM({{"document", TM({{"g", Ann(TM(graphic), {Ident("pic")})}})},
               {"tables", TM({{"drivable-properties", properties}})}});
}
Value noPrecision() { return L({Txt("absent")}); }
// The marks can be replaced to test the unit: another unit, a symbol in place of the text, or
// several marks at once.
Value hz(Value rate, std::vector<Value> marks = {T("Hz")}) { return Ann(rate, std::move(marks)); }
Value take(std::vector<std::pair<std::string, Value>> members, bool bound = true) {
    // With bound false the caller writes its own binds or leaves it out, which is how the unbound
    // cases are made. Passing binds while bound stays true would put the key in the list twice.
    if (bound) members.insert(members.begin(), {"binds", TM({{"document", Ref("pic")}})});
    return TM(members);
}
// The values argument may be any node, so a case can give a plain sequence, a typed array, or N()
// when only the pair of drives and property matters.
Value channel(Value drives, Value property, Value values) {
    return TM({{"drives", drives}, {"property", property}, {"values", values}});
}
Value propertyRow(std::string_view p, long long n) { return TM({{"property", Sym(p)}, {"samples-per-tick", I(n)}}); }

// The expected list is complete and in reporting order, so an empty one asserts that the program
// stays silent.
struct TakeCase {
    std::string label;
    Value block;
    Value context;
    Findings expected;
};
// A mismatch does not stop the loop; the label tells which row of the table failed.
void runTakes(const std::vector<TakeCase>& cases) {
    for (const TakeCase& c : cases) EXPECT_EQ(findingsOf(f_pg_animation(c.block, c.context)), c.expected) << c.label;
}

TEST(AnimationProgram, EmptyTakeAndOneFaultPerCheckInOrder) {
    runTakes({
        {"empty take", TM({}), TM({}),
         {"binds-graphic-absent @ binds.document: the take carries no :binds, so it names no graphic"}},
        {"bound take, graphic without precision", take({}), context({}, noPrecision()), {kNoPrecision}},
    });
    // The grid step is 2 and "r" is a rect with a single u16 coordinate, so one primitive can fail
    // the path check, the shape check and the translation check.
    const Value ctx = context({prim("r", "rect", {{"coords", Typed(65, "0000")}})}, TM({{"coordinate", I(2)}}),
                              S({propertyRow("opacity", 1)}));
    // The rate in kHz leaves the take without a grid, which silences the counting checks. At 1 Hz
    // this interval would have 2 ticks and each opacity channel would need 2 values, yet the
    // single values here bring no values-count finding.
    const Value block = take({
        {"interval", S({I(0), I(1)})},
        {"rate", hz(I(1), {T("kHz")})},
        {"channels", S({
            channel(T("r"), Sym("opacity"), S({I(2)})),
            channel(T("r"), Sym("opacity"), S({I(0)})),
            channel(T("u"), Sym("visible"), Typed(64, "02")),
            channel(T("r"), Sym("geometry"), S({Typed(65, "00000000")})),
            channel(T("r"), Sym("transform"), S({I(1), I(0), I(0), I(1), I(3), I(0)})),
        })},
        {"probes", S({T("r")})},
        {"checks", S({TM({{"at", I(0)}, {"of", T("nobody")}})})},
    });
    // Findings are grouped by check and not by channel: the duplicate at channels.1 comes before
    // the opacity fault at channels.0. The translation 3 at index 4 fails because it is no
    // multiple of 2.
    runTakes({{"one fault per check (no grid: rate not in Hz)", block, ctx,
               {"rate-not-hertz @ rate: is not in Hz, the unit the grid arithmetic is stated in",
                "channel-duplicate @ channels.1: drives a property another channel already drives",
                "opacity-out-of-range @ channels.0.values.0: is outside 0 to 1",
                "visible-not-binary @ channels.2.values.0: is not 0 or 1",
                "probe-already-driven @ probes.0: is already driven, and a driven primitive is always probed",
                "name-undeclared @ channels.2.drives: is not a :name the bound graphic declares",
                "name-undeclared @ checks.0.of: is not a :name the bound graphic declares",
                "geometry-not-a-path @ channels.3.drives: names a primitive that is not a :path",
                "geometry-sample-shape @ channels.3.values.0: differs in type or length from the :coords of the path it drives",
                "sample-off-grid @ channels.4.values.4: is not an integer multiple of the bound graphic's :precision.coordinate"}}});
    // A reversed interval and a zero rate are both reported, and neither hides the other. The
    // check at 5 stays silent because there is no grid to compare it with.
    const Value gridded = take({
        {"binds", TM({{"document", Ref("pic")}})},
        {"interval", S({I(2), I(1)})},
        {"rate", hz(I(0))},
        {"checks", S({TM({{"at", I(5)}})})},
    }, false);
    runTakes({{"reversed interval and zero rate", gridded, ctx,
               {"interval-reversed @ interval: ends before it begins", "rate-not-positive @ rate: is zero or negative"}}});
    // One second at 30 Hz gives ticks 0 to 30, 31 in all. The channel holds 1 value where 31 are
    // needed, and a check at 31 is one past the last tick, so both grid checks fire and their
    // order is fixed.
    const Value counted = take({
        {"interval", S({I(0), I(1)})},
        {"rate", hz(I(30))},
        {"channels", S({channel(T("r"), Sym("opacity"), S({I(0)}))})},
        {"checks", S({TM({{"at", I(31)}, {"of", T("r")}})})},
    });
    runTakes({{"values-count before check-at", counted, ctx,
               {"values-count @ channels.0.values: does not hold the grid's ticks times the samples each tick takes",
                "check-at-outside-grid @ checks.0.at: is beyond the last tick of the grid"}}});
}

TEST(AnimationProgram, ChannelRowsAndNames) {
    // Only "a" and "b" are declared and the property table is empty, so the N() values draw no
    // count finding.
    const Value ctx = context({prim("a", "path"), prim("b", "rect")});
    const std::string undeclared = "is not a :name the bound graphic declares";
    // A repeated pair is reported at each later row, never at the first. Members that cannot be
    // read still compare equal to each other: the empty map at row 0 and the row with an annotated
    // name and a text property form the same pair, and the probe 5 matches a channel without
    // drives. The name check, by contrast, passes over unreadable names. Entries that are not maps
    // are skipped but keep their index, hence channels.2 and checks.1. Without a bound graphic the
    // name checks fall away while the duplicate check remains.
    runTakes({
        {"duplicates", take({{"channels", S({channel(T("a"), Sym("opacity"), N()), channel(T("a"), Sym("visible"), N()),
                                             channel(T("a"), Sym("opacity"), N()), channel(T("a"), Sym("opacity"), N())})}}),
         ctx, {"channel-duplicate @ channels.2: drives a property another channel already drives",
               "channel-duplicate @ channels.3: drives a property another channel already drives"}},
        {"unreadable drives and property are a pair", take({{"channels", S({TM({}), T("x"), channel(Ann(T("a")), T("opacity"), N())})}}),
         ctx, {"channel-duplicate @ channels.2: drives a property another channel already drives"}},
        {"probes", take({{"channels", S({channel(T("a"), Sym("opacity"), N())})}, {"probes", S({T("a"), T("b")})}}), ctx,
         {"probe-already-driven @ probes.0: is already driven, and a driven primitive is always probed"}},
        {"non-text probe meets an unreadable drives", take({{"channels", S({TM({})})}, {"probes", S({I(5)})}}), ctx,
         {"probe-already-driven @ probes.0: is already driven, and a driven primitive is always probed"}},
        {"non-text probe alone", take({{"probes", S({I(5), Ann(T("c"))})}}), ctx, {}},
        {"three name passes", take({{"channels", S({channel(T("c"), Sym("x"), N())})}, {"probes", S({T("d")})},
                                    {"checks", S({I(0), TM({{"of", T("e")}}), TM({{"of", Ann(T("f"))}})})}}),
         ctx, {"name-undeclared @ channels.0.drives: " + undeclared, "name-undeclared @ probes.0: " + undeclared,
               "name-undeclared @ checks.1.of: " + undeclared}},
        {"unbound: no name checks", take({{"binds", T("x")}, {"channels", S({channel(T("c"), Sym("o"), N()), channel(T("c"), Sym("o"), N())})}}, false),
         ctx, {"binds-graphic-absent @ binds.document: the take carries no :binds, so it names no graphic",
               "channel-duplicate @ channels.1: drives a property another channel already drives"}},
    });
}

TEST(AnimationProgram, SampleValues) {
    // "p" has two u16 coordinates, "r" is no path, and "q" is a path whose coords are a plain
    // sequence, which leaves nothing typed to compare a geometry sample with. The grid step is the
    // default 0.5.
    const Value ctx = context({prim("p", "path", {{"coords", Typed(65, "00010002")}}), prim("r", "rect", {{"coords", Typed(65, "0001")}}),
                               prim("q", "path", {{"coords", S({I(1)})}})});
    const std::string out = "is outside 0 to 1";
    // This check reads typed arrays only and stops at the first bad element: the bytes 0, 1, 2, 1,
    // 3 give a finding at index 2 and none at 4. Elements are read at their full width, so the u16
    // value 0100 is 256 and not the harmless pair 1 and 0.
    const std::string notBinary = "is not 0 or 1";
    // At most one such finding comes from a channel, at the first sample that differs. The element
    // type counts as well as the bytes: the same 00010002 as s16 does not match u16 coords.
    const std::string shape = "differs in type or length from the :coords of the path it drives";
    // Opacity reports each bad number, here 1.01 at index 4 and -0.1 at index 5, and skips the
    // text after them. A transform sample is six numbers, of which the last two are translations:
    // on the 0.5 grid 2.5 passes and 3.25 fails, while 0.01 at index 6 opens the second sample and
    // is not a translation. Divisibility has to be exact, since 10^40 leaves remainder 1 when
    // divided by 3.
    runTakes({
        {"opacity values", take({{"channels", S({channel(T("p"), Sym("opacity"), S({I(0), Dec(-1, 5), I(1), Dec(-1, 10), Dec(-2, 101), Dec(-1, -1), T("2")}))})}}),
         ctx, {"opacity-out-of-range @ channels.0.values.4: " + out, "opacity-out-of-range @ channels.0.values.5: " + out}},
        {"opacity typed array passes", take({{"channels", S({channel(T("p"), Sym("opacity"), Typed(64, "05"))})}}), ctx, {}},
        {"opacity property as text is not seen", take({{"channels", S({channel(T("p"), T("opacity"), S({I(5)}))})}}), ctx, {}},
        {"visible u8", take({{"channels", S({channel(T("p"), Sym("visible"), Typed(64, "0001020103"))})}}), ctx,
         {"visible-not-binary @ channels.0.values.2: " + notBinary}},
        {"visible u16 256", take({{"channels", S({channel(T("p"), Sym("visible"), Typed(65, "0100"))})}}), ctx,
         {"visible-not-binary @ channels.0.values.0: " + notBinary}},
        {"visible u16 1 and s16 -1", take({{"channels", S({channel(T("p"), Sym("visible"), Typed(65, "0001")), channel(T("q"), Sym("visible"), Typed(73, "ffff"))})}}), ctx,
         {"visible-not-binary @ channels.1.values.0: " + notBinary}},
        {"visible seq passes", take({{"channels", S({channel(T("p"), Sym("visible"), S({I(0), I(5)}))})}}), ctx, {}},
        {"geometry on a rect still compares", take({{"channels", S({channel(T("r"), Sym("geometry"), S({Typed(65, "0001"), Typed(65, "00010002")}))})}}), ctx,
         {"geometry-not-a-path @ channels.0.drives: names a primitive that is not a :path", "geometry-sample-shape @ channels.0.values.1: " + shape}},
        {"geometry plain coords", take({{"channels", S({channel(T("q"), Sym("geometry"), S({Typed(64, "00")}))})}}), ctx, {}},
        {"geometry skips unreadable, one finding", take({{"channels", S({channel(T("p"), Sym("geometry"), S({Typed(81, "00000000"), Typed(65, "0001"), Typed(64, "00")}))})}}), ctx,
         {"geometry-sample-shape @ channels.0.values.1: " + shape}},
        {"geometry same tag other type", take({{"channels", S({channel(T("p"), Sym("geometry"), S({Typed(73, "00010002")}))})}}), ctx,
         {"geometry-sample-shape @ channels.0.values.0: " + shape}},
        {"geometry of an undeclared name", take({{"channels", S({channel(T("z"), Sym("geometry"), S({Typed(64, "00")}))})}}), ctx,
         {"name-undeclared @ channels.0.drives: is not a :name the bound graphic declares"}},
        {"translations on a half grid", take({{"channels", S({channel(T("p"), Sym("transform"), S({I(1), I(0), I(0), I(1), Dec(-1, 25), Dec(-2, 325), Dec(-2, 1), I(0), I(0), I(0), T("x"), Dec(-2, 1)}))})}}), ctx,
         {"sample-off-grid @ channels.0.values.5: is not an integer multiple of the bound graphic's :precision.coordinate",
          "sample-off-grid @ channels.0.values.11: is not an integer multiple of the bound graphic's :precision.coordinate"}},
        {"grid 0.001, translation 7", take({{"channels", S({channel(T("p"), Sym("transform"), S({I(0), I(0), I(0), I(0), I(7), I(0)}))})}}),
         context({prim("p", "path")}, TM({{"coordinate", Dec(-3, 1)}})), {}},
        {"grid 3, translation 10^40", take({{"channels", S({channel(T("p"), Sym("transform"), S({I(0), I(0), I(0), I(0), Dec(40, 1), I(0)}))})}}),
         context({prim("p", "path")}, TM({{"coordinate", I(3)}})),
         {"sample-off-grid @ channels.0.values.4: is not an integer multiple of the bound graphic's :precision.coordinate"}},
        {"zero precision", take({}), context({}, TM({{"coordinate", I(0)}})), {kNoPrecision}},
    });
}

TEST(AnimationProgram, TimingGrid) {
    // The table mixes in an entry that is not a map, which must be passed over, and two opacity
    // rows, of which the later one, with 2 samples per tick, has to win.
    const Value ctx = context({prim("p", "path")}, TM({{"coordinate", I(1)}}),
                              S({propertyRow("transform", 6), T("not a row"), propertyRow("opacity", 1), propertyRow("opacity", 2),
                                 TM({{"property", Ann(Sym("visible"))}, {"samples-per-tick", I(1)}}), propertyRow("visible", 1)}));
    auto timed = [](Value interval, Value rate, std::vector<Value> channels = {}, std::vector<Value> checks = {}) {
        // The take is bound and the grid step is 1, so the cases differ just in interval, rate,
        // channels and checks.
        return take({{"interval", interval}, {"rate", rate}, {"channels", S(channels)}, {"checks", S(checks)}});
    };
    auto checkAt = [](Value at) { return TM({{"at", at}}); };
    // Zeros are in range for opacity and lie on the grid as translations, so the length of the
    // sequence is the only thing that can fail.
    auto many = [](std::size_t n) { return S(std::vector<Value>(n, I(0))); };
    const std::string beyond = "check-at-outside-grid @ checks.0.at: is beyond the last tick of the grid";
    const std::string count = "values-count @ channels.0.values: does not hold the grid's ticks times the samples each tick takes";
    // A grid needs an interval of exactly two readable bounds and a rate whose one readable mark
    // is Hz, as text or symbol. An integer mark is not counted, but a second text mark removes the
    // grid without a finding. A check at 2^63 - 1 is compared and reported, while 2^63 is left
    // alone. Transform needs 31 times 6, or 186 values; the 124 hex digits are 62 bytes, or 31 u16
    // values. A huge count silences the check on at, but still fails an empty values list unless
    // the row asks for 0 samples per tick.
    runTakes({
        {"31 ticks: at 30", timed(S({I(0), I(1)}), hz(I(30)), {}, {checkAt(I(30))}), ctx, {}},
        {"31 ticks: at 31", timed(S({I(0), I(1)}), hz(I(30)), {}, {checkAt(I(31))}), ctx, {beyond}},
        {"31 ticks: at 2^63", timed(S({I(0), I(1)}), hz(I(30)), {}, {checkAt(I("9223372036854775808"))}), ctx, {}},
        {"31 ticks: at 2^63 - 1", timed(S({I(0), I(1)}), hz(I(30)), {}, {checkAt(I("9223372036854775807"))}), ctx, {beyond}},
        {"31 ticks: at -1 and a text", timed(S({I(0), I(1)}), hz(I(30)), {}, {checkAt(I(-1)), checkAt(T("40"))}), ctx, {}},
        {"symbol Hz", timed(S({I(0), I(1)}), hz(I(30), {Sym("Hz")}), {}, {checkAt(I(31))}), ctx, {beyond}},
        {"rate unannotated", timed(S({I(0), I(1)}), I(30), {}, {checkAt(I(99))}), ctx, {}},
        {"two marks", timed(S({I(0), I(1)}), hz(I(30), {T("Hz"), T("x")}), {}, {checkAt(I(99))}), ctx, {}},
        {"unreadable mark does not count", timed(S({I(0), I(1)}), hz(I(30), {T("Hz"), I(2)}), {}, {checkAt(I(31))}), ctx, {beyond}},
        {"-5 in another unit", timed(S({I(0), I(1)}), hz(I(-5), {T("s")})), ctx,
         {"rate-not-hertz @ rate: is not in Hz, the unit the grid arithmetic is stated in", "rate-not-positive @ rate: is zero or negative"}},
        {"interval [1, 1]", timed(S({I(1), I(1)}), hz(I(30)), {}, {checkAt(I(1))}), ctx, {beyond}},
        {"interval with three items", timed(S({I(0), I(1), I(2)}), hz(I(30)), {}, {checkAt(I(99))}), ctx, {}},
        {"interval with a float", timed(S({I(0), node::floating("f64", "3ff0000000000000")}), hz(I(30)), {}, {checkAt(I(99))}), ctx, {}},
        {"transform needs 186", timed(S({I(0), I(1)}), hz(I(30)), {channel(T("p"), Sym("transform"), many(185))}), ctx, {count}},
        {"transform with 186", timed(S({I(0), I(1)}), hz(I(30)), {channel(T("p"), Sym("transform"), many(186))}), ctx, {}},
        {"later row wins", timed(S({I(0), I(1)}), hz(I(30)), {channel(T("p"), Sym("opacity"), many(31))}), ctx, {count}},
        {"typed values", timed(S({I(0), I(1)}), hz(I(30)), {channel(T("p"), Sym("visible"), Typed(65, std::string(124, '0')))}), ctx, {}},
        {"unlisted property", timed(S({I(0), I(1)}), hz(I(30)), {channel(T("p"), Sym("colour"), many(1))}), ctx, {}},
        {"huge count, rate 0 row: zero values", timed(S({I(0), Dec(1000000000000LL, 1)}), hz(I(1)), {channel(T("p"), Sym("x"), S())}),
         context({prim("p", "path")}, TM({{"coordinate", I(1)}}), S({propertyRow("x", 0)})), {}},
        {"huge count: check-at silent, values-count reported", timed(S({I(0), Dec(1000000000000LL, 1)}), hz(I(1)), {channel(T("p"), Sym("x"), S())}, {checkAt(I("9223372036854775807"))}),
         context({prim("p", "path")}, TM({{"coordinate", I(1)}}), S({propertyRow("x", 1)})), {count}},
    });
}

// The reference result, floor((end - start) * rate) + 1, in exact rationals. It writes out the
// powers of ten in full, so it is practical only for modest exponents.
mpz_class directTicks(const mpz_class& ms, long es, const mpz_class& me, long ee, const mpz_class& mr, long er) {
    auto q = [](const mpz_class& m, long e) {
        mpz_class p;
        mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(e)));
        return e >= 0 ? mpq_class(m * p) : mpq_class(m, p);
    };
    mpq_class product = (q(me, ee) - q(ms, es)) * q(mr, er);
    product.canonicalize();
    mpz_class floor;
    // Rounding must go toward minus infinity. For a slightly reversed interval with product -0.5
    // this gives -1 and a count of 0, where truncation would give 0 and a count of 1, as if one
    // tick existed.
    mpz_fdiv_q(floor.get_mpz_t(), product.get_num_mpz_t(), product.get_den_mpz_t());
    return floor + 1;
}

// The mantissa comes first here, while Dec takes the exponent first: X(15, -1) and Dec(-1, 15)
// both mean 1.5.
Value X(const mpz_class& m, long e) { return L({Value::integer(m), Value::integer(e)}); }

TEST(AnimationTicks, ExactAgainstDirectEvaluation) {
    struct Fixed {
        long ms, es, me, ee, mr, er, ticks;
    };
    // The fixed rows are worked by hand: 1.5 s at 24 Hz is 36 steps and so 37 ticks, 0.01 s at 24
    // Hz is 0.24 of a step and still 1 tick, and an interval of no length has 1 tick.
    for (const Fixed& f : std::vector<Fixed>{{0, 0, 1, 0, 30, 0, 31}, {0, 0, 15, -1, 24, 0, 37}, {0, 0, 1, -2, 24, 0, 1}, {1, 0, 1, 0, 30, 0, 1}}) {
        const auto t = ticks::countTicks(X(f.ms, f.es), X(f.me, f.ee), X(f.mr, f.er));
        EXPECT_TRUE(t.grid && !t.huge);
        EXPECT_EQ(t.count, mpz_class(f.ticks));
    }
    // The constant seed makes each run draw the same 5000 inputs, so a failure can be repeated.
    std::mt19937_64 rng(2208);
    for (int i = 0; i < 5000; ++i) {
        // Bounds get exponents from -64 to 64 and mantissas from -10000 to 10000, so the two ends
        // often differ widely in scale. The rate is 1 to 999 times a power from -30 to 10 and is
        // therefore always positive.
        const long es = static_cast<long>(rng() % 129) - 64, ee = static_cast<long>(rng() % 129) - 64;
        const long er = static_cast<long>(rng() % 41) - 30;
        const mpz_class ms = mpz_class(static_cast<long>(rng() % 20001)) - 10000;
        const mpz_class me = mpz_class(static_cast<long>(rng() % 20001)) - 10000;
        const mpz_class mr = mpz_class(static_cast<long>(rng() % 999) + 1);
        mpq_class s(ms), e(me);
        // Only ordered intervals have a grid.
        const mpz_class direct = directTicks(ms, es, me, ee, mr, er);
        // A count below 1 means the product was negative, that is, the end lies before the start.
        if (direct < 1) continue;
        const auto t = ticks::countTicks(X(ms, es), X(me, ee), X(mr, er));
        // The count means nothing without a grid, so this assertion ends the test instead of going
        // on to compare it.
        ASSERT_TRUE(t.grid);
        // Every count below 10^20 (all that fit 64 bits) is exact; a larger one may be kept as huge.
        if (t.huge) {
            EXPECT_GE(direct, mpz_class("100000000000000000000")) << ms << "e" << es << " .. " << me << "e" << ee << " @ " << mr << "e" << er;
        } else {
            EXPECT_EQ(t.count, direct) << ms << "e" << es << " .. " << me << "e" << ee << " @ " << mr << "e" << er;
        }
    }
}

TEST(AnimationTicks, ExtremeExponentsStayBoundedAndExact) {
    // Written out, 10 to this power would take hundreds of gigabytes, so directTicks cannot serve
    // as the reference and the results are given as literals. It also does not fit a 32-bit long.
    const long T12 = 1000000000000L;
    struct Extreme {
        std::string label;
        Value start, end, rate;
        bool huge;
        // A 0 means that the loop leaves the count unchecked; it cannot be a real result, because
        // an ordered interval has at least one tick.
        long ticks;
    };
    // A tiny offset decides the floor: starting just above 0 makes the product slightly less than
    // 30 and gives 30 ticks, starting just below 0 gives 31. Far bounds must be subtracted
    // exactly, since 8 minus 7 at the same power, times the tiny rate, is 1 and gives 2 ticks. The
    // limit for huge lies at 10^20: an end of 10^20 - 2 gives 10^20 - 1 ticks and is still exact.
    for (const Extreme& c : std::vector<Extreme>{
             {"tiny start, end 1, rate 30", X(1, -T12), X(1, 0), X(30, 0), false, 30},
             {"start 0, end 1 + tiny", X(0, 0), X(1, 0), X(30, 0), false, 31},
             {"tiny negative start", X(-1, -T12), X(1, 0), X(30, 0), false, 31},
             {"end 10^(10^12)", X(0, 0), X(1, T12), X(1, 0), true, 0},
             {"end tiny", X(0, 0), X(1, -T12), X(1, 0), false, 1},
             {"rate tiny", X(0, 0), X(1, 5), X(1, -T12), false, 1},
             {"both far apart, huge", X(1, -T12), X(1, T12), X(1, 0), true, 0},
             {"equal far bounds", X(7, T12), X(7, T12), X(1, 0), false, 1},
             {"close far bounds", X(7, T12), X(8, T12), X(1, -T12), false, 2},
             {"close far bounds, huge", X(7, T12), X(8, T12), X(1, 0), true, 0},
             {"just below 10^20", X(0, 0), X(mpz_class("99999999999999999998"), 0), X(1, 0), false, 0},
             {"at 10^20", X(0, 0), X(1, 20), X(1, 0), true, 0},
             {"2^64 - 2 ticks - 1", X(0, 0), X(mpz_class("18446744073709551614"), 0), X(1, 0), false, 0},
         }) {
        const auto t = ticks::countTicks(c.start, c.end, c.rate);
        EXPECT_TRUE(t.grid) << c.label;
        EXPECT_EQ(t.huge, c.huge) << c.label;
        if (!c.huge && c.ticks) {
            EXPECT_EQ(t.count, mpz_class(c.ticks)) << c.label;
        }
    }
    // These two counts exceed a signed 64-bit long, so they are compared as big integers. The
    // second is 2^64 - 1, the largest unsigned 64-bit value.
    EXPECT_EQ(ticks::countTicks(X(0, 0), X(mpz_class("99999999999999999998"), 0), X(1, 0)).count, mpz_class("99999999999999999999"));
    EXPECT_EQ(ticks::countTicks(X(0, 0), X(mpz_class("18446744073709551614"), 0), X(1, 0)).count, mpz_class("18446744073709551615"));
}

TEST(AnimationProgram, DecidedListAndDispatch) {
    // The order of this list is its own and not the order of reporting: name-undeclared stands
    // before channel-duplicate here, but is reported after it.
    const std::vector<std::string> decided = {"binds-graphic-absent", "interval-reversed", "rate-not-hertz", "rate-not-positive",
                                              "name-undeclared", "channel-duplicate", "values-count", "geometry-not-a-path",
                                              "geometry-sample-shape", "opacity-out-of-range", "visible-not-binary",
                                              "sample-off-grid", "check-at-outside-grid", "probe-already-driven"};
    EXPECT_EQ(textsOf(f_pg_animation_decided()), decided);
    // The undeclared name and the opacity of 3 make sure that the lists compared below are not
    // both empty.
    const Value block = take({{"channels", S({channel(T("zz"), Sym("opacity"), S({I(3)}))})}});
    const Value ctx = context({});
    // The answer holds the findings at item 0 and the decided list at item 1. The name is accepted
    // with or without the leading @, and the decided list comes back even for an empty block and
    // context.
    const Value answer = dispatch("@vocab/animation/v0", block, ctx);
    EXPECT_EQ(findingsOf(answer.items().at(0)), findingsOf(f_pg_animation(block, ctx)));
    EXPECT_EQ(textsOf(answer.items().at(1)), decided);
    EXPECT_EQ(textsOf(dispatch("vocab/animation/v0", TM({}), TM({})).items().at(1)), decided);
}

}  // namespace
}  // namespace programs::testing
