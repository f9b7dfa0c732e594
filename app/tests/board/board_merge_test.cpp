/*
 * Checks mergeBoards on small boards built in each test, then boardsAgree. The first tests cover
 * what needs no merger: which card wins, how tombstones fare against changes, order, connectors,
 * board fields and what counts as a clash. The note tests run a NoteClash, whose two cards both
 * moved on from a common base, through a ScriptedMerger that plays back prepared answers and
 * records each request. From the result they read the card kept on the board, the conflict copies
 * and, through the recorder, how often and with what the merger was asked.
 */
#include "board/board_merge.hpp"

#include <deque>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::board;
using testing::card;
using testing::cards;
using testing::edge;

// Builds a tombstone map from card or connector id to the stamp of its removal, so a test can
// write it inline.
OrderedMap<std::int64_t> tombs(std::initializer_list<std::pair<const char*, std::int64_t>> list) {
    OrderedMap<std::int64_t> map;
    for (const auto& [id, stamp] : list) map.set(id, stamp);
    return map;
}

// The message is compared as well as the type, so an invalid_argument thrown for some other reason
// fails too. An exception of another type escapes the catch and fails the test through gtest.
TEST(MergeBoards, DifferentBoardsAreRefused) {
    try {
        mergeBoards(board("a"), board("b"));
        FAIL() << "merged different boards";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot merge different boards");
    }
}

// The greater stamp wins whatever the devices are; the device ids are compared when the stamps are
// equal. In the last row U+FF5E is the single unit FF5E and U+1F600 starts with the unit D83D, so
// the local side wins. A plain comparison of the UTF-8 bytes would turn this round, because EF is
// below F0.
TEST(MergeBoards, WinnerByStampThenByDeviceInUtf16Order) {
    struct Case {
        const char* name;
        std::int64_t localM;
        const char* localBy;
        std::int64_t remoteM;
        const char* remoteBy;
        bool localKept;
    };
    const Case cases[] = {
        {"greater local stamp", 5, "a", 4, "z", true},
        {"greater remote stamp", 4, "z", 5, "a", false},
        {"equal stamps, greater local device", 5, "b", 5, "a", true},
        {"equal stamps, greater remote device", 5, "a", 5, "b", false},
        {"equal stamps and devices: first argument", 5, "a", 5, "a", true},
        // U+FF5E is above U+1F600 by UTF-16 code units, below it by code points.
        {"equal stamps, UTF-16 order", 5, "\xEF\xBD\x9E", 5, "\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases) {
        const OskelCard mine = card("c", CardKind::task, c.localM, c.localBy);
        const OskelCard theirs = card("c", CardKind::task, c.remoteM, c.remoteBy);
        // No base is passed, so cards that differ give a winner and no conflict.
        const MergeResult result = mergeBoards(board("b", cards({mine})), board("b", cards({theirs})));
        EXPECT_TRUE(result.board->nodes.find("c")->sameAs(c.localKept ? mine : theirs)) << c.name;
        EXPECT_TRUE(result.conflicts.empty()) << c.name;
    }
}

// A card survives a tombstone only with a strictly greater stamp: 120 against 100 keeps the card
// and drops the tombstone, while 100 against 100 leaves it removed. It makes no difference which
// side holds the card and which the tombstone. Of two tombstones the greater stamp stays, 30 over
// 10.
TEST(MergeBoards, TombstonesAgainstChanges) {
    struct Case {
        const char* name;
        OrderedMap<OskelCard> localCards, remoteCards;
        OrderedMap<std::int64_t> localTomb, remoteTomb;
        bool kept;
        std::optional<std::int64_t> tomb;
    };
    const Case cases[] = {
        {"changed after the removal", {}, cards({card("c", CardKind::note, 120)}), tombs({{"c", 100}}), {}, true,
         std::nullopt},
        {"changed at the removal's stamp", {}, cards({card("c", CardKind::note, 100)}), tombs({{"c", 100}}), {}, false,
         100},
        {"removed later remotely", cards({card("c", CardKind::note, 50)}), {}, {}, tombs({{"c", 60}}), false, 60},
        {"only remote, newer local tombstone", {}, cards({card("c", CardKind::note, 50)}), tombs({{"c", 90}}), {},
         false, 90},
        {"larger of two tombstones", {}, {}, tombs({{"c", 10}}), tombs({{"c", 30}}), false, 30},
    };
    for (const Case& c : cases) {
        const OskelBoard local = board("b", c.localCards, {}, c.localTomb);
        const OskelBoard remote = board("b", c.remoteCards, {}, c.remoteTomb);
        const MergeResult result = mergeBoards(local, remote);
        EXPECT_EQ(result.board->nodes.contains("c"), c.kept) << c.name;
        const std::int64_t* stamp = result.board->tomb.find("c");
        EXPECT_EQ(stamp != nullptr, c.tomb.has_value()) << c.name;
        // EXPECT_EQ goes on after a failure, so both pointers to a stamp are checked before they
        // are read.
        if (stamp != nullptr && c.tomb) {
            EXPECT_EQ(*stamp, *c.tomb) << c.name;
        }
    }
}

// Card y is on both sides and keeps its local place; z and w, known to the remote side alone,
// follow in the remote order.
TEST(MergeBoards, CardsInLocalThenRemoteOrder) {
    const MergeResult result = mergeBoards(board("b", cards({card("x"), card("y")})),
                                           board("b", cards({card("z"), card("y"), card("w")})));
    std::vector<std::string> ids;
    for (const auto& [id, c] : result.board->nodes) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::string>{"x", "y", "z", "w"}));
}

