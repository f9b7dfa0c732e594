/*
 * Checks which folder the application data goes to: first the plain choice among four candidate
 * folders, then the same choice fed from the process environment. The environment test takes
 * variables away one at a time, so each later expectation depends on the removals before it. It
 * ends by opening the backing store under the folder chosen last.
 */
#include "core/application_directory_io.hpp"
#include "storage/store_backend_io.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <hollet_store/store/hollet_store.hpp>

namespace {

using oskel::DataFolderBases;

TEST(ApplicationDataDirectory, FirstNonEmptyBaseWins) {
    // Each row blanks one more leading base, so the expected folder moves one place to the right.
    const std::vector<std::pair<DataFolderBases, QString>> cases = {
        {{"/roaming", "/local", "/xdg", "/tmp"}, "/roaming/Oskel"},
        {{"", "/local", "/xdg", "/tmp"}, "/local/Oskel"},
        {{"", "", "/xdg", "/tmp"}, "/xdg/Oskel"},
        {{"", "", "", "/tmp"}, "/tmp/Oskel"},
    };
    for (const auto& [bases, expected] : cases) EXPECT_EQ(oskel::dataDirectoryIn(bases), expected) << expected.toStdString();
}

// The process environment decides, and the user data folder comes before the temporary folder.
TEST(ApplicationDataDirectory, ReadsTheEnvironment) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are locals declared before it.
    int argc = 1;
    char name[] = "app_storage_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString appData = dir.filePath("roaming"), local = dir.filePath("local"), xdg = dir.filePath("xdg");
    qputenv("APPDATA", appData.toUtf8());
    qputenv("LOCALAPPDATA", local.toUtf8());
    qputenv("XDG_DATA_HOME", xdg.toUtf8());
    EXPECT_EQ(QCoro::waitFor(oskel::applicationDataDirectory()), QDir(appData).filePath("Oskel"));
    qunsetenv("APPDATA");
    EXPECT_EQ(QCoro::waitFor(oskel::applicationDataDirectory()), QDir(local).filePath("Oskel"));
    qunsetenv("LOCALAPPDATA");
    const QString userData = oskel::currentDataFolderBases().userData;
    EXPECT_FALSE(userData.isEmpty());
    // Were the two equal, the next folder check could not tell the user data folder from the
    // temporary one.
    EXPECT_NE(userData, QDir::tempPath());
#ifdef Q_OS_LINUX
    EXPECT_EQ(userData, xdg);
#endif
    EXPECT_EQ(QCoro::waitFor(oskel::applicationDataDirectory()), QDir(userData).filePath("Oskel"));
    // Nothing is created by looking.
    EXPECT_FALSE(QDir(QDir(userData).filePath("Oskel")).exists());
    // The backing store lives in "boards" of that folder.
    auto store = QCoro::waitFor(oskel::openFileBackingStore());
    EXPECT_EQ(store->directory(), QDir(QDir(userData).filePath("Oskel")).filePath("boards"));
    qunsetenv("XDG_DATA_HOME");
}

} // namespace
