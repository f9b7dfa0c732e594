#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QPointer>

#include "controller/controller_fixture.hpp"
#include "core/completion.hpp"
#include "storage/sync_fixture.hpp"

namespace oskel::testing {
namespace {

/// A device's engine as a window's store, that lets the first write of one board wait until
/// `hold` ends: the write then reaches the engine when `hold` says, after the window read the board.
class HeldStore final : public OskelStore {
public:
    explicit HeldStore(std::shared_ptr<SyncedOskelStore> engine) : _engine(std::move(engine)) {}

    std::string heldBoard;
    std::function<QCoro::Task<void>()> hold;
    /// The held board as its write stored it.
    std::optional<OskelBoard> written;

    QCoro::Task<std::string> home() override { return _engine->home(); }
    QCoro::Task<std::string> deviceId() override { return _engine->deviceId(); }
    QCoro::Task<std::vector<OskelBoard>> list() override { return _engine->list(); }
    QCoro::Task<std::vector<BoardSummary>> summaries() override { return _engine->summaries(); }
    QCoro::Task<OskelBoard> load(std::string id) override { return _engine->load(std::move(id)); }
    QCoro::Task<OskelBoard> save(OskelBoard board) override {
        const bool held = co_await _held(board->id);
        OskelBoard stored = co_await _engine->save(std::move(board));
        if (held) written = stored;
        co_return stored;
    }
    QCoro::Task<EditedSave> saveEdited(OskelBoard board, std::optional<OskelBoard> base) override {
        const bool held = co_await _held(board->id);
        EditedSave answer = co_await _engine->saveEdited(std::move(board), std::move(base));
        if (held) written = answer.board;
        co_return answer;
    }
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override {
        return _engine->create(std::move(title), std::move(parentId));
    }
    QCoro::Task<void> deleteBoard(std::string id) override { return _engine->deleteBoard(std::move(id)); }
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override {
        return _engine->reparent(std::move(id), std::move(parentId));
    }
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string boardId, std::string mime, std::string name) override {
        return _engine->putBlob(std::move(bytes), std::move(boardId), std::move(mime), std::move(name));
    }
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string assetId) override {
        return _engine->loadBlob(std::move(assetId));
    }
    QCoro::Task<std::string> copyBlobToBoard(std::string assetId) override {
        return _engine->copyBlobToBoard(std::move(assetId));
    }
    QCoro::Task<std::vector<BoardMember>> share(std::string boardId, std::vector<BoardMember> members) override {
        return _engine->share(std::move(boardId), std::move(members));
    }
    QCoro::Task<std::string> exportText() override { return _engine->exportText(); }
    QCoro::Task<std::vector<std::string>> importText(std::string text) override {
        return _engine->importText(std::move(text));
    }
    std::vector<CardConflict> takeConflicts() override { return _engine->takeConflicts(); }
    QCoro::Task<void> flush() override { return _engine->flush(); }

private:
    QCoro::Task<bool> _held(std::string id) {
        if (id != heldBoard || !hold) co_return false;
        const std::function<QCoro::Task<void>()> holding = std::exchange(hold, nullptr);
        co_await holding();
        co_return true;
    }

    std::shared_ptr<SyncedOskelStore> _engine;
};

/// Two devices and the server; device A shows its board in a window, wired to its sync engine as
/// the application wires it.
class OpenBoardSync : public SyncFixture {
protected:
    /// The window's controller; it must go before the test ends, since it holds the engine.
    /// The window reads and writes through `store` when given, else through the device's engine.
    std::unique_ptr<OskelController> window(SyncDevice& d, std::shared_ptr<OskelStore> store = nullptr) {
        ControllerEnvironment environment;
        environment.now = [this] { return nowMillis; };
        environment.timers = timers;
        environment.random = std::make_shared<CountingRandom>();
        environment.syncedStore = true;
        auto controller = std::make_unique<OskelController>(store ? store : d.sync, environment);
        QPointer<OskelController> guard = controller.get();
        d.sync->onRemoteChange = [guard]() -> QCoro::Task<void> {
            if (guard) return guard->storeChanged();
            return []() -> QCoro::Task<void> { co_return; }();
        };
        run(controller->initialize());
        return controller;
    }

