/*
 * Declares the data and helpers that turn a scene tree into two answers. f_gd_scene_state gathers
 * the lookup tables, the name index and the coordinate step, and f_gd_items flattens the tree into
 * a list with accumulated matrices. Both results are then passed to f_gd_draw and f_gd_transcript,
 * which also take a list of facts to add to. Style, paint and clip lookups read the shared
 * SceneState by const reference, and numbers stay decimal throughout.
 */
#pragma once

// The parts of the graphic drawing program: reading a scene (graphic_scene.cpp), the drawing list
// (graphic_draw_list.cpp) and the transcript (graphic_transcript.cpp).

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/render/graphic_draw.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::render::graphic_draw::detail {

using Matrix = std::vector<Decimal>;  // empty, or a b c d e f

// Collects pairs in call order. done() moves them out, so a builder serves for one map.
struct MapBuilder {
    List pairs;
    MapBuilder& add(std::string_view key, Value v) {
        pairs.push_back(node::pair(node::text(key), std::move(v)));
        return *this;
    }
    Value done() { return node::map(std::move(pairs)); }
};

using Path = std::vector<Value>;  // program texts and integers, written as nodes

// Built once per scene by f_gd_scene_state. A table that is not a map in the scene is held as an
// absent node.
struct SceneState {
    Value styles, paints, ramps;
    // The size of one stored path coordinate step, 1 by default.
    Decimal quantum;
    std::unordered_map<std::string, Value> names;  // the last element of each name
    Value space;
};

// Group and End come in matched pairs around a group's contents; Primitive stands alone.
enum class ItemKind { Group, End, Primitive };

struct Item {
    ItemKind kind;
    // Already composed with the transforms of the enclosing groups and the element's own.
    Value el;
    Matrix m;
    std::string role;
};

// Kind tells which fields count: word for the three kinds other than None, and found, server and
// ramp for Server alone.
struct Paint {
    enum Kind { None, Token, Colour, Server } kind = None;
    std::string word;  // token word, colour text or server name
    bool found = false;
    Value server, ramp;
};

struct Command {
    // 0 to 5, validated by f_gd_commands, so it can index the command names directly.
    int op;
    std::vector<Decimal> coords;
};

struct ClipPath {
    // True when path holds a map, either written in place or found by name.
    bool declared = false;
    Value path;
    // Empty unless a named element carries its own transform.
    Matrix m;
    std::string name;
};

bool isKind(const Value& n, std::string_view kind);
bool isMap(const Value& n);
bool isSeq(const Value& n);
const List& items(const Value& seq);
std::string symbolWord(const Value& n);
std::string f_gd_word(const Value& n, std::string_view fallback);
std::string f_gd_text_of(const Value& n);
bool f_gd_rows(const Value& n, std::vector<Value>& rows);
Value wordNode(const Value& n, std::string_view fallback);
Decimal num(const Value& el, std::string_view key);
Value numNode(const Value& el, std::string_view key);
Decimal dec(long v);
Matrix f_gd_identity();
Matrix f_gd_matrix_of(const Value& n);
Decimal add(const Decimal& a, const Decimal& b);
Decimal mul(const Decimal& a, const Decimal& b);
Decimal sub(const Decimal& a, const Decimal& b);
Decimal absd(const Decimal& a);
bool zero(const Decimal& a);
Decimal minOf(const Decimal& a, const Decimal& b);
Decimal half(const Decimal& a);
Matrix f_gd_compose(const Matrix& M, const Matrix& N);
std::pair<Decimal, Decimal> f_gd_apply(const Matrix& M, const Decimal& x, const Decimal& y);
bool f_gd_axis(const Matrix& M);
bool f_gd_is_identity(const Matrix& M);
Decimal f_gd_det(const Matrix& M);
std::string f_gd_fmt(const Decimal& d);
std::string f_gd_matrix_text(const Matrix& M);
std::string f_gd_scaled(const Decimal& L, const Decimal& D);
Value f_gd_matrix_node(const Matrix& M);
void f_gd_undecided(List& facts, const Path& path, std::string_view message);
Path at(std::initializer_list<Value> steps);
Value K(std::string_view k);
Value Ix(std::size_t i);
Path under(Path p, std::string_view k);
SceneState f_gd_scene_state(const Value& scene);
std::vector<Item> f_gd_items(const Value& scene);
bool f_gd_style_missing(const SceneState& s, const Value& el);
Value f_gd_clause(const SceneState& s, const Value& el, std::string_view name);
bool f_gd_opacity(const SceneState& s, const Value& el, Decimal& out);
Paint f_gd_paint(const SceneState& s, const Value& clause);
// Returns "" on success and the failure message otherwise, as does f_gd_segments.
std::string f_gd_commands(const Value& el, const Decimal& quantum, std::vector<Command>& out);
std::string f_gd_segments(const std::vector<Command>& cmds, const Matrix& M, Value& out);
std::vector<ClipPath> f_gd_clip_paths(const SceneState& s, const Value& group);

// The two answers.
Value f_gd_space(const SceneState& s);
Value f_gd_draw(const SceneState& s, const std::vector<Item>& walk, List& facts);
Value f_gd_transcript(const SceneState& s, const std::vector<Item>& walk, List& facts);

}  // namespace programs::render::graphic_draw::detail
