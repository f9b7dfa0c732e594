#pragma once

// A rule node compiled into its typed form: which keys it holds, their values in usable form,
// and the state read on first use (names targets, exclusion plans).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/engine_nodes.hpp"
#include "contract/exclusion_plan.hpp"
#include "contract/lookup.hpp"
#include "contract/names_internal.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

struct Rule;

// A rule node as the rule above it holds it, with its compiled form once it has been taken.
struct Child {
    const Value* node = nullptr;
    mutable const Rule* rule = nullptr;
};

// A field's rule under the field's name.
struct Field {
    std::string_view name;
    Child child;
};

// A names target read once: its `in` path, its `by` and the collection the path leads to in the
// document (found on first use).
struct Target {
    const List* in = nullptr;
    bool hasBy = false;
    std::string_view by;
    bool selected = false;
    const Value* collection = nullptr;
    bool isMap = false;
    const detail::Lookup::Index* index = nullptr;  // of a seq collection large enough for one
};

// One rule node read once: which keys it holds and their values in usable form.
struct Rule {
    Value node;
    bool hasRef = false;
    Value refTarget;
    Child ref;
    const Value* names = nullptr;
    std::string type = "any";
    bool anyType = true;
    NodeKind typeKind = NodeKind::Other;
    const List* anyOf = nullptr;
    std::vector<Child> alternatives;
    std::vector<Child> allOf;
    const List* enumItems = nullptr;
    const Value* min = nullptr;
    const Value* max = nullptr;
    Value minValue, maxValue;
    const Value* bitsNode = nullptr;
    int bits = 0;
    const Value* form = nullptr;
    std::string formWord;
    const Value* octets = nullptr;
    Value octetsValue;
    const Value* digits = nullptr;
    const Value* places = nullptr;
    Value digitsValue, placesValue;
    const Value* tag = nullptr;
    const Value* content = nullptr;
    Child contentRule;
    const Value* values = nullptr;
    Child valuesRule;
    const Value* items = nullptr;
    Child itemsRule;
    const List* tuple = nullptr;
    std::vector<Child> tupleRules;
    const List* uniqueBy = nullptr;
    const Value* fields = nullptr;
    std::vector<Field> fieldRules;  // first entry of a name only
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> fieldIndex;  // long fields lists only
    const Value* closed = nullptr;
    const List* required = nullptr;

    // Numbers of the rule's state in a run: names rules' targets, any-of rules' exclusions.
    std::uint32_t namesIndex = 0;
    std::uint32_t anyOfIndex = 0;
    // Scalar kinds (a bit per NodeKind from Null to Text) whose values this rule walks alike,
    // whatever they hold, through an any-of: a run keeps that walk once and takes it again
    // (`Run::replayLeaf`). Set for a compiled contract's rules only; `leafIndex` numbers them.
    std::uint8_t leafReplay = 0;
    std::uint32_t leafIndex = 0;
    // Set where the rule's walk of a map passes an any-of: a run keeps its walks of small maps
    // and takes one again for a map of the same keys and shape (`Run::replayMap`); `mapIndex`
    // numbers them.
    bool mapReplay = false;
    std::uint32_t mapIndex = 0;

    // Read on first use, or all at once for a compiled form that runs share.
    mutable int closedFlag = -1;  // -1 unread, else 0 or 1
    mutable int targetsRead = 0;  // names targets: 0 unread, 1 read, -1 read by the plain test
    mutable std::vector<Target> targets;  // as read: none selected
    mutable ExclusionPlan plan;
    mutable bool slotsRead = false;
    mutable std::vector<std::int64_t> slots;  // the summary slot of each alternative

    const Child* fieldRule(std::string_view name) const {
        if (fieldIndex) {
            auto found = fieldIndex->find(name);
            return found == fieldIndex->end() ? nullptr : &fieldRules[found->second].child;
        }
        for (const Field& field : fieldRules)
            if (sameText(field.name, name)) return &field.child;
        return nullptr;
    }
};

// The count of rules of each kind that keep state in a run, as rules are compiled.
struct RuleCounts {
    std::uint32_t names = 0;
    std::uint32_t anyOf = 0;
};

/// The rule node read once into its form; the rules it holds are compiled as they are reached.
std::unique_ptr<Rule> compile(const Value& node, const detail::ContextView& context, RuleCounts& counts);
/// The summary slot of each of an any-of rule's alternatives, read once.
void readSlots(const Rule& rule, const detail::ContextView& context);
/// Plans an any-of rule's exclusions from its alternatives' summaries (those of references kept
/// in the context's slots).
void planExclusions(const Rule& rule, const detail::ContextView& context);
/// A names rule's targets read once (`targetsRead` 1), or left to the plain test (-1) where one
/// is not of the form read here.
void readTargets(const Rule& rule);

}  // namespace programs::contract::engine
