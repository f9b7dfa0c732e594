#include "hollet_store/backing_store/file_backing_store.hpp"

#include "backing_store/folder_lock.hpp"
#include "backing_store/manifest.hpp"
#include "backing_store/store_files.hpp"
#include "store/worker.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <iostream>

namespace hollet {

using namespace detail;

namespace {

// Object files named by 64 lower-case hex digits, whatever sub-folder they sit in.
template <class Visit> void forEachObjectFile(const QString& directory, Visit visit) {
    const QString objects = objectsPath(directory);
    if (!QFileInfo(objects).isDir()) return;
    QDirIterator it(objects, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.size() != 64) continue;
        std::optional<Address> address;
        try {
            address = Address::parse("#sha256:" + name.toStdString());
        } catch (const InvalidAddressException&) {
            continue;
        }
        visit(*address, path);
    }
}

constexpr qint64 kPrefixProbe = 64;

void writeDescriptorList(const QString& directory, const Bytes& bytes) {
    QSaveFile file(joinPath(directory, QString::fromLatin1(FileBackingStore::kDescriptorList)));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        throw FileSystemError("could not write " + file.fileName().toStdString() + ": " +
                              file.errorString().toStdString());
    }
    QFile::setPermissions(file.fileName(), kPrivateFile);
}

// On the writer thread: the object's file, intact, whether written now or before; else a
// FileSystemError. A damaged file is replaced.
void writeObjectIntact(const QString& directory, const Address& address, ByteView bytes) {
    if (writeObjectFile(directory, address, bytes)) return;
    const QString path = objectPath(directory, address);
    const std::optional<Bytes> stored = readFileIfExists(path);
    if (!stored || Address::sha256Of(*stored) != address) {
        fail("could not write", path, QStringLiteral("the object file could not be put in place"));
    }
}

// On the writer thread: the objects of staged roots whose own write has not happened or failed,
// written before a manifest that may name them.
void writeUnwritten(const QString& directory, ManifestQueue& queue,
                    const std::map<Address, std::shared_ptr<const Bytes>>& unwritten) {
    for (const auto& [address, bytes] : unwritten) {
        writeObjectIntact(directory, address, *bytes);
        const std::lock_guard lock(queue.mutex);
        queue.unwritten.erase(address);
    }
}

// On the writer thread: writes the newest state unless a write since `generation` was made
// already carried it. A failed write leaves `written` as it was, so the next one tries again.
// `installed` runs once the state is on disk, before the old manifest's file is dropped: dropping
// a large file takes a while, and the change waiting for this write is complete without it.
void writeNewestManifest(const QString& directory, ManifestQueue& queue, std::uint64_t generation,
                         const std::function<void()>& installed) {
    RootList roots;
    ChunkList chunks;
    std::function<void(int)> hook;
    std::uint64_t newest = 0;
    std::map<Address, std::shared_ptr<const Bytes>> unwritten;
    {
        const std::lock_guard lock(queue.mutex);
        if (queue.written >= generation) {
            installed();
            return;
        }
        roots = queue.roots;
        chunks = queue.chunks;
        hook = queue.stepHook;
        newest = queue.generation;
        // Taken with the roots: every object they name is on disk or here.
        unwritten = queue.unwritten;
    }
    writeUnwritten(directory, queue, unwritten);
    const ManifestPieces pieces = manifestPieces(roots, chunks);
    // Each chunk's bytes are taken when the write reaches them: those still being made on the pool
    // are waited for while the ones ahead of them are written.
    installManifest(
        directory,
        [&pieces](const std::function<void(ByteView)>& write) {
            write(pieces.head);
            for (const auto& chunk : pieces.chunks) {
                for (const ByteView piece : chunk->encoded()) write(piece);
            }
        },
        hook,
        [&] {
            {
                const std::lock_guard lock(queue.mutex);
                queue.written = std::max(queue.written, newest);
            }
            installed();
        });
}

} // namespace

FileBackingStore::FileBackingStore(QString directory)
    : _directory(std::move(directory)), _manifestQueue(std::make_shared<ManifestQueue>()),
      _writeChain(std::make_unique<QThreadPool>()) {
    // One worker: writes run one at a time, in the order queued.
    _writeChain->setMaxThreadCount(1);
}

FileBackingStore::~FileBackingStore() { _writeChain->waitForDone(); }

