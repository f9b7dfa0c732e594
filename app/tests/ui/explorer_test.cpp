// The board explorer: tree rows, refusals, the miniature, and its changes of the board tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "dialog_doubles.hpp"
#include "ui/dialogs/explorer.hpp"

namespace oskel {
namespace {

using testing::CommandScreen;
using testing::spinUntil;

// The id is copied into the first two members, since the title is derived from it, while role and
// parent are moved. Without a parent the board is a root.
BoardSummary summary(std::string id, std::optional<std::string> parent = std::nullopt, std::string role = "owner",
                     bool home = false) {
    return {id, "Title " + id, std::move(role), home, std::move(parent), 3};
}

// Writes a row as id and depth, such as "b@1", so that one comparison checks order and nesting
// together.
std::vector<std::string> ids(const std::vector<ExplorerRow>& rows) {
    std::vector<std::string> out;
    for (const ExplorerRow& row : rows) out.push_back(row.summary.id + "@" + std::to_string(row.depth));
    return out;
}

// The list is out of order on purpose: the home board "h" comes after "a" and names a parent "x"
// that is not in the list, yet must lead at depth 0. "orphan" also has an unknown parent but is
// not home, so no section shows it.
TEST(ExplorerRows, HomeFirstChildrenUnderTheirParentsAndSectionsApart) {
    const std::vector<BoardSummary> summaries = {
        summary("a"), summary("h", "x", "owner", true), summary("b", "h"), summary("c", "b"),
        summary("s1", std::nullopt, "view"), summary("s2", "a", "edit"), summary("orphan", "gone"), summary("d", "h"),
    };
    // These are the expanded boards. Expansion decides whether children are listed: with just "h"
    // expanded further down, "b" still shows but its child "c" does not.
    const std::set<std::string> all = {"a", "h", "b", "c", "d", "s1", "s2"};
    EXPECT_EQ(ids(explorerRows(summaries, true, all, "c")),
              (std::vector<std::string>{"h@0", "b@1", "c@2", "d@1", "a@0"}));
    const auto owned = explorerRows(summaries, true, all, "c");
    // The indices follow the order checked above: 0 is "h", 2 is the selected "c", and 3 is "d",
    // which has no children.
    EXPECT_TRUE(owned[0].hasChildren);
    EXPECT_TRUE(owned[2].isSelected);
    EXPECT_FALSE(owned[3].hasChildren);
    // A shared board whose parent is not shared is shown nowhere.
    EXPECT_EQ(ids(explorerRows(summaries, false, all, std::nullopt)), (std::vector<std::string>{"s1@0"}));
    // A collapsed board hides its children.
    EXPECT_EQ(ids(explorerRows(summaries, true, {"h"}, std::nullopt)), (std::vector<std::string>{"h@0", "b@1", "d@1", "a@0"}));
    EXPECT_TRUE(explorerRows({}, true, {}, std::nullopt).empty());
}

// Children count whatever their role: "p" holds one owned and one view-only board, which makes 2.
// The singular wording for "q" is checked as well, and an empty result means the board may be
// deleted.
TEST(ExplorerRows, DeletingABoardThatHoldsOthersIsRefusedWithTheirCount) {
    const std::vector<BoardSummary> summaries = {summary("p"), summary("c1", "p"), summary("c2", "p", "view"), summary("q"),
                                                 summary("c3", "q")};
    EXPECT_EQ(deleteRefusal(summaries, "p"), QStringLiteral("That board holds 2 other boards. Delete or move them first."));
    EXPECT_EQ(deleteRefusal(summaries, "q"), QStringLiteral("That board holds 1 other board. Delete or move them first."));
    EXPECT_FALSE(deleteRefusal(summaries, "c1"));
}

OskelCard at(std::string id, CardKind kind, double x, double y, double w, double h) {
    CardData data;
    data.id = std::move(id);
    data.kind = kind;
    data.x = x;
    data.y = y;
    data.w = w;
    data.h = h;
    return OskelCard(std::move(data));
}

// Nodes are keyed by card id, so the cards passed in need distinct ids to all end up on the board.
OskelBoard boardOf(std::vector<OskelCard> cards) {
    OrderedMap<OskelCard> nodes;
    for (const OskelCard& c : cards) nodes.set(c->id, c);
    BoardChanges changes;
    changes.nodes = nodes;
    return OskelBoard::created("b", "B", 1, "dev").copyWith(changes);
}

TEST(ExplorerTokens, SmallBoardsStayAtScaleOneAndLargeOnesShrinkToFit) {
    // The cards span 100 to 180 by 50 to 120, which fits with room to spare, so the scale is
    // capped at 1. Positions are taken from the top left of that span plus a margin of 18: the
    // frame lands at 120 - 100 + 18 = 38 and 60 - 50 + 18 = 28.
    const auto small = cardTokens(boardOf({at("n", CardKind::note, 100, 50, 40, 30), at("f", CardKind::frame, 120, 60, 60, 60)}),
                                  QSizeF(400, 300));
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0].first->id, "f");  // frames first
    EXPECT_EQ(small[0].second, QRectF(38, 28, 60, 60));
    EXPECT_EQ(small[1].second, QRectF(18, 18, 40, 30));
    // The margin of 18 is taken off on both sides, so 536 by 336 leaves 500 by 300 for cards that
    // span 1000 by 1000. The smaller ratio wins, and both directions share it.
    const auto large = cardTokens(boardOf({at("n", CardKind::note, 0, 0, 1000, 100), at("m", CardKind::note, 0, 900, 100, 100)}),
                                  QSizeF(536, 336));
    // scale = min(500 / 1000, 300 / 1000) = 0.3
    EXPECT_EQ(large[0].second, QRectF(18, 18, 300, 30));
    // The card at y 900 is moved down by 900 * 0.3 = 270 from the margin, and its side of 100
    // shrinks to 30.
    EXPECT_EQ(large[1].second, QRectF(18, 18 + 270, 30, 30));
    // Without cards there is no span to divide by, so an empty board must give an empty list.
    EXPECT_TRUE(cardTokens(boardOf({}), QSizeF(100, 100)).empty());
}

