/*
 * Finds members of map nodes and entries of seq nodes by name, scanning small collections and
 * indexing larger ones on first use. A Lookup keeps its indexes under the identity of the node,
 * and a TextIndex holds pointers to the values and views of their texts, so the nodes must outlive
 * the Lookup and stay unchanged. Scan and index both give the first entry of a name, so the size
 * of a collection does not alter the answer.
 */
#include "contract/lookup.hpp"

#include "contract/rule_form.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::detail {

// The result points at the caller's storage, so it holds only until that storage is filled again.
// Null means the item, or the content of a tagged item, is no text.
const std::string_view* itemName(const Value& item, std::string_view& storage) {
    const Value* node = &item;
    if (hasKind(*node, "tagged")) node = &nodeItem(*node, 2);
    if (!hasKind(*node, "text")) return nullptr;
    storage = textOf(*node);
    return &storage;
}

void TextIndex::reserve(std::size_t count) {
    // The size stays a power of two so that a mask can replace the remainder, and at least twice
    // the count: 9 texts need 18 slots and get 32.
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    if (size <= _slots.size()) return;
    std::vector<Slot> old = std::move(_slots);
    _slots.assign(size, Slot{});
    _used = 0;
    // Slot places depend on the table size, so each kept text is probed for anew.
    for (const Slot& slot : old)
        if (slot.value) emplace(std::string_view(slot.data, slot.size), slot.value);
}

// Asking for as many texts as there are slots doubles the table: 16 slots give reserve(16), which
// needs 32.
void TextIndex::grow() { reserve(_slots.empty() ? 8 : _slots.size()); }

void TextIndex::emplace(std::string_view text, const Value* value) {
    // Tested before probing, so an empty slot is there to end the loop below.
    if (2 * (_used + 1) > _slots.size()) grow();
    const std::size_t hash = std::hash<std::string_view>()(text);
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = _slots[i];
        if (!slot.value) {
            slot = Slot{hash, text.data(), text.size(), value};
            ++_used;
            return;
        }
        if (slot.hash == hash && std::string_view(slot.data, slot.size) == text) return;  // first sight kept
    }
}

const Value* TextIndex::find(std::string_view text) const {
    if (_slots.empty()) return nullptr;
    const std::size_t hash = std::hash<std::string_view>()(text);
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = _slots[i];
        // Entries are never removed, so an empty slot proves that the text is not further along
        // the probe.
        if (!slot.value) return nullptr;
        if (slot.hash == hash && std::string_view(slot.data, slot.size) == text) return slot.value;
    }
}

namespace {

// `vvFind` over a small map node whose entries are all pairs under plain text keys, scanned in
// line; false where the map or an entry is of another form (`vvFind` then reads it itself).
bool plainMember(const Value& mapNode, std::string_view name, const Value*& found) {
    if (!mapNode.isList()) return false;
    const List& m = mapNode.items();
    if (m.size() < 2 || !m[0].isText() || !spelled(m[0].asText(), "map") || !m[1].isList()) return false;
    const List& entries = m[1].items();
    // Large maps are left to the index in `member`.
    if (entries.size() > kMapIndexThreshold) return false;
    found = nullptr;
    for (const Value& entry : entries) {
        if (!entry.isList()) return false;
        const List& e = entry.items();
        if (e.size() < 2 || !e[0].isList()) return false;
        const List& k = e[0].items();
        if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText()) return false;
        if (sameText(k[1].asText(), name)) {
            found = &e[1];
            return true;
        }
    }
    // True with `found` still null: the map was read to its end and lacks the name.
    return true;
}

}  // namespace

const Value* Lookup::member(const Value& mapNode, std::string_view name) {
    if (const Value* found = nullptr; plainMember(mapNode, name, found)) return found;
    const List& entries = mapEntries(mapNode);
    if (entries.size() <= kMapIndexThreshold) return prelude::vvFind(mapNode, name);
    auto [it, fresh] = _maps.try_emplace(mapNode.identity());
    if (fresh) {
        it->second.reserve(entries.size());
        for (const Value& entry : entries) {
            const Value& key = nodeItem(entry, 0);
            // Entries under other keys cannot be asked for by name and are left out.
            if (hasKind(key, "text")) it->second.emplace(textOf(key), &nodeItem(entry, 1));
        }
    }
    return it->second.find(name);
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
    // hasBy keeps a lookup without a field name apart from one whose field name is empty.
    SeqKey key{seqNode.identity(), by != nullptr, by ? std::string(*by) : std::string()};
    auto [it, fresh] = _seqs.try_emplace(std::move(key));
    if (fresh) {
        it->second.reserve(items.size());
        std::string_view storage;
        for (const Value& item : items) {
            if (const std::string_view* n = entryName(item, by, storage)) it->second.emplace(*n, &item);
        }
    }
    // The address stays good when more indexes are added, as an unordered_map does not move its
    // elements on a rehash.
    return &it->second;
}

const Value* Lookup::seqEntry(const Value& seqNode, const std::string_view* by, std::string_view name) {
    if (const Index* index = seqIndex(seqNode, by)) return index->find(name);
    std::string_view storage;
    for (const Value& item : r_list(nodeItem(seqNode, 1)).items()) {
        const std::string_view* n = entryName(item, by, storage);
        if (n && *n == name) return &item;
    }
    return nullptr;
}

}  // namespace programs::contract::detail
