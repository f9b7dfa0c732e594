// The window over a data folder that cannot be used as it is: it says why, and deletes nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "support/damage.hpp"
#include "support/run_task.hpp"
#include "support/spin.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/explorer.hpp"
#include "ui/dialogs/modal_dialog.hpp"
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
    // The home board was found again from the objects, and the notice counts it.
    EXPECT_EQ(*message, setAsideNotice(aside, 1, 0).toStdString());
    EXPECT_NE(message->find("manifest.vlto.cbor.unreadable"), std::string::npos);
    EXPECT_NE(message->find("1 board was found again"), std::string::npos);
    EXPECT_TRUE(app->controller()->board());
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

/// A store folder whose home board opens a board titled "Plans". The list of boards keeps no copy of
/// the home board or of the record of which board is Home, so that damage to them cannot be mended
/// from there.
struct HomeAndPlans {
    std::string homeId, plansId;
    /// The object files bound at the home board's root and at the record of which board is Home, and
    /// the home board's first version.
    QString homeFile, recordFile, firstHomeFile;

    explicit HomeAndPlans(const QString& boards) {
        auto store = await(LocalOskelStore::openAt(boards));
        homeId = await(store->home());
        firstHomeFile = objectFileAt(store, boards, std::string(kBoardRootPrefix) + homeId);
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
        recordFile = objectFileAt(store, boards, std::string(kHomeRoot));
        testing::run(testing::dropManifestCopies(store, {std::string(kBoardRootPrefix) + homeId, std::string(kHomeRoot)}));
    }
};

QByteArray randomBytes(int size) {
    QByteArray noise(size, '\0');
    for (char& byte : noise) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return noise;
}

/// The application over the store folder, shown at 1000 × 700, once it has started or failed to.
std::unique_ptr<OskelApp> startApp(const QString& boards) {
    std::unique_ptr<OskelApp> app = await(openOskelApp([boards] { return LocalOskelStore::openAt(boards); }));
    if (!app) return app;
    app->resize(1000, 700);
    app->show();
    EXPECT_TRUE(spinUntil([&] { return app->ready() || !app->startFailure().isEmpty(); }));
    return app;
}

/// No full-screen failure: the application is ready with no board open, its notice gives `message`, and
/// the menu and "Your boards" stay.
void expectUsableWithNotice(OskelApp& app, const std::string& message) {
    EXPECT_TRUE(app.startFailure().isEmpty());
    EXPECT_TRUE(shownFailure(app).isEmpty());
    ASSERT_TRUE(app.ready());
    OskelController* controller = app.controller();
    EXPECT_FALSE(controller->board());
    ASSERT_TRUE(controller->unopened());
    EXPECT_EQ(*controller->unopened(), message);
    BoardScreen* screen = app.screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->unopenedNotice()->isVisibleTo(&app); }));
    EXPECT_NE(screen->unopenedNotice()->failure().indexOf(QString::fromStdString(message)), -1);
    EXPECT_EQ(screen->unopenedNotice()->failure().indexOf(QStringLiteral("sha256")), -1);
    EXPECT_TRUE(screen->appMenuButton()->isVisibleTo(&app));
}

/// The explorer, opened by a click on the board screen's "Your boards" button, once it has listed.
BoardExplorer* openExplorerByClick(OskelApp& app) {
    const auto* explorerIcon = app.screen()->findChild<QLabel*>(QStringLiteral("explorerIcon"));
    if (!explorerIcon || !explorerIcon->isVisibleTo(&app)) {
        ADD_FAILURE() << "no visible \"Your boards\" button";
        return nullptr;
    }
    auto* explorerButton = explorerIcon->parentWidget();
    QTest::mouseClick(explorerButton, Qt::LeftButton, {}, explorerButton->rect().center());
    BoardExplorer* explorer = nullptr;
    if (!spinUntil([&] {
            explorer = app.findChild<BoardExplorer*>(QStringLiteral("boardExplorer"));
            return explorer && !explorer->loading();
        })) {
        ADD_FAILURE() << "the explorer did not open";
        return nullptr;
    }
    return explorer;
}