QCoro::Task<void> FileBackingStore::load() {
    struct Loaded {
        RootList roots;
        ChunkList chunks;
        std::optional<std::set<Address>> descriptors;
        std::vector<QString> setAside;
        bool read = false;
    };
    // Reading and decoding a manifest of every node of every root is long work: off this thread.
    const QFuture<std::shared_ptr<Loaded>> read = runOn(*QThreadPool::globalInstance(), [directory = _directory] {
        auto loaded = std::make_shared<Loaded>();
        for (const QString& path :
             {manifestPath(directory), manifestPreviousPath(directory), manifestNextPath(directory)}) {
            const std::optional<HeldBytes> held = holdFileIfExists(path);
            if (!held) continue;
            // The form the writer makes is checked in one pass and kept as its bytes.
            if (std::optional<LoadedPieces> pieces = readManifestPieces(held->owner, held->bytes)) {
                loaded->roots = std::move(pieces->roots);
                loaded->chunks = std::move(pieces->chunks);
                loaded->read = true;
                break;
            }
            // A manifest that decodes but holds a field its reader refuses is as unreadable as one
            // that does not decode: the next file is tried.
            std::string problem;
            std::optional<LoadedManifest> manifest;
            try {
                const VValue value = decodeCanonicalCbor(held->bytes);
                if (const VMap* map = value.as<VMap>()) manifest = readManifest(*map);
                else problem = "not a map";
            } catch (const StoreException& e) {
                problem = e.message();
            } catch (const std::invalid_argument& e) {
                problem = e.what();
            }
            if (!problem.empty()) {
                // The file may hold the only record of the roots: keep it, out of the protocol's way.
                const QString aside = moveAside(path);
                loaded->setAside.push_back(aside);
                std::cerr << "Oskel: unreadable manifest moved to " << aside.toStdString() << ": " << problem << '\n';
                continue;
            }
            loaded->roots = std::move(manifest->roots);
            loaded->chunks = chunksOf(std::move(manifest->entries));
            loaded->read = true;
            break;
        }
        if (const std::optional<Bytes> list = readFileIfExists(joinPath(directory, QString::fromLatin1(kDescriptorList)))) {
            loaded->descriptors = decodeAddressList(*list);
        }
        return loaded;
    });
    const std::shared_ptr<Loaded> loaded = co_await read;
    _roots = std::move(loaded->roots);
    _chunks = std::move(loaded->chunks);
    _setAside.insert(_setAside.end(), loaded->setAside.begin(), loaded->setAside.end());
    _manifestRead = loaded->read;
    if (loaded->descriptors) {
        _descriptorAddresses.insert(loaded->descriptors->begin(), loaded->descriptors->end());
        _descriptorListKnown = true;
    }
}

QCoro::Task<std::optional<Bytes>> FileBackingStore::readObject(Address address) {
    {
        const std::lock_guard lock(_manifestQueue->mutex);
        const auto found = _manifestQueue->unwritten.find(address);
        if (found != _manifestQueue->unwritten.end()) {
            std::optional<Bytes> copy = *found->second;
            co_return copy;
        }
    }
    const QFuture<std::shared_ptr<std::optional<Bytes>>> read =
        runOn(*QThreadPool::globalInstance(), [path = objectPath(_directory, address)] {
            return std::make_shared<std::optional<Bytes>>(readFileIfExists(path));
        });
    // Moved out of the pointer: a future hands out copies of what it holds.
    const std::shared_ptr<std::optional<Bytes>> bytes = co_await read;
    std::optional<Bytes> out = std::move(*bytes);
    co_return out;
}

QCoro::Task<bool> FileBackingStore::putObjectIfAbsent(Address address, Bytes bytes) {
    std::optional<Bytes> list;
    if (hasDescriptorPrefix(bytes) && _descriptorAddresses.insert(address).second && _descriptorListKnown) {
        // The list is written before the object, so it never lacks a stored descriptor.
        list = encodeAddressList(_descriptorAddresses);
    }
    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    // Named futures, not temporaries inside co_await: g++ 12 frees such temporaries twice.
    const QFuture<bool> written = runOn(*_writeChain, [directory = _directory, address, shared, list] {
        if (list) writeDescriptorList(directory, *list);
        return writeObjectFile(directory, address, *shared);
    });
    co_return co_await written;
}

