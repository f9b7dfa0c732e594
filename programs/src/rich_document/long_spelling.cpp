// The long spelling that the structure check walks: holders carry :children, plain entries of
// lists and table rows are blocks. Kinds are read through annotation layers.

#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;

// The expansion and f_rst_located both ask this function which kinds hold blocks, so a kind added
// here changes the spelling and the way back together.
bool f_rst_holds_kind(std::string_view kind) {
    return kind == "table-cell" || kind == "table-header" || kind == "list-item" || kind == "definition";
}

// An empty result means that entries of this kind are not widened, and callers test it with
// empty().
std::string_view f_rst_plain_kind(std::string_view kind) {
    if (kind == "table-row") return "table-cell";
    if (kind == "list") return "list-item";
    return {};
}

Value f_rst_block_map(std::string_view kind, const Value& content) {
    // The constant texts are shared; every list is new.
    static const Value block = Value::text("block").pinned();
    static const Value contentKey = Value::text("content").pinned();
    static const Value symbolTag = Value::text(prelude::kSymbolTag).pinned();
    return node::map({node::pair(node::text(block), Value::list({node::word("tagged"), symbolTag, node::text(kind)})),
                      node::pair(node::text(contentKey), content)});
}

namespace {

// Nodes under these tags are returned as they are, without a walk into their inner value.
bool keptWhole(std::string_view tag) {
    return tag == "70100" || tag == "70102" || tag == "70103" || tag == "70106" || tag == "4";
}

// One annotation layer's [annotations, value] pair, or null for any other shape.
const List* annotationPair(const Value& inner) {
    if (!isKind(inner, "seq")) return nullptr;
    const List& items = payload(inner);
    return items.size() == 2 ? &items : nullptr;
}

}  // namespace

