// The window over a data folder that cannot be used as it is: it says why, and deletes nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "app/oskel_app.hpp"
#include "controller/oskel_controller.hpp"
#include "support/spin.hpp"
#include "storage/local_oskel_store.hpp"
#include "ui/chrome/start_notice.hpp"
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
