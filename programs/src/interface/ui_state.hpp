#pragma once

// The user-interface program's check state and kernel, shared by its check files.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::ui::detail {

struct ContractRow {
    std::string role;
    std::vector<std::string> requiredKeys;
    std::vector<std::string> alternativeKeys;
    bool takesChildren = true;
    std::string arrangement;
    bool isControl = false;
};

struct Kernel {
    std::vector<ContractRow> contractRows;
    std::vector<std::string> computedEverywhere;
    std::vector<std::pair<std::string, std::vector<std::string>>> computedOn;
    std::vector<std::pair<std::string, Value>> operatorArities;  // arity: an integer value
    std::vector<std::string> effectNames;
    std::vector<std::string> capabilityNames;
};

/// [name, count] claims in order of first claim, with an index for lookups.
class Claims {
public:
    /// Adds one claim and returns the new count.
    std::int64_t bump(const std::string& name);
    std::int64_t count(const std::string& name) const;
    const std::vector<std::pair<std::string, std::int64_t>>& pairs() const { return _pairs; }

private:
    std::vector<std::pair<std::string, std::int64_t>> _pairs;
    std::unordered_map<std::string, std::size_t> _index;
};

/// A map from name to node as written, where a later put replaces the value in place.
using Declarations = std::unordered_map<std::string, Value>;

struct State {
    List findings;
    Claims identifierClaims;
    std::vector<std::string> unclaimed;
    std::vector<std::string> expanding;
    Claims labelClaims;
    Declarations derivedDefs;
    Declarations intentDecls;
    Declarations messageDecls;
    std::vector<std::string> stateNames;
    Kernel kernel;
    std::int64_t walked = 0;  // elements walked so far, against kUiElementLimit
};

bool contains(const std::vector<std::string>& list, std::string_view value);

// Kernel (reading and lookups).
Kernel f_pgu_kernel(const Value& context);
const ContractRow* f_pgu_spec(const Kernel& kernel, std::string_view role);
/// The arity of the last row naming the operator; null when none.
const Value* f_pgu_arity(const Kernel& kernel, std::string_view op);
bool f_pgu_computed_here(const Kernel& kernel, std::string_view state, std::string_view role);

// Node operations.
std::string_view f_pgu_sym(const Value& node);
bool f_pgu_str_ok(const Value& node);
std::string f_pgu_str_text(const Value& node);
std::string_view f_pgu_keytext(const Value& key);
const Value& f_pgu_one(const Value& node);
std::vector<std::string> f_pgu_names(const Value& node);
bool f_pgu_ref_text(const Value& node, std::string_view& out);  // a bare reference over a text

// Reporting.
void f_pgu_refuse(State& state, std::string_view code, std::string_view message);

// Document-level checks.
void checkLocale(State& state, const Value& block, bool library);
void checkTitle(State& state, const Value& block);
void checkStates(State& state, const Value& block);
void checkMessages(State& state, const Value& block);
void checkIntents(State& state, const Value& block);
void checkScripts(State& state, const Value& block);

// The small languages.
void f_pgu_expr(State& state, const Value& node);
void f_pgu_check_ref(State& state, std::string_view text);
void f_pgu_message(State& state, const Value& use);
void f_pgu_effects(State& state, const Value& node);
void f_pgu_text(State& state, const Value& value);

// Derived elements.
void collectDefinitions(State& state, const Value& block, const Value& context);
Value f_pgu_library(const Value& context, std::string_view name);

// The element walk.
std::string f_pgu_element(State& state, const Value& node);

}  // namespace programs::ui::detail
