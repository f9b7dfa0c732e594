// The application and account menus and what they open: settings, clearing, about, saving and opening a copy,
// sharing and the account sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "dialog_doubles.hpp"
#include "model/velto_bridge.hpp"
#include "support/session_doubles.hpp"
#include "support/wendrel_fixture.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/account_sheet.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/held_board.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/dialogs/share_sheet.hpp"
#include "wendrel/session.hpp"

namespace oskel {
namespace {

using testing::CommandScreen;
using testing::spinUntil;

// Menus and dialogs are laid over the screen's window, so they are looked for there. Both helpers
// give null while none is shown, which is what the tests wait on.
MenuOverlay* menuOver(const CommandScreen& s) { return MenuOverlay::shownOver(s.screen->window()); }
ModalDialog* dialogOver(const CommandScreen& s) { return ModalDialog::shownOver(s.screen->window()); }

// Reads the first `count` rows; the second label of a row holds its text. Rows past `count` are
// not looked at.
QStringList rowLabels(MenuOverlay* menu, int count) {
    QStringList labels;
    for (int i = 0; i < count; ++i) labels << menu->row(i)->findChildren<QLabel*>()[1]->text();
    return labels;
}

// Gives the first button below `root` whose text matches exactly, hidden ones included, or null
// when there is none.
QPushButton* buttonNamed(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

/// A session over a memory store holding `profile`, loaded.
std::unique_ptr<WendrelSession> sessionWith(std::optional<WendrelProfile> profile) {
    // The profile goes into the store before loadProfile(), which is where the session gets it
    // from. With nullopt the session exists but has no profile.
    auto store = std::make_shared<testing::MemorySessionStore>();
    store->saved = std::move(profile);
    auto session = std::make_unique<WendrelSession>(store);
    testing::run(session->loadProfile());
    return session;
}

// Signed out, a profile still knows its server and slug; the token, user id and address are what
// signing in adds.
WendrelProfile profile(bool signedIn) {
    WendrelProfile p;
    p.origin = QUrl(QStringLiteral("https://boards.example.org/"));
    p.slug = QStringLiteral("oskel");
    if (signedIn) {
        p.token = "secret";
        p.userId = "u_1";
        p.email = "ann@example.org";
    }
    return p;
}

// Sharing needs both a signed-in session and an attached link, signing out just the session. The
// "signed out" case has an attached link, which shows that the link alone enables nothing.
TEST(AccountMenu, ItemsAndTheirEnabledStatesFollowTheSessionAndTheSync) {
    const struct {
        const char* name;
        bool hasSession, signedIn, attached;
        bool share, signOut;
    } cases[] = {{"no session", false, false, false, false, false},
                 {"signed out", true, false, true, false, false},
                 {"signed in, sync paused", true, true, false, false, true},
                 {"signed in and connected", true, true, true, true, true}};
    for (const auto& c : cases) {
        CommandScreen s;
        std::unique_ptr<WendrelSession> session;
        if (c.hasSession) {
            session = sessionWith(profile(c.signedIn));
            s.screen->setSession(session.get());
        }
        auto link = std::make_shared<testing::FixedSyncLink>();
        link->attached = c.attached;
        s.screen->setSyncLink(link);
        // The kind of pointer last seen decides between a menu and a sheet, and it outlives a
        // single test. It is set here so that an earlier test's touch does not count.
        testing::observeMouse();
        s.screen->_showAccountMenu();
        ASSERT_TRUE(spinUntil([&] { return menuOver(s) != nullptr; })) << c.name;
        MenuOverlay* menu = menuOver(s);
        EXPECT_FALSE(menu->isSheet());
        EXPECT_EQ(rowLabels(menu, 5), (QStringList{"Server and account", "Share this board", "Save a copy of everything",
                                                    "Open a saved copy", "Sign out"}))
            << c.name;
        // A disabled row is drawn through a graphics effect, so a row without one is enabled. Row
        // 1 shares the board and row 4 signs out.
        EXPECT_EQ(menu->row(1)->graphicsEffect() == nullptr, c.share) << c.name;
        EXPECT_EQ(menu->row(4)->graphicsEffect() == nullptr, c.signOut) << c.name;
        // The command's own condition has to agree with the row's look, or a greyed row and the
        // command would differ.
        EXPECT_EQ(s.screen->_canShare(), c.share) << c.name;
        // The menu is dismissed and the deferred deletes run while the screen still stands, before
        // the next case makes its own.
        menu->dismiss();
        testing::settle();
    }
}

// The account button says whose account it opens once a profile exists.
TEST(AccountMenu, TheAccountButtonsTooltipNamesTheWendrelAccountOnceThereIsAProfile) {
    // The profile decides, not the sign-in: a session without a profile reads like no session at
    // all, and a signed-out profile already reads like a signed-in one.
    const struct {
        const char* name;
        bool hasSession;
        std::optional<WendrelProfile> profile;
        const char* tooltip;
    } cases[] = {{"no session", false, std::nullopt, "Account"},
                 {"no profile", true, std::nullopt, "Account"},
                 {"signed out", true, profile(false), "Wendrel account"},
                 {"signed in", true, profile(true), "Wendrel account"}};
    for (const auto& c : cases) {
        CommandScreen s;
        std::unique_ptr<WendrelSession> session;
        if (c.hasSession) {
            session = sessionWith(c.profile);
            s.screen->setSession(session.get());
        }
        testing::settle();
        EXPECT_EQ(s.screen->findChild<AccountAvatar*>()->parentWidget()->toolTip().toStdString(), c.tooltip) << c.name;
    }
}

TEST(AccountMenu, AfterTouchTheAccountButtonOpensTheSheetDirectly) {
    CommandScreen s;
    auto session = sessionWith(std::nullopt);
    s.screen->setSession(session.get());
    // After a touch the account button skips the menu and goes straight to the sheet, so the wait
    // is for the sheet, and the check after it rules out a menu.
    testing::observeTouch();
    s.screen->_showAccountMenu();
    ASSERT_TRUE(spinUntil([&] { return BottomSheet::shownOver(s.screen->window()) != nullptr; }));
    EXPECT_EQ(menuOver(s), nullptr);
    BottomSheet::shownOver(s.screen->window())->dismiss();
    // Puts the pointer kind back, since it is shared by the tests that come after in this program.
    testing::observeMouse();
}

TEST(AppMenu, AfterTouchTheMenuIsASheetHeadedOskel) {
    CommandScreen s;
    testing::observeTouch();
    s.screen->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return menuOver(s) != nullptr; }));
    // The same call that gives a menu after the mouse gives the menu's sheet form after a touch.
    EXPECT_TRUE(menuOver(s)->isSheet());
    menuOver(s)->dismiss();
    testing::observeMouse();
}

