/*
 * Checks how a scene of nested maps becomes either a list of drawing entries or a transcript of
 * short texts, along with the exact decimal arithmetic beneath both. Small builders assemble
 * scenes from nodes, the scene goes through one request function, and the answer is compared as
 * compact text, so member order and number spelling count too. Input the drawing cannot settle is
 * expected as a fact under "undecided", holding a path into the answer, while malformed requests,
 * numbers out of range and groups nested too deep are expected as argument errors. A closing
 * randomised test ties the two forms together by recomputing the transcript of lines from their
 * drawn entries.
 */
#include <gtest/gtest.h>

#include <random>

#include "graphic_test_support.hpp"
#include "programs/render/graphic_draw.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::render::graphic_draw;

// A request is a list of op and scene. A third item, the context, may follow; the tests that need
// one build the list themselves.
Value request(std::string_view op, Value scene) { return L({Txt(op), std::move(scene)}); }
Value draw(Value scene) { return f_graphic_draw(request("draw", std::move(scene))); }
Value transcript(Value scene) { return f_graphic_draw(request("transcript", std::move(scene))); }
// The elements go under "scene" at the front of the map, and `more` adds its siblings, such as
// styles, paints, ramps or precision. `more` is taken by value because it is modified and then
// moved from.
Value sceneOf(std::vector<Value> elements, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {"scene", S(std::move(elements))});
    return TM(std::move(more));
}
// Members are in the order the drawn matrix lists them. A point maps to x' = a*x + c*y + e and y'
// = b*x + d*y + f, so xform(1, 0, 0, 1, 5, 0) moves it 5 along x.
Value xform(long a, long b, long c, long d, long e, long f) {
    return TM({{"a", I(a)}, {"b", I(b)}, {"c", I(c)}, {"d", I(d)}, {"e", I(e)}, {"f", I(f)}});
}
// A rectangle; a member in `more` replaces the default of that name.
Value rect(long x, long y, long w, long h, std::vector<std::pair<std::string, Value>> more = {}) {
    std::vector<std::pair<std::string, Value>> members;
    for (auto& [k, v] : std::vector<std::pair<std::string, Value>>{
             {"role", Sym("rect")}, {"x", I(x)}, {"y", I(y)}, {"width", I(w)}, {"height", I(h)}}) {
        bool replaced = false;
        for (auto& [mk, mv] : more) replaced = replaced || mk == k;
        // A replaced default is left out instead of being overwritten, so the map does not get the
        // same key twice. The replacement lands after the remaining defaults, which means a test
        // must not depend on the member order of the input.
        if (!replaced) members.push_back({k, v});
    }
    members.insert(members.end(), more.begin(), more.end());
    return TM(std::move(members));
}
Value group(std::vector<Value> children, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {{"role", Sym("group")}, {"children", S(std::move(children))}});
    return TM(std::move(more));
}
Value path(Value ops, Value coords, std::vector<std::pair<std::string, Value>> more = {}) {
    more.insert(more.begin(), {{"role", Sym("path")}, {"ops", std::move(ops)}, {"coords", std::move(coords)}});
    return TM(std::move(more));
}
// The mantissa comes first here, so D(15, -1) is 1.5. The node builder Dec takes the exponent
// first: Dec(-1, 5) is 0.5. Swapping the two styles compiles without complaint and gives another
// number.
Decimal D(long m, long e) { return {m, e}; }

std::string entries(const Value& answer) { return brief(at(answer, "entries")); }
std::string facts(const Value& answer) { return brief(at(answer, "undecided")); }
// Reads the geometry of entry i in a transcript. Entries are counted across the flattened list, so
// an element inside a group is not at index 0: the group's own entry comes before it.
std::string geomOf(const Value& answer, std::size_t i) { return brief(at(at(at(answer, "entries"), i), "geom")); }

TEST(GraphicDecimals, MicroUnitsRoundHalfToEven) {
    // With exponent -7 the last digit is a tenth of a micro-unit, so a trailing 5 is an exact tie.
    // 15 is 1.5 and goes up to 2, 25 is 2.5 and goes down to 2, and -12345675 is -1234567.5 and
    // goes to the even -1234568. The 1e-40 row checks that a value far below one micro-unit gives
    // a plain 0.
    const std::vector<std::pair<Decimal, std::string>> table = {
        {D(5, -7), "0"},        {D(15, -7), "2"},         {D(25, -7), "2"},     {D(35, -7), "4"},
        {D(-25, -7), "-2"},     {D(-12345675, -7), "-1234568"}, {D(3, 0), "3000000"}, {D(1, -40), "0"},
        {D(20000005, -7), "2000000"}, {D(20000015, -7), "2000002"},
    };
    for (const auto& [d, micro] : table) EXPECT_EQ(f_gd_round6(d).get_str(), micro) << d.m.get_str() << "e" << d.e;
}

TEST(GraphicDecimals, SixPlaceTexts) {
    // The input counts millionths: 1500000 is written 1.5 and 3000000 is written 3, with no
    // trailing zeros and no bare point. The values of one millionth need all six places, including
    // the leading zeros.
    const std::vector<std::pair<long, std::string>> table = {
        {1500000, "1.5"}, {1, "0.000001"}, {-2500000, "-2.5"}, {3000000, "3"}, {0, "0"}, {-1, "-0.000001"}, {1000000, "1"}};
    for (const auto& [micro, text] : table) EXPECT_EQ(f_gd_six(micro), text);
}

TEST(GraphicDecimals, AdditionAlignsOnTheSmallerExponent) {
    // Both operand orders are tried so that either side may be the one rescaled. 1 becomes 10e-1,
    // and adding 5e-1 gives 15e-1.
    for (const auto& [a, b] : {std::pair{D(1, 0), D(5, -1)}, std::pair{D(5, -1), D(1, 0)}}) {
        const Decimal sum = f_gd_add(a, b);
        EXPECT_EQ(sum.m, 15);
        EXPECT_EQ(sum.e, -1);
    }
}

TEST(GraphicDecimals, NumberNodesDropTrailingZeros) {
    // Each value should have one spelling. -300e-2 reduces to the integer -3, 250e-2 stops at
    // 25e-1 because a fraction remains, 12e2 is written out as 1200, and zero loses its exponent.
    const std::vector<std::pair<Decimal, std::string>> table = {
        {D(0, 7), "0"}, {D(-300, -2), "-3"}, {D(-25, -2), "-25e-2"}, {D(250, -2), "25e-1"}, {D(12, 2), "1200"}};
    for (const auto& [d, text] : table) EXPECT_EQ(brief(f_gd_node(d)), text);
}

