#include "programs/runtime/exchange.hpp"
#include "programs/runtime/export_shared.hpp"

#include <algorithm>
#include <vector>

#include "programs/runtime/primitives.hpp"

namespace programs {

Value _convert(const Value& v, IdentityMap& map, LeafConversion leaf) {
    if (!v.isList()) return leaf(v);
    if (v.sealed() || v.frozen()) return v;
    if (auto found = map.find(v.identity()); found != map.end()) return found->second;
    Value root = Value::listWithRoom(v.items().size());
    map.emplace(v.identity(), root);
    std::vector<std::pair<Value, Value>> stack{{v, root}};  // source, its copy
    while (!stack.empty()) {
        auto [source, copy] = std::move(stack.back());
        stack.pop_back();
        const std::size_t mark = stack.size();
        List& out = copy.mutableItems();
        out.reserve(source.items().size());
        for (const Value& item : source.items()) {
            if (!item.isList()) {
                out.push_back(leaf(item));
            } else if (item.sealed() || item.frozen()) {
                out.push_back(item);  // converts to the same items
            } else if (item.heldOnce()) {
                // Reachable only through this slot: met once, so it needs no entry in the map.
                Value fresh = Value::listWithRoom(item.items().size());
                out.push_back(fresh);
                stack.emplace_back(item, std::move(fresh));
            } else if (auto found = map.find(item.identity()); found != map.end()) {
                out.push_back(found->second);
            } else {
                Value fresh = Value::listWithRoom(item.items().size());
                map.emplace(item.identity(), fresh);
                out.push_back(fresh);
                stack.emplace_back(item, fresh);
            }
        }
        // The first list goes next: copies are laid out in the order they are read, front to back.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    return root;
}

namespace {

Value importLeaf(const Value& v) { return v.isBig() ? r_norm(v) : v; }

Value exportLeaf(const Value& v) {
    return v.isSmall() ? Value::bigInteger(mpz_class(static_cast<long>(v.asSmall()))) : v;
}

// Exports an answer nothing else holds: lists reachable only through their one slot are
// rewritten where they are instead of copied (nobody can see the difference); shared lists
// are copied through the map as r_export does, and kept alive until the end so that a list
// met again still counts as shared and its address stays its own.
Value exportOwned(Value v, IdentityMap& map) {
    if (!v.isList()) return exportLeaf(v);
    if (v.sealed() || v.frozen() || !v.heldOnce()) return _convert(v, map, exportLeaf);
    std::vector<Value> originals;
    std::vector<List*> work{&v.mutableItems()};
    while (!work.empty()) {
        List& items = *work.back();
        work.pop_back();
        for (Value& item : items) {
            if (item.isSmall()) {
                item = exportLeaf(item);
            } else if (!item.isList() || item.sealed() || item.frozen()) {
                continue;
            } else if (item.heldOnce()) {
                work.push_back(&item.mutableItems());
            } else {
                Value copy = _convert(item, map, exportLeaf);
                originals.push_back(std::move(item));
                item = std::move(copy);
            }
        }
    }
    return v;
}

}  // namespace

Value r_import(const Value& v) {
    IdentityMap map;
    return r_import(v, map);
}

Value r_import(const Value& v, IdentityMap& map) { return _convert(v, map, importLeaf); }

Value r_export(const Value& v) {
    IdentityMap map;
    return _convert(v, map, exportLeaf);
}

Value r_export(const Value& v, IdentityMap& map) { return _convert(v, map, exportLeaf); }

Value run(const EntryFunction& entry, const Value& request) {
    IdentityMap map;
    Value answer = entry(r_import(request, map));
    map.clear();  // the imported request is gone: lists only the answer holds are now held once
    return exportOwned(std::move(answer), map);
}

Value toNative(const Value& host) { return r_import(host); }

Value runNative(const EntryFunction& entry, const Value& native) { return entry(native); }

Value fromNative(const Value& native) { return r_export(native); }

}  // namespace programs
