#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "app/oskel_app.hpp"
#include "app/shutdown.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/board_screen.hpp"

namespace oskel {
namespace {

/// Runs the event loop until the condition holds or a generous step limit passes.
bool spinUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

template <typename T>
T await(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<void> { out = co_await std::move(t); }(std::move(task),
                                                                                                         result);
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
    return *result;
}

TEST(OskelApp, ShowsTheHomeBoardAndACardAddedThroughTheControllerIsOnDiskAfterReopening) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string cardId;
    {
        auto store = await(LocalOskelStore::openAt(folder.path()));
        OskelApp app(store);
        EXPECT_EQ(app.windowTitle(), "Oskel");
        ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
        OskelController* controller = app.controller();
        const std::size_t before = (*controller->board())->nodes.size();
        controller->addCard(CardKind::note, 40, 60);
        const OskelBoard& board = *controller->board();
        ASSERT_EQ(board->nodes.size(), before + 1);
        for (const auto& [id, card] : board->nodes) cardId = id;
        // The canvas shows what the controller holds.
        ASSERT_TRUE(app.screen()->canvas()->board().has_value());
        EXPECT_TRUE((*app.screen()->canvas()->board())->nodes.contains(cardId));
        ASSERT_TRUE(spinUntil([&] { return controller->saved(); }));
        await([](OskelController* c) -> QCoro::Task<bool> {
            co_await c->flush();
            co_return true;
        }(controller));
        await([](std::shared_ptr<LocalOskelStore> s) -> QCoro::Task<bool> {
            co_await s->flush();
            co_return true;
        }(store));
    }
    auto reopened = await(LocalOskelStore::openAt(folder.path()));
    const std::string home = await(reopened->home());
    const OskelBoard stored = await(reopened->load(home));
    EXPECT_TRUE(stored->nodes.contains(cardId));
}

TEST(OskelApp, QuittingRightAfterAnEditKeepsTheEdit) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string cardId;
    {
        auto store = await(LocalOskelStore::openAt(folder.path()));
        OskelApp app(store);
        ASSERT_TRUE(spinUntil([&] { return app.ready() && app.controller()->board().has_value(); }));
        app.controller()->addCard(CardKind::note, 10, 10);
        for (const auto& [id, card] : (*app.controller()->board())->nodes) cardId = id;
        // No wait for the delayed save: the application quits at once.
        ASSERT_FALSE(app.controller()->saved());
        finishPendingSaves(app);
        EXPECT_TRUE(app.controller()->saved());
    }
    auto reopened = await(LocalOskelStore::openAt(folder.path()));
    const OskelBoard stored = await(reopened->load(await(reopened->home())));
    EXPECT_TRUE(stored->nodes.contains(cardId));
}

}  // namespace
}  // namespace oskel
