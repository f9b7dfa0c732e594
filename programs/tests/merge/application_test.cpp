#include <gtest/gtest.h>

#include <functional>

#include "builders.hpp"
#include "merge/patch.hpp"

namespace programs::merge::testing {
namespace {

Value op(std::string_view kind, std::string_view path, Members fields = {}) {
    Members m{{"op", Sym(kind)}, {"path", T(path)}};
    m.insert(m.end(), fields.begin(), fields.end());
    return M(m);
}

Value item(const std::string& id, long long v) { return Ann({Id(id)}, I(v)); }

// A sequence `s` of identified items and a map `m`, each of `length` members: s holds m0, m1 ... with
// the values 0, 1 ..., m the keys k0, k1 ... with the same values.
struct Model {
    std::vector<std::pair<std::string, long long>> seq, map;
    std::vector<std::pair<std::size_t, Value>> replaced;  // raw items put in place of seq members

    explicit Model(std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            std::string n = std::to_string(i);
            seq.emplace_back(std::string("m").append(n), static_cast<long long>(i));
            map.emplace_back(std::string("k").append(n), static_cast<long long>(i));
        }
    }
    std::size_t find(const std::string& id) const {
        for (std::size_t i = 0; i < seq.size(); ++i)
            if (seq[i].first == id) return i;
        return seq.size();
    }
    Value document() const {
        List items, pairs;
        for (const auto& [id, v] : seq) items.push_back(item(id, v));
        for (const auto& [i, raw] : replaced) items[i] = raw;
        for (const auto& [k, v] : map) pairs.push_back(node::pair(T(k), I(v)));
        return M({{"s", S(items)}, {"m", node::map(pairs)}});
    }
};

// Steps are located through an index in containers of 32 members or more and by a scan in smaller
// ones; both must answer alike, also after earlier operations of the same run changed the container.
TEST(MergeApplication, LongAndShortContainersAnswerAlike) {
    struct Row {
        std::string label;
        List ops;
        std::function<void(Model&)> change;  // the expected document from the starting one
        std::string error;                   // or the expected failure
    } rows[] = {
        {"set by identity", {op("set", "s[@m2]", {{"was", item("m2", 2)}, {"now", item("m2", 20)}})},
         [](Model& m) { m.seq[2].second = 20; }, ""},
        {"a drop moves the later items down",
         {op("drop", "s[@m1]", {{"was", item("m1", 1)}}), op("set", "s[@m3]", {{"was", item("m3", 3)}, {"now", item("m3", 30)}}),
          op("set", "s[2]", {{"was", item("m3", 30)}, {"now", item("m3", 31)}})},
         [](Model& m) {
             m.seq.erase(m.seq.begin() + 1);
             m.seq[2].second = 31;
         }, ""},
        {"an added item is found by its identity",
         {op("add", "s[2]", {{"now", item("n9", 9)}}), op("set", "s[@n9]", {{"was", item("n9", 9)}, {"now", item("n9", 90)}})},
         [](Model& m) { m.seq.insert(m.seq.begin() + 2, {"n9", 90}); }, ""},
        {"a replaced item answers to its new identity only",
         {op("set", "s[1]", {{"was", item("m1", 1)}, {"now", item("n8", 8)}}),
          op("set", "s[@n8]", {{"was", item("n8", 8)}, {"now", item("n8", 80)}})},
         [](Model& m) { m.seq[1] = {"n8", 80}; }, ""},
        {"the old identity of a replaced item is gone",
         {op("set", "s[1]", {{"was", item("m1", 1)}, {"now", item("n8", 8)}}), op("drop", "s[@m1]", {{"was", item("m1", 1)}})},
         nullptr, "missing path identity"},
        {"a moved item is found at its new place",
         {op("move", "s[@m0]", {{"to", T("s[3]")}}), op("set", "s[@m0]", {{"was", item("m0", 0)}, {"now", item("m0", 100)}}),
          op("set", "s[3]", {{"was", item("m0", 100)}, {"now", item("m0", 101)}})},
         [](Model& m) {
             m.seq.erase(m.seq.begin());
             m.seq.insert(m.seq.begin() + 3, {"m0", 101});
         }, ""},
        {"a key added to a map is found",
         {op("add", "m.z", {{"now", I(1)}}), op("set", "m.z", {{"was", I(1)}, {"now", I(2)}})},
         [](Model& m) { m.map.emplace_back("z", 2); }, ""},
        {"a dropped key comes back last",
         {op("drop", "m.k1", {{"was", I(1)}}), op("add", "m.k1", {{"now", I(5)}}), op("set", "m.k1", {{"was", I(5)}, {"now", I(6)}})},
         [](Model& m) {
             m.map.erase(m.map.begin() + 1);
             m.map.emplace_back("k1", 6);
         }, ""},
        {"a dropped key is missing", {op("drop", "m.k2", {{"was", I(2)}}), op("drop", "m.k2", {{"was", I(2)}})}, nullptr,
         "missing path key"},
        // Each set puts a new pair in place of the last one: the key is found in none of the old pairs.
        {"a key set again and again",
         {op("set", "m.k3", {{"was", I(3)}, {"now", I(30)}}), op("set", "m.k3", {{"was", I(30)}, {"now", I(31)}}),
          op("set", "m.k3", {{"was", I(31)}, {"now", I(32)}}), op("set", "m.k0", {{"was", I(0)}, {"now", I(7)}})},
         [](Model& m) {
             m.map[3].second = 32;
             m.map[0].second = 7;
         }, ""},
    };
    for (std::size_t length : {4u, 40u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.label + " in " + std::to_string(length) + " members");
            Model start(length);
            Value doc = start.document();
            if (!r.error.empty()) {
                EXPECT_EQ(errorOf([&] { return f_dp_run(doc, r.ops).document; }), r.error);
                continue;
            }
            Model end = start;
            r.change(end);
            RunResult run = f_dp_run(doc, r.ops);
            EXPECT_EQ(show(encoder::f_encode(run.document)), show(encoder::f_encode(end.document())));
            Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse)));
            EXPECT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(doc)));
        }
    }
}

