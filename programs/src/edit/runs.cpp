// Run text, flat offsets, slicing and cutting, block walks and path order.

#include <algorithm>
#include <functional>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::edit {

namespace {

// Byte offset of code point `points` of a WTF-8 text (the end when beyond).
std::size_t byteAt(std::string_view text, std::int64_t points) {
    if (points <= 0) return 0;
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx, so only the first byte of each code point is
        // counted, and the result falls on a code point boundary. In "aéb" point 2 is byte 3,
        // because "é" takes two bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == points) return i;
            ++seen;
        }
    }
    return text.size();
}

// A run that is not textual, such as a link, has length 0 here, since f_de_run_text gives it no
// text. Flat offsets therefore pass over it, and the slicing and cutting code handles such runs as
// a separate case.
std::int64_t runLength(const Value& run) { return f_de_len(f_de_run_text(run)); }

}  // namespace

List f_de_runs(const Value& document, const Path& path, std::string_view key) {
    return f_de_items(f_de_at(document, withKey(path, key)));
}

// A run is textual as a bare text node or as a map whose "kind" is the symbol text. The tag check
// is needed so that a kind that is not a symbol does not count.
bool f_de_textual(const Value& run) {
    const Value bare = f_pg_unwrap(run);
    if (isNodeKind(bare, "text")) return true;
    return isNodeKind(bare, "map") && symbolName(f_de_get(bare, "kind")) == "text" &&
           isTagged(f_pg_unwrap(f_de_get(bare, "kind")), prelude::kSymbolTag);
}

// Gives an empty string for a run that is not textual, even when the map has a "text" member.
std::string f_de_run_text(const Value& run) {
    const Value bare = f_pg_unwrap(run);
    std::string out;
    if (isNodeKind(bare, "text")) {
        textNodeText(bare, out);
        return out;
    }
    if (f_de_textual(bare)) textNodeText(f_de_get(bare, "text"), out);
    return out;
}

// Lengths and offsets count code points, not bytes; byteAt does the conversion where a string is
// actually cut.
std::int64_t f_de_len(std::string_view text) { return static_cast<std::int64_t>(text_order::codePointCount(text)); }

// Both ends are clamped to the text, and the end is never below the start. Of "hello", 1 to 99
// gives "ello" and 3 to 1 gives an empty string.
std::string f_de_cut(std::string_view text, std::int64_t from, std::int64_t to) {
    const std::int64_t n = f_de_len(text);
    const std::int64_t a = std::clamp<std::int64_t>(from, 0, n);
    const std::int64_t b = std::max(a, std::clamp<std::int64_t>(to, 0, n));
    const std::size_t x = byteAt(text, a);
    const std::size_t y = byteAt(text, b);
    return std::string(text.substr(x, y - x));
}

std::int64_t f_de_runs_length(const List& runs) {
    std::int64_t total = 0;
    for (const Value& r : runs) total += runLength(r);
    return total;
}

// Sums the lengths of the runs before the position's run and adds its offset. In "Hello", "World",
// run 1 offset 2 is flat 7. The run index is clamped to the run count, so an index just past the
// last run, like the caret f_de_set_link may return, counts the whole block.
std::int64_t f_de_flat(const Value& document, const Position& p) {
    const List runs = f_de_runs(document, p.path, p.key);
    const std::int64_t upTo = std::clamp<std::int64_t>(p.runOr0(), 0, static_cast<std::int64_t>(runs.size()));
    std::int64_t total = 0;
    for (std::int64_t i = 0; i < upTo; ++i) total += runLength(runs[static_cast<std::size_t>(i)]);
    return total + p.offsetOr0();
}

// The end is the last run with its full length as offset. A block without runs gives run 0, offset
// 0.
Position f_de_end_of(const Value& document, const Path& path, std::string_view key) {
    const List runs = f_de_runs(document, path, key);
    if (runs.empty()) return f_de_pos(path, std::string(key), 0, 0);
    return f_de_pos(path, std::string(key), static_cast<std::int64_t>(runs.size()) - 1, runLength(runs.back()));
}