TEST(GraphicDecimals, Roots) {
    Decimal root;
    // 225e-2 is 2.25, whose root 1.5 is exact and comes back as 15e-1.
    ASSERT_TRUE(f_gd_exact_root(D(225, -2), root));
    EXPECT_EQ(root.m, 15);
    EXPECT_EQ(root.e, -1);
    // 4e1 is 40. Its mantissa is a perfect square but its exponent is odd, so there is no exact
    // decimal root, and a check of the mantissa alone would accept it wrongly. The six-place root
    // is the fallback: 6.324555 as 6324555 micro-units.
    EXPECT_FALSE(f_gd_exact_root(D(4, 1), root));
    EXPECT_EQ(f_gd_root6(D(4, 1)).get_str(), "6324555");
    // The integer root rounds down, so 99 gives 9 and the very next input, 100, gives 10.
    EXPECT_EQ(f_gd_isqrt(99), 9);
    EXPECT_EQ(f_gd_isqrt(100), 10);
    EXPECT_EQ(f_gd_isqrt(1), 1);
}

// Scene numbers are bounded so powers of ten stay small; both sides of each bound.
TEST(GraphicDecimals, SceneNumbersAreBoundedOnBothSides) {
    const std::string limit = std::to_string(kSceneExponentLimit);
    // The largest mantissa of the permitted length. Adding one more 9 makes it one digit too long,
    // and the minus sign used in one case below does not count as a digit.
    const std::string digits(kSceneMantissaDigits, '9');
    runCases({
        {"exponent at bound", [&] { return Value::text(f_gd_num(Dec(limit, "1")).m.get_str()); }, "\"1\""},
        {"negative exponent at bound", [&] { return Value::text(f_gd_num(Dec("-" + limit, "1")).m.get_str()); }, "\"1\""},
        {"exponent past bound", [&] { return Value::text(f_gd_num(Dec(std::to_string(kSceneExponentLimit + 1), "1")).m.get_str()); },
         "invalid argument: graphic-draw: a number beyond the drawable range"},
        {"huge exponent", [&] { return Value::text(f_gd_num(Dec("1000000000000", "1")).m.get_str()); },
         "invalid argument: graphic-draw: a number beyond the drawable range"},
        {"mantissa at bound", [&] { return Value::text(f_gd_num(I("-" + digits)).m.get_str()); }, "\"-" + digits + "\""},
        {"mantissa past bound", [&] { return Value::text(f_gd_num(I(digits + "9")).m.get_str()); },
         "invalid argument: graphic-draw: a number beyond the drawable range"},
    });
    // The bound also holds for a number met while drawing. It ends the whole call with an argument
    // error and does not turn into a fact beside a partial answer.
    EXPECT_EQ(argumentError([] { draw(sceneOf({rect(0, 0, 1, 1, {{"x", Dec("1000000000000", "1")}})})); }),
              "graphic-draw: a number beyond the drawable range");
}

TEST(GraphicDraw, RequestFailures) {
    // Each case breaks one part of the request and keeps the other parts acceptable, so the
    // message expected can come from that part alone.
    runCases({
        {"other op", [] { return f_graphic_draw(request("paint", TM())); }, "invalid argument: graphic-draw: the op is draw or transcript"},
        {"scene a text", [] { return f_graphic_draw(request("draw", T("x"))); }, "invalid argument: graphic-draw: a scene is a map"},
        {"context a seq", [] { return f_graphic_draw(L({Txt("draw"), TM(), S()})); }, "invalid argument: graphic-draw: a context is a map"},
    });
    // An annotated map is accepted both as the scene and as the context. The transcript answer has
    // entries and undecided but no space member, unlike a drawn one.
    EXPECT_EQ(brief(f_graphic_draw(L({Txt("transcript"), Ann(TM()), Ann(TM())}))), "{entries:[],undecided:[]}");
}

// Hosts call through the runtime's exchange: host lists in, every integer big on the way out.
TEST(GraphicDraw, RunCrossesTheExchange) {
    // The scene { scene: [ { role: line } ] } spelled out in host form: each node is a list led by
    // its kind, a map holds a list of key and value pairs, and a seq holds a list of items. The
    // line has no coordinates, so the four expected below are 0.
    const Value host = L({Txt("draw"), L({Txt("map"), L({L({L({Txt("text"), Txt("scene")}),
                                                             L({Txt("seq"), L({L({Txt("map"), L({L({L({Txt("text"), Txt("role")}),
                                                                                                     L({Txt("tagged"), Txt("70100"), L({Txt("text"), Txt("line")})})})})})})})})})})});
    const Value answer = run(host);
    EXPECT_EQ(brief(at(at(answer, "entries"), 0)), "{draw:'line',matrix:[1,0,0,1,0,0],x1:0,y1:0,x2:0,y2:0}");
    // An argument error passes through the exchange with the same message that a direct call
    // gives.
    EXPECT_EQ(argumentError([] { run(L({Txt("draw"), L({Txt("text"), Txt("x")})})); }), "graphic-draw: a scene is a map");
}

TEST(GraphicDraw, SpaceAndEmptyScenes) {
    // An empty scene still gets a complete space: zero size, user units and y pointing down. The
    // origin is left out unless the scene gives one, and then a missing x or y in it reads as 0.
    EXPECT_EQ(brief(draw(TM())), "{space:{width:0,height:0,unit:'user',y-axis:'down'},entries:[],undecided:[]}");
    EXPECT_EQ(brief(at(draw(TM({{"space", TM({{"width", I(10)}, {"unit", Sym("mm")}, {"origin", TM({{"y", I(2)}})}})}})), "space")),
              "{width:10,height:0,unit:'mm',y-axis:'down',origin:{x:0,y:2}}");
    // Elements that are not maps are passed over without an entry, so they do not shift the
    // indexes of later ones.
    EXPECT_EQ(entries(draw(sceneOf({I(3), T("x")}))), "[]");
}

TEST(GraphicDraw, GroupsNestToTheLimit) {
    // Wraps the innermost value in `depth` groups. When that value is itself a group the scene has
    // depth + 1 levels, which is why the calls below pass the limit minus one.
    auto nested = [](int depth, Value innermost) {
        Value v = std::move(innermost);
        for (int i = 0; i < depth; ++i) v = group({v});
        return sceneOf({v});
    };
    // 256 levels, the innermost empty: drawn.
    const Value ok = draw(nested(kGroupDepthLimit - 1, group({})));
    // A node is a list with its kind first and its contents second, so items()[1].items() reaches
    // the elements of a seq. Each group gives an opening and an end-group entry, hence twice the
    // limit.
    EXPECT_EQ(at(ok, "entries").items()[1].items().size(), 2u * kGroupDepthLimit);
    // A 256th-level group with any child, even a number, fails.
    EXPECT_EQ(argumentError([&] { draw(nested(kGroupDepthLimit - 1, group({I(1)}))); }), "graphic-draw: groups nested too deep");
    // The transcript must enforce the same limit, with the same message, as the drawing does.
    EXPECT_EQ(argumentError([&] { transcript(nested(kGroupDepthLimit - 1, group({I(1)}))); }),
              "graphic-draw: groups nested too deep");
}