// The remote side removed b at 9, after its change at 1, so b goes. Connector e has no tombstone
// of its own and is dropped because an end is gone. No tombstone is written for it, so its absence
// follows from b and is not recorded as a removal.
TEST(MergeBoards, ConnectorLosingAnEndDisappearsWithoutATombstone) {
    OrderedMap<OskelEdge> edges;
    edges.set("e", edge("e", "a", "b", 5));
    const OskelBoard local = board("b", cards({card("a", CardKind::note, 1), card("b", CardKind::note, 1)}), edges);
    const OskelBoard remote = board("b", cards({card("a", CardKind::note, 1)}), {}, tombs({{"b", 9}}));
    const MergeResult result = mergeBoards(local, remote);
    EXPECT_FALSE(result.board->nodes.contains("b"));
    EXPECT_FALSE(result.board->edges.contains("e"));
    EXPECT_FALSE(result.board->tomb.contains("e"));
    // A connector change newer than its tombstone outlives it.
    OrderedMap<OskelEdge> newer;
    // Both ends are card a, which both boards hold, so a lost end cannot decide here: only stamp
    // 20 against tombstone 10 does.
    newer.set("e", edge("e", "a", "a", 20));
    const MergeResult kept = mergeBoards(board("b", cards({card("a")}), newer), board("b", cards({card("a")}), {}, tombs({{"e", 10}})));
    EXPECT_TRUE(kept.board->edges.contains("e"));
    EXPECT_FALSE(kept.board->tomb.contains("e"));
}

