// The drawing list: each element of the walk as a drawing entry with its geometry, paint and clip.

#include "render/graphic_scene.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::render::graphic_draw::detail {

using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;

// ---- draw ------------------------------------------------------------------------------

namespace {

Value pointCoords(const Value& el, std::string_view key, MapBuilder& b, std::string_view kx, std::string_view ky) {
    const Value p = f_pg_get(el, key);
    b.add(kx, numNode(p, "x")).add(ky, numNode(p, "y"));
    return p;
}

// Turns a resolved paint into a map led by its kind. A server that was not found draws as none,
// like a paint of kind none, but also leaves a fact, so the two can be told apart.
Value f_gd_paint_node(const Paint& p, List& facts, const Path& path) {
    MapBuilder b;
    if (p.kind == Paint::None || (p.kind == Paint::Server && !p.found)) {
        if (p.kind == Paint::Server) f_gd_undecided(facts, path, "a paint server this scene does not declare");
        return b.add("kind", node::text("none")).done();
    }
    if (p.kind == Paint::Token) return b.add("kind", node::text("token")).add("token", node::text(p.word)).done();
    if (p.kind == Paint::Colour) return b.add("kind", node::text("colour")).add("colour", node::text(p.word)).done();
    const Value& srv = p.server;
    // Just the word radial selects this branch; any other kind, or none at all, is drawn as
    // linear.
    if (symbolWord(f_pg_get(srv, "kind")) == "radial") {
        b.add("kind", node::text("radial"));
        pointCoords(srv, "centre", b, "cx", "cy");
        b.add("r", numNode(srv, "radius"));
        // Without a focus of its own the gradient is focused on its centre, so fx and fy repeat cx
        // and cy.
        pointCoords(srv, f_pg_has(srv, "focus") ? "focus" : "centre", b, "fx", "fy");
    } else {
        b.add("kind", node::text("linear"));
        pointCoords(srv, "from", b, "x1", "y1");
        pointCoords(srv, "to", b, "x2", "y2");
    }
    const Value transform = f_pg_get(srv, "transform");
    // The matrix member is written in either case, with the identity standing in when there is no
    // transform map.
    b.add("matrix", f_gd_matrix_node(isMap(transform) ? f_gd_matrix_of(transform) : f_gd_identity()));
    b.add("units", node::text(symbolWord(f_pg_get(srv, "units")) == "bounding-box" ? "bounding-box" : "user"));
    b.add("spread", wordNode(f_pg_get(srv, "spread"), "pad"));
    std::vector<Value> rows;
    List stops;
    // An absent ramp, or one that cannot be read as rows, leaves stops empty and notes a fact
    // under stops; the paint itself is still returned.
    if (!prelude::isAbsent(p.ramp) && f_gd_rows(p.ramp, rows)) {
        for (const Value& row : rows) {
            MapBuilder stop;
            stop.add("offset", numNode(row, "at")).add("colour", node::text(f_gd_text_of(f_pg_get(row, "colour"))));
            // Written only when the row has one, so a reader can tell an unset opacity from a
            // given number.
            if (f_pg_has(row, "opacity")) stop.add("opacity", numNode(row, "opacity"));
            stops.push_back(stop.done());
        }
    } else {
        f_gd_undecided(facts, under(path, "stops"), "a paint server whose ramp this scene does not declare");
    }
    return b.add("stops", node::seq(std::move(stops))).done();
}

// The paint's facts are filed under path plus paint. Opacity appears only if the clause has it,
// while rule is written in every case.
Value f_gd_fill_node(const SceneState& s, const Value& clause, List& facts, const Path& path) {
    MapBuilder b;
    b.add("paint", f_gd_paint_node(f_gd_paint(s, clause), facts, under(path, "paint")));
    if (f_pg_has(clause, "opacity")) b.add("opacity", numNode(clause, "opacity"));
    return b.add("rule", wordNode(f_pg_get(clause, "rule"), "nonzero")).done();
}

// The fallbacks are the initial values of SVG strokes: width 1, butt caps, miter joins and a miter
// limit of 4. They are written out, so a renderer need not know them.
Value f_gd_stroke_node(const SceneState& s, const Value& clause, List& facts, const Path& path) {
    MapBuilder b;
    b.add("paint", f_gd_paint_node(f_gd_paint(s, clause), facts, under(path, "paint")));
    b.add("width", f_pg_has(clause, "width") ? numNode(clause, "width") : node::integer("1"));
    const Value dash = f_pg_get(clause, "dash");
    // An empty dash or one that is no seq leaves the member out, which means a solid line, instead
    // of writing an empty list.
    if (isSeq(dash) && !items(dash).empty()) {
        List lengths;
        for (const Value& d : items(dash)) lengths.push_back(f_gd_node(f_gd_num(d)));
        b.add("dash", node::seq(std::move(lengths)));
    }
    b.add("cap", wordNode(f_pg_get(clause, "cap"), "butt")).add("join", wordNode(f_pg_get(clause, "join"), "miter"));
    b.add("miter", f_pg_has(clause, "miter") ? numNode(clause, "miter") : node::integer("4"));
    if (f_pg_has(clause, "opacity")) b.add("opacity", numNode(clause, "opacity"));
    return b.done();
}

// Keeps the order of the names, since it is the order of preference, and skips items that yield no
// text. The result is a seq even when the element has no font.
Value f_gd_font_node(const Value& el) {
    List fonts;
    const Value font = f_pg_get(el, "font");
    if (isSeq(font)) {
        for (const Value& item : items(font)) {
            const std::string t = f_gd_text_of(item);
            if (!t.empty()) fonts.push_back(node::text(t));
        }
    }
    return node::seq(std::move(fonts));
}

// A text source passes through as it is. From a map just bytes and media-type are copied, each if
// present, so other members do not reach the drawing. Any other shape gives null and a fact.
Value f_gd_source_node(const Value& el, List& facts, const Path& path) {
    const Value source = f_pg_get(el, "source");
    if (isKind(source, "text")) return source;
    if (isMap(source)) {
        MapBuilder b;
        if (f_pg_has(source, "bytes")) b.add("bytes", f_pg_get(source, "bytes"));
        if (f_pg_has(source, "media-type")) b.add("media-type", f_pg_get(source, "media-type"));
        return b.done();
    }
    f_gd_undecided(facts, under(path, "source"), "an image :source that is neither text nor { bytes, media-type }");
    return node::null();
}

// These are the roles f_gd_geometry has a branch for, and the two must change together: a role
// added here alone would give an entry without geometry and without a fact.
bool isPrimitiveRole(const std::string& role) {
    static const char* const roles[] = {"rect", "image", "ellipse", "line", "polyline", "polygon", "path", "text"};
    for (const char* r : roles) {
        if (role == r) return true;
    }
    return false;
}

// Adds the members that belong to the item's role straight into b, so the caller's entry keeps
// them between the matrix and the fill. Shapes that cannot be read still get their member, with an
// empty list or null in place of the data.
void f_gd_geometry(const SceneState& s, const Item& item, MapBuilder& b, List& facts, const Path& path) {
    const Value& el = item.el;
    const std::string& role = item.role;
    auto nums = [&](std::initializer_list<std::string_view> keys) {
        for (std::string_view k : keys) b.add(k, numNode(el, k));
    };
    if (role == "rect") {
        nums({"x", "y", "width", "height"});
        // Left out when not written, unlike the four numbers above, which are put in without a
        // test.
        if (f_pg_has(el, "radius")) nums({"radius"});
    } else if (role == "image") {
        nums({"x", "y", "width", "height"});
        b.add("source", f_gd_source_node(el, facts, path));
        b.add("fit", wordNode(f_pg_get(el, "fit"), "cover"));
        b.add("align-x", wordNode(f_pg_get(el, "align-x"), "middle"));
        b.add("align-y", wordNode(f_pg_get(el, "align-y"), "middle"));
    } else if (role == "ellipse") {
        nums({"cx", "cy", "rx", "ry"});
    } else if (role == "line") {
        nums({"x1", "y1", "x2", "y2"});
    } else if (role == "polyline" || role == "polygon") {
        std::vector<Value> rows;
        List flat;
        if (f_gd_rows(f_pg_get(el, "points"), rows)) {
            // Points are flattened to alternating numbers: (1, 2) and (3, 4) become 1, 2, 3, 4, so
            // the list has an even length.
            for (const Value& row : rows) {
                flat.push_back(numNode(row, "x"));
                flat.push_back(numNode(row, "y"));
            }
        } else {
            f_gd_undecided(facts, under(path, "points"), "a :points that is not a table of :x and :y");
        }
        b.add("points", node::seq(std::move(flat)));
    } else if (role == "path") {
        std::vector<Command> cmds;
        std::string failure = f_gd_commands(el, s.quantum, cmds);
        // Starts as an empty seq so that the member exists even if the commands cannot be read.
        Value segments = node::seq({});
        // Runs only if the commands were read, so the first failure is the one reported. A default
        // second argument is used here because item.m goes out as the entry's own matrix.
        if (failure.empty()) failure = f_gd_segments(cmds, {}, segments);
        if (!failure.empty()) f_gd_undecided(facts, under(path, "segments"), failure);
        b.add("segments", segments);
    } else if (role == "text") {
        nums({"x", "y"});
        const Value content = f_pg_get(el, "content");
        // Content that is no text becomes null without a fact.
        b.add("content", isKind(content, "text") ? content : node::null());
        b.add("anchor", wordNode(f_pg_get(el, "anchor"), "start"));
        b.add("font", f_gd_font_node(el));
        nums({"size"});
        b.add("weight", wordNode(f_pg_get(el, "weight"), "regular"));
        // Anything other than italic, a missing style included, comes out as upright.
        b.add("style", node::text(symbolWord(f_pg_get(el, "style")) == "italic" ? "italic" : "upright"));
        // Falls back in two steps: the element's own direction, then that of the scene's space,
        // then ltr.
        b.add("direction", node::text(f_gd_word(f_pg_get(el, "direction"), f_gd_word(f_pg_get(s.space, "direction"), "ltr"))));
        const Value extent = f_pg_get(el, "extent");
        // An extent is passed on if the scene states one; nothing is measured here, and above is
        // optional within it.
        if (isMap(extent)) {
            MapBuilder e;
            e.add("width", numNode(extent, "width")).add("height", numNode(extent, "height"));
            if (f_pg_has(extent, "above")) e.add("above", numNode(extent, "above"));
            b.add("extent", e.done());
        }
    }
}

}  // namespace

