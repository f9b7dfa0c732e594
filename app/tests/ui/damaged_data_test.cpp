// The window over a data folder that cannot be used as it is: it says why, and deletes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "support/spin.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {
namespace {

using testing::await;
using testing::spinUntil;

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

/// A store folder holding a home board with one card, written to disk.
void seed(const QString& boards) {
    auto store = await(LocalOskelStore::openAt(boards));
    const std::string home = await(store->home());
    OskelBoard board = await(store->load(home));
    BoardChanges titled;
    titled.title = "Kept";
    await(store->save(board.copyWith(titled)));
    await([](std::shared_ptr<LocalOskelStore> s) -> QCoro::Task<bool> {
        co_await s->flush();
        co_return true;
    }(store));
}

std::vector<QString> objectFiles(const QString& boards) {
    std::vector<QString> files;
    QDirIterator it(boards + QStringLiteral("/objects"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
    return files;
}

/// The failure the window shows in place of the board, or an empty text.
QString shownFailure(const OskelApp& app) {
    const auto* notice = app.findChild<StartFailureNotice*>(QStringLiteral("startFailure"));
    if (!notice || !notice->isVisibleTo(&app)) return {};
    return notice->failure();
}

TEST(DamagedData, TheWindowStaysAndShowsWhyTheBoardsCouldNotBeOpened) {
    const struct {
        const char* what;
        /// Damages the data folder and gives the store folder to open.
        std::function<QString(const QString& data)> damage;
    } cases[] = {
        {"the boards folder is a file",
         [](const QString& data) {
             writeFile(data + QStringLiteral("/boards"), "not a folder");
             return data + QStringLiteral("/boards");
         }},
        {"the data folder is a file",
         [](const QString& data) {
             writeFile(data + QStringLiteral("/Oskel"), "not a folder");
             return data + QStringLiteral("/Oskel/boards");
         }},
        {"every object is damaged",
         [](const QString& data) {
             const QString boards = data + QStringLiteral("/boards");
             seed(boards);
             for (const QString& file : objectFiles(boards)) writeFile(file, "damaged");
             return boards;
         }},
        {"the manifest is a folder",
         [](const QString& data) {
             const QString boards = data + QStringLiteral("/boards");
             QDir().mkpath(boards + QStringLiteral("/manifest.vlto.cbor"));
             return boards;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const QString boards = c.damage(data.path());
        std::unique_ptr<OskelApp> app = await(openOskelApp([boards] { return LocalOskelStore::openAt(boards); }));
        ASSERT_NE(app, nullptr);
        app->resize(1000, 700);
        app->show();
        ASSERT_TRUE(spinUntil([&] { return !app->startFailure().isEmpty(); }));
        EXPECT_FALSE(app->ready());
        // The failure's own text stands where the spinner was, and the window stays.
        EXPECT_EQ(shownFailure(*app), app->startFailure());
        EXPECT_TRUE(app->isVisible());
        if (app->screen()) {
            EXPECT_FALSE(app->screen()->canvas()->isVisible());
            const auto labels = app->screen()->findChildren<QLabel*>();
            for (const QLabel* label : labels)
                EXPECT_FALSE(label->isVisible() && label->text() == QStringLiteral("Loading…"));
        }
    }
}

TEST(DamagedData, AnUnreadableManifestIsSetAsideAndTheWindowSaysSo) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    seed(boards);
    const std::vector<QString> objects = objectFiles(boards);
    ASSERT_FALSE(objects.empty());
    writeFile(boards + QStringLiteral("/manifest.vlto.cbor"), "garbage");
    std::unique_ptr<OskelApp> app = await(openOskelApp([boards] { return LocalOskelStore::openAt(boards); }));
    ASSERT_TRUE(spinUntil([&] { return app->ready(); }));
    const QString aside = boards + QStringLiteral("/manifest.vlto.cbor.unreadable");
    EXPECT_TRUE(QFile::exists(aside));
    const std::optional<std::string>& message = app->controller()->message();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, setAsideNotice(aside).toStdString());
    EXPECT_NE(message->find("manifest.vlto.cbor.unreadable"), std::string::npos);
    // Nothing was deleted: every object written before is still there.
    for (const QString& file : objects) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

/// The object file bound at a root of the store folder.
QString objectFileAt(const std::shared_ptr<LocalOskelStore>& store, const QString& boards, const std::string& root) {
    const hollet::Address address = await(store->objects()->roots()).at(root);
    const QString hex = QString::fromStdString(address.hex());
    return boards + QStringLiteral("/objects/") + hex.left(2) + QStringLiteral("/") + hex;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

TEST(DamagedData, ADamagedHomeBoardLeavesTheRestUsable) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    std::string homeId, plansId;
    QString homeFile;
    {
        // Home opens "Plans"; random bytes then stand in Home's object.
        auto store = await(LocalOskelStore::openAt(boards));
        homeId = await(store->home());
        const OskelBoard plans = await(store->create("Plans", homeId));
        plansId = plans->id;
        BoardData home = *await(store->load(homeId));
        CardData link;
        link.id = "n_plans";
        link.kind = CardKind::board;
        link.w = 240;
        link.h = 120;
        link.m = 1;
        link.boardId = plansId;
        link.title = "Plans";
        home.nodes.set(link.id, OskelCard(link));
        await(store->save(OskelBoard(std::move(home))));
        homeFile = objectFileAt(store, boards, std::string(kBoardRootPrefix) + homeId);
    }
    QByteArray noise(512, '\0');
    for (char& byte : noise) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    writeFile(homeFile, noise);
    const std::vector<QString> objects = objectFiles(boards);

    std::unique_ptr<OskelApp> app = await(openOskelApp([boards] { return LocalOskelStore::openAt(boards); }));
    ASSERT_NE(app, nullptr);
    app->resize(1000, 700);
    app->show();
    ASSERT_TRUE(spinUntil([&] { return app->ready() || !app->startFailure().isEmpty(); }));
    // No full-screen failure: the application is usable, with no board open and a notice saying why.
    EXPECT_TRUE(app->startFailure().isEmpty());
    EXPECT_TRUE(shownFailure(*app).isEmpty());
    OskelController* controller = app->controller();
    EXPECT_FALSE(controller->board());
    ASSERT_TRUE(controller->unopened());
    EXPECT_EQ(*controller->unopened(),
              "The home board could not be opened (its stored data is damaged). Nothing was deleted.");
    BoardScreen* screen = app->screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->unopenedNotice()->isVisibleTo(app.get()); }));
    EXPECT_NE(screen->unopenedNotice()->failure().indexOf(QString::fromStdString(*controller->unopened())), -1);
    EXPECT_EQ(screen->unopenedNotice()->failure().indexOf(QStringLiteral("sha256")), -1);
    EXPECT_TRUE(screen->appMenuButton()->isVisibleTo(app.get()));
    const auto* explorerIcon = screen->findChild<QLabel*>(QStringLiteral("explorerIcon"));
    ASSERT_NE(explorerIcon, nullptr);
    ASSERT_TRUE(explorerIcon->isVisibleTo(app.get()));

    // The explorer opens from its button and lists the other board, and Home as one that could not be opened.
    auto* explorerButton = explorerIcon->parentWidget();
    QTest::mouseClick(explorerButton, Qt::LeftButton, {}, explorerButton->rect().center());
    BoardExplorer* explorer = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        explorer = app->findChild<BoardExplorer*>(QStringLiteral("boardExplorer"));
        return explorer && !explorer->loading();
    }));
    EXPECT_FALSE(explorer->error());
    std::map<std::string, BoardSummary> listed;
    for (const BoardSummary& summary : explorer->summaries()) listed.emplace(summary.id, summary);
    ASSERT_EQ(listed.count(plansId), 1u);
    EXPECT_FALSE(listed.at(plansId).unreadable);
    EXPECT_EQ(listed.at(plansId).parentId, homeId);
    ASSERT_EQ(listed.count(homeId), 1u);
    EXPECT_TRUE(listed.at(homeId).isHome);
    EXPECT_EQ(listed.at(homeId).unreadable, "its stored data is damaged");
    // Home is selected: its pane says why, and it cannot be opened or renamed.
    ASSERT_EQ(explorer->selectedId(), homeId);
    ASSERT_TRUE(spinUntil([&] { return explorer->findChild<QLabel*>(QStringLiteral("paneUnreadable")) != nullptr; }));
    EXPECT_EQ(explorer->findChild<QLabel*>(QStringLiteral("paneUnreadable"))->text().toStdString(),
              unreadableBoardText("its stored data is damaged"));
    EXPECT_FALSE(explorer->findChild<QPushButton*>(QStringLiteral("openBoard"))->isEnabled());
    // The other board opens.
    explorer->select(plansId);
    explorer->openSelected();
    ASSERT_TRUE(spinUntil([&] { return controller->board() && (*controller->board())->id == plansId; }));
    EXPECT_FALSE(controller->unopened());
    EXPECT_TRUE(spinUntil([&] { return screen->canvas()->isVisibleTo(app.get()); }));
    EXPECT_FALSE(screen->unopenedNotice()->isVisibleTo(app.get()));
    ASSERT_EQ(controller->crumbs().size(), 2u);
    // Going back to Home says which board and why, and leaves the open board open.
    await([](OskelController* c) -> QCoro::Task<bool> {
        try {
            co_await c->openCrumb(0);
        } catch (const UnreadableBoardError& error) {
            EXPECT_EQ(error.boardId(), c->homeId());
            EXPECT_STREQ(error.what(),
                         "The home board could not be opened (its stored data is damaged). Nothing was deleted.");
            co_return true;
        }
        ADD_FAILURE() << "the damaged home board was opened";
        co_return false;
    }(controller));
    EXPECT_EQ((*controller->board())->id, plansId);

    // A saved copy can be opened: its boards are stored and listed.
    QTemporaryDir elsewhere;
    std::string copy;
    {
        auto other = await(LocalOskelStore::openAt(elsewhere.path() + QStringLiteral("/boards")));
        OskelBoard otherHome = await(other->load(await(other->home())));
        BoardChanges titled;
        titled.title = "From the copy";
        await(other->save(otherHome.copyWith(titled)));
        copy = await(other->exportText());
    }
    const std::vector<std::string> restored = await(controller->store().importText(copy));
    ASSERT_EQ(restored.size(), 1u);
    bool found = false;
    for (const BoardSummary& summary : await(controller->store().summaries()))
        found = found || (summary.id == restored[0] && summary.title == "From the copy" && summary.parentId == homeId);
    EXPECT_TRUE(found);

    // Nothing was deleted or overwritten: the damaged bytes are still Home's.
    await([](OskelController* c) -> QCoro::Task<bool> {
        co_await c->flush();
        co_return true;
    }(controller));
    for (const QString& file : objects) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(fileBytes(homeFile), noise);
    EXPECT_TRUE(await([](OskelController* c, std::string id) -> QCoro::Task<bool> {
        try {
            co_await c->store().load(id);
        } catch (const UnreadableBoardError&) {
            co_return true;
        }
        co_return false;
    }(controller, homeId)));
}

TEST(DamagedData, AStoreThatOpensCleanlyShowsNoNotice) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    seed(boards);
    std::unique_ptr<OskelApp> app = await(openOskelApp([boards] { return LocalOskelStore::openAt(boards); }));
    ASSERT_TRUE(spinUntil([&] { return app->ready(); }));
    EXPECT_TRUE(app->startFailure().isEmpty());
    EXPECT_TRUE(shownFailure(*app).isEmpty());
    EXPECT_FALSE(app->controller()->message());
    EXPECT_EQ((*app->controller()->board())->title, "Kept");
}

}  // namespace
}  // namespace oskel
