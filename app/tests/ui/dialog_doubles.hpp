#pragma once

#include <map>
#include <set>
// Doubles for the board screen's dialogs: a store whose sharing, backup and listing answer as a test says,
// file dialogs and a clipboard that record what they were asked, and a screen over them.

#include <QApplication>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/controller_fixture.hpp"
#include "controller/oskel_controller.hpp"
#include "prompt_support.hpp"
#include "storage/backup.hpp"
#include "ui/note/text_clipboard.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel::testing {

/// The in-memory store, with sharing, backups and listing scripted.
class ScriptedStore final : public OskelStore {
public:
    QCoro::Task<std::string> home() override { return inner.home(); }
    QCoro::Task<std::string> deviceId() override { return inner.deviceId(); }
    QCoro::Task<std::vector<OskelBoard>> list() override {
        // Counted before the gate, so a test can see that a listing has been asked for while it is
        // still held back.
        ++lists;
        if (listGate) {
            // The local copy keeps the completion alive during the wait, even if the test resets
            // or replaces listGate meanwhile.
            auto gate = listGate;
            co_await wait(gate);
        }
        // Looked at only after the wait, so a test may decide on failure while the call is held.
        if (failList) throw StateError(*failList);
        co_return co_await inner.list();
    }
    QCoro::Task<std::vector<BoardSummary>> summaries() override {
        // Thrown inside a coroutine, the error travels in the task and reaches the caller when it
        // awaits, not at the call itself.
        if (failSummaries) throw StateError(*failSummaries);
        co_return co_await inner.summaries();
    }
    QCoro::Task<OskelBoard> load(std::string id) override { return inner.load(std::move(id)); }
    QCoro::Task<OskelBoard> save(OskelBoard board) override { return inner.save(std::move(board)); }
    QCoro::Task<OskelBoard> create(std::string title, std::optional<std::string> parentId) override {
        return inner.create(std::move(title), std::move(parentId));
    }
    QCoro::Task<void> deleteBoard(std::string id) override {
        // Recorded before forwarding, because the id is moved away on the next line.
        deleted.push_back(id);
        return inner.deleteBoard(std::move(id));
    }
    QCoro::Task<void> reparent(std::string id, std::optional<std::string> parentId) override {
        return inner.reparent(std::move(id), std::move(parentId));
    }
    QCoro::Task<std::string> putBlob(Bytes bytes, std::string board, std::string mime, std::string name) override {
        return inner.putBlob(std::move(bytes), std::move(board), std::move(mime), std::move(name));
    }
    QCoro::Task<std::optional<Bytes>> loadBlob(std::string id) override { return inner.loadBlob(std::move(id)); }
    QCoro::Task<std::string> copyBlobToBoard(std::string id) override { return inner.copyBlobToBoard(std::move(id)); }
    QCoro::Task<std::vector<BoardMember>> share(std::string boardId, std::vector<BoardMember> members) override {
        // Noted before the gate and the failure, so refused requests show up here too. The inner
        // store is not told about the sharing.
        shared.push_back({boardId, members});
        if (shareGate) {
            auto gate = shareGate;
            co_await wait(gate);
        }
        if (failShare) throw StateError(*failShare);
        // Without a scripted answer the requested members are returned unchanged, as if all had
        // been accepted.
        std::vector<BoardMember> answer = shareAnswer ? shareAnswer(members) : members;
        co_return answer;
    }
    QCoro::Task<std::string> exportText() override {
        if (failExport) throw StateError(*failExport);
        co_return std::string(backup);
    }
    QCoro::Task<std::vector<std::string>> importText(std::string text) override {
        imported.push_back(text);
        if (failImport) throw StateError(*failImport);
        // The ids come from the script alone; the text is not parsed and no board is added to the
        // inner store.
        std::vector<std::string> ids = restored;
        co_return ids;
    }
    std::vector<CardConflict> takeConflicts() override { return {}; }
    QCoro::Task<void> flush() override { return inner.flush(); }

    // Public so that tests can seed boards directly, as CommandScreen does with the home board.
    FakeStore inner;
    int lists = 0;
    // Null means the call does not wait.
    std::shared_ptr<Completion> listGate;
    // Each holds the message of the error to throw; an unset one lets its call succeed.
    std::optional<std::string> failList, failSummaries, failShare, failExport, failImport;
    std::shared_ptr<Completion> shareGate;
    std::function<std::vector<BoardMember>(const std::vector<BoardMember>&)> shareAnswer;
    std::vector<std::pair<std::string, std::vector<BoardMember>>> shared;
    std::vector<std::string> deleted;
    std::string backup = "velto backup";
    std::vector<std::string> imported;
    std::vector<std::string> restored;
};

/// File dialogs that answer as set: a path, a cancel (none) or a failure.
class ScriptedFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(QString suggestedName) override {
        // Recorded even when the dialog then fails or is cancelled.
        suggested.push_back(suggestedName);
        if (failSave) throw StateError("No dialog here.");
        std::optional<QString> path = savePath;
        co_return path;
    }
    QCoro::Task<std::optional<QString>> chooseOpenPath() override {
        ++opens;
        if (failOpen) throw StateError("No dialog here.");
        std::optional<QString> path = openPath;
        co_return path;
    }
    // Unset by default, so a dialog nobody scripted behaves as cancelled.
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    bool failSave = false;
    bool failOpen = false;
    std::vector<QString> suggested;
    int opens = 0;
};

