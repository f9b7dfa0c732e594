#include <gtest/gtest.h>

#include <random>

#include "builders.hpp"
#include "merge/patch.hpp"
#include "merge/patch_ops.hpp"

namespace programs::merge::testing {
namespace {

std::string readPath(std::string text) {
    try {
        Path p = f_dp_path(text);
        std::string out;
        for (const PathStep& s : p) out += std::string(1, s.kind) + ":" + (s.kind == 'i' ? std::to_string(s.index) : s.text) + " ";
        return out;
    } catch (const ArgumentError& e) {
        return e.message();
    }
}

TEST(MergePatch, ReadsPathTexts) {
    struct Row {
        std::string text, expected;
    } rows[] = {
        {"", ""},
        {"[0]", "i:0 "},
        {"a[2]", "k:a i:2 "},
        {"\"a.b\".c", "k:a.b k:c "},
        {"\"q\\\"x\"", "k:q\"x "},
        {"\"\"", "k: "},
        {"list[@p1].x", "k:list d:p1 k:x "},
        {"[007]", "i:7 "},
        {"\"a\"b", "expected path separator"},
        {"a.", "missing path key"},
        {".a", "empty path key"},
        {"a..b", "empty path key"},
        {"a.[1]", "empty path key"},
        {"\"ab", "unfinished quoted key"},
        {"\"ab\\", "unfinished path escape"},
        {"a[]", "invalid path index"},
        {"a[1", "invalid path index"},
        {"a[x]", "invalid path index"},
        {"a[@]", "empty path identity"},
        {"a[2000000]", "k:a i:2000000 "},
        {"a[2000001]", "path index budget exceeded"},
        {"\"a\\\\b\".\"\\\"\"", "k:a\\b k:\" "},
        {"\"ab\\\"cd\\\"\"[1]", "k:ab\"cd\" i:1 "},
        {"\"a\\xb\\\"", "unfinished quoted key"},
        {"\"a\\", "unfinished path escape"},
    };
    // Each text again with a key letter beyond ASCII: the same steps or the same refusal.
    auto widened = [](std::string t) {
        for (std::size_t at = t.find('a'); at != std::string::npos; at = t.find('a', at + 2)) t.replace(at, 1, "\xC3\xA9");
        return t;
    };
    for (const Row& r : rows) {
        EXPECT_EQ(readPath(r.text), r.expected) << r.text;
        const bool steps = r.expected.empty() || r.expected[1] == ':';
        EXPECT_EQ(readPath(widened(r.text)), steps ? widened(r.expected) : r.expected) << widened(r.text);
    }
    std::string deep, deeper;
    for (int i = 0; i < 256; ++i) deep += "[0]";
    deeper = deep + "[0]";
    EXPECT_EQ(f_dp_path(deep).size(), 256u);
    EXPECT_EQ(readPath(deeper), "path depth budget exceeded");
}

// Path texts are written as f_dp_key_path writes keys, and read back as the same steps.
TEST(MergePatch, PathTextsWriteKeysAsKeyPathsDoAndReadBack) {
    for (std::string key : {"a", "", "with \"quotes\"", "back\\slash\\", "\"", "dots.and[brackets]", "\xC3\xA9t\xC3\xA9"}) {
        const Path path{{'k', key, 0}, {'i', "", 12}, {'k', key, 0}, {'k', "z", 0}};
        const std::string written = f_dp_path_text(path);
        EXPECT_EQ(written, f_dp_key_path(f_dp_key_path(f_dp_key_path("", key) + "[12]", key), "z")) << key;
        EXPECT_EQ(f_dp_path(written), path) << key;
        EXPECT_EQ(f_dp_path_text({{'i', "", 0}, {'k', key, 0}}), f_dp_key_path("[0]", key)) << key;
    }
    EXPECT_EQ(errorOf([] { return Value::text(f_dp_path_text({{'k', "a", 0}, {'d', "x", 0}})); }), "unresolved path identity");
}

// A random tree of maps, sequences (some identified) and scalars.
Value randomTree(std::mt19937& rng, int depth) {
    int pick = static_cast<int>(rng() % (depth > 3 ? 3 : 6));
    switch (pick) {
    case 0: return I(static_cast<long long>(rng() % 5));
    case 1: return T(std::string(1, static_cast<char>('a' + rng() % 4)));
    case 2: return node::null();
    case 3: {
        List pairs;
        for (int i = 0, n = static_cast<int>(rng() % 4); i < n; ++i)
            pairs.push_back(node::pair(T(std::string(1, static_cast<char>('k' + i))), randomTree(rng, depth + 1)));
        return node::map(pairs);
    }
    case 4: {
        List items;
        for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) items.push_back(randomTree(rng, depth + 1));
        return S(items);
    }
    default: {
        List items;
        std::vector<int> ids{0, 1, 2, 3, 4};
        std::shuffle(ids.begin(), ids.end(), rng);
        for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i)
            items.push_back(Ann({Id(std::string("m").append(std::to_string(ids[i])))}, randomTree(rng, depth + 1)));
        return S(items);
    }
    }
}

TEST(MergePatch, DiffThenApplyGivesAnEncodeEqualDocument) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 400; ++round) {
        Value a = f_dm_input(randomTree(rng, 0)).node, b = f_dm_input(randomTree(rng, 0)).node;
        List ops;
        f_dp_diff(a, b, "", ops, 0);
        Value patch = f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
        Value block = f_dp_validate(patch);
        Value applied = f_dp_apply(a, block);
        ASSERT_EQ(show(encoder::f_encode(applied)), show(encoder::f_encode(b))) << show(patch);
        RunResult run = f_dp_run(a, ops);
        Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse)));
        ASSERT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(a))) << show(patch);
    }
}

// The operations as a validation read them run and apply as the patch's own operations do: the
// same document, inverse and count, after every one of many random diffs.
TEST(MergePatch, OperationsAsValidationReadThemRunAsThePatchsOwn) {
    std::mt19937 rng(20261225);
    for (int round = 0; round < 300; ++round) {
        const bool fresh = round % 2 == 0;
        auto tree = [&] { return fresh ? randomTree(rng, 0) : f_dm_input(randomTree(rng, 0)).node; };
        const Value a = tree(), b = tree();
        List ops;
        DiffIdentities identities;
        f_dp_diff(a, b, "", ops, 0, &identities);
        const Value patch = f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
        std::vector<ReadOp> read;
        const Value block = f_dp_validate(patch, &read);
        ASSERT_EQ(read.size(), ops.size());
        ASSERT_EQ(show(block), show(f_dp_validate(patch)));
        const RunResult plain = f_dp_run(a, ops, &identities), through = f_dp_run_read(a, read, &identities);
        ASSERT_EQ(show(through.document), show(plain.document)) << show(patch);
        ASSERT_EQ(show(Value::list(through.inverse)), show(Value::list(plain.inverse))) << show(patch);
        ASSERT_EQ(through.items, plain.items);
        ASSERT_EQ(show(f_dp_apply_read(a, read)), show(f_dp_apply(a, block))) << show(patch);
        const Value inverse = f_dp_document(std::string(64, '1'), std::string(64, '0'), plain.inverse);
        std::vector<ReadOp> back;
        const CountedDocument alike{a, plain.items};
        f_dp_validate(inverse, &back);
        ASSERT_EQ(show(f_dp_apply_read(plain.document, back, &alike)), show(f_dp_apply(plain.document, f_dp_validate(inverse), &alike)));
    }
}

