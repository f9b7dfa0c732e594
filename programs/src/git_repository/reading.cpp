// Readers of the repository block's nodes that never fail on a malformed node, and the paths
// and findings the checks build.

#include "git_repository/parts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::git_repository::detail {

using prelude::f_pg_unwrap;

// Node shape tests that never fail on a malformed node.
bool is(const Value& node, std::string_view kind) {
    // A node is a list whose first item is the text naming its kind. The tests run in this order
    // so that items is not called on a non-list and items[0] is not read from an empty list.
    if (!node.isList()) return false;
    const List& items = node.items();
    return !items.empty() && items[0].isText() && items[0].asText() == kind;
}

// Item i of a node list, or null when there is none.
const Value* item(const Value& node, std::size_t i) {
    // The result points into the node's own items, so it must not be used after the node is gone.
    if (!node.isList() || node.items().size() <= i) return nullptr;
    return &node.items()[i];
}

bool isTagged(const Value& node, std::string_view tag) {
    if (!is(node, "tagged")) return false;
    const Value* t = item(node, 1);
    // Also requires item 2 to exist, which is what lets payload index it without a check.
    return t && t->isText() && t->asText() == tag && item(node, 2);
}

// Call this only after isTagged has returned true for the node, since nothing is checked here.
const Value& payload(const Value& taggedNode) { return taggedNode.items()[2]; }

// The text Value of a text node, or null.
const Value* textValue(const Value& node) {
    if (!is(node, "text")) return nullptr;
    const Value* t = item(node, 1);
    return t && t->isText() ? t : nullptr;
}

// The items of a seq node, or null.
const List* seqOf(const Value& node) {
    if (!is(node, "seq")) return nullptr;
    const Value* l = item(node, 1);
    return l && l->isList() ? &l->items() : nullptr;
}

// Does not unwrap: a map inside an annotation layer gives null, so callers that may meet one go
// through stripped or strippedMap first.
const List* mapOf(const Value& node) {
    if (!is(node, "map")) return nullptr;
    const Value* l = item(node, 1);
    return l && l->isList() ? &l->items() : nullptr;
}

// A bytes node stores its content as hex text. A node without that text gives empty bytes, which
// look the same as truly empty content, and the node's kind is left to the caller to test.
Bytes bytesOfNode(const Value& bytesNode) {
    const Value* hex = item(bytesNode, 1);
    if (!hex || !hex->isText()) return {};
    return r_unhex(*hex).asBytes();
}

