/*
 * Checks a value against a contract and counts the nodes of a value tree. The validating entry
 * points differ in where the contract, document and scope come from, and all meet in
 * validateWithin. That function hands the work to the contract's compiled form when it may use one
 * and finds it; otherwise it gathers definitions, document and scope into a context list and
 * visits the value from the root rule.
 */
#include "programs/contract/validate.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "programs/codec/recode.hpp"
#include "programs/contract/contract.hpp"
#include "contract/engine_internal.hpp"
#include "contract/rule_form.hpp"
#include "contract/size_count.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract {

namespace {

// decode(encode(node)), without the bytes between, sharing what it would rebuild unchanged.
Value canonical(const Value& node) { return decoder::f_recode_shared(node); }

}  // namespace

namespace detail {

// A node's children are pushed when the node is counted, so the stack holds just what is still
// uncounted and a later call with a higher limit goes on from there. A limit at or below the
// current count does nothing. The stack holds pointers into the tree, which must outlive the
// count.
void SizeCount::countTo(std::int64_t enough) {
    while (!_stack.empty() && _count < enough) {
        const Value* current = _stack.back();
        _stack.pop_back();
        ++_count;
        const std::string_view kind = prelude::nodeKind(*current);
        if (detail::spelled(kind, "seq")) {
            for (const Value& item : r_list(nodeItem(*current, 1)).items()) _stack.push_back(&item);
        } else if (detail::spelled(kind, "map")) {
            // Key and value count as nodes but the entry pairing them does not: a map of one text
            // to another counts 3.
            for (const Value& entry : prelude::mapEntries(*current)) {
                _stack.push_back(&nodeItem(entry, 0));
                _stack.push_back(&nodeItem(entry, 1));
            }
        } else if (detail::spelled(kind, "tagged")) {
            _stack.push_back(&nodeItem(*current, 2));
        }
    }
}

}  // namespace detail

// With the largest limit the loop ends when the stack runs empty, so the count covers the whole
// tree.
std::int64_t f_vv_size(const Value& node) {
    detail::SizeCount size(node);
    size.countTo(std::numeric_limits<std::int64_t>::max());
    return size.count();
}

namespace detail {

Value validateWithin(const Value& prepared, const Value& value, const Value& document, const Value& scope,
                     bool shareExclusions, bool compiledOnce, bool replayLeaves) {
    if (compiledOnce)
        if (const std::shared_ptr<const void> form = compiledFormOf(prepared))
            return validateCompiled(form, value, document, scope, shareExclusions, replayLeaves);
    const Value root = prelude::f_vv_get(prepared, "root");
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    const Value positions = definitionPositions(definitions, prelude::f_vv_get(prepared, "order"));
    const Value copy = canonical(value);
    // One slot per definition, each starting as an empty list.
    List summaries(r_list(nodeItem(definitions, 1)).items().size());
    for (Value& slot : summaries) slot = Value::list();
    Value doc;
    // An empty list as document means the value is its own document, so the canonical copy is
    // shared. An absent document is passed on as absent.
    if (document.isList() && document.items().empty())
        doc = copy;
    else if (prelude::isAbsent(document))
        doc = document;
    else
        doc = canonical(document);
    const Value context =
        Value::list({definitions, positions, Value::list(std::move(summaries)), doc, r_text(scope)});
    return visitSized(root, context, copy, shareExclusions);
}

}  // namespace detail

Value f_vocabulary_validate_within(const Value& prepared, const Value& value, const Value& document,
                                   const Value& scope) {
    return detail::validateWithin(prepared, value, document, scope, true);
}

Value f_vocabulary_validate_prepared(const Value& prepared, const Value& value) {
    return f_vocabulary_validate_within(prepared, value, Value::list(), Value::text(""));
}

Value f_vocabulary_validate(const Value& request) {
    // A contract prepared for this one validation: its rules are compiled for the run alone.
    const Value prepared = f_vv_prepare(r_get(request, Value::integer(0)));
    const Value value = r_get(request, Value::integer(1));
    // The scope is item 1 of the request's optional third item; a shorter request gets an empty
    // scope.
    if (r_length(request).asSmall() >= 3) {
        const Value scope = r_get(r_get(request, Value::integer(2)), Value::integer(1));
        return detail::validateWithin(prepared, value, Value::list(), scope, true, false);
    }
    return detail::validateWithin(prepared, value, Value::list(), Value::text(""), true, false);
}

}  // namespace programs::contract
