#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include "controller_fixture.hpp"
#include "storage/local_oskel_store.hpp"
#include "storage/store_fixture.hpp"

namespace oskel::testing {
namespace {

/// The controller over a real local store in a temporary folder.
class OnLocalStore : public StoreFixture {
protected:
    OskelController& controller() {
        if (!_controller) {
            ControllerEnvironment environment;
            environment.timers = timers;
            environment.random = std::make_shared<CountingRandom>();
            _controller = std::make_unique<OskelController>(
                std::shared_ptr<OskelStore>(&store(), [](OskelStore*) {}), environment);
            run(_controller->initialize());
        }
        return *_controller;
    }
    const OskelBoard& open() { return *controller().board(); }

    /// A nested board under the open home board, through its board card.
    std::string nestedBoard() {
        const OskelBoard made = run(controller().createBoardUnder(*controller().homeId(), "Inner"));
        return made->id;
    }

    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();

private:
    std::unique_ptr<OskelController> _controller;
};

TEST_F(OnLocalStore, EditsAreStoredAndOutliveReopening) {
    controller().addCard(CardKind::note, 10, 20);
    const std::string id = controller().selection().ids()[0];
    run(controller().flush());
    EXPECT_TRUE(controller().saved());
    reopen();
    const OskelBoard stored = run(store().load(*controller().homeId()));
    ASSERT_TRUE(stored->nodes.contains(id));
    EXPECT_EQ((*stored->nodes.find(id))->x, 10);
}

// An edit that would take the board past the ceiling for one board document is refused when it
// is made, with the store's words: the board stays as it was, without an undo step, and saves.
TEST_F(OnLocalStore, AnEditPastTheBoardCeilingIsRefusedAndTheBoardStillSaves) {
    controller().addCard(CardKind::note, 10, 20);
    const std::string id = controller().selection().ids()[0];
    run(controller().flush());
    const OskelBoard before = open();
    const std::size_t steps = controller().undoCount();
    const OskelCard big = controller().currentCard(id).copyWith({.body = Change<NoteBody>(NoteBody::fromText(std::string(kBoardByteCeiling, 'w')))});
    controller().updateCard(big);
    EXPECT_TRUE(open().sameAs(before));
    EXPECT_EQ(controller().undoCount(), steps);
    ASSERT_TRUE(controller().message().has_value());
    const std::string message = *controller().message();
    const std::string tail = " bytes, past the 1048576 byte ceiling for one board document. Move some cards to a nested board.";
    ASSERT_TRUE(message.starts_with("This board is ") && message.ends_with(tail)) << message;
    const std::size_t named = std::stoul(message.substr(14, message.size() - 14 - tail.size()));
    // The length named is the length the edited board would have had.
    const OskelBoard edited = before.copyWith({.nodes = [&] {
        OrderedMap<OskelCard> nodes = before->nodes;
        nodes.set(id, big);
        return nodes;
    }()});
    const std::size_t length = hollet::encodeCanonicalCbor(edited.toVelto()).size();
    EXPECT_GT(named, kBoardByteCeiling);
    EXPECT_LE(named > length ? named - length : length - named, 64u);
    EXPECT_EQ(controller().lastRefusal(), message);

    controller().updateCard(controller().currentCard(id).copyWith({.title = "Fits"}));
    // The refusal spoke for the edit refused: the one that fitted leaves none.
    EXPECT_EQ(controller().lastRefusal(), std::nullopt);
    run(controller().flush());
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(controller().saveFailure(), std::nullopt);
    EXPECT_EQ((*run(store().load(*controller().homeId()))->nodes.find(id))->title, "Fits");
}

// An edit whose board the store could not write or read back is refused when it is made, in words; the
// board stays as it was, without an undo step, and saves.
TEST_F(OnLocalStore, AnEditTheStoreCouldNotReadBackIsRefusedAndTheBoardStillSaves) {
    controller().addCard(CardKind::note, 10, 20);
    const std::string id = controller().selection().ids()[0];
    run(controller().flush());
    // Within the encoder's levels where the body sits, but one data item past the decoder's.
    hollet::VValue deep = hollet::VNull{};
    for (int i = 0; i < hollet::kMaxNesting - kCardBodyLevel - 1; ++i) {
        std::vector<hollet::VValue> items;
        items.push_back(i == 10 ? hollet::VValue(hollet::VExtension("x", deep)) : deep);
        deep = hollet::VSeq(std::move(items));
    }
    const OskelBoard before = open();
    const std::size_t steps = controller().undoCount();
    controller().updateCard(controller().currentCard(id).copyWith({.body = Change<NoteBody>(NoteBody(deep))}));
    EXPECT_TRUE(open().sameAs(before));
    EXPECT_EQ(controller().undoCount(), steps);
    EXPECT_EQ(controller().message(), "This change was not made: it would nest the board's document more than 512 "
                                      "levels deep, deeper than a board can be saved.");
    controller().updateCard(controller().currentCard(id).copyWith({.title = "Fits"}));
    run(controller().flush());
    EXPECT_TRUE(controller().saved());
    EXPECT_EQ(controller().saveFailure(), std::nullopt);
    EXPECT_EQ((*run(store().load(*controller().homeId()))->nodes.find(id))->title, "Fits");
}

// A save's work needs no thread of the global pool (held here), where the work a key waits for runs:
// words typed reach the store while the typing goes on, once the longest wait is over; after a pause;
// and at the closing flush, with the board's own bytes.
TEST_F(OnLocalStore, TypedWordsReachTheStoreWhileTypingAfterAPauseAndAtTheEnd) {
    controller().addCard(CardKind::note, 10, 20);
    const std::string id = controller().selection().ids()[0];
    run(controller().flush());
    const std::string home = *controller().homeId();
    // The board as the store last read it back, without a read that needs the pool.
    const auto stored = [&]() -> std::string {
        const std::optional<OskelBoard> board = run(store().peek(home));
        return board ? (*(*board)->nodes.find(id))->title : std::string();
    };
    const int keyMs = 100;
    std::string typed;
    const auto key = [&] {
        typed += 'a';
        controller().updateCard(controller().currentCard(id).copyWith({.title = typed}), false);
        timers->advance(keyMs);
        QCoreApplication::processEvents();
    };
    const auto spinUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    };
    {
        const GlobalPoolHeld held;
        const std::size_t due = kLongestSaveWaitMs / keyMs;
        while (typed.size() < due) key();
        const auto landed = [&] { return stored().size() >= due && typed.starts_with(stored()); };
        for (int more = 0; more < 20000 && !landed(); ++more) key();
        ASSERT_TRUE(landed()) << "no save landed while " << typed.size() << " keys were typed";
        timers->advance(kSaveDelayMs);
        ASSERT_TRUE(spinUntil([&] { return controller().saved(); }));
        EXPECT_EQ(stored(), typed);
        for (int i = 0; i < 3; ++i) key();
        run(controller().flush());
        EXPECT_TRUE(controller().saved());
        EXPECT_EQ(stored(), typed);
    }
    const OskelBoard open = *controller().board();
    reopen();
    const OskelBoard read = run(store().load(home));
    EXPECT_EQ(hollet::encodeCanonicalCbor(read.toVelto()), hollet::encodeCanonicalCbor(open.toVelto()));
}

TEST_F(OnLocalStore, MovingACardIntoANestedBoard) {
    const std::string inner = nestedBoard();
    std::string icon;
    for (const auto& [id, card] : open()->nodes)
        if (card->boardId == inner) icon = id;
    controller().addCard(CardKind::task, 500, 500);
    const std::string task = controller().selection().ids()[0];
    run(controller().moveCardIntoBoard(task, icon));
    EXPECT_FALSE(open()->nodes.contains(task));
    EXPECT_TRUE(run(store().load(inner))->nodes.contains(task));
    EXPECT_FALSE(run(store().load(*controller().homeId()))->nodes.contains(task));
    EXPECT_EQ(controller().currentCard(icon)->count, 1);
}

TEST_F(OnLocalStore, FrameToBoardAndBack) {
    controller().addCard(CardKind::frame, 0, 0);
    const std::string frame = controller().selection().ids()[0];
    controller().addCard(CardKind::note, 50, 80);
    const std::string note = controller().selection().ids()[0];
    controller()._remember();
    controller().moveCard(note, 0, 0, true);
    ASSERT_EQ(controller().currentCard(note)->parent, frame);
    controller().select(frame);
    run(controller().convertSelection(CardKind::board));
    const OskelCard& icon = controller().currentCard(frame);
    ASSERT_EQ(icon->kind, CardKind::board);
    const std::string inner = *icon->boardId;
    EXPECT_TRUE(run(store().load(inner))->nodes.contains(note));

    run(controller().openBoard(inner));
    EXPECT_TRUE(run(controller().canConvertBoardToContainer()));
    EXPECT_EQ(run(controller().convertBoardToContainer(800)), frame);
    EXPECT_EQ(open()->id, *controller().homeId());
    EXPECT_EQ(controller().currentCard(frame)->kind, CardKind::frame);
    EXPECT_EQ(controller().currentCard(note)->parent, frame);
    EXPECT_THROW(run(store().load(inner)), hollet::NotFoundException);
}

}  // namespace
}  // namespace oskel::testing
