// insert-run, remove-run, set-style, set-format and clear-format, with the range machinery they share.

#include <algorithm>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::edit {

namespace {

// Edits the runs inside blocks of a document: it inserts or removes a run, and sets or clears
// style and format. A command with both "from" and "to" goes through overRange, which splits the
// selection into one segment per text block, rewrites the runs of each segment and returns the
// edited document with a new selection. Without them, the style and format commands change the
// single node that f_de_target finds for "at". Documents are values, so each step builds a new one
// from the last and hands it on. Refusals come back as results, before anything is replaced.
bool rangeForm(const Value& payload) { return f_de_given(payload, "from") && f_de_given(payload, "to"); }

// Format operation pairs: a null value removes the property.
using Pairs = std::vector<std::pair<std::string, Value>>;

// One change to apply to each selected run. The style flag decides which field counts: value when
// it is true, pairs when it is false.
struct RangeOp {
    bool style = false;
    Value value;  // the style reference, or the null node
    Pairs pairs;  // for a format operation
};

// Starts from the run's present format, so properties that are not named stay. Pairs apply in
// order, so a repeated name ends with its last value. With removeNull false, a null is set like
// any other value.
Value formatWith(const Value& bareRun, const Pairs& pairs, bool removeNull) {
    Value format = f_de_map(f_de_get(bareRun, "format"));
    for (const auto& [name, value] : pairs) {
        if (removeNull && f_de_null(value)) {
            format = f_de_delete(format, name);
        } else {
            format = f_de_set(format, name, value);
        }
    }
    return format;
}

}  // namespace

// Without a run index the target is the block itself, so style or format lands on the block; with
// one it is that entry of the run list under the position's key.
Path f_de_target(const Position& p) {
    if (!p.run) return p.path;
    return withIndex(withKey(p.path, p.key), *p.run);
}

// Gives every run a map shape so that style and format have somewhere to go. Plain text is
// wrapped, and anything that is neither map nor text becomes an empty text run. The result is
// unwrapped, so callers pass it through f_de_rekeep to put the run's annotations back.
Value f_de_run_map(const Value& run) {
    const Value bare = f_pg_unwrap(run);
    if (isNodeKind(bare, "map")) return bare;
    if (isNodeKind(bare, "text")) return f_de_mp({{"kind", symbolNode("text")}, {"text", bare}});
    return f_de_mp({{"kind", symbolNode("text")}, {"text", textNode("")}});
}

// Undoes f_de_run_map once a run has nothing left to carry, so that clearing a style does not
// leave a bulky map behind.
Value f_de_simplify(const Value& run) {
    const Value bare = f_pg_unwrap(run);
    // Exactly two pairs, kind and text, means no style, format or other key would be lost by
    // collapsing to plain text.
    if (!isNodeKind(bare, "map") || pairsOf(bare).size() != 2 || !f_de_has(bare, "kind") || !f_de_has(bare, "text"))
        return run;
    const Value kind = f_pg_unwrap(f_de_get(bare, "kind"));
    if (!isTagged(kind, prelude::kSymbolTag) || symbolName(kind) != "text") return run;
    std::string text;
    textNodeText(f_de_get(bare, "text"), text);
    return f_de_with_id(textNode(text), identifierOf(run));
}

