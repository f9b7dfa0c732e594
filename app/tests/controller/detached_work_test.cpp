// Work the controller starts and does not wait for (a timer's save, the board-card refresh after an
// open) finds the controller gone when it resumes, and touches nothing of it.
#include "controller_fixture.hpp"

namespace oskel::testing {
namespace {

TEST(DetachedWork, ResumingAfterTheControllerWentDoesNothingMore) {
    const struct {
        const char* what;
        /// Starts the work so that it waits on `gate`.
        std::function<void(OskelController&, FakeStore&, ManualTimers&, std::shared_ptr<Completion> gate)> start;
        /// What the work would do next if it went on.
        std::function<int(const FakeStore&)> further;
    } cases[] = {
        {"the board-card refresh after an open",
         [](OskelController& c, FakeStore& store, ManualTimers&, std::shared_ptr<Completion> gate) {
             store.loadGates["B"] = gate;
             run(c.openBoard("A"));
             ASSERT_EQ(store.count("load", "B"), 1);
         },
         [](const FakeStore& store) { return store.count("load", "C"); }},
        {"the save a timer started",
         [](OskelController& c, FakeStore& store, ManualTimers& timers, std::shared_ptr<Completion> gate) {
             store.gate = gate;
             c.addCard(CardKind::note, 0, 0);
             timers.advance(kSaveDelayMs);
             ASSERT_EQ(store.count("save"), 1);
         },
         [](const FakeStore& store) { return store.count("flush"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hollet::test::ensureApplication();
        auto store = std::make_shared<FakeStore>();
        store->put(boardOf("home", "Home", {linkCard("toA", "A")}));
        store->put(boardOf("A", "Alpha", {linkCard("toB", "B"), linkCard("toC", "C")}));
        store->put(boardOf("B", "Beta", {}));
        store->put(boardOf("C", "Gamma", {}));
        auto timers = std::make_shared<ManualTimers>();
        ControllerEnvironment environment;
        environment.now = [] { return std::int64_t(1000); };
        environment.random = std::make_shared<CountingRandom>();
        environment.timers = timers;
        auto controller = std::make_unique<OskelController>(store, environment);
        run(controller->initialize());
        auto gate = std::make_shared<Completion>();
        c.start(*controller, *store, *timers, gate);
        const int before = c.further(*store);
        controller.reset();
        gate->finish();
        EXPECT_EQ(c.further(*store), before);
    }
}

}  // namespace
}  // namespace oskel::testing
