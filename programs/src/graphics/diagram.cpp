// The diagram program: its entry, the space and palette checks, the semantic elements with
// their ends, coverage and reading order, and the layout invariants.

#include "programs/graphics/diagram.hpp"

#include <unordered_map>
#include <utility>

#include "access.hpp"
#include "diagram_state.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::graphics {

namespace diagram {

using namespace access;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;

void State::report(std::string_view code, const Value& path, std::string_view message) {
    findings.mutableItems().push_back(found(code, path, message));
}

// Gives -1 for an unknown name, so callers must test the sign before casting to an index into
// primitives.
std::int64_t State::findPrim(std::string_view name) const {
    const auto it = primitiveIndex.find(std::string(name));
    return it == primitiveIndex.end() ? -1 : static_cast<std::int64_t>(it->second);
}

// Looks up the qualified name that f_dg_semantics builds, such as "nodes.a" rather than "a". Gives
// -1 when there is none.
std::int64_t State::findSem(std::string_view name) const {
    const auto it = elementIndex.find(std::string(name));
    return it == elementIndex.end() ? -1 : static_cast<std::int64_t>(it->second);
}

namespace {

const Value& root() {
    static const Value empty = Value::list().pinned();
    return empty;
}

// The counted entries of a section map: text key and a map value once stripped.
std::vector<std::pair<Value, Value>> sectionEntries(const Value& block, std::string_view section) {
    std::vector<std::pair<Value, Value>> out;
    const Value map = f_pg_block(f_pg_get(block, section));
    if (!isMap(map)) return out;
    for (const Value& entry : entries(map)) {
        // An entry whose key is not plain text is skipped, and so is one whose value is not a map.
        // Neither is reported here.
        const Value* k = bareText(prelude::nodeItem(entry, 0));
        if (!k) continue;
        Value value = f_pg_unwrap(prelude::nodeItem(entry, 1));
        if (isMap(value)) out.emplace_back(*k, std::move(value));
    }
    return out;
}

// A name that resolves to an edge or a region fails as surely as an unknown one. Usable once
// f_dg_semantics has filled the elements.
bool declaredNode(const State& state, std::string_view name) {
    const std::int64_t at = state.findSem(name);
    return at >= 0 && state.elements[static_cast<std::size_t>(at)].kind == "node";
}

// The box a name denotes: a primitive's first, else an element's; unresolved names are reported.
MaybeBox f_dg_element(State& state, std::string_view name, const Value& path) {
    if (const std::int64_t p = state.findPrim(name); p >= 0) {
        // A primitive without a box does not end the search: an element of the same name may still
        // supply one. A name that is known but has no box on either side is reported like an
        // unknown one.
        if (const MaybeBox& box = state.primitives[static_cast<std::size_t>(p)].box) return box;
    }
    if (const std::int64_t s = state.findSem(name); s >= 0) {
        if (const MaybeBox& box = state.elements[static_cast<std::size_t>(s)].box) return box;
    }
    state.report("invariant-reference-unknown", path, "names nothing in this document with a box");
    return std::nullopt;
}

// When allKnown is false the boxes stop short of the failing name and must not be judged. The
// invariants then return true, since the bad reference has already been reported and a second
// finding that the invariant fails would mislead.
struct Resolved {
    bool allKnown = true;
    std::vector<Box> boxes;
};
// Resolves the names of a member in order, stopping at the first unresolved one.
Resolved f_dg_elements(State& state, const Value& member, const Value& path) {
    Resolved out;
    // A member with no references leaves allKnown true and the list empty, so callers must cope
    // with zero boxes.
    for (const std::string& name : f_dg_references(member)) {
        MaybeBox box = f_dg_element(state, name, path);
        if (!box) {
            out.allKnown = false;
            break;
        }
        out.boxes.push_back(std::move(*box));
    }
    return out;
}

// Strict, so a difference equal to the tolerance is accepted.
bool moreThan(const Num& difference, const Num& tolerance) { return f_dg_cmp(difference, tolerance) == 1; }

// A box is left, top, right, bottom. Each side is tested alone for how far inner sticks out: with
// outer reaching 10 on the right, inner reaching 11 and a tolerance of 1, 11 - 10 is not more than
// 1 and the box still counts as contained.
bool f_dg_contains(const Box& outer, const Box& inner, const Num& t) {
    return !(moreThan(f_dg_sub(outer[0], inner[0]), t) || moreThan(f_dg_sub(outer[1], inner[1]), t) ||
             moreThan(f_dg_sub(inner[2], outer[2]), t) || moreThan(f_dg_sub(inner[3], outer[3]), t));
}

// The smallest of the four depths by which the boxes reach into each other. Boxes spanning 0 to 10
// and 8 to 20 across, and both 0 to 10 down, give 2, 20, 10 and 10, so 2. Touching boxes give 0
// and separated ones a negative number, so neither exceeds a tolerance of zero.
Num f_dg_overlap(const Box& a, const Box& b) {
    Num depth = f_dg_sub(a[2], b[0]);
    depth = f_dg_min(depth, f_dg_sub(b[2], a[0]));
    depth = f_dg_min(depth, f_dg_sub(a[3], b[1]));
    return f_dg_min(depth, f_dg_sub(b[3], a[1]));
}

// How far a point lies from the outline of a box, whether inside or outside. Inside it is the
// distance to the nearest side: (2, 5) in a box from 0 to 10 both ways gives 2. A point on the
// outline gives 0.
Num f_dg_perimeter(const Box& box, const Num& x, const Num& y) {
    if (f_dg_cmp(box[0], x) <= 0 && f_dg_cmp(x, box[2]) <= 0 && f_dg_cmp(box[1], y) <= 0 && f_dg_cmp(y, box[3]) <= 0) {
        Num least = f_dg_sub(x, box[0]);
        least = f_dg_min(least, f_dg_sub(box[2], x));
        least = f_dg_min(least, f_dg_sub(y, box[1]));
        return f_dg_min(least, f_dg_sub(box[3], y));
    }
    // Outside, the larger of the two axis distances counts, not the straight line: (13, 14)
    // against the same box gives 3 and 4, so 4. This needs subtraction and comparison alone, with
    // no square root.
    const Num dx = f_dg_max(f_dg_max(zero(), f_dg_sub(box[0], x)), f_dg_sub(x, box[2]));
    const Num dy = f_dg_max(f_dg_max(zero(), f_dg_sub(box[1], y)), f_dg_sub(y, box[3]));
    return f_dg_max(dx, dy);
}

const Num& f_dg_leading(const Box& box, bool onX) { return onX ? box[0] : box[1]; }

// Bundles what the checks share. It holds references, so it must not outlive the map, tolerance
// and path of the loop turn that built it.
struct Invariant {
    const Value& map;
    const Num& tolerance;
    const Value& path;
    bool onX;
};

bool f_dg_within(State& state, const Invariant& inv) {
    std::vector<Box> boxes;
    // An absent :of means every primitive that has a box. A present one limits the check to the
    // names it gives, even if it gives none.
    if (f_pg_has(inv.map, "of")) {
        Resolved r = f_dg_elements(state, f_vv_get(inv.map, "of"), inv.path);
        if (!r.allKnown) return true;
        boxes = std::move(r.boxes);
    } else {
        for (const PrimitiveRecord& p : state.primitives) {
            if (p.box) boxes.push_back(*p.box);
        }
    }
    // Without a numeric width and height there is nothing to be within. The test comes after the
    // names are resolved, so unknown references are still reported.
    if (!state.spaceBox) return true;
    for (const Box& b : boxes) {
        if (!f_dg_contains(*state.spaceBox, b, inv.tolerance)) return false;
    }
    return true;
}

bool f_dg_encloses(State& state, const Invariant& inv) {
    const Value outerName = spreadsheet::f_su_ref(f_vv_get(inv.map, "outer"));
    const MaybeBox outer = f_dg_element(state, outerName.asText(), inv.path);
    // Returns before the inner names are resolved, so a bad outer name hides any bad inner ones
    // until it is corrected.
    if (!outer) return true;
    const Resolved inner = f_dg_elements(state, f_vv_get(inv.map, "inner"), inv.path);
    if (!inner.allKnown) return true;
    for (const Box& b : inner.boxes) {
        if (!f_dg_contains(*outer, b, inv.tolerance)) return false;
    }
    return true;
}

bool f_dg_no_overlap(State& state, const Invariant& inv) {
    const Resolved r = f_dg_elements(state, f_vv_get(inv.map, "of"), inv.path);
    if (!r.allKnown) return true;
    for (std::size_t a = 0; a < r.boxes.size(); ++a) {
        // Starting at a + 1 compares each pair once and no box with itself. A name listed twice
        // does meet its own box and overlaps fully.
        for (std::size_t b = a + 1; b < r.boxes.size(); ++b) {
            if (moreThan(f_dg_overlap(r.boxes[a], r.boxes[b]), inv.tolerance)) return false;
        }
    }
    return true;
}

bool f_dg_aligned(State& state, const Invariant& inv) {
    const Resolved r = f_dg_elements(state, f_vv_get(inv.map, "of"), inv.path);
    // The test for emptiness is needed because the next line takes the first box.
    if (!r.allKnown || r.boxes.empty()) return true;
    const Num& first = f_dg_leading(r.boxes[0], inv.onX);
    for (std::size_t i = 1; i < r.boxes.size(); ++i) {
        // Each box is compared with the first, not with its neighbour, so small offsets cannot add
        // up: leading sides at 0, 1 and 2 fail with a tolerance of 1, because 2 - 0 is more than
        // 1.
        if (moreThan(absOf(f_dg_sub(f_dg_leading(r.boxes[i], inv.onX), first)), inv.tolerance)) return false;
    }
    return true;
}

bool f_dg_ordered(State& state, const Invariant& inv) {
    const Resolved r = f_dg_elements(state, f_vv_get(inv.map, "of"), inv.path);
    if (!r.allKnown) return true;
    for (std::size_t i = 1; i < r.boxes.size(); ++i) {
        // Leading sides must strictly increase, so two equal ones fail. The tolerance is not used
        // here.
        if (f_dg_cmp(f_dg_leading(r.boxes[i - 1], inv.onX), f_dg_leading(r.boxes[i], inv.onX)) >= 0) return false;
    }
    return true;
}

bool f_dg_spacing(State& state, const Invariant& inv) {
    const Resolved r = f_dg_elements(state, f_vv_get(inv.map, "of"), inv.path);
    const std::optional<Num> gap = f_dg_number(f_pg_get(inv.map, "gap"));
    // A :gap that is missing or not a number leaves nothing to compare, so the invariant holds.
    // The names are resolved beforehand and unknown ones are reported either way.
    if (!r.allKnown || !gap) return true;
    for (std::size_t i = 1; i < r.boxes.size(); ++i) {
        const Box& p = r.boxes[i - 1];
        const Box& c = r.boxes[i];
        // From the trailing side of the previous box to the leading side of this one, negative if
        // they overlap. With a previous right side at 10, a left side at 14, a :gap of 5 and a
        // tolerance of 1, the actual gap is 4, off by 1, and passes.
        const Num actual = inv.onX ? f_dg_sub(c[0], p[2]) : f_dg_sub(c[1], p[3]);
        if (moreThan(absOf(f_dg_sub(actual, *gap)), inv.tolerance)) return false;
    }
    return true;
}

// Holds when the primitives drawing the edge have an anchor near the outline of the box at each
// end. The two ends are measured separately over all anchors, so neither the order nor the
// direction of the drawing matters.
bool f_dg_connects(State& state, const Value& block, const Invariant& inv) {
    const Value edgeName = spreadsheet::f_su_ref(f_vv_get(inv.map, "edge"));
    const std::int64_t at = state.findSem(edgeName.asText());
    if (at < 0 || state.elements[static_cast<std::size_t>(at)].kind != "edge") {
        state.report("invariant-reference-unknown", key(inv.path, "edge"), "names something that is not a declared edge");
        return true;
    }
    const Element& edge = state.elements[static_cast<std::size_t>(at)];
    // The ends are read again from the block through the element's key, because the element keeps
    // its drawn-by names but not its :from and :to.
    const Value edgeMap = f_pg_block(f_pg_get(f_pg_get(block, "edges"), edge.elementKey.asText()));
    const MaybeBox from = f_dg_element(state, spreadsheet::f_su_ref(f_vv_get(edgeMap, "from")).asText(), inv.path);
    const MaybeBox to = f_dg_element(state, spreadsheet::f_su_ref(f_vv_get(edgeMap, "to")).asText(), inv.path);
    // Both ends have been resolved by now, so an edge with two bad ends gets a finding for each.
    if (!from || !to) return true;
    std::optional<Num> nearFrom, nearTo;
    for (const std::string& name : edge.drawnBy) {
        const std::int64_t p = state.findPrim(name);
        // Unknown names were already reported as drawn-by-unknown by f_dg_semantics.
        if (p < 0) continue;
        const PrimitiveRecord& record = state.primitives[static_cast<std::size_t>(p)];
        // Text is left out so that a label lying close to a node cannot pass for the line reaching
        // it.
        if (record.role == "text") continue;
        for (const Point& anchor : record.anchors) {
            Num a = f_dg_perimeter(*from, anchor.x, anchor.y);
            Num b = f_dg_perimeter(*to, anchor.x, anchor.y);
            nearFrom = nearFrom ? f_dg_min(*nearFrom, a) : a;
            nearTo = nearTo ? f_dg_min(*nearTo, b) : b;
        }
    }
    // Drawings without a single anchor connect nothing, so the invariant fails. Both distances are
    // set in the same loop turn, so this test also covers nearTo.
    if (!nearFrom) return false;
    return !moreThan(*nearFrom, inv.tolerance) && !moreThan(*nearTo, inv.tolerance);
}

// True means no invariant-fails finding, which covers three cases: the invariant holds, it could
// not be judged, or its :check is none of the names below.
bool f_dg_invariant(State& state, const Value& block, const Invariant& inv) {
    const Value check = spreadsheet::f_su_sym(f_vv_get(inv.map, "check"));
    const std::string_view c = check.asText();
    if (c == "within") return f_dg_within(state, inv);
    if (c == "connects") return f_dg_connects(state, block, inv);
    if (c == "no-overlap") return f_dg_no_overlap(state, inv);
    if (c == "aligned") return f_dg_aligned(state, inv);
    if (c == "ordered") return f_dg_ordered(state, inv);
    if (c == "spacing") return f_dg_spacing(state, inv);
    if (c == "contains") return f_dg_encloses(state, inv);
    return true;
}

}  // namespace

// Accepts a single reference or a sequence of them. Order and duplicates are kept, and
// f_dg_reading depends on both reaching it to notice a node named twice.
std::vector<std::string> f_dg_references(const Value& node) {
    std::vector<std::string> out;
    if (const Value ref = spreadsheet::f_su_ref(node); !ref.asText().empty()) {
        out.emplace_back(ref.asText());
        return out;
    }
    const Value bare = f_pg_unwrap(node);
    if (!isSeq(bare)) return out;
    for (const Value& item : items(bare)) {
        const Annotated split = f_dg_annot(item);
        // An item without the reference tag is passed over silently, so plain text in the list is
        // not taken for a name.
        if (const Value* t = taggedText(split.value, prelude::kReferenceTag)) out.emplace_back(t->asText());
    }
    return out;
}

void f_dg_space(State& state, const Value& block) {
    const Value space = f_pg_block(f_pg_get(block, "space"));
    if (!isMap(space)) return;
    const Value path = key(root(), "space");
    const auto width = f_dg_number(f_pg_get(space, "width"));
    const auto height = f_dg_number(f_pg_get(space, "height"));
    // signOf gives 1 for positive numbers alone, so zero is reported as well as negatives. A
    // missing or unreadable measure is not reported here.
    if (width && signOf(*width) != 1) state.report("not-positive", key(path, "width"), "is not positive");
    if (height && signOf(*height) != 1) state.report("not-positive", key(path, "height"), "is not positive");
    // Needs both measures and is set even if one was just reported, so f_dg_within still runs
    // against that box.
    if (width && height) state.spaceBox = Box{zero(), zero(), *width, *height};
    state.rightToLeft = spreadsheet::f_su_sym(f_vv_get(space, "direction")).asText() == "rtl";
}

void f_dg_palette(State& state, const Value& block) {
    const Value palette = f_pg_block(f_pg_get(block, "palette"));
    if (!isMap(palette)) return;
    // Set for an empty palette too, which keeps a palette without tokens distinct from no palette.
    state.hasPalette = true;
    const Value path = key(root(), "palette");
    for (const Value& entry : entries(palette)) {
        const Value* token = bareText(prelude::nodeItem(entry, 0));
        if (!token) continue;
        // Recorded before the colour is looked at, so a token with a badly formed colour still
        // counts as declared and gives one finding rather than one more at each use.
        state.paletteTokens.emplace(token->asText());
        if (const Value* colour = bareText(prelude::nodeItem(entry, 1)); colour && !f_dg_literal(*colour)) {
            state.report("colour-literal-form", key(path, *token), "is not # and six hexadecimal digits");
        }
    }
}

// Builds the elements in section order with names such as "nodes.a", so a node and an edge may
// share a key. It needs the primitives and their index to be in the state already, as each
// element's box is the union of those of the primitives it is drawn by.
void f_dg_semantics(State& state, const Value& block) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> sections = {
        {{"nodes", "node"}, {"edges", "edge"}, {"regions", "region"}}};
    for (const auto& [section, kind] : sections) {
        const Value sectionPath = key(root(), section);
        for (auto& [k, v] : sectionEntries(block, section)) {
            Element element{std::string(section) + "." + std::string(k.asText()), std::string(kind),
                            f_dg_references(f_vv_get(v, "drawn-by")), std::nullopt, k};
            for (const std::string& name : element.drawnBy) {
                const std::int64_t p = state.findPrim(name);
                if (p < 0) {
                    // The unknown name stays in drawnBy and adds nothing to the box. If no name
                    // contributes a box, the element has none, and invariants that refer to it
                    // report the reference.
                    state.report("drawn-by-unknown", key(key(sectionPath, k), "drawn-by"),
                                 "names a primitive the scene does not hold");
                } else {
                    element.box = f_dg_union(element.box, state.primitives[static_cast<std::size_t>(p)].box);
                }
            }
            // The index is entered before the push, so the current size is the position the
            // element will take, and the name is read before the move empties it. emplace keeps
            // the first element if a name repeats.
            state.elementIndex.emplace(element.qualifiedName, state.elements.size());
            state.elements.push_back(std::move(element));
        }
    }
}

