// The user-interface program's kernel tables, node operations, reporting gate, document-level
// checks, and its small languages: expressions, bindings, message uses and effect lists.

#include <algorithm>
#include <array>

#include "interface/reading.hpp"
#include "interface/ui_state.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::ui {

namespace {

// The gate table for f_pgu_refuse: a finding whose code is not spelled here is dropped without a
// sign, so a new check needs its code added first. The array size has to follow the list, because
// unfilled slots would be empty codes that match an empty string.
constexpr std::array<std::string_view, 22> kDecided = {
    "required-key",       "unknown-role",     "radio-authored",    "derived-parameter", "derived-cycle",
    "uses-collision",     "identifier-collision", "key-not-for-role", "child-refused",  "name-unclaimed",
    "label-collision",    "surface-root",     "capability-refused", "state-computed",   "state-undeclared",
    "unknown-operator",   "operator-arity",   "unknown-effect",    "intent-undeclared", "payload-mismatch",
    "message-undeclared", "message-arguments"};

}  // namespace

// Hands out the same table the gate consults, in the same order, so the published codes cannot
// drift from the admitted ones.
Value f_pg_ui_decided() {
    List out;
    for (std::string_view code : kDecided) out.push_back(interface_reading::textValue(code));
    return Value::list(std::move(out));
}