BoardExplorer* explorerOver(const CommandScreen& s) {
    return OverlayLayer::shownOver<BoardExplorer>(s.screen->window());
}

/// Answers the explorer's prompt with a text.
void answerPrompt(const CommandScreen& s, const QString& text) {
    // The prompt comes up some turns after the action that asks for it, hence the wait. A failed
    // assertion here leaves just this helper; the calling test goes on.
    ASSERT_TRUE(spinUntil([&] {
        for (auto* d : s.screen->window()->findChildren<ModalDialog*>())
            if (d->objectName() == "explorerPrompt" && !d->isFinished()) return true;
        return false;
    }));
    for (auto* d : s.screen->window()->findChildren<ModalDialog*>()) {
        // A prompt that was already answered can still be a child of the window, so finished ones
        // are skipped; a test that renames twice would otherwise answer the old one.
        if (d->objectName() != "explorerPrompt" || d->isFinished()) continue;
        d->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(text);
        d->findChild<QPushButton*>(QStringLiteral("promptDone"))->click();
        // Stops at the first match: the list was made before the click, which may have changed the
        // window's children.
        return;
    }
}

BoardExplorer* openExplorer(CommandScreen& s) {
    showBoardExplorer(s.screen.get(), s.controller.get());
    // Waits for the listing too, so callers can read summaries() and error() at once. It is a
    // non-fatal check because a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(spinUntil([&] { return explorerOver(s) && !explorerOver(s)->loading(); }));
    return explorerOver(s);
}

TEST(ExplorerView, OpensOnTheOpenBoardWithEveryLevelExpanded) {
    CommandScreen s;
    // Adds a nested board, so that the tree has a second level to expand.
    testing::run(s.controller->createBoard(0, 0));
    BoardExplorer* explorer = openExplorer(s);
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(explorer->selectedId(), std::optional<std::string>("home"));
    EXPECT_EQ(explorer->expanded().size(), explorer->summaries().size());
    // The listing and the board for the miniature load separately, so the end of loading() does
    // not yet mean that "home" itself is there.
    ASSERT_TRUE(spinUntil([&] { return explorer->hasLoaded("home"); }));
    EXPECT_FALSE(explorer->compact());
    // The home board's Delete is disabled; its row is not dragged.
    testing::settle();
    auto* remove = explorer->findChild<QPushButton*>(QStringLiteral("deleteBoard"));
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled());
    explorer->dismiss();
}

