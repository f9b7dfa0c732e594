/*
 * Reads and builds document nodes, which are lists led by the name of their kind, such as `tagged`
 * with a tag and an inner node. Readers of a node's content first strip annotation layers through
 * Node::bare, then answer with nothing for another kind and throw TypeError for a malformed node.
 * Node::kind, Node::inner and Node::identifier look at the outer node as it stands. The builders
 * turn strings, pairs and Plain trees into the same forms.
 */
#include "velto_present/node/node.hpp"

#include <charconv>
#include <stdexcept>

#include "programs/runtime/node.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

namespace pn = programs::node;

[[noreturn]] void typeError(const char* what) { throw TypeError(std::string("not a node: ") + what); }

// Past this gate the list has at least one item and the first is text. The result refers into
// `node`, as does the view Node::kind makes from it, so the node must outlive both.
const programs::List& listOf(const Value& node) {
    if (!node.isList() || node.items().empty() || !node.items()[0].isText()) typeError("a node is a list led by its kind");
    return node.items();
}

// Another kind is a plain no, but a `tagged` node without exactly three items and a text tag
// throws. Callers may therefore read item 2 after a true answer.
bool isTag(const Value& node, std::string_view tag) {
    if (Node::kind(node) != "tagged") return false;
    const auto& items = node.items();
    if (items.size() != 3 || !items[1].isText()) typeError("a tagged node holds its tag and an inner node");
    return items[1].asText() == tag;
}

// The annotations node and annotated value of a layer.
std::pair<Value, Value> layerParts(const Value& layer) {
    // Needs a node for which isTag has confirmed 70101. Its inner node is a `seq` of [annotations,
    // value]; both are returned as values, so a caller can overwrite the layer they came from.
    const Value& inner = layer.items()[2];
    if (Node::kind(inner) != "seq" || inner.items().size() != 2 || !inner.items()[1].isList() ||
        inner.items()[1].items().size() != 2) {
        typeError("an annotation layer holds a sequence of two");
    }
    return {inner.items()[1].items()[0], inner.items()[1].items()[1]};
}

std::optional<std::string> taggedText(const Value& node, std::string_view tag) {
    const Value stripped = Node::bare(node);
    if (!isTag(stripped, tag)) return std::nullopt;
    return Node::text(stripped.items()[2]);
}

std::string keyText(const Plain& key) {
    struct Visit {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(const mpz_class& n) const { return n.get_str(); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const PlainList&) const { return "a list"; }
        std::string operator()(const PlainMap&) const { return "a map"; }
        std::string operator()(double d) const { return std::to_string(d); }
    };
    return std::visit(Visit{}, key.value);
}

}  // namespace

// Bytes have no alternative of their own here: {1, 255} becomes a list of the integers 1 and 255.
Plain::Plain(const std::vector<std::uint8_t>& bytes) {
    PlainList list;
    list.reserve(bytes.size());
    for (std::uint8_t b : bytes) list.emplace_back(std::int64_t{b});
    value = std::move(list);
}

std::string_view Node::kind(const Value& node) { return listOf(node)[0].asText(); }

Value Node::bare(const Value& node) {
    // Layers can nest, so they are peeled until the outer node is no longer one.
    Value current = node;
    while (isTag(current, "70101")) current = layerParts(current).second;
    return current;
}

std::optional<std::string> Node::text(const Value& node) {
    const Value stripped = bare(node);
    if (kind(stripped) != "text") return std::nullopt;
    const auto& items = stripped.items();
    if (items.size() < 2 || !items[1].isText()) typeError("a text node holds its text");
    return std::string(items[1].asText());
}

std::optional<std::string> Node::symbol(const Value& node) { return taggedText(node, "70100"); }

std::optional<std::string> Node::reference(const Value& node) { return taggedText(node, "70103"); }

std::optional<std::int64_t> Node::integer(const Value& node) {
    const Value stripped = bare(node);
    if (kind(stripped) != "int") return std::nullopt;
    const auto& items = stripped.items();
    if (items.size() < 2 || !items[1].isText()) typeError("an int node holds its decimal text");
    const std::string_view digits = items[1].asText();
    std::int64_t out = 0;
    // The whole text has to be one number within 64 bits: `12x` stops early and
    // 9223372036854775808 is out of range, and both give nullopt. A caller cannot tell these from
    // a node of another kind.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
}

std::vector<Value> Node::items(const Value& node) {
    const Value stripped = bare(node);
    // A node of another kind looks the same to the caller as an empty seq.
    if (kind(stripped) != "seq") return {};
    const auto& items = stripped.items();
    if (items.size() < 2 || !items[1].isList()) typeError("a seq node holds a list");
    return items[1].items();
}

