#include "contract/lookup.hpp"

#include "contract/rule_form.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::detail {

const std::string_view* itemName(const Value& item, std::string_view& storage) {
    const Value* node = &item;
    if (hasKind(*node, "tagged")) node = &nodeItem(*node, 2);
    if (!hasKind(*node, "text")) return nullptr;
    storage = textOf(*node);
    return &storage;
}

const Value* Lookup::member(const Value& mapNode, std::string_view name) {
    const List& entries = mapEntries(mapNode);
    if (entries.size() <= kMapIndexThreshold) return prelude::vvFind(mapNode, name);
    auto [it, fresh] = _maps.try_emplace(mapNode.identity());
    if (fresh) {
        for (const Value& entry : entries) {
            const Value& key = nodeItem(entry, 0);
            if (hasKind(key, "text")) it->second.emplace(textOf(key), &nodeItem(entry, 1));
        }
    }
    auto found = it->second.find(name);
    return found == it->second.end() ? nullptr : found->second;
}

namespace {

// The name under which an item of a seq collection is found, or null when it has none.
const std::string_view* entryName(const Value& item, const std::string_view* by, std::string_view& storage) {
    if (!by) return itemName(item, storage);
    if (!hasKind(item, "map")) return nullptr;
    const Value* field = prelude::vvFind(item, *by);
    return field ? itemName(*field, storage) : nullptr;
}

}  // namespace

const Lookup::Index* Lookup::seqIndex(const Value& seqNode, const std::string_view* by) {
    const List& items = r_list(nodeItem(seqNode, 1)).items();
    if (items.size() <= kIndexThreshold) return nullptr;
    SeqKey key{seqNode.identity(), by != nullptr, by ? std::string(*by) : std::string()};
    auto [it, fresh] = _seqs.try_emplace(std::move(key));
    if (fresh) {
        std::string_view storage;
        for (const Value& item : items) {
            if (const std::string_view* n = entryName(item, by, storage)) it->second.emplace(*n, &item);
        }
    }
    return &it->second;
}

const Value* Lookup::seqEntry(const Value& seqNode, const std::string_view* by, std::string_view name) {
    if (const Index* index = seqIndex(seqNode, by)) {
        auto found = index->find(name);
        return found == index->end() ? nullptr : found->second;
    }
    std::string_view storage;
    for (const Value& item : r_list(nodeItem(seqNode, 1)).items()) {
        const std::string_view* n = entryName(item, by, storage);
        if (n && *n == name) return &item;
    }
    return nullptr;
}

}  // namespace programs::contract::detail
