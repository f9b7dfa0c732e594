/*
 * Reads and edits store values as trees in which a node may sit inside annotation layers. Lookups
 * strip the layers through bare, while edits build a new value and put the old layers back through
 * rewrap. Pointers and references returned here lead into the argument and must not outlive it.
 * For canonical CBOR, readBackForm works out the result of an encode and decode, ordering keys
 * with canonicalKeyLess and comparing identity() to tell rebuilt subtrees from shared ones.
 */
#include "model/value_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include <hollet_store/cbor/canonical_cbor.hpp>

namespace oskel {

using namespace hollet;

const VValue& bare(const VValue& value) {
    const VValue* at = &value;
    while (const VAnnotated* annotated = at->as<VAnnotated>()) at = &annotated->value();
    return *at;
}

std::optional<std::string> identifierOf(const VValue& value) {
    // The outermost layer with an identifier wins, and within a layer the earliest in its list.
    // Symbol annotations are passed over: an outer layer holding only a symbol, around one with
    // identifiers x and y, gives x.
    const VValue* at = &value;
    while (const VAnnotated* annotated = at->as<VAnnotated>()) {
        for (const VAnnotation& annotation : annotated->annotations()) {
            if (annotation.kind() == VAnnotation::Kind::Identifier) return annotation.name();
        }
        at = &annotated->value();
    }
    return std::nullopt;
}

VValue rewrap(const VValue& old, VValue replacement) {
    std::vector<const VAnnotated*> layers;
    const VValue* at = &old;
    while (const VAnnotated* annotated = at->as<VAnnotated>()) {
        layers.push_back(annotated);
        at = &annotated->value();
    }
    // Layers were gathered outermost first, so wrapping runs backwards. For A(B(v)) the list is A,
    // B; the replacement r becomes B(r), then A(B(r)). Annotations that r already has stay
    // innermost.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
        replacement = VAnnotated((*layer)->annotations(), std::move(replacement));
    }
    return replacement;
}

const VMap* bareMap(const VValue& value) { return bare(value).as<VMap>(); }

const VValue* entryOf(const VValue& value, std::string_view key) {
    const VMap* map = bareMap(value);
    return map == nullptr ? nullptr : (*map)[key];
}

// A value that is not a map is replaced by a map of this one entry, still inside the old layers. A
// missing key is appended last, whatever its canonical place.
VValue withEntry(const VValue& value, std::string_view key, VValue replacement) {
    const VMap* map = bareMap(value);
    std::vector<VEntry> entries;
    bool found = false;
    if (map != nullptr) {
        entries.reserve(map->size() + 1);
        for (const VEntry& entry : map->entries()) {
            if (entry.key == key) {
                // Copied, not moved: the loop goes on, and a repeated key would need the
                // replacement again.
                entries.push_back({entry.key, replacement});
                found = true;
            } else {
                entries.push_back(entry);
            }
        }
    }
    if (!found) entries.push_back({std::string(key), std::move(replacement)});
    return rewrap(value, VMap(std::move(entries)));
}

bool isSymbol(const VValue& value, std::string_view name) {
    const VSymbol* symbol = bare(value).as<VSymbol>();
    return symbol != nullptr && symbol->name() == name;
}

