#include "hollet_store/backing_store/file_backing_store.hpp"

#include "backing_store/store_files.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThreadPool>

namespace hollet {

void FileBackingStore::lockFolder() {
    if (_lock) return;
    detail::makeFolder(_directory);
    auto lock = std::make_unique<QLockFile>(detail::joinPath(_directory, QString::fromLatin1(kLockFile)));
    // Held as long as the store is open: only a holder that no longer runs makes the lock stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // No store can change a folder nobody may write, so it is read without the lock: the boards
        // can still be seen and saved as a copy elsewhere, and every write fails with its reason.
        if (!QFileInfo(_directory).isWritable()) return;
        const QString folder = QDir::toNativeSeparators(_directory);
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, application;
            lock->getLockInfo(&pid, &host, &application);
            throw StoreFolderInUseError(
                QStringLiteral("the store folder %1 is in use by process %2 on %3").arg(folder).arg(pid).arg(host).toStdString());
        }
        detail::fail("could not lock", folder,
                     lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                                 : QStringLiteral("the lock file could not be made"));
    }
    _lock = std::move(lock);
    QFile::setPermissions(detail::joinPath(_directory, QString::fromLatin1(kLockFile)), detail::kPrivateFile);
    // No other store writes the folder now, and this one's writes run after this on its one writer
    // thread: an object's ".part" file still there was left by a write that stopped.
    _writeChain->start([directory = _directory] { detail::removeStalePartFiles(directory); });
}

} // namespace hollet
