// The information-model checks and the program entry.

#include "programs/knowledge/information_model.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/information_model_rows.hpp"
#include "knowledge/nodes.hpp"
#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"

namespace programs::information_model {

namespace detail {

using knowledge::detail::found;
using knowledge::detail::index;
using knowledge::detail::key;
using prelude::hasKind;

namespace {

Value entityPath(const std::string& name) { return key(key(Value::list(), "entities"), name); }

// The deterministic encoding of a node, as a byte string for hashing.
std::string encodingOf(const Value& node) {
    const Value bytes = encoder::f_encode(node);
    const Bytes& b = bytes.asBytes();
    return std::string(b.begin(), b.end());
}

// The chain ends with the entity itself, so stopping one short leaves just its ancestors. Writing
// the bound as i + 1 also avoids an unsigned underflow on an empty chain. An attribute both
// declared twice and inherited receives both findings.
void repeats(Value& findings, const Hierarchy& h, const EntityRow& row, const std::vector<std::size_t>& chain) {
    std::unordered_set<std::string_view> inherited;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        for (const AttributeRow& a : h.entities()[chain[i]].attributes) inherited.insert(a.name);
    }
    std::unordered_set<std::string_view> own;
    for (const AttributeRow& a : row.attributes) {
        if (!own.insert(a.name).second) found(findings, "attribute-repeated", a.path, "is declared twice");
        if (inherited.count(a.name)) found(findings, "attribute-repeated", a.path, "is declared, and inherited");
    }
}

// Reports an identity declared over an inherited one, then checks that the names in the identity,
// the unique sets and the discriminator are attributes the entity has or inherits.
void identity(Value& findings, const Hierarchy& h, const EntityRow& row, const std::vector<std::size_t>& chain,
              const Value& path) {
    if (!row.identity.empty()) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            if (h.entities()[chain[i]].identity.empty()) continue;
            found(findings, "identity-redeclared", key(path, "identity"), "declares an :identity and inherits one");
            // One ancestor with an identity is enough; going on would repeat the same finding for
            // further ancestors.
            break;
        }
    }
    known(findings, h, row.identity, row.name, key(path, "identity"));
    const Value unique = key(path, "unique");
    for (std::size_t i = 0; i < row.unique.size(); ++i) {
        known(findings, h, row.unique[i], row.name, index(unique, static_cast<std::int64_t>(i)));
    }
    // The discriminator is a single name, wrapped in a list so that known can check it. Without
    // the guard, an entity that declares none would be reported for an empty name.
    if (!row.discriminator.empty()) known(findings, h, {row.discriminator}, row.name, key(path, "discriminator"));
}

// Counts the ancestors that declare a :discriminator, leaving out the entity's own. Two or more
// are an error whatever else holds. Below exactly one, a concrete entity must carry a
// :discriminant and an abstract one must not. With none above, a :discriminant has nothing to
// answer to.
void discriminants(Value& findings, const Hierarchy& h, const EntityRow& row, const std::vector<std::size_t>& chain,
                   const Value& path) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!h.entities()[chain[i]].discriminator.empty()) ++n;
    }
    if (n >= 2) {
        found(findings, "discriminant-absent", path, "has two ancestors declaring a :discriminator");
    } else if (n == 1 && !row.hasDiscriminant && !row.abstract) {
        found(findings, "discriminant-absent", path, "is below a :discriminator and carries no :discriminant");
    } else if (row.hasDiscriminant && row.abstract) {
        // This case comes before the one for no discriminator above, so an abstract entity with a
        // :discriminant gets this message even when both apply.
        found(findings, "discriminant-absent", key(path, "discriminant"),
              "is :abstract, so nothing is only it, and it carries a :discriminant");
    } else if (n == 0 && row.hasDiscriminant) {
        found(findings, "discriminant-absent", key(path, "discriminant"),
              "carries a :discriminant and no ancestor declares a :discriminator");
    }
}

// Two lists hold the same names the same number of times.
bool sameSet(const Names& a, const Names& b) {
    if (a.size() != b.size()) return false;
    // Sorts copies, because the callers' lists keep their declared order. The names a, b match b,
    // a, while a, a, b and a, b, b have equal length but differ once sorted.
    Names x = a, y = b;
    std::stable_sort(x.begin(), x.end());
    std::stable_sort(y.begin(), y.end());
    return x == y;
}

// A key must match exactly: when the identity is just id, the names id and country are not a key,
// although they contain one. An empty identity is ruled out first so that it cannot match an empty
// list of names.
bool isKey(const Hierarchy& h, const std::string& entity, const Names& names) {
    const Names& id = h.identityOf(entity);
    if (!id.empty() && sameSet(id, names)) return true;
    for (const Names* set : h.uniqueOf(entity)) {
        if (sameSet(*set, names)) return true;
    }
    return false;
}

}  // namespace

