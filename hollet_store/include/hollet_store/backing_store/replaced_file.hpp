#pragma once

#include "hollet_store/value/value.hpp"

#include <QString>

#include <functional>
#include <optional>

namespace hollet {

/// A file replaced so that a crash never loses its last good copy: the new bytes go to
/// path + ".next", the old file becomes path + ".previous", ".next" moves into place and
/// ".previous" goes. The steps, numbered from 1:
///   1 create the folder, 2 write ".next" and flush it, 3 remove ".previous", 4 rename the file
///   to ".previous", 5 rename ".next" to the file (on failure ".previous" goes back when the
///   file is missing), 6 remove ".previous".
/// `afterStep` (when given) runs after each step, so a test can stop the protocol there.
/// Failures raise FileSystemError.
void replaceFileDurably(const QString& path, ByteView bytes, const std::function<void(int)>& afterStep = {});

/// path + ".next" and path + ".previous".
QString nextFilePath(const QString& path);
QString previousFilePath(const QString& path);

/// The whole file, or none when it does not exist; raises FileSystemError when reading fails.
std::optional<Bytes> readFileIfExists(const QString& path);

/// Removes the file when it exists; raises FileSystemError when that fails.
void removeFileIfExists(const QString& path);

/// Renames a file that could not be read to a free name beside it (".unreadable", then
/// ".unreadable-2", ...); gives the new path. Raises FileSystemError.
QString moveFileAside(const QString& path);

} // namespace hollet