// Each field group follows its own stamp, so one merged board mixes both sides: the title is
// remote (20 over 10) and the layout local (3 over 2). The device and the members are those of the
// local side, which has the later updatedAt (50 over 40). The version is 2 although that side has
// 1.
TEST(MergeBoards, BoardFieldsFromTheirWinningSides) {
    BoardData l;
    l.id = "b";
    l.v = 1;
    l.title = "local";
    l.titleM = 10;
    l.layout = BoardLayout::grid;
    l.layoutM = 3;
    l.by = "dev-a";
    l.updatedAt = 50;
    l.members = {{"l@x", "L", "owner"}};
    // Copying l keeps the id equal; boards with different ids would be refused.
    BoardData r = l;
    r.v = 2;
    r.title = "remote";
    r.titleM = 20;
    r.layout = BoardLayout::free;
    r.layoutM = 2;
    r.by = "dev-b";
    r.updatedAt = 40;
    r.members = {{"r@x", "R", "editor"}};
    const MergeResult result = mergeBoards(OskelBoard(l), OskelBoard(r));
    EXPECT_EQ(result.board->title, "remote");
    EXPECT_EQ(result.board->titleM, 20);
    EXPECT_EQ(result.board->layout, BoardLayout::grid);
    EXPECT_EQ(result.board->layoutM, 3);
    EXPECT_EQ(result.board->updatedAt, 50);
    EXPECT_EQ(result.board->by, "dev-a");
    ASSERT_EQ(result.board->members.size(), 1u);
    EXPECT_EQ(result.board->members[0].email, "l@x");
    EXPECT_EQ(result.board->v, 2);
}

// The base card has stamp 1 on device a, and a side counts as changed once it has moved on from
// that. Under otherDevices, stamps 5 and 6 from two devices clash even with the same content,
// while equal stamps clash only if the content differs. Under eitherDevice one device can clash
// with itself, but again only with unlike content.
TEST(MergeBoards, ClashNeedsABaseDifferentDevicesAndDifferentStampsOrContent) {
    const OskelCard before = card("c", CardKind::task, 1, "a");
    struct Case {
        const char* name;
        OskelCard mine, theirs;
        bool withBase;
        bool clash;
        ClashesBy clashes = ClashesBy::otherDevices;
    };
    const Case cases[] = {
        {"same device, unlike, from the very base", card("c", CardKind::task, 5, "a"),
         card("c", CardKind::task, 6, "a").copyWith({.title = "theirs"}), true, true, ClashesBy::eitherDevice},
        {"same device, alike but for the stamp, from the very base", card("c", CardKind::task, 5, "a"),
         card("c", CardKind::task, 6, "a"), true, false, ClashesBy::eitherDevice},
        {"both changed on two devices", card("c", CardKind::task, 5, "a"), card("c", CardKind::task, 6, "b"), true, true},
        {"no base", card("c", CardKind::task, 5, "a"), card("c", CardKind::task, 6, "b"), false, false},
        {"same device", card("c", CardKind::task, 5, "a"), card("c", CardKind::task, 6, "a"), true, false},
        {"equal stamps, alike", card("c", CardKind::task, 5, "a"), card("c", CardKind::task, 5, "b"), true, false},
        {"equal stamps, unlike", card("c", CardKind::task, 5, "a"),
         card("c", CardKind::task, 5, "b").copyWith({.title = "theirs"}), true, true},
        {"only remote changed", card("c", CardKind::task, 1, "a"), card("c", CardKind::task, 6, "b"), true, false},
    };
    for (const Case& c : cases) {
        const std::optional<OskelBoard> base =
            c.withBase ? std::optional<OskelBoard>(board("b", cards({before}))) : std::nullopt;
        const MergeResult result =
            mergeBoards(board("b", cards({c.mine})), board("b", cards({c.theirs})), base, nullptr, c.clashes);
        // An ASSERT, because conflicts[0] is read below.
        ASSERT_EQ(result.conflicts.size(), c.clash ? 1u : 0u) << c.name;
        // In each clashing row the remote card wins, by stamp 6 over 5 or, at equal stamps, by
        // device b over a. That is why the winner and the loser can be written down once for all
        // of them.
        if (c.clash) {
            // Not notes: the winner stays and the loser is the conflict.
            EXPECT_TRUE(result.board->nodes.find("c")->sameAs(c.theirs));
            EXPECT_TRUE(result.conflicts[0].sameAs(c.mine));
        }
    }
}

/// Answers merge and resolution calls from a script and records what it was asked.
class ScriptedMerger final : public RichDocumentMerger {
public:
    using Step = std::function<RichDocumentAnswer()>;

