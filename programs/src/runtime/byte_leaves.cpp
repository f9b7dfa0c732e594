#include "runtime/byte_leaves.hpp"

#include <unordered_set>

#include "programs/runtime/errors.hpp"

namespace programs::detail {

std::vector<std::span<const std::uint8_t>> byteLeaves(const Value& tree, const char* cyclicMessage,
                                                      std::size_t depthLimit, const char* depthMessage) {
    std::vector<std::span<const std::uint8_t>> parts;
    if (tree.isBytes()) {
        parts.emplace_back(tree.asBytes());
        return parts;
    }
    if (!tree.isList()) throw ArgumentError("expected list");
    struct Frame {
        const Value* list;
        std::size_t next;
    };
    // Only the lists on the current path are kept: a shared list may appear in many places,
    // but meeting one on its own path (a cycle only hosts can build) would never end.
    std::vector<Frame> path{{&tree, 0}};
    std::unordered_set<const void*> onPath{tree.identity()};
    while (!path.empty()) {
        Frame& top = path.back();
        const List& items = top.list->items();
        if (top.next == items.size()) {
            onPath.erase(top.list->identity());
            path.pop_back();
            continue;
        }
        const Value& item = items[top.next++];
        if (item.isBytes()) {
            parts.emplace_back(item.asBytes());
        } else if (item.isList()) {
            if (onPath.count(item.identity())) throw ArgumentError(cyclicMessage);
            if (path.size() >= depthLimit) throw ArgumentError(depthMessage);
            onPath.insert(item.identity());
            path.push_back({&item, 0});
        } else {
            throw ArgumentError("expected list");
        }
    }
    return parts;
}

}  // namespace programs::detail