TEST(AppMenu, TurnIntoContainerIsEnabledOnAnOwnedNestedBoardOnly) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    // Making a board leaves its card selected, and the selected card carries the id of the new
    // board.
    const std::string nested = *s.controller->selectedCards().at(0)->boardId;
    testing::observeMouse();
    s.screen->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return menuOver(s) != nullptr; }));
    // Row 4 is "Turn into container"; an effect on it means that it is disabled.
    EXPECT_NE(menuOver(s)->row(4)->graphicsEffect(), nullptr);  // the home board
    menuOver(s)->dismiss();
    testing::settle();
    // The nested board has to be the open one, because the row speaks of the board on the screen.
    testing::run(s.controller->openBoard(nested));
    s.screen->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return menuOver(s) != nullptr; }));
    EXPECT_EQ(menuOver(s)->row(4)->graphicsEffect(), nullptr);
    menuOver(s)->dismiss();
    testing::settle();
    // The nested board stays open, so the failing listing is the one thing that differs from the
    // check before, where the row was enabled.
    s.store->failSummaries = "The listing failed.";
    s.screen->showAppMenu();
    ASSERT_TRUE(spinUntil([&] { return menuOver(s) != nullptr; }));
    EXPECT_NE(menuOver(s)->row(4)->graphicsEffect(), nullptr);  // a failed check disables it
    menuOver(s)->dismiss();
}

TEST(AppMenu, TurningTheBoardIntoAContainerAsksThenOpensTheParent) {
    CommandScreen s;
    testing::run(s.controller->createBoard(0, 0));
    const std::string nested = *s.controller->selectedCards().at(0)->boardId;
    testing::run(s.controller->openBoard(nested));
    // Gives the nested board a card, so that it is not an empty board that is turned into a
    // container.
    s.controller->addCard(CardKind::note, 10, 10);
    bool done = false;
    // The command waits for the dialog's answer, so it is tracked and not run to its end: `done`
    // turns true once the answer given below has been carried out.
    testing::track(s.screen->_convertBoardToContainer(), done);
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
    EXPECT_EQ(dialogOver(s)->objectName(), QStringLiteral("structuralConfirmation"));
    buttonNamed(dialogOver(s), QStringLiteral("Turn into container"))->click();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The board that was open has become a frame on its parent, so the parent is opened in its
    // place, and the frame is looked for among the parent's cards.
    EXPECT_EQ(s.board()->id, "home");
    EXPECT_TRUE(std::any_of(s.board()->nodes.begin(), s.board()->nodes.end(),
                            [](const auto& entry) { return entry.second->kind == CardKind::frame; }));
    // The canvas must be free again at the end, or later commands such as going back would be
    // refused.
    EXPECT_FALSE(s.screen->canvas()->busy());
}

TEST(ThemeToggle, SystemAndLightGiveDarkAndDarkGivesLight) {
    const struct {
        InterfaceTheme from, to;
    } cases[] = {{InterfaceTheme::system, InterfaceTheme::dark},
                 {InterfaceTheme::light, InterfaceTheme::dark},
                 {InterfaceTheme::dark, InterfaceTheme::light}};
    for (const auto& c : cases) {
        CommandScreen s;
        // Setting a preference from outside is not reported back: the list checked below holds one
        // entry, the one from the toggle.
        s.screen->setPreference(InterfacePreference{}.copyWith(std::nullopt, c.from));
        s.screen->_toggleTheme();
        // The toggle hands its choice to the callback that the screen was made with, which keeps
        // it in this list.
        ASSERT_EQ(s.preferences.size(), 1u);
        EXPECT_EQ(s.preferences[0].theme, c.to);
    }
}

TEST(ClearBoard, TheQuestionCountsNestedBoardsAndTheAnswerDecides) {
    // Without nested boards there is a single button; with them there are two, and `press` picks
    // one by its place. The counts 1 and 2 cover the singular and the plural of the question.
    const struct {
        int nested;
        const char* text;
        QStringList buttons;
        int press;
        bool deletes;
    } cases[] = {
        {0, "Every card on it goes. This can be undone once.", {"Clear"}, 0, false},
        {1, "Every card on it goes. It also holds 1 nested board — should those be deleted too?",
         {"Clear, keep nested boards", "Clear and delete them"}, 1, true},
        {2, "Every card on it goes. It also holds 2 nested boards — should those be deleted too?",
         {"Clear, keep nested boards", "Clear and delete them"}, 0, false},
    };
    for (const auto& c : cases) {
        CommandScreen s;
        s.controller->addCard(CardKind::note, 0, 0);
        // The nested boards' cards go to x = 300, 600 and so on, clear of the note at 0.
        for (int i = 0; i < c.nested; ++i) testing::run(s.controller->createBoard(300.0 * (i + 1), 0));
        bool done = false;
        testing::track(s.screen->_clearBoard(), done);
        ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
        ModalDialog* dialog = dialogOver(s);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialogText"))->text(), QString::fromUtf8(c.text));
        QStringList buttons;
        // The buttons are read in the order they were made, and `press` counts in that order; a
        // new button in the dialog changes this list.
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) buttons << b->text();
        EXPECT_EQ(buttons, c.buttons);
        buttonNamed(dialog, c.buttons[c.press])->click();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(s.board()->nodes.empty()) << c.nested;
        // The board is emptied with either button; just what happens to the nested boards differs.
        // One nested board with "delete them" gives 1 deletion, two with "keep" give 0.
        EXPECT_EQ(s.store->deleted.size(), c.deletes ? static_cast<std::size_t>(c.nested) : 0u) << c.nested;
    }
}

TEST(ClearBoard, DismissingChangesNothing) {
    CommandScreen s;
    s.controller->addCard(CardKind::note, 0, 0);
    bool done = false;
    testing::track(s.screen->_clearBoard(), done);
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
    // Dismissing is an answer of its own: the command ends, and the note is still on the board.
    dialogOver(s)->dismiss();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.board()->nodes.size(), 1u);
}

