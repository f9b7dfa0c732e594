// Typing on two devices or in two windows while passes run: both wordings kept, one copy an episode.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QPointer>

#include "controller/controller_fixture.hpp"
#include "core/completion.hpp"
#include "storage/sync_fixture.hpp"
#include "controller/open_board_sync_fixture.hpp"

namespace oskel::testing {
namespace {

// A's window writes a board it read from the store but does not show (a board made under it, a
// board moved into or out of it, a card moved into it, a board nested in it turned into a frame),
// and a pass merges B's words and card on that board between the read and the write, which starts
// at each point of the pass: the write is joined with B's change instead of going over it.
TEST_F(OpenBoardSync, AWriteOfABoardNotShownKeepsWordsAPassMergedSinceItWasRead) {
    enum class Write { madeUnder, movedInto, movedOutOf, cardMovedInto, framedInto };
    const std::pair<Write, const char*> writes[] = {
        {Write::madeUnder, "a board made under it"},
        {Write::movedInto, "a board moved into it"},
        {Write::movedOutOf, "a board moved out of it"},
        {Write::cardMovedInto, "a card moved into it"},
        {Write::framedInto, "a board nested in it turned into a frame"},
    };
    const std::pair<SyncPoint, const char*> points[] = {
        {SyncPoint::merged, "after the merge"},
        {SyncPoint::settled, "after the settle"},
        {SyncPoint::committing, "before the closing write"},
    };
    const std::vector<std::string> words{"one", "two", "three by B"};
    int account = 0;
    for (const auto& writeCase : writes) {
        for (const auto& pointCase : points) {
            const Write write = writeCase.first;
            const SyncPoint point = pointCase.first;
            const std::string name = std::string(writeCase.second) + ", " + pointCase.second;
            // An account of its own: each case's passes hold its boards alone.
            const std::string email = "case" + std::to_string(++account) + "@example.com";
            server->addAccount(email, "pw", "Case");
            SyncDevice& a = device();
            SyncDevice& b = device();
            connect(a, email);
            connect(b, email);
            const std::string ha = home(a);
            const std::string target = nested(a, ha, "Target");
            const std::string shelf = nested(a, ha, "Shelf");
            const std::string movedBoard = nested(a, shelf, "Moved");
            const std::string folded = nested(a, target, "Folded");
            for (const auto& [board, id] : {std::pair{target, "n_target"}, std::pair{shelf, "n_shelf"}}) {
                CardData written = *note(a, id, "Plan");
                written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
                put(a, board, OskelCard(written));
            }
            put(a, ha, note(a, "n_dragged", "Dragged"));
            sync(a);
            sync(b);
            const bool outOf = write == Write::movedOutOf;
            const std::string changed = outOf ? shelf : target;
            const std::string noteId = outOf ? "n_shelf" : "n_target";
            const std::string changedOnB = *a.sync->links().find(changed);

            const auto held = std::make_shared<HeldStore>(a.sync);
            const std::unique_ptr<OskelController> shown = window(a, held);
            auto released = std::make_shared<Completion>();
            bool armed = false, mergedSeen = false, reached = false;
            atPoint = [&](SyncPoint at, const std::string& board) {
                if (!armed || released->done()) return;
                if (at == SyncPoint::merged && board == changed) mergedSeen = true;
                if (at != point || !mergedSeen || (at != SyncPoint::committing && board != changed)) return;
                reached = true;
                released->finish();
            };
            held->heldBoard = changed;
            held->hold = [&]() -> QCoro::Task<void> {
                // The passes that the write's own steps started end first; B's words reach the
                // server only now, after the window read the board.
                auto idling = a.sync->synchronize();
                co_await std::move(idling);
                auto loading = b.local->load(changedOnB);
                const OskelBoard was = co_await std::move(loading);
                CardData data = *note(b, noteId, "Plan");
                data.body = NoteBody::fromText("one\n\ntwo\n\nthree by B", was->nodes.find(noteId)->noteBody());
                OrderedMap<OskelCard> nodes = was->nodes;
                nodes.set(noteId, OskelCard(std::move(data)));
                nodes.set("n_from_b", note(b, "n_from_b", "From B"));
                // The card of the board that A's window moves away from here, recoloured.
                if (const OskelCard* moving = was->nodes.find("n_" + movedBoard)) {
                    CardChanges recoloured;
                    recoloured.color = "cyan";
                    recoloured.m = ++nowMillis;
                    recoloured.by = b.deviceId;
                    nodes.set((*moving)->id, moving->copyWith(recoloured));
                }
                BoardChanges changes;
                changes.by = b.deviceId;
                changes.updatedAt = ++nowMillis;
                changes.nodes = std::move(nodes);
                const OskelBoard rewritten = was.copyWith(changes);
                auto saving = b.sync->save(rewritten);
                co_await std::move(saving);
                auto syncing = b.sync->synchronize();
                co_await std::move(syncing);
                armed = true;
                a.sync->kick();
                // A pass that never reaches the point lets the write go when it ends.
                [](std::shared_ptr<SyncedOskelStore> engine, std::shared_ptr<Completion> done) -> QCoro::Task<void> {
                    auto syncing = engine->synchronize();
                    co_await std::move(syncing);
                    if (!done->done()) done->finish();
                }(a.sync, released);
                co_await wait(released);
            };

            std::string made;
            switch (write) {
            case Write::madeUnder:
                made = run(shown->createBoardUnder(target, "Made"))->id;
                break;
            case Write::movedInto:
            case Write::movedOutOf:
                run(shown->moveBoard(movedBoard, target));
                break;
            case Write::cardMovedInto:
                run(shown->moveCardIntoBoard("n_dragged", "n_" + target));
                break;
            case Write::framedInto:
                run(shown->openBoard(folded));
                ASSERT_TRUE(run(shown->convertBoardToContainer(800)).has_value()) << name;
                break;
            }
            atPoint = nullptr;
            ASSERT_FALSE(held->hold) << name;
            ASSERT_TRUE(reached) << name;
            // The write itself kept what the pass had merged.
            ASSERT_TRUE(held->written) << name;
            EXPECT_EQ((*held->written)->nodes.find(noteId)->noteBody().paragraphs(), words) << name;
            EXPECT_TRUE((*held->written)->nodes.contains("n_from_b")) << name;
            run(shown->flush());
            sync(a);
            sync(b);
            sync(a);

            // What the write put on the board it wrote, and what left the board it came from.
            const char* arrived = write == Write::madeUnder       ? "Made"
                                  : write == Write::cardMovedInto ? "Dragged"
                                  : write == Write::framedInto    ? "Folded"
                                                                  : "Moved";
            const auto titled = [&](const OskelBoard& board) {
                std::size_t n = 0;
                for (const auto& [id, c] : board->nodes) n += c->title == arrived;
                return n;
            };
            for (SyncDevice* d : {&a, &b}) {
                const auto onDevice = [&](const std::string& id) {
                    if (d == &a) return id;
                    return id == ha ? home(b) : *a.sync->links().find(id);
                };
                const OskelBoard onChanged = load(*d, onDevice(changed));
                const OskelCard* kept = onChanged->nodes.find(noteId);
                ASSERT_NE(kept, nullptr) << name;
                EXPECT_EQ(kept->noteBody().paragraphs(), words) << name;
                EXPECT_TRUE(onChanged->nodes.contains("n_from_b")) << name;
                EXPECT_EQ(titled(load(*d, onDevice(target))), 1u) << name;
                if (write == Write::movedInto || write == Write::movedOutOf) {
                    EXPECT_EQ(titled(load(*d, onDevice(shelf))), 0u) << name;
                    const OskelCard* moved = load(*d, onDevice(target))->nodes.find("n_" + movedBoard);
                    ASSERT_NE(moved, nullptr) << name;
                    if (outOf) {
                        EXPECT_EQ((*moved)->color, "cyan") << name;
                    }
                }
                if (write == Write::cardMovedInto) {
                    EXPECT_EQ(titled(load(*d, onDevice(ha))), 0u) << name;
                }
                if (write == Write::framedInto) {
                    const OskelCard* frame = load(*d, onDevice(target))->nodes.find("n_" + folded);
                    ASSERT_NE(frame, nullptr) << name;
                    EXPECT_EQ((*frame)->kind, CardKind::frame) << name;
                }
            }
            if (!made.empty()) {
                bool linked = false;
                for (const auto& [id, c] : load(a, target)->nodes) linked = linked || c->boardId == made;
                EXPECT_TRUE(linked) << name;
            }
        }
    }
}

// A and B type into the same paragraph of a note both windows show; A's save starts at each point of
// the pass that brings B's words. Two devices may stamp alike: each a step past the stamp both saw last.
// Whatever the timing, both wordings stay (on the card, on a copy, or as a conflict waiting in A's
// window) and both devices end with the same cards.
TEST_F(OpenBoardSync, OneParagraphTypedOnTwoDevicesAtOnceKeepsBothWordingsAtAnyPointOfAPass) {
    struct Case {
        const char* name;
        SyncPoint point;
        int later;  // how many milliseconds after B's words A's come, past the last stamp both saw
    };
    const Case cases[] = {
        {"after the merge, stamped alike", SyncPoint::merged, 1},
        {"after the settle, stamped alike", SyncPoint::settled, 1},
        {"before the closing write, stamped alike", SyncPoint::committing, 1},
        {"after the merge", SyncPoint::merged, 5},
        {"after the settle", SyncPoint::settled, 5},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        sync(a);
        sync(b);
        const auto type = [&](OskelController& w, const char* first) {
            CardData d = *w.currentCard(id);
            d.body = NoteBody::fromText(std::string(first) + "\n\ntwo\n\nthree", w.currentCard(id).noteBody());
            w.updateCard(OskelCard(d));
        };
        type(*shownB, "one by B");
        run(shownB->flush());
        sync(b);
        nowMillis += c.later;
        type(*shownA, "one by A");
        bool started = false;
        saveAt(c.point, ha, *shownA, started);
        sync(a);
        atPoint = nullptr;
        ASSERT_TRUE(started) << c.name;
        run(shownA->flush());
        for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
        const auto wordings = [&](const OskelBoard& board) {
            std::multiset<std::string> firsts;
            for (const auto& [key, card] : board->nodes)
                if (key.rfind(id, 0) == 0) firsts.insert(card.noteBody().paragraphs()[0]);
            return firsts;
        };
        const std::multiset<std::string> onA = wordings(load(a, ha));
        EXPECT_EQ(wordings(load(b, hb)), onA) << c.name;
        std::set<std::string> kept(onA.begin(), onA.end());
        for (const PendingConflict& conflict : shownA->conflicts()) kept.insert(conflict->other.noteBody().paragraphs()[0]);
        EXPECT_EQ(kept, (std::set<std::string>{"one by A", "one by B"})) << c.name;
    }
}

// Both windows edit the same paragraph of one note at once, saving and syncing as they type, the way
// two people do: one clash episode leaves one copy, and the original and the copy hold the two
// wordings, the same on both devices.
TEST_F(OpenBoardSync, TwoWindowsTypingInOneParagraphLeaveOneCopyAnEpisode) {
    const std::string id = "n_clash";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shownA = window(a);
    const std::unique_ptr<OskelController> shownB = window(b);
    sync(a);
    sync(b);
    std::string wordsA = "one", wordsB = "one";
    const auto type = [&](OskelController& w, std::string& words, const std::string& word) {
        words += " " + word;
        typeFirst(w, id, words);
    };
    run(shownA->setEditedCard(id));
    run(shownB->setEditedCard(id));
    for (int i = 0; i < 3; ++i) {
        type(*shownA, wordsA, "a" + std::to_string(i));
        run(shownA->flush());
        sync(a);
        type(*shownB, wordsB, "b" + std::to_string(i));
        run(shownB->flush());
        sync(b);
    }
    run(shownA->setEditedCard(std::nullopt));
    run(shownB->setEditedCard(std::nullopt));
    for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
    for (const auto& [d, h] : {std::pair{&a, two.homeA}, std::pair{&b, two.homeB}}) {
        std::multiset<std::string> firsts;
        for (const auto& [key, card] : load(*d, h)->nodes) firsts.insert(card.noteBody().paragraphs()[0]);
        EXPECT_EQ(firsts, (std::multiset<std::string>{wordsA, wordsB})) << (d == &a ? "A" : "B");
    }
}

/// Whether every word of `typed` is in `text`, in order.
bool holdsWords(const std::string& text, const std::vector<std::string>& typed) {
    std::istringstream in(text);
    std::size_t at = 0;
    for (std::string w; in >> w;)
        if (at < typed.size() && typed[at] == w) ++at;
    return at == typed.size();
}

/// The first paragraph of each card of `board` whose id starts with `id` (the card and its copies), and
/// how many of them are copies.
std::pair<std::vector<std::string>, std::size_t> wordingsOf(const OskelBoard& board, const std::string& id) {
    std::vector<std::string> texts;
    std::size_t copies = 0;
    for (const auto& [key, card] : board->nodes) {
        if (key.rfind(id, 0) != 0) continue;
        texts.push_back(card.noteBody().paragraphs()[0]);
        copies += key != id;
    }
    return {texts, copies};
}

/// `board` as another device's save leaves it: `card` with the first paragraph `text`, stamped by `by` at `at`.
OskelBoard savedElsewhere(const OskelBoard& board, const OskelCard& card, const std::string& text, const std::string& by,
                          std::int64_t at) {
    CardData words = *card;
    words.body = NoteBody::fromText(text + "\n\ntwo\n\nthree", card.noteBody());
    words.m = at;
    words.by = by;
    OrderedMap<OskelCard> nodes = board->nodes;
    nodes.set(card->id, OskelCard(std::move(words)));
    return board.copyWith({.by = by, .updatedAt = at, .nodes = std::move(nodes)});
}

/// Each board holds the card and one copy of it, the two holding `wordings`.
void expectOneCopyHolding(std::initializer_list<OskelBoard> boards, const std::string& id,
                          const std::multiset<std::string>& wordings) {
    for (const OskelBoard& board : boards) {
        const auto [texts, copies] = wordingsOf(board, id);
        EXPECT_EQ(copies, 1u);
        EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()), wordings);
    }
}

