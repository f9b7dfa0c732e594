/*
 * Runs the application window on a store in a temporary folder and checks saving, the stored
 * preference and the application menu. A test opens the store, builds the window and turns the
 * event loop until the window is ready and its controller holds a board; edits then go through the
 * controller, which saves them after a delay. To prove that an edit was kept, the board is loaded
 * again from the store, in most cases one opened anew. The folder has a lock file while a window's
 * store is open, so the old store must be gone before the folder is opened again.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "app/oskel_app.hpp"
#include "app/shutdown.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/spin.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/screen/board_screen.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QApplication>

namespace oskel {
namespace {

using testing::await;
using testing::spinUntil;

/// Keeps every worker of the global pool busy until released: what a store reads from its files
/// waits, so nothing read can reach the window before the test has looked at it.
class HeldPool {
public:
    /// Whether every worker is held (false when they did not all start within a minute).
    bool hold() {
        // Queues one blocking task for each thread the pool may run. With 8 threads, 8 tasks each
        // add a permit to the first semaphore, and the wait below succeeds only once it can take
        // all 8 together.
        QThreadPool* pool = QThreadPool::globalInstance();
        _workers = pool->maxThreadCount();
        for (int i = 0; i < _workers; ++i) {
            // The tasks share ownership of both semaphores, so a worker that is still waking up
            // can use them after this object is gone.
            pool->start([started = _started, gate = _gate] {
                started->release();
                gate->acquire();
            });
        }
        return _started->tryAcquire(_workers, 60'000);
    }
    void release() {
        _gate->release(_workers);
        // Zeroing the count makes a second call harmless: the destructor after an explicit release
        // adds no permits.
        _workers = 0;
    }
    // Lets the workers go also when a failed assertion leaves the test early; otherwise they would
    // block for good and later tests would find no free thread.
    ~HeldPool() { release(); }

private:
    int _workers = 0;
    std::shared_ptr<QSemaphore> _started = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> _gate = std::make_shared<QSemaphore>();
};

TEST(OskelApp, ShowsTheHomeBoardAndACardAddedThroughTheControllerIsOnDiskAfterReopening) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string cardId;
    // A weak pointer, so that watching the store does not keep it alive.
    std::weak_ptr<LocalOskelStore> held;
    {
        auto store = await(LocalOskelStore::openAt(folder.path()));
        held = store;
        OskelApp app(store);
        EXPECT_EQ(app.windowTitle(), "Oskel");
        ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
        OskelController* controller = app.controller();
        const std::size_t before = (*controller->board())->nodes.size();
        controller->addCard(CardKind::note, 40, 60);
        const OskelBoard& board = *controller->board();
        ASSERT_EQ(board->nodes.size(), before + 1);
        // Ends with the id that comes last in the board's order; the checks below look for that
        // card.
        for (const auto& [id, card] : board->nodes) cardId = id;
        // The canvas shows what the controller holds.
        ASSERT_TRUE(app.screen()->canvas()->board().has_value());
        EXPECT_TRUE((*app.screen()->canvas()->board())->nodes.contains(cardId));
        ASSERT_TRUE(spinUntil([&] { return controller->saved(); }));
        // The controller is passed as an argument because a coroutine copies its parameters into
        // its own frame, while captures stay in the lambda object.
        await([](OskelController* c) -> QCoro::Task<bool> {
            co_await c->flush();
            co_return true;
        }(controller));
        // Flushed after the controller, so that what the controller still had to hand over is
        // included.
        await([](std::shared_ptr<LocalOskelStore> s) -> QCoro::Task<bool> {
            co_await s->flush();
            co_return true;
        }(store));
    }
    // The window's last save lets go of the folder once it is done.
    ASSERT_TRUE(spinUntil([&] { return held.expired(); }));
    auto reopened = await(LocalOskelStore::openAt(folder.path()));
    const std::string home = await(reopened->home());
    const OskelBoard stored = await(reopened->load(home));
    EXPECT_TRUE(stored->nodes.contains(cardId));
}

TEST(OskelApp, TheStoredPreferenceReachesTheScreenBuiltAtTheStartWithoutBuildingItAgain) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        auto store = await(LocalOskelStore::openAt(folder.path()));
        await([](std::shared_ptr<LocalOskelStore> s) -> QCoro::Task<bool> {
            // The false keeps the dock open. Both values differ from what the window starts with,
            // so the checks at the end can tell the stored preference from the default.
            co_await s->writeInterface(InterfacePreference{}.copyWith(false, InterfaceTheme::dark));
            co_await s->flush();
            co_return true;
        }(store));
    }
    // Opened before the workers are held, since a read waiting for one of them could not finish.
    auto store = await(LocalOskelStore::openAt(folder.path()));
    // The stored preference is read after the screen is built, however fast the files answer.
    HeldPool pool;
    ASSERT_TRUE(pool.hold());
    OskelApp app(store);
    app.resize(1280, 820);
    app.show();
    // Becomes null if the screen is deleted, so the comparison below also fails for a new screen
    // that happens to get the old address.
    const QPointer<BoardScreen> first = app.screen();
    ASSERT_TRUE(first);
    // The default preference folds the dock away; the stored one keeps it open.
    EXPECT_FALSE(first->cardSource()->expanded());
    pool.release();
    ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
    EXPECT_EQ(app.screen(), first.data());
    EXPECT_FALSE(app.preference().dockMinimised);
    EXPECT_EQ(app.preference().theme, InterfaceTheme::dark);
    EXPECT_TRUE(first->cardSource()->expanded());
    EXPECT_EQ(app.palette().color(QPalette::Window), OskelTheme::dark().page);
}

TEST(OskelApp, QuittingRightAfterAnEditKeepsTheEdit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string cardId;
    std::weak_ptr<LocalOskelStore> held;
    {
        auto store = await(LocalOskelStore::openAt(folder.path()));
        held = store;
        OskelApp app(store);
        ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
        app.controller()->addCard(CardKind::note, 10, 10);
        for (const auto& [id, card] : (*app.controller()->board())->nodes) cardId = id;
        // No wait for the delayed save: the application quits at once.
        ASSERT_FALSE(app.controller()->saved());
        // Returns only when the edit is saved: the check after it does not turn the event loop.
        finishPendingSaves(app);
        EXPECT_TRUE(app.controller()->saved());
    }
    // The window's last save lets go of the folder once it is done.
    ASSERT_TRUE(spinUntil([&] { return held.expired(); }));
    auto reopened = await(LocalOskelStore::openAt(folder.path()));
    const OskelBoard stored = await(reopened->load(await(reopened->home())));
    EXPECT_TRUE(stored->nodes.contains(cardId));
}

TEST(OskelApp, QuittingLetsGoOfTheFolderBeforeTheProgramEnds) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lock = folder.path() + QStringLiteral("/store.lock");
    std::string cardId;
    // The store goes straight into the window and the test keeps no pointer to it, which would
    // hold the folder open after the window closes.
    auto window = std::make_unique<OskelApp>(await(LocalOskelStore::openAt(folder.path())));
    ASSERT_TRUE(spinUntil([&] { return window->ready() && window->controller()->board().has_value(); }));
    window->controller()->addCard(CardKind::note, 10, 10);
    for (const auto& [id, card] : (*window->controller()->board())->nodes) cardId = id;
    // Without this, the check that the lock is gone could pass for a lock that never existed.
    ASSERT_TRUE(QFile::exists(lock));
    // As the program quits: the event loop has ended, and nothing runs after this but the exit.
    finishPendingSaves(*window);
    // Comes after the saves are finished and empties the pointer it is given. The lock is checked
    // straight afterwards, without waiting, because no event loop would run at this point of a
    // real exit.
    closeWindow(window, std::chrono::minutes(1));
    EXPECT_FALSE(window);
    EXPECT_FALSE(QFile::exists(lock));
    auto reopened = await(LocalOskelStore::openAt(folder.path()));
    const OskelBoard stored = await(reopened->load(await(reopened->home())));
    EXPECT_TRUE(stored->nodes.contains(cardId));
}

TEST(OskelApp, AWindowClosedRightAfterAnEditSavesItOnceTheEventLoopRuns) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Here the test keeps the store itself, so the save left over from the closed window can be
    // read back without opening the folder again.
    auto store = await(LocalOskelStore::openAt(folder.path()));
    std::string cardId;
    {
        OskelApp app(store);
        ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
        app.controller()->addCard(CardKind::note, 10, 10);
        for (const auto& [id, card] : (*app.controller()->board())->nodes) cardId = id;
        ASSERT_FALSE(app.controller()->saved());
    }
    const std::string home = await(store->home());
    // Each turn loads the board afresh, so this passes once the save has reached the store,
    // however many turns that takes.
    EXPECT_TRUE(spinUntil([&] { return await(store->load(home))->nodes.contains(cardId); }));
}

TEST(OskelApp, TheEmblemMenuListsTheApplicationItemsAndRollsUpEveryCard) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto store = await(LocalOskelStore::openAt(folder.path()));
    OskelApp app(store);
    app.resize(1200, 800);
    app.show();
    ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
    OskelController* controller = app.controller();
    // Gives the roll-up item a card to act on.
    controller->addCard(CardKind::note, 40, 60);
    ASSERT_TRUE(controller->canRollUpAll());

    app.screen()->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return MenuOverlay::shownOver(&app) != nullptr; }));
    MenuOverlay* overlay = MenuOverlay::shownOver(&app);
    EXPECT_FALSE(overlay->isSheet());
    const QRect button(app.screen()->appMenuButton()->mapTo(&app, QPoint(0, 0)), app.screen()->appMenuButton()->size());
    // QRect::bottom() is the last row inside the button, hence the 1; the 8 is the gap. A button
    // at row 10 with height 32 has its bottom at 41, so the menu starts at row 50.
    EXPECT_EQ(overlay->panel()->geometry().topLeft(), QPoint(button.left(), button.bottom() + 1 + 8));
    const QStringList labels = {"Search and commands", "Toggle theme", "Tidy this board", "Roll up all cards",
                                "Turn into container", "Board settings", "About Oskel"};
    for (int i = 0; i < labels.size(); ++i) {
        const QList<QLabel*> texts = overlay->row(i)->findChildren<QLabel*>();
        // The label is the second text of its row, so the row needs at least two before it is
        // read.
        ASSERT_GE(texts.size(), 2);
        EXPECT_EQ(texts[1]->text(), labels[i]);
    }
    EXPECT_EQ(overlay->row(0)->findChildren<QLabel*>().back()->text(), QStringLiteral("⌘K"));
    // The home board cannot become a container: that item alone is faded.
    EXPECT_NE(overlay->row(4)->graphicsEffect(), nullptr);
    for (int i : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(overlay->row(i)->graphicsEffect(), nullptr) << i;

    // The position lies inside the row, and no button is listed as still held because this event
    // is the release itself. sendEvent delivers it at once, so it can live on the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(overlay->row(3), &release);
    // Nothing is left to roll up once the item has acted on the card, and by then the menu must
    // have closed.
    ASSERT_TRUE(spinUntil([&] { return !controller->canRollUpAll(); }));
    EXPECT_EQ(MenuOverlay::shownOver(&app), nullptr);
}

}  // namespace
}  // namespace oskel