TEST(BoardSettings, AutosnapSwitchesTheLayoutAndTheShownModeLeavesTheDialogOpen) {
    CommandScreen s;
    bool done = false;
    testing::track(s.screen->_showBoardSettings(), done);
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
    auto* segments = dialogOver(s)->findChild<SegmentedChoice*>(QStringLiteral("viewMode"));
    ASSERT_NE(segments, nullptr);
    // The first segment is the free layout, which the board starts with; the second is autosnap.
    EXPECT_EQ(segments->selectedIndex(), 0);
    // Sends a release at the middle of a segment; the choice acts on the release, so there is no
    // press. The position is given in the widget's and in the screen's coordinates.
    auto tap = [&](int index) {
        const QPoint at = segments->segmentRect(index).center().toPoint();
        QMouseEvent release(QEvent::MouseButtonRelease, at, segments->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(segments, &release);
    };
    // Choosing the mode already shown must not count as an answer. There is nothing to wait for,
    // so the loop runs a few rounds and `done` must still be false.
    tap(0);
    testing::settle();
    EXPECT_FALSE(done);
    // Taken after the first tap and just before the second, so the + 1 below means that the switch
    // of layout is a single step to undo.
    const std::size_t undo = s.controller->undoCount();
    tap(1);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.board()->layout, BoardLayout::grid);
    EXPECT_EQ(s.controller->undoCount(), undo + 1);
}

TEST(BoardSettings, ClearThisBoardClosesTheSettingsAndAsks) {
    CommandScreen s;
    s.screen->_showBoardSettings();
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
    dialogOver(s)->findChild<QPushButton*>(QStringLiteral("settingsClear"))->click();
    // The settings are a ModalDialog too, so a dialog being there says nothing yet. The wait is
    // for the question's object name, and the null check covers the moment between the two.
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) && dialogOver(s)->objectName() == "clearBoard"; }));
    dialogOver(s)->dismiss();
}

