#pragma once

// The test vectors of a ruleset block (positions, move-tree counts, move lists, games and
// outcomes) compared with what the rules engine computes.

#include <string>
#include <utility>
#include <vector>

#include "programs/ruleset/engine.hpp"

namespace programs::ruleset {

/// Deepest `perft` row the shallow run counts.
inline constexpr Int kShallowPerftDepth = 3;

using NamedPositions = std::vector<std::pair<std::string, std::string>>;

NamedPositions f_rs_positions(const Value& block);
/// The FEN of the last pair with that name, or nothing.
std::optional<std::string> f_rs_named(const NamedPositions& pairs, std::string_view name);
bool f_rs_in_check(const Ruleset& rs, const Position& pos);
/// "checkmate", "stalemate", "insufficient-material" or "none".
std::string f_rs_outcome(const Ruleset& rs, const Position& pos);
/// The "vector-fails" findings, kinds in the order moves, perft, games, outcomes; each count
/// expands at most `limit` positions.
Value f_rs_vectors(const Ruleset& rs, const Value& block, bool shallow, bool first_only,
                   std::uint64_t limit = kPerftPositionLimit);
/// One "position-unreadable" finding per `positions` row whose FEN does not read.
Value f_rs_unreadable(const Ruleset& rs, const Value& block);

}  // namespace programs::ruleset
