/*
 * Runs whole windows over a store in a temporary folder and, where a test signs in, a session with
 * an in-memory profile and a test server, and checks that sign-in, sync and the screen follow one
 * another. A signed-in test puts its profile in place before open(), which loads it and builds the
 * window, and then waits for the engine to connect. The work goes on in the event loop, so results
 * are awaited with spinUntil and not read straight after the call that caused them. Server state
 * is read and changed directly, without a client.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "storage/local_oskel_store.hpp"
#include "sync/wendrel_oskel_store.hpp"
#include "support/builders.hpp"
#include "support/session_doubles.hpp"
#include "support/wendrel_test_server.hpp"
#include "support/spin.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/dialogs/account_sheet.hpp"
#include "ui/screen/board_screen.hpp"
#include "wendrel/session.hpp"
#include "wendrel/transport_io.hpp"

namespace oskel {
namespace {

using namespace oskel::testing;

/// Counts the paint events a widget receives.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) {
        // A missing widget has to fail here: its count would stay at 0, and a check that nothing
        // was painted would pass for the wrong reason.
        EXPECT_NE(widget, nullptr);
        if (widget) widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the widget still paints as it would without the counter.
        return false;
    }
    int paints = 0;
};

/// What a failed task raised, or empty.
std::string failureOf(QCoro::Task<void> task) {
    std::optional<std::string> failure;
    bool done = false;
    // The task and the two results are parameters and not captures: parameters live in the
    // coroutine's frame, while the captures of this temporary lambda would be gone once the
    // statement ends, before the coroutine has finished.
    [](QCoro::Task<void> t, std::optional<std::string>& out, bool& finished) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& error) {
            out = error.what();
        }
        // Set after a failure as well as after a success, so a task that throws ends the wait
        // below too.
        finished = true;
    }(std::move(task), failure, done);
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return failure.value_or("");
}

class AccountWiring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        server = std::make_unique<WendrelTestServer>();
        account = server->addAccount("owner@example.com", "pw", "Owner").id;
        sessions = std::make_shared<MemorySessionStore>();
    }

    /// A saved sign-in for the account, with or without its user id.
    void signedIn(bool withUserId = true) {
        WendrelProfile profile;
        profile.origin = server->origin();
        profile.slug = "oskel-test";
        // The server issues the token itself, so the profile is signed in without going through a
        // login.
        profile.token = server->issueToken("owner@example.com");
        if (withUserId) profile.userId = account;
        profile.remoteSelected = true;
        sessions->saved = profile;
    }

    /// The window over the folder's store and a session over the saved profile.
    void open(std::chrono::milliseconds watchdog = kSessionWatchdogInterval) {
        store = await(LocalOskelStore::openAt(folder.path()));
        session = std::make_unique<WendrelSession>(sessions);
        // The profile is loaded before the window is built, so the window finds the sign-in
        // already there when it starts.
        await([](WendrelSession* s) -> QCoro::Task<bool> {
            co_await s->loadProfile();
            co_return true;
        }(session.get()));
        AppEnvironment environment;
        environment.watchdog = watchdog;
        app = std::make_unique<OskelApp>(store, session.get(), environment);
        ASSERT_TRUE(spinUntil([&] { return app->ready(); }));
    }

    // The account as the engine names it: origin, slug and user id joined by bars. The same user
    // on another server or under another slug therefore counts as a different account.
    std::string key() const { return server->origin().toString().toStdString() + "|oskel-test|" + account; }
    // Asks for an idle engine as well as for the status, so that what follows does not meet a run
    // halfway through.
    bool synced() const { return app->sync()->status() == kSyncSynced && !app->sync()->running(); }

    // Members are destroyed from the last to the first: the window goes before the session, to
    // which it was given a plain pointer, then the store, and the server and the folder outlast
    // them all.
    QTemporaryDir folder;
    std::unique_ptr<WendrelTestServer> server;
    std::string account;
    std::shared_ptr<MemorySessionStore> sessions;
    std::shared_ptr<LocalOskelStore> store;
    std::unique_ptr<WendrelSession> session;
    std::unique_ptr<OskelApp> app;
};

TEST_F(AccountWiring, WithoutASessionTheBoardsStayOnTheDevice) {
    store = await(LocalOskelStore::openAt(folder.path()));
    OskelApp window(store);
    ASSERT_TRUE(spinUntil([&] { return window.ready(); }));
    EXPECT_EQ(window.sync()->status(), kSyncSignInToSync);
    // The addresses are compared to show that the controller works through the sync engine even
    // without a session, and not on the local store directly.
    EXPECT_EQ(&window.controller()->store(), window.sync().get());
    EXPECT_EQ(window.connectedAccount(), std::nullopt);
}

TEST_F(AccountWiring, TheWindowShowsTheSpinnerWhileTheStoreOpensThenTheBoardsOrWhyNot) {
    // The same start is played twice, with a new window each time: once it ends with a store, once
    // with a failure text. The checks before the branch hold for both.
    for (const bool opens : {true, false}) {
        OskelApp window(OskelApp::Opening{});
        window.resize(640, 480);
        window.show();
        ASSERT_NE(window.openingSpinner(), nullptr);
        EXPECT_TRUE(window.openingSpinner()->isVisible());
        // In the middle of the window, in the box of its ring (drawn as one filling the window would).
        EXPECT_EQ(window.openingSpinner()->geometry().center(), window.rect().center());
        EXPECT_EQ(window.controller(), nullptr);
        // Nothing to save yet: the window closes at once.
        EXPECT_TRUE(window.close());
        // Closing has hidden the window but not destroyed it, so it is shown again to see what
        // takes the spinner's place.
        window.show();
        if (opens) {
            store = await(LocalOskelStore::openAt(folder.path()));
            window.attach(store, nullptr);
            EXPECT_EQ(window.openingSpinner(), nullptr);
            ASSERT_TRUE(spinUntil([&] { return window.ready(); }));
            ASSERT_NE(window.screen(), nullptr);
            EXPECT_TRUE(window.screen()->isVisible());
            EXPECT_EQ(window.screen()->size(), window.size());
            ASSERT_TRUE(window.controller()->board().has_value());
            EXPECT_EQ((*window.controller()->board())->id, await(store->home()));
        } else {
            window.showOpenFailure(QStringLiteral("The folder is in use."));
            EXPECT_EQ(window.openingSpinner(), nullptr);
            EXPECT_EQ(window.startFailure(), QStringLiteral("The folder is in use."));
            EXPECT_EQ(window.controller(), nullptr);
        }
    }
}

TEST_F(AccountWiring, OnceItsSpinnerIsDrawnTheWindowDrawsNothingMoreUntilTheBoard) {
    OskelApp window(OskelApp::Opening{});
    window.resize(640, 480);
    window.show();
    // The spinner must have been drawn before the store is attached, because the test is about its
    // picture staying until the board replaces it.
    ASSERT_TRUE(spinUntil([&] { return static_cast<ProgressSpinner*>(window.openingSpinner())->drawn(); }));
    store = await(LocalOskelStore::openAt(folder.path()));
    // However long the home board takes to read here.
    AppEnvironment environment;
    environment.heldPicture = std::chrono::hours(1);
    window.attach(store, nullptr, environment);
    ASSERT_NE(window.screen(), nullptr);
    // The screen's own spinner would draw the same picture again while the home board is read.
    PaintCount screenSpinner(window.screen()->findChild<QWidget*>(QStringLiteral("loadingSpinner")));
    // Both counters are in place before the event loop runs again, so paints queued by attach are
    // counted too.
    PaintCount canvas(window.screen()->canvas());
    ASSERT_TRUE(spinUntil([&] { return window.ready(); }));
    EXPECT_TRUE(spinUntil([&] { return canvas.paints > 0; }));
    EXPECT_EQ(screenSpinner.paints, 0);
    // The picture may be held for an hour here, so updates that are on again cannot be the result
    // of that time running out.
    EXPECT_TRUE(window.updatesEnabled());
}

TEST_F(AccountWiring, ASignedInAccountConnectsAndTheBoardsReachTheServer) {
    signedIn();
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    EXPECT_EQ(app->connectedAccount(), key());
    EXPECT_EQ(app->sync()->account(), key());
    ASSERT_TRUE(server->homeOf("owner@example.com").has_value());
    app->controller()->addCard(CardKind::note, 40, 60);
    std::string cardId;
    // Keeps the last id in the board's order, so the test counts on the new card standing last.
    for (const auto& [id, c] : (*app->controller()->board())->nodes) cardId = id;
    const std::string serverHome = *server->homeOf("owner@example.com");
    // Waits for the card to arrive and also for the run to end: the document is edited directly
    // below, and an upload still under way could overwrite that edit.
    ASSERT_TRUE(spinUntil([&] {
        return _decodeBoardDocument(server->board(serverHome)->doc)->nodes.contains(cardId) && synced();
    }));
    // A change made on the server reaches the open board through the refresh.
    OskelBoard onServer = _decodeBoardDocument(server->board(serverHome)->doc);
    CardData added;
    added.id = "from_server";
    added.m = onServer->updatedAt + 10'000'000;
    added.by = "devZ";
    added.w = 100;
    added.h = 50;
    // The new card joins a copy of the nodes already there, so the device sees an addition and no
    // removals.
    OrderedMap<OskelCard> nodes = onServer->nodes;
    nodes.set(added.id, OskelCard(added));
    server->board(serverHome)->doc = _encodeBoardDocument(onServer.copyWith({.nodes = nodes}));
    // The board is written directly, without a call to the server that could mark the change, so
    // the test gives it a new revision itself.
    server->board(serverHome)->revision = "rev-elsewhere";
    app->sync()->kick();
    EXPECT_TRUE(spinUntil([&] { return (*app->controller()->board())->nodes.contains("from_server"); }));
}

TEST_F(AccountWiring, TheScreenShowsTheAccountAndSharesOnceTheEngineIsConnected) {
    signedIn();
    open();
    // The label is looked up before the sync and read after it, so the screen has to update this
    // same label and not replace it.
    const QLabel* label = app->screen()->findChild<QLabel*>(QStringLiteral("accountLabel"));
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    EXPECT_TRUE(app->screen()->_canShare());
    EXPECT_EQ(label->text(), session->accountLabel());
    // The comparison above would also hold if the session and the label both fell back to the text
    // for no account; this rules that out.
    EXPECT_NE(label->text(), QStringLiteral("This device"));
    EXPECT_EQ(failureOf(app->logout()), "");
    EXPECT_TRUE(spinUntil([&] { return !app->screen()->_canShare(); }));
}

// Boards another account shares with the signed-in one: the window's screen reads their roles from
// the engine, so a board shared to view or comment on opens read-only and one shared to edit does not.
TEST_F(AccountWiring, ABoardSharedToViewOrCommentOnOpensReadOnlyInTheWindow) {
    const std::string guest = server->addAccount("friend@example.com", "pw", "Friend").id;
    const struct {
        const char* role;
        bool readOnly;
    } cases[] = {{"view", true}, {"comment", true}, {"edit", false}};
    std::vector<std::string> shared;
    for (const auto& c : cases) {
        // The reference is used within its own round and only the id is kept, so nothing depends
        // on the board staying in place when the next one is added.
        WendrelTestServer::Board& made = server->addBoard(
            "owner@example.com", std::string("Shared to ") + c.role, _encodeBoardDocument(board("s", cards({card("n_s")}))));
        made.members.push_back({"friend@example.com", "Friend", c.role});
        shared.push_back(made.id);
    }
    // Built by hand because signedIn() signs in the owner, for whom these boards are not shared
    // ones.
    WendrelProfile profile;
    profile.origin = server->origin();
    profile.slug = "oskel-test";
    profile.token = server->issueToken("friend@example.com");
    profile.userId = guest;
    profile.remoteSelected = true;
    sessions->saved = profile;
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    for (std::size_t i = 0; i < shared.size(); ++i) {
        SCOPED_TRACE(cases[i].role);
        EXPECT_EQ(failureOf(app->controller()->openBoard(shared[i])), "");
        // The board has to be the requested one before the screen is asked. Otherwise the
        // "comment" round could pass on the "view" board still open from the round before, as both
        // are read-only.
        ASSERT_TRUE(spinUntil([&] {
            return app->controller()->board() && (*app->controller()->board())->id == shared[i];
        }));
        EXPECT_EQ(app->screen()->viewOnly(), cases[i].readOnly);
        EXPECT_EQ(app->screen()->findChild<QLabel*>(QStringLiteral("viewOnly")) != nullptr, cases[i].readOnly);
    }
}

TEST_F(AccountWiring, AProfileWithoutAUserIdConnectsOnceTheWatchdogResumedTheSession) {
    signedIn(false);
    // A watchdog of 50 ms resumes the session soon after the start; the test would otherwise have
    // to wait for the regular interval.
    open(std::chrono::milliseconds(50));
    ASSERT_TRUE(spinUntil([&] { return app->connectedAccount().has_value() && synced(); }));
    EXPECT_EQ(*app->connectedAccount(), key());
    EXPECT_EQ(session->profile()->userId, account);
    // The boards connected only after the resume had filled in the user id.
    std::vector<QString> paths;
    for (const auto& request : server->requests()) paths.push_back(request.path);
    const auto me = std::find(paths.begin(), paths.end(), "auth/me");
    const auto home = std::find(paths.begin(), paths.end(), "functions/board_home");
    // Both requests must exist before their places are compared: without a board_home request,
    // home would be the end of the list and any auth/me would count as earlier. Each search finds
    // the first request of its kind.
    ASSERT_NE(me, paths.end());
    ASSERT_NE(home, paths.end());
    EXPECT_LT(me, home);
}

TEST_F(AccountWiring, AFailedConnectionIsTheSessionsRemoteErrorAndTheNextChangeTriesAgain) {
    signedIn();
    // The boards were linked to another account before.
    store = await(LocalOskelStore::openAt(folder.path()));
    std::vector<hollet::VEntry> entries;
    entries.push_back({"v", hollet::VInt(std::int64_t{1})});
    // Any account other than key() will do: the engine then finds the boards linked to someone
    // else and refuses to connect.
    entries.push_back({"account", hollet::VText("https://elsewhere/|x|u0")});
    await([](std::shared_ptr<LocalOskelStore> s, hollet::VMap checkpoint) -> QCoro::Task<bool> {
        co_await s->writeSyncState(std::move(checkpoint));
        co_return true;
    }(store, hollet::VMap(std::move(entries))));
    // Lets go of the folder before open() opens it a second time, so the link to the other account
    // has to come from what was written to disk.
    store.reset();
    open();
    ASSERT_TRUE(spinUntil([&] { return session->remoteError().has_value(); }));
    EXPECT_EQ(*session->remoteError(), std::string("Sign in with the account already linked to these boards."));
    EXPECT_EQ(app->connectedAccount(), std::nullopt);
    EXPECT_EQ(app->sync()->status(), kSyncPaused);
    // Signing out clears the error: there is nothing to connect any more.
    EXPECT_EQ(failureOf(app->logout()), "");
    EXPECT_TRUE(spinUntil([&] { return !session->remoteError().has_value(); }));
    EXPECT_FALSE(session->signedIn());
}

TEST_F(AccountWiring, SigningOutSavesPausesSyncAndThenSignsOut) {
    signedIn();
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    // The card is added right before the sign-out with no wait for its save, so saved() below
    // shows that logout itself saw to the writing.
    app->controller()->addCard(CardKind::note, 40, 60);
    EXPECT_EQ(failureOf(app->logout()), "");
    EXPECT_TRUE(app->controller()->saved());
    EXPECT_FALSE(session->signedIn());
    EXPECT_EQ(app->connectedAccount(), std::nullopt);
    EXPECT_EQ(app->sync()->status(), kSyncPaused);
    // The device keeps its link to the account: signing in again connects the same boards.
    EXPECT_EQ(app->sync()->account(), key());
}

TEST_F(AccountWiring, ABoardThatCannotBeSavedPausesTheSignOut) {
    signedIn();
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    OskelController* controller = app->controller();
    controller->addCard(CardKind::note, 40, 60);
    std::string cardId;
    for (const auto& [id, c] : (*controller->board())->nodes) cardId = id;
    // The store's folders cannot take a file any more: each becomes a plain file of its name.
    for (const QFileInfo& entry : QDir(folder.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        ASSERT_TRUE(QDir(entry.absoluteFilePath()).removeRecursively());
        // A plain file in the folder's place stops writes even for a user such as root, whom
        // folder permissions would not hold back.
        QFile blocker(entry.absoluteFilePath());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // Changes the card once the folders are gone, so the sign-out has something to save and no way
    // to save it.
    controller->updateCard(controller->currentCard(cardId).copyWith({.title = std::string("Unsaved")}));
    // The failed save does not leave logout as an exception. It shows in the controller's message
    // and in a session and engine that stay as they were.
    EXPECT_EQ(failureOf(app->logout()), "");
    EXPECT_FALSE(controller->saved());
    EXPECT_EQ(controller->message(), std::string(kSignOutPausedMessage));
    EXPECT_TRUE(session->signedIn());
    EXPECT_EQ(app->connectedAccount(), key());
    EXPECT_TRUE(app->sync()->connected());
}

TEST_F(AccountWiring, ASessionTheServerEndedDuringSyncIsSignedOutAndTheSheetOffersSignInWithTheEmail) {
    signedIn();
    // signedIn() sets no email, and the sheet at the end is expected to fill its field from the
    // profile.
    sessions->saved->email = "owner@example.com";
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    // The sync engine's own client meets the 401, not the session's.
    server->inject(WendrelTestServer::Fault::unauthorized, "functions/board_list");
    // Starts a new run, which asks for the board list and so meets the fault.
    app->sync()->kick();
    ASSERT_TRUE(spinUntil([&] { return !session->signedIn(); }));
    ASSERT_TRUE(session->profile().has_value());
    // The token and the choice of the server go, while the email and user id stay, so the same
    // person can sign in again without typing the address.
    EXPECT_EQ(session->profile()->token, std::nullopt);
    EXPECT_FALSE(session->profile()->remoteSelected);
    EXPECT_EQ(session->profile()->email, std::optional<std::string>("owner@example.com"));
    EXPECT_EQ(session->profile()->userId, std::optional<std::string>(account));
    // The saved copy is checked as well as the one in memory: a token left in it would be loaded
    // again at the next start.
    ASSERT_TRUE(sessions->saved.has_value());
    EXPECT_EQ(sessions->saved->token, std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !app->connectedAccount().has_value(); }));
    EXPECT_FALSE(app->screen()->_canShare());
    WendrelAccountSheet sheet(session.get(), app->screen()->_canShare(), {}, {}, OskelTheme::light());
    ASSERT_NE(sheet.field(QStringLiteral("email")), nullptr);
    EXPECT_EQ(sheet.field(QStringLiteral("email"))->text(), QStringLiteral("owner@example.com"));
    bool signInOffered = false;
    // One button with this text is enough, so the loop gathers the matches; for the labels below
    // it is the reverse, and a single one with those words fails the test.
    for (const QPushButton* b : sheet.findChildren<QPushButton*>()) signInOffered |= b->text() == "Sign in with email";
    EXPECT_TRUE(signInOffered);
    for (const QLabel* l : sheet.findChildren<QLabel*>()) EXPECT_FALSE(l->text().startsWith("Changes are saved on this device"));
    // Signing in again connects the same boards.
    ASSERT_TRUE(await(session->login(QStringLiteral("owner@example.com"), QStringLiteral("pw"))));
    EXPECT_TRUE(spinUntil([&] { return app->connectedAccount() == key() && synced(); }));
}

TEST_F(AccountWiring, ForgettingTheServerSignsOutAndClearsTheSession) {
    signedIn();
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    EXPECT_EQ(failureOf(app->forgetServer()), "");
    EXPECT_EQ(session->profile(), std::nullopt);
    // Counts the clears of the saved profile, so dropping it from memory alone would not pass.
    EXPECT_EQ(sessions->clears, 1);
    EXPECT_FALSE(app->sync()->connected());
}

TEST_F(AccountWiring, ClosingTheWindowDisposesTheSyncEngine) {
    signedIn();
    open();
    ASSERT_TRUE(spinUntil([&] { return synced(); }));
    std::weak_ptr<SyncedOskelStore> engine = app->sync();
    // Keeps the engine alive after the window is gone, so that it can still be asked. Its closed
    // state then comes from the window shutting it down and not from its own destruction.
    std::shared_ptr<SyncedOskelStore> held = engine.lock();
    app.reset();
    EXPECT_TRUE(held->closed());
    EXPECT_FALSE(held->connected());
}

}  // namespace
}  // namespace oskel
