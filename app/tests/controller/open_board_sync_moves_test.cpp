// A note open in a window that another device moves or deletes: every word kept, and where it went said.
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
#include "controller/open_board_sync_fixture.hpp"

namespace oskel::testing {
namespace {

// A's window drags the note on Home onto the card of a nested board while B types in it, in
// either order and with either device syncing first: one card remains, on the nested board where
// A put it, with B's words, and Home's card for the nested board counts it.
TEST_F(OpenBoardSync, ANoteMovedWhileAnotherDeviceEditsItEndsInOnePlaceWithEveryWord) {
    struct Case {
        const char* name;
        bool editFirst, aSyncsFirst;
    };
    const Case cases[] = {
        {"edit then move, A syncs first", true, true},
        {"edit then move, B syncs first", true, false},
        {"move then edit, A syncs first", false, true},
        {"move then edit, B syncs first", false, false},
    };
    const std::vector<std::string> words{"one", "two", "three by B"};
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::string inner = nested(a, ha, std::string("Inner ") + c.name);
        sync(a);
        sync(b);
        const std::string innerOnB = *a.sync->links().find(inner);
        const std::unique_ptr<OskelController> shown = window(a);
        const auto edit = [&] {
            nowMillis += 1000;
            rewriteNote(b, hb, id, "one\n\ntwo\n\nthree by B");
        };
        const auto move = [&] {
            nowMillis += 1000;
            run(shown->moveCardIntoBoard(id, "n_" + inner));
        };
        if (c.editFirst) {
            edit();
            move();
        } else {
            move();
            edit();
        }
        for (SyncDevice* d : c.aSyncsFirst ? std::vector{&a, &b, &a, &b, &a} : std::vector{&b, &a, &b, &a, &b}) sync(*d);

        for (const auto& [d, h, in] : {std::tuple{&a, ha, inner}, std::tuple{&b, hb, innerOnB}}) {
            SCOPED_TRACE(c.name);
            const std::optional<OskelCard> moved = movedOnce(*d, id, h, in);
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->noteBody().paragraphs(), words);
            EXPECT_EQ((*moved)->x, 60);
        }
        EXPECT_FALSE(shown->board().value()->nodes.contains(id)) << c.name;
        EXPECT_EQ(shown->currentCard("n_" + inner)->count, 1) << c.name;
    }
}

// B types in a note on Home while A's window drags it onto a nested board; the move reaches B
// mid-sentence, with B's words saved or not, or while B's save is under way. The note stays under
// B's caret until the editing session ends; every word typed goes to the nested board, the note
// leaves Home on both devices, and B's window says once where it went.
TEST_F(OpenBoardSync, ANoteMovedAwayWhileTypedInKeepsEveryWordAndSaysWhereItWent) {
    enum class When { saved, typing, saving };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"the words saved when the move arrives", When::saved},
        {"typing when the move arrives", When::typing},
        {"a save under way when the move arrives", When::saving},
    };
    for (const Case& c : cases) {
        const std::string id = std::string("n_") + c.name;
        const NoteOnTwo two = noteOnTwoDevices(id);
        SyncDevice &a = two.a, &b = two.b;
        const std::string &ha = two.homeA, &hb = two.homeB;
        const std::string inner = nested(a, ha, "Inner");
        sync(a);
        sync(b);
        const std::string innerOnB = *a.sync->links().find(inner);
        const std::unique_ptr<OskelController> shownA = window(a);
        const std::unique_ptr<OskelController> shownB = window(b);
        sync(a);
        sync(b);
        std::vector<std::string> said;
        QObject::connect(shownB.get(), &OskelController::changed, [&] {
            if (shownB->message() && (said.empty() || said.back() != *shownB->message())) said.push_back(*shownB->message());
        });
        // B's keystrokes, as the screen writes them: to the card as the open board holds it.
        std::string typed = "three";
        const auto type = [&](const std::string& word) {
            nowMillis += 600;
            typed += " " + word;
            ASSERT_TRUE((*shownB->board())->nodes.contains(id)) << c.name << ": the editor lost its card";
            CardData data = *shownB->currentCard(id);
            data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard(id).noteBody());
            shownB->updateCard(OskelCard(data), false);
        };
        run(shownB->setEditedCard(id));
        type("w1");
        run(shownB->flush());
        sync(b);
        nowMillis += 1000;
        run(shownA->moveCardIntoBoard(id, "n_" + inner));
        sync(a);
        type("w2");
        bool started = false;
        if (c.when == When::saved) run(shownB->flush());
        if (c.when == When::saving) saveAt(SyncPoint::settled, hb, *shownB, started);
        sync(b);
        atPoint = nullptr;
        if (c.when == When::saving) {
            ASSERT_TRUE(started) << c.name;
        }
        type("w3");
        run(shownB->flush());
        sync(b);
        type("w4");
        EXPECT_TRUE(said.empty()) << c.name << ": said before the session ended";
        run(shownB->setEditedCard(std::nullopt));
        for (SyncDevice* d : {&b, &a, &b, &a}) sync(*d);

        const std::vector<std::string> words{"one", "two", "three w1 w2 w3 w4"};
        for (const auto& [d, h, in] : {std::tuple{&a, ha, inner}, std::tuple{&b, hb, innerOnB}}) {
            SCOPED_TRACE(c.name);
            const std::optional<OskelCard> moved = movedOnce(*d, id, h, in);
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->noteBody().paragraphs(), words);
        }
        EXPECT_EQ(serverBoard(innerOnB)->nodes.find(id)->noteBody().paragraphs(), words) << c.name;
        EXPECT_FALSE(serverBoard(*b.sync->links().find(hb))->nodes.contains(id)) << c.name;
        EXPECT_FALSE((*shownB->board())->nodes.contains(id)) << c.name;
        EXPECT_EQ(said, std::vector<std::string>{cardMovedMessage("Inner")}) << c.name;
    }
}

