/*
 * Reads a node as a value of a wanted kind and collects the annotations wrapped around it. Peeling
 * rests on f_dk_annotated, which decides what counts as a layer; f_dk_unwrap gathers the
 * annotations while f_dk_valued walks the same layers by reference. Optional results are lists,
 * with one item for a value and no items for none, so callers test for emptiness instead of an
 * absent node. Identifiers and references are brought to a form with a leading @ before they are
 * returned or compared.
 */
#include "programs/prelude/typed_kinds.hpp"

#include <string>
#include <utility>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::prelude {

namespace {

Value one(Value v) { return Value::list({std::move(v)}); }
Value none() { return Value::list(); }

// The layer's [annotations seq, value] items when the node is a well-formed layer.
const List* layerItems(const Value& node) {
    if (!f_dk_annotated(node)) return nullptr;
    return &nodeItem(nodeItem(node, 2), 1).items();
}

}  // namespace

// Stricter than the layer test behind f_pg_unwrapped: the first of the two items must itself be a
// seq. A node that fails this is taken as a plain value.
bool f_dk_annotated(const Value& node) {
    if (!f_dk_tagged(node, kAnnotationTag)) return false;
    const Value& content = nodeItem(node, 2);
    if (!hasKind(content, "seq")) return false;
    const Value& items = nodeItem(content, 1);
    if (!items.isList()) {
        r_length(items);  // neither list nor bytes: the length error
        return false;
    }
    return items.items().size() == 2 && hasKind(items.items()[0], "seq");
}

// Returns [annotations, value] with the outermost layer's annotations first: a and b around c
// around v gives [[a, b, c], v]. There is no limit on the number of layers.
Value f_dk_unwrap(const Value& node) {
    Value annotations = Value::list();
    List& out = annotations.mutableItems();
    Value current = node;
    while (const List* layer = layerItems(current)) {
        for (const Value& a : r_list(nodeItem((*layer)[0], 1)).items()) out.push_back(a);
        // Taken out before current is replaced, because layer points into current's list, which
        // the assignment may free.
        Value next = (*layer)[1];
        current = std::move(next);
    }
    return Value::list({std::move(annotations), std::move(current)});
}

// As f_dk_unwrap's value, reading each layer's annotations as a list as it does, without
// gathering them.
const Value& f_dk_valued(const Value& node) {
    const Value* current = &node;
    while (const List* layer = layerItems(*current)) {
        r_list(nodeItem((*layer)[0], 1));
        current = &(*layer)[1];
    }
    // Points into node, or is node itself when it has no layer, so node must outlive the result.
    return *current;
}

Value f_dk_value(const Value& node) { return f_dk_valued(node); }

bool f_dk_tagged(const Value& node, std::string_view tag) {
    if (!hasKind(node, "tagged")) return false;
    const Value& t = nodeItem(node, 1);
    return t.isText() && t.asText() == tag;
}

// Does not peel layers; the caller passes the bare value. A matching tag over content that is no
// text counts as none.
Value f_dk_tag_text(const Value& node, std::string_view tag) {
    if (f_dk_tagged(node, tag)) {
        const Value& content = nodeItem(node, 2);
        if (hasKind(content, "text")) return one(nodeItem(content, 1));
    }
    return none();
}

// Collects from all layers in the order of f_dk_unwrap. Annotations with another tag or without a
// text are passed over.
Value f_dk_identifiers(const Value& node) {
    Value written = Value::list();
    const Value unwrapped = f_dk_unwrap(node);
    for (const Value& a : unwrapped.items()[0].items()) {
        const Value t = f_dk_tag_text(a, kIdentifierTag);
        if (!t.items().empty()) written.mutableItems().push_back(f_dk_written(t.items()[0]));
    }
    return written;
}

