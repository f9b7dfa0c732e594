// Closing the window while the open board cannot be saved: never silently, and the indicator says so.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVariantAnimation>

#include <map>
#include <memory>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "dialog_doubles.hpp"
#include "screen_fixture.hpp"
#include "ready_app.hpp"
#include "support/spin.hpp"
#include "storage/backup.hpp"
#include "storage/local_oskel_store.hpp"
#include "sync/synced_oskel_store.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/chrome/chrome_widgets.hpp"
#include "ui/dialogs/full_screen_editor.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "ui/dialogs/unsaved_quit.hpp"

namespace oskel {
namespace {

using testing::await;
using testing::readyApp;
using testing::spinUntil;

/// Save dialogs that answer a fixed path, or cancel.
class AnsweringDialogs final : public FileDialogs {
public:
    // The path is fixed for the object's life; nullopt stands for a user who cancels the dialog.
    explicit AnsweringDialogs(std::optional<QString> path) : _path(std::move(path)) {}
    QCoro::Task<std::optional<QString>> chooseSavePath(QString) override {
        // Counted before the answer is given, so a cancelled dialog counts as well.
        ++asked;
        co_return _path;
    }
    QCoro::Task<std::optional<QString>> chooseOpenPath() override { co_return std::nullopt; }
    int asked = 0;

private:
    std::optional<QString> _path;
};

TEST(SaveIndicator, ShowsTheFailureOfTheLastSaveUntilASaveSucceeds) {
    Screen s(testing::boardOf("home", "Home", {testing::placed("a", 0, 0, 200, 150)}));
    // One failure is queued, so the first flush fails and the second goes through without further
    // setup.
    s.store->failures.push_back({"save"});
    // The move leaves the board with something to save, without which a flush would have nothing
    // to try.
    s.controller->moveCard("a", 10, 0, true);
    testing::run(s.controller->flush());
    s.settle();
    auto* indicator = s.screen->findChild<SaveIndicator*>(QStringLiteral("saveIndicator"));
    ASSERT_NE(indicator, nullptr);
    EXPECT_TRUE(indicator->failed());
    const QString tip = indicator->toolTip();
    // Only the opening words are compared, as the reason after them comes from the failure itself.
    EXPECT_TRUE(tip.startsWith(QStringLiteral("Could not save this board: "))) << tip.toStdString();
    EXPECT_NE(tip, QStringLiteral("Saving…"));
    // The next save goes through: the indicator is back to saved.
    testing::run(s.controller->flush());
    s.settle();
    // The controller is asked as well, so the indicator's "Saved" is checked against the real
    // state and not only against its own text.
    EXPECT_TRUE(s.controller->saved());
    EXPECT_FALSE(indicator->failed());
    EXPECT_EQ(indicator->toolTip(), QStringLiteral("Saved"));
}

TEST(SaveIndicator, OnceSavedItTellsTheOpenBoardsSyncStatus) {
    struct Case {
        const char* what;
        bool linked;
        std::optional<std::string> status;
        std::map<std::string, std::string> skipped;
        const char* tip;
    };
    // The skipped map goes by board id. The open board is "home", so an entry for "elsewhere" must
    // not change the tip, while one for "home" takes the place of the general status.
    const std::vector<Case> cases = {
        {"no sync engine", false, std::nullopt, {}, "Saved"},
        {"boards kept on this device only", true, std::nullopt, {}, "Saved"},
        {"synced", true, kSyncSynced, {}, kSyncSynced},
        {"another board skipped", true, kSyncSynced, {{"elsewhere", "Saved on this device · not synced: gone"}}, kSyncSynced},
        {"this board skipped", true, kSyncSynced, {{"home", "Saved on this device · not synced: too large"}},
         "Saved on this device · not synced: too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s(testing::boardOf("home", "Home", {testing::placed("a", 0, 0, 200, 150)}));
        // Made in every case but handed to the screen only when the case is linked, which tells a
        // missing sync engine apart from a link that has no status.
        auto link = std::make_shared<testing::FixedSyncLink>();
        link->status = c.status;
        link->skipped = c.skipped;
        if (c.linked) s.screen->setSyncLink(link);
        // Starts a save that stays pending until the flush below, so the tip can be read in both
        // states.
        s.controller->moveCard("a", 10, 0, true);
        auto* indicator = s.screen->findChild<SaveIndicator*>(QStringLiteral("saveIndicator"));
        ASSERT_NE(indicator, nullptr);
        // While saving, the save is all it tells.
        s.screen->syncChanged();
        EXPECT_EQ(indicator->toolTip(), QStringLiteral("Saving…"));
        testing::run(s.controller->flush());
        s.settle();
        // Told again after the save, since the status may now be shown that the pending save had
        // kept back.
        s.screen->syncChanged();
        EXPECT_EQ(indicator->toolTip(), QString::fromUtf8(c.tip));
    }
}

TEST(SaveIndicator, EachStateDrawsAPictureOfItsOwn) {
    // The save state comes first: the sync status varies only in the cases where the board is
    // saved.
    enum class Save { saving, failed, saved };
    struct Case {
        const char* what;
        Save save;
        bool linked;
        std::optional<std::string> status;
    };
    const std::vector<Case> cases = {
        {"saving", Save::saving, false, std::nullopt},
        {"the save failed", Save::failed, false, std::nullopt},
        {"saved, no sync engine", Save::saved, false, std::nullopt},
        {"sign in to sync", Save::saved, true, kSyncSignInToSync},
        {"sync paused", Save::saved, true, kSyncPaused},
        {"sync failed", Save::saved, true, "The server could not be reached."},
        {"syncing", Save::saved, true, kSyncSyncing},
        {"synced", Save::saved, true, kSyncSynced},
        {"sign in to resume", Save::saved, true, kSyncSignInToResume},
        {"waiting to sync", Save::saved, true, kSyncWaiting},
    };
    std::vector<std::pair<const char*, QImage>> pictures;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s(testing::boardOf("home", "Home", {testing::placed("a", 0, 0, 200, 150)}));
        auto link = std::make_shared<testing::FixedSyncLink>();
        link->status = c.status;
        if (c.linked) s.screen->setSyncLink(link);
        // Has to be queued before the flush below, which uses it up.
        if (c.save == Save::failed) s.store->failures.push_back({"save"});
        s.controller->moveCard("a", 10, 0, true);
        // The saving state is reached by leaving the flush out, so the move is still waiting to be
        // written when the picture is taken.
        if (c.save != Save::saving) testing::run(s.controller->flush());
        s.settle();
        s.screen->syncChanged();
        auto* indicator = s.screen->findChild<SaveIndicator*>(QStringLiteral("saveIndicator"));
        ASSERT_NE(indicator, nullptr);
        // The picture the cross-fade ends on.
        QVariantAnimation* fade = indicator->crossFade();
        // Moves a running fade to its end at once, which also stops it. A picture taken halfway
        // would mix two states and could differ for that reason alone.
        if (fade->state() == QAbstractAnimation::Running) fade->setCurrentTime(fade->duration());
        ASSERT_EQ(fade->state(), QAbstractAnimation::Stopped);
        pictures.emplace_back(c.what, indicator->grab().toImage());
    }
    // Compares every pair once: ten pictures give 45 comparisons, and a failure names both states
    // that look alike.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        for (std::size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_TRUE(pictures[i].second != pictures[j].second) << pictures[i].first << " and " << pictures[j].first;
}

TEST(SaveIndicator, TheSyncMarkComesFromTheStatusLine) {
    // The status is plain text, so a line that is none of the known ones, such as "Connection
    // refused", counts as an error. A record reset shares the mark of syncing, and no status at
    // all means that the boards stay on this device.
    const std::vector<std::pair<std::optional<std::string>, SyncMark>> cases = {
        {std::nullopt, SyncMark::deviceOnly},
        {kSyncSignInToSync, SyncMark::signInToSync},
        {kSyncPaused, SyncMark::paused},
        {kSyncSyncing, SyncMark::syncing},
        {kSyncRecordReset, SyncMark::syncing},
        {kSyncSynced, SyncMark::synced},
        {kSyncSignInToResume, SyncMark::signInToResume},
        {kSyncWaiting, SyncMark::waiting},
        {std::string(kBoardNotSyncedPrefix) + "too large", SyncMark::syncError},
        {"Connection refused", SyncMark::syncError},
    };
    for (const auto& [status, mark] : cases) EXPECT_EQ(syncMarkFor(status), mark) << status.value_or("none");
}

/// An application over a store folder whose writes fail from now on (its objects folder became a file).
struct BrokenSave {
    // The order matters: the store and the app open while the folder is whole, and only then is it
    // broken, so that opening succeeds and later writes fail.
    BrokenSave() {
        boards = data.path() + QStringLiteral("/boards");
        auto store = await(LocalOskelStore::openAt(boards));
        // A weak pointer, so that watching the store does not keep it alive.
        held = store;
        app = readyApp(store);
        objects = boards + QStringLiteral("/objects");
        EXPECT_TRUE(QDir().rename(objects, objects + QStringLiteral(".kept")));
        // A plain file now stands where the objects folder was, so nothing can be created beneath
        // that path, while the real folder is kept under another name.
        QFile blocker(objects);
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        // Added after the break, so this card is the unsaved work the window has to ask about.
        app->controller()->addCard(CardKind::note, 40, 40);
        // Keeps the last id the loop visits, which counts on the new card being the last one, or
        // the only one, on the board.
        for (const auto& [id, card] : (*app->controller()->board())->nodes) added = id;
    }
    /// Lets the store write again.
    void mend() {
        // The file has to go first, as a rename does not replace something that already has the
        // name.
        QFile::remove(objects);
        QDir().rename(objects + QStringLiteral(".kept"), objects);
    }
    ModalDialog* question() const { return ModalDialog::shownOver(app.get()); }
    // Presses a button of the open question by its object name; a missing dialog or button is a
    // recorded failure and not a crash.
    void choose(const char* name) {
        ModalDialog* dialog = question();
        ASSERT_NE(dialog, nullptr);
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }

