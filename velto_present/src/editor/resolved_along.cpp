#include "resolved_along.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "programs/runtime/node.hpp"
#include "velto_present/node/node.hpp"

namespace present::detail {
namespace {

namespace pn = programs::node;
using programs::List;

// The items of a node of this kind without annotation layers, else null.
const List* itemsOf(const Value& node, std::string_view kind) {
    if (!node.isList()) return nullptr;
    const List& items = node.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != kind || !items[1].isList()) return nullptr;
    return &items[1].items();
}

// The text of a text node without annotation layers, else null.
const Value* textOf(const Value& node) {
    if (!node.isList()) return nullptr;
    const List& items = node.items();
    if (items.size() != 2 || !items[0].isText() || items[0].asText() != "text" || !items[1].isText()) return nullptr;
    return &items[1];
}

bool keyIs(const Value& pair, std::string_view key) {
    const Value* text = textOf(pair.items()[0]);
    return text && text->asText() == key;
}

bool isPair(const Value& pair) { return pair.isList() && pair.items().size() == 2; }

bool same(const Value& a, const Value& b) {
    return (a.identity() && a.identity() == b.identity()) || programs::deepEqual(a, b);
}

// A paragraph whose members are `block` and `content` of bare texts.
bool bareParagraph(const Value& block) {
    const List* pairs = itemsOf(block, "map");
    if (!pairs || pairs->size() != 2) return false;
    bool kind = false;
    bool content = false;
    for (const Value& pair : *pairs) {
        if (!isPair(pair)) return false;
        const Value& value = pair.items()[1];
        if (keyIs(pair, "block") && !kind) {
            kind = Node::symbol(value) == std::optional<std::string>("paragraph");
            if (!kind) return false;
        } else if (keyIs(pair, "content") && !content) {
            const List* runs = itemsOf(value, "seq");
            if (!runs) return false;
            for (const Value& run : *runs) {
                if (!textOf(run)) return false;
            }
            content = true;
        } else {
            return false;
        }
    }
    return kind && content;
}

// A block's annotation layers, each its list of annotations, when they hold identifiers only.
std::optional<List> identifierLayers(const Value& block, Value& bare) {
    List layers;
    bare = block;
    while (Node::kind(bare) == "tagged" && bare.items().size() == 3 && bare.items()[1].isText() &&
           bare.items()[1].asText() == "70101") {
        const List* parts = itemsOf(bare.items()[2], "seq");
        if (!parts || parts->size() != 2) return std::nullopt;
        const List* annotations = itemsOf((*parts)[0], "seq");
        if (!annotations) return std::nullopt;
        for (const Value& a : *annotations) {
            if (Node::kind(a) != "tagged" || a.items().size() != 3 || !a.items()[1].isText() ||
                a.items()[1].asText() != "70102") {
                return std::nullopt;
            }
        }
        layers.push_back((*parts)[0]);
        bare = (*parts)[1];
    }
    return layers;
}

// Both blocks are paragraphs of bare texts under the same identifiers.
bool textsOnly(const Value& before, const Value& now) {
    Value a;
    Value b;
    const auto layersBefore = identifierLayers(before, a);
    const auto layers = identifierLayers(now, b);
    if (!layersBefore || !layers || layersBefore->size() != layers->size()) return false;
    for (std::size_t k = 0; k < layers->size(); ++k) {
        if (!same((*layersBefore)[k], (*layers)[k])) return false;
    }
    return bareParagraph(a) && bareParagraph(b);
}

// `at` is `from` or lies under it.
bool under(std::string_view at, std::string_view from) {
    if (at.substr(0, from.size()) != from) return false;
    return at.size() == from.size() || at[from.size()] == '.' || at[from.size()] == '[';
}

std::string moved(std::string_view at, std::string_view from, std::string_view to) {
    return std::string(to) + std::string(at.substr(from.size()));
}

// The value with every `at` member under `from` moved under `to`.
Value readdressed(const Value& node, std::string_view from, std::string_view to) {
    if (const List* pairs = itemsOf(node, "map")) {
        List out;
        out.reserve(pairs->size());
        for (const Value& pair : *pairs) {
            if (!isPair(pair)) return node;
            const Value& value = pair.items()[1];
            const Value* at = keyIs(pair, "at") ? textOf(value) : nullptr;
            if (at && under(at->asText(), from)) {
                out.push_back(pn::pair(pair.items()[0], pn::text(moved(at->asText(), from, to))));
            } else {
                out.push_back(pn::pair(pair.items()[0], readdressed(value, from, to)));
            }
        }
        return pn::map(std::move(out));
    }
    if (const List* items = itemsOf(node, "seq")) {
        List out;
        out.reserve(items->size());
        for (const Value& item : *items) out.push_back(readdressed(item, from, to));
        return pn::seq(std::move(out));
    }
    return node;
}

// The document with this one block as its whole content.
Value alone(const List& pairs, std::size_t contentAt, const Value& block) {
    List out = pairs;
    out[contentAt] = pn::pair(pairs[contentAt].items()[0], pn::seq({block}));
    return pn::map(std::move(out));
}

// What one block resolved alone gives: its content-tree entry and its format rows (moved to
// `to`), when that is all the resolution gave.
struct Alone {
    Value entry;
    List rows;
};

std::optional<Alone> resolvedAlone(const List& pairs, std::size_t contentAt, const Value& block, std::string_view to) {
    Observables alone;
    try {
        alone = resolve(detail::alone(pairs, contentAt, block));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!alone.notes.empty() || !alone.undecided.empty()) return std::nullopt;
    const List* tree = itemsOf(alone.contentTree, "seq");
    const List* rows = itemsOf(alone.formatTable, "map");
    if (!tree || tree->size() != 1 || !rows) return std::nullopt;
    static constexpr std::string_view from = "content[0]";
    Alone out{readdressed(tree->front(), from, to), {}};
    out.rows.reserve(rows->size());
    for (const Value& row : *rows) {
        if (!isPair(row)) return std::nullopt;
        const Value* key = textOf(row.items()[0]);
        if (!key || !under(key->asText(), from)) return std::nullopt;
        out.rows.push_back(pn::pair(pn::text(moved(key->asText(), from, to)), row.items()[1]));
    }
    return out;
}

bool sameRows(const List& a, std::size_t first, const List& b) {
    for (std::size_t k = 0; k < b.size(); ++k) {
        if (!same(a[first + k], b[k])) return false;
    }
    return true;
}

}  // namespace

