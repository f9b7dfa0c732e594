// Derived blocks: uses expanded into their declarations' bodies with the arguments substituted.

#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/spelling.hpp"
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

namespace {

// Too deep a nesting ends the run with an exception instead of a finding. A depth equal to the
// limit is already refused, so the deepest level admitted is the limit less one.
void checkDepth(std::int64_t depth) {
    if (depth >= static_cast<std::int64_t>(kRichDocumentDepthLimit)) throw ArgumentError("rich-document depth limit");
}

// Parameters of these two kinds must be given a sequence in f_rr_bind, and f_rr_subst_items
// splices their items in place of the reference.
bool isSequenceKind(std::string_view kind) { return kind == "blocks" || kind == "runs"; }

std::string derivedName(const Value& bare) {
    if (!isKind(bare, "map")) return {};
    std::string name = referenceOf(f_pg_get(bare, "block"));
    // The prefix is optional and eight characters long: derived.note and note both give note.
    // Declarations are looked up by this short name.
    if (startsWith(name, "derived.")) name.erase(0, 8);
    return name;
}

// Whether derivedName reads no reference at all from the block (and so names nothing).
bool namesNoReference(const Value& bare) {
    if (!isKind(bare, "map")) return true;
    const Value* member = prelude::f_pg_member(bare, "block");
    return !member || prelude::f_pg_ref(*member).asText().empty();
}

// One annotation layer's [annotations, value] items, or null.
const List* annotationLayer(const Value& node) {
    // The result points into the payload of the node, so the node must outlive its use. A tagged
    // node with another tag, or an annotation whose inner value is not a sequence of exactly two
    // items, gives null and is treated as unannotated.
    if (!isKind(node, "tagged")) return nullptr;
    const Value& tag = prelude::nodeItem(node, 1);
    if (!tag.isText() || tag.asText() != prelude::kAnnotationTag) return nullptr;
    const Value& inner = prelude::nodeItem(node, 2);
    if (!isKind(inner, "seq") || payload(inner).size() != 2) return nullptr;
    return &payload(inner);
}

}  // namespace

// Findings from derivation all carry the fixed path derived and not the place of the block, so the
// message has to name the declaration concerned where that matters.
void f_rr_fail(const Value& context, std::string_view message) { addFinding(context, onePath("derived"), message); }

// An empty list stands for no declaration, and callers test for it with items().empty(). A found
// entry holds the name at 0 and the declaration at 1.
Value f_rr_declaration(const Value& context, std::string_view name) {
    Value found = Value::list();
    if (name.empty()) return found;
    for (const Value& entry : r_list(context).items().at(context_slot::kDerivedDeclarations).items()) {
        // The loop runs on after a match, so of two entries with the same name the later one is
        // returned.
        if (entry.items()[0].isText() && entry.items()[0].asText() == name) found = entry;
    }
    return found;
}

// This returns a whole binding of name, argument and kind as made by f_rr_bind, or an empty list
// when the parameter is unbound. The argument itself could not serve as that signal, since it may
// be any node.
Value f_rr_argument(const Value& bindings, std::string_view parameter) {
    Value found = Value::list();
    for (const Value& b : r_list(bindings).items()) {
        if (b.items()[0].isText() && b.items()[0].asText() == parameter) found = b;
    }
    return found;
}

Value f_rr_param(const Value& node) {
    const std::string ref = referenceOf(node);
    // The prefix is seven characters long, so params.title gives title. Empty text means that the
    // node reads no parameter, which is also the result for a bare params. with nothing after it.
    if (startsWith(ref, "params.")) return Value::text(std::string_view(ref).substr(7));
    return Value::text("");
}

