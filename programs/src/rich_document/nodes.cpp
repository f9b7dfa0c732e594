#include "rich_document/nodes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::rich_document::detail {

namespace {
// WTF-8 writes a lone surrogate as ED A0..BF xx.
void checkScalars(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            throw ArgumentError("invalid Unicode scalar");
        }
    }
}
}  // namespace

const List& payload(const Value& node) { return r_list(prelude::nodeItem(node, 1)).items(); }

std::string symbolOf(const Value& node) {
    // Most symbols are written bare: read in place, without the unwrapping copy.
    const std::string_view bare = bareSymbol(node);
    if (!bare.empty()) return std::string(bare);
    return std::string(prelude::f_pg_symbol(node).asText());
}

std::string referenceOf(const Value& node) { return std::string(prelude::f_pg_ref(node).asText()); }

std::string memberSymbol(const Value& node, std::string_view name) {
    const Value* member = prelude::f_pg_member(node, name);
    return member ? symbolOf(*member) : std::string();
}

bool isTextKey(const Value& key, std::string_view name) {
    return isKind(key, "text") && prelude::textOf(key) == name;
}

std::string_view textOf(const Value& textNode) { return prelude::textOf(textNode); }

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

Value indexStep(std::int64_t n) {
    static const Value word = Value::text("index").pinned();
    // The steps of the first items, built once a run of 64 at a time, as paths first reach them,
    // and shared by the paths.
    constexpr std::int64_t kRun = 64;
    constexpr std::size_t kRuns = 16;
    static std::array<std::once_flag, kRuns> built;
    static std::array<std::atomic<bool>, kRuns> ready;  // seen before call_once, which is not cheap
    static std::array<std::vector<Value>, kRuns> runs;
    if (n >= 0 && n < kRun * static_cast<std::int64_t>(kRuns)) {
        const auto run = static_cast<std::size_t>(n / kRun);
        if (!ready[run].load(std::memory_order_acquire)) {
            std::call_once(built[run], [run] {
                for (std::int64_t i = 0; i < kRun; ++i) {
                    runs[run].push_back(Value::list({word, Value::integer(static_cast<std::int64_t>(run) * kRun + i)}).pinned());
                }
                ready[run].store(true, std::memory_order_release);
            });
        }
        return runs[run][static_cast<std::size_t>(n % kRun)];
    }
    return Value::list({word, Value::integer(n)});
}

Value withStep(const Value& path, const Value& step) {
    const List& written = r_list(path).items();
    List steps;
    steps.reserve(written.size() + 1);
    steps.assign(written.begin(), written.end());
    steps.push_back(step);
    return Value::list(std::move(steps));
}

bool startsWith(std::string_view text, std::string_view prefix) {
    checkScalars(text);
    checkScalars(prefix);
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

void findMembers(const Value& map, std::span<const std::string_view> names, std::span<const Value*> found) {
    std::size_t missing = names.size();
    for (const Value& entry : prelude::mapEntries(map)) {
        if (missing == 0) break;
        const Value& key = prelude::nodeItem(entry, 0);
        std::string_view name;
        const bool textKey = key.isList() && key.items().size() >= 2 && key.items()[0].isText() &&
                             key.items()[1].isText() && key.items()[0].asText() == "text";
        if (textKey) {
            name = key.items()[1].asText();
        } else if (isKind(key, "text")) {
            textOf(key);  // fails as the lookup does on a text node holding no text
            continue;
        } else {
            continue;
        }
        for (std::size_t m = 0; m < names.size(); ++m) {
            // Size and first byte first: most names differ there.
            const std::string_view wanted = names[m];
            if (found[m] || wanted.size() != name.size()) continue;
            if (!name.empty() && wanted[0] != name[0]) continue;
            if (wanted == name) {
                found[m] = &prelude::nodeItem(entry, 1);
                --missing;
                break;
            }
        }
    }
}

bool scanMembers(const Value& map, std::span<const std::string_view> names, std::span<const Value*> found) {
    try {
        findMembers(map, names, found);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The text of a well-formed text node, or null.
const std::string_view* bareText(const Value& node, std::string_view& out) {
    if (!node.isList()) return nullptr;
    const List& n = node.items();
    if (n.size() != 2 || !n[0].isText() || n[0].asText() != "text" || !n[1].isText()) return nullptr;
    out = n[1].asText();
    return &out;
}

bool bareNode(const Value& node, std::string_view kind) {
    if (!node.isList()) return false;
    const List& n = node.items();
    return n.size() == 2 && n[0].isText() && n[0].asText() == kind && n[1].isList();
}

// The name of a symbol node without annotation layers, or "".
std::string_view bareSymbol(const Value& node) {
    if (!node.isList()) return {};
    const List& n = node.items();
    if (n.size() != 3 || !n[0].isText() || n[0].asText() != "tagged" || !n[1].isText() ||
        n[1].asText() != prelude::kSymbolTag) {
        return {};
    }
    std::string_view name;
    return bareText(n[2], name) ? name : std::string_view{};
}

// The value inside one well-formed annotation layer, or null for anything else.
const Value* annotatedInner(const Value& node) {
    if (!node.isList()) return nullptr;
    const List& n = node.items();
    if (n.size() != 3 || !n[0].isText() || n[0].asText() != "tagged" || !n[1].isText() ||
        n[1].asText() != prelude::kAnnotationTag || !bareNode(n[2], "seq")) {
        return nullptr;
    }
    const List& pair = n[2].items()[1].items();
    return pair.size() == 2 ? &pair[1] : nullptr;
}

// The keys of a bare map whose entries are all [text key, value] with distinct keys, or false.
bool quickKeys(const Value& map, std::string_view (&keys)[kQuickEntries], std::size_t& count) {
    if (!bareNode(map, "map")) return false;
    const List& entries = map.items()[1].items();
    if (entries.size() > kQuickEntries) return false;
    count = entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Value& entry = entries[i];
        if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], keys[i])) return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[j] == keys[i]) return false;
        }
    }
    return true;
}