TEST(ExplorerView, MovingRefusesOwnParentItselfAndDescendants) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    // createBoard leaves the new board's card selected, and that card carries the id of the board
    // it opens.
    const std::string a = *s.controller->selectedCards().at(0)->boardId;
    testing::run(s.controller->createBoard(300, 0));
    const std::string b = *s.controller->selectedCards().at(0)->boardId;
    // The save delay runs on the fixture's timers, which stand still until advanced. The explorer
    // lists what is stored, so both new boards have to be saved before it opens.
    s.timers->advance(kSaveDelayMs);
    ASSERT_TRUE(spinUntil([&] { return s.controller->saved(); }));
    BoardExplorer* explorer = openExplorer(s);
    EXPECT_FALSE(explorer->canAccept(a, "home"));  // its own parent
    EXPECT_FALSE(explorer->canAccept(a, a));
    // The home board holds "a", so this move would put a board under its own descendant.
    EXPECT_FALSE(explorer->canAccept("home", a));
    EXPECT_TRUE(explorer->canAccept(b, a));
    bool done = false;
    testing::track(explorer->_move(b, a), done);
    // Moving ends with a new listing, so the summaries are read after both the task and the
    // loading are over.
    ASSERT_TRUE(spinUntil([&] { return done && !explorer->loading(); }));
    EXPECT_EQ(explorer->selectedId(), std::optional<std::string>(b));
    EXPECT_FALSE(explorer->error());
    for (const BoardSummary& sm : explorer->summaries()) {
        if (sm.id == b) {
            EXPECT_EQ(sm.parentId, std::optional<std::string>(a));
        }
    }
    // "b" now lies under "a", so putting "a" into "b" would close a loop. The answer has to come
    // from the reloaded tree.
    EXPECT_FALSE(explorer->canAccept(a, b));  // now a descendant
    explorer->dismiss();
}

TEST(ExplorerView, RenamingTheOpenBoardGoesThroughTheControllerSoTheNextSaveKeepsIt) {
    CommandScreen s;
    BoardExplorer* explorer = openExplorer(s);
    BoardSummary home;
    for (const BoardSummary& sm : explorer->summaries())
        if (sm.id == "home") home = sm;
    bool done = false;
    testing::track(explorer->_rename(home), done);
    // The surrounding spaces are part of the test: the title must arrive trimmed as "Kitchen".
    answerPrompt(s, QStringLiteral("  Kitchen  "));
    // The rename of the open board is saved by the controller after its usual delay, so the timers
    // are advanced before waiting for the task.
    s.timers->advance(kSaveDelayMs);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.board()->title, "Kitchen");
    // If the rename had gone to the store alone, the controller would still hold the old title,
    // and this save would write it back.
    s.controller->addCard(CardKind::note, 0, 0);  // a later change and its save
    s.timers->advance(kSaveDelayMs);
    ASSERT_TRUE(spinUntil([&] { return s.controller->saved(); }));
    EXPECT_EQ(s.store->inner.at("home")->title, "Kitchen");
    for (const BoardSummary& sm : explorer->summaries()) {
        if (sm.id == "home") {
            EXPECT_EQ(sm.title, "Kitchen");
        }
    }
    explorer->dismiss();
}

TEST(ExplorerView, RenamingAnotherBoardSavesItThroughTheStore) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    const std::string a = *s.controller->selectedCards().at(0)->boardId;
    BoardExplorer* explorer = openExplorer(s);
    BoardSummary target;
    for (const BoardSummary& sm : explorer->summaries())
        if (sm.id == a) target = sm;
    bool done = false;
    testing::track(explorer->_rename(target), done);
    answerPrompt(s, QStringLiteral("Garden"));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.store->inner.at(a)->title, "Garden");
    EXPECT_EQ(s.store->inner.at(a)->by, "dev_a");

    // A blank answer renames nothing.
    done = false;
    testing::track(explorer->_rename(target), done);
    // Three spaces trim to nothing. The task still has to finish, with the title left as it was.
    answerPrompt(s, QStringLiteral("   "));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.store->inner.at(a)->title, "Garden");
    explorer->dismiss();
}

