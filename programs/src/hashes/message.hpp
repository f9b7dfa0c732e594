#pragma once
// Reading program values as the digests read them: messages, words, nested byte trees.

#include <cstdint>
#include <span>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::hashes::detail {

/// The order in which an algorithm first examines a list message's items, and how it refuses
/// a negative one. Items are checked in that order; items above 255 are refused afterwards.
enum class ItemOrder {
    bigEndian,          // index order, negatives "bitwise domain"
    littleEndianWords,  // each 4-item word from its last item, negatives "bitwise domain"
    shifted,            // index order, negatives "shift domain" (Base64)
    blockHash,          // 12-item blocks as little-endian words, then the tail from its end
};

/// A message's octets: a view of a byte array, or the converted items of a list.
class Message {
public:
    std::span<const std::uint8_t> bytes() const noexcept { return _view; }

private:
    friend Message readMessage(const Value& message, ItemOrder order);
    Value _kept;
    std::vector<std::uint8_t> _owned;
    std::span<const std::uint8_t> _view;
};

/// Fails with "length requires list or bytes" unless the value is a list or a byte array.
void requireMessage(const Value& message);

/// The item failures of a list message in the order of the algorithm, without the range check.
void checkItemKinds(const Value& message, ItemOrder order);

/// The message's octets; fails as the algorithm would, and refuses items above 255
/// ("octet out of range").
Message readMessage(const Value& message, ItemOrder order);

/// The byte arrays of a tree of lists, depth first, left to right, without copying them.
/// Refuses other leaves ("expected list"), cycles and nesting beyond the depth limit.
std::vector<std::span<const std::uint8_t>> flattenMessage(const Value& tree);

/// Word values: "expected integer", "bitwise domain" when negative, "word out of range" above the width.
std::uint32_t toWord32(const Value& v);
std::uint64_t toWord64(const Value& v);
Value fromUint64(std::uint64_t v);

/// The low 64 bits of a non-negative integer.
std::uint64_t low64(const Value& v);

/// Reads a list of words of one width, `count` items from the front ("index out of bounds" when short).
std::vector<std::uint32_t> wordList32(const Value& list, std::size_t count);
std::vector<std::uint64_t> wordList64(const Value& list, std::size_t count);

}  // namespace programs::hashes::detail
