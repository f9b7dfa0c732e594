/*
 * Writes, replaces and reads the store's files so that an interrupted write does not cost the last
 * good copy. New bytes go to a side name (".next" or ".part"), are flushed, and take the real name
 * by rename. The overloads for views funnel into the ones taking a PieceSource, where
 * replaceDurably() calls writeWhole(), which calls writeFileDurably(), which ends in a flush.
 * Nothing is kept in memory between calls: the state is which side names exist on disk, so their
 * suffixes must agree across functions. Failures are thrown as FileSystemError through fail(),
 * while the "IfExists" functions accept a missing file.
 */
#include "backing_store/store_files.hpp"

#include "hollet_store/backing_store/file_backing_store.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace hollet::detail {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw FileSystemError((what + " " + QDir::toNativeSeparators(path) + ": " + reason).toStdString());
}

// Two stages: flush() hands over what Qt still buffers, then the system call asks the kernel to
// push the file to the device. A rename made before the second could leave the new name on
// incomplete bytes after a power cut.
static void flushToDisk(QFile& file) {
    if (!file.flush()) fail("could not write", file.fileName(), file.errorString());
#ifdef Q_OS_WIN
    const int result = _commit(file.handle());
#else
    const int result = ::fsync(file.handle());
#endif
    if (result != 0) fail("could not flush", file.fileName(), systemReason(errno, QStringLiteral("flush to disk failed")));
}

void removeIfExists(const QString& path) {
    if (QFile::exists(path) && !QFile::remove(path)) fail("could not remove", path, QStringLiteral("remove failed"));
}

void dropIfExists(const QString& path) {
#ifdef Q_OS_LINUX
    // Freeing a large file's pages and blocks happens when its last descriptor closes: the name goes
    // now, and that work is left to a thread of its own, not to the writer waiting for the next write.
    const QByteArray name = QFile::encodeName(path);
    // Holding a descriptor keeps the file's blocks allocated past the unlink, so the unlink itself
    // only takes the name away. When the open fails, as for a missing file, the plain removal at
    // the end decides.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::unlink(name.constData()) != 0) {
            ::close(fd);
            // The plain removal tries again and throws if the file is still there and cannot be
            // removed.
            removeIfExists(path);
            return;
        }
        std::thread([fd] { ::close(fd); }).detach();
        return;
    }
#endif
    removeIfExists(path);
}

// A code of 0 means the system gave no reason, and strerror(0) would describe a success, so the
// caller's text is used instead.
QString systemReason(int code, const QString& otherwise) {
    return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : otherwise;
}

// Makes missing parents first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The
// recursion ends at an existing folder or at the root, whose parent is itself.
void makeFolder(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir()) return;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute) makeFolder(parent);
    errno = 0;
    // Private to its user: the folders hold boards, media and the account's details.
    const bool made = QDir().mkdir(absolute, kPrivateFolder);
    // Taken at once, because the isDir() check below may change errno.
    const int code = errno;
    // mkdir also fails when someone else made the folder in the meantime; that counts as success.
    if (!made && !QFileInfo(absolute).isDir()) {
        fail("could not create", absolute, systemReason(code, QStringLiteral("the folder could not be made")));
    }
}

QString joinPath(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }
QString manifestPath(const QString& d) { return joinPath(d, QString::fromLatin1(FileBackingStore::kManifest)); }
// Must give the same names as nextFilePath() and previousFilePath(), which replaceDurably() uses
// for the manifest.
QString manifestNextPath(const QString& d) { return manifestPath(d) + QStringLiteral(".next"); }
QString manifestPreviousPath(const QString& d) { return manifestPath(d) + QStringLiteral(".previous"); }
QString objectsPath(const QString& d) { return joinPath(d, QString::fromLatin1(FileBackingStore::kObjects)); }

// Objects are spread over subfolders named by the first two hex digits: a hash starting ab12 lies
// in ab/ under its full name. removeStalePartFiles() relies on this layout.
QString objectPath(const QString& directory, const Address& address) {
    const QString hex = QString::fromStdString(address.hex());
    return joinPath(joinPath(objectsPath(directory), hex.left(2)), hex);
}

void writeFileDurably(const QString& path, ByteView bytes) { writeFileDurably(path, std::span(&bytes, 1)); }

void writeFileDurably(const QString& path, std::span<const ByteView> pieces) {
    writeFileDurably(path, [pieces](const std::function<void(ByteView)>& write) {
        for (ByteView bytes : pieces) write(bytes);
    });
}

namespace {
// 8 * 1,048,576 = 8,388,608 bytes.
constexpr qint64 kWriteBehind = qint64{8} << 20;
} // namespace