void f_dg_ends(State& state, const Value& block) {
    const Value edgesPath = key(root(), "edges");
    for (const auto& [k, v] : sectionEntries(block, "edges")) {
        for (std::string_view end : {"from", "to"}) {
            const Value ref = spreadsheet::f_su_ref(f_vv_get(v, end));
            // An end that is missing or not a reference is not reported here. One that resolves
            // must be a node: "nodes.a" passes, "edges.a" does not.
            if (!ref.asText().empty() && !declaredNode(state, ref.asText())) {
                state.report("edge-end-not-node", key(key(edgesPath, k), end), "names something that is not a declared node");
            }
        }
    }
    const Value regionsPath = key(root(), "regions");
    for (const auto& [k, v] : sectionEntries(block, "regions")) {
        // Each bad member gives its own finding, all at the region's :contains.
        for (const std::string& name : f_dg_references(f_vv_get(v, "contains"))) {
            if (!declaredNode(state, name)) {
                state.report("region-member-not-node", key(key(regionsPath, k), "contains"),
                             "names something that is not a declared node");
            }
        }
    }
}

void f_dg_coverage(State& state) {
    // The keys are views into the drawnBy strings of the elements, so the elements must not change
    // while this map is in use.
    std::unordered_map<std::string_view, std::size_t> claims;
    for (const Element& element : state.elements) {
        for (const std::string& name : element.drawnBy) ++claims[name];
    }
    for (const PrimitiveRecord& p : state.primitives) {
        const auto it = claims.find(p.identifier);
        const std::size_t count = it == claims.end() ? 0 : it->second;
        // A primitive should have either one claim or the decoration mark, not both and not
        // neither. The chain gives at most one finding per primitive, with a double claim
        // outranking the clash with the mark.
        if (count > 1) {
            state.report("claimed-twice", p.path, "is claimed by two semantic elements");
        } else if (count == 1 && p.decoration) {
            state.report("claimed-and-decoration", p.path, "is claimed and marked :decoration");
        } else if (count == 0 && !p.decoration) {
            state.report("unclaimed", p.path, "is claimed by nothing and not marked :decoration");
        }
    }
}