    // Declared first and so destroyed last: the folder is still there while the app is taken down.
    QTemporaryDir data;
    QString boards, objects;
    std::unique_ptr<OskelApp> app;
    std::string added;
    /// The window's store, to see when the folder is free again.
    std::weak_ptr<LocalOskelStore> held;
};

TEST(UnsavedQuit, ClosingAsksWithTheReasonAndEachAnswerKeepsTheWorkOrIsChosen) {
    enum class Then { closes, staysOpen };
    const struct {
        const char* what;
        const char* button;  // nullptr: the dialog is dismissed
        bool mendFirst;
        std::optional<QString> backupName;
        Then then;
    } cases[] = {
        {"trying again once the store writes again", "tryAgain", true, std::nullopt, Then::closes},
        {"saving a backup", "saveBackup", false, QStringLiteral("copy.vlto"), Then::closes},
        {"a backup whose dialog is cancelled asks again", "saveBackup", false, std::nullopt, Then::staysOpen},
        {"quitting without saving, as chosen", "quitWithoutSaving", false, std::nullopt, Then::closes},
        {"dismissing the question", nullptr, false, std::nullopt, Then::staysOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrokenSave b;
        // A case without a backup name gets a dialog that answers nullopt, as if cancelled.
        auto dialogs = std::make_shared<AnsweringDialogs>(
            c.backupName ? std::optional<QString>(b.data.path() + "/" + *c.backupName) : std::nullopt);
        b.app->setFileDialogs(dialogs);
        // The close is held back: the window stays visible while the question comes up from the
        // event loop.
        b.app->close();
        ASSERT_TRUE(spinUntil([&] { return b.question() != nullptr; }));
        EXPECT_TRUE(b.app->isVisible());
        const auto* reason = b.question()->findChild<QLabel*>(QStringLiteral("unsavedReason"));
        ASSERT_NE(reason, nullptr);
        EXPECT_TRUE(reason->text().startsWith(QStringLiteral("Could not save this board: "))) << reason->text().toStdString();
        // Mended after the question has appeared and before the button is pressed, so the first
        // save fails and the second attempt succeeds.
        if (c.mendFirst) b.mend();
        if (c.button) b.choose(c.button);
        else b.question()->dismiss();
        if (c.then == Then::closes) {
            ASSERT_TRUE(spinUntil([&] { return !b.app->isVisible(); }));
        } else {
            // That nothing happens cannot be waited for, so a hundred rounds of events give a
            // wrong close the time to show itself.
            for (int i = 0; i < 100; ++i) QApplication::processEvents();
            EXPECT_TRUE(b.app->isVisible());
        }
        if (c.mendFirst) {
            // The app holds the store, so it is let go before the folder is opened a second time.
            b.app.reset();
            // The window's last save lets go of the folder once it is done.
            ASSERT_TRUE(spinUntil([&] { return b.held.expired(); }));
            auto reopened = await(LocalOskelStore::openAt(b.boards));
            // Read back through a newly opened store, so the card is known to be on the disk and
            // not only in memory.
            const OskelBoard stored = await(reopened->load(await(reopened->home())));
            EXPECT_TRUE(stored->nodes.contains(b.added));
        }
        if (c.backupName) {
            // The backup is searched as raw bytes for the new card's id, with no need to import
            // it.
            QFile file(b.data.path() + "/" + *c.backupName);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            EXPECT_TRUE(text.contains(QByteArray::fromStdString(b.added))) << "the backup holds the unsaved card";
        }
        if (c.button && std::string(c.button) == "saveBackup") {
            // One file dialog for one press of the button: after a cancelled one the file dialog
            // is not opened again by itself.
            EXPECT_EQ(dialogs->asked, 1);
        }
        // Only for cases that kept the app: the store can write again before the app is destroyed.
        // Where the app was reset, the folder is already mended.
        if (b.app) b.mend();
    }
}

// Closing the window while the edited note holds words the board refused asks about them first: keeping
// editing keeps the window, a nested board takes the whole note, discarding is named as such.
TEST(UnsavedQuit, ClosingWhileANoteHoldsRefusedWordsAsksAboutThem) {
    const struct {
        const char* button;
        bool closes;
        bool nested;
    } cases[] = {{"keepEditing", false, false}, {"nestedBoard", true, true}, {"discardWords", true, false}};
    // Outside the inner scope, as the stored boards are compared with it after the app is gone.
    std::string pasted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QTemporaryDir data;
        const QString boards = data.path() + QStringLiteral("/boards");
        std::weak_ptr<LocalOskelStore> held;
        {
            auto store = await(LocalOskelStore::openAt(boards));
            // The store and the app live only in this inner scope. Leaving it drops their
            // references, and the weak pointer shows when the last one is gone.
            held = store;
            auto app = readyApp(store);
            ASSERT_TRUE(app->ready());
            OskelController& controller = *app->controller();
            // All but 20,000 bytes of the board's room taken by a card far off.
            controller.addCard(CardKind::task, 9000, 9000);
            // A newly added card is the selected one, so its id is read from the selection.
            const std::string filler = controller.selection().ids()[0];
            const std::size_t open = boardDocumentLength(*controller.board());
            // One plain letter takes one byte, so the title's length sets the size of the board.
            // If the document takes 500 bytes, the title gets the ceiling less 20,500 letters,
            // which leaves about 20,000 bytes free.
            controller.updateCard(controller.currentCard(filler).copyWith({.title = std::string(kBoardByteCeiling - open - 20000, 'a')}));
            controller.addCard(CardKind::note, 40, 40);
            // The text pasted is measured after this note was added, so the note's own bytes are
            // already taken off the room.
            const std::string note = controller.selection().ids()[0];
            // As large as the room left: let in, and then a few bytes past it in the note.
            pasted = std::string(kBoardByteCeiling - boardDocumentLength(*controller.board()), 'x');
            app->screen()->beginEditing(note);
            // Gives the in-place editor some rounds of events to open before its view is asked
            // for.
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            QWidget* view = app->screen()->canvas()->noteView();
            ASSERT_NE(view, nullptr);
            // Pasting brings the whole text in with one key event, so the board's limit is met in
            // a single edit.
            QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(view, &paste);
            // The refusal shows only after events have run; closing earlier would not meet the
            // refused words.
            ASSERT_TRUE(spinUntil([&] { return app->screen()->holdsRefusedWords(); }));
            app->close();
            ASSERT_TRUE(spinUntil([&] { return ModalDialog::shownOver(app.get()) != nullptr; }));
            ModalDialog* question = ModalDialog::shownOver(app.get());
            // Tells this question apart from the one about a failed save, which is a modal dialog
            // over the same window.
            EXPECT_EQ(question->objectName(), "refusedWords");
            EXPECT_TRUE(app->isVisible());
            auto* button = question->findChild<QPushButton*>(QString::fromLatin1(c.button));
            ASSERT_NE(button, nullptr);
            button->click();
            if (c.closes) {
                ASSERT_TRUE(spinUntil([&] { return !app->isVisible(); }));
            } else {
                for (int i = 0; i < 100; ++i) QApplication::processEvents();
                EXPECT_TRUE(app->isVisible());
                // Keeping on means that nothing was lost: the same note is still being edited and
                // its words are still held.
                EXPECT_EQ(app->screen()->canvas()->editingId(), note);
                EXPECT_TRUE(app->screen()->holdsRefusedWords());
                // Skips the check of the stored boards, as this case is decided by the window
                // staying open. Leaving the scope takes the app down.
                continue;
            }
        }
        // The last reference can outlive the window for a while, until the final save is done, so
        // the folder is opened again only after that.
        ASSERT_TRUE(spinUntil([&] { return held.expired(); }));
        auto reopened = await(LocalOskelStore::openAt(boards));
        std::size_t holding = 0;
        // Goes through all stored boards and not just the home board, as the nested board's note
        // lies on a board of its own. Only a note whose single paragraph is the whole pasted text
        // counts, so a shortened copy would not.
        for (const OskelBoard& board : await(reopened->list()))
            for (const auto& [id, card] : board->nodes)
                if (card->kind == CardKind::note && card.noteBody().paragraphs() == std::vector<std::string>{pasted}) ++holding;
        EXPECT_EQ(holding, c.nested ? 1u : 0u);
    }
}

// Closing the window while the full-screen editor holds edits not written yet: they are written first, as
// "Done" writes them, and the window closes; edits the board refuses are asked about as refused words in place
// are: keeping editing keeps the window and the editor, a nested board takes the note, discarding is chosen.
TEST(UnsavedQuit, ClosingWhileTheFullScreenEditorHoldsWordsWritesThemOrAsks) {
    const struct {
        const char* button;  // none: the words fit
        bool closes;
        bool kept;
    } cases[] = {{nullptr, true, true}, {"keepEditing", false, false}, {"nestedBoard", true, true}, {"discardWords", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button ? c.button : "fits");
        // A case without a button is the one where the words fit, so the board is not filled and
        // no question is expected.
        const bool refused = c.button != nullptr;
        // Past the room left (1,000 bytes), which still holds a board card for a nested board.
        const QString typed(refused ? 1100 : 4, QLatin1Char('x'));
        QTemporaryDir data;
        const QString boards = data.path() + QStringLiteral("/boards");
        std::weak_ptr<LocalOskelStore> held;
        {
            auto store = await(LocalOskelStore::openAt(boards));
            held = store;
            auto app = readyApp(store);
            ASSERT_TRUE(app->ready());
            OskelController& controller = *app->controller();
            controller.addCard(CardKind::note, 40, 40);
            const std::string note = controller.selection().ids()[0];
            if (refused) {
                // All but 1,000 bytes of the board's room taken by a card far off.
                controller.addCard(CardKind::task, 9000, 9000);
                const std::string filler = controller.selection().ids()[0];
                // A first title of a million letters serves to measure with: the room left is then
                // read from the real document, with all that surrounds the title counted in.
                const OskelCard probe = controller.currentCard(filler).copyWith({.title = std::string(1000000, 'a')});
                controller.updateCard(probe);
                const std::size_t room = kBoardByteCeiling - boardDocumentLength(*controller.board());
                // Lengthens the title by the measured room less 1,000. With 300,000 bytes left it
                // becomes 1,299,000 letters, and 1,000 bytes remain free.
                controller.updateCard(probe.copyWith({.title = std::string(1000000 + room - 1000, 'a')}));
            }
            // Writes the cards first, so that the editor's words are the only thing still
            // unwritten when the window closes.
            testing::run(controller.flush());
            app->screen()->_showFullScreenEditor(controller.currentCard(note));
            for (int i = 0; i < 50; ++i) QApplication::processEvents();
            // A QPointer turns null when the editor is deleted, so it can be tested after the
            // close instead of being left dangling.
            const QPointer<FullScreenEditor> editor = OverlayLayer::shownOver<FullScreenEditor>(app.get());
            ASSERT_NE(editor, nullptr);
            present::DocumentEditorView& view = editor->noteEditor()->editor();
            // Has the view laid out now, as the caret can be put only into a block that is already
            // built.
            view.frameNow();
            ASSERT_FALSE(view.builtIds().empty());
            view.caretTo(view.builtIds().front(), 0);
            for (int i = 0; i < 50; ++i) QApplication::processEvents();
            // The paste goes to the focused widget, so the focus must have arrived there first.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QGuiApplication::clipboard()->setText(typed);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &paste);
            ASSERT_TRUE(spinUntil([&] { return editor->changed(); }));
            // Holds in every case, also where the words fit: edits the full-screen editor has not
            // written count here too.
            EXPECT_TRUE(app->screen()->holdsRefusedWords());
            app->close();
            // Where the words fit no question is answered here, so the window has to close on its
            // own below.
            if (refused) {
                ASSERT_TRUE(spinUntil([&] { return ModalDialog::shownOver(app.get()) != nullptr; }));
                ModalDialog* question = ModalDialog::shownOver(app.get());
                EXPECT_EQ(question->objectName(), "refusedWords");
                EXPECT_TRUE(app->isVisible());
                auto* button = question->findChild<QPushButton*>(QString::fromLatin1(c.button));
                ASSERT_NE(button, nullptr);
                button->click();
            }
            if (!c.closes) {
                for (int i = 0; i < 100; ++i) QApplication::processEvents();
                EXPECT_TRUE(app->isVisible());
                // Checks that the editor object is still alive before the next lines use it.
                ASSERT_TRUE(editor);
                EXPECT_FALSE(editor->isFinished());
                // The working copy must hold the pasted text as one paragraph, unchanged by the
                // refused write.
                EXPECT_EQ(editor->working().note->paragraphs(), std::vector<std::string>{typed.toStdString()});
                continue;
            }
            ASSERT_TRUE(spinUntil([&] { return !app->isVisible(); }));
        }
        ASSERT_TRUE(spinUntil([&] { return held.expired(); }));
        auto reopened = await(LocalOskelStore::openAt(boards));
        std::size_t holding = 0;
        for (const OskelBoard& board : await(reopened->list()))
            for (const auto& [id, card] : board->nodes)
                if (card->kind == CardKind::note && card.noteBody().paragraphs() == std::vector<std::string>{typed.toStdString()})
                    ++holding;
        // One note in the whole store where the words fitted or went to a nested board, and none
        // after they were discarded; two would mean that the note was stored on both boards.
        EXPECT_EQ(holding, c.kept ? 1u : 0u);
    }
}

}  // namespace
}  // namespace oskel