    // No scripted step looks at the lect, so any text will do.
    NodeTree proseLect() override { return programs::Value::text("lect"); }
    // The documents are ignored; sawBase holds the answer for the latest call only.
    RichDocumentAnswer mergeRichDocuments(const std::optional<NodeTree>& base, const NodeTree&, const NodeTree&,
                                          const NodeTree&) override {
        ++merges;
        sawBase = base.has_value();
        return next();
    }
    // Choices and plan are recorded together, so the same index in resolutions and plans means the
    // same call.
    RichDocumentAnswer resolveRichDocuments(const std::optional<NodeTree>&, const NodeTree&, const NodeTree&,
                                            const std::optional<NodeTree>& plan,
                                            const std::vector<RichDocumentChoice>& choices, const NodeTree&) override {
        resolutions.push_back(choices);
        plans.push_back(plan.has_value());
        return next();
    }

    // Must hold at least one step before the merger is used, because next() reads the front
    // without a check. A step is a function and not a ready answer, so it can also throw from
    // inside the merge call.
    std::deque<Step> script;
    int merges = 0;
    bool sawBase = false;
    std::vector<std::vector<RichDocumentChoice>> resolutions;
    std::vector<bool> plans;

private:
    // The last step is never removed and answers all further calls, so a script of one conflict
    // goes on forever. The step is copied first because pop_front destroys the element that front
    // refers to.
    RichDocumentAnswer next() {
        Step step = script.front();
        if (script.size() > 1) script.pop_front();
        return step();
    }
};

// A new generator with the same script for each call, so equal texts give equal bodies. The test
// for a merged body equal to the winner's builds that body twice and depends on this.
NoteBody body(const std::string& text) {
    testing::ScriptedRandom random({1});
    return NoteBody::fromText(text, std::nullopt, &random);
}

// The body is captured by value: the step runs later, when the temporary it was made from is gone.
ScriptedMerger::Step merged(const NoteBody& b) {
    return [b] { return std::make_shared<RichDocumentMerged>(b.bytes()); };
}

// Each call builds a new answer with the same conflict ids and a plan, so a resolution asked for
// after it has a plan to pass on.
ScriptedMerger::Step conflicted(std::vector<std::string> ids) {
    return [ids] {
        std::vector<RichDocumentConflict> list;
        for (const std::string& id : ids) list.push_back({id});
        return std::make_shared<RichDocumentConflicts>(list, programs::Value::text("plan"));
    };
}

// The id is always "n", the one the note tests look up on the merged board.
OskelCard note(std::int64_t m, const char* by, const char* title, const NoteBody& b) {
    return card("n", CardKind::note, m, by).copyWith({.title = std::string(title), .body = Change<NoteBody>(b)});
}

// Both sides changed since the base and on different devices, which makes this a clash by the
// rules tested above. All titles are equal, so only the bodies differ until a test replaces a card
// before calling run.
struct NoteClash {
    OskelCard before = note(1, "a", "T", body("base"));
    OskelCard mine = note(5, "a", "T", body("mine"));
    OskelCard theirs = note(7, "b", "T", body("theirs"));  // the remote card wins

    MergeResult run(RichDocumentMerger& merger) const {
        return mergeBoards(board("b", cards({mine})), board("b", cards({theirs})), board("b", cards({before})), &merger);
    }
};

// The winner has stamp 7, so the joined card gets 8 and is newer than both cards it came from.
TEST(MergeBoardsNotes, CleanMergeTakesTheMergedBodyOneStampAboveTheWinner) {
    NoteClash clash;
    ScriptedMerger merger;
    merger.script = {merged(body("joined"))};
    const MergeResult result = clash.run(merger);
    EXPECT_TRUE(result.conflicts.empty());
    const OskelCard& kept = *result.board->nodes.find("n");
    EXPECT_EQ(kept->m, 8);
    // Joined on the local side: its device's next version, not the winner's.
    EXPECT_EQ(kept->by, "a");
    EXPECT_EQ(kept.noteBody().paragraphs(), std::vector<std::string>{"joined"});
    EXPECT_EQ(merger.merges, 1);
    EXPECT_TRUE(merger.sawBase);
}