// A patch applied in the working copy of a run, to a document the same as the run's, gives what
// its application to that document alone gives, refusals included: the run's inverse, and the
// diff to a third random document, after every one of many random runs.
TEST(MergePatch, ApplicationInARunsWorkingCopyIsTheApplicationAlone) {
    std::mt19937 rng(20261226);
    auto readOf = [](const Value& patch) {
        std::vector<ReadOp> read;
        f_dp_validate(patch, &read);
        return read;
    };
    int same = 0;
    for (int round = 0; round < 400; ++round) {
        const bool fresh = round % 2 == 0;
        auto tree = [&] { return fresh ? randomTree(rng, 0) : f_dm_input(randomTree(rng, 0)).node; };
        const Value a = tree(), b = tree(), c = tree();
        List ops;
        DiffIdentities identities;
        f_dp_diff(a, b, "", ops, 0, &identities);
        PatchRoundTrip trip;
        const RunResult run = trip.run(a, readOf(f_dp_document(std::string(64, '0'), std::string(64, '1'), ops)), &identities);
        ASSERT_TRUE(run.resultItems);
        ASSERT_EQ(*run.resultItems, f_value_copy_count(run.document));
        if (!f_dp_same(run.document, b)) continue;
        ++same;
        const CountedDocument alike{a, run.items};
        const bool inverse = round % 4 < 2;
        List next;
        if (!inverse) f_dp_diff(b, c, "", next, 0);
        const std::vector<ReadOp> read =
            readOf(f_dp_document(std::string(64, '1'), std::string(64, '2'), inverse ? run.inverse : next));
        const std::string shown = show(b);
        Value alone, kept;
        const std::string aloneError = errorOf([&] { return alone = f_dp_apply_read(b, read, &alike); });
        const std::string keptError = errorOf([&] { return kept = trip.applyBack(b, read, &alike); });
        ASSERT_EQ(keptError, aloneError);
        ASSERT_EQ(show(kept), show(alone));
        ASSERT_EQ(show(b), shown);
        if (inverse) {
            ASSERT_EQ(show(encoder::f_encode(kept)), show(encoder::f_encode(a)));
        }
    }
    EXPECT_GT(same, 200);
}

// A random place in `doc` (through annotation layers), as a path, and the node there.
std::pair<Path, Value> randomPlace(std::mt19937& rng, const Value& doc) {
    Path path;
    Value at = doc;
    while (rng() % 3 != 0) {
        const Value inner = f_dp_inner(at);
        if (isKind(inner, "map") && !mapPairs(inner).empty()) {
            const Value& pair = mapPairs(inner)[rng() % mapPairs(inner).size()];
            path.push_back({'k', std::string(textOf(pair.items()[0])), 0});
            at = pair.items()[1];
        } else if (isKind(inner, "seq") && !seqItems(inner).empty()) {
            const std::size_t i = rng() % seqItems(inner).size();
            path.push_back({'i', "", static_cast<std::int64_t>(i)});
            at = seqItems(inner)[i];
        } else {
            break;
        }
    }
    return {path, at};
}

// Runs of random operations where later ones reach into what earlier ones put in: the run and the
// application give what each operation applied alone to a fresh copy gives, the inverse gives a
// document that encodes as the one given, and neither the document nor any operation's values change on the way.
TEST(MergePatch, OperationsReachingIntoWhatEarlierOnesPutInLeaveEveryValueGiven) {
    std::mt19937 rng(20261227);
    int reached = 0;
    for (int round = 0; round < 300; ++round) {
        // Decoded trees are frozen; fresh ones are not, and nothing may write into them either.
        const bool fresh = round % 2 == 0;
        auto tree = [&](int depth) { return fresh ? randomTree(rng, depth) : f_dm_input(randomTree(rng, depth)).node; };
        const Value start = tree(0);
        Value expected = start;
        List ops;
        std::vector<Path> placedAt;
        for (int n = 0, count = 1 + static_cast<int>(rng() % 8); n < count; ++n) {
            auto [path, here] = randomPlace(rng, expected);
            const Value inner = f_dp_inner(here);
            Value op;
            const unsigned pick = rng() % 3;
            if (pick == 0 && (isKind(inner, "map") || isKind(inner, "seq"))) {
                Path to = path;
                if (isKind(inner, "map")) to.push_back({'k', std::string("z").append(std::to_string(n)), 0});
                else to.push_back({'i', "", static_cast<std::int64_t>(rng() % (seqItems(inner).size() + 1))});
                op = detail::opNode("add", f_dp_path_text(to), Value(), tree(2));
                placedAt.push_back(to);
            } else if (pick == 1 && !path.empty()) {
                op = detail::opNode("drop", f_dp_path_text(path), here, Value());
            } else {
                const Value now = tree(1);
                if (show(encoder::f_encode(now)) == show(encoder::f_encode(here))) continue;
                op = detail::opNode("set", f_dp_path_text(path), here, now);
                placedAt.push_back(path);
            }
            for (const Path& p : placedAt)
                reached += path.size() > p.size() && std::equal(p.begin(), p.end(), path.begin());
            const Value alone = f_dp_document(std::string(64, '0'), std::string(64, '1'), {op});
            expected = f_dp_apply(f_value_copy(expected), f_dp_validate(alone));
            ops.push_back(op);
        }
        const std::string startShown = show(start), opsShown = show(Value::list(ops));
        RunResult run = f_dp_run(start, ops);
        ASSERT_EQ(show(run.document), show(expected)) << opsShown;
        // The count the run kept through its changes is the count of its document.
        ASSERT_TRUE(run.resultItems) << opsShown;
        ASSERT_EQ(*run.resultItems, f_value_copy_count(run.document)) << opsShown;
        const Value patch = f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
        ASSERT_EQ(show(f_dp_apply(start, f_dp_validate(patch))), show(expected)) << opsShown;
        const Value inverse = f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse);
        const std::string inverseShown = show(inverse);
        ASSERT_EQ(show(encoder::f_encode(f_dp_apply(run.document, f_dp_validate(inverse)))), show(encoder::f_encode(start)))
            << opsShown;
        ASSERT_EQ(show(start), startShown);
        ASSERT_EQ(show(Value::list(ops)), opsShown);
        ASSERT_EQ(show(inverse), inverseShown);
        ASSERT_EQ(show(run.document), show(expected));
    }
    EXPECT_GT(reached, 50);
}

