// The long spelling of the documents of one request, reusing the lists already expanded.
//
// Expanding a document that is already in the long spelling gives the same structure back, so
// a list made by an earlier expansion is returned as it is, and so is a written list whose
// expansion changes nothing in it. The one way expanding it again can
// fail is the depth limit, which it reaches when its depth here plus the depth its own
// expansion descends (its height) reaches the limit; that is checked instead of walking it.

#include <algorithm>

#include "edit/edit_internal.hpp"
#include "programs/rich_document/spelling.hpp"
#include "rich_document/nodes.hpp"

namespace programs::edit {

namespace {

using rich_document::detail::isKind;
using rich_document::detail::payload;

constexpr const char* kNotASequence = "rich-document: :children is a sequence";
constexpr const char* kOneOfTwo =
    "rich-document: a cell, header, item or definition carries exactly one of :content and :children";

void checkDepth(std::int64_t depth) {
    if (depth >= static_cast<std::int64_t>(rich_document::kRichDocumentDepthLimit))
        throw ArgumentError("rich-document depth limit");
}

std::string_view keyName(const Value& key) {
    return isKind(key, "text") ? rich_document::detail::textOf(key) : std::string_view{};
}

// A list expanded to the very list written, or a value that is no list (given back as it is).
bool unchanged(const Value& made, const Value& written) {
    return made.isList() ? made.identity() == written.identity() : !written.isList();
}

// A plain paragraph under a layer that holds its identifier alone.
bool identifiedPlain(const Value& item) {
    std::string_view identifier;
    const Value* inner = rich_document::detail::identifiedInner(item, identifier);
    return inner && rich_document::detail::plainParagraph(*inner) != rich_document::detail::PlainParagraph::kNone;
}

using Rebuilt = rich_document::detail::RebuiltList<unchanged>;

Value widenedEntry(const Value& item, std::string_view plain) {
    if (isKind(item, "text")) return rich_document::f_rst_block_map(plain, node::seq({item}));
    if (isKind(item, "seq")) return rich_document::f_rst_block_map(plain, item);
    return item;
}

}  // namespace

namespace {

std::size_t slotOf(const void* key, std::size_t mask) {
    const std::uint64_t h = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (h >> 29)) & mask;
}

}  // namespace

const LongSpellings::Known* LongSpellings::KnownTable::find(const void* key) const {
    if (_slots.empty() || key == nullptr) return nullptr;
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        const Slot& slot = _slots[i];
        if (slot.key == key) return &slot.known;
        if (slot.key == nullptr) return nullptr;
    }
}

void LongSpellings::KnownTable::add(const void* key, Known known) {
    if (key == nullptr) return;
    if (2 * (_count + 1) > _slots.size()) {
        std::vector<Slot> old = std::move(_slots);
        _slots = std::vector<Slot>(std::max<std::size_t>(64, 2 * old.size()));
        _count = 0;
        for (Slot& slot : old) {
            if (slot.key != nullptr) add(slot.key, std::move(slot.known));
        }
    }
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        Slot& slot = _slots[i];
        if (slot.key == key) return;  // known already: the first entry stands
        if (slot.key == nullptr) {
            slot.key = key;
            slot.known = std::move(known);
            ++_count;
            return;
        }
    }
}

void LongSpellings::KnownTable::clear() {
    _slots.clear();
    _count = 0;
}

Value LongSpellings::expand(const Value& node) {
    if (_keptItems > _limit) {
        _known.clear();
        _keptItems = 0;
    }
    auto [made, height] = expandAt(node, 0);
    _lastHeight = height;
    return made;
}

bool LongSpellings::reexpandable(std::int64_t height) {
    return height < static_cast<std::int64_t>(rich_document::kRichDocumentDepthLimit);
}

Value LongSpellings::known(Value made, std::int64_t height) {
    const List& items = made.items();
    _keptItems += 1 + (items.size() > 1 && items[1].isList() ? items[1].items().size() : 0);
    _known.add(made.identity(), Known{made, height});
    return made;
}

