#pragma once

// Small readers shared by the rich-document modules: node kinds, texts, paths.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

using prelude::hasKind;

inline bool isKind(const Value& node, std::string_view kind) { return prelude::hasKind(node, kind); }

// The item list of a node (item 1), checked to be a list.
const List& payload(const Value& node);

// True when a rewrite gave back the very list it was handed (nothing in it changed).
inline bool sameList(const Value& rewritten, const Value& original) {
    return rewritten.isList() && rewritten.identity() == original.identity();
}

// The items of a rewritten list, copied only from the first one that `same` does not find to be
// the value written there: a list whose items all come back unchanged is shared, not rebuilt.
template <bool (*same)(const Value& rewritten, const Value& written)>
class RebuiltList {
public:
    RebuiltList(const List& written, bool changed) : _written(written), _changed(changed) {
        if (changed) _items.reserve(written.size());
    }
    void add(std::size_t i, Value v) {
        if (!_changed) {
            if (same(v, _written[i])) return;
            _changed = true;
            _items.reserve(_written.size());
            _items.assign(_written.begin(), _written.begin() + static_cast<std::ptrdiff_t>(i));
        }
        _items.push_back(std::move(v));
    }
    // The item written at i, unchanged.
    void keep(std::size_t i) {
        if (_changed) _items.push_back(_written[i]);
    }
    bool changed() const noexcept { return _changed; }
    List take() { return std::move(_items); }

private:
    const List& _written;
    bool _changed;
    List _items;
};

// The symbol text of a node (annotation layers stripped), "" for anything else.
std::string symbolOf(const Value& node);
// The reference text of a node (annotation layers stripped), "" for anything else.
std::string referenceOf(const Value& node);
// The symbol text of the member `name` of a node.
std::string memberSymbol(const Value& node, std::string_view name);

// True when the node is a bare text node whose text equals `name`.
bool isTextKey(const Value& key, std::string_view name);
// The text of a text node's payload.
std::string_view textOf(const Value& textNode);

// A text value.
inline Value txt(std::string_view s) { return Value::text(s); }
// Texts joined.
std::string joined(std::initializer_list<std::string_view> parts);

// The index step ["index", n].
Value indexStep(std::int64_t n);
// A path with one more step.
Value withStep(const Value& path, const Value& step);
// One step of a path a walk keeps as it goes: a key, or an index where the key is empty.
struct PathStep {
    std::string_view key;
    std::int64_t index;
};
// The path of those steps, the one f_rd_key and f_rd_index build a step at a time.
Value pathOfSteps(std::span<const PathStep> steps);

// True when the text begins with the prefix, compared code point by code point (a byte compare
// of WTF-8); a text holding an unpaired surrogate fails with "invalid Unicode scalar".
bool startsWith(std::string_view text, std::string_view prefix);

// The raw value of the first entry under each of `names`, as prelude::vvFind finds it, or null;
// one scan of the entries. Fails where one of those lookups would, maybe another one first, and
// reads nothing else, so a caller may run the lookups instead whenever it fails.
void findMembers(const Value& map, std::span<const std::string_view> names, std::span<const Value*> found);
// findMembers, false where it fails: the caller then looks each member up on its own as it reads
// it, so that a failure comes where and as the lookup raises it.
bool scanMembers(const Value& map, std::span<const std::string_view> names, std::span<const Value*> found);

// Readers of nodes in their plain well-formed shapes, for the quick walks: each answers null,
// false or "" for any other shape, so a caller may then walk the node the full way.
// The text of a well-formed text node, or null.
const std::string_view* bareText(const Value& node, std::string_view& out);
// Whether the node is [kind, list].
bool bareNode(const Value& node, std::string_view kind);
// The name of a symbol node without annotation layers, or "".
std::string_view bareSymbol(const Value& node);
// The value inside one well-formed annotation layer, or null.
const Value* annotatedInner(const Value& node);
// The value under an annotation layer that holds one identifier and nothing else, as pasted
// lines carry it ({tagged 70101 [[identifier], value]}, the identifier a non-empty text), with
// `identifier` set to it; null for any other node.
const Value* identifiedInner(const Value& node, std::string_view& identifier);
// The same, with `identifier` pointing at the identifier's text value.
const Value* identifiedInner(const Value& node, const Value*& identifier);
// identifiedInner of each of `count` nodes, up to kInnersAtOnce: `inner[j]` and `identifier[j]` for
// `nodes[j]`, both null where it answers null. The nodes are read a level at a time across all of
// them, so the reads of one level are asked for together rather than one node's after another's.
inline constexpr std::size_t kInnersAtOnce = 16;
void identifiedInners(const Value* const* nodes, std::size_t count, const Value** inner, const Value** identifier);
// Up to this many entries in a map the quick walks read.
inline constexpr std::size_t kQuickEntries = 24;
// The keys of a bare map whose entries are all [text key, value] with distinct keys, or false.
bool quickKeys(const Value& map, std::string_view (&keys)[kQuickEntries], std::size_t& count);
// The value under `name` among keys read by quickKeys, or null.
const Value* quickMember(const Value& map, const std::string_view (&keys)[kQuickEntries], std::size_t count,
                         std::string_view name);

// A block written {block :paragraph, content [texts]} and nothing else: no other key, no
// annotation layer, every run a bare text. Every quick walk passes over such blocks alike, so the
// walks read the form instead of the block; the two key orders are told apart.
enum class PlainParagraph : std::uint8_t { kNone, kBlockFirst, kContentFirst };
PlainParagraph plainParagraph(const Value& item);
// In one read of the item's nodes: its plainParagraph form (1 or 2), else that form plus 2 of
// the value under a layer holding its identifier alone (identifiedInner), with `identifier` set
// to the identifier's text value; else 0, `identifier` untouched.
std::uint8_t paragraphForm(const Value& item, const Value*& identifier);

// Appends a text that tells values apart by their whole content, one of `budget` values at most;
// false for a value too large or of a sort it does not spell.
bool appendContentKey(const Value& value, std::string& out, std::size_t& budget);

// Items of one shape, as the quick walks read them: alike in their whole content but the texts
// of bare text runs and plain entries (the items of a block's or run's run lists and :children)
// and of a run's :text, which no quick walk reads. An item holding an annotation layer (its
// identifier is claimed where it stands), a big integer or bytes, or more than `budget` lists,
// is of no shape (itemShaped is false). sameItemShape tells whether `b` is of the shape of `a`,
// an item of a shape; items of one shape share their shapeSignature. An item under one layer that
// holds its identifier alone (identifiedInner) is read by its value: such items are of one shape
// when their values are, apart from the items without the layer.
bool itemShaped(const Value& item, std::size_t budget);
bool sameItemShape(const Value& a, const Value& b);
std::uint64_t shapeSignature(const Value& item);

// Whether the quick walks are on for this thread (setQuickWalks).
bool quickWalks();
void setQuickWalks(bool on);
// Whether a whole check on this thread lets items of one shape share a quick walk's verdict
// (setSharedShapes); on unless a test turns it off.
bool sharedShapes();
void setSharedShapes(bool on);

// A symbol node, a reference node.
Value symbolNode(std::string_view name);

// An empty list value.
inline Value emptyList() { return Value::list(); }

}  // namespace programs::rich_document::detail