// Thousands of identified members, some dropped, added, moved or changed: the diff names them by
// identity, and its patch and the inverse of its run each give back the other side.
TEST(MergePatch, DiffOfLongIdentifiedSequencesGivesBothSidesBack) {
    std::mt19937 rng(20261216);
    auto member = [](int id, const std::string& text) { return Ann({Id(std::string("m").append(std::to_string(id)))}, T(text)); };
    for (int size : {40, 1200}) {
        List from, to;
        for (int i = 0; i < size; ++i) from.push_back(member(i, std::string("t").append(std::to_string(i))));
        for (int i = 0; i < size; ++i) {
            const unsigned pick = rng() % 10;
            if (pick == 0) continue;  // dropped
            to.push_back(member(i, pick == 1 ? std::string("changed") : std::string("t").append(std::to_string(i))));
            if (pick == 2) to.push_back(member(size + i, "new"));
        }
        for (int k = 0; k < size / 20; ++k) std::swap(to[rng() % to.size()], to[rng() % to.size()]);
        const Value a = f_dm_input(S(from)).node, b = f_dm_input(S(to)).node;
        List ops;
        f_dp_diff(a, b, "", ops, 0);
        const std::string shown = show(Value::list(ops));
        EXPECT_NE(shown.find("[@m"), std::string::npos) << size;
        EXPECT_NE(shown.find("\"move\""), std::string::npos) << size;
        Value applied = f_dp_apply(a, f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), ops)));
        ASSERT_EQ(show(encoder::f_encode(applied)), show(encoder::f_encode(b))) << size;
        RunResult run = f_dp_run(a, ops);
        Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse)));
        ASSERT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(a))) << size;
    }
}

// A run given the identities its diff read of the from side locates identity steps through them:
// its document and inverse must be those of a run that reads the members itself.
TEST(MergePatch, RunThroughTheDiffsIdentitiesMatchesAPlainRun) {
    auto member = [](int id, const std::string& text) { return Ann({Id(std::string("m").append(std::to_string(id)))}, T(text)); };
    auto members = [&](int size, int first, int step) {
        List out;
        for (int i = 0; i < size; ++i) out.push_back(member((first + i * step + size) % size, std::string("t").append(std::to_string(i))));
        return out;
    };
    // Members changed in place only (the sequence itself never changes, so its index serves every
    // step), or also dropped, added and moved.
    auto changed = [&](List items) {
        for (std::size_t i = 0; i < items.size(); i += 7) items[i] = Ann({Id(f_dm_identifiers(items[i]).at(0))}, T("changed"));
        return items;
    };
    auto edited = [&](List items, unsigned seed) {
        std::mt19937 rng(seed);
        items = changed(std::move(items));
        items.erase(items.begin() + 3);
        items.push_back(member(900, "new"));
        for (int k = 0; k < 4; ++k) std::swap(items[rng() % items.size()], items[rng() % items.size()]);
        return items;
    };
    struct Row {
        std::string label;
        Value from, to;
    } rows[] = {
        {"members changed in place", S(members(60, 0, 1)), S(changed(members(60, 0, 1)))},
        {"members dropped, added and moved", S(members(60, 0, 1)), S(edited(members(60, 0, 1), 1))},
        {"two of one length changed in place", M({{"a", S(members(40, 0, 1))}, {"b", S(members(40, 39, -1))}}),
         M({{"a", S(changed(members(40, 0, 1)))}, {"b", S(changed(members(40, 39, -1)))}})},
        {"two of one length, identities in other orders",
         M({{"a", S(members(40, 0, 1))}, {"b", S(members(40, 39, -1))}}),
         M({{"a", S(edited(members(40, 0, 1), 2))}, {"b", S(edited(members(40, 39, -1), 3))}})},
        {"nested under identified members",
         S({Ann({Id("outer")}, M({{"inner", S(members(50, 7, 3))}})), member(1, "x")}),
         S({member(1, "x"), Ann({Id("outer")}, M({{"inner", S(edited(members(50, 7, 3), 4))}}))})},
    };
    for (const Row& r : rows) {
        const Value a = f_dm_input(r.from).node, b = f_dm_input(r.to).node;
        List ops;
        DiffIdentities read;
        f_dp_diff(a, b, "", ops, 0, &read);
        EXPECT_FALSE(read.empty()) << r.label;
        RunResult plain = f_dp_run(a, ops);
        RunResult through = f_dp_run(a, ops, &read);
        EXPECT_EQ(show(encoder::f_encode(through.document)), show(encoder::f_encode(plain.document))) << r.label;
        EXPECT_EQ(show(encoder::f_encode(through.document)), show(encoder::f_encode(b))) << r.label;
        EXPECT_EQ(show(Value::list(through.inverse)), show(Value::list(plain.inverse))) << r.label;
        EXPECT_EQ(through.items, plain.items) << r.label;
    }
}

// A sequence that holds many of its from side's very member lists (a merge's result against one
// side) is told identified without reading those members again: its diff is the diff of an
// unshared copy of it, whatever else changed.
TEST(MergePatch, DiffOfMembersSharedWithTheFromSideIsTheDiffOfAnUnsharedCopy) {
    List from;
    for (int i = 0; i < 40; ++i) from.push_back(Ann({Id(std::string("m").append(std::to_string(i)))}, T(std::to_string(i))));
    const Value a = f_dm_input(M({{"l", S(from)}})).node;
    const List& shared = seqItems(f_dm_field(a, "l"));
    auto with = [&](const std::function<void(List&)>& change) {
        List items = shared;
        change(items);
        return M({{"l", S(items)}});
    };
    struct Row {
        std::string label;
        Value to;
    } rows[] = {
        {"all shared", with([](List&) {})},
        {"one changed", with([](List& l) { l[7] = Ann({Id("m7")}, T("seven")); })},
        {"another identity in place", with([](List& l) { l[3] = Ann({Id("x")}, T("3")); })},
        {"two swapped", with([](List& l) { std::swap(l[2], l[30]); })},
        {"one dropped", with([](List& l) { l.erase(l.begin() + 5); })},
        {"one added", with([](List& l) { l.insert(l.begin() + 9, Ann({Id("new")}, T("n"))); })},
        {"one without identity", with([](List& l) { l[12] = T("plain"); })},
        {"one member twice", with([](List& l) { l[20] = l[21]; })},
        {"one with two identities", with([](List& l) { l[0] = Ann({Id("m0"), Id("z")}, T("0")); })},
    };
    // The oracle reads every item's identity.
    auto sameByReading = [](const List& items, const List& like) {
        if (items.size() != like.size()) return false;
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::string_view id, likeId;
            if (!f_dm_sole_identifier(items[i], id) || !f_dm_sole_identifier(like[i], likeId) || id != likeId) return false;
        }
        return true;
    };
    for (const Row& r : rows) {
        const Value& l = f_dm_field(r.to, "l");
        EXPECT_EQ(f_dp_same_identities(l, f_dm_field(a, "l")), sameByReading(seqItems(l), shared)) << r.label;
        List sharing, unshared;
        f_dp_diff(a, r.to, "", sharing, 0);
        f_dp_diff(a, f_value_copy(r.to), "", unshared, 0);
        EXPECT_EQ(show(Value::list(sharing)), show(Value::list(unshared))) << r.label;
    }
}

