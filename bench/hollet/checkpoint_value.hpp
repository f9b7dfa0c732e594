#pragma once
// A sync checkpoint's boards as the hollet rows build them: 200 cards a board, keys in the order the
// board document writes them.
#include "hollet_store/value/value.hpp"

#include <string>
#include <utility>
#include <vector>

namespace hollet::bench {

inline std::string named(const char* prefix, long n) {
    std::string out(prefix);
    out.append(std::to_string(n));
    return out;
}

/// Board `b` of a checkpoint's bases.
inline VValue checkpointBoard(long b) {
    std::vector<VEntry> nodes;
    for (int c = 0; c < 200; ++c) {
        std::string id = named("c", b);
        id.append(named("_", c));
        nodes.push_back({id, VMap({{"id", VText(id)}, {"kind", VText("note")}, {"x", VFloat(c * 10.0)},
                                   {"y", VFloat(c * 7.0)}, {"w", VFloat(160)}, {"h", VFloat(90)},
                                   {"m", VInt(1767225600000LL + c)}, {"by", VText("dev_bench")},
                                   {"title", VText(named("Card ", c).append(named(" of board ", b)))},
                                   {"order", VInt(c)}, {"parent", VNull{}}, {"tags", VSeq({})}})});
    }
    return VMap({{"id", VText(named("l_b", b))},
                 {"title", VText(named("Board ", b))},
                 {"nodes", VMap(std::move(nodes))},
                 {"edges", VMap(std::vector<VEntry>{})}});
}

} // namespace hollet::bench