// A scan meets the members in order: whatever it meets first decides, a repeated identity or an item
// whose annotations are not a sequence, wherever the identity sought stands.
TEST(MergeApplication, ContainerFaultsInScanOrder) {
    const Value malformed = node::tagged("70101", node::seq({T("not a list"), I(0)}));
    struct Row {
        std::string label;
        std::vector<std::pair<std::size_t, Value>> replaced;
        std::string path, error;
    } rows[] = {
        {"a repeated identity", {{3, item("m1", 9)}}, "s[@m1]", "ambiguous path identity"},
        {"a repeated identity before a malformed item", {{2, item("m1", 9)}, {3, malformed}}, "s[@m1]", "ambiguous path identity"},
        {"a malformed item before the repeat", {{1, malformed}, {3, item("m2", 9)}}, "s[@m2]", "expected list"},
        {"a malformed item after the one sought", {{3, malformed}}, "s[@m1]", "expected list"},
        {"a malformed item before the one sought", {{1, malformed}}, "s[@m2]", "expected list"},
        {"empty map annotations hold no identity", {{1, node::tagged("70101", node::seq({node::map({}), I(0)}))}}, "s[@m1]",
         "missing path identity"},
        {"map annotations with entries", {{1, node::tagged("70101", node::seq({M({{"a", I(1)}}), I(0)}))}}, "s[@m2]",
         "equality requires scalar operands"},
        {"null annotations", {{1, node::tagged("70101", node::seq({node::null(), I(0)}))}}, "s[@m2]", "index out of bounds"},
    };
    for (std::size_t length : {4u, 40u}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.label + " in " + std::to_string(length) + " members");
            Model m(length);
            m.replaced = r.replaced;
            Value doc = m.document();
            EXPECT_EQ(errorOf([&] { return f_dp_run(doc, {op("drop", r.path, {{"was", I(0)}})}).document; }), r.error);
            EXPECT_EQ(errorOf([&] { return f_dp_at(doc, f_dp_path(r.path)); }), r.error);
        }
    }
}

// Members of larger maps are looked up through a table: the operations come out as from a scan, drops
// and changes in the from map's order, adds after them in the to map's order.
TEST(MergeApplication, DiffOfLongAndShortMaps) {
    for (std::size_t length : {4u, 40u}) {
        SCOPED_TRACE(length);
        Model from(length), to(length);
        to.map[1].second = 10;
        to.map.erase(to.map.begin() + 2);
        to.map.emplace(to.map.begin(), "z", 5);
        to.map[length - 1].second = 11;  // the member that was last before the drop
        List ops;
        f_dp_diff(from.document(), to.document(), "", ops, 0);
        std::string kinds;
        for (const Value& o : ops) kinds += f_dm_symbol_name(f_dm_field(o, "op")) + " " + std::string(textOf(f_dm_field(o, "path"))) + "; ";
        std::string last = "\"m\".\"k" + std::to_string(length - 1) + "\"";
        EXPECT_EQ(kinds, "set \"m\".\"k1\"; drop \"m\".\"k2\"; set " + last + "; add \"m\".\"z\"; ");
        Value applied = f_dp_apply(from.document(), f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), ops)));
        EXPECT_EQ(show(encoder::f_encode(applied)), show(encoder::f_encode(to.document())));
    }
}

