// A board shared with the user to view or comment on: its cards open for reading, and the screen says so.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <functional>
#include <set>

#include "screen_fixture.hpp"
#include "support/spin.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel {
namespace {

using testing::ScreenFixture;

/// The sync engine as the screen sees it, with the boards it holds read-only.
struct RolesLink final : SyncLink {
    // Ids of the boards the link calls read-only. Left empty, it reports every board as one the
    // user may change.
    std::set<std::string> readOnlyBoards;
    // Fixed, like the empty status below, so that the two roles compared in a test differ only in
    // what readOnlyBoards holds.
    bool serverAttached() const override { return true; }
    std::optional<std::string> boardStatus(const std::string&) const override { return std::nullopt; }
    bool readOnly(const std::string& boardId) const override { return readOnlyBoards.contains(boardId); }
};

// The note covers x 100 to 370 and y 100 to 320, the frame x 500 to 800 and y 100 to 400. The
// tests aim their clicks and drags by these numbers, so moving or resizing a card here means
// changing those points too.
OskelBoard noteAndFrame() {
    // Takes a copy of the placed card's data, so that the title and body can be filled in before
    // it is wrapped as an OskelCard again.
    CardData note = *testing::placed("n", 100, 100, 270, 220, CardKind::note);
    note.title = "Plan";
    note.body = NoteBody::fromText("hello");
    return testing::boardOf("home", "Home",
                            {OskelCard(std::move(note)), testing::placed("f", 500, 100, 300, 300, CardKind::frame)});
}

// Maps through the viewport as it stands at the moment of the call, so each gesture works its
// point out anew and the tests can speak in board coordinates.
QPointF screenOf(ScreenFixture& s, QPointF board) { return s.canvas()->viewport().toScreen(board); }

// Runs one sequence of gestures under both roles and writes nearly every expectation as a
// comparison with c.readOnly. The user's own board is the control: it proves that each gesture
// really does something, so that its lack of effect on the shared board means a refusal. The steps
// build on each other, and Delete comes last because it removes the note the others need.
TEST(ViewOnly, CardsOfABoardTheUserMayNotChangeOpenForReadingWithNoDockMoveDropOrToolbarChange) {
    struct Case {
        const char* what;
        bool readOnly;
    };
    for (const Case& c : {Case{"shared to view", true}, Case{"the user's own", false}}) {
        SCOPED_TRACE(c.what);
        ScreenFixture s(noteAndFrame());
        auto link = std::make_shared<RolesLink>();
        // The id is the one noteAndFrame gives its board. It goes into the set before the screen
        // gets the link and syncChanged runs, so the role is already settled when the screen asks.
        if (c.readOnly) link->readOnlyBoards.insert("home");
        s.screen->setSyncLink(link);
        s.screen->syncChanged();
        s.settle();
        // Counted after settling, so that saves made while the screen was set up are not blamed on
        // the gestures below.
        const std::size_t saves = s.store->count("save");

        // The screen says so before anything is typed.
        const auto* mark = s.screen->findChild<QLabel*>(QStringLiteral("viewOnly"));
        // On the user's own board the label may be missing altogether or exist but be hidden; both
        // pass. The null check has to come first.
        EXPECT_EQ(mark != nullptr && mark->isVisible(), c.readOnly);
        if (mark) {
            EXPECT_EQ(mark->text(), QString::fromUtf8(kViewOnlyLabel));
        }
        EXPECT_EQ(s.screen->cardSource()->isVisible(), !c.readOnly);

        // The point lies inside the note, 135 right of its left edge and 160 below its top.
        s.doubleClick(screenOf(s, {235, 260}));
        EXPECT_EQ(s.canvas()->editingId().has_value(), !c.readOnly);
        EXPECT_EQ(s.canvas()->noteEditor() != nullptr, !c.readOnly);
        // Compared as a whole optional, so that the user's own board passes with no message or
        // with any other message.
        EXPECT_EQ(s.controller->message() == std::optional<std::string>(kViewOnlyMessage), c.readOnly);
        EXPECT_EQ(s.controller->selection().ids(), std::vector<std::string>{"n"}) << "selecting stays";
        // (300, 600) is below both cards, which end at y 320 and 400. Clicking empty board ends
        // the edit the double click began on the user's own board; the drag that follows needs the
        // editor gone, hence the ASSERT.
        s.click(screenOf(s, {300, 600}));
        s.settle();
        ASSERT_FALSE(s.canvas()->editingId().has_value());

        // Dragged onto the frame: dropped into it on the user's board, left where it was on the shared one.
        dragMouse(s.canvas(), screenOf(s, {235, 150}), screenOf(s, {650, 250}));
        s.settle();
        const OskelCard moved = s.controller->currentCard("n");
        // Only leaving x 100 is checked on the user's own board, so this does not fix where
        // exactly a dropped card lands.
        EXPECT_EQ(moved->x == 100, c.readOnly);
        EXPECT_EQ(moved->parent == std::optional<std::string>("f"), !c.readOnly);

        // Neither the dock's entries nor the radial source add a card.
        const std::size_t cards = s.board()->nodes.size();
        s.screen->_runEntry(CardSourceEntry::note, QPointF(100, 500));
        s.settle();
        // The user's own board must gain exactly one card, so an entry that added two would fail
        // as well.
        EXPECT_EQ(s.board()->nodes.size(), cards + (c.readOnly ? 0 : 1));

        // Renaming asks for a name only where the name can be kept.
        s.screen->_editBoardTitle();
        s.settle();
        ModalDialog* prompt = ModalDialog::shownOver(s.screen->window());
        EXPECT_EQ(prompt != nullptr, !c.readOnly);
        // Only the user's own board gets a prompt. It is finished here so that it does not stay up
        // over the toolbar steps.
        if (prompt) prompt->finish(-1);
        s.settle();

        // The selection toolbar's Delete deletes only on the user's own board.
        s.controller->select("n");
        s.settle();
        ASSERT_NE(s.screen->selectionHud(), nullptr);
        // The button is found by its tooltip, so a changed tooltip shows up as the failed ASSERT
        // below and not as a Delete that did nothing.
        QAbstractButton* remove = nullptr;
        for (QAbstractButton* button : s.screen->selectionHud()->findChildren<QAbstractButton*>())
            if (button->toolTip() == QStringLiteral("Delete")) remove = button;
        ASSERT_NE(remove, nullptr);
        // QAbstractButton::click does nothing on a disabled button, so this step shows only the
        // outcome. That the button is drawn disabled is checked in the next test.
        remove->click();
        s.settle();
        EXPECT_EQ(s.board()->nodes.contains("n"), c.readOnly);

        // Flushed before the saves are counted, so that one still waiting would be seen.
        s.controller->flush();
        s.settle();
        if (c.readOnly) {
            EXPECT_EQ(s.store->count("save"), saves) << "nothing that would be refused";
        }
    }
}

TEST(ViewOnly, TheSelectionToolbarDrawsWhatWouldChangeTheBoardDisabled) {
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "shared to view" : "the user's own");
        ScreenFixture s(noteAndFrame());
        auto link = std::make_shared<RolesLink>();
        if (readOnly) link->readOnlyBoards.insert("home");
        s.screen->setSyncLink(link);
        s.screen->syncChanged();
        s.controller->select("n");
        s.settle();
        SelectionHud* hud = s.screen->selectionHud();
        ASSERT_NE(hud, nullptr);
        // Every label except Copy counts as changing the board. On the shared board only Copy may
        // be enabled, on the user's own all must be; a new button that changes nothing has to be
        // added to the exception.
        for (const QString& label : hud->buttonLabels()) {
            const bool changes = label != QStringLiteral("Copy");
            EXPECT_EQ(hud->button(label)->isEnabled(), !(readOnly && changes)) << label.toStdString();
        }
        // The loop above would pass on an empty toolbar, so the two buttons that matter most are
        // asked for by name.
        EXPECT_NE(hud->button(QStringLiteral("Delete")), nullptr);
        EXPECT_NE(hud->button(QStringLiteral("Copy")), nullptr);
    }
}

