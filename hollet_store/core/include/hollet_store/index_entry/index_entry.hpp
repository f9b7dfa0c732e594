#pragma once

#include "hollet_store/address/address.hpp"
#include "hollet_store/descriptor/type_descriptor.hpp"
#include "hollet_store/value/value.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hollet {

/// One node of one root's value in the store's index.
struct IndexEntry {
    std::string root;
    /// Where the node sits: "" for the root, then keys joined by "." and items as "[n]".
    std::string path;
    std::string typeName;
    /// The extension tag when the node is a VExtension.
    std::optional<std::string> tag;
    Bytes sortKey;
    Address address;
    /// True exactly when the node is a VExtension whose tag has no descriptor.
    bool usedFallback = false;

    bool operator==(const IndexEntry&) const = default;
    /// By sort key, then address, then root, then path.
    int compareTo(const IndexEntry& other) const noexcept;
};

/// The index entries of a root's value, each node before its children, map entries in entry order.
/// Throws UnsupportedValueException past kMaxNesting levels, InvalidDescriptorException from keying.
std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors);
/// As above, a large value's subtrees walked on up to `threads` threads side by side; the entries
/// and any failure are the same.
std::vector<IndexEntry> indexRoot(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                  unsigned threads);
/// The entries indexRoot gives for the value its canonical bytes decode to, made from the value
/// itself: map entries in canonical key order, whatever order the value holds them in.
std::vector<IndexEntry> indexStored(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                    unsigned threads = 1);

/// A root's index entries as runs read one after another, each run in entry order.
struct IndexRuns {
    std::vector<std::shared_ptr<const std::vector<IndexEntry>>> runs;

    std::size_t size() const noexcept;
    /// The entries of every run, in one list.
    std::vector<IndexEntry> joined() const;
};

/// Entries of map subtrees made ahead of the walk that needs them. A walk of indexStored that meets
/// the very node kept (the same shared value, not an equal one) at the same root and path, under the
/// same descriptors, takes its entries instead of walking it; each is taken once. Safe to share
/// between threads.
class IndexReuse;

class IndexAhead {
public:
    /// Walks `value` as it would sit at `path` of `root`'s value and keeps its entries there,
    /// replacing what was kept at that place. Nothing is kept for a value the walk refuses or one
    /// that is not a map. `reuse`, where given, holds the root's entries as last bound.
    void keep(const std::string& root, const std::string& path, const VValue& value,
              std::shared_ptr<const DescriptorMap> descriptors, const IndexReuse* reuse = nullptr);
    /// As keep(), the entries taken from `from`: those of a whole root whose value has the content
    /// of `value`, whose canonical bytes have the address `digest`. They are moved to `root` and
    /// `path`; when they do not start with that value's entry, or hold an extension (whose sort key
    /// the descriptors of their own time made), `value` is walked as keep() walks it.
    void keepMoved(const std::string& root, const std::string& path, const VValue& value,
                   std::shared_ptr<const DescriptorMap> descriptors, const IndexRuns& from, const Address& digest);
    /// Drops what is kept at that place.
    void forget(const std::string& root, const std::string& path);
    /// The entries kept for this node at that place, taken out; none when something else is kept.
    std::optional<std::vector<IndexEntry>> take(const std::string& root, const std::string& path, const VValue& node,
                                                const DescriptorMap& descriptors);
    /// As take(), the entries given as they were made, not moved into a list of their own.
    std::shared_ptr<const std::vector<IndexEntry>> takeRun(const std::string& root, const std::string& path,
                                                           const VValue& node, const DescriptorMap& descriptors);
    /// Whether take() would give entries.
    bool holds(const std::string& root, const std::string& path, const VValue& node,
               const DescriptorMap& descriptors) const;
    /// Whether anything is kept for root `root`.
    bool holdsAt(const std::string& root) const;
    std::size_t size() const;

private:
    struct Kept {
        const void* node = nullptr;
        std::shared_ptr<const DescriptorMap> descriptors;
        std::shared_ptr<std::vector<IndexEntry>> entries;
    };
    /// The kept subtree at that place, or none (the mutex held).
    const Kept* _find(const std::string& root, const std::string& path, const VValue& node,
                      const DescriptorMap& descriptors) const;

    mutable std::mutex _mutex;
    /// By root, then path.
    std::map<std::string, std::map<std::string, Kept, std::less<>>, std::less<>> _kept;
    std::size_t _count = 0;
};

/// A root's entries as it was last bound, found by path. A walk of that root copies the entries of
/// a list or map from here instead of walking it when its canonical bytes are the ones it had there,
/// its entries there follow in walk order, and none is an extension's (whose sort key the
/// descriptors of their own time made). Only lists and maps of at most kMostBytes are looked for:
/// their bytes are encoded to compare them.
class IndexReuse {
public:
    static constexpr std::size_t kMostBytes = 16 * 1024;

    explicit IndexReuse(IndexRuns previous);
    /// Appends the entries `node` had at `path`; false, with nothing appended, when they differ.
    bool append(const std::string& path, const VValue& node, std::vector<IndexEntry>& out) const;

private:
    /// Whether the entries from `at` on are those of `node` at `path`, in walk order, with no
    /// extension's among them; moves `at` past them.
    bool _follows(const VValue& node, std::string_view path, std::size_t& at) const;

    IndexRuns _previous;
    std::vector<const IndexEntry*> _flat;
    /// Lists and maps that may be taken, by path: their place in _flat. The keys view the paths of
    /// _previous, whose entries do not change or move while this lives.
    std::unordered_map<std::string_view, std::size_t> _at;
};

/// indexStored, taking the subtrees `ahead` holds for it.
std::vector<IndexEntry> indexStored(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                                    unsigned threads, IndexAhead* ahead);
/// As above, each subtree taken from `ahead` a run of its own, so that its entries are not moved;
/// joined, the runs are the entries the call above gives.
/// With `reuse`, the subtrees it holds unchanged are copied from it. `address`, when given, is the
/// address of the value's canonical bytes, which the root's entry then takes instead of hashing them again.
IndexRuns indexStoredRuns(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                          unsigned threads, IndexAhead* ahead, const IndexReuse* reuse = nullptr,
                          const Address* address = nullptr);
/// As above, the root's address given by `address` when the walk reaches the root's entry, last: the
/// bytes may still be hashed while the walk runs. What it throws there, the walk throws.
IndexRuns indexStoredRuns(const std::string& root, const VValue& value, const DescriptorMap& descriptors,
                          unsigned threads, IndexAhead* ahead, const IndexReuse* reuse,
                          const std::function<Address()>& address);

/// A map key appended to a path, with "\", ".", "[", "]" and "*" escaped by a backslash.
std::string appendKey(const std::string& path, std::string_view key);

} // namespace hollet
