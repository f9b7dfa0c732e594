#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/backing_store/replaced_file.hpp"
#include "hollet_store/value/value.hpp"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace hollet::detail {

QString manifestPath(const QString& directory);
QString manifestNextPath(const QString& directory);
QString manifestPreviousPath(const QString& directory);
QString objectsPath(const QString& directory);
QString objectPath(const QString& directory, const Address& address);
QString joinPath(const QString& folder, const QString& name);

/// Folders and files of the store are private to their user.
inline constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
inline constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

/// The system's text for an error number, or `otherwise` when there is none.
QString systemReason(int code, const QString& otherwise);

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason);
void removeIfExists(const QString& path);
/// removeIfExists, giving the name up at once; the file's storage is freed later, off this thread.
void dropIfExists(const QString& path);
/// Creates the folder and its missing parents, each private to its user.
void makeFolder(const QString& path);

/// Writes the bytes and flushes them to the disk; throws FileSystemError.
void writeFileDurably(const QString& path, ByteView bytes);
/// Writes the pieces one after another, then flushes the file to the disk.
void writeFileDurably(const QString& path, std::span<const ByteView> pieces);
/// Hands each piece of a file, in order, to the writer it is given; a piece need not be made
/// before the ones ahead of it are written.
using PieceSource = std::function<void(const std::function<void(ByteView)>& write)>;
/// Writes the pieces as the source gives them, then flushes the file to the disk.
void writeFileDurably(const QString& path, const PieceSource& pieces);
using hollet::readFileIfExists;
/// A file's bytes with what keeps them readable.
struct HeldBytes {
    std::shared_ptr<const void> owner;
    ByteView bytes;
};
/// The file's bytes, mapped into memory where the system lets a mapped file be renamed (nothing is
/// copied, and the pages stay the system's cache), else read; none when the file is missing. The
/// store never writes into a file in place, so the mapped bytes do not change under it.
std::optional<HeldBytes> holdFileIfExists(const QString& path);
/// writeFileDurably, removing the file again when that fails.
void writeWhole(const QString& path, std::span<const ByteView> pieces);
void writeWhole(const QString& path, const PieceSource& pieces);
/// At most `limit` bytes from the start of a file; throws FileSystemError.
Bytes readFileStart(const QString& path, qint64 limit);

/// The manifest protocol: write ".next", drop ".previous", keep the old manifest as ".previous",
/// move ".next" into place, drop ".previous". `afterStep` (when given) runs after each numbered
/// step from 2 to 7, so a test can stop the protocol there.
void installManifest(const QString& directory, ByteView bytes, const std::function<void(int)>& afterStep = {});
/// The same protocol for a manifest given in pieces, written one after another into ".next".
void installManifest(const QString& directory, std::span<const ByteView> pieces,
                     const std::function<void(int)>& afterStep = {});
/// `installed` (when given) runs once the new manifest is in place (after step 6), before the
/// last step drops ".previous".
void installManifest(const QString& directory, const PieceSource& pieces, const std::function<void(int)>& afterStep = {},
                     const std::function<void()>& installed = {});
/// The replace protocol of `replaceFileDurably` for any file, in pieces; its steps are numbered from
/// `firstStep` (the manifest's from 2, other files' from 1).
void replaceDurably(const QString& path, std::span<const ByteView> pieces, const std::function<void(int)>& afterStep,
                    int firstStep);
void replaceDurably(const QString& path, const PieceSource& pieces, const std::function<void(int)>& afterStep,
                    int firstStep, const std::function<void()>& installed = {});

/// Renames a file that could not be read to a free name beside it; gives the new path.
inline QString moveAside(const QString& path) { return moveFileAside(path); }

/// Writes an object through its ".part" file; false when the object was present or the rename failed.
bool writeObjectFile(const QString& directory, const Address& address, ByteView bytes);

/// Removes the ".part" files that object writes left behind (a stop before their rename): only files
/// named by 64 lower-case hex digits and ".part" in a sub-folder of the objects folder named by their
/// first two digits. Only for a holder of the folder's lock, before its own first write.
void removeStalePartFiles(const QString& directory);

} // namespace hollet::detail
