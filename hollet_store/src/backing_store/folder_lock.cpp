#include "backing_store/folder_lock.hpp"

#include "hollet_store/backing_store/file_backing_store.hpp"

#include "backing_store/store_files.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QThreadPool>

#include <cerrno>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace hollet {

namespace detail {

namespace {

[[noreturn]] void refuse(const QString& folder, qint64 pid, const QString& host) {
    throw StoreFolderInUseError(
        QStringLiteral("the store folder %1 is in use by process %2 on %3").arg(folder).arg(pid).arg(host).toStdString());
}

#ifdef Q_OS_UNIX

/// The file name of the program this process runs.
QByteArray programName() {
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    if (length > 0 && length < static_cast<ssize_t>(sizeof target)) {
        QByteArray path(target, static_cast<qsizetype>(length));
        if (path.endsWith(" (deleted)")) path.chop(10);
        return QFileInfo(QFile::decodeName(path)).fileName().toUtf8();
    }
    if (QCoreApplication::instance()) return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    return {};
}

/// The lines that name this holder: the same lines a lock file that holds by being there carries.
QByteArray holderLines() {
    return QByteArray::number(static_cast<qint64>(::getpid())) + '\n' + programName() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

/// The holder's process and host as its lines give them; none while they are not written yet.
bool readHolder(int descriptor, qint64& pid, QString& host) {
    char buffer[1024];
    const ssize_t length = ::pread(descriptor, buffer, sizeof buffer, 0);
    if (length <= 0) return false;
    const QList<QByteArray> lines = QByteArray(buffer, static_cast<qsizetype>(length)).split('\n');
    if (lines.size() < 2) return false;
    bool number = false;
    pid = lines[0].toLongLong(&number);
    if (!number || pid <= 0) return false;
    host = lines.size() > 2 ? QString::fromUtf8(lines[2]) : QString();
    return true;
}

#endif

} // namespace

FolderLock::FolderLock(const QString& path, const QString& folder) : _path(path) {
    if (!takeHeld(folder)) takeByPresence(folder);
}

bool FolderLock::takeHeld(const QString& folder) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(_path);
    // A holder that goes removes the file while it still has the lock: a file opened before that and
    // locked after it is no longer the one the name leads to, and the name is opened again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int code = errno;
            fail("could not lock", folder,
                 code == EACCES || code == EPERM ? QStringLiteral("permission denied")
                                                 : QStringLiteral("the lock file could not be made"));
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            if (code == EWOULDBLOCK) {
                // The holder writes its lines right after taking the lock: a moment for them.
                qint64 pid = 0;
                QString host;
                for (int wait = 0; wait < 50 && !readHolder(descriptor, pid, host); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ::close(descriptor);
                refuse(folder, pid, host);
            }
            ::close(descriptor);
            if (code == EINTR) continue;
            return false;
        }
        struct stat held {}, named {};
        if (::fstat(descriptor, &held) != 0 || ::stat(name.constData(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(descriptor);
            continue;
        }
        // Whatever lines a holder before left are replaced by this one's. Nothing here needs to reach
        // the disk: the lock lives in the system, and the lines only say who has it.
        const QByteArray lines = holderLines();
        if (::ftruncate(descriptor, 0) != 0 ||
            ::pwrite(descriptor, lines.constData(), static_cast<size_t>(lines.size()), 0) != lines.size()) {
            ::unlink(name.constData());
            ::close(descriptor);
            fail("could not lock", folder, QStringLiteral("the lock file could not be made"));
        }
        ::fchmod(descriptor, 0600);
        _descriptor = descriptor;
        return true;
    }
    fail("could not lock", folder, QStringLiteral("the lock file could not be made"));
#else
    Q_UNUSED(folder);
    return false;
#endif
}

void FolderLock::takeByPresence(const QString& folder) {
    auto lock = std::make_unique<QLockFile>(_path);
    // Held as long as the store is open: only a holder that no longer runs makes the lock stale.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            qint64 pid = 0;
            QString host, application;
            lock->getLockInfo(&pid, &host, &application);
            refuse(folder, pid, host);
        }
        fail("could not lock", folder,
             lock->error() == QLockFile::PermissionError ? QStringLiteral("permission denied")
                                                         : QStringLiteral("the lock file could not be made"));
    }
    _byPresence = std::move(lock);
    QFile::setPermissions(_path, kPrivateFile);
}

FolderLock::~FolderLock() {
#ifdef Q_OS_UNIX
    if (_descriptor >= 0) {
        ::unlink(QFile::encodeName(_path).constData());
        ::close(_descriptor);
    }
#endif
}

} // namespace detail

void FileBackingStore::lockFolder() {
    if (_lock) return;
    detail::makeFolder(_directory);
    // No store can change a folder nobody may write, so it is read without the lock: the boards can
    // still be seen and saved as a copy elsewhere, and every write fails with its reason.
    if (!QFileInfo(_directory).isWritable()) return;
    _lock = std::make_unique<detail::FolderLock>(detail::joinPath(_directory, QString::fromLatin1(kLockFile)),
                                                 QDir::toNativeSeparators(_directory));
    // No other store writes the folder now, and this one's writes run after this on its one writer
    // thread: an object's ".part" file still there was left by a write that stopped.
    _writeChain->start([directory = _directory] { detail::removeStalePartFiles(directory); });
}

} // namespace hollet
