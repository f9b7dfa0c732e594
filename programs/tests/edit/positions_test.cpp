// Positions, paths, writing at a path, payload readers, run text, flat offsets, slicing,
// block walks and path order.

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

Path path(std::initializer_list<Value> steps) { return Path(steps); }
// Path steps are bare Values, whereas document content is built from nodes such as node::text.
// Keep the two apart when adding cases: a step made with node::text is a different value from one
// made with t().
Value t(std::string_view s) { return Value::text(s); }
Value i(std::int64_t n) { return Value::integer(n); }

// Positions are compared by the printed form of their node, so a failing expectation shows the
// whole path, key, run and offset.
std::string showPos(const Position& p) { return show(f_de_position_node(p)); }

TEST(EditPositions, ReadingPositionsAndPaths) {
    // With only the path given, the key falls back to "content", and run and offset stay empty
    // instead of becoming 0.
    const Position p = f_de_position(velto(R"([ [ "content", 0 ] ])"));
    EXPECT_EQ(p.key, "content");
    EXPECT_FALSE(p.run);
    EXPECT_FALSE(p.offset);
    ASSERT_EQ(p.path.size(), 2u);
    EXPECT_TRUE(p.path[1].isInt());
    // A key counts only as a text. The symbol :name is passed over without an error and the
    // default "content" is used.
    EXPECT_EQ(f_de_position(velto(R"([ [ ], :name, "1", 2 ])")).key, "content");
    // A run given as the text "1" is not converted to a number. It reads as no run, again without
    // an error.
    EXPECT_FALSE(f_de_position(velto(R"([ [ ], "name", "1", 2 ])")).run);
    EXPECT_EQ(*f_de_position(velto(R"([ [ ], "name", 1, 2 ])")).offset, 2);
    // A value that is no sequence reads as the empty path, so only wrong steps inside a sequence
    // stop with an error.
    EXPECT_TRUE(f_de_path_of(velto("{ }")).empty());
    EXPECT_EQ(errorOf([] { f_de_position(velto("[ ]")); }), "document-edit: a position is [path, key, run, offset]");
    EXPECT_EQ(errorOf([] { f_de_position(velto("[ [ true ] ]")); }), "document-edit: a path holds keys and indices");
    EXPECT_EQ(errorOf([] { f_de_position(velto("[ [ 1.5 ] ]")); }), "document-edit: a path holds keys and indices");
}

TEST(EditPositions, ReadingAndWritingAtPaths) {
    const Value doc = velto(R"(@top { content [ "a", @mid { block :paragraph, content [ "x" ] }, "c" ] })");
    // Index 3 is one past the three items. Reading there gives the absent value, while
    // f_de_replace at the same index appends.
    EXPECT_TRUE(isAbsent(f_de_at(doc, path({t("content"), i(3)}))));
    EXPECT_TRUE(isAbsent(f_de_at(doc, path({t("content"), i(-1)}))));
    // The text "0" does not stand for index 0: a sequence is entered by an integer step only.
    EXPECT_TRUE(isAbsent(f_de_at(doc, path({t("content"), t("0")}))));
    EXPECT_EQ(identifierOf(f_de_at(doc, path({t("content"), i(1)}))), "mid");
    // An index equal to the length appends, so 3 turns three items into four. Index 4 would leave
    // a gap and is an error in the table below.
    const Value appended = f_de_replace(doc, path({t("content"), i(3)}), node::text("d"));
    EXPECT_EQ(f_de_items(f_de_get(appended, "content")).size(), 4u);
    EXPECT_EQ(identifierOf(appended), "top");
    // Every layer along the path survives.
    const Value deep = f_de_replace(doc, path({t("content"), i(1), t("content"), i(0)}), node::text("y"));
    EXPECT_EQ(identifierOf(f_de_at(deep, path({t("content"), i(1)}))), "mid");
    EXPECT_EQ(show(f_de_at(deep, path({t("content"), i(1), t("content"), i(0)}))), show(node::text("y")));
    // A last step naming a key the map lacks adds a pair at the end of the map; back().items()[0]
    // is the key of that new pair.
    const Value newMember = f_de_replace(doc, path({t("title")}), node::text("T"));
    EXPECT_EQ(show(pairsOf(f_pg_unwrap(newMember)).back().items()[0]), show(node::text("title")));
    struct Case {
        Path at;
        const char* message;
    };
    // The content has three items, so 4 is the first index past the append position. Steps before
    // the last must already exist: "missing" is not created on the way. The messages name what the
    // step needed, so a text step into the content sequence reports a missing map and an integer
    // step into the top map a missing sequence.
    for (const Case& c : std::vector<Case>{
             {path({t("content"), i(4)}), "document-edit: an index past the end"},
             {path({t("content"), i(-1)}), "document-edit: a negative index"},
             {path({t("missing"), t("x")}), "document-edit: a path steps into a map where there is none"},
             {path({t("content"), t("x")}), "document-edit: a path steps into a map where there is none"},
             {path({i(0)}), "document-edit: a path steps into a sequence where there is none"},
         }) {
        EXPECT_EQ(errorOf([&] { f_de_replace(doc, c.at, node::null()); }), c.message) << show(f_de_path_node(c.at));
    }
}