// The reverse of f_de_flat: takes run lengths off flat until the rest fits in a run. A flat offset
// on a border between runs has two positions, and tieBefore chooses. In "Hello", "World", flat 5
// is run 0 offset 5 with tieBefore and run 1 offset 0 without it.
Position f_de_from_flat(const Value& document, const Path& path, std::string_view key, std::int64_t flat,
                        bool tieBefore) {
    const List runs = f_de_runs(document, path, key);
    std::int64_t r = flat;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::int64_t n = runLength(runs[i]);
        const auto index = static_cast<std::int64_t>(i);
        if (r < n) return f_de_pos(path, std::string(key), index, r);
        if (r == n) {
            // The last run keeps the tie in either case, since there is no next run to name.
            if (tieBefore || i + 1 == runs.size()) return f_de_pos(path, std::string(key), index, r);
            return f_de_pos(path, std::string(key), index + 1, 0);
        }
        r -= n;
    }
    // Reached when the block has no runs or flat lies past its end; both give the end of the
    // block.
    return f_de_end_of(document, path, key);
}

List f_de_slice_runs(const List& runs, std::int64_t from, std::int64_t to) {
    List out;
    std::int64_t q = 0;
    for (const Value& run : runs) {
        const std::string text = f_de_run_text(run);
        const std::int64_t n = f_de_len(text);
        const std::int64_t e = q + n;
        if (n > 0) {
            // The overlap of the range with this run, in the run's own offsets. For 3 to 7 over
            // "Hello", "World", the first run gives 3 to 5, "lo", and the second 0 to 2, "Wo". A
            // run outside the range gives a >= b and is dropped.
            const std::int64_t a = std::max(from, q) - q;
            const std::int64_t b = std::min(to, e) - q;
            if (a < b) out.push_back(f_de_write_run_text(run, f_de_cut(text, a, b)));
        } else if (from <= q && q <= to) {
            out.push_back(run);
        }
        q = e;
    }
    return out;
}

// Splits the runs at flat offset x so that each run, or each piece of a run, lands in exactly one
// list. An x of 0 sends everything to the tail, and an x past the total length sends everything to
// the head.
std::pair<List, List> cutRunsAt(const List& runs, std::int64_t x) {
    List head, tail;
    std::int64_t q = 0;
    for (const Value& run : runs) {
        const std::string text = f_de_run_text(run);
        const std::int64_t n = f_de_len(text);
        if (n == 0) {
            // A zero-length run at the cut goes with what follows it.
            (q < x ? head : tail).push_back(run);
        } else if (q + n <= x) {
            head.push_back(run);
        } else if (q >= x) {
            tail.push_back(run);
        } else {
            // The cut falls inside this run. Both pieces are written from the same run, so each
            // keeps its other members. "World" starting at 5 and cut at 7 gives "Wo" and "rld".
            head.push_back(f_de_write_run_text(run, f_de_cut(text, 0, x - q)));
            tail.push_back(f_de_write_run_text(run, f_de_cut(text, x - q, n)));
        }
        q += n;
    }
    return {std::move(head), std::move(tail)};
}

// Puts new text into a run without losing what else it carries. The wrapped run, not only its bare
// form, is passed on so that f_de_rekeep and identifierOf can work from it. A value that is
// neither text nor map is replaced by plain text.
Value f_de_write_run_text(const Value& run, std::string_view text) {
    const Value bare = f_pg_unwrap(run);
    if (isNodeKind(bare, "text")) return f_de_rekeep(run, textNode(text));
    if (isNodeKind(bare, "map")) {
        const Value set = f_de_set(bare, "text", textNode(text));
        // Two pairs that are kind and text mean there is nothing else to keep. A text run with a
        // further member stays a map.
        const List& pairs = pairsOf(set);
        // Only a text run collapses to a plain text: another kind (a link) keeps its kind.
        if (pairs.size() == 2 && f_de_has(set, "kind") && f_de_has(set, "text") && f_de_textual(set))
            return f_de_with_id(textNode(text), identifierOf(run));
        return f_de_rekeep(run, set);
    }
    return textNode(text);
}

