// Readers of the information-model block and the hierarchy lookups over entity rows.

#include <algorithm>
#include <unordered_set>

#include "knowledge/information_model_rows.hpp"
#include "knowledge/nodes.hpp"
#include "programs/knowledge/readers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"

namespace programs::information_model::detail {

using knowledge::f_me_int;
using knowledge::f_me_sym_ok;
using knowledge::detail::key;
using knowledge::detail::index;
using knowledge::detail::mapOf;
using knowledge::detail::rawMember;
using knowledge::detail::seqOf;
using knowledge::detail::symbolView;
using prelude::f_pg_unwrap;
using prelude::hasKind;
using prelude::nodeItem;

Names keysInOrder(const Value& node) {
    Names names;
    const Value block = prelude::f_pg_block(node);
    const List* entries = mapOf(block);
    if (!entries) return names;
    for (const Value& entry : *entries) {
        const Value& k = nodeItem(entry, 0);
        // Entries whose key is not text are passed over without a finding.
        if (!hasKind(k, "text")) continue;
        const std::string_view text = prelude::textOf(k);
        knowledge::detail::requireScalars(text);
        names.emplace_back(text);
    }
    // Code-point order is the bytewise order of WTF-8; equal names keep their order.
    std::stable_sort(names.begin(), names.end());
    return names;
}

Value member(const Value& node, std::string_view name) {
    const Value block = f_pg_unwrap(node);
    // A missing member and one that is not a map both end in the empty map below, so callers can
    // read members of the result without checking it first.
    if (const Value* found = rawMember(block, name)) {
        Value bare = f_pg_unwrap(*found);
        if (hasKind(bare, "map")) return bare;
    }
    return node::map({});
}

List rows(const Value& node) {
    List out;
    const Value bare = f_pg_unwrap(node);
    const List* items = seqOf(bare);
    if (!items) return out;
    out.reserve(items->size());
    for (const Value& item : *items) {
        Value map = f_pg_unwrap(item);
        // The whole list is dropped rather than the one item, so a position in the result is also
        // the position in the source. Callers build finding paths from it; skipping the second of
        // three items would shift the third.
        if (!hasKind(map, "map")) return {};
        out.push_back(std::move(map));
    }
    return out;
}

Names symbols(const Value& node) {
    Names out;
    const Value bare = f_pg_unwrap(node);
    const List* items = seqOf(bare);
    if (!items) return out;
    for (const Value& item : *items) {
        // Items that fail the symbol test are skipped, so the result can be shorter than the
        // sequence and its positions are not source positions.
        if (f_me_sym_ok(item)) out.emplace_back(symbolView(item));
    }
    return out;
}

std::string symbolMember(const Value& map, std::string_view name) {
    const Value* found = rawMember(map, name);
    return found ? std::string(symbolView(*found)) : std::string();
}

namespace {

// Both the node kind and its payload must be boolean; a missing member or another kind reads as
// false.
bool trueFlag(const Value& map, std::string_view name) {
    const Value* found = rawMember(map, name);
    return found && hasKind(*found, "bool") && nodeItem(*found, 1).isBool() && nodeItem(*found, 1).asBool();
}

// Gives the readers that take a node something to work on when the member is missing. Where
// presence itself matters, the callers record it separately with rawMember, as for hasDiscriminant
// and hasNone.
Value rawOrAbsent(const Value& map, std::string_view name) {
    const Value* found = rawMember(map, name);
    return found ? *found : prelude::absentNode();
}

std::vector<std::vector<std::string>> uniqueSets(const Value& node) {
    std::vector<std::vector<std::string>> sets;
    const Value bare = f_pg_unwrap(node);
    const List* items = seqOf(bare);
    if (!items) return sets;
    for (const Value& item : *items) sets.push_back(symbols(item));  // a non-seq item reads as []
    return sets;
}

}  // namespace

std::vector<AttributeRow> readAttributes(const Value& node, const Value& basePath) {
    std::vector<AttributeRow> out;
    const List maps = rows(node);
    for (std::size_t j = 0; j < maps.size(); ++j) {
        out.push_back({symbolMember(maps[j], "key"), symbolMember(maps[j], "requirement"),
                       index(basePath, static_cast<std::int64_t>(j))});
    }
    return out;
}

// Rows come out in name order, and the Hierarchy constructor relies on that. A name that occurs
// twice gives two rows, since keysInOrder keeps equal names.
std::vector<EntityRow> readEntities(const Value& block) {
    std::vector<EntityRow> out;
    const Value entities = prelude::f_pg_get(block, "entities");
    const Value base = key(Value::list(), "entities");
    for (const std::string& name : keysInOrder(entities)) {
        const Value decl = member(entities, name);
        EntityRow row;
        row.name = name;
        row.attributes = readAttributes(rawOrAbsent(decl, "attributes"), key(key(base, name), "attributes"));
        row.parent = symbolMember(decl, "specialises");
        row.identity = symbols(rawOrAbsent(decl, "identity"));
        row.unique = uniqueSets(rawOrAbsent(decl, "unique"));
        row.discriminator = symbolMember(decl, "discriminator");
        row.discriminant = rawOrAbsent(decl, "discriminant");
        row.hasDiscriminant = rawMember(decl, "discriminant") != nullptr;
        row.abstract = trueFlag(decl, "abstract");
        row.complete = trueFlag(decl, "complete");
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<RelationshipRow> readRelationships(const Value& block) {
    std::vector<RelationshipRow> out;
    const Value relationships = prelude::f_pg_get(block, "relationships");
    const Value base = key(Value::list(), "relationships");
    for (const std::string& name : keysInOrder(relationships)) {
        const Value decl = member(relationships, name);
        RelationshipRow row;
        row.name = name;
        // If one end is not a map, rows() returns nothing and the relationship has no ends; the
        // instance checks then skip it because they need exactly two.
        for (const Value& end : rows(rawOrAbsent(decl, "ends"))) {
            const knowledge::IntReading min = f_me_int(rawOrAbsent(end, "min"));
            const knowledge::IntReading max = f_me_int(rawOrAbsent(end, "max"));
            // An unreadable or missing min becomes 0 and max becomes -1, the same defaults as in
            // EndRow.
            row.ends.push_back({symbolMember(end, "entity"), symbolMember(end, "role"), min.read ? min.value : 0,
                                max.read ? max.value : -1});
        }
        for (const Value& pair : rows(rawOrAbsent(decl, "via"))) {
            row.via.push_back({symbolMember(pair, "from"), symbolMember(pair, "to")});
        }
        row.hasNone = rawMember(decl, "none") != nullptr;
        row.none = rawOrAbsent(decl, "none");
        row.kind = symbolMember(decl, "kind");
        row.attributes = readAttributes(rawOrAbsent(decl, "attributes"), key(key(base, name), "attributes"));
        out.push_back(std::move(row));
    }
    return out;
}

// Only a reference to the entity vector is kept, so the caller must keep it alive and unmodified.
// There is one cache slot per row, though only the slot of the first row with a given name is ever
// filled.
Hierarchy::Hierarchy(const std::vector<EntityRow>& entities) : _entities(entities), _lookups(entities.size()) {
    // This index must be complete before the loop below, because chain() finds parents through it.
    // emplace keeps the earliest position when a name is repeated.
    for (std::size_t i = 0; i < entities.size(); ++i) _first.emplace(entities[i].name, i);
    for (const EntityRow& row : entities) {
        // Adds the row's name to the list of each entity on its chain, itself included. If B
        // specialises A, A lists A and B while B lists only B.
        for (std::size_t pos : chain(row.name)) {
            Names& names = _descendants[_entities[pos].name];
            // Rows arrive in name order, so equal names are adjacent and comparing with the last
            // entry is enough to keep each name once.
            if (names.empty() || names.back() != row.name) names.push_back(row.name);
        }
    }
}

std::int64_t Hierarchy::find(const std::string& name) const {
    const auto it = _first.find(name);
    return it == _first.end() ? -1 : static_cast<std::int64_t>(it->second);
}

// Walks the parents on the first request and caches the result, also for const callers, so sharing
// one Hierarchy between threads needs outside locking. The returned pointer stays valid because
// the slot vector is not resized after construction. Null means the name is not declared.
const Hierarchy::Lookups* Hierarchy::lookups(const std::string& name) const {
    const std::int64_t start = find(name);
    if (start < 0) return nullptr;
    std::optional<Lookups>& slot = _lookups[static_cast<std::size_t>(start)];
    if (!slot) {
        Lookups made;
        // Views are enough here: they refer to the argument and to parent names in the entity
        // rows, which all outlive the walk.
        std::unordered_set<std::string_view> visited;
        std::string_view current = name;
        while (true) {
            if (current.empty()) break;
            const auto it = _first.find(current);
            // An undeclared parent ends the chain quietly, so the topmost declared row acts as the
            // root.
            if (it == _first.end()) break;
            // Meeting a name again stops the walk, with the distinct rows so far kept in the
            // chain. If A and B specialise each other, asking for A visits A, B and then A again.
            // An entity that merely descends from such a loop is marked cyclic too.
            if (!visited.insert(current).second) {
                made.cyclic = true;
                break;
            }
            made.chain.push_back(it->second);
            current = _entities[it->second].parent;
        }
        // The walk collected the rows child first, while every user of the chain expects the root
        // first.
        std::reverse(made.chain.begin(), made.chain.end());
        slot = std::move(made);
    }
    return &*slot;
}

const std::vector<std::size_t>& Hierarchy::chain(const std::string& name) const {
    // A shared empty vector lets the method return a reference for undeclared names as well.
    static const std::vector<std::size_t> none;
    const Lookups* l = lookups(name);
    return l ? l->chain : none;
}

bool Hierarchy::cyclic(const std::string& name) const {
    const Lookups* l = lookups(name);
    return l && l->cyclic;
}

const Names& Hierarchy::descendants(const std::string& name) const {
    static const Names none;
    const auto it = _descendants.find(name);
    return it == _descendants.end() ? none : it->second;
}

const AttributeRow* Hierarchy::attribute(const std::string& entity, const std::string& attribute) const {
    const Lookups* l = lookups(entity);
    if (!l) return nullptr;
    // A null map means it has not been built yet; it is made once per entity, on the first
    // attribute lookup.
    if (!l->attributes) {
        auto map = std::make_unique<std::unordered_map<std::string, const AttributeRow*>>();
        for (std::size_t pos : l->chain) {
            // emplace does not overwrite, and the chain runs from the root, so an ancestor's
            // declaration wins over a descendant's attribute of the same name. The stored pointers
            // lead into the entity rows.
            for (const AttributeRow& a : _entities[pos].attributes) map->emplace(a.name, &a);
        }
        l->attributes = std::move(map);
    }
    const auto it = l->attributes->find(attribute);
    return it == l->attributes->end() ? nullptr : it->second;
}

const Names& Hierarchy::identityOf(const std::string& entity) const {
    static const Names none;
    for (std::size_t pos : chain(entity)) {
        // The search starts at the root, so an identity declared lower down is ignored once an
        // ancestor has one.
        if (!_entities[pos].identity.empty()) return _entities[pos].identity;
    }
    return none;
}

std::vector<const Names*> Hierarchy::uniqueOf(const std::string& entity) const {
    std::vector<const Names*> sets;
    for (std::size_t pos : chain(entity)) {
        // The result holds pointers into the entity rows, so it must not outlive them.
        for (const Names& set : _entities[pos].unique) sets.push_back(&set);
    }
    return sets;
}

bool Hierarchy::complete(const std::string& entity) const {
    const std::vector<std::size_t>& c = chain(entity);
    // The front of the chain is the root, whose flag decides for all its descendants. An
    // undeclared entity has an empty chain and counts as not complete.
    return !c.empty() && _entities[c.front()].complete;
}

}  // namespace programs::information_model::detail