// Both people type on in one paragraph of one note, each in an editing session, and each device's pass
// comes after the other device sent newer words: a clash meets the card under a caret in every pass.
// The words each person sees never lose one they typed; once both sessions end, every word typed is on
// both devices and on the server, on the card or on the one copy made.
TEST_F(OpenBoardSync, SessionsTypingInOneParagraphKeepTheirWordsUnderTheCaretAndEndWithOneCopy) {
    struct Case {
        const char* name;
        bool nested;      // the note is on a board the pass reaches after Home (merged ahead of its turn)
        int pauseAfter;   // A's session ends after this round and begins again (-1: never)
    };
    const Case cases[] = {
        {"on Home, both sessions open throughout", false, -1},
        {"on Home, A's session ending once between rounds", false, 0},
        {"on a board nested in Home", true, -1},
    };
    for (const Case& c : cases) {
        SyncDevice& a = device();
        SyncDevice& b = device();
        const std::string email = std::string("race") + std::to_string(&c - cases) + "@example.com";
        server->addAccount(email, "pw", "Race");
        connect(a, email);
        connect(b, email);
        const std::string id = "n_race";
        const std::string boardA = c.nested ? nested(a, home(a), "Notes") : home(a);
        CardData written = *note(a, id, "Plan");
        written.body = NoteBody::fromText("one\n\ntwo\n\nthree");
        put(a, boardA, OskelCard(written));
        sync(a);
        sync(b);
        const std::string serverId = *a.sync->links().find(boardA);
        const std::string boardB = c.nested ? serverId : home(b);
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        if (c.nested) {
            run(shownA->openBoard(boardA));
            run(shownB->openBoard(boardB));
        }
        sync(a);
        sync(b);
        const auto shown = [&](OskelController& w) { return w.currentCard(id).noteBody().paragraphs()[0]; };
        // A key in the editor: a word added to what the window shows of the card, saved.
        std::vector<std::string> typedA, typedB;
        const auto type = [&](OskelController& w, std::vector<std::string>& typed, const std::string& word) {
            typed.push_back(word);
            typeFirst(w, id, shown(w) + " " + word);
            run(w.flush());
        };
        const auto underTheCaret = [&](const std::string& when) {
            EXPECT_TRUE(holdsWords(shown(*shownA), typedA)) << c.name << ", " << when << ": A shows " << shown(*shownA);
            EXPECT_TRUE(holdsWords(shown(*shownB), typedB)) << c.name << ", " << when << ": B shows " << shown(*shownB);
        };
        run(shownA->setEditedCard(id));
        run(shownB->setEditedCard(id));
        for (int i = 0; i < 3; ++i) {
            const std::string round = std::to_string(i);
            // A's words are stored; B's newer ones reach the server first, then A's pass meets them.
            type(*shownA, typedA, "a" + round);
            type(*shownB, typedB, "b" + round);
            sync(b);
            sync(a);
            underTheCaret("round " + round + ", A's pass");
            // And the other way round.
            type(*shownB, typedB, "bb" + round);
            type(*shownA, typedA, "aa" + round);
            sync(a);
            sync(b);
            underTheCaret("round " + round + ", B's pass");
            if (i == c.pauseAfter) {
                run(shownA->setEditedCard(std::nullopt));
                sync(a);
                sync(b);
                run(shownA->setEditedCard(id));
                underTheCaret("round " + round + ", A's session again");
            }
        }
        run(shownA->setEditedCard(std::nullopt));
        run(shownB->setEditedCard(std::nullopt));
        for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
        const std::pair<const char*, OskelBoard> places[] = {
            {"A", load(a, boardA)}, {"B", load(b, boardB)}, {"the server", serverBoard(serverId)}};
        for (const auto& [where, board] : places) {
            const auto [texts, copies] = wordingsOf(board, id);
            EXPECT_EQ(copies, 1u) << c.name << ", " << where;
            for (const auto* typed : {&typedA, &typedB}) {
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return holdsWords(t, *typed); }))
                    << c.name << ", " << where << " lost words of " << (typed == &typedA ? "A" : "B");
            }
        }
    }
}

