#pragma once

// Mutation evidence: each rule weakened in turn must be caught by the block's vectors or
// listed in its `unfalsifiable` rows.

#include <string>
#include <utility>
#include <vector>

#include "programs/ruleset/engine.hpp"

namespace programs::ruleset {

struct Weakening {
    std::string description;
    int change = 0;  // kinds 0 to 9
    std::size_t target = 0;
    std::size_t rule_index = 0;
    std::size_t entry = 0;
};

std::vector<Weakening> f_rs_mutants(const Ruleset& rs);
void f_rs_weaken(Ruleset& rs, const Weakening& w);
std::vector<std::string> f_rs_survivors(const Ruleset& rs, const Value& block,
                                        std::uint64_t limit = kPerftPositionLimit);
/// [mutation text, last row holding it], ordered by those rows.
std::vector<std::pair<std::string, std::size_t>> f_rs_accounted(const Value& block);
/// Each move-tree count of the vector runs expands at most `limit` positions.
Value f_rs_evidence(const Value& block, std::uint64_t limit = kPerftPositionLimit);

}  // namespace programs::ruleset