    /// Starts the window's save once, when a pass reaches `point` at `board` (at any board for the closing
    /// write); `started` tells whether it did.
    void saveAt(SyncPoint at, std::string board, OskelController& shown, bool& started) {
        QPointer<OskelController> guard = &shown;
        atPoint = [at, board, guard, &started](SyncPoint point, const std::string& reached) {
            if (started || point != at || (point != SyncPoint::committing && reached != board)) return;
            started = true;
            [](QPointer<OskelController> w) -> QCoro::Task<void> {
                if (w) co_await w->flush();
            }(guard);
        };
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
};

// A writes in a note and has not saved yet when a sync brings B's edit of the same note into the
// stored board: A's save joins the two instead of writing its older copy over B's words.
TEST_F(OpenBoardSync, ASaveAfterASyncKeepsTheOtherDevicesWordsInTheOpenNote) {
    struct Case {
        const char* name;
        const char *fromA, *fromB;
        std::vector<std::string> onCard;
        std::vector<std::vector<std::string>> conflicts;  // the other version of each queued conflict
    };
    const Case cases[] = {
        {"different paragraphs", "one by A\n\ntwo\n\nthree", "one\n\ntwo\n\nthree by B",
         {"one by A", "two", "three by B"}, {}},
        {"the same paragraph", "one\n\ntwo by A\n\nthree", "one\n\ntwo by B\n\nthree",
         {"one", "two by A", "three"}, {{"one", "two by B", "three"}}},
    };
    const std::string id = "n_plan";
    for (const Case& c : cases) {
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::unique_ptr<OskelController> shown = window(a);
        // The pass the window's start asks for ends first: B's change reaches A after A's edit.
        sync(a);

        rewriteNote(b, hb, id, c.fromB);
        sync(b);
        CardData fromA = *shown->currentCard(id);
        fromA.body = NoteBody::fromText(c.fromA, shown->currentCard(id).noteBody());
        shown->updateCard(OskelCard(fromA));
        sync(a);
        ASSERT_FALSE(shown->saved()) << c.name;
        run(shown->flush());
        sync(a);
        sync(b);

        EXPECT_TRUE(shown->saved()) << c.name;
        EXPECT_EQ(shown->currentCard(id).noteBody().paragraphs(), c.onCard) << c.name;
        for (const auto& [d, h] : {std::pair{&a, ha}, std::pair{&b, hb}})
            EXPECT_EQ(load(*d, h)->nodes.find(id)->noteBody().paragraphs(), c.onCard) << c.name;
        std::vector<std::vector<std::string>> queued;
        for (const PendingConflict& conflict : shown->conflicts()) {
            EXPECT_EQ(conflict->kept->id, id) << c.name;
            queued.push_back(conflict->other.noteBody().paragraphs());
        }
        EXPECT_EQ(queued, c.conflicts) << c.name;
    }
}

// A and B write in the same paragraph of a note that A's window shows: the pass that brings the
// clash to A keeps the other wording as a copy on the open board, titled as a copy, and says so once.
TEST_F(OpenBoardSync, ACopyKeptByASyncIsTitledAsACopyAndSaidOnce) {
    const std::string id = "n_plan";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shown = window(a);
    // Each time the toast is said, counted and taken down, so that saying it again shows.
    const std::string said = conflictCopiesMessage(1);
    int times = 0;
    QObject::connect(shown.get(), &OskelController::changed, [&] {
        if (shown->message() != said) return;
        ++times;
        shown->withdrawMessage(said);
    });
    rewriteNote(a, two.homeA, id, "one\n\ntwo by A\n\nthree");
    rewriteNote(b, two.homeB, id, "one\n\ntwo by B\n\nthree");
    // Whichever pass meets the clash, later passes bring nothing new.
    for (SyncDevice* d : {&a, &b, &a, &b, &a}) sync(*d);
    std::vector<std::string> copies;
    for (const auto& [key, card] : (*shown->board())->nodes)
        if (key.find(kConflictCopyMark) != std::string::npos) copies.push_back(card->title);
    EXPECT_EQ(copies, std::vector<std::string>{"Plan (copy)"});
    EXPECT_EQ(times, 1);
}

// The window's save of the open board starts at each point of a pass that merges B's change of
// the note into the stored board: whatever the timing, the save joins that change instead of
// writing the board it started from over it. With twenty more changed boards the pass is longer
// and the save starts at one of them.
TEST_F(OpenBoardSync, ASaveStartedAnywhereInAPassKeepsTheOtherDevicesWords) {
    struct Case {
        const char* name;
        SyncPoint point;
        int moreBoards;
    };
    const Case cases[] = {
        {"after the merge", SyncPoint::merged, 0},
        {"after the settle", SyncPoint::settled, 0},
        {"before the closing write", SyncPoint::committing, 0},
        {"after another board's merge", SyncPoint::merged, 20},
        {"after another board's settle", SyncPoint::settled, 20},
        {"before the closing write of a long pass", SyncPoint::committing, 20},
    };
    const std::vector<std::string> joined{"one by A", "two", "three by B"};
    for (const Case& c : cases) {
        // One account for every case: each its own note.
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        std::vector<std::string> more;
        for (int i = 0; i < c.moreBoards; ++i) more.push_back(nested(a, ha, "Board " + std::to_string(i)));
        sync(a);
        const std::unique_ptr<OskelController> shown = window(a);
        // The pass the window's start asks for ends first: B's change reaches A in the pass below.
        sync(a);
        bool reachedEarly = false;
        atPoint = [&](SyncPoint, const std::string& board) { reachedEarly = reachedEarly || board == ha; };

        rewriteNote(b, hb, id, "one\n\ntwo\n\nthree by B");
        sync(b);
        // Changed on the device alone, so that no run starts before the one below.
        for (const std::string& board : more) {
            const OskelBoard was = load(a, board);
            OrderedMap<OskelCard> nodes = was->nodes;
            nodes.set("c_" + board, note(a, "c_" + board, "more"));
            run(a.local->save(was.copyWith({.by = a.deviceId, .updatedAt = ++nowMillis, .nodes = nodes})));
        }
        // A types in the first paragraph of the note as the window shows it.
        std::vector<std::string> typed = shown->currentCard(id).noteBody().paragraphs();
        typed[0] = "one by A";
        CardData fromA = *shown->currentCard(id);
        fromA.body = NoteBody::fromText(typed[0] + "\n\n" + typed[1] + "\n\n" + typed[2], shown->currentCard(id).noteBody());
        shown->updateCard(OskelCard(fromA));
        ASSERT_FALSE(reachedEarly) << c.name;
        const std::string at = more.empty() ? ha : more[more.size() / 2];
        bool started = false;
        saveAt(c.point, at, *shown, started);
        sync(a);
        atPoint = nullptr;
        ASSERT_TRUE(started) << c.name;
        run(shown->flush());
        sync(a);
        sync(b);
        sync(a);

        EXPECT_TRUE(shown->saved()) << c.name;
        EXPECT_EQ(shown->currentCard(id).noteBody().paragraphs(), joined) << c.name;
        for (const auto& [d, h] : {std::pair{&a, ha}, std::pair{&b, hb}})
            EXPECT_EQ(load(*d, h)->nodes.find(id)->noteBody().paragraphs(), joined) << c.name;
        EXPECT_TRUE(shown->conflicts().empty()) << c.name;
    }
}

// The owner shares "Trip" from device A; device B, which holds the board already, learns of the
// member within the turn in which its passes read boards listed unchanged (a board this small:
// `kMemberCheckPasses` passes), although the board's revision is the same, and its window shows it.
// An invitation B's share sheet makes from the list it showed before that pass adds to the
// server's members: the friend keeps the board, and every device ends with both.
TEST_F(OpenBoardSync, EveryDeviceLearnsOfMembersAndAShareAddsToTheServersList) {
    SyncDevice& a = device();
    SyncDevice& b = device();
    SyncDevice& f = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    connect(b);
    ASSERT_TRUE(has(b, serverTrip));
    sync(b);
    const std::unique_ptr<OskelController> shownB = window(b);
    run(shownB->openBoard(serverTrip));
    // What B's share sheet shows, opened before B hears of the share.
    std::vector<BoardMember> shownBefore = (*shownB->board())->members;
    ASSERT_TRUE(shownBefore.empty());

    run(a.sync->share(trip, {{kFriend, "Friend", "edit"}}));
    for (int pass = 0; pass < kMemberCheckPasses + 1 && load(b, serverTrip)->members.empty(); ++pass) sync(b);
    ASSERT_EQ(load(b, serverTrip)->members.size(), 1u);
    EXPECT_EQ(load(b, serverTrip)->members[0].email, kFriend);
    ASSERT_EQ((*shownB->board())->members.size(), 1u);

    std::vector<BoardMember> invited = shownBefore;
    invited.push_back({"third@example.com", "Third", "view"});
    const std::vector<BoardMember> answer = run(b.sync->shareEdited(serverTrip, invited, shownBefore));
    const std::vector<std::string> both{kFriend, "third@example.com"};
    const auto emails = [](const auto& members) {
        std::vector<std::string> out;
        for (const auto& m : members) out.push_back(m.email);
        return out;
    };
    EXPECT_EQ(emails(answer), both);
    EXPECT_EQ(emails(server->board(serverTrip)->members), both);
    // A hears of the invitation B made within its turn too.
    for (int pass = 0; pass < kMemberCheckPasses + 1 && emails(load(a, trip)->members) != both; ++pass) sync(a);
    sync(b);
    EXPECT_EQ(emails(load(a, trip)->members), both);
    EXPECT_EQ(emails(load(b, serverTrip)->members), both);
    EXPECT_EQ(emails((*shownB->board())->members), both);
    connect(f, kFriend);
    EXPECT_TRUE(has(f, serverTrip));
    EXPECT_EQ(*f.sync->roles().find(serverTrip), "edit");
}

// Members shared elsewhere wait their turn, but the board a person opens is read for them at once:
// opening it asks for a pass, which brings them to the window.
TEST_F(OpenBoardSync, OpeningABoardReadsItsMembersAtTheNextPass) {
    memberCheckPasses = 1000;
    SyncDevice& a = device();
    SyncDevice& b = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    sync(a);
    const std::string serverTrip = *a.sync->links().find(trip);
    connect(b);
    sync(b);
    const std::unique_ptr<OskelController> shownB = window(b);
    run(a.sync->share(trip, {{kFriend, "Friend", "edit"}}));
    sync(b);
    ASSERT_TRUE(load(b, serverTrip)->members.empty()) << "read in its turn only";
    run(shownB->openBoard(serverTrip));
    run(b.sync->synchronize());
    ASSERT_EQ(load(b, serverTrip)->members.size(), 1u);
    ASSERT_EQ((*shownB->board())->members.size(), 1u);
    EXPECT_EQ((*shownB->board())->members[0].email, kFriend);
}

// A's window drags the note on Home onto the card of a nested board while B types in it, in
// either order and with either device syncing first: one card remains, on the nested board where
// A put it, with B's words, and Home's card for the nested board counts it.
TEST_F(OpenBoardSync, ANoteMovedWhileAnotherDeviceEditsItEndsInOnePlaceWithEveryWord) {
    struct Case {
        const char* name;
        bool editFirst, aSyncsFirst;
    };
    const Case cases[] = {
        {"edit then move, A syncs first", true, true},
        {"edit then move, B syncs first", true, false},
        {"move then edit, A syncs first", false, true},
        {"move then edit, B syncs first", false, false},
    };
    const std::vector<std::string> words{"one", "two", "three by B"};
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::string inner = nested(a, ha, std::string("Inner ") + c.name);
        sync(a);
        sync(b);
        const std::string innerOnB = *a.sync->links().find(inner);
        const std::unique_ptr<OskelController> shown = window(a);
        const auto edit = [&] {
            nowMillis += 1000;
            rewriteNote(b, hb, id, "one\n\ntwo\n\nthree by B");
        };
        const auto move = [&] {
            nowMillis += 1000;
            run(shown->moveCardIntoBoard(id, "n_" + inner));
        };
        if (c.editFirst) {
            edit();
            move();
        } else {
            move();
            edit();
        }
        for (SyncDevice* d : c.aSyncsFirst ? std::vector{&a, &b, &a, &b, &a} : std::vector{&b, &a, &b, &a, &b}) sync(*d);

        for (const auto& [d, h, in] : {std::tuple{&a, ha, inner}, std::tuple{&b, hb, innerOnB}}) {
            std::size_t held = 0;
            for (const OskelBoard& board : run(d->local->list())) held += board->nodes.contains(id);
            EXPECT_EQ(held, 1u) << c.name;
            EXPECT_FALSE(load(*d, h)->nodes.contains(id)) << c.name;
            const OskelCard* moved = load(*d, in)->nodes.find(id);
            ASSERT_NE(moved, nullptr) << c.name;
            EXPECT_EQ(moved->noteBody().paragraphs(), words) << c.name;
            EXPECT_EQ((*moved)->x, 60) << c.name;
        }
        EXPECT_FALSE(shown->board().value()->nodes.contains(id)) << c.name;
        EXPECT_EQ(shown->currentCard("n_" + inner)->count, 1) << c.name;
    }
}