TEST(MergePatch, DiffMovesIdentifiedMembers) {
    Value from = S({Ann({Id("a")}, T("1")), Ann({Id("b")}, T("2")), Ann({Id("c")}, T("3"))});
    Value to = S({Ann({Id("c")}, T("3")), Ann({Id("a")}, T("1")), Ann({Id("b")}, T("2x"))});
    List ops;
    f_dp_diff(from, to, "\"l\"", ops, 0);
    std::string shown = show(Value::list(ops));
    EXPECT_EQ(ops.size(), 2u);
    EXPECT_NE(shown.find("\"l\"[@c]"), std::string::npos);
    EXPECT_NE(shown.find("\"move\""), std::string::npos);
}

// Sequences whose items cannot all be named by a path identity are compared by position, so
// every path the diff writes reads back.
TEST(MergePatch, DiffComparesByPositionWhenAnIdentityCannotBeWritten) {
    struct Row {
        std::string label;
        Value from, to;
    } rows[] = {
        {"empty identity", S({Ann({Id("")}, T("1")), Ann({Id("b")}, T("2"))}), S({Ann({Id("b")}, T("2")), Ann({Id("")}, T("1x"))})},
        {"closing bracket", S({Ann({Id("a]")}, T("1")), Ann({Id("b")}, T("2"))}), S({Ann({Id("b")}, T("2")), Ann({Id("a]")}, T("1"))})},
        {"two identities in a layer", S({Ann({Id("a"), Id("z")}, T("1")), Ann({Id("b")}, T("2"))}),
         S({Ann({Id("b")}, T("2")), Ann({Id("a"), Id("z")}, T("1"))})},
        {"two identities in two layers", S({Ann({Id("a")}, Ann({Id("z")}, T("1"))), Ann({Id("b")}, T("2"))}),
         S({Ann({Id("b")}, T("2"))})},
        {"one identity twice", S({Ann({Id("a")}, T("1")), Ann({Id("b")}, T("2")), Ann({Id("a")}, T("3"))}),
         S({Ann({Id("a")}, T("3")), Ann({Id("b")}, T("2")), Ann({Id("a")}, T("1"))})},
    };
    for (const Row& r : rows) {
        Value a = f_dm_input(M({{"l", r.from}})).node, b = f_dm_input(M({{"l", r.to}})).node;
        List ops;
        f_dp_diff(a, b, "", ops, 0);
        EXPECT_EQ(show(Value::list(ops)).find("[@"), std::string::npos) << r.label;
        Value applied = f_dp_apply(a, f_dp_validate(f_dp_document(std::string(64, '0'), std::string(64, '1'), ops)));
        EXPECT_EQ(show(encoder::f_encode(applied)), show(encoder::f_encode(b))) << r.label;
    }
}

TEST(MergePatch, ValidationAndApplicationRefuse) {
    auto op = [](Members m) { return M(m); };
    auto patchOf = [](List ops) { return f_dp_document(std::string(64, 'a'), std::string(64, 'b'), ops); };
    struct Row {
        std::string label;
        Value patch;
        std::string expected;
    } rows[] = {
        {"not a map", S({}), "expected patch document"},
        {"two blocks", M({{"a", M({})}, {"b", M({})}}), "patch must contain one block"},
        {"unknown op", patchOf({op({{"op", Sym("swap")}, {"path", T("a")}})}), "unknown patch operation"},
        {"set same", patchOf({op({{"op", Sym("set")}, {"path", T("a")}, {"was", I(1)}, {"now", I(1)}})}), "set must change value"},
        {"add root", patchOf({op({{"op", Sym("add")}, {"path", T("")}, {"now", I(1)}})}), "operation cannot target root"},
        {"drop with now", patchOf({op({{"op", Sym("drop")}, {"path", T("a")}, {"was", I(1)}, {"now", I(1)}})}), "invalid now presence"},
        {"move root", patchOf({op({{"op", Sym("move")}, {"path", T("a")}, {"to", T("")}})}), "move cannot target root"},
        {"op text", patchOf({op({{"op", T("set")}, {"path", T("a")}})}), "expected operation symbol"},
        {"extra field", patchOf({op({{"op", Sym("add")}, {"path", T("a")}, {"now", I(1)}, {"x", I(1)}})}), "unknown patch field"},
        {"bad base", M({{"patch", M({{"base", T("x")}})}}), "expected SHA-256 hash"},
    };
    for (const Row& r : rows) EXPECT_EQ(errorOf([&] { return f_dp_validate(r.patch); }), r.expected) << r.label;
    Value doc = M({{"a", I(1)}, {"s", S({I(1)})}});
    auto apply = [&](Value o) { return errorOf([&] { return f_dp_apply(doc, f_dp_validate(patchOf({o}))); }); };
    EXPECT_EQ(apply(op({{"op", Sym("set")}, {"path", T("a")}, {"was", I(2)}, {"now", I(3)}})), "patch was mismatch");
    EXPECT_EQ(apply(op({{"op", Sym("add")}, {"path", T("a")}, {"now", I(3)}})), "add destination already exists");
    EXPECT_EQ(apply(op({{"op", Sym("add")}, {"path", T("s[2]")}, {"now", I(3)}})), "path index out of bounds");
    EXPECT_EQ(apply(op({{"op", Sym("move")}, {"path", T("s")}, {"to", T("s[0]")}})), "move destination is inside source");
    EXPECT_EQ(apply(op({{"op", Sym("add")}, {"path", T("a.b")}, {"now", I(3)}})), "path traverses a scalar or typed array");
}

TEST(MergePatch, ResolvedMergeProvesItsPatches) {
    Value base = Doc(M({{"t", T("a")}, {"u", T("b")}}));
    Value ours = Doc(M({{"t", T("a2")}, {"u", T("b")}}));
    Value theirs = Doc(M({{"t", T("a")}, {"u", T("b2")}, {"v", I(1)}}));
    for (const char* against : {"base", "ours", "theirs"}) {
        ScriptedHost host;
        Value done = host.drive(f_document_merge(mergeRequest(base, ours, theirs, against)));
        const Value& outcome = done.items()[1];
        ASSERT_EQ(outcome.items()[0].asText(), "resolved");
        Value document = outcome.items()[1];
        EXPECT_EQ(show(document), show(f_dm_input(Doc(M({{"t", T("a2")}, {"u", T("b2")}, {"v", I(1)}}))).node));
        Value from = std::string(against) == "base" ? base : std::string(against) == "ours" ? ours : theirs;
        Value forward = f_dp_apply(f_dm_input(from).node, f_dp_validate(outcome.items()[2]));
        EXPECT_EQ(show(encoder::f_encode(forward)), show(encoder::f_encode(document)));
        Value back = f_dp_apply(document, f_dp_validate(outcome.items()[3]));
        EXPECT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(from)));
        EXPECT_EQ(outcome.items()[4].asText(), "complete");
    }
}