// A's save meets newer words of B's in the same paragraph on the server, which keeps B's and answers
// with A's as the losing version, while A types on: no copy of A's own words appears beside the card
// under the caret. Ending the session settles the clash at once, with one copy.
TEST_F(OpenBoardSync, ASaveThatMeetsNewerWordsOnTheServerMakesNoCopyUntilTheSessionEnds) {
    const std::string id = "n_met";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shownA = window(a);
    sync(a);
    const std::string serverHome = *a.sync->links().find(two.homeA);
    run(shownA->setEditedCard(id));
    typeFirst(*shownA, id, "one a0");
    bool met = false;
    server->beforeNext("functions/board_save", [&] {
        // B's words, saved as B's device saves them, reach the server just before A's.
        const OskelBoard there = serverBoard(serverHome);
        server->rewrite(serverHome, _encodeBoardDocument(savedElsewhere(there, *there->nodes.find(id), "one b0", b.deviceId,
                                                                        nowMillis + 50)));
        met = true;
    });
    run(shownA->flush());
    sync(a);
    ASSERT_TRUE(met);
    EXPECT_EQ(serverBoard(serverHome)->nodes.find(id)->noteBody().paragraphs()[0], "one b0");
    EXPECT_EQ(shownA->currentCard(id).noteBody().paragraphs()[0], "one a0");
    EXPECT_EQ(wordingsOf(load(a, two.homeA), id).second, 0u) << "a copy while the card is edited";
    EXPECT_EQ(wordingsOf(*shownA->board(), id).second, 0u) << "a copy in the window while the card is edited";

    run(shownA->setEditedCard(std::nullopt));
    // The pass the session's end asked for, and no other.
    if (a.sync->running()) run(a.sync->synchronize());
    const auto [texts, copies] = wordingsOf(load(a, two.homeA), id);
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()),
              (std::multiset<std::string>{"one a0", "one b0"}));
    for (SyncDevice* d : {&b, &a, &b}) sync(*d);
    expectOneCopyHolding({load(a, two.homeA), load(b, two.homeB), serverBoard(serverHome)}, id, {"one a0", "one b0"});
}

