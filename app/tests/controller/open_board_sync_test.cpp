#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "controller/controller_fixture.hpp"
#include "storage/sync_fixture.hpp"

namespace oskel::testing {
namespace {

/// Two devices and the server; device A shows its board in a window, wired to its sync engine as
/// the application wires it.
class OpenBoardSync : public SyncFixture {
protected:
    /// The window's controller; it must go before the test ends, since it holds the engine.
    std::unique_ptr<OskelController> window(SyncDevice& d) {
        ControllerEnvironment environment;
        environment.now = [this] { return nowMillis; };
        environment.timers = timers;
        environment.random = std::make_shared<CountingRandom>();
        environment.syncedStore = true;
        auto controller = std::make_unique<OskelController>(d.sync, environment);
        QPointer<OskelController> guard = controller.get();
        d.sync->onRemoteChange = [guard]() -> QCoro::Task<void> {
            if (guard) return guard->refresh();
            return []() -> QCoro::Task<void> { co_return; }();
        };
        run(controller->initialize());
        return controller;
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

}  // namespace
}  // namespace oskel::testing