QCoro::Task<bool> FileBackingStore::putObjectStaged(Address address, Bytes bytes) {
    // A descriptor's list is written before it: it goes the durable way.
    if (hasDescriptorPrefix(bytes)) co_return co_await putObjectIfAbsent(address, std::move(bytes));
    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    {
        const std::lock_guard lock(_manifestQueue->mutex);
        _manifestQueue->unwritten.emplace(address, shared);
    }
    // The write checks a file already there and replaces it when damaged; one that fails leaves
    // the bytes here, for the next manifest write to write or to fail with.
    _writeChain->start([directory = _directory, queue = _manifestQueue, address, shared] {
        try {
            writeObjectIntact(directory, address, *shared);
        } catch (const std::exception&) {
            return;
        }
        const std::lock_guard lock(queue->mutex);
        queue->unwritten.erase(address);
    });
    co_return true;
}

QCoro::Task<void> FileBackingStore::drainWrites() {
    const QFuture<void> drained = runOn(*_writeChain, [] {});
    co_await drained;
}

QCoro::Task<std::map<Address, Bytes>> FileBackingStore::readAllObjects() {
    auto draining = drainWrites();
    co_await std::move(draining);
    std::map<Address, Bytes> unwritten;
    {
        const std::lock_guard lock(_manifestQueue->mutex);
        for (const auto& [address, bytes] : _manifestQueue->unwritten) unwritten.emplace(address, *bytes);
    }
    const QFuture<std::map<Address, Bytes>> all = runOn(*QThreadPool::globalInstance(), [directory = _directory] {
        std::map<Address, Bytes> found;
        forEachObjectFile(directory, [&](const Address& address, const QString& path) {
            if (auto bytes = readFileIfExists(path)) found.emplace(address, std::move(*bytes));
        });
        return found;
    });
    std::map<Address, Bytes> found = co_await all;
    found.merge(unwritten);
    co_return found;
}

namespace {

// Started from a plain function: a lambda made in a coroutine that captures its parameter can corrupt it.
QFuture<void> startScan(QString directory, std::function<void(const Address&, ByteView)> visit) {
    return runOn(*QThreadPool::globalInstance(), [directory = std::move(directory), visit = std::move(visit)] {
        forEachObjectFile(directory, [&](const Address& address, const QString& path) {
            std::optional<Bytes> bytes;
            try {
                bytes = readFileIfExists(path);
            } catch (const FileSystemError& e) {
                // A file that cannot be read is passed over: the scan looks for what can be.
                std::cerr << "Oskel: " << e.what() << '\n';
            }
            if (bytes) visit(address, *bytes);
        });
    });
}

} // namespace

QCoro::Task<void> FileBackingStore::scanObjects(std::function<void(const Address&, ByteView)> visit) {
    // Staged objects are files by then, unless their write failed.
    auto draining = drainWrites();
    co_await std::move(draining);
    const QFuture<void> scanned = startScan(_directory, std::move(visit));
    co_await scanned;
}

QCoro::Task<std::map<Address, Bytes>> FileBackingStore::readDescriptorObjects() {
    auto draining = drainWrites();
    co_await std::move(draining);
    if (_descriptorListKnown) {
        const QFuture<std::map<Address, Bytes>> listed =
            runOn(*QThreadPool::globalInstance(), [directory = _directory, addresses = _descriptorAddresses] {
                std::map<Address, Bytes> found;
                for (const Address& a : addresses) {
                    if (auto bytes = readFileIfExists(objectPath(directory, a))) found.emplace(a, std::move(*bytes));
                }
                return found;
            });
        co_return co_await listed;
    }
    // No list yet: look at the start of every object once, then remember what was found.
    const QFuture<std::map<Address, Bytes>> scanned = runOn(*QThreadPool::globalInstance(), [directory = _directory] {
        std::map<Address, Bytes> candidates;
        forEachObjectFile(directory, [&](const Address& address, const QString& path) {
            if (!hasDescriptorPrefix(readFileStart(path, kPrefixProbe))) return;
            if (auto bytes = readFileIfExists(path)) candidates.emplace(address, std::move(*bytes));
        });
        return candidates;
    });
    std::map<Address, Bytes> found = co_await scanned;
    for (const auto& pair : found) _descriptorAddresses.insert(pair.first);
    if (!_descriptorListKnown) {
        _descriptorListKnown = true;
        const QFuture<void> listWritten =
            runOn(*_writeChain, [directory = _directory, list = encodeAddressList(_descriptorAddresses)] {
                writeDescriptorList(directory, list);
            });
        try {
            co_await listWritten;
        } catch (const FileSystemError& e) {
            // The list only saves reading; without it the next start looks at every object again.
            std::cerr << "Oskel: " << e.what() << '\n';
        }
    }
    co_return found;
}

