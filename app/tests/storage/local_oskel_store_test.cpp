/*
 * Writes boards, media, settings and sync state through the on-device store, opens the folder
 * again and compares what comes back. Most tests share a fixture whose reopen() puts a new store
 * on the same folder, so reads after it show what reached the disk. Other tests need no store and
 * compare the quick measure of a board's encoded length with a full encoding. The last ones open
 * folders of their own to damage files, drop the store during a save or kill a writing process.
 * run() waits for a task's result; where a test starts a coroutine itself, it turns an event loop
 * until a flag is set.
 */
#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <regex>

#include <QDirIterator>
#include <QSemaphore>
#include <QThreadPool>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>
#include <hollet_store/store/background_priority.hpp>

#include "model/errors.hpp"
#include "sync/content_digests.hpp"
#include "storage/store_backend_io.hpp"
#include "storage/store_fixture.hpp"
#include "sync/synced_oskel_store.hpp"
#include "support/hollet_values.hpp"

namespace oskel::testing {
namespace {

using LocalStore = StoreFixture;

// regex_match needs the whole string to fit, so an id with more or fewer than four characters
// after the prefix fails.
const std::regex kBoardId("l_[0-9a-z]{4}");

// The ways a board reaches the store: saved, staged and written, prepared ahead then staged.
enum class SaveWay { save, staged, preparedAhead };
// Tests print a way as its number: 0 is save, 1 is staged, 2 is preparedAhead. Some also use that
// number plus one as the board's updatedAt.
constexpr SaveWay kSaveWays[] = {SaveWay::save, SaveWay::staged, SaveWay::preparedAhead};

// Saves the board in the given way and returns once it is written out. The two staged ways need
// the writeStaged at the end, because staging alone makes a board readable without putting it on
// disk.
void saveBy(LocalOskelStore& store, SaveWay way, const OskelBoard& board) {
    if (way == SaveWay::save) {
        run(store.save(board));
        return;
    }
    if (way == SaveWay::staged) {
        run(store.saveStaged(board));
    } else {
        // The same board goes to both calls, so the value prepared ahead belongs to the board that
        // is staged with it.
        hollet::PreparedValue prepared = run(store.prepareBoardAhead(board));
        run(store.saveStaged(board, std::move(prepared)));
    }
    run(store.writeStaged());
}

TEST_F(LocalStore, HomeAndDeviceAreMadeOnceAndOutliveReopening) {
    const std::string home = run(store().home());
    EXPECT_TRUE(std::regex_match(home, kBoardId)) << home;
    const std::string device = run(store().deviceId());
    EXPECT_TRUE(std::regex_match(device, std::regex("dev_[0-9a-z]{4}"))) << device;

    reopen();
    EXPECT_EQ(run(store().home()), home);
    EXPECT_EQ(run(store().deviceId()), device);
    const std::vector<OskelBoard> boards = run(store().list());
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->title, "Home");
    // Home was asked for before the device id, yet carries it: making Home must already have
    // settled which device this is.
    EXPECT_EQ(boards[0]->by, device);
}

TEST_F(LocalStore, CreateStoresAnEmptyBoard) {
    const OskelBoard created = run(store().create("Plans", std::string("ignored")));
    reopen();
    const OskelBoard loaded = run(store().load(created->id));
    EXPECT_EQ(loaded->title, "Plans");
    EXPECT_EQ(loaded->v, 2);
    EXPECT_EQ(loaded->layout, BoardLayout::free);
    // The fixture's clock counts in microseconds and the board's stamps in milliseconds, so
    // 5,000,000 on the clock is a stamp of 5,000.
    EXPECT_EQ(loaded->titleM, nowMicros / 1000);
    EXPECT_EQ(loaded->layoutM, loaded->titleM);
    EXPECT_EQ(loaded->updatedAt, loaded->titleM);
    EXPECT_EQ(loaded->by, run(store().deviceId()));
    EXPECT_TRUE(loaded->nodes.empty() && loaded->edges.empty() && loaded->tomb.empty() && loaded->members.empty());
    // Equal canonical bytes also cover the fields that are not checked by name above.
    EXPECT_EQ(hollet::encodeCanonicalCbor(loaded.toVelto()), hollet::encodeCanonicalCbor(created.toVelto()));
}

// A save writes its board's object and one manifest, whatever else the store holds; saves staged
// together are seen at once and reach the disk in the one write that writes them out.
TEST_F(LocalStore, ASaveWritesItsBoardsObjectAndOneManifest) {
    std::vector<OskelBoard> boards;
    // Five boards and a sync state give the store other things it could wrongly rewrite; any extra
    // object or manifest written would show in the counts below.
    for (int i = 0; i < 5; ++i) boards.push_back(run(store().create("Board " + std::to_string(i), std::nullopt)));
    run(store().writeSyncState(hollet::VMap({{"v", hollet::VInt(std::int64_t{1})}})));
    auto* file = dynamic_cast<hollet::FileBackingStore*>(store().objects()->backing().get());
    ASSERT_NE(file, nullptr);
    // Atomic because the hook runs on whichever thread writes the manifest, while the test reads
    // the count from its own.
    std::atomic<int> manifests = 0;
    // The hook is called with a step number, and only one step is counted, so a manifest write
    // adds one to the count and not one for each step.
    file->setManifestStepHook([&](int step) {
        if (step == 3) ++manifests;
    });
    const QString objects = folder() + "/objects";
    // Searches the subfolders as well, because objects are spread over folders named by the first
    // digits of their address.
    auto objectFiles = [&objects] {
        int n = 0;
        QDirIterator it(objects, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    };
    const int before = objectFiles();
    run(store().save(boards[2].copyWith({.title = "Renamed"})));
    EXPECT_EQ(manifests.load(), 1);
    // The new title gives the board new bytes and so a new address. The file of the earlier
    // version stays, so the count grows by exactly one.
    EXPECT_EQ(objectFiles(), before + 1);

    run(store().saveStaged(boards[0].copyWith({.title = "First"})));
    run(store().saveStaged(boards[1].copyWith({.title = "Second"})));
    // Still one: staging two boards has written no manifest, although the next line already reads
    // the second board's new title.
    EXPECT_EQ(manifests.load(), 1);
    EXPECT_EQ(run(store().load(boards[1]->id))->title, "Second");
    run(store().writeStaged());
    // Called a second time with nothing staged, which must write nothing: the count below is 2,
    // not 3.
    run(store().writeStaged());
    EXPECT_EQ(manifests.load(), 2);
    reopen();
    EXPECT_EQ(run(store().load(boards[0]->id))->title, "First");
    EXPECT_EQ(run(store().load(boards[1]->id))->title, "Second");
    EXPECT_EQ(run(store().load(boards[2]->id))->title, "Renamed");
}

// A save's work runs on threads lowered below this one, so a key's frame never waits behind it: each of
// the pool's threads is lowered, and every way a board reaches the store ends with the global pool held.
TEST_F(LocalStore, ASavesWorkRunsOnLoweredThreads) {
    // On Linux, PRIO_PROCESS with a thread's id gives the nice value of that one thread, so the
    // function must run on the thread it asks about.
    const auto niceHere = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    const int here = niceHere();
    QThreadPool& pool = hollet::savePool();
    const int threads = pool.maxThreadCount();
    // One job on each thread at once, each holding its thread until all have read their priority.
    const auto asked = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    // One slot for each job, so the threads write without a lock. The starting 100 lies outside
    // the nice range of -20 to 19, so a slot that was never written fails the check.
    const auto nice = std::make_shared<std::vector<int>>(static_cast<std::size_t>(threads), 100);
    for (int i = 0; i < threads; ++i) {
        pool.start([asked, go, nice, niceHere, i] {
            (*nice)[static_cast<std::size_t>(i)] = niceHere();
            asked->release();
            // Holds the thread until all jobs have reported. Without it one quick thread could run
            // several jobs, and another would never be looked at.
            go->acquire();
        });
    }
    // Returns once every job has released, so each slot is written before the vector is read
    // below.
    asked->acquire(threads);
    go->release(threads);
    // Linux stops at a nice value of 19, hence the min. If the steps were 10, a test started at 0
    // would expect 10, and one started at 15 would expect 19, not 25.
    for (const int n : *nice) EXPECT_EQ(n, std::min(here + hollet::kBackgroundNiceSteps, 19));

    std::vector<OskelBoard> saved;
    for (const SaveWay way : kSaveWays) {
        SCOPED_TRACE(static_cast<int>(way));
        const OskelBoard made = run(store().create("Made", std::nullopt));
        saved.push_back(made.copyWith({.title = "Saved " + std::to_string(static_cast<int>(way))}));
        auto done = std::make_shared<bool>(false);
        {
            // Occupies the global pool until the block ends. A save that needed a thread from it
            // could not finish, and the flag would stay false.
            const GlobalPoolHeld held;
            // The coroutine takes all it needs as parameters, which are copied into its frame.
            // Captures would live in the lambda, which is gone after this statement while the
            // coroutine may still be waiting. The end is told through the shared flag.
            [](std::shared_ptr<LocalOskelStore> s, SaveWay w, OskelBoard b, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
                // Each task named before it is awaited.
                if (w == SaveWay::save) {
                    QCoro::Task<OskelBoard> saving = s->save(std::move(b));
                    co_await std::move(saving);
                } else if (w == SaveWay::staged) {
                    QCoro::Task<OskelBoard> staging = s->saveStaged(std::move(b));
                    co_await std::move(staging);
                } else {
                    QCoro::Task<hollet::PreparedValue> preparing = s->prepareBoardAhead(b);
                    hollet::PreparedValue prepared = co_await std::move(preparing);
                    QCoro::Task<OskelBoard> staging = s->saveStaged(std::move(b), std::move(prepared));
                    co_await std::move(staging);
                }
                if (w != SaveWay::save) {
                    QCoro::Task<void> writing = s->writeStaged();
                    co_await std::move(writing);
                }
                *finished = true;
            }(sharedStore(), way, saved.back(), done);
            // Turns the event loop so that the coroutine can be resumed on this thread, for up to
            // 4000 rounds of 5 ms, about 20 seconds. A plain sleep would block the very thread it
            // has to continue on.
            for (int i = 0; i < 4000 && !*done; ++i) {
                QEventLoop loop;
                QTimer::singleShot(5, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        // Checked after the block, so the global pool is free again even when the test stops here.
        ASSERT_TRUE(*done);
    }
    // The bytes stored are the boards' own, read again from the disk.
    reopen();
    for (const OskelBoard& board : saved) {
        EXPECT_EQ(hollet::encodeCanonicalCbor(run(store().load(board->id)).toVelto()),
                  hollet::encodeCanonicalCbor(board.toVelto()));
    }
}

TEST_F(LocalStore, MissingBoardIsNotFound) {
    EXPECT_THROW(run(store().load("l_none")), hollet::NotFoundException);
}

// Builds a board of exactly the permitted size and one a single byte larger. The first must be
// stored, and the second refused without touching the first.
TEST_F(LocalStore, BoardCeilingIsInclusive) {
    const OskelBoard base = run(store().create("Big", std::nullopt));
    auto withTitle = [&](std::size_t length) {
        CardData data = *card("c_0001");
        data.title = std::string(length, 'a');
        return base.copyWith({.nodes = cards({OskelCard(std::move(data))})});
    };
    // Long enough that the title's length prefix has its final width. CBOR writes text lengths
    // from 65,536 to 4,294,967,295 with a four-byte count, so from here each added letter adds
    // exactly one byte to the board.
    const std::size_t probe = 900000;
    const std::size_t probeSize = hollet::encodeCanonicalCbor(withTitle(probe).toVelto()).size();
    // If the probe board took 900,200 bytes, 148,376 more letters would bring it to the ceiling of
    // 1,048,576.
    const OskelBoard exact = withTitle(probe + (kBoardByteCeiling - probeSize));
    ASSERT_EQ(hollet::encodeCanonicalCbor(exact.toVelto()).size(), kBoardByteCeiling);
    run(store().save(exact));

    const OskelBoard over = withTitle(probe + (kBoardByteCeiling - probeSize) + 1);
    try {
        run(store().save(over));
        FAIL() << "saved a board over the ceiling";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "This board is 1048577 bytes, past the 1048576 byte ceiling for one board document. "
                               "Move some cards to a nested board.");
    }
    reopen();
    // The stored title still has the length of the board that fitted, so the refused save replaced
    // nothing.
    EXPECT_EQ(run(store().load(base->id))->nodes.find("c_0001")->operator->()->title.size(),
              probe + (kBoardByteCeiling - probeSize));
}

TEST_F(LocalStore, MediaCeilingIsInclusive) {
    const std::string id = run(store().putBlob(Bytes(kMediaByteCeiling, 7), "l_x", "image/png", "a.png"));
    EXPECT_TRUE(std::regex_match(id, std::regex("b_[0-9a-z]{4}")));
    try {
        run(store().putBlob(Bytes(kMediaByteCeiling + 1, 7), "l_x", "image/png", "b.png"));
        FAIL() << "stored media over the ceiling";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Media must be no larger than 32 MiB.");
    }
    // Media that arrive under an id given from outside meet the same limit as media added here.
    EXPECT_THROW(run(store().cacheAsset("b_srv1", Bytes(kMediaByteCeiling + 1), "", "")), StateError);
    reopen();
    EXPECT_EQ(run(store().loadBlob(id))->size(), kMediaByteCeiling);
}

// The measure the controller applies to every edit is the length the save refuses by.
TEST(BoardDocumentLength, IsTheLengthOfTheCanonicalEncoding) {
    // A missing body and an empty note are different values, and the cases below measure both.
    const auto noted = [](std::string id, std::optional<NoteBody> body) {
        CardData data = *card(std::move(id));
        data.body = std::move(body);
        return OskelCard(std::move(data));
    };
    // Long and short text take length prefixes of different widths: CBOR needs two extra bytes to
    // say 5000, while a length of 5 fits into the first byte.
    const NoteBody words = NoteBody::fromText(std::string(5000, 'w') + "\nsecond paragraph");
    CardData task = *card("c_task", CardKind::task);
    task.items = {{"one", false}, {"two", true}};
    const struct {
        const char* name;
        OskelBoard board;
    } cases[] = {
        {"an empty board", board("l_0001")},
        {"a note without a body", board("l_0002", cards({noted("c_0001", std::nullopt)}))},
        {"the empty note", board("l_0003", cards({noted("c_0001", NoteBody::empty())}))},
        {"notes with bodies beside a task",
         board("l_0004", cards({noted("c_0001", words), noted("c_0002", NoteBody::fromText("short")),
                                OskelCard(std::move(task))}))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(boardDocumentLength(c.board), hollet::encodeCanonicalCbor(c.board.toVelto()).size()) << c.name;
    }
}

// The length found from the last board's, after every step of random edits, equals the length
// measured afresh, and it is found wherever the boards differ in one card alone.
TEST(BoardDocumentLength, BesideTheLastBoardIsTheFreshLength) {
    // The seed is fixed and the generator is defined by the standard, so a step number in a
    // failure names the same edit on every run.
    std::mt19937 random(98);
    // Gives 0 to n - 1. n must not be 0, which is why the calls for a position in a text pass its
    // size plus one.
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const auto replaced = [](const OskelBoard& b, const BoardChanges& changes) { return b.copyWith(changes); };
    OskelBoard now = board("l_0001", cards({card("c_0000"), card("c_0001", CardKind::task)}));
    std::size_t length = boardDocumentLength(now);
    int keptKeys = 0;
    // The part each measure leaves, handed to the next as the controller hands it on.
    std::optional<BoardPartLength> part;
    int partsTaken = 0;
    for (int step = 0; step < 600; ++step) {
        const OskelBoard before = now;
        std::vector<std::string> ids;
        for (const auto& [id, c] : now->nodes) ids.push_back(id);
        // There is at least one card to choose from, because the erasing case below leaves the
        // last one in place.
        const std::string& some = ids[below(ids.size())];
        const OskelCard& held = *now->nodes.find(some);
        OrderedMap<OskelCard> nodes = now->nodes;
        BoardChanges changes;
        bool oneCard = false;
        switch (below(10)) {
            case 0:
            case 1:
            case 2: {
                // A key into a note: its body and stamps change, and the board's stamp.
                std::string text = held->body ? held.noteBody().paragraphs().empty() ? "" : held.noteBody().paragraphs()[0] : "";
                // Adds 1 to 300 equal letters at any position, the end included. The text thus
                // grows past 23 and 255, where a CBOR length prefix becomes wider.
                text.insert(below(text.size() + 1), 1 + below(300), static_cast<char>('a' + below(26)));
                // The random shift spreads the stamps over many sizes, and so over the widths an
                // integer can take. Large shifts wrap around, so negative stamps occur as well.
                nodes.set(some, held.copyWith({.m = static_cast<std::int64_t>(random()) << below(40),
                                               .body = Change<NoteBody>(NoteBody::fromText(text))}));
                changes.nodes = std::move(nodes);
                changes.updatedAt = static_cast<std::int64_t>(random()) << below(40);
                changes.by = std::string(below(30), 'd');
                oneCard = true;
                break;
            }
            case 3:
                nodes.set(some, held.copyWith({.x = below(1000) * 0.5, .title = std::string(below(40), 't')}));
                changes.nodes = std::move(nodes);
                oneCard = true;
                break;
            // Ids start at c_1000 and grow with the step, so none meets the two first cards or an
            // earlier addition, and the board always gains a card.
            case 4: nodes.set("c_" + std::to_string(1000 + step), card("c_" + std::to_string(1000 + step))); changes.nodes = std::move(nodes); break;
            case 5:
                // With a single card left nothing is erased and the step changes no card.
                if (ids.size() > 1) nodes.erase(some);
                changes.nodes = std::move(nodes);
                break;
            case 6: {
                OrderedMap<OskelEdge> edges = now->edges;
                // Five ids take turns, so the first edges are added and later ones replace an edge
                // that is already there. The tombstones below do the same with three.
                const std::string id = "e_" + std::to_string(step % 5);
                edges.set(id, edge(id, ids.front(), some, step, std::string(below(20), 'b')));
                changes.edges = std::move(edges);
                break;
            }
            case 7: {
                OrderedMap<std::int64_t> tomb = now->tomb;
                tomb.set("c_gone" + std::to_string(step % 3), static_cast<std::int64_t>(random()) << below(40));
                changes.tomb = std::move(tomb);
                break;
            }
            case 8:
                changes.members = std::vector<BoardMember>{{std::string(below(20), 'm') + "@x", "M", "edit"}};
                break;
            default:
                changes.title = std::string(below(60), 'n');
                changes.titleM = static_cast<std::int64_t>(random()) << below(40);
                break;
        }
        now = replaced(now, changes);
        const std::size_t fresh = boardDocumentLength(now);
        // May come back empty when the step changed more than one card can account for. What it
        // does give has to be right.
        const std::optional<std::size_t> kept = boardDocumentLengthBeside(now, before, length);
        if (kept) {
            EXPECT_EQ(*kept, fresh) << "step " << step;
        }
        // Copied first, because the next call updates part in place and the count below needs to
        // know which card it was for.
        const std::optional<BoardPartLength> given = part;
        // The same question with the last part handed in. That may save work, but it must change
        // neither the length nor whether one is found.
        const std::optional<std::size_t> besidePart = boardDocumentLengthBeside(now, before, length, part);
        EXPECT_EQ(besidePart, kept) << "step " << step;
        if (besidePart) {
            EXPECT_EQ(*besidePart, fresh) << "step " << step;
        }
        // Counts the steps that were handed a part for the same card they left one for, which is
        // where the last part can be used again.
        partsTaken += given && part && given->card == part->card ? 1 : 0;
        if (oneCard) {
            // An edit to one card must be answered without a whole measure; falling back here
            // would give a right length but lose the point of the shortcut.
            EXPECT_TRUE(kept) << "step " << step;
            ++keptKeys;
        }
        // Goes on from the fresh length, so an error in one step does not spread into the steps
        // after it.
        length = fresh;
    }
    // Four of the ten kinds of edit change one card, about 240 of 600 steps. The two limits lie
    // well below what is expected and only make sure that these paths were really taken.
    EXPECT_GT(keptKeys, 100);
    EXPECT_GT(partsTaken, 30);
}

// Keys typed into a note change its body and the two stamps; the length found from the last part
// then equals the fresh one after every step, with stamps of every encoded width (and across them)
// and with keys that also change one more thing the board writes.
TEST(BoardDocumentLength, KeysBesideTheLastPartAreTheFreshLength) {
    std::mt19937 random(3109);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // Values on both sides of each CBOR integer width: 23 fits the first byte and 24 needs one
    // more, then come 255 and 256, 65535 and 65536, and the four-byte limit. A negative n is
    // stored as -1 - n, so -24 is the last short one and -25 the first longer one.
    const std::int64_t stamps[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                                   std::numeric_limits<std::int64_t>::max(), -1, -24, -25, -257, -65537,
                                   std::numeric_limits<std::int64_t>::min(), 1766700000000000LL};
    const auto stamp = [&] { return stamps[below(std::size(stamps))]; };
    // Places whose floats take each encoded width.
    const double places[] = {0.5, 3, 65504, 0.1, 1e10, -0.0, 100000.5};
    const auto place = [&] { return places[below(std::size(places))]; };
    CardData note = *card("c_note", CardKind::note, 0, "d_here");
    note.body = NoteBody::fromText("first words");
    CardData other = *card("c_other", CardKind::note, 0, "d_here");
    other.body = NoteBody::fromText("other words");
    OskelBoard now = board("l_0001", cards({OskelCard(std::move(note)), OskelCard(std::move(other)),
                                            card("c_task", CardKind::task)}));
    now = now.copyWith({.by = "d_here"});
    std::size_t length = boardDocumentLength(now);
    std::optional<BoardPartLength> part;
    for (int step = 0; step < 2000; ++step) {
        const OskelBoard before = now;
        // One step in five types into the other note, so the part handed on is then for a
        // different card and has to be replaced.
        const std::string id = below(5) == 0 ? "c_other" : "c_note";
        const OskelCard& held = *now->nodes.find(id);
        std::string text = held->body && !held.noteBody().paragraphs().empty() ? held.noteBody().paragraphs()[0] : "";
        // Takes away up to four letters in about a third of the steps, so lengths also shrink back
        // across the prefix widths. An empty text can only grow.
        if (!text.empty() && below(3) == 0) text.erase(below(text.size()), 1 + below(4));
        else text.insert(below(text.size() + 1), 1 + below(40), static_cast<char>('a' + below(26)));
        CardChanges key{.m = stamp()};
        // One step in twenty removes the body, and one in twenty of the rest makes it an empty
        // note. The optional without a value means that the body is taken away, which differs from
        // leaving it unchanged.
        key.body = below(20) == 0 ? Change<NoteBody>(std::optional<NoteBody>())
                   : below(20) == 0 ? Change<NoteBody>(NoteBody::empty())
                                    : Change<NoteBody>(NoteBody::fromText(text));
        BoardChanges changes{.updatedAt = stamp()};
        // Now and then the key comes with one more change, which the part must measure too.
        switch (below(24)) {
            case 0: key.x = place(); break;
            case 1: key.h = place(); break;
            case 2: key.title = std::string(below(30), 't'); break;
            case 3: key.color = below(2) ? "cyan" : "violet"; break;
            case 4: key.mark = Change<std::string>(below(2) ? std::optional<std::string>("star") : std::nullopt); break;
            case 5: key.rolled = !held->rolled; break;
            case 6: key.openH = Change<double>(below(2) ? std::optional<double>(100 + below(300)) : std::nullopt); break;
            case 7: key.order = stamp(); break;
            case 8: key.z = stamp(); break;
            case 9: key.parent = Change<std::string>(below(2) ? std::optional<std::string>("c_task") : std::nullopt); break;
            case 10: key.by = std::string(1 + below(20), 'e'); break;
            case 11: changes.by = std::string(1 + below(20), 'f'); break;
            case 12: changes.title = std::string(below(300), 'n'); break;
            case 13: changes.titleM = stamp(); break;
            case 14: changes.layout = held->rolled ? BoardLayout::grid : BoardLayout::free; break;
            case 15: changes.layoutM = stamp(); break;
            // Cases 0 to 15 add one change, so 8 of the 24 draws, a third, leave a plain key.
            default: break;
        }
        OrderedMap<OskelCard> nodes = now->nodes;
        nodes.set(id, held.copyWith(key));
        changes.nodes = std::move(nodes);
        now = now.copyWith(changes);
        const std::size_t fresh = boardDocumentLength(now);
        const std::optional<std::size_t> kept = boardDocumentLengthBeside(now, before, length, part);
        // A length is demanded at every step, also the first, where no part exists yet, and after
        // a change of note.
        ASSERT_TRUE(kept) << "step " << step;
        EXPECT_EQ(*kept, fresh) << "step " << step;
        // The part handed on is the board's own fields with that note alone, measured afresh.
        ASSERT_TRUE(part && part->card == id) << "step " << step;
        // Builds by hand what the part stands for: this board's own fields and the one note, with
        // the other cards, edges, tombstones and members left out.
        const OskelBoard alone = now.copyWith({.nodes = cards({*now->nodes.find(id)}), .edges = OrderedMap<OskelEdge>{},
                                               .tomb = OrderedMap<std::int64_t>{}, .members = std::vector<BoardMember>{}});
        EXPECT_EQ(part->length, boardDocumentLength(alone)) << "step " << step;
        length = fresh;
    }
}

// A card the shortcut cannot store is measured whole, which says why.
TEST(BoardDocumentLength, BesideLeavesARefusedCardToTheWholeMeasure) {
    const OskelBoard before = board("l_0001", cards({card("c_0001")}));
    CardData bad = *card("c_0001");
    // These two bytes are not valid UTF-8, which a CBOR text must be, so the board cannot be
    // stored.
    bad.title = std::string("\xff\xfe");
    const OskelBoard after = board("l_0001", cards({OskelCard(std::move(bad))}));
    // An empty result means only that the shortcut has no answer. The caller then measures the
    // whole board, and that call throws the reason.
    EXPECT_FALSE(boardDocumentLengthBeside(after, before, boardDocumentLength(before)));
    EXPECT_THROW(boardDocumentLength(after), std::exception);
}

// A key whose body the board could not store is left to the whole measure, which says why, also where
// the last part is handed on.
TEST(BoardDocumentLength, KeyWithAnUnstorableBodyIsLeftToTheWholeMeasure) {
    CardData data = *card("c_0001");
    data.body = NoteBody::fromText("words");
    const OskelBoard before = board("l_0001", cards({OskelCard(std::move(data))}));
    const std::size_t length = boardDocumentLength(before);
    // The board has one note and no edges, tombstones or members, so its whole length is also the
    // right length for the part of that note.
    std::optional<BoardPartLength> part = BoardPartLength{"c_0001", length};
    // Wraps a null in kMaxNesting sequences. That alone uses up the permitted depth, and inside a
    // card on a board the body begins deeper still.
    hollet::VValue deep = hollet::VNull{};
    for (int i = 0; i < hollet::kMaxNesting; ++i) {
        std::vector<hollet::VValue> items;
        items.push_back(std::move(deep));
        deep = hollet::VSeq(std::move(items));
    }
    const OskelCard held = *before->nodes.find("c_0001");
    const OskelBoard after = before.copyWith(
        {.updatedAt = 1, .nodes = cards({held.copyWith({.m = 1, .body = Change<NoteBody>(NoteBody(deep))})})});
    // Having a matching part at hand must not let the shortcut skip the check of the new body.
    EXPECT_FALSE(boardDocumentLengthBeside(after, before, length, part));
    EXPECT_THROW(boardDocumentLength(after), hollet::UnsupportedValueException);
}

// The measure refuses exactly what the save refuses: a note body is checked where the board holds it,
// by the encoder's levels (values) and by the decoder's (data items, two for an extension).
TEST_F(LocalStore, BoardDocumentLengthRefusesWhatTheSaveRefuses) {
    using hollet::VValue;
    // Wraps the inner value in count sequences, so seqs(2, null) is a sequence holding a sequence
    // holding null.
    const auto seqs = [](int count, VValue inner) {
        for (int i = 0; i < count; ++i) {
            std::vector<VValue> items;
            items.push_back(std::move(inner));
            inner = hollet::VSeq(std::move(items));
        }
        return inner;
    };
    // The body sits kCardBodyLevel deep; the null inside it at that depth plus what wraps it.
    const int room = hollet::kMaxNesting - kCardBodyLevel;
    // In the third row the values above the null number room - 102 sequences, one extension and
    // 100 sequences, which is room - 1 for the encoder. The decoder counts the extension twice and
    // arrives at exactly room, so it fits. The fourth row has one sequence more: room for the
    // encoder, but room + 1 for the decoder, so only the decoder's count refuses it.
    const struct {
        const char* name;
        VValue body;
        bool fits;
    } cases[] = {
        {"sequences to the encoder's last level", seqs(room, hollet::VNull{}), true},
        {"one sequence past it", seqs(room + 1, hollet::VNull{}), false},
        {"an extension to the decoder's last item", seqs(room - 2 - 100, hollet::VExtension("x", seqs(100, hollet::VNull{}))), true},
        {"an extension one item past it", seqs(room - 1 - 100, hollet::VExtension("x", seqs(100, hollet::VNull{}))), false},
    };
    for (const auto& c : cases) {
        CardData data = *card("c_deep");
        data.body = NoteBody(c.body);
        const OskelBoard deep = board("l_deep", cards({OskelCard(std::move(data))}));
        if (c.fits) {
            EXPECT_EQ(boardDocumentLength(deep), hollet::encodeCanonicalCbor(deep.toVelto()).size()) << c.name;
            run(store().save(deep));
            const OskelBoard read = run(store().load("l_deep"));
            // Compares the body after a round through the store, so a depth that was accepted on
            // writing is also proved readable.
            EXPECT_EQ(read->nodes.find("c_deep")->noteBody().bytes(), NoteBody(c.body).bytes()) << c.name;
            continue;
        }
        // Gives the refusal's message, or "accepted" when nothing was thrown, so a failure shows
        // which happened. An exception of another type passes through and fails the test.
        const auto refusal = [](auto&& act) -> std::string {
            try {
                act();
            } catch (const hollet::UnsupportedValueException& e) {
                return e.message();
            }
            return "accepted";
        };
        EXPECT_EQ(refusal([&] { boardDocumentLength(deep); }), "value nesting exceeds 512 levels") << c.name;
        EXPECT_EQ(refusal([&] { run(store().save(deep)); }), "value nesting exceeds 512 levels") << c.name;
    }
}

TEST_F(LocalStore, BlobsAndAssets) {
    const std::string id = run(store().putBlob(Bytes{1, 2, 3}, "l_x", "image/gif", "dot.gif"));
    // putBlob draws an id of its own, while cacheAsset keeps the bytes under the id it is given,
    // together with their type and name.
    run(store().cacheAsset("b_srv1", Bytes{9}, "video/mp4", "clip.mp4"));
    reopen();
    EXPECT_EQ(run(store().loadBlob(id)), (Bytes{1, 2, 3}));
    const std::optional<StoredAsset> cached = run(store().readAsset("b_srv1"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->bytes, Bytes{9});
    EXPECT_EQ(cached->mime, "video/mp4");
    EXPECT_EQ(cached->name, "clip.mp4");
    // The same id comes back, so a second board refers to the stored media and needs no id of its
    // own for it.
    EXPECT_EQ(run(store().copyBlobToBoard(id)), id);

    // Reading media that are not there gives an empty result, whereas copying them to a board,
    // below, is an error with words for the user.
    EXPECT_FALSE(run(store().loadBlob("b_none")));
    EXPECT_FALSE(run(store().readAsset("b_none")));
    try {
        run(store().copyBlobToBoard("b_none"));
        FAIL();
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Media is missing.");
    }
}

TEST_F(LocalStore, ListIsNewestFirst) {
    // Saved in the order 5, 9, 7, so neither the order of saving nor its reverse gives the
    // expected list. The save must also keep the given updatedAt and not stamp its own.
    for (std::int64_t at : {5, 9, 7}) {
        OskelBoard b = run(store().create("t" + std::to_string(at), std::nullopt));
        run(store().save(b.copyWith({.updatedAt = at})));
    }
    reopen();
    std::vector<std::string> titles;
    for (const OskelBoard& b : run(store().list())) titles.push_back(b->title);
    EXPECT_EQ(titles, (std::vector<std::string>{"t9", "t7", "t5"}));
}

TEST_F(LocalStore, SummariesFollowBoardCardsFromHome) {
    const std::string homeId = run(store().home());
    const OskelBoard child = run(store().create("Child", std::nullopt));
    const OskelBoard orphan = run(store().create("Orphan", std::nullopt));
    const OskelBoard home = run(store().load(homeId));
    // The second card leads to a board that was never stored; the walk has to pass over it without
    // failing or listing it.
    run(store().save(home.copyWith({.nodes = cards({boardCard("c_1", child->id), boardCard("c_2", "l_gone")})})));
    // The child points back at Home: the walk must not loop.
    run(store().save(child.copyWith({.nodes = cards({boardCard("c_3", homeId), card("c_4")})})));

    reopen();
    const std::vector<BoardSummary> summaries = run(store().summaries());
    // Home and Child. Orphan is stored, but no board card leads to it.
    ASSERT_EQ(summaries.size(), 2u);
    std::map<std::string, BoardSummary> byId;
    for (const BoardSummary& s : summaries) byId.emplace(s.id, s);
    EXPECT_FALSE(byId.count(orphan->id));
    EXPECT_TRUE(byId.at(homeId).isHome);
    EXPECT_EQ(byId.at(child->id).parentId, homeId);
    // Both of Child's cards count, the one leading back to Home as well as the note.
    EXPECT_EQ(byId.at(child->id).cardCount, 2);
    EXPECT_EQ(byId.at(child->id).role, "owner");
    EXPECT_FALSE(byId.at(child->id).isHome);
}

// Reads that decode whole boards reuse what they decoded, and a saved board is read as saved.
TEST_F(LocalStore, ReadsReuseDecodedBoardsAndSeeEverySave) {
    const std::string homeId = run(store().home());
    const OskelBoard child = run(store().create("Child", std::nullopt));
    run(store().save(run(store().load(homeId)).copyWith({.nodes = cards({boardCard("c_1", child->id)})})));
    reopen();
    // Keys the boards by id so that the two lists can be compared without relying on their order.
    auto byId = [](const std::vector<OskelBoard>& boards) {
        std::map<std::string, OskelBoard> out;
        for (const OskelBoard& b : boards) out.emplace(b->id, b);
        return out;
    };
    const auto first = byId(run(store().list()));
    const auto second = byId(run(store().list()));
    ASSERT_EQ(first.size(), 2u);
    // sameAs asks for the very same decoded board. An equal board decoded a second time would fail
    // here.
    for (const auto& [id, b] : first) EXPECT_TRUE(second.at(id).sameAs(b)) << id;
    EXPECT_TRUE(run(store().load(child->id)).sameAs(first.at(child->id)));
    // One entry for each of the two boards, although they were listed twice and one was loaded as
    // well.
    EXPECT_EQ(store().boardCache().size(), 2u);
    // A changed board has another address: every read gives the new version.
    run(store().save(first.at(child->id).copyWith({.title = std::string("Renamed"), .nodes = cards({card("c_2")})})));
    EXPECT_EQ(run(store().load(child->id))->title, "Renamed");
    EXPECT_EQ(byId(run(store().list())).at(child->id)->title, "Renamed");
    for (const BoardSummary& s : run(store().summaries())) {
        if (s.id == child->id) {
            EXPECT_EQ(s.title, "Renamed");
            EXPECT_EQ(s.cardCount, 1);
        }
    }
    // Saving Child leaves Home's address as it was, so the Home decoded at the start is still the
    // one handed out.
    EXPECT_TRUE(byId(run(store().list())).at(homeId).sameAs(first.at(homeId)));
}

// A board saved here is read back from its stored bytes; its digest is known without encoding it
// only when its own canonical encoding is those bytes, and is then the digest a fresh encoding gives.
TEST_F(LocalStore, ADigestIsKnownOnlyWhereTheBoardsEncodingIsItsStoredBytes) {
    CardData marked = *card("c_2");
    marked.mark = "not a mark";  // a read drops a mark it does not know
    struct Case {
        const char* name;
        OskelBoard board;
        bool exact;
    };
    // In the last two cases a read changes the board, so encoding the board that was read no
    // longer gives the stored bytes. A digest reported as known would then be that of other
    // content.
    const std::vector<Case> cases = {
        {"plain", board("l_plain", cards({card("c_1"), card("c_2", CardKind::note, 5)})), true},
        {"empty", board("l_empty"), true},
        {"changed by a read: a mark", board("l_marked", cards({card("c_1"), OskelCard(marked)})), false},
        {"changed by a read: a board card's size", board("l_sized", cards({card("c_1", CardKind::board)})), false},
    };
    for (const Case& c : cases) {
        for (const SaveWay way : kSaveWays) {
            // The updatedAt of 1, 2 or 3 makes each way save different bytes, so no way can pass
            // on what the one before it left.
            const OskelBoard saved = c.board.copyWith({.updatedAt = static_cast<std::int64_t>(way) + 1});
            saveBy(store(), way, saved);
            const OskelBoard read = run(store().load(saved->id));
            const std::optional<hollet::Address> known = store().knownDigest(read);
            EXPECT_EQ(known.has_value(), c.exact) << c.name << " " << static_cast<int>(way);
            if (known) {
                // The known digest has to equal one worked out from the board itself, or the sync
                // would compare boards by a wrong value.
                EXPECT_EQ(*known, ContentDigests::digest(read)) << c.name << " " << static_cast<int>(way);
            }
            // Only that very board: an equal copy is not known.
            EXPECT_FALSE(store().knownDigest(read.copyWith({}))) << c.name;
        }
    }
}

// The board a save keeps for the next read is the one a store opened afresh decodes from the disk:
// cards, fields and notes in the stored order, every value and float bit, and whether its digest is
// known; for every way of saving.
TEST_F(LocalStore, ASavedBoardReadsAsTheStoredBytesRead) {
    CardData contact = *card("c_10", CardKind::contact);
    // The field names are added out of alphabetical order, so a kept board that stays in the
    // caller's order can be told from one in the stored order.
    contact.fields.set("zeta", "1");
    contact.fields.set("a", "2");
    CardData ink = *card("c_2", CardKind::ink);
    // Values that plain comparison misjudges: -0.0 equals 0.0, and a NaN does not equal itself.
    // They are there to be compared by their bits, sign included.
    ink.strokes.push_back(InkStroke{{0.1, -0.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}});
    CardData noted = *card("b");
    noted.body = NoteBody::fromText("one\ntwo");
    CardData marked = *card("c_3");
    marked.mark = "not a mark";
    CardData tasks = *card("a_long_card_id", CardKind::task);
    tasks.items = {TaskItem{"x", true}, TaskItem{"y", false}};
    // The cards of the first board are sorted neither by id nor by the length of the id, so a kept
    // board that simply retained this order would differ from one read from disk. The second board
    // holds cards that a read changes.
    const std::vector<OskelBoard> boards = {
        board("l_order", cards({OskelCard(contact), OskelCard(ink), OskelCard(noted), OskelCard(tasks), card("c_1")}),
              {}, OrderedMap<std::int64_t>{}),
        board("l_inexact", cards({OskelCard(marked), card("c_4", CardKind::board)})),
    };
    for (const OskelBoard& original : boards) {
        for (const SaveWay way : kSaveWays) {
            const OskelBoard saved = original.copyWith({.updatedAt = static_cast<std::int64_t>(way) + 1});
            saveBy(store(), way, saved);
            // Read through the store that saved it, before the reopen, so this is the board that
            // store kept. The one read after the reopen is what the disk gives.
            const OskelBoard kept = run(store().load(saved->id));
            // Must be asked now: the next line replaces the store, and with it what it knows about
            // this board.
            const bool keptKnown = store().knownDigest(kept).has_value();
            reopen();
            const OskelBoard read = run(store().load(saved->id));
            const std::string name = saved->id + " " + std::to_string(static_cast<int>(way));
            EXPECT_EQ(orderedShape(kept.toVelto()), orderedShape(read.toVelto())) << name;
            // Collected by walking the boards themselves: card ids, note bodies and field names in
            // the order a caller meets them, which the encoded value compared above need not show.
            std::vector<std::string> keptOrder, readOrder;
            for (const auto& [id, c] : kept->nodes) {
                keptOrder.push_back(id);
                if (c->body) keptOrder.push_back(orderedShape(c->body->value()));
                for (const auto& [field, value] : c->fields) keptOrder.push_back(field);
            }
            for (const auto& [id, c] : read->nodes) {
                readOrder.push_back(id);
                if (c->body) readOrder.push_back(orderedShape(c->body->value()));
                for (const auto& [field, value] : c->fields) readOrder.push_back(field);
            }
            EXPECT_EQ(keptOrder, readOrder) << name;
            // Known exactly where the board's own encoding is the stored bytes.
            EXPECT_EQ(keptKnown, ContentDigests::digest(read) == *run(store().boardAddress(saved->id))) << name;
        }
    }
}

// Nothing is created first, so asking for the summaries must itself make Home on an empty store.
TEST_F(LocalStore, OnlyHomeSummarisesAsOneBoard) {
    const std::vector<BoardSummary> summaries = run(store().summaries());
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_TRUE(summaries[0].isHome);
    EXPECT_FALSE(summaries[0].parentId);
    EXPECT_EQ(summaries[0].cardCount, 0);
}

TEST_F(LocalStore, Refusals) {
    const std::string homeId = run(store().home());
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Each call must be refused with exactly these words, since the message is what the user
    // reads.
    const Case cases[] = {
        {[&] { run(store().deleteBoard(homeId)); }, "The home board cannot be deleted."},
        {[&] { run(store().reparent("l_a", std::string("l_b"))); },
         "Boards on this device are arranged by where their board cards sit. Move the board card instead."},
        {[&] { run(store().share(homeId, {})); }, "Sharing needs an account. Sign in to invite someone."},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Does not end the test, so the remaining refusals are still tried.
            ADD_FAILURE() << "no refusal for " << c.message;
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Deleting a board that was never stored is no error and leaves Home in place.
    run(store().deleteBoard("l_never"));
    EXPECT_EQ(run(store().home()), homeId);
}

TEST_F(LocalStore, DeleteUnbindsOnlyTheBoard) {
    const OskelBoard b = run(store().create("Gone", std::nullopt));
    // The reopen that follows shows that the deletion reached the disk and did not only clear
    // something in memory.
    run(store().deleteBoard(b->id));
    reopen();
    EXPECT_THROW(run(store().load(b->id)), hollet::NotFoundException);
}

TEST_F(LocalStore, InterfaceAndSyncState) {
    InterfacePreference fresh = run(store().readInterface());
    EXPECT_TRUE(fresh.dockMinimised);
    EXPECT_EQ(fresh.theme, InterfaceTheme::system);
    // A store that has never synced gives no state at all, which a caller can tell from a state
    // that is there but empty.
    EXPECT_FALSE(run(store().readSyncState()));

    run(store().writeInterface({false, InterfaceTheme::dark}));
    run(store().writeSyncState(hollet::VMap({{"links", hollet::VMap()}})));
    reopen();
    const InterfacePreference read = run(store().readInterface());
    EXPECT_FALSE(read.dockMinimised);
    EXPECT_EQ(read.theme, InterfaceTheme::dark);
    const std::optional<hollet::VMap> sync = run(store().readSyncState());
    ASSERT_TRUE(sync);
    EXPECT_TRUE((*sync)["links"]);
}

TEST_F(LocalStore, DamagedInterfaceReadsAsDefault) {
    // Binds a plain text where the settings should be, going around writeInterface. The bytes are
    // whole and only their kind is wrong, so the read has to check what it decoded and fall back
    // to the defaults.
    run(store().objects()->bind(std::string(kInterfaceRoot), run(store().objects()->put(hollet::VText("x")))));
    EXPECT_EQ(run(store().readInterface()).theme, InterfaceTheme::system);
}

TEST_F(LocalStore, SyncStateOfAnotherKindIsAnError) {
    run(store().objects()->bind(std::string(kSyncRoot), run(store().objects()->put(hollet::VInt(3)))));
    // Unlike the interface settings, a sync state of the wrong kind throws. An empty result would
    // look like a device that has never synced.
    EXPECT_ANY_THROW(run(store().readSyncState()));
}

TEST_F(LocalStore, DrawnIdsNeverReplaceStoredOnes) {
    // Every draw gives the same characters until the scripted list moves on.
    random = std::make_shared<ScriptedRandom>(std::deque<std::uint32_t>{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2});
    // The new store is opened after the scripted source is set, so that it draws its ids from that
    // list.
    reopen();
    const OskelBoard first = run(store().create("First", std::nullopt));
    const OskelBoard second = run(store().create("Second", std::nullopt));
    EXPECT_NE(first->id, second->id);
    reopen();
    // Both titles are still there, so the second board did not take the place of the first even
    // though the draws repeat.
    EXPECT_EQ(run(store().load(first->id))->title, "First");
    EXPECT_EQ(run(store().load(second->id))->title, "Second");
}

TEST(CardConflicts, OnlyCardsStillOnTheMergedBoard) {
    const OskelBoard merged = board("l_1", cards({card("c_kept", CardKind::note, 5)}));
    // The third argument of card is its stamp: the merged board keeps the version with 5 and the
    // list offers the one with 4. c_gone is not on the merged board, so it gives no conflict.
    const std::vector<CardConflict> conflicts =
        cardConflicts(merged, {card("c_kept", CardKind::note, 4), card("c_gone", CardKind::note, 3)});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].kept->m, 5);
    EXPECT_EQ(conflicts[0].other->m, 4);
}

} // namespace
} // namespace oskel::testing

namespace oskel::testing {
namespace {

TEST(LocalStoreOpen, UsesTheDataFolder) {
    hollet::test::ensureApplication();
    QTemporaryDir base;
    // Points the data folder into a temporary one, so the test never opens the boards of whoever
    // runs it.
    qputenv("APPDATA", base.path().toUtf8());
    std::string home;
    {
        // The block lets the first store go before the folder is opened again, because a data
        // folder takes one store at a time, as the end of this test shows.
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::open());
        home = run(store->home());
        run(store->flush());
    }
    EXPECT_TRUE(QFileInfo(base.path() + "/Oskel/boards/manifest.vlto.cbor").isFile());
    std::shared_ptr<LocalOskelStore> again = run(LocalOskelStore::open());
    EXPECT_EQ(run(again->home()), home);
    // A second store on the same data folder opens nothing, and says why.
    try {
        run(LocalOskelStore::open());
        ADD_FAILURE() << "a second store opened the data folder";
    } catch (const StateError& error) {
        EXPECT_EQ(error.what(), alreadyOpenMessage(base.path() + "/Oskel").toStdString());
    }
    // The refused attempt must leave the store that holds the folder working.
    EXPECT_EQ(run(again->home()), home);
    // Later tests in this process would otherwise still see the folder, which is removed with
    // base.
    qunsetenv("APPDATA");
}

/// Flips one byte in the middle of the object file bound at the root, and drops the manifest's copy
/// of the value, so that nothing can mend it.
void damageObjectAt(LocalOskelStore& store, const QString& folder, const std::string& root) {
    // Taken before the entries are rewritten. The address gives the file's name, and at() throws
    // if nothing is bound at the root.
    const hollet::Address address = run(store.objects()->roots()).at(root);
    auto* backing = dynamic_cast<hollet::FileBackingStore*>(store.objects()->backing().get());
    // A fatal check needs a void function and ends only this helper; the calling test goes on and
    // is marked as failed.
    ASSERT_NE(backing, nullptr);
    std::vector<hollet::IndexEntry> entries = backing->entries();
    std::erase_if(entries, [&](const hollet::IndexEntry& e) { return e.root == root; });
    run(backing->replaceAllEntries(std::move(entries)));
    const QString hex = QString::fromStdString(address.hex());
    QFile file(folder + "/objects/" + hex.left(2) + "/" + hex);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Turns one bit, so 0x41 becomes 0x61. The byte always changes and the file keeps its length,
    // so a check of size alone would not notice. The object must hold at least one byte.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    // Reading moved the position to the end, so without this the changed bytes would be added
    // after the old ones.
    file.seek(0);
    file.write(bytes);
}

TEST(UnreadableObjects, OneDamagedBoardOrPictureCostsOnlyItself) {
    hollet::test::ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::string kept, damaged, picture;
    {
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path()));
        const std::string home = run(store->home());
        // An editable copy of Home. The links to both new boards are gathered in it and saved
        // once, after the loop and after the picture is on its board.
        BoardData data = *run(store->load(home));
        for (const char* title : {"Kept", "Damaged"}) {
            const OskelBoard made = run(store->create(title, home));
            CardData link = *card(std::string("n_") + made->id, CardKind::board);
            link.boardId = made->id;
            link.title = title;
            data.nodes.set(link.id, OskelCard(link));
            (std::string(title) == "Kept" ? kept : damaged) = made->id;
        }
        picture = run(store->putBlob(Bytes(64, 7), kept, "image/png", "p.png"));
        BoardData keptData = *run(store->load(kept));
        keptData.nodes.set("m1", mediaCard("m1", picture));
        run(store->save(OskelBoard(std::move(keptData))));
        run(store->save(OskelBoard(std::move(data))));
        // Done after the last save: saving the board again would bind a whole object and undo the
        // damage.
        damageObjectAt(*store, folder.path(), std::string(kBoardRootPrefix) + damaged);
        damageObjectAt(*store, folder.path(), std::string(kAssetRootPrefix) + picture);
    }
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path()));
    const std::vector<OskelBoard> boards = run(store->list());
    // Home and Kept. One damaged board must not make the listing of the others fail.
    EXPECT_EQ(boards.size(), 2u);
    ASSERT_EQ(store->unreadableBoards().size(), 1u);
    EXPECT_EQ(store->unreadableBoards()[0].id, damaged);
    EXPECT_EQ(store->unreadableBoards()[0].sentence(),
              "The board \u201CDamaged\u201D could not be read (its stored data is damaged) and was left out.");
    // The summaries list it, marked as one that cannot be opened, and opening it says which and why.
    std::vector<std::string> listed;
    for (const BoardSummary& summary : run(store->summaries())) {
        listed.push_back(summary.title);
        // Exactly the damaged board carries a reason; a mark on a readable one fails as well.
        EXPECT_EQ(summary.unreadable.has_value(), summary.id == damaged) << summary.title;
        if (summary.unreadable) {
            EXPECT_EQ(*summary.unreadable, "its stored data is damaged");
        }
    }
    // Sorted because this test is about which boards are listed, not in what order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Damaged", "Home", "Kept"}));
    try {
        run(store->load(damaged));
        ADD_FAILURE() << "a damaged board was loaded";
    } catch (const UnreadableBoardError& error) {
        EXPECT_EQ(error.boardId(), damaged);
        EXPECT_STREQ(error.what(), "The board \u201CDamaged\u201D could not be opened (its stored data is damaged). "
                                   "Nothing was deleted.");
    }

