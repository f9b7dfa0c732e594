#include "storage/board_cache.hpp"

namespace oskel {

std::optional<OskelBoard> BoardCache::find(const hollet::Address& address) {
    auto found = _byAddress.find(address);
    if (found == _byAddress.end()) return std::nullopt;
    _entries.splice(_entries.begin(), _entries, found->second);
    return found->second->board;
}

void BoardCache::insert(const hollet::Address& address, OskelBoard board, std::size_t size, bool exact) {
    if (auto found = _byAddress.find(address); found != _byAddress.end()) {
        // The same object decodes to the same board: keep the one held.
        _entries.splice(_entries.begin(), _entries, found->second);
        return;
    }
    if (size > _limit) return;
    while (!_entries.empty() && _bytes + size > _limit) {
        _bytes -= _entries.back().size;
        _byAddress.erase(_entries.back().address);
        _entries.pop_back();
    }
    _entries.push_front(Entry{address, std::move(board), size, exact});
    _byAddress.emplace(address, _entries.begin());
    _bytes += size;
}

std::optional<hollet::Address> BoardCache::exactAddress(const OskelBoard& board) const {
    for (const Entry& entry : _entries) {
        if (entry.board.sameAs(board)) return entry.exact ? std::optional<hollet::Address>(entry.address) : std::nullopt;
    }
    return std::nullopt;
}

void BoardCache::demote(const hollet::Address& address) {
    if (auto found = _byAddress.find(address); found != _byAddress.end()) {
        _entries.splice(_entries.end(), _entries, found->second);
    }
}

} // namespace oskel