const Value* quickMember(const Value& map, const std::string_view (&keys)[kQuickEntries], std::size_t count,
                         std::string_view name) {
    for (std::size_t i = 0; i < count; ++i) {
        if (keys[i] == name) return &map.items()[1].items()[i].items()[1];
    }
    return nullptr;
}

namespace {

// Bytes of a text compared with those of a known word of 4 to 16 bytes by two overlapping loads
// each way, or byte by byte below that: no call to compare a few bytes.
template <std::size_t N>
[[gnu::always_inline]] inline bool sameBytes(const char* t, const char (&word)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    if constexpr (n >= 8 && n <= 16) {
        std::uint64_t a[2], b[2];
        std::memcpy(&a[0], t, 8);
        std::memcpy(&a[1], t + n - 8, 8);
        std::memcpy(&b[0], word, 8);
        std::memcpy(&b[1], word + n - 8, 8);
        return a[0] == b[0] && a[1] == b[1];
    } else if constexpr (n >= 4 && n < 8) {
        std::uint32_t a[2], b[2];
        std::memcpy(&a[0], t, 4);
        std::memcpy(&a[1], t + n - 4, 4);
        std::memcpy(&b[0], word, 4);
        std::memcpy(&b[1], word + n - 4, 4);
        return a[0] == b[0] && a[1] == b[1];
    } else if constexpr (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            if (t[i] != word[i]) return false;
        }
        return true;
    } else {
        return std::memcmp(t, word, n) == 0;
    }
}

// A text spelled as `word`, compared at the word's known length.
template <std::size_t N>
[[gnu::always_inline]] inline bool spelled(const Value& text, const char (&word)[N]) noexcept {
    if (!text.isText()) return false;
    const std::string_view t = text.asText();
    return t.size() == N - 1 && sameBytes(t.data(), word);
}

// [kind, payload] with a list payload, the kind spelled as `word`: its payload, else null.
template <std::size_t N>
[[gnu::always_inline]] inline const List* payloadOf(const Value& node, const char (&word)[N]) noexcept {
    if (!node.isList()) return nullptr;
    const List& n = node.items();
    return n.size() == 2 && spelled(n[0], word) && n[1].isList() ? &n[1].items() : nullptr;
}

// Whether the node is a well-formed text node.
[[gnu::always_inline]] inline bool textNode(const Value& node) noexcept {
    if (!node.isList()) return false;
    const List& n = node.items();
    return n.size() == 2 && spelled(n[0], "text") && n[1].isText();
}

}  // namespace

static_assert(prelude::kSymbolTag == "70100");
static_assert(prelude::kAnnotationTag == "70101" && prelude::kIdentifierTag == "70102");