// Calls the source once with a sink that writes each piece out before returning, so the source may
// reuse its buffer between pieces. An exception leaves a part-written file at the path;
// writeWhole() is the caller that clears it away.
void writeFileDurably(const QString& path, const PieceSource& pieces) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, kPrivateFile)) {
        fail("could not write", path, file.errorString());
    }
    // Bytes written since the disk was last asked to start on them.
    qint64 from = 0, at = 0;
    pieces([&](ByteView bytes) {
        const char* data = reinterpret_cast<const char*>(bytes.data());
        auto left = static_cast<qint64>(bytes.size());
        at += left;
        // A short write (a full disk) is written on until the system says why it stopped.
        while (left > 0) {
            errno = 0;
            const qint64 written = file.write(data, left);
            const int code = errno;
            // Zero counts as failure too, or the loop would never end. Qt's text is used when it
            // reports an error without a system code.
            if (written <= 0) {
                fail("could not write", path,
                     file.error() != QFileDevice::NoError && code == 0 ? file.errorString()
                                                                       : systemReason(code, file.errorString()));
            }
            data += written;
            left -= written;
        }
#ifdef Q_OS_LINUX
        // A large file's pages go to the disk while the rest is written, not all at the flush.
        if (at - from >= kWriteBehind) {
            // Starts the writing without waiting for it, and its result is ignored because the
            // final flush is what counts. With pieces of 5 MiB, nothing happens after the first;
            // after the second, 10 MiB are pending, so bytes 0 to 10 MiB are started and counting
            // resumes from there.
            sync_file_range(file.handle(), from, at - from, SYNC_FILE_RANGE_WRITE);
            from = at;
        }
#endif
    });
    flushToDisk(file);
}

// Returns fewer bytes when the file is shorter than the limit. Unlike readFileIfExists(), it
// throws for a missing file.
Bytes readFileStart(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("could not read", path, file.errorString());
    const QByteArray data = file.read(limit);
    if (file.error() != QFileDevice::NoError) fail("could not read", path, file.errorString());
    return Bytes(data.begin(), data.end());
}

// The view is readable as long as the returned owner lives: either the open QFile, which holds the
// mapping, or a buffer on the heap. An empty file cannot be mapped, so it is read instead, as is
// one whose mapping fails.
std::optional<HeldBytes> holdFileIfExists(const QString& path) {
#ifndef Q_OS_WIN
    auto file = std::make_shared<QFile>(path);
    if (!file->exists()) return std::nullopt;
    if (file->open(QIODevice::ReadOnly) && file->size() > 0) {
        if (uchar* mapped = file->map(0, file->size())) {
            const ByteView bytes(mapped, static_cast<std::size_t>(file->size()));
            return HeldBytes{std::move(file), bytes};
        }
    }
#endif
    std::optional<Bytes> read = readFileIfExists(path);
    if (!read) return std::nullopt;
    auto bytes = std::make_shared<const Bytes>(std::move(*read));
    const ByteView view(*bytes);
    return HeldBytes{std::move(bytes), view};
}

void writeWhole(const QString& path, std::span<const ByteView> pieces) {
    writeWhole(path, [pieces](const std::function<void(ByteView)>& write) {
        for (ByteView bytes : pieces) write(bytes);
    });
}

void writeWhole(const QString& path, const PieceSource& pieces) {
    // A new file, not the old one rewritten: the old one's bytes may still be mapped. A file that
    // cannot be removed fails the write below with the system's reason.
    QFile::remove(path);
    try {
        writeFileDurably(path, pieces);
    } catch (const FileSystemError&) {
        // A part-written file is nobody's: the next attempt writes it whole again.
        QFile::remove(path);
        throw;
    }
}

void installManifest(const QString& directory, ByteView bytes, const std::function<void(int)>& afterStep) {
    installManifest(directory, std::span(&bytes, 1), afterStep);
}

void installManifest(const QString& directory, std::span<const ByteView> pieces,
                     const std::function<void(int)>& afterStep) {
    replaceDurably(manifestPath(directory), pieces, afterStep, 2);
}

void installManifest(const QString& directory, const PieceSource& pieces, const std::function<void(int)>& afterStep,
                     const std::function<void()>& installed) {
    replaceDurably(manifestPath(directory), pieces, afterStep, 2, installed);
}

void replaceDurably(const QString& path, std::span<const ByteView> pieces, const std::function<void(int)>& afterStep,
                    int firstStep) {
    replaceDurably(
        path,
        [pieces](const std::function<void(ByteView)>& write) {
            for (ByteView bytes : pieces) write(bytes);
        },
        afterStep, firstStep);
}

// At each moment a whole copy exists under the path, ".next" or ".previous". `installed` runs once
// the new file has its name but before the old one is dropped, so if it throws, the old copy is
// still on disk.
void replaceDurably(const QString& path, const PieceSource& pieces, const std::function<void(int)>& afterStep,
                    int firstStep, const std::function<void()>& installed) {
    auto step = [&](int n) {
        // Six steps are numbered from firstStep: the manifest passes 2 and reports 2 to 7,
        // replaceFileDurably() passes 1 and reports 1 to 6.
        if (afterStep) afterStep(firstStep + n - 1);
    };
    const QString next = nextFilePath(path), previous = previousFilePath(path);
    makeFolder(QFileInfo(path).path());
    step(1);
    writeWhole(next, pieces);
    step(2);
    // Must follow the write of ".next": if an earlier run stopped between the two renames,
    // ".previous" is the last installed copy. It has to go before the rename below, since
    // QFile::rename refuses an existing target.
    dropIfExists(previous);
    step(3);
    if (QFile::exists(path) && !QFile::rename(path, previous)) {
        fail("could not rename", path, QStringLiteral("rename failed"));
    }
    step(4);
    if (!QFile::rename(next, path)) {
        // Puts the old file back under its name before reporting the failure; ".next" stays and is
        // replaced by the next attempt.
        if (!QFile::exists(path) && QFile::exists(previous)) QFile::rename(previous, path);
        fail("could not rename", next, QStringLiteral("rename failed"));
    }
    step(5);
    if (installed) installed();
    dropIfExists(previous);
    step(6);
}

