#pragma once

// The addresses of a document's top-level blocks, in order, as the editor view reads them from
// its content tree: nearly every block is "content[i]" at place i, held as a mark, not a text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace present::detail {

/// The place i of "content[i]" (digits without leading zeros, below `kPlacedLimit`); none for any other address.
std::optional<std::size_t> placeOfAddress(std::string_view at);
/// Places from this one on are held as texts.
inline constexpr std::size_t kPlacedLimit = std::size_t{1} << 20;

/// A block's address as the tables keyed by address look it up: its place where it is
/// "content[i]", else its text.
struct BlockAt {
    std::optional<std::size_t> place;
    std::string_view text;
    static BlockAt of(std::string_view at) { return {placeOfAddress(at), at}; }
};

class BlockAddresses {
public:
    BlockAddresses() = default;
    explicit BlockAddresses(const std::vector<std::optional<std::string>>& all);

    std::size_t size() const { return _kinds.size(); }
    /// The address of the block at `i`, none for a block without one.
    std::optional<std::string> operator[](std::size_t i) const;
    /// The address of a named block at `i`, made in `buffer` where it is held as a mark.
    std::string_view at(std::size_t i, std::string& buffer) const;
    /// The address of a named block at `i` for a look-up, made in `buffer` only where it is a text.
    BlockAt where(std::size_t i, std::string& buffer) const {
        if (_kinds[i] == kByPlace) return {i, {}};
        return BlockAt::of(at(i, buffer));
    }
    /// Whether the block at `i` has the address the block of `other` at `j` has.
    bool sameAt(std::size_t i, const BlockAddresses& other, std::size_t j) const;
    bool named(std::size_t i) const { return _kinds[i] != kNone; }
    bool allNamed() const;
    /// Whether the block at `i` has the address "content[i]".
    bool byPlace(std::size_t i) const;
    void push_back(const std::optional<std::string>& at);
    /// Adds a block whose address is "content[i]" at its place i.
    void pushByPlace();
    /// The first `n` blocks' addresses.
    BlockAddresses first(std::size_t n) const;
    void reserve(std::size_t blocks) { _kinds.reserve(blocks); }
    bool operator==(const BlockAddresses& other) const = default;

private:
    enum : std::uint8_t { kNone, kByPlace, kText };
    std::vector<std::uint8_t> _kinds;
    /// The addresses held as texts, by place in ascending order.
    std::vector<std::pair<std::size_t, std::string>> _texts;
};

}  // namespace present::detail