TEST(EditPositions, InsertingAndRemovingAtAnIndex) {
    const Value doc = velto(R"({ content @s [ "a", "b", "c" ], text "t" })");
    auto items = [](const Value& d) { return show(f_de_get(d, "content")); };
    // Unlike f_de_replace, insertion clamps the index: 99 lands at the end and -5 at the front.
    // The @s layer of the sequence has to survive both.
    EXPECT_EQ(items(*f_de_insert(doc, path({t("content"), i(99)}), {node::text("z")})),
              show(velto(R"(@s [ "a", "b", "c", "z" ])")));
    EXPECT_EQ(items(*f_de_insert(doc, path({t("content"), i(-5)}), {node::text("z")})),
              show(velto(R"(@s [ "z", "a", "b", "c" ])")));
    // Inserting under a key that does not exist creates a sequence there and leaves the others
    // alone. The next line shows index 3 clamped to 0 in that new sequence.
    EXPECT_EQ(items(*f_de_insert(doc, path({t("new"), i(0)}), {node::text("z")})), items(doc));
    EXPECT_EQ(show(f_de_get(*f_de_insert(doc, path({t("new"), i(3)}), {node::text("z")}), "new")), show(velto(R"([ "z" ])")));
    // A holder that is neither a sequence nor missing is never overwritten.
    EXPECT_FALSE(f_de_insert(doc, path({t("text"), i(0)}), {node::text("z")}));
    // The shape of the path is checked even when the list of blocks is empty.
    EXPECT_EQ(errorOf([&] { f_de_insert(doc, path({t("content")}), {}); }), "document-edit: a block is inserted at an index");
    EXPECT_EQ(errorOf([&] { f_de_insert(doc, path({}), {}); }), "index out of bounds");
    // Removal does not clamp: an index past the end removes nothing and the content comes back as
    // it was.
    EXPECT_EQ(items(f_de_remove(doc, path({t("content"), i(7)}))), items(doc));
    EXPECT_EQ(items(f_de_remove(doc, path({t("content"), i(1)}))), show(velto(R"(@s [ "a", "c" ])")));
    // Over a holder that is no sequence, removal stops with an error, whereas insertion answers
    // with an empty optional.
    EXPECT_EQ(errorOf([&] { f_de_remove(doc, path({t("text"), i(0)})); }), "document-edit: nothing to remove from");
    EXPECT_EQ(errorOf([&] { f_de_remove(doc, path({t("content")})); }), "document-edit: a block is removed by an index");
}

