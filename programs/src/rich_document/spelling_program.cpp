// The spelling program: a whole document rewritten into its long or its short spelling.
// Kinds are read from bare :block symbols only.

#include <optional>
#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using namespace detail;

namespace {

// Rewrites a document's node tree between a long spelling, where holders carry :children and
// entries are block maps, and a short one, where plain runs stand directly.
// f_rich_document_spelling picks the command, and f_rs_expand or f_rs_canonical starts expandInto
// or canonicalInto at the root. Those walks answer false for an unchanged node, so untouched parts
// are shared and not rebuilt. Expanding widens entries before going down into them, while
// canonicalInto rewrites the values first and folds them afterwards. The two _reference functions
// reach the same answers by returning a value at every node.
constexpr const char* kNotASequence = "rich-document: :children is a sequence";
constexpr const char* kOneOfTwo =
    "rich-document: a cell, header, item or definition carries exactly one of :content and :children";

// The depth has to stay below the limit: with a limit of 10, a node at depth 9 passes and one at
// 10 throws. Each walk calls this before it reads the node.
void checkDepth(std::int64_t depth) {
    if (depth >= static_cast<std::int64_t>(kRichDocumentDepthLimit)) throw ArgumentError("rich-document depth limit");
}

// A key that is no text gives an empty name, which equals none of the names the walks compare
// with, so its entry is only walked.
std::string_view keyName(const Value& key) { return isKind(key, "text") ? textOf(key) : std::string_view{}; }

// With the plain kind paragraph, "a" becomes { block :paragraph, content ["a"] } and ["a", "b"]
// becomes the same map around both runs. An entry that is already a map comes back unchanged.
Value widenedEntry(const Value& item, std::string_view plain) {
    if (isKind(item, "text")) return f_rst_block_map(plain, node::seq({item}));
    if (isKind(item, "seq")) return f_rst_block_map(plain, item);
    return item;
}

using Rebuilt = RebuiltList<sameList>;

// What both spellings do alike: a sequence's items and a tagged node's content rewritten by
// `walk`, the node itself given back when nothing in it changed; nothing for other kinds.
template <class Walk>
std::optional<Value> walkedContainer(const Value& node, std::string_view kind, std::int64_t depth, Walk walk) {
    if (kind == "seq") {
        const List& in = payload(node);
        // A sequence node normally has two items, its kind and its list. One of another length
        // counts as changed from the start, so it is rebuilt in the normal form even if no item
        // differs.
        Rebuilt out(in, node.items().size() != 2);
        for (std::size_t i = 0; i < in.size(); ++i) out.add(i, walk(in[i], depth + 1));
        return out.changed() ? node::seq(out.take()) : node;
    }
    if (kind == "tagged") {
        const Value& tag = prelude::nodeItem(node, 1);
        const Value& inner = prelude::nodeItem(node, 2);
        Value rewritten = walk(inner, depth + 1);
        // A tagged node is given back only if its content is the same and it has the normal three
        // items; otherwise it is rebuilt with its tag kept.
        if (sameList(rewritten, inner) && node.items().size() == 3) return node;
        return node::listOf(node.items()[0], tag, std::move(rewritten));
    }
    // An empty result tells the caller to handle maps and leaves itself.
    return std::nullopt;
}


// The rewrites without copies: each answers false, leaving `out` alone, where the node comes
// back as it is, else true with the rewritten node in `out`. Same answers as the walks above.
bool canonicalInto(const Value& node, std::int64_t depth, Value& out);
bool expandInto(const Value& node, std::int64_t depth, Value& out);

// The plain paragraphs among a long sequence's items, read once and kept for the check where a
// scope keeps them; else null.
constexpr std::size_t kKeptItems = 64;

const std::uint8_t* keptForms(const Value& seq, const List& items) {
    PlainParagraphsKept* scope = PlainParagraphsKept::current();
    // Null is no failure: the caller then judges the items one by one. A sequence of 63 items is
    // never kept, one of 64 is if a scope is open.
    if (!scope || items.size() < kKeptItems || seq.items().size() != 2) return nullptr;
    if (const PlainParagraphsKept::Forms* read = scope->formsOf(items)) return read->of.data();
    // The array belongs to the scope, so the pointer must not outlive it. It has one entry per
    // item, in the same order.
    return scope->keep(seq, scope->readAlong(items))->of.data();
}

// A plain paragraph under a layer that holds its identifier alone.
bool identifiedPlain(const Value& item) {
    // The identifier is filled in only because identifiedInner asks for it; the answer rests on
    // the inner node alone.
    std::string_view identifier;
    const Value* inner = detail::identifiedInner(item, identifier);
    return inner && detail::plainParagraph(*inner) != detail::PlainParagraph::kNone;
}

// A run written as a map of text keys, none of them :block, each holding a text or a symbol
// ({ kind :break }, { kind :text, text "a" }): both rewrites give it back as it is, reading it
// three levels deeper.
bool bareRun(const Value& item) {
    if (!bareNode(item, "map")) return false;
    std::string_view name;
    for (const Value& entry : item.items()[1].items()) {
        // The test for block has to come before the value is read, because bareText below writes
        // into the same name. A map with :block is left to the full walk, as its kind may call for
        // a rewrite.
        if (!entry.isList() || entry.items().size() != 2 || !bareText(entry.items()[0], name) || name == "block") {
            return false;
        }
        const Value& value = entry.items()[1];
        // Anything but a text or a symbol, such as a nested sequence, sends the run to the full
        // walk. A map without entries passes.
        if (!bareText(value, name) && bareSymbol(value).empty()) return false;
    }
    return true;
}

// walkedContainer in that form: -1 for a node that is no sequence or tagged node.
template <class Walk>
int containerInto(const Value& node, std::string_view kind, std::int64_t depth, Walk walk, Value& out) {
    // Answers 0 for a container that stays as it is and 1 for one rewritten into `out`, so the
    // caller goes on to maps and leaves only at -1.
    if (kind == "seq") {
        const List& in = payload(node);
        Rebuilt items(in, node.items().size() != 2);
        Value v;
        // A plain paragraph is the same in both spellings, read within the depth limit, and so
        // is one under a layer holding its identifier alone, two levels deeper.
        const bool plainFits = depth + 3 < static_cast<std::int64_t>(kRichDocumentDepthLimit);
        // For a sequence at depth d, a plain paragraph sits at d + 1, its values at d + 2 and its
        // runs at d + 3; the layer adds two more. Where that would not fit, the item is walked as
        // usual, so the depth error still comes from checkDepth.
        const bool identifiedFits = depth + 5 < static_cast<std::int64_t>(kRichDocumentDepthLimit);
        const std::uint8_t* kept = plainFits ? keptForms(node, in) : nullptr;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const bool plain = plainFits && (kept ? kept[i] == 1 || kept[i] == 2
                                                  : detail::plainParagraph(in[i]) != detail::PlainParagraph::kNone);
            // Kept forms 1 and 2 stand for a plain paragraph and 3 upwards for one under an
            // identifier layer. identifiedFits implies plainFits, so kept forms have been looked
            // up whenever they are needed here.
            if (plain || (identifiedFits && (kept ? kept[i] >= 3 : identifiedPlain(in[i]))) || (plainFits && bareRun(in[i]))) {
                items.keep(i);
            } else if (walk(in[i], depth + 1, v)) {
                // The walk fills v only when it answers true, so v can be moved out here and used
                // again for the next item.
                items.add(i, std::move(v));
            } else {
                items.keep(i);
            }
        }
        if (!items.changed()) return 0;
        out = node::seq(items.take());
        return 1;
    }
    if (kind == "tagged") {
        const Value& tag = prelude::nodeItem(node, 1);
        const Value& inner = prelude::nodeItem(node, 2);
        Value rewritten;
        const bool changed = walk(inner, depth + 1, rewritten);
        if (!changed && node.items().size() == 3) return 0;
        // The content can be unchanged here, when only the node's length was unusual; then the
        // written content is used, as `rewritten` was never filled.
        out = node::listOf(node.items()[0], tag, changed ? std::move(rewritten) : inner);
        return 1;
    }
    return -1;
}

