/*
 * Merges two versions of a board without needing to know which device is ahead: stamps decide, and
 * the device id breaks ties. Tombstones are joined first, because cards and then edges are tested
 * against them; edges come after cards, because an edge is kept only when both its ends were. A
 * card changed on both sides since the base goes through the note merger, and whatever cannot be
 * kept on the card is handed back as a conflict for the caller. Title, layout and the remaining
 * board fields are each settled by their own stamp. Smaller helpers title, place and count
 * conflict copies and compare two boards.
 */
#include "board/board_merge.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <programs/runtime/errors.hpp>

#include <programs/runtime/text_order.hpp>
#include "model/value_tree.hpp"

namespace oskel {
namespace {

/// The local side wins a greater stamp, or an equal stamp with a device id not below the remote one.
bool localWins(std::int64_t localStamp, const std::string& localBy, std::int64_t remoteStamp,
               const std::string& remoteBy) {
    // With stamps 5 and 7 the 7 wins whatever the devices are; with 5 and 5, device "b" beats "a".
    // When the device ids differ, swapping the two sides gives the same winner, so both devices
    // settle on the same version.
    if (localStamp != remoteStamp) return localStamp > remoteStamp;
    return programs::text_order::compareUtf16(localBy, remoteBy) >= 0;
}

/// Whether the two cards are alike in everything but their stamp and the device that stamped them.
bool alike(const OskelCard& a, const OskelCard& b) {
    // The stamp and device of b are put on a copy of a first, so any difference left between the
    // two values is one of content.
    return a.copyWith({.m = b->m, .by = b->by}).toVelto() == b.toVelto();
}

// Local ids come first in their own order, then the ids found only on the remote side, so each id
// is visited once and the result follows the local order.
template <typename T>
std::vector<std::string> unionOfIds(const OrderedMap<T>& local, const OrderedMap<T>& remote) {
    std::vector<std::string> ids;
    ids.reserve(local.size() + remote.size());
    for (const auto& entry : local) ids.push_back(entry.first);
    for (const auto& entry : remote) {
        if (!local.contains(entry.first)) ids.push_back(entry.first);
    }
    return ids;
}

class NoteMerger {
public:
    NoteMerger(RichDocumentMerger& services) : _services(services) {}

    // A refusal or an unreadable body becomes an empty result instead of an exception, so one bad
    // note does not stop the whole board's merge; mergeBoards then keeps the winner whole and
    // reports the loser as the conflict.
    std::optional<NoteMerge> merge(const OskelCard& winner, const OskelCard& loser, const OskelCard& base) {
        try {
            return run(winner, loser, base);
        } catch (const RichDocumentMergeRefused&) {
            return std::nullopt;
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        } catch (const programs::ArgumentError&) {
            return std::nullopt;
        } catch (const programs::ProgramError&) {
            // A body the programs cannot read counts as not mergeable.
            return std::nullopt;
        }
    }

private:
    std::optional<NoteMerge> run(const OskelCard& winner, const OskelCard& loser, const OskelCard& base) {
        if (winner->kind != CardKind::note || loser->kind != CardKind::note) return std::nullopt;
        // Stays empty when the base card was not a note; the two bodies are then merged without a
        // common ancestor.
        std::optional<NodeTree> baseTree;
        if (base->kind == CardKind::note) baseTree = *base.noteBody().decoded();
        const NodeTree ours = *winner.noteBody().decoded();
        const NodeTree theirs = *loser.noteBody().decoded();
        // Titles clash only when both sides moved away from the base to different titles. Base
        // "A", winner "A", loser "B" is no clash here.
        const bool titlesClash =
            winner->title != loser->title && winner->title != base->title && loser->title != base->title;
        const NodeTree lect = _services.proseLect();
        const RichDocumentAnswer answer = _services.mergeRichDocuments(baseTree, ours, theirs, lect);
        // Taken from the first answer, before any side is chosen, since it decides below whether a
        // second version has to be kept.
        const bool conflicted = dynamic_cast<const RichDocumentConflicts*>(answer.get()) != nullptr;
        // Settles every conflict in favour of one side. It starts from the first answer on each
        // call, so the ours and theirs results do not affect each other. Resolving may bring up
        // further conflicts, hence the rounds; an answer of any other kind, or running out of
        // rounds, gives nothing.
        auto taking = [&](RichDocumentTake side) -> std::optional<NoteBody> {
            RichDocumentAnswer current = answer;
            for (int round = 0; round < kNoteMergeRounds; ++round) {
                if (const auto* merged = dynamic_cast<const RichDocumentMerged*>(current.get())) {
                    return NoteBody(decodeCanonicalBytes(merged->bytes));
                }
                const auto* conflicts = dynamic_cast<const RichDocumentConflicts*>(current.get());
                if (conflicts == nullptr) return std::nullopt;
                std::vector<RichDocumentChoice> choices;
                choices.reserve(conflicts->conflicts.size());
                for (const RichDocumentConflict& conflict : conflicts->conflicts) {
                    // The conflict's id ties the choice to the plan that came with the same
                    // answer, so choices and plan must come from the same round.
                    choices.push_back({conflict.id, side, std::nullopt});
                }
                current = _services.resolveRichDocuments(baseTree, ours, theirs, conflicts->plan, choices, lect);
            }
            return std::nullopt;
        };
        const std::optional<NoteBody> oursBody = taking(RichDocumentTake::ours);
        if (!oursBody) return std::nullopt;
        const NoteBody winnerBody = winner.noteBody();
        // An unchanged body returns the winner as it is, stamp included, so no new version arises
        // from a merge that added nothing. Otherwise the stamp goes one past the winner's, 7 to 8,
        // and the joined note beats both versions it was made from.
        const OskelCard merged =
            *oursBody == winnerBody ? winner : winner.copyWith({.m = winner->m + 1, .body = Change<NoteBody>(*oursBody)});
        if (!conflicted && !titlesClash) return NoteMerge{merged, std::nullopt};
        // When only the titles clash, the body is already joined in full, so the conflict card
        // carries that same body under the loser's title. When the bodies clash, it carries the
        // body resolved in the loser's favour.
        const std::optional<NoteBody> otherBody = conflicted ? taking(RichDocumentTake::theirs) : oursBody;
        if (!otherBody) return std::nullopt;
        return NoteMerge{merged, loser.copyWith({.body = Change<NoteBody>(*otherBody)})};
    }

