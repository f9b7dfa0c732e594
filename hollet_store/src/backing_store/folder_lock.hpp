#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace hollet::detail {

/// A store folder's lock file, held open with the system's lock on it for as long as this lives. The
/// system lets go of that lock however its holder ends, so a file a holder that no longer runs left
/// behind is simply taken again, and taking it writes nothing to the disk but the holder's lines
/// (process, program, host, machine, boot: the lines a refusal reads back). Where the system cannot
/// lock the file, a lock file that holds others out by being there is used instead. Going removes the
/// file.
class FolderLock {
public:
    /// Takes the lock file at `path`. Throws StoreFolderInUseError, naming `folder`, while another
    /// holder (in this process or another one) has it, and FileSystemError when it cannot be made.
    FolderLock(const QString& path, const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    /// Whether the system's lock could be tried on that file; false leaves it to `_byPresence`.
    bool takeHeld(const QString& folder);
    void takeByPresence(const QString& folder);

    QString _path;
    int _descriptor = -1;
    std::unique_ptr<QLockFile> _byPresence;
};

} // namespace hollet::detail