// Describes the drawing's space. Unit and y-axis are written with their fallbacks, but origin
// appears only when the scene has it as a map.
Value f_gd_space(const SceneState& s) {
    MapBuilder b;
    const Value& sp = s.space;
    b.add("width", numNode(sp, "width")).add("height", numNode(sp, "height"));
    b.add("unit", wordNode(f_pg_get(sp, "unit"), "user")).add("y-axis", wordNode(f_pg_get(sp, "y-axis"), "down"));
    const Value origin = f_pg_get(sp, "origin");
    if (isMap(origin)) b.add("origin", MapBuilder().add("x", numNode(origin, "x")).add("y", numNode(origin, "y")).done());
    return b.done();
}

namespace {

// A name that is no text is left out without a fact.
void addName(MapBuilder& b, const Value& el) {
    const Value name = f_pg_get(el, "name");
    if (isKind(name, "text")) b.add("name", name);
}

// Gives one segment list per clip path, in order. A path that is undeclared or fails still takes
// its place as an empty list, so positions in the result match those in the facts.
Value f_gd_clip_node(const SceneState& s, const Value& group, List& facts, const Path& path) {
    List out;
    std::size_t position = 0;
    for (const ClipPath& c : f_gd_clip_paths(s, group)) {
        const Path here = [&] {
            Path p = under(path, "clip");
            // Advances once per pass, in step with the push at the end of the loop, so the
            // position names the slot in out.
            p.push_back(Ix(position++));
            return p;
        }();
        Value segments = node::seq({});
        if (!c.declared) {
            f_gd_undecided(facts, here, "a clip naming no primitive of this scene");
        } else {
            std::vector<Command> cmds;
            std::string failure = f_gd_commands(c.path, s.quantum, cmds);
            // Passes c.m along, unlike the path branch of f_gd_geometry, because the clip's output
            // has no matrix member to carry it.
            if (failure.empty()) failure = f_gd_segments(cmds, c.m, segments);
            if (!failure.empty()) {
                // Drops whatever the failed call may have left, so a clip is either whole or
                // empty.
                segments = node::seq({});
                f_gd_undecided(facts, here, failure);
            }
        }
        out.push_back(segments);
    }
    return node::seq(std::move(out));
}

}  // namespace

