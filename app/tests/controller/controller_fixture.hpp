/*
 * Runs the controller against doubles for its store, timers and random source, so that a test
 * decides when time passes, what the store answers and which call fails. The fixture owns the
 * doubles and builds the controller on first use. A test prepares the store, starts the
 * controller, edits through it and then checks the open board, the store's records or the
 * notification count. The store's main calls begin with a shared step that logs them, runs the
 * test's hook and raises planned failures. The free functions at the end build cards and boards
 * for seeding.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hollet_store/errors/errors.hpp>

#include "controller/oskel_controller.hpp"
#include "model/errors.hpp"
#include "support/builders.hpp"
#include "support/run_task.hpp"

namespace oskel::testing {

/// Timers that fire only when the test advances its clock.
class ManualTimers final : public ControllerTimers {
public:
    // One timer, shared by the list in ManualTimers and the handle. due is a point on the manual
    // clock, and a period of 0 means it fires once. Entries that are no longer live stay in the
    // list and are passed over.
    struct Entry {
        std::int64_t due = 0;
        int period = 0;
        std::function<void()> fire;
        bool live = true;
    };

    class Handle final : public ControllerTimer {
    public:
        Handle(std::shared_ptr<Entry> entry, const std::int64_t& now, int wait)
            : _entry(std::move(entry)), _now(now), _wait(wait) {}
        // Dropping the handle cancels the timer, so its callback can't fire after the owner has
        // let go.
        ~Handle() override { _entry->live = false; }
        void cancel() override { _entry->live = false; }
        // A periodic timer refuses. A one-shot gets its full wait again, even after firing or
        // being cancelled: with a wait of 500, a restart at 200 makes it due at 700.
        bool restart() override {
            if (_entry->period > 0) return false;
            _entry->due = _now + _wait;
            _entry->live = true;
            return true;
        }

    private:
        std::shared_ptr<Entry> _entry;
        // A reference to the clock in ManualTimers, so restart sees the time of the call. The
        // timers must outlive any handle that is restarted.
        const std::int64_t& _now;
        int _wait;
    };

    std::unique_ptr<ControllerTimer> start(int milliseconds, bool periodic, std::function<void()> fire) override {
        auto entry = std::make_shared<Entry>(Entry{now + milliseconds, periodic ? milliseconds : 0, std::move(fire)});
        _entries.push_back(entry);
        return std::make_unique<Handle>(entry, now, milliseconds);
    }

    /// Moves time on, firing every timer that falls due, in order.
    void advance(std::int64_t ms) {
        // Each round searches afresh, because a callback may start, cancel or restart timers. On a
        // tie the one started first fires first. Advancing 100 from 0 with a period of 30 fires at
        // 30, 60 and 90, then leaves the clock at 100.
        const std::int64_t target = now + ms;
        for (;;) {
            std::shared_ptr<Entry> next;
            for (const auto& entry : _entries)
                if (entry->live && entry->due <= target && (!next || entry->due < next->due)) next = entry;
            if (!next) break;
            // The clock stands at the due moment during the callback, so timers started there
            // count from it and not from the target.
            now = next->due;
            // The entry is settled before it fires. Clearing live afterwards would switch off a
            // one-shot that restarts itself in its callback.
            if (next->period > 0) {
                next->due += next->period;
            } else {
                next->live = false;
            }
            next->fire();
        }
        now = target;
    }

    int live() const {
        return static_cast<int>(std::count_if(_entries.begin(), _entries.end(), [](const auto& e) { return e->live; }));
    }

    std::int64_t now = 0;

private:
    std::vector<std::shared_ptr<Entry>> _entries;
};

/// An in-memory board store that can fail, stall or rewrite any call, for the controller's tests.
/// A board's parent is the board holding a board card for it, as on the device.
/// Answers are returned as fresh copies: QCoro moves from any non-const lvalue given to co_return.
class FakeStore final : public OskelStore {
public:
    FakeStore() { put(OskelBoard::created("home", "Home", 1, "dev_a")); }

    // Replaces a board of the same id directly, with no logged call, hook or failure.
    void put(const OskelBoard& board) { boards.insert_or_assign(board->id, board); }
    const OskelBoard& at(const std::string& id) const { return boards.at(id); }

    QCoro::Task<std::string> home() override {
        // The answer is read after this step, so a hook that changes homeId changes the answer
        // too.
        co_await enter("home", homeId);
        co_return std::string(homeId);
    }
    QCoro::Task<std::string> deviceId() override {
        co_await enter("deviceId", "");
        co_return std::string(device);
    }
    QCoro::Task<std::vector<OskelBoard>> list() override {
        co_await enter("list", "");
        std::vector<OskelBoard> out;
        for (const auto& [id, board] : boards) out.push_back(board);
        co_return out;
    }
    QCoro::Task<std::vector<BoardSummary>> summaries() override {
        co_await enter("summaries", "");
        // If two boards hold a card for the same board, the later one in id order is its parent.
        std::map<std::string, std::string> parents;
        for (const auto& [id, board] : boards)
            for (const auto& [cardId, card] : board->nodes)
                if (card->kind == CardKind::board && card->boardId) parents[*card->boardId] = id;
        std::vector<BoardSummary> out;
        for (const auto& [id, board] : boards) {
            auto parent = parents.find(id);
            auto role = roles.find(id);
            out.push_back({id, board->title, role == roles.end() ? "owner" : role->second, id == homeId,
                           parent == parents.end() ? std::nullopt : std::optional<std::string>(parent->second),
                           static_cast<std::int64_t>(board->nodes.size())});
        }
        co_return out;
    }
    QCoro::Task<OskelBoard> load(std::string id) override {
        co_await enter("load", id);
        if (auto gated = loadGates.find(id); gated != loadGates.end()) {
            // A held read answers with the board as it was when the read began.
            const auto asked = boards.find(id);
            const std::optional<OskelBoard> read =
                asked == boards.end() ? std::nullopt : std::optional<OskelBoard>(asked->second);
            // A share of its own keeps the completion alive if the test clears the gate during the
            // wait.
            auto waiting = gated->second;
            co_await wait(waiting);
            if (!read) throw hollet::NotFoundException("no board " + id);
            OskelBoard copy = *read;
            co_return copy;
        }
        auto found = boards.find(id);
        if (found == boards.end()) throw hollet::NotFoundException("no board " + id);
        OskelBoard copy = found->second;  // QCoro moves from a named lvalue
        co_return copy;
    }
    QCoro::Task<OskelBoard> save(OskelBoard board) override {
        co_await enter("save", board->id);
        // Until the gate opens the store still holds the old board, as put comes later.
        if (gate) {
            auto waiting = gate;
            co_await wait(waiting);
        }
        OskelBoard stored = storeAs ? storeAs(board) : board;
        // Both records are taken before the co_return, which moves from stored.
        put(stored);
        saved.push_back(stored);
        co_return stored;
    }
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override {
        co_await enter("create", title);
        // The number is taken after enter, so a create that fails uses up none.
        OskelBoard board = OskelBoard::created("b_" + std::to_string(++_created), std::move(title), 1, device);
        put(board);
        createdUnder.push_back(parentId);
        co_return board;
    }
    QCoro::Task<void> deleteBoard(std::string id) override {
        co_await enter("deleteBoard", id);
        boards.erase(id);
    }
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override {
        co_await enter("reparent", id);
        // The move is noted and the boards stay unchanged, so summaries reports the same parents
        // as before.
        reparented.push_back({id, parentId.value_or("")});
    }
    /// Recorded as "board|mime|name|size".
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string board, std::string mime, std::string name) override {
        co_await enter("putBlob", board + "|" + mime + "|" + name + "|" + std::to_string(bytes.size()));
        // The bytes aren't added to blobs, and the id is the same for each call.
        co_return std::string("a_new");
    }
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string id) override {
        co_await enter("loadBlob", id);
        const auto found = blobs.find(id);
        if (found == blobs.end()) co_return std::nullopt;
        co_return found->second;
    }
    /// Assets on this device, by id.
    std::map<std::string, Bytes> blobs;
    QCoro::Task<std::string> copyBlobToBoard(std::string id) override {
        co_await enter("copyBlobToBoard", id);
        co_return id + "_copy";
    }
    // This call, exportText, importText and takeConflicts skip enter, so they aren't logged and no
    // hook or failure reaches them.
    QCoro::Task<std::vector<BoardMember>> share(std::string, std::vector<BoardMember> members) override {
        co_return members;
    }
    QCoro::Task<std::string> exportText() override { co_return std::string(); }
    QCoro::Task<std::vector<std::string>> importText(std::string) override { co_return std::vector<std::string>{}; }
    std::vector<CardConflict> takeConflicts() override { return {}; }
    QCoro::Task<void> flush() override { co_await enter("flush", ""); }

    int count(const std::string& op, const std::string& id = "*") const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.first == op && (id == "*" || call.second == id);
        }));
    }

    std::map<std::string, OskelBoard> boards;
    std::map<std::string, std::string> roles;
    std::string homeId = "home";
    std::string device = "dev_a";
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<OskelBoard> saved;
    std::vector<std::optional<std::string>> createdUnder;
    std::vector<std::pair<std::string, std::string>> reparented;
    /// Runs at the start of every call, before it answers (edits, state changes).
    std::function<void(const std::string& op, const std::string& id)> before;
    /// The call (operation and its id or "*" for any, the how-many-th) that fails, and its exception.
    struct Failure {
        std::string op;
        std::string id = "*";
        // Counted from 1 among the calls matching op and id. With "save", "*" and 2, the second
        // save fails and the third goes through.
        int nth = 1;
        std::function<void()> raise = [] { throw StateError("store refused"); };
    };
    std::vector<Failure> failures;
    /// Rewrites a board on its way into the store.
    std::function<OskelBoard(const OskelBoard&)> storeAs;
    /// When set, saves wait for it to finish.
    std::shared_ptr<Completion> gate;
    /// Loads of these boards wait for their completion to finish.
    std::map<std::string, std::shared_ptr<Completion>> loadGates;

private:
    QCoro::Task<void> enter(const std::string& op, const std::string& id) {
        // Logging comes first, so the count below includes this call. The hook runs before the
        // failures are looked up, so it can still add one for this very call.
        calls.push_back({op, id});
        if (before) before(op, id);
        for (const Failure& failure : failures)
            if (failure.op == op && (failure.id == "*" || failure.id == id) && count(op, failure.id) == failure.nth)
                failure.raise();
        co_return;
    }

    int _created = 0;
};

/// Draws that spell the ids 0000, 0001, 0002 ... in turn, so ids never collide.
class CountingRandom final : public SecureRandom {
public:
    std::uint32_t below(std::uint32_t bound) override {
        // k is the number of the id and position its digit, highest first, with k written in base
        // bound. With a bound of 36, draws 148 to 151, counted from 0, belong to k = 37 and give
        // 0, 0, 1, 1. This relies on four draws per id and an unchanging bound.
        const std::uint32_t k = _calls / 4, position = _calls % 4;
        ++_calls;
        std::uint32_t scale = 1;
        for (std::uint32_t i = position; i < 3; ++i) scale *= bound;
        return (k / scale) % bound;
    }

private:
    std::uint32_t _calls = 0;
};

/// A controller over the store double, with manual timers and a stepping clock.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override { hollet::test::ensureApplication(); }

    OskelController& controller() {
        // Building on first use lets a test prepare the store and its failures beforehand.
        if (!_controller) {
            ControllerEnvironment environment;
            // Read at each call, so a test moves this clock by setting nowMs. It is separate from
            // the timers' clock, and advance() leaves it alone.
            environment.now = [this] { return nowMs; };
            environment.random = random;
            environment.timers = timers;
            _controller = std::make_unique<OskelController>(store, environment);
            // Connected before initialize runs, so changes announced during the start are counted
            // too.
            QObject::connect(_controller.get(), &OskelController::changed, [this] { ++notifications; });
        }
        return *_controller;
    }

    /// Starts the controller on the store's home board.
    OskelController& started() {
        run(controller().initialize());
        return *_controller;
    }

    /// The open board.
    const OskelBoard& open() { return *controller().board(); }
    /// Saved, the open board and the store hold the note `id` of these paragraphs, and the conflicts
    /// waiting for it hold these other versions.
    void expectSavedNote(const std::string& id, const std::vector<std::string>& onCard,
                         const std::vector<std::vector<std::string>>& conflicts, const char* name) {
        EXPECT_TRUE(controller().saved()) << name;
        EXPECT_EQ(controller().currentCard(id).noteBody().paragraphs(), onCard) << name;
        EXPECT_EQ(store->at("home")->nodes.find(id)->noteBody().paragraphs(), onCard) << name;
        std::vector<std::vector<std::string>> queued;
        // Conflicts on other cards are passed over; those on this note must match in number and
        // order.
        for (const PendingConflict& conflict : controller().conflicts())
            if (conflict->kept->id == id) queued.push_back(conflict->other.noteBody().paragraphs());
        EXPECT_EQ(queued, conflicts) << name;
    }
    const OskelCard& cardOn(const std::string& id) { return controller().currentCard(id); }

    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<CountingRandom> random = std::make_shared<CountingRandom>();
    std::int64_t nowMs = 1000;
    int notifications = 0;

private:
    // Declared last and so destroyed first, while the doubles, nowMs and notifications that its
    // callbacks use still exist.
    std::unique_ptr<OskelController> _controller;
};

/// A card with a position and size.
inline OskelCard placed(std::string id, double x, double y, double w, double h, CardKind kind = CardKind::note,
                        std::optional<std::string> parent = std::nullopt) {
    // Works on a copy of the card's data; fields not set here keep what card() gave them.
    CardData data = *card(std::move(id), kind);
    data.x = x;
    data.y = y;
    data.w = w;
    data.h = h;
    data.parent = std::move(parent);
    return OskelCard(std::move(data));
}

inline OskelCard linkCard(std::string id, std::string target, double x = 0, double y = 0) {
    // The target need not be in the store, but FakeStore::summaries takes the board holding this
    // card as the target's parent.
    CardData data = *placed(std::move(id), x, y, 112, 112, CardKind::board);
    data.boardId = std::move(target);
    return OskelCard(std::move(data));
}

inline OskelBoard boardOf(std::string id, std::string title, std::vector<OskelCard> nodes,
                          std::vector<OskelEdge> edges = {}) {
    // Starts from stamp 1 and "dev_a", the fake store's default device.
    BoardData data = *OskelBoard::created(std::move(id), std::move(title), 1, "dev_a");
    for (const OskelCard& c : nodes) data.nodes.set(c->id, c);
    for (const OskelEdge& e : edges) data.edges.set(e->id, e);
    return OskelBoard(std::move(data));
}

/// A home board of notes "n0", "n1" … from another device, each of the paragraphs one, two and three.
inline OskelBoard homeOfThreeParagraphNotes(std::size_t count) {
    std::vector<OskelCard> notes;
    for (std::size_t i = 0; i < count; ++i) {
        CardData note = *placed("n" + std::to_string(i), 0, 0, 200, 100);
        // Stamp 10 lies before the fixture's clock of 1000, and "dev_b" differs from the store's
        // device, so the notes read as earlier work from elsewhere.
        note.m = 10;
        note.by = "dev_b";
        note.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        notes.emplace_back(std::move(note));
    }
    return boardOf("home", "Home", notes);
}

}  // namespace oskel::testing