namespace detail {

using namespace interface_reading;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Counts one more claim and returns the new total: claiming a, b, a returns 1, 1, 2. The index
// stores a position in _pairs, taken before the append, so _pairs keeps first-claim order and must
// not be reordered or erased from without rebuilding the index.
std::int64_t Claims::bump(const std::string& name) {
    auto [it, inserted] = _index.try_emplace(name, _pairs.size());
    if (inserted) {
        _pairs.emplace_back(name, 1);
        return 1;
    }
    return ++_pairs[it->second].second;
}

// A name never claimed reads as 0 and is not entered by asking.
std::int64_t Claims::count(const std::string& name) const {
    auto it = _index.find(name);
    return it == _index.end() ? 0 : _pairs[it->second].second;
}

// ---- Kernel ----

namespace {

// Rows of one kernel table: stripped items, a non-map item read as absent.
List rows(const Value& context, std::string_view table) {
    const Value tables = f_pg_block(f_pg_get(context, "tables"));
    const Value items = rich_document::f_rd_seq(f_pg_get(tables, table));
    List out;
    for (const Value& item : items.items()) {
        Value row = f_pg_unwrap(item);
        // A broken item keeps its place as an absent row, so the result has one entry per item.
        out.push_back(isKind(row, "map") ? std::move(row) : prelude::absentNode());
    }
    return out;
}

// A cell: the row's member as written, absent when the row is no map or lacks it.
Value cell(const Value& row, std::string_view column) {
    if (!isKind(row, "map")) return prelude::absentNode();
    return prelude::f_vv_get(row, column);
}

// Copies the name because bareSymbol returns a view into the temporary cell. A missing cell and
// one that is no bare symbol both give an empty string.
std::string cellSymbol(const Value& row, std::string_view column) { return std::string(bareSymbol(cell(row, column))); }

// Collects the bare symbols of a sequence in order, repeats included, and skips other items. The
// local sequence keeps the views alive until they are copied.
std::vector<std::string> symbols(const Value& node) {
    std::vector<std::string> out;
    const Value items = rich_document::f_rd_seq(node);
    for (const Value& item : items.items()) {
        std::string_view name;
        if (taggedText(item, prelude::kSymbolTag, name)) out.emplace_back(name);
    }
    return out;
}

}  // namespace

// Turns the context's tables into lookup vectors without reporting anything. Roles are read first
// because each contract row needs its role's group. Repeated rows are all kept; the lookup
// functions below search from the end, so the later row wins.
Kernel f_pgu_kernel(const Value& context) {
    Kernel kernel;
    std::vector<std::pair<std::string, std::string>> roles;
    for (const Value& row : rows(context, "roles")) roles.emplace_back(cellSymbol(row, "role"), cellSymbol(row, "group"));
    for (const Value& row : rows(context, "element-contract")) {
        ContractRow contract;
        contract.role = cellSymbol(row, "role");
        contract.requiredKeys = symbols(cell(row, "requires"));
        contract.alternativeKeys = symbols(cell(row, "one-of"));
        // Only the symbol none turns children off; an empty or missing cell counts as taking them.
        contract.takesChildren = cellSymbol(row, "children") != "none";
        contract.arrangement = cellSymbol(row, "arrangement");
        // The last roles row for this role decides: with group control first and another group
        // later, isControl becomes false. With no matching row the field keeps its initial value.
        for (auto it = roles.rbegin(); it != roles.rend(); ++it) {
            if (it->first == contract.role) {
                contract.isControl = it->second == "control";
                break;
            }
        }
        kernel.contractRows.push_back(std::move(contract));
    }
    for (const Value& row : rows(context, "computed-states")) {
        std::string state = cellSymbol(row, "state");
        const Value on = cell(row, "computed-on");
        const std::string_view how = bareSymbol(on);
        // The cell has three forms: none adds nothing, all applies to every role, and anything
        // else is read as a sequence of role symbols.
        if (how == "none") continue;
        if (how == "all") {
            kernel.computedEverywhere.push_back(std::move(state));
        } else {
            kernel.computedOn.emplace_back(std::move(state), symbols(on));
        }
    }
    for (const Value& row : rows(context, "operators")) {
        const Value arity = f_pg_get(row, "arity");
        // An arity that is not an int node becomes 0, which the minimum check in f_pgu_expr can
        // never find too few arguments for.
        Value n = isKind(arity, "int") ? r_decimal(prelude::nodeItem(arity, 1)) : Value::integer(0);
        kernel.operatorArities.emplace_back(cellSymbol(row, "operator"), std::move(n));
    }
    for (const Value& row : rows(context, "effects")) kernel.effectNames.push_back(cellSymbol(row, "effect"));
    for (const Value& row : rows(context, "capabilities")) kernel.capabilityNames.push_back(cellSymbol(row, "capability"));
    return kernel;
}

// Returns the last contract row for the role, or null. The pointer leads into the kernel's vector,
// so it lasts only while the kernel lives and its rows are not changed.
const ContractRow* f_pgu_spec(const Kernel& kernel, std::string_view role) {
    for (auto it = kernel.contractRows.rbegin(); it != kernel.contractRows.rend(); ++it) {
        if (it->role == role) return &*it;
    }
    return nullptr;
}

// Null means the operator is not in the table, which differs from a stored arity of 0. The pointer
// has the same lifetime limit as the one from f_pgu_spec.
const Value* f_pgu_arity(const Kernel& kernel, std::string_view op) {
    for (auto it = kernel.operatorArities.rbegin(); it != kernel.operatorArities.rend(); ++it) {
        if (it->first == op) return &it->second;
    }
    return nullptr;
}

// The last row for the state decides alone; role lists of repeated rows are not merged. If the
// first row lists a and the second lists b, the answer for a is false. States computed for every
// role are held in computedEverywhere and are not consulted here.
bool f_pgu_computed_here(const Kernel& kernel, std::string_view state, std::string_view role) {
    for (auto it = kernel.computedOn.rbegin(); it != kernel.computedOn.rend(); ++it) {
        if (it->first == state) return contains(it->second, role);
    }
    return false;
}

// ---- Node operations ----

std::string_view f_pgu_sym(const Value& node) { return bareSymbol(node); }

// Accepts an empty text too, which sets it apart from testing f_pgu_str_text for emptiness.
bool f_pgu_str_ok(const Value& node) {
    std::string_view text;
    return textLike(f_pg_unwrap(node), text);
}

// The stripped value needs a name of its own because the view points into it until the copy is
// made. An empty result can mean either an empty text or a node that is not text-like.
std::string f_pgu_str_text(const Value& node) {
    std::string_view text;
    const Value stripped = f_pg_unwrap(node);
    return textLike(stripped, text) ? std::string(text) : std::string();
}

// Every key that is not a text node gives the same empty name.
std::string_view f_pgu_keytext(const Value& key) { return textOrEmpty(key); }

namespace {

// The two items of an annotated node's seq, or null.
const List* annotationPair(const Value& node) {
    const Value* inner = taggedContent(node, prelude::kAnnotationTag);
    if (!inner) return nullptr;
    const List* items = seqOf(*inner);
    return items && items->size() == 2 ? items : nullptr;
}

}  // namespace

// Takes off exactly one annotation layer: a twice annotated node comes back still annotated once.
// The result refers into the argument, so the argument has to outlive it. An annotation that does
// not hold exactly two items is returned as it stands.
const Value& f_pgu_one(const Value& node) {
    const List* pair = annotationPair(node);
    return pair ? (*pair)[1] : node;
}

// Reads the annotation side of the pair whose other side f_pgu_one returns. Items that are not
// text-like are skipped, the rest keep their order, and a node without a well-formed annotation
// gives an empty list.
std::vector<std::string> f_pgu_names(const Value& node) {
    std::vector<std::string> names;
    const List* pair = annotationPair(node);
    if (!pair) return names;
    const List* annotations = seqOf((*pair)[0]);
    if (!annotations) return names;
    for (const Value& item : *annotations) {
        std::string_view text;
        const Value stripped = f_pg_unwrap(item);
        if (textLike(stripped, text)) names.emplace_back(text);
    }
    return names;
}

bool f_pgu_ref_text(const Value& node, std::string_view& out) { return bareReference(node, out); }

// The checks in this namespace report through here, with an empty path. It does not stop the
// caller, so a check that cannot go on after a finding must return or continue itself.
void f_pgu_refuse(State& state, std::string_view code, std::string_view message) {
    if (std::find(kDecided.begin(), kDecided.end(), code) == kDecided.end()) return;
    state.findings.push_back(finding(code, Value::list(), message));
}

// ---- Document-level checks ----

namespace {

// Returns either a list inside the argument or one shared empty list. Callers bind the map to a
// local first, since a reference into a temporary would dangle during the loop.
const List& pairsOrNone(const Value& mapOrAbsent) {
    static const List none;
    const List* pairs = pairsOf(mapOrAbsent);
    return pairs ? *pairs : none;
}

// The holder gives an absent node somewhere to live, so both outcomes can be returned by
// reference. The result is valid while the map and the holder both are, and until the holder is
// reused.
const Value& rawOrAbsent(const Value& map, std::string_view name, Value& holder) {
    if (isKind(map, "map")) {
        if (const Value* found = memberOf(map, name)) return *found;
    }
    holder = prelude::absentNode();
    return holder;
}

}  // namespace

// A library may leave the locale out, but a locale map must be complete in either case. The
// language has to be non-empty text and the direction a bare symbol; failing both still gives one
// finding.
void checkLocale(State& state, const Value& block, bool library) {
    const Value locale = f_pg_get(block, "locale");
    if (!isKind(locale, "map")) {
        if (!library) f_pgu_refuse(state, "required-key", "document: :locale is required");
        return;
    }
    Value a, b;
    const std::string language = f_pgu_str_text(rawOrAbsent(locale, "language", a));
    if (language.empty() || f_pgu_sym(rawOrAbsent(locale, "direction", b)).empty()) {
        f_pgu_refuse(state, "required-key", "document: :locale requires :language and :direction");
    }
}

// Tests the form only, so an empty title passes.
void checkTitle(State& state, const Value& block) {
    Value holder;
    if (!f_pgu_str_ok(rawOrAbsent(block, "title", holder))) {
        f_pgu_refuse(state, "required-key", "document: :title is required");
    }
}

// Must run before bindings are checked, because f_pgu_check_ref looks names up in stateNames. The
// name is recorded before its entry is examined, so a malformed entry still counts as declared and
// does not cause further findings at each use.
void checkStates(State& state, const Value& block) {
    const Value states = f_pg_block(f_pg_get(block, "state"));
    for (const Value& pair : pairsOrNone(states)) {
        state.stateNames.emplace_back(f_pgu_keytext(pairKey(pair)));
        const Value entry = f_pg_unwrap(pairValue(pair));
        if (!isKind(entry, "map")) continue;
        if (!has(entry, "type")) f_pgu_refuse(state, "required-key", "state entry: :type is required");
        if (!has(entry, "initial")) f_pgu_refuse(state, "required-key", "state entry: :initial is required");
    }
}

// Fills the table that f_pgu_message searches, so it has to run first. The declaration is stored
// as written, even when it is refused here, and a repeated key replaces the earlier one.
void checkMessages(State& state, const Value& block) {
    const Value messages = f_pg_block(f_pg_get(block, "messages"));
    for (const Value& pair : pairsOrNone(messages)) {
        state.messageDecls[std::string(f_pgu_keytext(pairKey(pair)))] = pairValue(pair);
        const Value decl = f_pg_unwrap(pairValue(pair));
        // Either member is enough, and having both is accepted.
        if (!isKind(decl, "map") || (!has(decl, "text") && !has(decl, "plural"))) {
            f_pgu_refuse(state, "required-key", "message: requires :text or :plural");
        }
    }
}

// Works like checkMessages, for the table that the emit branch of f_pgu_effects searches.
void checkIntents(State& state, const Value& block) {
    const Value intents = f_pg_block(f_pg_get(block, "intents"));
    for (const Value& pair : pairsOrNone(intents)) {
        state.intentDecls[std::string(f_pgu_keytext(pairKey(pair)))] = pairValue(pair);
        const Value decl = f_pg_unwrap(pairValue(pair));
        if (!isKind(decl, "map") || !has(decl, "doc")) f_pgu_refuse(state, "required-key", "intent: :doc is required");
    }
}

// Records nothing in the state besides findings. One script can give two of them, and an empty
// sequence of steps passes.
void checkScripts(State& state, const Value& block) {
    const Value scripts = f_pg_block(f_pg_get(block, "scripts"));
    for (const Value& pair : pairsOrNone(scripts)) {
        const Value script = f_pg_unwrap(pairValue(pair));
        if (!isKind(script, "map")) continue;
        Value holder;
        if (!f_pgu_str_ok(rawOrAbsent(script, "doc", holder))) f_pgu_refuse(state, "required-key", "script: :doc is required");
        if (!isKind(f_pg_get(script, "steps"), "seq")) f_pgu_refuse(state, "required-key", "script: :steps is required");
    }
}

// ---- Expressions, bindings, messages, effects ----

void f_pgu_expr(State& state, const Value& node) {
    // A literal needs no stack.
    const List* first = seqOf(f_pgu_one(node));
    // A sequence whose head is not a bare symbol is data, not a call, and is not searched for
    // nested calls.
    if (!first || first->empty() || !isBareSymbol((*first)[0])) return;
    // Explicit stack: pre-order, arguments left to right, as a recursive walk would report.
    std::vector<Value> stack{node};
    // For [f, a, b] the arguments are pushed b first, so a and everything below it is finished
    // before b is popped.
    while (!stack.empty()) {
        const Value current = std::move(stack.back());
        stack.pop_back();
        const List* items = seqOf(f_pgu_one(current));
        if (!items || items->empty()) continue;
        std::string_view op;
        if (!taggedText((*items)[0], prelude::kSymbolTag, op)) continue;
        const Value* arity = f_pgu_arity(state.kernel, op);
        // A negative arity is treated like a missing operator. Either way the arguments are not
        // visited, so one unknown operator hides findings nested under it.
        if (!arity || (arity->isSmall() ? arity->asSmall() < 0 : sgn(arity->asBig()) < 0)) {
            f_pgu_refuse(state, "unknown-operator", cat({"unknown operator :", op}));
            continue;
        }
        // The operator itself is not counted. The arity is a minimum: with arity 2, [f, a] gives 1
        // and is reported, while [f, a, b, c] gives 3 and passes.
        const std::int64_t given = static_cast<std::int64_t>(items->size()) - 1;
        // An arity held as a big integer is known to be non-negative by now and is taken as larger
        // than any argument count.
        const bool fewer = arity->isSmall() ? given < arity->asSmall() : true;
        if (fewer) f_pgu_refuse(state, "operator-arity", cat({":", op, " is given fewer arguments than its arity"}));
        // These two have their argument count checked, but their arguments are not walked as
        // expressions.
        if (op == "matches" || op == "lit") continue;
        // Copy the arguments before the stack grows: items belongs to `current`, kept alive here.
        for (std::size_t i = items->size(); i-- > 1;) stack.push_back((*items)[i]);
    }
}

// Looks only at the first two dotted parts: state.cart.total checks that cart is declared and
// ignores total. A text whose first part is not exactly state passes without a finding.
void f_pgu_check_ref(State& state, std::string_view text) {
    // A lone surrogate throws here and ends the whole check instead of adding a finding.
    requireScalars(text);
    const std::size_t dot = text.find('.');
    if (text.substr(0, dot) != "state") return;
    // A bare state has no second part, so the name looked up is empty.
    std::string_view rest = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    const std::string_view name = rest.substr(0, rest.find('.'));
    if (!contains(state.stateNames, name)) {
        f_pgu_refuse(state, "state-undeclared", "binding into undeclared state " + std::string(name));
    }
}

namespace {

// A value that is a binding when one layer off it is a reference, else an expression.
void bindingOrExpr(State& state, const Value& value) {
    std::string_view ref;
    if (f_pgu_ref_text(f_pgu_one(value), ref)) {
        f_pgu_check_ref(state, ref);
    } else {
        f_pgu_expr(state, value);
    }
}

// Cuts the prefix once if it is there: messages.save becomes save, and save stays as it is. A lone
// surrogate throws before anything is cut.
std::string trimPrefix(std::string_view text, std::string_view prefix) {
    requireScalars(text);
    return std::string(text.starts_with(prefix) ? text.substr(prefix.size()) : text);
}

}  // namespace

// The use must be a map node, since memberOf requires one. The name is resolved first, then the
// supplied arguments are checked as values, and last their names are compared with the declared
// parameters. A :message that is missing or no reference is looked up under the empty name.
void f_pgu_message(State& state, const Value& use) {
    std::string name;
    std::string_view ref;
    if (const Value* message = memberOf(use, "message"); message && f_pgu_ref_text(*message, ref)) {
        name = trimPrefix(ref, "messages.");
    }
    auto decl = state.messageDecls.find(name);
    if (decl == state.messageDecls.end()) {
        f_pgu_refuse(state, "message-undeclared", "message " + name + " is not declared");
        // Without a declaration there is nothing to compare with, so the argument values are not
        // checked either.
        return;
    }
    std::vector<std::string> arguments;
    if (has(use, "with")) {
        const Value with = f_pg_block(f_pg_get(use, "with"));
        for (const Value& pair : pairsOrNone(with)) {
            arguments.emplace_back(f_pgu_keytext(pairKey(pair)));
            bindingOrExpr(state, pairValue(pair));
        }
    }
    const Value declMap = f_pg_block(decl->second);
    // A declaration without :params ends the check here, after the argument values have been
    // checked but without comparing names.
    if (!has(declMap, "params")) return;
    const Value params = f_pg_block(f_pg_get(declMap, "params"));
    // The names are compared in both directions. With parameters n and who, and arguments n and x,
    // this loop reports who and the next one reports x.
    for (const Value& pair : pairsOrNone(params)) {
        if (!contains(arguments, f_pgu_keytext(pairKey(pair)))) {
            f_pgu_refuse(state, "message-arguments", "message " + name + ": a parameter is not supplied");
        }
    }
    for (const std::string& argument : arguments) {
        if (!has(params, argument)) {
            f_pgu_refuse(state, "message-arguments", "message " + name + ": " + argument + " is not a declared parameter");
        }
    }
}

// Relies on checkStates and checkIntents having filled the state. Effects are checked
// independently, so one bad item does not hide the next; a node that is no sequence, or an item
// that is no map, is passed over.
void f_pgu_effects(State& state, const Value& node) {
    static const std::vector<std::string> changing = {"set", "toggle", "append", "remove", "clear"};
    const Value list = f_pg_unwrap(node);
    const List* items = seqOf(list);
    if (!items) return;
    for (const Value& item : *items) {
        const Value effect = f_pg_unwrap(item);
        if (!isKind(effect, "map")) continue;
        Value holder;
        const std::string name(f_pgu_sym(rawOrAbsent(effect, "do", holder)));
        // A missing :do is looked up as an empty name. After this finding the rest of the item is
        // skipped, because the later rules depend on knowing the effect.
        if (!contains(state.kernel.effectNames, name)) {
            f_pgu_refuse(state, "unknown-effect", "unknown effect :" + name);
            continue;
        }
        if (const Value* at = memberOf(effect, "at")) {
            std::string_view ref;
            // References starting with state. are resolved for every known effect. The changing
            // effects pass on any reference, including a bare state, and f_pgu_check_ref then lets
            // other roots through.
            if (f_pgu_ref_text(*at, ref) && (ref.starts_with("state.") || contains(changing, name))) {
                f_pgu_check_ref(state, ref);
            }
        } else if (name != "emit") {
            // Emit is the one effect that may omit :at.
            f_pgu_refuse(state, "required-key", ":" + name + " requires :at");
        }
        // A value is checked as an expression whichever effect carries it, though only set has to
        // have one.
        if (const Value* value = memberOf(effect, "value")) {
            f_pgu_expr(state, *value);
        } else if (name == "set") {
            f_pgu_refuse(state, "required-key", ":set requires :value");
        }
        if (name == "emit") {
            std::string intent;
            std::string_view symbol;
            if (const Value* raw = memberOf(effect, "intent"); raw && taggedText(*raw, prelude::kSymbolTag, symbol)) {
                intent = std::string(symbol);
            } else {
                f_pgu_refuse(state, "required-key", ":emit requires :intent, a symbol");
            }
            // This lookup also runs when :intent was missing or no symbol, with an empty name, so
            // such an item can give a second finding.
            auto decl = state.intentDecls.find(intent);
            if (decl == state.intentDecls.end()) {
                f_pgu_refuse(state, "intent-undeclared", "intent :" + intent + " is not declared");
            } else if (has(effect, "payload")) {
                const Value declMap = f_pg_unwrap(decl->second);
                // Payloads are compared only when both the effect and the declaration have one.
                if (isKind(declMap, "map") && has(declMap, "payload")) {
                    const Value given = f_pg_get(effect, "payload");
                    const Value declared = f_pg_get(declMap, "payload");
                    if (isKind(given, "map")) {
                        // Only field names are compared, not values. With id and qty declared, and
                        // id and note given, this loop reports note and the next one reports qty.
                        for (const Value& pair : pairsOrNone(given)) {
                            if (!has(declared, f_pgu_keytext(pairKey(pair)))) {
                                f_pgu_refuse(state, "payload-mismatch", "intent :" + intent + " has no such payload field");
                            }
                        }
                        for (const Value& pair : pairsOrNone(declared)) {
                            if (!has(given, f_pgu_keytext(pairKey(pair)))) {
                                f_pgu_refuse(state, "payload-mismatch", "intent :" + intent + " payload field not supplied");
                            }
                        }
                    }
                }
            }
        }
        // The condition is checked last, so its findings follow the others of the same effect.
        if (const Value* when = memberOf(effect, "when")) f_pgu_expr(state, *when);
    }
}

// Tries the forms in a fixed order: plain text, message use, reference, then expression. The
// expression has to come last because f_pgu_expr accepts any literal in silence.
void f_pgu_text(State& state, const Value& value) {
    const Value& one = f_pgu_one(value);
    if (isKind(one, "text")) return;
    // Kept in a local because f_pgu_message reads members from it by reference.
    const Value map = f_pg_block(value);
    if (has(map, "message")) {
        f_pgu_message(state, map);
        return;
    }
    std::string_view ref;
    if (f_pgu_ref_text(one, ref)) {
        f_pgu_check_ref(state, ref);
        return;
    }
    // Passes the value with its annotation, since f_pgu_expr takes that layer off itself.
    f_pgu_expr(state, value);
}

}  // namespace detail
}  // namespace programs::ui
