// The layout group's quick look: one walk over the nodes the block and run records are read from
// that tells whether any block or run could give a finding. The keys and kinds some block or run
// check reads stop it, but for even tables without spans, which it judges itself, as does any node
// not in its plain well-formed shape; then the records are built and read as before.

#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "rich_document/checks/layout.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

namespace {

using detail::annotatedInner;
using detail::bareNode;
using detail::bareSymbol;
using detail::bareText;
using detail::kQuickEntries;
using detail::quickKeys;
using detail::quickMember;

// The elements of one annotation layer as the identifier reader compares them: a node whose
// payload is a list of non-empty lists, with texts wherever it compares one.
bool readableAnnotations(const Value& layer) {
    const Value& elements = layer.items()[1].items()[0];
    if (!elements.isList() || elements.items().size() < 2 || !elements.items()[1].isList()) return false;
    for (const Value& element : elements.items()[1].items()) {
        if (!element.isList() || element.items().empty() || !element.items()[0].isText()) return false;
        const List& e = element.items();
        if (e[0].asText() != "tagged" || e.size() != 3) continue;
        if (!e[1].isText()) return false;
        if (e[2].isList() && e[2].items().size() == 2 && !e[2].items()[0].isText()) return false;
    }
    return true;
}

// A key some block or run check reads: numbering (of lists, sections, contents and line-number
// properties), list continuations, section masters, note placement in a format, a cell's headers.
bool readKey(std::string_view key) {
    return key == "numbering" || key == "continues" || key == "master" || key == "note-placement" ||
           key == "headers";
}

// The node inside its annotation layers, or null past as many layers as the readers strip.
const Value* unwrapped(const Value& node) {
    const Value* bare = &node;
    for (std::size_t layers = 0; layers < prelude::kUnwrapLayerLimit; ++layers) {
        const Value* inner = annotatedInner(*bare);
        if (!inner) return bare;
        bare = inner;
    }
    return annotatedInner(*bare) ? nullptr : bare;
}

// The items of a map's member that is a plain sequence once unwrapped; `none` when the map has no
// such member; false for anything less plain.
bool itemsOf(const Value& map, std::string_view name, const List*& items) {
    static const List none;
    items = &none;
    std::string_view keys[kQuickEntries];
    std::size_t count = 0;
    if (!quickKeys(map, keys, count)) return false;
    const Value* member = quickMember(map, keys, count, name);
    if (!member) return true;
    const Value* bare = unwrapped(*member);
    if (!bare || !bareNode(*bare, "seq")) return false;
    items = &bare->items()[1].items();
    return true;
}

// Whether a :table map's rows, read as the table check reads them, all hold the same number of
// cells, none with a span and none repeated, within the grid's budget: then the check finds nothing.
bool evenTable(const Value& table) {
    const List* rows = nullptr;
    if (!itemsOf(table, "children", rows)) return false;
    std::size_t width = 0;
    std::size_t cells = 0;
    bool first = true;
    for (const Value& item : *rows) {
        const Value* row = unwrapped(item);
        if (!row) return false;
        if (!bareNode(*row, "map")) continue;
        std::string_view keys[kQuickEntries];
        std::size_t count = 0;
        if (!quickKeys(*row, keys, count)) return false;
        const Value* block = quickMember(*row, keys, count, "block");
        const Value* kind = block ? unwrapped(*block) : nullptr;
        if (block && !kind) return false;
        if (!kind || bareSymbol(*kind) != "table-row") continue;
        if (quickMember(*row, keys, count, "repeat")) return false;
        const List* items = nullptr;
        if (!itemsOf(*row, "children", items)) return false;
        for (const Value& cell : *items) {
            const Value* bare = unwrapped(cell);
            if (!bare) return false;
            if (bareNode(*bare, "map") && prelude::vvFind(*bare, "span")) return false;
        }
        if (!first && items->size() != width) return false;
        first = false;
        width = items->size();
        cells += width;
    }
    // Each cell costs two positions of the budget.
    return cells <= kLayoutGridLimit / 2;
}

// A :block value whose kind the block checks judge, or that is not a plain symbol; a table only
// when its rows are uneven or hold spans.
bool judgedKind(const Value& map, const Value& value) {
    const Value* bare = unwrapped(value);
    const std::string_view kind = bare ? bareSymbol(*bare) : std::string_view{};
    if (kind == "table") return !evenTable(map);
    return kind.empty() || kind == "contents";
}

}  // namespace

namespace {

// Whether no block or run check could find anything in the node and below it; `stack` is work
// space, left empty.
bool nodeQuiet(const Value& root, std::vector<const Value*>& stack) {
    stack.assign(1, &root);
    while (!stack.empty()) {
        const Value& node = *stack.back();
        stack.pop_back();
        if (!node.isList() || node.items().empty() || !node.items()[0].isText()) return false;
        const List& n = node.items();
        const std::string_view kind = n[0].asText();
        if (kind == "text") {
            std::string_view text;
            if (!bareText(node, text)) return false;
        } else if (kind == "map") {
            if (!bareNode(node, "map")) return false;
            for (const Value& entry : n[1].items()) {
                std::string_view key;
                if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], key)) return false;
                if (readKey(key)) return false;
                if (key == "block" && judgedKind(node, entry.items()[1])) return false;
                stack.push_back(&entry.items()[1]);
            }
        } else if (kind == "seq") {
            if (!bareNode(node, "seq")) return false;
            for (const Value& item : n[1].items()) stack.push_back(&item);
        } else if (kind == "tagged") {
            if (n.size() != 3 || !n[1].isText()) return false;
            const std::string_view tag = n[1].asText();
            if (tag == prelude::kAnnotationTag) {
                if (!annotatedInner(node) || !readableAnnotations(n[2])) return false;
            } else if (tag == prelude::kReferenceTag) {
                // A page reference, judged in a reflowable document.
                std::string_view name;
                if (bareText(n[2], name) && (name == "page-number" || name == "page-count")) return false;
            }
            stack.push_back(&n[2]);
        }
    }
    return true;
}

}  // namespace

bool recordsQuiet(const Value& document) {
    if (!bareNode(document, "map")) return false;
    std::vector<const Value*> roots;
    std::vector<const List*> contents;
    for (const Value& entry : document.items()[1].items()) {
        std::string_view key;
        if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], key)) return false;
        if (key == "narration" || key == "derived") return false;
        if (key == "content" && bareNode(entry.items()[1], "seq")) {
            contents.push_back(&entry.items()[1].items()[1].items());
        } else if (key == "content" || key == "notes" || key == "pages") {
            roots.push_back(&entry.items()[1]);
        }
    }
    std::vector<const Value*> stack;
    for (const Value* root : roots) {
        if (!nodeQuiet(*root, stack)) return false;
    }
    for (const List* items : contents) {
        // A plain paragraph holds no key or kind a check reads, and an item of a shape found
        // quiet holds none either.
        const detail::PlainParagraphs plain(*items);
        const detail::ItemShapes shapes(*items);
        std::vector<bool> quiet(shapes.count());
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (plain.at(i) != detail::PlainParagraph::kNone) continue;
            const std::uint32_t shape = shapes.at(i);
            if (shape != 0 && quiet[shape]) continue;
            if (!nodeQuiet((*items)[i], stack)) return false;
            if (shape != 0) quiet[shape] = true;
        }
    }
    return true;
}

}  // namespace programs::rich_document::layout
