#pragma once

// What program values hold in slab blocks: the lists and long texts reachable from roots, each
// counted once, under the first root that reaches it. For benchmarks that report where the
// slab bytes of an open note go.

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/runtime/slab.hpp"
#include "programs/runtime/value.hpp"

namespace bench_support {

struct ValueUse {
    std::size_t lists = 0;
    std::size_t listBytes = 0;  // their slab blocks (a list's own block, and a grown buffer's)
    std::size_t frozen = 0;     // lists marked frozen
    std::size_t texts = 0;      // texts in blocks of their own (longer than a value holds)
    std::size_t textBytes = 0;
    std::size_t heapBytes = 0;  // blocks too large for the slabs
    std::map<std::size_t, std::size_t> bySize;  // lists by item count
    std::size_t headerBytes = 0;  // the list headers among listBytes, a grown buffer's included
    // What the lists' slab blocks would take with a 16-byte header in place of kItemsHeader
    // (a count and a room beside the object's own word, the items after it).
    std::size_t listBytesAtSmallHeader = 0;
    // Lists by the part they play in a node tree: a node by its kind word ("map", "seq", "text",
    // ...), "map entries" (a map's list of pairs), "map entry" (one pair), "seq items"; bytes
    // in slabs and on the heap.
    struct KindUse {
        std::size_t lists = 0;
        std::size_t bytes = 0;
    };
    std::map<std::string, KindUse> byKind;
};

class ValueCounter {
public:
    ValueUse count(const programs::Value& root) {
        using namespace programs::detail;
        ValueUse use;
        std::vector<std::pair<programs::Value, Role>> work{{root, Role::Node}};
        while (!work.empty()) {
            const programs::Value v = std::move(work.back().first);
            const Role role = work.back().second;
            work.pop_back();
            if (!v.identity() || !_seen.insert(v.identity()).second) continue;
            if (v.isText()) {
                const std::size_t bytes = sizeof(TextObject) + v.asText().size();
                ++use.texts;
                (bytes <= kSlabLargestBlock ? use.textBytes : use.heapBytes) += block(bytes);
                continue;
            }
            if (!v.isList()) continue;
            auto* list = static_cast<ListObject*>(const_cast<HeapObject*>(static_cast<const HeapObject*>(v.identity())));
            ++use.lists;
            use.frozen += v.frozen();
            ++use.bySize[v.items().size()];
            const bool own = list->items.data() == list->ownItems() || list->items.capacity() == 0;
            const std::size_t bytes = own ? itemsBlockBytes(list->items.capacity()) : kItemsHeader;
            std::size_t held = block(bytes);  // its blocks, in slabs or on the heap
            (bytes <= kSlabLargestBlock ? use.listBytes : use.heapBytes) += held;
            const std::size_t small = bytes - kItemsHeader + kSmallHeader;
            if (small <= kSlabLargestBlock) use.listBytesAtSmallHeader += block(small);
            use.headerBytes += own ? kItemsHeader : 2 * kItemsHeader;
            if (!own) {
                const std::size_t grown = itemsBlockBytes(list->items.capacity());
                (grown <= kSlabLargestBlock ? use.listBytes : use.heapBytes) += block(grown);
                if (grown <= kSlabLargestBlock) use.listBytesAtSmallHeader += block(grown);
                held += block(grown);
            }
            const programs::List& items = v.items();
            const std::string kind = kindOf(items, role);
            ++use.byKind[kind].lists;
            use.byKind[kind].bytes += held;
            for (std::size_t i = 0; i < items.size(); ++i) work.emplace_back(items[i], roleOf(kind, i));
        }
        return use;
    }

private:
    static constexpr std::size_t kSmallHeader = 16;

    // What a list stands for in a node tree, from the list that holds it.
    enum class Role { Node, Entries, Entry, Items };

    static std::string kindOf(const programs::List& items, Role role) {
        switch (role) {
            case Role::Entries: return "map entries";
            case Role::Entry: return "map entry";
            case Role::Items: return "seq items";
            case Role::Node: break;
        }
        if (items.empty() || !items[0].isText()) return "other";
        return std::string(items[0].asText());
    }

    static Role roleOf(const std::string& kind, std::size_t item) {
        if (kind == "map" && item == 1) return Role::Entries;
        if (kind == "seq" && item == 1) return Role::Items;
        if (kind == "map entries") return Role::Entry;
        return Role::Node;
    }