// B types in a note on Home while A's window drags it onto a nested board; the move reaches B
// mid-sentence, with B's words saved or not, or while B's save is under way. The note stays under
// B's caret until the editing session ends; every word typed goes to the nested board, the note
// leaves Home on both devices, and B's window says once where it went.
TEST_F(OpenBoardSync, ANoteMovedAwayWhileTypedInKeepsEveryWordAndSaysWhereItWent) {
    enum class When { saved, typing, saving };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"the words saved when the move arrives", When::saved},
        {"typing when the move arrives", When::typing},
        {"a save under way when the move arrives", When::saving},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::string inner = nested(a, ha, "Inner");
        sync(a);
        sync(b);
        const std::string innerOnB = *a.sync->links().find(inner);
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        sync(a);
        sync(b);
        std::vector<std::string> said;
        QObject::connect(shownB.get(), &OskelController::changed, [&] {
            if (shownB->message() && (said.empty() || said.back() != *shownB->message())) said.push_back(*shownB->message());
        });
        // B's keystrokes, as the screen writes them: to the card as the open board holds it.
        std::string typed = "three";
        const auto type = [&](const std::string& word) {
            nowMillis += 600;
            typed += " " + word;
            ASSERT_TRUE((*shownB->board())->nodes.contains(id)) << c.name << ": the editor lost its card";
            CardData data = *shownB->currentCard(id);
            data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard(id).noteBody());
            shownB->updateCard(OskelCard(data), false);
        };
        run(shownB->setEditedCard(id));
        type("w1");
        run(shownB->flush());
        sync(b);
        nowMillis += 1000;
        run(shownA->moveCardIntoBoard(id, "n_" + inner));
        sync(a);
        type("w2");
        bool started = false;
        if (c.when == When::saved) run(shownB->flush());
        if (c.when == When::saving) saveAt(SyncPoint::settled, hb, *shownB, started);
        sync(b);
        atPoint = nullptr;
        if (c.when == When::saving) {
            ASSERT_TRUE(started) << c.name;
        }
        type("w3");
        run(shownB->flush());
        sync(b);
        type("w4");
        EXPECT_TRUE(said.empty()) << c.name << ": said before the session ended";
        run(shownB->setEditedCard(std::nullopt));
        for (SyncDevice* d : {&b, &a, &b, &a}) sync(*d);

        const std::vector<std::string> words{"one", "two", "three w1 w2 w3 w4"};
        for (const auto& [d, h, in] : {std::tuple{&a, ha, inner}, std::tuple{&b, hb, innerOnB}}) {
            std::size_t held = 0;
            for (const OskelBoard& board : run(d->local->list())) held += board->nodes.contains(id);
            EXPECT_EQ(held, 1u) << c.name;
            EXPECT_FALSE(load(*d, h)->nodes.contains(id)) << c.name;
            const OskelCard* moved = load(*d, in)->nodes.find(id);
            ASSERT_NE(moved, nullptr) << c.name;
            EXPECT_EQ(moved->noteBody().paragraphs(), words) << c.name;
        }
        EXPECT_EQ(serverBoard(innerOnB)->nodes.find(id)->noteBody().paragraphs(), words) << c.name;
        EXPECT_FALSE(serverBoard(*b.sync->links().find(hb))->nodes.contains(id)) << c.name;
        EXPECT_FALSE((*shownB->board())->nodes.contains(id)) << c.name;
        EXPECT_EQ(said, std::vector<std::string>{cardMovedMessage("Inner")}) << c.name;
    }
}

