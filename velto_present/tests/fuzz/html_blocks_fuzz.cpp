// Pasted HTML fuzz target: any input gives blocks, never a failure. The blocks stay within the converter's limits: their nesting is
// bounded by the box limit, no column span passes its cap, and the number of distinct nodes
// grows at most linearly with the input. The blocks encode as deterministic CBOR and decode back
// to equal nodes (maps then in the encoder's key order) that encode to the same bytes.

#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <algorithm>
#include <unordered_map>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/html.hpp"
#include "velto_present/node/node.hpp"

namespace {

using programs::Value;
using namespace present;

// Raw list levels a block level may take (map, pairs, pair, seq, items), with room for runs.
constexpr std::size_t kLevelsPerBlock = 5;
// A box adds at most a list, an item and a section popped into it; six section levels and the runs.
constexpr std::size_t kDepthBound = kLevelsPerBlock * (4 * kHtmlBoxDepthLimit + 16);

void check(const std::vector<Value>& blocks, std::size_t inputSize) {
    std::unordered_set<const void*> seen;
    std::vector<std::pair<const Value*, std::size_t>> stack;
    for (const Value& block : blocks) stack.emplace_back(&block, 1);
    while (!stack.empty()) {
        const auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->isList()) continue;
        if (depth > kDepthBound) std::abort();
        if (!seen.insert(v->identity()).second) continue;
        if (programs::node::kindOf(*v) == "map") {
            if (const auto span = Node::member(*v, "span")) {
                const auto columns = Node::member(*span, "columns");
                const auto n = columns ? Node::integer(*columns) : std::nullopt;
                if (!n || *n < 2 || *n > kHtmlColumnSpanLimit) std::abort();
            }
        }
        for (const Value& item : v->items()) stack.emplace_back(&item, depth + 1);
    }
    if (seen.size() > (inputSize + 1) * 4 * kHtmlBoxDepthLimit) std::abort();
}

// Nodes of the tree written out in full (shared nodes counted each time), capped at `cap`.
std::size_t writtenSize(const Value& v, std::size_t cap, std::unordered_map<const void*, std::size_t>& memo) {
    if (!v.isList()) return 1;
    if (const auto hit = memo.find(v.identity()); hit != memo.end()) return hit->second;
    std::size_t total = 1;
    for (const Value& item : v.items()) total = std::min(cap, total + writtenSize(item, cap, memo));
    memo.emplace(v.identity(), total);
    return total;
}

// Blocks a note could hold go into storage and come back as they were.
void roundTrip(const std::vector<Value>& blocks) {
    const Value all = programs::node::seq(programs::List(blocks.begin(), blocks.end()));
    std::unordered_map<const void*, std::size_t> memo;
    if (writtenSize(all, 1 << 16, memo) >= (1 << 16)) return;
    const programs::Bytes bytes = encodeCbor(all);
    const Value back = decodeCbor(bytes);
    if (!programs::prelude::f_vv_equal(back, all) || encodeCbor(back) != bytes) std::abort();
}

void check(const std::vector<Value>& blocks, std::size_t inputSize, bool stored) {
    check(blocks, inputSize);
    if (stored) roundTrip(blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    check(blocksFromHtml(html), size, true);
    // The same text read as UTF-16 units, lone surrogates and all.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    check(blocksFromHtml(std::u16string_view(units)), size, false);
    return 0;
}
