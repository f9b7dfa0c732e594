// Compiling a prepared contract's rules all at once, marking the walks runs may keep and take
// again, and the compiled forms kept per prepared contract.

#include "contract/compiled_contract.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/engine_internal.hpp"
#include "programs/contract/contract.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

namespace {

// Sets `leafReplay` and `leafIndex` of every rule, all compiled. A rule's walk of a scalar value
// (null, bool, int, float, bytes or text) reads the value's kind, and its content only through
// the keys tested below (a rule of another type stops at its kind); it goes on, to the same
// value, into the rule of a `ref`, the alternatives of `any-of` (those walked are chosen by the
// kind alone, for a value other than a map) and the members of `all-of`. Where no rule reached so
// reads the content, values of that kind are walked alike; the walk is kept only where it passes
// an any-of, which costs more than taking it again.
void markLeafReplays(const std::unordered_map<const void*, std::unique_ptr<Rule>>& rules) {
    constexpr std::size_t kScalarKinds = 6;  // NodeKind::Null to NodeKind::Text
    struct Marks {
        std::uint8_t reads = 0;  // kinds whose content the walk from here reads
        std::uint8_t anyOf = 0;  // kinds for which it passes an any-of
    };
    std::unordered_map<const Rule*, Marks> marks;
    const auto same = [](const Rule& rule, std::size_t kind, const auto& each) {
        if (rule.hasRef) return each(*rule.ref.rule);
        if (!rule.anyType && static_cast<std::size_t>(rule.typeKind) != kind) return;
        for (const Child& c : rule.alternatives) each(*c.rule);
        for (const Child& c : rule.allOf) each(*c.rule);
    };
    const auto own = [](const Rule& rule, std::size_t kind, Marks& m) {
        const auto k = static_cast<NodeKind>(kind);
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << kind);
        if (rule.typeKind == NodeKind::Other && !rule.anyType) m.reads |= bit;
        if (rule.names && k == NodeKind::Text) m.reads |= bit;
        if (rule.hasRef) return;
        if (!rule.anyType && rule.typeKind != k) return;
        if (rule.anyOf) m.anyOf |= bit;
        const bool sized = k == NodeKind::Int || k == NodeKind::Text || k == NodeKind::Bytes;
        if (rule.enumItems || ((rule.min || rule.max) && sized) || (rule.bitsNode && k == NodeKind::Float) ||
            ((rule.form || rule.octets) && k == NodeKind::Text) || ((rule.digits || rule.places) && k == NodeKind::Int))
            m.reads |= bit;
    };
    for (const auto& [id, rule] : rules)
        for (std::size_t kind = 0; kind < kScalarKinds; ++kind) own(*rule, kind, marks[rule.get()]);
    // What a rule reaches marks it too, until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, rule] : rules) {
            Marks& m = marks[rule.get()];
            for (std::size_t kind = 0; kind < kScalarKinds; ++kind) {
                const std::uint8_t bit = static_cast<std::uint8_t>(1u << kind);
                same(*rule, kind, [&](const Rule& next) {
                    const Marks& n = marks[&next];
                    const std::uint8_t before = m.reads | static_cast<std::uint8_t>(m.anyOf << kScalarKinds);
                    m.reads |= n.reads & bit;
                    m.anyOf |= n.anyOf & bit;
                    if ((m.reads | static_cast<std::uint8_t>(m.anyOf << kScalarKinds)) != before) changed = true;
                });
            }
        }
    }
    std::uint32_t index = 0;
    for (const auto& [id, rule] : rules) {
        const Marks& m = marks[rule.get()];
        rule->leafReplay = static_cast<std::uint8_t>(m.anyOf & ~m.reads);
        if (rule->leafReplay) rule->leafIndex = index++;
    }
}

// Sets `mapReplay` and `mapIndex` of every rule, all compiled: of those whose walk of a map
// goes on, to the same map, into an any-of (through `ref`, `any-of` alternatives and `all-of`
// members), which costs more than comparing the map with one walked before.
void markMapReplays(const std::unordered_map<const void*, std::unique_ptr<Rule>>& rules) {
    std::unordered_map<const Rule*, bool> reaches;
    for (const auto& [id, rule] : rules)
        reaches[rule.get()] = !rule->hasRef && rule->anyOf && (rule->anyType || rule->typeKind == NodeKind::Map);
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, rule] : rules) {
            bool& mine = reaches[rule.get()];
            if (mine) continue;
            const auto reach = [&](const Rule& next) {
                if (!mine && reaches[&next]) mine = changed = true;
            };
            if (rule->hasRef) {
                reach(*rule->ref.rule);
            } else if (rule->anyType || rule->typeKind == NodeKind::Map) {
                for (const Child& c : rule->alternatives) reach(*c.rule);
                for (const Child& c : rule->allOf) reach(*c.rule);
            }
        }
    }
    std::uint32_t index = 0;
    for (const auto& [id, rule] : rules) {
        rule->mapReplay = reaches[rule.get()];
        if (rule->mapReplay) rule->mapIndex = index++;
    }
}