std::optional<Value> Node::member(const Value& node, std::string_view key) {
    const Value stripped = bare(node);
    if (kind(stripped) != "map") return std::nullopt;
    const auto& items = stripped.items();
    if (items.size() < 2 || !items[1].isList()) typeError("a map node holds a list of pairs");
    for (const Value& pair : items[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) typeError("a map pair is a key and a value");
        const Value& k = pair.items()[0];
        // Keys are compared as they stand: an annotated key has the kind `tagged` and is passed
        // over. The first match wins, and pairs after it are not examined. The value keeps its
        // annotations.
        if (kind(k) == "text" && k.items().size() >= 2 && k.items()[1].isText() && k.items()[1].asText() == key) {
            return pair.items()[1];
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, Value>> Node::entries(const Value& node) {
    const Value stripped = bare(node);
    std::vector<std::pair<std::string, Value>> out;
    if (kind(stripped) != "map") return out;
    const auto& items = stripped.items();
    if (items.size() < 2 || !items[1].isList()) typeError("a map node holds a list of pairs");
    for (const Value& pair : items[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) typeError("a map pair is a key and a value");
        const Value& k = pair.items()[0];
        // Pairs whose key is not a plain text node are dropped, so the result can be shorter than
        // the map; duplicates stay, in order.
        if (kind(k) != "text" || k.items().size() < 2 || !k.items()[1].isText()) continue;
        out.emplace_back(std::string(k.items()[1].asText()), pair.items()[1]);
    }
    return out;
}

std::vector<Value> Node::annotations(const Value& node) {
    std::vector<Value> out;
    Value current = node;
    // Annotations come out from the outermost layer inwards, in order within each.
    while (isTag(current, "70101")) {
        auto [annotations, value] = layerParts(current);
        for (const Value& a : items(annotations)) out.push_back(a);
        current = value;
    }
    return out;
}

std::optional<std::string> Node::identifier(const Value& node) {
    // Just the outermost layer is searched, unlike in annotations. The first 70102 found settles
    // the answer, even when it holds no text and the result is nullopt.
    if (!isTag(node, "70101")) return std::nullopt;
    for (const Value& a : items(layerParts(node).first)) {
        if (isTag(a, "70102")) return text(a.items()[2]);
    }
    return std::nullopt;
}

// Does not strip: for an annotation layer this is its seq, not the annotated value.
Value Node::inner(const Value& node) {
    if (kind(node) != "tagged" || node.items().size() != 3) typeError("a tagged node holds its tag and an inner node");
    return node.items()[2];
}

Value Node::seq(std::vector<Value> nodes) { return pn::seq(std::move(nodes)); }

Value Node::textOf(std::string_view s) { return pn::text(s); }

Value Node::map(std::vector<std::pair<std::string, Value>> pairs) {
    programs::List list;
    list.reserve(pairs.size());
    for (auto& [key, value] : pairs) list.push_back(pn::pair(pn::text(key), std::move(value)));
    return pn::map(std::move(list));
}

// Walks the tree recursively through lists and maps. A double, or a map key that is not text,
// throws invalid_argument at whatever depth it sits, so a tree converts whole or not at all.
Value Node::of(const Plain& value) {
    struct Visit {
        Value operator()(std::monostate) const { return pn::null(); }
        Value operator()(bool b) const { return pn::boolean(b); }
        Value operator()(std::int64_t n) const { return pn::integer(std::to_string(n)); }
        Value operator()(const mpz_class& n) const { return pn::integer(n); }
        Value operator()(const std::string& s) const { return pn::text(s); }
        Value operator()(const PlainList& l) const {
            programs::List items;
            items.reserve(l.size());
            for (const Plain& p : l) items.push_back(Node::of(p));
            return pn::seq(std::move(items));
        }
        Value operator()(const PlainMap& m) const {
            programs::List pairs;
            pairs.reserve(m.size());
            for (const auto& [key, v] : m) {
                const auto* name = std::get_if<std::string>(&key.value);
                if (name == nullptr) throw std::invalid_argument("a map key that is not text: " + keyText(key));
                pairs.push_back(pn::pair(pn::text(*name), Node::of(v)));
            }
            return pn::map(std::move(pairs));
        }
        Value operator()(double) const { throw std::invalid_argument("no node form for a double"); }
    };
    return std::visit(Visit{}, value.value);
}

}  // namespace present
