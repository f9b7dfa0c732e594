// set-heading-level with the heading outline and renesting, and toggle-list.

#include "edit/edit_internal.hpp"

namespace programs::edit {

// Walks the blocks depth first and writes each section before its children, so the outline keeps
// reading order. A section at depth d gets level d + 1 and other blocks get 0: a top section
// holding a paragraph and a section gives 1, 0, 2. Blocks inside a list or table are not entered;
// they stay within their block's node.
void f_de_flatten(const List& blocks, const Path& path, std::int64_t depth, Outline& out) {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Value& item = blocks[i];
        const Path itemPath = withIndex(path, static_cast<std::int64_t>(i));
        if (f_de_kind(item) == "section") {
            // The section keeps its annotation layers, not only its identifier, so a renested
            // document loses nothing of the sections it did not change.
            out.push_back({true, depth + 1, itemPath, f_de_rekeep(item, f_de_delete(f_pg_unwrap(item), "children"))});
            // The section's own entry was stored without its children. They follow as entries of
            // their own, and f_de_renest_at later puts children back according to the levels.
            f_de_flatten(f_de_items(f_de_get(item, "children")), withKey(itemPath, "children"), depth + 1, out);
        } else {
            out.push_back({false, 0, itemPath, item});
        }
    }
}

Outline f_de_outline(const Value& document) {
    Outline out;
    f_de_flatten(f_de_items(f_de_get(document, "content")), Path{Value::text("content")}, 0, out);
    return out;
}

// Reduces a name to the text of its runs, with an empty slot for each run that is not plain text.
// Two names then compare equal when their texts agree and the other runs stand at the same places,
// whatever those runs hold.
NameShape f_de_name_shape(const Value& block) {
    NameShape shape;
    for (const Value& run : f_de_items(f_de_get(block, "name"))) {
        std::string text;
        if (isNodeKind(f_pg_unwrap(run), "text") && textNodeText(run, text)) {
            shape.push_back(text);
        } else {
            shape.push_back(std::nullopt);
        }
    }
    return shape;
}

bool f_de_same_names(const NameShape& a, const NameShape& b) { return a == b; }

// Returns the index of the outline entry that answers for a path, or -1. The block itself is
// looked for first; failing that, the nearest section above it that matches a heading is taken.
std::int64_t f_de_entry_for(const Outline& outline, const Value& document, const Path& path) {
    const Value at = f_de_at(document, path);
    if (isAbsent(at)) return -1;
    const std::string id = identifierOf(at);
    for (std::size_t i = 0; i < outline.size(); ++i) {
        // An empty identifier is never compared, since otherwise all blocks without one would
        // match each other.
        if (f_de_same_path(outline[i].path, path) || (!id.empty() && identifierOf(outline[i].node) == id))
            return static_cast<std::int64_t>(i);
    }
    // The test for an empty path keeps size() - 1 from wrapping round to a huge number.
    for (std::size_t n = path.empty() ? 0 : path.size() - 1; n >= 1; --n) {
        const Value section = f_de_at(document, f_de_prefix(path, n));
        if (f_de_kind(section) != "section") continue;
        const std::string sectionId = identifierOf(section);
        const NameShape shape = f_de_name_shape(section);
        for (std::size_t i = 0; i < outline.size(); ++i) {
            if (outline[i].heading && identifierOf(outline[i].node) == sectionId &&
                f_de_same_names(f_de_name_shape(outline[i].node), shape))
                return static_cast<std::int64_t>(i);
        }
    }
    return -1;
}

// Builds the blocks that belong under a section at level `open` and returns them with the index of
// the first entry not used. Children are opened at `open` + 1, not at the heading's own level, so
// a skipped level closes up: levels 1, 3, 2 give one section with two sections side by side in it.
std::pair<List, std::size_t> f_de_renest_at(Env& env, const Outline& outline, std::size_t i, std::int64_t open) {
    List blocks;
    while (i < outline.size()) {
        const OutlineEntry& e = outline[i];
        if (!e.heading) {
            blocks.push_back(e.node);
            ++i;
            continue;
        }
        // A heading at the open level or above it ends this section and is left for the caller. At
        // the top, `open` is 0 and the loop runs to the end.
        if (open > 0 && e.level <= open) break;
        auto [children, next] = f_de_renest_at(env, outline, i + 1, open + 1);
        // A section left with nothing under it gets a new paragraph, so no section is written with
        // empty children.
        if (children.empty()) children.push_back(f_de_fresh_tree(env, f_de_paragraph()));
        blocks.push_back(f_de_rekeep(e.node, f_de_set(f_pg_unwrap(e.node), "children", node::seq(std::move(children)))));
        i = next;
    }
    return {std::move(blocks), i};
}

List f_de_renest(Env& env, const Outline& outline) { return f_de_renest_at(env, outline, 0, 0).first; }

namespace {

Value runsOrEmpty(const Value& member) {
    const Value bare = f_pg_unwrap(member);
    return isNodeKind(bare, "seq") ? bare : emptyTextSeq();
}

}  // namespace

