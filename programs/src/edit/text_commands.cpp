// insert-text, delete-text, split-block and merge-blocks.

#include <algorithm>
#include <set>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::edit {

namespace {

// Writes a run sequence at path + [key], keeping the layers of the sequence it replaces.
Value writeRuns(const Value& document, const Path& path, std::string_view key, List runs) {
    // If nothing stands at the key yet, f_de_at gives an absent node, so there are no layers to
    // keep and f_de_replace adds the key to the block.
    const Path at = withKey(path, key);
    return f_de_replace(document, at, f_de_rekeep(f_de_at(document, at), node::seq(std::move(runs))));
}

// Turns a path into a string that the plan's sets can be searched by: [content, 3] becomes
// "$7:content/#3/". The byte length before each text key keeps a key that itself holds '/' or '#'
// from reading like another path, and the marks keep index 3 apart from key "3".
std::string pathKey(const Path& p) {
    std::string out;
    for (const Value& s : p) {
        if (s.isInt()) {
            out.push_back('#');
            out.append(s.isSmall() ? std::to_string(s.asSmall()) : s.asBig().get_str());
        } else {
            out.push_back('$');
            out.append(std::to_string(s.asText().size()));
            out.push_back(':');
            out.append(s.asText());
        }
        out.push_back('/');
    }
    return out;
}

// The blocks of a cross-block deletion: removed whole, removed with their children lifted into
// their place, or kept as a holder that goes only when left without children.
struct Removal {
    // Checked first in rebuildBlocks, so whatever lies under such a block goes with it without
    // being visited.
    std::set<std::string> gone;
    std::set<std::string> lifted;
    // Being listed here is not enough to go: something under the block must also have been removed
    // in this pass.
    std::set<std::string> holders;
};

// Rebuilds one sequence of blocks at `path` by the removal plan; `changed` tells whether anything went.
Value rebuildBlocks(const Value& sequence, const Path& path, const Removal& plan, bool& changed);

// Calls rebuildBlocks on the block's nested sequences, which calls back here for each map in them.
// The paths handed down are those of the document the plan was made from.
Value rebuildBlock(const Value& block, const Path& path, const Removal& plan, bool& changed) {
    Value bare = f_pg_unwrap(block);
    bool any = false;
    for (std::string_view key : {"children", "instead"}) {
        const Value member = f_de_get(bare, key);
        if (!isSeqNode(member)) continue;
        bool memberChanged = false;
        const Value rebuilt = rebuildBlocks(member, withKey(path, key), plan, memberChanged);
        if (memberChanged) {
            bare = f_de_set(bare, key, rebuilt);
            any = true;
        }
    }
    // Handing back the very node that came in lets the callers above skip their own rebuilding
    // too.
    if (!any) return block;
    changed = true;
    // The members were set on the unwrapped map, so the block's annotation layers have to be put
    // back around it.
    return f_de_rekeep(block, bare);
}

Value rebuildBlocks(const Value& sequence, const Path& path, const Removal& plan, bool& changed) {
    List out;
    bool any = false;
    const List items = f_de_items(sequence);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The index is the item's place in the old sequence, not in `out`. The plan's keys were
        // made before anything was removed, so counting by `out` would miss them after the first
        // removal.
        const Path itemPath = withIndex(path, static_cast<std::int64_t>(i));
        const std::string key = pathKey(itemPath);
        if (plan.gone.count(key)) {
            any = true;
            continue;
        }
        if (plan.lifted.count(key)) {
            any = true;
            // The flag is not needed here, since lifting the block already counts as a change.
            bool ignored = false;
            // The block is rebuilt before its children are lifted, because a lifted heading may
            // hold further blocks that the plan removes or lifts.
            const Value rebuilt = rebuildBlock(items[i], itemPath, plan, ignored);
            for (const Value& child : f_de_items(f_de_get(rebuilt, "children"))) out.push_back(child);
            continue;
        }
        if (!isMapNode(items[i])) {
            out.push_back(items[i]);
            continue;
        }
        bool itemChanged = false;
        const Value rebuilt = rebuildBlock(items[i], itemPath, plan, itemChanged);
        if (itemChanged) {
            any = true;
            // A holder whose children were empty before and that lost nothing stays, because this
            // test is reached only after a change beneath it.
            if (plan.holders.count(key) && f_de_items(f_de_get(rebuilt, "children")).empty()) continue;
        }
        out.push_back(rebuilt);
    }
    if (!any) return sequence;
    changed = true;
    return f_de_rekeep(sequence, node::seq(std::move(out)));
}

