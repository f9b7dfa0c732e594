#include "programs/render/graphic_draw.hpp"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::render::graphic_draw {

namespace {

using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;

using Matrix = std::vector<Decimal>;  // empty, or a b c d e f

// ---- node reading ----------------------------------------------------------------------

bool isKind(const Value& n, std::string_view kind) { return node::kindOf(n) == kind; }
bool isMap(const Value& n) { return isKind(n, "map"); }
bool isSeq(const Value& n) { return isKind(n, "seq"); }
const List& items(const Value& seq) { return seq.items()[1].items(); }

std::string str(const Value& text) { return std::string(text.asText()); }
std::string symbolWord(const Value& n) { return str(prelude::f_pg_symbol(n)); }
std::string refText(const Value& n) { return str(prelude::f_pg_ref(n)); }

std::string f_gd_word(const Value& n, std::string_view fallback) {
    std::string w = symbolWord(n);
    return w.empty() ? std::string(fallback) : w;
}

// A text node's text, or the text inside a symbol, identifier or reference; "" otherwise.
std::string f_gd_text_of(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (isKind(bare, "text")) return std::string(prelude::textOf(bare));
    if (!isKind(bare, "tagged") || bare.items().size() < 3) return "";
    const std::string_view tag = bare.items()[1].asText();
    if (tag != prelude::kSymbolTag && tag != prelude::kIdentifierTag && tag != prelude::kReferenceTag) return "";
    const Value& inner = bare.items()[2];
    return isKind(inner, "text") ? std::string(prelude::textOf(inner)) : "";
}

// An annotation layer's [annotations seq, value], or null.
const List* layer(const Value& n) {
    if (!isKind(n, "tagged") || n.items().size() < 3 || n.items()[1].asText() != prelude::kAnnotationTag) return nullptr;
    const Value& inner = n.items()[2];
    if (!isSeq(inner) || items(inner).size() != 2) return nullptr;
    return &items(inner);
}

bool annotatedWith(const Value& value, std::string_view name) {
    Value current = value;
    for (std::size_t i = 0; i < prelude::kUnwrapLayerLimit; ++i) {
        const List* parts = layer(current);
        if (!parts) return false;
        if (isSeq((*parts)[0])) {
            for (const Value& a : items((*parts)[0])) {
                const std::string t = f_gd_text_of(a);
                if (!t.empty() && t == name) return true;
            }
        }
        current = (*parts)[1];
    }
    return false;
}

std::string f_gd_strip(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// Rows: the maps of a seq whose every item is a map.
bool f_gd_rows(const Value& n, std::vector<Value>& rows) {
    const Value bare = f_pg_unwrap(n);
    rows.clear();
    if (!isSeq(bare)) return false;
    for (const Value& item : items(bare)) {
        Value row = f_pg_unwrap(item);
        if (!isMap(row)) {
            rows.clear();
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// ---- numbers and matrices --------------------------------------------------------------

Decimal num(const Value& el, std::string_view key) { return f_gd_num(f_pg_get(el, key)); }
Value numNode(const Value& el, std::string_view key) { return f_gd_node(num(el, key)); }
Decimal dec(long v) { return {v, 0}; }

Matrix f_gd_identity() { return {dec(1), dec(0), dec(0), dec(1), dec(0), dec(0)}; }

Matrix f_gd_matrix_of(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (!isMap(bare)) return f_gd_identity();
    return {num(bare, "a"), num(bare, "b"), num(bare, "c"), num(bare, "d"), num(bare, "e"), num(bare, "f")};
}

Decimal add(const Decimal& a, const Decimal& b) { return f_gd_add(a, b); }
Decimal mul(const Decimal& a, const Decimal& b) { return f_gd_mul(a, b); }
Decimal neg(const Decimal& a) { return {-a.m, a.e}; }
Decimal sub(const Decimal& a, const Decimal& b) { return add(a, neg(b)); }
Decimal absd(const Decimal& a) { return {abs(a.m), a.e}; }
bool zero(const Decimal& a) { return a.m == 0; }
bool less(const Decimal& a, const Decimal& b) { return sgn(sub(a, b).m) < 0; }
Decimal minOf(const Decimal& a, const Decimal& b) { return less(b, a) ? b : a; }
Decimal half(const Decimal& a) { return {5 * a.m, a.e - 1}; }

Matrix f_gd_compose(const Matrix& M, const Matrix& N) {
    return {add(mul(M[0], N[0]), mul(M[2], N[1])),         add(mul(M[1], N[0]), mul(M[3], N[1])),
            add(mul(M[0], N[2]), mul(M[2], N[3])),         add(mul(M[1], N[2]), mul(M[3], N[3])),
            add(add(mul(M[0], N[4]), mul(M[2], N[5])), M[4]), add(add(mul(M[1], N[4]), mul(M[3], N[5])), M[5])};
}

std::pair<Decimal, Decimal> f_gd_apply(const Matrix& M, const Decimal& x, const Decimal& y) {
    return {add(add(mul(M[0], x), mul(M[2], y)), M[4]), add(add(mul(M[1], x), mul(M[3], y)), M[5])};
}

bool f_gd_axis(const Matrix& M) { return zero(M[1]) && zero(M[2]); }
bool f_gd_is_identity(const Matrix& M) {
    return zero(sub(M[0], dec(1))) && zero(M[1]) && zero(M[2]) && zero(sub(M[3], dec(1))) && zero(M[4]) && zero(M[5]);
}
Decimal f_gd_det(const Matrix& M) { return absd(sub(mul(M[0], M[3]), mul(M[1], M[2]))); }

std::string f_gd_fmt(const Decimal& d) { return f_gd_six(f_gd_round6(d)); }
std::string f_gd_matrix_text(const Matrix& M) {
    std::string t;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i) t.push_back(' ');
        t += f_gd_fmt(M[i]);
    }
    return t;
}
std::string f_gd_scaled(const Decimal& L, const Decimal& D) {
    mpz_class r = f_gd_root6(mul(mul(L, L), D));
    if (sgn(L.m) < 0) r = -r;
    return f_gd_six(r);
}

Value f_gd_matrix_node(const Matrix& M) {
    List nodes;
    for (const Decimal& d : M) nodes.push_back(f_gd_node(d));
    return node::seq(std::move(nodes));
}

// ---- building answers ------------------------------------------------------------------

struct MapBuilder {
    List pairs;
    MapBuilder& add(std::string_view key, Value v) {
        pairs.push_back(node::pair(node::text(key), std::move(v)));
        return *this;
    }
    Value done() { return node::map(std::move(pairs)); }
};

using Path = std::vector<Value>;  // program texts and integers, written as nodes

Value f_gd_at(const Path& path) {
    List steps;
    for (const Value& step : path) steps.push_back(step.isText() ? node::text(step) : node::integer(step.toMpz()));
    return node::seq(std::move(steps));
}

void f_gd_undecided(List& facts, const Path& path, std::string_view message) {
    facts.push_back(MapBuilder().add("at", f_gd_at(path)).add("fact", node::text(message)).done());
}

Path at(std::initializer_list<Value> steps) { return Path(steps); }
Value K(std::string_view k) { return Value::text(k); }
Value Ix(std::size_t i) { return Value::integer(static_cast<std::int64_t>(i)); }
Path under(Path p, std::string_view k) {
    p.push_back(K(k));
    return p;
}

// ---- scene state -----------------------------------------------------------------------

struct SceneState {
    Value styles, paints, ramps;
    Decimal quantum;
    std::unordered_map<std::string, Value> names;  // the last element of each name
    Value space;
};

Value mapOrAbsent(const Value& n) { return isMap(n) ? n : prelude::absentNode(); }

// Every named element of the tree, in pre-order, with an explicit stack: a scene may nest
// far deeper than the walk accepts, and the index is built before the walk checks depth.
void f_gd_index(const Value& scene, SceneState& state) {
    struct Frame {
        Value seq;
        std::size_t next;
    };
    std::vector<Frame> stack;
    const Value top = f_pg_get(scene, "scene");
    if (isSeq(top)) stack.push_back({top, 0});
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= items(frame.seq).size()) {
            stack.pop_back();
            continue;
        }
        const Value el = f_pg_unwrap(items(frame.seq)[frame.next++]);
        if (!isMap(el)) continue;
        const Value name = f_pg_get(el, "name");
        if (isKind(name, "text") && !prelude::textOf(name).empty()) state.names[std::string(prelude::textOf(name))] = el;
        const Value children = f_pg_get(el, "children");
        if (isSeq(children)) stack.push_back({children, 0});
    }
}

SceneState f_gd_scene_state(const Value& scene) {
    SceneState s;
    s.styles = mapOrAbsent(f_pg_get(scene, "styles"));
    s.paints = mapOrAbsent(f_pg_get(scene, "paints"));
    s.ramps = mapOrAbsent(f_pg_get(scene, "ramps"));
    const Value precision = f_pg_get(scene, "precision");
    s.quantum = isMap(precision) ? num(precision, "coordinate") : dec(1);
    f_gd_index(scene, s);
    s.space = mapOrAbsent(f_pg_get(scene, "space"));
    return s;
}

Value f_gd_named(const SceneState& s, const std::string& name) {
    auto it = s.names.find(name);
    return it == s.names.end() ? prelude::absentNode() : it->second;
}

// ---- walk ------------------------------------------------------------------------------

enum class ItemKind { Group, End, Primitive };
struct Item {
    ItemKind kind;
    Value el;
    Matrix m;
    std::string role;
};

void f_gd_walk(const Value& raw, const Matrix& M, int depth, std::vector<Item>& out) {
    if (depth >= kGroupDepthLimit) throw ArgumentError("graphic-draw: groups nested too deep");
    const Value el = f_pg_unwrap(raw);
    if (!isMap(el)) return;
    const std::string role = symbolWord(f_pg_get(el, "role"));
    const bool hasTransform = f_pg_has(el, "transform");
    if (role == "group") {
        const Matrix A = hasTransform ? f_gd_compose(M, f_gd_matrix_of(f_pg_get(el, "transform"))) : M;
        out.push_back({ItemKind::Group, el, A, role});
        const Value children = f_pg_get(el, "children");
        if (isSeq(children)) {
            for (const Value& child : items(children)) f_gd_walk(child, A, depth + 1, out);
        }
        out.push_back({ItemKind::End, el, A, role});
        return;
    }
    out.push_back({ItemKind::Primitive, el, hasTransform ? f_gd_compose(M, f_gd_matrix_of(f_pg_get(el, "transform"))) : M,
                   role});
}

std::vector<Item> f_gd_items(const Value& scene) {
    std::vector<Item> out;
    const Value top = f_pg_get(scene, "scene");
    if (isSeq(top)) {
        for (const Value& el : items(top)) f_gd_walk(el, f_gd_identity(), 0, out);
    }
    return out;
}

// ---- lookups ---------------------------------------------------------------------------

Value f_gd_member(const Value& table, const std::string& ref, std::string_view tableName) {
    if (!isMap(table)) return prelude::absentNode();
    const std::string key = f_gd_strip(ref, std::string(tableName) + ".");
    for (const Value& entry : prelude::mapEntries(table)) {
        const Value& k = entry.items()[0];
        if (isKind(k, "text") && prelude::textOf(k) == key) return entry.items()[1];
    }
    for (const Value& entry : prelude::mapEntries(table)) {
        if (annotatedWith(entry.items()[1], ref)) return entry.items()[1];
    }
    return prelude::absentNode();
}

std::string styleRef(const Value& el) {
    std::string r = refText(f_pg_get(el, "style"));
    return r.empty() ? refText(f_pg_get(el, "styled")) : r;
}

Value f_gd_style_set(const SceneState& s, const Value& el) {
    const Value style = f_pg_get(el, "style");
    if (isMap(style)) return style;
    const std::string r = styleRef(el);
    if (r.empty()) return prelude::absentNode();
    return mapOrAbsent(f_pg_unwrap(f_gd_member(s.styles, r, "styles")));
}

bool f_gd_style_missing(const SceneState& s, const Value& el) {
    if (isMap(f_pg_get(el, "style"))) return false;
    const std::string r = styleRef(el);
    return !r.empty() && !isMap(f_pg_unwrap(f_gd_member(s.styles, r, "styles")));
}

Value f_gd_clause(const SceneState& s, const Value& el, std::string_view name) {
    const Value own = f_pg_get(el, name);
    if (isMap(own)) return own;
    const Value set = f_gd_style_set(s, el);
    return mapOrAbsent(f_pg_get(set, name));
}

bool f_gd_opacity(const SceneState& s, const Value& el, Decimal& out) {
    const bool own = f_pg_has(el, "opacity");
    const Value set = f_gd_style_set(s, el);
    const bool inSet = f_pg_has(set, "opacity");
    if (own && inSet) out = mul(num(el, "opacity"), num(set, "opacity"));
    else if (own) out = num(el, "opacity");
    else if (inSet) out = num(set, "opacity");
    return own || inSet;
}

struct Paint {
    enum Kind { None, Token, Colour, Server } kind = None;
    std::string word;  // token word, colour text or server name
    bool found = false;
    Value server, ramp;
};

Paint f_gd_paint(const SceneState& s, const Value& clause) {
    Paint p;
    if (!f_pg_has(clause, "paint")) return p;
    const Value paint = f_pg_get(clause, "paint");
    const std::string w = symbolWord(paint);
    if (w == "none") return p;
    if (!w.empty()) {
        p.kind = Paint::Token;
        p.word = w;
        return p;
    }
    const std::string r = refText(paint);
    if (!r.empty()) {
        p.kind = Paint::Server;
        p.word = f_gd_strip(r, "paints.");
        const Value server = f_pg_unwrap(f_gd_member(s.paints, r, "paints"));
        if (!isMap(server)) return p;
        p.found = true;
        p.server = server;
        const std::string rampRef = refText(f_pg_get(server, "ramp"));
        p.ramp = rampRef.empty() ? prelude::absentNode() : f_pg_unwrap(f_gd_member(s.ramps, rampRef, "ramps"));
        return p;
    }
    if (isKind(paint, "text")) {
        p.kind = Paint::Colour;
        p.word = std::string(prelude::textOf(paint));
    }
    return p;
}

// ---- path commands ---------------------------------------------------------------------

struct Command {
    int op;
    std::vector<Decimal> coords;
};

int f_gr_width(std::string_view tag, bool& isSigned) {
    static const std::pair<std::string_view, int> table[] = {{"64", 1}, {"65", 2}, {"66", 4}, {"67", 8},
                                                             {"72", 1}, {"73", 2}, {"74", 4}, {"75", 8}};
    for (const auto& [t, w] : table) {
        if (t == tag) {
            isSigned = tag[0] == '7';
            return w;
        }
    }
    return 0;
}

bool f_gd_ints(const Value& n, std::vector<mpz_class>& out) {
    const Value bare = f_pg_unwrap(n);
    out.clear();
    if (!isKind(bare, "tagged") || bare.items().size() < 3) return false;
    bool isSigned = false;
    const int width = f_gr_width(bare.items()[1].asText(), isSigned);
    const Value& inner = bare.items()[2];
    if (width == 0 || !isKind(inner, "bytes")) return false;
    const Value bytes = r_unhex(inner.items()[1]);
    const Bytes& b = bytes.asBytes();
    mpz_class wrap;
    mpz_ui_pow_ui(wrap.get_mpz_t(), 256, static_cast<unsigned long>(width));
    for (std::size_t i = 0; i + width <= b.size(); i += width) {
        mpz_class v = 0;
        for (int j = 0; j < width; ++j) v = v * 256 + b[i + j];
        if (isSigned && b[i] >= 128) v -= wrap;
        out.push_back(std::move(v));
    }
    return true;
}

int f_gd_arity(const mpz_class& op) {
    static const int arity[] = {2, 2, 6, 4, 7, 0};
    return op >= 0 && op <= 5 ? arity[op.get_ui()] : -1;
}

constexpr std::string_view kOpsMessage = "a :path whose :ops is not an integer typed array";
constexpr std::string_view kCoordsMessage = "a :path whose :coords is not an integer typed array";
constexpr std::string_view kOpcodeMessage = "a path opcode this vocabulary does not name";
constexpr std::string_view kShortMessage = "a :coords shorter than its :ops call for";
constexpr std::string_view kArcMessage =
    "an arc in a clip path whose own matrix is not a uniform scale: its radii and axis cannot be re-derived exactly";

// The commands of a path element, or the failure message.
std::string f_gd_commands(const Value& el, const Decimal& quantum, std::vector<Command>& out) {
    out.clear();
    std::vector<mpz_class> ops, coords;
    if (!f_gd_ints(f_pg_get(el, "ops"), ops)) return std::string(kOpsMessage);
    if (!f_gd_ints(f_pg_get(el, "coords"), coords)) return std::string(kCoordsMessage);
    std::size_t p = 0;
    for (const mpz_class& op : ops) {
        const int arity = f_gd_arity(op);
        if (arity < 0) {
            out.clear();
            return std::string(kOpcodeMessage);
        }
        if (coords.size() < p + static_cast<std::size_t>(arity)) {
            out.clear();
            return std::string(kShortMessage);
        }
        Command c{static_cast<int>(op.get_si()), {}};
        for (int i = 0; i < arity; ++i) c.coords.push_back(mul({coords[p + i], 0}, quantum));
        p += static_cast<std::size_t>(arity);
        out.push_back(std::move(c));
    }
    return "";
}

const char* const kCommandNames[] = {"move", "line", "cubic", "quad", "arc", "close"};

std::string f_gd_segments(const std::vector<Command>& cmds, const Matrix& M, Value& out) {
    List segments;
    for (const Command& c : cmds) {
        List seg{node::text(kCommandNames[c.op])};
        if (c.op == 4) {
            Decimal rx = c.coords[0], ry = c.coords[1];
            Decimal x = c.coords[5], y = c.coords[6];
            if (!M.empty()) {
                if (!(zero(M[1]) && zero(M[2]) && zero(sub(M[0], M[3])) && sgn(M[0].m) > 0)) {
                    out = node::seq({});
                    return std::string(kArcMessage);
                }
                rx = mul(rx, M[0]);
                ry = mul(ry, M[0]);
                std::tie(x, y) = f_gd_apply(M, x, y);
            }
            seg.push_back(f_gd_node(rx));
            seg.push_back(f_gd_node(ry));
            seg.push_back(f_gd_node(c.coords[2]));
            seg.push_back(node::boolean(!zero(c.coords[3])));
            seg.push_back(node::boolean(!zero(c.coords[4])));
            seg.push_back(f_gd_node(x));
            seg.push_back(f_gd_node(y));
        } else {
            for (std::size_t i = 0; i + 1 < c.coords.size(); i += 2) {
                Decimal x = c.coords[i], y = c.coords[i + 1];
                if (!M.empty()) std::tie(x, y) = f_gd_apply(M, x, y);
                seg.push_back(f_gd_node(x));
                seg.push_back(f_gd_node(y));
            }
        }
        segments.push_back(node::seq(std::move(seg)));
    }
    out = node::seq(std::move(segments));
    return "";
}

struct ClipPath {
    bool declared = false;
    Value path;
    Matrix m;
    std::string name;
};

std::vector<ClipPath> f_gd_clip_paths(const SceneState& s, const Value& group) {
    std::vector<ClipPath> out;
    const Value paths = f_pg_get(f_pg_get(group, "clip"), "paths");
    if (!isSeq(paths)) return out;
    for (const Value& raw : items(paths)) {
        const Value item = f_pg_unwrap(raw);
        ClipPath c;
        if (isMap(item)) {
            c.declared = true;
            c.path = item;
        } else if (isKind(item, "text") && !prelude::textOf(item).empty()) {
            c.name = std::string(prelude::textOf(item));
            const Value named = f_gd_named(s, c.name);
            if (isMap(named)) {
                c.declared = true;
                c.path = named;
                if (f_pg_has(named, "transform")) c.m = f_gd_matrix_of(f_pg_get(named, "transform"));
            }
        } else {
            c.name = f_gd_text_of(item);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// ---- draw ------------------------------------------------------------------------------

Value wordNode(const Value& n, std::string_view fallback) { return node::text(f_gd_word(n, fallback)); }

Value pointCoords(const Value& el, std::string_view key, MapBuilder& b, std::string_view kx, std::string_view ky) {
    const Value p = f_pg_get(el, key);
    b.add(kx, numNode(p, "x")).add(ky, numNode(p, "y"));
    return p;
}

Value f_gd_paint_node(const Paint& p, List& facts, const Path& path) {
    MapBuilder b;
    if (p.kind == Paint::None || (p.kind == Paint::Server && !p.found)) {
        if (p.kind == Paint::Server) f_gd_undecided(facts, path, "a paint server this scene does not declare");
        return b.add("kind", node::text("none")).done();
    }
    if (p.kind == Paint::Token) return b.add("kind", node::text("token")).add("token", node::text(p.word)).done();
    if (p.kind == Paint::Colour) return b.add("kind", node::text("colour")).add("colour", node::text(p.word)).done();
    const Value& srv = p.server;
    if (symbolWord(f_pg_get(srv, "kind")) == "radial") {
        b.add("kind", node::text("radial"));
        pointCoords(srv, "centre", b, "cx", "cy");
        b.add("r", numNode(srv, "radius"));
        pointCoords(srv, f_pg_has(srv, "focus") ? "focus" : "centre", b, "fx", "fy");
    } else {
        b.add("kind", node::text("linear"));
        pointCoords(srv, "from", b, "x1", "y1");
        pointCoords(srv, "to", b, "x2", "y2");
    }
    const Value transform = f_pg_get(srv, "transform");
    b.add("matrix", f_gd_matrix_node(isMap(transform) ? f_gd_matrix_of(transform) : f_gd_identity()));
    b.add("units", node::text(symbolWord(f_pg_get(srv, "units")) == "bounding-box" ? "bounding-box" : "user"));
    b.add("spread", wordNode(f_pg_get(srv, "spread"), "pad"));
    std::vector<Value> rows;
    List stops;
    if (!prelude::isAbsent(p.ramp) && f_gd_rows(p.ramp, rows)) {
        for (const Value& row : rows) {
            MapBuilder stop;
            stop.add("offset", numNode(row, "at")).add("colour", node::text(f_gd_text_of(f_pg_get(row, "colour"))));
            if (f_pg_has(row, "opacity")) stop.add("opacity", numNode(row, "opacity"));
            stops.push_back(stop.done());
        }
    } else {
        f_gd_undecided(facts, under(path, "stops"), "a paint server whose ramp this scene does not declare");
    }
    return b.add("stops", node::seq(std::move(stops))).done();
}

Value f_gd_fill_node(const SceneState& s, const Value& clause, List& facts, const Path& path) {
    MapBuilder b;
    b.add("paint", f_gd_paint_node(f_gd_paint(s, clause), facts, under(path, "paint")));
    if (f_pg_has(clause, "opacity")) b.add("opacity", numNode(clause, "opacity"));
    return b.add("rule", wordNode(f_pg_get(clause, "rule"), "nonzero")).done();
}

Value f_gd_stroke_node(const SceneState& s, const Value& clause, List& facts, const Path& path) {
    MapBuilder b;
    b.add("paint", f_gd_paint_node(f_gd_paint(s, clause), facts, under(path, "paint")));
    b.add("width", f_pg_has(clause, "width") ? numNode(clause, "width") : node::integer("1"));
    const Value dash = f_pg_get(clause, "dash");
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

bool isPrimitiveRole(const std::string& role) {
    static const char* const roles[] = {"rect", "image", "ellipse", "line", "polyline", "polygon", "path", "text"};
    for (const char* r : roles) {
        if (role == r) return true;
    }
    return false;
}

void f_gd_geometry(const SceneState& s, const Item& item, MapBuilder& b, List& facts, const Path& path) {
    const Value& el = item.el;
    const std::string& role = item.role;
    auto nums = [&](std::initializer_list<std::string_view> keys) {
        for (std::string_view k : keys) b.add(k, numNode(el, k));
    };
    if (role == "rect") {
        nums({"x", "y", "width", "height"});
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
        Value segments = node::seq({});
        if (failure.empty()) failure = f_gd_segments(cmds, {}, segments);
        if (!failure.empty()) f_gd_undecided(facts, under(path, "segments"), failure);
        b.add("segments", segments);
    } else if (role == "text") {
        nums({"x", "y"});
        const Value content = f_pg_get(el, "content");
        b.add("content", isKind(content, "text") ? content : node::null());
        b.add("anchor", wordNode(f_pg_get(el, "anchor"), "start"));
        b.add("font", f_gd_font_node(el));
        nums({"size"});
        b.add("weight", wordNode(f_pg_get(el, "weight"), "regular"));
        b.add("style", node::text(symbolWord(f_pg_get(el, "style")) == "italic" ? "italic" : "upright"));
        b.add("direction", node::text(f_gd_word(f_pg_get(el, "direction"), f_gd_word(f_pg_get(s.space, "direction"), "ltr"))));
        const Value extent = f_pg_get(el, "extent");
        if (isMap(extent)) {
            MapBuilder e;
            e.add("width", numNode(extent, "width")).add("height", numNode(extent, "height"));
            if (f_pg_has(extent, "above")) e.add("above", numNode(extent, "above"));
            b.add("extent", e.done());
        }
    }
}

Value f_gd_space(const SceneState& s) {
    MapBuilder b;
    const Value& sp = s.space;
    b.add("width", numNode(sp, "width")).add("height", numNode(sp, "height"));
    b.add("unit", wordNode(f_pg_get(sp, "unit"), "user")).add("y-axis", wordNode(f_pg_get(sp, "y-axis"), "down"));
    const Value origin = f_pg_get(sp, "origin");
    if (isMap(origin)) b.add("origin", MapBuilder().add("x", numNode(origin, "x")).add("y", numNode(origin, "y")).done());
    return b.done();
}

void addName(MapBuilder& b, const Value& el) {
    const Value name = f_pg_get(el, "name");
    if (isKind(name, "text")) b.add("name", name);
}

Value f_gd_clip_node(const SceneState& s, const Value& group, List& facts, const Path& path) {
    List out;
    std::size_t position = 0;
    for (const ClipPath& c : f_gd_clip_paths(s, group)) {
        const Path here = [&] {
            Path p = under(path, "clip");
            p.push_back(Ix(position++));
            return p;
        }();
        Value segments = node::seq({});
        if (!c.declared) {
            f_gd_undecided(facts, here, "a clip naming no primitive of this scene");
        } else {
            std::vector<Command> cmds;
            std::string failure = f_gd_commands(c.path, s.quantum, cmds);
            if (failure.empty()) failure = f_gd_segments(cmds, c.m, segments);
            if (!failure.empty()) {
                segments = node::seq({});
                f_gd_undecided(facts, here, failure);
            }
        }
        out.push_back(segments);
    }
    return node::seq(std::move(out));
}

Value f_gd_draw(const SceneState& s, const std::vector<Item>& walk, List& facts) {
    List entries;
    for (const Item& item : walk) {
        const Path path = at({K("entries"), Ix(entries.size())});
        MapBuilder b;
        if (item.kind == ItemKind::End) {
            entries.push_back(b.add("draw", node::text("end-group")).done());
            continue;
        }
        if (f_gd_style_missing(s, item.el)) f_gd_undecided(facts, path, "a style this scene does not declare");
        Decimal opacity;
        const bool hasOpacity = f_gd_opacity(s, item.el, opacity);
        if (item.kind == ItemKind::Group) {
            b.add("draw", node::text("group"));
            addName(b, item.el);
            b.add("matrix", f_gd_matrix_node(item.m));
            if (hasOpacity) b.add("opacity", f_gd_node(opacity));
            const Value clip = f_pg_get(item.el, "clip");
            if (isMap(clip)) {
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
                f_gd_undecided(facts, path, "a primitive whose :role is none of the nine");
            }
            const Value fill = f_gd_clause(s, item.el, "fill");
            if (isMap(fill)) b.add("fill", f_gd_fill_node(s, fill, facts, under(path, "fill")));
            const Value stroke = f_gd_clause(s, item.el, "stroke");
            if (isMap(stroke)) b.add("stroke", f_gd_stroke_node(s, stroke, facts, under(path, "stroke")));
            if (hasOpacity) b.add("opacity", f_gd_node(opacity));
        }
        entries.push_back(b.done());
    }
    return node::seq(std::move(entries));
}

// ---- transcript ------------------------------------------------------------------------

std::string f_gd_t_point(const Matrix& M, const Decimal& x, const Decimal& y, std::string_view sep) {
    const auto [px, py] = f_gd_apply(M, x, y);
    return f_gd_fmt(px) + std::string(sep) + f_gd_fmt(py);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string t;
    for (std::size_t i = 0; i < parts.size(); ++i) t += (i ? std::string(sep) : "") + parts[i];
    return t;
}

bool f_gd_t_path(const SceneState& s, const Value& el, const Matrix& M, std::string& out) {
    std::vector<Command> cmds;
    const std::string failure = f_gd_commands(el, s.quantum, cmds);
    if (!failure.empty()) {
        out = failure;
        return false;
    }
    static const char* const letters[] = {"M", "L", "C", "Q", "A", "Z"};
    std::vector<std::string> parts;
    for (const Command& c : cmds) {
        std::vector<std::string> pieces{letters[c.op]};
        if (c.op == 4) {
            const Decimal D = f_gd_det(M);
            pieces.push_back(f_gd_scaled(c.coords[0], D));
            pieces.push_back(f_gd_scaled(c.coords[1], D));
            pieces.push_back(f_gd_fmt(c.coords[2]) + (f_gd_axis(M) ? "" : "@" + f_gd_matrix_text(M)));
            pieces.push_back(zero(c.coords[3]) ? "0" : "1");
            pieces.push_back(zero(c.coords[4]) ? "0" : "1");
            pieces.push_back(f_gd_t_point(M, c.coords[5], c.coords[6], " "));
        } else {
            for (std::size_t i = 0; i + 1 < c.coords.size(); i += 2) pieces.push_back(f_gd_t_point(M, c.coords[i], c.coords[i + 1], " "));
        }
        parts.push_back(join(pieces, " "));
    }
    out = join(parts, " ");
    return true;
}

bool f_gd_t_text(const SceneState& s, const Value& el, const Matrix& M, std::string& out) {
    const Value extent = f_pg_get(el, "extent");
    if (!isMap(extent)) {
        out = "a :text without :extent: its box needs font metrics, which every renderer measures for itself";
        return false;
    }
    Decimal x = num(el, "x");
    const Decimal y = num(el, "y");
    const Decimal width = num(extent, "width"), height = num(extent, "height");
    const Decimal above = f_pg_has(extent, "above") ? num(extent, "above") : height;
    const std::string anchor = f_gd_word(f_pg_get(el, "anchor"), "start");
    const std::string direction = f_gd_word(f_pg_get(el, "direction"), symbolWord(f_pg_get(s.space, "direction")));
    if (anchor == "middle") x = sub(x, half(width));
    else if ((anchor == "end") != (direction == "rtl")) x = sub(x, width);
    const Decimal xAxis = add(mul(M[0], M[0]), mul(M[1], M[1]));
    const Decimal yAxis = add(mul(M[2], M[2]), mul(M[3], M[3]));
    out = join({f_gd_t_point(M, x, sub(y, above), " "), f_gd_scaled(width, xAxis), f_gd_scaled(height, yAxis),
                f_gd_scaled(num(el, "size"), yAxis), anchor},
               " ");
    if (!f_gd_axis(M)) out += " rot:" + f_gd_matrix_text(M);
    return true;
}

bool f_gd_t_geom(const SceneState& s, const Value& el, const std::string& role, const Matrix& M, std::string& out) {
    if (role == "rect" || role == "image") {
        const Decimal x = num(el, "x"), y = num(el, "y"), w = num(el, "width"), h = num(el, "height");
        if (f_gd_axis(M)) {
            const auto [x1, y1] = f_gd_apply(M, x, y);
            const auto [x2, y2] = f_gd_apply(M, add(x, w), add(y, h));
            out = join({f_gd_fmt(minOf(x1, x2)), f_gd_fmt(minOf(y1, y2)), f_gd_fmt(absd(sub(x1, x2))),
                        f_gd_fmt(absd(sub(y1, y2))), f_gd_fmt(mul(num(el, "radius"), absd(M[0])))},
                       " ");
        } else {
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
        case Paint::Server: return p.found ? f_gd_t_server(p) : "server:" + p.word + ":undeclared";
    }
    return "none";
}

Value f_gd_t_stroke(const SceneState& s, const Value& el, const Matrix& M) {
    const Value clause = f_gd_clause(s, el, "stroke");
    if (!isMap(clause)) return node::null();
    const Decimal D = f_gd_det(M);
    std::vector<std::string> parts{f_gd_t_paint(s, clause),
                                   f_gd_scaled(f_pg_has(clause, "width") ? num(clause, "width") : dec(1), D),
                                   f_gd_word(f_pg_get(clause, "cap"), "butt"), f_gd_word(f_pg_get(clause, "join"), "miter")};
    const Value dash = f_pg_get(clause, "dash");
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
        if (f_gd_t_path(s, c.path, c.m.empty() ? M : f_gd_compose(M, c.m), text)) {
            pieces.push_back(text);
        } else {
            pieces.push_back("");
            if (!failed) firstFailure = text;
            failed = true;
        }
    }
    out = failed ? firstFailure : join(pieces, " ; ");
    return !failed;
}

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

Value f_gd_transcript(const SceneState& s, const std::vector<Item>& walk, List& facts) {
    List entries;
    auto geomOrFact = [&](bool ok, const std::string& text) {
        if (ok) return node::text(text);
        f_gd_undecided(facts, at({K("entries"), Ix(entries.size()), K("geom")}), text);
        return node::null();
    };
    for (const Item& item : walk) {
        const Value& el = item.el;
        const Value clip = f_pg_get(el, "clip");
        const Value opacity = f_pg_has(el, "opacity") ? node::text(f_gd_fmt(num(el, "opacity"))) : node::null();
        if (item.kind == ItemKind::Group) {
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
            if (isMap(clip)) {
                entries.push_back(f_gd_t_entry("endclip", node::text(""), node::null(), node::null(), node::null(), node::null()));
            }
        } else {
            std::string text;
            const bool ok = f_gd_t_geom(s, el, item.role, item.m, text);
            Value geom = geomOrFact(ok, text);
            const Value content = f_pg_get(el, "content");
            entries.push_back(f_gd_t_entry(item.role, geom, f_gd_t_stroke(s, el, item.m), f_gd_t_fill(s, el),
                                           item.role == "text" && isKind(content, "text") ? content : node::null(),
                                           opacity));
        }
    }
    return node::seq(std::move(entries));
}

}  // namespace

Value f_graphic_draw(const Value& request) {
    const Value op = r_get(request, Value::integer(0));
    const bool draw = op.isText() && op.asText() == "draw";
    r_assert(Value::boolean(draw || (op.isText() && op.asText() == "transcript")),
             Value::text("graphic-draw: the op is draw or transcript"));
    const Value scene = f_pg_unwrap(r_get(request, Value::integer(1)));
    r_assert(Value::boolean(isMap(scene)), Value::text("graphic-draw: a scene is a map"));
    if (r_length(request).asSmall() > 2) {
        r_assert(Value::boolean(isMap(f_pg_unwrap(r_get(request, Value::integer(2))))),
                 Value::text("graphic-draw: a context is a map"));
    }
    const SceneState state = f_gd_scene_state(scene);
    const std::vector<Item> walk = f_gd_items(scene);
    List facts;
    MapBuilder answer;
    if (draw) {
        answer.add("space", f_gd_space(state));
        answer.add("entries", f_gd_draw(state, walk, facts));
    } else {
        answer.add("entries", f_gd_transcript(state, walk, facts));
    }
    return answer.add("undecided", node::seq(std::move(facts))).done();
}

Value run(const Value& request) { return programs::run(f_graphic_draw, request); }

}  // namespace programs::render::graphic_draw