// Names are indexed over every element's children before depth is checked: a deep chain
// under a primitive is indexed without exhausting the stack and never drawn.
TEST(GraphicDraw, NamesIndexSurvivesDeepTrees) {
    // The innermost map has a name, ops and coords but no role, which is enough for a clip to use
    // it as a path.
    Value chain = TM({{"name", T("deep")}, {"ops", Typed(64, "00")}, {"coords", Typed(64, "0102")}});
    for (int i = 0; i < 100000; ++i) chain = TM({{"role", Sym("rect")}, {"children", S({chain})}});
    const Value answer = draw(sceneOf({chain, group({}, {{"clip", TM({{"paths", S({T("deep")})}})}})}));
    // The whole chain draws as one rect at entry 0, because children of a rect are not drawn, so
    // the group is entry 1. Its clip still finds the path at the bottom: one move taking the two
    // coordinates 1 and 2.
    EXPECT_EQ(brief(at(at(at(answer, "entries"), 1), "clip")), "[[['move',1,2]]]");
    EXPECT_EQ(facts(answer), "[]");
}

TEST(GraphicDraw, MatricesAndNumbers) {
    // The first rect's own move of 5 adds to the group's 10, giving 15. The values 150e-2 and
    // 30e-1 come out as 15e-1 and 3, so numbers are reduced on the way. Leaving out the transform
    // means identity, whereas a transform with members missing does not.
    const Value answer = draw(sceneOf({group({rect(0, 0, 1, 1, {{"transform", xform(1, 0, 0, 1, 5, 0)}, {"x", Dec(-2, 150)}}),
                                              rect(0, 0, 1, 1, {{"x", Dec(-1, 30)}, {"transform", TM({{"e", I(1)}})}})},
                                             {{"transform", xform(1, 0, 0, 1, 10, 0)}})}));
    const Value list = at(answer, "entries");
    EXPECT_EQ(brief(at(at(list, 0), "matrix")), "[1,0,0,1,10,0]");
    EXPECT_EQ(brief(at(list, 1)), "{draw:'rect',matrix:[1,0,0,1,15,0],x:15e-1,y:0,width:1,height:1}");
    EXPECT_EQ(brief(at(at(list, 2), "matrix")), "[0,0,0,0,11,0]");  // a and d missing read as 0
    EXPECT_EQ(brief(at(at(list, 2), "x")), "3");
    EXPECT_EQ(brief(at(list, 3)), "{draw:'end-group'}");
    // Composition applies the inner matrix first: translate 10 after scale 2.
    const Value scaled = draw(sceneOf({group({group({}, {{"transform", xform(2, 0, 0, 2, 0, 0)}})},
                                             {{"transform", xform(1, 0, 0, 1, 10, 0)}})}));
    // A point x must become 2x + 10, so e stays 10. Composing in the opposite order would give 2(x
    // + 10) and an e of 20.
    EXPECT_EQ(brief(at(at(at(scaled, "entries"), 1), "matrix")), "[2,0,0,2,10,0]");
}