// True means a file was put in place. False means an existing file was kept or the rename failed.
// For a new path the bytes are not hashed here, so the caller must pass bytes that match the
// address.
bool writeObjectFile(const QString& directory, const Address& address, ByteView bytes) {
    const QString path = objectPath(directory, address);
    bool damaged = false;
    if (QFile::exists(path)) {
        // A file whose bytes do not hash to its name is damaged: bytes that do replace it, so that
        // storing the value again repairs it instead of binding the damage once more.
        const std::optional<Bytes> stored = readFileIfExists(path);
        // Keeps what is there if it cannot be read back, if it is sound, or if the new bytes do
        // not match the address either.
        if (!stored || Address::sha256Of(*stored) == address || Address::sha256Of(bytes) != address) return false;
        damaged = true;
    }
    makeFolder(QFileInfo(path).path());
    const QString part = path + QStringLiteral(".part");
    writeWhole(part, std::span(&bytes, 1));
    // rename(2) replaces a damaged file in one step; QFile::rename refuses an existing target.
    const bool renamed =
        damaged ? std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0
                : QFile::rename(part, path);
    if (!renamed) {
        QFile::remove(part);
        return false;
    }
    return true;
}

namespace {

// Capitals are refused, and empty text passes, so callers check the length as well.
bool isLowerHex(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

}  // namespace

// Deletes just the names writeObjectFile() gives its part files. One still being written looks the
// same, so this must not run beside object writes in the same directory.
void removeStalePartFiles(const QString& directory) {
    const QDir objects(objectsPath(directory));
    if (!objects.exists()) return;
    for (const QString& folder : objects.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder.size() != 2 || !isLowerHex(folder)) continue;
        const QDir sub(objects.filePath(folder));
        for (const QString& name : sub.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden)) {
            // The 5 is the length of ".part"; what remains must be the 64 hex digits of a SHA-256,
            // starting with the folder's two.
            const QStringView digits = QStringView(name).left(name.size() - 5);
            if (digits.size() != 64 || !isLowerHex(digits) || !digits.startsWith(folder)) continue;
            QFile::remove(sub.filePath(name));
        }
    }
}

} // namespace hollet::detail

namespace hollet {

QString nextFilePath(const QString& path) { return path + QStringLiteral(".next"); }
QString previousFilePath(const QString& path) { return path + QStringLiteral(".previous"); }

// An empty file gives empty bytes, not none.
std::optional<Bytes> readFileIfExists(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) detail::fail("could not read", path, file.errorString());
    // Straight into the result: a large manifest is not held twice nor copied.
    Bytes bytes(static_cast<std::size_t>(std::max<qint64>(file.size(), 0)));
    std::size_t filled = 0;
    for (;;) {
        // Past the size it had: whatever the file gained since is appended.
        char more[4096];
        // While there is room, reads go into the result; once full, into `more`. A 10,000-byte
        // file that gained 100 fills the result, then has 100 appended, and the next read returns
        // 0 and ends the loop.
        const bool full = filled == bytes.size();
        char* into = full ? more : reinterpret_cast<char*>(bytes.data() + filled);
        const qint64 n = file.read(into, full ? qint64{sizeof more} : static_cast<qint64>(bytes.size() - filled));
        if (n < 0) detail::fail("could not read", path, file.errorString());
        if (n == 0) break;
        if (full) bytes.insert(bytes.end(), more, more + n);
        filled += static_cast<std::size_t>(n);
    }
    // Cuts the unused tail when the file turned out shorter than its reported size.
    bytes.resize(filled);
    return bytes;
}

void removeFileIfExists(const QString& path) { detail::removeIfExists(path); }

void replaceFileDurably(const QString& path, ByteView bytes, const std::function<void(int)>& afterStep) {
    detail::replaceDurably(path, std::span(&bytes, 1), afterStep, 1);
}

// Takes the first free name: ".unreadable", then ".unreadable-2", ".unreadable-3" and so on, so
// files set aside earlier are kept. Returns the name used.
QString moveFileAside(const QString& path) {
    for (int n = 1;; ++n) {
        const QString target = path + QStringLiteral(".unreadable") + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (QFile::exists(target)) continue;
        if (!QFile::rename(path, target)) detail::fail("could not move aside", path, QStringLiteral("rename failed"));
        return target;
    }
}

} // namespace hollet