TEST(About, TwoTabsAndTheNewestChanges) {
    CommandScreen s;
    s.screen->_showAbout();
    ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
    auto* tabs = dialogOver(s)->findChild<QTabWidget*>(QStringLiteral("aboutTabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("About"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Changes"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    const auto changes = tabs->widget(1)->findChildren<QLabel*>(QStringLiteral("change"));
    // At least 17, so that entries may be added at the end. The first and the seventeenth are
    // pinned by how they begin, so an entry put above them shifts both and this test has to
    // follow.
    ASSERT_GE(changes.size(), 17);
    EXPECT_TRUE(changes[0]->text().startsWith(QStringLiteral("· Notes are rich documents")));
    EXPECT_TRUE(changes[16]->text().startsWith(QStringLiteral("· A selected connector’s toolbar")));
    EXPECT_NE(buttonNamed(dialogOver(s), QStringLiteral("Licences")), nullptr);
    dialogOver(s)->dismiss();
}

TEST(SaveACopy, WrittenCancelledAndFailedSaves) {
    {
        // Each block makes its own screen, store, dialogs and clipboard, so one outcome's message
        // or text cannot pass for another's.
        CommandScreen s;
        s.dialogs->savePath = QDir::temp().filePath(QStringLiteral("oskel-dialog-test.vlto"));
        bool done = false;
        testing::track(s.screen->_showExport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // The name offered holds a date written year, month, day, so saved copies sort by their
        // age.
        EXPECT_EQ(s.dialogs->suggested, (std::vector<QString>{QStringLiteral("oskel-2026-03-04.vlto")}));
        EXPECT_EQ(*s.controller->message(), "Saved to " + s.dialogs->savePath->toStdString());
        QFile::remove(*s.dialogs->savePath);
    }
    {
        CommandScreen s;
        // No path was set, so the dialog answers nothing, as when a person cancels it. That is no
        // failure: there is no message, and the clipboard is left alone.
        bool done = false;
        testing::track(s.screen->_showExport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_FALSE(s.controller->message());  // cancelled
        EXPECT_TRUE(s.clipboard->texts.empty());
    }
    {
        // A failed save asks before the whole copy replaces what the clipboard holds.
        CommandScreen s;
        // The writing itself fails. The clipboard is then offered in a dialog, and its text must
        // stay untouched until the button is pressed.
        s.dialogs->failSave = true;
        bool done = false;
        testing::track(s.screen->_showExport(), done);
        ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
        EXPECT_TRUE(s.clipboard->texts.empty());
        buttonNamed(dialogOver(s), QStringLiteral("Copy to clipboard"))->click();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // What lands on the clipboard is the store's whole backup, once.
        EXPECT_EQ(s.clipboard->texts, (std::vector<QString>{QStringLiteral("velto backup")}));
        EXPECT_EQ(*s.controller->message(), "A file could not be written, so the copy is on your clipboard");
    }
    {
        CommandScreen s;
        s.dialogs->failSave = true;
        bool done = false;
        testing::track(s.screen->_showExport(), done);
        ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
        // Turning the offer down leaves the copy nowhere, so this is where the message gives the
        // reason why the save failed.
        dialogOver(s)->dismiss();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(s.clipboard->texts.empty());
        EXPECT_EQ(*s.controller->message(), "Could not save the copy: No dialog here.");
    }
    {
        CommandScreen s;
        // Making the copy fails, before there is anything to write. It has its own message, apart
        // from the one for a file that could not be written.
        s.store->failExport = "The store is locked.";
        bool done = false;
        testing::track(s.screen->_showExport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(*s.controller->message(), "Could not make the copy: The store is locked.");
    }
}

TEST(SaveACopy, HoldsTheOpenBoardsChangesThatTheStoreCouldNotSave) {
    CommandScreen s(testing::boardOf("home", "Home", {testing::placed("a", 0, 0, 200, 150)}));
    // This board is not open and comes just from the store's backup, so it shows that the rest of
    // the copy passes through unchanged.
    const OskelBoard other = testing::boardOf("l_other", "Other", {testing::placed("b", 5, 5, 200, 150)});
    // The backup is made before the move, so it holds the home board with card "a" still at x = 0.
    // An export that wrote it out as it is would lose the move.
    s.store->backup = formatOskelDocument(hollet::VMap(
        {{"assets", hollet::VMap()},
         {"boards", hollet::VSeq({testing::run(s.store->inner.load("home")).toVelto(), other.toVelto()})}}));
    // Refuses the first four saves of any board, so the move stays out of the store even if the
    // controller tries more than once.
    for (int nth = 1; nth <= 4; ++nth) s.store->inner.failures.push_back({"save", "*", nth});
    // Moves the card by 40 from x = 0; the copy has to show 40.
    s.controller->moveCard("a", 40, 0, true);
    testing::run(s.controller->flush());
    // The test means something just while the change is unsaved; if the store had taken the move,
    // the backup alone could have held it.
    ASSERT_FALSE(s.controller->saved());

    s.dialogs->savePath = QDir::temp().filePath(QStringLiteral("oskel-dialog-unsaved.vlto"));
    bool done = false;
    testing::track(s.screen->_showExport(), done);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(*s.controller->message(), "Saved to " + s.dialogs->savePath->toStdString());
    QFile file(*s.dialogs->savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read back from the file and parsed, so the check covers what was really written and not what
    // was handed to the writer.
    const hollet::VValue copy = parseOskelDocument(file.readAll().toStdString());
    file.close();
    QFile::remove(*s.dialogs->savePath);
    std::vector<OskelBoard> boards;
    for (const hollet::VValue& item : copy.as<hollet::VMap>()->operator[]("boards")->as<hollet::VSeq>()->items())
        boards.push_back(OskelBoard::fromVelto(item));
    // Still two boards: the open one takes the place of its stored form and is not added as a
    // second "home". Their order stays as well.
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0]->id, "home");
    EXPECT_EQ((*boards[0]->nodes.find("a"))->x, 40) << "the copy holds the move the store refused";
    EXPECT_EQ(boards[1]->id, "l_other");
}

TEST(OpenACopy, RestoredBoardsOpenAndFailuresAreShown) {
    const QString path = QDir::temp().filePath(QStringLiteral("oskel-dialog-open.vlto"));
    {
        // The inner block ends the QFile, which flushes and closes it before the import opens the
        // same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the copy");
    }
    {
        CommandScreen s;
        // The import double records the text it gets and answers with ids, but makes no boards.
        // The first id must therefore exist in the store to be opened.
        s.store->inner.put(OskelBoard::created("b_r1", "Restored", 1, "dev_a"));
        // Two ids come back and the first is the one opened, which is why "b_r2" needs no board in
        // the store.
        s.store->restored = {"b_r1", "b_r2"};
        s.dialogs->openPath = path;
        bool done = false;
        testing::track(s.screen->_showImport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // The file's text reaches the store whole and once.
        EXPECT_EQ(s.store->imported, (std::vector<std::string>{"the copy"}));
        EXPECT_EQ(s.board()->id, "b_r1");
        EXPECT_EQ(*s.controller->message(), "2 boards restored");
    }
    {
        // Nothing is set as restored: with no first id to open, the home board stays, and the
        // message still gives the count.
        CommandScreen s;
        s.dialogs->openPath = path;
        bool done = false;
        testing::track(s.screen->_showImport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(s.board()->id, "home");
        EXPECT_EQ(*s.controller->message(), "0 boards restored");
    }
    {
        CommandScreen s;
        s.dialogs->openPath = path;
        // The store's own words are put behind the general message, so a person learns why the
        // copy was turned down.
        s.store->failImport = "Not a saved copy.";
        bool done = false;
        testing::track(s.screen->_showImport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(*s.controller->message(), "That copy could not be read: Not a saved copy.");
    }
    {
        // An empty file holds no copy: said so, and nothing is asked of the store.
        const QString empty = QDir::temp().filePath(QStringLiteral("oskel-dialog-empty.vlto"));
        // Opening for writing and closing at once leaves a file of zero bytes.
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        CommandScreen s;
        s.dialogs->openPath = empty;
        bool done = false;
        testing::track(s.screen->_showImport(), done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(s.store->imported.empty());
        ASSERT_TRUE(s.controller->message().has_value());
        EXPECT_EQ(*s.controller->message(), kEmptyBackupMessage);
        QFile::remove(empty);
    }
    {
        // Without a dialog the copy is pasted into a prompt; a blank paste does nothing.
        CommandScreen s;
        // The file dialog itself fails, which differs from cancelling it: the import goes on with
        // a prompt for the text.
        s.dialogs->failOpen = true;
        bool done = false;
        testing::track(s.screen->_showImport(), done);
        ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
        auto* field = dialogOver(s)->findChild<QPlainTextEdit*>(QStringLiteral("promptField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Paste the velto document here"));
        // Three blanks, accepted with the Done button and not dismissed, so it is the text that is
        // judged and not the way the prompt was closed.
        field->setPlainText(QStringLiteral("   "));
        dialogOver(s)->findChild<QPushButton*>(QStringLiteral("promptDone"))->click();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_TRUE(s.store->imported.empty());
    }
    QFile::remove(path);
}

// A board held after a damaged sync record is offered a place: the person's answer reaches the
// engine; "Not now" and a board that is not held change nothing.
TEST(HeldBoardView, ThePersonChoosesWhereAHeldBoardIsKept) {
    // `kept` lists what the link should have been told, the board's id with true for the account
    // and false for the device. "notNow" tells it nothing, and there is no message to check.
    const struct {
        const char* button;
        std::vector<std::pair<std::string, bool>> kept;
        const char* said;
    } cases[] = {
        {"keepOnAccount", {{"home", true}}, "This board will be made on the account as a new board."},
        {"keepOnDevice", {{"home", false}}, "This board is kept on this device only."},
        {"notNow", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        CommandScreen s;
        auto link = std::make_shared<testing::FixedSyncLink>();
        // The link reports the open board as held, which is what makes the command available for
        // it.
        link->heldBoards = {s.board()->id};
        link->skipped[s.board()->id] = "Saved on this device \u00b7 not synced: held";
        s.screen->setSyncLink(link);
        // Looks for the command among the palette's actions and wants it enabled as well; a row
        // that is there but greyed does not count. Asked anew each time, since the answer changes
        // it.
        const auto offered = [&] {
            const std::vector<MenuAction> actions = s.screen->_paletteActions();
            return std::any_of(actions.begin(), actions.end(), [](const MenuAction& a) {
                return a.label == QString::fromUtf8(kHeldBoardCommand) && a.enabled;
            });
        };
        EXPECT_TRUE(offered());
        bool done = false;
        testing::track(s.screen->_keepHeldBoard(), done);
        ASSERT_TRUE(spinUntil([&] { return dialogOver(s) != nullptr; }));
        EXPECT_EQ(dialogOver(s)->objectName(), QStringLiteral("heldBoard"));
        // The buttons are found by object name, so their wording can change without touching this
        // test.
        dialogOver(s)->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(link->kept, c.kept);
        if (c.said) {
            EXPECT_EQ(s.controller->message(), std::optional<std::string>(c.said));
        }
        // Once a place is chosen the board is no longer held and the command goes. After "Not now"
        // the question is still open, so the command has to stay.
        EXPECT_EQ(offered(), c.kept.empty());
    }
    // A board that is not held is asked nothing.
    CommandScreen s;
    // This link has no held boards, so the command must end by itself. If it asked, `done` would
    // stay false and the wait would fail.
    auto link = std::make_shared<testing::FixedSyncLink>();
    s.screen->setSyncLink(link);
    bool done = false;
    testing::track(s.screen->_keepHeldBoard(), done);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(dialogOver(s), nullptr);
}

ShareSheet* shareOver(const CommandScreen& s) { return OverlayLayer::shownOver<ShareSheet>(s.screen->window()); }

// The gate keeps the store's answer back until finish(), which makes the time between the click
// and the answer visible: the new member is listed, the sheet is busy, and a second invitation is
// barred.
TEST(ShareSheetView, InvitingShowsTheListAtOnceAndThenWhatTheServerAnswered) {
    CommandScreen s;
    s.store->shareGate = std::make_shared<Completion>();
    // Fills in a name where there is none, so the list that came back can be told from the one the
    // sheet made up itself.
    s.store->shareAnswer = [](std::vector<BoardMember> members) {
        for (BoardMember& m : members) m.name = m.name.empty() ? "From server" : m.name;
        return members;
    };
    ShareSheet sheet(s.screen->window(), s.board(), *s.store, OskelTheme::light());
    sheet.open();
    EXPECT_NE(sheet.findChild<QLabel*>(QStringLiteral("shareNobody")), nullptr);
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());
    // Blanks are no address: the button looks at the trimmed text, not at whether something was
    // typed.
    sheet.emailField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());
    sheet.emailField()->setText(QStringLiteral(" Bo@Example.org "));
    EXPECT_TRUE(sheet.inviteButton()->isEnabled());
    sheet.inviteButton()->click();
    ASSERT_EQ(sheet.members().size(), 1u);
    // The blanks around the address are dropped and its capitals kept. The role is "edit" because
    // none was chosen.
    EXPECT_EQ(sheet.members()[0].email, "Bo@Example.org");
    EXPECT_EQ(sheet.members()[0].role, "edit");
    EXPECT_TRUE(sheet.busy());
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());
    // Lets the held answer through. The sheet stops being busy in the event loop, so that is
    // waited for.
    s.store->shareGate->finish();
    ASSERT_TRUE(spinUntil([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.members()[0].name, "From server");
    // Taken by the server, the fields are ready for the next invitee.
    EXPECT_TRUE(sheet.emailField()->text().isEmpty());
    EXPECT_TRUE(sheet.findChild<QLineEdit*>(QStringLiteral("shareName"))->text().isEmpty());
    EXPECT_FALSE(sheet.inviteButton()->isEnabled());
}

TEST(ShareSheetView, ARefusedInvitationKeepsWhatWasTyped) {
    CommandScreen s;
    // The store turns the sharing down. The fields may be cleared after a success and not on the
    // click, or the person would have to type everything again.
    s.store->failShare = "This board is waiting to sync.";
    ShareSheet sheet(s.screen->window(), s.board(), *s.store, OskelTheme::light());
    sheet.open();
    sheet.emailField()->setText(QStringLiteral("bo@example.org"));
    sheet.findChild<QLineEdit*>(QStringLiteral("shareName"))->setText(QStringLiteral("Bo"));
    sheet.inviteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet.busy(); }));
    ASSERT_TRUE(sheet.error());
    EXPECT_EQ(sheet.emailField()->text(), QStringLiteral("bo@example.org"));
    EXPECT_EQ(sheet.findChild<QLineEdit*>(QStringLiteral("shareName"))->text(), QStringLiteral("Bo"));
}

TEST(ShareSheetView, AFailedRequestRestoresTheListAndShowsWhy) {
    CommandScreen s;
    BoardChanges changes;
    // A member with an address and a role but no name, so the title has to fall back on the
    // address.
    changes.members = std::vector<BoardMember>{{"cy@example.org", "", "view"}};
    s.store->failShare = "This board is waiting to sync.";
    ShareSheet sheet(s.screen->window(), s.board().copyWith(changes), *s.store, OskelTheme::light());
    sheet.open();
    testing::settle();
    auto titles = sheet.findChildren<QLabel*>(QStringLiteral("memberTitle"));
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->text(), QStringLiteral("cy@example.org"));  // no name: the address
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("memberSubtitle"))->text(), QStringLiteral("cy@example.org · view"));
    // The member leaves the list at once and the request is sent; when it fails, the list from
    // before the request is put back.
    sheet.remove("cy@example.org");
    ASSERT_TRUE(spinUntil([&] { return !sheet.busy(); }));
    ASSERT_EQ(sheet.members().size(), 1u);
    ASSERT_TRUE(sheet.error());
    EXPECT_EQ(*sheet.error(), QStringLiteral("This board is waiting to sync."));
    // The request did carry a list without the member, so the one member shown above was restored
    // and had not simply stayed.
    EXPECT_TRUE(s.store->shared.at(0).second.empty());
}

// An invited address is trimmed, drops an entry that differs just in case, and goes to the end
// with its new name and role: two members in, two out, with Bo now first. Removing compares letter
// by letter, so "ANN@" takes out nobody and "ann@" takes out one.
TEST(ShareSheetView, InvitingReplacesAnAddressInAnyCaseAndRemovingComparesExactly) {
    const std::vector<BoardMember> members = {{"ann@example.org", "Ann", "view"}, {"bo@example.org", "Bo", "edit"}};
    const auto invited = withInvited(members, QStringLiteral(" ANN@example.org "), QStringLiteral(" Annie "), "comment");
    ASSERT_EQ(invited.size(), 2u);
    EXPECT_EQ(invited[0].email, "bo@example.org");
    EXPECT_EQ(invited[1].email, "ANN@example.org");
    EXPECT_EQ(invited[1].name, "Annie");
    EXPECT_EQ(invited[1].role, "comment");
    EXPECT_EQ(withoutMember(members, "ANN@example.org").size(), 2u);
    EXPECT_EQ(withoutMember(members, "ann@example.org").size(), 1u);
}

TEST(ShareSheetView, TheCloseButtonAnswersTheListShownAndDismissingAnswersNothing) {
    CommandScreen s;
    auto session = sessionWith(profile(true));
    // Sharing needs a signed-in session as well as the attached link set below; with either
    // missing, the command would have nothing to open.
    s.screen->setSession(session.get());
    auto link = std::make_shared<testing::FixedSyncLink>();
    link->attached = true;
    s.screen->setSyncLink(link);
    bool done = false;
    testing::track(s.screen->_shareBoard(), done);
    ASSERT_TRUE(spinUntil([&] { return shareOver(s) != nullptr; }));
    shareOver(s)->emailField()->setText(QStringLiteral("dee@example.org"));
    shareOver(s)->invite();
    // Closing waits for the store's answer, so the list handed over is the one it confirmed and
    // not the one shown in advance.
    ASSERT_TRUE(spinUntil([&] { return !shareOver(s)->busy(); }));
    shareOver(s)->findChild<QToolButton*>(QStringLiteral("dialogClose"))->click();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The close button is what carries the sheet's list over to the open board.
    ASSERT_EQ(s.board()->members.size(), 1u);
    EXPECT_EQ(s.board()->members[0].email, "dee@example.org");

    // Reset before the second round, or the wait for the end would pass on the first round's
    // value.
    done = false;
    testing::track(s.screen->_shareBoard(), done);
    ASSERT_TRUE(spinUntil([&] { return shareOver(s) != nullptr; }));
    shareOver(s)->remove("dee@example.org");
    ASSERT_TRUE(spinUntil([&] { return !shareOver(s)->busy(); }));
    // The store took the removal and the sheet shows an empty list, yet dismissing hands nothing
    // back.
    shareOver(s)->dismiss();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(s.board()->members.size(), 1u);  // the open board's members stay
}

// Only who may change a board may share it: on a board shared to view, "Share this board" asks
// nothing and changes no member, as the board's other changing commands do.
TEST(ShareSheetView, ABoardSharedToViewIsNotSharedFromHere) {
    for (const bool viewOnly : {false, true}) {
        SCOPED_TRACE(viewOnly ? "shared to view" : "the user's own");
        CommandScreen s;
        auto session = sessionWith(profile(true));
        s.screen->setSession(session.get());
        auto link = std::make_shared<testing::FixedSyncLink>();
        link->attached = true;
        // The one difference between the two rounds; session and link are otherwise ready for
        // sharing in both.
        if (viewOnly) link->readOnlyBoards.insert(s.board()->id);
        s.screen->setSyncLink(link);
        // Puts a known message in place, so that the user's own board can be seen to leave it as
        // it was.
        s.controller->showMessage("");
        bool done = false;
        testing::track(s.screen->_shareBoard(), done);
        // A fixed few rounds and no wait for the sheet, because in one of the two cases it must
        // not come.
        testing::settle();
        EXPECT_EQ(shareOver(s) != nullptr, !viewOnly);
        if (shareOver(s)) {
            shareOver(s)->emailField()->setText(QStringLiteral("dee@example.org"));
            shareOver(s)->invite();
            ASSERT_TRUE(spinUntil([&] { return !shareOver(s)->busy(); }));
            shareOver(s)->findChild<QToolButton*>(QStringLiteral("dialogClose"))->click();
        }
        // On a board shared to view nobody answers anything, so the command has to come to its end
        // alone.
        ASSERT_TRUE(spinUntil([&] { return done; }));
        EXPECT_EQ(s.board()->members.size(), viewOnly ? 0u : 1u);
        EXPECT_EQ(s.controller->message(), std::optional<std::string>(viewOnly ? kViewOnlyMessage : ""));
    }
}

TEST(AccountSheetRules, ProviderOrderAndLabels) {
    // The providers come in no useful order, and the first one's display name differs from its id
    // on purpose.
    const std::vector<WendrelOAuthProvider> providers = {
        {"beta", "Beta", {}}, {"Google", "Search Co", {}}, {"alpha", "Alpha", {}}};
    const auto ordered = orderedProviders(providers);
    ASSERT_EQ(ordered.size(), 3u);
    // The provider with this id goes first; the others follow by the alphabet, alpha before beta.
    EXPECT_EQ(ordered[0].id, "Google");
    EXPECT_EQ(ordered[1].id, "alpha");
    EXPECT_EQ(ordered[2].id, "beta");
    // This button's label comes from the id and not from the name the server sent, "Search Co".
    // Other providers are labelled with the name they were given.
    EXPECT_EQ(providerButtonLabel(ordered[0]), QStringLiteral("Continue with Google"));
    EXPECT_EQ(providerButtonLabel(ordered[1]), QStringLiteral("Continue with Alpha"));
}

TEST(AccountSheetRules, CreateAccountChecksInOrder) {
    // The first row breaks all three rules and the second breaks two, and each must name just the
    // first one broken: address, then length, then match.
    const struct {
        const char *email, *password, *confirm;
        std::optional<QString> problem;
    } cases[] = {
        {"  ", "short", "other", QStringLiteral("Enter an email address.")},
        {"a@b.org", "123456789", "different", QStringLiteral("Use at least 10 characters for the password.")},
        {"a@b.org", "1234567890", "123456789x", QStringLiteral("The passwords do not match.")},
        {"a@b.org", "1234567890", "1234567890", std::nullopt},
        {"a@b.org", "ééééééééé\xF0\x9F\x98\x80", "ééééééééé\xF0\x9F\x98\x80", std::nullopt},  // 11 UTF-16 units
    };
    // "123456789" has 9 characters and is refused before the mismatch is looked at; "1234567890"
    // has 10 and passes on to the comparison. The last row mixes accented letters with an emoji
    // and passes.
    for (const auto& c : cases)
        EXPECT_EQ(registerProblem(QString::fromUtf8(c.email), QString::fromUtf8(c.password), QString::fromUtf8(c.confirm)),
                  c.problem)
            << c.password;
}

// The texts of the buttons that are not hidden inside the sheet, in the order found. isVisibleTo()
// leaves the sheet's own state out, so this works whether or not the sheet is shown.
QStringList visibleButtons(QWidget* sheet) {
    QStringList out;
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->isVisibleTo(sheet)) out << b->text();
    return out;
}

TEST(AccountSheetView, WithoutAProfileOnlyTheServerFieldsShow) {
    CommandScreen s;
    auto session = sessionWith(std::nullopt);
    WendrelAccountSheet sheet(session.get(), false, {}, {}, OskelTheme::light());
    sheet.show();
    testing::settle();
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("accountHeading"))->text(), QStringLiteral("Connect to Wendrel"));
    // Without a saved profile the fields start from the scheme and the default slug, so that a
    // person has just the host to type.
    EXPECT_EQ(sheet.field(QStringLiteral("server"))->text(), QStringLiteral("https://"));
    EXPECT_EQ(sheet.field(QStringLiteral("slug"))->text(), QStringLiteral("oskel"));
    // Signing in needs a server first, so its fields stay hidden, and the one button on offer is
    // the one that connects.
    EXPECT_FALSE(sheet.field(QStringLiteral("email"))->isVisibleTo(&sheet));
    EXPECT_EQ(visibleButtons(&sheet), (QStringList{QStringLiteral("☁  Use this server")}));
}