// A leaf comes back as it is; one that is no list counts as rewritten, as the walks above have it.
bool leafInto(const Value& node, Value& out) {
    if (node.isList()) return false;
    out = node;
    return true;
}

// Works from the inside out: a value is rewritten first and its parent then decides whether it can
// be folded. A cell whose :children hold just { block :paragraph, content ["a"] } ends up with
// content ["a"].
bool canonicalInto(const Value& node, std::int64_t depth, Value& out) {
    checkDepth(depth);
    const std::string_view kind = prelude::nodeKind(node);
    if (const int walked = containerInto(node, kind, depth, canonicalInto, out); walked >= 0) return walked == 1;
    if (kind != "map") return leafInto(node, out);

    const std::string_view k = f_rs_kind(node);
    const std::string_view plain = f_rst_plain_kind(k);
    const bool holder = f_rst_holds_kind(k);
    // A holder that has :content already keeps its :children, since folding them would give the
    // map two :content keys.
    const bool hasContent = holder && f_rs_has(node);
    const List& written = prelude::mapEntries(node);
    Rebuilt entries(written, node.items().size() != 2);
    Value v;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        const Value& key = prelude::nodeItem(entry, 0);
        const Value& writtenValue = prelude::nodeItem(entry, 1);
        const bool changed = canonicalInto(writtenValue, depth + 1, v);
        // Points at the rewritten value or the written one without copying. The steps below that
        // replace v have to set this pointer and clear `same` as well.
        const Value* value = changed ? &v : &writtenValue;
        bool same = entry.items().size() == 2 && !changed;
        bool toContent = false;
        const std::string_view name = keyName(key);
        if (name == "children" && holder && !hasContent) {
            if (!isKind(*value, "seq")) throw ArgumentError(kNotASequence);
            const List& items = payload(*value);
            if (items.size() == 1) {
                Value runs = f_rs_plain(items[0], "paragraph");
                if (!isKind(runs, "null")) {
                    toContent = true;
                    // The runs are held in a value of their own first, because `items` may refer
                    // to a list inside the old v.
                    v = std::move(runs);
                    value = &v;
                    same = false;
                }
            }
        }
        // After a fold the value is the runs of :content and no longer a list of children, so this
        // step must not touch it.
        if (!toContent && name == "children" && !plain.empty()) {
            if (!isKind(*value, "seq")) throw ArgumentError(kNotASequence);
            const List& children = payload(*value);
            Rebuilt items(children, value->items().size() != 2);
            for (std::size_t j = 0; j < children.size(); ++j) {
                const Value& u = children[j];
                Value runs = f_rs_plain(u, plain);
                if (!isKind(runs, "null")) {
                    // A long entry is cut to its runs, and a lone string loses its sequence as
                    // well: { block :paragraph, content ["a"] } becomes "a", while content ["a",
                    // "b"] becomes ["a", "b"].
                    items.add(j, f_rs_entry(runs));
                } else if (isKind(u, "seq")) {
                    items.add(j, f_rs_entry(u));
                } else {
                    items.add(j, u);
                }
            }
            if (items.changed()) {
                // The new sequence is finished before v is replaced, since `children` may live
                // inside the old v.
                Value rebuilt = node::seq(items.take());
                v = std::move(rebuilt);
                value = &v;
                same = false;
            }
        }
        if (same) {
            entries.keep(i);
        } else {
            // The new pair takes the old one's place, so :content stands where :children stood and
            // the order of keys is kept.
            entries.add(i, node::pair(toContent ? node::text("content") : key, *value));
        }
    }
    if (!entries.changed()) return false;
    out = node::map(entries.take());
    return true;
}

