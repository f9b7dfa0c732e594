#pragma once

// Paths of a run: chains of steps in a per-run arena, made into lists only when an error is kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

struct PathLink {
    enum class Step : std::uint8_t { Key, Index, Content } step;
    const PathLink* parent;
    const Value* key;
    std::size_t index;
};

// Path links in blocks that never move.
class PathArena {
public:
    const PathLink* push(const PathLink& link) {
        if (_used == kBlock) {
            _blocks.emplace_back(new PathLink[kBlock]);
            _used = 0;
        }
        PathLink* at = &_blocks.back()[_used++];
        *at = link;
        return at;
    }

private:
    static constexpr std::size_t kBlock = 1024;
    std::vector<std::unique_ptr<PathLink[]>> _blocks;
    std::size_t _used = kBlock;
};

}  // namespace programs::contract::engine
