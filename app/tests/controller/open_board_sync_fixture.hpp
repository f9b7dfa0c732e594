#pragma once

// Two devices and the server, device A showing its board in a window wired to its sync engine.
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
    void editing(const std::optional<std::string>& cardId) override { _engine->editing(cardId); }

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

    /// The card `id` as device `d` holds it after a move from board `from` to board `to`: on one of its
    /// boards only, and that one `to`; nothing when it is not on `to`.
    std::optional<OskelCard> movedOnce(SyncDevice& d, const std::string& id, const std::string& from, const std::string& to) {
        std::size_t held = 0;
        for (const OskelBoard& board : run(d.local->list())) held += board->nodes.contains(id);
        EXPECT_EQ(held, 1u);
        EXPECT_FALSE(load(d, from)->nodes.contains(id));
        const OskelBoard there = load(d, to);
        const OskelCard* moved = there->nodes.find(id);
        return moved ? std::optional<OskelCard>(*moved) : std::nullopt;
    }

    /// A key in the window's editor 300 ms after the last: the note `id` now starts with `first`,
    /// its other paragraphs as the two-device note has them.
    void typeFirst(OskelController& w, const std::string& id, const std::string& first) {
        nowMillis += 300;
        CardData typed = *w.currentCard(id);
        typed.body = NoteBody::fromText(first + "\n\ntwo\n\nthree", w.currentCard(id).noteBody());
        w.updateCard(OskelCard(typed), false);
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

}  // namespace oskel::testing