QCoro::Task<RootList> FileBackingStore::readRoots() {
    // A copy by name: g++ 12 moves from a member named in co_return.
    RootList copy = _roots;
    co_return copy;
}

QCoro::Task<std::optional<Address>> FileBackingStore::resolveRoot(std::string name) {
    for (const auto& [root, address] : _roots) {
        if (root == name) co_return address;
    }
    co_return std::nullopt;
}

void FileBackingStore::eraseRoot(const std::string& name) {
    std::erase_if(_chunks, [&](const auto& chunk) { return chunk->root() == name; });
}

std::optional<Address> FileBackingStore::applyBind(const std::string& name, const Address& address,
                                                  std::vector<std::shared_ptr<const detail::EntryChunk>> chunks) {
    std::optional<Address> previous;
    auto found = std::find_if(_roots.begin(), _roots.end(), [&](const auto& pair) { return pair.first == name; });
    if (found != _roots.end()) {
        previous = found->second;
        found->second = address;
    } else {
        _roots.emplace_back(name, address);
    }
    eraseRoot(name);
    for (auto& chunk : chunks) {
        // Its manifest bytes are made on the pool meanwhile, not by the next write on the writer;
        // not once a later bind has replaced it and no write holds it.
        detail::backgroundPool().start([held = std::weak_ptr<const detail::EntryChunk>(chunk)] {
            if (const auto chunk = held.lock()) chunk->encoded();
        });
        _chunks.push_back(std::move(chunk));
    }
    ++_changes;
    return previous;
}

QCoro::Task<std::optional<Address>> FileBackingStore::bindRoot(std::string name, Address address,
                                                               std::vector<IndexEntry> entries) {
    const std::optional<Address> previous = applyBind(name, address, chunksOf(std::move(entries)));
    co_await persist();
    co_return previous;
}

QCoro::Task<std::optional<Address>> FileBackingStore::stageRoot(std::string name, Address address,
                                                                std::vector<IndexEntry> entries) {
    co_return applyBind(name, address, chunksOf(std::move(entries)));
}

namespace {

// The runs of one root's bind as one chunk; entries of other roots, or none, as chunksOf makes them.
ChunkList chunksOfRuns(const std::string& name, IndexRuns entries) {
    for (const auto& run : entries.runs) {
        for (const IndexEntry& entry : *run) {
            if (entry.root != name) return chunksOf(entries.joined());
        }
    }
    if (entries.size() == 0) return {};
    ChunkList chunks;
    chunks.push_back(std::make_shared<const EntryChunk>(name, std::move(entries)));
    return chunks;
}

} // namespace

QCoro::Task<std::optional<Address>> FileBackingStore::bindRootRuns(std::string name, Address address, IndexRuns entries) {
    const std::optional<Address> previous = applyBind(name, address, chunksOfRuns(name, std::move(entries)));
    co_await persist();
    co_return previous;
}

QCoro::Task<std::optional<Address>> FileBackingStore::stageRootRuns(std::string name, Address address,
                                                                    IndexRuns entries) {
    co_return applyBind(name, address, chunksOfRuns(name, std::move(entries)));
}

std::shared_ptr<const detail::EntryChunk> FileBackingStore::soleChunk(const std::string& name) const {
    auto holds = [&](const auto& chunk) { return chunk->root() == name; };
    const ChunkList::const_iterator found = std::find_if(_chunks.begin(), _chunks.end(), holds);
    if (found == _chunks.end() || std::any_of(std::next(found), _chunks.end(), holds)) return nullptr;
    return *found;
}

std::optional<IndexRuns> FileBackingStore::rootIndex(const std::string& name) const {
    // Only a root bound here as one chunk of runs: a chunk read from the manifest is bytes.
    const std::shared_ptr<const EntryChunk> chunk = soleChunk(name);
    if (!chunk || chunk->runs().runs.empty()) return std::nullopt;
    return chunk->runs();
}