// A deletes a note that B types in. With no board to follow it to, B's words are kept on B's board with
// each save, so that neither a crash nor quitting (which saves) loses them: the folder opened again holds
// every word saved.
TEST_F(OpenBoardSync, ANoteDeletedElsewhereWhileTypedInKeepsItsWordsWhereARestartFindsThem) {
    const std::string id = "n_gone";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::string& hb = two.homeB;
    const std::unique_ptr<OskelController> shownA = window(a);
    std::unique_ptr<OskelController> shownB = window(b);
    sync(a);
    sync(b);
    std::string typed = "three";
    const auto type = [&](const std::string& word) {
        nowMillis += 600;
        typed += " " + word;
        ASSERT_TRUE((*shownB->board())->nodes.contains(id)) << "the editor lost its card";
        CardData data = *shownB->currentCard(id);
        data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard(id).noteBody());
        shownB->updateCard(OskelCard(data), false);
    };
    const auto words = [&] { return std::vector<std::string>{"one", "two", typed}; };
    run(shownB->setEditedCard(id));
    type("w1");
    run(shownB->flush());
    sync(b);
    nowMillis += 1000;
    shownA->select(id);
    shownA->deleteSelection();
    run(shownA->flush());
    sync(a);
    sync(b);
    ASSERT_TRUE(shownB->editedCardHeld());
    for (const char* word : {"w2", "w3"}) {
        type(word);
        run(shownB->flush());
        EXPECT_TRUE(shownB->saved()) << word;
        const OskelCard* kept = load(b, hb)->nodes.find(id);
        ASSERT_NE(kept, nullptr) << word << ": the words are only in the window";
        EXPECT_EQ(kept->noteBody().paragraphs(), words()) << word;
        sync(b);
        EXPECT_TRUE(shownB->editedCardHeld()) << word;
    }
    // Stopped without the session's end (the window goes, unsaved as a crash leaves it): the folder
    // opened again holds every word.
    shownB.reset();
    open(b);
    const OskelCard* kept = load(b, hb)->nodes.find(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->noteBody().paragraphs(), words());
}

