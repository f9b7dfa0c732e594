// Instance tables, repeated identities and dangling references of an information model.

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/information_model_rows.hpp"
#include "knowledge/nodes.hpp"
#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"

namespace programs::information_model::detail {

using knowledge::detail::found;
using knowledge::detail::index;
using knowledge::detail::key;
using prelude::hasKind;

namespace {

// A row keeps its table's path and its position; the path of a finding is built only then.
struct InstanceRow {
    // Points at the name stored in the hierarchy's entity row, so the vector behind the hierarchy
    // must outlive these rows and stay unchanged.
    const std::string* entity;
    Value row;
    // Borrowed from a Value that Instances::tablePaths owns; a row must not be used after its
    // Instances is gone.
    const Value* table;
    std::int64_t position;

    Value path() const { return index(*table, position); }
};

// Instance rows with, per table name, the range of rows it gave (tables are in name order).
struct Instances {
    std::vector<InstanceRow> rows;
    // Each path sits in its own heap allocation, so the pointers held by rows stay valid while
    // this vector grows and when the whole struct is moved.
    std::vector<std::unique_ptr<Value>> tablePaths;
    // Half-open positions into rows: a table that gave rows 3 and 4 has the range {3, 5}.
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> ranges;

    // The rows whose entity is `entity` or one of its descendants, in instance-row order.
    template <class F>
    void forUnder(const Hierarchy& h, const std::string& entity, F&& visit) const {
        // The list includes the entity itself when it is declared, so rows of its own table are
        // visited along with those of its specialisations.
        for (const std::string& name : h.descendants(entity)) {
            const auto it = ranges.find(name);
            if (it == ranges.end()) continue;
            for (std::size_t i = it->second.first; i < it->second.second; ++i) visit(rows[i]);
        }
    }
};

Instances readInstances(Value& findings, const Hierarchy& h, const Value& block) {
    Instances out;
    const Value tables = prelude::f_pg_get(block, "instances");
    const Value bare = prelude::f_pg_unwrap(tables);
    const Value base = key(Value::list(), "instances");
    for (const std::string& name : keysInOrder(tables)) {
        const Value path = key(base, name);
        const std::int64_t pos = h.find(name);
        if (pos < 0) {
            found(findings, "entity-unknown", path, "is an instance table of an entity that is not declared");
            continue;
        }
        const EntityRow& entity = h.entities()[static_cast<std::size_t>(pos)];
        if (entity.abstract) {
            found(findings, "entity-unknown", path, "is an instance table of an :abstract entity");
            continue;
        }
        // An entity with a cyclic parent chain gets no finding here and its rows are left out of
        // every range, so the later checks do not see them.
        if (h.cyclic(name)) continue;
        const Value* table = knowledge::detail::rawMember(bare, name);
        // One item that is no map makes rows() return an empty list, so the table then gives no
        // rows at all. Because items are never skipped one by one, j below is also the item's
        // position in the source sequence.
        const List maps = table ? rows(*table) : List{};
        auto& range = out.ranges[name];
        // A fresh range is {0, 0}, and equal ends mean that no row has been recorded yet. Repeated
        // names come next to each other in sorted order, so a second pass only extends the range:
        // 2 rows starting at 3 give {3, 5}, and 2 more give {3, 7}.
        if (range.first == range.second) range.first = out.rows.size();
        out.tablePaths.push_back(std::make_unique<Value>(path));
        for (std::size_t j = 0; j < maps.size(); ++j) {
            out.rows.push_back({&entity.name, maps[j], out.tablePaths.back().get(), static_cast<std::int64_t>(j)});
        }
        range.second = out.rows.size();
    }
    return out;
}

// The value key of a row over the names: the row's values for them, encoded as one seq.
bool tupleKey(const Hierarchy& h, const InstanceRow& row, const Names& names, std::string& out) {
    List values;
    values.reserve(names.size());
    for (const std::string& name : names) {
        const Value* value = prelude::vvFind(row.row, name);
        if (!value) return false;
        if (hasKind(*value, "null")) {
            const AttributeRow* attribute = h.attribute(*row.entity, name);
            if (attribute && attribute->requirement == "optional") return false;
        }
        values.push_back(*value);
    }
    const Value bytes = encoder::f_encode(node::seq(std::move(values)));
    out.assign(bytes.asBytes().begin(), bytes.asBytes().end());
    return true;
}

// Each set is checked at the entity that declares it, over that entity's rows and those of its
// descendants, so inherited sets need no second pass. The first row with a key is silent and each
// later one is reported: keys A, B, A give one finding, on the third row.
void identities(Value& findings, const Hierarchy& h, const Instances& instances) {
    for (const EntityRow& row : h.entities()) {
        if (h.cyclic(row.name)) continue;
        std::vector<const Names*> sets;
        if (!row.identity.empty()) sets.push_back(&row.identity);
        for (const Names& set : row.unique) sets.push_back(&set);
        for (const Names* set : sets) {
            // Started afresh for each set, since keys of different attribute sets must not be
            // compared with each other.
            std::unordered_set<std::string> seen;
            std::string k;
            instances.forUnder(h, row.name, [&](const InstanceRow& instance) {
                if (!tupleKey(h, instance, *set, k)) return;
                if (!seen.insert(k).second) {
                    found(findings, "instance-identity-repeated", instance.path(), "repeats the identity of another row");
                }
            });
        }
    }
}

// Collects the keys of all target rows first, then looks up each referring row, so the order of
// tables does not matter. The caller must have checked that there are two ends and at least one
// via pair.
void dangling(Value& findings, const Hierarchy& h, const RelationshipRow& rel, const Instances& instances) {
    const std::string& first = rel.ends[0].entity;
    const std::string& second = rel.ends[1].entity;
    if (h.find(first) < 0 || h.find(second) < 0) return;
    // The two lists run in parallel, because tuples are compared position by position. With pairs
    // a to x and b to y, a row with a=1, b=2 matches a target with x=1, y=2 but not one with x=2,
    // y=1.
    Names from, to;
    for (const ViaPair& pair : rel.via) {
        from.push_back(pair.from);
        to.push_back(pair.to);
    }
    bool anyTarget = false;
    std::unordered_set<std::string> targets;
    std::string k;
    instances.forUnder(h, second, [&](const InstanceRow& target) {
        // Set before the key is built, so a target row without a usable key still counts as a row
        // being present.
        anyTarget = true;
        if (tupleKey(h, target, to, k)) targets.insert(k);
    });
    // With no target rows at all, a reference is reported only if the root of the second entity's
    // chain is marked complete.
    if (!anyTarget && !h.complete(second)) return;
    std::string noneKey;
    if (rel.hasNone) {
        // The none value is repeated once per via pair, so a row is exempt only when all its
        // referring columns hold it. With two columns, a single none is still looked up as an
        // ordinary tuple.
        const Value bytes = encoder::f_encode(node::seq(List(rel.via.size(), rel.none)));
        noneKey.assign(bytes.asBytes().begin(), bytes.asBytes().end());
    }
    instances.forUnder(h, first, [&](const InstanceRow& row) {
        if (!tupleKey(h, row, from, k)) return;
        if (rel.hasNone && k == noneKey) return;
        if (!targets.count(k)) {
            found(findings, "instance-reference-dangling", row.path(), "refers to no instance row of the second end");
        }
    });
}

}  // namespace

void instances(Value& findings, const Hierarchy& h, const std::vector<RelationshipRow>& relationships,
               const Value& block) {
    const Instances all = readInstances(findings, h, block);
    identities(findings, h, all);
    for (const RelationshipRow& rel : relationships) {
        if (rel.ends.size() == 2 && !rel.via.empty()) dangling(findings, h, rel, all);
    }
}

}  // namespace programs::information_model::detail
