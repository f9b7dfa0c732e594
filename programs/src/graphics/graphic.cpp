// The graphic program: the primitive walk, paint clauses and every check of its entry.

#include "programs/graphics/graphic.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "access.hpp"
#include "programs/graphics/binding.hpp"
#include "programs/graphics/numbers.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::graphics {

using namespace access;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_block;
using prelude::f_pg_symbol;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

namespace {

// One map item of the scene, at whatever depth it sits. The path leads to the item as stored, the
// map is the item unwrapped, and role is the text of its role symbol, which the checks compare
// with names such as "rect" or "path".
struct Primitive {
    Value path;
    Value map;
    std::string role;
};
// A fill or stroke map with the path that findings about it use. The stroke flag matters because
// only strokes have their width and coordinate keys checked.
struct Clause {
    Value path;
    Value map;
    bool stroke;
};

// A reading of a typed integer array: elements as non-negative integers, -1 for negative or too large.
struct Typed {
    // Stays false when the value could not be decoded as a typed integer array. An empty array is
    // readable with no values, and paths() treats the two differently.
    bool readable = false;
    std::vector<std::int64_t> values;
};

// Walks the scene depth first with its own stack, so deep nesting of groups does not use up the
// call stack. A group is listed before its children, and siblings keep their stored order. An item
// that is not a map is skipped but still takes up its index, so the second child of the first
// scene item has the path scene, 0, children, 1 whatever stands before it.
std::vector<Primitive> primitives(const Value& block) {
    std::vector<Primitive> rows;
    const Value scene = f_pg_get(block, "scene");
    if (!isSeq(scene)) return rows;
    // A sequence in progress: the sequence itself, the index of the next item to read, and the
    // path of the sequence.
    struct Frame {
        Value seq;
        std::size_t next;
        Value prefix;
    };
    std::vector<Frame> stack;
    stack.push_back({scene, 0, key(Value::list(), "scene")});
    while (!stack.empty()) {
        // This reference points into the stack vector, and the push further down may move the
        // frames. The index is therefore advanced and the prefix read before that push, and top is
        // not touched after it.
        Frame& top = stack.back();
        const List& list = items(top.seq);
        if (top.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t at = top.next++;
        const Value item = f_pg_unwrap(list[at]);
        if (!isMap(item)) continue;
        Primitive row{index(top.prefix, static_cast<std::int64_t>(at)), item,
                      std::string(f_pg_symbol(f_pg_get(item, "role")).asText())};
        // Taken before the row is moved into the result, since the role can no longer be read from
        // it afterwards.
        const bool group = row.role == "group";
        rows.push_back(std::move(row));
        if (group) {
            const Value children = f_pg_get(item, "children");
            // The path comes from rows.back() because row has been moved from. The pushed frame is
            // handled next, which puts the children right after their group.
            if (isSeq(children)) stack.push_back({children, 0, key(rows.back().path, "children")});
        }
    }
    return rows;
}

// Appends the fill first, then the stroke, each only when it comes out as a map. Any other value
// yields no clause, so the clause checks do not see it.
void addClauses(std::vector<Clause>& out, const Value& map, const Value& path) {
    const Value fill = f_pg_block(f_pg_get(map, "fill"));
    if (isMap(fill)) out.push_back({key(path, "fill"), fill, false});
    const Value stroke = f_pg_block(f_pg_get(map, "stroke"));
    if (isMap(stroke)) out.push_back({key(path, "stroke"), stroke, true});
}

// [member name text, member map] of a map's map-valued members.
std::vector<std::pair<Value, Value>> members(const Value& node) {
    std::vector<std::pair<Value, Value>> out;
    const Value rows = prelude::f_pg_members(node);
    for (const Value& row : rows.items()) out.emplace_back(row.items()[0], row.items()[1]);
    return out;
}

// Collects the clauses of each primitive, then those of its inline style, and last those of the
// shared styles. A shared style is read once from the styles table, so a fault in it is reported
// once however many primitives refer to it.
std::vector<Clause> clauses(const Value& block, const std::vector<Primitive>& prims) {
    std::vector<Clause> out;
    for (const Primitive& p : prims) {
        addClauses(out, p.map, p.path);
        const Value style = f_pg_unwrap(f_pg_get(p.map, "style"));
        if (isMap(style)) addClauses(out, style, key(p.path, "style"));
    }
    for (const auto& [name, map] : members(f_pg_get(block, "styles"))) {
        addClauses(out, map, key(key(Value::list(), "styles"), name));
    }
    return out;
}

// Needs a number that has passed isNumber(), because the sign is read from the mantissa, which an
// empty list does not have.
bool negativeOrZero(const Value& number) { return f_gr_sign(number) <= 0; }
// f_gr_number() gives [mantissa, exponent], or an empty list for a value that is no number. Test
// this before passing the result to the sign, range or grid functions.
bool isNumber(const Value& number) { return !number.items().empty(); }

// --- positive sizes ---

void checkPositive(List& out, const Value& map, std::string_view name, const Value& base) {
    if (!f_pg_has(map, name)) return;
    const Value number = f_gr_number(f_pg_get(map, name));
    if (isNumber(number) && negativeOrZero(number)) {
        out.push_back(found("not-positive", key(base, name), "is zero or negative, and must be positive"));
    }
}

// The role decides which sizes are read: width and height for a rect or image, both radii for an
// ellipse, and the size of a text. For other roles only their stroke widths are checked, through
// the clauses.
void notPositive(List& out, const Value& block, const std::vector<Primitive>& prims, const std::vector<Clause>& cls) {
    const Value space = f_pg_block(f_pg_get(block, "space"));
    const Value spacePath = key(Value::list(), "space");
    checkPositive(out, space, "width", spacePath);
    checkPositive(out, space, "height", spacePath);
    checkPositive(out, f_pg_block(f_pg_get(block, "precision")), "coordinate", key(Value::list(), "precision"));
    for (const Primitive& p : prims) {
        if (p.role == "rect" || p.role == "image") {
            checkPositive(out, p.map, "width", p.path);
            checkPositive(out, p.map, "height", p.path);
        } else if (p.role == "ellipse") {
            checkPositive(out, p.map, "rx", p.path);
            checkPositive(out, p.map, "ry", p.path);
        } else if (p.role == "text") {
            checkPositive(out, p.map, "size", p.path);
        }
    }
    for (const Clause& c : cls) {
        if (c.stroke) checkPositive(out, c.map, "width", c.path);
    }
    for (const auto& [name, map] : members(f_pg_get(block, "paints"))) {
        // The radius is looked at for radial paints alone; a radius on a paint of another kind is
        // ignored.
        if (f_pg_symbol(f_pg_get(map, "kind")).asText() == "radial") {
            checkPositive(out, map, "radius", key(key(Value::list(), "paints"), name));
        }
    }
}

// --- the coordinate grid ---

using Pairs = std::unordered_map<std::string, std::vector<std::string>>;  // holder to keys, table order

// Reads the table that says which keys hold coordinates for which holder. A holder found on
// several rows gathers the keys of all of them. The flag any becomes true with the first usable
// key, so a missing table and a table without usable keys look the same to offGrid().
Pairs coordinatePairs(const Value& context, bool& any) {
    Pairs pairs;
    any = false;
    const Value table = f_pg_get(f_pg_get(context, "tables"), "coordinate-keys");
    if (!isSeq(table)) return pairs;
    for (const Value& stored : items(table)) {
        const Value row = f_pg_block(stored);
        const std::string holder(f_pg_symbol(f_pg_get(row, "holder")).asText());
        const Value keys = f_pg_get(row, "keys");
        if (!isSeq(keys)) continue;
        for (const Value& k : items(keys)) {
            const Value name = f_pg_symbol(k);
            if (name.asText().empty()) continue;
            pairs[holder].emplace_back(name.asText());
            any = true;
        }
    }
    return pairs;
}

// Queues the coordinate members of one map for the grid test. A holder that the table does not
// name adds nothing, and neither does a listed key that the map lacks.
void hold(std::vector<std::pair<Value, Value>>& work, const Pairs& pairs, const std::string& holder, const Value& map,
          const Value& base) {
    const auto it = pairs.find(holder);
    if (it == pairs.end() || !isMap(map)) return;
    for (const std::string& name : it->second) {
        if (prelude::vvFind(map, name)) work.emplace_back(f_pg_get(map, name), key(base, name));
    }
}

// Works in two stages: it first queues each value that the table calls a coordinate, then takes
// the queue apart down to single numbers. Without a positive precision there is no grid, and
// nothing is tested.
void offGrid(List& out, const Value& block, const Value& context, const std::vector<Primitive>& prims,
             const std::vector<Clause>& cls) {
    const Value precision = f_gr_number(f_pg_get(f_pg_block(f_pg_get(block, "precision")), "coordinate"));
    // notPositive() already reports a precision of zero or below. It must not go further, because
    // f_gr_on_grid() divides by its mantissa.
    if (!isNumber(precision) || negativeOrZero(precision)) return;
    bool any = false;
    const Pairs pairs = coordinatePairs(context, any);
    // Without this finding an unusable table would queue nothing, and the document would appear to
    // pass the grid test.
    if (!any) {
        out.push_back(found("coordinate-off-grid", Value::list(), "the vocabulary's coordinate-keys table cannot be read"));
        return;
    }
    std::vector<std::pair<Value, Value>> work;
    const Value space = f_pg_block(f_pg_get(block, "space"));
    if (isMap(space)) hold(work, pairs, "space", space, key(Value::list(), "space"));
    // The role itself is the holder name for the primitive's own keys. The extent and transform
    // maps nested in it are looked up under holder names of their own.
    for (const Primitive& p : prims) {
        hold(work, pairs, p.role, p.map, p.path);
        const Value extent = f_pg_unwrap(f_pg_get(p.map, "extent"));
        if (isMap(extent)) hold(work, pairs, "extent", extent, key(p.path, "extent"));
        const Value transform = f_pg_unwrap(f_pg_get(p.map, "transform"));
        if (isMap(transform)) hold(work, pairs, "transform", transform, key(p.path, "transform"));
    }
    for (const Clause& c : cls) {
        if (c.stroke) hold(work, pairs, "stroke", c.map, c.path);
    }
    for (const auto& [name, map] : members(f_pg_get(block, "paints"))) {
        const Value base = key(key(Value::list(), "paints"), name);
        // The kind-specific coordinates of a bounding-box paint are not held to the grid. The
        // transform of the paint is still queued below, whatever its units.
        if (f_pg_symbol(f_pg_get(map, "units")).asText() != "bounding-box") {
            hold(work, pairs, std::string(f_pg_symbol(f_pg_get(map, "kind")).asText()), map, base);
        }
        const Value transform = f_pg_unwrap(f_pg_get(map, "transform"));
        if (isMap(transform)) hold(work, pairs, "transform", transform, key(base, "transform"));
    }
    // Items are taken from the back, so findings come in the reverse of the order in which values
    // were queued. A sequence or map puts its parts back on the queue with longer paths, so lists
    // of points unfold to any depth. A value that is neither a number, a map nor a sequence is
    // dropped.
    while (!work.empty()) {
        auto [value, path] = std::move(work.back());
        work.pop_back();
        const Value number = f_gr_number(value);
        if (isNumber(number)) {
            if (!f_gr_on_grid(number, precision)) {
                out.push_back(found("coordinate-off-grid", path, "is not a multiple of :precision.coordinate"));
            }
            continue;
        }
        const Value bare = f_pg_unwrap(value);
        if (isMap(bare)) {
            // Only x and y are followed in a map; its other members are not tested.
            work.emplace_back(f_pg_get(bare, "x"), key(path, "x"));
            work.emplace_back(f_pg_get(bare, "y"), key(path, "y"));
        } else if (isSeq(bare)) {
            const List& list = items(bare);
            for (std::size_t i = 0; i < list.size(); ++i) work.emplace_back(list[i], index(path, static_cast<std::int64_t>(i)));
        }
    }
}

// --- paths ---

struct Opcodes {
    // True only when the table has at least one row and each row gives an integer code and arity.
    // paths() must test it before using the arities.
    bool readable = false;
    // Code to the arity of its last row. Elements read as -1 to 2^48 - 1, so codes beyond
    // 64 bits can never match and are not kept.
    std::unordered_map<std::int64_t, mpz_class> arity;
};

Opcodes opcodes(const Value& context) {
    Opcodes table;
    const Value rows = f_pg_get(f_pg_get(context, "tables"), "path-opcodes");
    if (!isSeq(rows) || items(rows).empty()) return table;
    table.readable = true;
    for (const Value& stored : items(rows)) {
        const Value row = f_pg_block(stored);
        Value code, arity;
        if (!intOf(f_pg_get(row, "code"), code) || !intOf(f_pg_get(row, "arity"), arity)) {
            // One bad row makes the whole table unusable. Otherwise a valid code on that row would
            // be reported as unknown in each path that uses it.
            table.readable = false;
            continue;
        }
        const mpz_class c = code.toMpz();
        if (c.fits_slong_p()) table.arity[c.get_si()] = arity.toMpz();
    }
    return table;
}

// Decodes a tagged byte string into integers, most significant byte first. The tag gives the width
// and signedness through f_gr_width(). With tag "65" the bytes FF FE become 255 * 256 + 254 =
// 65534, while the signed tag "73" gives -1 for the same bytes. Another tag, content that is not
// bytes, or a partial last element leaves the result unreadable.
Typed typedArray(const Value& stored) {
    Typed out;
    const Value node = f_pg_unwrap(stored);
    const std::string_view tag = tagOf(node);
    if (tag.empty()) return out;
    const TypedWidth w = f_gr_width(tag);
    if (w.width == 0) return out;
    const Value& content = tagged(node);
    if (!is(content, "bytes")) return out;
    const Value bytes = r_unhex(prelude::nodeItem(content, 1));
    const Bytes& b = bytes.asBytes();
    // Seven bytes of four-byte elements, for example, leave a remainder of 3, and the array is
    // refused rather than cut short.
    if (b.size() % w.width != 0) return out;
    out.readable = true;
    out.values.reserve(b.size() / w.width);
    for (std::size_t at = 0; at < b.size(); at += w.width) {
        // An eight-byte element with either of its top two bytes set is 2^48 or more, or negative
        // if signed. Turning it into -1 here keeps the shift below within a signed 64-bit integer.
        if (w.width == 8 && (b[at] != 0 || b[at + 1] != 0)) {
            out.values.push_back(-1);
            continue;
        }
        // A set top bit means a negative element in the signed types. The exact value is not kept.
        if (w.isSigned && b[at] >= 128) {
            out.values.push_back(-1);
            continue;
        }
        std::int64_t v = 0;
        for (std::size_t k = 0; k < w.width; ++k) v = (v << 8) | b[at + k];
        out.values.push_back(v);
    }
    return out;
}

// The two arrays of one path, whether it is a primitive or is written inline in a clip, so that
// paths() can treat both alike.
struct PathEntry {
    Value path;
    Typed ops;
    Typed coords;
};

// Gives an entry for each path primitive and for each map among a primitive's clip paths. Clip
// entries that are names are skipped here and resolved by names(). The index counts the skipped
// entries too, so it matches the stored position.
std::vector<PathEntry> pathEntries(const std::vector<Primitive>& prims) {
    std::vector<PathEntry> out;
    for (const Primitive& p : prims) {
        if (p.role == "path") out.push_back({p.path, typedArray(f_vv_get(p.map, "ops")), typedArray(f_vv_get(p.map, "coords"))});
        const Value clip = f_pg_unwrap(f_pg_get(p.map, "clip"));
        if (!isMap(clip)) continue;
        const Value paths = f_pg_get(clip, "paths");
        if (!isSeq(paths)) continue;
        const List& list = items(paths);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Value inline_ = f_pg_unwrap(list[j]);
            if (!isMap(inline_)) continue;
            out.push_back({index(key(key(p.path, "clip"), "paths"), static_cast<std::int64_t>(j)),
                           typedArray(f_vv_get(inline_, "ops")), typedArray(f_vv_get(inline_, "coords"))});
        }
    }
    return out;
}

// The test of the first opcode needs no table and runs in any case. The opcode and length tests
// depend on the table and are left out when it is unreadable.
void paths(List& out, const Value& context, const std::vector<Primitive>& prims) {
    const Opcodes table = opcodes(context);
    constexpr std::string_view unreadable = "the vocabulary's path-opcodes table cannot be read";
    // Reported once under each of the two codes that need the table, not once for each path.
    if (!table.readable) {
        out.push_back(found("opcode-unknown", Value::list(), unreadable));
        out.push_back(found("coords-length", Value::list(), unreadable));
    }
    for (const PathEntry& e : pathEntries(prims)) {
        const Value opsPath = key(e.path, "ops");
        // An array that is readable but empty fails as well, since it has no move to begin with.
        // An unreadable one gives no finding here.
        if (e.ops.readable && (e.ops.values.empty() || e.ops.values.front() != 0)) {
            out.push_back(found("path-starts-with-move", opsPath, "does not begin with 0, the move code"));
        }
        if (!table.readable) continue;
        bool allKnown = true;
        // A big integer, because the arities come from the table without an upper limit and their
        // sum could overflow a machine integer.
        mpz_class need = 0;
        for (std::size_t j = 0; j < e.ops.values.size(); ++j) {
            const auto it = table.arity.find(e.ops.values[j]);
            if (it == table.arity.end()) {
                allKnown = false;
                out.push_back(found("opcode-unknown", index(opsPath, static_cast<std::int64_t>(j)), "is not a :code of path-opcodes"));
            } else {
                need += it->second;
            }
        }
        // The length can be judged only when both arrays were decoded and every opcode has an
        // arity; an unknown opcode already has its own finding. If the table gives codes 0 and 1
        // an arity of 2 each, the ops 0 1 1 need 6 coordinates, and 5 or 7 are reported. Only the
        // count matters, so coordinates decoded as -1 still count.
        if (e.ops.readable && e.coords.readable && allKnown && need != mpz_class(static_cast<unsigned long>(e.coords.values.size()))) {
            out.push_back(found("coords-length", key(e.path, "coords"), "does not hold the numbers its :ops call for"));
        }
    }
}

// --- ramps, colours and opacity ---

// The stop maps of a ramp's value; none unless a seq of maps only.
std::vector<Value> stopRows(const Value& node) {
    std::vector<Value> out;
    const Value ramp = f_pg_unwrap(node);
    if (!isSeq(ramp)) return out;
    for (const Value& item : items(ramp)) {
        Value stop = f_pg_unwrap(item);
        // Drops the stops gathered so far as well, so no stop of such a ramp reaches the ramp or
        // opacity checks.
        if (!isMap(stop)) return {};
        out.push_back(std::move(stop));
    }
    return out;
}

// Both ends belong to the range: exactly 0 and exactly 1 pass.
bool outOfUnit(const Value& number) { return f_gr_sign(number) < 0 || f_gr_above_one(number); }

// Only bare text is taken for a colour literal; a value of any other form passes without a
// finding.
void colour(List& out, const Value& node, const Value& path) {
    const Value* text = bareText(node);
    if (text && !f_gr_colour_ok(*text)) {
        out.push_back(found("colour-literal-form", path, "is not # followed by six hexadecimal digits"));
    }
}

// Calls each(stops, n, path) for the stops of one ramp after another, in stored order. Callers may
// rely on n being 0 at the start of a ramp, which ramps() uses to reset its state. An entry whose
// key is not text is passed over.
template <class Each>
void eachRamp(const Value& block, Each each) {
    const Value ramps = f_pg_block(f_pg_get(block, "ramps"));
    if (!isMap(ramps)) return;
    for (const Value& entry : entries(ramps)) {
        const Value* name = bareText(prelude::nodeItem(entry, 0));
        if (!name) continue;
        const Value base = key(key(Value::list(), "ramps"), *name);
        const std::vector<Value> stops = stopRows(prelude::nodeItem(entry, 1));
        for (std::size_t n = 0; n < stops.size(); ++n) each(stops, n, index(base, static_cast<std::int64_t>(n)));
    }
}

// Checks that the stops of a ramp lie in the range and do not go backwards, and tests the literal
// colours of stops and clauses. The lambda carries the last position from call to call.
void ramps(List& out, const Value& block, const std::vector<Clause>& cls) {
    Value previous;  // the last stop position read in this ramp, null before the first
    eachRamp(block, [&](const std::vector<Value>& stops, std::size_t n, const Value& stopPath) {
        if (n == 0) previous = Value();
        const Value& stop = stops[n];
        const Value at = f_gr_number(f_pg_get(stop, "at"));
        if (isNumber(at)) {
            if (outOfUnit(at)) out.push_back(found("ramp-stop-out-of-range", key(stopPath, "at"), "is outside 0 to 1"));
            // Equal neighbours are allowed; only a step back is reported. A null previous is no
            // list, so the first position read is compared with nothing.
            if (previous.isList() && f_gr_cmp(at, previous) < 0) {
                out.push_back(found("ramp-not-increasing", key(stopPath, "at"), "is less than the stop before it"));
            }
            // Updated even after a finding. For the stops 0, 0.6, 0.4, 0.5 only 0.4 is reported,
            // since 0.5 is then compared with 0.4 and not with 0.6.
            previous = at;
        }
        colour(out, f_vv_get(stop, "colour"), key(stopPath, "colour"));
    });
    // The paint of a clause can be a colour literal too, so it has to meet the same form.
    for (const Clause& c : cls) colour(out, f_vv_get(c.map, "paint"), key(c.path, "paint"));
}

void checkOpacity(List& out, const Value& map, const Value& base) {
    if (!f_pg_has(map, "opacity")) return;
    const Value number = f_gr_number(f_pg_get(map, "opacity"));
    if (isNumber(number) && outOfUnit(number)) out.push_back(found("opacity-out-of-range", key(base, "opacity"), "is outside 0 to 1"));
}

// The opacity of a style and those of the fill and stroke inside it are separate members. The
// styles are read here and their clauses through cls, so none is reported twice.
void opacity(List& out, const Value& block, const std::vector<Primitive>& prims, const std::vector<Clause>& cls) {
    for (const Primitive& p : prims) {
        checkOpacity(out, p.map, p.path);
        const Value style = f_pg_unwrap(f_pg_get(p.map, "style"));
        if (isMap(style)) checkOpacity(out, style, key(p.path, "style"));
    }
    for (const auto& [name, map] : members(f_pg_get(block, "styles"))) {
        checkOpacity(out, map, key(key(Value::list(), "styles"), name));
    }
    for (const Clause& c : cls) checkOpacity(out, c.map, c.path);
    eachRamp(block, [&](const std::vector<Value>& stops, std::size_t n, const Value& stopPath) {
        checkOpacity(out, stops[n], stopPath);
    });
}

// --- the entry's own checks ---

void styleAndInlinePaint(List& out, const std::vector<Primitive>& prims) {
    for (const Primitive& p : prims) {
        const std::string_view styleKey = p.role == "text" ? "styled" : "style";
        if (prelude::f_pg_ref(f_pg_get(p.map, styleKey)).asText().empty()) continue;
        if (f_pg_has(p.map, "fill") || f_pg_has(p.map, "stroke")) {
            out.push_back(found("style-and-inline-paint", p.path, "carries a style reference and an inline :fill or :stroke"));
        }
    }
}

// Goes by size and not by presence, so a ramps table with no entries counts as having none.
void paintsWithoutRamps(List& out, const Value& block) {
    if (prelude::f_pg_size(f_pg_block(f_pg_get(block, "paints"))) > 0 &&
        prelude::f_pg_size(f_pg_block(f_pg_get(block, "ramps"))) == 0) {
        out.push_back(found("paints-without-ramps", key(Value::list(), "paints"), "declares paint servers, and the document has no :ramps"));
    }
}

// Gathers the names of all primitives before it resolves a clip, so a clip may name a path that
// comes later in the scene.
void names(List& out, const std::vector<Primitive>& prims) {
    std::unordered_map<std::string, std::string> declared;  // name to the role of its first user
    for (const Primitive& p : prims) {
        const Value* name = bareText(f_vv_get(p.map, "name"));
        if (!name) continue;
        // emplace() leaves an existing entry alone. Each later use of a name is reported, and a
        // clip that uses the name is judged by the role of its first user.
        if (!declared.emplace(std::string(name->asText()), p.role).second) {
            out.push_back(found("name-not-unique", key(p.path, "name"), "is already the name of another primitive"));
        }
    }
    for (const Primitive& p : prims) {
        const Value clip = f_pg_block(f_pg_get(p.map, "clip"));
        const Value paths = f_pg_get(clip, "paths");
        if (!isMap(clip) || !isSeq(paths)) continue;
        const List& list = items(paths);
        for (std::size_t j = 0; j < list.size(); ++j) {
            const Value* name = bareText(list[j]);
            // An entry without bare text is not a name; pathEntries() picks up the inline maps.
            if (!name) continue;
            const Value path = index(key(key(p.path, "clip"), "paths"), static_cast<std::int64_t>(j));
            const auto it = declared.find(std::string(name->asText()));
            if (it == declared.end()) {
                out.push_back(found("clip-names-no-path", path, "names a primitive this document does not declare"));
            } else if (it->second != "path") {
                out.push_back(found("clip-names-no-path", path, "names a primitive that is not a :path"));
            }
        }
    }
    for (const Primitive& p : prims) {
        if (p.role != "text") continue;
        const Value font = f_pg_get(p.map, "font");
        // Only the last entry of a font list that has entries is judged. A missing or empty list
        // gives no finding here.
        if (!isSeq(font) || items(font).empty()) continue;
        const Value family = f_pg_symbol(items(font).back());
        // This views the text held by family, which therefore has to outlive it.
        const std::string_view f = family.asText();
        if (f != "sans" && f != "serif" && f != "mono") {
            out.push_back(found("font-without-generic-family", key(p.path, "font"), "does not end in :sans, :serif or :mono"));
        }
    }
}

}  // namespace

