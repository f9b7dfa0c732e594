#pragma once

// The editor's observables after an edit that changed one paragraph of bare texts: that
// paragraph is resolved alone under the document's own members, and its entries take the old
// ones' place; everything else is the last resolution's, shared.

#include <cstddef>
#include <optional>
#include <vector>

#include "programs/runtime/value.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::detail {

/// The observables of `now`, given `was`, the observables of `before`, when the two documents
/// are the same but for one top-level paragraph whose members are its kind and its bare texts,
/// under the same identifier annotations in both; or when one such paragraph became two or two
/// became one (a split or a join) in a document whose blocks are all such paragraphs, the
/// blocks after them moving by one. The old paragraph is resolved alone as well and must give
/// exactly the entries `was` holds for it, or there is no answer; so is there none when either
/// paragraph alone gives notes or undecided facts, or `was` holds undecided facts. Documents
/// with every member the same give `was`.
std::optional<Observables> resolvedAlong(const programs::Value& before, const Observables& was,
                                         const programs::Value& now);

/// How many times this thread has resolved paragraphs alone under a document's members: what
/// the kept resolution paid beyond its own walk.
std::size_t alonesResolved();

/// The paragraphs an answer resolved alone, from their place on, in the place of `replaced` old
/// ones, and the observables they went into; the block list last found to hold such paragraphs
/// only; and the content tree the answer was made from, whose entries after the replaced ones
/// are the answer's after these, at their new addresses, and its format table, whose rows are
/// the answer's but for those of the paragraphs resolved alone (and, where blocks came or went,
/// the addresses of the rows after them).
struct ResolvedAlone {
    std::vector<programs::Value> blocks;
    std::size_t index = 0;
    programs::Value contentTree;
    programs::Value formatTable;
    programs::Value bareBlocks;
    std::size_t replaced = 0;
    programs::Value from;
    programs::Value fromTable;
    /// Where the rows of the paragraphs resolved alone stand in `formatTable`: [rowsFrom, rowsTo).
    std::size_t rowsFrom = 0;
    std::size_t rowsTo = 0;
    /// Where the answer resolved some lines of one paragraph alone: its runs from `linesFrom` on
    /// that were resolved (their entries and rows in the answer are what they give alone).
    std::size_t linesFrom = 0;
    std::vector<programs::Value> lineRuns;
};

/// The same, where `memo` tells what the last answer resolved alone: when `before` holds those
/// very paragraphs at that place and `was` is that answer, the old paragraphs' entries in `was`
/// are what they give alone already and they are not resolved again. `memo` becomes this answer's.
/// `was`'s tree may hold stand-ins (plain_entries.hpp); with `standIns` the answer's new entries
/// are held as stand-ins too where they can be, and moved stand-ins stay stand-ins either way.
std::optional<Observables> resolvedAlong(const programs::Value& before, const Observables& was,
                                         const programs::Value& now, std::optional<ResolvedAlone>& memo,
                                         bool standIns = false);

}  // namespace present::detail