class RecordingClipboard final : public TextClipboard {
public:
    bool setText(const QString& text) override {
        // A refused text is recorded as well, and plainText will return it: accepts changes only
        // the reported result.
        texts.push_back(text);
        return accepts;
    }
    QCoro::Task<std::optional<QString>> plainText() override {
        std::optional<QString> last;
        if (!texts.empty()) last = texts.back();
        co_return last;
    }
    std::vector<QString> texts;
    bool accepts = true;
};

/// A started controller over the scripted store and a board screen over it, at 1000 x 800.
struct CommandScreen {
    explicit CommandScreen(std::optional<OskelBoard> home = std::nullopt, QSize size = {1000, 800}) {
        // Qt needs an application object before any widget is created.
        hollet::test::ensureApplication();
        // Must come before initialize, so that the controller finds the board when it starts.
        if (home) store->inner.put(*home);
        ControllerEnvironment environment;
        // Reads nowMs on each call, so a test moves time by setting the field. The lambda captures
        // this, so the object has to stay where it was built.
        environment.now = [this] { return nowMs; };
        environment.random = std::make_shared<CountingRandom>();
        environment.timers = timers;
        controller = std::make_unique<OskelController>(store, environment);
        run(controller->initialize());
        screen = std::make_unique<BoardScreen>(controller.get(), InterfacePreference{},
                                               [this](InterfacePreference p) { preferences.push_back(p); });
        // The doubles go in before the screen is shown and can take input.
        screen->setFileDialogs(dialogs);
        screen->setClipboard(clipboard);
        // A fixed local time keeps anything derived from the date the same on each run.
        screen->setLocalClock([] { return QDateTime(QDate(2026, 3, 4), QTime(10, 0)); });
        screen->resize(size);
        screen->show();
        QApplication::processEvents();
    }
    ~CommandScreen() {
        // The screen holds a plain pointer to the controller, so it goes first. Settling then lets
        // leftover work finish while the controller and store still exist.
        screen.reset();
        settle();
    }
    // Requires a loaded board, since the result is dereferenced unchecked.
    const OskelBoard& board() const { return *controller->board(); }

    std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::shared_ptr<ScriptedFileDialogs> dialogs = std::make_shared<ScriptedFileDialogs>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    std::int64_t nowMs = 1000;
    std::vector<InterfacePreference> preferences;
    std::unique_ptr<OskelController> controller;
    std::unique_ptr<BoardScreen> screen;
};

/// Runs a task that completes later, leaving its completion flag set.
inline QCoro::Task<void> track(QCoro::Task<void> task, bool& done) {
    co_await std::move(task);
    done = true;
}

}  // namespace oskel::testing

#include <QMouseEvent>
#include <QTouchEvent>

#include "ui/chrome/input_kind.hpp"

namespace oskel::testing {

/// Makes the last pointer input a mouse press, or a touch.
inline void observeMouse() {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    // The event goes straight to the tracker; no widget receives it.
    LastInput::instance().observe(&press);
}

inline void observeTouch() {
    // Static, so the device is built once and outlives each event that points to it.
    static QPointingDevice touch(QStringLiteral("dialog touch"), 4343, QInputDevice::DeviceType::TouchScreen,
                                 QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
    QTouchEvent event(QEvent::TouchBegin, &touch, Qt::NoModifier,
                      {QEventPoint(1, QEventPoint::Pressed, QPointF(5, 5), QPointF(5, 5))});
    LastInput::instance().observe(&event);
}

/// Presses a menu row as a click does.
inline void pressRow(QWidget* row) {
    // Only the release is sent, with no press before it. The held buttons are empty because the
    // left one has just gone up.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(row, &release);
}

/// A sync engine as the screen sees it.
struct FixedSyncLink final : SyncLink {
    bool attached = false;
    /// The engine's status line, and a board's own where a run skipped it.
    std::optional<std::string> status;
    std::map<std::string, std::string> skipped;
    /// Boards shared with the user to view or comment on.
    std::set<std::string> readOnlyBoards;
    bool serverAttached() const override { return attached; }
    bool readOnly(const std::string& boardId) const override { return readOnlyBoards.contains(boardId); }
    std::optional<std::string> boardStatus(const std::string& boardId) const override {
        // A board's own entry wins over the general status line.
        if (const auto found = skipped.find(boardId); found != skipped.end()) return found->second;
        return status;
    }
    /// Boards held after a damaged sync record, and the choices made for them.
    std::set<std::string> heldBoards;
    std::vector<std::pair<std::string, bool>> kept;
    bool held(const std::string& boardId) const override { return heldBoards.contains(boardId); }
    QCoro::Task<void> keepHeld(std::string boardId, bool onAccount) override {
        // Erased first, since the id is moved into the record on the next line. From here on
        // held() is false for this board.
        heldBoards.erase(boardId);
        kept.emplace_back(std::move(boardId), onAccount);
        co_return;
    }
};

}  // namespace oskel::testing
