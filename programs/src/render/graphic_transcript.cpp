// The transcript: each element of the walk as drawing-space texts.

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

// ---- transcript ------------------------------------------------------------------------

namespace {

// The point goes through M before it is formatted, so the text holds transformed coordinates.
// Callers choose the separator: a space inside paths and boxes, a comma where several points stand
// side by side.
std::string f_gd_t_point(const Matrix& M, const Decimal& x, const Decimal& y, std::string_view sep) {
    const auto [px, py] = f_gd_apply(M, x, y);
    return f_gd_fmt(px) + std::string(sep) + f_gd_fmt(py);
}

// An empty part still gets its separators: "a", "" and "b" joined with "," give "a,,b". No parts
// at all give an empty text.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string t;
    for (std::size_t i = 0; i < parts.size(); ++i) t += (i ? std::string(sep) : "") + parts[i];
    return t;
}

// On failure `out` holds the reason instead of a geometry, so a caller must look at the returned
// bool before using the text. f_gd_t_text and f_gd_t_clip keep the same contract, and f_gd_t_geom
// passes it on.
bool f_gd_t_path(const SceneState& s, const Value& el, const Matrix& M, std::string& out) {
    std::vector<Command> cmds;
    const std::string failure = f_gd_commands(el, s.quantum, cmds);
    if (!failure.empty()) {
        out = failure;
        return false;
    }
    // Indexed by Command::op, so the order here must follow the numbering of the ops; 4 is the
    // arc, which the loop below handles apart.
    static const char* const letters[] = {"M", "L", "C", "Q", "A", "Z"};
    std::vector<std::string> parts;
    for (const Command& c : cmds) {
        std::vector<std::string> pieces{letters[c.op]};
        // An arc cannot be mapped pair by pair like the other commands: of its seven coordinates
        // only the last two are a point. The radii are scaled by the determinant, and the rotation
        // and the two flags are written without being transformed.
        if (c.op == 4) {
            const Decimal D = f_gd_det(M);
            pieces.push_back(f_gd_scaled(c.coords[0], D));
            pieces.push_back(f_gd_scaled(c.coords[1], D));
            // The rotation stays in the element's own space. When M is not axis-aligned the matrix
            // is appended after "@", so that two arcs alike in radii and rotation but drawn under
            // different matrices still read differently.
            pieces.push_back(f_gd_fmt(c.coords[2]) + (f_gd_axis(M) ? "" : "@" + f_gd_matrix_text(M)));
            // Flags are reduced to 0 or 1, so any nonzero spelling of a flag gives the same
            // transcript.
            pieces.push_back(zero(c.coords[3]) ? "0" : "1");
            pieces.push_back(zero(c.coords[4]) ? "0" : "1");
            pieces.push_back(f_gd_t_point(M, c.coords[5], c.coords[6], " "));
        } else {
            // Coordinates are taken as x, y pairs: six of them give three points after the letter,
            // and a command without coordinates is its letter alone. Writing the bound as i + 1 <
            // size avoids an unsigned wrap when the list is empty.
            for (std::size_t i = 0; i + 1 < c.coords.size(); i += 2) pieces.push_back(f_gd_t_point(M, c.coords[i], c.coords[i + 1], " "));
        }
        parts.push_back(join(pieces, " "));
    }
    out = join(parts, " ");
    return true;
}