// Applies the plan to every region the full block walk covers.
Value applyRemoval(const Value& document, const Removal& plan) {
    Value d = document;
    // Region paths are gathered before any write. They stay good during the loop below, since each
    // write replaces the sequence at one region and leaves the map keys alone.
    std::vector<Path> regions{Path{Value::text("content")}};
    for (const char* group : {"notes", "pages"}) {
        const Value member = f_pg_unwrap(f_de_get(d, group));
        if (!isNodeKind(member, "map")) continue;
        for (const Value& entry : pairsOf(member)) {
            std::string key;
            // An entry that is not a pair with a bare text key cannot be named by a path step, so
            // it is passed over.
            if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
            textNodeText(entry.items()[0], key);
            if (std::string_view(group) == "notes") {
                // A note keeps its blocks under "children", while a page has up to three separate
                // sequences.
                regions.push_back({Value::text(group), Value::text(key), Value::text("children")});
            } else {
                for (const char* part : {"header", "footer", "background"})
                    regions.push_back({Value::text(group), Value::text(key), Value::text(part)});
            }
        }
    }
    for (const Path& region : regions) {
        const Value sequence = f_de_at(d, region);
        if (!isSeqNode(sequence)) continue;
        bool changed = false;
        const Value rebuilt = rebuildBlocks(sequence, region, plan, changed);
        // Regions are disjoint, so writing one does not shift the paths of the others.
        if (changed) d = f_de_replace(d, region, rebuilt);
    }
    return d;
}

}  // namespace

// Writes the text into one existing run, so it takes on whatever that run carries, and leaves the
// caret just behind it.
Result f_de_insert_text(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const std::string text = f_de_text_arg(payload, "text");
    const List runs = f_de_runs(document, a.path, a.key);
    const std::int64_t length = f_de_len(text);
    // With no run to write into, the text becomes the block's single run and the caret stands at
    // its end, in run 0.
    if (runs.empty()) {
        const Value d = f_de_replace(document, withKey(a.path, a.key), node::seq({textNode(text)}));
        return f_de_done(d, f_de_caret(f_de_pos(a.path, a.key, 0, length)), node::null());
    }
    std::int64_t i = a.runOr0();
    if (i < 0) fail("index out of bounds");
    // A run index past the end means the last run: with 2 runs, index 7 becomes 1. A negative
    // index has already failed above.
    i = std::min<std::int64_t>(i, static_cast<std::int64_t>(runs.size()) - 1);
    const Value& run = runs[static_cast<std::size_t>(i)];
    const std::string s = f_de_run_text(run);
    // The offset is held within the run, so 10 in a run of length 3 becomes 3 and the text is
    // appended.
    const std::int64_t b = std::clamp<std::int64_t>(a.offsetOr0(), 0, f_de_len(s));
    // With run "helo", offset 3 and text "l" this gives "hel" + "l" + "o", and the caret lands at
    // 3 + 1 = 4.
    const std::string written = f_de_cut(s, 0, b) + text + f_de_cut(s, b, f_de_len(s));
    const Value d = f_de_replace(document, withIndex(withKey(a.path, a.key), i), f_de_write_run_text(run, written));
    return f_de_done(d, f_de_caret(f_de_pos(a.path, a.key, i, b + length)), node::null());
}