// The operations of every patch hold their kinds and member names alike: a patch document edited
// as a document by another patch (its kinds, member names and paths changed), and the run of its
// operations, leave every other patch as written, a later diff's operations included.
TEST(MergePatch, EditingOnePatchLeavesEveryOtherPatchAsWritten) {
    List from, to;
    for (int i = 0; i < 40; ++i) from.push_back(Ann({Id(std::string("m").append(std::to_string(i)))}, T(std::to_string(i))));
    to = from;
    to[3] = Ann({Id("m3")}, T("changed"));
    to.erase(to.begin() + 7);
    std::swap(to[10], to[20]);
    to.push_back(Ann({Id("new")}, T("new")));
    const Value a = f_dm_input(M({{"l", S(from)}, {"k", T("x")}})).node;
    const Value b = f_dm_input(M({{"l", S(to)}, {"j", T("y")}})).node;
    auto diffOf = [&] {
        List ops;
        f_dp_diff(a, b, "", ops, 0);
        return f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
    };
    const Value patch = diffOf();
    const std::string written = show(patch);
    for (const char* kind : {"set", "add", "drop", "move"})
        ASSERT_NE(written.find(std::string("\"") + kind + "\""), std::string::npos) << kind;
    List edits;
    const List& ops = seqItems(f_dm_field(f_dp_inner(f_dm_field(patch, "patch")), "ops"));
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::string at = std::string("\"patch\".\"ops\"[").append(std::to_string(i)).append("]");
        const Value kind = f_dm_field(ops[i], "op");
        edits.push_back(detail::opNode("set", at + ".\"op\"", kind, Sym(f_dm_symbol_name(kind) == "set" ? "add" : "set")));
        edits.push_back(detail::opNode("set", at + ".\"path\"", f_dm_field(ops[i], "path"), T("elsewhere")));
    }
    const Value editing = f_dp_document(std::string(64, '2'), std::string(64, '3'), edits);
    const Value edited = f_dp_apply(patch, f_dp_validate(editing));
    EXPECT_NE(show(edited), written);
    RunResult run = f_dp_run(patch, edits);
    EXPECT_EQ(show(encoder::f_encode(run.document)), show(encoder::f_encode(edited)));
    EXPECT_EQ(show(patch), written);
    EXPECT_EQ(show(diffOf()), written);
    const Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '3'), std::string(64, '2'), run.inverse)));
    EXPECT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(patch)));
    EXPECT_EQ(show(diffOf()), written);
}

// What comparing the two encodings tells: "equal", "different", or the refusal of encoding the
// first, then the second.
std::string byEncoding(const Value& a, const Value& b) {
    for (const Value* v : {&a, &b})
        if (std::string e = errorOf([&] { return encoder::f_encode(*v); }); !e.empty()) return e;
    return encoder::f_encode(a).asBytes() == encoder::f_encode(b).asBytes() ? "equal" : "different";
}

// A set's was and now, and a set's or drop's was against the document's node, are compared as the
// encodings compare, refusals included, however alike the two are.
TEST(MergePatch, WasAndNowCompareAsTheirEncodings) {
    const Value badInt = L({W("int"), W("007")});
    const Value opaque = Value::other();
    const Value text = T("x");
    struct Row {
        std::string label;
        Value first, second;
    } rows[] = {
        {"one list", text, text},
        {"equal copies", T("x"), T("x")},
        {"different texts", T("x"), T("y")},
        {"members in another order", M({{"a", I(1)}, {"b", I(2)}}), M({{"b", I(2)}, {"a", I(1)}})},
        {"one unencodable node", badInt, badInt},
        {"unencodable copies", M({{"n", badInt}}), M({{"n", L({W("int"), W("007")})}})},
        {"unencodable, then encodable", badInt, I(7)},
        {"encodable, then unencodable", I(7), badInt},
        {"one key twice", M({{"a", I(1)}, {"a", I(1)}}), M({{"a", I(1)}, {"a", I(1)}})},
        {"one opaque value", opaque, opaque},
        {"texts of one length", T("ab"), T("ac")},
        {"a text and its prefix", T("abc"), T("ab")},
        {"empty texts", T(""), T("")},
        {"an empty text and another", T(""), T("a")},
        {"long equal texts", T(std::string(300, 'q')), T(std::string(300, 'q'))},
        {"texts beyond ASCII", T("\xC3\xA9"), T("\xC3\xA8")},
        {"a point before the surrogates, twice", T("\xED\x9F\xBF"), T("\xED\x9F\xBF")},
        {"a point before the surrogates and another", T("\xED\x9F\xBF"), T("x")},
        {"a lone surrogate, twice", T("a\xED\xA0\x80"), T("a\xED\xA0\x80")},
        {"a lone surrogate, then a text", T("\xED\xA0\x80"), T("x")},
        {"a text, then a lone surrogate", T("x"), T("\xED\xB0\x80")},
        {"a text node of three items", L({W("text"), W("x"), W("y")}), T("x")},
        {"a text node holding no text", T("x"), L({W("text"), I(1)})},
        {"a text and a symbol of it", T("x"), Sym("x")},
    };
    auto patchOf = [](Value op) { return f_dp_document(std::string(64, 'a'), std::string(64, 'b'), {op}); };
    for (const Row& r : rows) {
        const std::string expected = byEncoding(r.first, r.second);
        const Value set = M({{"op", Sym("set")}, {"path", T("k")}, {"was", r.first}, {"now", r.second}});
        const std::string validated = errorOf([&] { return f_dp_validate(patchOf(set)); });
        EXPECT_EQ(validated, expected == "equal" ? "set must change value" : expected == "different" ? "" : expected) << r.label;
        // The document holds the first, the operation's was is the second.
        const Value document = M({{"k", r.first}});
        for (const char* kind : {"set", "drop"}) {
            Members m{{"op", Sym(kind)}, {"path", T("k")}, {"was", r.second}};
            if (std::string(kind) == "set") m.push_back({"now", T("z")});
            const std::string ran = errorOf([&] { return f_dp_run(document, {M(m)}).document; });
            EXPECT_EQ(ran, expected == "equal" ? "" : expected == "different" ? "patch was mismatch" : expected)
                << r.label << " " << kind;
        }
    }
}