namespace {

// The reads of bareNode, bareText and bareSymbol, at the known lengths of the words they compare.
[[gnu::always_inline]] inline PlainParagraph plainParagraphOf(const Value& item) noexcept {
    const List* entries = payloadOf(item, "map");
    if (!entries || entries->size() != 2) return PlainParagraph::kNone;
    const Value* block = nullptr;
    const Value* content = nullptr;
    bool blockFirst = false;
    for (std::size_t i = 0; i < 2; ++i) {
        const Value& entry = (*entries)[i];
        if (!entry.isList() || entry.items().size() != 2 || !textNode(entry.items()[0])) return PlainParagraph::kNone;
        const Value& key = entry.items()[0].items()[1];
        if (!block && spelled(key, "block")) {
            block = &entry.items()[1];
            blockFirst = i == 0;
        } else if (!content && spelled(key, "content")) {
            content = &entry.items()[1];
        } else {
            return PlainParagraph::kNone;
        }
    }
    if (!block || !content || !block->isList()) return PlainParagraph::kNone;
    const List& symbol = block->items();
    if (symbol.size() != 3 || !spelled(symbol[0], "tagged") || !spelled(symbol[1], "70100") || !textNode(symbol[2]) ||
        !spelled(symbol[2].items()[1], "paragraph")) {
        return PlainParagraph::kNone;
    }
    const List* runs = payloadOf(*content, "seq");
    if (!runs) return PlainParagraph::kNone;
    for (const Value& run : *runs) {
        if (!textNode(run)) return PlainParagraph::kNone;
    }
    return blockFirst ? PlainParagraph::kBlockFirst : PlainParagraph::kContentFirst;
}

[[gnu::always_inline]] inline const Value* identifiedInnerOf(const Value& node, const Value*& identifier) noexcept {
    if (!node.isList()) return nullptr;
    const List& n = node.items();
    if (n.size() != 3 || !spelled(n[0], "tagged") || !spelled(n[1], "70101")) return nullptr;
    const List* pair = payloadOf(n[2], "seq");
    if (!pair || pair->size() != 2) return nullptr;
    const List* elements = payloadOf((*pair)[0], "seq");
    if (!elements || elements->size() != 1 || !(*elements)[0].isList()) return nullptr;
    const List& e = (*elements)[0].items();
    if (e.size() != 3 || !spelled(e[0], "tagged") || !spelled(e[1], "70102") || !textNode(e[2])) return nullptr;
    const Value& text = e[2].items()[1];
    if (text.asText().empty()) return nullptr;
    identifier = &text;
    return &(*pair)[1];
}

}  // namespace

// Flattened, as the reads they join are: the few calls they make are each a load or two.
[[gnu::flatten]] PlainParagraph plainParagraph(const Value& item) { return plainParagraphOf(item); }

const Value* identifiedInner(const Value& node, std::string_view& identifier) {
    const Value* text = nullptr;
    const Value* inner = identifiedInnerOf(node, text);
    if (inner) identifier = text->asText();
    return inner;
}

[[gnu::flatten]] const Value* identifiedInner(const Value& node, const Value*& identifier) {
    return identifiedInnerOf(node, identifier);
}

[[gnu::flatten]] std::uint8_t paragraphForm(const Value& item, const Value*& identifier) {
    // A node of two items can only be a plain paragraph, one of three only a layer.
    if (!item.isList()) return 0;
    if (item.items().size() == 2) return static_cast<std::uint8_t>(plainParagraphOf(item));
    const Value* text = nullptr;
    const Value* inner = identifiedInnerOf(item, text);
    if (!inner) return 0;
    const auto form = static_cast<std::uint8_t>(plainParagraphOf(*inner));
    if (form == 0) return 0;
    identifier = text;
    return static_cast<std::uint8_t>(form + 2);
}

namespace {
thread_local bool quickWalksOn = true;
}  // namespace

void setQuickWalks(bool on) { quickWalksOn = on; }
bool appendContentKey(const Value& value, std::string& out, std::size_t& budget) {
    if (budget == 0) return false;
    --budget;
    const auto count = [&out](std::uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); };
    if (value.isText()) {
        out.push_back('s');
        count(value.asText().size());
        out.append(value.asText());
    } else if (value.isSmall()) {
        out.push_back('i');
        count(static_cast<std::uint64_t>(value.asSmall()));
    } else if (value.isBool()) {
        out.push_back(value.asBool() ? 'T' : 'F');
    } else if (value.isNull()) {
        out.push_back('n');
    } else if (value.isList()) {
        out.push_back('l');
        count(value.items().size());
        for (const Value& item : value.items()) {
            if (!appendContentKey(item, out, budget)) return false;
        }
    } else {
        return false;
    }
    return true;
}

bool quickWalks() { return quickWalksOn; }

