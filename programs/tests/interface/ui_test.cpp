/*
 * Exercises the document checker `f_pg_ui`, which takes a document and a context holding the
 * kernel's tables and gives back findings that the tests read as `code|message` lines. The helpers
 * build the two inputs: `kernelTables` makes the context, `doc` wraps a surface in a document that
 * is otherwise well formed, and `run` or `runK` calls the checker and renders the result.
 * Table-driven tests pass such triples of document, context and expected lines to `runUiCases`.
 * The lists are compared whole, so the order and the number of findings are pinned as well as
 * their text. The last tests cover input that stops a run with an error instead of a finding, very
 * deep nesting, and the bound on elements walked.
 */
#include <gtest/gtest.h>

#include "interface/builders.hpp"
#include "programs/interface/interface.hpp"

namespace programs::testing {
namespace {

using ui::f_pg_ui;

using Lines = std::vector<std::string>;

// A table row is a plain text-keyed map, so a column is left out by not naming it. Several tests
// depend on what a missing column then means.
Value row(std::vector<std::pair<std::string, Value>> cells) { return TM(std::move(cells)); }

// A small kernel: layout, controls, a role that may not be authored, computed states.
Value kernelTables(std::vector<std::pair<std::string, Value>> extra = {}) {
    // Expected lists elsewhere lean on details of these rows. `group` has no row in `roles`, so
    // :constraints on it is refused. `hovered` gives its :computed-on as a bare symbol where
    // `pressed` gives a list. `any` has no :arity. `camera` is the sole listed capability, so
    // `gps` counts as unlisted. Changing a row here can change the findings of distant tests.
    std::vector<std::pair<std::string, Value>> tables = {
        {"roles", S({row({{"role", Sym("button")}, {"group", Sym("control")}}),
                     row({{"role", Sym("text-input")}, {"group", Sym("control")}}),
                     row({{"role", Sym("label")}, {"group", Sym("content")}})})},
        {"element-contract",
         S({row({{"role", Sym("surface")}}),
            row({{"role", Sym("button")}, {"requires", Syms({"text"})}, {"children", Sym("none")}}),
            row({{"role", Sym("text-input")}, {"requires", Syms({"name"})}}),
            row({{"role", Sym("label")}}), row({{"role", Sym("figure")}}), row({{"role", Sym("disclosure")}}),
            row({{"role", Sym("table-cell")}}), row({{"role", Sym("group")}}),
            row({{"role", Sym("radio")}, {"arrangement", Sym("not-authored")}}),
            row({{"role", Sym("choice")}, {"one-of", Syms({"options", "value"})}})})},
        {"computed-states", S({row({{"state", Sym("focused")}, {"computed-on", Sym("all")}}),
                               row({{"state", Sym("pressed")}, {"computed-on", Syms({"button"})}}),
                               row({{"state", Sym("hovered")}, {"computed-on", Sym("button")}}),
                               row({{"state", Sym("busy")}, {"computed-on", Sym("none")}})})},
        {"operators", S({row({{"operator", Sym("eq")}, {"arity", I(2)}}), row({{"operator", Sym("not")}, {"arity", I(1)}}),
                         row({{"operator", Sym("lit")}, {"arity", I(1)}}),
                         row({{"operator", Sym("matches")}, {"arity", I(2)}}), row({{"operator", Sym("any")}})})},
        {"effects", S({row({{"effect", Sym("set")}}), row({{"effect", Sym("toggle")}}), row({{"effect", Sym("emit")}}),
                       row({{"effect", Sym("navigate")}})})},
        {"capabilities", S({row({{"capability", Sym("camera")}})})},
    };
    // The parameter is taken by value, so moving its elements out leaves the caller's data
    // untouched.
    for (auto& t : extra) tables.push_back(std::move(t));
    return Tables(std::move(tables));
}

// A well-formed document around one surface, with optional further members.
Value doc(Value surface, std::vector<std::pair<std::string, Value>> extra = {}) {
    // The names declared here are what the binding, message and intent tests resolve against:
    // state `count` and `form`, message `hello` without parameters and `greet` with the one
    // parameter `who`, intent `save` with the payload field `id` and `close` with no payload. A
    // name outside this set is undeclared in a document built by `doc`.
    std::vector<std::pair<std::string, Value>> members = {
        {"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})},
        {"title", T("t")},
        {"state", TM({{"count", TM({{"type", Sym("int")}, {"initial", I(0)}})},
                      {"form", TM({{"type", Sym("map")}, {"initial", TM({})}})}})},
        {"messages", TM({{"hello", TM({{"text", T("Hello")}})},
                         {"greet", TM({{"text", T("Hi {who}")}, {"params", TM({{"who", TM({})}})}})}})},
        {"intents", TM({{"save", TM({{"doc", T("d")}, {"payload", TM({{"id", TM({})}})}})},
                        {"close", TM({{"doc", T("d")}})}})},
    };
    // Extras follow the standard members, so an extra with a standard key, such as `locale`, makes
    // that key occur twice in the list rather than replacing the first one.
    for (auto& m : extra) members.push_back(std::move(m));
    // The surface goes in last, even after `scripts`. Script findings are still expected after
    // those of the surface, so the order of findings follows the checker's own steps and not the
    // order of members.
    members.push_back({"surface", std::move(surface)});
    return TM(std::move(members));
}
Value surface(std::vector<Value> children) { return El("surface", {{"children", S(std::move(children))}}); }
// The result is flattened to text lines, so an expected list can be written as plain strings and a
// mismatch prints readably.
Lines run(const Value& block, const Value& context) { return rendered(f_pg_ui(block, context)); }
Lines runK(const Value& block) { return run(block, kernelTables()); }
// An operator application is a sequence whose first item is the operator's symbol and whose other
// items are its arguments: `op("eq", {I(1), I(2)})` gives the three items eq, 1, 2.
Value op(std::string_view name, std::vector<Value> args = {}) {
    args.insert(args.begin(), Sym(name));
    return S(std::move(args));
}

// Compares the printed form, so adding, renaming or moving a code fails here. This order is that
// of the declared list and not of findings in a run: `unknown-role` stands before `uses-collision`
// here, while a run reports library collisions before it walks the surface.
TEST(UiProgram, DecidedCodesAreTheTwentyTwoInOrder) {
    EXPECT_EQ(show(ui::f_pg_ui_decided()),
              "[\"required-key\",\"unknown-role\",\"radio-authored\",\"derived-parameter\",\"derived-cycle\","
              "\"uses-collision\",\"identifier-collision\",\"key-not-for-role\",\"child-refused\",\"name-unclaimed\","
              "\"label-collision\",\"surface-root\",\"capability-refused\",\"state-computed\",\"state-undeclared\","
              "\"unknown-operator\",\"operator-arity\",\"unknown-effect\",\"intent-undeclared\",\"payload-mismatch\","
              "\"message-undeclared\",\"message-arguments\"]");
}

// One row of a table-driven test. The context is held per case because some cases need their own
// tables or library documents, while others share one.
struct UiCase {
    std::string label;
    Value block;
    Value context;
    Lines expected;
};

// EXPECT_EQ records a mismatch and carries on, so one failing row does not hide the rows after it.
// The label is printed with the failure, since the line number is the same for every row.
void runUiCases(const std::vector<UiCase>& cases) {
    for (const UiCase& c : cases) EXPECT_EQ(run(c.block, c.context), c.expected) << c.label;
}

// A document with `derived` and no `surface` is treated as a library: it needs a title, but
// neither a surface nor a locale, and its scripts are not checked. A locale that is present must
// still be complete, so a library with an empty :language and no :direction gets the locale
// finding.
TEST(UiProgram, DocumentLevelChecks) {
    const Value k = kernelTables();
    // A surface with no members adds no findings of its own, so the cases that use it show
    // document-level findings alone.
    const Value ok = El("surface");
    // The accepted kinds differ by member. :language may be a text or a symbol, while :direction
    // must be a bare symbol: a text or an annotated symbol is refused, though an annotation on the
    // whole locale is fine. A title may be a reference but not a number. Entries that are not maps
    // are also treated unevenly: a bare text in `state` or `scripts` gives no finding, while one
    // in `messages` or `intents` is reported as lacking its required member.
    runUiCases({
        {"empty block", TM({}), TM({}),
         {"required-key|document: :locale is required", "required-key|document: :title is required",
          "required-key|document: :surface is required"}},
        {"library without locale, scripts not checked",
         TM({{"derived", TM({})}, {"title", T("lib")}, {"scripts", TM({{"s", TM({})}})}}), TM({}), {}},
        {"library with a broken locale",
         TM({{"derived", TM({})}, {"locale", TM({{"language", T("")}})}}), TM({}),
         {"required-key|document: :locale requires :language and :direction", "required-key|document: :title is required"}},
        {"symbol language", doc(ok, {{"locale", TM({{"language", Sym("en")}, {"direction", Sym("rtl")}})}}), k, {}},
        {"direction as a text",
         TM({{"locale", TM({{"language", T("en")}, {"direction", T("ltr")}})}, {"title", T("t")}, {"surface", ok}}), k,
         {"required-key|document: :locale requires :language and :direction"}},
        {"direction as an annotated symbol",
         TM({{"locale", TM({{"language", T("en")}, {"direction", Ann(Sym("ltr"))}})}, {"title", T("t")}, {"surface", ok}}),
         k, {"required-key|document: :locale requires :language and :direction"}},
        {"title as a reference, locale annotated",
         TM({{"locale", Ann(TM({{"language", T("en")}, {"direction", Sym("ltr")}}))}, {"title", Ref("x")},
             {"surface", ok}}),
         k, {}},
        {"title a number", TM({{"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})}, {"title", I(3)},
                               {"surface", ok}}),
         k, {"required-key|document: :title is required"}},
        {"state, message and intent entries",
         TM({{"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})},
             {"title", T("t")},
             {"state", TM({{"a", TM({})}, {"b", T("bare")}})},
             {"messages", TM({{"m", T("bare")}, {"n", TM({{"plural", TM({})}})}, {"o", TM({})}})},
             {"intents", TM({{"i", TM({})}, {"j", T("bare")}})},
             {"surface", ok}}),
         k,
         {"required-key|state entry: :type is required", "required-key|state entry: :initial is required",
          "required-key|message: requires :text or :plural", "required-key|message: requires :text or :plural",
          "required-key|intent: :doc is required", "required-key|intent: :doc is required"}},
        {"scripts after the surface",
         doc(El("button"), {{"scripts", TM({{"s", TM({{"doc", I(1)}})}, {"t", T("x")},
                                           {"u", TM({{"doc", T("d")}, {"steps", S({})}})}})}}),
         k,
         {"required-key|:button requires :text", "surface-root|the root element's role must be :surface",
          "required-key|script: :doc is required", "required-key|script: :steps is required"}},
    });
}

TEST(UiProgram, RepeatedMessageKeysKeepTheLaterDeclaration) {
    // The later `hello` has params, so a use without arguments misses one.
    Value block = TM({{"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})},
                      {"title", T("t")},
                      {"messages", M({{T("hello"), TM({{"text", T("a")}})},
                                      {T("hello"), TM({{"text", T("b")}, {"params", TM({{"p", TM({})}})}})}})},
                      {"surface", surface({El("label", {{"text", TM({{"message", Ref("messages.hello")}})}})})}});
    // If the first declaration were kept, `hello` would have no parameters, the use without :with
    // would be accepted and the list would be empty.
    EXPECT_EQ(runK(block), (Lines{"message-arguments|message hello: a parameter is not supplied"}));
}

// Every table below gives the same name twice with conflicting rows, chosen so that the first row
// and the last row lead to different findings.
TEST(UiProgram, KernelTablesLastRowWins) {
    // Leaves out the effects and capabilities tables, which the block under test has no use for.
    auto tables = [](Value contract, Value roles, Value ops, Value computed) {
        return Tables({{"element-contract", contract}, {"roles", roles}, {"operators", ops}, {"computed-states", computed}});
    };
    // The first `box` row forbids children and the second says nothing about them. With the last
    // row in force children are allowed, so the :children member below gives no `child-refused`.
    const Value contract = S({row({{"role", Sym("surface")}}), row({{"role", Sym("box")}, {"children", Sym("none")}}),
                              row({{"role", Sym("box")}})});
    // The last row moves `box` out of the control group, which is why its :constraints is refused.
    const Value roles = S({row({{"role", Sym("box")}, {"group", Sym("control")}}),
                           row({{"role", Sym("box")}, {"group", Sym("layout")}})});
    // With arity 3 in force, the two arguments given below are too few. Under the first row's
    // arity of 1 they would pass.
    const Value ops = S({row({{"operator", Sym("f")}, {"arity", I(1)}}), row({{"operator", Sym("f")}, {"arity", I(3)}})});
    // The last row computes `s` on `other` only, so a `box` may author it and no `state-computed`
    // is expected.
    const Value computed = S({row({{"state", Sym("s")}, {"computed-on", Syms({"box"})}}),
                              row({{"state", Sym("s")}, {"computed-on", Syms({"other"})}})});
    const Value block = doc(surface({El("box", {{"children", S({})},
                                                {"constraints", S({TM({{"message", T("m")}})})},
                                                {"when", op("f", {I(1), I(2)})},
                                                {"state", TM({{"s", I(1)}})}})}));
    // Two findings come from rows that won, and two are absent because the losing rows were
    // ignored: `child-refused` and `state-computed`. Both halves matter, so an extra line here is
    // as telling as a missing one.
    EXPECT_EQ(run(block, tables(contract, roles, ops, computed)),
              (Lines{"key-not-for-role|:constraints is permitted on control roles only",
                     "operator-arity|:f is given fewer arguments than its arity"}));
    // A row that is not a map is a row for the role "" that takes children.
    const Value empty = doc(surface({El("", {{"children", S({El("")})}})}));
    // Were the text row skipped instead of read as a row with an empty role, the outer element
    // here would be reported as an unknown role.
    EXPECT_EQ(run(empty, Tables({{"element-contract", S({row({{"role", Sym("surface")}}), T("x")})}})), Lines{});
}

// An unknown role ends the examination of that element. The `eq` in :when has no operator row
// either, yet no `unknown-operator` follows, and no `surface-root` is added. A context that is not
// a map behaves like one without tables.
TEST(UiProgram, WithoutTablesEveryRoleIsUnknown) {
    const Value block = doc(El("surface", {{"when", op("eq", {I(1), I(2)})}}));
    EXPECT_EQ(run(block, TM({})), (Lines{"unknown-role|unknown role :surface"}));
    EXPECT_EQ(run(block, T("not a map")), (Lines{"unknown-role|unknown role :surface"}));
}

// `surface-root` is reported only once the root has resolved to a known kernel role other than
// `surface`. A root that fails earlier, with a missing, unknown or annotated role, gives that
// finding alone, and a root that is not a map or names an undefined derived element gives none. A
// root that uses a derived element is judged by the body it leads to, so `frame`, whose body is a
// surface, passes.
TEST(UiProgram, RootRule) {
    runUiCases({
        {"surface root", doc(El("surface")), kernelTables(), {}},
        {"root not a map", doc(T("x")), kernelTables(), {}},
        {"root without role", doc(TM({})), kernelTables(), {"required-key|an element with no :role"}},
        {"root of unknown role", doc(El("nothing")), kernelTables(), {"unknown-role|unknown role :nothing"}},
        {"root of an undefined derived element", doc(El(Ref("derived.none"))), kernelTables(), {}},
        {"root role annotated", doc(El(Ann(Sym("surface")))), kernelTables(),
         {"unknown-role|:role is neither a kernel role nor a derived reference"}},
        {"root through a derived surface",
         doc(El(Ref("frame")), {{"derived", TM({{"frame", TM({{"body", El("surface")}})}})}}), kernelTables(), {}},
        {"root of a control", doc(El("group")), kernelTables(), {"surface-root|the root element's role must be :surface"}},
    });
}

// Much of what is pinned here is what the walk leaves out. A `radio` is reported, but its children
// are not walked and its identifier is not claimed, so a later @r does not collide. An :each that
// is not a map also leaves the children unwalked. By contrast, children that a role refuses are
// still walked, so a faulty button inside a button adds its own finding after `child-refused`.
TEST(UiProgram, ElementWalk) {
    const Value k = kernelTables();
    // Carries two identifiers, of which only the last counts as the claim. If `a` were the claim,
    // the group with @b after it would not collide and the first case would come out empty.
    const Value named = Ann(El("group"), {Ident("a"), Ident("b")});
    // An unlisted capability with :instead replaces the rest of the element: its :when is skipped
    // and the alternative is walked, but its identifier is still claimed. Without :instead,
    // `capability-refused` is reported and the children are not walked. A text "camera" does not
    // match the listed symbol, and a bare symbol in place of a list is ignored. A refused computed
    // state also hides its expression, so `nope` under `focused` goes unreported. :sort is
    // examined only when :options is a binding.
    runUiCases({
        {"last name is the identifier",
         doc(surface({named, Ann(El("group"), {Ident("b")}), Ann(El("group"), {T("a")})})), k,
         {"identifier-collision|identifier @b claimed twice"}},
        {"three claims, two findings",
         doc(surface({Ann(El("group"), {Ident("x")}), Ann(El("group"), {Ident("x")}), Ann(El("group"), {Ident("x")})})), k,
         {"identifier-collision|identifier @x claimed twice", "identifier-collision|identifier @x claimed twice"}},
        {"children refused yet walked",
         doc(surface({El("button", {{"text", T("go")}, {"children", S({El("button")})}})})), k,
         {"child-refused|:button does not take children", "required-key|:button requires :text"}},
        {"each walks the children once, never refused",
         doc(surface({El("button", {{"text", T("go")},
                                    {"children", S({El("nothing")})},
                                    {"each", TM({{"of", Ref("state.count")}, {"as", Sym("x")}, {"key", I(1)}})}})})),
         k, {"unknown-role|unknown role :nothing"}},
        {"each faults",
         doc(surface({El("group", {{"each", TM({{"of", T("x")}, {"as", Ann(Sym("x"))}})}})})), k,
         {"required-key|:each requires :of, a binding", "required-key|:each requires :as, a symbol",
          "required-key|:each requires :key"}},
        {"each not a map: children not walked",
         doc(surface({El("group", {{"each", T("x")}, {"children", S({El("nothing")})}})})), k, {}},
        {"not authored", doc(surface({Ann(El("radio", {{"children", S({El("nothing")})}}), {Ident("r")}),
                                      Ann(El("group"), {Ident("r")})})),
         k, {"radio-authored|:radio may not be authored"}},
        {"span, alternatives, initially, highlight",
         doc(surface({El("choice", {{"span", I(2)}, {"initially", B(true)}, {"highlight", TM({})}, {"section", I(1)}}),
                      El("table-cell", {{"span", I(2)}}), El("disclosure", {{"initially", B(true)}}),
                      El("figure", {{"highlight", TM({{"key", op("nope")}, {"within", op("eq")}})},
                                    {"section", op("nope2")}})})),
         k,
         {"key-not-for-role|:span is permitted on :table-cell and :table-header only",
          "required-key|:choice requires one of its alternatives",
          "key-not-for-role|:initially is a disclosure's, and this is a :choice",
          "key-not-for-role|:highlight is a :figure's", "key-not-for-role|:section is a :figure's",
          "unknown-operator|unknown operator :nope", "operator-arity|:eq is given fewer arguments than its arity",
          "unknown-operator|unknown operator :nope2"}},
        {"capability with instead: steps 4 to 7 already reported",
         doc(surface({Ann(El("button", {{"span", I(1)}, {"requires", Syms({"camera", "gps"})},
                                        {"when", op("nope")},
                                        {"instead", El("button", {{"when", op("nope2")}})}}),
                          {Ident("c")}),
                      Ann(El("group"), {Ident("c")})})),
         k,
         {"key-not-for-role|:span is permitted on :table-cell and :table-header only",
          "required-key|:button requires :text", "required-key|:button requires :text",
          "unknown-operator|unknown operator :nope2", "identifier-collision|identifier @c claimed twice"}},
        {"capability without instead",
         doc(surface({El("group", {{"requires", S({T("camera")})}, {"children", S({El("nothing")})}}),
                      El("group", {{"requires", Syms({"camera"})}}), El("group", {{"requires", Sym("gps")}})})),
         k, {"capability-refused|requires a capability the vocabulary does not list, and no :instead"}},
        {"states",
         doc(surface({El("button", {{"text", T("x")},
                                    {"state", TM({{"focused", op("nope")}, {"pressed", I(1)}, {"hovered", op("nope2")}})}}),
                      El("group", {{"state", TM({{"pressed", op("nope3")}})}})})),
         k,
         {"state-computed|state :focused is computed and may not be authored",
          "state-computed|state :pressed is computed on a :button", "unknown-operator|unknown operator :nope2",
          "unknown-operator|unknown operator :nope3"}},
        {"constraints",
         doc(surface({El("text-input", {{"name", T("n")},
                                        {"constraints", S({TM({{"must", op("nope")}}), T("x"),
                                                           TM({{"message", Ref("state.missing")}})})}}),
                      El("group", {{"constraints", S({})}})})),
         k,
         {"unknown-operator|unknown operator :nope", "required-key|a constraint requires :message",
          "state-undeclared|binding into undeclared state missing",
          "key-not-for-role|:constraints is permitted on control roles only"}},
        {"options and values",
         doc(surface({El("choice", {{"options", Ref("state.opts")}, {"value", Ann(Ref("state.count"))},
                                    {"sort", Ref("state.order")}}),
                      El("choice", {{"options", S({T("a")})}, {"value", op("nope")}, {"sort", op("nope2")}})})),
         k,
         {"state-undeclared|binding into undeclared state opts",
          "required-key|:options from a binding requires :option-label",
          "required-key|:options from a binding requires :option-value",
          "state-undeclared|binding into undeclared state order", "unknown-operator|unknown operator :nope"}},
        {"texts",
         doc(surface({El("label", {{"text", Ann(T("x"))}, {"name", TM({{"message", Ref("nope")}})},
                                   {"placeholder", Ref("state.p")}, {"description", op("nope")}})})),
         k,
         {"message-undeclared|message nope is not declared", "state-undeclared|binding into undeclared state p",
          "unknown-operator|unknown operator :nope"}},
    });
}

// Whether a `text-input` has a name can be settled only after the whole surface has been walked,
// because a label further on may still claim it. That is why these findings come after
// `surface-root`, and why a missing :name appears as `name-unclaimed` and not as `required-key`.
TEST(UiProgram, NamesAndLabels) {
    const Value k = kernelTables();
    // Makes a `text-input` with an identifier and no :name, so it passes only if a label claims
    // that identifier.
    auto input = [](std::string id) { return Ann(El("text-input"), {Ident(id)}); };
    // The claim is a reference to the identifier. It counts only on the `label` role: the same
    // member on a `group` leaves the input unclaimed.
    auto label = [](std::string id) { return El("label", {{"labels", Ref(id)}}); };
    // Label collisions are reported once per identifier, however many labels claim it: three
    // labels on @j give one finding. Identifiers differ, as there each claim after the first is
    // reported. A collision does not need a target either, since no element here carries @j.
    runUiCases({
        {"claimed by a later label", doc(surface({input("i"), label("i")})), k, {}},
        {"unclaimed, and bare", doc(surface({input("i"), El("text-input"), El("text-input", {{"labels", T("x")}})})), k,
         {"name-unclaimed|an element with no :name and no :label claiming it",
          "name-unclaimed|an element with no :name and no :label claiming it"}},
        {"labels on a non-label claim nothing", doc(surface({input("i"), El("group", {{"labels", Ref("i")}})})), k,
         {"name-unclaimed|an element with no :name and no :label claiming it"}},
        {"two labels, order after surface-root",
         TM({{"locale", TM({{"language", T("en")}, {"direction", Sym("ltr")}})}, {"title", T("t")},
             {"surface", El("group", {{"children", S({input("i"), El("text-input"), label("i"), label("i"), label("j"),
                                                      label("j"), label("j")})}})}}),
         k,
         {"surface-root|the root element's role must be :surface",
          "name-unclaimed|an element with no :name and no :label claiming it", "label-collision|two labels claim @i",
          "label-collision|two labels claim @j"}},
    });
}

// An arity is a minimum: `eq` with three arguments passes, and a row without :arity accepts none
// at all. Arguments are examined left to right and depth first, but not those of an unknown
// operator, nor those of `lit` and `matches`, so a bad operator below them goes unreported.
TEST(UiProgram, Expressions) {
    const Value k = kernelTables();
    // Puts the expression in the :when of a lone group, which has no other member that could add a
    // finding.
    auto when = [](Value e) { return doc(surface({El("group", {{"when", std::move(e)}})})); };
    // A sequence is an application only if its first item is a bare symbol. A number or an
    // annotated symbol in that place makes it a literal, and a literal map is not searched for
    // applications. An annotation around the whole application does not hide it.
    runUiCases({
        {"arity 1 without argument", when(op("not")), k, {"operator-arity|:not is given fewer arguments than its arity"}},
        {"arity 2 with three", when(op("eq", {I(1), I(2), I(3)})), k, {}},
        {"unknown: arguments not examined", when(op("nope", {op("nope2")})), k, {"unknown-operator|unknown operator :nope"}},
        {"lit and matches not entered", when(op("eq", {op("lit", {op("nope")}), op("matches", {op("nope"), I(1)})})), k, {}},
        {"nested unknown reported", when(op("not", {op("eq", {I(1), op("nope")})})), k,
         {"unknown-operator|unknown operator :nope"}},
        {"arguments left to right, depth first",
         when(op("eq", {op("not", {op("n1")}), op("n2"), op("not")})), k,
         {"unknown-operator|unknown operator :n1", "unknown-operator|unknown operator :n2",
          "operator-arity|:not is given fewer arguments than its arity"}},
        {"arity missing is zero", when(op("any")), k, {}},
        {"literals", when(S({I(1), I(2)})), k, {}},
        {"annotated application", when(Ann(op("nope"))), k, {"unknown-operator|unknown operator :nope"}},
        {"annotated operator symbol is a literal", when(S({Ann(Sym("nope"))})), k, {}},
        {"map literal", when(TM({{"a", op("nope")}})), k, {}},
    });
}

// For a binding, only the segment right after `state` is looked up: `state.form.field` passes
// because `form` is declared, whatever `field` is. A reference with another root, such as
// `data.x`, is not checked, while `state` alone is looked up as an empty name and reported.
TEST(UiProgram, BindingsAndMessages) {
    const Value k = kernelTables();
    auto value = [](Value v) { return doc(surface({El("group", {{"value", std::move(v)}})})); };
    auto text = [](Value v) { return doc(surface({El("label", {{"text", std::move(v)}})})); };
    // Builds a message use pair by pair so that :with can be left out entirely. With `withWith`
    // true and no arguments the member is present but empty, which is a different input.
    auto use = [](Value message, std::vector<std::pair<std::string, Value>> with, bool withWith = true) {
        List m;
        m.reserve(2);
        m.push_back(node::pair(T("message"), std::move(message)));
        if (withWith) m.push_back(node::pair(T("with"), TM(std::move(with))));
        return node::map(std::move(m));
    };
    // Arguments are examined as values before their names are checked, so `extra` gives first the
    // undeclared state inside it and then the undeclared parameter. A message without :params
    // accepts any argument name, yet the argument's value is still examined. A :message that is a
    // text and not a reference is treated as an empty name, even when the text matches a declared
    // message.
    runUiCases({
        {"state.form.field", value(Ref("state.form.field")), k, {}},
        {"state.other.field", value(Ref("state.other.field")), k, {"state-undeclared|binding into undeclared state other"}},
        {"bare state", value(Ref("state")), k, {"state-undeclared|binding into undeclared state "}},
        {"other root", value(Ref("data.x")), k, {}},
        {"prefixed and bare names", text(use(Ref("messages.hello"), {})), k, {}},
        {"bare name", text(use(Ref("hello"), {}, false)), k, {}},
        {"text message member", text(use(T("hello"), {}, false)), k, {"message-undeclared|message  is not declared"}},
        {"one extra argument", text(use(Ref("greet"), {{"who", T("x")}, {"extra", Ref("state.nope")}})), k,
         {"state-undeclared|binding into undeclared state nope", "message-arguments|message greet: extra is not a declared parameter"}},
        {"no with", text(use(Ref("greet"), {}, false)), k, {"message-arguments|message greet: a parameter is not supplied"}},
        {"no params accept anything", text(use(Ref("hello"), {{"x", op("nope")}})), k, {"unknown-operator|unknown operator :nope"}},
    });
}

// An effect whose :do is missing or unknown gives one finding and the rest of it is skipped, so
// neither the undeclared state in :at nor the bad operator in :when shows up in the first two
// cases.
TEST(UiProgram, Effects) {
    const Value k = kernelTables();
    // Each effect list is hung on a single `press` entry of :on, in the order given, so the
    // findings follow the order of the list.
    auto on = [](std::vector<Value> effects) {
        return doc(surface({El("group", {{"on", TM({{"press", S(std::move(effects))}})}})}));
    };
    auto fx = [](std::vector<std::pair<std::string, Value>> m) { return TM(std::move(m)); };
    // `set` and `toggle` need :at, while `emit` does not. An :intent that is not a symbol leads to
    // two findings, the missing symbol and then an undeclared intent with an empty name. An intent
    // that declares no payload, like `close`, accepts any. Under `activated`, only the list keyed
    // `activate` is examined: the bad effect under `other` stays silent.
    runUiCases({
        {"missing do", on({fx({{"at", Ref("state.nope")}})}), k, {"unknown-effect|unknown effect :"}},
        {"unknown do", on({fx({{"do", Sym("fly")}, {"when", op("nope")}})}), k, {"unknown-effect|unknown effect :fly"}},
        {"emit without at", on({fx({{"do", Sym("emit")}, {"intent", Sym("close")}})}), k, {}},
        {"toggle without at", on({fx({{"do", Sym("toggle")}})}), k, {"required-key|:toggle requires :at"}},
        {"set", on({fx({{"do", Sym("set")}, {"at", Ref("state.nope")}}), fx({{"do", Sym("set")}, {"at", Ref("x.y")},
                                                                             {"value", op("nope")}})}),
         k,
         {"state-undeclared|binding into undeclared state nope", "required-key|:set requires :value",
          "unknown-operator|unknown operator :nope"}},
        {"navigate into state", on({fx({{"do", Sym("navigate")}, {"at", Ref("state.gone")}}),
                                    fx({{"do", Sym("navigate")}, {"at", Ref("page.x")}})}),
         k, {"state-undeclared|binding into undeclared state gone"}},
        {"emit faults", on({fx({{"do", Sym("emit")}, {"intent", T("save")}}), fx({{"do", Sym("emit")}, {"intent", Sym("gone")}})}), k,
         {"required-key|:emit requires :intent, a symbol", "intent-undeclared|intent : is not declared",
          "intent-undeclared|intent :gone is not declared"}},
        {"payloads",
         on({fx({{"do", Sym("emit")}, {"intent", Sym("save")}, {"payload", TM({{"x", I(1)}})}}),
             fx({{"do", Sym("emit")}, {"intent", Sym("save")}, {"payload", TM({{"id", I(1)}})}}),
             fx({{"do", Sym("emit")}, {"intent", Sym("save")}, {"payload", T("x")}}),
             fx({{"do", Sym("emit")}, {"intent", Sym("close")}, {"payload", TM({{"x", I(1)}})}})}),
         k,
         {"payload-mismatch|intent :save has no such payload field",
          "payload-mismatch|intent :save payload field not supplied"}},
        {"activated", doc(surface({El("group", {{"activated", TM({{"a", TM({{"activate", S({fx({{"do", Sym("fly")}})})},
                                                                           {"other", S({fx({{"do", Sym("x")}})})}})}})}})})),
         k, {"unknown-effect|unknown effect :fly"}},
    });
}

// A library document holding `lib` with definitions.
Value libraryDoc(std::string_view name, std::vector<std::pair<std::string, Value>> definitions) {
    // A library is found by the identifier annotated on the value and not by the key it sits
    // under, which is `x` for every library built here.
    return TM({{"x", Ann(TM({{"derived", TM(std::move(definitions))}}), {Ident(name)})}});
}
// An element uses a derived element by having a reference as its role, with the arguments under
// :with. Without arguments the member is left out altogether rather than given as an empty map.
Value useOf(std::string_view name, std::vector<std::pair<std::string, Value>> with = {}) {
    if (with.empty()) return El(Ref(name));
    return El(Ref(name), {{"with", TM(std::move(with))}});
}

// Covers how a use finds its definition, in the document's own `derived` or in a library named by
// `uses`, and what the walk then does with the body. A name may be written with or without the
// `derived.` prefix.
TEST(UiProgram, DerivedElementsAndLibraries) {
    const Value body = TM({{"body", El("group")}});
    // Its unknown role makes it a marker: a finding about `nothing` shows that this definition was
    // the one resolved and walked.
    const Value badBody = TM({{"body", El("nothing")}});
    auto ctx = [](std::vector<Value> documents, Value document = TM({})) {
        // A fresh set of tables is built for each call because the lines below change it in place.
        Value c = kernelTables();
        // The pairs are added inside the second item of the context, so this relies on the shape
        // that `Tables` returns. `OneFaultPerCheckInOrder` relies on it as well.
        c.items()[1].mutableItems().push_back(node::pair(T("document"), std::move(document)));
        c.items()[1].mutableItems().push_back(node::pair(T("documents"), S(std::move(documents))));
        return c;
    };
    // When two libraries define a name, the first stays in force: `b` from l1 is the bad body, and
    // its finding appears. Naming one library twice collides on each of its names, but the
    // document's own definition replaces a library's without a finding. If two holders of one
    // identifier differ, the library resolves to nothing and uses of its names are silent. A cycle
    // means a use inside its own expansion, so two uses side by side are fine. Bodies are walked
    // per use, so an identifier inside one collides on the second use.
    runUiCases({
        {"two libraries define one name",
         doc(surface({useOf("derived.b")}), {{"uses", S({Ref("l1"), Ref("l2"), T("l3"), Ref(""), Ref("unknown")})}}),
         ctx({libraryDoc("l1", {{"b", badBody}}), libraryDoc("l2", {{"b", body}, {"c", body}})}),
         {"uses-collision|b is declared by two libraries", "unknown-role|unknown role :nothing"}},
        {"one library twice, the document's own replaces silently",
         doc(surface({useOf("b")}), {{"uses", S({Ref("l1"), Ref("l1")})}, {"derived", TM({{"b", body}})}}),
         ctx({libraryDoc("l1", {{"b", badBody}, {"c", body}})}),
         {"uses-collision|b is declared by two libraries", "uses-collision|c is declared by two libraries"}},
        {"equal holders resolve", doc(surface({useOf("b")}), {{"uses", S({Ref("l1")})}}),
         ctx({libraryDoc("l1", {{"b", badBody}})}, libraryDoc("l1", {{"b", badBody}})),
         {"unknown-role|unknown role :nothing"}},
        {"differing holders resolve to nothing", doc(surface({useOf("b")}), {{"uses", S({Ref("l1")})}}),
         ctx({libraryDoc("l1", {{"b", badBody}})}, libraryDoc("l1", {{"b", body}})), {}},
        {"self use", doc(surface({useOf("a")}), {{"derived", TM({{"a", TM({{"body", useOf("a")}})}})}}), kernelTables(),
         {"derived-cycle|cycle among derived elements at a"}},
        {"mutual use, found at the inner a",
         doc(surface({useOf("a")}),
             {{"derived", TM({{"a", TM({{"body", useOf("derived.b")}})}, {"b", TM({{"body", useOf("a")}})}})}}),
         kernelTables(), {"derived-cycle|cycle among derived elements at a"}},
        {"side by side is no cycle",
         doc(surface({useOf("a"), useOf("a")}), {{"derived", TM({{"a", body}})}}), kernelTables(), {}},
        {"no body at every use",
         doc(surface({useOf("a"), useOf("a")}), {{"derived", TM({{"a", TM({})}})}}), kernelTables(),
         {"required-key|derived a has no :body", "required-key|derived a has no :body"}},
        {"parameters",
         doc(surface({useOf("a", {{"p", I(1)}}), useOf("a", {{"p", I(1)}, {"q", I(2)}, {"r", I(3)}})}),
             {{"derived", TM({{"a", TM({{"params", TM({{"p", TM({})}, {"q", TM({})}})}, {"body", El("group")}})}})}}),
         kernelTables(), {"derived-parameter|derived a: a parameter is not supplied"}},
        {"identifier in a body used twice",
         doc(surface({useOf("a"), useOf("a")}), {{"derived", TM({{"a", TM({{"body", Ann(El("group"), {Ident("x")})}})}})}}),
         kernelTables(), {"identifier-collision|identifier @x claimed twice"}},
        {"using element's members not examined, its identifier not claimed",
         doc(surface({Ann(El(Ref("a"), {{"when", op("nope")}}), {Ident("x")}), Ann(El("group"), {Ident("x")})}),
             {{"derived", TM({{"a", body}})}}),
         kernelTables(), {}},
        {"parameter substituted into the body",
         doc(surface({useOf("a", {{"r", Sym("nothing")}})}),
             {{"derived", TM({{"a", TM({{"body", El(Ref("params.r"))}})}})}}),
         kernelTables(), {"unknown-role|unknown role :nothing"}},
    });
}

// Calls the substitution step directly, since its results are easier to compare as values than
// through the findings they lead to.
TEST(UiProgram, SubstitutionSplicesSeqArguments) {
    const Value body = S({T("a"), Ref("params.items"), T("z")});
    const Value withSeq = TM({{"items", S({I(1), I(2)})}});
    // The two items of the argument take the reference's place in the surrounding sequence, giving
    // a, 1, 2, z and not a nested sequence.
    EXPECT_EQ(show(ui::f_pgu_subst(body, withSeq)),
              show(S({T("a"), I(1), I(2), T("z")})));
    // An argument that is not a sequence goes in as a single item.
    EXPECT_EQ(show(ui::f_pgu_subst(body, TM({{"items", T("m")}}))), show(S({T("a"), T("m"), T("z")})));
    // Names kept around a substituted value; unnamed annotations and other references untouched.
    const Value named = Ann(TM({{"v", Ann(Ref("params.items"), {Ident("dropped")})}, {"w", Ref("params.none")}}),
                            {Ident("keep")});
    // As a map value the argument is not spliced, so `v` becomes the whole sequence. The
    // annotation on the replaced reference goes with it, the one on the enclosing map stays, and
    // `params.none`, which has no argument, is left as a reference.
    EXPECT_EQ(show(ui::f_pgu_subst(named, withSeq)),
              show(Ann(TM({{"v", S({I(1), I(2)})}, {"w", Ref("params.none")}}), {Ident("keep")})));
    const Value unnamed = Ann(TM({{"v", Ref("params.items")}}), {I(1)});
    // The annotation here holds a number and no identifier, so the value under it is passed over
    // whole: even `params.items`, which has an argument, stays as it is.
    EXPECT_EQ(show(ui::f_pgu_subst(unnamed, withSeq)), show(unnamed));
    // The input is never changed.
    EXPECT_EQ(show(body), show(S({T("a"), Ref("params.items"), T("z")})));
}

// Puts many faults into one document to pin their relative order. Two effects of the design are
// easy to misread: the payload sent to intent `i` and the argument given to message `m` add no
// findings, because neither of them declares any fields or parameters. The button is refused for
// its :children member although that list is empty.
TEST(UiProgram, OneFaultPerCheckInOrder) {
    const Value block = TM({
        {"locale", TM({{"language", T("en")}})},
        {"title", I(1)},
        {"state", TM({{"count", TM({})}})},
        {"messages", TM({{"m", T("x")}})},
        {"intents", TM({{"i", TM({})}})},
        {"uses", S({Ref("l1"), Ref("l2")})},
        {"derived", TM({{"d", TM({{"params", TM({{"p", TM({})}})}, {"body", El("radio")}})},
                        {"e", TM({{"body", useOf("e")}})}})},
        {"scripts", TM({{"s", TM({{"steps", S({})}})}})},
        {"surface",
         El("group", {{"children",
                       S({El("nothing"), useOf("d"), useOf("e"), Ann(El("group"), {Ident("x")}), Ann(El("group"), {Ident("x")}),
                          El("group", {{"span", I(1)}}), El("button", {{"text", T("t")}, {"children", S({})}}),
                          El("text-input"), El("label", {{"labels", Ref("y")}}), El("label", {{"labels", Ref("y")}}),
                          El("group", {{"requires", Syms({"gps"})}}), El("group", {{"state", TM({{"focused", I(1)}})}}),
                          El("group", {{"value", Ref("state.gone")}}), El("group", {{"when", op("nope")}}),
                          El("group", {{"when", op("not")}}),
                          El("group", {{"on", TM({{"e", S({TM({{"do", Sym("fly")}}),
                                                           TM({{"do", Sym("emit")}, {"intent", Sym("gone")}}),
                                                           TM({{"do", Sym("emit")}, {"intent", Sym("i")},
                                                               {"payload", TM({{"x", I(1)}})}})})}})}}),
                          El("label", {{"text", TM({{"message", Ref("gone")}})}}),
                          El("label", {{"text", TM({{"message", Ref("m")}, {"with", TM({{"a", I(1)}})}})}})})}})},
    });
    Value context = kernelTables();
    // Adds only the library documents. Both define `z`, which gives the collision even though
    // nothing in the surface uses `z`.
    context.items()[1].mutableItems().push_back(node::pair(
        T("documents"), S({libraryDoc("l1", {{"z", TM({{"body", El("group")}})}}),
                           libraryDoc("l2", {{"z", TM({{"body", El("group")}})}})})));
    // The order shows the stages: the document's own members, then the libraries, then the surface
    // in child order, then the checks that need the complete walk (root role, unclaimed names,
    // label collisions), and the scripts last. The body of `d` is walked despite its missing
    // parameter, so `radio-authored` follows `derived-parameter`.
    EXPECT_EQ(run(block, context),
              (Lines{"required-key|document: :locale requires :language and :direction",
                     "required-key|document: :title is required",
                     "required-key|state entry: :type is required",
                     "required-key|state entry: :initial is required",
                     "required-key|message: requires :text or :plural",
                     "required-key|intent: :doc is required",
                     "uses-collision|z is declared by two libraries",
                     "unknown-role|unknown role :nothing",
                     "derived-parameter|derived d: a parameter is not supplied",
                     "radio-authored|:radio may not be authored",
                     "derived-cycle|cycle among derived elements at e",
                     "identifier-collision|identifier @x claimed twice",
                     "key-not-for-role|:span is permitted on :table-cell and :table-header only",
                     "child-refused|:button does not take children",
                     "capability-refused|requires a capability the vocabulary does not list, and no :instead",
                     "state-computed|state :focused is computed and may not be authored",
                     "state-undeclared|binding into undeclared state gone",
                     "unknown-operator|unknown operator :nope",
                     "operator-arity|:not is given fewer arguments than its arity",
                     "unknown-effect|unknown effect :fly",
                     "intent-undeclared|intent :gone is not declared",
                     "message-undeclared|message gone is not declared",
                     "surface-root|the root element's role must be :surface",
                     "name-unclaimed|an element with no :name and no :label claiming it",
                     "label-collision|two labels claim @y",
                     "required-key|script: :doc is required"}));
}

// Some inputs are not reported as findings but end the run with an error, whose message `stopped`
// returns for comparison.
TEST(UiProgram, RuntimeFailuresStopTheRun) {
    // The leading zero makes "01" an invalid integer spelling. The surface uses no operator at
    // all, so the run stops on the table's arity and not on a use of `f`.
    const Value ops = Tables({{"operators", S({row({{"operator", Sym("f")}, {"arity", I("01")}})})}});
    EXPECT_EQ(stopped([&] { f_pg_ui(doc(El("surface")), ops); }), "invalid argument: invalid integer spelling");
    // U+D800 is a high surrogate without its partner, so it is not a Unicode scalar value. The
    // text is built from UTF-16 units in order to hold it.
    const Value lone = Tag("70103", node::text(Value::textFromUtf16(u"state.\xD800")));
    EXPECT_EQ(stopped([&] { f_pg_ui(doc(surface({El("group", {{"value", lone}})})), kernelTables()); }),
              "invalid argument: invalid Unicode scalar");
}

// A walk that called itself once per level could exhaust the call stack at this depth. The bound
// on walked elements must also leave room for it: the surface, the 100,000 groups and the
// innermost element make 100,002.
TEST(UiProgram, DeepSurfaceWalksWithoutRecursion) {
    // 100,000 nested elements, each with an expression, the innermost of an unknown role.
    constexpr int kDepth = 100000;
    Value inner = El("nothing");
    // Builds from the inside out, each pass wrapping the previous value, so the construction needs
    // no recursion either.
    for (int i = 0; i < kDepth; ++i) inner = El("group", {{"when", op("eq", {I(1), I(2)})}, {"children", S({inner})}});
    const Value block = doc(El("surface", {{"children", S({inner})}, {"when", op("nope")}}));
    // The surface's own bad :when is reported after the finding from the very bottom, so an
    // element's children are finished before its expressions are examined.
    EXPECT_EQ(runK(block), (Lines{"unknown-role|unknown role :nothing", "unknown-operator|unknown operator :nope"}));
    // A deep expression and a deep substitution body.
    Value expr = op("nope");
    // Each `not` has the one argument it requires, so the innermost unknown operator is the only
    // finding.
    for (int i = 0; i < kDepth; ++i) expr = op("not", {expr});
    EXPECT_EQ(runK(doc(El("surface", {{"when", expr}}))), (Lines{"unknown-operator|unknown operator :nope"}));
    // The reference to be replaced sits at the bottom, so the substitution has to get through all
    // the levels before the role becomes `nothing` and can be reported.
    Value body = El(Ref("params.r"));
    for (int i = 0; i < kDepth; ++i) body = El("group", {{"children", S({body})}});
    EXPECT_EQ(runK(doc(surface({useOf("d", {{"r", Sym("nothing")}})}), {{"derived", TM({{"d", TM({{"body", body}})}})}})),
              (Lines{"unknown-role|unknown role :nothing"}));
}

// The children are plain texts. They are not elements and give no findings, yet each one counts
// towards the bound.
TEST(UiProgram, ElementBoundCountsEveryNodeWalked) {
    // The surface itself and its children: exactly the bound passes, one more stops the run.
    auto withChildren = [](std::int64_t n) {
        return doc(El("surface", {{"children", node::seq(List(static_cast<std::size_t>(n), T("x")))}}));
    };
    // One surface and kUiElementLimit - 1 children add up to exactly the limit, which is still
    // allowed.
    EXPECT_EQ(runK(withChildren(ui::kUiElementLimit - 1)), Lines{});
    // One child more brings the total to kUiElementLimit + 1, and the run ends with an error
    // instead of returning a shortened list of findings.
    EXPECT_EQ(stopped([&] { f_pg_ui(withChildren(ui::kUiElementLimit), kernelTables()); }),
              std::string("invalid argument: ").append(ui::kUiElementLimitMessage));
}

TEST(UiProgram, DoublingChainStopsAtTheElementBound) {
    // d0 uses d1 twice, d1 uses d2 twice, ... : 2^40 elements without the bound.
    std::vector<std::pair<std::string, Value>> definitions;
    auto name = [](int i) {
        std::string n = "d";
        n.append(std::to_string(i));
        return n;
    };
    // Defines d0 to d39, each a group with two uses of the next name. No definition leads back to
    // itself, so the cycle check does not apply and only the element bound ends the walk.
    for (int i = 0; i < 40; ++i) {
        const std::string next = name(i + 1);
        definitions.push_back({name(i), TM({{"body", El("group", {{"children", S({useOf(next), useOf(next)})}})}})});
    }
    // Ends the chain with a plain group, so the last uses resolve and the expansion is finite,
    // though far too large to finish.
    definitions.push_back({"d40", TM({{"body", El("group")}})});
    // The definitions are copied and not moved, because the shorter chain below is cut from the
    // same list.
    const Value block = doc(surface({useOf("d0")}), {{"derived", TM(definitions)}});
    EXPECT_EQ(stopped([&] { f_pg_ui(block, kernelTables()); }),
              std::string("invalid argument: ").append(ui::kUiElementLimitMessage));
    // A chain of 17 levels (about 2^19 elements walked) stays inside the bound and passes.
    std::vector<std::pair<std::string, Value>> shorter(definitions.begin(), definitions.begin() + 17);
    // The copied part is d0 to d16, so `d17` has to be defined again as the end of the chain.
    // Level i has 2^i uses, which for levels 0 to 17 makes 2^18 - 1 = 262,143. Counting each use
    // and its body gives 524,286, and the surface brings it to 524,287.
    shorter.push_back({"d17", TM({{"body", El("group")}})});
    EXPECT_EQ(runK(doc(surface({useOf("d0")}), {{"derived", TM(shorter)}})), Lines{});
}

}  // namespace
}  // namespace programs::testing