TEST(GraphicDraw, ClausesPaintsAndFacts) {
    // Set s is found by its key, while t is also looked up by the name in its annotation,
    // tagged-style. The empty stroke in t is still a stroke, so it is drawn with the defaults.
    const Value styles = TM({{"s", TM({{"fill", TM({{"paint", Sym("accent")}})}, {"opacity", Dec(-1, 5)}})},
                             {"t", Ann(TM({{"stroke", TM()}}), {T("tagged-style")})}});
    // The linear server gives one coordinate and names its ramp with the prefix, leaving the rest
    // to defaults. The radial one has no focus, which then falls back to the centre (3, 4), and it
    // names a ramp by its bare key.
    const Value paints = TM({{"lin", TM({{"from", TM({{"x", I(1)}})}, {"ramp", Ref("ramps.r")}})},
                             {"rad", TM({{"kind", Sym("radial")}, {"centre", TM({{"x", I(3)}, {"y", I(4)}})}, {"radius", I(2)},
                                         {"ramp", Ref("bad")}})}});
    // The ramp called bad has a number among its stops. One such stop rejects the whole ramp: the
    // stops come out empty and a fact is recorded.
    const Value ramps = TM({{"r", S({TM({{"at", I(0)}, {"colour", Sym("red")}, {"opacity", Dec(-1, 5)}}), TM({{"at", I(1)}, {"colour", T("blue")}})})},
                            {"bad", S({TM({{"at", I(0)}}), I(1)})}});
    struct Row {
        const char* label;
        Value element;
        std::string entry;
        std::string facts;
    };
    // Where the set and the element both give an opacity they multiply: 0.5 times 0.5 is 25e-2. A
    // fill map on the element replaces the fill of the set, but a fill that is not a map is
    // ignored and the set's fill shows through. For text, a symbol under style is the slant,
    // whereas a reference there names a style set.
    const std::vector<Row> rows = {
        {"style set by short reference", rect(0, 0, 1, 1, {{"style", Ref("s")}, {"opacity", Dec(-1, 5)}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,fill:{paint:{kind:'token',token:'accent'},rule:'nonzero'},opacity:25e-2}", "[]"},
        {"style set by prefixed reference, own fill wins", rect(0, 0, 1, 1, {{"styled", Ref("styles.s")}, {"fill", TM({{"paint", T("#fff")}, {"opacity", I(1)}, {"rule", Sym("evenodd")}})}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,fill:{paint:{kind:'colour',colour:'#fff'},opacity:1,rule:'evenodd'},opacity:5e-1}", "[]"},
        {"own fill a symbol does not hide the set", rect(0, 0, 1, 1, {{"style", Ref("s")}, {"fill", Sym("none")}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,fill:{paint:{kind:'token',token:'accent'},rule:'nonzero'},opacity:5e-1}", "[]"},
        {"style found by annotation name, stroke defaults", rect(0, 0, 1, 1, {{"style", Ref("tagged-style")}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,stroke:{paint:{kind:'none'},width:1,cap:'butt',join:'miter',miter:4}}", "[]"},
        {"missing style", rect(0, 0, 1, 1, {{"style", Ref("nope")}}), "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1}",
         "[{at:['entries',0],fact:'a style this scene does not declare'}]"},
        {"inline style map never missing", rect(0, 0, 1, 1, {{"style", TM()}, {"styled", Ref("nope")}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1}", "[]"},
        {"linear server with ramp", rect(0, 0, 1, 1, {{"fill", TM({{"paint", Ref("paints.lin")}})}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,fill:{paint:{kind:'linear',x1:1,y1:0,x2:0,y2:0,matrix:[1,0,0,1,0,0],units:'user',spread:'pad',"
         "stops:[{offset:0,colour:'red',opacity:5e-1},{offset:1,colour:'blue'}]},rule:'nonzero'}}", "[]"},
        {"radial without focus, ramp with a non-map stop", rect(0, 0, 1, 1, {{"stroke", TM({{"paint", Ref("rad")}, {"dash", S({I(2), T("x")})}, {"width", Dec(-1, 5)}})}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,stroke:{paint:{kind:'radial',cx:3,cy:4,r:2,fx:3,fy:4,matrix:[1,0,0,1,0,0],units:'user',spread:'pad',stops:[]},"
         "width:5e-1,dash:[2,0],cap:'butt',join:'miter',miter:4}}",
         "[{at:['entries',0,'stroke','paint','stops'],fact:'a paint server whose ramp this scene does not declare'}]"},
        {"undeclared server, number paint, empty dash", rect(0, 0, 1, 1, {{"fill", TM({{"paint", Ref("gone")}})}, {"stroke", TM({{"paint", I(3)}, {"dash", S()}})}}),
         "{draw:'rect',matrix:[1,0,0,1,0,0],x:0,y:0,width:1,height:1,fill:{paint:{kind:'none'},rule:'nonzero'},stroke:{paint:{kind:'none'},width:1,cap:'butt',join:'miter',miter:4}}",
         "[{at:['entries',0,'fill','paint'],fact:'a paint server this scene does not declare'}]"},
        {"missing role", TM({{"name", T("n")}, {"opacity", I(1)}}), "{draw:'',name:'n',matrix:[1,0,0,1,0,0],opacity:1}",
         "[{at:['entries',0],fact:'a primitive whose :role is none of the nine'}]"},
        {"unknown role", TM({{"role", Sym("star")}}), "{draw:'star',matrix:[1,0,0,1,0,0]}",
         "[{at:['entries',0],fact:'a primitive whose :role is none of the nine'}]"},
        {"polygon with a bad row", TM({{"role", Sym("polygon")}, {"points", S({TM({{"x", I(1)}}), I(2)})}}),
         "{draw:'polygon',matrix:[1,0,0,1,0,0],points:[]}", "[{at:['entries',0,'points'],fact:'a :points that is not a table of :x and :y'}]"},
        {"polyline rows", TM({{"role", Sym("polyline")}, {"points", S({TM({{"x", I(1)}}), Ann(TM({{"y", I(2)}}))})}}),
         "{draw:'polyline',matrix:[1,0,0,1,0,0],points:[1,0,0,2]}", "[]"},
        {"image with a number source", TM({{"role", Sym("image")}, {"source", I(1)}, {"fit", Sym("contain")}}),
         "{draw:'image',matrix:[1,0,0,1,0,0],x:0,y:0,width:0,height:0,source:null,fit:'contain',align-x:'middle',align-y:'middle'}",
         "[{at:['entries',0,'source'],fact:'an image :source that is neither text nor { bytes, media-type }'}]"},
        {"image with a map source", TM({{"role", Sym("image")}, {"source", TM({{"media-type", T("image/png")}, {"x", I(1)}})}}),
         "{draw:'image',matrix:[1,0,0,1,0,0],x:0,y:0,width:0,height:0,source:{media-type:'image/png'},fit:'cover',align-x:'middle',align-y:'middle'}", "[]"},
        {"italic text", TM({{"role", Sym("text")}, {"style", Sym("italic")}, {"content", T("hi")}, {"font", S({T("Serif"), Sym("serif"), I(1), T("")})},
                            {"extent", TM({{"width", I(3)}, {"height", I(1)}})}}),
         "{draw:'text',matrix:[1,0,0,1,0,0],x:0,y:0,content:'hi',anchor:'start',font:['Serif','serif'],size:0,weight:'regular',style:'italic',direction:'rtl',"
         "extent:{width:3,height:1}}", "[]"},
        {"text with a style set", TM({{"role", Sym("text")}, {"style", Ref("s")}, {"direction", Sym("ltr")}}),
         "{draw:'text',matrix:[1,0,0,1,0,0],x:0,y:0,content:null,anchor:'start',font:[],size:0,weight:'regular',style:'upright',direction:'ltr',"
         "fill:{paint:{kind:'token',token:'accent'},rule:'nonzero'},opacity:5e-1}", "[]"},
        {"rect radius only when present", rect(1, 2, 3, 4, {{"radius", T("x")}}), "{draw:'rect',matrix:[1,0,0,1,0,0],x:1,y:2,width:3,height:4,radius:0}", "[]"},
        {"ellipse and line", TM({{"role", Sym("ellipse")}, {"cx", I(1)}}), "{draw:'ellipse',matrix:[1,0,0,1,0,0],cx:1,cy:0,rx:0,ry:0}", "[]"},
    };
    // Every row shares the same tables and a right-to-left space. The direction shows up in the
    // text rows: the italic one has none of its own and inherits rtl, while the other sets ltr and
    // keeps it.
    for (const Row& row : rows) {
        const Value answer = draw(sceneOf({row.element}, {{"styles", styles}, {"paints", paints}, {"ramps", ramps},
                                                          {"space", TM({{"direction", Sym("rtl")}})}}));
        EXPECT_EQ(brief(at(at(answer, "entries"), 0)), row.entry) << row.label;
        EXPECT_EQ(facts(answer), row.facts) << row.label;
    }
}

TEST(GraphicDraw, FactIndexesCountEveryEntry) {
    // The entries are group 0, rect 1, star 2 and end-group 3. The fact must say 2, the position
    // in the flattened list, and not 1, the position among the group's children.
    const Value answer = draw(sceneOf({group({rect(0, 0, 1, 1), TM({{"role", Sym("star")}})})}));
    EXPECT_EQ(at(answer, "entries").items()[1].items().size(), 4u);
    EXPECT_EQ(facts(answer), "[{at:['entries',2],fact:'a primitive whose :role is none of the nine'}]");
}

TEST(GraphicPaths, CommandsAndSegments) {
    // The three opcodes are move, line and close. They consume two, two and no coordinates, so
    // these ops need exactly the four values that coords holds.
    const Value ops = Typed(64, "000105");
    // Read as two-byte elements this gives 10, 20, 30 and 40. The tag number decides element width
    // and sign, so the same bytes under another tag are different coordinates.
    const Value coords = Typed(73, "000a0014001e0028");
    struct Row {
        const char* label;
        Value scene;
        std::string segments;
        std::string facts;
    };
    // Coordinates are multiplied by the quantum: 10 at 0.5 becomes 5. No precision at all means 1,
    // but a precision map without a coordinate member reads as 0 and collapses the path. An arc
    // takes seven values, of which the fourth and fifth are flags where any nonzero byte, such as
    // 3, is true. Surplus coordinates are accepted; a shortage empties the segments and leaves a
    // fact.
    const std::vector<Row> rows = {
        {"quantum 1 without precision", sceneOf({path(ops, coords)}), "[['move',10,20],['line',30,40],['close']]", "[]"},
        {"quantum 0.5", sceneOf({path(ops, coords)}, {{"precision", TM({{"coordinate", Dec(-1, 5)}})}}), "[['move',5,10],['line',15,20],['close']]", "[]"},
        {"empty precision scales by 0", sceneOf({path(ops, coords)}, {{"precision", TM()}}), "[['move',0,0],['line',0,0],['close']]", "[]"},
        {"signed and unsigned bytes", sceneOf({path(Typed(64, "0000"), Typed(72, "ff7f80ff"))}), "[['move',-1,127],['move',-128,-1]]", "[]"},
        {"unsigned 8-bit 255", sceneOf({path(Typed(64, "00"), Typed(64, "ff01"))}), "[['move',255,1]]", "[]"},
        {"most negative 16-bit, trailing byte ignored", sceneOf({path(Typed(64, "00"), Typed(73, "80000001ff"))}), "[['move',-32768,1]]", "[]"},
        {"64-bit elements", sceneOf({path(Typed(67, "0000000000000000"), Typed(75, "fffffffffffffffe0000000000000003"))}), "[['move',-2,3]]", "[]"},
        {"arc flags", sceneOf({path(Typed(64, "04"), Typed(72, "010203000305ff"))}), "[['arc',1,2,3,false,true,5,-1]]", "[]"},
        {"cubic and quad", sceneOf({path(Typed(64, "0203"), Typed(64, "01020304050607080900"))}), "[['cubic',1,2,3,4,5,6],['quad',7,8,9,0]]", "[]"},
        {"longer coords accepted, empty ops", sceneOf({path(Typed(64, ""), Typed(64, "01"))}), "[]", "[]"},
        {"coords one short", sceneOf({path(ops, Typed(73, "000a0014001e"))}), "[]",
         "[{at:['entries',0,'segments'],fact:'a :coords shorter than its :ops call for'}]"},
        {"unnamed opcode", sceneOf({path(Typed(64, "06"), coords)}), "[]",
         "[{at:['entries',0,'segments'],fact:'a path opcode this vocabulary does not name'}]"},
        {"ops as a seq", sceneOf({path(S({I(0)}), coords)}), "[]",
         "[{at:['entries',0,'segments'],fact:'a :path whose :ops is not an integer typed array'}]"},
        {"little-endian coords", sceneOf({path(ops, Typed(77, "0a00"))}), "[]",
         "[{at:['entries',0,'segments'],fact:'a :path whose :coords is not an integer typed array'}]"},
        {"typed array over a text", sceneOf({path(ops, Tag("73", T("00")))}), "[]",
         "[{at:['entries',0,'segments'],fact:'a :path whose :coords is not an integer typed array'}]"},
    };
    for (const Row& row : rows) {
        const Value answer = draw(row.scene);
        EXPECT_EQ(brief(at(at(at(answer, "entries"), 0), "segments")), row.segments) << row.label;
        EXPECT_EQ(facts(answer), row.facts) << row.label;
    }
}

TEST(GraphicPaths, ClipPaths) {
    const Value arc = path(Typed(64, "0004"), Typed(72, "000003040000000001"), {{"name", T("arc")}});
    // Five entries: two names that resolve, one that does not, a number, and an inline path. The
    // inline path has a scale of 9 that must not be applied, since its move is expected at 1, 2
    // unchanged.
    const Value clip = TM({{"paths", S({T("arc"), T("line"), T("none"), I(4), path(Typed(64, "00"), Typed(64, "0102"), {{"transform", xform(9, 0, 0, 9, 0, 0)}})})}});
    // Draws the same clip with both named paths scaled by 2 along x and by d along y, so d = 2 is
    // a uniform scale and any other positive d is not.
    auto answerWith = [&](long d) {
        Value named = arc;
        // A move to 0, 0 followed by an arc with radii 3 and 4 ending at 0, 1. Under a uniform
        // scale of 2 the radii become 6 and 8 and the end 0, 2.
        named = path(Typed(64, "0004"), Typed(72, "000003040000000001"), {{"name", T("arc")}, {"transform", xform(2, 0, 0, d, 0, 0)}});
        const Value line = path(Typed(64, "0001"), Typed(64, "01020304"), {{"name", T("line")}, {"transform", xform(2, 0, 0, d, 0, 0)}});
        // The clipped group comes before the paths it names, so names must be collected ahead of
        // drawing. The paths are children of a rect, which are indexed though not drawn, and a map
        // that shares the name arc but is not a path comes first to check that it does not take
        // the name.
        return draw(sceneOf({group({}, {{"clip", clip}}), TM({{"role", Sym("rect")}, {"children", S({TM({{"name", T("arc")}}), named, line})}})}));
    };
    const Value uniform = answerWith(2);
    EXPECT_EQ(brief(at(at(at(uniform, "entries"), 0), "clip")),
              "[[['move',0,0],['arc',6,8,0,false,false,0,2]],[['move',2,4],['line',6,8]],[],[],[['move',1,2]]]");
    EXPECT_EQ(brief(at(at(at(uniform, "entries"), 0), "clip-rule")), "'nonzero'");
    // Entries that do not resolve keep an empty list in their place, so the positions 2 and 3 in
    // the facts match both the clip as given and the clip as drawn.
    EXPECT_EQ(facts(uniform), "[{at:['entries',0,'clip',2],fact:'a clip naming no primitive of this scene'},"
                              "{at:['entries',0,'clip',3],fact:'a clip naming no primitive of this scene'}]");
    // With d = 3 the arc cannot be carried over exactly and is left empty, while the line in the
    // same clip still maps, from 3, 4 to 6, 12. One failing path does not discard its neighbours.
    const Value skewed = answerWith(3);
    EXPECT_EQ(brief(at(at(at(skewed, "entries"), 0), "clip")), "[[],[['move',2,6],['line',6,12]],[],[],[['move',1,2]]]");
    EXPECT_EQ(brief(at(at(at(skewed, "undecided"), 0), "fact")),
              "'an arc in a clip path whose own matrix is not a uniform scale: its radii and axis cannot be re-derived exactly'");
    // A clip whose paths is not a seq.
    EXPECT_EQ(brief(at(at(draw(sceneOf({group({}, {{"clip", TM({{"rule", Sym("evenodd")}})}})})), "entries"), 0)),
              "{draw:'group',matrix:[1,0,0,1,0,0],clip:[],clip-rule:'evenodd'}");
}

TEST(GraphicTranscript, GeometryTexts) {
    // This matrix sends (x, y) to (-y, x), so the rect corner (10, 5) lands on (-5, 10).
    const Value quarter = xform(0, 1, -1, 0, 0, 0);
    const Value scale2 = xform(2, 0, 0, 2, 0, 0);
    const Value ext = TM({{"width", I(10)}, {"height", I(2)}});
    struct Row {
        const char* label;
        Value element;
        Value transform;  // of an enclosing group, or null
        std::string geom;
    };
    // Shapes that stay upright keep a short form; a turned rect is written as four corners and a
    // turned ellipse as its centre with two conjugate radii. Points are scaled before rounding:
    // 5e-7 doubled is 0.000001, whereas rounding first would give 0. A middle anchor shifts the
    // text box by half its width, from 50 to 45 for a width of 10, and both an end anchor in ltr
    // and a start anchor in rtl put it to the left.
    const std::vector<Row> rows = {
        {"rect", rect(0, 0, 10, 5), N(), "'0 0 10 5 0'"},
        {"rect quarter turn", rect(0, 0, 10, 5), quarter, "'quad 0,0 0,10 -5,10 -5,0'"},
        {"rect scaled with radius", rect(0, 0, 10, 5, {{"radius", I(1)}}), scale2, "'0 0 20 10 2'"},
        {"rect negative width", rect(0, 0, -10, 5), N(), "'-10 0 10 5 0'"},
        {"ellipse", TM({{"role", Sym("ellipse")}, {"cx", I(1)}, {"cy", I(2)}, {"rx", I(3)}, {"ry", I(4)}}), N(), "'1 2 3 4'"},
        {"ellipse quarter turn", TM({{"role", Sym("ellipse")}, {"cx", I(1)}, {"cy", I(2)}, {"rx", I(3)}, {"ry", I(4)}}), quarter, "'conj -2 1 0,3 -4,0'"},
        {"line", TM({{"role", Sym("line")}, {"x1", I(1)}, {"y2", Dec(-7, 20000015)}}), N(), "'1 0 0 2.000002'"},
        {"polygon", TM({{"role", Sym("polygon")}, {"points", S({TM({{"x", I(1)}}), TM({{"y", Dec(-7, 5)}})})}}), scale2, "'2,0 0,0.000001'"},
        {"bad polygon", TM({{"role", Sym("polygon")}, {"points", I(1)}}), N(), "''"},
        {"path", path(Typed(64, "000105"), Typed(73, "000a0014001e0028")), N(), "'M 10 20 L 30 40 Z'"},
        {"arc under a quarter turn", path(Typed(64, "04"), Typed(72, "0203050103ff01")), quarter, "'A 2 3 5@0 1 -1 0 0 0 1 1 -1 -1'"},
        {"text middle", TM({{"role", Sym("text")}, {"x", I(50)}, {"y", I(20)}, {"size", I(12)}, {"anchor", Sym("middle")}, {"extent", ext}}), N(),
         "'45 18 10 2 12 middle'"},
        {"text end ltr", TM({{"role", Sym("text")}, {"anchor", Sym("end")}, {"extent", ext}}), N(), "'-10 -2 10 2 0 end'"},
        {"text start rtl, above", TM({{"role", Sym("text")}, {"direction", Sym("rtl")}, {"extent", TM({{"width", I(10)}, {"above", I(1)}})}}), N(),
         "'-10 -1 10 0 0 start'"},
        {"text rotated", TM({{"role", Sym("text")}, {"extent", ext}}), quarter, "'2 0 10 2 0 start rot:0 1 -1 0 0 0'"},
        {"unknown role", TM({{"role", Sym("star")}}), N(), "''"},
    };
    for (const Row& row : rows) {
        // A null transform means the element stands alone at entry 0. Otherwise it is wrapped in a
        // group, whose own entry pushes it to index 1.
        const bool grouped = node::kindOf(row.transform) != "null";
        const Value answer = transcript(sceneOf({grouped ? group({row.element}, {{"transform", row.transform}}) : row.element}));
        EXPECT_EQ(geomOf(answer, grouped ? 1 : 0), row.geom) << row.label;
        // No row may leave a fact. That includes the bad polygon and the unknown role, which leave
        // one when drawn but only an empty geometry text here.
        EXPECT_EQ(facts(answer), "[]") << row.label;
    }
    // A group has no outline, so its geometry text is its matrix. Opacity is written as a decimal
    // text, 0.5, and not as the 5e-1 of the drawn form.
    const Value groupEntry = transcript(sceneOf({group({}, {{"transform", quarter}, {"opacity", Dec(-1, 5)}})}));
    EXPECT_EQ(entries(groupEntry), "[{op:'group',geom:'0 1 -1 0 0 0',stroke:null,fill:null,content:null,opacity:'0.5'}]");
}

TEST(GraphicTranscript, FailuresBecomeFacts) {
    // One good element followed by two whose geometry cannot be written. Each failing entry keeps
    // its place with a null geom, and the fact points at that member, so the failure stays local
    // to its element.
    const Value answer = transcript(sceneOf({rect(0, 0, 1, 1), TM({{"role", Sym("text")}, {"content", T("hi")}}),
                                             path(Typed(64, "06"), Typed(64, ""))}));
    EXPECT_EQ(brief(at(at(answer, "entries"), 1)), "{op:'text',geom:null,stroke:null,fill:null,content:'hi',opacity:null}");
    EXPECT_EQ(facts(answer), "[{at:['entries',1,'geom'],fact:'a :text without :extent: its box needs font metrics, which every renderer measures for itself'},"
                             "{at:['entries',2,'geom'],fact:'a path opcode this vocabulary does not name'}]");
}

TEST(GraphicTranscript, StrokeFillAndServerTexts) {
    const Value scale2 = xform(2, 0, 0, 2, 0, 0);
    // The linear server sets just its end x, leaving the other coordinates at 0. The radial one
    // sets focus, units, spread and transform to cover the optional parts of the text, and has no
    // ramp, which is written as empty brackets.
    const Value paints = TM({{"lin", TM({{"to", TM({{"x", I(1)}})}, {"ramp", Ref("r")}})},
                             {"rad", TM({{"kind", Sym("radial")}, {"centre", TM({{"x", I(1)}})}, {"radius", I(2)}, {"focus", TM({{"y", I(3)}})},
                                         {"units", Sym("bounding-box")}, {"spread", Sym("repeat")}, {"transform", scale2}})}});
    const Value ramps = TM({{"r", S({TM({{"at", I(0)}, {"colour", Sym("red")}}), TM({{"at", I(1)}, {"colour", T("blue")}, {"opacity", Dec(-1, 5)}})})}});
    struct Row {
        const char* label;
        Value element;
        std::string stroke;
        std::string fill;
    };
    // An empty stroke map still produces a text with the defaults, whereas no stroke at all is
    // null. Alpha, dash and transform are added only when given. A reference to an undeclared
    // server is written by its short name, without the paints prefix.
    const std::vector<Row> rows = {
        {"empty stroke, paint none fill", rect(0, 0, 1, 1, {{"stroke", TM()}, {"fill", TM({{"paint", Sym("none")}})}}), "'none 1 butt miter'", "'none nonzero'"},
        {"dash, alpha, token", rect(0, 0, 1, 1, {{"stroke", TM({{"paint", Sym("ink")}, {"dash", S({I(2), I(1)})}, {"opacity", Dec(-1, 5)}})},
                                                  {"fill", TM({{"paint", T("#123")}, {"rule", Sym("evenodd")}, {"opacity", Dec(-1, 5)}})}}),
         "'token:ink 1 butt miter dash:2,1 alpha:0.5'", "'#123 evenodd alpha:0.5'"},
        {"linear server", rect(0, 0, 1, 1, {{"fill", TM({{"paint", Ref("paints.lin")}})}}), "null", "'linear(0 0 1 0)[0:red,1:blue@0.5]{pad,user} nonzero'"},
        {"radial server", rect(0, 0, 1, 1, {{"fill", TM({{"paint", Ref("rad")}})}}), "null",
         "'radial(1 0 2 focus:0 3)[]{repeat,bounding-box xf:2 0 0 2 0 0} nonzero'"},
        {"undeclared server", rect(0, 0, 1, 1, {{"fill", TM({{"paint", Ref("paints.gone")}})}}), "null", "'server:gone:undeclared nonzero'"},
    };
    for (const Row& row : rows) {
        const Value answer = transcript(sceneOf({row.element}, {{"paints", paints}, {"ramps", ramps}}));
        EXPECT_EQ(brief(at(at(at(answer, "entries"), 0), "stroke")), row.stroke) << row.label;
        EXPECT_EQ(brief(at(at(at(answer, "entries"), 0), "fill")), row.fill) << row.label;
    }
    const Value scaled = transcript(sceneOf({group({rect(0, 0, 1, 1, {{"stroke", TM({{"dash", S({I(2), I(1)})}})}})}, {{"transform", scale2}})}));
    // Stroke measures follow the enclosing scale: the default width 1 becomes 2 and the dash 2,1
    // becomes 4,2.
    EXPECT_EQ(brief(at(at(at(scaled, "entries"), 1), "stroke")), "'none 2 butt miter dash:4,2'");
}

TEST(GraphicTranscript, Clips) {
    const Value inline1 = path(Typed(64, "0001"), Typed(64, "01020304"));
    // Two groups, one clipped and one not, show that clip and endclip entries appear only for the
    // clipped one. Neither group gets a closing entry of its own, unlike in the drawn form.
    const Value answer = transcript(sceneOf({group({rect(0, 0, 1, 1)}, {{"clip", TM({{"paths", S({inline1})}})}}), group({})}));
    EXPECT_EQ(entries(answer),
              "[{op:'group',geom:'',stroke:null,fill:null,content:null,opacity:null},"
              "{op:'clip',geom:'M 1 2 L 3 4',stroke:null,fill:'nonzero',content:null,opacity:null},"
              "{op:'rect',geom:'0 0 1 1 0',stroke:null,fill:null,content:null,opacity:null},"
              "{op:'endclip',geom:'',stroke:null,fill:null,content:null,opacity:null},"
              "{op:'group',geom:'',stroke:null,fill:null,content:null,opacity:null}]");
    const Value moved = transcript(sceneOf({group({}, {{"transform", xform(1, 0, 0, 1, 5, 0)}, {"clip", TM({{"paths", S({inline1, T("x")})}, {"rule", Sym("evenodd")}})}})}));
    // The clip entry follows the group's, so it is at index 1. Its text starts with the group's
    // matrix, yet the path is already carried through it: 1, 2 moved by 5 is 6, 2. A name that
    // does not resolve is written into the text.
    EXPECT_EQ(geomOf(moved, 1), "'1 0 0 1 5 0 ; M 6 2 L 8 4 ; undeclared:x'");
    const Value failing = transcript(sceneOf({group({}, {{"clip", TM({{"paths", S({path(S(), S()), inline1})}})}})}));
    // The first path has unreadable ops, so the geometry of the whole clip is null even though the
    // second path is fine. This is stricter than the drawn form, where each path stands on its
    // own.
    EXPECT_EQ(geomOf(failing, 1), "null");
    EXPECT_EQ(facts(failing), "[{at:['entries',1,'geom'],fact:'a :path whose :ops is not an integer typed array'}]");
}

// Seeded random scenes: every fact points into the answer, and a line's transcript is its
// drawn geometry carried through its drawn matrix and rounded.
Value randomNumber(std::mt19937& rng) {
    // One value in ten is a text, which the drawing reads as 0, four are integers from -1000 to
    // 1000, and five are decimals with at most three places.
    std::uniform_int_distribution<int> pick(0, 9);
    const int k = pick(rng);
    if (k == 0) return T("x");
    // The cast has to come before the subtraction: the generator returns an unsigned value, so a
    // remainder below 1000 would wrap round to a huge number instead of going negative.
    if (k < 5) return I(static_cast<long long>(rng() % 2001) - 1000);
    return Dec(-static_cast<long long>(rng() % 4), static_cast<long long>(rng() % 20001) - 10000);
}

Value randomElement(std::mt19937& rng, int depth) {
    static const char* const roles[] = {"rect", "image", "ellipse", "line", "polyline", "polygon", "path", "text", "group", "star"};
    // The divisor must equal the number of roles: a larger one would read past the array, a
    // smaller one would leave the last roles untested.
    const char* role = roles[rng() % 10];
    std::vector<std::pair<std::string, Value>> members = {{"role", Sym(role)}};
    if (rng() % 2) members.push_back({"transform", TM({{"a", randomNumber(rng)}, {"b", randomNumber(rng)}, {"c", randomNumber(rng)},
                                                      {"d", randomNumber(rng)}, {"e", randomNumber(rng)}, {"f", randomNumber(rng)}})});
    // These members are added whatever the role is, so a line always has its four coordinates and
    // other roles carry members they have no use for.
    for (const char* key : {"x1", "y1", "x2", "y2", "x", "y", "width", "height"}) members.push_back({key, randomNumber(rng)});
    // The names missing and gone are not declared by the test, so roughly half of the references
    // lead to a style or server that cannot be found.
    if (rng() % 3 == 0) members.push_back({"style", Ref(rng() % 2 ? "s" : "missing")});
    if (rng() % 3 == 0) members.push_back({"fill", TM({{"paint", Ref(rng() % 2 ? "p" : "gone")}})});
    if (rng() % 3 == 0) members.push_back({"points", rng() % 2 ? S({TM({{"x", randomNumber(rng)}})}) : S({I(1)})});
    // The first choice needs four coordinates, and the five single bytes given as coords cover
    // that.
    if (rng() % 3 == 0) members.push_back({"ops", Typed(64, rng() % 2 ? "000105" : "0009")});
    members.push_back({"coords", Typed(72, "0102030405")});
    // The depth check ends the recursion: a group at depth 4 gets no children, so a scene stays
    // far below the nesting limit.
    if (std::string(role) == "group" && depth < 4) {
        std::vector<Value> children;
        for (unsigned i = 0, n = rng() % 4; i < n; ++i) children.push_back(randomElement(rng, depth + 1));
        members.push_back({"children", S(children)});
        // Element names run from n0 to n2, so n1 may match no element, one or several, zz matches
        // none, and the number is not a name at all.
        if (rng() % 2) members.push_back({"clip", TM({{"paths", S({T("n1"), T("zz"), I(0)})}})});
    }
    std::string name = "n";
    name += std::to_string(rng() % 3);
    members.push_back({"name", T(name)});
    return TM(members);
}

// Follows one key of a fact's path: a text key selects a map member, and anything else is taken as
// an index into a seq.
Value step(const Value& n, const Value& key) {
    if (node::kindOf(key) == "text") return at(n, key.items()[1].asText());
    const std::size_t i = std::stoul(std::string(key.items()[1].asText()));
    EXPECT_EQ(node::kindOf(n), "seq");
    // The expectation above records a failure but does not stop the test, so this guard keeps a
    // bad index from reading out of range. An absent node is returned instead, which the caller
    // reports together with the fact.
    if (node::kindOf(n) != "seq" || i >= n.items()[1].items().size()) return prelude::absentNode();
    return at(n, i);
}

Decimal decimalOf(const Value& n) { return f_gd_num(n); }

TEST(GraphicRandomScenes, FactsResolveAndTranscriptsAgree) {
    // The seed is fixed so that a failing scene comes back on the next run of the same build.
    // Adding, removing or reordering a draw from the generator changes all the scenes after it.
    std::mt19937 rng(20261215);
    const Value styles = TM({{"s", TM({{"stroke", TM()}})}});
    // This server is declared but its ramp is not, which gives facts whose paths reach deep into
    // an entry, down to the stops of a paint.
    const Value paints = TM({{"p", TM({{"ramp", Ref("none")}})}});
    for (int round = 0; round < 200; ++round) {
        std::vector<Value> elements;
        for (unsigned i = 0, n = 1 + rng() % 5; i < n; ++i) elements.push_back(randomElement(rng, 0));
        const Value scene = sceneOf(elements, {{"styles", styles}, {"paints", paints}});
        for (const Value& answer : {draw(scene), transcript(scene)}) {
            for (const Value& fact : at(answer, "undecided").items()[1].items()) {
                Value target = answer;
                for (const Value& key : at(fact, "at").items()[1].items()) target = step(target, key);
                // The walk starts at the answer itself and takes one step per key. A path that
                // leads nowhere ends on an absent node, for instance when a fact was recorded with
                // the index of a neighbouring entry.
                EXPECT_FALSE(prelude::isAbsent(target)) << brief(fact);
            }
        }
        const Value drawn = at(draw(scene), "entries");
        const Value written = at(transcript(scene), "entries");
        // Lines appear in the same order in both lists.
        std::vector<Value> lines, texts;
        for (const Value& e : drawn.items()[1].items()) {
            if (brief(at(e, "draw")) == "'line'") lines.push_back(e);
        }
        for (const Value& e : written.items()[1].items()) {
            if (brief(at(e, "op")) == "'line'") texts.push_back(e);
        }
        // This has to be an ASSERT: the loop below uses one index for both lists, and would read
        // past the end of the shorter one if their sizes differed.
        ASSERT_EQ(lines.size(), texts.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::vector<Decimal> m;
            // The matrix is listed as a, b, c, d, e, f, so m[0], m[2] and m[4] give x while m[1],
            // m[3] and m[5] give y. It already includes the enclosing groups, so nothing has to be
            // gathered from outer entries.
            for (const Value& v : at(lines[i], "matrix").items()[1].items()) m.push_back(decimalOf(v));
            std::string expected;
            for (const auto& [kx, ky] : {std::pair{"x1", "y1"}, std::pair{"x2", "y2"}}) {
                const Decimal x = decimalOf(at(lines[i], kx)), y = decimalOf(at(lines[i], ky));
                const Decimal px = f_gd_add(f_gd_add(f_gd_mul(m[0], x), f_gd_mul(m[2], y)), m[4]);
                const Decimal py = f_gd_add(f_gd_add(f_gd_mul(m[1], x), f_gd_mul(m[3], y)), m[5]);
                if (!expected.empty()) expected += ' ';
                // Rounding happens once, after the exact sum. Rounding the products first could
                // differ in the last place: two terms of 0.4 micro-units would each become 0,
                // though their sum rounds to 1.
                expected.append(f_gd_six(f_gd_round6(px))).append(" ").append(f_gd_six(f_gd_round6(py)));
            }
            EXPECT_EQ(brief(at(texts[i], "geom")), "'" + expected + "'");
        }
    }
}

}  // namespace
}  // namespace programs::testing