namespace {

thread_local bool sharedShapesOn = true;

// The members whose sequences the walks read as runs or child blocks.
bool runsMember(std::string_view key) {
    return key == "content" || key == "children" || key == "name" || key == "source" || key == "description" ||
           key == "base" || key == "reading";
}

enum class ShapePlace : std::uint8_t { kWhole, kBlock, kRuns };

bool twoTexts(const List& n) { return n.size() == 2 && n[0].isText() && n[1].isText(); }

// A map whose every entry is [text key, value]: its entries, else null.
const List* keyedMap(const Value& node) {
    const List* entries = payloadOf(node, "map");
    if (!entries) return nullptr;
    for (const Value& entry : *entries) {
        if (!entry.isList() || entry.items().size() != 2 || !textNode(entry.items()[0])) return nullptr;
    }
    return entries;
}

// Equal texts, the short words compared in line.
[[gnu::always_inline]] inline bool sameText(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    // Two loads from each end, overlapping where the text is shorter than both.
    if (n >= 8) {
        std::uint64_t x[2], y[2];
        std::memcpy(&x[0], a.data(), 8);
        std::memcpy(&y[0], b.data(), 8);
        std::memcpy(&x[1], a.data() + n - 8, 8);
        std::memcpy(&y[1], b.data() + n - 8, 8);
        return x[0] == y[0] && x[1] == y[1];
    }
    if (n >= 4) {
        std::uint32_t x[2], y[2];
        std::memcpy(&x[0], a.data(), 4);
        std::memcpy(&y[0], b.data(), 4);
        std::memcpy(&x[1], a.data() + n - 4, 4);
        std::memcpy(&y[1], b.data() + n - 4, 4);
        return x[0] == y[0] && x[1] == y[1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

bool sameLeaf(const Value& a, const Value& b) {
    if (a.isText()) return b.isText() && sameText(a.asText(), b.asText());
    if (a.isSmall()) return b.isSmall() && a.asSmall() == b.asSmall();
    if (a.isBool()) return b.isBool() && a.asBool() == b.asBool();
    return a.isNull() && b.isNull();
}

// Whether `b` is of `a`'s shape where both stand, `a` being of a shape (itemShaped). Each way a
// value is read (a text node a quick walk passes over, a run list, a block or run map, any other
// list item by item) is decided on `a` and on what the two must share, so `b` is read alike.
bool sameShape(const Value& a, const Value& b, ShapePlace place) {
    if (!a.isList()) return sameLeaf(a, b);
    if (!b.isList()) return false;
    if (a.identity() == b.identity()) return true;  // one node in both, as a decoding shares leaves
    const List& n = a.items();
    const List& m = b.items();
    if (n.size() != m.size()) return false;
    if (twoTexts(n)) {
        if (!twoTexts(m) || !sameText(n[0].asText(), m[0].asText())) return false;
        return (place == ShapePlace::kRuns && spelled(n[0], "text")) || sameText(n[1].asText(), m[1].asText());
    }
    if (place != ShapePlace::kWhole && n.size() == 2 && n[0].isText() && n[1].isList() && m[0].isText() &&
        m[1].isList() && sameText(n[0].asText(), m[0].asText())) {
        const List& x = n[1].items();
        const List& y = m[1].items();
        if (place == ShapePlace::kRuns && spelled(n[0], "seq")) {
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!sameShape(x[i], y[i], ShapePlace::kRuns)) return false;
            }
            return true;
        }
        if (keyedMap(a)) {
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                const Value& entry = y[i];
                if (!entry.isList() || entry.items().size() != 2 || !textNode(entry.items()[0])) return false;
                const std::string_view name = x[i].items()[0].items()[1].asText();
                if (!sameText(entry.items()[0].items()[1].asText(), name)) return false;
                const Value& member = x[i].items()[1];
                const Value& other = entry.items()[1];
                // Both under one key: only the forms of the values can tell their places apart.
                if (name == "text" && textNode(member)) {
                    if (!textNode(other)) return false;
                    continue;
                }
                const bool runs = payloadOf(member, "seq") && runsMember(name);
                if (runs && !payloadOf(other, "seq")) return false;
                if (!sameShape(member, other, runs ? ShapePlace::kRuns : ShapePlace::kWhole)) return false;
            }
            return true;
        }
    }
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (!(n[i].isList() ? sameShape(n[i], m[i], ShapePlace::kWhole) : sameLeaf(n[i], m[i]))) return false;
    }
    return true;
}

