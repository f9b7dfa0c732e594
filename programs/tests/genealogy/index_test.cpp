/*
 * Pins down the readers beneath the genealogy checks, then the index that f_gn_build makes from a
 * whole block. The reader tests call one function at a time on small nodes and compare values, key
 * order or the text of the raised error. The index tests mostly flatten an Index through dump,
 * which renders each stored path with pathOf, and compare the lines with a literal list, so a
 * change in either content or row order shows up. The remaining ones count rows in single slots
 * where the whole dump would hide the point.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/genealogy/index.hpp"
#include "programs/prelude/prelude.hpp"
#include "support/nodes.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

// A path is a list of steps, each a list headed by its sort. A "key" step holds a text node, whose
// second item is the spelling, so ["key", ["text", "persons"]] gives "/persons"; another step
// prints its value in brackets, as in "/[0]". The empty path becomes "/", so it never prints as
// nothing.
std::string pathOf(const Value& path) {
    std::string out;
    for (const Value& step : path.items()) {
        const List& s = step.items();
        if (s.at(0).asText() == "key") {
            out += '/';
            out += s.at(1).items().at(1).asText();
        } else {
            out += "/[";
            out += show(s.at(1));
            out += ']';
        }
    }
    return out.empty() ? "/" : out;
}

std::vector<std::string> keysOf(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.key);
    return out;
}

// Lookup matches text keys alone and hands the value back with its annotation still on. It does
// not look inside an annotated map: the caller has to strip that layer first.
TEST(GenealogyReaders, GetReadsAsStoredOnMapsOnly) {
    const Value annotated = Ann(T("v"), {Sym("n")});
    // The symbol k comes first and has the same spelling, so a reader comparing spellings without
    // the node type would return "sym-key".
    const Value map = M({{Sym("k"), T("sym-key")}, {T("k"), annotated}});
    EXPECT_TRUE(deepEqual(f_gn_get(map, "k"), annotated));
    for (const Value& notMap : {S({T("k")}), Sym("k"), prelude::absentNode(), Ann(TM({{"k", T("v")}}))}) {
        EXPECT_TRUE(prelude::isAbsent(f_gn_get(notMap, "k"))) << show(notMap);
    }
    EXPECT_TRUE(prelude::isAbsent(f_gn_get(M({{Sym("k"), T("v")}}), "k")));
}

// A target is read only from a bare reference holding text. One leading "@" is dropped, so
// "@person/p1" and "person/p1" name the same row while "@@x" keeps its second "@". Everything else
// here yields an empty string, the same result as a reference spelled just "@".
TEST(GenealogyReaders, ReferenceTargets) {
    const struct {
        Value node;
        std::string target;
    } cases[] = {
        {Ref("@person/p1"), "person/p1"},
        {Ref("person/p1"), "person/p1"},
        {Ref("@@x"), "@x"},
        {Ref("@"), ""},
        {Ann(Ref("@person/p1")), ""},
        {Tag("70103", I(5)), ""},
        {Sym("person/p1"), ""},
        {T("@person/p1"), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(f_gn_ref(c.node), c.target) << show(c.node);
}

TEST(GenealogyReaders, CollectionRowsAndLayers) {
    // The integer key 7 has no text spelling to sort by, so its row is left out of the result and
    // three of the four remain.
    const Value rows = M({{T("b"), I(1)}, {T("a"), I(2)}, {I(7), I(3)}, {T("ab"), I(4)}});
    EXPECT_EQ(keysOf(f_gn_sorted(rows)), (Lines{"a", "ab", "b"}));
    // f_gn_members accepts the collection bare or under one annotation; with two layers, or with a
    // list in place of a map, it reports no rows instead of failing.
    EXPECT_EQ(keysOf(f_gn_members(Ann(rows))), (Lines{"a", "ab", "b"}));
    EXPECT_TRUE(f_gn_members(Layers(rows, 2)).empty());
    EXPECT_TRUE(f_gn_members(S({T("a")})).empty());
    // UTF-8 bytes, no case folding; a non-ASCII first byte after every ASCII key.
    EXPECT_EQ(keysOf(f_gn_sorted(TM({{"\u00e9", N()}, {"a", N()}, {"B", N()}}))), (Lines{"B", "a", "\u00e9"}));
    // Equal keys keep map order.
    const auto dup = f_gn_sorted(M({{T("k"), I(1)}, {T("j"), I(0)}, {T("k"), I(2)}}));
    // "j" sorts to position 0, which leaves the two "k" rows at 1 and 2 with payloads 1 and 2, as
    // they were written.
    ASSERT_EQ(dup.size(), 3u);
    EXPECT_EQ(show(dup[1].payload), show(I(1)));
    EXPECT_EQ(show(dup[2].payload), show(I(2)));
    // Only one layer is stripped.
    EXPECT_TRUE(deepEqual(f_gn_once(Layers(T("x"), 2)), Layers(T("x"), 1)));
    // A 70101 tag whose list has a single item is not taken for an annotation layer, so it comes
    // back whole.
    EXPECT_TRUE(deepEqual(f_gn_once(Tag("70101", S({T("only")}))), Tag("70101", S({T("only")}))));
}

// Lookup relies on the rows having been sorted by f_gn_sorted_rows, which works in place and must
// keep equal keys in input order. Only then is the first match also the earliest row given.
TEST(GenealogyReaders, LookupByKeyIncludingLowControlCharacters) {
    std::vector<Keyed<bool>> rows{{"b", true}, {"a", true}, {"b", false}};
    f_gn_sorted_rows(rows);
    // Sorting gives a, b(true), b(false), so the first "b" is at index 1. A missing key answers
    // -1, and so does an empty list.
    EXPECT_EQ(f_gn_first(rows, "b"), 1);
    EXPECT_FALSE(rows[1].payload == false);  // first b in input order
    EXPECT_EQ(f_gn_first(rows, "c"), -1);
    EXPECT_EQ(f_gn_first(std::vector<Keyed<bool>>{}, "a"), -1);
    // Keys holding U+0001 or U+0000 order and look up like any other.
    std::vector<Keyed<int>> ctl{{std::string("a\x01", 2), 0}, {"a", 1}, {std::string("a\0", 2), 2}, {"a", 3}};
    // The result is "a", "a", "a" plus U+0000, "a" plus U+0001: a key sorts before any longer key
    // it begins. The explicit length of 2 in these strings matters, because building from a plain
    // C string would stop at the zero byte.
    f_gn_sorted_rows(ctl);
    EXPECT_EQ(f_gn_first(ctl, "a"), 0);
    EXPECT_EQ(ctl[0].payload, 1);
    EXPECT_EQ(ctl[1].payload, 3);
    EXPECT_EQ(f_gn_first(ctl, std::string("a\0", 2)), 2);
    EXPECT_EQ(f_gn_first(ctl, std::string("a\x01", 2)), 3);
    // Every key is below "b", so the lower bound equals the row count. A caller must compare it
    // with the size before reading a row there.
    EXPECT_EQ(f_gn_lower(ctl, "b"), 4u);
}

// The text is split at the first match only, and the separator itself belongs to neither half.
// Without a match the whole text is in before and after is empty. The found flag is what tells
// "person" with no slash from a text that ends in one.
TEST(GenealogyReaders, CutAtFirstOccurrence) {
    const struct {
        std::string text;
        char32_t point;
        bool found;
        std::string before, after;
    } cases[] = {
        {"person/p1/x", U'/', true, "person", "p1/x"},
        {"person", U'/', false, "person", ""},
        {"/x", U'/', true, "", "x"},
        {"a]b]", U']', true, "a", "b]"},
        {"\u00e9x\u00e9y", U'\u00e9', true, "", "x\u00e9y"},
        {"", U'/', false, "", ""},
    };
    for (const auto& c : cases) {
        // The separator is a code point, not a byte. U+00E9 takes two bytes in UTF-8 and both must
        // go, or the rest would begin with a stray continuation byte.
        const Split s = f_gn_cut(c.text, c.point);
        EXPECT_EQ(s.found, c.found) << c.text;
        EXPECT_EQ(s.before, c.before) << c.text;
        EXPECT_EQ(s.after, c.after) << c.text;
    }
}

// Two outcomes are kept apart: a well-spelled integer outside the signed 64-bit range answers
// false, while a bad spelling raises an error. The pairs sit one step on either side of both
// limits, and the twenty-digit number is too long for the range altogether.
TEST(GenealogyReaders, Int64Bounds) {
    const struct {
        std::string text;
        bool fits;
    } cases[] = {
        {"9223372036854775807", true},   {"-9223372036854775808", true}, {"9223372036854775808", false},
        {"-9223372036854775809", false}, {"0", true},                    {"99999999999999999999", false},
        {"-1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(f_gn_int64(c.text), c.fits) << c.text;
    // Just one spelling per number is accepted, so a leading zero, a minus before zero and a plus
    // sign are refused along with empty, digitless and trailing-letter input.
    for (const char* bad : {"", "-", "01", "-0", "+1", "1a"}) {
        EXPECT_EQ(argumentError([&] { f_gn_int64(bad); }), "invalid integer spelling") << bad;
    }
}

// Positions in the table are pinned here, so reordering it breaks this test. A key is the plural
// name used in the block, and a kind is the singular prefix used in references; f_gn_local knows
// the kinds only, which is why "dna-tests" fails. Relations are a list without row keys, so
// "relation" is not local either.
TEST(GenealogyReaders, CollectionTableAndLocalKinds) {
    EXPECT_EQ(f_gn_collections()[0].key, "sources");
    EXPECT_EQ(f_gn_collections()[11].kind, "media");
    EXPECT_EQ(f_gn_collections()[10].kind, "dna-match");
    EXPECT_TRUE(f_gn_local("dna-test"));
    EXPECT_FALSE(f_gn_local("dna-tests"));
    EXPECT_FALSE(f_gn_local("relation"));
}

TEST(GenealogyReaders, LoneSurrogateKeyStopsTheRun) {
    // A high surrogate with no partner cannot be encoded as UTF-8, which the readers need for
    // sorting and for targets. Both raise the error instead of dropping the row or returning an
    // empty target.
    const Value key = Value::textFromUtf16(u"\xD800");
    const Value map = node::map(List{node::pair(node::text(key), N())});
    EXPECT_EQ(argumentError([&] { f_gn_sorted(map); }), "invalid Unicode scalar");
    EXPECT_EQ(argumentError([&] { f_gn_ref(Tag("70103", node::text(key))); }), "invalid Unicode scalar");
}


std::string flag(bool b) { return b ? " *" : ""; }

// Every slot, one line a row, rows prefixed by their slot number.
Lines dump(const Index& x) {
    Lines out;
    // The slot numbers exist only in this dump and give the order of the output. Rows are not
    // sorted here, so the expected lists also fix the order in which the index stores them.
    auto add = [&](int slot, std::string line) { out.push_back(std::to_string(slot) + " " + line); };
    for (const auto& r : x.assertions) add(0, pathOf(r.path));
    for (const auto& r : x.evidence) add(1, pathOf(r.path));
    for (const auto& r : x.dates) add(2, pathOf(r.path));
    for (const auto& r : x.searches) add(3, pathOf(r.path));
    // The trailing star shows a row's boolean: personName here, mediaLink in slot 7 and relation
    // in slot 8.
    for (const auto& r : x.names) add(4, pathOf(r.path) + flag(r.personName));
    for (const auto& r : x.sensitive) add(5, pathOf(r.path));
    for (const auto& r : x.openSetValues) add(6, pathOf(r.path) + " " + r.set + " " + show(r.value));
    for (const auto& r : x.typedRefs) add(7, pathOf(r.path) + " " + r.kind + " " + show(r.node) + flag(r.mediaLink));
    for (const auto& r : x.identifiers) add(8, pathOf(r.path) + " " + std::to_string(r.items.size()) + flag(r.relation));
    // A relation that is not a map still has its row, with an absent map, so users of this slot
    // have to test for that before reading fields.
    for (const auto& r : x.relations) add(9, pathOf(r.path) + (prelude::isAbsent(r.map) ? " absent" : ""));
    for (const auto& r : x.framings) {
        add(10, pathOf(r.owner) + " " + std::to_string(r.media.size()) + " " + std::to_string(r.framing.size()));
    }
    for (const auto& r : x.rowIds) add(11, r.key);
    for (const auto& r : x.renditions) add(12, r.key);
    for (const auto& r : x.practices) add(13, r.key);
    for (const auto& r : x.declared) add(14, r.key);
    // Rows are keyed by the child, with the parent in the payload: parent-of from person/a to
    // person/c prints as "person/c <- person/a".
    for (const auto& r : x.parents) add(15, r.key + " <- " + r.payload.parent + " " + r.payload.basis);
    for (const auto& r : x.siblings) add(16, r.from + " ~ " + r.to);
    for (const auto& r : x.references) add(17, r.key + " " + pathOf(r.payload));
    return out;
}

TEST(GenealogyIndex, EmptyBlockHasEmptySlots) { EXPECT_EQ(dump(f_gn_build(M())), Lines{}); }

// Fills every slot at least once from a single block, with odd rows mixed in: a null persona, a
// text person, a text relation. Such rows still get an id or a position where one exists, but they
// add no fields of their own beyond absent ones.
TEST(GenealogyIndex, GoldenDumpOfAFullCollection) {
    // The first item of from is annotated, yet its path gains no extra step; its one identifier is
    // counted in slot 8. The false sensitivity is listed in slot 5 all the same, since that slot
    // records that the key is present and not what it says.
    const Value assertion = TM({{"from", S({Ann(TM({{"record", Ref("@record/r")}, {"searched", TM({{"in", Ref("source/s")}})}}),
                                                    {Ident("e1")})})},
                                {"sensitivity", B(false)},
                                {"argument", Ref("@argument/g")}});
    // Several collections and rows are written out of key order, such as m2 before m1 and person b
    // before a, while the dump lists rows by key. The three layers around includes are all read
    // through, unlike those around a keyed collection.
    const Value block = TM({
        {"sources", TM({{"s", TM({{"kind", Sym("book")}, {"repository", T("library")}})}})},
        {"records", TM({{"r", TM({{"in", Ref("@source/s")}, {"made", TM({{"year", I(1900)}})}})}})},
        {"places", TM({{"pl", TM({{"within", S({TM({{"place", Ref("@place/q")}})})}, {"existed", TM({{"from", TM()}})}})}})},
        {"media", Ann(TM({{"m2", TM({{"rendition-of", Ref("@media/m1")}, {"sensitivity", B(false)}})}, {"m1", T("x")}}))},
        {"personas", TM({{"pa", N()}})},
        {"persons", TM({{"b", T("not a map")},
                        {"a", TM({{"sensitivity", Sym("private")},
                                  {"media", S({Ref("@media/m1")})},
                                  {"framing", S({TM({{"of", Ref("@media/m1")}})})},
                                  {"names", S({TM({{"use", Sym("birth")}, {"assertion", assertion}}), T("plain")})},
                                  {"sex", TM({{"since", TM()}})}})}})},
        {"events", TM({{"ev", TM({{"participants", S({Ann(TM({{"role", Sym("principal")}}), {Ident("p")})})}, {"date", TM()}})}})},
        {"relations", S({TM({{"type", Sym("parent-of")}, {"from", Ref("@person/a")}, {"to", Ref("person/c")}, {"basis", Sym("genetic")}}),
                         TM({{"type", Sym("sibling-of")}, {"from", Ref("person/a")}, {"to", Ref("person/b")}}),
                         Ann(T("odd"), {Ident("r3")})})},
        {"groups", TM({{"g", TM({{"when", TM()}})}})},
        {"dna-matches", TM({{"x", TM({{"between", S({Ref("dna-test/t")})}})}})},
        {"dna-tests", TM({{"t", TM({{"tester", Ref("person/a")}})}})},
        {"arguments", TM({{"g", TM({{"conflicts", S({TM({{"evidence", TM({{"record", Ref("record/r")}})}})})}})}})},
        {"searches", TM({{"se", TM({{"in", Ref("source/s")}})}})},
        {"naming-practices", TM({{"np", TM({{"order", S({Sym("given")})}})}})},
        {"declared", S({TM({{"extends", T("event-types")}, {"value", Sym("baptism")}}), T("odd"),
                        TM({{"extends", T("x")}, {"value", Ann(Sym("y"))}})})},
        {"clipping", TM({{"seeds", S({Ref("@person/a")})}, {"includes", Layers(S({Sym("ancestors")}), 3)}})},
    });
    // Slots 0 to 6. Open-set rows appear even when the field is missing, with an absent value, so
    // a record without a kind still has its line. An empty map is enough to count as a date.
    const Lines expected{
        "0 /persons/a/names/[0]/assertion",
        "1 /persons/a/names/[0]/assertion/from/[0]",
        "1 /arguments/g/conflicts/[0]/evidence",
        "2 /records/r/made",
        "2 /places/pl/existed/from",
        "2 /persons/a/sex/since",
        "2 /events/ev/date",
        "2 /groups/g/when",
        "3 /persons/a/names/[0]/assertion/from/[0]/searched",
        "3 /searches/se",
        "4 /persons/a/names/[0] *",
        "5 /media/m2",
        "5 /persons/a",
        "5 /persons/a/names/[0]/assertion",
        "6 /sources/s/kind source-kinds [\"tagged\",\"70100\",[\"text\",\"book\"]]",
        "6 /records/r/kind record-kinds [\"absent\"]",
        "6 /places/pl/type place-types [\"absent\"]",
        "6 /places/pl/within/[0]/purpose containment-purposes [\"absent\"]",
        "6 /media/m1/kind media-kinds [\"absent\"]",
        "6 /media/m2/kind media-kinds [\"absent\"]",
        "6 /personas/pa/role event-roles [\"absent\"]",
        "6 /persons/a/names/[0]/use name-uses [\"tagged\",\"70100\",[\"text\",\"birth\"]]",
        "6 /events/ev/type event-types [\"absent\"]",
        "6 /events/ev/participants/[0]/role event-roles [\"tagged\",\"70100\",[\"text\",\"principal\"]]",
        "6 /relations/[0]/type relation-types [\"tagged\",\"70100\",[\"text\",\"parent-of\"]]",
        "6 /relations/[0]/basis parentage-bases [\"tagged\",\"70100\",[\"text\",\"genetic\"]]",
        "6 /relations/[1]/type relation-types [\"tagged\",\"70100\",[\"text\",\"sibling-of\"]]",
        "6 /relations/[1]/basis parentage-bases [\"absent\"]",
        "6 /relations/[2]/type relation-types [\"absent\"]",
        "6 /relations/[2]/basis parentage-bases [\"absent\"]",
        "6 /groups/g/type group-types [\"absent\"]",
        "6 /naming-practices/np/order/[0] name-part-types [\"tagged\",\"70100\",[\"text\",\"given\"]]",
        "6 /clipping/includes/[0] clipping-includes [\"tagged\",\"70100\",[\"text\",\"ancestors\"]]",
    };
    Lines full = expected;
    // Slots 7 to 17. The star in slot 7 separates picture links (image, media, framing) from other
    // references to media such as rendition-of. Slot 14 joins extends and value with a slash and
    // leaves unreadable parts empty: "x/" has an annotated value, and "/" comes from the text row.
    // Slot 17 holds one path per target, the first in key order, so record/r is found under
    // arguments before persons.
    const Lines rest{
        R"(7 /records/r/in source ["tagged","70103",["text","@source/s"]])",
        R"(7 /records/r/image media ["absent"] *)",
        R"(7 /places/pl/within/[0]/place place ["tagged","70103",["text","@place/q"]])",
        R"(7 /media/m1/of-record record ["absent"])",
        R"(7 /media/m1/rendition-of media ["absent"])",
        R"(7 /media/m2/of-record record ["absent"])",
        R"(7 /media/m2/rendition-of media ["tagged","70103",["text","@media/m1"]])",
        R"(7 /personas/pa/in-record record ["absent"])",
        R"(7 /persons/a/media/[0] media ["tagged","70103",["text","@media/m1"]] *)",
        R"(7 /persons/a/framing/[0]/of media ["tagged","70103",["text","@media/m1"]] *)",
        R"(7 /persons/a/names/[0]/assertion/from/[0]/record record ["tagged","70103",["text","@record/r"]])",
        R"(7 /persons/a/names/[0]/assertion/from/[0]/searched/in source ["tagged","70103",["text","source/s"]])",
        R"(7 /persons/a/names/[0]/assertion/argument argument ["tagged","70103",["text","@argument/g"]])",
        R"(7 /events/ev/place place ["absent"])",
        R"(7 /events/ev/of-record record ["absent"])",
        R"(7 /relations/[0]/ended-by event ["absent"])",
        R"(7 /relations/[1]/ended-by event ["absent"])",
        R"(7 /relations/[2]/ended-by event ["absent"])",
        R"(7 /groups/g/of-record record ["absent"])",
        R"(7 /groups/g/at place ["absent"])",
        R"(7 /dna-tests/t/tester person ["tagged","70103",["text","person/a"]])",
        R"(7 /dna-matches/x/between/[0] dna-test ["tagged","70103",["text","dna-test/t"]])",
        R"(7 /arguments/g/conflicts/[0]/evidence/record record ["tagged","70103",["text","record/r"]])",
        R"(7 /searches/se/in source ["tagged","70103",["text","source/s"]])",
        R"(7 /clipping/seeds/[0] person ["tagged","70103",["text","@person/a"]])",
        R"(8 /persons/a/names/[0]/assertion/from/[0] 1)",
        R"(8 /events/ev/participants/[0] 1)",
        R"(8 /relations/[2] 1 *)",
        R"(9 /relations/[0])",
        R"(9 /relations/[1])",
        R"(9 /relations/[2] absent)",
        R"(10 /persons/a 1 1)",
        R"(11 argument/g)",
        R"(11 dna-match/x)",
        R"(11 dna-test/t)",
        R"(11 event/ev)",
        R"(11 group/g)",
        R"(11 media/m1)",
        R"(11 media/m2)",
        R"(11 person/a)",
        R"(11 person/b)",
        R"(11 persona/pa)",
        R"(11 place/pl)",
        R"(11 record/r)",
        R"(11 search/se)",
        R"(11 source/s)",
        R"(12 media/m2)",
        R"(13 np)",
        R"(14 /)",
        R"(14 event-types/baptism)",
        R"(14 x/)",
        R"(15 person/c <- person/a genetic)",
        R"(16 person/a ~ person/b)",
        R"(17 argument/g /persons/a/names/[0]/assertion/argument)",
        R"(17 dna-test/t /dna-matches/x/between/[0])",
        R"(17 media/m1 /media/m2/rendition-of)",
        R"(17 person/a /clipping/seeds/[0])",
        R"(17 person/b /relations/[1]/to)",
        R"(17 person/c /relations/[0]/to)",
        R"(17 place/q /places/pl/within/[0]/place)",
        R"(17 record/r /arguments/g/conflicts/[0]/evidence/record)",
        R"(17 source/s /persons/a/names/[0]/assertion/from/[0]/searched/in)",
    };
    // dump writes its slots in ascending order, so the second list has to follow the first.
    full.insert(full.end(), rest.begin(), rest.end());
    EXPECT_EQ(dump(f_gn_build(block)), full);
}
// The walk visits keys in sorted order, whatever order they are written in here: a, b, c, d, z.
// Key a holds an annotated reference, which is skipped together with the reference in its note, so
// b has the first hit. The later ones, with "@", are the same target and add nothing. The
// reference inside tag 9 is not reached.
TEST(GenealogyIndex, WalkKeepsFirstOccurrenceAndSkipsAnnotatedReferences) {
    const Value block = TM({{"z", Ref("@person/ann")},
                            {"b", S({T("x"), Ref("person/ann")})},
                            {"a", Ann(Ref("@person/hidden"), {Ref("@person/note")})},
                            {"c", Tag("9", Ref("person/inside-tag"))},
                            {"d", Ref("@person/ann")}});
    EXPECT_EQ(dump(f_gn_build(block)), (Lines{"17 person/ann /b/[1]"}));
}

// The four rows each vary one condition, inside a list under two annotation layers. The first
// lacks to and the second has an annotated type, so neither makes a link; the third and fourth do.
TEST(GenealogyIndex, RelationLinksNeedBothReferencesAndABareType) {
    const Value block = TM({{"relations", Layers(S({
        TM({{"type", Sym("parent-of")}, {"from", Ref("@person/a")}}),
        TM({{"type", Ann(Sym("parent-of"))}, {"from", Ref("@person/a")}, {"to", Ref("@person/b")}}),
        TM({{"type", Sym("parent-of")}, {"from", Ref("@person/a")}, {"to", Ref("@person/b")}, {"basis", Ann(Sym("genetic"))}}),
        TM({{"type", Sym("sibling-of")}, {"from", Ref("@person/b")}, {"to", Ref("@person/a")}}),
    }), 2)}});
    const Index x = f_gn_build(block);
    ASSERT_EQ(x.parents.size(), 1u);
    EXPECT_EQ(x.parents[0].key, "person/b");
    EXPECT_EQ(x.parents[0].payload.parent, "person/a");
    // An annotated basis does not cost the row its link; the basis is just read as empty.
    EXPECT_EQ(x.parents[0].payload.basis, "");
    ASSERT_EQ(x.siblings.size(), 1u);
    // Sibling ends stay as written, b then a, and are not put in order.
    EXPECT_EQ(x.siblings[0].from, "person/b");
    EXPECT_EQ(x.relations.size(), 4u);
    // Each of the four relations adds a type and a basis, 4 x 2 = 8, whether or not it made a
    // link.
    EXPECT_EQ(x.openSetValues.size(), 8u);
}

// A persons collection that is bare or under one annotation gives its row. With two layers, as a
// list or as text it counts as empty, and no error is raised.
TEST(GenealogyIndex, KeyedCollectionsReadThroughOneLayerOnly) {
    const Value row = TM({{"p", TM({{"sensitivity", B(true)}})}});
    const struct {
        Value persons;
        std::size_t rows;
    } cases[] = {{row, 1}, {Ann(row), 1}, {Layers(row, 2), 0}, {S({row}), 0}, {T("persons"), 0}};
    for (const auto& c : cases) {
        const Index x = f_gn_build(TM({{"persons", c.persons}}));
        EXPECT_EQ(x.rowIds.size(), c.rows) << show(c.persons);
        // Field slots must follow the same reading as the row ids; otherwise findings could point
        // at rows the index does not know.
        EXPECT_EQ(x.sensitive.size(), c.rows) << show(c.persons);
    }
}

}  // namespace
}  // namespace programs::testing