std::function<IndexRuns()> FileBackingStore::boundIndex(const std::string& name) const {
    std::shared_ptr<const EntryChunk> found = soleChunk(name);
    if (!found) return {};
    // Entries still in the manifest's bytes are not read back for the walk: reading them costs more
    // than the hashing their reuse would spare.
    if (found->runs().runs.empty() && found->keptAsBytes()) return {};
    return [chunk = std::move(found)]() -> IndexRuns {
        if (!chunk->runs().runs.empty()) return chunk->runs();
        // The list lives as long as its chunk.
        return IndexRuns{{std::shared_ptr<const std::vector<IndexEntry>>(chunk, &chunk->entries())}};
    };
}

QCoro::Task<void> FileBackingStore::writeStaged() {
    std::uint64_t written = 0;
    {
        const std::lock_guard lock(_manifestQueue->mutex);
        written = _manifestQueue->written;
    }
    if (written >= _changes) co_return;
    co_await persist();
}

QCoro::Task<std::optional<Address>> FileBackingStore::unbindRoot(std::string name) {
    std::optional<Address> removed;
    auto found = std::find_if(_roots.begin(), _roots.end(), [&](const auto& pair) { return pair.first == name; });
    if (found != _roots.end()) {
        removed = found->second;
        _roots.erase(found);
    }
    eraseRoot(name);
    ++_changes;
    co_await persist();
    co_return removed;
}

QCoro::Task<void> FileBackingStore::replaceAllEntries(std::vector<IndexEntry> entries) {
    _chunks = chunksOf(std::move(entries));
    ++_changes;
    co_await persist();
}

std::optional<Bytes> FileBackingStore::indexedCopy(const std::string& root, const Address& address) const {
    for (const auto& chunk : _chunks) {
        if (chunk->root() != root) continue;
        // The entry of the whole value (path "") keeps its canonical bytes as its sort key, unless
        // the value is an extension, whose key is derived.
        for (const IndexEntry& entry : chunk->entries()) {
            if (entry.path.empty() && !entry.tag && entry.address == address &&
                Address::sha256Of(entry.sortKey) == address)
                return entry.sortKey;
        }
    }
    return std::nullopt;
}

std::vector<IndexEntry> FileBackingStore::entries() const {
    std::vector<IndexEntry> all;
    for (const auto& chunk : _chunks) all.insert(all.end(), chunk->entries().begin(), chunk->entries().end());
    return all;
}

void FileBackingStore::setManifestStepHook(std::function<void(int)> hook) {
    const std::lock_guard lock(_manifestQueue->mutex);
    _manifestQueue->stepHook = std::move(hook);
}

QCoro::Task<void> FileBackingStore::persist() {
    // This change's state becomes the newest; the write queued here, or one before it that starts
    // later, carries it to disk.
    std::uint64_t generation = 0;
    ChunkList replaced;
    {
        const std::lock_guard lock(_manifestQueue->mutex);
        _manifestQueue->roots = _roots;
        replaced = std::exchange(_manifestQueue->chunks, _chunks);
        _manifestQueue->generation = _changes;
        generation = _changes;
    }
    // The entries a change replaced are freed with the job, on the writer thread. The change is
    // complete once its manifest is in place; the job ends after it drops the old one, before the
    // next job starts.
    auto promise = std::make_shared<QPromise<void>>();
    const QFuture<void> written = promise->future();
    promise->start();
    _writeChain->start([directory = _directory, queue = _manifestQueue, generation, replaced = std::move(replaced),
                        promise]() mutable {
        bool done = false;
        try {
            writeNewestManifest(directory, *queue, generation, [&] {
                done = true;
                promise->finish();
            });
        } catch (...) {
            if (!done) {
                promise->setException(std::current_exception());
                promise->finish();
            } else {
                // The new manifest is in place; a ".previous" left behind is dropped by the next write.
                std::cerr << "Oskel: the last step of a manifest write failed\n";
            }
        }
        replaced.clear();
    });
    co_await written;
}

QCoro::Task<std::shared_ptr<FileBackingStore>> openFileBackingStore(QString directory) {
    auto store = std::make_shared<FileBackingStore>(std::move(directory));
    store->lockFolder();
    co_await store->load();
    co_return store;
}

} // namespace hollet