TEST(ExplorerView, ANewBoardGoesUnderTheSelectionAndWithoutOneUnderTheOpenBoard) {
    CommandScreen s;
    BoardExplorer* explorer = openExplorer(s);
    bool done = false;
    // "home" is the selection the explorer opens with, so the new board is expected under it.
    testing::track(explorer->_addBoard(), done);
    answerPrompt(s, QStringLiteral("Ideas"));
    ASSERT_TRUE(spinUntil([&] { return done && !explorer->loading(); }));
    EXPECT_EQ(explorer->summaries().size(), 2u);
    EXPECT_EQ(explorer->selectedId(), std::optional<std::string>("home"));  // the selection stays
    bool under = false;
    // Stays false when no board is called "Ideas", so a missing board and a wrong parent both fail
    // the check below.
    for (const BoardSummary& sm : explorer->summaries())
        if (sm.title == "Ideas") under = sm.parentId == std::optional<std::string>("home");
    EXPECT_TRUE(under);
    explorer->dismiss();
}

TEST(ExplorerView, ABoardThatHoldsBoardsIsNotDeletedAndAnEmptyOneIsAfterConfirming) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    const std::string a = *s.controller->selectedCards().at(0)->boardId;
    // Opens the first board to create another inside it, which gives a parent that must be refused
    // and an empty child that may go.
    testing::run(s.controller->openBoard(a));
    testing::run(s.controller->createBoard(0, 0));
    const std::string inner = *s.controller->selectedCards().at(0)->boardId;
    testing::run(s.controller->openBoard("home"));
    // Writes what is pending to the store, because the explorer builds its tree from there.
    testing::run(s.controller->flush());
    BoardExplorer* explorer = openExplorer(s);
    BoardSummary parent, child;
    for (const BoardSummary& sm : explorer->summaries()) {
        if (sm.id == a) parent = sm;
        if (sm.id == inner) child = sm;
    }
    bool done = false;
    // The refusal comes before any question: the task finishes although no dialog is answered, and
    // nothing reaches the store.
    testing::track(explorer->_delete(parent), done);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    ASSERT_TRUE(explorer->error());
    EXPECT_EQ(*explorer->error(), QStringLiteral("That board holds 1 other board. Delete or move them first."));
    EXPECT_TRUE(s.store->deleted.empty());
    testing::settle();
    EXPECT_NE(explorer->findChild<QLabel*>(QStringLiteral("explorerError")), nullptr);

    done = false;
    // Selecting the board that is about to go is what makes the fallback of the selection visible
    // after the reload.
    explorer->select(inner);
    testing::track(explorer->_delete(child), done);
    ASSERT_TRUE(spinUntil([&] {
        for (auto* d : s.screen->window()->findChildren<ModalDialog*>())
            if (d->objectName() == "deleteBoard" && !d->isFinished()) return true;
        return false;
    }));
    for (auto* d : s.screen->window()->findChildren<ModalDialog*>())
        if (d->objectName() == "deleteBoard" && !d->isFinished())
            d->findChild<QPushButton*>(QStringLiteral("confirmDelete"))->click();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.store->deleted, (std::vector<std::string>{inner}));
    // The deleted board was selected: the reload selects the open board.
    EXPECT_EQ(explorer->selectedId(), std::optional<std::string>("home"));
    EXPECT_FALSE(explorer->error());  // the reload cleared it
    explorer->dismiss();
}

TEST(ExplorerView, AFailedListingShowsItsText) {
    CommandScreen s;
    // Set before the explorer opens, because the listing starts with it. Loading must end on
    // failure too, or openExplorer would wait in vain.
    s.store->failSummaries = "The boards cannot be listed.";
    BoardExplorer* explorer = openExplorer(s);
    ASSERT_TRUE(explorer->error());
    EXPECT_EQ(*explorer->error(), QStringLiteral("The boards cannot be listed."));
    explorer->dismiss();
}