// A renames a board that B's window shows, or one above it on B's trail: B's trail takes the new
// name with the pass that brings it.
TEST_F(OpenBoardSync, ARenameOnAnotherDeviceReachesTheTrail) {
    struct Case {
        const char* name;
        int renamed;  // which crumb of B's trail Home, Trip, Day
    };
    const Case cases[] = {{"the open board", 2}, {"its parent", 1}};
    for (const Case& c : cases) {
        SyncDevice& a = device();
        SyncDevice& b = device();
        const std::string email = std::string("rename-") + std::to_string(c.renamed) + "@example.com";
        server->addAccount(email, "pw", "Rename");
        connect(a, email);
        connect(b, email);
        const std::string trip = nested(a, home(a), "Trip");
        const std::string day = nested(a, trip, "Day");
        sync(a);
        sync(b);
        const std::unique_ptr<OskelController> shownB = window(b);
        run(shownB->openBoard(*a.sync->links().find(trip)));
        run(shownB->openBoard(*a.sync->links().find(day)));
        ASSERT_EQ(shownB->crumbs().size(), 3u) << c.name;
        const std::string renamed = c.renamed == 2 ? day : trip;
        const OskelBoard was = load(a, renamed);
        run(a.sync->save(was.copyWith({.title = std::string("Renamed"), .titleM = ++nowMillis, .by = a.deviceId})));
        sync(a);
        sync(b);
        std::vector<std::string> titles;
        for (const BoardCrumb& crumb : shownB->crumbs()) titles.push_back(crumb.title);
        std::vector<std::string> expected{"Home", "Trip", "Day"};
        expected[static_cast<std::size_t>(c.renamed)] = "Renamed";
        EXPECT_EQ(titles, expected) << c.name;
    }
}

// A's window shows a nested board and deletes it from the board explorer: the window goes to the
// board above it first, and nothing leads back to the deleted board.
TEST_F(OpenBoardSync, DeletingTheOpenBoardShowsItsParent) {
    SyncDevice& a = device();
    connect(a);
    const std::string trip = nested(a, home(a), "Trip");
    const std::string day = nested(a, trip, "Day");
    const std::string night = nested(a, trip, "Night");
    sync(a);
    struct Case {
        const char* name;
        std::vector<std::string> opened;  // from Home, in turn
        std::string deleted;
        std::vector<std::string> trail;  // after the delete
    };
    const Case cases[] = {
        {"from its parent's trail", {trip, day}, day, {"Home", "Trip"}},
        {"opened from the explorer", {night}, night, {"Home", "Trip"}},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<OskelController> shown = window(a);
        for (const std::string& id : c.opened) {
            if (c.opened.size() == 1) run(shown->openBoardAt(id));
            else run(shown->openBoard(id));
        }
        run(shown->deleteBoard(c.deleted));
        EXPECT_FALSE(has(a, c.deleted)) << c.name;
        ASSERT_TRUE(shown->board()) << c.name;
        EXPECT_EQ((*shown->board())->id, trip) << c.name;
        std::vector<std::string> titles;
        for (const BoardCrumb& crumb : shown->crumbs()) titles.push_back(crumb.title);
        EXPECT_EQ(titles, c.trail) << c.name;
        for (const BackRecord& record : shown->backStack()) {
            EXPECT_NE(record.id, c.deleted) << c.name;
            for (const BoardCrumb& crumb : record.trail) EXPECT_NE(crumb.id, c.deleted) << c.name;
        }
        // A later save of the window writes the board it shows, not the deleted one.
        shown->addCard(CardKind::note, 10, 10);
        run(shown->flush());
        EXPECT_FALSE(has(a, c.deleted)) << c.name;
    }
}

