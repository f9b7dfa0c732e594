#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "controller/controller_fixture.hpp"
#include "storage/local_oskel_store.hpp"
#include "support/spin.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

// Timers here fire only when the test moves the clock, so a save can come only from the screen's flush.
TEST(BoardScreenLifeCycle, BackgroundSavesAtOnceAndStopsTheRefreshWhichReturnRestarts) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto timers = std::make_shared<testing::ManualTimers>();
    std::shared_ptr<LocalOskelStore> store;
    [](QString path, std::shared_ptr<LocalOskelStore>& out) -> QCoro::Task<void> {
        out = co_await LocalOskelStore::openAt(path);
    }(folder.path(), store);
    ASSERT_TRUE(spinUntil([&] { return store != nullptr; }));
    ControllerEnvironment environment;
    environment.timers = timers;
    OskelController controller(store, environment);
    bool ready = false;
    [](OskelController& c, bool& done) -> QCoro::Task<void> {
        co_await c.initialize();
        done = true;
    }(controller, ready);
    ASSERT_TRUE(spinUntil([&] { return ready; }));

    BoardScreen screen(&controller, {}, [](InterfacePreference) {});
    const int refreshOnly = timers->live();
    ASSERT_EQ(refreshOnly, 1);
    controller.addCard(CardKind::note, 40, 60);
    ASSERT_FALSE(controller.saved());

    struct Step {
        Qt::ApplicationState state;
        int liveTimers;
    };
    // Hidden changes nothing (the refresh and the save's two waits stay); inactive and suspended save and
    // stop the refresh; active restarts it.
    for (const Step& step : {Step{Qt::ApplicationHidden, 3}, Step{Qt::ApplicationInactive, 0},
                             Step{Qt::ApplicationActive, 1}, Step{Qt::ApplicationSuspended, 0}}) {
        screen.applicationStateChanged(step.state);
        if (step.state == Qt::ApplicationInactive) {
            EXPECT_TRUE(spinUntil([&] { return controller.saved(); }));
        }
        EXPECT_TRUE(spinUntil([&] { return timers->live() == step.liveTimers; }))
            << static_cast<int>(step.state) << " live " << timers->live();
    }
    controller.dispose();
}

}  // namespace
}  // namespace oskel