TEST(EditPositions, PayloadReaders) {
    // One member for each form a reader may meet: digits as text, an integer, an empty text, a
    // symbol, a boolean, a reference, a dotted text and a plain text.
    const Value payload = f_pg_unwrap(velto(R"({ n "12", m 12, e "", y :yes, b true, r -> @numbering.x, d "a.b", p "p" })"));
    // Digits in a text are not parsed, so n counts as not given while m reads as 12.
    EXPECT_FALSE(f_de_int_arg(payload, "n"));
    EXPECT_EQ(*f_de_int_arg(payload, "m"), 12);
    EXPECT_EQ(f_de_name_arg(payload, "e"), "");
    EXPECT_EQ(f_de_name_arg(payload, "y"), "yes");
    EXPECT_TRUE(f_de_bool_arg(payload, "b"));
    // Only a boolean true reads as true. The symbol :yes gives false and no error.
    EXPECT_FALSE(f_de_bool_arg(payload, "y"));
    // A missing map reads as the empty map, so callers need no test for it; f_de_value_arg is the
    // reader that stops when a member is missing.
    EXPECT_EQ(show(f_de_map_arg(payload, "none")), show(emptyMap()));
    EXPECT_EQ(errorOf([&] { f_de_value_arg(payload, "none"); }), "document-edit: this command needs :none");
    EXPECT_EQ(errorOf([&] { f_de_name_arg(payload, "m"); }), "document-edit: :m is a name");
    // The second argument is a prefix for plain names. An existing reference passes unchanged, the
    // dotted "a.b" becomes a reference without the prefix, and "p" becomes numbering.p.
    EXPECT_EQ(show(f_de_ref(f_de_get(payload, "r"), "numbering.")), show(f_de_get(payload, "r")));
    EXPECT_EQ(show(f_de_ref(f_de_get(payload, "d"), "numbering.")), show(referenceNode("a.b")));
    EXPECT_EQ(show(f_de_ref(f_de_get(payload, "p"), "numbering.")), show(referenceNode("numbering.p")));
    EXPECT_EQ(show(f_de_ref(f_de_get(payload, "p"), "")), show(referenceNode("p")));
    EXPECT_EQ(show(f_de_ref(f_de_get(payload, "none"), "x")), show(node::null()));
    EXPECT_EQ(errorOf([&] { f_de_ref(f_de_get(payload, "m"), ""); }), "document-edit: a reference is given as a reference or a text");
    // The prefix is removed only when it matches in full, so "style" is kept although it begins
    // like "styles.".
    EXPECT_EQ(f_de_strip("styles.body", "styles."), "body");
    EXPECT_EQ(f_de_strip("style", "styles."), "style");
}

TEST(EditPositions, SymbolWithEmptyNameIsNoName) {
    // The empty text was accepted as a name above, but an empty symbol is refused. The symbol is
    // built by hand here to get an empty one.
    const Value payload = node::map({node::pair(node::text("s"), symbolNode(""))});
    EXPECT_EQ(errorOf([&] { f_de_name_arg(payload, "s"); }), "document-edit: :s is a name");
}

// Runs: "ab", a link, "cd" in paragraph 0.
const char* kLinked = R"({ content [ { block :paragraph, content [ "ab", { kind :link, to "x" }, "cd" ] } ] })";

TEST(EditRuns, FlatOffsetsAndTies) {
    const Value doc = velto(kLinked);
    const Path p = path({t("content"), i(0)});
    struct Case {
        std::int64_t flat;
        bool before;
        std::int64_t run, offset;
    };
    // "ab" covers 0 to 2, the link has length zero at 2, and "cd" covers 2 to 4. At the shared
    // offset 2, before = true picks the end of run 0, and false picks the start of the next run,
    // the link. At 0 and 4 there is no neighbour to choose, so the flag changes nothing, and 40 is
    // clamped to the end of the last run.
    for (const Case& c : std::vector<Case>{{2, true, 0, 2}, {2, false, 1, 0}, {0, true, 0, 0}, {3, false, 2, 1},
                                          {4, true, 2, 2}, {4, false, 2, 2}, {40, false, 2, 2}}) {
        EXPECT_EQ(showPos(f_de_from_flat(doc, p, "content", c.flat, c.before)), showPos(f_de_pos(p, "content", c.run, c.offset)))
            << c.flat << " " << c.before;
    }
    // The lengths of the earlier runs plus the offset: 2 for "ab", 0 for the link, 1 into "cd", so
    // 3.
    EXPECT_EQ(f_de_flat(doc, f_de_pos(p, "content", 2, 1)), 3);
    EXPECT_EQ(f_de_flat(doc, f_de_pos(p, "content", 9, 5)), 9);  // every existing run once, offset unclamped
    EXPECT_EQ(f_de_flat(doc, f_de_pos(p, "content", std::nullopt, std::nullopt)), 0);
    // A block without runs: flat equals offset, and back to [path, key, 0, 0].
    const Path none = path({t("content"), i(5)});
    // The content has no item 5, so there are no runs to add up. The way back loses the 7, because
    // without runs there is nothing to hold an offset.
    EXPECT_EQ(f_de_flat(doc, f_de_pos(none, "content", 3, 7)), 7);
    EXPECT_EQ(showPos(f_de_from_flat(doc, none, "content", 7, false)), showPos(f_de_pos(none, "content", 0, 0)));
    // Code points, not bytes: one character outside the Basic Multilingual Plane counts once.
    EXPECT_EQ(f_de_len("a\xF0\x9F\x98\x80" "b"), 3);
    // The literals are split before "b" because a hex escape takes in every hex digit that
    // follows, and b is one. The cut from 1 to 2 returns all four bytes of the middle character.
    EXPECT_EQ(f_de_cut("a\xF0\x9F\x98\x80" "b", 1, 2), "\xF0\x9F\x98\x80");
    // An end before the start gives the empty text, and a negative start counts as 0.
    EXPECT_EQ(f_de_cut("abcde", 3, 1), "");
    EXPECT_EQ(f_de_cut("abcde", -2, 2), "ab");
}