// The first pass reports arguments that the declaration does not know, and the second walks the
// declared parameters and binds them in their declared order. A parameter that fails a test gets
// no binding, so a body that reads it causes a further finding during substitution.
Value f_rr_bind(std::string_view name, const Value& useMap, const Value& declarationMap, const Value& context) {
    const Value with = f_pg_get(useMap, "with");
    const Value parameters = f_pg_get(declarationMap, "parameters");
    const bool withMap = isKind(with, "map");
    const bool parametersMap = isKind(parameters, "map");
    if (withMap) {
        for (const Value& entry : prelude::mapEntries(with)) {
            const Value& key = prelude::nodeItem(entry, 0);
            if (!isKind(key, "text")) continue;
            // Without a parameters map each argument with a text key is unknown, which is why this
            // pass comes before the early return below.
            if (!parametersMap || !prelude::f_pg_has(parameters, textOf(key))) {
                f_rr_fail(context, joined({name, " declares no parameter ", textOf(key), ", and the use gives it an argument"}));
            }
        }
    }
    Value bindings = Value::list();
    if (!parametersMap) return bindings;
    for (const Value& entry : prelude::mapEntries(parameters)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        const std::string_view parameter = textOf(key);
        const Value& declared = prelude::nodeItem(entry, 1);
        const Value bare = f_pg_unwrap(declared);
        // A parameter is declared either as a map whose :type gives the kind or directly as a
        // symbol. The second form has no room for a default.
        const std::string kind = isKind(bare, "map") ? memberSymbol(bare, "type") : symbolOf(declared);
        Value argument;
        bool given = false;
        // An argument in the use wins over the default. The default is looked up just in the map
        // form, and it passes through the same sequence test as a given argument.
        if (withMap && prelude::f_pg_has(with, parameter)) {
            argument = prelude::f_vv_get(with, parameter);
            given = true;
        } else if (isKind(bare, "map") && prelude::f_pg_has(bare, "default")) {
            argument = prelude::f_vv_get(bare, "default");
            given = true;
        }
        if (!given) {
            f_rr_fail(context, joined({name, " requires an argument for ", parameter, ", which has no default"}));
            continue;
        }
        if (isSequenceKind(kind) && !isKind(f_pg_unwrap(argument), "seq")) {
            f_rr_fail(context, joined({name, ": the argument for ", parameter, " is a ", kind,
                                       " parameter and takes a sequence"}));
            continue;
        }
        // The three positions are a fixed layout: f_rr_argument compares the name at 0, and the
        // substitution takes the argument from 1 and the kind from 2.
        bindings.mutableItems().push_back(Value::list({key.items()[1], argument, Value::text(kind)}));
    }
    return bindings;
}

// Items are handled apart from single values because one parameter reference in a sequence may
// become several items or none.
Value f_rr_subst_items(const Value& items, const Value& bindings, std::string_view name, const Value& context,
                       std::int64_t depth) {
    checkDepth(depth);
    List out;
    for (const Value& item : r_list(items).items()) {
        const Value parameter = f_rr_param(item);
        if (parameter.asText().empty()) {
            out.push_back(f_rr_subst_value(item, bindings, name, context, depth + 1));
            continue;
        }
        const Value binding = f_rr_argument(bindings, parameter.asText());
        if (binding.items().empty()) {
            f_rr_fail(context, joined({name, " reads parameter ", parameter.asText(), ", which it does not declare"}));
            // The unbound reference stays in place, so the other items keep their order and the
            // walk can go on.
            out.push_back(item);
            continue;
        }
        const Value& argument = binding.items()[1];
        const Value bare = f_pg_unwrap(argument);
        // With p bound to the blocks x and y, the items a, params.p, b become a, x, y, b. An
        // argument of another kind takes the place of the reference as one item, even if it is a
        // sequence.
        if (isSequenceKind(binding.items()[2].asText()) && isKind(bare, "seq")) {
            // Inserted items are not walked again, so a parameter reference inside an argument
            // stays as the use wrote it and is not resolved against this declaration.
            for (const Value& spliced : payload(bare)) out.push_back(spliced);
        } else {
            out.push_back(argument);
        }
    }
    return Value::list(std::move(out));
}

Value f_rr_subst_value(const Value& node, const Value& bindings, std::string_view name, const Value& context,
                       std::int64_t depth) {
    checkDepth(depth);
    const Value parameter = f_rr_param(node);
    if (!parameter.asText().empty()) {
        const Value binding = f_rr_argument(bindings, parameter.asText());
        // In a value position the argument replaces the node whole, without splicing, whatever its
        // kind.
        if (!binding.items().empty()) return binding.items()[1];
        f_rr_fail(context, joined({name, " reads parameter ", parameter.asText(), ", which it does not declare"}));
        return node;
    }
    const std::string_view kind = prelude::nodeKind(node);
    if (kind == "seq") {
        // A nested sequence costs two levels of depth, one for this call and one for each item:
        // for a sequence at depth 4 the items are walked at 5 and their values at 6.
        const Value items = f_rr_subst_items(prelude::nodeItem(node, 1), bindings, name, context, depth + 1);
        return node::seq(items.items());
    }
    if (kind == "map") {
        List entries;
        for (const Value& entry : prelude::mapEntries(node)) {
            // Keys are carried over untouched; parameters are substituted in map values alone.
            entries.push_back(node::pair(prelude::nodeItem(entry, 0),
                                         f_rr_subst_value(prelude::nodeItem(entry, 1), bindings, name, context, depth + 1)));
        }
        return node::map(std::move(entries));
    }
    if (const List* layer = annotationLayer(node)) {
        // The annotations are kept as written and just the annotated value is substituted, so
        // references inside an annotation are not replaced.
        return node::tagged(prelude::kAnnotationTag,
                            node::seq({(*layer)[0], f_rr_subst_value((*layer)[1], bindings, name, context, depth + 1)}));
    }
    return node;
}