// Text nodes of a few bytes drawn from ASCII, two-byte points, the last point before the
// surrogates and lone leading surrogates compare as their encodings do, in a set's was and now and against
// the document's node.
TEST(MergePatch, TextNodesCompareAsTheirEncodings) {
    const std::string pieces[] = {"a", "b", "\xC3\xA9", "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xAF\xBF"};
    std::mt19937 random(98);
    auto text = [&] {
        std::string t;
        for (int n = static_cast<int>(random() % 4); n > 0; --n) t += pieces[random() % std::size(pieces)];
        return t;
    };
    auto patchOf = [](Value op) { return f_dp_document(std::string(64, 'a'), std::string(64, 'b'), {op}); };
    for (int round = 0; round < 400; ++round) {
        const std::string x = text(), y = round % 3 == 0 ? x : text();
        const Value first = T(x), second = T(y);
        const std::string expected = byEncoding(first, second);
        const Value set = M({{"op", Sym("set")}, {"path", T("k")}, {"was", first}, {"now", second}});
        EXPECT_EQ(errorOf([&] { return f_dp_validate(patchOf(set)); }),
                  expected == "equal" ? "set must change value" : expected == "different" ? "" : expected)
            << x << " / " << y;
        const Value drop = M({{"op", Sym("drop")}, {"path", T("k")}, {"was", second}});
        EXPECT_EQ(errorOf([&] { return f_dp_run(M({{"k", first}}), {drop}).document; }),
                  expected == "equal" ? "" : expected == "different" ? "patch was mismatch" : expected)
            << x << " / " << y;
    }
}

// The text of a path with each identity step written as the index of the item the identity names:
// found by trying the item at every index, as f_dp_at finds it.
std::string resolvedText(const Value& document, const Path& path) {
    Path out;
    for (const PathStep& s : path) {
        if (s.kind == 'd') {
            Path named = out;
            named.push_back(s);
            const Value item = f_dp_at(document, named);
            const std::size_t count = seqItems(f_dp_inner(f_dp_at(document, out))).size();
            std::int64_t index = -1;
            for (std::size_t i = 0; i < count && index < 0; ++i) {
                Path at = out;
                at.push_back({'i', "", static_cast<std::int64_t>(i)});
                if (f_dp_at(document, at).identity() == item.identity()) index = static_cast<std::int64_t>(i);
            }
            out.push_back({'i', "", index});
        } else {
            out.push_back(s);
        }
    }
    return f_dp_path_text(out);
}

// A set or drop finds its node as f_dp_at does, refusals included; its inverse names the node by
// its indices, and gives the document back.
TEST(MergePatch, SetAndDropLocateAsAPathLookupAndInvertByIndices) {
    auto member = [](std::string id, Value v) { return Ann({Id(id)}, v); };
    List many;
    for (int i = 0; i < 40; ++i) many.push_back(member(std::string("m").append(std::to_string(i)), M({{"t", S({T(std::to_string(i))})}})));
    const Value document = f_dm_input(M({{"many", S(many)},
                                         {"few", S({member("a", T("1")), member("b", M({{"x", I(2)}})), T("plain")})},
                                         {"twice", S({member("a", T("1")), member("a", T("2"))})},
                                         {"quoted \"key\"", M({{"in", I(3)}})}}))
                               .node;
    const char* paths[] = {
        "\"many\"[@m17].\"t\"[0]", "\"many\"[@m39]", "\"many\"[3].\"t\"", "\"few\"[@b].\"x\"", "\"few\"[2]",
        "\"few\"[@a]", "\"quoted \\\"key\\\"\".\"in\"", "\"many\"[@m40]", "\"twice\"[@a]", "\"few\"[3]",
        "\"few\".\"x\"", "\"quoted \\\"key\\\"\"[@in]", "\"few\"[@b].\"y\"", "\"few\"[2].\"z\"", "\"many\"[@m2].\"t\"[1]",
    };
    for (const char* text : paths) {
        const Path path = f_dp_path(text);
        const std::string lookup = errorOf([&] { return f_dp_at(document, path); });
        for (const char* kind : {"set", "drop"}) {
            Members m{{"op", Sym(kind)}, {"path", T(text)}};
            if (lookup.empty()) m.push_back({"was", f_value_copy(f_dp_at(document, path))});
            else m.push_back({"was", I(0)});
            if (std::string(kind) == "set") m.push_back({"now", T("new")});
            const List ops{M(m)};
            RunResult run;
            const std::string ran = errorOf([&] { return (run = f_dp_run(document, ops)).document; });
            EXPECT_EQ(ran, lookup) << text << " " << kind;
            if (!ran.empty()) continue;
            ASSERT_EQ(run.inverse.size(), 1u) << text;
            EXPECT_EQ(textOf(f_dm_field(run.inverse[0], "path")), resolvedText(document, path)) << text << " " << kind;
            Value back = f_dp_apply(run.document, f_dp_validate(f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse)));
            EXPECT_EQ(show(encoder::f_encode(back)), show(encoder::f_encode(document))) << text << " " << kind;
        }
    }
}

// An application reads an operation's members as f_dm_field finds them (the first pair with the
// key), reading no pair that lookup would not: the same outcome as the operation with just those.
TEST(MergePatch, ApplicationReadsOperationMembersAsFieldLookup) {
    const Value document = M({{"a", T("old")}, {"b", T("other")}});
    auto pair = [](std::string k, Value v) { return node::pair(T(k), v); };
    const Value op = pair("op", Sym("set")), path = pair("path", T("\"a\"")), was = pair("was", T("old")),
                now = pair("now", T("new"));
    const Value emptyPair = L({}), keyOnly = L({T("now")}), numberKey = pair("", I(1));
    numberKey.mutableItems()[0] = I(5);
    struct Row {
        std::string label;
        Value op;
    } rows[] = {
        {"plain", node::map({op, path, was, now})},
        {"another order", node::map({now, was, path, op})},
        {"a second path", node::map({op, path, pair("path", T("\"b\"")), was, now})},
        {"a second now", node::map({op, path, was, now, pair("now", T("newer"))})},
        {"a key that is no text", node::map({numberKey, op, path, was, now})},
        {"an empty pair after the members", node::map({op, path, was, now, emptyPair})},
        {"an empty pair before the path", node::map({op, emptyPair, path, was, now})},
        {"an empty pair before now", node::map({op, path, was, emptyPair, now})},
        {"now without its value", node::map({op, path, was, keyOnly})},
        {"another field", node::map({op, path, was, now, pair("note", T("n"))})},
        {"no map", S({op, path, was, now})},
    };
    // The operation with only the members f_dm_field finds, in that order.
    auto asLookedUp = [](const Value& o) {
        List pairs;
        for (const char* k : {"op", "path", "was", "now"}) {
            Value v = f_dm_field(o, k);
            if (!f_dm_is_absent(v)) pairs.push_back(node::pair(T(k), v));
        }
        return node::map(pairs);
    };
    auto outcome = [&](const Value& o) {
        RunResult run;
        std::string e = errorOf([&] { return (run = f_dp_run(document, {o})).document; });
        return e.empty() ? show(encoder::f_encode(run.document)) + show(Value::list(run.inverse)) : e;
    };
    for (const Row& r : rows) {
        Value plain;
        const std::string lookup = errorOf([&] { return plain = asLookedUp(r.op); });
        EXPECT_EQ(outcome(r.op), lookup.empty() ? outcome(plain) : lookup) << r.label;
    }
}

