#include "hollet_store/backing_store/file_backing_store.hpp"

#include "backing_store/manifest.hpp"
#include "backing_store/store_files.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <QDirIterator>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <iostream>

namespace hollet {

using namespace detail;

namespace {

// Runs f on the pool; the future carries its result or its exception.
template <class F> auto runOn(QThreadPool& pool, F f) -> QFuture<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    pool.start([promise, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                f();
            } else {
                promise->addResult(f());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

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
}

} // namespace

FileBackingStore::FileBackingStore(QString directory)
    : _directory(std::move(directory)), _writeChain(std::make_unique<QThreadPool>()) {
    // One worker: writes run one at a time, in the order queued.
    _writeChain->setMaxThreadCount(1);
}

FileBackingStore::~FileBackingStore() { _writeChain->waitForDone(); }

QCoro::Task<void> FileBackingStore::load() {
    const std::vector<QString> candidates = {manifestPath(_directory), manifestPreviousPath(_directory),
                                             manifestNextPath(_directory)};
    for (const QString& path : candidates) {
        const std::optional<Bytes> bytes = readFileIfExists(path);
        if (!bytes) continue;
        std::string problem;
        VValue value;
        try {
            value = decodeCanonicalCbor(*bytes);
            if (!value.is(ValueKind::Map)) problem = "not a map";
        } catch (const StoreException& e) {
            problem = e.message();
        } catch (const std::invalid_argument& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            // The file may hold the only record of the roots: keep it, out of the protocol's way.
            const QString aside = moveAside(path);
            _setAside.push_back(aside);
            std::cerr << "Oskel: unreadable manifest moved to " << aside.toStdString() << ": " << problem << '\n';
            continue;
        }
        LoadedManifest loaded = readManifest(*value.as<VMap>());
        _roots = std::move(loaded.roots);
        _chunks = chunksOf(std::move(loaded.entries));
        break;
    }
    const std::optional<Bytes> list =
        readFileIfExists(joinPath(_directory, QString::fromLatin1(kDescriptorList)));
    if (list) {
        if (auto addresses = decodeAddressList(*list)) {
            _descriptorAddresses.insert(addresses->begin(), addresses->end());
            _descriptorListKnown = true;
        }
    }
    co_return;
}

QCoro::Task<std::optional<Bytes>> FileBackingStore::readObject(Address address) {
    co_return readFileIfExists(objectPath(_directory, address));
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

QCoro::Task<std::map<Address, Bytes>> FileBackingStore::readAllObjects() {
    const QFuture<std::map<Address, Bytes>> all = runOn(*QThreadPool::globalInstance(), [directory = _directory] {
        std::map<Address, Bytes> found;
        forEachObjectFile(directory, [&](const Address& address, const QString& path) {
            if (auto bytes = readFileIfExists(path)) found.emplace(address, std::move(*bytes));
        });
        return found;
    });
    co_return co_await all;
}

QCoro::Task<std::map<Address, Bytes>> FileBackingStore::readDescriptorObjects() {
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

QCoro::Task<std::optional<Address>> FileBackingStore::bindRoot(std::string name, Address address,
                                                               std::vector<IndexEntry> entries) {
    std::optional<Address> previous;
    auto found = std::find_if(_roots.begin(), _roots.end(), [&](const auto& pair) { return pair.first == name; });
    if (found != _roots.end()) {
        previous = found->second;
        found->second = address;
    } else {
        _roots.emplace_back(name, address);
    }
    eraseRoot(name);
    for (auto& chunk : chunksOf(std::move(entries))) _chunks.push_back(std::move(chunk));
    co_await persist();
    co_return previous;
}

QCoro::Task<std::optional<Address>> FileBackingStore::unbindRoot(std::string name) {
    std::optional<Address> removed;
    auto found = std::find_if(_roots.begin(), _roots.end(), [&](const auto& pair) { return pair.first == name; });
    if (found != _roots.end()) {
        removed = found->second;
        _roots.erase(found);
    }
    eraseRoot(name);
    co_await persist();
    co_return removed;
}

QCoro::Task<void> FileBackingStore::replaceAllEntries(std::vector<IndexEntry> entries) {
    _chunks = chunksOf(std::move(entries));
    co_await persist();
}

std::vector<IndexEntry> FileBackingStore::entries() const {
    std::vector<IndexEntry> all;
    for (const auto& chunk : _chunks) all.insert(all.end(), chunk->entries().begin(), chunk->entries().end());
    return all;
}

QCoro::Task<void> FileBackingStore::persist() {
    // The write takes the state of this moment; later changes queue writes of their own.
    const QFuture<void> written = runOn(*_writeChain, [directory = _directory, roots = _roots, chunks = _chunks] {
        installManifest(directory, encodeManifest(roots, chunks));
    });
    co_await written;
}

QCoro::Task<std::shared_ptr<FileBackingStore>> openFileBackingStore(QString directory) {
    auto store = std::make_shared<FileBackingStore>(std::move(directory));
    co_await store->load();
    co_return store;
}

} // namespace hollet
