#pragma once

// The rows the information-model checks work on, and the hierarchy lookups over them.
// Rows are read once per call; lookups are indexed by name so no check is quadratic.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::information_model::detail {

struct AttributeRow {
    std::string name;
    std::string requirement;
    Value path;
};

struct EntityRow {
    std::string name;
    std::vector<AttributeRow> attributes;
    std::string parent;
    std::vector<std::string> identity;
    std::vector<std::vector<std::string>> unique;
    std::string discriminator;
    Value discriminant;
    bool hasDiscriminant = false;
    bool abstract = false;
    bool complete = false;
};

struct EndRow {
    std::string entity;
    std::string role;
    std::int64_t min = 0;
    std::int64_t max = -1;
};

struct ViaPair {
    std::string from;
    std::string to;
};

struct RelationshipRow {
    std::string name;
    std::string kind;
    std::vector<EndRow> ends;
    std::vector<ViaPair> via;
    bool hasNone = false;
    std::vector<AttributeRow> attributes;
    Value none;
};

using Names = std::vector<std::string>;

/// Hashing that finds std::string keys by any string view, without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

/// Text keys of a map node (layers stripped) in code-point order, stable; [] otherwise.
Names keysInOrder(const Value& node);
/// The declaration under `name` in a map of declarations, or an empty map node.
Value member(const Value& node, std::string_view name);
/// Map items of a seq (layers stripped); [] when the node is no seq or any item is no map.
List rows(const Value& node);
/// Symbol texts of a seq's symbol items.
Names symbols(const Value& node);
/// The symbol text of a raw member, or "".
std::string symbolMember(const Value& map, std::string_view name);

std::vector<EntityRow> readEntities(const Value& block);
std::vector<RelationshipRow> readRelationships(const Value& block);
std::vector<AttributeRow> readAttributes(const Value& node, const Value& basePath);

/// Hierarchy lookups over the entity rows (in name order).
class Hierarchy {
public:
    explicit Hierarchy(const std::vector<EntityRow>& entities);

    const std::vector<EntityRow>& entities() const { return _entities; }
    /// Position of the first row with the name, or -1.
    std::int64_t find(const std::string& name) const;
    /// Row positions of the chain, root first; empty for "" or an undeclared name.
    const std::vector<std::size_t>& chain(const std::string& name) const;
    bool cyclic(const std::string& name) const;
    /// Entity names whose chain holds a row of that name, in name order, each once.
    const Names& descendants(const std::string& name) const;
    /// The first attribute of that name along the chain, root first, or null.
    const AttributeRow* attribute(const std::string& entity, const std::string& attribute) const;
    /// First non-empty identity along the chain, root first.
    const Names& identityOf(const std::string& entity) const;
    /// Unique sets of every chain row, root first.
    std::vector<const Names*> uniqueOf(const std::string& entity) const;
    /// Whether the root of the entity's chain is complete.
    bool complete(const std::string& entity) const;

private:
    struct Lookups {
        std::vector<std::size_t> chain;
        bool cyclic = false;
        mutable std::unique_ptr<std::unordered_map<std::string, const AttributeRow*>> attributes;
    };
    const Lookups* lookups(const std::string& name) const;

    const std::vector<EntityRow>& _entities;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> _first;
    mutable std::vector<std::optional<Lookups>> _lookups;  // by first-row position
    std::unordered_map<std::string, Names, NameHash, std::equal_to<>> _descendants;
};

/// Attribute-name check: "attribute-unknown" findings for a list that should belong to `entity`.
void known(Value& findings, const Hierarchy& h, const Names& names, const std::string& entity, const Value& path);

void specialisation(Value& findings, const Hierarchy& h);
void repeatedDiscriminants(Value& findings, const Hierarchy& h);
void indexes(Value& findings, const Hierarchy& h, const Value& block);
void relationship(Value& findings, const Hierarchy& h, const RelationshipRow& row);
void collisions(Value& findings, const Hierarchy& h, const std::vector<RelationshipRow>& relationships);
void instances(Value& findings, const Hierarchy& h, const std::vector<RelationshipRow>& relationships,
               const Value& block);

}  // namespace programs::information_model::detail