// Builds the text's box from its declared extent, then writes the transformed top corner, width,
// height, font size and anchor. Nothing is measured here, so a text without an extent is a
// failure, not a guess.
bool f_gd_t_text(const SceneState& s, const Value& el, const Matrix& M, std::string& out) {
    const Value extent = f_pg_get(el, "extent");
    if (!isMap(extent)) {
        out = "a :text without :extent: its box needs font metrics, which every renderer measures for itself";
        return false;
    }
    Decimal x = num(el, "x");
    const Decimal y = num(el, "y");
    const Decimal width = num(extent, "width"), height = num(extent, "height");
    // `above` is the distance from y up to the top of the box. Without it the whole height lies
    // above y, which puts y at the bottom edge.
    const Decimal above = f_pg_has(extent, "above") ? num(extent, "above") : height;
    const std::string anchor = f_gd_word(f_pg_get(el, "anchor"), "start");
    // The element's own direction wins; the space's direction is only the fallback.
    const std::string direction = f_gd_word(f_pg_get(el, "direction"), symbolWord(f_pg_get(s.space, "direction")));
    // Moves x to the left edge of the box. "end" in left-to-right text and a start anchor in
    // right-to-left text both put the box left of x, while the two together cancel out. With x =
    // 100 and width = 40, "middle" gives 80, "end" gives 60, and "end" with "rtl" stays at 100.
    if (anchor == "middle") x = sub(x, half(width));
    else if ((anchor == "end") != (direction == "rtl")) x = sub(x, width);
    // Squared lengths of the images of the unit x and y vectors, so width and height each follow
    // their own axis under uneven scaling. With M[0] = 2, M[3] = 3 and no skew they are 4 and 9.
    const Decimal xAxis = add(mul(M[0], M[0]), mul(M[1], M[1]));
    const Decimal yAxis = add(mul(M[2], M[2]), mul(M[3], M[3]));
    out = join({f_gd_t_point(M, x, sub(y, above), " "), f_gd_scaled(width, xAxis), f_gd_scaled(height, yAxis),
                f_gd_scaled(num(el, "size"), yAxis), anchor},
               " ");
    if (!f_gd_axis(M)) out += " rot:" + f_gd_matrix_text(M);
    return true;
}

// A role without a branch here gets an empty geometry and still counts as success; only paths and
// texts can fail.
bool f_gd_t_geom(const SceneState& s, const Value& el, const std::string& role, const Matrix& M, std::string& out) {
    if (role == "rect" || role == "image") {
        const Decimal x = num(el, "x"), y = num(el, "y"), w = num(el, "width"), h = num(el, "height");
        if (f_gd_axis(M)) {
            const auto [x1, y1] = f_gd_apply(M, x, y);
            const auto [x2, y2] = f_gd_apply(M, add(x, w), add(y, h));
            // A mirroring matrix swaps the corners, hence the minimum and the absolute
            // differences. With x = 10, width = 30 and M[0] = -1 and no translation, the corners
            // fall at -10 and -40, and the text says -40 and 30.
            out = join({f_gd_fmt(minOf(x1, x2)), f_gd_fmt(minOf(y1, y2)), f_gd_fmt(absd(sub(x1, x2))),
                        f_gd_fmt(absd(sub(y1, y2))), f_gd_fmt(mul(num(el, "radius"), absd(M[0])))},
                       " ");
        } else {
            // Under rotation or skew a rectangle is no longer x, y, width and height, so its four
            // corners are written in order around the outline. The radius is not part of this
            // form.
            out = join({"quad", f_gd_t_point(M, x, y, ","), f_gd_t_point(M, add(x, w), y, ","),
                        f_gd_t_point(M, add(x, w), add(y, h), ","), f_gd_t_point(M, x, add(y, h), ",")},
                       " ");
        }
    } else if (role == "ellipse") {
        const Decimal rx = num(el, "rx"), ry = num(el, "ry");
        const std::string centre = f_gd_t_point(M, num(el, "cx"), num(el, "cy"), " ");
        if (f_gd_axis(M)) {
            out = join({centre, f_gd_fmt(mul(rx, absd(M[0]))), f_gd_fmt(mul(ry, absd(M[3])))}, " ");
        } else {
            // The images of the two radii, taken as vectors, so M's translation is left out; the
            // centre already carries it. With M[0..3] = 1, 1, -1, 1, rx = 5 and ry = 2 they are
            // "5,5" and "-2,2".
            out = join({"conj", centre, f_gd_fmt(mul(M[0], rx)) + "," + f_gd_fmt(mul(M[1], rx)),
                        f_gd_fmt(mul(M[2], ry)) + "," + f_gd_fmt(mul(M[3], ry))},
                       " ");
        }
    } else if (role == "line") {
        out = f_gd_t_point(M, num(el, "x1"), num(el, "y1"), " ") + " " + f_gd_t_point(M, num(el, "x2"), num(el, "y2"), " ");
    } else if (role == "polyline" || role == "polygon") {
        std::vector<Value> rows;
        f_gd_rows(f_pg_get(el, "points"), rows);
        std::vector<std::string> parts;
        for (const Value& row : rows) parts.push_back(f_gd_t_point(M, num(row, "x"), num(row, "y"), ","));
        out = join(parts, " ");
    } else if (role == "path") {
        return f_gd_t_path(s, el, M, out);
    } else if (role == "text") {
        return f_gd_t_text(s, el, M, out);
    } else {
        out.clear();
    }
    return true;
}