// Gives the walk as values, one [path, map, role] list for each primitive, in the order of
// primitives(). Moving out of the rows is fine because the loop owns the temporary vector.
Value f_pg_primitives(const Value& block) {
    Value rows = Value::list();
    for (Primitive& p : primitives(block)) {
        rows.mutableItems().push_back(Value::list({std::move(p.path), std::move(p.map), Value::text(p.role)}));
    }
    return rows;
}

// The primitives and clauses are collected once and shared by the checks. The order of the calls
// is the order of the findings. The reference out points into findings, so findings must not be
// replaced before the last check has run.
Value f_pg_graphic(const Value& block, const Value& context) {
    Value findings = Value::list();
    List& out = findings.mutableItems();
    const std::vector<Primitive> prims = primitives(block);
    const std::vector<Clause> cls = clauses(block, prims);
    styleAndInlinePaint(out, prims);
    paintsWithoutRamps(out, block);
    names(out, prims);
    notPositive(out, block, prims, cls);
    offGrid(out, block, context, prims, cls);
    paths(out, context, prims);
    ramps(out, block, cls);
    opacity(out, block, prims, cls);
    return findings;
}

// Lists the codes that f_pg_graphic() can report. A check that gains or loses a code needs the
// same change here.
Value f_pg_graphic_decided() {
    static const char* const codes[] = {"coordinate-off-grid",  "not-positive",           "path-starts-with-move",
                                        "opcode-unknown",       "coords-length",          "style-and-inline-paint",
                                        "paints-without-ramps", "ramp-not-increasing",    "ramp-stop-out-of-range",
                                        "colour-literal-form",  "clip-names-no-path",     "name-not-unique",
                                        "font-without-generic-family", "opacity-out-of-range"};
    Value list = Value::list();
    for (const char* code : codes) list.mutableItems().push_back(Value::text(code));
    return list;
}

}  // namespace programs::graphics