// Within one run sequence both ends become flat offsets, counted over all its runs, and each run
// is cut by its overlap with that range. Ends in different blocks, or under different keys, go to
// f_de_delete_across.
Result f_de_delete_text(Env&, const Value& document, const Value& payload) {
    const Position f = f_de_position_arg(payload, "from");
    const Position g = f_de_position_arg(payload, "to");
    if (!f_de_same_path(f.path, g.path) || f.key != g.key) return f_de_delete_across(document, f, g);
    const std::int64_t x = f_de_flat(document, f), y = f_de_flat(document, g);
    // The ends may come in either order, so a selection made backwards deletes the same range.
    const std::int64_t lo = std::min(x, y), hi = std::max(x, y);
    List out;
    std::int64_t c = 0;
    for (const Value& run : f_de_runs(document, f.path, f.key)) {
        const std::string text = f_de_run_text(run);
        const std::int64_t n = f_de_len(text);
        const std::int64_t e = c + n;
        if (f_de_textual(run)) {
            // The overlap in the run's own offsets. Deleting 2 to 4 from "abc" and "def" gives a =
            // 2, z = 3 in the first and a = 0, z = 1 in the second, leaving "ab" and "ef".
            const std::int64_t a = std::max(lo, c) - c, z = std::min(hi, e) - c;
            if (a < z) {
                const std::string kept = f_de_cut(text, 0, a) + f_de_cut(text, z, n);
                // A run emptied by the deletion is dropped, unless it carries an identifier: then
                // it stays as an empty run so that the identifier is not lost.
                if (!kept.empty() || !identifierOf(run).empty()) out.push_back(f_de_write_run_text(run, kept));
            } else {
                out.push_back(run);
            }
        } else if (!(lo < hi && lo <= c && c <= hi)) {
            // A run that is not textual cannot be cut, so it goes or stays as a whole. It goes
            // when a non-empty range reaches its start, both ends included: for 2 to 4, one
            // starting at 4 goes and one at 5 stays.
            out.push_back(run);
        }
        // Counts the run's old length, whatever was cut from it, because lo and hi are offsets in
        // the old text.
        c = e;
    }
    const Value d = writeRuns(document, f.path, f.key, std::move(out));
    // The text before lo is untouched, so the flat offset lo still marks the seam in the new
    // document, though its run index may have changed.
    return f_de_done(d, f_de_caret(f_de_from_flat(d, f.path, f.key, lo, true)), node::null());
}

// Joins the kept start of the first block with the kept end of the last, writes that into the
// first, then removes the blocks between in one pass.
Result f_de_delete_across(const Value& document, const Position& fromIn, const Position& toIn) {
    // A reversed range is read in document order.
    const bool reversed = f_de_compare_paths(toIn.path, fromIn.path) < 0;
    const Position& f = reversed ? toIn : fromIn;
    const Position& g = reversed ? fromIn : toIn;
    const std::int64_t fFlat = f_de_flat(document, f);
    // The first block keeps its runs up to its end of the range and gains the rest of the last:
    // "Hello world" cut at 5 and "Big day" cut at 3 join as "Hello day".
    List joined = f_de_slice_runs(f_de_runs(document, f.path, f.key), 0, fFlat);
    for (Value& run : f_de_slice_runs(f_de_runs(document, g.path, g.key), f_de_flat(document, g), kEndMarker))
        joined.push_back(std::move(run));
    // Writing the runs moves no block, so both paths remain valid for building the plan below.
    // Removing blocks first could shift the last block's path.
    Value d = writeRuns(document, f.path, f.key, std::move(joined));
    // Remove exactly what lies between: blocks wholly between and to's block (its children take its
    // place); holders of to's block keep their other content and go only when left empty.
    Removal plan;
    for (const BlockEntry& entry : f_de_all_blocks(d)) {
        // Blocks up to and including the first one stay, as do those after the last. The last one
        // passes this test, since its own runs have now been joined to the first.
        if (f_de_compare_paths(entry.path, f.path) <= 0 || f_de_compare_paths(entry.path, g.path) > 0) continue;
        // A holder with runs of its own (a heading) has its text between the ends: it goes too.
        if (f_de_same_path(entry.path, g.path) ||
            (isPrefixPath(entry.path, g.path) && !f_de_runs_key_of(entry.kind).empty())) {
            plan.lifted.insert(pathKey(entry.path));
        } else if (isPrefixPath(entry.path, g.path)) {
            plan.holders.insert(pathKey(entry.path));
        } else {
            // The block is not on the way to the last one, so everything in it lies inside the
            // range.
            plan.gone.insert(pathKey(entry.path));
        }
    }
    d = applyRemoval(d, plan);
    // The planned blocks come after the first one in path order, so its path still finds it, and
    // fFlat is the seam between the joined parts.
    return f_de_done(d, f_de_caret(f_de_from_flat(d, f.path, f.key, fFlat, true)), node::null());
}

