/*
 * Feeds small model blocks to f_pg_information_model and compares the rendered findings with exact
 * expected lines, so wording, path, number and order of findings are all under test. The blocks
 * are built with node helpers, and tables of them go through runModelCases, which calls
 * outcomeLines, so an ArgumentError becomes one expected line instead of ending the test. Two
 * tests call the integer and symbol readers directly, and their results explain several silences
 * in the model cases, where a value that is not read produces no finding. The last two tests fix
 * the order of the checks and the list of decided codes.
 */
#include <gtest/gtest.h>

#include "knowledge/findings.hpp"
#include "programs/knowledge/information_model.hpp"
#include "programs/knowledge/readers.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::testing {
namespace {

using information_model::f_pg_information_model;
using Lines = std::vector<std::string>;

// Tag 4 wraps exponent first, mantissa second, so Dec(0, 1) is 1 times 10 to the power 0, that is
// 1.0. The cases use it as a number equal in value to I(1) but written differently.
Value Dec(long long exponent, long long mantissa) { return Tag("4", S({I(exponent), I(mantissa)})); }
// Gives a sequence of bare symbols, the form the cases use for an :identity, for one set inside
// :unique and for the :attributes of an index. Order and duplicates are kept, which the "names an
// attribute twice" cases depend on.
Value Syms(std::vector<std::string> names) {
    std::vector<Value> items;
    for (auto& n : names) items.push_back(Sym(n));
    return S(items);
}
// Unlike Syms, this wraps each name in a map under "key", the form of an attribute declaration. No
// "requirement" entry is written, so these attributes count as required, which matters where a row
// holds null. Attrs({"x", "x"}) really declares x twice, at [0] and [1].
Value Attrs(std::vector<std::string> names) {
    std::vector<Value> items;
    for (auto& n : names) items.push_back(TM({{"key", Sym(n)}}));
    return S(items);
}
// For blocks with entities only. Cases that also need relationships, indexes or instances build
// the outer map themselves.
Value Block(Value entities) { return TM({{"entities", std::move(entities)}}); }

// An empty expected list asserts that the block yields no findings at all, not that the case is
// unchecked. A block that stops the run expects a single "error: ..." line, with no findings
// before it.
struct ModelCase {
    std::string label;
    Value block;
    Lines expected;
};

// A mismatch does not stop the loop, because EXPECT_EQ records the failure and goes on, so one run
// shows every differing case by its label. The call sits in a lambda so that it runs inside the
// try block of outcomeLines; evaluated earlier, its ArgumentError would escape. Exceptions of
// other types are not turned into lines.
void runModelCases(const std::vector<ModelCase>& cases) {
    for (const ModelCase& c : cases) {
        EXPECT_EQ(outcomeLines([&] { return f_pg_information_model(c.block); }), c.expected) << c.label;
    }
}

// Ending shared by many expected lines. It is a plain char pointer, so each use wraps it in
// std::string first; a literal plus a pointer would not compile.
const char* kRootDiscriminant = "carries a :discriminant and no ancestor declares a :discriminator";
const char* kUnknownAttribute = "names an attribute the entity neither declares nor inherits";

// The limit counts characters, not digits, so a minus sign uses one up. Eighteen digits are read
// and nineteen are not; a minus with 17 digits is 18 characters and is read, while a minus with 18
// digits is not. Eighteen characters always fit in an int64, whose maximum has 19 digits.
TEST(InformationModelReaders, IntegerReadingTakesAtMostEighteenCharacters) {
    // For a node that is not read, value must still be 0, since the loop compares both fields in
    // every case.
    struct IntCase {
        Value node;
        bool read;
        std::int64_t value;
    };
    // An annotation around an integer is looked through, so Ann(I("7")) gives 7. A decimal, a text
    // and the absent node are merely not read; none of them throws.
    const std::vector<IntCase> cases = {
        {I("123456789012345678"), true, 123456789012345678},
        {I("1234567890123456789"), false, 0},
        {I("-12345678901234567"), true, -12345678901234567},
        {I("-123456789012345678"), false, 0},
        {Ann(I("7")), true, 7},
        {Dec(0, 1), false, 0},
        {T("5"), false, 0},
        {prelude::absentNode(), false, 0},
    };
    for (const IntCase& c : cases) {
        const knowledge::IntReading r = knowledge::f_me_int(c.node);
        EXPECT_EQ(r.read, c.read) << show(c.node);
        EXPECT_EQ(r.value, c.value) << show(c.node);
    }
    // A leading zero is an error, not an unread value, so it throws where an overlong integer
    // returns quietly. The "non-canonical int" model case shows the same message replacing all
    // findings of a run.
    EXPECT_EQ(argumentError([] { knowledge::f_me_int(I("01")); }), "invalid integer spelling");
}

// The symbol test does not look through an annotation, while f_me_int does. The model cases agree
// with this: an annotated :specialises counts as no parent at all.
TEST(InformationModelReaders, SymbolTestTakesTheNodeAsWritten) {
    EXPECT_TRUE(knowledge::f_me_sym_ok(Sym("m")));
    EXPECT_FALSE(knowledge::f_me_sym_ok(Ann(Sym("m"))));
    EXPECT_FALSE(knowledge::f_me_sym_ok(Tag("70100", I(1))));
    EXPECT_FALSE(knowledge::f_me_sym_ok(T("m")));
}

// Covers how the parts of a block are read before any check runs. Entities come out in code-point
// order whatever their order in the map: b, aa, B is reported as B, aa, b, because capitals sort
// before small letters.
TEST(InformationModel, ReadersFollowNameOrderAndTheirDefaults) {
    // A discriminant without an ancestor yields exactly one finding, so this declaration works as
    // a marker: the finding shows that the entity was read, and its absence shows that the key was
    // not taken as a name.
    const Value rooted = TM({{"discriminant", I(1)}});
    // Several cases prove a reading by what is missing. In the non-map attribute case, the text
    // "t" empties the whole attribute list, so the doubled "a" is not reported and the identity
    // "a" becomes unknown. With an annotated :abstract, the message is the one for a root and not
    // the one for an abstract entity. An annotation around a whole declaration or around the
    // entities map is looked through, so entity f is still read as abstract.
    runModelCases({
        {"empty block", TM({}), {}},
        {"names in code-point order", Block(TM({{"b", rooted}, {"aa", rooted}, {"B", rooted}})),
         {"discriminant-absent /entities/B/discriminant: " + std::string(kRootDiscriminant),
          "discriminant-absent /entities/aa/discriminant: " + std::string(kRootDiscriminant),
          "discriminant-absent /entities/b/discriminant: " + std::string(kRootDiscriminant)}},
        {"symbol and annotated keys are no entity names", Block(M({{Sym("x"), rooted}, {Ann(T("y")), rooted}})), {}},
        {"annotated entities map is read", Block(Ann(TM({{"e", rooted}}))),
         {"discriminant-absent /entities/e/discriminant: " + std::string(kRootDiscriminant)}},
        {"one non-map attribute discards all",
         Block(TM({{"e", TM({{"attributes", S({TM({{"key", Sym("a")}}), TM({{"key", Sym("a")}}),
                                                TM({{"key", Sym("b")}}), T("t")})},
                             {"identity", Syms({"a"})}})}})),
         {"attribute-unknown /entities/e/identity: " + std::string(kUnknownAttribute)}},
        {"annotated specialises reads as none",
         Block(TM({{"p", TM({})}, {"e", TM({{"specialises", Ann(Sym("p"))}, {"complete", B(true)}})}})), {}},
        {"annotated abstract reads as false",
         Block(TM({{"e", TM({{"abstract", Ann(B(true))}, {"discriminant", I(1)}})}})),
         {"discriminant-absent /entities/e/discriminant: " + std::string(kRootDiscriminant)}},
        {"null discriminant counts as present", Block(TM({{"e", TM({{"discriminant", N()}})}})),
         {"discriminant-absent /entities/e/discriminant: " + std::string(kRootDiscriminant)}},
        {"declaration that is no map reads as defaults", Block(TM({{"e", T("x")}, {"f", Ann(TM({{"abstract", B(true)}, {"discriminant", I(1)}}))}})),
         {"discriminant-absent /entities/f/discriminant: is :abstract, so nothing is only it, and it carries a :discriminant"}},
        {"lone surrogate in a name", Block(M({{node::text(Value::textFromUtf16(u"\xD800")), TM({})}})),
         {"error: invalid Unicode scalar"}},
        {"non-canonical int", TM({{"relationships", TM({{"r", TM({{"ends", S({TM({{"min", I("01")}})})}})}})}}),
         {"error: invalid integer spelling"}},
    });
}

// An entity that leads into a cycle is reported like the members of the cycle: C specialises A,
// and A and B specialise each other, so all three get the finding. The unknown names, doubled
// attributes and discriminants planted on them must stay silent, since only the cycle is reported.
// A misplaced :complete is the exception and comes before the cycle. An undeclared parent is no
// cycle; the child inherits nothing from it, yet still counts as specialising.
TEST(InformationModel, SpecialisationChecks) {
    // The identity list a, a, z, z gives four findings: the second a is a repeat, the first z is
    // unknown, and the second z is both, with the repeat first. Skipped entries keep their place,
    // so the set after the text in :unique is reported at [2]. Among the discriminant rules, mid
    // is fine with one discriminator above it, deep fails because mid and root both declare one,
    // and abs may lack a discriminant because it is abstract.
    runModelCases({
        {"cycle and the entity leading into it",
         Block(TM({{"A", TM({{"specialises", Sym("B")}, {"discriminator", Sym("zz")}, {"discriminant", I(1)}})},
                   {"B", TM({{"specialises", Sym("A")}, {"identity", Syms({"q"})}})},
                   {"C", TM({{"specialises", Sym("A")}, {"attributes", Attrs({"x", "x"})}, {"discriminant", I(1)}})}})),
         {"specialisation-cycle /entities/A/specialises: is its own ancestor",
          "specialisation-cycle /entities/B/specialises: is its own ancestor",
          "specialisation-cycle /entities/C/specialises: is its own ancestor"}},
        {"self cycle keeps complete-misplaced first",
         Block(TM({{"A", TM({{"specialises", Sym("A")}, {"complete", B(true)}})}})),
         {"complete-misplaced /entities/A/complete: is :complete and specialises another entity; completeness belongs "
          "to the root of a hierarchy",
          "specialisation-cycle /entities/A/specialises: is its own ancestor"}},
        {"undeclared parent: a root inheriting nothing",
         Block(TM({{"E", TM({{"specialises", Sym("Z")}, {"identity", Syms({"a"})}})}})),
         {"attribute-unknown /entities/E/identity: " + std::string(kUnknownAttribute)}},
        {"complete below an undeclared parent; annotated complete is no flag",
         Block(TM({{"E", TM({{"specialises", Sym("Z")}, {"complete", B(true)}})},
                   {"F", TM({{"specialises", Sym("Z")}, {"complete", Ann(B(true))}})}})),
         {"complete-misplaced /entities/E/complete: is :complete and specialises another entity; completeness belongs "
          "to the root of a hierarchy"}},
        {"declared twice and inherited",
         Block(TM({{"C", TM({{"specialises", Sym("P")}, {"attributes", Attrs({"x", "x"})}})},
                   {"P", TM({{"attributes", Attrs({"x"})}})}})),
         {"attribute-repeated /entities/C/attributes/[0]: is declared, and inherited",
          "attribute-repeated /entities/C/attributes/[1]: is declared twice",
          "attribute-repeated /entities/C/attributes/[1]: is declared, and inherited",
          "name-collision /entities/C: reaches two things by one name"}},
        {"identity lists",
         Block(TM({{"e", TM({{"attributes", Attrs({"a"})},
                             {"identity", Syms({"a", "a", "z", "z"})},
                             {"unique", S({Syms({"a"}), T("not a set"), Syms({"y"})})},
                             {"discriminator", Sym("w")}})}})),
         {"attribute-unknown /entities/e/identity: names an attribute twice",
          "attribute-unknown /entities/e/identity: " + std::string(kUnknownAttribute),
          "attribute-unknown /entities/e/identity: names an attribute twice",
          "attribute-unknown /entities/e/identity: " + std::string(kUnknownAttribute),
          "attribute-unknown /entities/e/unique/[2]: " + std::string(kUnknownAttribute),
          "attribute-unknown /entities/e/discriminator: " + std::string(kUnknownAttribute)}},
        {"identity redeclared once however many ancestors",
         Block(TM({{"a", TM({{"attributes", Attrs({"k"})}, {"identity", Syms({"k"})}})},
                   {"b", TM({{"specialises", Sym("a")}, {"identity", Syms({"k"})}})},
                   {"c", TM({{"specialises", Sym("b")}, {"identity", Syms({"k"})}})}})),
         {"identity-redeclared /entities/b/identity: declares an :identity and inherits one",
          "identity-redeclared /entities/c/identity: declares an :identity and inherits one"}},
        {"discriminant rules",
         Block(TM({{"root", TM({{"attributes", Attrs({"t", "u"})}, {"discriminator", Sym("t")}})},
                   {"mid", TM({{"specialises", Sym("root")}, {"discriminant", I(1)}, {"discriminator", Sym("u")}})},
                   {"deep", TM({{"specialises", Sym("mid")}, {"discriminant", I(2)}})},
                   {"bare", TM({{"specialises", Sym("root")}})},
                   {"abs", TM({{"specialises", Sym("root")}, {"abstract", B(true)}})},
                   {"absd", TM({{"specialises", Sym("root")}, {"abstract", B(true)}, {"discriminant", I(3)}})}})),
         {"discriminant-absent /entities/absd/discriminant: is :abstract, so nothing is only it, and it carries a "
          ":discriminant",
          "discriminant-absent /entities/bare: is below a :discriminator and carries no :discriminant",
          "discriminant-absent /entities/deep: has two ancestors declaring a :discriminator"}},
    });
}

// Discriminants are compared by encoding and not by numeric value. So 1 and 1.0 differ, and so do
// a text and the same text annotated, while two maps with the same entries in a different order
// are equal.
TEST(InformationModel, RepeatedDiscriminantsCompareEncodings) {
    // Makes a child of the entity d that carries the given discriminant, so both children fall
    // under the same discriminator.
    auto below = [](Value discriminant) { return TM({{"specialises", Sym("d")}, {"discriminant", std::move(discriminant)}}); };
    // The first argument goes to b and the second to a, and b is declared before a. The order
    // matters for the expected path: entities are taken by name, so a is seen first and b is the
    // one reported as the repeat.
    auto model = [&](Value first, Value second) {
        return Block(TM({{"d", TM({{"attributes", Attrs({"t"})}, {"discriminator", Sym("t")}})},
                         {"b", below(std::move(first))}, {"a", below(std::move(second))}}));
    };
    const std::string repeated = "discriminant-repeated /entities/b/discriminant: is carried by another entity below "
                                 "the same :discriminator";
    // A map holding the key "k" twice has no canonical form, so the run ends with an error and
    // gives no findings, although the two discriminants differ anyway.
    runModelCases({
        {"1 and 1.0 differ", model(I(1), Dec(0, 1)), {}},
        {"maps in either order match", model(TM({{"a", I(1)}, {"b", I(2)}}), TM({{"b", I(2)}, {"a", I(1)}})), {repeated}},
        {"bare and annotated text differ", model(T("x"), Ann(T("x"))), {}},
        {"equal values: the later name is reported", model(I(7), I(7)), {repeated}},
        {"a map with two equal keys stops the run", model(TM({{"k", I(1)}, {"k", I(2)}}), I(1)),
         {"error: duplicate canonical key"}},
    });
}

// An index on an undeclared entity is passed over entirely, even though it names "?" twice. Of the
// four multiplicity ends only the first, 2 over 1, is reported: a missing :max, a decimal :max and
// a negative :max are not compared. In a composition the second end is the whole and needs a :max
// of 1, so c2 with 2 and c3 with none are both reported, while c4 with three ends is not. A
// relationship without a kind, r2, may not carry attributes.
TEST(InformationModel, IndexAndRelationshipChecks) {
    // Shared by all cases of this test and free of findings by itself. P has a two-part identity,
    // so a via list must cover both a and b, and Q declares no identity of its own, so it tests
    // that the parent's identity is used.
    const Value entities = TM({{"A", TM({{"attributes", Attrs({"id", "owner", "owner2"})}, {"identity", Syms({"id"})}})},
                               {"P", TM({{"attributes", Attrs({"a", "b"})}, {"identity", Syms({"a", "b"})}})},
                               {"Q", TM({{"specialises", Sym("P")}, {"attributes", Attrs({"c"})}})}});
    // The end has no role unless one is passed in, so its role reads as the empty name. Two such
    // ends reached from one entity therefore add a name-collision line to the expected findings.
    auto end = [](std::string entity, std::vector<std::pair<std::string, Value>> more = {}) {
        more.insert(more.begin(), {"entity", Sym(entity)});
        return TM(more);
    };
    // Each pair runs from an attribute of the first end to an attribute of the second end.
    auto via = [](std::vector<std::pair<std::string, std::string>> pairs) {
        std::vector<Value> items;
        for (auto& [f, t] : pairs) items.push_back(TM({{"from", Sym(f)}, {"to", Sym(t)}}));
        return S(items);
    };
    // Puts the shared entities before the sections of the case, so each case states only what it
    // tests.
    auto model = [&](std::vector<std::pair<std::string, Value>> more) {
        more.insert(more.begin(), {"entities", entities});
        return TM(more);
    };
    // The targets of a via list are compared with a key as a set, so owner to b and owner2 to a
    // matches the identity a, b in v1. In v2 both pairs point at a: that is a repeat, and a alone
    // is no key of P. In v4 only the from side is unknown, since id is the identity of A. With an
    // undeclared end, as in v5, or three ends, as in v6, the via list is not checked.
    runModelCases({
        {"index on an undeclared entity; index naming twice",
         model({{"indexes", TM({{"x", TM({{"on", Sym("Nope")}, {"attributes", Syms({"?", "?"})}})},
                                {"y", TM({{"on", Sym("A")}, {"attributes", S({Sym("id"), T("skipped"), Sym("id")})}})}})}}),
         {"attribute-unknown /indexes/y/attributes: names an attribute twice"}},
        {"multiplicities",
         model({{"relationships", TM({{"r", TM({{"ends", S({end("A", {{"min", I(2)}, {"max", I(1)}}),
                                                          end("A", {{"min", I(5)}}),
                                                          end("A", {{"min", I(2)}, {"max", Dec(0, 1)}}),
                                                          end("A", {{"min", I(2)}, {"max", I(-1)}})})}})}})}}),
         {"multiplicity-inverted /relationships/r/ends/[0]: has a :min greater than its :max"}},
        {"compositions and attributes",
         model({{"relationships",
                 TM({{"c1", TM({{"kind", Sym("composition")}, {"ends", S({end("A"), end("A", {{"max", I(1)}})})}})},
                     {"c2", TM({{"kind", Sym("composition")}, {"ends", S({end("A"), end("A", {{"max", I(2)}})})}})},
                     {"c3", TM({{"kind", Sym("composition")}, {"ends", S({end("A"), end("A")})},
                                {"attributes", Attrs({"w"})}})},
                     {"c4", TM({{"kind", Sym("composition")}, {"ends", S({end("A"), end("A"), end("A")})}})},
                     {"r1", TM({{"kind", Sym("association")}, {"attributes", Attrs({"w"})}})},
                     {"r2", TM({{"attributes", Attrs({"w"})}})}})}}),
         {"whole-not-single /relationships/c2/ends/[1]: the whole of a :composition has a :max of 1",
          "whole-not-single /relationships/c3/ends/[1]: the whole of a :composition has a :max of 1",
          "relationship-attributes-misplaced /relationships/c3/attributes: only an :association carries attributes of "
          "its own",
          "relationship-attributes-misplaced /relationships/r2/attributes: only an :association carries attributes of "
          "its own",
          "name-collision /entities/A: reaches two things by one name"}},
        {"via lists",
         model({{"relationships",
                 TM({{"v1", TM({{"ends", S({end("A"), end("P")})}, {"via", via({{"owner", "b"}, {"owner2", "a"}})}})},
                     {"v2", TM({{"ends", S({end("A"), end("P")})}, {"via", via({{"owner", "a"}, {"owner2", "a"}})}})},
                     {"v3", TM({{"ends", S({end("A"), end("Q")})}, {"via", via({{"owner", "a"}, {"owner2", "b"}})}})},
                     {"v4", TM({{"ends", S({end("A"), end("A")})}, {"via", via({{"nothing", "id"}})}})},
                     {"v5", TM({{"ends", S({end("A"), end("Missing")})}, {"via", via({{"x", "y"}})}})},
                     {"v6", TM({{"ends", S({end("A"), end("P"), end("P")})}, {"via", via({{"x", "y"}})}})}})}}),
         {"attribute-unknown /relationships/v2/via: names an attribute twice",
          "via-not-a-key /relationships/v2/via: refers to attributes that are neither the identity nor a unique set of "
          "the second end",
          "attribute-unknown /relationships/v4/via: " + std::string(kUnknownAttribute),
          // Ends without roles reach the empty name more than once.
          "name-collision /entities/A: reaches two things by one name",
          "name-collision /entities/P: reaches two things by one name",
          "name-collision /entities/Q: reaches two things by one name"}},
        {"via against an unknown second-end attribute still takes the key test",
         model({{"relationships", TM({{"v", TM({{"ends", S({end("A"), end("A")})}, {"via", via({{"id", "zz"}})}})}})}}),
         {"attribute-unknown /relationships/v/via: " + std::string(kUnknownAttribute),
          "via-not-a-key /relationships/v/via: refers to attributes that are neither the identity nor a unique set of "
          "the second end",
          "name-collision /entities/A: reaches two things by one name"}},
    });
}

// An entity reaches its own and inherited attributes, and the role at the far end of each
// two-ended relationship it takes part in. Two of these under one name give a single finding per
// entity, however many names or repeats are involved. Entities in a cycle are left out.
TEST(InformationModel, NameCollisions) {
    // An empty role leaves the "role" key out of the map instead of writing an empty symbol.
    auto end = [](std::string entity, std::string role) {
        return role.empty() ? TM({{"entity", Sym(entity)}}) : TM({{"entity", Sym(entity)}, {"role", Sym(role)}});
    };
    // Starts with the colon because it is appended directly to the path in an expected line.
    const std::string collision = ": reaches two things by one name";
    // From B the far role is "owner", which B also has as an attribute, so B collides and A does
    // not. If the attribute equal to the far role is the from side of that relationship's via
    // list, both mean the same reference and nothing is reported. In the roleless case A reaches
    // the empty name three times and C reaches "a" twice, while B reaches "a" once and stays
    // silent.
    runModelCases({
        {"second end attribute equal to the first end's role",
         Block(TM({{"A", TM({})}, {"B", TM({{"attributes", Attrs({"owner"})}})}})),
         {}},
        {"collision on the second end",
         TM({{"entities", TM({{"A", TM({})}, {"B", TM({{"attributes", Attrs({"owner"})}})}})},
             {"relationships", TM({{"r", TM({{"ends", S({end("A", "owner"), end("B", "thing")})}})}})}}),
         {"name-collision /entities/B" + collision}},
        {"only via from equal to the far role: no collision",
         TM({{"entities", TM({{"A", TM({{"attributes", Attrs({"owner"})}})},
                              {"B", TM({{"attributes", Attrs({"id"})}, {"identity", Syms({"id"})}})}})},
             {"relationships", TM({{"r", TM({{"ends", S({end("A", "x"), end("B", "owner")})},
                                              {"via", S({TM({{"from", Sym("owner")}, {"to", Sym("id")}})})}})}})}}),
         {}},
        {"two roleless far ends collide on the empty name, once",
         TM({{"entities", TM({{"A", TM({})}, {"B", TM({})}, {"C", TM({})}})},
             {"relationships", TM({{"r", TM({{"ends", S({end("A", "a"), end("B", "")})}})},
                                   {"s", TM({{"ends", S({end("A", "a"), end("C", "")})}})},
                                   {"t", TM({{"ends", S({end("A", "a"), end("C", "")})}})}})}}),
         {"name-collision /entities/A" + collision, "name-collision /entities/C" + collision}},
        {"child reaches its parent's roles and attributes",
         TM({{"entities", TM({{"P", TM({{"attributes", Attrs({"w"})}})}, {"C", TM({{"specialises", Sym("P")}})},
                              {"O", TM({})}})},
             {"relationships", TM({{"r", TM({{"ends", S({end("O", "w"), end("P", "o")})}})}})}}),
         {"name-collision /entities/C" + collision, "name-collision /entities/P" + collision}},
        {"cyclic entities are left out",
         TM({{"entities", TM({{"A", TM({{"specialises", Sym("A")}, {"attributes", Attrs({"x", "x"})}})}})}}),
         {"specialisation-cycle /entities/A/specialises: is its own ancestor"}},
    });
}

// One row that is not a map discards its whole table, so the repeated rows of E beside the text
// "third" are not reported. Tables of undeclared, abstract or cyclic entities are not checked for
// repeated rows either. For an optional attribute a null counts as missing and the row is passed
// over, while for a required one null is a value, so two null rows repeat each other.
TEST(InformationModel, InstanceTables) {
    // Follows a row path. The first row with a given key is never the one reported, only those
    // after it: keys 1, 1, missing, null, null, 1 give [1] and [5].
    const std::string repeated = ": repeats the identity of another row";
    // Also follows a row path, that of the referring row in the table of the first end and not a
    // row of the second end.
    const std::string dangling = ": refers to no instance row of the second end";
    // A row is a plain map from attribute name to value. The wrapper gives the braces a parameter
    // type, which also lets row({}) stand for a row with no values.
    auto row = [](std::vector<std::pair<std::string, Value>> values) { return TM(values); };
    // A parent's identity covers the rows of its children: C's rows come first by name with a of 1
    // and 3, so P's row with a of 1 is the repeat. C's own identity b looks only at C's rows. For
    // references, a missing value or one equal to :none is passed over, and 1.0 does not match an
    // id of 1. When the second end has no rows, a reference dangles only if the root of its
    // hierarchy is complete, as for T below R but not for U.
    runModelCases({
        {"unknown, abstract and malformed tables",
         TM({{"entities", TM({{"A", TM({{"abstract", B(true)}, {"attributes", Attrs({"a"})}, {"identity", Syms({"a"})}})},
                              {"E", TM({{"attributes", Attrs({"a"})}, {"identity", Syms({"a"})}})}})},
             {"instances", TM({{"Z", S({row({{"a", I(1)}})})}, {"A", S({row({{"a", I(1)}}), row({{"a", I(1)}})})},
                               {"E", S({row({{"a", I(1)}}), row({{"a", I(1)}}), T("third")})}})}}),
         {"entity-unknown /instances/A: is an instance table of an :abstract entity",
          "entity-unknown /instances/Z: is an instance table of an entity that is not declared"}},
        {"tables of cyclic entities give no rows",
         TM({{"entities", TM({{"C", TM({{"specialises", Sym("C")}, {"attributes", Attrs({"a"})}, {"identity", Syms({"a"})}})}})},
             {"instances", TM({{"C", S({row({{"a", I(1)}}), row({{"a", I(1)}})})}})}}),
         {"specialisation-cycle /entities/C/specialises: is its own ancestor"}},
        {"identity repeats; missing and optional null passed over",
         TM({{"entities", TM({{"E", TM({{"attributes", S({TM({{"key", Sym("a")}, {"requirement", Sym("optional")}})})},
                                        {"identity", Syms({"a"})}})}})},
             {"instances", TM({{"E", S({row({{"a", I(1)}}), row({{"a", I(1)}}), row({}), row({{"a", N()}}),
                                        row({{"a", N()}}), row({{"a", I(1)}})})}})}}),
         {"instance-identity-repeated /instances/E/[1]" + repeated,
          "instance-identity-repeated /instances/E/[5]" + repeated}},
        {"required null is a value",
         TM({{"entities", TM({{"E", TM({{"attributes", Attrs({"a"})}, {"identity", Syms({"a"})}})}})},
             {"instances", TM({{"E", S({row({{"a", N()}}), row({{"a", N()}})})}})}}),
         {"instance-identity-repeated /instances/E/[1]" + repeated}},
        {"parent and child share one pool; child identity pools the child's rows",
         TM({{"entities", TM({{"P", TM({{"attributes", Attrs({"a", "b"})}, {"identity", Syms({"a"})}})},
                              {"C", TM({{"specialises", Sym("P")}, {"identity", Syms({"b"})}})}})},
             {"instances", TM({{"P", S({row({{"a", I(1)}, {"b", I(1)}})})},
                               {"C", S({row({{"a", I(1)}, {"b", I(2)}}), row({{"a", I(3)}, {"b", I(2)}})})}})}}),
         {"identity-redeclared /entities/C/identity: declares an :identity and inherits one",
          "instance-identity-repeated /instances/C/[1]" + repeated,
          "instance-identity-repeated /instances/P/[0]" + repeated}},
        {"an empty unique set repeats every later row",
         TM({{"entities", TM({{"E", TM({{"unique", S({T("not a seq")})}})}})},
             {"instances", TM({{"E", S({row({}), row({{"x", I(1)}}), row({})})}})}}),
         {"instance-identity-repeated /instances/E/[1]" + repeated,
          "instance-identity-repeated /instances/E/[2]" + repeated}},
        {"dangling references",
         TM({{"entities", TM({{"O", TM({{"attributes", Attrs({"owner"})}})},
                              {"T", TM({{"attributes", Attrs({"id"})}, {"identity", Syms({"id"})}})}})},
             {"relationships", TM({{"r", TM({{"ends", S({TM({{"entity", Sym("O")}}), TM({{"entity", Sym("T")}})})},
                                              {"via", S({TM({{"from", Sym("owner")}, {"to", Sym("id")}})})},
                                              {"none", I(0)}})}})},
             {"instances", TM({{"T", S({row({{"id", I(1)}}), row({{"id", I(2)}})})},
                               {"O", S({row({{"owner", I(3)}}), row({{"owner", I(1)}}), row({}),
                                        row({{"owner", I(0)}}), row({{"owner", Dec(0, 1)}})})}})}}),
         {"instance-reference-dangling /instances/O/[0]" + dangling,
          "instance-reference-dangling /instances/O/[4]" + dangling}},
        {"no target rows: nothing unless the root is complete",
         TM({{"entities", TM({{"O", TM({{"attributes", Attrs({"owner"})}})},
                              {"R", TM({{"complete", B(true)}, {"attributes", Attrs({"id"})}, {"identity", Syms({"id"})}})},
                              {"T", TM({{"specialises", Sym("R")}})},
                              {"U", TM({{"attributes", Attrs({"id"})}, {"identity", Syms({"id"})}})}})},
             {"relationships",
              TM({{"toT", TM({{"ends", S({TM({{"entity", Sym("O")}}), TM({{"entity", Sym("T")}})})},
                              {"via", S({TM({{"from", Sym("owner")}, {"to", Sym("id")}})})}, {"none", N()}})},
                  {"toU", TM({{"ends", S({TM({{"entity", Sym("O")}}), TM({{"entity", Sym("U")}})})},
                              {"via", S({TM({{"from", Sym("owner")}, {"to", Sym("id")}})})}})}})},
             {"instances", TM({{"O", S({row({{"owner", I(1)}}), row({{"owner", N()}})})}})}}),
         {"name-collision /entities/O: reaches two things by one name",
          "instance-reference-dangling /instances/O/[0]" + dangling}},
        {"no first-end rows: nothing",
         TM({{"entities", TM({{"O", TM({})}, {"T", TM({{"complete", B(true)}})}})},
             {"relationships", TM({{"r", TM({{"ends", S({TM({{"entity", Sym("O")}}), TM({{"entity", Sym("T")}})})},
                                              {"via", S({TM({{"from", Sym("x")}, {"to", Sym("y")}})})}})}})}}),
         {"attribute-unknown /relationships/r/via: " + std::string(kUnknownAttribute),
          "attribute-unknown /relationships/r/via: " + std::string(kUnknownAttribute),
          "via-not-a-key /relationships/r/via: refers to attributes that are neither the identity nor a unique set of "
          "the second end"}},
    });
}

// The sections are written in reverse of the order in which they are reported. F and G carry the
// same discriminant below E, both ends have the role k that E also has as an attribute, and both
// rows refer to 9 while the only identity value is 1.
TEST(InformationModel, EntryRunsTheChecksInOrder) {
    // One fault per check, declared so that name order would give a different order.
    const Value block = TM({
        {"instances", TM({{"zz", S({})},
                          {"E", S({TM({{"k", I(1)}, {"ref", I(9)}}), TM({{"k", I(1)}, {"ref", I(9)}})})}})},
        {"relationships", TM({{"r", TM({{"ends", S({TM({{"entity", Sym("E")}, {"role", Sym("k")}, {"min", I(2)}, {"max", I(1)}}),
                                                   TM({{"entity", Sym("E")}, {"role", Sym("k")}})})},
                                        {"via", S({TM({{"from", Sym("ref")}, {"to", Sym("k")}})})}})}})},
        {"indexes", TM({{"i", TM({{"on", Sym("E")}, {"attributes", Syms({"nope"})}})}})},
        {"entities", TM({{"E", TM({{"attributes", Attrs({"k", "ref"})}, {"identity", Syms({"k"})},
                                   {"discriminator", Sym("k")}})},
                         {"F", TM({{"specialises", Sym("E")}, {"complete", B(true)}, {"discriminant", I(1)}})},
                         {"G", TM({{"specialises", Sym("E")}, {"discriminant", I(1)}})}})},
    });
    // The expected order is entity checks, indexes, relationships, name collisions, then
    // instances. F and G collide as well, because they inherit the attribute and the roles of E.
    // The empty table zz is still reported, and its finding comes before the row checks. Both rows
    // dangle, but only the second repeats an identity.
    EXPECT_EQ(outcomeLines([&] { return f_pg_information_model(block); }),
              (Lines{"complete-misplaced /entities/F/complete: is :complete and specialises another entity; "
                     "completeness belongs to the root of a hierarchy",
                     "discriminant-repeated /entities/G/discriminant: is carried by another entity below the same "
                     ":discriminator",
                     "attribute-unknown /indexes/i/attributes: " + std::string(kUnknownAttribute),
                     "multiplicity-inverted /relationships/r/ends/[0]: has a :min greater than its :max",
                     "name-collision /entities/E: reaches two things by one name",
                     "name-collision /entities/F: reaches two things by one name",
                     "name-collision /entities/G: reaches two things by one name",
                     "entity-unknown /instances/zz: is an instance table of an entity that is not declared",
                     "instance-identity-repeated /instances/E/[1]: repeats the identity of another row",
                     "instance-reference-dangling /instances/E/[0]: refers to no instance row of the second end",
                     "instance-reference-dangling /instances/E/[1]: refers to no instance row of the second end"}));
}

// Compares the rendered sequence, so adding, dropping or moving a code changes the result. The
// order is not that of the findings: complete-misplaced is last here but comes first in the run
// above.
TEST(InformationModel, DecidedListIsFixed) {
    EXPECT_EQ(show(information_model::f_pg_information_model_decided()),
              "[\"entity-unknown\",\"attribute-unknown\",\"attribute-repeated\",\"specialisation-cycle\","
              "\"identity-redeclared\",\"discriminant-absent\",\"discriminant-repeated\",\"multiplicity-inverted\","
              "\"whole-not-single\",\"name-collision\",\"via-not-a-key\",\"relationship-attributes-misplaced\","
              "\"instance-identity-repeated\",\"instance-reference-dangling\",\"complete-misplaced\"]");
}

}  // namespace
}  // namespace programs::testing
