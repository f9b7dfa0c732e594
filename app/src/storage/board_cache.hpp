#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <optional>
#include <utility>

#include <hollet_store/address/address.hpp>

#include "model/board.hpp"

namespace oskel {

/// Stored bytes of the boards that the decoded-board cache holds at most (16 MiB).
inline constexpr std::size_t kBoardCacheByteLimit = 16777216;

/// Boards decoded from the object store, by the address of their stored value. Objects never
/// change, so an entry is never stale; the least recently used go first once the stored bytes of
/// the boards held would pass the limit. A board larger than the limit is not kept.
class BoardCache {
public:
    explicit BoardCache(std::size_t byteLimit = kBoardCacheByteLimit) : _limit(byteLimit) {}

    /// The board decoded from this address, when held; it becomes the most recently used.
    std::optional<OskelBoard> find(const hollet::Address& address);
    /// Keeps the board decoded from the object at this address, whose stored bytes number `size`.
    /// `exact`: the board's canonical encoding is known to be those very bytes.
    void insert(const hollet::Address& address, OskelBoard board, std::size_t size, bool exact = false);
    /// The address of this very board (not an equal one) while it is held, when its canonical
    /// encoding is known to be the bytes stored there: that address is its content digest.
    std::optional<hollet::Address> exactAddress(const OskelBoard& board) const;
    /// The board at this address, when held, goes first once room is needed (a save replaced it).
    void demote(const hollet::Address& address);

    std::size_t bytes() const noexcept { return _bytes; }
    std::size_t size() const noexcept { return _entries.size(); }
    std::size_t limit() const noexcept { return _limit; }

private:
    struct Entry {
        hollet::Address address;
        OskelBoard board;
        std::size_t size;
        bool exact;
    };
    using Order = std::list<Entry>;

    std::size_t _limit;
    std::size_t _bytes = 0;
    /// Most recently used first.
    Order _entries;
    std::map<hollet::Address, Order::iterator> _byAddress;
};

} // namespace oskel