// The given block keeps the head and its other members, such as children. A new block right after
// it gets the tail, with just a kind, a style and the runs.
Result f_de_split_block(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value b = f_de_at(document, a.path);
    if (!isMapNode(b)) return f_de_refusal("no-block", "no block at that path");
    const std::int64_t x = f_de_flat(document, a);
    auto [head, tail] = cutRunsAt(f_de_runs(document, a.path, a.key), x);
    // Each half is given at least one run, so a split at the very start or end still leaves an
    // empty text to put the caret in.
    if (head.empty()) head.push_back(textNode(""));
    if (tail.empty()) tail.push_back(textNode(""));
    const Value style = f_de_get(b, "style");
    // The new block repeats the style unless that style is a reference to a declaration with a
    // "next" that is neither missing nor null.
    Value newStyle = style;
    const Value bareStyle = f_pg_unwrap(style);
    if (isTagged(bareStyle, prelude::kReferenceTag)) {
        const std::string target(prelude::f_pg_ref(bareStyle).asText());
        if (!target.empty()) {
            // The reference may be written with or without the prefix: "styles.h1" and "h1" both
            // look up "h1".
            const Value declaration = f_de_get(f_de_get(document, "styles"), f_de_strip(target, "styles."));
            const Value next = f_de_get(declaration, "next");
            if (isMapNode(declaration) && !isAbsent(next) && !f_de_null(next)) newStyle = next;
        }
    }
    const std::string kind = f_de_kind(b);
    List members{node::pair(textNode("block"), symbolNode(kind.empty() ? "paragraph" : kind))};
    if (!isAbsent(newStyle)) members.push_back(node::pair(textNode("style"), newStyle));
    members.push_back(node::pair(textNode(a.key), node::seq(std::move(tail))));
    // The head goes in while the block's path is still known to be right; the insertion afterwards
    // touches later indices.
    Value d = writeRuns(document, a.path, a.key, std::move(head));
    const Value made = f_de_made(env, node::map(std::move(members)));
    if (a.path.empty() || !a.path.back().isInt()) stop("a block is inserted at an index");
    // The place right behind the split block in the same sequence: [content, 2] gives [content,
    // 3].
    const Path newPath = withIndex(f_de_prefix(a.path, a.path.size() - 1), indexOf(a.path.back()) + 1);
    const std::optional<Value> inserted = f_de_insert(d, newPath, {made});
    if (!inserted) return f_de_refusal("no-block", "no sequence of blocks at that path");
    return f_de_done(*inserted, f_de_caret(f_de_pos(newPath, a.key, 0, 0)), node::null());
}