bool f_dk_identified_as(const Value& node, std::string_view written) {
    // Every layer's annotations are read as a list before any is looked at, as f_dk_unwrap
    // gathers them first; then each identifier is written out, a failing one failing here too.
    f_dk_valued(node);
    bool found = false;
    for (const Value* current = &node; const List* layer = layerItems(*current); current = &(*layer)[1]) {
        for (const Value& a : nodeItem((*layer)[0], 1).items()) {
            if (!f_dk_tagged(a, kIdentifierTag)) continue;
            const Value& content = nodeItem(a, 2);
            if (!hasKind(content, "text")) continue;
            // Worked out before it is joined to found, so that a match does not short-circuit the
            // f_dk_written calls that follow and hide their errors.
            const bool same = f_dk_written(nodeItem(content, 1)).asText() == written;
            found = found || same;
        }
    }
    return found;
}

// Reads item 1 as map entries without testing the kind, and returns the first match with its
// annotations still on.
Value f_dk_get(const Value& node, std::string_view name) {
    for (const Value& entry : r_list(nodeItem(node, 1)).items()) {
        const Value& key = nodeItem(entry, 0);
        if (hasKind(key, "text") && textOf(key) == name) return nodeItem(entry, 1);
    }
    return absentNode();
}

// Drops a single leading @, so @@a becomes @a. The surrogate check covers the whole text first, so
// a bad one throws with or without the @.
Value f_dk_bare(const Value& text) {
    const std::string_view t = r_text(text).asText();
    if (wtf8::hasSurrogate(t)) throw ArgumentError("invalid Unicode scalar");
    if (!t.empty() && t.front() == '@') return Value::text(t.substr(1));
    return text;
}

// Both a and @a come out as @a, so applying it twice changes nothing.
Value f_dk_written(const Value& text) {
    const Value bare = f_dk_bare(text);
    std::string out = "@";
    out.append(bare.asText());
    return Value::text(out);
}

// Peels the layers, then gives a one-item list when the value fits the kind and an empty one when
// it does not. A kind word not listed here throws, so a misspelt kind is not mistaken for a
// missing value.
Value f_dk_read(std::string_view kind, const Value& node) {
    const Value value = f_dk_value(node);
    const auto tagText = [&](std::string_view tag) { return f_dk_tag_text(value, tag); };
    const auto writtenOf = [&](std::string_view tag) {
        Value t = tagText(tag);
        return t.items().empty() ? t : one(f_dk_written(t.items()[0]));
    };
    if (kind == "text") return hasKind(value, "text") ? one(nodeItem(value, 1)) : none();
    if (kind == "name") return hasKind(value, "text") ? one(nodeItem(value, 1)) : tagText(kSymbolTag);
    if (kind == "symbol") return tagText(kSymbolTag);
    if (kind == "identifier") return writtenOf(kIdentifierTag);
    if (kind == "reference") return writtenOf(kReferenceTag);
    if (kind == "timestamp") return tagText(kTimestampTag);
    if (kind == "int") return hasKind(value, "int") ? one(nodeItem(value, 1)) : none();
    if (kind == "bool") return hasKind(value, "bool") ? one(nodeItem(value, 1)) : none();
    // These two return the whole node, kind word included, where the scalar kinds return the bare
    // item 1.
    if (kind == "map" || kind == "seq") return hasKind(value, kind) ? one(value) : none();
    // A hash is a tagged seq of exactly a text and a bytes node; the answer is one row of
    // [algorithm, digest]. Any other shape is none, not an error.
    if (kind == "hash") {
        if (!f_dk_tagged(value, kHashTag)) return none();
        const Value& content = nodeItem(value, 2);
        if (!hasKind(content, "seq")) return none();
        const Value& items = nodeItem(content, 1);
        if (!items.isList() || items.items().size() != 2) return none();
        const Value& algorithm = items.items()[0];
        const Value& digest = items.items()[1];
        if (!hasKind(algorithm, "text") || !hasKind(digest, "bytes")) return none();
        return one(Value::list({nodeItem(algorithm, 1), nodeItem(digest, 1)}));
    }
    throw ArgumentError("unknown kind to read");
}

}  // namespace programs::prelude
