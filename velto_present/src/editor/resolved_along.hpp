#pragma once

// The editor's observables after an edit that changed one paragraph of bare texts: that
// paragraph is resolved alone under the document's own members, and its entries take the old
// ones' place; everything else is the last resolution's, shared.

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

}  // namespace present::detail