// Changes one entry of the flat outline and rebuilds the whole content from it, so the blocks
// after it find their new parents by order and level. Nothing comes back when the path has no
// entry or the block has no content.
std::optional<List> f_de_with_heading_level(Env& env, const Value& document, const Path& path, std::int64_t level) {
    Outline outline = f_de_outline(document);
    const std::int64_t found = f_de_entry_for(outline, document, path);
    if (found < 0) return std::nullopt;
    OutlineEntry& e = outline[static_cast<std::size_t>(found)];
    if (level == 0) {
        // The block is no heading already, so the content is returned as it stands, without
        // renesting.
        if (!e.heading) return f_de_items(f_de_get(document, "content"));
        // The heading's name becomes the paragraph's content and the identifier is kept. The
        // former children are entries of their own and fall under the heading that now precedes
        // them.
        const Value paragraph = f_de_mp({{"block", symbolNode("paragraph")}, {"content", runsOrEmpty(f_de_get(e.node, "name"))}});
        e = {false, 0, e.path, f_de_with_id(paragraph, identifierOf(e.node))};
    } else if (!e.heading) {
        const Value bare = f_pg_unwrap(e.node);
        if (!isNodeKind(bare, "map") || !f_de_has(bare, "content")) return std::nullopt;
        Value section = f_de_mp({{"block", symbolNode("section")}, {"name", runsOrEmpty(f_de_get(bare, "content"))}});
        // The new section is built from scratch, so the block's condition has to be carried over
        // or it would be lost.
        if (f_de_has(bare, "only-when")) section = f_de_set(section, "only-when", f_de_get(bare, "only-when"));
        e = {true, level, e.path, f_de_with_id(section, identifierOf(e.node))};
    } else {
        // Only this heading moves; those below it keep their levels. If A is 1, B is 1 and C under
        // B is 2, setting B to 2 makes B and C neighbours under A.
        e.level = level;
    }
    return f_de_renest(env, outline);
}

Result f_de_set_heading_level(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    // A missing level counts as 0 and so turns the heading into a paragraph.
    const std::int64_t level = f_de_int_arg(payload, "level").value_or(0);
    if (level < 0) stop("a heading level is 0 (a paragraph) or more");
    const std::optional<List> blocks = f_de_with_heading_level(env, document, a.path, level);
    if (!blocks)
        return f_de_refusal("no-block", "that block carries no :content, so there is nothing for a heading to say");
    return f_de_done(f_de_set(f_pg_unwrap(document), "content", node::seq(*blocks)), {}, node::null());
}

// Inside a list item the innermost item is unwrapped; anywhere else the block at the path is
// wrapped in a new list with one item.
Result f_de_toggle_list(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Path& x = a.path;
    for (std::size_t n = x.size(); n >= 1; --n) {
        const Path item = f_de_prefix(x, n);
        if (f_de_kind(f_de_at(document, item)) != "list-item") continue;
        if (item.size() < 3) break;
        // Cuts the path back in two stages. For the item content, 4, children, 1 the list is
        // content, 4 and the holder is the sequence at content.
        const Path list = f_de_prefix(item, item.size() - 2);
        const Path holder = f_de_prefix(list, list.size() - 1);
        const List inner = f_de_items(f_de_get(f_de_at(document, item), "children"));
        const List items = f_de_items(f_de_get(f_de_at(document, list), "children"));
        if (!list.back().isInt()) stop("a block is removed by an index");
        const std::int64_t j = indexOf(list.back());
        // The last item takes the list with it, and its blocks go in at the list's own place. With
        // j = 4 the blocks 0 to 3 and those from 5 on stay around them.
        if (items.size() <= 1) {
            const List around = f_de_items(f_de_at(document, holder));
            const auto size = static_cast<std::int64_t>(around.size());
            const std::int64_t cut = std::clamp<std::int64_t>(j, 0, size);
            const std::int64_t resume = std::clamp<std::int64_t>(j + 1, 0, size);
            List out(around.begin(), around.begin() + cut);
            out.insert(out.end(), inner.begin(), inner.end());
            out.insert(out.end(), around.begin() + resume, around.end());
            return f_de_done(f_de_replace(document, holder, node::seq(std::move(out))), {}, node::null());
        }
        // The unwrapped blocks go after the list wherever the item stood: the editor's caret follows them there.
        const Value removed = f_de_remove(document, item);
        // Removing an item inside the list does not shift the list itself, so j + 1 is still the
        // place right behind it.
        const std::optional<Value> d = f_de_insert(removed, withIndex(holder, j + 1), inner);
        if (!d) stop("a path steps into a sequence where there is none");
        return f_de_done(*d, {}, node::null());
    }
    const Value block = f_de_at(document, x);
    if (!isMapNode(block)) return f_de_refusal("no-block", "nothing at that path");
    const Value list = f_de_fresh_one(env, f_de_mp({{"block", symbolNode("list")}}));
    const Value item = f_de_fresh_one(env, f_de_mp({{"block", symbolNode("list-item")}, {"children", node::seq({block})}}));
    // The block goes in unaltered as the item's only child, and the new list takes over the
    // block's place at x.
    const Value wrapped = f_de_rekeep(list, f_de_set(f_pg_unwrap(list), "children", node::seq({item})));
    return f_de_done(f_de_replace(document, x, wrapped), {}, node::null());
}

}  // namespace programs::edit