/// What the explorer lists, by board id; it shows no failure.
std::map<std::string, BoardSummary> listing(const BoardExplorer& explorer) {
    EXPECT_FALSE(explorer.error());
    std::map<std::string, BoardSummary> listed;
    for (const BoardSummary& summary : explorer.summaries()) listed.emplace(summary.id, summary);
    return listed;
}

// Every object damaged, the list of boards whole: each is mended from the list's copy of it, and the
// application opens at Home as it was, saying so.
TEST(DamagedData, EveryDamagedObjectIsMendedFromTheListOfBoards) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    seed(boards);
    for (const QString& file : objectFiles(boards)) writeFile(file, "damaged");
    std::unique_ptr<OskelApp> app = startApp(boards);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->ready());
    EXPECT_TRUE(app->startFailure().isEmpty());
    ASSERT_TRUE(app->controller()->board());
    EXPECT_EQ((*app->controller()->board())->title, "Kept");
    const std::optional<std::string>& message = app->controller()->message();
    ASSERT_TRUE(message);
    EXPECT_NE(message->find("The stored copy of the home board was damaged and was mended from the list of your "
                            "boards; nothing was lost."),
              std::string::npos)
        << *message;
    EXPECT_NE(message->find("The record that names this device was damaged and was mended"), std::string::npos)
        << *message;
}

// A damaged device record that nothing can mend: the application opens at Home, with a new device
// record, and says what was damaged.
TEST(DamagedData, ADamagedDeviceRecordIsMadeAgain) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    seed(boards);
    QString recordFile;
    {
        auto store = await(LocalOskelStore::openAt(boards));
        recordFile = objectFileAt(store, boards, std::string(kDeviceRoot));
        testing::run(testing::dropManifestCopies(store, {std::string(kDeviceRoot)}));
    }
    writeFile(recordFile, randomBytes(9));
    std::unique_ptr<OskelApp> app = startApp(boards);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->ready());
    EXPECT_TRUE(app->startFailure().isEmpty());
    ASSERT_TRUE(app->controller()->board());
    EXPECT_EQ((*app->controller()->board())->title, "Kept");
    const std::optional<std::string>& message = app->controller()->message();
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, "The record that names this device is damaged, so a new one was made. Your boards were not "
                        "changed.");
    EXPECT_TRUE(QFile::exists(recordFile));
}

TEST(DamagedData, ADamagedHomeBoardLeavesTheRestUsable) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    // Home opens "Plans"; random bytes then stand in Home's object.
    const HomeAndPlans seeded(boards);
    const std::string homeId = seeded.homeId, plansId = seeded.plansId;
    const QString homeFile = seeded.homeFile;
    const QByteArray noise = randomBytes(512);
    writeFile(homeFile, noise);
    // No earlier version of Home can be read either.
    writeFile(seeded.firstHomeFile, randomBytes(512));
    const std::vector<QString> objects = objectFiles(boards);

    std::unique_ptr<OskelApp> app = startApp(boards);
    ASSERT_NE(app, nullptr);
    // No full-screen failure: the application is usable, with no board open and a notice saying why.
    expectUsableWithNotice(*app,
                           "The home board could not be opened (its stored data is damaged). Nothing was deleted.");
    if (HasFatalFailure()) return;
    OskelController* controller = app->controller();
    BoardScreen* screen = app->screen();

    // The explorer opens from its button and lists the other board, and Home as one that could not be opened.
    BoardExplorer* explorer = openExplorerByClick(*app);
    ASSERT_NE(explorer, nullptr);
    const std::map<std::string, BoardSummary> listed = listing(*explorer);
    ASSERT_EQ(listed.count(plansId), 1u);
    EXPECT_FALSE(listed.at(plansId).unreadable);
    EXPECT_EQ(listed.at(plansId).parentId, homeId);
    ASSERT_EQ(listed.count(homeId), 1u);
    EXPECT_TRUE(listed.at(homeId).isHome);
    EXPECT_EQ(listed.at(homeId).unreadable, "its stored data is damaged");
    // Home is selected: its pane says why, and it cannot be opened or renamed.
    ASSERT_EQ(explorer->selectedId(), homeId);
    // Its row shows the whole title beside the mark, at the width the row has.
    // The row as shown: the tree may be made again as the pane's board arrives, and a new row has its
    // width only once its list is laid out to the width of the scroll area's viewport.
    QWidget* homeRow = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        homeRow = nullptr;
        for (QWidget* row : explorer->findChildren<QWidget*>(QStringLiteral("treeRow")))
            if (row->isVisible() && row->property("boardId").toString().toStdString() == homeId) homeRow = row;
        if (!homeRow) return false;
        const QWidget* list = homeRow->parentWidget();
        return list->layout() && list->parentWidget() && list->width() == list->parentWidget()->width() &&
               homeRow->width() == list->layout()->contentsRect().width();
    }));
    for (const ExplorerRow& row : explorerRows(explorer->summaries(), true, explorer->expanded(), homeId)) {
        if (row.summary.id != homeId) continue;
        const TreeRowText text = treeRowText(row, homeRow->size());
        EXPECT_EQ(text.titleText.toStdString(), "Home");
        EXPECT_FALSE(text.mark.isEmpty());
        // Where the title's letters stand, centred in its box as drawn: the mark is clear of them.
        const QFontMetrics metrics(text.titleFont);
        const QRect letters(text.title.left(), text.title.center().y() - metrics.height() / 2,
                            metrics.horizontalAdvance(text.titleText), metrics.height());
        EXPECT_FALSE(letters.intersects(text.mark));
        EXPECT_FALSE(text.mark.intersects(text.chip));
        EXPECT_TRUE(homeRow->rect().contains(text.mark));
    }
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