// The new identifier goes first, and identifiers in the outermost annotation layer are dropped, so
// that layer ends with a single one. Other annotations keep their order. A node without a usable
// layer is wrapped in a new one.
Value f_rr_with_id(const Value& node, std::string_view identifier) {
    Value value = node;
    List annotations{node::tagged(prelude::kIdentifierTag, node::text(identifier))};
    if (const List* layer = annotationLayer(node); layer && isKind((*layer)[0], "seq")) {
        value = (*layer)[1];
        for (const Value& a : payload((*layer)[0])) {
            const bool identifierAnnotation = isKind(a, "tagged") && prelude::nodeItem(a, 1).isText() &&
                                              prelude::nodeItem(a, 1).asText() == prelude::kIdentifierTag;
            if (!identifierAnnotation) annotations.push_back(a);
        }
    }
    return node::tagged(prelude::kAnnotationTag, node::seq({node::seq(std::move(annotations)), value}));
}

// Uses are expanded depth first with an explicit stack, so nested declarations do not deepen the
// call stack. Results are appended to output as block, mode and -1, in document order; position 2
// of a mode holds the derivation depth.
void f_rr_derive(const Value& block, const Value& mode, const Value& context, const Value& output) {
    struct Frame {
        bool close;
        Value block;  // item frame: the block node; close frame: unused
        Value mode;
        std::size_t position;
        std::string identifier;
    };
    List& out = r_list(output).mutableItems();
    // A block that names no derived block is kept as it is, after the depth check the walk makes.
    if (namesNoReference(f_pg_unwrap(block))) {
        if (r_lt(Value::integer(kDerivationDepthLimit), r_get(mode, Value::integer(2))).asBool()) {
            f_rr_fail(context, "a cycle among derived blocks");
        }
        out.push_back(Value::list({block, mode, Value::integer(-1)}));
        return;
    }
    std::vector<Frame> stack;
    stack.push_back({false, block, mode, 0, {}});
    while (!stack.empty()) {
        Frame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.close) {
            // The identifier of a use goes to the first block its expansion produced. A body that
            // produced nothing leaves position equal to the size of out, and the identifier is
            // then dropped.
            if (frame.position < out.size()) {
                const List& entry = out[frame.position].items();
                out[frame.position] = Value::list({f_rr_with_id(entry[0], frame.identifier), entry[1], entry[2]});
            }
            continue;
        }
        const Value bare = f_pg_unwrap(frame.block);
        const std::string name = derivedName(bare);
        const Value declaration = f_rr_declaration(context, name);
        const Value depth = r_get(frame.mode, Value::integer(2));
        bool expand = !declaration.items().empty();
        // A depth equal to the limit may still expand; one above it is reported. The block is then
        // written out unexpanded, which ends a declaration that uses itself.
        if (r_lt(Value::integer(kDerivationDepthLimit), depth).asBool()) {
            f_rr_fail(context, "a cycle among derived blocks");
            expand = false;
        }
        if (expand) {
            const Value declarationMap = prelude::f_pg_block(declaration.items()[1]);
            const Value bindings = f_rr_bind(name, bare, declarationMap, context);
            const Value body = f_rd_seq(f_pg_get(declarationMap, "body"));
            const Value substituted = f_rr_subst_items(body, bindings, name, context, 0);
            // The budget holds the number of blocks produced and a flag for having reported the
            // limit. It lives in the context, so calls that share a context draw on the same
            // count.
            Value& budget = budgetSlot(context);
            const std::int64_t produced = budget.items()[0].asSmall();
            const auto count = static_cast<std::int64_t>(substituted.items().size());
            // An expansion is taken whole or not at all. Exactly reaching the limit is allowed, a
            // refused one adds nothing to the count, and the flag keeps the message to one
            // finding.
            if (produced + count > kDerivedBlockLimit) {
                if (!budget.items()[1].asBool()) {
                    budget.mutableItems()[1] = Value::boolean(true);
                    f_rr_fail(context, kDerivedBlockLimitMessage);
                }
            } else {
                budget.mutableItems()[0] = Value::integer(produced + count);
                const Value bodyMode =
                    Value::list({Value::boolean(true), Value::boolean(false), r_add(depth, Value::integer(1)),
                                 Value::boolean(true)});
                const Value identifier = f_rd_identifier(frame.block);
                if (!identifier.asText().empty()) {
                    // The close frame is pushed before the body, so it is popped after the whole
                    // body, nested uses included. When an inner use produces the first block, the
                    // outer close runs later at the same position and its identifier replaces the
                    // inner one.
                    stack.push_back({true, Value(), Value(), out.size(), std::string(identifier.asText())});
                }
                const List& produced_blocks = substituted.items();
                // Pushing from last to first makes the stack give the blocks back in body order.
                for (std::size_t i = produced_blocks.size(); i-- > 0;) {
                    stack.push_back({false, produced_blocks[i], bodyMode, 0, {}});
                }
                continue;
            }
        }
        // Blocks without a declaration, blocks beyond the depth limit and uses refused by the
        // budget all end here and keep their own mode.
        out.push_back(Value::list({frame.block, frame.mode, Value::integer(-1)}));
    }
}

}  // namespace programs::rich_document