// Finds the two blocks, puts the later one's runs behind the earlier one's, and replaces the later
// block by its children. The direction only decides which neighbour is taken.
Result f_de_merge_blocks(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const std::string direction = f_de_given(payload, "direction") ? f_de_name_arg(payload, "direction") : "previous";
    // A direction other than "previous" is taken as the next block.
    const bool previous = direction == "previous";
    // The block at the path and the nearest block with runs before or after it, in the order of
    // `f_de_content_blocks`; the walk stops as soon as both are known.
    std::optional<BlockEntry> here;
    std::optional<BlockEntry> other;
    std::optional<BlockEntry> last;  // the last block with runs before it
    const Value content = f_de_get(document, "content");
    // A top-level block whose neighbour on that side is a top-level block with runs and nothing
    // under either of them between: the walk would meet the two one after the other.
    const auto nearby = [&]() -> bool {
        // This shortcut handles paths of the form [content, index]; anything else, including an
        // index out of bounds, falls back to the walk.
        if (!isSeqNode(content) || a.path.size() != 2 || !a.path[0].isText() || a.path[0].asText() != "content" ||
            !a.path[1].isInt() || !a.path[1].isSmall()) {
            return false;
        }
        const List blocks = f_de_items(content);
        const std::int64_t i = a.path[1].asSmall();
        const std::int64_t j = previous ? i - 1 : i + 1;
        if (i < 0 || j < 0 || static_cast<std::size_t>(std::max(i, j)) >= blocks.size()) return false;
        const Value& before = blocks[static_cast<std::size_t>(std::min(i, j))];
        // Blocks nested in the earlier of the two come between them in document order and may have
        // runs, so the nearest one has to be found by walking.
        if (isMapNode(before) && (isSeqNode(f_de_get(before, "children")) || isSeqNode(f_de_get(before, "instead")))) return false;
        const Value& near = blocks[static_cast<std::size_t>(j)];
        std::string kind = f_de_kind(near);
        if (f_de_runs_key_of(kind).empty()) return false;
        here = BlockEntry{a.path, blocks[static_cast<std::size_t>(i)], f_de_kind(blocks[static_cast<std::size_t>(i)])};
        other = BlockEntry{Path{Value::text("content"), Value::integer(j)}, near, std::move(kind)};
        return true;
    };
    if (!nearby() && isSeqNode(content)) {
        f_de_walk_until(f_de_items(content), Path{Value::text("content")}, [&](const Path& path, const Value& item) {
            if (!here && f_de_same_path(path, a.path)) {
                here = BlockEntry{path, item, f_de_kind(item)};
                // `last` is the nearest block with runs met so far. If there was none, `other`
                // stays empty and the merge is refused below.
                if (previous) other = std::move(last);
                return !previous;
            }
            if (previous) {
                std::string kind = f_de_kind(item);
                if (f_de_runs_key_of(kind).empty()) return true;
                // Written over in place: the walk meets every block before the one at the path.
                if (!last) last.emplace();
                last->path.assign(path.begin(), path.end());
                last->node = item;
                last->kind = std::move(kind);
                return true;
            }
            // Looking forward, blocks before the given one do not matter; the first one with runs
            // after it ends the walk.
            if (!here) return true;
            std::string kind = f_de_kind(item);
            if (f_de_runs_key_of(kind).empty()) return true;
            other = BlockEntry{path, item, std::move(kind)};
            return false;
        });
    }
    if (!here) return f_de_refusal("no-block", "nothing at that path");
    if (!other) return f_de_refusal("no-block", "there is no block to merge with");
    if (f_de_runs_key_of(here->kind).empty()) return f_de_refusal("no-block", "that block carries no runs to merge");
    // Whichever block was given, the earlier one survives and receives the text.
    const BlockEntry& earlier = previous ? *other : *here;
    const BlockEntry& later = previous ? *here : *other;
    const std::string earlierKey = f_de_runs_key_of(earlier.kind), laterKey = f_de_runs_key_of(later.kind);
    List runs = f_de_runs(document, earlier.path, earlierKey);
    // The length before joining is the seam where the caret goes: "abc" merged with "de" gives 3.
    const std::int64_t h = f_de_runs_length(runs);
    for (const Value& run : f_de_runs(document, later.path, laterKey)) runs.push_back(run);
    Value d = writeRuns(document, earlier.path, earlierKey, std::move(runs));
    // The later block's children take its place in its holder.
    d = spliceAt(d, later.path, f_de_items(f_de_get(f_de_at(d, later.path), "children")));
    return f_de_done(d, f_de_caret(f_de_from_flat(d, earlier.path, earlierKey, h, true)), node::null());
}

}  // namespace programs::edit
