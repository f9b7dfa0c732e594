#pragma once

// The node count of a tree, walked with an explicit stack that can stop and go on: the engine
// counts only as much of a value's size as its step counter needs.

#include <cstdint>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::contract::detail {

class SizeCount {
public:
    SizeCount() = default;
    explicit SizeCount(const Value& node) { start(node); }

    void start(const Value& node) {
        _stack.clear();
        _stack.reserve(64);
        _stack.push_back(&node);
        _count = 0;
    }
    /// Counts nodes until `count() >= enough` or every node is counted.
    void countTo(std::int64_t enough);
    bool whole() const { return _stack.empty(); }
    std::int64_t count() const { return _count; }

private:
    std::vector<const Value*> _stack;
    std::int64_t _count = 0;
};

}  // namespace programs::contract::detail
