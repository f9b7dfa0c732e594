// The diagram program's exact arithmetic and its scene walk: every primitive's findings, exact
// box and anchors.

#include <utility>

#include <gmpxx.h>

#include "access.hpp"
#include "diagram_state.hpp"
#include "programs/graphics/binding.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::graphics::diagram {

using namespace access;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

namespace {

// 10^n for 0 <= n; the first powers are built once.
Value pow10(std::int64_t n) {
    // The table holds 10^0 to 10^15, and the last multiplication leaves 10^16 in p, still inside
    // 64 bits. A negative n would pass the test below and become a huge index, which is why
    // f_dg_shift handles n <= 0 before calling.
    static const std::array<Value, 16> small = [] {
        std::array<Value, 16> out;
        std::int64_t p = 1;
        for (auto& v : out) {
            v = Value::integer(p);
            p *= 10;
        }
        return out;
    }();
    if (n < static_cast<std::int64_t>(small.size())) return small[static_cast<std::size_t>(n)];
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return Value::integer(p);
}

// m x 10^n; m unchanged for n <= 0.
Value f_dg_shift(const Value& m, std::int64_t n) { return n <= 0 ? m : r_mul(m, pow10(n)); }

// Small integers are answered from the machine word; a mantissa that has outgrown it, as aligned
// sums can, goes through GMP. Both branches give -1, 0 or 1, so callers may compare with 1
// directly.
int signOfInteger(const Value& m) {
    if (m.isSmall()) return (m.asSmall() > 0) - (m.asSmall() < 0);
    return sgn(r_int(m).asBig());
}

std::optional<Num> numberOf(const Value& map, std::string_view name) { return f_dg_number(f_pg_get(map, name)); }

// The number under the key when positive; a zero or negative one is reported at path (+ under)
// + key and reads as none. Paths are built only for a finding.
std::optional<Num> f_dg_positive(State& state, const Value& map, std::string_view name, const Value& path,
                                 std::string_view under = {}) {
    std::optional<Num> n = numberOf(map, name);
    // A missing or unreadable number gives none without a finding; only a number that was read and
    // is zero or negative is reported.
    if (!n) return n;
    if (signOf(*n) == 1) return n;
    state.report("not-positive", key(under.empty() ? path : key(path, under), name), "is not positive");
    return std::nullopt;
}

// Accepts text standing bare or wrapped in one tag that f_an_naming admits, and returns a copy, so
// the result does not depend on the node's lifetime.
std::optional<std::string> f_dg_str(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (const Value* t = bareText(bare)) return std::string(t->asText());
    if (f_an_naming(tagOf(bare))) {
        if (const Value* t = bareText(tagged(bare))) return std::string(t->asText());
    }
    return std::nullopt;
}

// What one node contributes: first its own geometry, later, in f_dg_primitive, that of its
// descendants too. An empty box means no extent could be worked out, and f_dg_union skips it.
struct Own {
    MaybeBox box;
    std::vector<Point> anchors;
};

// The corners are taken before the box is moved out; swapping the two steps would read a
// moved-from value.
Own boxed(MaybeBox box) {
    Own out;
    if (box) out.anchors = f_dg_corners(*box);
    out.box = std::move(box);
    return out;
}

// Tests the paint of the stroke or fill clause of the node at path.
void f_dg_paint(State& state, const Value& paint, const Value& path, std::string_view clause) {
    // Symbols are held against paletteTokens only when a palette exists, so both palette fields
    // must be filled before the scene is walked. The symbol none needs no entry. The return keeps
    // symbols away from the literal test below.
    if (const Value* symbol = taggedText(paint, prelude::kSymbolTag)) {
        const std::string_view name = symbol->asText();
        if (state.hasPalette && name != "none" && !state.paletteTokens.contains(std::string(name))) {
            state.report("token-not-in-palette", key(key(path, clause), "paint"), "names a token with no entry in :palette");
        }
        return;
    }
    if (const Value* text = bareText(paint); text && !f_dg_literal(*text)) {
        state.report("colour-literal-form", key(key(path, clause), "paint"), "is not # and six hexadecimal digits");
    }
}

// All members are read before the early return, so one bad member does not hide findings on the
// others. A zero radius is accepted, and a negative one is reported without costing the node its
// box. With x 2, y 3, width 4 and height 5 the box is [2, 3, 6, 8].
Own f_dg_rectangle(State& state, const Value& path, const Value& node) {
    const auto x = numberOf(node, "x"), y = numberOf(node, "y");
    const auto w = f_dg_positive(state, node, "width", path);
    const auto h = f_dg_positive(state, node, "height", path);
    if (const auto radius = numberOf(node, "radius"); radius && signOf(*radius) < 0) {
        state.report("not-positive", key(path, "radius"), "is negative");
    }
    if (!x || !y || !w || !h) return {};
    return boxed(Box{*x, *y, f_dg_add(*x, *w), f_dg_add(*y, *h)});
}

// The radii must be positive, which keeps each minimum below its maximum: centre 10 with radius 4
// spans 6 to 14.
Own f_dg_ellipse(State& state, const Value& path, const Value& node) {
    const auto cx = numberOf(node, "cx"), cy = numberOf(node, "cy");
    const auto rx = f_dg_positive(state, node, "rx", path);
    const auto ry = f_dg_positive(state, node, "ry", path);
    if (!cx || !cy || !rx || !ry) return {};
    return boxed(Box{f_dg_sub(*cx, *rx), f_dg_sub(*cy, *ry), f_dg_add(*cx, *rx), f_dg_add(*cy, *ry)});
}

// The box comes from the declared extent, not from measuring glyphs; without an extent map the
// text has neither box nor anchors. The size is read only for its finding, so its result is
// dropped.
Own f_dg_text(State& state, const Value& path, const Value& node) {
    f_dg_positive(state, node, "size", path);
    const auto x = numberOf(node, "x"), y = numberOf(node, "y");
    const Value extent = f_pg_block(f_pg_get(node, "extent"));
    if (!isMap(extent)) return {};
    const auto w = f_dg_positive(state, extent, "width", path, "extent");
    const auto h = f_dg_positive(state, extent, "height", path, "extent");
    if (!x || !y || !w || !h) return {};
    const auto above = numberOf(extent, "above");
    const Value anchor = spreadsheet::f_su_sym(f_vv_get(node, "anchor"));
    // x is the point the text hangs on, and direction swaps the two ends. With x 100 and width 40,
    // middle gives left 80; end gives 60, or 100 when right to left; any other anchor gives 100,
    // or 60 when right to left.
    Num left;
    if (anchor.asText() == "middle") {
        left = f_dg_sub(*x, f_dg_half(*w));
    } else if (anchor.asText() == "end") {
        left = state.rightToLeft ? *x : f_dg_sub(*x, *w);
    } else {
        left = state.rightToLeft ? f_dg_sub(*x, *w) : *x;
    }
    // The member above is the distance from y up to the top edge; without it the whole height lies
    // above y. With y 50 and height 10, above 8 gives 42 to 52, and no above gives 40 to 50.
    const Num top = f_dg_sub(*y, above ? *above : *h);
    return boxed(Box{left, top, f_dg_add(left, *w), f_dg_add(top, *h)});
}

// Fills the box only with what lies beyond the command points; f_dg_own afterwards joins the
// points themselves from the anchors.
Own f_dg_path(State& state, const Value& path, const Value& node) {
    Own out;
    const Value commands = rich_document::f_rd_seq(f_vv_get(node, "commands"));
    const List& list = commands.items();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value command = f_pg_unwrap(list[i]);
        if (!isMap(command)) continue;
        const Value op = spreadsheet::f_su_sym(f_vv_get(command, "op"));
        if (i == 0 && op.asText() != "move") {
            state.report("path-starts-with-move", index(key(path, "commands"), 0), "does not begin with :move");
        }
        const auto x = numberOf(command, "x"), y = numberOf(command, "y");
        if (x && y) {
            if (op.asText() == "arc") {
                // The radii are not sign-checked here. Joining two point boxes orders the edges by
                // comparison, so minimum and maximum stay in order even for a negative radius.
                const auto rx = numberOf(command, "rx"), ry = numberOf(command, "ry");
                if (rx && ry) {
                    out.box = f_dg_union(out.box, pointBox({f_dg_sub(*x, *rx), f_dg_sub(*y, *ry)}));
                    out.box = f_dg_union(out.box, pointBox({f_dg_add(*x, *rx), f_dg_add(*y, *ry)}));
                }
            }
            out.anchors.push_back({*x, *y});
        }
        // Control points widen the box but do not become anchors, since a curve need not pass
        // through them. A pair with one half missing is ignored.
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> controls = {
            {{"c1x", "c1y"}, {"c2x", "c2y"}, {"cx", "cy"}}};
        for (const auto& [kx, ky] : controls) {
            const auto px = numberOf(command, kx), py = numberOf(command, ky);
            if (px && py) out.box = f_dg_union(out.box, pointBox({*px, *py}));
        }
    }
    return out;
}