TEST(EditRuns, SlicingAndCutting) {
    const List two = f_de_items(velto(R"([ "abc", "def" ])"));
    // "abc" covers 0 to 3 and "def" 3 to 6, so the range 2 to 4 takes "c" and "d". The pieces stay
    // separate runs.
    EXPECT_EQ(show(node::seq(f_de_slice_runs(two, 2, 4))), show(velto(R"([ "c", "d" ])")));
    EXPECT_EQ(show(node::seq(f_de_slice_runs(two, 3, 3))), show(velto("[ ]")));
    const List linked = f_de_runs(velto(kLinked), path({t("content"), i(0)}), "content");
    // A zero-length run at a shared cut goes with what follows it, in every cut.
    auto [head, tail] = cutRunsAt(linked, 2);
    EXPECT_EQ(show(node::seq(head)), show(velto(R"([ "ab" ])")));
    EXPECT_EQ(show(node::seq(tail)), show(velto(R"([ { kind :link, to "x" }, "cd" ])")));
    // A cut at 0 leaves no empty text behind in the head; all three runs go to the tail.
    auto [h0, t0] = cutRunsAt(linked, 0);
    EXPECT_TRUE(h0.empty());
    EXPECT_EQ(t0.size(), 3u);
    auto [h1, t1] = cutRunsAt(linked, 3);
    EXPECT_EQ(show(node::seq(h1)), show(velto(R"([ "ab", { kind :link, to "x" }, "c" ])")));
    EXPECT_EQ(show(node::seq(t1)), show(velto(R"([ "d" ])")));
}

TEST(EditRuns, WritingRunText) {
    EXPECT_EQ(show(f_de_write_run_text(velto(R"(@r "old")"), "new")), show(velto(R"(@r "new")")));
    EXPECT_EQ(show(f_de_write_run_text(velto(R"(@r { kind :text, text "old" })"), "new")), show(velto(R"(@r "new")")));
    EXPECT_EQ(show(f_de_write_run_text(velto(R"({ kind :text, text "old", style -> @styles.s })"), "new")),
              show(velto(R"({ kind :text, text "new", style -> @styles.s })")));
    // Only a text run collapses: a run of another kind keeps its kind.
    EXPECT_EQ(show(f_de_write_run_text(velto(R"({ kind :link })"), "new")), show(velto(R"({ kind :link, text "new" })")));
    EXPECT_EQ(show(f_de_write_run_text(velto("1"), "new")), show(node::text("new")));
    EXPECT_TRUE(f_de_textual(velto(R"({ kind :text })")));
    // The kind has to be a symbol: the text "text" does not make a text run.
    EXPECT_FALSE(f_de_textual(velto(R"({ kind "text" })")));
    EXPECT_EQ(f_de_run_text(velto(R"({ kind :text, text 1 })")), "");
}

