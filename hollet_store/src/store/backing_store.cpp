/*
 * Gives a backing store plain behaviour for staging, index runs and descriptor reads, built on the
 * basic object and root calls. Staged calls pass straight to their immediate counterparts, so
 * writeStaged has nothing left to do. Runs are joined into one list first.
 */
#include "hollet_store/store/backing_store.hpp"

#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/descriptor/type_descriptor.hpp"

#include <algorithm>

namespace hollet {

namespace {
// The canonical bytes of the descriptor tag and its array head, before the descriptor's map.
const Bytes& descriptorPrefix() {
    static const Bytes prefix = [] {
        // CBOR null is a single last byte, so dropping it leaves just what precedes the payload.
        Bytes b = encodeCanonicalCbor(VExtension(std::string(kTypeDescriptorTag), VNull{}));
        b.pop_back(); // the null
        return b;
    }();
    return prefix;
}
} // namespace

bool hasDescriptorPrefix(ByteView bytes) noexcept {
    const Bytes& prefix = descriptorPrefix();
    // The strict size test rejects a bare prefix and keeps std::equal within the bytes: a 10-byte
    // prefix needs at least 11.
    return bytes.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

QCoro::Task<std::map<Address, Bytes>> BackingStore::readDescriptorObjects() {
    std::map<Address, Bytes> all = co_await readAllObjects();
    // Only the prefix is matched here; HolletStore::descriptors() still checks hashes and decodes.
    std::erase_if(all, [](const auto& pair) { return !hasDescriptorPrefix(pair.second); });
    co_return all;
}

QCoro::Task<std::optional<Address>> BackingStore::stageRoot(std::string name, Address address,
                                                            std::vector<IndexEntry> entries) {
    co_return co_await bindRoot(std::move(name), address, std::move(entries));
}

QCoro::Task<std::optional<Address>> BackingStore::bindRootRuns(std::string name, Address address, IndexRuns entries) {
    co_return co_await bindRoot(std::move(name), address, entries.joined());
}

QCoro::Task<std::optional<Address>> BackingStore::stageRootRuns(std::string name, Address address, IndexRuns entries) {
    co_return co_await stageRoot(std::move(name), address, entries.joined());
}

QCoro::Task<bool> BackingStore::putObjectStaged(Address address, Bytes bytes) {
    co_return co_await putObjectIfAbsent(address, std::move(bytes));
}

// With nullopt, indexAheadAs falls back to a plain indexAhead.
std::optional<IndexRuns> BackingStore::rootIndex(const std::string&) const { return std::nullopt; }

// Callers test for this empty function and then reuse no earlier entries.
std::function<IndexRuns()> BackingStore::boundIndex(const std::string&) const { return {}; }

QCoro::Task<void> BackingStore::writeStaged() { co_return; }

} // namespace hollet