// Spells a server as kind(points)[stops]{spread,units}. M is not applied: the points stay as
// declared and the server's own transform follows as "xf:". Any kind other than "radial" is read
// through `from` and `to`.
std::string f_gd_t_server(const Paint& p) {
    const Value& srv = p.server;
    const std::string kind = f_gd_word(f_pg_get(srv, "kind"), "linear");
    auto pt = [&](std::string_view key) {
        const Value point = f_pg_get(srv, key);
        return f_gd_fmt(num(point, "x")) + " " + f_gd_fmt(num(point, "y"));
    };
    std::string points;
    if (kind == "radial") {
        points = pt("centre") + " " + f_gd_fmt(num(srv, "radius"));
        if (f_pg_has(srv, "focus")) points += " focus:" + pt("focus");
    } else {
        points = pt("from") + " " + pt("to");
    }
    std::vector<Value> rows;
    std::vector<std::string> stops;
    // Stops come from the paint's ramp, not from the server node; an absent ramp leaves empty
    // brackets.
    if (!prelude::isAbsent(p.ramp) && f_gd_rows(p.ramp, rows)) {
        for (const Value& row : rows) {
            std::string stop = f_gd_fmt(num(row, "at")) + ":" + f_gd_text_of(f_pg_get(row, "colour"));
            if (f_pg_has(row, "opacity")) stop += "@" + f_gd_fmt(num(row, "opacity"));
            stops.push_back(stop);
        }
    }
    std::string xf;
    if (f_pg_has(srv, "transform")) xf = " xf:" + f_gd_matrix_text(f_gd_matrix_of(f_pg_get(srv, "transform")));
    const std::string units = symbolWord(f_pg_get(srv, "units")) == "bounding-box" ? "bounding-box" : "user";
    return kind + "(" + points + ")[" + join(stops, ",") + "]{" + f_gd_word(f_pg_get(srv, "spread"), "pad") + "," + units +
           xf + "}";
}

std::string f_gd_t_paint(const SceneState& s, const Value& clause) {
    const Paint p = f_gd_paint(s, clause);
    switch (p.kind) {
        case Paint::None: return "none";
        case Paint::Token: return "token:" + p.word;
        case Paint::Colour: return p.word;
        // A server that was not found is still a definite answer, so it is spelled out in the text
        // and adds no fact.
        case Paint::Server: return p.found ? f_gd_t_server(p) : "server:" + p.word + ":undeclared";
    }
    return "none";
}

// Null means there is no stroke clause, which differs from a clause whose paint reads "none".
// Width, 1 when not given, and dash lengths are scaled by the same determinant, so the dash
// pattern keeps its proportion to the line.
Value f_gd_t_stroke(const SceneState& s, const Value& el, const Matrix& M) {
    const Value clause = f_gd_clause(s, el, "stroke");
    if (!isMap(clause)) return node::null();
    const Decimal D = f_gd_det(M);
    std::vector<std::string> parts{f_gd_t_paint(s, clause),
                                   f_gd_scaled(f_pg_has(clause, "width") ? num(clause, "width") : dec(1), D),
                                   f_gd_word(f_pg_get(clause, "cap"), "butt"), f_gd_word(f_pg_get(clause, "join"), "miter")};
    const Value dash = f_pg_get(clause, "dash");
    // An empty dash list writes nothing, the same as no dash.
    if (isSeq(dash) && !items(dash).empty()) {
        std::vector<std::string> lengths;
        for (const Value& d : items(dash)) lengths.push_back(f_gd_scaled(f_gd_num(d), D));
        parts.push_back("dash:" + join(lengths, ","));
    }
    if (f_pg_has(clause, "opacity")) parts.push_back("alpha:" + f_gd_fmt(num(clause, "opacity")));
    return node::text(join(parts, " "));
}

Value f_gd_t_fill(const SceneState& s, const Value& el) {
    const Value clause = f_gd_clause(s, el, "fill");
    if (!isMap(clause)) return node::null();
    std::string t = f_gd_t_paint(s, clause) + " " + f_gd_word(f_pg_get(clause, "rule"), "nonzero");
    if (f_pg_has(clause, "opacity")) t += " alpha:" + f_gd_fmt(num(clause, "opacity"));
    return node::text(t);
}