// A deletes a note that B types in. With no board to follow it to, B's words are kept on B's board with
// each save, so that neither a crash nor quitting (which saves) loses them: the folder opened again holds
// every word saved.
TEST_F(OpenBoardSync, ANoteDeletedElsewhereWhileTypedInKeepsItsWordsWhereARestartFindsThem) {
    const std::string id = "n_gone";
    const NoteOnTwo two = noteOnTwoDevices(id);
    SyncDevice &a = two.a, &b = two.b;
    const std::string& hb = two.homeB;
    const std::unique_ptr<OskelController> shownA = window(a);
    std::unique_ptr<OskelController> shownB = window(b);
    sync(a);
    sync(b);
    std::string typed = "three";
    const auto type = [&](const std::string& word) {
        nowMillis += 600;
        typed += " " + word;
        ASSERT_TRUE((*shownB->board())->nodes.contains(id)) << "the editor lost its card";
        CardData data = *shownB->currentCard(id);
        data.body = NoteBody::fromText("one\n\ntwo\n\n" + typed, shownB->currentCard(id).noteBody());
        shownB->updateCard(OskelCard(data), false);
    };
    const auto words = [&] { return std::vector<std::string>{"one", "two", typed}; };
    run(shownB->setEditedCard(id));
    type("w1");
    run(shownB->flush());
    sync(b);
    nowMillis += 1000;
    shownA->select(id);
    shownA->deleteSelection();
    run(shownA->flush());
    sync(a);
    sync(b);
    ASSERT_TRUE(shownB->editedCardHeld());
    for (const char* word : {"w2", "w3"}) {
        type(word);
        run(shownB->flush());
        EXPECT_TRUE(shownB->saved()) << word;
        const OskelCard* kept = load(b, hb)->nodes.find(id);
        ASSERT_NE(kept, nullptr) << word << ": the words are only in the window";
        EXPECT_EQ(kept->noteBody().paragraphs(), words()) << word;
        sync(b);
        EXPECT_TRUE(shownB->editedCardHeld()) << word;
    }
    // Stopped without the session's end (the window goes, unsaved as a crash leaves it): the folder
    // opened again holds every word.
    shownB.reset();
    open(b);
    const OskelCard* kept = load(b, hb)->nodes.find(id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->noteBody().paragraphs(), words());
}

}  // namespace
}  // namespace oskel::testing