// The working copy shares the document: a run or an application, failed or not, leaves it as it was.
TEST(MergeApplication, RunsLeaveTheirInputAlone) {
    Value doc = f_dm_input(M({{"a", M({{"b", S({I(1), Ann({Id("x")}, M({{"c", T("deep")}}))})}})}, {"d", I(4)}})).node;
    const std::string before = show(doc);
    Value inner = f_dp_at(doc, f_dp_path("a.b[@x]"));
    const std::string innerBefore = show(inner);
    struct Row {
        std::string label;
        List ops;
        std::string error;
    } rows[] = {
        {"deep set", {op("set", "a.b[@x].c", {{"was", T("deep")}, {"now", T("changed")}})}, ""},
        {"add, drop and move",
         {op("add", "a.b[@x].e", {{"now", I(5)}}), op("drop", "a.b[0]", {{"was", I(1)}}), op("move", "d", {{"to", T("a.b[@x].d")}})},
         ""},
        {"root replaced, then changed", {op("set", "", {{"was", doc}, {"now", M({{"n", S({I(1)})}})}}), op("add", "n[1]", {{"now", I(2)}})}, ""},
        {"changes, then a failure",
         {op("set", "a.b[@x].c", {{"was", T("deep")}, {"now", T("changed")}}), op("drop", "a.b[0]", {{"was", I(1)}}),
          op("drop", "a.missing", {{"was", I(1)}})},
         "missing path key"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        std::string first = errorOf([&] { return f_dp_run(doc, r.ops).document; });
        EXPECT_EQ(first, r.error);
        EXPECT_EQ(show(doc), before);
        EXPECT_EQ(show(inner), innerBefore);
        if (!r.error.empty()) continue;
        RunResult one = f_dp_run(doc, r.ops), two = f_dp_run(doc, r.ops);
        EXPECT_EQ(show(one.document), show(two.document));
        Value block = f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), r.ops));
        EXPECT_EQ(show(f_dp_apply(doc, block)), show(one.document));
        Value undone = f_dp_apply(one.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), one.inverse)));
        EXPECT_EQ(show(encoder::f_encode(undone)), show(encoder::f_encode(doc)));
        EXPECT_EQ(show(doc), before);
    }
}

// The working copy is not a deep copy, yet a document too large to copy is refused as a copy would be.
TEST(MergeApplication, DocumentsBeyondTheCopyBudget) {
    auto texts = [](std::size_t n) {
        List items(n, T("t"));
        return S(std::move(items));
    };
    // 2 + 3n items: the seq node's two, its n items and their two each.
    EXPECT_EQ(errorOf([&] { return f_dp_run(texts(666666), {}).document; }), "");
    EXPECT_EQ(errorOf([&] { return f_dp_run(texts(666667), {}).document; }), "value copy budget exceeded");
    Value block = f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), {}));
    EXPECT_EQ(errorOf([&] { return f_dp_apply(texts(666667), block); }), "value copy budget exceeded");
    // A run may take its document past the budget, by one item and by none; the application of
    // its inverse in the run's working copy refuses or takes that document as the application alone.
    for (const char* op : {"add", "set"}) {
        Members m{{"op", Sym(op)}, {"path", T("[0]")}, {"now", S({})}};
        if (std::string(op) == "set") m.push_back({"was", T("t")});
        std::vector<ReadOp> forward, backward;
        f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), {M(m)}), &forward);
        PatchRoundTrip trip;
        const Value from = texts(666666);
        RunResult run = trip.run(from, forward);
        f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse), &backward);
        const CountedDocument alike{from, run.items};
        const std::string alone = errorOf([&] { return f_dp_apply_read(run.document, backward, &alike); });
        EXPECT_EQ(alone, std::string(op) == "add" ? "value copy budget exceeded" : "") << op;
        EXPECT_EQ(errorOf([&] { return trip.applyBack(run.document, backward, &alike); }), alone) << op;
    }
}

}  // namespace
}  // namespace programs::merge::testing