// No annotation layer, nothing but texts, small integers, booleans and nulls under lists, and at
// most `budget` lists.
bool shaped(const Value& value, std::size_t& budget) {
    if (!value.isList()) return value.isText() || value.isSmall() || value.isBool() || value.isNull();
    if (budget == 0) return false;
    --budget;
    const List& n = value.items();
    if (n.size() == 3 && spelled(n[0], "tagged") && n[1].isText() && n[1].asText() == prelude::kAnnotationTag) {
        return false;
    }
    for (const Value& item : n) {
        if (!shaped(item, budget)) return false;
    }
    return true;
}

void mix(std::uint64_t& h, std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; }

void mixText(std::uint64_t& h, std::string_view text) {
    mix(h, text.size());
    for (const char c : text) mix(h, static_cast<unsigned char>(c));
}

}  // namespace

bool itemShaped(const Value& item, std::size_t budget) { return shaped(item, budget); }

bool sameItemShape(const Value& a, const Value& b) { return sameShape(a, b, ShapePlace::kBlock); }

std::uint64_t shapeSignature(const Value& item) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    if (!item.isList()) return h;
    const List* entries = keyedMap(item);
    if (!entries) {
        mix(h, item.items().size());
        return h;
    }
    // The keys, the sizes of their values, the kind and the kinds of a sequence's items: items of
    // one shape share them all.
    mix(h, entries->size());
    for (const Value& entry : *entries) {
        mixText(h, entry.items()[0].items()[1].asText());
        const Value& member = entry.items()[1];
        if (!member.isList()) continue;
        const List& v = member.items();
        mix(h, v.size());
        if (v.size() == 2 && v[1].isList()) {
            // A sequence's size and the size and first letter of each item's kind.
            mix(h, v[1].items().size());
            for (const Value& item : v[1].items()) {
                const bool node = item.isList() && !item.items().empty() && item.items()[0].isText() &&
                                  !item.items()[0].asText().empty();
                mix(h, node ? item.items().size() << 8 | static_cast<unsigned char>(item.items()[0].asText()[0]) : 0);
            }
        }
        if (v.size() == 3 && spelled(v[0], "tagged") && v[2].isList() && twoTexts(v[2].items())) {
            mixText(h, v[2].items()[1].asText());
        }
    }
    return h;
}

bool sharedShapes() { return sharedShapesOn; }
void setSharedShapes(bool on) { sharedShapesOn = on; }

Value symbolNode(std::string_view name) { return node::tagged("70100", node::text(name)); }

[[gnu::flatten]] void identifiedInners(const Value* const* nodes, std::size_t count, const Value** inner, const Value** identifier) {
    // at[j]: where node j's read goes on, null once it failed.
    const Value* at[kInnersAtOnce];
    const Value* value[kInnersAtOnce];
    count = std::min(count, kInnersAtOnce);
    // The layer: {tagged 70101 [seq [elements, value]]}.
    for (std::size_t j = 0; j < count; ++j) {
        inner[j] = nullptr;
        identifier[j] = nullptr;
        at[j] = nullptr;
        if (!nodes[j]->isList()) continue;
        const List& n = nodes[j]->items();
        if (n.size() == 3 && spelled(n[0], "tagged") && spelled(n[1], "70101")) at[j] = &n[2];
    }
    for (std::size_t j = 0; j < count; ++j) {
        if (!at[j]) continue;
        const List* pair = payloadOf(*at[j], "seq");
        at[j] = pair && pair->size() == 2 ? &(*pair)[0] : nullptr;
        value[j] = at[j] ? &(*pair)[1] : nullptr;
    }
    // Its elements: [seq [one list]].
    for (std::size_t j = 0; j < count; ++j) {
        if (!at[j]) continue;
        const List* elements = payloadOf(*at[j], "seq");
        at[j] = elements && elements->size() == 1 && (*elements)[0].isList() ? &(*elements)[0] : nullptr;
    }
    // That one: {tagged 70102 [text node]}.
    for (std::size_t j = 0; j < count; ++j) {
        if (!at[j]) continue;
        const List& e = at[j]->items();
        at[j] = e.size() == 3 && spelled(e[0], "tagged") && spelled(e[1], "70102") ? &e[2] : nullptr;
    }
    for (std::size_t j = 0; j < count; ++j) {
        if (!at[j] || !textNode(*at[j])) continue;
        const Value& text = at[j]->items()[1];
        if (text.asText().empty()) continue;
        identifier[j] = &text;
        inner[j] = value[j];
    }
}

}  // namespace programs::rich_document::detail
