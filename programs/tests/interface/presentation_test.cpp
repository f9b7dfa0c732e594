/*
 * Runs the presentation program on small hand-built blocks and compares its findings, rendered as
 * "code|message", with an exact ordered list. `kernel` supplies the context tables, `block` fills
 * in root members so that the root checks stay quiet, and `scene` and `picture` build on it. `run`
 * calls the program and renders the result, and `runCases` drives tables of cases through `run`.
 * Since whole vectors are compared, an extra finding, a lost one or a changed order fails the
 * case. Many members are null: that counts as present, so it meets a required key with the least
 * data.
 */
#include <gtest/gtest.h>

#include "interface/builders.hpp"
#include "programs/interface/interface.hpp"

namespace programs::testing {
namespace {

using presentation::f_pg_presentation;
using Lines = std::vector<std::string>;

Value row(std::vector<std::pair<std::string, Value>> cells) { return TM(std::move(cells)); }

// Expected findings depend on these rows. `page` is a text where the other codomains are symbols,
// and a root case relies on that row not counting. `mark-kinds` governs the rows of a picture's
// series, `kernel-marks` the entries of `marks`. :text and :image have no row in the latter, which
// the mark cases count on. `walk-fields` adds `depth`, a field that a repeat's children may bind
// although no projection here emits it.
Value kernel() {
    return Tables({
        {"codomains", S({row({{"emits", Sym("picture")}}), row({{"emits", Sym("scene")}}), row({{"emits", T("page")}})})},
        {"mark-kinds", S({row({{"mark", Sym("line")}}), row({{"mark", Sym("bar")}})})},
        {"kernel-marks", S({row({{"mark", Sym("group")}, {"takes", Syms({"marks"})}}),
                            row({{"mark", Sym("rect")}, {"takes", Syms({"box", "fill"})}}),
                            row({{"mark", Sym("cells")}, {"takes", Syms({"each", "marks"})}}),
                            row({{"mark", Sym("repeat")}, {"takes", Syms({"marks"})}})})},
        {"walk-fields", S({row({{"field", Sym("depth")}})})},
    });
}

// The root members a scene or picture needs, then the given ones.
Value block(std::vector<std::pair<std::string, Value>> members, bool picture = false) {
    std::vector<std::pair<std::string, Value>> all = {
        {"conforms", Ref("vocab/presentation/v0")}, {"title", T("t")}, {"status", Sym("draft")},
        {"at", T("2026")}, {"over", Ref("x")}, {"emits", Sym(picture ? "picture" : "scene")}};
    // A picture needs these two as well. It also needs :series or :marks, which is left to the
    // caller, so a bare picture block still yields one finding.
    if (picture) {
        all.push_back({"space", TM({})});
        all.push_back({"precision", I(1)});
    }
    // A given member replaces the default of its key in place.
    for (auto& m : members) {
        // Starts afresh for each given member. With `emits` given as T("x"), the default in sixth
        // place takes the new value and the key stays unique in the map.
        bool replaced = false;
        for (auto& d : all) {
            if (d.first == m.first) {
                d.second = m.second;
                replaced = true;
            }
        }
        // Appending waits until the search has ended, because growing `all` inside the loop over
        // it would invalidate the iteration. A new key given twice is appended once and then
        // overwritten by its second value, as the second search finds the first entry.
        if (!replaced) all.push_back(std::move(m));
    }
    return TM(std::move(all));
}
// The empty `content` goes in last, so it also overwrites a `content` the caller passes. Cases
// about content therefore call `block` directly.
Value scene(std::vector<std::pair<std::string, Value>> members) {
    members.push_back({"content", S({})});
    return block(std::move(members));
}
Value picture(std::vector<std::pair<std::string, Value>> members) { return block(std::move(members), true); }
// The default context is built anew for a call that names none. Pass TM({}) to see what the
// program does without tables.
Lines run(const Value& b, const Value& context = kernel()) { return rendered(f_pg_presentation(b, context)); }

struct Case {
    std::string label;
    Value block;
    Lines expected;
};
// EXPECT_EQ does not end the loop, so one run reports all the failing cases, and the label tells
// them apart.
void runCases(const std::vector<Case>& cases, const Value& context = kernel()) {
    for (const Case& c : cases) EXPECT_EQ(run(c.block, context), c.expected) << c.label;
}

// Compares the shown text of the whole list, so the order of the codes counts as well as their
// spelling. A code that is added, renamed or moved has to be changed here too.
TEST(PresentationProgram, DecidedCodes) {
    EXPECT_EQ(show(presentation::f_pg_presentation_decided()),
              "[\"required-key\",\"scene-keys\",\"emits-unknown\",\"order-tie\",\"series-missing\",\"state-undeclared\","
              "\"binding-unemitted\",\"projection-resolve\",\"projection-unknown\",\"mark-unknown\","
              "\"mark-derived-undeclared\",\"mark-derived-parameter\",\"mark-derived-cycle\",\"mark-kernel-keys\"]");
}

// Covers which root members are demanded and which are refused. An empty block lacks all six. Once
// `derived` is present, :over and :emits are no longer demanded, so the second case misses just
// :conforms, :status and :at, its null :title being present. The picture and scene rules mirror
// each other: a picture refuses :content and needs :space and :precision, while a scene needs
// :content and refuses the picture members.
TEST(PresentationProgram, Root) {
    // The value of `emits` may be a text: T("picture") matches the symbol row and brings on the
    // picture rules. The table side is stricter, as the text row `page` matches nothing. An
    // unknown codomain gives one finding and ends the matter, so the stray :series and :space of
    // the third case go unreported.
    runCases({
        {"empty block", TM({}),
         {"required-key|root: :conforms is required", "required-key|root: :title is required",
          "required-key|root: :status is required", "required-key|root: :at is required",
          "required-key|root: :over is required", "required-key|root: :emits is required"}},
        {"derived without emits", TM({{"derived", TM({})}, {"title", N()}, {"content", S({})}}),
         {"required-key|root: :conforms is required", "required-key|root: :status is required",
          "required-key|root: :at is required"}},
        {"unknown codomain", block({{"emits", T("x")}, {"content", S({})}, {"series", S({})}, {"space", I(1)}}),
         {"emits-unknown|root: :emits is not a codomain"}},
        {"text picture", TM({{"conforms", N()}, {"title", N()}, {"status", N()}, {"at", N()}, {"over", N()},
                             {"emits", T("picture")}, {"series", S({})}}),
         {"required-key|root: :space is required when :emits is :picture",
          "required-key|root: :precision is required when :emits is :picture"}},
        {"a text codomain row is no codomain",
         TM({{"conforms", N()}, {"title", N()}, {"status", N()}, {"at", N()}, {"over", N()}, {"emits", T("page")}}),
         {"emits-unknown|root: :emits is not a codomain"}},
        {"picture without series or marks, with content", picture({{"content", S({})}}),
         {"required-key|root: :series or :marks is required when :emits is :picture",
          "scene-keys|root: :content is refused when :emits is :picture"}},
        {"scene with picture members",
         block({{"series", S({})}, {"marks", S({})}, {"space", I(1)}, {"precision", I(1)}, {"scales", TM({})}}),
         {"required-key|root: :content is required when :emits is not :picture",
          "scene-keys|root: :series is refused when :emits is not :picture",
          "scene-keys|root: :marks is refused when :emits is not :picture",
          "scene-keys|root: :space is refused when :emits is not :picture",
          "scene-keys|root: :precision is refused when :emits is not :picture",
          "scene-keys|root: :scales is refused when :emits is not :picture"}},
    });
    // Without tables every codomain is unknown, and no picture or scene check runs.
    EXPECT_EQ(run(block({{"space", I(1)}}), TM({})), (Lines{"emits-unknown|root: :emits is not a codomain"}));
}

// Checks the shape of projections, their order and their joins. Values that are not maps are
// passed over without a finding, whether that is `projections` itself, one projection or one join
// entry.
TEST(PresentationProgram, Projections) {
    auto with = [](Value projections) { return scene({{"projections", std::move(projections)}}); };
    auto p = [](std::vector<std::pair<std::string, Value>> m) { return TM({{"p", TM(std::move(m))}}); };
    // Satisfies the other two required members, so that the order cases can fail on `order` alone.
    const std::vector<std::pair<std::string, Value>> base = {{"start", N()}, {"emit", S({})}};
    // Works on a copy, because `base` is captured by reference and shared by all the order cases.
    auto order = [&](Value o) {
        auto m = base;
        m.push_back({"order", std::move(o)});
        return p(m);
    };
    // An order that is not a map is taken as it is, even null or an unfamiliar name. A map must
    // have :kind, and :sorted must also have :by and :tie; without a tie-break, equal keys could
    // come out in either order. A custom kind is not held to that. :seed and :follow together
    // still give a single :resolve finding. An integer key has no text to show, so its path reads
    // "projections." with nothing after the dot.
    runCases({
        {"not a map", with(S({})), {}},
        {"projection a seq", with(TM({{"p", S({})}})), {}},
        {"missing members, seed and follow",
         with(p({{"seed", N()}, {"follow", N()}})),
         {"required-key|projections.p: :start is required", "required-key|projections.p: :emit is required",
          "required-key|projections.p: :order is required",
          "projection-resolve|projections.p: :seed or :follow is present with no :resolve"}},
        {"order by name", with(order(Sym("by-name"))), {}},
        {"order by name text", with(order(T("by-name"))), {}},
        {"order null", with(order(N())), {}},
        {"sorted without by and tie", with(order(TM({{"kind", Sym("sorted")}}))),
         {"required-key|projections.p.order: :sorted requires :by",
          "order-tie|projections.p.order: :sorted requires :tie, or the order admits two answers"}},
        {"topological complete", with(order(TM({{"kind", Sym("topological")}, {"by", N()}, {"tie", N()}}))), {}},
        {"no kind", with(order(TM({{"by", N()}}))), {"required-key|projections.p.order: :kind is required"}},
        {"custom kind", with(order(TM({{"kind", Sym("custom")}}))), {}},
        {"join", with(p({{"start", N()}, {"emit", S({})}, {"order", Sym("x")},
                         {"join", TM({{"j", TM({{"from", N()}, {"keyed-by", N()}, {"naming", TM({{"in", N()}})}})},
                                      {"k", T("skip")}})}})),
         {"required-key|projections.p.join.j: :take is required",
          "required-key|projections.p.join.j.naming: :by is required"}},
        {"key not text-like", with(M({{I(1), TM({{"emit", S({})}, {"order", Sym("x")}})}})),
         {"required-key|projections.: :start is required"}},
    });
}

TEST(PresentationProgram, ContentWalk) {
    const auto el = [](std::vector<std::pair<std::string, Value>> m) { return TM(std::move(m)); };
    // Projection `p` emits `a` as a text and `b.c` as a dotted symbol, and has a join named `j`;
    // the repeat cases test bindings against these three. The key `p.q` contains a dot itself and
    // holds a text, so a lookup must take the whole rest of the reference as the name and cope
    // with a value that is no map.
    const Value projections = TM({{"p", TM({{"start", N()}, {"emit", S({T("a"), Sym("b.c")})}, {"order", Sym("x")},
                                           {"join", TM({{"j", TM({{"from", N()}, {"keyed-by", N()}, {"take", N()}})}})}})},
                                  {"p.q", T("not a map")}});
    // Declares `filter` as the one state entry, so a reference to another name below `state` is a
    // fault. The default codomain is scene, which permits `content`.
    auto content = [&](Value c) {
        return block({{"state", TM({{"filter", TM({})}})}, {"projections", projections}, {"content", std::move(c)}});
    };
    auto bound = [el](std::string ref) { return el({{"v", Ref(ref)}}); };
    // Children bind through the name in `as`, `row` unless told otherwise. Passing an empty `as`
    // leaves the member out, and the children's bindings are then not checked.
    auto repeat = [el](std::string of, std::vector<Value> children, std::string as = "row") {
        return el({{"each", as.empty() ? TM({{"of", Ref(of)}}) : TM({{"of", Ref(of)}, {"as", Sym(as)}})},
                   {"children", S(std::move(children))}});
    };
    // Findings come in stack order: later siblings first, and an element before its children,
    // hence c, b, a, a2, a1. Emitted fields match by whole segments in both directions. With `b.c`
    // emitted, row.b is a prefix and row.b.c.d an extension, so both pass, while row.bc is a
    // different name and fails. row.j passes through the join and row.depth.x through
    // `walk-fields`. The bare reference row.zz inside a sequence is not reported, but row.q, held
    // by a map under `deep`, is.
    runCases({
        {"single element", content(bound("state.nope")),
         {"state-undeclared|content: binds into @state.nope, which no :state block declares"}},
        {"text content", content(T("x")), {}},
        {"last to first, nested",
         content(S({el({{"a", Ref("state.a")}, {"children", S({bound("state.a1"), bound("state.a2")})}}),
                    S({bound("state.b")}), bound("state.c")})),
         {"state-undeclared|content: binds into @state.c, which no :state block declares",
          "state-undeclared|content: binds into @state.b, which no :state block declares",
          "state-undeclared|content: binds into @state.a, which no :state block declares",
          "state-undeclared|content: binds into @state.a2, which no :state block declares",
          "state-undeclared|content: binds into @state.a1, which no :state block declares"}},
        {"state heads", content(S({bound("state.filter.text"), bound("state"), bound("stated.x"),
                                   el({{"m", TM({{"x", Ref("state.inner")}})}})})),
         {}},
        {"unknown projection without as", content(repeat("projections.none", {bound("row.zz")}, "")),
         {"projection-unknown|content: each: no projection is named none"}},
        {"dotted projection name, not a map", content(repeat("projections.p.q", {bound("row.a")})),
         {"binding-unemitted|content: binds @row.a, which projections.p.q does not emit"}},
        {"emitted fields",
         content(repeat("projections.p",
                        {bound("row.a"), bound("row.a.x"), bound("row.b"), bound("row.b.c.d"), bound("row.bc"),
                         bound("row.depth.x"), bound("row.j"), S({Ref("row.zz")}), el({{"deep", S({bound("row.q")})}})})),
         {"binding-unemitted|content: binds @row.q, which projections.p does not emit",
          "binding-unemitted|content: binds @row.bc, which projections.p does not emit"}},
        {"element series", content(el({{"series", S({TM({}), TM({{"missing", N()}})})}})),
         {"series-missing|content: series: :missing is required and has no default"}},
        {"element series with a non-map", content(el({{"series", S({TM({}), T("x")})}})), {}},
    });
}

// The inner element binds names of both repeats, and its children lie within the scope of both.
// The outer repeat answers for out.b and the inner one for in.c, so each fault appears once and
// the outer one comes first. Both names go through the same projection, which emits `a` alone.
TEST(PresentationProgram, NestedRepeatsWalkTheInnerChildrenAgain) {
    const Value projections = TM({{"p", TM({{"start", N()}, {"emit", S({T("a")})}, {"order", Sym("x")}})}});
    const Value inner = TM({{"each", TM({{"of", Ref("projections.p")}, {"as", Sym("in")}})},
                            {"children", S({TM({{"v", Ref("out.b")}, {"w", Ref("in.c")}})})}});
    const Value outer = TM({{"each", TM({{"of", Ref("projections.p")}, {"as", Sym("out")}})}, {"children", S({inner})}});
    EXPECT_EQ(run(block({{"projections", projections}, {"content", outer}})),
              (Lines{"binding-unemitted|content: binds @out.b, which projections.p does not emit",
                     "binding-unemitted|content: binds @in.c, which projections.p does not emit"}));
}

// Covers the rows of a picture's series and its scales. One row that is not a map switches off the
// check of the whole series: TM({}) would otherwise be reported for its absent :mark, yet the
// second case expects nothing.
TEST(PresentationProgram, SeriesAndScales) {
    // `line` and `bar` come from `mark-kinds`, and T("bar") shows that a text is accepted as well
    // as a symbol. `dot` is not listed and is reported. Two rows have a bare `missing`, but a
    // single series-missing finding is expected, after the one for `dot`. For scales, `x` is asked
    // for the two members it lacks, and the text under `y` is passed over.
    runCases({
        {"series rows",
         picture({{"series", S({TM({{"missing", N()}}), TM({{"mark", T("")}}), TM({{"mark", Sym("dot")}}),
                                TM({{"mark", Sym("line")}}), TM({{"mark", T("bar")}, {"missing", N()}})})}}),
         {"required-key|series: :mark is required", "required-key|series: :mark is required",
          "mark-unknown|series: :mark is not a mark this vocabulary draws",
          "series-missing|series: :missing is required and has no default"}},
        {"one non-map row", picture({{"series", S({TM({}), T("x")})}}), {}},
        {"scales in a picture",
         picture({{"series", S({})}, {"scales", TM({{"x", TM({{"over", N()}, {"kind", N()}})}, {"y", T("skip")}})}}),
         {"required-key|scales.x: :domain is required", "required-key|scales.x: :range is required"}},
    });
}

// Marks are visited level by level, unlike content. In the first case the :image inside the group
// is reported after the top-level :text that follows the group. The children of an unknown symbol
// are not visited, so the incomplete :rect under `circle` stays silent. A second :cells anywhere
// in the scene is a fault, and a nested one is a fault of its own, which is why the :cells inside
// the group gives two findings.
TEST(PresentationProgram, Marks) {
    // `extra` holds the root members a case needs besides `marks`, such as `uses` and `derived`.
    auto marks = [](std::vector<Value> list, std::vector<std::pair<std::string, Value>> extra = {}) {
        extra.push_back({"marks", S(std::move(list))});
        return picture(std::move(extra));
    };
    auto mark = [](std::string_view symbol, std::vector<std::pair<std::string, Value>> m = {}) {
        m.insert(m.begin(), {"mark", Sym(symbol)});
        return TM(std::move(m));
    };
    // Differs from `mark` in that the mark is a reference, which makes the element a use of a
    // derived mark and not a kernel one.
    auto use = [](std::string ref, std::vector<std::pair<std::string, Value>> m = {}) {
        m.insert(m.begin(), {"mark", Ref(ref)});
        return TM(std::move(m));
    };
    // `size` has no default and must be passed by a local use, while `tone` may be left out. The
    // body is complete, so the definition adds no findings of its own to the cases that include
    // it.
    const Value bar = TM({{"bar", TM({{"doc", T("d")}, {"params", TM({{"size", TM({})}, {"tone", TM({{"default", I(1)}})}})},
                                      {"body", S({mark("rect", {{"box", N()}})})}})}});
    // A reference whose head is listed in `uses` belongs to that library: lib.bar is not held to
    // the parameters of the local `bar`, though :fill is still refused as a key. Otherwise the
    // part after the dot is looked up in `derived`, so x.bar finds the local `bar` when that entry
    // is a map, whatever its head. Failing that, the unnamed library is reported. A name without a
    // dot never resolves, even with a `bar` defined. Arguments under `with` are searched for marks
    // too, which is how the :rect inside `size` is found.
    runCases({
        {"order A, B, then C",
         marks({mark("rect"), mark("group", {{"marks", S({mark("image")})}}), mark("text", {{"at", N()}})}),
         {"mark-kernel-keys|marks: :rect requires :box",
          "mark-kernel-keys|marks: :at is not a key this mark takes",  // the table lists no keys of :text
          "mark-kernel-keys|marks: :text requires :text", "mark-kernel-keys|marks: :text requires :fill",
          "mark-kernel-keys|marks: :text requires :font", "mark-kernel-keys|marks: :text requires :size",
          "mark-kernel-keys|marks: :image requires :box"}},
        {"unknown symbol", marks({mark("circle", {{"r", I(1)}, {"marks", S({mark("rect")})}})}),
         {"mark-unknown|marks: :mark circle is not one kernel-marks lists"}},
        {"no mark", marks({TM({{"name", T("n")}})}),
         {"required-key|marks: :mark is required, a kernel mark or a reference to a derived one"}},
        {"repeat and cells take no name",
         marks({mark("repeat", {{"marks", S({})}, {"name", T("n")}}), mark("cells", {{"each", TM({{"of", N()}, {"as", N()}})},
                                                                                  {"marks", S({})}, {"name", T("n")}})}),
         {"mark-kernel-keys|marks: :name is not a key this mark takes",
          "mark-kernel-keys|marks: :name is not a key this mark takes"}},
        {"cells",
         marks({mark("cells", {{"each", TM({{"of", N()}})}, {"marks", S({})}}), mark("cells", {{"each", TM({{"of", N()}, {"as", N()}})}, {"marks", S({})}}),
                mark("group", {{"marks", S({mark("cells", {{"each", TM({{"of", N()}, {"as", N()}})}, {"marks", S({})}})})}})}),
         {"required-key|marks: each: :as is required", "mark-kernel-keys|marks: a scene holds at most one :cells",
          "mark-kernel-keys|marks: a :cells is a top-level mark", "mark-kernel-keys|marks: a scene holds at most one :cells"}},
        {"library use", marks({use("lib.bar", {{"with", TM({{"colour", I(1)}})}, {"fill", I(1)}})},
                              {{"uses", S({Ref("lib")})}, {"derived", bar}}),
         {"mark-kernel-keys|marks: :fill is not a key this mark takes"}},
        {"local use with faults", marks({use("derived.bar", {{"with", TM({{"colour", I(1)}})}})}, {{"derived", bar}}),
         {"mark-derived-parameter|bar declares no parameter colour",
          "mark-derived-parameter|bar requires :size, which has no :default"}},
        {"no dot", marks({use("bar")}, {{"derived", bar}}), {"mark-derived-undeclared|marks: -> @bar names no derived mark"}},
        {"unnamed library", marks({use("other.baz")}),
         {"mark-derived-undeclared|marks: -> @other.baz is from other, which :uses does not name"}},
        {"derived entry that is not a map", marks({use("x.bar")}, {{"derived", TM({{"bar", T("x")}})}}),
         {"mark-derived-undeclared|marks: -> @x.bar is from x, which :uses does not name"}},
        {"nested marks inside with",
         marks({use("x.bar", {{"with", TM({{"size", S({mark("rect")})}, {"tone", S({T("x")})}})}})}, {{"derived", bar}}),
         {"mark-kernel-keys|marks: :rect requires :box"}},
        {"group with and without marks", marks({mark("group", {{"marks", S({})}}), mark("group")}),
         {"mark-kernel-keys|marks: :group requires :marks"}},
    });
    // With empty kernel tables the group's marks are not a key it takes.
    const Value bare = TM({{"marks", S({mark("group", {{"marks", S({})}})})}, {"derived", TM({})}});
    // `derived` is present, so neither :over nor :emits is demanded, and the marks are walked even
    // though the block names no codomain. :group is still recognised without a table row; what it
    // loses is its permitted keys.
    EXPECT_EQ(run(bare, TM({})),
              (Lines{"required-key|root: :conforms is required", "required-key|root: :title is required",
                     "required-key|root: :status is required", "required-key|root: :at is required",
                     "mark-kernel-keys|marks: :marks is not a key this mark takes"}));
}

// Covers the definitions under `derived`: their required members, their use of parameters and the
// cycles among them.
TEST(PresentationProgram, DerivedMarksAndCycles) {
    auto use = [](std::string ref) { return TM({{"mark", Ref(ref)}}); };
    // Supplies :doc and :body, so a case built with it can fail only on what its body contains.
    auto def = [](std::vector<Value> body) { return TM({{"doc", T("d")}, {"body", S(std::move(body))}}); };
    // Leaves out :over and :emits, which a block with `derived` need not have, and fills the other
    // root members with null.
    auto derived = [](std::vector<std::pair<std::string, Value>> d) {
        return TM({{"conforms", N()}, {"title", N()}, {"status", N()}, {"at", N()}, {"derived", TM(std::move(d))}});
    };
    // Definitions are taken in name order, not in the order given, so the cycle of `b` and `a` is
    // reported once, at derived.a. Capitals sort before small letters and a prefix before the
    // longer name, hence B, a, ab. A use inside an argument does not count as expansion: `a`
    // passes itself to `b` and no cycle results. params.size may be bound whole, but
    // params.size.width reaches into the argument and is refused. Two bodies may have one :cells
    // apiece, since the count starts again for each.
    runCases({
        {"mutual a and b", derived({{"b", def({use("derived.a")})}, {"a", def({use("derived.b")})}}),
         {"mark-derived-cycle|derived.a: reached again inside its own expansion"}},
        {"self", derived({{"z", def({use("derived.z")})}}), {"mark-derived-cycle|derived.z: reached again inside its own expansion"}},
        {"use only inside with", derived({{"a", def({TM({{"mark", Ref("derived.b")}, {"with", TM({{"m", S({use("derived.a")})}})}})})},
                                          {"b", def({})}}),
         {"mark-derived-parameter|b declares no parameter m"}},
        {"name order B, a, ab",
         derived({{"ab", TM({})}, {"a", TM({{"doc", N()}})}, {"B", TM({{"body", S({})}})}}),
         {"required-key|derived.B: :doc is required", "required-key|derived.a: :body is required",
          "required-key|derived.ab: :body is required", "required-key|derived.ab: :doc is required"}},
        {"parameter paths",
         derived({{"d", TM({{"doc", N()}, {"body", S({TM({{"mark", Sym("rect")}, {"box", Ref("params.size.width")},
                                                         {"fill", Ref("params.size")}})})}})}}),
         {"mark-derived-parameter|derived.d: -> @params.size.width reads a field of an argument"}},
        {"derived bodies count cells apart",
         derived({{"d", def({TM({{"mark", Sym("cells")}, {"each", TM({{"of", N()}, {"as", N()}})}, {"marks", S({})}})})},
                  {"e", def({TM({{"mark", Sym("cells")}, {"each", TM({{"of", N()}, {"as", N()}})}, {"marks", S({})}})})}}),
         {}},
    });
}

// Puts many faults into one block to fix the order in which the checks report, which single-fault
// cases cannot show.
TEST(PresentationProgram, OneFaultPerCheckInOrder) {
    const Value b = TM({
        {"title", N()}, {"status", N()}, {"at", N()}, {"over", N()}, {"emits", Sym("picture")},
        {"content", S({})},
        {"projections", TM({{"p", TM({{"start", N()}, {"emit", S({T("a")})}, {"seed", N()},
                                      {"order", TM({{"kind", Sym("sorted")}, {"by", N()}})}})}})},
        {"state", TM({})},
        {"series", S({TM({{"mark", Sym("dot")}})})},
        {"space", N()}, {"precision", N()},
        {"uses", S({Ref("lib")})},
        {"derived", TM({{"a", TM({{"doc", N()}, {"body", S({TM({{"mark", Ref("x.a")}})})}})},
                        {"b", TM({{"doc", N()}, {"params", TM({{"s", TM({})}})},
                                  {"body", S({TM({{"mark", Sym("rect")}, {"box", Ref("params.s.x")}})})}})}})},
        {"marks", S({TM({{"mark", Sym("rect")}}), TM({{"mark", Sym("circle")}}), TM({{"mark", Ref("nolib")}}),
                     TM({{"mark", Ref("y.b")}, {"with", TM({{"t", I(1)}})}})})},
    });
    // The content checks of a picture still walk `content`.
    const Value withContent = b;
    // Index 5 is the place of `content` in the list above, after title, status, at, over and
    // emits. Adding a member before it means changing this index, or another member gets
    // overwritten.
    withContent.items()[1].mutableItems()[5] = node::pair(
        T("content"),
        S({TM({{"v", Ref("state.s")}, {"each", TM({{"of", Ref("projections.none")}})}}),
           TM({{"each", TM({{"of", Ref("projections.p")}, {"as", Sym("r")}})}, {"series", S({TM({})})},
               {"children", S({TM({{"v", Ref("r.zz")}})})}})}));
    // `scales` stands last in the map, yet its finding is expected between those of series and
    // marks. The order of the findings follows the checks, not the members.
    withContent.items()[1].mutableItems().push_back(
        node::pair(T("scales"), TM({{"x", TM({{"kind", N()}, {"domain", N()}, {"range", N()}})}})));
    // The order is root, projections, content, series, scales, marks, derived. Within content the
    // second element comes first, so r.zz and its series precede state.s and the unknown
    // projection. y.b resolves to the local `b`, which brings both parameter findings. Cycles come
    // after the faults in the bodies: derived.b is reported before derived.a, although `a` sorts
    // first.
    EXPECT_EQ(run(withContent),
              (Lines{"required-key|root: :conforms is required",
                     "scene-keys|root: :content is refused when :emits is :picture",
                     "projection-resolve|projections.p: :seed or :follow is present with no :resolve",
                     "order-tie|projections.p.order: :sorted requires :tie, or the order admits two answers",
                     "binding-unemitted|content: binds @r.zz, which projections.p does not emit",
                     "series-missing|content: series: :missing is required and has no default",
                     "state-undeclared|content: binds into @state.s, which no :state block declares",
                     "projection-unknown|content: each: no projection is named none",
                     "mark-unknown|series: :mark is not a mark this vocabulary draws",
                     "required-key|scales.x: :over is required",
                     "mark-kernel-keys|marks: :rect requires :box",
                     "mark-unknown|marks: :mark circle is not one kernel-marks lists",
                     "mark-derived-undeclared|marks: -> @nolib names no derived mark",
                     "mark-derived-parameter|b declares no parameter t",
                     "mark-derived-parameter|b requires :s, which has no :default",
                     "mark-derived-parameter|derived.b: -> @params.s.x reads a field of an argument",
                     "mark-derived-cycle|derived.a: reached again inside its own expansion"}));
}

// Nests content and marks 100000 levels deep and then links 1000 derived marks in a ring. A walk
// that called itself for each level could exhaust the call stack here, so the walks need to keep
// their pending work in a container.
TEST(PresentationProgram, DeepNestingUsesNoRecursion) {
    constexpr int kDepth = 100000;
    Value content = TM({{"v", Ref("state.deep")}});
    // Builds from the inside out: the faulty binding is made first and each pass wraps it in one
    // more `children`, so it ends up at the very bottom. The marks below are built the same way
    // around `circle`.
    for (int i = 0; i < kDepth; ++i) content = TM({{"children", S({content})}});
    Value marks = S({TM({{"mark", Sym("circle")}})});
    for (int i = 0; i < kDepth; ++i) marks = S({TM({{"mark", Sym("group")}, {"marks", marks}})});
    // The two deep findings show that both walks reached the innermost element. The content of a
    // picture is refused at the root but is still walked.
    EXPECT_EQ(run(picture({{"marks", marks}, {"state", TM({})}, {"content", content}})),
              (Lines{"scene-keys|root: :content is refused when :emits is :picture",
                     "state-undeclared|content: binds into @state.deep, which no :state block declares",
                     "mark-unknown|marks: :mark circle is not one kernel-marks lists"}));
    // A chain of derived marks each using the next, the last using the first.
    std::vector<std::pair<std::string, Value>> chain;
    auto name = [](std::string_view prefix, int i) {
        std::string n(prefix);
        n.append(std::to_string(i));
        return n;
    };
    // The remainder closes the ring: d0 uses d1, and so on until d999 uses (999 + 1) % 1000 = 0,
    // that is d0 again.
    for (int i = 0; i < 1000; ++i) {
        chain.push_back({name("d", i), TM({{"doc", N()}, {"body", S({TM({{"mark", Ref(name("derived.d", (i + 1) % 1000))}})})}})});
    }
    // One finding stands for the whole ring. It names d0, the first in name order, and the other
    // 999 members are not reported again.
    EXPECT_EQ(run(TM({{"conforms", N()}, {"title", N()}, {"status", N()}, {"at", N()}, {"derived", TM(chain)}})),
              (Lines{"mark-derived-cycle|derived.d0: reached again inside its own expansion"}));
}

// A text that has no valid Unicode form ends the run with an argument error and is not turned into
// a finding.
TEST(PresentationProgram, LoneSurrogateStopsTheRun) {
    // D800 is the first half of a UTF-16 surrogate pair, and nothing follows it, so it is no
    // Unicode scalar value. The value is built outside the lambda, where an error would escape
    // `stopped` and fail the test; building it must therefore succeed.
    const Value lone = Tag("70103", node::text(Value::textFromUtf16(u"state.\xD800")));
    // `stopped` gives an empty text when nothing is thrown, so a run that finishes normally fails
    // this comparison too.
    EXPECT_EQ(stopped([&] { f_pg_presentation(block({{"content", TM({{"v", lone}})}}), kernel()); }),
              "invalid argument: invalid Unicode scalar");
}

}  // namespace
}  // namespace programs::testing