namespace {

// The long spelling, its blocks built by `build(kind, content)`.
template <class Build>
Value expandWith(const Value& node, std::int64_t depth, const Build& build) {
    // The limit itself is refused, and the exception leaves the whole expansion without a result.
    if (depth >= static_cast<std::int64_t>(kRichDocumentDepthLimit)) throw ArgumentError("rich-document depth limit");
    const std::string_view kind = prelude::nodeKind(node);
    if (kind == "seq") {
        // Built only from the first item that changes: an unchanged sequence is shared.
        const List& in = payload(node);
        List out;
        // A node with other than two items counts as changed from the start, so it is rebuilt in
        // the plain form.
        bool changed = node.items().size() != 2;
        for (std::size_t i = 0; i < in.size(); ++i) {
            Value v = expandWith(in[i], depth + 1, build);
            if (!changed) {
                if (sameList(v, in[i])) continue;
                changed = true;
                out.reserve(in.size());
                // At the first change the items before it are copied over. If just b changes in a,
                // b, c, then out receives a here, followed by the new b and by c.
                out.assign(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(i));
            }
            out.push_back(std::move(v));
        }
        return changed ? node::seq(std::move(out)) : node;
    }
    if (kind == "tagged") {
        const Value& tagValue = prelude::nodeItem(node, 1);
        const std::string_view tag = tagValue.isText() ? tagValue.asText() : std::string_view{};
        const Value& inner = prelude::nodeItem(node, 2);
        if (tag == prelude::kAnnotationTag) {
            if (const List* pair = annotationPair(inner)) {
                // Only the annotated value is expanded; the annotations go into the new layer as
                // written. An annotation tag around another shape falls through to the general
                // case below.
                Value value = expandWith((*pair)[1], depth + 1, build);
                if (sameList(value, (*pair)[1]) && node.items().size() == 3 && inner.items().size() == 2) return node;
                return node::tagged(tag, node::seq({(*pair)[0], std::move(value)}));
            }
        } else if (keptWhole(tag)) {
            return node;
        }
        Value content = expandWith(inner, depth + 1, build);
        if (sameList(content, inner) && node.items().size() == 3) return node;
        return Value::list({node.items()[0], tagValue, std::move(content)});
    }
    if (kind != "map") return node;

    const std::string k = memberSymbol(node, "block");
    const std::string_view plain = f_rst_plain_kind(k);
    // A holder that already has :children keeps its :content as it is, because the rewrite would
    // otherwise give the map two :children.
    const bool holder = f_rst_holds_kind(k) && prelude::f_pg_has(node, "content") && !prelude::f_pg_has(node, "children");
    // Built only from the first entry that changes: an unchanged map is shared.
    const List& written = prelude::mapEntries(node);
    List entries;
    bool changed = node.items().size() != 2;
    // This must run before anything is pushed to entries, since it first copies the unchanged
    // entries before i. Later calls do nothing.
    auto change = [&](std::size_t i) {
        if (changed) return;
        changed = true;
        entries.reserve(written.size());
        entries.assign(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        const Value& key = prelude::nodeItem(entry, 0);
        const Value& value = prelude::nodeItem(entry, 1);
        const std::string_view name = isKind(key, "text") ? textOf(key) : std::string_view{};
        if (name == "children" && !plain.empty()) {
            const Value bare = prelude::f_pg_unwrap(value);
            if (isKind(bare, "seq")) {
                List items;
                for (const Value& item : payload(bare)) {
                    Value widened = item;
                    if (isKind(item, "text")) {
                        widened = build(plain, node::seq({item}));
                    } else if (isKind(item, "seq")) {
                        widened = build(plain, item);
                    }
                    // The widened entry is expanded again because a list item or table cell is
                    // itself a holder. The text a in a list becomes a list-item with content a,
                    // and then a list-item whose children are one paragraph with content a.
                    items.push_back(expandWith(widened, depth + 1, build));
                }
                // The map is rebuilt for such a sequence even when none of its entries was
                // widened.
                change(i);
                entries.push_back(node::pair(key, node::seq(std::move(items))));
                continue;
            }
        }
        if (name == "content" && holder) {
            change(i);
            // The written content moves into a single paragraph at index 0. f_rst_located relies
            // on this shape when it folds children, 0, content back into content.
            entries.push_back(node::pair(node::text("children"),
                                         node::seq({expandWith(build("paragraph", value), depth + 1, build)})));
            continue;
        }
        Value expanded = expandWith(value, depth + 1, build);
        if (!changed && sameList(expanded, value) && entry.items().size() == 2) continue;
        change(i);
        entries.push_back(node::pair(key, std::move(expanded)));
    }
    return changed ? node::map(std::move(entries)) : node;
}

}  // namespace

// The result has the same shape as that of f_rst_block_map, but the block entry is shared between
// calls. It must not be modified, as a change would show in the other maps that hold it.
Value detail::transientBlockMap(std::string_view kind, const Value& content) {
    struct Shared {
        std::string_view kind;
        Value blockEntry;
    };
    static const auto shared = [] {
        std::vector<Shared> built;
        // These are the kinds that expandWith builds: the paragraph for holders and the two
        // results of f_rst_plain_kind. A kind not listed here still works through the fallback at
        // the end.
        for (std::string_view k : {"paragraph", "list-item", "table-cell"}) {
            const Value block = f_rst_block_map(k, node::seq({}));
            Value entry = prelude::mapEntries(block)[0];
            // Every list of the entry becomes a constant.
            entry.pinned();
            for (const Value& part : entry.items()) {
                part.pinned();
                for (const Value& inner : part.items()) inner.pinned();
            }
            // The loops reach down to the text node that names the kind, and this line pins the
            // text value inside it.
            prelude::nodeItem(prelude::nodeItem(entry, 1), 2).items()[1].pinned();
            built.push_back({k, entry});
        }
        return built;
    }();
    static const Value contentKey = node::text("content").pinned();
    for (const Shared& s : shared) {
        if (s.kind == kind) return node::map({s.blockEntry, node::pair(contentKey, content)});
    }
    return f_rst_block_map(kind, content);
}

// This variant makes new block lists at each call, whereas expandTransient builds through the
// shared entries.
Value f_rst_expand(const Value& node, std::int64_t depth) { return expandWith(node, depth, f_rst_block_map); }

Value detail::expandTransient(const Value& node, std::int64_t depth) { return expandWith(node, depth, transientBlockMap); }

}  // namespace programs::rich_document