    // The copy holds the readable boards: read back elsewhere, it gives them and no other.
    const std::string text = run(store->exportText());
    // Read into an empty folder, so every title found there must have come out of the text.
    QTemporaryDir elsewhere;
    std::shared_ptr<LocalOskelStore> restored = run(LocalOskelStore::openAt(elsewhere.path()));
    std::vector<std::string> titles;
    for (const std::string& id : run(restored->importText(text))) titles.push_back(run(restored->load(id))->title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Home", "Kept"}));
    // The export left out two things, the damaged board and the damaged picture. Kept itself is in
    // the copy although its picture is not.
    ASSERT_EQ(store->leftOut().size(), 2u);
    EXPECT_EQ(store->leftOut()[1],
              "The picture on the board \u201CKept\u201D could not be read (its stored data is damaged) and was left out.");
    // Nothing was deleted: the damaged board is still bound.
    EXPECT_EQ(run(store->objects()->roots()).count(std::string(kBoardRootPrefix) + damaged), 1u);
}

TEST(LocalStoreLifetime, ASaveOnItsWayWhenTheLastReferenceGoesStillReachesTheDisk) {
    hollet::test::ensureApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path()));
    BoardData data = *run(store->load(run(store->home())));
    data.nodes.set("n1", card("n1", CardKind::note));
    const OskelBoard board(std::move(data));

    bool done = false;
    // The store and the board are parameters, so they live in the coroutine's frame. The flag is a
    // reference to a local of the test and is valid because the test waits for it below.
    [](std::shared_ptr<LocalOskelStore> s, OskelBoard b, bool& finished) -> QCoro::Task<void> {
        QCoro::Task<OskelBoard> saving = s->save(std::move(b));
        // After this neither the test nor the coroutine holds the store. The save already started
        // has to keep alive what it needs until the write is done.
        s.reset();  // the caller lets go while the write waits on the disk thread
        co_await std::move(saving);
        finished = true;
    }(std::move(store), board, done);
    // Shows that the test kept no reference of its own, which would make the rest prove nothing.
    ASSERT_EQ(store, nullptr);
    // Waits up to 2000 rounds of 5 ms, about 10 seconds, with the event loop running so that the
    // coroutine can be resumed.
    for (int i = 0; i < 2000 && !done; ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(done);
    // A new store has only the folder to read from, so the card found in it was truly written.
    std::shared_ptr<LocalOskelStore> reopened = run(LocalOskelStore::openAt(folder.path()));
    EXPECT_TRUE(run(reopened->load(board->id))->nodes.contains("n1"));
}

} // namespace
} // namespace oskel::testing

