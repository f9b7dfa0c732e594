// The resolved block sequence: conditions, derived uses and includes applied to a sequence.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/resolution_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace detail {

// Turns a sequence of written blocks into the entries the resolution walk reads, each a list of
// block, mode and depth. f_rr_seq filters the items through f_rr_keep, hands them to f_rr_derive
// or wraps them itself, then replaces include blocks round by round through f_rr_splice until a
// round finds none or the depth limit is passed. What the calls share lives in the context's
// slots: selected variant names, findings, the include-cycle flag and the budget. The third item
// of the budget counts the blocks spliced so far, across calls, and the slot is added on first
// use.
Value& budgetSlot(const Value& context) {
    List& slots = r_list(context).mutableItems();
    if (slots.size() <= context_slot::kBudget) {
        slots.resize(context_slot::kBudget);
        slots.push_back(Value::list({Value::integer(0), Value::boolean(false), Value::integer(0)}));
    }
    return slots[context_slot::kBudget];
}

// Though the context comes in as const, the finding is put into the list it holds, so callers see
// it without a returned value. The findings slot must already exist; unlike the budget, it is not
// added here.
void addFinding(const Value& context, const Value& path, std::string_view message) {
    r_list(context).mutableItems().at(context_slot::kFindings).mutableItems().push_back(
        prelude::f_pg_found(path, Value::text(message)));
}

Value onePath(std::string_view key) { return Value::list({prelude::f_pg_k(key)}); }

}  // namespace detail

// As f_rr_seq reads a mode, item 1 turns on the :only-when filter and item 3 turns on f_rr_derive.
// Both are on here and both are off in the mode f_rr_splice gives to included blocks.
Value documentMode() {
    return Value::list({Value::boolean(true), Value::boolean(true), Value::integer(0), Value::boolean(true)});
}

namespace {

// Calls `each` with the key node of every :variants entry whose :default is true.
template <class Each>
void defaultVariants(const Value& document, Each&& each) {
    const Value variants = f_rd_declared(document, "variants");
    for (const Value& entry : prelude::mapEntries(variants)) {
        const Value value = f_pg_unwrap(prelude::nodeItem(entry, 1));
        if (!isKind(value, "map")) continue;
        const Value def = f_pg_get(value, "default");
        // The kind is tested before r_bool sees the value, so a missing or non-boolean :default
        // counts as not selected.
        if (isKind(def, "bool") && r_bool(prelude::nodeItem(def, 1)).asBool()) each(prelude::nodeItem(entry, 0));
    }
}

// A key names a variant by the text in its second item; a null key has none.
bool namesVariant(const Value& key) { return key.isList() && key.items().size() > 1 && key.items()[1].isText(); }

}  // namespace

// Names come in document order, and a name declared twice is listed twice.
Value f_rr_selected(const Value& document) {
    Value names = Value::list();
    defaultVariants(document, [&](const Value& key) {
        if (namesVariant(key)) names.mutableItems().push_back(key.items()[1]);
    });
    return names;
}

namespace detail {

// Runs the same pass as f_rr_selected, so this count and the length of that list add up to the
// number of default entries: keys a, null and b give 1 here and two names there.
std::int64_t unnamedVariantKeys(const Value& document) {
    std::int64_t count = 0;
    defaultVariants(document, [&](const Value& key) { count += namesVariant(key) ? 0 : 1; });
    return count;
}

}  // namespace detail

// An item that is no map or has no :only-when is kept. Otherwise one matching condition is enough,
// and an empty sequence of conditions drops the item.
bool f_rr_keep(const Value& item, const Value& context) {
    const Value bare = f_pg_unwrap(item);
    if (!isKind(bare, "map") || !prelude::f_pg_has(bare, "only-when")) return true;
    const Value member = f_pg_get(bare, "only-when");
    List conditions;
    if (isKind(member, "seq")) {
        conditions = payload(member);
    } else {
        conditions.push_back(member);
    }
    const Value& selected = r_list(context).items().at(context_slot::kSelected);
    bool kept = false;
    for (const Value& condition : conditions) {
        // The name is looked for as a reference, then as a symbol, then as plain text; a condition
        // that yields none of these counts as not met.
        std::string name = referenceOf(condition);
        if (name.empty()) name = symbolOf(condition);
        if (name.empty()) {
            const Value text = f_pg_unwrap(condition);
            if (isKind(text, "text")) name = std::string(textOf(text));
        }
        if (name.empty()) continue;
        // Selected names are stored bare, so the nine characters of the prefix go: variants.wide
        // is looked up as wide.
        if (startsWith(name, "variants.")) name.erase(0, 9);
        if (prelude::f_vv_has(selected, Value::text(name))) kept = true;
    }
    return kept;
}

