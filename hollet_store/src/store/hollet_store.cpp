#include "hollet_store/store/hollet_store.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "hollet_store/store/background_priority.hpp"
#include "store/turn_order.hpp"
#include "store/worker.hpp"

#include <QThread>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>
#include <future>
#include <iostream>

namespace hollet {

namespace detail {

/// An index walk started while a value was prepared, for its bind at `name`.
struct BindWalk {
    std::string name;
    /// The prepared value, held so that its identity is not reused.
    VValue value;
    Address address;
    std::shared_ptr<const DescriptorMap> descriptors;
    QFuture<std::shared_ptr<IndexRuns>> walk;
};

} // namespace detail

using detail::Gate;

namespace {

bool isDescriptorValue(const VValue& value) {
    const VExtension* x = value.as<VExtension>();
    return x != nullptr && x->tag() == kTypeDescriptorTag;
}

// A large value is a tree of many small nodes: when this was its last holder, its nodes are
// freed on the pool instead of the calling (interface) thread.
void releaseOffThread(VValue& value) {
    detail::backgroundPool().start([held = std::move(value)]() mutable { held = VValue(); });
}

// A walk made for a bind holds the whole value and its entries: let go of on the pool too.
void releaseOffThread(std::unique_ptr<detail::BindWalk> walk) {
    if (!walk) return;
    detail::backgroundPool().start([held = std::shared_ptr<detail::BindWalk>(std::move(walk))]() mutable { held.reset(); });
}

// A large value's index is walked on as many threads as the processors this process may use.
unsigned indexThreads() { return static_cast<unsigned>(std::clamp(QThread::idealThreadCount(), 1, 8)); }

// An object's bytes must hash to its address.
void checkAddress(const Address& address, const Bytes& bytes) {
    const Address actual = Address::sha256Of(bytes);
    if (actual != address) throw CorruptObjectException("object " + address.literal() + " hashes to " + actual.literal());
}

// Applies a bind in its turn, after the earlier ones.
QCoro::Task<std::optional<Address>> bindInTurn(BackingStore& backing, detail::TurnOrder::Turn& turn, std::string name,
                                               Address address, std::vector<IndexEntry> entries, bool staged) {
    Gate::Awaiter earlier = turn.earlierApplied();
    co_await earlier;
    // The backing store changes its memory before its first wait; later turns may apply after it.
    QCoro::Task<std::optional<Address>> bound = staged ? backing.stageRoot(std::move(name), address, std::move(entries))
                                                       : backing.bindRoot(std::move(name), address, std::move(entries));
    turn.done();
    co_return co_await std::move(bound);
}

// As above, the entries given as runs.
QCoro::Task<std::optional<Address>> bindRunsInTurn(BackingStore& backing, detail::TurnOrder::Turn& turn, std::string name,
                                                   Address address, IndexRuns entries, bool staged) {
    Gate::Awaiter earlier = turn.earlierApplied();
    co_await earlier;
    QCoro::Task<std::optional<Address>> bound = staged ? backing.stageRootRuns(std::move(name), address, std::move(entries))
                                                       : backing.bindRootRuns(std::move(name), address, std::move(entries));
    turn.done();
    co_return co_await std::move(bound);
}

} // namespace

HolletStore::HolletStore(std::shared_ptr<BackingStore> backing)
    : _backing(std::move(backing)), _order(std::make_unique<detail::TurnOrder>()) {}

HolletStore::~HolletStore() = default;

namespace {

// What prepare() makes; `parts`, where given, are copied where the value holds them.
PreparedValue prepareWith(VValue value, const EncodedParts* parts) {
    // Nothing is stored that the decoder would refuse to read back.
    if (parts) {
        ensureDecodable(value, *parts);
    } else {
        ensureDecodable(value);
    }
    Bytes bytes = parts ? encodeCanonicalCbor(value, *parts) : encodeCanonicalCbor(value);
    const Address address = Address::sha256Of(bytes);
    return PreparedValue{std::move(value), std::move(bytes), address};
}

} // namespace

PreparedValue HolletStore::prepareHere(VValue value) { return prepareWith(std::move(value), nullptr); }

PreparedValue HolletStore::prepareHere(VValue value, const EncodedParts& parts) { return prepareWith(std::move(value), &parts); }

QCoro::Task<PreparedValue> HolletStore::prepare(VValue value) {
    auto preparing = prepare(std::move(value), nullptr);
    PreparedValue out = co_await std::move(preparing);
    co_return out;
}

namespace {

/// What prepareToBind() makes on the pool: the prepared value and the walk it started.
struct PreparedWalk {
    PreparedValue prepared;
    QFuture<std::shared_ptr<IndexRuns>> walk;
};

// The walk putAndBind() makes, the root's address given when the prepare has hashed the bytes.
QFuture<std::shared_ptr<IndexRuns>> startBindWalk(std::string name, VValue value, std::shared_ptr<const DescriptorMap> known,
                                                  std::shared_ptr<IndexAhead> ahead, std::function<IndexRuns()> bound,
                                                  std::shared_future<Address> address) {
    return detail::runOn(savePool(), [name = std::move(name), value = std::move(value), known = std::move(known),
                                      ahead = std::move(ahead), bound = std::move(bound),
                                      address = std::move(address)]() mutable {
        const IndexReuse reuse(bound ? bound() : IndexRuns{});
        bound = nullptr;
        const std::function<Address()> rootAddress = [&address] { return address.get(); };
        return std::make_shared<IndexRuns>(
            indexStoredRuns(name, value, *known, indexThreads(), ahead.get(), &reuse, rootAddress));
    });
}

} // namespace

QCoro::Task<PreparedValue> HolletStore::prepareToBind(std::string name, VValue value,
                                                      std::shared_ptr<const EncodedParts> parts) {
    if (name.empty() || !_descriptorCache || isDescriptorValue(value)) {
        auto preparing = prepare(std::move(value), std::move(parts));
        PreparedValue out = co_await std::move(preparing);
        co_return out;
    }
    releaseOffThread(std::move(_bindWalk));
    const std::shared_ptr<const DescriptorMap> known = _descriptorCache;
    // The walk starts once the value is known to encode, and runs while its bytes are made and hashed.
    const QFuture<std::shared_ptr<PreparedWalk>> prepared = detail::runOn(
        savePool(), [name, value, parts = std::move(parts), known, ahead = _ahead,
                     bound = _backing->boundIndex(name)]() mutable {
            if (parts) {
                ensureDecodable(value, *parts);
            } else {
                ensureDecodable(value);
            }
            std::promise<Address> hashed;
            QFuture<std::shared_ptr<IndexRuns>> walk =
                startBindWalk(name, value, known, std::move(ahead), std::move(bound), hashed.get_future().share());
            Bytes bytes;
            try {
                bytes = parts ? encodeCanonicalCbor(value, *parts) : encodeCanonicalCbor(value);
            } catch (...) {
                // The walk fails too, and nothing takes it.
                hashed.set_exception(std::current_exception());
                throw;
            }
            const Address address = Address::sha256Of(bytes);
            hashed.set_value(address);
            return std::make_shared<PreparedWalk>(
                PreparedWalk{PreparedValue{std::move(value), std::move(bytes), address}, std::move(walk)});
        });
    const std::shared_ptr<PreparedWalk> made = co_await prepared;
    releaseOffThread(std::move(_bindWalk));
    _bindWalk = std::make_unique<detail::BindWalk>(
        detail::BindWalk{std::move(name), made->prepared.value, made->prepared.address, known, made->walk});
    PreparedValue out = std::move(made->prepared);
    co_return out;
}

QCoro::Task<PreparedValue> HolletStore::prepare(VValue value, std::shared_ptr<const EncodedParts> parts) {
    // Results come back behind a pointer: a future hands out copies of what it holds.
    const QFuture<std::shared_ptr<PreparedValue>> prepared =
        detail::runOn(savePool(), [value, parts = std::move(parts)] {
            return std::make_shared<PreparedValue>(prepareWith(value, parts.get()));
        });
    const std::shared_ptr<PreparedValue> result = co_await prepared;
    PreparedValue out = std::move(*result);
    co_return out;
}

namespace {

// Started from a plain function: a lambda made in a coroutine that captures its parameter can corrupt it.
QFuture<void> startIndexAt(std::shared_ptr<IndexAhead> ahead, std::string name, VValue value,
                           std::shared_ptr<const DescriptorMap> known, std::function<IndexRuns()> bound) {
    return detail::runOn(savePool(), [ahead = std::move(ahead), name = std::move(name), value = std::move(value),
                                      known = std::move(known), bound = std::move(bound)]() mutable {
        const IndexReuse reuse(bound ? bound() : IndexRuns{});
        bound = nullptr;
        ahead->keep(name, "", value, known, &reuse);
    });
}

} // namespace

QCoro::Task<void> HolletStore::indexAt(std::string name, VValue value) {
    if (!_descriptorCache) co_return;
    std::function<IndexRuns()> bound = _backing->boundIndex(name);
    const QFuture<void> indexed =
        startIndexAt(_ahead, std::move(name), std::move(value), _descriptorCache, std::move(bound));
    co_await indexed;
}

QCoro::Task<Address> HolletStore::put(VValue value) {
    if (isDescriptorValue(value)) {
        // A bad descriptor fails before anything is encoded or stored.
        TypeDescriptor::fromValue(value);
    }
    PreparedValue prepared = co_await prepare(std::move(value));
    co_return co_await put(std::move(prepared));
}

QCoro::Task<Address> HolletStore::put(PreparedValue prepared) {
    VValue value = std::move(prepared.value);
    const Address address = prepared.address;
    Bytes bytes = std::move(prepared.bytes);
    const bool descriptor = isDescriptorValue(value);
    std::optional<TypeDescriptor> parsed;
    if (descriptor) parsed = TypeDescriptor::fromValue(value);
    if (descriptor) {
        // A second descriptor for a type would make every later bind fail: refuse it before storing.
        const std::shared_ptr<const DescriptorMap> known = co_await descriptors();
        if (known->contains(parsed->type()) && !_descriptorAddresses.contains(address)) {
            throw InvalidDescriptorException("multiple descriptors define " + parsed->type());
        }
    }
    if (!descriptor) releaseOffThread(value);
    const bool stored = co_await _backing->putObjectIfAbsent(address, std::move(bytes));
    if (descriptor && stored) {
        _descriptorCache.reset();
        co_await rebuild();
    }
    co_return address;
}

QCoro::Task<VValue> HolletStore::get(Address address) {
    StoredValue stored = co_await getWithSize(address);
    co_return std::move(stored.value);
}

QCoro::Task<StoredValue> HolletStore::getWithSize(Address address) {
    std::optional<Bytes> bytes = co_await _backing->readObject(address);
    if (!bytes) throw NotFoundException("object " + address.literal() + " was not found");
    // Hashing and decoding off this thread.
    auto shared = std::make_shared<const Bytes>(std::move(*bytes));
    const QFuture<StoredValue> checked = detail::runOn(*QThreadPool::globalInstance(), [address, shared] {
        checkAddress(address, *shared);
        return StoredValue{decodeCanonicalCbor(*shared), shared->size()};
    });
    co_return co_await checked;
}

QCoro::Task<std::optional<Address>> HolletStore::bind(std::string name, Address address) {
    QCoro::Task<std::optional<Address>> binding = bindWith(std::move(name), address, false);
    co_return co_await std::move(binding);
}

QCoro::Task<std::optional<Address>> HolletStore::stage(std::string name, Address address) {
    QCoro::Task<std::optional<Address>> binding = bindWith(std::move(name), address, true);
    co_return co_await std::move(binding);
}

QCoro::Task<void> HolletStore::writeStaged() {
    // Behind every change already called for, so that their memory changes are all made first.
    detail::TurnOrder::Turn turn = _order->take();
    Gate::Awaiter earlier = turn.earlierApplied();
    co_await earlier;
    QCoro::Task<void> written = _backing->writeStaged();
    turn.done();
    co_await std::move(written);
}

QCoro::Task<std::optional<Address>> HolletStore::bindWith(std::string name, Address address, bool staged) {
    if (name.empty()) throw InvalidArgumentError("root name cannot be empty", "name");
    detail::TurnOrder::Turn turn = _order->take();
    const std::shared_ptr<const DescriptorMap> known = co_await descriptors();
    const std::optional<Bytes> bytes = co_await _backing->readObject(address);
    if (!bytes) throw NotFoundException("object " + address.literal() + " was not found");
    // Checking, decoding and indexing the value: the same steps as get() and the index walk, off
    // this thread. Nothing reaches the backing store before they have finished.
    auto shared = std::make_shared<const Bytes>(std::move(*bytes));
    const QFuture<std::shared_ptr<std::vector<IndexEntry>>> indexed =
        detail::runOn(*QThreadPool::globalInstance(), [name, address, shared, known] {
            checkAddress(address, *shared);
            return std::make_shared<std::vector<IndexEntry>>(
                indexRoot(name, decodeCanonicalCbor(*shared), *known, indexThreads()));
        });
    const std::shared_ptr<std::vector<IndexEntry>> entries = co_await indexed;
    QCoro::Task<std::optional<Address>> bound = bindInTurn(*_backing, turn, std::move(name), address, std::move(*entries), staged);
    co_return co_await std::move(bound);
}


QCoro::Task<std::optional<Address>> HolletStore::putAndBind(std::string name, PreparedValue prepared, bool staged) {
    if (name.empty()) throw InvalidArgumentError("root name cannot be empty", "name");
    if (isDescriptorValue(prepared.value)) {
        const Address address = co_await put(std::move(prepared));
        QCoro::Task<std::optional<Address>> binding = bindWith(std::move(name), address, staged);
        co_return co_await std::move(binding);
    }
    const Address address = prepared.address;
    detail::TurnOrder::Turn turn = _order->take();
    // The walk prepareToBind() started for this very value, at this root, under these descriptors.
    std::unique_ptr<detail::BindWalk> early;
    if (_bindWalk && _bindWalk->name == name) early = std::move(_bindWalk);
    const std::shared_ptr<const DescriptorMap> known = co_await descriptors();
    if (early && (early->value.identity() != prepared.value.identity() || early->address != address ||
                  early->descriptors != known)) {
        releaseOffThread(std::move(early));
    }
    if (early) releaseOffThread(early->value);
    // The index as a read of the stored bytes gives it, walked while they are written; the value is
    // let go of on the pool.
    auto value = std::make_shared<VValue>(std::move(prepared.value));
    // What the root's last bind indexed is copied for the subtrees it left unchanged.
    const QFuture<std::shared_ptr<IndexRuns>> indexed = early ? early->walk : detail::runOn(
        savePool(),
        [name, value, known, address, ahead = _ahead, bound = _backing->boundIndex(name)]() mutable {
            const IndexReuse reuse(bound ? bound() : IndexRuns{});
            bound = nullptr;
            // Subtrees indexed ahead are taken as they were made, not moved into one list; the
            // root's bytes were hashed when the value was prepared.
            auto entries = std::make_shared<IndexRuns>(
                indexStoredRuns(name, *value, *known, indexThreads(), ahead.get(), &reuse, &address));
            value.reset();
            return entries;
        });
    value.reset();
    // A staged root reaches the disk with the next write of the roots: its object need not be on
    // the disk before that write, only readable.
    const bool stored = staged ? co_await _backing->putObjectStaged(address, std::move(prepared.bytes))
                               : co_await _backing->putObjectIfAbsent(address, std::move(prepared.bytes));
    if (!stored) {
        // Stored before (or not stored at all): its file is checked as a bind of its address checks it.
        const std::optional<Bytes> bytes = co_await _backing->readObject(address);
        if (!bytes) throw NotFoundException("object " + address.literal() + " was not found");
        auto held = std::make_shared<const Bytes>(std::move(*bytes));
        const QFuture<void> checked =
            detail::runOn(savePool(), [address, held] { checkAddress(address, *held); });
        co_await checked;
    }
    const std::shared_ptr<IndexRuns> entries = co_await indexed;
    QCoro::Task<std::optional<Address>> bound =
        bindRunsInTurn(*_backing, turn, std::move(name), address, std::move(*entries), staged);
    co_return co_await std::move(bound);
}

namespace {

std::string pathOf(const std::vector<std::string>& keys) {
    std::string path;
    for (const std::string& key : keys) path = appendKey(path, key);
    return path;
}

} // namespace

void HolletStore::indexAhead(std::string name, std::vector<std::string> keys, VValue value) {
    if (!_descriptorCache) return;
    detail::backgroundPool().start(
        [ahead = _ahead, name = std::move(name), path = pathOf(keys), value = std::move(value), known = _descriptorCache] {
            ahead->keep(name, path, value, known);
        });
}

void HolletStore::indexAheadAs(std::string name, std::vector<std::string> keys, VValue value, const std::string& sameAs,
                               Address digest) {
    if (!_descriptorCache) return;
    std::optional<IndexRuns> from = _backing->rootIndex(sameAs);
    if (!from) {
        indexAhead(std::move(name), std::move(keys), std::move(value));
        return;
    }
    detail::backgroundPool().start([ahead = _ahead, name = std::move(name), path = pathOf(keys), value = std::move(value),
                                    known = _descriptorCache, from = std::move(*from), digest] {
        ahead->keepMoved(name, path, value, known, from, digest);
    });
}

void HolletStore::forgetAhead(const std::string& name, const std::vector<std::string>& keys) {
    _ahead->forget(name, pathOf(keys));
}

QCoro::Task<Address> HolletStore::resolve(std::string name) {
    const std::optional<Address> address = co_await _backing->resolveRoot(name);
    if (!address) throw NotFoundException("root " + name + " does not exist");
    co_return *address;
}

QCoro::Task<std::optional<Address>> HolletStore::unbind(std::string name) {
    detail::TurnOrder::Turn turn = _order->take();
    Gate::Awaiter earlier = turn.earlierApplied();
    co_await earlier;
    QCoro::Task<std::optional<Address>> removed = _backing->unbindRoot(std::move(name));
    turn.done();
    co_return co_await std::move(removed);
}

QCoro::Task<std::map<std::string, Address>> HolletStore::roots() {
    const RootList list = co_await _backing->readRoots();
    co_return std::map<std::string, Address>(list.begin(), list.end());
}

QCoro::Task<std::size_t> HolletStore::rebuild() {
    detail::TurnOrder::Turn turn = _order->take();
    Gate::Awaiter earlier = turn.earlierApplied();
    co_await earlier;
    _descriptorCache.reset();
    const std::shared_ptr<const DescriptorMap> known = co_await descriptors();
    std::vector<IndexEntry> all;
    const RootList list = co_await _backing->readRoots();
    for (const auto& [name, address] : list) {
        const VValue value = co_await get(address);
        std::vector<IndexEntry> entries = indexRoot(name, value, *known, indexThreads());
        all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    const std::size_t count = all.size();
    QCoro::Task<void> replaced = _backing->replaceAllEntries(std::move(all));
    turn.done();
    co_await std::move(replaced);
    co_return count;
}

QCoro::Task<std::shared_ptr<const DescriptorMap>> HolletStore::descriptors() {
    // Copies by name: g++ 12 moves from a member named in co_return.
    if (_descriptorCache) {
        std::shared_ptr<const DescriptorMap> cached = _descriptorCache;
        co_return cached;
    }
    const std::map<Address, Bytes> candidates = co_await _backing->readDescriptorObjects();
    auto found = std::make_shared<DescriptorMap>();
    std::set<Address> addresses;
    for (const auto& [address, bytes] : candidates) {
        VValue value;
        try {
            // A damaged object is not the descriptor that was stored: skip it rather than
            // let it block every later bind.
            if (Address::sha256Of(bytes) != address) {
                throw CorruptObjectException("object " + address.literal() + " hashes to " +
                                             Address::sha256Of(bytes).literal());
            }
            value = decodeCanonicalCbor(bytes);
        } catch (const StoreException& e) {
            if (_reportedObjects.insert(address).second) {
                std::cerr << "Oskel: skipped unreadable object " << address.literal() << ": " << e.message() << '\n';
            }
            continue;
        } catch (const std::invalid_argument& e) {
            if (_reportedObjects.insert(address).second) {
                std::cerr << "Oskel: skipped unreadable object " << address.literal() << ": " << e.what() << '\n';
            }
            continue;
        }
        if (!isDescriptorValue(value)) continue;
        TypeDescriptor descriptor = TypeDescriptor::fromValue(value);
        const std::string type = descriptor.type();
        if (!found->emplace(type, std::move(descriptor)).second) {
            throw InvalidDescriptorException("multiple descriptors define " + type);
        }
        addresses.insert(address);
    }
    _descriptorCache = found;
    _descriptorAddresses = std::move(addresses);
    co_return found;
}

} // namespace hollet