TEST(AccountSheetView, ASavedSignedOutProfileShowsTheSignInForm) {
    CommandScreen s;
    auto session = sessionWith(profile(false));
    WendrelAccountSheet sheet(session.get(), false, {}, {}, OskelTheme::light());
    sheet.show();
    testing::settle();
    // The saved server comes back into the field, and the button then speaks of reconnecting.
    EXPECT_EQ(sheet.field(QStringLiteral("server"))->text(), QStringLiteral("https://boards.example.org/"));
    EXPECT_TRUE(sheet.field(QStringLiteral("email"))->isVisibleTo(&sheet));
    EXPECT_FALSE(sheet.field(QStringLiteral("confirm"))->isVisibleTo(&sheet));
    EXPECT_TRUE(visibleButtons(&sheet).contains(QStringLiteral("☁  Reconnect to this server")));
    EXPECT_TRUE(visibleButtons(&sheet).contains(QStringLiteral("Sign in with email")));
    // The sign-in options come from the server itself, so after loading a saved profile the sheet
    // can just say how to get them.
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("providersNote"))->text(),
              QStringLiteral("Reconnect to this server to see its sign-in options."));

    // The create form checks itself; switching modes clears the message and keeps the fields.
    sheet.setCreating(true);
    testing::settle();
    EXPECT_TRUE(sheet.field(QStringLiteral("confirm"))->isVisibleTo(&sheet));
    sheet.field(QStringLiteral("email"))->setText(QStringLiteral("ann@example.org"));
    // Nine characters, with a different confirmation as well: both rules are broken, and the
    // length is the one told.
    sheet.field(QStringLiteral("password"))->setText(QStringLiteral("123456789"));
    sheet.field(QStringLiteral("confirm"))->setText(QStringLiteral("nope"));
    sheet._register();
    testing::settle();
    ASSERT_TRUE(sheet.problem());
    EXPECT_EQ(*sheet.problem(), QStringLiteral("Use at least 10 characters for the password."));
    const auto notices = sheet.findChildren<QLabel*>(QStringLiteral("noticeText"));
    ASSERT_FALSE(notices.isEmpty());
    // The problem is the last notice in the sheet, after any standing ones.
    EXPECT_EQ(notices.back()->text(), *sheet.problem());
    // Changing the mode drops the message, which spoke of the form that is left, but not the
    // password already typed.
    sheet.setCreating(false);
    EXPECT_FALSE(sheet.problem());
    EXPECT_EQ(sheet.field(QStringLiteral("password"))->text(), QStringLiteral("123456789"));

    // Signing in with an empty password does nothing, not even a message.
    sheet.field(QStringLiteral("password"))->clear();
    // An empty password ends the attempt before the session is asked, so it is not busy
    // afterwards.
    sheet._passwordLogin();
    EXPECT_FALSE(sheet.problem());
    EXPECT_FALSE(session->busy());
}

