// The conflict dialog: pieces of both versions, moving them across, the accepted card, and the screen's loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include "dialog_doubles.hpp"
#include "model/value_tree.hpp"
#include "ui/dialogs/conflict_dialog.hpp"

namespace oskel {
namespace {

using testing::CommandScreen;
using testing::spinUntil;

// The id is the same for each call, so two tasks built here are two versions of one card, as a
// conflict needs.
OskelCard task(std::vector<TaskItem> items, std::string title = "Trip") {
    CardData data;
    data.id = "t_1";
    data.kind = CardKind::task;
    data.title = std::move(title);
    data.items = std::move(items);
    data.w = 200;
    data.h = 100;
    return OskelCard(std::move(data));
}

// An empty text leaves the card without a body at all, which is how the contact cases get a card
// that has no pieces.
OskelCard note(const std::string& text, CardKind kind = CardKind::note) {
    CardData data;
    data.id = "n_1";
    data.kind = kind;
    data.title = "Plan";
    if (!text.empty()) data.body = NoteBody::fromText(text);
    return OskelCard(std::move(data));
}

TEST(ConflictPieces, TasksAndNotesAreCutByTheirOwnKind) {
    // A finished item carries its state in the text as a leading "[x] ", so a piece can be moved
    // as a plain string and still come back as done.
    EXPECT_EQ(conflictPieces(task({{"A", false}, {"B", true}})), (std::vector<std::string>{"A", "[x] B"}));
    // The blank line only separates the paragraphs and is not a piece itself.
    EXPECT_EQ(conflictPieces(note("one\n\ntwo")), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(conflictPieces(note("", CardKind::contact)).empty());
}

TEST(ConflictPieces, UnsaidPiecesAreAMultisetDifferenceInOrder) {
    const struct {
        std::vector<std::string> pieces, takeAway, expected;
    } cases[] = {
        {{"A", "B", "A"}, {"A"}, {"B", "A"}},
        {{"P", "P", "Q"}, {"P"}, {"P", "Q"}},
        {{"A", "C"}, {"A", "[x] B"}, {"C"}},
        {{}, {"A"}, {}},
        {{"A"}, {}, {"A"}},
    };
    // Each piece taken away cancels one equal piece, the earliest: A, B, A without one A leaves B,
    // A. What has no match, such as "[x] B" against A, C, is ignored.
    for (const auto& c : cases) EXPECT_EQ(unsaidPieces(c.pieces, c.takeAway), c.expected);
}

TEST(ConflictResult, TaskItemsFollowTheKeptPiecesAndOnlyALeadingMarkIsDone) {
    const OskelCard kept = task({{"A", false}, {"B", true}});
    // The mark counts only at the very start and with its space. "[x] B" becomes a done B, while
    // "buy [x] milk" and "[x]no space" stay ordinary open items with their text untouched.
    const OskelCard result = conflictResult(kept, {"A", "[x] B", "C", "buy [x] milk", "[x]no space"});
    ASSERT_EQ(result->items.size(), 5u);
    const std::vector<TaskItem> expected = {
        {"A", false}, {"B", true}, {"C", false}, {"buy [x] milk", false}, {"[x]no space", false}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result->items[i].text, expected[i].text) << i;
        EXPECT_EQ(result->items[i].done, expected[i].done) << i;
    }
    EXPECT_EQ(result->title, kept->title);
    // Removing every piece empties the list; the old items don't come back.
    EXPECT_TRUE(conflictResult(kept, {})->items.empty());
}

TEST(ConflictResult, AnUnchangedNoteIsTheKeptCardAndAChangedOneIsRebuilt) {
    const OskelCard kept = note("one\n\ntwo");
    // When the pieces equal those of the kept card, the card comes back as it was instead of being
    // rebuilt.
    EXPECT_TRUE(conflictResult(kept, {"one", "two"}).sameAs(kept));
    const OskelCard changed = conflictResult(kept, {"one", "two", "three"});
    EXPECT_EQ(changed->body->paragraphs(), (std::vector<std::string>{"one", "two", "three"}));
    // Paragraph identities of the kept body are reused where the text matches.
    EXPECT_EQ(changed->body->identifiedParagraphs()[0], kept->body->identifiedParagraphs()[0]);
    // An emptied note still has a body, one with no paragraphs, so it can be read without a null
    // check here.
    const OskelCard emptied = conflictResult(kept, {});
    EXPECT_TRUE(emptied->body->paragraphs().empty());
    // A contact has no pieces, so an empty list means no change and the card is returned as it is.
    const OskelCard contact = note("", CardKind::contact);
    EXPECT_TRUE(conflictResult(contact, {}).sameAs(contact));
}

TEST(ConflictResult, PiecesThatStayKeepTheirFormattingAndOnlyMovedOnesArePlain) {
    CardData data;
    data.id = "n_2";
    data.kind = CardKind::note;
    // The bold run covers only part of the first paragraph. The paragraph texts read the same with
    // or without it, so the test has to compare the blocks underneath.
    data.body = NoteBody::fromHtml("<p><b>Shopping</b> list</p><p>bread</p>");
    const OskelCard kept(std::move(data));
    ASSERT_EQ(kept->body->paragraphs(), (std::vector<std::string>{"Shopping list", "bread"}));
    const OskelCard changed = conflictResult(kept, {"Shopping list", "bread", "milk"});
    EXPECT_EQ(changed->body->paragraphs(), (std::vector<std::string>{"Shopping list", "bread", "milk"}));
    // Reads the sequence under "content" in the body's value tree, one entry per paragraph, with
    // the formatting still in it.
    auto blocks = [](const NoteBody& body) { return bare(*entryOf(body.value(), "content")).as<hollet::VSeq>()->items(); };
    const std::vector<hollet::VValue> before = blocks(*kept->body);
    const std::vector<hollet::VValue> after = blocks(*changed->body);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 3u);
    // The bold run is still there, block for block; a plain rebuild loses it.
    EXPECT_EQ(NoteBody::of({after[0]}), NoteBody::of({before[0]}));
    EXPECT_EQ(NoteBody::of({after[1]}), NoteBody::of({before[1]}));
    EXPECT_NE(NoteBody::of({after[0]}), NoteBody::of({blocks(NoteBody::fromText("Shopping list"))[0]}));
}

TEST(ConflictDialogView, MovingPiecesAcrossBuildsTheAcceptedCard) {
    CommandScreen s;
    ConflictDialog dialog(s.screen->window(), task({{"A", false}, {"B", true}}), task({{"A", false}, {"C", false}}),
                          OskelTheme::light());
    EXPECT_EQ(dialog.keptPieces(), (std::vector<std::string>{"A", "[x] B"}));
    // Only what the kept version doesn't already say is offered: A is in both, so C alone is left
    // over from the other version.
    EXPECT_EQ(dialog.lostPieces(), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(dialog.sideBySide());
    // A moved piece goes to the end of the other column, and the result is built from the kept
    // column as it stands. The done mark of B survives because it travels in the piece's text.
    dialog.moveToKept(0);
    EXPECT_EQ(dialog.keptPieces(), (std::vector<std::string>{"A", "[x] B", "C"}));
    EXPECT_TRUE(dialog.lostPieces().empty());
    ASSERT_EQ(dialog.result()->items.size(), 3u);
    EXPECT_TRUE(dialog.result()->items[1].done);
    // Positions refer to the columns as they are now, so 0 is A, and B moves up to take its place.
    dialog.moveToLost(0);
    EXPECT_EQ(dialog.keptPieces(), (std::vector<std::string>{"[x] B", "C"}));
    EXPECT_EQ(dialog.lostPieces(), (std::vector<std::string>{"A"}));
    dialog.moveToKept(5);  // out of range: nothing moves
    EXPECT_EQ(dialog.lostPieces().size(), 1u);
}

TEST(ConflictDialogView, NarrowWindowsStackTheColumns) {
    // At a width of 700 the columns no longer fit beside each other, while the screen's default
    // size in the test above shows them side by side.
    CommandScreen s(std::nullopt, {700, 700});
    ConflictDialog dialog(s.screen->window(), note("x"), note("y"), OskelTheme::light());
    EXPECT_FALSE(dialog.sideBySide());
}

/// The pending conflicts, as a refresh would have queued them.
void queue(OskelController& controller, std::vector<CardConflict> conflicts) {
    // The controller hands its list out as read-only, and the cast lets the test add to that same
    // list. Nothing else is set in motion, so the test starts the dialog loop itself.
    auto& list = const_cast<std::vector<PendingConflict>&>(controller.conflicts());
    for (CardConflict& c : conflicts) list.push_back(std::make_shared<const CardConflict>(std::move(c)));
}

// Gives null when no modal dialog is shown and also when the one shown is of another type.
ConflictDialog* shownDialog(const CommandScreen& s) {
    return qobject_cast<ConflictDialog*>(ModalDialog::shownOver(s.screen->window()));
}

TEST(PendingConflicts, TheSecondDialogOpensAfterTheFirstAndDismissingKeepsBoth) {
    CommandScreen s;
    s.controller->addCard(CardKind::task, 10, 10);
    const OskelCard onBoard = s.controller->selectedCards().at(0);
    CardChanges keptChanges;
    keptChanges.items = std::vector<TaskItem>{{"A", false}};
    const OskelCard kept = onBoard.copyWith(keptChanges);
    // The board must hold the kept version before the conflicts are queued, since they describe a
    // disagreement about the card that is on it.
    s.controller->updateCard(kept);
    CardChanges otherChanges;
    otherChanges.items = std::vector<TaskItem>{{"A", false}, {"C", false}};
    // Both entries carry the same two versions, so the same dialog content comes up twice and each
    // can be resolved in a different way.
    queue(*s.controller, {{kept, onBoard.copyWith(otherChanges)}, {kept, onBoard.copyWith(otherChanges)}});
    const std::size_t before = s.board()->nodes.size();

    bool done = false;
    testing::track(s.screen->_showPendingConflict(), done);
    ASSERT_TRUE(spinUntil([&] { return shownDialog(s) != nullptr; }));
    EXPECT_TRUE(s.screen->showingConflict());
    // A second loop does not start while one runs.
    bool second = false;
    // The second call has to finish at once, without waiting for the open dialog, so its flag is
    // already set on the next line.
    testing::track(s.screen->_showPendingConflict(), second);
    EXPECT_TRUE(second);
    shownDialog(s)->findChild<QPushButton*>(QStringLiteral("keepBoth"))->click();
    // Both conditions are needed. The shorter queue shows that the first conflict is settled, and
    // the dialog found after that belongs to the second.
    ASSERT_TRUE(spinUntil([&] { return s.controller->conflicts().size() == 1 && shownDialog(s) != nullptr; }));
    EXPECT_EQ(s.board()->nodes.size(), before + 1);  // the other version became a copy
    // Fetched anew, because the earlier pointer belonged to the dialog that has been answered.
    ConflictDialog* dialog = shownDialog(s);
    dialog->moveToKept(0);
    dialog->findChild<QPushButton*>(QStringLiteral("accept"))->click();
    // The loop ends only when the queue is empty. Accepting then leaves A and the moved C on the
    // board's card.
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(s.controller->conflicts().empty());
    EXPECT_FALSE(s.screen->showingConflict());
    ASSERT_EQ(s.controller->currentCard(kept->id)->items.size(), 2u);
    EXPECT_EQ(s.controller->currentCard(kept->id)->items[1].text, "C");
}

}  // namespace
}  // namespace oskel