/// Runs the app menu's row labelled `label`, as a click on it does.
void runMenuRow(ScreenFixture& s, const QString& label) {
    s.screen->showAppMenu();
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(testing::spinUntil([&] { return MenuOverlay::shownOver(s.screen->window()) != nullptr; }));
    MenuOverlay* menu = MenuOverlay::shownOver(s.screen->window());
    for (int i = 0;; ++i) {
        const QList<QLabel*> texts = menu->row(i)->findChildren<QLabel*>();
        // The second QLabel in a row is read as its label. Rows with fewer than two are passed
        // over.
        if (texts.size() < 2 || texts[1]->text() != label) continue;
        // Only a release is sent, with no press before it, so this works as long as a row acts on
        // the release alone.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(menu->row(i), &release);
        return;
    }
}

// A disabled action is not run, just as it could not be picked. In the test below that leaves the
// message empty and fails the case, so these commands must stay enabled and refuse when they are
// chosen.
void runPaletteCommand(ScreenFixture& s, const QString& label) {
    for (const MenuAction& action : s.screen->_paletteActions())
        if (action.label == label) {
            if (action.enabled) action.onSelected();
            return;
        }
    ADD_FAILURE() << label.toStdString();
}

/// Picks a tile or the other view mode in the board settings.
void runSettings(ScreenFixture& s, const QString& name) {
    s.screen->_showBoardSettings();
    ASSERT_TRUE(testing::spinUntil([&] { return ModalDialog::shownOver(s.screen->window()) != nullptr; }));
    ModalDialog* dialog = ModalDialog::shownOver(s.screen->window());
    if (name == QStringLiteral("viewMode")) {
        auto* segments = dialog->findChild<SegmentedChoice*>(name);
        ASSERT_NE(segments, nullptr);
        // Segment 1 is the second one. The event carries the centre of it in the widget's own
        // coordinates and again in global ones.
        const QPoint at = segments->segmentRect(1).center().toPoint();
        QMouseEvent release(QEvent::MouseButtonRelease, at, segments->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(segments, &release);
    } else {
        // Any name but viewMode is taken as the object name of a push button in the dialog.
        dialog->findChild<QPushButton*>(name)->click();
    }
}

// Reaches the same few commands by menu, palette, shortcut and settings, because each way in has
// to refuse for itself. Refusing up front means the message appears, no dialog is left open, the
// board is unchanged and nothing is saved.
TEST(ViewOnly, TheMenusAndThePalettesCommandsThatWouldChangeTheBoardAreRefusedUpFront) {
    struct Case {
        const char* what;
        std::function<void(ScreenFixture&)> run;
    };
    const Case cases[] = {
        {"menu: tidy", [](ScreenFixture& s) { runMenuRow(s, QStringLiteral("Tidy this board")); }},
        {"menu: roll up all", [](ScreenFixture& s) { runMenuRow(s, QStringLiteral("Roll up all cards")); }},
        {"palette: tidy", [](ScreenFixture& s) { runPaletteCommand(s, QStringLiteral("Tidy this board")); }},
        {"palette: roll up all", [](ScreenFixture& s) { runPaletteCommand(s, QStringLiteral("Roll up all cards")); }},
        {"palette: clear", [](ScreenFixture& s) { runPaletteCommand(s, QStringLiteral("Clear this board")); }},
        {"palette: undo", [](ScreenFixture& s) { runPaletteCommand(s, QStringLiteral("Undo")); }},
        {"shortcut: undo", [](ScreenFixture& s) { s.screen->runShortcut(Qt::Key_Z, Qt::ControlModifier); }},
        {"settings: view mode", [](ScreenFixture& s) { runSettings(s, QStringLiteral("viewMode")); }},
        {"settings: clear", [](ScreenFixture& s) { runSettings(s, QStringLiteral("settingsClear")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenFixture s(noteAndFrame());
        // A step made before the board was shared to view, so that undo has something to take back.
        s.controller->addCard(CardKind::note, 600, 500);
        s.controller->select("n");
        s.settle();
        ASSERT_TRUE(s.controller->canUndo());
        auto link = std::make_shared<RolesLink>();
        link->readOnlyBoards.insert("home");
        s.screen->setSyncLink(link);
        s.screen->syncChanged();
        // Flushed before the count is taken, so that a save still due for the added card is not
        // mistaken for one made by the command.
        s.controller->flush();
        s.settle();
        const OskelBoard before = s.board();
        const std::size_t saves = s.store->count("save");
        // Clears whatever was shown before, so that the view-only message can only come from the
        // command under test.
        s.controller->showMessage("");

        c.run(s);
        s.settle();

        EXPECT_EQ(s.controller->message(), std::optional<std::string>(kViewOnlyMessage));
        // For the settings cases this also means that the settings dialog the case opened has
        // closed again.
        EXPECT_EQ(ModalDialog::shownOver(s.screen->window()), nullptr) << "nothing asked";
        EXPECT_EQ(s.board()->layout, before->layout);
        EXPECT_EQ(s.board()->nodes.size(), before->nodes.size());
        for (const auto& [id, card] : before->nodes) {
            const OskelCard* now = s.board()->nodes.find(id);
            // A missing card is reported and skipped, so that the remaining cards are still
            // compared and a null is not dereferenced.
            if (now == nullptr) {
                ADD_FAILURE() << id << " is gone";
                continue;
            }
            EXPECT_EQ((*now)->x, card->x) << id;
            EXPECT_EQ((*now)->y, card->y) << id;
            EXPECT_EQ((*now)->rolled, card->rolled) << id;
        }
        s.controller->flush();
        s.settle();
        EXPECT_EQ(s.store->count("save"), saves) << "nothing that would be refused";
    }
}

}  // namespace
}  // namespace oskel