// Names the member that holds a block's runs; an empty result means that the kind has none listed
// here.
std::string f_de_runs_key_of(std::string_view kind) {
    if (kind == "section") return "name";
    if (kind == "paragraph" || kind == "term" || kind == "caption") return "content";
    return "";
}

// Returns an empty string for a value that is not a map or whose "block" is not a symbol, so
// callers can compare the result with a kind name without checking the value first.
std::string f_de_kind(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (!isNodeKind(bare, "map")) return "";
    const Value block = f_pg_unwrap(f_de_get(bare, "block"));
    return isTagged(block, prelude::kSymbolTag) ? symbolName(block) : "";
}

Value f_de_paragraph() { return f_de_mp({{"block", symbolNode("paragraph")}, {"content", emptyTextSeq()}}); }

// Visits each item before what lies below it and stops with false once visit returns false. The
// path passed to visit is one object that later steps overwrite, so a visitor that needs it
// afterwards must keep a copy.
bool f_de_walk_until(const List& blocks, const Path& path, const std::function<bool(const Path&, const Value&)>& visit) {
    // Pre-order with an explicit stack of (items, next index, path length, last step). One path
    // is kept: each frame writes its own last step and the index of the item it hands out. The
    // items are read in place: each frame holds the node its list lies in.
    struct Frame {
        Value holder;
        const List* items;
        std::size_t next;
        std::size_t depth;
        Value step;
    };
    // The pointer leads into the node stored in holder, so the two must stay together. Anything
    // but a sequence node with a list in second place gives null, and no frame is made for it.
    const auto itemsOf = [](const Value& n, Value& holder) -> const List* {
        holder = f_pg_unwrap(n);
        if (!isNodeKind(holder, "seq") || holder.items().size() < 2 || !holder.items()[1].isList()) return nullptr;
        return &holder.items()[1].items();
    };
    Path at = path;
    std::vector<Frame> stack;
    stack.push_back({Value(), &blocks, 0, path.size(), Value()});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.items->size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before anything is pushed, because push_back may move the frames
        // and leave top dangling.
        const std::size_t i = top.next++;
        // The item lives in a list its frame's holder (or the caller) keeps, wherever the frame moves.
        const Value& item = (*top.items)[i];
        // Cuts off what deeper frames left, then restores this frame's own member step. Below
        // content/0 the depth is 3: after "children" has been walked, the "instead" frame resizes
        // to 3 and overwrites the last step. The first frame has no such step and leaves the
        // starting path alone.
        at.resize(top.depth);
        if (stack.size() > 1) at.back() = top.step;
        at.push_back(Value::integer(static_cast<std::int64_t>(i)));
        if (!visit(at, item)) return false;
        // An item that is not a map is still visited, but nothing below it is walked.
        if (!isMapNode(item)) continue;
        // Push "instead" first so "children" is walked first.
        const std::size_t depth = at.size() + 1;
        const Value children = f_de_get(item, "children");
        const Value instead = f_de_get(item, "instead");
        for (const auto& [member, name] : {std::pair{&instead, "instead"}, std::pair{&children, "children"}}) {
            Frame frame{Value(), nullptr, 0, depth, Value()};
            if ((frame.items = itemsOf(*member, frame.holder))) {
                frame.step = Value::text(name);
                stack.push_back(std::move(frame));
            }
        }
    }
    return true;
}

void f_de_walk(const List& blocks, const Path& path, std::vector<BlockEntry>& out) {
    f_de_walk_until(blocks, path, [&out](const Path& at, const Value& item) {
        out.push_back({at, item, f_de_kind(item)});
        return true;
    });
}