// A deletes a board that B's window shows while B types in its note, with B's words saved or not
// when the delete reaches B: B is told at once, the board stays with every word B typed, before and
// after, and comes back with a card that leads to it on both devices; A is told that it came back.
TEST_F(OpenBoardSync, ABoardDeletedWhileAnotherDeviceTypesInItComesBackReachableAndBothAreTold) {
    struct Case {
        const char* name;
        bool savedWhenDeleted;
        bool deletedFromWindow;  // A deletes it from the board explorer of a window showing Home
    };
    const Case cases[] = {
        {"B's words saved when the delete arrives", true, false},
        {"B typing when the delete arrives", false, false},
        {"deleted from A's window, B's words saved", true, true},
        {"deleted from A's window, B typing", false, true},
    };
    int account = 0;
    for (const Case& c : cases) {
        const std::string email = "deleted" + std::to_string(++account) + "@example.com";
        server->addAccount(email, "pw", "Deleted");
        SyncDevice& a = device();
        SyncDevice& b = device();
        connect(a, email);
        connect(b, email);
        const std::string trip = nested(a, home(a), "Trip");
        CardData written = *note(a, "n_trip", "Plan");
        written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        put(a, trip, OskelCard(written));
        sync(a);
        sync(b);
        const std::string tripOnB = *a.sync->links().find(trip);
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        run(shownB->openBoard(tripOnB));
        const auto saidBy = [](OskelController& w) {
            auto said = std::make_shared<std::vector<std::string>>();
            QObject::connect(&w, &OskelController::changed, [&w, said] {
                if (w.message() && (said->empty() || said->back() != *w.message())) said->push_back(*w.message());
            });
            return said;
        };
        const auto saidA = saidBy(*shownA);
        const auto saidB = saidBy(*shownB);
        std::string typed = "three";
        const auto type = [&](const std::string& word) {
            nowMillis += 600;
            typed += " " + word;
            ASSERT_TRUE(shownB->board() && (*shownB->board())->nodes.contains("n_trip")) << c.name;
            CardData data = *shownB->currentCard("n_trip");
            data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard("n_trip").noteBody());
            shownB->updateCard(OskelCard(data), false);
        };
        type("w1");
        run(shownB->flush());
        sync(b);
        nowMillis += 1000;
        if (c.deletedFromWindow) run(shownA->deleteBoard(trip));
        else run(a.sync->deleteBoard(trip));
        sync(a);
        type("w2");
        if (c.savedWhenDeleted) run(shownB->flush());
        sync(b);
        EXPECT_EQ(*saidB, std::vector<std::string>{kBoardKeptAfterDelete}) << c.name;
        type("w3");
        run(shownB->flush());
        for (SyncDevice* d : {&b, &a, &b, &a}) sync(*d);

        ASSERT_TRUE(shownB->board()) << c.name;
        EXPECT_EQ((*shownB->board())->id, tripOnB) << c.name;
        const std::vector<std::string> words{"one", "two", "three w1 w2 w3"};
        for (SyncDevice* d : {&a, &b}) {
            // One board holds the note with every word, and Home leads to it.
            std::vector<std::string> holders;
            for (const OskelBoard& board : run(d->local->list()))
                if (const OskelCard* kept = board->nodes.find("n_trip")) {
                    EXPECT_EQ(kept->noteBody().paragraphs(), words) << c.name;
                    holders.push_back(board->id);
                }
            ASSERT_EQ(holders.size(), 1u) << c.name;
            std::vector<std::string> reached;
            for (const BoardSummary& summary : run(d->local->summaries())) reached.push_back(summary.id);
            EXPECT_NE(std::find(reached.begin(), reached.end(), holders[0]), reached.end()) << c.name;
            EXPECT_EQ(load(*d, holders[0])->title, "Trip") << c.name;
            // The card on Home opens it.
            std::vector<std::string> ledTo;
            for (const auto& [key, card] : load(*d, home(*d))->nodes)
                if (card->kind == CardKind::board && card->boardId) ledTo.push_back(*card->boardId);
            EXPECT_EQ(ledTo, std::vector<std::string>{holders[0]}) << c.name;
        }
        EXPECT_EQ(*saidA, std::vector<std::string>{boardCameBackMessage("Trip")}) << c.name;
    }
}

