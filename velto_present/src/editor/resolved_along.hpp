#pragma once

// The editor's observables after an edit that changed one paragraph of bare texts: that
// paragraph is resolved alone under the document's own members, and its entries take the old
// ones' place; everything else is the last resolution's, shared.

#include <cstddef>
#include <optional>

#include "programs/runtime/value.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::detail {

/// The observables of `now`, given `was`, the observables of `before`, when the two documents
/// are the same but for one top-level paragraph whose members are its kind and its bare texts,
/// under the same identifier annotations in both. The old paragraph is resolved alone as well and must give
/// exactly the entries `was` holds for it, or there is no answer; so is there none when either
/// paragraph alone gives notes or undecided facts, or `was` holds undecided facts. Documents
/// with every member the same give `was`.
std::optional<Observables> resolvedAlong(const programs::Value& before, const Observables& was,
                                         const programs::Value& now);

/// The paragraph an answer resolved alone, at its place, and the observables it went into.
struct ResolvedAlone {
    programs::Value block;
    std::size_t index = 0;
    programs::Value contentTree;
    programs::Value formatTable;
};

/// The same, where `memo` tells what the last answer resolved alone: when `before` holds that
/// very paragraph at that place and `was` is that answer, the old paragraph's entries in `was`
/// are what it gives alone already and it is not resolved again. `memo` becomes this answer's.
std::optional<Observables> resolvedAlong(const programs::Value& before, const Observables& was,
                                         const programs::Value& now, std::optional<ResolvedAlone>& memo);

}  // namespace present::detail