    RichDocumentMerger& _services;
};

}  // namespace

std::optional<NoteMerge> mergeNoteCards(const OskelCard& winner, const OskelCard& loser, const OskelCard& base,
                                        RichDocumentMerger* merger) {
    return NoteMerger(merger != nullptr ? *merger : richDocumentServices()).merge(winner, loser, base);
}

MergeResult mergeBoards(const OskelBoard& local, const OskelBoard& remote, const std::optional<OskelBoard>& base,
                        RichDocumentMerger* merger, ClashesBy clashes) {
    if (local->id != remote->id) throw std::invalid_argument("Cannot merge different boards");
    NoteMerger notes(merger != nullptr ? *merger : richDocumentServices());

    OrderedMap<std::int64_t> tomb = local->tomb;
    for (const auto& [id, stamp] : remote->tomb) {
        const std::int64_t* mine = tomb.find(id);
        // The later deletion is kept for each id: stamps 5 and 8 give 8.
        if (mine == nullptr || stamp > *mine) tomb.set(id, stamp);
    }
    // A tombstone wins a tie; an item outlives it only with a greater stamp.
    auto survives = [&tomb](const std::string& id, std::int64_t m) {
        // With a tombstone at 7, an item stamped 7 is dropped and the tombstone stays; one stamped
        // 8 is kept and the tombstone goes, so that it does not stand beside the living item.
        const std::int64_t* t = tomb.find(id);
        if (t != nullptr && m <= *t) return false;
        if (t != nullptr) tomb.erase(id);
        return true;
    };

    // The local board only fills the place until the merged one is assigned at the end; conflicts
    // are gathered along the way.
    MergeResult result{local, {}};
    OrderedMap<OskelCard> nodes;
    nodes.reserve(local->nodes.size() + remote->nodes.size());
    for (const std::string& id : unionOfIds(local->nodes, remote->nodes)) {
        const OskelCard* mine = local->nodes.find(id);
        const OskelCard* theirs = remote->nodes.find(id);
        std::optional<OskelCard> candidate;
        // A card missing on one side is not taken as deleted there: only a tombstone can remove
        // it.
        if (mine == nullptr || theirs == nullptr) {
            candidate = mine != nullptr ? *mine : *theirs;
        } else {
            const bool keepMine = localWins((*mine)->m, (*mine)->by, (*theirs)->m, (*theirs)->by);
            const OskelCard& winner = keepMine ? *mine : *theirs;
            const OskelCard& loser = keepMine ? *theirs : *mine;
            candidate = winner;
            const OskelCard* before = base ? (*base)->nodes.find(id) : nullptr;
            // Without a base, or with a card the base lacks, nothing counts as a clash and the
            // winner is taken whole. With base stamp 4, stamps 6 and 7 mean both changed, while 4
            // and 7 mean only one did.
            const bool bothChanged = before != nullptr && (*mine)->m != (*before)->m && (*theirs)->m != (*before)->m;
            // Two devices can stamp alike (both a step past the stamp they last saw): unlike cards under one
            // stamp clash as well, or the loser's words would go without a copy.
            const bool clash =
                bothChanged && (clashes == ClashesBy::eitherDevice
                                    ? !alike(*mine, *theirs)
                                    : (*mine)->by != (*theirs)->by &&
                                          ((*mine)->m != (*theirs)->m || !alike(*mine, *theirs)));
            if (clash) {
                if (std::optional<NoteMerge> merged = notes.merge(winner, loser, *before)) {
                    candidate = merged->merged;
                    // A note joined here is this side's next version: stamped with the winner's device it
                    // would pass for that device's own later edit, and its next edit would drop the rest.
                    if (!candidate->sameAs(winner) && (*candidate)->by != (*mine)->by)
                        candidate = candidate->copyWith({.by = (*mine)->by});
                    if (merged->conflict) result.conflicts.push_back(*merged->conflict);
                } else {
                    result.conflicts.push_back(loser);
                }
            }
        }
        // Tested with the candidate's final stamp, so a joined note is judged by its raised one.
        if (survives(id, (*candidate)->m)) nodes.set(id, *candidate);
    }

    OrderedMap<OskelEdge> edges;
    for (const std::string& id : unionOfIds(local->edges, remote->edges)) {
        const OskelEdge* mine = local->edges.find(id);
        const OskelEdge* theirs = remote->edges.find(id);
        OskelEdge candidate = mine == nullptr   ? *theirs
                              : theirs == nullptr ? *mine
                              : localWins((*mine)->m, (*mine)->by, (*theirs)->m, (*theirs)->by) ? *mine
                                                                                              : *theirs;
        if (!survives(id, candidate->m)) continue;
        // An edge whose card was deleted on either side is left out here, which needs the finished
        // set of cards.
        if (nodes.contains(candidate->from) && nodes.contains(candidate->to)) edges.set(id, candidate);
    }

    // Title and layout are judged apart, so a rename on one device and a new layout on the other
    // both survive.
    const OskelBoard& titleSide =
        localWins(local->titleM, local->by, remote->titleM, remote->by) ? local : remote;
    const OskelBoard& layoutSide =
        localWins(local->layoutM, local->by, remote->layoutM, remote->by) ? local : remote;
    // Device, time and members come together from the side updated last, so they stay consistent
    // with one another.
    const OskelBoard& boardSide =
        localWins(local->updatedAt, local->by, remote->updatedAt, remote->by) ? local : remote;

    BoardData merged;
    merged.id = local->id;
    merged.v = std::max(local->v, remote->v);
    merged.title = titleSide->title;
    merged.titleM = titleSide->titleM;
    merged.layout = layoutSide->layout;
    merged.layoutM = std::max(local->layoutM, remote->layoutM);
    merged.by = boardSide->by;
    merged.updatedAt = boardSide->updatedAt;
    merged.members = boardSide->members;
    merged.nodes = std::move(nodes);
    merged.edges = std::move(edges);
    merged.tomb = std::move(tomb);
    result.board = OskelBoard(std::move(merged));
    return result;
}

std::string conflictCopyTitle(const std::string& title) {
    // A copy of a copy keeps its title: "(copy)" is said once.
    static constexpr std::string_view kCopy = "(copy)";
    // The length test comes first because the subtraction is unsigned and would wrap on a shorter
    // title. "Plan" becomes "Plan (copy)", and "Plan (copy)" stays.
    if (title.size() >= kCopy.size() && title.compare(title.size() - kCopy.size(), kCopy.size(), kCopy) == 0) return title;
    return title + " (copy)";
}

std::pair<double, double> clearOfCards(const OrderedMap<OskelCard>& cards, double x, double y, double step) {
    // With n cards at most n spots are taken, so n + 1 tries reach a free one for any step that
    // moves the point. Cards at (0, 0) and (20, 20) with step 20 send a copy from (0, 0) to (40,
    // 40).
    for (std::size_t tries = 0; tries <= cards.size(); ++tries) {
        const bool taken = std::any_of(cards.begin(), cards.end(), [&](const auto& entry) {
            return entry.second->x == x && entry.second->y == y;
        });
        if (!taken) break;
        x += step;
        y += step;
    }
    return {x, y};
}

std::size_t newConflictCopies(const OskelBoard& before, const OskelBoard& after) {
    std::size_t count = 0;
    for (const auto& [id, card] : after->nodes)
        if (id.find(kConflictCopyMark) != std::string::npos && !before->nodes.contains(id)) ++count;
    return count;
}

// Cards and edges are compared by stamp and not by content; version, members, device and update
// time play no part.
bool boardsAgree(const OskelBoard& a, const OskelBoard& b) {
    if (a->titleM != b->titleM || a->layoutM != b->layoutM || a->title != b->title || a->layout != b->layout) {
        return false;
    }
    // With equal sizes, finding each id of a in b is enough to show that the id sets match, so b
    // needs no pass of its own.
    if (a->nodes.size() != b->nodes.size() || a->edges.size() != b->edges.size() || a->tomb.size() != b->tomb.size()) {
        return false;
    }
    for (const auto& [id, card] : a->nodes) {
        const OskelCard* other = b->nodes.find(id);
        if (other == nullptr || (*other)->m != card->m) return false;
    }
    for (const auto& [id, edge] : a->edges) {
        const OskelEdge* other = b->edges.find(id);
        if (other == nullptr || (*other)->m != edge->m) return false;
    }
    for (const auto& [id, stamp] : a->tomb) {
        const std::int64_t* other = b->tomb.find(id);
        if (other == nullptr || *other != stamp) return false;
    }
    return true;
}

}  // namespace oskel
