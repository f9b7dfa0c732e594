// Reading a scene: its nodes and numbers, the walk of its elements, style and paint lookups,
// path commands and clip paths.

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

// ---- node reading ----------------------------------------------------------------------

bool isKind(const Value& n, std::string_view kind) { return node::kindOf(n) == kind; }
bool isMap(const Value& n) { return isKind(n, "map"); }
bool isSeq(const Value& n) { return isKind(n, "seq"); }
// The payload list sits at index 1 and is read without a kind test, so callers check isSeq first.
const List& items(const Value& seq) { return seq.items()[1].items(); }

namespace {

std::string str(const Value& text) { return std::string(text.asText()); }
std::string refText(const Value& n) { return str(prelude::f_pg_ref(n)); }

}  // namespace

std::string symbolWord(const Value& n) { return str(prelude::f_pg_symbol(n)); }

// The fallback applies whenever symbolWord yields an empty string.
std::string f_gd_word(const Value& n, std::string_view fallback) {
    std::string w = symbolWord(n);
    return w.empty() ? std::string(fallback) : w;
}

// A text node's text, or the text inside a symbol, identifier or reference; "" otherwise.
std::string f_gd_text_of(const Value& n) {
    const Value bare = f_pg_unwrap(n);
    if (isKind(bare, "text")) return std::string(prelude::textOf(bare));
    // The size test comes before the reads of slot 1 (the tag) and slot 2 (the payload), so a
    // short node gives "" instead of an out-of-range read.
    if (!isKind(bare, "tagged") || bare.items().size() < 3) return "";
    const std::string_view tag = bare.items()[1].asText();
    if (tag != prelude::kSymbolTag && tag != prelude::kIdentifierTag && tag != prelude::kReferenceTag) return "";
    const Value& inner = bare.items()[2];
    return isKind(inner, "text") ? std::string(prelude::textOf(inner)) : "";
}