// Shared by the identity, index and relationship checks, with path naming the place to report. The
// two tests are independent, so an unknown name given twice yields two findings for being unknown
// and one for the repeat.
void known(Value& findings, const Hierarchy& h, const Names& names, const std::string& entity, const Value& path) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : names) {
        if (!seen.insert(name).second) found(findings, "attribute-unknown", path, "names an attribute twice");
        if (!h.attribute(entity, name)) {
            found(findings, "attribute-unknown", path, "names an attribute the entity neither declares nor inherits");
        }
    }
}

void specialisation(Value& findings, const Hierarchy& h) {
    for (const EntityRow& row : h.entities()) {
        const Value path = entityPath(row.name);
        // Tested before the cycle check, so an entity caught in a cycle is still told about a
        // misplaced :complete.
        if (!row.parent.empty() && row.complete) {
            found(findings, "complete-misplaced", key(path, "complete"),
                  "is :complete and specialises another entity; completeness belongs to the root of a hierarchy");
        }
        // The remaining checks walk the ancestor chain, so an entity that is its own ancestor must
        // leave the loop before chain is asked for. The other checks here that use chains or
        // descendants apply the same guard.
        if (h.cyclic(row.name)) {
            found(findings, "specialisation-cycle", key(path, "specialises"), "is its own ancestor");
            continue;
        }
        const std::vector<std::size_t>& chain = h.chain(row.name);
        repeats(findings, h, row, chain);
        identity(findings, h, row, chain, path);
        discriminants(findings, h, row, chain, path);
    }
}

// Compares the discriminants of all entities below each entity that declares a :discriminator. The
// seen set starts afresh for each of them, so the same value may be used under unrelated
// discriminators.
void repeatedDiscriminants(Value& findings, const Hierarchy& h) {
    for (const EntityRow& d : h.entities()) {
        if (d.discriminator.empty() || h.cyclic(d.name)) continue;
        std::unordered_set<std::string> seen;
        for (const std::string& x : h.descendants(d.name)) {
            // The declaring entity can appear among its own descendants, and its own :discriminant
            // answers to a discriminator further up, so it is left out.
            if (x == d.name) continue;
            const EntityRow& row = h.entities()[static_cast<std::size_t>(h.find(x))];
            if (!row.hasDiscriminant) continue;
            // Discriminants may be any node, so they are compared by their encoded bytes. The
            // first entity with a value passes and the later ones are reported, in the order
            // descendants returns them.
            if (!seen.insert(encodingOf(row.discriminant)).second) {
                found(findings, "discriminant-repeated", key(entityPath(x), "discriminant"),
                      "is carried by another entity below the same :discriminator");
            }
        }
    }
}

void indexes(Value& findings, const Hierarchy& h, const Value& block) {
    const Value all = prelude::f_pg_get(block, "indexes");
    for (const std::string& name : keysInOrder(all)) {
        const Value decl = member(all, name);
        const std::string on = symbolMember(decl, "on");
        // An index on an entity the hierarchy does not hold is passed over, since there are no
        // attributes to check its names against.
        if (h.find(on) < 0) continue;
        const Value* attributes = knowledge::detail::rawMember(decl, "attributes");
        // A missing attributes member becomes an empty list, for which known reports nothing.
        const Names names = attributes ? symbols(*attributes) : Names{};
        known(findings, h, names, on, key(key(key(Value::list(), "indexes"), name), "attributes"));
    }
}

// Checks one relationship. The flag ends stays true only with exactly two ends that both name
// entities in the hierarchy, and the :via check relies on it.
void relationship(Value& findings, const Hierarchy& h, const RelationshipRow& row) {
    const Value path = key(key(Value::list(), "relationships"), row.name);
    bool ends = row.ends.size() == 2;
    for (std::size_t i = 0; i < row.ends.size(); ++i) {
        const EndRow& end = row.ends[i];
        if (h.find(end.entity) < 0) ends = false;
        // A negative :max is kept out of the comparison. A :min of 2 with a :max of 1 is reported,
        // while equal bounds pass.
        if (end.max >= 0 && end.max < end.min) {
            found(findings, "multiplicity-inverted", index(key(path, "ends"), static_cast<std::int64_t>(i)),
                  "has a :min greater than its :max");
        }
    }
    // The second end of a composition is the whole, so its :max must be exactly 1; a negative
    // value fails this test too.
    if (row.kind == "composition" && row.ends.size() == 2 && row.ends[1].max != 1) {
        found(findings, "whole-not-single", index(key(path, "ends"), 1), "the whole of a :composition has a :max of 1");
    }
    if (!row.attributes.empty() && row.kind != "association") {
        found(findings, "relationship-attributes-misplaced", key(path, "attributes"),
              "only an :association carries attributes of its own");
    }
    // The from names must belong to the first end's entity and the to names to the second's. The
    // to names together must also form the identity or a unique set there, so that the values lead
    // to one instance.
    if (ends && !row.via.empty()) {
        Names from, to;
        for (const ViaPair& pair : row.via) {
            from.push_back(pair.from);
            to.push_back(pair.to);
        }
        const Value via = key(path, "via");
        known(findings, h, from, row.ends[0].entity, via);
        known(findings, h, to, row.ends[1].entity, via);
        if (!isKey(h, row.ends[1].entity, to)) {
            found(findings, "via-not-a-key", via,
                  "refers to attributes that are neither the identity nor a unique set of the second end");
        }
    }
}