TEST(EditRuns, BlockWalkAndPathOrder) {
    const Value doc = velto(R"({ content [ { block :paragraph }, { block :list, children [
        { block :list-item, children [ { block :paragraph } ] }, { block :list-item, children [ ], instead [ { block :paragraph } ] } ] } ],
        notes { n1 { children [ { block :paragraph } ] } }, pages { p { header [ { block :paragraph } ], background [ 1 ] } } })");
    std::vector<std::string> walked;
    // Path and kind are joined into one text. The background item 1 is no block, yet it is walked,
    // and its kind is empty, which is why the last expected text ends in a space.
    for (const BlockEntry& e : f_de_all_blocks(doc)) walked.push_back(show(f_de_path_node(e.path)) + " " + e.kind);
    auto p = [](std::string s) { return s; };
    // A block comes before the blocks inside it, and "instead" is walked as well as "children".
    // Here header comes before background, while the path order below puts background before
    // footer and footer before header, so walking and sorting need not agree.
    const std::vector<std::string> expected = {
        p(R"(["seq",[["text","content"],["int","0"]]] paragraph)"),
        p(R"(["seq",[["text","content"],["int","1"]]] list)"),
        p(R"(["seq",[["text","content"],["int","1"],["text","children"],["int","0"]]] list-item)"),
        p(R"(["seq",[["text","content"],["int","1"],["text","children"],["int","0"],["text","children"],["int","0"]]] paragraph)"),
        p(R"(["seq",[["text","content"],["int","1"],["text","children"],["int","1"]]] list-item)"),
        p(R"(["seq",[["text","content"],["int","1"],["text","children"],["int","1"],["text","instead"],["int","0"]]] paragraph)"),
        p(R"(["seq",[["text","notes"],["text","n1"],["text","children"],["int","0"]]] paragraph)"),
        p(R"(["seq",[["text","pages"],["text","p"],["text","header"],["int","0"]]] paragraph)"),
        p(R"(["seq",[["text","pages"],["text","p"],["text","background"],["int","0"]]] )"),
    };
    EXPECT_EQ(walked, expected);
    // Path order.
    struct Case {
        Path x, y;
        int sign;
    };
    // Indices compare as numbers (2 before 10), a path comes before the paths that extend it, and
    // content, notes and pages follow in that order whatever comes after them.
    for (const Case& c : std::vector<Case>{
             {path({t("content"), i(2)}), path({t("content"), i(10)}), -1},
             {path({t("content"), i(0)}), path({t("content"), i(0), t("children"), i(0)}), -1},
             {path({t("content"), i(9)}), path({t("notes"), t("a"), t("children"), i(0)}), -1},
             {path({t("notes"), t("z")}), path({t("pages"), t("a")}), -1},
             {path({t("pages"), t("p"), t("background")}), path({t("pages"), t("p"), t("footer")}), -1},
             {path({t("pages"), t("p"), t("footer")}), path({t("pages"), t("p"), t("header")}), -1},
             {path({t("content"), i(1)}), path({t("content"), t("1")}), 1},
             {path({t("content"), t("1")}), path({t("content"), i(1)}), 1},
             {path({t("content"), i(1)}), path({t("content"), i(1)}), 0},
         }) {
        const int got = f_de_compare_paths(c.x, c.y);
        // Only the sign of the result is compared, so the comparison may return any negative or
        // positive number.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << show(f_de_path_node(c.x)) << " " << show(f_de_path_node(c.y));
    }
    EXPECT_FALSE(f_de_same_path(path({t("content"), i(0)}), path({t("content"), t("0")})));
    // The expected order is content/1, content/1/children/0, content/3: a block is followed by its
    // own descendants before its next sibling.
    const std::vector<Path> sorted = f_de_sort_paths({path({t("content"), i(3)}), path({t("content"), i(1)}),
                                                      path({t("content"), i(1), t("children"), i(0)})});
    EXPECT_EQ(show(f_de_path_node(sorted[0])), show(f_de_path_node(path({t("content"), i(1)}))));
    EXPECT_EQ(show(f_de_path_node(sorted[2])), show(f_de_path_node(path({t("content"), i(3)}))));
}

}  // namespace
}  // namespace programs::edit::testing
