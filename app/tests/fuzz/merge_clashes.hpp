#pragma once

// What the merge fuzz targets share: every clash of a board merge loses no version. For each card
// both sides changed since the base, on different devices and not alike, the version not kept is
// among the conflicts (with its own title, stamp and device), or the kept card joins it: both are
// notes, their titles do not clash, and their bodies merge cleanly into the kept card's body.

#include <cstdlib>
#include <optional>
#include <vector>

#include <programs/runtime/text_order.hpp>

#include "core/rich_document_services.hpp"
#include "model/board.hpp"
#include "model/value_tree.hpp"
#include "read_write.hpp"

namespace oskel::fuzzing {

namespace detail {

/// The body two note versions join into, merged from outside the board merge; none when the
/// bodies clash or cannot be merged.
inline std::optional<NoteBody> cleanJoin(const OskelCard& winner, const OskelCard& loser, const OskelCard& base) {
    try {
        RichDocumentMerger& services = richDocumentServices();
        std::optional<NodeTree> baseTree;
        if (base->kind == CardKind::note) baseTree = *base.noteBody().decoded();
        const RichDocumentAnswer answer = services.mergeRichDocuments(baseTree, *winner.noteBody().decoded(),
                                                                      *loser.noteBody().decoded(), services.proseLect());
        if (const auto* merged = dynamic_cast<const RichDocumentMerged*>(answer.get())) {
            return NoteBody(decodeCanonicalBytes(merged->bytes));
        }
    } catch (const std::exception&) {
        // A body that cannot be merged is not joined.
    }
    return std::nullopt;
}

inline bool joined(const OskelCard& kept, const OskelCard& winner, const OskelCard& loser, const OskelCard& base) {
    if (winner->kind != CardKind::note || loser->kind != CardKind::note || kept->kind != CardKind::note) return false;
    if (winner->title != loser->title && winner->title != base->title && loser->title != base->title) return false;
    const std::optional<NoteBody> body = cleanJoin(winner, loser, base);
    return body && kept.noteBody() == *body;
}

}  // namespace detail

/// Aborts when a clash of `local` and `remote` over `base` left its losing version nowhere: not
/// among `others` (the versions the merge set aside) and not joined into the card `merged` keeps.
inline void checkClashesKept(const OskelBoard& local, const OskelBoard& remote, const std::optional<OskelBoard>& base,
                             const OskelBoard& merged, const std::vector<OskelCard>& others) {
    if (!base) return;
    for (const auto& [id, mine] : local->nodes) {
        const OskelCard* theirs = remote->nodes.find(id);
        const OskelCard* before = (*base)->nodes.find(id);
        const OskelCard* kept = merged->nodes.find(id);
        if (!theirs || !before || !kept) continue;
        if (mine->m == (*before)->m || (*theirs)->m == (*before)->m || mine->by == (*theirs)->by) continue;
        // Unlike cards under one stamp clash too.
        if (mine->m == (*theirs)->m && detail::sameCard(mine.copyWith({.by = (*theirs)->by}), *theirs)) continue;
        const bool localWins = mine->m != (*theirs)->m ? mine->m > (*theirs)->m
                                                       : programs::text_order::compareUtf16(mine->by, (*theirs)->by) >= 0;
        const OskelCard& winner = localWins ? mine : *theirs;
        const OskelCard& loser = localWins ? *theirs : mine;
        bool setAside = false;
        for (const OskelCard& other : others) {
            setAside = setAside || (other->id == id && other->m == loser->m && other->by == loser->by &&
                                    other->title == loser->title);
        }
        if (!setAside && !detail::joined(*kept, winner, loser, *before)) std::abort();
    }
}

}  // namespace oskel::fuzzing