// Works on the stored hex without decoding it. Lowering the case, "AB12" to "ab12", lets digests
// be compared as strings with object names, which must be lower-case.
std::string lowerHex(const Value& bytesNode) {
    const Value* hex = item(bytesNode, 1);
    if (!hex || !hex->isText()) return {};
    std::string out(hex->asText());
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Pointer to a map's first member under a text key, as stored.
const Value* findMember(const Value& mapNode, std::string_view key) {
    const List* entries = mapOf(mapNode);
    if (!entries) return nullptr;
    for (const Value& entry : *entries) {
        const Value* k = item(entry, 0);
        const Value* v = item(entry, 1);
        // Entries that are not pairs are passed over, so one malformed entry does not hide the
        // others.
        if (!k || !v) continue;
        const Value* kt = textValue(*k);
        // With duplicate keys the first entry wins, whereas members returns all of them.
        if (kt && kt->asText() == key) return v;
    }
    return nullptr;
}

// Returns the absent node instead of null, so lookups can be nested: a missing outer member simply
// makes the inner one absent too. Use findMember where a missing member must be told from one that
// stores an absent node.
Value raw(const Value& mapNode, std::string_view key) {
    const Value* v = findMember(mapNode, key);
    return v ? *v : prelude::absentNode();
}

bool isAbsent(const Value& node) { return is(node, "absent"); }

Value stripped(const Value& node) { return f_pg_unwrap(node); }

// The stripped value when it is a map, else the absent node.
Value strippedMap(const Value& node) {
    Value bare = f_pg_unwrap(node);
    return is(bare, "map") ? bare : prelude::absentNode();
}

// Unwraps the map itself but leaves the member values as stored, so callers strip those when they
// need to.
std::vector<Member> members(const Value& value) {
    std::vector<Member> out;
    Value bare = stripped(value);
    const List* entries = mapOf(bare);
    if (!entries) return out;
    for (const Value& entry : *entries) {
        const Value* k = item(entry, 0);
        const Value* v = item(entry, 1);
        if (!k || !v) continue;
        // The key is kept as the bare text value, not as the text node around it, and entries with
        // other kinds of key are left out.
        if (const Value* kt = textValue(*k)) out.push_back({*kt, *v});
    }
    return out;
}

std::vector<Value> rows(const Value& value) {
    std::vector<Value> out;
    Value bare = stripped(value);
    const List* items = seqOf(bare);
    if (!items) return out;
    for (const Value& it : *items) {
        Value row = stripped(it);
        // One item that is not a map empties the whole result. This keeps row positions equal to
        // stored positions, which the paths in findings depend on.
        if (!is(row, "map")) return {};
        out.push_back(std::move(row));
    }
    return out;
}

// The bare hash's seq payload of exactly two items, or null.
const List* hashItems(const Value& value) {
    if (!isTagged(value, "70104")) return nullptr;
    const List* items = seqOf(payload(value));
    return items && items->size() == 2 ? items : nullptr;
}

Digest digestOf(const Value& value) {
    const List* items = hashItems(value);
    // Only the second item decides the result; the first is not looked at.
    if (!items || !is((*items)[1], "bytes")) return {};
    return {true, lowerHex((*items)[1])};
}

// Requires that digestOf has accepted the value, because a null from hashItems would be
// dereferenced here.
Bytes digestBytes(const Value& value) { return bytesOfNode((*hashItems(value))[1]); }

// Removes one layer at most. If the tagged payload is not a pair whose first item is a seq, the
// value comes back whole with layer false.
Annotated annotatedOf(const Value& value) {
    if (isTagged(value, "70101")) {
        const List* items = seqOf(payload(value));
        if (items && items->size() == 2) {
            if (const List* anns = seqOf((*items)[0])) return {List(anns->begin(), anns->end()), (*items)[1], true};
        }
    }
    return {{}, value, false};
}

std::string symOf(const Value& node) { return std::string(spreadsheet::f_su_sym(node).asText()); }

std::size_t sizeArg(const Value& n) { return static_cast<std::size_t>(r_int(n).asSmall()); }

namespace {

// Key steps and index steps carry different leading words, so a map key "0" and position 0 stay
// distinct in a path.
Value keyStep(const Value& keyText) { return Value::list({Value::text("key"), node::text(keyText)}); }
Value keyStep(std::string_view key) { return prelude::f_pg_k(key); }
Value indexStep(std::size_t i) {
    return Value::list({Value::text("index"), Value::integer(static_cast<std::int64_t>(i))});
}

}  // namespace

// Returns the builder itself so that steps can be chained:
// at().k("worktree").i(0).k("path").done() gives a path of three steps, outermost first.
PathBuilder& PathBuilder::k(std::string_view key) {
    steps.push_back(keyStep(key));
    return *this;
}
PathBuilder& PathBuilder::k(const Value& keyText) {
    steps.push_back(keyStep(keyText));
    return *this;
}
PathBuilder& PathBuilder::i(std::size_t n) {
    steps.push_back(indexStep(n));
    return *this;
}

// Each path starts from a new, empty builder, so no steps carry over from an earlier finding.
PathBuilder at() { return {}; }

// Only appends, so a list keeps its findings in the order the check met them.
void found(List& out, std::string_view code, const Value& path, std::string_view message) {
    out.push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

Format formatOf(const Value& block) {
    // Anything but sha256, a missing member included, falls through to sha1. n is the digest
    // length in bytes, so names have 64 or 40 hex digits.
    if (spreadsheet::f_su_sym(raw(block, "object-format")).asText() == "sha256") return {"sha256", 32};
    return {"sha1", 20};
}

}  // namespace programs::git_repository::detail