void f_dg_reading(State& state, const Value& block) {
    // An absent reading order is accepted, but one that is present and empty omits every node and
    // is reported for each.
    if (!f_pg_has(block, "reading-order")) return;
    const Value path = key(root(), "reading-order");
    std::unordered_set<std::string> seen;
    for (const std::string& name : f_dg_references(f_vv_get(block, "reading-order"))) {
        if (!declaredNode(state, name)) {
            state.report("reading-order-incomplete", path, "names something that is not a declared node");
            continue;
        }
        // insert returns false for a name already seen, which catches the repeat and leaves the
        // set as it was.
        if (!seen.insert(name).second) state.report("reading-order-incomplete", path, "names a node twice");
    }
    for (const Element& element : state.elements) {
        // Needs the set to be complete, hence a second loop. There is one finding per omitted
        // node, all at the same path.
        if (element.kind == "node" && !seen.contains(element.qualifiedName)) {
            state.report("reading-order-incomplete", path, "omits a node");
        }
    }
}

void f_dg_invariants(State& state, const Value& block) {
    const Value invariants = rich_document::f_rd_seq(f_vv_get(block, "invariants"));
    const List& list = invariants.items();
    const Value listPath = key(root(), "invariants");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Value map = f_pg_unwrap(list[i]);
        if (!isMap(map)) continue;
        const Value path = index(listPath, static_cast<std::int64_t>(i));
        Num tolerance = zero();
        if (f_pg_has(map, "tolerance")) {
            const std::optional<Num> t = f_dg_number(f_pg_get(map, "tolerance"));
            // A tolerance that is given but is not a number skips the invariant without a finding,
            // rather than judging it by a default the writer did not choose.
            if (!t) continue;
            if (signOf(*t) < 0) {
                state.report("tolerance-negative", key(path, "tolerance"), "is negative");
                // Also skipped after the report: under a negative tolerance even an exact match
                // would count as a failure.
                continue;
            }
            tolerance = *t;
        }
        // Anything other than x, including no :on at all, means the vertical axis.
        const bool onX = spreadsheet::f_su_sym(f_vv_get(map, "on")).asText() == "x";
        if (!f_dg_invariant(state, block, Invariant{map, tolerance, path, onX})) {
            state.report("invariant-fails", path, "the diagram asserts what its geometry does not satisfy");
        }
    }
}

}  // namespace diagram