// Works from the outside in: entries are widened to block maps first and the walk then goes
// through the widened form, so what lies inside them is expanded too.
bool expandInto(const Value& node, std::int64_t depth, Value& out) {
    checkDepth(depth);
    const std::string_view kind = prelude::nodeKind(node);
    if (const int walked = containerInto(node, kind, depth, expandInto, out); walked >= 0) return walked == 1;
    if (kind != "map") return leafInto(node, out);

    const std::string_view k = f_rs_kind(node);
    const std::string_view plain = f_rst_plain_kind(k);
    const bool holder = f_rst_holds_kind(k);
    const List& written = prelude::mapEntries(node);
    if (holder) {
        int count = 0;
        for (const Value& entry : written) {
            const std::string_view name = keyName(prelude::nodeItem(entry, 0));
            if (name == "content" || name == "children") ++count;
        }
        // Counted per entry, so a key written twice is refused like a map with both keys or
        // neither. This runs before any value of the map is walked.
        if (count != 1) throw ArgumentError(kOneOfTwo);
    }
    Rebuilt entries(written, node.items().size() != 2);
    Value v;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        const Value& key = prelude::nodeItem(entry, 0);
        const Value& value = prelude::nodeItem(entry, 1);
        const std::string_view name = keyName(key);
        if (name == "children" && !plain.empty()) {
            if (!isKind(value, "seq")) throw ArgumentError(kNotASequence);
            const List& children = payload(value);
            Rebuilt items(children, value.items().size() != 2);
            for (std::size_t j = 0; j < children.size(); ++j) items.add(j, widenedEntry(children[j], plain));
            if (items.changed()) {
                const Value widened = node::seq(items.take());
                // If the walk changes nothing further, the widened sequence itself is used; the
                // written value is out of date by then.
                entries.add(i, node::pair(key, expandInto(widened, depth + 1, v) ? v : widened));
            } else if (expandInto(value, depth + 1, v)) {
                // No entry needed widening, but something deeper changed.
                entries.add(i, node::pair(key, v));
            } else if (entry.items().size() == 2) {
                entries.keep(i);
            } else {
                entries.add(i, node::pair(key, value));
            }
        } else if (name == "content" && holder) {
            // Only a holder's :content is wrapped: { block :cell, content ["a"] } becomes { block
            // :cell, children [{ block :paragraph, content ["a"] }] }. The :content of other
            // blocks is just walked.
            const Value block = f_rst_block_map("paragraph", value);
            // The paragraph is walked at depth + 1, as in f_rs_expand_reference, so both meet the
            // limit at the same input.
            entries.add(i, node::pair(node::text("children"), node::seq({expandInto(block, depth + 1, v) ? v : block})));
        } else if (expandInto(value, depth + 1, v)) {
            entries.add(i, node::pair(key, v));
        } else if (entry.items().size() == 2) {
            entries.keep(i);
        } else {
            entries.add(i, node::pair(key, value));
        }
    }
    if (!entries.changed()) return false;
    out = node::map(entries.take());
    return true;
}

}  // namespace