namespace oskel::testing {
namespace {

// Name of the environment variable through which the parent test tells its child process which
// folder to write in. Its presence is also what marks a process as the child.
constexpr const char* kCheckpointChildFolder = "OSKEL_TEST_CHECKPOINT_CHILD_FOLDER";

// Only the "creating" entry depends on n. The account and the board links are the same in every
// checkpoint, so the parent can check them without knowing which one was written last.
hollet::VMap checkpointNumbered(std::int64_t n) {
    return hollet::VMap({{"v", hollet::VInt(std::int64_t{1})},
                         {"account", hollet::VText("https://boards.example.org|oskel|u1")},
                         {"boards", hollet::VMap({{"l_made", hollet::VText("srv_made")}})},
                         {"creating", hollet::VSeq({hollet::VText("l_" + std::to_string(n))})}});
}

// Run only as the child of the test below: writes checkpoints until it is killed.
TEST(CheckpointWriteChild, WritesUntilKilled) {
    // In an ordinary run the variable is not set and the test is skipped; otherwise it would write
    // until its long loop ended.
    const char* folder = std::getenv(kCheckpointChildFolder);
    if (!folder) GTEST_SKIP() << "run by CheckpointWrite.AKillDuringTheWriteLosesNothing";
    hollet::test::ensureApplication();
    std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(QString::fromLocal8Bit(folder)));
    for (std::int64_t n = 0; n < 1000000; ++n) {
        run(store->writeSyncState(checkpointNumbered(n)));
        // The marker appears after 21 checkpoints, numbers 0 to 20, so the parent strikes when
        // writes follow one another steadily and not while the store is still opening.
        if (n == 20) QFile(QString::fromLocal8Bit(folder) + "/child-writing").open(QIODevice::WriteOnly);
    }
}

TEST(CheckpointWrite, AKillDuringTheWriteLosesNothing) {
    hollet::test::ensureApplication();
    // Different waits after the marker let the kill fall at different points of a write. Each has
    // a folder of its own, so one round cannot repair or spoil the next.
    for (const int delayMs : {0, 7, 23}) {
        SCOPED_TRACE(delayMs);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        {
            // The block closes this store before the child opens the folder. It leaves a first
            // checkpoint behind, so one exists before the child writes its own.
            std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path()));
            run(store->home());
            run(store->writeSyncState(checkpointNumbered(-1)));
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) environment.emplace_back(*e);
        environment.push_back(std::string(kCheckpointChildFolder) + "=" + folder.path().toStdString());
        std::vector<char*> envp;
        // Pointers are taken only once the list of strings is complete, because adding another
        // could move the strings and leave the pointers dangling. The list must end with a null
        // pointer.
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // On Linux /proc/self/exe is the running program, so the child is this same test binary,
        // and the filter makes it run the writing test alone.
        std::string self = "/proc/self/exe", filter = "--gtest_filter=CheckpointWriteChild.WritesUntilKilled";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        // Killed while it writes one checkpoint after another, at a moment it does not choose.
        for (int i = 0; i < 4000 && !QFile::exists(folder.path() + "/child-writing"); ++i) QThread::msleep(5);
        // Also ends the test when the child never began to write, after a wait of about 20
        // seconds.
        ASSERT_TRUE(QFile::exists(folder.path() + "/child-writing"));
        QThread::msleep(static_cast<unsigned long>(delayMs));
        // SIGKILL cannot be caught, so the child gets no chance to finish a write or tidy up.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Returns only when the child has ended, so no write of its can still arrive when the
        // folder is opened below.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must have died from the signal. Had it ended by itself, the kill would not
        // have fallen into a write.
        ASSERT_TRUE(WIFSIGNALED(status));

        // The next start reads a whole checkpoint, the last written or the one before it.
        std::shared_ptr<LocalOskelStore> store = run(LocalOskelStore::openAt(folder.path()));
        const std::optional<hollet::VMap> checkpoint = run(store->readSyncState());
        ASSERT_TRUE(checkpoint.has_value());
        const hollet::VValue* boards = (*checkpoint)["boards"];
        ASSERT_NE(boards, nullptr);
        // The links are equal in every numbered checkpoint, so comparing with number 0 holds
        // whichever one survived.
        EXPECT_EQ(hollet::encodeCanonicalCbor(*boards),
                  hollet::encodeCanonicalCbor(*checkpointNumbered(0)["boards"]));
        // The sync engine starts from the same store, to show that the surviving checkpoint is
        // accepted as it is: the account and the link are known, and the status does not say that
        // the record was reset.
        auto engine = std::make_shared<SyncedOskelStore>(store);
        run(engine->initialize());
        EXPECT_NE(engine->status(), kSyncRecordReset);
        EXPECT_EQ(engine->account(), "https://boards.example.org|oskel|u1");
        EXPECT_EQ(*engine->links().find("l_made"), "srv_made");
        engine->dispose();
    }
}

}  // namespace
}  // namespace oskel::testing
