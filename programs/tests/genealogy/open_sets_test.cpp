/*
 * Checks how the rows a context supplies decide which symbols a genealogy block may use. Each
 * checking helper builds a fresh OpenSets from the context, runs one check that appends to a
 * findings list, and returns that list as text lines, so the tests compare whole lists, order
 * included. Contexts are put together with the two small builders at the top, and f_gn_column
 * gives the column in which a table's rows carry their symbol.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/findings.hpp"
#include "programs/genealogy/checks.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

Value tables(std::vector<std::pair<std::string, Value>> t) { return TM({{"tables", TM(std::move(t))}}); }
Value rowsOf(std::string_view column, std::vector<Value> symbols) {
    std::vector<Value> rows;
    for (Value& s : symbols) rows.push_back(TM({{std::string(column), std::move(s)}}));
    return S(std::move(rows));
}

// f_gn_undeclared_value takes what f_gn_build makes of the block, whereas f_gn_declared_extends in
// the next helper takes the block itself.
Lines undeclared(const Value& block, const Value& context) {
    Value findings = Value::list();
    OpenSets sets(context);
    f_gn_undeclared_value(findings, f_gn_build(block), sets);
    return lines(findings);
}

Lines extends(const Value& block, const Value& context) {
    Value findings = Value::list();
    OpenSets sets(context);
    f_gn_declared_extends(findings, block, sets);
    return lines(findings);
}

TEST(GenealogyOpenSets, ColumnsAndMembers) {
    EXPECT_EQ(f_gn_column("source-kinds"), "kind");
    EXPECT_EQ(f_gn_column("clipping-includes"), "value");
    EXPECT_EQ(f_gn_column("calendars"), "calendar");
    EXPECT_EQ(f_gn_column(""), "");
    EXPECT_EQ(f_gn_column("relations"), "");
    // Annotation layers around the table and around a row are looked through, but one around the
    // symbol is not, so :hidden is no member. The text row and the text cell drop out too, which
    // leaves two members from five items.
    const Value context = tables({{"place-types", Ann(S({Ann(TM({{"type", Sym("town")}})), TM({{"type", Ann(Sym("hidden"))}}),
                                                            T("not a row"), TM({{"type", T("text")}}), TM({{"type", Sym("city")}})}))}});
    const auto members = f_gn_members_of(context, "place-types");
    ASSERT_EQ(members.size(), 2u);
    // :city comes first although its row is the last one, so members do not come in row order.
    EXPECT_EQ(members[0].key, "city");
    EXPECT_EQ(members[1].key, "town");
    EXPECT_TRUE(f_gn_members_of(context, "event-types").empty());
    EXPECT_TRUE(f_gn_members_of(T("no context"), "place-types").empty());
    // A context under an annotation layer is not a map: it supplies no tables.
    EXPECT_TRUE(f_gn_members_of(Ann(context), "place-types").empty());
}

TEST(GenealogyOpenSets, UndeclaredValues) {
    // :village is declared for place-types alone: place q passes, while event e with the same
    // symbol is reported. The annotated type of r earns no finding in either case below.
    const Value block = TM({
        {"places", TM({{"p", TM({{"type", Sym("town")}})}, {"q", TM({{"type", Sym("village")}})}, {"r", TM({{"type", Ann(Sym("x"))}})}})},
        {"events", TM({{"e", TM({{"type", Sym("village")}})}, {"f", TM({{"type", Sym("birth")}})}})},
        {"declared", S({TM({{"extends", T("place-types")}, {"value", Sym("village")}})})},
    });
    // An empty context still lets the block's own declarations count, which is why q is missing
    // from the first list. The doubled :birth row in the second case does no harm.
    const struct {
        const char* name;
        Value context;
        Lines expected;
    } cases[] = {
        {"empty context", TM(),
         {"undeclared-value /places/p/type: :town is in neither place-types nor :declared",
          "undeclared-value /events/e/type: :village is in neither event-types nor :declared",
          "undeclared-value /events/f/type: :birth is in neither event-types nor :declared"}},
        {"tables", tables({{"place-types", rowsOf("type", {Sym("town")})}, {"event-types", rowsOf("type", {Sym("birth"), Sym("birth")})}}),
         {"undeclared-value /events/e/type: :village is in neither event-types nor :declared"}},
    };
    for (const auto& c : cases) EXPECT_EQ(undeclared(block, c.context), c.expected) << c.name;
}

TEST(GenealogyOpenSets, DeclaredExtends) {
    // The findings name entries by their index here. Entry 2 passes because :none is accepted as
    // nearest without being in the table, and entry 7 because an annotated nearest is not judged.
    // Repeating :hamlet in entries 0 and 1 is no finding either.
    const Value block = TM({{"declared", Ann(S({
        TM({{"extends", T("place-types")}, {"value", Sym("hamlet")}, {"nearest", Sym("town")}}),
        TM({{"extends", T("place-types")}, {"value", Sym("hamlet")}, {"nearest", Sym("castle")}}),
        TM({{"extends", T("place-types")}, {"nearest", Sym("none")}}),
        T("not a map"),
        TM({{"extends", Sym("place-types")}}),
        TM({{"extends", T("event-types")}, {"nearest", Sym("birth")}}),
        TM({{"extends", T("relations")}}),
        TM({{"extends", T("group-types")}, {"nearest", Ann(Sym("ignored"))}}),
    }))}});
    // A table that is present but not a sequence still makes its name valid in extends; it just
    // has no members, so entry 5 fails at nearest. A relations table does not help entry 6, since
    // relations is no open set.
    const Value context = tables({{"place-types", rowsOf("type", {Sym("town")})},
                                  {"event-types", T("present, not a seq")},
                                  {"group-types", S()},
                                  {"relations", S()}});
    EXPECT_EQ(extends(block, context),
              (Lines{"declared-extends /declared/[1]/nearest: :castle is not a member of place-types",
                     "declared-extends /declared/[3]/extends: names something that is not one of this vocabulary's open sets",
                     "declared-extends /declared/[4]/extends: names something that is not one of this vocabulary's open sets",
                     "declared-extends /declared/[5]/nearest: :birth is not a member of event-types",
                     "declared-extends /declared/[6]/extends: names something that is not one of this vocabulary's open sets"}));
    // With no tables at all every entry is reported at `extends`.
    EXPECT_EQ(extends(block, TM()).size(), 8u);
}

}  // namespace
}  // namespace programs::testing