std::pair<Value, std::int64_t> LongSpellings::expandAt(const Value& node, std::int64_t depth) {
    if (node.isList()) {
        if (const Known* found = _known.find(node.identity())) {
            checkDepth(depth + found->height);
            return {node, found->height};
        }
    }
    checkDepth(depth);
    const std::string_view kind = prelude::nodeKind(node);
    if (kind == "seq") {
        const List& in = payload(node);
        Rebuilt out(in, node.items().size() != 2);
        // A plain paragraph expands to itself, two levels below it, and so does one under a layer
        // holding its identifier alone, four levels below it: neither is walked.
        const bool plainFits = depth + 3 < static_cast<std::int64_t>(rich_document::kRichDocumentDepthLimit);
        const bool identifiedFits = depth + 5 < static_cast<std::int64_t>(rich_document::kRichDocumentDepthLimit);
        std::int64_t height = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const Value& item = in[i];
            if (plainFits && rich_document::detail::plainParagraph(item) != rich_document::detail::PlainParagraph::kNone) {
                height = std::max<std::int64_t>(height, 3);
                out.keep(i);
            } else if (identifiedFits && identifiedPlain(item)) {
                height = std::max<std::int64_t>(height, 5);
                out.keep(i);
            } else {
                auto [v, h] = expandAt(item, depth + 1);
                height = std::max(height, h + 1);
                out.add(i, std::move(v));
            }
        }
        return {known(out.changed() ? node::seq(out.take()) : node, height), height};
    }
    if (kind == "tagged") {
        const Value& written = prelude::nodeItem(node, 2);
        auto [inner, h] = expandAt(written, depth + 1);
        if (node.items().size() == 3 && unchanged(inner, written)) return {known(node, h + 1), h + 1};
        Value made = Value::list({node.items()[0], prelude::nodeItem(node, 1), std::move(inner)});
        return {known(std::move(made), h + 1), h + 1};
    }
    if (kind != "map") return {node, 0};

    const std::string_view k = rich_document::f_rs_kind(node);
    const std::string_view plain = rich_document::f_rst_plain_kind(k);
    const bool holder = rich_document::f_rst_holds_kind(k);
    const List& written = prelude::mapEntries(node);
    if (holder) {
        int count = 0;
        for (const Value& entry : written) {
            const std::string_view name = keyName(prelude::nodeItem(entry, 0));
            if (name == "content" || name == "children") ++count;
        }
        if (count != 1) throw ArgumentError(kOneOfTwo);
    }
    Rebuilt entries(written, node.items().size() != 2);
    std::int64_t height = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        const Value& key = prelude::nodeItem(entry, 0);
        const Value& value = prelude::nodeItem(entry, 1);
        const std::string_view name = keyName(key);
        std::pair<Value, std::int64_t> v;
        bool same = false;
        if (name == "children" && !plain.empty()) {
            if (!isKind(value, "seq")) throw ArgumentError(kNotASequence);
            const List& children = payload(value);
            Rebuilt items(children, value.items().size() != 2);
            for (std::size_t j = 0; j < children.size(); ++j) items.add(j, widenedEntry(children[j], plain));
            if (items.changed()) {
                v = expandAt(node::seq(items.take()), depth + 1);
            } else {
                v = expandAt(value, depth + 1);
                same = unchanged(v.first, value);
            }
            if (same && entry.items().size() == 2) {
                entries.keep(i);
            } else {
                entries.add(i, node::pair(key, v.first));
            }
        } else if (name == "content" && holder) {
            auto [paragraph, h] = expandAt(rich_document::f_rst_block_map("paragraph", value), depth + 1);
            // Expanded again, the new :children sequence holds the paragraph one level deeper.
            v = {known(node::seq({std::move(paragraph)}), h + 1), h + 1};
            entries.add(i, node::pair(node::text("children"), v.first));
        } else {
            v = expandAt(value, depth + 1);
            if (unchanged(v.first, value) && entry.items().size() == 2) {
                entries.keep(i);
            } else {
                entries.add(i, node::pair(key, v.first));
            }
        }
        height = std::max(height, v.second + 1);
    }
    return {known(entries.changed() ? node::map(entries.take()) : node, height), height};
}

}  // namespace programs::edit