// For each entity, gathers the names by which something can be reached from it, its own and
// inherited attributes and the roles at the far ends of its relationships, and reports a name that
// occurs more than once.
void collisions(Value& findings, const Hierarchy& h, const std::vector<RelationshipRow>& relationships) {
    // Ends by entity name: (relationship position, end position), so each entity sees only its own.
    std::unordered_map<std::string_view, std::vector<std::pair<std::size_t, int>>> ends;
    for (std::size_t r = 0; r < relationships.size(); ++r) {
        if (relationships[r].ends.size() != 2) continue;
        // A relationship from an entity to itself is entered under that entity twice, once for
        // each end, so both of its roles are counted.
        for (int n = 0; n < 2; ++n) ends[relationships[r].ends[static_cast<std::size_t>(n)].entity].push_back({r, n});
    }
    for (const EntityRow& row : h.entities()) {
        if (h.cyclic(row.name)) continue;
        const std::vector<std::size_t>& chain = h.chain(row.name);
        std::vector<std::string_view> reached;
        for (std::size_t pos : chain) {
            for (const AttributeRow& a : h.entities()[pos].attributes) reached.push_back(a.name);
        }
        std::vector<std::pair<std::size_t, int>> touching;
        // Takes in relationships declared on ancestors as well, since an entity inherits those
        // along with the attributes.
        for (std::size_t pos : chain) {
            const auto it = ends.find(h.entities()[pos].name);
            if (it != ends.end()) touching.insert(touching.end(), it->second.begin(), it->second.end());
        }
        // Puts the ends in relationship order, whatever order the chain supplied them in.
        std::sort(touching.begin(), touching.end());
        for (const auto& [r, n] : touching) {
            const RelationshipRow& rel = relationships[r];
            // An entity standing at end n reaches the other end, so the name it uses is the role
            // of end 1 - n.
            const std::string& role = rel.ends[static_cast<std::size_t>(1 - n)].role;
            // With a single :via pair whose from attribute has the same name as the role, the
            // attribute and the role are one link. An attribute customer that carries the role
            // customer is already in the list, and adding the role would report it as colliding
            // with itself.
            if (n == 0 && rel.via.size() == 1 && rel.via[0].from == role) continue;
            reached.push_back(role);
        }
        std::unordered_set<std::string_view> seen, reported;
        for (std::string_view name : reached) {
            // The second set limits a name to one finding for the entity, even if three or more
            // things share it.
            if (seen.count(name) && reported.insert(name).second) {
                found(findings, "name-collision", entityPath(row.name), "reaches two things by one name");
            }
            seen.insert(name);
        }
    }
}

}  // namespace detail

// Reads the rows once, builds the hierarchy from the entities and hands both to the checks in
// turn. They all append to one list, so the order of these calls is also the order of the
// findings.
Value f_pg_information_model(const Value& block) {
    using namespace detail;
    Value findings = Value::list();
    const std::vector<EntityRow> entities = readEntities(block);
    const std::vector<RelationshipRow> relationships = readRelationships(block);
    const Hierarchy h(entities);
    specialisation(findings, h);
    repeatedDiscriminants(findings, h);
    indexes(findings, h, block);
    for (const RelationshipRow& row : relationships) relationship(findings, h, row);
    collisions(findings, h, relationships);
    instances(findings, h, relationships, block);
    return findings;
}

// The codes are written out by hand and not gathered from the checks, so a code added to a check
// or renamed there has to be changed in this table as well.
Value f_pg_information_model_decided() {
    static const char* const codes[] = {
        "entity-unknown",     "attribute-unknown",   "attribute-repeated",    "specialisation-cycle",
        "identity-redeclared", "discriminant-absent", "discriminant-repeated", "multiplicity-inverted",
        "whole-not-single",   "name-collision",      "via-not-a-key",         "relationship-attributes-misplaced",
        "instance-identity-repeated", "instance-reference-dangling", "complete-misplaced"};
    List out;
    for (const char* code : codes) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

}  // namespace programs::information_model