// The point rows of "points"; none at all when some row is not a map.
std::vector<Value> f_dg_rows(const Value& node) {
    std::vector<Value> rows;
    const Value points = f_pg_get(node, "points");
    if (!isSeq(points)) return rows;
    for (const Value& item : items(points)) {
        Value row = f_pg_unwrap(item);
        if (!isMap(row)) return {};
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reports paint findings first, then works out geometry by role. Rectangles, images, ellipses and
// text return complete results from their helpers; lines, point lists and paths leave anchors that
// the last loop turns into a box. A group or an unknown role contributes nothing of its own.
Own f_dg_own(State& state, const Value& path, const Value& node, const std::string& role) {
    const Value* strokeMember = prelude::vvFind(node, "stroke");
    const Value* fillMember = prelude::vvFind(node, "fill");
    if (!strokeMember && !fillMember && role != "group" && role != "text" && role != "image") {
        state.report("draws-nothing", path, "has neither :stroke nor :fill");
    }
    if (strokeMember) {
        if (const Value stroke = f_pg_block(*strokeMember); isMap(stroke)) {
            // Called for its finding alone: stroke width does not widen the box.
            f_dg_positive(state, stroke, "width", path, "stroke");
            f_dg_paint(state, f_vv_get(stroke, "paint"), path, "stroke");
        }
    }
    if (fillMember) {
        if (const Value fill = f_pg_block(*fillMember); isMap(fill)) f_dg_paint(state, f_vv_get(fill, "paint"), path, "fill");
    }
    if (role == "rect" || role == "image") return f_dg_rectangle(state, path, node);
    if (role == "ellipse") return f_dg_ellipse(state, path, node);
    if (role == "text") return f_dg_text(state, path, node);
    Own out;
    if (role == "line") {
        const auto x1 = numberOf(node, "x1"), y1 = numberOf(node, "y1");
        const auto x2 = numberOf(node, "x2"), y2 = numberOf(node, "y2");
        // A line needs all four coordinates; a polyline or polygon instead drops just the rows
        // that lack one.
        if (x1 && y1 && x2 && y2) out.anchors = {{*x1, *y1}, {*x2, *y2}};
    } else if (role == "polyline" || role == "polygon") {
        for (const Value& row : f_dg_rows(node)) {
            const auto x = numberOf(row, "x"), y = numberOf(row, "y");
            if (x && y) out.anchors.push_back({*x, *y});
        }
    } else if (role == "path") {
        out = f_dg_path(state, path, node);
    } else {
        return out;
    }
    // Joins onto whatever box f_dg_path already gathered. A horizontal line gives a box of zero
    // height, which is still a box and not none.
    for (const Point& p : out.anchors) out.box = f_dg_union(out.box, pointBox(p));
    return out;
}

}  // namespace

// The tagged form lists the exponent first, while Num holds the mantissa first: tag 4 over [-2,
// 314] becomes {314, -2}, that is 3.14. Any other shape reads as none, and it is left to the
// caller whether that matters.
std::optional<Num> f_dg_number(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    Value n;
    if (intOf(bare, n)) return Num{std::move(n), 0};
    if (tagOf(bare) != "4" || !isSeq(tagged(bare))) return std::nullopt;
    const List& parts = items(tagged(bare));
    if (parts.size() != 2 || !is(parts[0], "int") || !is(parts[1], "int")) return std::nullopt;
    const Value& exponentText = prelude::nodeItem(parts[0], 1);
    const Value& mantissaText = prelude::nodeItem(parts[1], 1);
    // Both texts are range-checked before being converted, and the exponent is then bounded as
    // well, because f_dg_add turns exponent differences into powers of ten.
    if (!f_dg_fits(r_text(exponentText).asText()) || !f_dg_fits(r_text(mantissaText).asText())) return std::nullopt;
    const Value exponent = r_decimal(exponentText);
    if (!exponent.isSmall() || exponent.asSmall() > kExponentBound || exponent.asSmall() < -kExponentBound) {
        return std::nullopt;
    }
    return Num{r_decimal(mantissaText), exponent.asSmall()};
}

bool f_dg_fits(std::string_view decimal) { return spreadsheet::f_su_fits(decimal); }

// Scales the operand with the higher exponent down to the lower one, so only multiplication is
// needed and nothing is rounded: {15, -1} + {2, 0} becomes {15 + 20, -1}, that is 3.5.
Num f_dg_add(const Num& a, const Num& b) {
    if (a.e >= b.e) return {r_add(f_dg_shift(a.m, a.e - b.e), b.m), b.e};
    return {r_add(a.m, f_dg_shift(b.m, b.e - a.e)), a.e};
}

Num f_dg_sub(const Num& a, const Num& b) { return f_dg_add(a, {r_sub(Value::integer(0), b.m), b.e}); }

int signOf(const Num& a) { return signOfInteger(a.m); }

// Compares values, not representations: {10, -1} and {1, 0} subtract to a zero mantissa and so are
// equal. Comparing the members of two Nums directly would tell them apart.
int f_dg_cmp(const Num& a, const Num& b) {
    // Signs first: no alignment is needed when they differ.
    const int sa = signOf(a), sb = signOf(b);
    if (sa != sb) return sa < sb ? -1 : 1;
    if (sa == 0) return 0;
    return signOf(f_dg_sub(a, b));
}

// Both return a reference to one of their arguments, b on a tie, so a result taken from
// temporaries must be copied within the same expression.
const Num& f_dg_min(const Num& a, const Num& b) { return f_dg_cmp(a, b) < 0 ? a : b; }
const Num& f_dg_max(const Num& a, const Num& b) { return f_dg_cmp(a, b) > 0 ? a : b; }

// Halving is times five over ten, which stays exact in decimal: {3, 0} becomes {15, -1}, that is
// 1.5. Each call lowers the exponent by one.
Num f_dg_half(const Num& a) { return {r_mul(a.m, Value::integer(5)), a.e - 1}; }

Num absOf(const Num& a) { return signOf(a) < 0 ? Num{r_sub(Value::integer(0), a.m), a.e} : a; }

Num zero() { return {Value::integer(0), 0}; }

// An empty box is the neutral element, so a fold can start from none, and the result is none only
// when both sides are.
MaybeBox f_dg_union(const MaybeBox& p, const MaybeBox& q) {
    if (!p) return q;
    if (!q) return p;
    const Box& a = *p;
    const Box& b = *q;
    return Box{f_dg_min(a[0], b[0]), f_dg_min(a[1], b[1]), f_dg_max(a[2], b[2]), f_dg_max(a[3], b[3])};
}

MaybeBox pointBox(const Point& p) { return Box{p.x, p.y, p.x, p.y}; }

// For the box [0, 0, 4, 3] the midpoints use x 2 and y 1.5, both exact. The smaller y is the top
// side.
std::vector<Point> f_dg_corners(const Box& b) {
    const Num mx = f_dg_half(f_dg_add(b[0], b[2]));
    const Num my = f_dg_half(f_dg_add(b[1], b[3]));
    return {{b[0], b[1]}, {b[2], b[1]}, {b[0], b[3]}, {b[2], b[3]}, {mx, b[1]}, {mx, b[3]}, {b[0], my}, {b[2], my}};
}

bool f_dg_literal(const Value& text) { return f_gr_colour_ok(text); }

// Splits only the outermost layer; an annotation nested inside stays in value. A node that is not
// a well-formed pair comes back whole with no names, and marks that f_dg_str cannot read as text
// are passed over.
Annotated f_dg_annot(const Value& node) {
    Annotated out{{}, node};
    if (tagOf(node) != prelude::kAnnotationTag || !isSeq(tagged(node))) return out;
    const List& layer = items(tagged(node));
    if (layer.size() != 2) return out;
    if (isSeq(layer[0])) {
        for (const Value& mark : items(layer[0])) {
            if (auto name = f_dg_str(mark)) out.names.push_back(std::move(*name));
        }
    }
    out.value = layer[1];
    return out;
}

// Works in three passes: flatten the tree into a list with parents ahead of their children, work
// out each node's own geometry in that order, then fold backwards into the parents. The explicit
// stack keeps deep group nesting off the call stack.
std::optional<Shape> f_dg_primitive(State& state, const Value& path, const Value& primitive) {
    const Value role = spreadsheet::f_su_sym(f_vv_get(primitive, "role"));
    if (role.asText().empty()) return std::nullopt;
    struct Entry {
        Value path;
        Value node;
        std::int64_t parent;
        std::string role;
        Own own;
    };
    struct Frame {
        Value items;  // the list of child nodes
        std::size_t next;
        std::int64_t parent;
        Value path;
    };
    std::vector<Entry> tree;
    tree.push_back({path, primitive, -1, std::string(role.asText()), {}});
    std::vector<Frame> stack;
    if (tree[0].role == "group") stack.push_back({rich_document::f_rd_seq(f_vv_get(primitive, "children")), 0, 0, path});
    while (!stack.empty()) {
        // This reference dies when the stack grows or shrinks. The position is therefore advanced,
        // and the parent and child path are taken, before a nested group is pushed.
        Frame& top = stack.back();
        const List& list = top.items.items();
        if (top.next >= list.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t m = top.next++;
        Value child = f_pg_unwrap(list[m]);
        if (!isMap(child)) continue;
        const Value childRole = spreadsheet::f_su_sym(f_vv_get(child, "role"));
        if (childRole.asText().empty()) continue;
        // The index counts skipped siblings too, so the path points at the real position in the
        // source list.
        Value childPath = index(key(top.path, "children"), static_cast<std::int64_t>(m));
        const std::int64_t parent = top.parent;
        tree.push_back({childPath, child, parent, std::string(childRole.asText()), {}});
        if (childRole.asText() == "group") {
            Value children = rich_document::f_rd_seq(f_vv_get(child, "children"));
            // The group was just appended, so its index is the last one. Its path was copied into
            // the tree above and can be moved here.
            stack.push_back({std::move(children), 0, static_cast<std::int64_t>(tree.size() - 1), std::move(childPath)});
        }
    }
    for (Entry& entry : tree) entry.own = f_dg_own(state, entry.path, entry.node, entry.role);
    // Going backwards, a node has absorbed all its descendants before it is folded into its own
    // parent. With root 0, group 1, its child 2, and 3 under the root, the order is 3 into 0, 2
    // into 1, 1 into 0. The loop stops before the root, whose parent is -1. Anchors of later
    // siblings therefore come first.
    for (std::size_t i = tree.size(); i-- > 1;) {
        Own& own = tree[i].own;
        Own& parent = tree[static_cast<std::size_t>(tree[i].parent)].own;
        parent.box = f_dg_union(parent.box, own.box);
        parent.anchors.insert(parent.anchors.end(), std::make_move_iterator(own.anchors.begin()),
                              std::make_move_iterator(own.anchors.end()));
    }
    return Shape{tree[0].role, std::move(tree[0].own.box), std::move(tree[0].own.anchors)};
}

// Records each top-level primitive under a unique identifier, in scene order. Entries that are not
// maps or have no role leave no record, and the latter do not claim their name either.
void f_dg_scene(State& state, const Value& block) {
    const Value scene = rich_document::f_rd_seq(f_vv_get(block, "scene"));
    const List& list = scene.items();
    const Value scenePath = key(Value::list(), "scene");
    for (std::size_t i = 0; i < list.size(); ++i) {
        Annotated item = f_dg_annot(list[i]);
        if (!isMap(item.value)) continue;
        const Value path = index(scenePath, static_cast<std::int64_t>(i));
        // The last readable name wins; an unnamed third entry is called scene[2].
        std::string identifier = item.names.empty() ? "scene[" + std::to_string(i) + "]" : item.names.back();
        // A repeated identifier is dropped before its tree is walked, so it yields this one
        // finding and the first record keeps the name.
        if (state.findPrim(identifier) >= 0) {
            state.report("identifier-repeated", path, "annotates another primitive already");
            continue;
        }
        std::optional<Shape> shape = f_dg_primitive(state, path, item.value);
        if (!shape) continue;
        const Value decoration = f_vv_get(item.value, "decoration");
        // The kind is tested first, so the item is read as a boolean only from a bool node;
        // anything else counts as not decorated.
        const bool decorated = is(decoration, "bool") && prelude::nodeItem(decoration, 1).asBool();
        // Must precede the push: the current size is the index the new record will get, and the
        // identifier is moved away on the next line.
        state.primitiveIndex.emplace(identifier, state.primitives.size());
        state.primitives.push_back({std::move(identifier), path, std::move(shape->role), std::move(shape->box),
                                    std::move(shape->anchors), decorated});
    }
}

}  // namespace programs::graphics::diagram