    static std::size_t block(std::size_t bytes) {
        return bytes <= programs::detail::kSlabLargestBlock ? programs::detail::slabBlockBytes(bytes) : bytes;
    }
    std::unordered_set<const void*> _seen;
};

// Lists equal item by item (marks included) to another list of a different identity: what
// sharing equal lists would save, over all the roots given.
class EqualLists {
public:
    void add(const programs::Value& root) { idOf(root); }
    std::size_t lists() const { return _twice; }
    std::size_t bytes() const { return _bytes; }

private:
    std::size_t idOf(const programs::Value& v) {
        if (!v.isList()) return 0;
        if (const auto known = _ids.find(v.identity()); known != _ids.end()) return known->second;
        std::string key(1, static_cast<char>('0' + (v.frozen() ? 2 : 0) + (v.sealed() ? 1 : 0)));
        for (const programs::Value& item : v.items()) {
            char one[24];
            if (item.isList()) {
                std::snprintf(one, sizeof one, "l%zu,", idOf(item));
                key += one;
            } else if (item.isText()) {
                key += 's' + std::to_string(item.asText().size()) + ':';
                key += item.asText();
            } else if (item.isSmall()) {
                key += 'i' + std::to_string(item.asSmall()) + ',';
            } else {
                key += static_cast<char>('a' + static_cast<int>(item.kind()));
                if (item.isBool()) key += item.asBool() ? 't' : 'f';
            }
        }
        const auto [at, made] = _byKey.try_emplace(std::move(key), _byKey.size() + 1);
        if (!made) {
            ++_twice;
            _bytes += programs::detail::slabBlockBytes(programs::detail::itemsBlockBytes(v.items().size()));
        }
        _ids.emplace(v.identity(), at->second);
        return at->second;
    }

    std::unordered_map<const void*, std::size_t> _ids;
    std::unordered_map<std::string, std::size_t> _byKey;
    std::size_t _twice = 0;
    std::size_t _bytes = 0;
};

inline void printUse(const char* root, const ValueUse& use) {
    std::string sizes;
    for (const auto& [n, count] : use.bySize) {
        if (count * 50 < use.lists) continue;  // the common sizes only
        char one[48];
        std::snprintf(one, sizeof one, " %zu:%zu", n, count);
        sizes += one;
    }
    std::fprintf(stderr, "%-14s lists %8zu (frozen %8zu) %8.0f KiB  texts %7zu %7.0f KiB  heap %6.0f KiB  sizes%s\n",
                 root, use.lists, use.frozen, use.listBytes / 1024.0, use.texts, use.textBytes / 1024.0,
                 use.heapBytes / 1024.0, sizes.c_str());
    if (use.lists == 0) return;
    std::string kinds;
    for (const auto& [kind, k] : use.byKind) {
        if (k.lists * 100 < use.lists) continue;  // the common kinds only
        char one[80];
        std::snprintf(one, sizeof one, "  %s %zu %.0f KiB", kind.c_str(), k.lists, k.bytes / 1024.0);
        kinds += one;
    }
    std::fprintf(stderr, "%-14s list headers %.0f KiB;%s\n", "", use.headerBytes / 1024.0, kinds.c_str());
    std::fprintf(stderr, "%-14s with a 16-byte list header the lists' slab blocks would take %.0f KiB\n", "",
                 use.listBytesAtSmallHeader / 1024.0);
}

inline void printSlabClasses() {
    std::size_t slabs = 0, used = 0;
    for (const auto& c : programs::detail::slabClassesOfThisThread()) {
        if (c.slabs == 0) continue;
        const std::size_t held = c.slabs * programs::detail::kSlabBytes;
        slabs += held;
        used += c.blocks * c.blockBytes;
        std::fprintf(stderr, "class %5zu B  slabs %5zu  blocks %8zu  fill %5.1f%%\n", c.blockBytes, c.slabs, c.blocks,
                     100.0 * static_cast<double>(c.blocks * c.blockBytes) / static_cast<double>(held));
    }
    const auto counts = programs::detail::slabCountsOfThisThread();
    std::fprintf(stderr, "slabs %.0f KiB, blocks in use %.0f KiB; spares %zu, reserve %zu; mapped in all %.0f KiB\n",
                 slabs / 1024.0, used / 1024.0, counts.spares, counts.reserve,
                 static_cast<double>(programs::detail::slabBytesMapped()) / 1024);
}

}  // namespace bench_support