namespace {

Value transformRun(const Value& run, const RangeOp& op) {
    Value m = f_de_run_map(run);
    if (op.style) {
        // A null reference means removal, so the key is deleted rather than stored as null.
        m = f_de_null(op.value) ? f_de_delete(m, "style") : f_de_set(m, "style", op.value);
    } else {
        const Value format = formatWith(m, op.pairs, true);
        // An emptied format is dropped with its key; a leftover empty map would be a third pair
        // and stop f_de_simplify from collapsing the run.
        m = pairsOf(format).empty() ? f_de_delete(m, "format") : f_de_set(m, "format", format);
    }
    return f_de_simplify(f_de_rekeep(run, m));
}

// Applies op to the part of the runs between the flat offsets start and end, splitting text runs
// that cross a boundary. q and e are the offsets at which the current run begins and ends.
List transformRuns(const List& runs, std::int64_t start, std::int64_t end, const RangeOp& op) {
    List out;
    std::int64_t q = 0;
    for (const Value& run : runs) {
        const std::string text = f_de_run_text(run);
        const std::int64_t n = f_de_len(text);
        const std::int64_t e = q + n;
        if (!f_de_textual(run)) {
            // A non-text run cannot be split, so it is changed whole if it begins within the
            // range, both ends included. A collapsed range can therefore still change such a run,
            // though it changes no text.
            out.push_back(start <= q && q <= end ? transformRun(run, op) : run);
        } else {
            // Clips the range to this run. For "hello" at q = 5 and a range of 6 to 8, a is 6 and
            // b is 8, giving the pieces "h", "el" and "lo", with only "el" changed.
            const std::int64_t a = std::max(start, q), b = std::min(end, e);
            // Covers runs outside the range as well as empty runs, where a equals b.
            if (a >= b) {
                out.push_back(run);
            } else {
                // Cuts are relative to the run's own text, hence the subtraction of q.
                if (q < a) out.push_back(f_de_write_run_text(run, f_de_cut(text, 0, a - q)));
                out.push_back(transformRun(f_de_write_run_text(run, f_de_cut(text, a - q, b - q)), op));
                if (b < e) out.push_back(f_de_write_run_text(run, f_de_cut(text, b - q, n)));
            }
        }
        q = e;
    }
    // Empty text runs are dropped, including ones that were there before the edit.
    List kept;
    for (const Value& run : out) {
        if (f_de_textual(run) && f_de_run_text(run).empty()) continue;
        kept.push_back(run);
    }
    // A run list is never left empty: one empty text run stays in it.
    if (kept.empty()) kept.push_back(textNode(""));
    return kept;
}

}  // namespace

// Turns two positions, in either order, into segments in document order. An empty result means
// that an end lies in a block that is not among the text blocks.
std::vector<Segment> f_de_segments(const Value& document, const Position& f, const Position& t) {
    if (f_de_same_path(f.path, t.path) && f.key == t.key) {
        const std::int64_t x = f_de_flat(document, f), y = f_de_flat(document, t);
        return {{f.path, f.key, std::min(x, y), std::max(x, y)}};
    }
    std::vector<BlockEntry> text;
    for (BlockEntry& e : f_de_content_blocks(document)) {
        // Blocks whose kind has no runs key hold no text to change, so a range passes over them.
        if (!f_de_runs_key_of(e.kind).empty()) text.push_back(std::move(e));
    }
    auto find = [&text](const Path& p) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (f_de_same_path(text[i].path, p)) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    };
    std::ptrdiff_t i = find(f.path), j = find(t.path);
    if (i < 0 || j < 0) return {};
    const Position* from = &f;
    const Position* to = &t;
    // The selection was made backwards, so indexes and positions are swapped together; otherwise
    // the offsets would be applied to the wrong blocks.
    if (j < i) {
        std::swap(i, j);
        std::swap(from, to);
    }
    std::vector<Segment> out;
    for (std::ptrdiff_t k = i; k <= j; ++k) {
        const BlockEntry& e = text[static_cast<std::size_t>(k)];
        const std::string key = f_de_runs_key_of(e.kind);
        const std::int64_t start = k == i ? f_de_flat(document, *from) : 0;
        // Blocks before the last run to their end. transformRuns clips this with std::min, so
        // kEndMarker has to exceed the length of any block's text.
        const std::int64_t end = k == j ? f_de_flat(document, *to) : kEndMarker;
        out.push_back({e.path, key, start, end});
    }
    return out;
}