std::string runsText(const VValue& runs) {
    // An explicit stack keeps deep run nesting off the call stack.
    struct Pending {
        const VValue* value;
        // True for an item of a sequence, false for the root or a map's content. It decides which
        // shapes count: sequences only where false, maps only where true, text in both. For
        // example, "a", a break map, then a map with text "b" and content "c" give "a", a line
        // feed, "bc".
        bool element;
    };
    std::string out;
    std::vector<Pending> stack{{&runs, false}};
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        const VValue& value = bare(*next.value);
        if (const VText* text = value.as<VText>()) {
            out += text->value();
        } else if (const VSeq* seq = value.as<VSeq>()) {
            if (next.element) continue;
            // Pushed in reverse, so that the first item is popped first and the text comes out in
            // reading order.
            for (auto item = seq->items().rbegin(); item != seq->items().rend(); ++item) stack.push_back({&*item, true});
        } else if (const VMap* map = value.as<VMap>()) {
            if (!next.element) continue;
            const VValue* kind = (*map)["kind"];
            if (kind != nullptr && isSymbol(*kind, "break")) {
                out += '\n';
                continue;
            }
            if (const VValue* text = (*map)["text"]) {
                if (const VText* t = text->as<VText>()) out += t->value();
            }
            // Goes on top of the stack, so the content follows this map's own text and precedes
            // the next sibling.
            if (const VValue* content = (*map)["content"]) stack.push_back({content, false});
        }
    }
    return out;
}

Bytes canonicalBytes(const VValue& value) { return encodeCanonicalCbor(value); }

VValue decodeCanonicalBytes(const Bytes& bytes) { return decodeCanonicalCbor(bytes); }

bool canonicalKeyLess(std::string_view a, std::string_view b) noexcept {
    // Length decides before content: "b" precedes "aa", and "aa" precedes "ab".
    return a.size() != b.size() ? a.size() < b.size() : a.compare(b) < 0;
}

namespace {

// The decoder reads every NaN as the one half-width NaN the encoder writes.
const double kReadNaN = detail::halfToDouble(0x7e00);

// The read-back form of each item; `changed` tells whether any differs from its item. Nesting is
// bounded: the store prepares only values within the decoder's nesting limit.
std::vector<VValue> readBackItems(const std::vector<VValue>& items, bool& changed) {
    std::vector<VValue> out;
    out.reserve(items.size());
    changed = false;
    for (const VValue& item : items) {
        out.push_back(readBackForm(item));
        changed = changed || out.back().identity() != item.identity();
    }
    return out;
}

}  // namespace

VValue readBackForm(const VValue& value) {
    switch (value.kind()) {
        case ValueKind::Float: {
            const double x = value.as<VFloat>()->value();
            // Compared by bits because a NaN never equals itself. One already in the decoder's
            // form is returned as it is, so its parents can stay shared.
            if (!std::isnan(x) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(kReadNaN)) return value;
            return VFloat(kReadNaN);
        }
        case ValueKind::Seq: {
            bool changed = false;
            std::vector<VValue> items = readBackItems(value.as<VSeq>()->items(), changed);
            return changed ? VValue(VSeq(std::move(items))) : value;
        }
        case ValueKind::Map: {
            const std::vector<VEntry>& entries = value.as<VMap>()->entries();
            std::vector<VEntry> out;
            out.reserve(entries.size());
            bool changed = false;
            for (const VEntry& entry : entries) {
                out.push_back({entry.key, readBackForm(entry.value)});
                changed = changed || out.back().value.identity() != entry.value.identity();
            }
            const auto less = [](const VEntry& a, const VEntry& b) { return canonicalKeyLess(a.key, b.key); };
            // Checked before sorting so that a map already in order keeps its identity. Entries
            // "aa", "b" become "b", "aa" and count as a change.
            if (!std::is_sorted(out.begin(), out.end(), less)) {
                std::sort(out.begin(), out.end(), less);
                changed = true;
            }
            return changed ? VValue(VMap(std::move(out))) : value;
        }
        case ValueKind::Extension: {
            const VExtension& extension = *value.as<VExtension>();
            VValue inner = readBackForm(extension.value());
            if (inner.identity() == extension.value().identity()) return value;
            return VExtension(extension.tag(), std::move(inner));
        }
        case ValueKind::Annotated: {
            const VAnnotated& annotated = *value.as<VAnnotated>();
            VValue inner = readBackForm(annotated.value());
            if (inner.identity() == annotated.value().identity()) return value;
            return VAnnotated(annotated.annotations(), std::move(inner));
        }
        default: return value;
    }
}

}  // namespace oskel
