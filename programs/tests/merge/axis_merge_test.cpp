/*
 * Exercises the merge of axis maps, in which a seq of identities labels the elements of the
 * vectors held beside it. The helpers build such a map, a policy that declares it and a merge
 * around it, so that a merge test states its sides as grids and reads back the merged grid with
 * its conflict ids. The first tests take the parts alone: reading and writing integer arrays,
 * locating places by pattern and replacing at a place. The merge tests build on these, since
 * vectors are taken apart by identity, merged by element and rebuilt. The last tests cover
 * patches, lookups and the translation of merge paths into document paths.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "builders.hpp"
#include "merge/axis.hpp"
#include "merge/patch.hpp"

namespace programs::merge::testing {
namespace {

// The bytes are not checked against the tag, so malformed arrays can be built as well, such as
// three bytes under the 16-bit tag 65.
Value TA(int tag, std::string_view hex) { return node::tagged(std::to_string(tag), node::bytesHex(hex)); }
// An unsigned 16-bit big-endian typed array.
Value u16(std::vector<int> values) {
    std::string hex;
    // Room for four hex digits and the terminator. snprintf cuts off what is longer, so values
    // must lie in 0 to 65535: 258 becomes 0102, but 70000, which is 11170 in hex, would be cut to
    // 1117 without notice.
    char group[5];
    for (int v : values) {
        std::snprintf(group, sizeof group, "%04x", v);
        hex += group;
    }
    return TA(65, hex);
}
Value texts(std::vector<std::string> ts) {
    List items;
    for (auto& t : ts) items.push_back(T(t));
    return S(items);
}
Value ints(std::vector<long long> vs) {
    List items;
    for (long long v : vs) items.push_back(I(v));
    return S(items);
}
Value axisSegment(std::string_view key, std::string_view id) { return f_dm_axis_node(key, id); }
// Whole grids and documents are compared in their encoded form, while conflict operands and single
// nodes are mostly compared through show alone.
std::string enc(const Value& v) { return show(encoder::f_encode(v)); }

// An axis map: identities, count, vector x and further members.
Value grid(std::vector<std::string> ids, Value x, Members extra = {}) {
    // The count is taken from the identities, so it fits them by construction; the length of x is
    // left to the caller. Extra members are appended and replace nothing, so a test that wants
    // another ids, n or x in a finished grid goes through f_dm_with_key instead.
    Members m{{"ids", texts(ids)}, {"n", I(static_cast<long long>(ids.size()))}, {"x", x}};
    m.insert(m.end(), extra.begin(), extra.end());
    return M(m);
}

// Paths in the row are relative: "at" starts from the document's root, the vectors and anchors
// from the axis map found there. Grids without a "y" or "marks" member still match the row, as a
// pattern that finds no place adds nothing.
Value axisRow(Members changes = {}) {
    Members row{{"at", S({T("grid")})},
                {"identities", T("ids")},
                {"count", T("n")},
                {"vectors", S({S({T("x")}), S({T("y")})})},
                {"anchors", S({S({T("marks"), Sym("member")})})}};
    // A change takes effect only for a key the row already has. A misspelled key is dropped
    // silently, and the test would then run with the default row.
    for (auto& [k, v] : changes)
        for (auto& [rk, rv] : row)
            if (rk == k) rv = v;
    return M(row);
}
// blockExtra adds members beside "axes", such as limits or derived paths, while rowChanges reach
// into the single axis row.
Value axisPolicy(Members blockExtra = {}, Members rowChanges = {}) {
    Members block{{"axes", S({axisRow(rowChanges)})}};
    block.insert(block.end(), blockExtra.begin(), blockExtra.end());
    return M({{"merge-policy", policyBlock(block)}});
}

// The state is kept along with the result because conflicts, refusals and stale paths are recorded
// there and not in the merged value.
struct AxisRun {
    Value merged;  // the whole merged document
    Value grid;    // document.grid of it
    MergeState state;
    std::string conflicts;  // "id | id | ..."
};

// Performs one merge directly through f_dm_merge, without a host. An absent base makes it a
// two-way merge. Errors are not caught here, so tests that expect a failure call it within
// errorOf.
AxisRun run(Value base, Value ours, Value theirs, List choices = {}, Value policy = axisPolicy()) {
    AxisRun r;
    r.state.twoWay = f_dm_is_absent(base);
    // This has to come before the merge: the call also fills the state's limits from the policy,
    // and the merge is held to them.
    r.state.policies = f_dm_policies(policy, r.state.limits);
    r.state.choices = choices;
    // An absent side must stay absent. Wrapped in a document it would be a present side with an
    // odd member, and a two-way merge would no longer look like one.
    auto doc = [](const Value& g) { return f_dm_is_absent(g) ? g : Doc(M({{"grid", g}})); };
    r.merged = f_dm_merge(r.state, doc(base), doc(ours), doc(theirs), {}, "", {}, Value(), {});
    // An open result is no document to look into, so it is passed on as it is.
    r.grid = f_dm_is_open(r.merged) ? r.merged : f_dm_lookup(r.merged, {T("document"), T("grid")});
    for (const Value& c : r.state.conflicts) {
        if (!r.conflicts.empty()) r.conflicts += " | ";
        // The first item of a conflict record is its id. Joining the ids in recorded order lets a
        // test check the number, the order and the text of the conflicts with one comparison; an
        // empty string means there were none.
        r.conflicts += c.items()[0].asText();
    }
    return r;
}

// The id must be the one a conflict would get, kind and path text included, since that is how a
// choice finds its conflict. The value matters for "custom" and is left absent for the other
// takes.
Value choice(std::string id, std::string take, Value value = f_dm_absent()) {
    return L({W(id), W(take), value, Value::boolean(false)});
}

// The text of the path to the axis map, as it stands within conflict ids: "replacement:" followed
// by this and ."x"[ids="b"] names element b of vector x.
const std::string kGrid = "\"document\".\"grid\"";

// Each row that is a vector goes both ways: its bytes are read into integers, and these are
// written under the same tag and must give the same bytes. The byte order shows in 65 and 69: 0001
// under tag 65 is 1, while 0102 under tag 69 is 0x0201, that is 513.
TEST(MergeAxis, ReadsAndWritesIntegerTypedArrays) {
    struct Row {
        int tag;
        std::string hex;
        std::vector<std::string> elements;
        bool vector;  // false: not a vector, though the tag may be an integer tag
    } rows[] = {
        {65, "000100020003", {"1", "2", "3"}, true},
        {72, "ff80", {"-1", "-128"}, true},
        {69, "0102", {"513"}, true},
        {64, "00ff", {"0", "255"}, true},
        {68, "ff", {"255"}, true},  // the clamped tag reads as unsigned bytes
        {66, "ffffffff", {"4294967295"}, true},
        {73, "8000", {"-32768"}, true},
        {77, "feff", {"-2"}, true},
        {78, "feffffff", {"-2"}, true},
        {67, "ffffffffffffffff", {"18446744073709551615"}, true},
        {79, "0000000000000080", {"-9223372036854775808"}, true},
        {75, "7fffffffffffffff", {"9223372036854775807"}, true},
        {75, "ffffffffffffff7f", {"-129"}, true},
        {71, "0100000000000000", {"1"}, true},
        {65, "", {}, true},
        {65, "000100", {}, false},  // not a whole number of elements
        {66, "000000", {}, false},
        {76, "00", {}, false},  // tag 76 is reserved
        {81, "0000", {}, false},  // float arrays are no integer arrays
        {63, "00", {}, false},
        {80, "00", {}, false},
    };
    for (const Row& r : rows) {
        Value n = TA(r.tag, r.hex);
        List elements;
        ASSERT_EQ(f_dm_vector_elements(n, elements), r.vector) << r.tag << " " << r.hex;
        // The tag test looks at the tag and the kind of its content, not at the length: 000100
        // under tag 65 reports 65 although it is no vector. A caller that needs elements must
        // therefore ask f_dm_vector_elements.
        const bool integerTag = r.tag >= 64 && r.tag <= 79 && r.tag != 76;
        EXPECT_EQ(f_dm_integer_tag(n), integerTag ? r.tag : -1) << r.tag;
        if (!r.vector) continue;
        List expected;
        // The expected integers are built from their decimal spelling because the unsigned 64-bit
        // maximum, 18446744073709551615, does not fit a long long.
        for (auto& e : r.elements) expected.push_back(node::integer(e));
        EXPECT_EQ(show(Value::list(elements)), show(Value::list(expected))) << r.tag << " " << r.hex;
        Value back;
        ASSERT_TRUE(f_dm_integer_array(r.tag, elements, back)) << r.tag;
        // The tag must survive too: the bytes ff read as 255 under 64 and 68 alike, so only the
        // tag given to the writer tells the two arrays apart.
        EXPECT_EQ(show(back), show(n)) << r.tag;
    }
    EXPECT_EQ(f_dm_integer_tag(node::tagged("65", T("00"))), -1);  // content must be bytes
    EXPECT_EQ(f_dm_integer_tag(S({})), -1);
    List items{T("a"), I(1)};
    List read;
    ASSERT_TRUE(f_dm_vector_elements(S(items), read));  // a seq's elements are its items, any kind
    EXPECT_EQ(show(Value::list(read)), show(Value::list(items)));
    EXPECT_FALSE(f_dm_vector_elements(T("abc"), read));
}

// An element that does not fit gives false, not an error, and this lets a merge fall back to a
// plain seq. The rows stand at the edges of the ranges: 255 and 256 for tag 64, -128 and -129 for
// tag 72, and one step beyond 64 bits on either side. Null and text elements do not fit either.
TEST(MergeAxis, IntegerArrayWritingKeepsToTheTagsRange) {
    struct Row {
        int tag;
        List elements;
        bool fits;
    } rows[] = {
        {64, {I(0), I(255)}, true},   {64, {I(256)}, false},         {64, {I(-1)}, false},
        {72, {I(-128), I(127)}, true}, {72, {I(128)}, false},        {72, {I(-129)}, false},
        {65, {I(65535)}, true},       {65, {I(65536)}, false},       {78, {I(-2147483648LL)}, true},
        {78, {I(2147483648LL)}, false}, {67, {node::integer("18446744073709551616")}, false},
        {75, {node::integer("-9223372036854775809")}, false},        {65, {node::null()}, false},
        {65, {T("1")}, false},
    };
    for (const Row& r : rows) {
        Value out;
        EXPECT_EQ(f_dm_integer_array(r.tag, r.elements, out), r.fits) << r.tag << " " << show(Value::list(r.elements));
    }
    Value out;
    // A leading zero is a malformed integer, not one out of range, so it ends in an error and not
    // in false. The node is built within the lambda, so an error raised while building it counts
    // as well.
    EXPECT_EQ(errorOf([&] { return Value::boolean(f_dm_integer_array(65, {node::integer("01")}, out)); }),
              "invalid integer spelling");
}

// The rows fix what each kind of segment matches: "exact" one named key, "key" any member of a
// map, "member" any item of a seq and "any" a run of segments that may be empty. So any, member,
// any, exact b finds only "a"[1]."b": the first any takes "a", member takes [1] and the second any
// takes nothing. "c"."b" is left out because no seq lies on its way.
TEST(MergeAxis, LocatesPlacesDepthFirstInStoredOrder) {
    Value doc = M({{"a", S({I(1), M({{"b", I(2)}})})}, {"c", Ann({Id("z")}, M({{"b", I(3)}}))}});
    auto exact = [](std::string_view k) { return L({W("exact"), W(k)}); };
    struct Row {
        List pattern;
        std::string expected;
    } rows[] = {
        {{}, "<>"},
        {{exact("a")}, "<\"a\">"},
        {{exact("a"), W("member")}, "<\"a\"[0]><\"a\"[1]>"},
        {{W("key")}, "<\"a\"><\"c\">"},
        {{W("member")}, ""},
        {{exact("zz")}, ""},
        {{W("any"), exact("b")}, "<\"a\"[1].\"b\"><\"c\".\"b\">"},
        {{W("any")}, "<><\"a\"><\"a\"[0]><\"a\"[1]><\"a\"[1].\"b\"><\"c\"><\"c\".\"b\">"},
        // Places reached along several splits of the any segments are found once.
        {{W("any"), W("any")}, "<><\"a\"><\"a\"[0]><\"a\"[1]><\"a\"[1].\"b\"><\"c\"><\"c\".\"b\">"},
        {{W("any"), W("member"), W("any"), exact("b")}, "<\"a\"[1].\"b\">"},
    };
    for (const Row& r : rows) {
        std::string got;
        // The brackets keep two results apart that would otherwise both be empty: the root, whose
        // path text is empty, gives <>, and no match gives nothing.
        for (const Location& l : f_dm_locate(doc, r.pattern, doc)) got.append("<").append(f_dm_path_text(l.segments)).append(">");
        EXPECT_EQ(got, r.expected) << show(Value::list(r.pattern));
    }
    // Stored order puts the place below "a" first, so index 1 is the one below "c", whose map lies
    // under an annotation layer.
    std::vector<Location> below = f_dm_locate(doc, {W("any"), exact("b")}, doc);
    ASSERT_EQ(below.size(), 2u);
    EXPECT_EQ(show(below[1].parent), show(M({{"b", I(3)}})));  // the parent is stripped of its layers
    EXPECT_EQ(show(below[1].node), show(I(3)));
    std::vector<Location> top = f_dm_locate(doc, {exact("c")}, doc);
    EXPECT_TRUE(f_dm_is_tag(top[0].node, "70101"));  // the node keeps its own layers
    EXPECT_EQ(show(top[0].parent), show(doc));
}

// The tree is 3000 seqs, one within the other, around a single 7. "any" matches the root and one
// place per level, 3001 in all, and depth-first order makes the innermost the last. Only that leaf
// is shown, never the whole tree.
TEST(MergeAxis, LocatesAndReplacesInDeepTreesWithoutRecursion) {
    const int depth = 3000;
    Value deep = I(7);
    for (int i = 0; i < depth; ++i) deep = S({deep});
    List segments;
    for (int i = 0; i < depth; ++i) segments.push_back(I(0));
    std::vector<Location> found = f_dm_locate(deep, {W("any")}, deep);
    ASSERT_EQ(found.size(), static_cast<std::size_t>(depth + 1));
    EXPECT_EQ(show(found.back().node), show(I(7)));
    Value replaced = f_dm_replace_at(deep, segments, I(8));
    std::vector<Location> again = f_dm_locate(replaced, {W("any")}, replaced);
    EXPECT_EQ(show(again.back().node), show(I(8)));
}

// Two outcomes are kept apart. A key or index that is merely missing leaves the document as it
// was, even with more segments to follow. A segment that does not suit the value it meets, such as
// a text into a seq or an index into an integer, is an error. A replacement below annotations
// leaves these in place, as the row for "c"."b" shows.
TEST(MergeAxis, ReplacesAtALocation) {
    Value doc = M({{"a", S({I(1), I(2)})}, {"c", Ann({Id("z")}, M({{"b", I(3)}}))}});
    struct Row {
        List segments;
        Value expected;  // or the failure text as a program text
    } rows[] = {
        {{}, I(9)},
        {{T("a"), I(1)}, M({{"a", S({I(1), I(9)})}, {"c", Ann({Id("z")}, M({{"b", I(3)}}))}})},
        {{T("c"), T("b")}, M({{"a", S({I(1), I(2)})}, {"c", Ann({Id("z")}, M({{"b", I(9)}}))}})},
        {{T("a"), I(5)}, doc},  // an index outside the seq changes nothing
        {{T("zz"), I(0)}, doc},  // nor does a missing key
        {{T("a"), T("x")}, W("axis location is not addressable")},
        {{T("c"), T("b"), I(0)}, W("axis location is not addressable")},
    };
    for (const Row& r : rows) {
        // Turning the failure into a program text lets one comparison serve rows that succeed and
        // rows that fail.
        std::string got;
        try {
            got = show(f_dm_replace_at(doc, r.segments, I(9)));
        } catch (const ArgumentError& e) {
            got = show(W(e.message()));
        }
        EXPECT_EQ(got, show(r.expected)) << show(Value::list(r.segments));
    }
}

// Elements are matched by identity and not by position. When ours drops a and theirs sets c to 9,
// the vectors 2 3 and 1 2 9 merge to 2 9. An element that both sides add alike is no conflict, but
// an added identity with different elements is one, reported on the identity and not on the
// vector.
TEST(MergeAxis, WorkedExamples) {
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}));
    auto withMaps = [](std::vector<std::pair<int, int>> pq) {
        List items;
        for (auto [p, q] : pq) items.push_back(M({{"p", I(p)}, {"q", I(q)}}));
        return S(items);
    };
    // Two rows end with a seq in place of a typed array: sides with different tags leave no common
    // one to write under, and a vector that only ours has gets a null for the identity theirs
    // adds, which no integer array can hold.
    struct Row {
        std::string label;
        Value base, ours, theirs;
        Value expected;  // the merged axis map; unused when conflicts are expected
        std::string conflicts;
    } rows[] = {
        {"set b beside an appended d", base, grid({"a", "b", "c"}, u16({1, 5, 3})),
         grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4})), grid({"a", "b", "c", "d"}, u16({1, 5, 3, 4})), ""},
        {"edits to two elements", base, grid({"a", "b", "c"}, u16({7, 2, 3})), grid({"a", "b", "c"}, u16({1, 2, 9})),
         grid({"a", "b", "c"}, u16({7, 2, 9})), ""},
        {"deleted on one side, kept on the other", base, grid({"b", "c"}, u16({2, 3})),
         grid({"a", "b", "c"}, u16({1, 2, 9})), grid({"b", "c"}, u16({2, 9})), ""},
        {"deleted against changed", base, grid({"b", "c"}, u16({2, 3})), grid({"a", "b", "c"}, u16({9, 2, 3})),
         Value(), "deletion:" + kGrid + ".\"ids\"[ids=\"a\"]"},
        {"both change one element", base, grid({"a", "b", "c"}, u16({1, 5, 3})),
         grid({"a", "b", "c"}, u16({1, 6, 3})), Value(), "replacement:" + kGrid + ".\"x\"[ids=\"b\"]"},
        {"tags differ between sides", base, grid({"a", "b", "c"}, TA(66, "000000010000000200000003")),
         grid({"a", "b", "c"}, u16({1, 2, 9})), grid({"a", "b", "c"}, ints({1, 2, 9})), ""},
        {"both add the same element", base, grid({"a", "b", "c", "d"}, u16({7, 2, 3, 4})),
         grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4})), grid({"a", "b", "c", "d"}, u16({7, 2, 3, 4})), ""},
        {"both add one identity with different elements", base, grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4})),
         grid({"a", "b", "c", "d"}, u16({1, 2, 3, 5})), Value(), "addition:" + kGrid + ".\"ids\"[ids=\"d\"]"},
        {"inserted elements on both sides", base, grid({"a", "x1", "b", "c"}, u16({1, 8, 2, 3})),
         grid({"a", "b", "c", "y1"}, u16({1, 2, 3, 9})), grid({"a", "x1", "b", "c", "y1"}, u16({1, 8, 2, 3, 9})), ""},
        {"seq elements that are maps merge inside", grid({"a", "b"}, withMaps({{1, 1}, {2, 2}})),
         grid({"a", "b"}, withMaps({{1, 1}, {5, 2}})), grid({"a", "b"}, withMaps({{1, 1}, {2, 6}})),
         grid({"a", "b"}, withMaps({{1, 1}, {5, 6}})), ""},
        {"a vector on ours only, an identity from theirs",
         grid({"a", "b", "c"}, u16({1, 2, 3})), grid({"a", "b", "c"}, u16({1, 2, 3}), {{"y", u16({7, 8, 9})}}),
         grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4})),
         grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}), {{"y", S({I(7), I(8), I(9), node::null()})}}), ""},
        {"a member that no vector pattern names merges as usual", grid({"a", "b"}, u16({1, 2}), {{"t", T("0")}}),
         grid({"a", "b"}, u16({1, 5}), {{"t", T("1")}}), grid({"a", "b"}, u16({9, 2}), {{"t", T("0")}}),
         grid({"a", "b"}, u16({9, 5}), {{"t", T("1")}}), ""},
    };
    for (const Row& r : rows) {
        AxisRun got = run(r.base, r.ours, r.theirs);
        // Conflicts are compared in every row, so an unexpected one fails a clean row too. Rows
        // with a conflict check only that nothing was refused, as their grid is not in its final
        // form.
        EXPECT_EQ(got.conflicts, r.conflicts) << r.label;
        if (r.conflicts.empty()) EXPECT_EQ(enc(got.grid), enc(r.expected)) << r.label;
        else EXPECT_TRUE(got.state.refusals.empty()) << r.label;
    }
}

// Pins the layout of a conflict record: id, kind, path, path text, the operands of base, ours and
// theirs, and the path text of the container. An operand is absent where that side lacks the
// element, here ours, which deleted a.
TEST(MergeAxis, ConflictRecordsShowTheElement) {
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}));
    AxisRun deleted = run(base, grid({"b", "c"}, u16({2, 3})), grid({"a", "b", "c"}, u16({9, 2, 3})));
    ASSERT_EQ(deleted.state.conflicts.size(), 1u);
    const List& d = deleted.state.conflicts[0].items();
    EXPECT_EQ(show(d[1]), show(W("deletion")));
    EXPECT_EQ(show(d[2]), show(L({T("document"), T("grid"), T("ids"), axisSegment("ids", "a")})));
    EXPECT_EQ(show(d[3]), show(W(kGrid + ".\"ids\"[ids=\"a\"]")));
    // The identity entry's values without its identifier: the element it carries per vector.
    EXPECT_EQ(show(d[4]), show(M({{"\"x\"", I(1)}})));
    EXPECT_TRUE(f_dm_is_absent(d[5]));
    EXPECT_EQ(show(d[6]), show(M({{"\"x\"", I(9)}})));
    EXPECT_EQ(show(d[7]), show(W(kGrid + ".\"ids\"")));
    // The unrebuilt map form comes back: identity entries and an element map.
    EXPECT_EQ(show(f_dm_field(deleted.grid, "x")), show(M({{"b", I(2)}, {"c", I(3)}})));
    // The count is taken out while the axis is in this form, as it can be set only when the
    // identities are settled.
    EXPECT_TRUE(f_dm_is_absent(f_dm_field(deleted.grid, "n")));

    AxisRun both = run(base, grid({"a", "b", "c"}, u16({1, 5, 3})), grid({"a", "b", "c"}, u16({1, 6, 3})));
    ASSERT_EQ(both.state.conflicts.size(), 1u);
    const List& b = both.state.conflicts[0].items();
    // Once the identity exists on all sides, the clash lies in the vector: the path goes through x
    // instead of ids, and the operands are the bare elements 2, 5 and 6, without a map around
    // them.
    EXPECT_EQ(show(b[2]), show(L({T("document"), T("grid"), T("x"), axisSegment("ids", "b")})));
    EXPECT_EQ(show(L({b[4], b[5], b[6]})), show(L({I(2), I(5), I(6)})));
}

// The same conflicts as above, now with the choices given beforehand. None may remain, and the
// result must be an ordinary grid again, with the count and the typed arrays rebuilt. Taking
// theirs for the deleted a brings it back in first place with its 9; taking base brings it back
// with 1.
TEST(MergeAxis, ChoicesSettleElementConflictsAndTheAxisIsRebuilt) {
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}));
    const Value ours = grid({"b", "c"}, u16({2, 3})), theirs = grid({"a", "b", "c"}, u16({9, 2, 3}));
    const std::string deletion = "deletion:" + kGrid + ".\"ids\"[ids=\"a\"]";
    struct Row {
        std::string take;
        Value value;
        Value expected;
    } rows[] = {
        {"ours", f_dm_absent(), grid({"b", "c"}, u16({2, 3}))},
        {"theirs", f_dm_absent(), grid({"a", "b", "c"}, u16({9, 2, 3}))},
        {"base", f_dm_absent(), grid({"a", "b", "c"}, u16({1, 2, 3}))},
        // A custom value is the element's carried values; it is wrapped in the element's identifier again.
        {"custom", M({{"\"x\"", I(4)}}), grid({"a", "b", "c"}, u16({4, 2, 3}))},
    };
    for (const Row& r : rows) {
        AxisRun got = run(base, ours, theirs, {choice(deletion, r.take, r.value)});
        EXPECT_EQ(got.conflicts, "") << r.take;
        EXPECT_TRUE(got.state.refusals.empty()) << r.take;
        EXPECT_EQ(enc(got.grid), enc(r.expected)) << r.take;
    }
    const std::string addition = "addition:" + kGrid + ".\"ids\"[ids=\"d\"]";
    // Both sides add d with different elements, 4 and 5. The custom value takes the place of both,
    // so x ends with 7 while the other elements are untouched.
    AxisRun added = run(base, grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4})), grid({"a", "b", "c", "d"}, u16({1, 2, 3, 5})),
                    {choice(addition, "custom", M({{"\"x\"", I(7)}}))});
    EXPECT_EQ(enc(added.grid), enc(grid({"a", "b", "c", "d"}, u16({1, 2, 3, 7}))));
    const std::string element = "replacement:" + kGrid + ".\"x\"[ids=\"b\"]";
    AxisRun element6 = run(base, grid({"a", "b", "c"}, u16({1, 5, 3})), grid({"a", "b", "c"}, u16({1, 6, 3})),
                       {choice(element, "theirs")});
    EXPECT_EQ(enc(element6.grid), enc(grid({"a", "b", "c"}, u16({1, 6, 3}))));
    // A custom element that does not fit the tag turns the vector into a seq.
    AxisRun wide = run(base, grid({"a", "b", "c"}, u16({1, 5, 3})), grid({"a", "b", "c"}, u16({1, 6, 3})),
                   {choice(element, "custom", I(70000))});
    EXPECT_EQ(enc(wide.grid), enc(grid({"a", "b", "c"}, ints({1, 70000, 3}))));
}

// Ours moves b to the front and theirs moves it to the end, so no order satisfies both. There is
// one conflict, on the identities; the vectors raise none of their own, as their elements follow
// the identities.
TEST(MergeAxis, OrderConflictsShowElementsAsAxisSegments) {
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}));
    AxisRun got = run(base, grid({"b", "a", "c"}, u16({2, 1, 3})), grid({"a", "c", "b"}, u16({1, 3, 2})));
    ASSERT_EQ(got.conflicts, "order:" + kGrid + ".\"ids\"");
    const List& c = got.state.conflicts[0].items();
    auto segs = [](std::vector<std::string> ids) {
        List items;
        for (auto& i : ids) items.push_back(axisSegment("ids", i));
        return S(items);
    };
    // The operands are the full orders of base, ours and theirs. A custom order is given in the
    // same form, as a seq of axis segments.
    EXPECT_EQ(show(L({c[4], c[5], c[6]})), show(L({segs({"a", "b", "c"}), segs({"b", "a", "c"}), segs({"a", "c", "b"})})));
    // Taking theirs' order rebuilds every vector in that order.
    AxisRun settled = run(base, grid({"b", "a", "c"}, u16({2, 1, 3})), grid({"a", "c", "b"}, u16({1, 3, 2})),
                      {choice("order:" + kGrid + ".\"ids\"", "theirs")});
    EXPECT_EQ(enc(settled.grid), enc(grid({"a", "c", "b"}, u16({1, 3, 2}))));
    AxisRun custom = run(base, grid({"b", "a", "c"}, u16({2, 1, 3})), grid({"a", "c", "b"}, u16({1, 3, 2})),
                     {choice("order:" + kGrid + ".\"ids\"", "custom", segs({"c", "b", "a"}))});
    // With the order c, b, a the elements 1 2 3 come out as 3 2 1, each staying with its identity.
    EXPECT_EQ(enc(custom.grid), enc(grid({"c", "b", "a"}, u16({3, 2, 1}))));
}

// An anchor that equals its side's count marks the end and must do so after the merge as well.
// Both sides say 4 of 4 here, but five identities come out, so the anchor becomes 5. Merged as a
// plain integer it would stay 4 and point before e. The inner anchor 1 stays where it is.
TEST(MergeAxis, AnchorsKeepTheirDistanceFromTheEnd) {
    auto marks = [](long long end, long long inner) { return S({S({T("end"), I(end)}), S({T("in"), I(inner)})}); };
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}), {{"marks", marks(3, 1)}});
    const Value ours = grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}), {{"marks", marks(4, 1)}});
    const Value theirs = grid({"a", "b", "c", "e"}, u16({1, 2, 3, 5}), {{"marks", marks(4, 1)}});
    AxisRun got = run(base, ours, theirs);
    EXPECT_EQ(got.conflicts, "");
    EXPECT_EQ(enc(got.grid), enc(grid({"a", "b", "c", "d", "e"}, u16({1, 2, 3, 4, 5}), {{"marks", marks(5, 1)}})));
    // An annotated anchor keeps its annotations through the rewrite.
    auto annotated = [](long long end) { return S({Ann({Id("m1")}, S({T("end"), I(end)}))}); };
    // Ours adds c and moves the end anchor from 2 to 3, while theirs only changes b's element to
    // 9.
    AxisRun kept = run(grid({"a", "b"}, u16({1, 2}), {{"marks", annotated(2)}}),
                   grid({"a", "b", "c"}, u16({1, 2, 3}), {{"marks", annotated(3)}}),
                   grid({"a", "b"}, u16({1, 9}), {{"marks", annotated(2)}}));
    EXPECT_EQ(enc(kept.grid), enc(grid({"a", "b", "c"}, u16({1, 9, 3}), {{"marks", annotated(3)}})));
}

// If any one side breaks the declared shape, the axis rule steps aside for the whole map and x is
// merged as a single value. This is not an error: the merge goes on and the other members are
// settled as usual.
TEST(MergeAxis, SidesWithoutTheDeclaredShapeMergeAsPlainMaps) {
    using Defect = std::function<Value(Value)>;
    auto set = [](std::string key, Value v) {
        // The key and value are captured by copy because the returned function is stored in a row
        // and runs long after this call has ended.
        return [key, v](Value g) { return f_dm_with_key(g, key, v); };
    };
    struct Row {
        std::string label;
        Defect defect;
    } rows[] = {
        {"three bytes under tag 65", set("x", TA(65, "000100"))},
        {"a float typed array", set("x", TA(81, "000000000000000000000000"))},
        {"a repeated identity", set("ids", texts({"a", "a", "c"}))},
        {"an empty identity", set("ids", texts({"", "b", "c"}))},
        {"an identity that is not a text", set("ids", S({I(1), T("b"), T("c")}))},
        {"identities that are not a seq", set("ids", T("abc"))},
        {"identities missing", set("ids", f_dm_absent())},
        {"a count that does not match", set("n", I(4))},
        {"a count that is not an int", set("n", T("3"))},
        {"a count missing", set("n", f_dm_absent())},
        {"an annotated vector", set("x", Ann({Id("v")}, u16({1, 2, 3})))},
        {"a vector of another length", set("x", u16({1, 2}))},
        {"a vector that is a text", set("x", T("123"))},
    };
    // Ours changes b and theirs changes c. By element this merges cleanly, but as one value x has
    // changed on both sides and conflicts. So the conflict on x tells which of the two ways was
    // taken.
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}), {{"t", T("b")}});
    const Value ours = grid({"a", "b", "c"}, u16({1, 5, 3}), {{"t", T("o")}});
    const Value theirs = grid({"a", "b", "c"}, u16({1, 2, 9}), {{"t", T("b")}});
    ASSERT_EQ(run(base, ours, theirs).conflicts, "");  // well-formed sides merge by element
    for (const Row& r : rows)
        for (int side = 0; side < 3; ++side) {
            // The three sides are set up anew for each run, so exactly one of them carries the
            // defect. A check that looked only at the base, or only at the changed sides, would
            // fail here.
            Value sides[3] = {base, ours, theirs};
            sides[side] = r.defect(sides[side]);
            AxisRun got = run(sides[0], sides[1], sides[2]);
            // As one value, the vector clashes whole; the other members merge as usual.
            EXPECT_NE(got.conflicts.find("replacement:" + kGrid + ".\"x\""), std::string::npos) << r.label << side;
            // An id with an axis segment would mean that the map had been merged by element after
            // all.
            EXPECT_EQ(got.conflicts.find("[ids="), std::string::npos) << r.label << side;
        }
    // A two-way merge reads ours and theirs only.
    AxisRun twoWay = run(f_dm_absent(), ours, grid({"a", "b", "c"}, u16({1, 5, 3}), {{"t", T("b")}}));
    EXPECT_EQ(twoWay.conflicts, "difference:" + kGrid + ".\"t\"");
    // A rule without vector locations on any side is no failure: nothing is a vector.
    AxisRun none = run(base, ours, theirs, {}, axisPolicy({}, {{"vectors", S({S({T("zz")})})}}));
    EXPECT_EQ(none.conflicts, "replacement:" + kGrid + ".\"x\"");
    // A rule that names the identities as a vector declines rather than lose them in the rebuild.
    AxisRun named = run(base, ours, theirs, {}, axisPolicy({}, {{"vectors", S({S({T("x")}), S({T("ids")})})}}));
    EXPECT_EQ(named.conflicts, "replacement:" + kGrid + ".\"x\"");
}

// Each limit is tried twice, at the exact number that passes and one step past it. An empty error
// text means the merge went through, with or without conflicts.
TEST(MergeAxis, ElementMergesKeepToTheMergeLimits) {
    auto limited = [](std::string key, long long n) { return axisPolicy({{"limits", M({{key, I(n)}})}}); };
    auto attempt = [](Value b, Value o, Value t, Value pol) {
        return errorOf([&] { return run(b, o, t, {}, pol).merged; });
    };
    const Value three = grid({"a", "b", "c"}, u16({1, 2, 3}));
    const Value threeOurs = grid({"a", "b", "c"}, u16({1, 5, 3})), threeTheirs = grid({"a", "b", "c"}, u16({1, 2, 9}));
    // The identities merge as a sequence of members once a side changed them: exactly the member limit passes.
    EXPECT_EQ(attempt(grid({"a", "b"}, u16({1, 2})), grid({"a", "b", "c"}, u16({1, 2, 3})),
                      grid({"a", "b", "d"}, u16({1, 2, 4})), limited("members", 3)),
              "");
    EXPECT_EQ(attempt(grid({"a", "b"}, u16({1, 2})), grid({"a", "b", "c", "e"}, u16({1, 2, 3, 5})),
                      grid({"a", "b", "d"}, u16({1, 2, 4})), limited("members", 3)),
              "merge member limit exceeded");
    // An element sits two segments below its axis map: document, grid, x, b.
    EXPECT_EQ(attempt(three, threeOurs, threeTheirs, limited("depth", 4)), "");
    EXPECT_EQ(attempt(three, threeOurs, threeTheirs, limited("depth", 3)), "merge depth limit exceeded");
    // Each clashing element is one conflict.
    const Value bothOurs = grid({"a", "b", "c"}, u16({1, 5, 7})), bothTheirs = grid({"a", "b", "c"}, u16({1, 6, 8}));
    // The elements b and c both clash, 5 against 6 and 7 against 8, and make two conflicts
    // although they lie in the same vector.
    EXPECT_EQ(attempt(three, bothOurs, bothTheirs, limited("conflicts", 2)), "");
    EXPECT_EQ(attempt(three, bothOurs, bothTheirs, limited("conflicts", 1)), "merge conflict limit exceeded");
}

// A derived vector is computed from other data, here y as twice x, so an element brought in from
// one side could contradict the merged x. It is therefore left out of the new identity's entry,
// and the vector's path is recorded as stale for the caller to recompute.
TEST(MergeAxis, DerivedVectorsAreRecomputedNotCarried) {
    Value derived = axisPolicy({{"derived", S({S({T("grid"), T("y")})})}});
    const Value base = grid({"a", "b", "c"}, u16({1, 2, 3}), {{"y", u16({2, 4, 6})}});
    // Theirs adds d; its y element is not carried, so y holds a null there and becomes stale.
    AxisRun got = run(base, grid({"a", "b", "c"}, u16({7, 2, 3}), {{"y", u16({14, 4, 6})}}),
                  grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}), {{"y", u16({2, 4, 6, 8})}}), {}, derived);
    // Changes to identities that already exist are still merged: a takes 14 from ours. Only d has
    // no element, and its null turns y from a typed array into a seq.
    EXPECT_EQ(got.conflicts, "");
    EXPECT_EQ(enc(got.grid),
              enc(grid({"a", "b", "c", "d"}, u16({7, 2, 3, 4}), {{"y", S({I(14), I(4), I(6), node::null()})}})));
    EXPECT_EQ(show(Value::list(got.state.stale)), show(L({L({T("document"), T("grid"), T("y")})})));
    // Without the derived row the element travels with d.
    AxisRun plain = run(base, grid({"a", "b", "c"}, u16({7, 2, 3}), {{"y", u16({14, 4, 6})}}),
                    grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}), {{"y", u16({2, 4, 6, 8})}}));
    EXPECT_EQ(enc(plain.grid), enc(grid({"a", "b", "c", "d"}, u16({7, 2, 3, 4}), {{"y", u16({14, 4, 6, 8})}})));
    EXPECT_TRUE(plain.state.stale.empty());
    // In a two-way merge no vector counts as derived: d's entry carries its y element.
    AxisRun twoWay = run(f_dm_absent(), grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}), {{"y", u16({2, 4, 6, 8})}}),
                     grid({"a", "b", "c"}, u16({1, 2, 3}), {{"y", u16({2, 4, 6})}}), {}, derived);
    ASSERT_EQ(twoWay.conflicts, "difference:" + kGrid + ".\"ids\"[ids=\"d\"]");
    // Item 5 is the operand of ours, the only side that has d, and it holds the elements of both
    // vectors, 4 and 8.
    EXPECT_EQ(show(twoWay.state.conflicts[0].items()[5]), show(M({{"\"x\"", I(4)}, {"\"y\"", I(8)}})));
}

// Values at the edge of their type are the ones a lossy rebuild would damage: x holds the smallest
// and the largest signed 64-bit integer, and y holds 0, -1 and 127 in single bytes. The annotated
// end anchor and the tags must come through as well.
TEST(MergeAxis, MergingUnchangedAxesChangesNothing) {
    // Both sides change a member beside the vectors, so the axis is rewritten and rebuilt.
    const Value base = grid({"p", "q", "r"}, TA(75, "80000000000000007fffffffffffffff0000000000000001"),
                            {{"y", TA(72, "00ff7f")},
                             {"marks", S({Ann({Id("m")}, S({T("end"), I(3)})), S({T("one"), I(1)})})},
                             {"t", T("base")}});
    const Value ours = f_dm_with_key(base, "t", T("ours"));
    const Value theirs = f_dm_with_key(base, "u", T("theirs"));
    AxisRun got = run(base, ours, theirs);
    EXPECT_EQ(got.conflicts, "");
    EXPECT_EQ(enc(got.grid), enc(f_dm_with_key(ours, "u", T("theirs"))));
    // And a document merged with itself comes back as it was, through every round.
    Value doc = Doc(M({{"grid", base}}));
    // Goes through f_document_merge, whose requests the scripted host answers until the merge is
    // done, unlike run, which calls the merge itself.
    ScriptedHost host;
    Value done = host.drive(f_document_merge(mergeRequest(doc, doc, doc, "ours", axisPolicy())));
    ASSERT_EQ(done.items()[1].items()[0].asText(), "resolved");
    EXPECT_EQ(enc(done.items()[1].items()[1]), enc(doc));
}

// The outcome holds the state, the merged document and a patch. The patch must pass validation and
// lead from base to that same merged document, typed arrays included.
TEST(MergeAxis, ResolvedAxisMergeProvesItsPatches) {
    Value base = Doc(M({{"grid", grid({"a", "b", "c"}, u16({1, 2, 3}))}}));
    Value ours = Doc(M({{"grid", grid({"a", "b", "c"}, u16({1, 5, 3}))}}));
    Value theirs = Doc(M({{"grid", grid({"a", "b", "c", "d"}, u16({1, 2, 3, 4}))}}));
    ScriptedHost host;
    Value done = host.drive(f_document_merge(mergeRequest(base, ours, theirs, "base", axisPolicy())));
    const Value& outcome = done.items()[1];
    ASSERT_EQ(outcome.items()[0].asText(), "resolved");
    EXPECT_EQ(enc(outcome.items()[1]), enc(Doc(M({{"grid", grid({"a", "b", "c", "d"}, u16({1, 5, 3, 4}))}}))));
    Value forward = f_dp_apply(f_dm_input(base).node, f_dp_validate(outcome.items()[2]));
    EXPECT_EQ(enc(forward), enc(outcome.items()[1]));
}

// The operations must lead from a to b, and the inverse gathered by the run must lead back. A
// typed array and a seq of the same integers count as different values: ff80 under tag 72 and the
// seq -1, -128 must still give an operation.
TEST(MergeAxis, DiffThenApplyWithTypedArrays) {
    struct Row {
        Value from, to;
    } rows[] = {
        {grid({"a", "b"}, u16({1, 2})), grid({"a", "b"}, u16({1, 3}))},
        {grid({"a", "b"}, u16({1, 2})), grid({"a", "b", "c"}, TA(64, "010203"))},
        {M({{"v", TA(72, "ff80")}}), M({{"v", ints({-1, -128})}})},
        {M({{"v", S({TA(65, "0001"), TA(65, "0002")})}}), M({{"v", S({TA(65, "0002")})}})},
        {M({{"v", Ann({Id("k")}, TA(73, "0102"))}}), M({{"v", Ann({Id("k")}, TA(73, "0103"))}})},
    };
    for (const Row& r : rows) {
        Value a = f_dm_input(r.from).node, b = f_dm_input(r.to).node;
        List ops;
        f_dp_diff(a, b, "", ops, 0);
        Value applied = f_dp_apply(a, f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), ops)));
        EXPECT_EQ(enc(applied), enc(b)) << show(Value::list(ops));
        RunResult forward = f_dp_run(a, ops);
        // The two 64-character texts are swapped here because the inverse starts from the document
        // where the forward patch ends.
        Value back = f_dp_apply(forward.document,
                                f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), forward.inverse)));
        EXPECT_EQ(enc(back), enc(a)) << show(Value::list(ops));
    }
}

// An axis segment is resolved through the labels of the nearest map that holds them, beginning
// with the value reached so far. For "grid"."in"."z" that is grid, as "in" has none, so a gives
// element 0, -1. The search ends there: "top" stands only in the outer map and is not found. The
// identity is sought before the value is examined, so an unknown one below the text t is absent
// while a known one fails.
TEST(MergeAxis, LookupReadsVectorsByElementIdentity) {
    Value doc = M({{"ids", texts({"top"})},
                   {"grid", M({{"ids", texts({"a", "b", "c", "d"})},
                               {"x", u16({1, 2, 3, 4})},
                               {"s", S({T("p"), T("q")})},
                               {"t", T("text")},
                               {"odd", S({T("a"), I(1)})},
                               {"in", M({{"z", TA(72, "ff")}})}})},
                   {"bad", M({{"ids", S({T("a"), I(1)})}, {"x", u16({1, 2})}})}});
    auto seg = [](std::string id) { return axisSegment("ids", id); };
    struct Row {
        List path;
        Value expected;  // a failure as a program text
    } rows[] = {
        {{T("grid"), T("x"), seg("c")}, I(3)},
        {{T("grid"), T("x"), seg("c"), T("not read")}, I(3)},
        {{T("grid"), T("x"), seg("zz")}, f_dm_absent()},
        {{T("grid"), T("s"), seg("b")}, T("q")},
        {{T("grid"), T("s"), seg("c")}, f_dm_absent()},  // past the vector's end
        {{T("grid"), T("in"), T("z"), seg("a")}, I(-1)},  // labels of the nearest map that holds them
        {{T("grid"), T("in"), T("z"), seg("top")}, f_dm_absent()},
        {{T("grid"), T("x"), seg("top")}, f_dm_absent()},
        {{T("x"), seg("top")}, f_dm_absent()},  // no such member: nothing to read
        {{T("bad"), T("x"), seg("a")}, f_dm_absent()},  // a label that is not a text
        {{T("grid"), T("t"), seg("a")}, W("axis identity into a value that is not a vector")},
        {{T("grid"), T("t"), seg("zz")}, f_dm_absent()},
        {{T("grid"), seg("a")}, W("axis identity into a value that is not a vector")},
        {{T("grid"), T("x"), node::map({node::pair(T("is"), T("a")), node::pair(T("axis"), T("ids")),
                                        node::pair(T("x"), T("y"))})},
         W("unknown path segment key")},
        {{T("grid"), T("x"), node::map({node::pair(T("is"), I(1)), node::pair(T("axis"), T("ids"))})},
         W("invalid axis identity")},
    };
    for (const Row& r : rows) {
        // Failures are compared as program texts, so a row can tell an absent result from an
        // error.
        std::string got;
        try {
            got = show(f_dm_lookup(doc, r.path));
        } catch (const ArgumentError& e) {
            got = show(W(e.message()));
        }
        EXPECT_EQ(got, show(r.expected)) << show(Value::list(r.path));
    }
    // Through the program's request, as the host asks.
    Value answer = f_document_merge(L({W("lookup"), doc, S({T("grid"), T("x"), seg("d")})}));
    // d is the fourth label, so the answer carries the fourth element, 4.
    EXPECT_EQ(show(answer), show(L({W("found"), I(4)})));
}

// While an axis is taken apart, paths run through its identity entries or its element maps.
// Conflicts must name places in the document instead, so such paths are rewritten by means of the
// axis frames in the state.
TEST(MergeAxis, DocumentPathsNameAxisElements) {
    MergeState s;
    const List base{T("document"), T("grid")};
    auto path = [&](List rest) {
        List p = base;
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    };
    auto text = [](const List& p) { return f_dm_path_text(p); };
    struct Row {
        List path;
        std::string expected;
    } rows[] = {
        {path({}), kGrid},
        {{T("document")}, "\"document\""},
        {path({T("ids"), Id("a")}), kGrid + ".\"ids\"[ids=\"a\"]"},
        {path({T("ids"), Id("a"), T("\"x\"")}), kGrid + ".\"x\"[ids=\"a\"]"},
        {path({T("ids"), Id("a"), T("\"m\"[0]"), T("k")}), kGrid + ".\"m\"[0][ids=\"a\"].\"k\""},
        {path({T("ids"), Id("a"), T("other")}), kGrid + ".\"ids\"[ids=\"a\"].\"other\""},
        {path({T("ids"), Id("q\"")}), kGrid + ".\"ids\"[ids=\"q\\\"\"]"},
        {path({T("ids")}), kGrid + ".\"ids\""},
        {path({T("ids"), I(0)}), kGrid + ".\"ids\"[0]"},
        {path({T("x"), T("b")}), kGrid + ".\"x\"[ids=\"b\"]"},
        {path({T("x"), T("b"), T("p")}), kGrid + ".\"x\"[ids=\"b\"].\"p\""},
        {path({T("x")}), kGrid + ".\"x\""},
        {path({T("x"), Id("b")}), kGrid + ".\"x\"[@b]"},
        {path({T("m"), I(0), T("b")}), kGrid + ".\"m\"[0][ids=\"b\"]"},
        {path({T("title")}), kGrid + ".\"title\""},
    };
    // Without a frame nothing is an axis, and each path must come back with its own text.
    for (const Row& r : rows) EXPECT_EQ(f_dm_document_path(s, r.path, text(r.path)).text, text(r.path));
    // The frame gives the number of segments that lead to the axis map, here 2 for document and
    // grid, then the key of the identities, then each vector as path text and as segments. With
    // it, ids, @a, "m"[0], k becomes "m"[0][ids="a"]."k": the entry's key is recognised as a
    // vector's text and moved before the identity. A key that names no vector, such as other,
    // stays below the identity.
    s.axisFrames.push_back(L({Value::integer(2), W("ids"),
                              L({L({W("\"x\""), L({T("x")})}), L({W("\"m\"[0]"), L({T("m"), I(0)})})})}));
    for (const Row& r : rows) {
        DocumentPath d = f_dm_document_path(s, r.path, text(r.path));
        EXPECT_EQ(d.text, r.expected) << text(r.path);
        // Path and text are rewritten separately from the caller's view, so they must still agree
        // with each other.
        EXPECT_EQ(f_dm_path_text(d.path), d.text);
    }
    // Answers only for a path that ends at an identity entry itself. A path into a carried
    // element, into a vector or to a plain index gives nothing.
    EXPECT_EQ(f_dm_axis_member(s, path({T("ids"), Id("a")})).value_or("none"), "a");
    for (const List& p : {path({T("ids"), Id("a"), T("\"x\"")}), path({T("x"), Id("a")}), path({T("ids"), I(0)})})
        EXPECT_FALSE(f_dm_axis_member(s, p).has_value()) << text(p);
    Value operand = S({Id("a"), Id("b")});
    // Only operands that belong to the identities are rewritten; the same seq under another member
    // stays as it is, and an absent operand stays absent.
    EXPECT_EQ(show(f_dm_axis_operand(s, path({T("ids")}), operand)),
              show(S({axisSegment("ids", "a"), axisSegment("ids", "b")})));
    EXPECT_EQ(show(f_dm_axis_operand(s, path({T("other")}), operand)), show(operand));
    EXPECT_TRUE(f_dm_is_absent(f_dm_axis_operand(s, path({T("ids")}), f_dm_absent())));
}

}  // namespace
}  // namespace programs::merge::testing