TEST(AccountSheetView, AFailedSignOutIsShownInTheSheet) {
    CommandScreen s;
    auto session = sessionWith(profile(true));
    // The co_return after the throw makes this lambda a coroutine. The error is then kept in the
    // task and raised where the sheet awaits it, not at the call itself.
    auto onLogout = []() -> QCoro::Task<void> {
        throw StateError("Sign out paused because this board could not be saved.");
        co_return;
    };
    WendrelAccountSheet sheet(session.get(), false, onLogout, {}, OskelTheme::light());
    sheet.show();
    sheet.findChild<QPushButton*>(QStringLiteral("signOut"))->click();
    // The click starts the sign-out and the failure comes back to the sheet, which has to show its
    // text and not let it go unseen.
    ASSERT_TRUE(spinUntil([&] { return sheet.problem().has_value(); }));
    EXPECT_EQ(*sheet.problem(), QStringLiteral("Sign out paused because this board could not be saved."));
}

TEST(AccountSheetView, SignedInItShowsTheAccountAndSignsOutThroughTheApplication) {
    CommandScreen s;
    auto session = sessionWith(profile(true));
    int logouts = 0;
    // Counts the calls and leaves the session alone: the sheet asks the application to sign out
    // and does not do it itself.
    auto onLogout = [&]() -> QCoro::Task<void> {
        ++logouts;
        co_return;
    };
    WendrelAccountSheet sheet(session.get(), true, onLogout, {}, OskelTheme::light());
    sheet.show();
    testing::settle();
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("accountHeading"))->text(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("profileTitle"))->text(), QStringLiteral("ann@example.org"));
    // The second line joins the server's host, without its scheme or closing slash, and the slug.
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("profileSubtitle"))->text(),
              QStringLiteral("ann@example.org\nboards.example.org / oskel"));
    const auto notices = sheet.findChildren<QLabel*>(QStringLiteral("noticeText"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0]->text(), QStringLiteral("Changes are saved on this device and sync automatically with "
                                                 "boards.example.org / oskel. You can keep working offline."));
    sheet.findChild<QPushButton*>(QStringLiteral("signOut"))->click();
    // Checked before the event loop runs, so the click calls the callback directly, and once.
    EXPECT_EQ(logouts, 1);
    testing::settle();
    // The callback did not touch the session, so the account is still signed in and the server's
    // fields stay out of sight.
    EXPECT_FALSE(sheet.field(QStringLiteral("server"))->isVisibleTo(&sheet));
}