namespace {

Result overRange(const Value& document, const Position& from, const Position& to, const RangeOp& op) {
    const std::vector<Segment> segments = f_de_segments(document, from, to);
    if (segments.empty()) return f_de_refusal("no-node", "that selection covers no text");
    Value d = document;
    for (const Segment& s : segments) {
        const List runs = f_de_runs(d, s.path, s.key);
        if (runs.empty()) continue;
        // Only the run list is replaced, so the paths of the remaining segments still hold in the
        // new d.
        d = f_de_replace(d, withKey(s.path, s.key), node::seq(transformRuns(runs, s.start, s.end, op)));
    }
    const Segment& first = segments.front();
    const Segment& last = segments.back();
    // Splitting shifts run indexes, so the selection is rebuilt from flat offsets against the
    // edited document.
    const Position anchor = f_de_from_flat(d, first.path, first.key, first.start, false);
    std::int64_t end = last.end;
    if (end == kEndMarker) end = f_de_runs_length(f_de_runs(d, last.path, last.key));
    const Position focus = f_de_from_flat(d, last.path, last.key, end, true);
    return f_de_done(d, {anchor, focus}, node::null());
}

}  // namespace

// Splits the runs at the position and puts the new run between the halves. The caret goes to the
// start of the run after it: with two runs before the cut, the new run has index 2 and the caret
// index 3.
Result f_de_insert_run_value(const Value& document, const Position& p, const Value& run) {
    const List runs = f_de_runs(document, p.path, p.key);
    auto [before, after] = cutRunsAt(runs, f_de_flat(document, p));
    const auto caretRun = static_cast<std::int64_t>(before.size()) + 1;
    List joined = std::move(before);
    joined.push_back(run);
    joined.insert(joined.end(), after.begin(), after.end());
    const Value d = f_de_replace(document, withKey(p.path, p.key), node::seq(std::move(joined)));
    return f_de_done(d, f_de_caret(f_de_pos(p.path, p.key, caretRun, 0)), node::null());
}

Result f_de_insert_run(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value run = f_de_value_arg(payload, "run");
    return f_de_insert_run_value(document, a, run);
}

Result f_de_remove_run(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value d = f_de_remove(document, withIndex(withKey(a.path, a.key), a.runOr0()));
    // The caret moves to the start of the preceding run, or stays at index 0 when the first run
    // was removed.
    return f_de_done(d, f_de_caret(f_de_pos(a.path, a.key, std::max<std::int64_t>(0, a.runOr0() - 1), 0)), node::null());
}

Result f_de_set_style(Env&, const Value& document, const Value& payload) {
    const Value given = f_de_get(payload, "style");
    const Value reference = f_de_ref(given, "");
    if (rangeForm(payload)) {
        return overRange(document, f_de_position_arg(payload, "from"), f_de_position_arg(payload, "to"),
                         RangeOp{true, reference, {}});
    }
    const Position a = f_de_position_arg(payload, "at");
    const Path target = f_de_target(a);
    const Value node = f_de_at(document, target);
    const Value bare = f_pg_unwrap(node);
    // A missing style is not a request to clear; only an explicit null is.
    const bool clearing = !isAbsent(given) && f_de_null(given);
    Value changed;
    if (isNodeKind(bare, "map")) {
        changed = f_de_rekeep(node, clearing ? f_de_delete(bare, "style") : f_de_set(bare, "style", reference));
    } else if (isNodeKind(bare, "text")) {
        // Plain text has no style to remove, so the document is returned as it was.
        if (clearing) return f_de_done(document, {}, node::null());
        // Kept around the new map run: the run's identifier and other annotations stay.
        changed = f_de_rekeep(node, f_de_mp({{"kind", symbolNode("text")}, {"text", bare}, {"style", reference}}));
    } else {
        return f_de_refusal("no-node", "nothing at that position");
    }
    return f_de_done(f_de_replace(document, target, changed), {}, node::null());
}

namespace {

// ["properties", pairs] or the refused name.
bool propertiesOf(const Env& env, const Value& payload, Pairs& out, std::string& refused) {
    const Value member = f_de_get(payload, "properties");
    const Value bare = isAbsent(member) ? emptyMap() : f_pg_unwrap(member);
    if (!isNodeKind(bare, "map")) stop(":properties is a map");
    for (const Value& entry : pairsOf(bare)) {
        std::string name;
        if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text") ||
            !textNodeText(entry.items()[0], name))
            stop("a property is named by a text key");
        const std::vector<std::string>& properties = env.tables().properties;
        // The first unknown name ends the walk and is handed back for the refusal; malformed
        // entries go to stop instead.
        if (std::find(properties.begin(), properties.end(), name) == properties.end()) {
            refused = name;
            return false;
        }
        out.push_back({name, entry.items()[1]});
    }
    return true;
}