// The answer is a view into the node's own text and lasts only as long as the node. Anything that
// is not a well-formed symbol gives an empty view, and no layer is unwrapped to find one.
std::string_view f_rs_symbol(const Value& node) {
    if (!isKind(node, "tagged")) return {};
    const Value& tag = prelude::nodeItem(node, 1);
    if (!tag.isText() || tag.asText() != prelude::kSymbolTag) return {};
    const Value& inner = prelude::nodeItem(node, 2);
    if (!inner.isList() || inner.items().size() < 2 || !inner.items()[1].isText()) return {};
    return inner.items()[1].asText();
}

// A map without :block, or with something other than a symbol there, has an empty kind.
std::string_view f_rs_kind(const Value& node) {
    if (!isKind(node, "map")) return {};
    const Value* block = prelude::vvFind(node, "block");
    return block ? f_rs_symbol(*block) : std::string_view{};
}

bool f_rs_has(const Value& mapNode) { return prelude::vvFind(mapNode, "content") != nullptr; }

// The null node means that the node has no short form. A third key rules it out because runs alone
// could not carry it, and :content has to be a sequence.
Value f_rs_plain(const Value& node, std::string_view kind) {
    if (isKind(node, "map") && prelude::mapEntries(node).size() == 2 && f_rs_kind(node) == kind) {
        const Value* content = prelude::vvFind(node, "content");
        if (content && isKind(*content, "seq")) return *content;
    }
    return node::null();
}

// ["a"] becomes "a"; an empty sequence, several runs or a single run written as a map stay as they
// are.
Value f_rs_entry(const Value& node) {
    if (isKind(node, "seq")) {
        const List& items = payload(node);
        if (items.size() == 1 && isKind(items[0], "text")) return items[0];
    }
    return node;
}

