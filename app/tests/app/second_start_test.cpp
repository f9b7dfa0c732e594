// A start whose boards cannot be opened says why and ends, with a failing status, when nobody can
// see its window; the Oskel already open on the folder goes on as it was.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

#include "storage/local_oskel_store.hpp"
#include "storage/store_backend_io.hpp"
#include "support/spin.hpp"

namespace oskel {
namespace {

using testing::await;

/// Every file of the folder with its bytes.
std::map<QString, QByteArray> filesOf(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) files[path] = file.readAll();
    }
    return files;
}

TEST(SecondStart, SaysWhyAndEndsWithAFailingStatusWhereNothingCanBeShown) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/oskel");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const struct {
        const char* what;
        /// Prepares the data folder; gives the words the start must say, and may hold the folder open.
        std::function<QString(const QString& data, std::shared_ptr<LocalOskelStore>& held)> prepare;
    } cases[] = {
        {"another Oskel holds the folder",
         [](const QString& data, std::shared_ptr<LocalOskelStore>& held) {
             held = await(LocalOskelStore::openAt(data + QStringLiteral("/boards")));
             const std::string homeId = await(held->home());
             await(held->create("Open elsewhere", homeId));
             return alreadyOpenMessage(data);
         }},
        {"the boards folder is a file",
         [](const QString& data, std::shared_ptr<LocalOskelStore>&) {
             QDir().mkpath(data);
             QFile file(data + QStringLiteral("/boards"));
             file.open(QIODevice::WriteOnly);
             file.write("not a folder");
             return QStringLiteral("Oskel: the boards could not be opened: ");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString data = base.path() + QStringLiteral("/Oskel");
        std::shared_ptr<LocalOskelStore> held;
        const QString words = c.prepare(data, held);
        const std::map<QString, QByteArray> before = filesOf(data);

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APPDATA"), base.path());
        environment.remove(QStringLiteral("LOCALAPPDATA"));
        environment.insert(QStringLiteral("HOME"), base.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(program, {});
        ASSERT_TRUE(second.waitForStarted());
        // A bound for a start that never ends, not a measure of speed.
        const bool ended = second.waitForFinished(60'000);
        if (!ended) {
            second.kill();
            second.waitForFinished();
        }
        EXPECT_TRUE(ended) << "the second start kept running";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(second.exitCode(), 0);
        const QString said = QString::fromUtf8(second.readAllStandardError());
        EXPECT_TRUE(said.contains(words)) << said.toStdString();

        // What was there stays as it was; the Oskel that holds the folder goes on saving.
        EXPECT_EQ(filesOf(data), before);
        if (held) {
            const std::string homeId = await(held->home());
            const OskelBoard made = await(held->create("Still saving", homeId));
            EXPECT_EQ(await(held->load(made->id))->title, "Still saving");
        }
    }
}

}  // namespace
}  // namespace oskel