/// Answers the explorer's open prompt with a text.
void answerPrompt(OskelApp& app, const QString& text) {
    ModalDialog* prompt = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* d : app.findChildren<ModalDialog*>())
            if (d->objectName() == QStringLiteral("explorerPrompt") && !d->isFinished()) prompt = d;
        return prompt != nullptr;
    }));
    prompt->findChild<QLineEdit*>(QStringLiteral("promptField"))->setText(text);
    prompt->findChild<QPushButton*>(QStringLiteral("promptDone"))->click();
}

TEST(DamagedData, NewBoardHereOnADamagedHomeBoardSaysWhyAndMakesNothing) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString boards = data.path() + QStringLiteral("/boards");
    const HomeAndPlans seeded(boards);
    const QByteArray noise = randomBytes(512);
    writeFile(seeded.homeFile, noise);
    writeFile(seeded.firstHomeFile, randomBytes(512));
    std::unique_ptr<OskelApp> app = startApp(boards);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(app->ready());
    BoardExplorer* explorer = openExplorerByClick(*app);
    ASSERT_NE(explorer, nullptr);
    ASSERT_EQ(explorer->selectedId(), seeded.homeId);
    auto* add = explorer->findChild<QPushButton*>(QStringLiteral("newBoard"));
    ASSERT_NE(add, nullptr);
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    answerPrompt(*app, QStringLiteral("Garden"));
    ASSERT_TRUE(spinUntil([&] { return explorer->error().has_value(); }));
    EXPECT_EQ(explorer->error()->toStdString(),
              "No board was made. The home board could not be opened (its stored data is damaged). "
              "Nothing was deleted.");
    // No board was made, and the home board's bytes are as they were.
    std::vector<std::string> stored;
    for (const OskelBoard& board : await(app->controller()->store().list())) stored.push_back(board->id);
    EXPECT_EQ(stored, std::vector<std::string>{seeded.plansId});
    EXPECT_EQ(fileBytes(seeded.homeFile), noise);
}

/// The roots of the store folder, read with the folder opened on its own.
std::map<std::string, hollet::Address> storedRoots(const QString& boards) {
    return await([](QString folder) -> QCoro::Task<std::map<std::string, hollet::Address>> {
        try {
            auto store = co_await LocalOskelStore::openAt(folder);
            co_return co_await store->objects()->roots();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the store folder did not open: " << error.what();
        }
        co_return std::map<std::string, hollet::Address>{};
    }(boards));
}

