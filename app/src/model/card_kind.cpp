/*
 * Translates enum values to and from the names used in stored and transmitted data. One table per
 * enum serves both directions: a value indexes its table, and a name is searched for and its
 * position cast back. Card kinds have a further wire form, which differs from the value name for
 * board alone.
 */
#include "model/card_kind.hpp"

#include <array>
#include <stdexcept>

namespace oskel {
namespace {

// Entries must follow the order of the enumerators. Swapping two would change the meaning of
// stored names, and too short a list would compile with empty names at its end.
constexpr std::array<std::string_view, 9> kCardKinds{"note",  "task",  "frame",   "media", "ink",
                                                     "board", "shape", "contact", "applet"};
constexpr std::array<std::string_view, 2> kLayouts{"free", "grid"};
constexpr std::array<std::string_view, 2> kEdgeKinds{"flow", "link"};
constexpr std::array<std::string_view, 3> kEdgeLines{"curve", "straight", "elbow"};
constexpr std::array<std::string_view, 2> kEdgeArrows{"end", "none"};

template <typename E, std::size_t N>
E lookup(const std::array<std::string_view, N>& names, std::string_view enumName, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        // The match is exact and case-sensitive. "elbow" is at index 2 of `kEdgeLines`, which
        // casts to `EdgeLine::elbow`.
        if (names[i] == name) return static_cast<E>(i);
    }
    throw std::invalid_argument("No " + std::string(enumName) + " value named \"" + std::string(name) + "\"");
}

std::string dotted(std::string_view enumName, std::string_view value) {
    return std::string(enumName) + "." + std::string(value);
}

}  // namespace

// The index is unchecked, so `kind` must be a declared enumerator. The view points at a string
// literal and stays valid for the whole run.
std::string_view valueName(CardKind kind) { return kCardKinds[static_cast<std::size_t>(kind)]; }
std::string_view valueName(BoardLayout layout) { return kLayouts[static_cast<std::size_t>(layout)]; }
std::string_view valueName(EdgeKind kind) { return kEdgeKinds[static_cast<std::size_t>(kind)]; }
std::string_view valueName(EdgeLine line) { return kEdgeLines[static_cast<std::size_t>(line)]; }
std::string_view valueName(EdgeArrow arrow) { return kEdgeArrows[static_cast<std::size_t>(arrow)]; }

std::string toString(CardKind kind) { return dotted("CardKind", valueName(kind)); }
std::string toString(BoardLayout layout) { return dotted("BoardLayout", valueName(layout)); }
std::string toString(EdgeKind kind) { return dotted("EdgeKind", valueName(kind)); }
std::string toString(EdgeLine line) { return dotted("EdgeLine", valueName(line)); }
std::string toString(EdgeArrow arrow) { return dotted("EdgeArrow", valueName(arrow)); }

BoardLayout boardLayoutNamed(std::string_view name) { return lookup<BoardLayout>(kLayouts, "BoardLayout", name); }
EdgeKind edgeKindNamed(std::string_view name) { return lookup<EdgeKind>(kEdgeKinds, "EdgeKind", name); }
EdgeLine edgeLineNamed(std::string_view name) { return lookup<EdgeLine>(kEdgeLines, "EdgeLine", name); }
EdgeArrow edgeArrowNamed(std::string_view name) { return lookup<EdgeArrow>(kEdgeArrows, "EdgeArrow", name); }

std::string_view wireName(CardKind kind) { return kind == CardKind::board ? "murn" : valueName(kind); }

CardKind fromWire(std::string_view name) {
    // Tested first because "murn" is not in the table. The plain name "board" is accepted too,
    // through the lookup.
    if (name == "murn") return CardKind::board;
    return lookup<CardKind>(kCardKinds, "CardKind", name);
}

}  // namespace oskel
