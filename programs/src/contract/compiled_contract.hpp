#pragma once

// A contract's rules compiled all at once, shared by every run over the prepared contract.

#include <memory>
#include <unordered_map>

#include "contract/engine_rule.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

// A contract's rules compiled all at once, the state they read on first use read as well, so
// that runs over the contract share them and change nothing in them.
struct CompiledContract {
    Value prepared;  // keeps every node the rules view alive
    Value root;
    Value definitions;
    Value positions;
    Value summaries;  // of every alternative that is a reference
    Child rootRule;
    std::unordered_map<const void*, std::unique_ptr<Rule>> rules;
};

/// The compiled form, or null where some rule cannot be compiled or read ahead of a value (the
/// run then meets the fault where it reads the rule).
std::unique_ptr<CompiledContract> compileContract(const Value& prepared, const Value& root, const Value& definitions,
                                                  const Value& positions);

}  // namespace programs::contract::engine