// The names of a clear-format's properties; none when absent.
std::optional<std::vector<std::string>> namesToClear(const Value& payload) {
    const Value member = f_de_get(payload, "properties");
    // Absent and empty differ: no list means clear every property, an empty list names none.
    if (isAbsent(member)) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& item : f_de_items(member)) {
        std::string text;
        if (!textNodeText(item, text)) text = symbolName(item);
        out.push_back(text);
    }
    return out;
}

// Null values make transformRun delete these names, so clearing reuses the set-format path.
Pairs nulled(const std::vector<std::string>& names) {
    Pairs out;
    for (const std::string& n : names) out.push_back({n, node::null()});
    return out;
}

}  // namespace

Result f_de_set_format(Env& env, const Value& document, const Value& payload) {
    Pairs pairs;
    std::string refused;
    if (!propertiesOf(env, payload, pairs, refused))
        return f_de_refusal("unknown-property", ":" + refused + " is not a property");
    if (rangeForm(payload)) {
        return overRange(document, f_de_position_arg(payload, "from"), f_de_position_arg(payload, "to"),
                         RangeOp{false, node::null(), pairs});
    }
    const Position a = f_de_position_arg(payload, "at");
    const Path target = f_de_target(a);
    const Value node = f_de_at(document, target);
    Value bare = f_pg_unwrap(node);
    if (isNodeKind(bare, "text")) {
        bare = f_de_mp({{"kind", symbolNode("text")}, {"text", bare}});
    } else if (!isNodeKind(bare, "map")) {
        return f_de_refusal("no-node", "nothing at that position");
    }
    // Unlike the range form, this passes removeNull as false, so a null value goes into the format
    // instead of deleting the property.
    const Value changed = f_de_rekeep(node, f_de_set(bare, "format", formatWith(bare, pairs, false)));
    return f_de_done(f_de_replace(document, target, changed), {}, node::null());
}

// Gathers each property name found in the touched blocks, once, then clears them all over the
// range. Runs outside the selection may add names, but only the selected parts lose them.
Result f_de_clear_every(const Value& document, const Position& from, const Position& to) {
    std::vector<std::string> names;
    for (const Segment& s : f_de_segments(document, from, to)) {
        for (const Value& run : f_de_runs(document, s.path, s.key)) {
            const Value format = f_pg_unwrap(f_de_get(run, "format"));
            if (!isNodeKind(format, "map")) continue;
            for (const Value& entry : pairsOf(format)) {
                std::string name;
                if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
                textNodeText(entry.items()[0], name);
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
        }
    }
    return overRange(document, from, to, RangeOp{false, node::null(), nulled(names)});
}

Result f_de_clear_format(Env&, const Value& document, const Value& payload) {
    const std::optional<std::vector<std::string>> names = namesToClear(payload);
    if (rangeForm(payload)) {
        const Position from = f_de_position_arg(payload, "from"), to = f_de_position_arg(payload, "to");
        if (!names) return f_de_clear_every(document, from, to);
        return overRange(document, from, to, RangeOp{false, node::null(), nulled(*names)});
    }
    const Position a = f_de_position_arg(payload, "at");
    const Path target = f_de_target(a);
    const Value node = f_de_at(document, target);
    const Value bare = f_pg_unwrap(node);
    // Without a format map there is nothing to clear, and the document comes back unchanged.
    if (!isNodeKind(bare, "map") || !isMapNode(f_de_get(bare, "format"))) return f_de_done(document, {}, node::null());
    Value format = names ? f_de_map(f_de_get(bare, "format")) : emptyMap();
    if (names) {
        for (const std::string& n : *names) format = f_de_delete(format, n);
    }
    // With no names given, format starts empty, so the whole key goes; it also goes when the last
    // named property is deleted.
    const Value changed = pairsOf(format).empty() ? f_de_delete(bare, "format") : f_de_set(bare, "format", format);
    return f_de_done(f_de_replace(document, target, f_de_rekeep(node, changed)), {}, node::null());
}

}  // namespace programs::edit
