#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/index_entry/index_entry.hpp"
#include "hollet_store/value/value.hpp"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hollet {

/// Roots in the backing store's own order.
using RootList = std::vector<std::pair<std::string, Address>>;

/// The storage behind a HolletStore. Every operation completes asynchronously; changes that
/// say "durably" are on disk before their task completes.
class BackingStore {
public:
    virtual ~BackingStore() = default;

    /// The bytes under an address, or none.
    virtual QCoro::Task<std::optional<Bytes>> readObject(Address address) = 0;
    /// Stores the bytes unless an object is there; true only when this call stored them.
    virtual QCoro::Task<bool> putObjectIfAbsent(Address address, Bytes bytes) = 0;
    /// Stores the bytes for a root that is about to be staged: once this completes the object reads
    /// back, and it is on disk before the next write of the roots, which fails while it cannot be
    /// written. True when nothing remains to be checked; false when an object was there already and
    /// the caller checks it as after putObjectIfAbsent(). The default is putObjectIfAbsent().
    virtual QCoro::Task<bool> putObjectStaged(Address address, Bytes bytes);
    /// The index entries of a root as the bind that made them in this session gave them, when the
    /// store holds them so; none otherwise (the default).
    virtual std::optional<IndexRuns> rootIndex(const std::string& name) const;
    /// The index entries the root was last bound with, read when the function is called, on any
    /// thread; no function when the store does not hold them as one list in memory (the default).
    virtual std::function<IndexRuns()> boundIndex(const std::string& name) const;
    /// Every stored object.
    virtual QCoro::Task<std::map<Address, Bytes>> readAllObjects() = 0;
    /// The objects that may be type descriptors: every object whose bytes begin as a descriptor's
    /// canonical encoding does. The default filters readAllObjects(); a store that remembers its
    /// descriptors answers without reading every object.
    virtual QCoro::Task<std::map<Address, Bytes>> readDescriptorObjects();
    virtual QCoro::Task<RootList> readRoots() = 0;
    virtual QCoro::Task<std::optional<Address>> resolveRoot(std::string name) = 0;
    /// Sets the root and replaces its index entries, durably; gives the previous address.
    virtual QCoro::Task<std::optional<Address>> bindRoot(std::string name, Address address,
                                                         std::vector<IndexEntry> entries) = 0;
    /// Sets the root and replaces its index entries in memory at once, as bindRoot() does, and
    /// leaves the change to be carried to disk by the next durable change or writeStaged(). The
    /// default binds durably.
    virtual QCoro::Task<std::optional<Address>> stageRoot(std::string name, Address address,
                                                          std::vector<IndexEntry> entries);
    /// As bindRoot() and stageRoot(), the entries given as runs read one after another; the
    /// defaults join them.
    virtual QCoro::Task<std::optional<Address>> bindRootRuns(std::string name, Address address, IndexRuns entries);
    virtual QCoro::Task<std::optional<Address>> stageRootRuns(std::string name, Address address, IndexRuns entries);
    /// Completes when every change made so far, staged ones included, is on disk; writes nothing
    /// when there is nothing new.
    virtual QCoro::Task<void> writeStaged();
    /// Removes the root and its index entries, durably; gives the removed address.
    virtual QCoro::Task<std::optional<Address>> unbindRoot(std::string name) = 0;
    /// Replaces the whole index, durably.
    virtual QCoro::Task<void> replaceAllEntries(std::vector<IndexEntry> entries) = 0;
};

/// True when canonical bytes begin as those of an extension tagged "hollet/type-descriptor".
bool hasDescriptorPrefix(ByteView bytes) noexcept;

} // namespace hollet