namespace {

// An annotation layer's [annotations seq, value], or null.
const List* layer(const Value& n) {
    // Returns a pointer into n's own storage, so it must not be used once that value is gone.
    if (!isKind(n, "tagged") || n.items().size() < 3 || n.items()[1].asText() != prelude::kAnnotationTag) return nullptr;
    const Value& inner = n.items()[2];
    if (!isSeq(inner) || items(inner).size() != 2) return nullptr;
    return &items(inner);
}

// Peels one annotation layer per pass and tests the names on it before stepping to the value
// inside. The layer limit bounds the loop; a name deeper than that counts as not found.
bool annotatedWith(const Value& value, std::string_view name) {
    Value current = value;
    for (std::size_t i = 0; i < prelude::kUnwrapLayerLimit; ++i) {
        const List* parts = layer(current);
        if (!parts) return false;
        if (isSeq((*parts)[0])) {
            for (const Value& a : items((*parts)[0])) {
                const std::string t = f_gd_text_of(a);
                // An annotation without text is skipped, so it cannot match even an empty name.
                if (!t.empty() && t == name) return true;
            }
        }
        current = (*parts)[1];
    }
    return false;
}

// Removes at most one leading prefix: "styles.bold" with "styles." gives "bold". A text shorter
// than the prefix compares unequal and comes back whole.
std::string f_gd_strip(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace

// Rows: the maps of a seq whose every item is a map.
bool f_gd_rows(const Value& n, std::vector<Value>& rows) {
    // All or nothing: one item that is not a map empties rows and fails the call. An empty seq
    // succeeds with no rows, so the result has to be read to tell it from a failure.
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

Value wordNode(const Value& n, std::string_view fallback) { return node::text(f_gd_word(n, fallback)); }

// ---- numbers and matrices --------------------------------------------------------------

Decimal num(const Value& el, std::string_view key) { return f_gd_num(f_pg_get(el, key)); }
Value numNode(const Value& el, std::string_view key) { return f_gd_node(num(el, key)); }
Decimal dec(long v) { return {v, 0}; }
Matrix f_gd_identity() { return {dec(1), dec(0), dec(0), dec(1), dec(0), dec(0)}; }

// Anything but a map counts as the identity, so the result has six entries in every case, unlike a
// default Matrix, which is empty.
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
// Compares through the sign of the difference, because two mantissas with different exponents
// cannot be compared directly.
bool less(const Decimal& a, const Decimal& b) { return sgn(sub(a, b).m) < 0; }
// On a tie the first argument is returned.
Decimal minOf(const Decimal& a, const Decimal& b) { return less(b, a) ? b : a; }
// Halves without dividing: five times the mantissa at one exponent lower. 7 becomes 35 with
// exponent -1, which is 3.5, so the result stays exact.
Decimal half(const Decimal& a) { return {5 * a.m, a.e - 1}; }

// The product applies N first and M second, so a parent's matrix goes on the left. With M = 2 0 0
// 2 0 0 and N = 1 0 0 1 3 0, the fifth entry is 2*3 + 0*0 + 0 = 6: the shift by 3 is doubled by
// the outer scale.
Matrix f_gd_compose(const Matrix& M, const Matrix& N) {
    return {add(mul(M[0], N[0]), mul(M[2], N[1])),         add(mul(M[1], N[0]), mul(M[3], N[1])),
            add(mul(M[0], N[2]), mul(M[2], N[3])),         add(mul(M[1], N[2]), mul(M[3], N[3])),
            add(add(mul(M[0], N[4]), mul(M[2], N[5])), M[4]), add(add(mul(M[1], N[4]), mul(M[3], N[5])), M[5])};
}

// Entries 0 and 2 feed x, 1 and 3 feed y, and 4 and 5 are the shift. M = 2 0 0 2 6 0 takes (1, 1)
// to (8, 2). M must hold six entries.
std::pair<Decimal, Decimal> f_gd_apply(const Matrix& M, const Decimal& x, const Decimal& y) {
    return {add(add(mul(M[0], x), mul(M[2], y)), M[4]), add(add(mul(M[1], x), mul(M[3], y)), M[5])};
}

// True when x and y do not mix. A quarter turn has nonzero entries 1 and 2, so it fails although
// it maps axes onto axes.
bool f_gd_axis(const Matrix& M) { return zero(M[1]) && zero(M[2]); }

bool f_gd_is_identity(const Matrix& M) {
    return zero(sub(M[0], dec(1))) && zero(M[1]) && zero(M[2]) && zero(sub(M[3], dec(1))) && zero(M[4]) && zero(M[5]);
}

// The absolute value drops the sign a reflection brings: 3 0 0 -2 0 0 gives 6.
Decimal f_gd_det(const Matrix& M) { return absd(sub(mul(M[0], M[3]), mul(M[1], M[2]))); }
std::string f_gd_fmt(const Decimal& d) { return f_gd_six(f_gd_round6(d)); }

// Reads six entries unconditionally, so an empty Matrix must not be passed here; f_gd_matrix_node
// below writes an empty seq for one.
std::string f_gd_matrix_text(const Matrix& M) {
    std::string t;
    for (std::size_t i = 0; i < 6; ++i) {
        if (i) t.push_back(' ');
        t += f_gd_fmt(M[i]);
    }
    return t;
}

// Brings L under the root as L*L*D so that rounding happens once, on the final value. Squaring
// loses the sign of L, which is put back afterwards: L = -3 and D = 4 root 36 and then negate.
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

namespace {

Value f_gd_at(const Path& path) {
    List steps;
    // A step that is not text is read as an integer, so a Path may hold nothing but those two
    // kinds.
    for (const Value& step : path) steps.push_back(step.isText() ? node::text(step) : node::integer(step.toMpz()));
    return node::seq(std::move(steps));
}

}  // namespace

// Appends one entry to the caller's list, pairing the path of the place concerned with the
// message; entries stay in the order they were reported.
void f_gd_undecided(List& facts, const Path& path, std::string_view message) {
    facts.push_back(MapBuilder().add("at", f_gd_at(path)).add("fact", node::text(message)).done());
}

Path at(std::initializer_list<Value> steps) { return Path(steps); }
Value K(std::string_view k) { return Value::text(k); }
Value Ix(std::size_t i) { return Value::integer(static_cast<std::int64_t>(i)); }

// The path is taken by value, so the caller's copy can be extended again with other keys.
Path under(Path p, std::string_view k) {
    p.push_back(K(k));
    return p;
}

// ---- scene state -----------------------------------------------------------------------

Value mapOrAbsent(const Value& n) { return isMap(n) ? n : prelude::absentNode(); }

namespace {

// Every named element of the tree, in pre-order, with an explicit stack: a scene may nest
// far deeper than the walk accepts, and the index is built before the walk checks depth.
void f_gd_index(const Value& scene, SceneState& state) {
    // One open sequence and the index of the next item to read in it.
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
        // The index advances here, before any push: pushing a child frame may reallocate the stack
        // and leave the frame reference dangling, so it must not be used after that.
        const Value el = f_pg_unwrap(items(frame.seq)[frame.next++]);
        if (!isMap(el)) continue;
        const Value name = f_pg_get(el, "name");
        // A repeated name overwrites the earlier entry, so the last one in pre-order wins. The
        // element is stored already unwrapped.
        if (isKind(name, "text") && !prelude::textOf(name).empty()) state.names[std::string(prelude::textOf(name))] = el;
        // The role is not tested, so children of an element that is not a group are indexed as
        // well, though f_gd_walk does not descend into them.
        const Value children = f_pg_get(el, "children");
        if (isSeq(children)) stack.push_back({children, 0});
    }
}

}  // namespace

SceneState f_gd_scene_state(const Value& scene) {
    SceneState s;
    s.styles = mapOrAbsent(f_pg_get(scene, "styles"));
    s.paints = mapOrAbsent(f_pg_get(scene, "paints"));
    s.ramps = mapOrAbsent(f_pg_get(scene, "ramps"));
    const Value precision = f_pg_get(scene, "precision");
    // Without a precision map one coordinate step equals one unit.
    s.quantum = isMap(precision) ? num(precision, "coordinate") : dec(1);
    f_gd_index(scene, s);
    s.space = mapOrAbsent(f_pg_get(scene, "space"));
    return s;
}

namespace {

// An unknown name gives an absent node, which callers tell from a hit with isMap.
Value f_gd_named(const SceneState& s, const std::string& name) {
    auto it = s.names.find(name);
    return it == s.names.end() ? prelude::absentNode() : it->second;
}

}  // namespace

// ---- walk ------------------------------------------------------------------------------

void f_gd_walk(const Value& raw, const Matrix& M, int depth, std::vector<Item>& out) {
    // The depth is checked before the kind, so any child at the limit throws, even one that is not
    // a map and would otherwise be skipped. Top-level elements start at 0.
    if (depth >= kGroupDepthLimit) throw ArgumentError("graphic-draw: groups nested too deep");
    const Value el = f_pg_unwrap(raw);
    if (!isMap(el)) return;
    const std::string role = symbolWord(f_pg_get(el, "role"));
    const bool hasTransform = f_pg_has(el, "transform");
    if (role == "group") {
        // The group's own transform goes on the right of the inherited matrix, so it acts on the
        // coordinates first and the ancestors' transforms act after it.
        const Matrix A = hasTransform ? f_gd_compose(M, f_gd_matrix_of(f_pg_get(el, "transform"))) : M;
        // Group and End bracket the children's items and carry the same element and matrix, so a
        // reader of the flat list can open and close state in step with the nesting.
        out.push_back({ItemKind::Group, el, A, role});
        const Value children = f_pg_get(el, "children");
        if (isSeq(children)) {
            for (const Value& child : items(children)) f_gd_walk(child, A, depth + 1, out);
        }
        out.push_back({ItemKind::End, el, A, role});
        return;
    }
    // Any map whose role is not "group" becomes a single Primitive, including one with no role at
    // all; its children, if present, are not walked.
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

namespace {

// Looks for the key first, then for an annotation, so a key match wins over an annotated entry
// placed earlier. The prefix is dropped for keys only: "styles.bold" seeks the key "bold", while
// annotations are compared with the full "styles.bold". The entry's value is returned with its
// layers on, and callers unwrap it.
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

// "styled" is consulted only when "style" holds no reference.
std::string styleRef(const Value& el) {
    std::string r = refText(f_pg_get(el, "style"));
    return r.empty() ? refText(f_pg_get(el, "styled")) : r;
}

// A style map written on the element itself takes precedence over any reference.
Value f_gd_style_set(const SceneState& s, const Value& el) {
    const Value style = f_pg_get(el, "style");
    if (isMap(style)) return style;
    const std::string r = styleRef(el);
    if (r.empty()) return prelude::absentNode();
    return mapOrAbsent(f_pg_unwrap(f_gd_member(s.styles, r, "styles")));
}

}  // namespace

// Separates a reference that leads to no map from an element that has no style: the first is
// missing, the second is not. f_gd_style_set returns an absent node for both, so it cannot tell
// them apart.
bool f_gd_style_missing(const SceneState& s, const Value& el) {
    if (isMap(f_pg_get(el, "style"))) return false;
    const std::string r = styleRef(el);
    return !r.empty() && !isMap(f_pg_unwrap(f_gd_member(s.styles, r, "styles")));
}

// The element's own clause replaces the one in the style set as a whole; keys are not merged
// between the two.
Value f_gd_clause(const SceneState& s, const Value& el, std::string_view name) {
    const Value own = f_pg_get(el, name);
    if (isMap(own)) return own;
    const Value set = f_gd_style_set(s, el);
    return mapOrAbsent(f_pg_get(set, name));
}

// Opacities multiply instead of overriding: 0.5 on the element and 0.5 in its style give 0.25.
// When neither is present the result is false and out keeps its old value.
bool f_gd_opacity(const SceneState& s, const Value& el, Decimal& out) {
    const bool own = f_pg_has(el, "opacity");
    const Value set = f_gd_style_set(s, el);
    const bool inSet = f_pg_has(set, "opacity");
    if (own && inSet) out = mul(num(el, "opacity"), num(set, "opacity"));
    else if (own) out = num(el, "opacity");
    else if (inSet) out = num(set, "opacity");
    return own || inSet;
}

Paint f_gd_paint(const SceneState& s, const Value& clause) {
    Paint p;
    if (!f_pg_has(clause, "paint")) return p;
    const Value paint = f_pg_get(clause, "paint");
    const std::string w = symbolWord(paint);
    // The word "none" gives the same result as a clause without a paint, and must be caught before
    // the general word case, which would make it a token.
    if (w == "none") return p;
    if (!w.empty()) {
        p.kind = Paint::Token;
        p.word = w;
        return p;
    }
    const std::string r = refText(paint);
    if (!r.empty()) {
        // Kind and name are set before the lookup, so a reference that does not resolve still
        // reports as Server, with found left false and the name available for a message.
        p.kind = Paint::Server;
        p.word = f_gd_strip(r, "paints.");
        const Value server = f_pg_unwrap(f_gd_member(s.paints, r, "paints"));
        if (!isMap(server)) return p;
        p.found = true;
        p.server = server;
        const std::string rampRef = refText(f_pg_get(server, "ramp"));
        // A ramp that is not found leaves an absent node, while found stays true: that flag speaks
        // for the server alone.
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

int f_gr_width(std::string_view tag, bool& isSigned) {
    // Maps a tag to the bytes per integer; tags starting with 7 are signed. An unlisted tag gives
    // 0 and leaves isSigned as it was.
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

namespace {

// Decodes a tagged byte string into integers. An empty byte string succeeds with no integers; a
// wrong shape or an unlisted tag fails with out already cleared.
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
    // 256 to the power of width, held as a big integer because at width 8 it is one more than 64
    // bits can hold.
    mpz_ui_pow_ui(wrap.get_mpz_t(), 256, static_cast<unsigned long>(width));
    for (std::size_t i = 0; i + width <= b.size(); i += width) {
        mpz_class v = 0;
        // The most significant byte comes first: the bytes 1 and 44 give 1*256 + 44 = 300.
        for (int j = 0; j < width; ++j) v = v * 256 + b[i + j];
        // The top bit of the first byte marks a negative two's complement number: 255 and 254 read
        // as 65534, and 65534 - 65536 = -2.
        if (isSigned && b[i] >= 128) v -= wrap;
        out.push_back(std::move(v));
    }
    return true;
}

// How many numbers each opcode consumes, indexed in the same order as kCommandNames. The range is
// tested on the big integer before it is narrowed, since an opcode may be negative or very large.
int f_gd_arity(const mpz_class& op) {
    static const int arity[] = {2, 2, 6, 4, 7, 0};
    return op >= 0 && op <= 5 ? arity[op.get_ui()] : -1;
}

}  // namespace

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
    // The opcodes are read first, so when both arrays are bad the message is about :ops.
    if (!f_gd_ints(f_pg_get(el, "ops"), ops)) return std::string(kOpsMessage);
    if (!f_gd_ints(f_pg_get(el, "coords"), coords)) return std::string(kCoordsMessage);
    std::size_t p = 0;
    for (const mpz_class& op : ops) {
        const int arity = f_gd_arity(op);
        if (arity < 0) {
            out.clear();
            return std::string(kOpcodeMessage);
        }
        // Checked before the numbers are read. The opcodes 0, 1, 5 need 2 + 2 + 0 = 4 numbers;
        // with three, the second one fails here and the command already built is dropped.
        if (coords.size() < p + static_cast<std::size_t>(arity)) {
            out.clear();
            return std::string(kShortMessage);
        }
        Command c{static_cast<int>(op.get_si()), {}};
        // Stored integers become scene units: 250 with a quantum of 0.01 is 2.5. This covers all
        // seven numbers of an arc, its two flags included, which f_gd_segments compares only with
        // zero.
        for (int i = 0; i < arity; ++i) c.coords.push_back(mul({coords[p + i], 0}, quantum));
        p += static_cast<std::size_t>(arity);
        out.push_back(std::move(c));
    }
    return "";
}

// Indexed by opcode, so the order must agree with the table in f_gd_arity.
const char* const kCommandNames[] = {"move", "line", "cubic", "quad", "arc", "close"};
// Writes each command as a seq of its name and numbers. An empty M means no transform, and the
// points go out as they are. On failure the message is returned and out is an empty seq.
std::string f_gd_segments(const std::vector<Command>& cmds, const Matrix& M, Value& out) {
    List segments;
    for (const Command& c : cmds) {
        List seg{node::text(kCommandNames[c.op])};
        if (c.op == 4) {
            Decimal rx = c.coords[0], ry = c.coords[1];
            Decimal x = c.coords[5], y = c.coords[6];
            if (!M.empty()) {
                // Only a positive uniform scale without rotation or skew keeps the arc's axis and
                // flags valid while both radii grow by the same factor. With M = 2 0 0 2 10 0 a
                // radius of 5 becomes 10 and the end point (1, 1) becomes (12, 2).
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
            // Testing i + 1 avoids an unsigned underflow for "close", which has no numbers and
            // yields just its name.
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

// Gives one ClipPath per listed item, in order and unresolved ones included, so positions in the
// result match those in the scene.
std::vector<ClipPath> f_gd_clip_paths(const SceneState& s, const Value& group) {
    std::vector<ClipPath> out;
    const Value paths = f_pg_get(f_pg_get(group, "clip"), "paths");
    if (!isSeq(paths)) return out;
    for (const Value& raw : items(paths)) {
        const Value item = f_pg_unwrap(raw);
        ClipPath c;
        if (isMap(item)) {
            // A path written in place has no name, and its matrix stays empty.
            c.declared = true;
            c.path = item;
        } else if (isKind(item, "text") && !prelude::textOf(item).empty()) {
            c.name = std::string(prelude::textOf(item));
            const Value named = f_gd_named(s, c.name);
            if (isMap(named)) {
                c.declared = true;
                c.path = named;
                // This is the named element's own transform; those of the groups around it are not
                // included. Without one the matrix stays empty, which f_gd_segments takes as no
                // transform.
                if (f_pg_has(named, "transform")) c.m = f_gd_matrix_of(f_pg_get(named, "transform"));
            }
        } else {
            // Text held in a symbol, identifier or reference is kept as the name without a lookup,
            // so the entry stays undeclared.
            c.name = f_gd_text_of(item);
        }
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace programs::render::graphic_draw::detail