// Gives the answer of canonicalInto but builds a value at each step and finds changes by comparing
// with sameList. A change to the folding rules has to be made in both.
Value f_rs_canonical_reference(const Value& node, std::int64_t depth) {
    checkDepth(depth);
    const std::string_view kind = prelude::nodeKind(node);
    if (std::optional<Value> walked = walkedContainer(node, kind, depth, f_rs_canonical_reference)) return *std::move(walked);
    if (kind != "map") return node;

    const std::string_view k = f_rs_kind(node);
    const std::string_view plain = f_rst_plain_kind(k);
    const bool holder = f_rst_holds_kind(k);
    const bool hasContent = f_rs_has(node);
    const List& written = prelude::mapEntries(node);
    Rebuilt entries(written, node.items().size() != 2);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        Value key = prelude::nodeItem(entry, 0);
        const Value& writtenValue = prelude::nodeItem(entry, 1);
        Value v = f_rs_canonical_reference(writtenValue, depth + 1);
        bool same = entry.items().size() == 2 && sameList(v, writtenValue);
        if (keyName(key) == "children" && holder && !hasContent) {
            if (!isKind(v, "seq")) throw ArgumentError(kNotASequence);
            const List& items = payload(v);
            if (items.size() == 1) {
                Value runs = f_rs_plain(items[0], "paragraph");
                if (!isKind(runs, "null")) {
                    // Renaming the key also keeps the next step away from this entry, as it looks
                    // for children; canonicalInto uses toContent for that.
                    key = node::text("content");
                    v = std::move(runs);
                    same = false;
                }
            }
        }
        if (keyName(key) == "children" && !plain.empty()) {
            if (!isKind(v, "seq")) throw ArgumentError(kNotASequence);
            const List& children = payload(v);
            Rebuilt items(children, v.items().size() != 2);
            for (std::size_t j = 0; j < children.size(); ++j) {
                const Value& u = children[j];
                Value runs = f_rs_plain(u, plain);
                if (!isKind(runs, "null")) {
                    items.add(j, f_rs_entry(runs));
                } else if (isKind(u, "seq")) {
                    items.add(j, f_rs_entry(u));
                } else {
                    items.add(j, u);
                }
            }
            if (items.changed()) {
                v = node::seq(items.take());
                same = false;
            }
        }
        if (same) {
            entries.add(i, entry);
        } else {
            entries.add(i, node::pair(std::move(key), std::move(v)));
        }
    }
    return entries.changed() ? node::map(entries.take()) : node;
}

// Gives the answer of expandInto with a value returned at each node, so the rules for holders and
// entries have to stay alike in the two.
Value f_rs_expand_reference(const Value& node, std::int64_t depth) {
    checkDepth(depth);
    const std::string_view kind = prelude::nodeKind(node);
    if (std::optional<Value> walked = walkedContainer(node, kind, depth, f_rs_expand_reference)) return *std::move(walked);
    if (kind != "map") return node;

    const std::string_view k = f_rs_kind(node);
    const std::string_view plain = f_rst_plain_kind(k);
    const bool holder = f_rst_holds_kind(k);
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
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Value& entry = written[i];
        const Value& key = prelude::nodeItem(entry, 0);
        const Value& value = prelude::nodeItem(entry, 1);
        const std::string_view name = keyName(key);
        if (name == "children" && !plain.empty()) {
            if (!isKind(value, "seq")) throw ArgumentError(kNotASequence);
            const List& children = payload(value);
            Rebuilt items(children, value.items().size() != 2);
            for (std::size_t j = 0; j < children.size(); ++j) items.add(j, widenedEntry(children[j], plain));
            Value v = f_rs_expand_reference(items.changed() ? node::seq(items.take()) : value, depth + 1);
            // Compared with the value as written and not with the widened one, so widening alone
            // counts as a change.
            if (entry.items().size() == 2 && sameList(v, value)) {
                entries.add(i, entry);
            } else {
                entries.add(i, node::pair(key, std::move(v)));
            }
        } else if (name == "content" && holder) {
            entries.add(i, node::pair(node::text("children"),
                                      node::seq({f_rs_expand_reference(f_rst_block_map("paragraph", value), depth + 1)})));
        } else {
            Value v = f_rs_expand_reference(value, depth + 1);
            if (entry.items().size() == 2 && sameList(v, value)) {
                entries.add(i, entry);
            } else {
                entries.add(i, node::pair(key, std::move(v)));
            }
        }
    }
    return entries.changed() ? node::map(entries.take()) : node;
}

// When the walk answers false, `out` was never filled and the node itself is the answer. Called
// for a whole document, the depth starts at 0.
Value f_rs_canonical(const Value& node, std::int64_t depth) {
    Value out;
    return canonicalInto(node, depth, out) ? out : node;
}

Value f_rs_expand(const Value& node, std::int64_t depth) {
    Value out;
    return expandInto(node, depth, out) ? out : node;
}

Value f_rich_document_spelling(const Value& request) {
    const Value command = r_get(request, Value::integer(0));
    if (r_eq(command, Value::text("expand")).asBool()) return f_rs_expand(r_get(request, Value::integer(1)), 0);
    // The command is settled before the document is read, so an unknown command throws without any
    // walk.
    if (!r_eq(command, Value::text("canonical")).asBool()) {
        throw ArgumentError("rich-document spelling: the commands are expand and canonical");
    }
    return f_rs_canonical(r_get(request, Value::integer(1)), 0);
}

Value runSpelling(const Value& request) { return programs::run(f_rich_document_spelling, request); }

}  // namespace programs::rich_document