TEST(ExplorerView, NarrowWindowsShowThePaneFirstAndTheBackArrowLeadsToTheTree) {
    // A window 600 wide is narrow enough for the compact layout, which shows either the pane or
    // the tree.
    CommandScreen s(std::nullopt, {600, 700});
    BoardExplorer* explorer = openExplorer(s);
    EXPECT_TRUE(explorer->compact());
    testing::settle();
    auto* back = explorer->findChild<QToolButton*>(QStringLiteral("explorerBack"));
    ASSERT_NE(back, nullptr);
    // In the compact layout the tree is absent while the pane is shown, not merely hidden, so the
    // lookup gives null.
    EXPECT_EQ(explorer->findChild<QWidget*>(QStringLiteral("explorerTree")), nullptr);
    back->click();
    // The back arrow works by clearing the selection, and without a selection the compact layout
    // shows the tree.
    ASSERT_TRUE(spinUntil([&] { return !explorer->selectedId(); }));
    testing::settle();
    EXPECT_NE(explorer->findChild<QWidget*>(QStringLiteral("explorerTree")), nullptr);
    explorer->dismiss();
}

TEST(ExplorerView, OpenClosesTheExplorerAndOpensTheBoard) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    const std::string a = *s.controller->selectedCards().at(0)->boardId;
    BoardExplorer* explorer = openExplorer(s);
    explorer->select(a);
    explorer->openSelected();
    ASSERT_TRUE(spinUntil([&] { return s.board()->id == a; }));
    // Looked up again through the window, since the explorer closes itself here and the pointer
    // from before may no longer be valid. For the same reason there is no dismiss() at the end.
    EXPECT_EQ(explorerOver(s), nullptr);
}

// Renames a board that is not the open one, in both directions: the nested board seen from home,
// where its card carries the title, and home seen from the nested board, where the first crumb
// does.
TEST(ExplorerView, ARenamedBoardIsRenamedOnTheOpenBoardAndInTheTrailAtOnce) {
    struct Case {
        const char* what;
        bool openTheNestedBoard;  // else rename it from its parent
    };
    for (const Case c : {Case{"the open board's board card", false}, Case{"an ancestor's crumb", true}}) {
        SCOPED_TRACE(c.what);
        CommandScreen s;
        testing::run(s.controller->createBoard(0, 0));
        const std::string cardId = s.controller->selectedCards().at(0)->id;
        const std::string nested = *s.controller->selectedCards().at(0)->boardId;
        // The nested board has to be in the store before the explorer lists it or the controller
        // opens it.
        testing::run(s.controller->flush());
        if (c.openTheNestedBoard) testing::run(s.controller->openBoardAt(nested));
        const std::string renamed = c.openTheNestedBoard ? std::string("home") : nested;
        BoardExplorer* explorer = openExplorer(s);
        explorer->select(renamed);
        // The Rename button belongs to the pane of the selected board, so the pane is given time
        // to follow the selection before the button is looked up.
        testing::settle();
        auto* rename = explorer->findChild<QPushButton*>(QStringLiteral("renameBoard"));
        ASSERT_NE(rename, nullptr);
        rename->click();
        answerPrompt(s, QStringLiteral("Garden"));
        if (c.openTheNestedBoard) {
            // The save timers are not advanced in this test, so the trail has to change with the
            // rename itself and not with a later save. The nested board stays last in the trail,
            // which shows that it is still the open one.
            ASSERT_TRUE(spinUntil([&] { return s.controller->crumbs().front().title == "Garden"; }));
            EXPECT_EQ(s.controller->crumbs().back().id, nested);
        } else {
            // The open board's own card must take the new title, without the board being opened
            // again.
            ASSERT_TRUE(spinUntil([&] { return s.controller->currentCard(cardId)->title == "Garden"; }));
        }
        explorer->dismiss();
    }
}

}  // namespace
}  // namespace oskel
