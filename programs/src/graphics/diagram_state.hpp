#pragma once

// The diagram program's exact arithmetic, boxes and state, shared by its checks (and its tests).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/graphics/numbers.hpp"
#include "programs/runtime/value.hpp"

namespace programs::graphics::diagram {

/// mantissa x 10^exponent; the mantissa a program integer, never normalised.
struct Num {
    Value m;
    std::int64_t e = 0;
};

/// A decimal whose exponent lies outside this bound (the programs' shared decimal exponent
/// limit) reads as no number, so every alignment multiplies by at most 10^(2 x bound + 1).
inline constexpr std::int64_t kExponentBound = kDecimalExponentLimit;

/// An int node as [n, 0]; a tag-4 decimal of two 64-bit ints with exponent within the bound.
std::optional<Num> f_dg_number(const Value& node);
/// Whether a canonical decimal text lies in the signed 64-bit range.
bool f_dg_fits(std::string_view decimal);

Num f_dg_add(const Num& a, const Num& b);
Num f_dg_sub(const Num& a, const Num& b);
int f_dg_cmp(const Num& a, const Num& b);
int signOf(const Num& a);
const Num& f_dg_min(const Num& a, const Num& b);
const Num& f_dg_max(const Num& a, const Num& b);
Num f_dg_half(const Num& a);
Num absOf(const Num& a);
Num zero();

/// [min x, min y, max x, max y].
using Box = std::array<Num, 4>;
using MaybeBox = std::optional<Box>;
struct Point {
    Num x, y;
};

MaybeBox f_dg_union(const MaybeBox& p, const MaybeBox& q);
MaybeBox pointBox(const Point& p);
/// The four corners, then the midpoints of the top, bottom, left and right sides.
std::vector<Point> f_dg_corners(const Box& box);

/// One recorded top-level primitive.
struct PrimitiveRecord {
    std::string identifier;
    Value path;
    std::string role;
    MaybeBox box;
    std::vector<Point> anchors;
    bool decoration = false;
};

/// One semantic element: node, edge or region.
struct Element {
    std::string qualifiedName;
    std::string kind;
    std::vector<std::string> drawnBy;
    MaybeBox box;
    Value elementKey;  ///< the key text
};

/// The diagram state every check reads and fills, lookups kept hashed beside their lists.
struct State {
    Value findings = Value::list();
    bool hasPalette = false;
    std::unordered_set<std::string> paletteTokens;
    bool rightToLeft = false;
    MaybeBox spaceBox;
    std::vector<PrimitiveRecord> primitives;
    std::unordered_map<std::string, std::size_t> primitiveIndex;  ///< first record of each identifier
    std::vector<Element> elements;
    std::unordered_map<std::string, std::size_t> elementIndex;  ///< first element of each name

    void report(std::string_view code, const Value& path, std::string_view message);
    /// Index of the primitive with the identifier, else -1.
    std::int64_t findPrim(std::string_view name) const;
    /// Index of the element with the qualified name, else -1.
    std::int64_t findSem(std::string_view name) const;
};

/// A top-level primitive's role, box and anchors with those of all its group descendants.
struct Shape {
    std::string role;
    MaybeBox box;
    std::vector<Point> anchors;
};
/// Walks one primitive's tree, reporting its findings; nothing for a primitive without a role.
std::optional<Shape> f_dg_primitive(State& state, const Value& path, const Value& primitive);
/// The colour-literal test of palette values and paint texts.
bool f_dg_literal(const Value& text);

// The checks, in the order the entry runs them.
void f_dg_space(State& state, const Value& block);
void f_dg_palette(State& state, const Value& block);
void f_dg_scene(State& state, const Value& block);
void f_dg_semantics(State& state, const Value& block);
void f_dg_ends(State& state, const Value& block);
void f_dg_coverage(State& state);
void f_dg_reading(State& state, const Value& block);
void f_dg_invariants(State& state, const Value& block);

/// The reference texts of a member: a bare reference, or the bare references of a seq.
std::vector<std::string> f_dg_references(const Value& node);
/// [names, value]: one annotation layer split off.
struct Annotated {
    std::vector<std::string> names;
    Value value;
};
Annotated f_dg_annot(const Value& node);

}  // namespace programs::graphics::diagram