// With nothing new in the body there is no new version either: the card keeps stamp 7 and device
// b, and the local text gives no conflict.
TEST(MergeBoardsNotes, MergedBodyEqualToTheWinnersKeepsTheWinner) {
    NoteClash clash;
    ScriptedMerger merger;
    merger.script = {merged(body("theirs"))};
    const MergeResult result = clash.run(merger);
    EXPECT_TRUE(result.board->nodes.find("n")->sameAs(clash.theirs));
    EXPECT_TRUE(result.conflicts.empty());
}

// Merging bodies cannot settle two titles that both differ from the base title T. The winner's
// title stays on the board and the loser becomes the conflict with its own title, stamp 5 and
// device a, but with the joined body, so neither card lacks the other's text edits.
TEST(MergeBoardsNotes, BothTitlesChangedGiveTheLoserWithTheMergedBody) {
    NoteClash clash;
    clash.mine = note(5, "a", "Mine", body("mine"));
    clash.theirs = note(7, "b", "Theirs", body("theirs"));
    ScriptedMerger merger;
    merger.script = {merged(body("joined"))};
    const MergeResult result = clash.run(merger);
    ASSERT_EQ(result.conflicts.size(), 1u);
    const OskelCard& conflict = result.conflicts[0];
    EXPECT_EQ(conflict->title, "Mine");
    EXPECT_EQ(conflict->m, 5);
    EXPECT_EQ(conflict->by, "a");
    EXPECT_EQ(conflict.noteBody().paragraphs(), std::vector<std::string>{"joined"});
    EXPECT_EQ(result.board->nodes.find("n")->operator*().title, "Theirs");
}

// The body resolved with the choice ours goes to the card on the board, and the one resolved with
// theirs to the conflict copy. The script's four answers serve one merge call and three
// resolutions, one for ours and two for theirs. Were the sides resolved in the other order, the
// bodies would land on the wrong cards.
TEST(MergeBoardsNotes, ConflictsAreResolvedTowardsEachSideWithThePlan) {
    NoteClash clash;
    ScriptedMerger merger;
    // merge → conflicts; ours: resolve → merged; theirs: resolve → conflicts → resolve → merged.
    merger.script = {conflicted({"k1", "k2"}), merged(body("ours side")), conflicted({"k3"}), merged(body("theirs side"))};
    const MergeResult result = clash.run(merger);
    EXPECT_EQ(result.board->nodes.find("n")->noteBody().paragraphs(), std::vector<std::string>{"ours side"});
    ASSERT_EQ(result.conflicts.size(), 1u);
    EXPECT_EQ(result.conflicts[0].noteBody().paragraphs(), std::vector<std::string>{"theirs side"});
    ASSERT_EQ(merger.resolutions.size(), 3u);
    // Each conflict of an answer gets one choice, in the order of the answer.
    ASSERT_EQ(merger.resolutions[0].size(), 2u);
    EXPECT_EQ(merger.resolutions[0][0].conflict, "k1");
    EXPECT_EQ(merger.resolutions[0][1].conflict, "k2");
    EXPECT_EQ(merger.resolutions[0][0].take, RichDocumentTake::ours);
    EXPECT_EQ(merger.resolutions[1][0].take, RichDocumentTake::theirs);
    // The second round for theirs asks about k3, the conflict in the latest answer, and not about
    // k1 and k2 again.
    EXPECT_EQ(merger.resolutions[2][0].conflict, "k3");
    // A choice names a side and brings no content of its own.
    EXPECT_FALSE(merger.resolutions[2][0].value.has_value());
    EXPECT_EQ(merger.plans, (std::vector<bool>{true, true, true}));
}

