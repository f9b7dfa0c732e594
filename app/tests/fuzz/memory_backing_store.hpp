/*
 * Keeps a content store in three public containers that a caller can fill or inspect directly,
 * behind the coroutine interface the store expects. Objects are only ever added by these methods;
 * binding or unbinding a root goes through one private helper that clears the old binding and its
 * index entries together. No method awaits anything, and reads hand out copies, so a result does
 * not change with later writes. The random source counts upwards, so equal runs draw equal
 * numbers.
 */
#pragma once

// A store's objects, roots and index entries held in memory, and a predictable random source, for
// the fuzz targets that run the stores.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <hollet_store/store/backing_store.hpp>

#include "core/ids.hpp"

namespace oskel::fuzzing {

/// Objects, roots and index entries in memory.
class MemoryBackingStore final : public hollet::BackingStore {
public:
    std::map<hollet::Address, hollet::Bytes> objects;
    hollet::RootList roots;
    std::vector<hollet::IndexEntry> entries;

    QCoro::Task<std::optional<hollet::Bytes>> readObject(hollet::Address address) override {
        const auto found = objects.find(address);
        std::optional<hollet::Bytes> bytes;
        if (found != objects.end()) bytes = found->second;
        co_return bytes;
    }
    QCoro::Task<bool> putObjectIfAbsent(hollet::Address address, hollet::Bytes bytes) override {
        // An address already present keeps its first bytes, and the result is false.
        const bool added = objects.emplace(address, std::move(bytes)).second;
        co_return added;
    }
    QCoro::Task<std::map<hollet::Address, hollet::Bytes>> readAllObjects() override {
        std::map<hollet::Address, hollet::Bytes> all = objects;
        co_return all;
    }
    QCoro::Task<hollet::RootList> readRoots() override {
        hollet::RootList all = roots;
        co_return all;
    }
    QCoro::Task<std::optional<hollet::Address>> resolveRoot(std::string name) override {
        std::optional<hollet::Address> address;
        for (const auto& [root, at] : roots)
            if (root == name) address = at;
        co_return address;
    }
    QCoro::Task<std::optional<hollet::Address>> bindRoot(std::string name, hollet::Address address,
                                                         std::vector<hollet::IndexEntry> replaced) override {
        // Must come before the additions below: run afterwards, it would erase the new entries
        // that carry this root's name. Rebinding therefore moves a root to the end of the list.
        std::optional<hollet::Address> previous = drop(name);
        roots.emplace_back(name, address);
        for (hollet::IndexEntry& entry : replaced) entries.push_back(std::move(entry));
        co_return previous;
    }
    QCoro::Task<std::optional<hollet::Address>> unbindRoot(std::string name) override {
        // Objects stay in place, even those only this root led to.
        std::optional<hollet::Address> previous = drop(name);
        co_return previous;
    }
    QCoro::Task<void> replaceAllEntries(std::vector<hollet::IndexEntry> all) override {
        entries = std::move(all);
        co_return;
    }

private:
    std::optional<hollet::Address> drop(const std::string& name) {
        std::optional<hollet::Address> previous;
        for (auto it = roots.begin(); it != roots.end(); ++it) {
            if (it->first != name) continue;
            previous = it->second;
            roots.erase(it);
            break;
        }
        // Runs even when no root matched, so entries left under an unbound name go too.
        std::erase_if(entries, [&](const hollet::IndexEntry& entry) { return entry.root == name; });
        return previous;
    }
};

class CountingRandom final : public SecureRandom {
public:
    // The counter is shared across bounds: calls with 10, 10, 10, 2 give 0, 1, 2, then 3 % 2 = 1.
    // A bound of zero would divide by zero.
    std::uint32_t below(std::uint32_t bound) override { return _next++ % bound; }

private:
    std::uint32_t _next = 0;
};

}  // namespace oskel::fuzzing
