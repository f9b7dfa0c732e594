// Pasted HTML fuzz target: any input gives blocks or the one refusal of a character reference
// past the last code point. The blocks stay within the converter's limits: their nesting is
// bounded by the box limit, no column span passes its cap, and the number of distinct nodes
// grows at most linearly with the input.

#include <cstdlib>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "programs/runtime/node.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    try {
        check(blocksFromHtml(html), size);
    } catch (const HtmlReferenceError&) {
    }
    // The same text read as UTF-16 units, lone surrogates and all.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    try {
        check(blocksFromHtml(std::u16string_view(units)), size);
    } catch (const HtmlReferenceError&) {
    }
    return 0;
}