// The steps share one State and their order matters: the ends, coverage, reading order and
// invariants look up elements that f_dg_semantics creates, and the invariants also use the space
// box. Findings come out in the order of the steps.
Value f_pg_diagram(const Value& block) {
    using namespace diagram;
    State state;
    f_dg_space(state, block);
    f_dg_palette(state, block);
    f_dg_scene(state, block);
    f_dg_semantics(state, block);
    f_dg_ends(state, block);
    f_dg_coverage(state);
    f_dg_reading(state, block);
    f_dg_invariants(state, block);
    return state.findings;
}

// The codes in a fixed order, independent of any block. They must be spelled as they are passed to
// State::report.
Value f_pg_diagram_decided() {
    static constexpr std::array<std::string_view, 16> codes = {
        "not-positive", "path-starts-with-move", "draws-nothing", "identifier-repeated", "drawn-by-unknown",
        "claimed-twice", "claimed-and-decoration", "unclaimed", "edge-end-not-node", "region-member-not-node",
        "reading-order-incomplete", "token-not-in-palette", "colour-literal-form", "tolerance-negative",
        "invariant-reference-unknown", "invariant-fails"};
    Value out = Value::list();
    for (std::string_view code : codes) out.mutableItems().push_back(Value::text(code));
    return out;
}

}  // namespace programs::graphics