// A's window writes a board it read from the store but does not show (a board made under it, a
// board moved into or out of it, a card moved into it, a board nested in it turned into a frame),
// and a pass merges B's words and card on that board between the read and the write, which starts
// at each point of the pass: the write is joined with B's change instead of going over it.
TEST_F(OpenBoardSync, AWriteOfABoardNotShownKeepsWordsAPassMergedSinceItWasRead) {
    enum class Write { madeUnder, movedInto, movedOutOf, cardMovedInto, framedInto };
    const std::pair<Write, const char*> writes[] = {
        {Write::madeUnder, "a board made under it"},
        {Write::movedInto, "a board moved into it"},
        {Write::movedOutOf, "a board moved out of it"},
        {Write::cardMovedInto, "a card moved into it"},
        {Write::framedInto, "a board nested in it turned into a frame"},
    };
    const std::pair<SyncPoint, const char*> points[] = {
        {SyncPoint::merged, "after the merge"},
        {SyncPoint::settled, "after the settle"},
        {SyncPoint::committing, "before the closing write"},
    };
    const std::vector<std::string> words{"one", "two", "three by B"};
    int account = 0;
    for (const auto& writeCase : writes) {
        for (const auto& pointCase : points) {
            const Write write = writeCase.first;
            const SyncPoint point = pointCase.first;
            const std::string name = std::string(writeCase.second) + ", " + pointCase.second;
            // An account of its own: each case's passes hold its boards alone.
            const std::string email = "case" + std::to_string(++account) + "@example.com";
            server->addAccount(email, "pw", "Case");
            SyncDevice& a = device();
            SyncDevice& b = device();
            connect(a, email);
            connect(b, email);
            const std::string ha = home(a);
            const std::string target = nested(a, ha, "Target");
            const std::string shelf = nested(a, ha, "Shelf");
            const std::string movedBoard = nested(a, shelf, "Moved");
            const std::string folded = nested(a, target, "Folded");
            for (const auto& [board, id] : {std::pair{target, "n_target"}, std::pair{shelf, "n_shelf"}}) {
                CardData written = *note(a, id, "Plan");
                written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
                put(a, board, OskelCard(written));
            }
            put(a, ha, note(a, "n_dragged", "Dragged"));
            sync(a);
            sync(b);
            const bool outOf = write == Write::movedOutOf;
            const std::string changed = outOf ? shelf : target;
            const std::string noteId = outOf ? "n_shelf" : "n_target";
            const std::string changedOnB = *a.sync->links().find(changed);

            const auto held = std::make_shared<HeldStore>(a.sync);
            const std::unique_ptr<OskelController> shown = window(a, held);
            auto released = std::make_shared<Completion>();
            bool armed = false, mergedSeen = false, reached = false;
            atPoint = [&](SyncPoint at, const std::string& board) {
                if (!armed || released->done()) return;
                if (at == SyncPoint::merged && board == changed) mergedSeen = true;
                if (at != point || !mergedSeen || (at != SyncPoint::committing && board != changed)) return;
                reached = true;
                released->finish();
            };
            held->heldBoard = changed;
            held->hold = [&]() -> QCoro::Task<void> {
                // The passes that the write's own steps started end first; B's words reach the
                // server only now, after the window read the board.
                auto idling = a.sync->synchronize();
                co_await std::move(idling);
                auto loading = b.local->load(changedOnB);
                const OskelBoard was = co_await std::move(loading);
                CardData data = *note(b, noteId, "Plan");
                data.body = NoteBody::fromText("one\n\ntwo\n\nthree by B", was->nodes.find(noteId)->noteBody());
                OrderedMap<OskelCard> nodes = was->nodes;
                nodes.set(noteId, OskelCard(std::move(data)));
                nodes.set("n_from_b", note(b, "n_from_b", "From B"));
                // The card of the board that A's window moves away from here, recoloured.
                if (const OskelCard* moving = was->nodes.find("n_" + movedBoard)) {
                    CardChanges recoloured;
                    recoloured.color = "cyan";
                    recoloured.m = ++nowMillis;
                    recoloured.by = b.deviceId;
                    nodes.set((*moving)->id, moving->copyWith(recoloured));
                }
                BoardChanges changes;
                changes.by = b.deviceId;
                changes.updatedAt = ++nowMillis;
                changes.nodes = std::move(nodes);
                const OskelBoard rewritten = was.copyWith(changes);
                auto saving = b.sync->save(rewritten);
                co_await std::move(saving);
                auto syncing = b.sync->synchronize();
                co_await std::move(syncing);
                armed = true;
                a.sync->kick();
                // A pass that never reaches the point lets the write go when it ends.
                [](std::shared_ptr<SyncedOskelStore> engine, std::shared_ptr<Completion> done) -> QCoro::Task<void> {
                    auto syncing = engine->synchronize();
                    co_await std::move(syncing);
                    if (!done->done()) done->finish();
                }(a.sync, released);
                co_await wait(released);
            };

            std::string made;
            switch (write) {
            case Write::madeUnder:
                made = run(shown->createBoardUnder(target, "Made"))->id;
                break;
            case Write::movedInto:
            case Write::movedOutOf:
                run(shown->moveBoard(movedBoard, target));
                break;
            case Write::cardMovedInto:
                run(shown->moveCardIntoBoard("n_dragged", "n_" + target));
                break;
            case Write::framedInto:
                run(shown->openBoard(folded));
                ASSERT_TRUE(run(shown->convertBoardToContainer(800)).has_value()) << name;
                break;
            }
            atPoint = nullptr;
            ASSERT_FALSE(held->hold) << name;
            ASSERT_TRUE(reached) << name;
            // The write itself kept what the pass had merged.
            ASSERT_TRUE(held->written) << name;
            EXPECT_EQ((*held->written)->nodes.find(noteId)->noteBody().paragraphs(), words) << name;
            EXPECT_TRUE((*held->written)->nodes.contains("n_from_b")) << name;
            run(shown->flush());
            sync(a);
            sync(b);
            sync(a);

            // What the write put on the board it wrote, and what left the board it came from.
            const char* arrived = write == Write::madeUnder       ? "Made"
                                  : write == Write::cardMovedInto ? "Dragged"
                                  : write == Write::framedInto    ? "Folded"
                                                                  : "Moved";
            const auto titled = [&](const OskelBoard& board) {
                std::size_t n = 0;
                for (const auto& [id, c] : board->nodes) n += c->title == arrived;
                return n;
            };
            for (SyncDevice* d : {&a, &b}) {
                const auto onDevice = [&](const std::string& id) {
                    if (d == &a) return id;
                    return id == ha ? home(b) : *a.sync->links().find(id);
                };
                const OskelBoard onChanged = load(*d, onDevice(changed));
                const OskelCard* kept = onChanged->nodes.find(noteId);
                ASSERT_NE(kept, nullptr) << name;
                EXPECT_EQ(kept->noteBody().paragraphs(), words) << name;
                EXPECT_TRUE(onChanged->nodes.contains("n_from_b")) << name;
                EXPECT_EQ(titled(load(*d, onDevice(target))), 1u) << name;
                if (write == Write::movedInto || write == Write::movedOutOf) {
                    EXPECT_EQ(titled(load(*d, onDevice(shelf))), 0u) << name;
                    const OskelCard* moved = load(*d, onDevice(target))->nodes.find("n_" + movedBoard);
                    ASSERT_NE(moved, nullptr) << name;
                    if (outOf) {
                        EXPECT_EQ((*moved)->color, "cyan") << name;
                    }
                }
                if (write == Write::cardMovedInto) {
                    EXPECT_EQ(titled(load(*d, onDevice(ha))), 0u) << name;
                }
                if (write == Write::framedInto) {
                    const OskelCard* frame = load(*d, onDevice(target))->nodes.find("n_" + folded);
                    ASSERT_NE(frame, nullptr) << name;
                    EXPECT_EQ((*frame)->kind, CardKind::frame) << name;
                }
            }
            if (!made.empty()) {
                bool linked = false;
                for (const auto& [id, c] : load(a, target)->nodes) linked = linked || c->boardId == made;
                EXPECT_TRUE(linked) << name;
            }
        }
    }
}

