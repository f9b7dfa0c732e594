#pragma once

// Node primitives shared by the merge program's areas.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"
#include "codec/slot_index.hpp"
#include "codec/span_table.hpp"

namespace programs::merge {

// An assertion failure of the program.
[[noreturn]] inline void fail(const std::string& message) { throw ArgumentError(message); }

// Texts numbered in the order they were first inserted, found by open addressing in one block
// of eight-byte slots: a sequence of thousands of members costs no allocation per member. The
// texts are views: they must outlive the index.
class TextIndex {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    explicit TextIndex(std::size_t expected);
    // The text's number, and whether it was met first now (it then gets the next number).
    std::pair<std::size_t, bool> insert(std::string_view text);
    std::size_t find(std::string_view text) const noexcept;  // kNone when not there

private:
    std::vector<std::string_view> _texts;
    SlotIndex _slots;
};

// Checked item access: "index out of bounds" as the runtime words it.
const Value& at(const Value& list, std::size_t i);
const Value& at(const List& items, std::size_t i);

inline std::string_view kind(const Value& n) { return node::kindOf(n); }
inline bool isKind(const Value& n, std::string_view k) { return node::kindOf(n) == k; }
// A plain text value (a policy word, not a node) equal to `w`.
inline bool isWord(const Value& v, std::string_view w) { return v.isText() && v.asText() == w; }
// Text of a text node, items of a seq node, pairs of a map node (nodes already well formed).
std::string_view textOf(const Value& n);
const List& seqItems(const Value& n);
const List& mapPairs(const Value& n);

Value f_dm_absent();
bool f_dm_is_absent(const Value& n);
bool f_dm_is_tag(const Value& n, std::string_view tag);
// Inner text of a tagged node over a text node, or false.
bool f_dm_tagged_text(const Value& n, std::string_view tag, std::string& out);
bool f_dp_same(const Value& a, const Value& b);
bool f_dm_same(const Value& a, const Value& b);
// f_dm_same of the three pairs of a base and two sides, in one walk that reads each list the
// pairs still compare once.
struct SameThree {
    bool oursTheirs = false;
    bool baseOurs = false;
    bool baseTheirs = false;
};
SameThree f_dm_same_three(const Value& base, const Value& ours, const Value& theirs);
Value f_dp_inner(const Value& n);

struct SortedRow {
    Value keyEncoding;  // bytes
    Value key;
    Value value;
};
std::vector<SortedRow> f_dm_sorted_pairs(const Value& n);
Value f_dm_take(const std::vector<SortedRow>& rows, std::size_t& cursor, const Value& keyEncoding);
bool f_dm_text_keys(const Value& a, const Value& b, const Value& c);
void f_dm_put(List& pairs, std::string_view key, const Value& value);
Value f_dm_canonical(const Value& n);
Value f_dm_hash_node(std::string_view digestHex);
Value f_dm_hash_or_absent(const Value& digest);

struct Normalised {
    Value node;
    Value encoding;  // null for the absent node
};
Normalised f_dm_input(const Value& input);
// The same, sharing what the input holds of the inputs normalised before through `shared`.
Normalised f_dm_input(const Value& input, decoder::SpanTable& shared, std::size_t expected = 0);

// Member lookup by text key: the first pair whose key is a text node with that text.
Value f_dm_field(const Value& map, std::string_view key);
const Value& f_dm_closed(const Value& n, std::initializer_list<std::string_view> names,
                         std::string_view what);
std::string f_dm_symbol_name(const Value& n);
Value symbolNode(std::string_view name);
// The symbol node over a text node of `name`, a text value taken as it stands.
Value symbolNode(const Value& name);
Value referenceNode(std::string_view name);
Value identifierNode(std::string_view name);
Value intNode(long long v);

// Paths and member identities.
std::string f_dm_quote(std::string_view t);
std::string f_dp_key_path(std::string_view so_far, std::string_view key);
std::string f_dm_segment_text(std::string_view x, const Value& segment);
std::string f_dm_path_text(const List& segments);
std::string f_dm_segment_key(const Value& segment);
// The texts of an axis segment {axis, is}, checked: "unknown path segment key", "invalid axis identity".
struct AxisParts {
    std::string axis;
    std::string is;
};
AxisParts f_dm_axis_parts(const Value& segment);
std::vector<std::string> f_dm_identifiers(const Value& n);

// Calls `each(annotation, text)` for every identifier annotation over a text node of the node's
// annotation layers, outer layers first, without copies; "expected list" for annotations that are not a seq.
// A path lookup reads map and null annotations as the runtime's list walk does: an empty map holds
// nothing, a map with entries fails "equality requires scalar operands", null "index out of bounds".
template <class Each>
void f_dm_each_identifier(const Value& n, Each each, bool asPathLookup = false) {
    const Value* cur = &n;
    while (f_dm_is_tag(*cur, "70101")) {
        const Value& content = at(*cur, 2);
        const Value& annotations = at(seqItems(content), 0);
        if (!isKind(annotations, "seq")) {
            if (!asPathLookup) fail("expected list");
            if (isKind(annotations, "null")) fail("index out of bounds");
            if (!isKind(annotations, "map")) fail("expected list");
            if (!at(annotations, 1).items().empty()) fail("equality requires scalar operands");
            cur = &at(seqItems(content), 1);
            continue;
        }
        for (const Value& a : seqItems(annotations))
            if (f_dm_is_tag(a, "70102") && isKind(a.items()[2], "text")) each(a, textOf(a.items()[2]));
        cur = &at(seqItems(content), 1);
    }
}

// The node's only identifier annotation, its text in `text`, when that text can stand in a path
// (non-empty, without a closing bracket); null otherwise.
const Value* f_dm_sole_identifier(const Value& n, std::string_view& text);

// An identity scheme: "identifier", "reference", "auto", "atomic" or a field name.
struct Scheme {
    std::string word;   // "identifier", "reference", "auto", "atomic" or "field"
    std::string field;  // the field name for "field"
};
struct MemberKey {
    std::string text;
    Value node;
};
bool f_dm_member_key(const Value& n, const Scheme& scheme, MemberKey& out);
Scheme f_dm_segment_scheme(const Value& segment);
Value f_dm_lookup(const Value& document, const List& segments);
// The list items a value copy counts, or some count past the copy budget once it is passed.
std::size_t f_value_copy_count(const Value& v);
// Fails as f_value_copy would on a value of `count` items; the count when within the budget.
std::size_t f_value_copy_budget(std::size_t count);
// The same for `v`, given the count of `known` (within the budget): only where the two hold
// different lists is either read, so a tree that shares most of its lists with `known` costs little.
std::size_t f_value_copy_count_beside(const Value& v, const Value& known, std::size_t knownCount);
// What f_value_copy_count gives for the tree that `encoding` (a deterministic encoding) decodes to,
// read from the bytes alone.
std::size_t f_value_copy_count_of_encoding(const Bytes& encoding);

// Marks frozen every list of `tree` (a merged tree: fresh lists around the decoded, frozen ones
// of its inputs) whose items are texts, booleans, nulls, bytes or lists so marked; whether the
// root now is. Nobody can change the tree after that: its encoding stays its encoding.
bool f_dm_freeze(const Value& tree);

}  // namespace programs::merge

namespace programs::merge {
// The hash check: a well-formed SHA-256 hash node's digest as 64 lower-case hex digits.
std::string f_dp_hash(const Value& n);
}  // namespace programs::merge