// A stretch between the common ends of two sequences that one side leaves empty, or that holds one
// differing item a side, gives the operations the script search gives; one beyond the script's
// edit limit is compared place by place.
TEST(MergePatch, DiffOfStretchesWithNothingInCommon) {
    auto texts = [](std::string letters) {
        List out;
        for (char c : letters) out.push_back(T(std::string(1, c)));
        return S(out);
    };
    auto opsOf = [](const Value& from, const Value& to) {
        List ops;
        f_dp_diff(from, to, "", ops, 0);
        std::string out;
        for (const Value& op : ops) out += std::string(textOf(at(f_dm_field(op, "op"), 2))) + " " + std::string(textOf(f_dm_field(op, "path"))) + "; ";
        return out;
    };
    const std::string many(1001, 'm');
    struct Row {
        std::string from, to, expected;
    } rows[] = {
        {"abc", "axc", "set [1]; "},
        {"abc", "ac", "drop [1]; "},
        {"ac", "abbc", "add [1]; add [2]; "},
        {"abbc", "ac", "drop [1]; drop [1]; "},
        {"", "ab", "add [0]; add [1]; "},
        {"ab", "", "drop [0]; drop [0]; "},
        {"x", "y", "set [0]; "},
        {"abxc", "abyyc", "set [2]; add [3]; "},
        {"a" + many, "a", "drop [1001]; drop [1000]; "},
    };
    for (const Row& r : rows) {
        std::string got = opsOf(texts(r.from), texts(r.to));
        if (r.from.size() > 1000) got = got.substr(0, r.expected.size());  // the first two
        EXPECT_EQ(got, r.expected) << r.from << " / " << r.to;
    }
}

// Members met on both sides at the same places are each diffed where they stand, by identity: the
// ops are those of each changed member alone, and every member counts against the depth budget.
TEST(MergePatch, DiffOfMembersInTheirPlacesIsTheDiffOfEachChangedMember) {
    auto members = [](int size, const std::function<Value(int)>& value) {
        List out;
        for (int i = 0; i < size; ++i) out.push_back(Ann({Id(std::string("m").append(std::to_string(i)))}, value(i)));
        return out;
    };
    const List from = members(40, [](int i) { return M({{"t", S({T(std::to_string(i))})}, {"n", I(i)}}); });
    struct Row {
        std::string label;
        List to;
    } rows[] = {
        {"none changed", from},
        {"equal copies", members(40, [](int i) { return M({{"t", S({T(std::to_string(i))})}, {"n", I(i)}}); })},
        {"some changed deep", members(40, [](int i) {
             return M({{"t", S({T(std::to_string(i % 7 ? i : -i)), T("x")})}, {"n", I(i % 5 ? i : 0)}});
         })},
        {"all replaced", members(40, [](int i) { return T(std::to_string(i)); })},
    };
    for (const Row& r : rows) {
        const Value a = f_dm_input(S(from)).node, b = f_dm_input(S(r.to)).node;
        List ops, each;
        f_dp_diff(a, b, "\"l\"", ops, 0);
        for (std::size_t j = 0; j < from.size(); ++j) {
            const std::string at = std::string("\"l\"[@m").append(std::to_string(j)).append("]");
            f_dp_diff(seqItems(a)[j], seqItems(b)[j], at, each, 1);
        }
        EXPECT_EQ(show(Value::list(ops)), show(Value::list(each))) << r.label;
        EXPECT_EQ(errorOf([&] {
                      List deep;
                      f_dp_diff(a, S(members(40, [](int i) { return I(i); })), "", deep, kDiffDepthBudget);
                      return Value();
                  }),
                  "diff depth budget exceeded")
            << r.label;
    }
}


