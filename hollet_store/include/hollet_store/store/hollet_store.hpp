#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/descriptor/type_descriptor.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "hollet_store/store/backing_store.hpp"
#include "hollet_store/value/value.hpp"

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace hollet {

namespace detail {
class TurnOrder;
struct BindWalk;
}

/// A value with its canonical bytes and their address, ready to be stored.
struct PreparedValue {
    VValue value;
    Bytes bytes;
    Address address;
};

/// A stored value with the length of its stored bytes.
struct StoredValue {
    VValue value;
    std::size_t size = 0;
};

/// The content-addressed object store: values by the SHA-256 address of their canonical bytes,
/// named roots, and an index of every node of every root's value.
/// Encoding, hashing, decoding and indexing run on worker threads; root changes (bind, unbind,
/// rebuild) still reach the backing store in the order they were called. Operations resume on the
/// calling thread after that work: the store must outlive the operations it has started.
class HolletStore {
public:
    explicit HolletStore(std::shared_ptr<BackingStore> backing);
    ~HolletStore();

    const std::shared_ptr<BackingStore>& backing() const noexcept { return _backing; }

    /// Stores a value; gives its address whether or not it was stored before.
    QCoro::Task<Address> put(VValue value);
    /// Checks and encodes a value off the calling thread, as put() does before storing it; throws
    /// what put() would throw for a value the decoder would refuse.
    QCoro::Task<PreparedValue> prepare(VValue value);
    /// As prepare(), copying the bytes of the parts (where not null) where the value holds them.
    QCoro::Task<PreparedValue> prepare(VValue value, std::shared_ptr<const EncodedParts> parts);
    /// As prepare(value, parts), the value's index walked for a putAndBind() of the result at root
    /// `name` while its bytes are hashed: that putAndBind() takes the walk instead of walking the
    /// value again. Nothing is walked before the store has read its descriptors.
    QCoro::Task<PreparedValue> prepareToBind(std::string name, VValue value, std::shared_ptr<const EncodedParts> parts);
    /// What prepare() makes, made on the calling thread.
    static PreparedValue prepareHere(VValue value);
    static PreparedValue prepareHere(VValue value, const EncodedParts& parts);
    /// Stores a prepared value, as put() does.
    QCoro::Task<Address> put(PreparedValue prepared);
    /// The stored value, after its bytes were checked against the address.
    QCoro::Task<VValue> get(Address address);
    /// As get(), with the length of the stored bytes.
    QCoro::Task<StoredValue> getWithSize(Address address);
    /// Points a root at a stored address and indexes its value; gives the previous address.
    QCoro::Task<std::optional<Address>> bind(std::string name, Address address);
    /// As bind(), but completes once the binding is made in memory: the next durable change or
    /// writeStaged() carries it to disk, so that binds made together share one write.
    QCoro::Task<std::optional<Address>> stage(std::string name, Address address);
    /// Stores a prepared value and points a root at it, as put() and then bind() (staged: stage())
    /// do; its index is made from the prepared bytes while they are written, and a value this call
    /// wrote is not read back. Gives the previous address.
    QCoro::Task<std::optional<Address>> putAndBind(std::string name, PreparedValue prepared, bool staged);
    /// Indexes `value` on the pool as it will sit under the map keys `keys` of the next value bound
    /// at root `name`, so that binding that value takes these entries for this very value instead
    /// of walking it again. Nothing is made before the store has read its descriptors.
    void indexAhead(std::string name, std::vector<std::string> keys, VValue value);
    /// As indexAhead(), for a value with the content of the value bound at root `sameAs`, whose
    /// canonical bytes have the address `digest`: that root's entries are moved there when the store
    /// holds them, instead of walking the value again.
    void indexAheadAs(std::string name, std::vector<std::string> keys, VValue value, const std::string& sameAs,
                      Address digest);
    /// Indexes `value` as root `name` will hold it, copying what the root's last bind indexed for
    /// unchanged subtrees: a putAndBind() at that root of a prepared value holding these very nodes
    /// takes those entries instead of walking it. Nothing is indexed before the store has read its
    /// descriptors; forgetAhead(name, {}) lets go of what was made when the value is not bound.
    QCoro::Task<void> indexAt(std::string name, VValue value);
    /// Drops what indexAhead() made for that place.
    void forgetAhead(const std::string& name, const std::vector<std::string>& keys);
    /// Subtrees made ahead and not yet taken.
    std::size_t aheadCount() const { return _ahead->size(); }
    /// Completes when every binding made so far, staged ones included, is on disk.
    QCoro::Task<void> writeStaged();
    /// The address of a root; NotFoundException when absent.
    QCoro::Task<Address> resolve(std::string name);
    /// Removes a root; objects stay.
    QCoro::Task<std::optional<Address>> unbind(std::string name);
    /// Every root, in ascending order of names.
    QCoro::Task<std::map<std::string, Address>> roots();
    /// Recomputes the whole index; gives the number of entries.
    QCoro::Task<std::size_t> rebuild();

private:
    QCoro::Task<std::shared_ptr<const DescriptorMap>> descriptors();
    QCoro::Task<std::optional<Address>> bindWith(std::string name, Address address, bool staged);

    std::shared_ptr<BackingStore> _backing;
    std::shared_ptr<const DescriptorMap> _descriptorCache;
    /// The addresses of the descriptors in the cache.
    std::set<Address> _descriptorAddresses;
    std::set<Address> _reportedObjects;
    std::unique_ptr<detail::TurnOrder> _order;
    std::shared_ptr<IndexAhead> _ahead = std::make_shared<IndexAhead>();
    /// The walk prepareToBind() started, until a putAndBind() at its root.
    std::unique_ptr<detail::BindWalk> _bindWalk;
};

} // namespace hollet
