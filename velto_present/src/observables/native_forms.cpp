#include "native_forms.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "programs/runtime/exchange.hpp"
#include "programs/runtime/shared_ends.hpp"

namespace present::detail {
namespace {

using programs::Value;

// Host lists are never changed in place and the programs never change what they are given,
// so a remembered pair stays each other's conversion. Each pair holds both values: no other
// list can come to live at a remembered address. The pairs stand from the least recently used
// to the most: one looked up again (a document undo went back to) is kept longest.
struct Remembered {
    static constexpr std::size_t kKept = 4;
    std::mutex lock;
    std::array<std::pair<Value, Value>, kKept> pairs;
};

Remembered& remembered() {
    static Remembered table;
    return table;
}

// Deep enough for the blocks of the content and of the sections in it (blocks sit at depth 5).
constexpr int kSeedDepth = 10;

}  // namespace

std::optional<Value> rememberedNative(const Value& host) {
    if (!host.isList()) return std::nullopt;
    Remembered& table = remembered();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto at = table.pairs.begin(); at != table.pairs.end(); ++at) {
        if (at->first.isList() && at->first.identity() == host.identity()) {
            std::rotate(at, at + 1, table.pairs.end());
            return table.pairs.back().second;
        }
    }
    return std::nullopt;
}

Value nativeForm(const Value& host) {
    if (auto native = rememberedNative(host)) return *std::move(native);
    return programs::toNative(host);
}

void seedSharedForms(const Value& host, const Value& native, const Value& answer, programs::IdentityMap& map) {
    struct Triple {
        const Value* host;
        const Value* native;
        const Value* answer;
        int depth;
    };
    std::vector<Triple> pending{{&host, &native, &answer, 0}};
    while (!pending.empty()) {
        const Triple at = pending.back();
        pending.pop_back();
        if (!at.host->isList() || !at.native->isList() || !at.answer->isList()) continue;
        const auto& hosts = at.host->items();
        const auto& natives = at.native->items();
        if (hosts.size() != natives.size()) continue;
        if (at.native->identity() == at.answer->identity()) {
            map.emplace(at.native->identity(), *at.host);
            continue;
        }
        if (at.depth >= kSeedDepth) continue;
        const auto& answers = at.answer->items();
        const std::size_t n = natives.size();
        const std::size_t m = answers.size();
        const programs::SharedEnds ends = programs::sharedEnds(natives, answers);
        const std::size_t first = ends.first;
        const std::size_t last = ends.last;
        // Most items of a long list are the same lists: room for them at once.
        if (first + last > 64) map.reserve(map.size() + first + last);
        const auto down = [&](std::size_t i, std::size_t j) {
            pending.push_back({&hosts[i], &natives[i], &answers[j], at.depth + 1});
        };
        for (std::size_t i = 0; i < first; ++i) down(i, i);
        for (std::size_t k = 1; k <= last; ++k) down(n - k, m - k);
        // Between the kept ends: item by item from the front.
        for (std::size_t k = 0; first + k < n - last && first + k < m - last; ++k) down(first + k, first + k);
    }
}

namespace {

Value exportAlong(const Value& host, const Value& native, const Value& answer, programs::IdentityMap& map, int depth) {
    if (!answer.isList() || answer.sealed() || !host.isList() || !native.isList() ||
        host.items().size() != native.items().size()) {
        return programs::r_export(answer, map);
    }
    if (native.identity() == answer.identity()) return host;
    if (depth >= kSeedDepth) return programs::r_export(answer, map);
    const auto& hosts = host.items();
    const auto& natives = native.items();
    const auto& answers = answer.items();
    const std::size_t n = natives.size();
    const std::size_t m = answers.size();
    const programs::SharedEnds ends = programs::sharedEnds(natives, answers);
    const std::size_t first = ends.first;
    const std::size_t last = ends.last;
    // The kept ends, and between them item by item from the front; what is left of a longer
    // answer has no place in `native`.
    const std::size_t middle = std::min(n, m) - first - last;
    Value out = Value::listWithRoom(m);
    programs::List& items = out.mutableItems();
    // The lists of a long list's items lie anywhere: those a few items on are asked for while
    // these are read, rather than one after another.
    constexpr std::size_t kAhead = 12;
    const auto askAhead = [&](std::size_t j) {
        if (j >= m) return;
        __builtin_prefetch(answers[j].identity());
        if (j < first + middle) {
            __builtin_prefetch(hosts[j].identity());
        } else if (j >= m - last) {
            __builtin_prefetch(hosts[n - (m - j)].identity());
        }
    };
    for (std::size_t j = 0; j < std::min(m, kAhead); ++j) askAhead(j);
    for (std::size_t j = 0; j < m; ++j) {
        askAhead(j + kAhead);
        if (j < first + middle) {
            items.push_back(exportAlong(hosts[j], natives[j], answers[j], map, depth + 1));
        } else if (j >= m - last) {
            const std::size_t i = n - (m - j);
            items.push_back(exportAlong(hosts[i], natives[i], answers[j], map, depth + 1));
        } else {
            items.push_back(programs::r_export(answers[j], map));
        }
    }
    return out;
}

}  // namespace

Value exportAlong(const Value& host, const Value& native, const Value& answer, programs::IdentityMap& map) {
    return exportAlong(host, native, answer, map, 0);
}

std::pair<Value, Value> rememberNative(const Value& host, const Value& native) {
    if (!host.isList()) return {};
    Remembered& table = remembered();
    std::lock_guard<std::mutex> guard(table.lock);
    std::rotate(table.pairs.begin(), table.pairs.begin() + 1, table.pairs.end());
    return std::exchange(table.pairs.back(), {host, native});
}

}  // namespace present::detail