// One run of many operations locates each identity and key step through indexes it keeps while
// members are put in and taken out around them: after every random operation (add, drop, set,
// move; identities duplicated, missing or several on one member; a member whose identities cannot
// be read; a sequence nested in a member; a map of many keys), the run of all so far must end where that operation run alone on the document
// before it ends, with the same refusal or the same document and inverse.
TEST(MergePatch, ARunsKeptIndexesAnswerAsFreshOnesAfterEveryOperation) {
    auto runOf = [](const Value& doc, const List& ops, const DiffIdentities* known) {
        RunResult out;
        const std::string error = errorOf([&] {
            out = f_dp_run(doc, ops, known);
            return out.document;
        });
        return std::pair{error, out};
    };
    for (const bool identified : {false, true})
        for (unsigned seed = 1; seed <= 12; ++seed) {
            std::mt19937 rng(seed);
            auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
            int made = 0;
            // A member of a sequence: one identity, mostly new; unless every identity is to be
            // distinct, sometimes a taken one, two, or none.
            auto member = [&](bool distinct, bool unreadable = false) {
                const std::string text = "t" + std::to_string(made);
                if (unreadable) return node::tagged("70101", node::seq({T("not a list"), T(text)}));  // its scan fails
                const std::string id = "m" + std::to_string(distinct || pick(4) ? made : static_cast<int>(pick(made + 1)));
                ++made;
                if (!distinct && pick(8) == 0) return T(text);
                if (!distinct && pick(8) == 0) return Ann({Id(id), Id("m" + std::to_string(pick(made)))}, T(text));
                return Ann({Id(id)}, T(text));
            };
            auto members = [&](std::size_t n, bool distinct) {
                List out;
                for (std::size_t i = 0; i < n; ++i) out.push_back(member(distinct));
                return out;
            };
            Members keys;
            for (int k = 0; k < 34; ++k) keys.push_back({"k" + std::to_string(k), I(k)});
            List top = members(32 + pick(8), identified);
            top.insert(top.begin() + static_cast<std::ptrdiff_t>(pick(top.size())), Ann({Id("box")}, M({{"in", S(members(33, identified))}})));
            const Value doc0 = f_dm_input(M({{"s", S(top)}, {"k", M(keys)}})).node;
            // The identities a diff reads of the sequences, for the runs that are given them.
            DiffIdentities read;
            if (identified) {
                List diffOps;
                List changed = top;
                changed[0] = Ann({Id(f_dm_identifiers(changed[0]).at(0))}, T("changed"));
                f_dp_diff(doc0, f_dm_input(M({{"s", S(changed)}, {"k", M(keys)}})).node, "", diffOps, 0, &read);
                ASSERT_FALSE(read.empty()) << seed;
            }
            const DiffIdentities* known = identified ? &read : nullptr;
            const std::vector<std::string> containers{"s", "s[@box].in", "k"};
            Value doc = doc0;
            List kept;
            for (int n = 0; n < 80; ++n) {
                const std::string c = containers[pick(containers.size())];
                const bool map = c == "k";
                std::size_t size = 34;  // where the container cannot be reached
                errorOf([&] {
                    const Value at = f_dp_at(doc, f_dp_path(c));
                    size = at.items().size();  // near enough
                    return at;
                });
                auto named = [&] {
                    if (map) return c + ".k" + std::to_string(pick(40));
                    return c + "[@m" + std::to_string(pick(made + 2)) + "]";
                };
                auto current = [&](const std::string& path) {
                    Value v = T("?");
                    errorOf([&] { return v = f_dp_at(doc, f_dp_path(path)); });
                    return v;
                };
                Value op;
                switch (pick(5)) {
                    case 0: {
                        const std::string path = map ? c + ".k" + std::to_string(pick(40)) : c + "[" + std::to_string(pick(size + 1)) + "]";
                        op = M({{"op", Sym("add")}, {"path", T(path)}, {"now", map ? I(n) : member(identified && pick(2), pick(12) == 0)}});
                        break;
                    }
                    case 1: {
                        const std::string path = map || pick(3) ? named() : c + "[" + std::to_string(pick(size)) + "]";
                        op = M({{"op", Sym("drop")}, {"path", T(path)}, {"was", current(path)}});
                        break;
                    }
                    case 2: {
                        const std::string path = named();
                        op = M({{"op", Sym("set")}, {"path", T(path)}, {"was", current(path)}, {"now", map ? I(100 + n) : member(false)}});
                        break;
                    }
                    case 3: {
                        const std::string to = map ? c + ".k" + std::to_string(pick(40)) : c + "[" + std::to_string(pick(size)) + "]";
                        op = M({{"op", Sym("move")}, {"path", T(named())}, {"to", T(to)}});
                        break;
                    }
                    default: {  // a step through an identified member, to the sequence within it
                        const std::string path = "s[@box].in[" + std::to_string(pick(3)) + "]";
                        op = M({{"op", Sym("set")}, {"path", T(path)}, {"was", current(path)}, {"now", member(false)}});
                    }
                }
                const auto [freshError, fresh] = runOf(doc, {op}, nullptr);
                List all = kept;
                all.push_back(op);
                const auto [keptError, run] = runOf(doc0, all, known);
                const std::string at = "seed " + std::to_string(seed) + " op " + std::to_string(n) + " " + show(op);
                ASSERT_EQ(keptError, freshError) << at;
                if (!freshError.empty()) continue;
                ASSERT_EQ(show(encoder::f_encode(run.document)), show(encoder::f_encode(fresh.document))) << at;
                ASSERT_GE(run.inverse.size(), fresh.inverse.size()) << at;
                for (std::size_t i = 0; i < fresh.inverse.size(); ++i) ASSERT_EQ(show(run.inverse[i]), show(fresh.inverse[i])) << at;
                kept = std::move(all);
                doc = fresh.document;
            }
            EXPECT_GT(kept.size(), 10u) << seed;
        }
}

// Members put in and taken out of long lists, at their start, their end and between: the run and
// the application give the list a plain vector gives after the same steps, the inverse gives the
// start back, and once all is released every member is held only where it was before (none held
// twice or let go of once too often on the way).
TEST(MergePatch, AdditionsAndDropsInLongListsMoveTheOtherMembersAlong) {
    struct Case {
        bool map;
        int size;
        bool decoded;
    };
    const Case cases[] = {{false, 1, false}, {false, 40, true}, {false, 300, false}, {false, 300, true},
                          {true, 1, false},  {true, 40, true},  {true, 300, false}};
    std::mt19937 rng(20261226);
    const Value kept = T("a member the test holds, put in again and again");
    for (const Case& c : cases) {
        const std::string label = std::string(c.map ? "map " : "seq ") + std::to_string(c.size) + (c.decoded ? " decoded" : "");
        auto keyOf = [](int n) { return std::string("k").append(std::to_string(n)); };
        List members;  // the model: a seq's items, or a map's values by their keys' order
        std::vector<std::string> keys;
        for (int i = 0; i < c.size; ++i) {
            members.push_back(i % 5 == 0 ? kept : T(std::string("t").append(std::to_string(i))));
            keys.push_back(keyOf(i));
        }
        auto build = [&] {
            if (!c.map) return S(members);
            List pairs;
            for (std::size_t i = 0; i < members.size(); ++i) pairs.push_back(node::pair(T(keys[i]), members[i]));
            return node::map(std::move(pairs));
        };
        {
            const Value start = c.decoded ? f_dm_input(build()).node : build();
            List ops;
            for (int n = 0, added = c.size; n < 3 * c.size + 4; ++n) {
                const bool drop = !members.empty() && rng() % 2 == 0;
                const std::size_t at = rng() % (members.size() + (drop ? 0 : 1));
                // The ends as often as anywhere between.
                const std::size_t place = rng() % 4 == 0 ? 0 : rng() % 4 == 0 ? members.size() - (drop ? 1 : 0) : at;
                Path path{c.map ? PathStep{'k', drop ? keys[place] : keyOf(added), 0}
                                : PathStep{'i', "", static_cast<std::int64_t>(place)}};
                if (drop) {
                    ops.push_back(detail::opNode("drop", f_dp_path_text(path), members[place], Value()));
                    members.erase(members.begin() + static_cast<std::ptrdiff_t>(place));
                    keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(place));
                } else {
                    const Value member = rng() % 3 == 0 ? kept : T(std::string("new").append(std::to_string(n)));
                    ops.push_back(detail::opNode("add", f_dp_path_text(path), Value(), member));
                    // A map puts a new key at its end; a seq at the index.
                    const std::size_t to = c.map ? members.size() : place;
                    members.insert(members.begin() + static_cast<std::ptrdiff_t>(to), member);
                    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(to), keyOf(added++));
                }
            }
            // A decoded map holds its keys in their encoding's order: the two compare as encodings.
            const std::string expected = show(encoder::f_encode(build()));
            RunResult run = f_dp_run(start, ops);
            ASSERT_EQ(show(encoder::f_encode(run.document)), expected) << label;
            const Value patch = f_dp_document(std::string(64, '0'), std::string(64, '1'), ops);
            ASSERT_EQ(show(encoder::f_encode(f_dp_apply(start, f_dp_validate(patch)))), expected) << label;
            const Value inverse = f_dp_document(std::string(64, '1'), std::string(64, '0'), run.inverse);
            ASSERT_EQ(show(encoder::f_encode(f_dp_apply(run.document, f_dp_validate(inverse)))), show(encoder::f_encode(start)))
                << label;
        }
        members.clear();
        EXPECT_TRUE(kept.heldOnce()) << label;
    }
}

}  // namespace
}  // namespace programs::merge::testing