// Whatever keeps the merger from giving a merged body, the outcome is the one for cards without a
// merger: the winner unchanged on the board and the loser unchanged as the conflict.
TEST(MergeBoardsNotes, FailedOrEndlessMergesKeepTheWinnerAndReportTheLoser) {
    struct Case {
        const char* name;
        ScriptedMerger::Step step;
    };
    // The return types are written out because a lambda that only throws would return void and
    // could not become a Step.
    const Case cases[] = {
        {"refused", [] () -> RichDocumentAnswer { throw RichDocumentMergeRefused(std::vector<RichDocumentRefusal>{{"check-failed", "no"}}); }},
        {"invalid argument", [] () -> RichDocumentAnswer { throw std::invalid_argument("bad"); }},
        {"never resolves", conflicted({"k"})},
        {"another answer kind", [] () -> RichDocumentAnswer { return std::make_shared<RichDocumentMerge>(); }},
    };
    for (const Case& c : cases) {
        NoteClash clash;
        ScriptedMerger merger;
        merger.script = {c.step};
        const MergeResult result = clash.run(merger);
        EXPECT_TRUE(result.board->nodes.find("n")->sameAs(clash.theirs)) << c.name;
        ASSERT_EQ(result.conflicts.size(), 1u) << c.name;
        EXPECT_TRUE(result.conflicts[0].sameAs(clash.mine)) << c.name;
    }
    NoteClash clash;
    ScriptedMerger endless;
    endless.script = {conflicted({"k"})};
    clash.run(endless);
    // The count covers both directions together, so once the rounds are spent for one side, the
    // other side is not tried.
    EXPECT_EQ(endless.resolutions.size(), static_cast<std::size_t>(kNoteMergeRounds));
}

// A runtime_error goes through mergeBoards to the caller and no board comes back, unlike
// invalid_argument, which only makes that note a conflict.
TEST(MergeBoardsNotes, OtherFailuresEndTheWholeMerge) {
    NoteClash clash;
    ScriptedMerger merger;
    merger.script = {[]() -> RichDocumentAnswer { throw std::runtime_error("program crashed"); }};
    EXPECT_THROW(clash.run(merger), std::runtime_error);
}

// The task still serves to show that both sides changed, but it has no note body to merge from, so
// the merger is called once and gets no base.
TEST(MergeBoardsNotes, BaseThatIsNoNoteMergesWithoutABase) {
    NoteClash clash;
    clash.before = card("n", CardKind::task, 1, "a");
    ScriptedMerger merger;
    merger.script = {merged(body("joined"))};
    clash.run(merger);
    EXPECT_EQ(merger.merges, 1);
    EXPECT_FALSE(merger.sawBase);
}

// Agreement is about what has changed, so the devices of cards, the board's device and updatedAt
// may differ. A stamp one higher on a card or tombstone, an extra card, another title or another
// layout stamp is enough to disagree.
TEST(BoardsAgree, ComparesStampsTitlesLayoutsAndTombstones) {
    const OskelBoard a = board("b", cards({card("c", CardKind::note, 3, "x")}), {}, tombs({{"d", 4}}));
    struct Case {
        const char* name;
        OskelBoard other;
        bool agree;
    };
    const Case cases[] = {
        {"same changes, other device and time",
         board("b", cards({card("c", CardKind::note, 3, "y")}), {}, tombs({{"d", 4}})).copyWith({.by = std::string("z"), .updatedAt = 99}),
         true},
        {"card stamp differs", board("b", cards({card("c", CardKind::note, 4)}), {}, tombs({{"d", 4}})), false},
        {"tombstone differs", board("b", cards({card("c", CardKind::note, 3)}), {}, tombs({{"d", 5}})), false},
        {"extra card", board("b", cards({card("c", CardKind::note, 3), card("e")}), {}, tombs({{"d", 4}})), false},
        {"title differs", a.copyWith({.title = std::string("new")}), false},
        {"layout stamp differs", a.copyWith({.layoutM = 1}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(boardsAgree(a, c.other), c.agree) << c.name;
}

}  // namespace
}  // namespace oskel