// Both devices' saves of one note met on the server: A's came first, and B's, which met it there,
// kept B's words on the card and took A's off it (as a copy that B's next pass sends). A, still typing,
// keeps its words under the caret; once its session ends, both wordings are kept, one copy between them.
TEST_F(OpenBoardSync, AnEditedNoteReplacedOnTheServerByWordsThatLackItsOwnWaitsForTheSession) {
    const std::string id = "n_replaced";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::unique_ptr<OskelController> shownA = window(a);
    sync(a);
    const std::string serverHome = *a.sync->links().find(two.homeA);
    run(shownA->setEditedCard(id));
    const auto type = [&](const std::string& text) {
        typeFirst(*shownA, id, text);
        run(shownA->flush());
        sync(a);
    };
    type("one a0");
    ASSERT_EQ(serverBoard(serverHome)->nodes.find(id)->noteBody().paragraphs()[0], "one a0");
    const OskelCard mine = *load(a, two.homeA)->nodes.find(id);
    // B's card as B's save left it on the server, its copy of A's words still on B's device.
    const OskelBoard byB = savedElsewhere(serverBoard(serverHome), mine, "one b0", b.deviceId, nowMillis + 50);
    server->rewrite(serverHome, _encodeBoardDocument(byB));
    sync(a);
    EXPECT_EQ(shownA->currentCard(id).noteBody().paragraphs()[0], "one a0");
    EXPECT_EQ(load(a, two.homeA)->nodes.find(id)->noteBody().paragraphs()[0], "one a0");
    type("one a0 aa0");
    EXPECT_EQ(shownA->currentCard(id).noteBody().paragraphs()[0], "one a0 aa0");
    // B's next pass sends the copy.
    server->rewrite(serverHome, _encodeBoardDocument(SyncedOskelStore::_keepConflicts(MergeResult{byB, {mine}})));
    sync(a);
    EXPECT_EQ(shownA->currentCard(id).noteBody().paragraphs()[0], "one a0 aa0");

    run(shownA->setEditedCard(std::nullopt));
    for (SyncDevice* d : {&a, &b, &a, &b}) sync(*d);
    expectOneCopyHolding({load(a, two.homeA), load(b, two.homeB), serverBoard(serverHome)}, id, {"one a0 aa0", "one b0"});
}

// A window that goes while its card is edited leaves no clash of that card waiting in the store: the
// next clash of it is settled, with a copy, as any other.
TEST_F(OpenBoardSync, AWindowClosedDuringAnEditingSessionLeavesNoClashWaiting) {
    const std::string id = "n_closed";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    {
        const std::unique_ptr<OskelController> shownA = window(a);
        run(shownA->setEditedCard(id));
        typeFirst(*shownA, id, "one a0");
        run(shownA->flush());
    }
    a.sync->onRemoteChange = nullptr;
    rewriteNote(b, two.homeB, id, "one b0\n\ntwo\n\nthree");
    sync(b);
    sync(a);
    const auto [texts, copies] = wordingsOf(load(a, two.homeA), id);
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(std::multiset<std::string>(texts.begin(), texts.end()), (std::multiset<std::string>{"one a0", "one b0"}));
}

}  // namespace
}  // namespace oskel::testing
