/*
 * Gives the knowledge checks small tests and views over kinded nodes, and builds the paths and
 * findings they report. The readers test a node's kind before touching its items and answer a
 * mismatch with null, false or an empty view, so callers can chain them on unchecked input. Text
 * views and item pointers refer into the node, which must outlive them.
 */
#include "knowledge/nodes.hpp"

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::knowledge::detail {

using prelude::hasKind;
using prelude::nodeItem;

bool isTaggedText(const Value& node, std::string_view tag) {
    if (!hasKind(node, "tagged")) return false;
    const Value& t = nodeItem(node, 1);
    return t.isText() && t.asText() == tag && hasKind(nodeItem(node, 2), "text");
}

// An empty result can also be a symbol with empty text, so callers that must tell the two apart
// validate the node first.
std::string_view symbolView(const Value& node) {
    if (!isTaggedText(node, prelude::kSymbolTag)) return {};
    return prelude::textOf(nodeItem(node, 2));
}

bool textNodeView(const Value& node, std::string_view& out) {
    if (!hasKind(node, "text")) return false;
    out = prelude::textOf(node);
    return true;
}

std::string_view tagOf(const Value& node) {
    if (!hasKind(node, "tagged")) return {};
    const Value& t = nodeItem(node, 1);
    return t.isText() ? t.asText() : std::string_view{};
}

const Value* rawMember(const Value& node, std::string_view name) {
    if (!hasKind(node, "map")) return nullptr;
    return prelude::vvFind(node, name);
}

const List* seqOf(const Value& node) {
    if (!hasKind(node, "seq")) return nullptr;
    return &prelude::seqItems(node);
}

const List* mapOf(const Value& node) {
    if (!hasKind(node, "map")) return nullptr;
    return &prelude::mapEntries(node);
}

Value key(const Value& path, std::string_view name) { return prelude::f_pg_under(path, name); }

Value index(const Value& path, std::int64_t n) {
    static const Value word = Value::text("index");
    // Copies the steps, so the caller's path stays unchanged and can be extended again for a
    // sibling.
    List steps = r_list(path).items();
    steps.push_back(Value::list({word, Value::integer(n)}));
    return Value::list(std::move(steps));
}

void found(Value& findings, std::string_view code, Value path, std::string_view message) {
    findings.mutableItems().push_back(Value::list({Value::text(code), std::move(path), Value::text(message)}));
}

void requireScalars(std::string_view text) {
    // WTF-8 writes a lone surrogate as ED A0..BF xx.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            throw ArgumentError("invalid Unicode scalar");
        }
    }
}

}  // namespace programs::knowledge::detail