// Compiled forms by the prepared contract they were compiled from, the contract held so that
// its identity stays its own; a few at once, the oldest let go first. A prepared contract is
// never changed in place, so the same contract gives the same compiled form.
class CompiledContracts {
public:
    // The compiled form (null for a contract left to the runs), or nothing where the contract
    // is not kept.
    std::optional<std::shared_ptr<const CompiledContract>> find(const Value& prepared) {
        const std::lock_guard lock(_mutex);
        for (const auto& [kept, compiled] : _kept)
            if (kept.identity() == prepared.identity()) return compiled;
        return std::nullopt;
    }
    std::shared_ptr<const CompiledContract> keep(const Value& prepared, std::shared_ptr<const CompiledContract> compiled) {
        const std::lock_guard lock(_mutex);
        for (const auto& [kept, other] : _kept)
            if (kept.identity() == prepared.identity()) return other;
        if (_kept.size() == kKept) _kept.erase(_kept.begin());
        _kept.emplace_back(prepared, compiled);
        return compiled;
    }

private:
    static constexpr std::size_t kKept = 32;
    std::mutex _mutex;
    std::vector<std::pair<Value, std::shared_ptr<const CompiledContract>>> _kept;
};

CompiledContracts& compiledContracts() {
    static CompiledContracts* contracts = new CompiledContracts();  // outlives every run
    return *contracts;
}

}  // namespace

// The compiled form, or null where some rule cannot be compiled or read ahead of a value (the
// run then meets the fault where it reads the rule).
std::unique_ptr<CompiledContract> compileContract(const Value& prepared, const Value& root, const Value& definitions,
                                                  const Value& positions) {
    auto out = std::make_unique<CompiledContract>();
    out->prepared = prepared;
    out->root = root;
    out->definitions = definitions;
    out->positions = positions;
    try {
        List summaries(r_list(nodeItem(definitions, 1)).items().size());
        for (Value& slot : summaries) slot = Value::list();
        out->summaries = Value::list(std::move(summaries));
        const Value context = Value::list({definitions, positions, out->summaries, Value::list({Value::text("absent")}),
                                             Value::text("")});
        const detail::ContextView view(context);
        RuleCounts counts;
        out->rootRule.node = &out->root;
        std::vector<const Child*> work{&out->rootRule};
        const auto add = [&](const Child& child) { work.push_back(&child); };
        while (!work.empty()) {
            const Child& child = *work.back();
            work.pop_back();
            if (child.rule) continue;
            const Value& node = *child.node;
            if (!node.isList()) return nullptr;
            auto [it, fresh] = out->rules.try_emplace(node.identity());
            if (fresh) {
                it->second = compile(node, view, counts);
                const Rule& rule = *it->second;
                if (rule.closed) rule.closedFlag = r_bool(itemOf(*rule.closed, 1)).asBool() ? 1 : 0;
                if (rule.names) readTargets(rule);
                if (rule.anyOf) {
                    readSlots(rule, view);
                    planExclusions(rule, view);
                }
                if (rule.hasRef) add(rule.ref);
                for (const Child& c : rule.alternatives) add(c);
                for (const Child& c : rule.allOf) add(c);
                if (rule.content) add(rule.contentRule);
                if (rule.values) add(rule.valuesRule);
                if (rule.items) add(rule.itemsRule);
                for (const Child& c : rule.tupleRules) add(c);
                for (const Field& f : rule.fieldRules) add(f.child);
            }
            child.rule = it->second.get();
        }
        markLeafReplays(out->rules);
        markMapReplays(out->rules);
    } catch (const std::exception&) {
        return nullptr;
    }
    return out;
}

}  // namespace programs::contract::engine

namespace programs::contract::detail {

using engine::CompiledContract;
using engine::compileContract;
using engine::compiledContracts;

Value definitionPositions(const Value& definitions, const Value& order) {
    if (prelude::isAbsent(order)) return f_vv_order(definitions);
    List read;
    for (const Value& p : r_list(nodeItem(order, 1)).items()) read.push_back(r_decimal(nodeItem(p, 1)));
    return Value::list(std::move(read));
}

std::shared_ptr<const void> compiledFormOf(const Value& prepared) {
    if (!prepared.isList()) return nullptr;
    if (auto found = compiledContracts().find(prepared)) return *found;
    const Value root = prelude::f_vv_get(prepared, "root");
    const Value definitions = prelude::f_vv_get(prepared, "definitions");
    const Value positions = definitionPositions(definitions, prelude::f_vv_get(prepared, "order"));
    std::shared_ptr<const CompiledContract> compiled = compileContract(prepared, root, definitions, positions);
    return compiledContracts().keep(prepared, std::move(compiled));
}

}  // namespace programs::contract::detail