// A record of which board is Home that cannot be read, and that the list of boards keeps no copy of,
// is made again with the board that opens the others: Home opens, with a notice, and nothing else changes.
TEST(DamagedData, ADamagedRecordOfTheHomeBoardIsMadeAgainAndHomeOpens) {
    const struct {
        const char* what;
        /// Damages the record of which board is Home.
        std::function<void(const HomeAndPlans& seeded, const QString& boards)> damage;
        const char* reason;
    } cases[] = {
        {"random bytes in its object",
         [](const HomeAndPlans& seeded, const QString&) { writeFile(seeded.recordFile, randomBytes(64)); },
         "the record of which board is Home is damaged"},
        {"one byte of its object flipped",
         [](const HomeAndPlans& seeded, const QString&) {
             QByteArray bytes = fileBytes(seeded.recordFile);
             ASSERT_FALSE(bytes.isEmpty());
             bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 0x01);
             writeFile(seeded.recordFile, bytes);
         },
         "the record of which board is Home is damaged"},
        {"its object file is gone",
         [](const HomeAndPlans& seeded, const QString&) { ASSERT_TRUE(QFile::remove(seeded.recordFile)); },
         "the record of which board is Home is missing"},
        {"it holds a map, not a board id",
         [](const HomeAndPlans&, const QString& boards) {
             auto store = await(LocalOskelStore::openAt(boards));
             const hollet::Address address = await(store->objects()->put(hollet::VMap({{"id", hollet::VInt(7)}})));
             await(store->objects()->bind(std::string(kHomeRoot), address));
         },
         "the record of which board is Home cannot be decoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        const QString boards = data.path() + QStringLiteral("/boards");
        const HomeAndPlans seeded(boards);
        c.damage(seeded, boards);
        const std::map<std::string, hollet::Address> before = storedRoots(boards);
        const std::vector<QString> objects = objectFiles(boards);
        {
            std::unique_ptr<OskelApp> app = startApp(boards);
            ASSERT_NE(app, nullptr);
            EXPECT_TRUE(app->startFailure().isEmpty());
            EXPECT_TRUE(shownFailure(*app).isEmpty());
            ASSERT_TRUE(app->ready());
            OskelController* controller = app->controller();
            EXPECT_EQ(controller->homeId(), std::optional<std::string>(seeded.homeId));
            ASSERT_TRUE(controller->board());
            EXPECT_EQ((*controller->board())->id, seeded.homeId);
            EXPECT_EQ((*controller->board())->nodes.size(), 1u);
            const std::optional<std::string>& message = controller->message();
            ASSERT_TRUE(message.has_value());
            std::string reason = c.reason;
            reason[0] = 'T';
            EXPECT_NE(message->find(reason + ", so it was made again: Home is the board that opens the others. "
                                             "Nothing was deleted."),
                      std::string::npos)
                << *message;
            await([](OskelController* ctl) -> QCoro::Task<bool> {
                co_await ctl->flush();
                co_return true;
            }(controller));
        }
        // The window has gone and, with its last task, the store and its lock.
        ASSERT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !QFile::exists(boards + QStringLiteral("/store.lock"));
        }));
        // The record names Home again; no board was made, rebound or deleted.
        const std::map<std::string, hollet::Address> after = storedRoots(boards);
        ASSERT_EQ(after.count(std::string(kHomeRoot)), 1u);
        EXPECT_EQ(await([](QString folder) -> QCoro::Task<std::string> {
                      auto store = co_await LocalOskelStore::openAt(folder);
                      co_return co_await store->home();
                  }(boards)),
                  seeded.homeId);
        auto boardRoots = [](const std::map<std::string, hollet::Address>& roots) {
            std::map<std::string, hollet::Address> found;
            for (const auto& [name, address] : roots)
                if (name.rfind(kBoardRootPrefix, 0) == 0) found.emplace(name, address);
            return found;
        };
        EXPECT_EQ(boardRoots(after), boardRoots(before));
        for (const QString& file : objects) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    }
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
