#pragma once

// Shared pieces of the observables program: answer maps, fact lists and the projections of
// runs, sources, canonical values and the format table.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/rich_document/observables.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::render::rich_document_observables {

using rich_document::ObservablesState;
using rich_document::RunId;
using rich_document::RunList;

/// A map node built member by member, in order.
struct MapBuilder {
    List pairs;
    MapBuilder& add(std::string_view key, Value v) {
        pairs.push_back(node::pair(node::text(key), std::move(v)));
        return *this;
    }
    Value done() { return node::map(std::move(pairs)); }
};

/// The text node of a path the answer names (see `ObservablesState::pathNodes`).
inline Value pathNode(const ObservablesState& state, const std::string& path) {
    const auto [at, made] = state.pathNodes.try_emplace(path);
    if (made) at->second = node::text(path);
    return at->second;
}

/// Steps into the answer: texts are member names, integers are indexes.
using AnswerPath = std::vector<Value>;

/// Appends {at, fact} to the fact list.
void f_ro_undecided(List& facts, const AnswerPath& at, std::string_view fact);

/// The run maps of one run sequence; each run at depth + 1.
Value f_ro_runs(const ObservablesState& state, const RunList& runs, int depth);
/// The seq of zero or one picture source maps of a `:source` value.
List f_ro_source(const Value& value);
/// The format table; its facts go to the fact list. `shareEqual`: rows and members equal item
/// by item are one value each; else only those read from the same nodes are.
Value f_ro_format(ObservablesState& state, List& facts, bool shareEqual = true);

}  // namespace programs::render::rich_document_observables