// Runs the sheet against a test server, for what needs a real exchange: connecting, signing in, an
// ended session and a server that is slow to answer.
class AccountSheetOverServer : public testing::WendrelFixture {};

TEST_F(AccountSheetOverServer, ASignInTheDeviceCannotKeepIsToldInTheSheet) {
    server->addAccount("ada@example.com", "pw-1", "Ada");
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps);
        CommandScreen s;
        auto store = std::make_shared<testing::MemorySessionStore>();
        // With false the store does not keep the token. The sign-in below must succeed all the
        // same, and the sheet then says that it was not kept.
        store->keepsTokens = keeps;
        WendrelSession session(store);
        ASSERT_TRUE(testing::run(session.connect(server->origin().toString(), "oskel-test")));
        ASSERT_TRUE(testing::run(session.login("ada@example.com", "pw-1")));
        WendrelAccountSheet sheet(&session, false, {}, {}, OskelTheme::light());
        sheet.show();
        testing::settle();
        QStringList notices;
        for (QLabel* label : sheet.findChildren<QLabel*>(QStringLiteral("noticeText"))) notices << label->text();
        // Compared both ways, so a notice that showed up when the token was kept would fail too.
        EXPECT_EQ(notices.contains(QString::fromUtf8(kTokenNotKeptMessage)), !keeps) << notices.join(" | ").toStdString();
    }
}

