#include "storage/oskel_store.hpp"

namespace oskel {

std::vector<CardConflict> cardConflicts(const OskelBoard& merged, const std::vector<OskelCard>& losing) {
    std::vector<CardConflict> out;
    for (const OskelCard& other : losing) {
        if (const OskelCard* kept = merged->nodes.find(other->id)) out.push_back({*kept, other});
    }
    return out;
}

} // namespace oskel
