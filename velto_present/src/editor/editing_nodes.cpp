/*
 * Builds the nodes that edits are made of, and reads or rewrites document nodes that may be
 * wrapped in annotation layers. A layer is a tagged node holding a sequence of two: the
 * annotations and the annotated value, which may itself be a layer. Readers go through
 * `Node::bare` where they need the value's own kind, while the rewriting functions take layers
 * apart and build them again around the new value. Nothing is changed in place: each function
 * returns a new value or one it was given.
 */
#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// The size is checked before `items()[1]`, the tag's text, is read.
bool isLayer(const Value& node) {
    return Node::kind(node) == "tagged" && node.items().size() == 3 && node.items()[1].isText() &&
           node.items()[1].asText() == "70101";
}

// The annotations node and the annotated value of a layer.
std::pair<Value, Value> partsOf(const Value& layer) {
    const auto parts = Node::items(Node::inner(layer));
    if (parts.size() != 2) throw TypeError("not a node: an annotation layer holds a sequence of two");
    return {parts[0], parts[1]};
}

Value layerOf(Value annotations, Value value) { return pn::tagged("70101", pn::seq({std::move(annotations), std::move(value)})); }

bool isIdentifier(const Value& annotation) {
    return Node::kind(annotation) == "tagged" && annotation.items().size() == 3 && annotation.items()[1].isText() &&
           annotation.items()[1].asText() == "70102";
}

}  // namespace

Value command(std::string_view name, std::vector<std::pair<std::string, Value>> arguments) {
    return pn::seq({pn::text(name), Node::map(std::move(arguments))});
}

// An integer node is built from its decimal text, so 42 is passed as "42".
Value integer(std::int64_t n) { return pn::integer(std::to_string(n)); }

Value symbol(std::string_view name) { return pn::tagged("70100", pn::text(name)); }

std::string blockKind(const std::optional<Value>& block) {
    if (!block) return "";
    const auto kind = Node::member(*block, "block");
    return kind ? Node::symbol(*kind).value_or("") : "";
}

// A text run has two forms: a plain text node, or a map whose `kind` is the symbol `text`.
bool isTextRun(const Value& run) {
    const Value stripped = Node::bare(run);
    if (Node::kind(stripped) == "text") return true;
    if (Node::kind(stripped) != "map") return false;
    const auto kind = Node::member(stripped, "kind");
    return kind && Node::symbol(*kind) == "text";
}

std::string runText(const Value& run) {
    const Value stripped = Node::bare(run);
    if (Node::kind(stripped) == "text") return *Node::text(stripped);
    if (!isTextRun(stripped)) return "";
    const auto text = Node::member(stripped, "text");
    return text ? Node::text(*text).value_or("") : "";
}

std::string runKind(const Value& run) {
    // Asked first because a plain text node is a run without a `kind` member to read.
    if (isTextRun(run)) return "text";
    const auto kind = Node::member(run, "kind");
    return kind ? Node::symbol(*kind).value_or("") : "";
}

// Walks one step at a time, an index into a sequence or a key into a map. An empty path answers
// the node itself, and a step that finds nothing ends the walk with nullopt.
std::optional<Value> valueAt(const Value& node, const Path& path) {
    std::optional<Value> current = node;
    for (const PathStep& step : path) {
        if (!current) return std::nullopt;
        if (const auto* index = std::get_if<std::int64_t>(&step)) {
            // Indexed in place: a copy of every item per step made each lookup linear in the sequence.
            const Value stripped = Node::bare(*current);
            if (Node::kind(stripped) != "seq") return std::nullopt;
            const auto& parts = stripped.items();
            if (parts.size() < 2 || !parts[1].isList()) Node::items(stripped);  // raises the malformed-node error
            const auto& items = parts[1].items();
            // The sign is tested before the cast, which would turn -1 into a huge index.
            if (*index < 0 || static_cast<std::size_t>(*index) >= items.size()) return std::nullopt;
            current = items[static_cast<std::size_t>(*index)];
        } else {
            current = Node::member(*current, std::get<std::string>(step));
        }
    }
    return current;
}

bool sameValue(const Value& a, const Value& b) { return programs::deepEqual(Node::bare(a), Node::bare(b)); }

// Works from the outer layer inwards. A layer left with no annotations is dropped: one holding
// just an identifier around `v` comes back as plain `v`, while one that also holds another
// annotation stays with that one alone.
Value withoutIdentifier(const Value& node) {
    if (!isLayer(node)) return node;
    auto [annotations, value] = partsOf(node);
    programs::List kept;
    for (const Value& a : Node::items(annotations)) {
        if (!isIdentifier(a)) kept.push_back(a);
    }
    Value cleaned = withoutIdentifier(value);
    if (kept.empty()) return cleaned;
    return layerOf(pn::seq(std::move(kept)), std::move(cleaned));
}

// Wraps `next` in the layers of `old`, in their order: if `old` is layer A around layer B around a
// value, the result is A around B around `next`. The innermost value of `old` is discarded.
Value rekeep(const Value& old, const Value& next) {
    if (!isLayer(old)) return next;
    auto [annotations, value] = partsOf(old);
    return layerOf(annotations, rekeep(value, next));
}

// A key already there keeps its place in the order and a new one goes last. The map is rebuilt
// from its entries, so `rekeep` has to put the annotation layers of `map` back around it.
Value mapSet(const Value& map, std::string_view key, const Value& value) {
    auto entries = Node::entries(map);
    bool matched = false;
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = value;
            matched = true;
        }
    }
    if (!matched) entries.emplace_back(std::string(key), value);
    return rekeep(map, Node::map(std::move(entries)));
}

}  // namespace present