TEST_F(AccountSheetOverServer, EnterInTheServersFieldsUsesTheServer) {
    // Return is pressed in each of the two fields in turn, with a fresh session each time, so the
    // first field's connection cannot pass for the second's.
    for (const char* name : {"server", "slug"}) {
        SCOPED_TRACE(name);
        CommandScreen s;
        WendrelSession session(std::make_shared<testing::MemorySessionStore>());
        WendrelAccountSheet sheet(&session, false, {}, {}, OskelTheme::light());
        sheet.show();
        testing::settle();
        sheet.field(QStringLiteral("server"))->setText(server->origin().toString());
        sheet.field(QStringLiteral("slug"))->setText(QStringLiteral("oskel-test"));
        QTest::keyClick(sheet.field(QString::fromUtf8(name)), Qt::Key_Return);
        // Waits for the profile and also for the end of the call, so the sheet and the session do
        // not go while a request is still on its way.
        ASSERT_TRUE(spinUntil([&] { return session.profile().has_value() && !session.busy(); }));
        EXPECT_EQ(session.profile()->slug, QStringLiteral("oskel-test"));
    }
}

TEST_F(AccountSheetOverServer, AfterTheServerEndsTheSessionTheSheetSaysSo) {
    server->addAccount("ada@example.com", "pw-1", "Ada");
    CommandScreen s;
    WendrelSession session(std::make_shared<testing::MemorySessionStore>());
    ASSERT_TRUE(testing::run(session.connect(server->origin().toString(), "oskel-test")));
    ASSERT_TRUE(testing::run(session.login("ada@example.com", "pw-1")));
    WendrelAccountSheet sheet(&session, false, {}, {}, OskelTheme::light());
    sheet.show();
    testing::settle();
    // Leaves out notices hidden in the sheet and looks them up at each call, since they change
    // with the session.
    const auto notices = [&] {
        QStringList out;
        for (QLabel* label : sheet.findChildren<QLabel*>(QStringLiteral("noticeText")))
            if (label->isVisibleTo(&sheet)) out << label->text();
        return out;
    };
    EXPECT_FALSE(notices().contains(QString::fromUtf8(kSessionEndedMessage)));
    // Tells the session directly that its token has ended, in place of a refused request; the
    // token is passed along to say which sign-in is meant.
    testing::run(session.sessionEnded(*session.profile()->token));
    testing::settle();
    EXPECT_TRUE(notices().contains(QString::fromUtf8(kSessionEndedMessage))) << notices().join(" | ").toStdString();
    // The address is kept for the next sign-in, so the password is all that has to be typed.
    EXPECT_EQ(sheet.field(QStringLiteral("email"))->text(), QStringLiteral("ada@example.com"));
    // Signing in again says nothing more of it.
    sheet.field(QStringLiteral("password"))->setText(QStringLiteral("pw-1"));
    // The same account signs in again through the sheet's own command, and the notice about the
    // ended session has to go with it.
    testing::run(sheet._passwordLogin());
    testing::settle();
    EXPECT_TRUE(session.signedIn());
    EXPECT_FALSE(notices().contains(QString::fromUtf8(kSessionEndedMessage)));
}

TEST_F(AccountSheetOverServer, AServerThatNeverAnswersShowsTheRingThenTheMessage) {
    // The server takes the request for its sign-in options and holds the answer far past the limit.
    CommandScreen s;
    // The last argument limits an account call to 300 milliseconds. The server holds its answer
    // for 60 seconds, so it is the limit and not an answer that ends the wait.
    WendrelSession session(std::make_shared<testing::MemorySessionStore>(), {}, {}, kResumeLimit,
                           std::chrono::milliseconds(300));
    server->inject(testing::WendrelTestServer::Fault::slow, "auth/oauth", 1, std::chrono::seconds(60));
    WendrelAccountSheet sheet(&session, false, {}, {}, OskelTheme::light());
    sheet.show();
    testing::settle();
    sheet.field(QStringLiteral("server"))->setText(server->origin().toString());
    sheet.field(QStringLiteral("slug"))->setText(QStringLiteral("oskel-test"));
    sheet.findChild<QPushButton*>(QStringLiteral("connectServer"))->click();
    // Waits for the call to have begun; without it the checks below could read the sheet as it was
    // before the click.
    ASSERT_TRUE(spinUntil([&] { return session.busy(); }));
    testing::settle();
    // While it waits: the ring turns in the connect button and every control is disabled.
    const auto* ring = sheet.findChild<ProgressSpinner*>(QStringLiteral("busyRing"));
    // The ring exists just while a call is running, so finding it at all is part of the check.
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisibleTo(&sheet));
    EXPECT_EQ(ring->width(), kBusyRingDiameter);
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("connectServer"))->isEnabled());
    EXPECT_FALSE(sheet.field(QStringLiteral("server"))->isEnabled());
    EXPECT_FALSE(sheet.field(QStringLiteral("slug"))->isEnabled());
    // At the limit: the message, the controls back, and no ring.
    ASSERT_TRUE(spinUntil([&] { return !session.busy(); }));
    testing::settle();
    // findChild() finds hidden widgets too, so null means that the ring was taken out and not
    // merely hidden.
    EXPECT_EQ(sheet.findChild<ProgressSpinner*>(QStringLiteral("busyRing")), nullptr);
    EXPECT_TRUE(sheet.findChild<QPushButton*>(QStringLiteral("connectServer"))->isEnabled());
    QStringList notices;
    for (QLabel* label : sheet.findChildren<QLabel*>(QStringLiteral("noticeText"))) notices << label->text();
    EXPECT_TRUE(notices.contains(QString::fromUtf8(kAccountCallTimedOut))) << notices.join(" | ").toStdString();
    // The typed address is still there after the timeout, so a person can try again without
    // entering it anew.
    EXPECT_EQ(sheet.field(QStringLiteral("server"))->text(), server->origin().toString());
}

}  // namespace
}  // namespace oskel