// A and B type into the same paragraph of a note both windows show; A's save starts at each point of
// the pass that brings B's words. Two devices may stamp alike: each a step past the stamp both saw last.
// Whatever the timing, both wordings stay (on the card, on a copy, or as a conflict waiting in A's
// window) and both devices end with the same cards.
TEST_F(OpenBoardSync, OneParagraphTypedOnTwoDevicesAtOnceKeepsBothWordingsAtAnyPointOfAPass) {
    struct Case {
        const char* name;
        SyncPoint point;
        int later;  // how many milliseconds after B's words A's come, past the last stamp both saw
    };
    const Case cases[] = {
        {"after the merge, stamped alike", SyncPoint::merged, 1},
        {"after the settle, stamped alike", SyncPoint::settled, 1},
        {"before the closing write, stamped alike", SyncPoint::committing, 1},
        {"after the merge", SyncPoint::merged, 5},
        {"after the settle", SyncPoint::settled, 5},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        sync(a);
        sync(b);
        const auto type = [&](OskelController& w, const char* first) {
            CardData d = *w.currentCard(id);
            d.body = NoteBody::fromText(std::string(first) + "\n\ntwo\n\nthree", w.currentCard(id).noteBody());
            w.updateCard(OskelCard(d));
        };
        type(*shownB, "one by B");
        run(shownB->flush());
        sync(b);
        nowMillis += c.later;
        type(*shownA, "one by A");
        bool started = false;
        saveAt(c.point, ha, *shownA, started);
        sync(a);
        atPoint = nullptr;
        ASSERT_TRUE(started) << c.name;
        run(shownA->flush());
        for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
        const auto wordings = [&](const OskelBoard& board) {
            std::multiset<std::string> firsts;
            for (const auto& [key, card] : board->nodes)
                if (key.rfind(id, 0) == 0) firsts.insert(card.noteBody().paragraphs()[0]);
            return firsts;
        };
        const std::multiset<std::string> onA = wordings(load(a, ha));
        EXPECT_EQ(wordings(load(b, hb)), onA) << c.name;
        std::set<std::string> kept(onA.begin(), onA.end());
        for (const PendingConflict& conflict : shownA->conflicts()) kept.insert(conflict->other.noteBody().paragraphs()[0]);
        EXPECT_EQ(kept, (std::set<std::string>{"one by A", "one by B"})) << c.name;
    }
}

// Both windows edit the same paragraph of one note at once, saving and syncing as they type, the way
// two people do: one clash episode leaves one copy, and the original and the copy hold the two
// wordings, the same on both devices.
TEST_F(OpenBoardSync, TwoWindowsTypingInOneParagraphLeaveOneCopyAnEpisode) {
    const std::string id = "n_clash";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shownA = window(a);
    const std::unique_ptr<OskelController> shownB = window(b);
    sync(a);
    sync(b);
    std::string wordsA = "one", wordsB = "one";
    const auto type = [&](OskelController& w, std::string& words, const std::string& word) {
        nowMillis += 300;
        words += " " + word;
        CardData d = *w.currentCard(id);
        d.body = NoteBody::fromText(words + "\n\ntwo\n\nthree", w.currentCard(id).noteBody());
        w.updateCard(OskelCard(d), false);
    };
    run(shownA->setEditedCard(id));
    run(shownB->setEditedCard(id));
    for (int i = 0; i < 3; ++i) {
        type(*shownA, wordsA, "a" + std::to_string(i));
        run(shownA->flush());
        sync(a);
        type(*shownB, wordsB, "b" + std::to_string(i));
        run(shownB->flush());
        sync(b);
    }
    run(shownA->setEditedCard(std::nullopt));
    run(shownB->setEditedCard(std::nullopt));
    for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
    for (const auto& [d, h] : {std::pair{&a, two.homeA}, std::pair{&b, two.homeB}}) {
        std::multiset<std::string> firsts;
        for (const auto& [key, card] : load(*d, h)->nodes) firsts.insert(card.noteBody().paragraphs()[0]);
        EXPECT_EQ(firsts, (std::multiset<std::string>{wordsA, wordsB})) << (d == &a ? "A" : "B");
    }
}

}  // namespace
}  // namespace oskel::testing