// Joins the group's matrix, when it is not the identity, and one piece per clip path with " ; ".
// An undeclared path is named in the text and is no failure, but one unreadable path makes the
// whole clip undecided.
bool f_gd_t_clip(const SceneState& s, const Value& group, const Matrix& M, std::string& out) {
    std::vector<std::string> pieces;
    if (!f_gd_is_identity(M)) pieces.push_back(f_gd_matrix_text(M));
    std::string firstFailure;
    bool failed = false;
    for (const ClipPath& c : f_gd_clip_paths(s, group)) {
        if (!c.declared) {
            pieces.push_back("undeclared:" + c.name);
            continue;
        }
        std::string text;
        // A clip path with its own matrix is composed with the group's; an empty one means the
        // group's matrix alone.
        if (f_gd_t_path(s, c.path, c.m.empty() ? M : f_gd_compose(M, c.m), text)) {
            pieces.push_back(text);
        } else {
            pieces.push_back("");
            // Only the first reason is kept, since a clip entry reports one fact.
            if (!failed) firstFailure = text;
            failed = true;
        }
    }
    out = failed ? firstFailure : join(pieces, " ; ");
    return !failed;
}

// Entries share one shape: the same six keys in the same order, with null where a value does not
// apply.
Value f_gd_t_entry(std::string_view op, Value geom, Value stroke, Value fill, Value content, Value opacity) {
    return MapBuilder()
        .add("op", node::text(op))
        .add("geom", std::move(geom))
        .add("stroke", std::move(stroke))
        .add("fill", std::move(fill))
        .add("content", std::move(content))
        .add("opacity", std::move(opacity))
        .done();
}

}  // namespace

// Turns the walk into entries in walk order, so groups and their clips nest in the transcript as
// they do in the walk.
Value f_gd_transcript(const SceneState& s, const std::vector<Item>& walk, List& facts) {
    List entries;
    auto geomOrFact = [&](bool ok, const std::string& text) {
        if (ok) return node::text(text);
        // The fact's path uses entries.size() as the index of the entry about to be added, so this
        // must run before that entry is pushed. For a clipped group that opens the walk, the group
        // is entry 0 and a failed clip is reported at entries, 1, geom.
        f_gd_undecided(facts, at({K("entries"), Ix(entries.size()), K("geom")}), text);
        return node::null();
    };
    for (const Item& item : walk) {
        const Value& el = item.el;
        const Value clip = f_pg_get(el, "clip");
        const Value opacity = f_pg_has(el, "opacity") ? node::text(f_gd_fmt(num(el, "opacity"))) : node::null();
        if (item.kind == ItemKind::Group) {
            // An identity matrix is written as an empty text, not null, because a null geometry
            // stands for an undecided one.
            entries.push_back(f_gd_t_entry("group", node::text(f_gd_is_identity(item.m) ? "" : f_gd_matrix_text(item.m)),
                                           node::null(), node::null(), node::null(), opacity));
            if (isMap(clip)) {
                std::string text;
                const bool ok = f_gd_t_clip(s, el, item.m, text);
                Value geom = geomOrFact(ok, text);
                entries.push_back(f_gd_t_entry("clip", geom, node::null(), wordNode(f_pg_get(clip, "rule"), "nonzero"),
                                               node::null(), node::null()));
            }
        } else if (item.kind == ItemKind::End) {
            // Tests the same member as the opening group did, so "endclip" appears only where a
            // clip was declared, even if that clip was undecided.
            if (isMap(clip)) {
                entries.push_back(f_gd_t_entry("endclip", node::text(""), node::null(), node::null(), node::null(), node::null()));
            }
        } else {
            std::string text;
            const bool ok = f_gd_t_geom(s, el, item.role, item.m, text);
            Value geom = geomOrFact(ok, text);
            const Value content = f_pg_get(el, "content");
            // An undecided geometry does not drop the entry: stroke, fill and opacity are still
            // recorded beside the null. Content is kept only for the text role, and only when it
            // is a plain text node.
            entries.push_back(f_gd_t_entry(item.role, geom, f_gd_t_stroke(s, el, item.m), f_gd_t_fill(s, el),
                                           item.role == "text" && isKind(content, "text") ? content : node::null(),
                                           opacity));
        }
    }
    return node::seq(std::move(entries));
}

}  // namespace programs::render::graphic_draw::detail
