#pragma once

#include "hollet_store/store/backing_store.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

class QThreadPool;

namespace hollet {

namespace detail {
class EntryChunk;
class FolderLock;
struct ManifestQueue;
} // namespace detail

/// A file could not be read, written, renamed or removed.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The store folder is held by another open store, in this process or another one.
class StoreFolderInUseError : public FileSystemError {
public:
    using FileSystemError::FileSystemError;
};

/// The object store in a folder: one file per object under objects/<2 hex>/<64 hex>, and a
/// manifest of roots and index entries replaced through its ".next" and ".previous" files.
/// File writes run one at a time, in the order queued, on a worker thread of the store. A manifest
/// write takes the newest state of memory when it starts, so while one write runs, every change
/// made meanwhile is carried by the one write after it.
class FileBackingStore final : public BackingStore {
public:
    static constexpr const char* kManifest = "manifest.vlto.cbor";
    static constexpr const char* kObjects = "objects";
    /// The addresses of the stored type descriptors, so that finding them reads no other object.
    static constexpr const char* kDescriptorList = "descriptors.vlto.cbor";
    /// Held by the open store for its lifetime, so that one store at a time writes the folder.
    static constexpr const char* kLockFile = "store.lock";

    /// A store over the folder; nothing is read or created until load() and the first write.
    explicit FileBackingStore(QString directory);
    /// Waits for queued writes.
    ~FileBackingStore() override;

    const QString& directory() const noexcept { return _directory; }

    /// Creates the folder (private to its user) when missing and takes its lock file for the
    /// store's lifetime. A lock left by a process that no longer runs is taken over; a live one
    /// raises StoreFolderInUseError. A folder that cannot be written is opened without the lock.
    /// With the lock taken, the objects' ".part" files that stopped writes left are removed first on
    /// the writer thread. openFileBackingStore() does this before load().
    void lockFolder();

    /// Reads the manifest (the first readable of the manifest, ".previous" and ".next"). A manifest
    /// file that cannot be decoded is moved aside under a new name and the next one is tried.
    QCoro::Task<void> load();

    QCoro::Task<std::optional<Bytes>> readObject(Address address) override;
    QCoro::Task<bool> putObjectIfAbsent(Address address, Bytes bytes) override;
    /// Queues the object's write and completes at once; until the write is done the object is
    /// read from memory. A manifest write writes it first if its own write failed.
    QCoro::Task<bool> putObjectStaged(Address address, Bytes bytes) override;
    QCoro::Task<std::map<Address, Bytes>> readAllObjects() override;
    QCoro::Task<std::map<Address, Bytes>> readDescriptorObjects() override;
    QCoro::Task<RootList> readRoots() override;
    QCoro::Task<std::optional<Address>> resolveRoot(std::string name) override;
    QCoro::Task<std::optional<Address>> bindRoot(std::string name, Address address,
                                                 std::vector<IndexEntry> entries) override;
    QCoro::Task<std::optional<Address>> stageRoot(std::string name, Address address,
                                                  std::vector<IndexEntry> entries) override;
    QCoro::Task<std::optional<Address>> bindRootRuns(std::string name, Address address, IndexRuns entries) override;
    QCoro::Task<std::optional<Address>> stageRootRuns(std::string name, Address address, IndexRuns entries) override;
    QCoro::Task<void> writeStaged() override;
    std::optional<IndexRuns> rootIndex(const std::string& name) const override;
    std::function<IndexRuns()> boundIndex(const std::string& name) const override;
    QCoro::Task<std::optional<Address>> unbindRoot(std::string name) override;
    QCoro::Task<void> replaceAllEntries(std::vector<IndexEntry> entries) override;

    /// The index as it stands in memory.
    std::vector<IndexEntry> entries() const;
    /// Where load() moved manifest files that could not be decoded, in the order it met them.
    const std::vector<QString>& setAside() const noexcept { return _setAside; }
    /// The canonical bytes of the value bound at the root, as its index entry for the whole value
    /// keeps them, when they hash to `address`; none otherwise. A damaged object file of a bound
    /// value can be mended from them.
    std::optional<Bytes> indexedCopy(const std::string& root, const Address& address) const;
    /// Whether load() found a manifest file it could read.
    bool manifestRead() const noexcept { return _manifestRead; }
    /// Hands every object file's address and bytes to `visit`, one at a time on a worker thread,
    /// without holding more than one file in memory. `visit` checks the bytes itself.
    QCoro::Task<void> scanObjects(std::function<void(const Address&, ByteView)> visit);

    /// Runs on the writer thread after each numbered step (2 to 7) of every manifest write, so
    /// that a test can hold a write there; none by default.
    void setManifestStepHook(std::function<void(int)> hook);

private:
    QCoro::Task<void> persist();
    /// Completes once every file write queued so far is done.
    QCoro::Task<void> drainWrites();
    void eraseRoot(const std::string& name);
    /// The one chunk that holds the root's entries; none when there is none or more than one.
    std::shared_ptr<const detail::EntryChunk> soleChunk(const std::string& name) const;
    /// Sets the root and its entries in memory; gives the previous address.
    std::optional<Address> applyBind(const std::string& name, const Address& address,
                                     std::vector<std::shared_ptr<const detail::EntryChunk>> chunks);

    QString _directory;
    RootList _roots;
    std::vector<std::shared_ptr<const detail::EntryChunk>> _chunks;
    std::set<Address> _descriptorAddresses;
    bool _descriptorListKnown = false;
    std::shared_ptr<detail::ManifestQueue> _manifestQueue;
    /// Counts the changes of memory; a write carries every change up to the count it took.
    std::uint64_t _changes = 0;
    std::vector<QString> _setAside;
    bool _manifestRead = false;
    std::unique_ptr<QThreadPool> _writeChain;
    std::unique_ptr<detail::FolderLock> _lock;
};

/// A FileBackingStore over the folder with its manifest loaded.
QCoro::Task<std::shared_ptr<FileBackingStore>> openFileBackingStore(QString directory);

} // namespace hollet
