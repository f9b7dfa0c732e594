#pragma once

// What the program fuzz targets read from their input: a byte stream that goes on past its end,
// and the decoder's tree of the input bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::fuzzing {

// Bytes of one stretch of the input; past its end a generator seeded by the stretch (and the
// salt) goes on, so short inputs still make whole documents.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    Input(const std::uint8_t* d, std::size_t n, std::uint64_t salt = 0) : data(d), size(n) {
        state ^= salt;
        for (std::size_t i = 0; i < n; ++i) state = (state ^ d[i]) * 0x100000001b3ULL;
    }
    int next() {
        if (at < size) return data[at++];
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return static_cast<int>(state >> 56);
    }
    int pick(int n) { return next() % n; }
};

/// The decoder's tree of the bytes, or none where the decoder refuses them.
inline std::optional<Value> decodedInput(const std::uint8_t* data, std::size_t size) {
    try {
        return decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data, size)));
    } catch (const ProgramError&) {
        return std::nullopt;
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
}

/// The two items of a tree that is a seq of two (a request's [block, context]), else null.
inline const List* pairOf(const Value& tree) {
    if (node::kindOf(tree) != "seq") return nullptr;
    const List& items = tree.items()[1].items();
    return items.size() == 2 ? &items : nullptr;
}

/// A request's [block, context] read from the input: the items of a decoded seq of two, the context
/// an empty map unless it is a map; none for any other input.
inline std::optional<std::array<Value, 2>> decodedRequest(const std::uint8_t* data, std::size_t size) {
    const std::optional<Value> tree = decodedInput(data, size);
    if (!tree) return std::nullopt;
    const List* pair = pairOf(*tree);
    if (!pair) return std::nullopt;
    return std::array<Value, 2>{(*pair)[0], node::kindOf((*pair)[1]) == "map" ? (*pair)[1] : node::map({})};
}

}  // namespace programs::fuzzing