// Turns the walk into entries one for one, in the same order, so a group's entry, its contents and
// its end-group keep their nesting. Problems are added to facts and do not stop the drawing.
Value f_gd_draw(const SceneState& s, const std::vector<Item>& walk, List& facts) {
    List entries;
    for (const Item& item : walk) {
        // Taken before the push, so the size is the index this entry will get: the first item's
        // facts are filed under entries, 0.
        const Path path = at({K("entries"), Ix(entries.size())});
        MapBuilder b;
        if (item.kind == ItemKind::End) {
            entries.push_back(b.add("draw", node::text("end-group")).done());
            // An end-group has just its draw word. Leaving here keeps the style check, matrix and
            // opacity out of it.
            continue;
        }
        // Only noted: the entry is still drawn with what the element itself gives.
        if (f_gd_style_missing(s, item.el)) f_gd_undecided(facts, path, "a style this scene does not declare");
        Decimal opacity;
        // The value in opacity is used only when this is true; otherwise the member is left out.
        const bool hasOpacity = f_gd_opacity(s, item.el, opacity);
        if (item.kind == ItemKind::Group) {
            b.add("draw", node::text("group"));
            addName(b, item.el);
            b.add("matrix", f_gd_matrix_node(item.m));
            if (hasOpacity) b.add("opacity", f_gd_node(opacity));
            const Value clip = f_pg_get(item.el, "clip");
            if (isMap(clip)) {
                // The whole group is passed, not the clip map, since f_gd_clip_paths works from
                // the group. The rule is written beside the clip and covers all its paths.
                b.add("clip", f_gd_clip_node(s, item.el, facts, path));
                b.add("clip-rule", wordNode(f_pg_get(clip, "rule"), "nonzero"));
            }
        } else {
            b.add("draw", node::text(item.role));
            addName(b, item.el);
            b.add("matrix", f_gd_matrix_node(item.m));
            if (isPrimitiveRole(item.role)) {
                f_gd_geometry(s, item, b, facts, path);
            } else {
                // The entry is kept with its role, matrix, fill and stroke but no geometry, so the
                // indexes of later entries do not shift.
                f_gd_undecided(facts, path, "a primitive whose :role is none of the nine");
            }
            const Value fill = f_gd_clause(s, item.el, "fill");
            // A clause that is no map leaves the member out, which differs from a fill whose paint
            // has the kind none.
            if (isMap(fill)) b.add("fill", f_gd_fill_node(s, fill, facts, under(path, "fill")));
            const Value stroke = f_gd_clause(s, item.el, "stroke");
            if (isMap(stroke)) b.add("stroke", f_gd_stroke_node(s, stroke, facts, under(path, "stroke")));
            if (hasOpacity) b.add("opacity", f_gd_node(opacity));
        }
        entries.push_back(b.done());
    }
    return node::seq(std::move(entries));
}

}  // namespace programs::render::graphic_draw::detail