std::vector<BlockEntry> f_de_content_blocks(const Value& document) {
    std::vector<BlockEntry> out;
    const Value content = f_de_get(document, "content");
    if (isSeqNode(content)) f_de_walk(f_de_items(content), Path{Value::text("content")}, out);
    return out;
}

// Lists content first, then the notes and then the pages in their stored order. A block in a note
// "n1" gets a path such as notes/n1/children/0, counted from the document's root.
std::vector<BlockEntry> f_de_all_blocks(const Value& document) {
    const Value d = f_pg_unwrap(document);
    std::vector<BlockEntry> out = f_de_content_blocks(d);
    const Value notes = f_pg_unwrap(f_de_get(d, "notes"));
    if (isNodeKind(notes, "map")) {
        for (const Value& entry : pairsOf(notes)) {
            std::string key;
            // An entry must be a pair with a text key, since the key becomes a path step; others
            // are passed over.
            if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
            textNodeText(entry.items()[0], key);
            const Value children = f_de_get(entry.items()[1], "children");
            if (isMapNode(entry.items()[1]) && isSeqNode(children))
                f_de_walk(f_de_items(children), Path{Value::text("notes"), Value::text(key), Value::text("children")}, out);
        }
    }
    const Value pages = f_pg_unwrap(f_de_get(d, "pages"));
    if (isNodeKind(pages, "map")) {
        for (const Value& entry : pairsOf(pages)) {
            std::string key;
            if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
            textNodeText(entry.items()[0], key);
            if (!isMapNode(entry.items()[1])) continue;
            // Within a page the parts come in this fixed order, however the page map stores them.
            for (std::string_view part : {"header", "footer", "background"}) {
                const Value blocks = f_de_get(entry.items()[1], part);
                if (isSeqNode(blocks))
                    f_de_walk(f_de_items(blocks), Path{Value::text("pages"), Value::text(key), Value::text(part)}, out);
            }
        }
    }
    return out;
}

namespace {
std::string segText(const Value& step) {
    if (step.isInt()) return step.isSmall() ? std::to_string(step.asSmall()) : step.asBig().get_str();
    return std::string(step.asText());
}
}  // namespace

// Compares step by step, and a path that is a prefix of the other comes first, so a block sorts
// before the blocks inside it.
int f_de_compare_paths(const Path& x, const Path& y) {
    for (std::size_t s = 0;; ++s) {
        if (s == x.size() && s == y.size()) return 0;
        if (s == x.size()) return -1;
        if (s == y.size()) return 1;
        const Value& a = x[s];
        const Value& b = y[s];
        // Two indices compare as numbers, so 2 comes before 10; as spelled text, "10" would come
        // first.
        if (a.isInt() && b.isInt()) {
            if (r_eq(a, b).asBool()) continue;
            return r_lt(a, b).asBool() ? -1 : 1;
        }
        if (a.isText() && b.isText() && a.asText() == b.asText()) continue;
        const std::string ta = segText(a), tb = segText(b);
        const int c = text_order::compareCodePoints(ta, tb);
        return c != 0 ? c : 1;
    }
}

std::vector<Path> f_de_sort_paths(std::vector<Path> paths) {
    // Insertion sort: the order is not a strict weak order (an index step against the text step
    // spelling it compares greater either way), so the standard sorts do not apply.
    std::vector<Path> sorted;
    sorted.reserve(paths.size());
    for (Path& p : paths) {
        sorted.push_back(std::move(p));
        // Moves a path back only past strictly greater ones, so equal paths stay in input order
        // and duplicates are kept.
        for (std::size_t j = sorted.size() - 1; j > 0 && f_de_compare_paths(sorted[j - 1], sorted[j]) > 0; --j)
            std::swap(sorted[j - 1], sorted[j]);
    }
    return sorted;
}

}  // namespace programs::edit