std::optional<Observables> resolvedAlong(const Value& before, const Observables& was, const Value& now) {
    std::optional<ResolvedAlone> none;
    return resolvedAlong(before, was, now, none);
}

std::optional<Observables> resolvedAlong(const Value& before, const Observables& was, const Value& now,
                                         std::optional<ResolvedAlone>& memo) {
    std::optional<ResolvedAlone> told;
    told.swap(memo);
    if (!was.undecided.empty()) return std::nullopt;
    const List* old = itemsOf(before, "map");
    const List* pairs = itemsOf(now, "map");
    if (!old || !pairs || old->size() != pairs->size()) return std::nullopt;
    std::optional<std::size_t> contentAt;
    for (std::size_t k = 0; k < pairs->size(); ++k) {
        const Value& a = (*old)[k];
        const Value& b = (*pairs)[k];
        if (!isPair(a) || !isPair(b) || !same(a.items()[0], b.items()[0])) return std::nullopt;
        if (keyIs(b, "content") && !contentAt) {
            contentAt = k;
        } else if (!same(a.items()[1], b.items()[1])) {
            return std::nullopt;
        }
    }
    if (!contentAt) return std::nullopt;
    const List* blocksBefore = itemsOf((*old)[*contentAt].items()[1], "seq");
    const List* blocks = itemsOf((*pairs)[*contentAt].items()[1], "seq");
    if (!blocksBefore || !blocks || blocksBefore->size() != blocks->size()) return std::nullopt;
    std::optional<std::size_t> changed;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        const Value& a = (*blocksBefore)[i];
        const Value& b = (*blocks)[i];
        if (a.identity() && a.identity() == b.identity()) continue;
        if (changed || programs::deepEqual(a, b)) {
            if (changed && !programs::deepEqual(a, b)) return std::nullopt;
            continue;
        }
        changed = i;
    }
    if (!changed) {
        memo.swap(told);
        return was;
    }
    const std::size_t i = *changed;
    if (!textsOnly((*blocksBefore)[i], (*blocks)[i])) return std::nullopt;

    // The old paragraph alone must give what the whole resolution gave it.
    const List* tree = itemsOf(was.contentTree, "seq");
    const List* table = itemsOf(was.formatTable, "map");
    if (!tree || !table || tree->size() != blocks->size()) return std::nullopt;
    const std::string at = "content[" + std::to_string(i) + "]";
    const auto first = [&] {
        for (std::size_t k = 0; k < table->size(); ++k) {
            const Value* key = isPair((*table)[k]) ? textOf((*table)[k].items()[0]) : nullptr;
            if (key && under(key->asText(), at)) return k;
        }
        return table->size();
    }();
    std::size_t last = first;
    while (last < table->size()) {
        const Value* key = isPair((*table)[last]) ? textOf((*table)[last].items()[0]) : nullptr;
        if (!key || !under(key->asText(), at)) break;
        ++last;
    }
    for (std::size_t k = last; k < table->size(); ++k) {
        const Value* key = isPair((*table)[k]) ? textOf((*table)[k].items()[0]) : nullptr;
        if (!key || under(key->asText(), at)) return std::nullopt;
    }
    const bool known = told && told->index == i && told->block.identity() == (*blocksBefore)[i].identity() &&
                       told->contentTree.identity() == was.contentTree.identity() &&
                       told->formatTable.identity() == was.formatTable.identity();
    if (!known) {
        const auto was_ = resolvedAlone(*old, *contentAt, (*blocksBefore)[i], at);
        if (!was_ || !same(was_->entry, (*tree)[i]) || was_->rows.size() != last - first ||
            !sameRows(*table, first, was_->rows)) {
            return std::nullopt;
        }
    }
    auto next = resolvedAlone(*pairs, *contentAt, (*blocks)[i], at);
    if (!next) return std::nullopt;

    Observables out = was;
    // What resolves the same keeps the last resolution's values, so the view finds them the same by identity.
    if (!same(next->entry, (*tree)[i])) {
        List items = *tree;
        items[i] = std::move(next->entry);
        out.contentTree = pn::seq(std::move(items));
    }
    if (next->rows.size() != last - first || !sameRows(*table, first, next->rows)) {
        List rows(table->begin(), table->begin() + static_cast<std::ptrdiff_t>(first));
        rows.insert(rows.end(), next->rows.begin(), next->rows.end());
        rows.insert(rows.end(), table->begin() + static_cast<std::ptrdiff_t>(last), table->end());
        out.formatTable = pn::map(std::move(rows));
    }
    memo = ResolvedAlone{(*blocks)[i], i, out.contentTree, out.formatTable};
    return out;
}

}  // namespace present::detail
