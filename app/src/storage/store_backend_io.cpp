#include "storage/store_backend_io.hpp"

#include "core/application_directory_io.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "model/errors.hpp"

namespace oskel {

QString alreadyOpenMessage(const QString& dataFolder) {
    return QStringLiteral("Oskel is already open on this data folder (%1). Switch to that window, or quit it "
                          "before starting Oskel again.")
        .arg(QDir::toNativeSeparators(dataFolder));
}

QCoro::Task<std::shared_ptr<hollet::FileBackingStore>> openFileBackingStore() {
    const QString data = co_await applicationDataDirectory();
    const QString boards = QDir(data).filePath(QString::fromLatin1(kBoardsFolderName));
    // The data folder holds the boards and the account's details: private to its user, even when
    // an earlier version made it readable by others.
    if (QFileInfo(data).isDir()) QFile::setPermissions(data, kPrivateFolderPermissions);
    std::shared_ptr<hollet::FileBackingStore> store;
    try {
        store = co_await hollet::openFileBackingStore(boards);
    } catch (const hollet::StoreFolderInUseError&) {
        throw StateError(alreadyOpenMessage(data).toStdString());
    }
    co_return store;
}

QCoro::Task<std::shared_ptr<hollet::BackingStore>> openOskelBackingStore() {
    std::shared_ptr<hollet::BackingStore> store = co_await openFileBackingStore();
    co_return store;
}

} // namespace oskel