bool f_rr_splice(const Value& entry, std::int64_t depth, const Value& context, const Value& output) {
    static const Value includedMode =
        Value::list({Value::boolean(false), Value::boolean(false), Value::integer(0), Value::boolean(false)});
    const Value block = prelude::f_pg_block(r_get(entry, Value::integer(0)));
    const std::string target = referenceOf(f_pg_get(block, "of-document"));
    const Value found = f_rr_find(context, target);
    // The include block itself is never put in the output, so an unresolved one leaves a finding
    // and no entry.
    if (found.items().empty()) {
        addFinding(context, onePath("include"), joined({"an :include whose :of-document cannot be resolved: ", target}));
        return true;
    }
    const std::string fragment = referenceOf(f_pg_get(block, "fragment"));
    if (!fragment.empty()) {
        const Value records = f_rd_blocks(found.items()[1]);
        for (const Value& record : records.items()) {
            const List& r = record.items();
            // The first map block with this identifier ends the search; only its children are
            // brought in, not the block itself.
            if (!isKind(r[block_record::kMap], "map") || r[block_record::kIdentifier].asText() != fragment) continue;
            const Value children = f_rd_seq(f_pg_get(r[block_record::kMap], "children"));
            Value& budget = budgetSlot(context);
            const std::int64_t spliced = budget.items()[2].asSmall();
            const auto count = static_cast<std::int64_t>(children.items().size());
            if (spliced + count > kIncludeBlockLimit) {
                // Too many blocks brought in: taken as a cycle among includes, nothing spliced.
                r_list(context).items()[context_slot::kIncludeCycle].mutableItems()[0] = Value::boolean(true);
                return true;
            }
            // The count goes up before the children are added and stays up for later includes: 10
            // already spliced and 3 children make 13. The limit was tested for the whole group, so
            // a fragment comes in complete or not at all.
            budget.mutableItems()[2] = Value::integer(spliced + count);
            List& out = r_list(output).mutableItems();
            for (const Value& child : children.items()) {
                // Each child gets a mode list of its own, made from the items of the static one,
                // and the depth of the round that brought it in.
                out.push_back(Value::list({child, Value::list(includedMode.items()), Value::integer(depth)}));
            }
            return true;
        }
    }
    addFinding(context, onePath("include"),
               joined({"an :include naming a :fragment the document does not declare: ", fragment}));
    return true;
}

Value f_rr_seq(const Value& items, const Value& mode, std::int64_t startDepth, const Value& context) {
    Value current = Value::list();
    for (const Value& item : r_list(items).items()) {
        // The condition is tested before derivation, so a dropped item derives nothing. Blocks
        // spliced in the rounds below do not pass through this loop.
        if (r_bool(r_get(mode, Value::integer(1))).asBool() && !f_rr_keep(item, context)) continue;
        if (r_bool(r_get(mode, Value::integer(3))).asBool()) {
            f_rr_derive(item, mode, context, current);
        } else {
            // Depth -1 marks an entry that no include brought in.
            current.mutableItems().push_back(Value::list({item, mode, Value::integer(-1)}));
        }
    }
    std::int64_t depth = startDepth;
    bool spliced = true;
    // Each round opens one level of includes. With a start depth of 0, children of a written
    // include carry depth 0 and children of an include among those carry 1. A start depth above
    // the limit leaves includes as they are.
    while (spliced && depth <= kIncludeDepthLimit) {
        Value next = Value::list();
        spliced = false;
        for (const Value& entry : current.items()) {
            const Value& bare = prelude::f_pg_unwrapped(entry.items()[0]);
            const Value* kind = isKind(bare, "map") ? prelude::f_pg_member(bare, "block") : nullptr;
            if (kind && prelude::f_pg_symbol(*kind).asText() == "include") {
                // The last permitted round sets the cycle flag but still splices; includes it
                // brings in stay in the result as ordinary entries.
                if (depth == kIncludeDepthLimit) {
                    r_list(context).items()[context_slot::kIncludeCycle].mutableItems()[0] = Value::boolean(true);
                }
                f_rr_splice(entry, depth, context, next);
                spliced = true;
            } else {
                next.mutableItems().push_back(entry);
            }
        }
        ++depth;
        current = std::move(next);
    }
    return current;
}

}  // namespace programs::rich_document
