/*
 * Checks a contract and turns it into the prepared form, a map with root, definitions and the
 * order of the definitions by name. The contract is first encoded and decoded, and from then on
 * only that copy is used. Each definition and then the root is walked as a tree: checkRule tests
 * one rule by itself and returns its direct sub-rules, and walk puts these on its stack until none
 * is left. Rules are counted against a shared budget, and the first one that breaks a requirement
 * ends the work with an ArgumentError. References are checked by name and not followed, so
 * definitions may refer to each other in a circle.
 */
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "contract/rule_form.hpp"
#include "programs/codec/codec.hpp"
#include "programs/contract/contract.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::contract {

namespace {

// The place of a key here is also its slot in RuleMembers, so the order must be that of
// detail::RuleKey.
constexpr std::array<std::string_view, 22> kRuleKeys = {
    "ref",  "type",  "enum",  "any-of",    "all-of", "fields", "required", "closed",
    "values", "items", "tuple", "min",     "max",    "unique-by", "names", "tag",
    "content", "bits", "form", "octets", "digits", "places"};
constexpr bool keyAt(detail::RuleKey key, std::string_view text) { return kRuleKeys[static_cast<std::size_t>(key)] == text; }
// Stops the build when a key here and its RuleKey value no longer have the same place.
static_assert(keyAt(detail::RuleKey::Ref, "ref") && keyAt(detail::RuleKey::Type, "type") &&
              keyAt(detail::RuleKey::Enum, "enum") && keyAt(detail::RuleKey::AnyOf, "any-of") &&
              keyAt(detail::RuleKey::AllOf, "all-of") && keyAt(detail::RuleKey::Fields, "fields") &&
              keyAt(detail::RuleKey::Required, "required") && keyAt(detail::RuleKey::Closed, "closed") &&
              keyAt(detail::RuleKey::Values, "values") && keyAt(detail::RuleKey::Items, "items") &&
              keyAt(detail::RuleKey::Tuple, "tuple") && keyAt(detail::RuleKey::Min, "min") &&
              keyAt(detail::RuleKey::Max, "max") && keyAt(detail::RuleKey::UniqueBy, "unique-by") &&
              keyAt(detail::RuleKey::Names, "names") && keyAt(detail::RuleKey::Tag, "tag") &&
              keyAt(detail::RuleKey::Content, "content") && keyAt(detail::RuleKey::Bits, "bits") &&
              keyAt(detail::RuleKey::Form, "form") && keyAt(detail::RuleKey::Octets, "octets") &&
              keyAt(detail::RuleKey::Digits, "digits") && keyAt(detail::RuleKey::Places, "places"));
constexpr std::array<std::string_view, 10> kTypeWords = {"any", "null", "bool",  "int", "float",
                                                         "text", "bytes", "seq", "map", "tagged"};
constexpr std::array<std::string_view, 2> kContractKeys = {"root", "definitions"};
constexpr std::array<std::string_view, 2> kTargetKeys = {"in", "by"};
constexpr std::array<std::string_view, 5> kFormWords = {"month", "date", "local", "instant", "time"};

void require(bool condition, const char* message) {
    if (!condition) throw ArgumentError(message);
}

template <std::size_t N>
bool oneOf(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// An int node carries its number as decimal text, so the sign is read from the parsed number.
bool isNegative(const Value& intNode) { return _negative(r_decimal(nodeItem(intNode, 1))); }

Value integerOf(const Value& intNode) { return r_decimal(nodeItem(intNode, 1)); }

// A bound-like key: an int node, not negative unless allowed.
void checkCount(const Value& value, bool negativeAllowed) {
    require(hasKind(value, "int"), "contract bound must be integer");
    if (!negativeAllowed) require(!isNegative(value), "negative cardinality");
}

// Each target needs an "in" path of text steps and may have a "by" text. An empty "in" is
// accepted; it selects the document itself as the collection.
void checkNames(const Value& names) {
    require(hasKind(names, "seq") && !seqItems(names).empty(), "names requires a sequence of targets");
    for (const Value& target : seqItems(names)) {
        require(hasKind(target, "map"), "a names target must be a map");
        f_vv_keys(target, kTargetKeys);
        const Value* in = vvFind(target, "in");
        require(in && hasKind(*in, "seq"), "a names target needs an in path");
        for (const Value& step : seqItems(*in)) require(hasKind(step, "text"), "a names path is map keys");
        if (const Value* by = vvFind(target, "by")) require(hasKind(*by, "text"), "a names by is a field name");
    }
}

}  // namespace

std::span<const std::string_view> ruleKeys() { return kRuleKeys; }
std::span<const std::string_view> typeWords() { return kTypeWords; }

// Returns true or throws: a key that is not a text or not among the allowed ones fails the whole
// contract, so a misspelt rule key is not passed over in silence.
bool f_vv_keys(const Value& node, std::span<const std::string_view> allowed) {
    require(hasKind(node, "map"), "contract expected map");
    for (const Value& entry : mapEntries(node)) {
        const Value& key = nodeItem(entry, 0);
        require(hasKind(key, "text"), "contract expected text");
        require(std::find(allowed.begin(), allowed.end(), textOf(key)) != allowed.end(),
                "unsupported contract rule");
    }
    return true;
}

const Value& f_vv_text(const Value& node) {
    require(hasKind(node, "text"), "contract expected text");
    return r_text(nodeItem(node, 1));
}

// A symbol is a text inside a tagged node with the symbol tag. Each departure from that shape
// gives the same message.
const Value& f_vv_word(const Value& node) {
    require(hasKind(node, "tagged"), "contract expected symbol");
    const Value& tag = nodeItem(node, 1);
    require(tag.isText() && tag.asText() == prelude::kSymbolTag, "contract expected symbol");
    const Value& content = nodeItem(node, 2);
    require(hasKind(content, "text"), "contract expected symbol");
    return r_text(nodeItem(content, 1));
}

// The result lists entry positions, not names: for the definitions c, a, b it is 1, 2, 0.
// ContextView::position searches such a list by halving, so both must compare names in the same
// way.
Value f_vv_order(const Value& definitions) {
    const List& entries = mapEntries(definitions);
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    for (const Value& entry : entries) names.push_back(textOf(nodeItem(entry, 0)));
    std::vector<std::size_t> positions(entries.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    // A stable sort gives the same order as inserting each position behind its equals.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        return text_order::compareCodePoints(names[a], names[b]) < 0;
    });
    List out;
    out.reserve(positions.size());
    for (std::size_t p : positions) out.push_back(Value::integer(static_cast<std::int64_t>(p)));
    return Value::list(std::move(out));
}

namespace detail {

DefinitionNames::DefinitionNames(const Value& definitions) : _definitions(definitions) {
    require(hasKind(definitions, "map"), "contract expected map");
    for (const Value& entry : mapEntries(definitions)) {
        const Value& key = nodeItem(entry, 0);
        // Other keys are skipped here; f_vv_prepare rejects them when it reaches the entry.
        if (hasKind(key, "text")) _names.insert(textOf(key));
    }
}

namespace {

std::size_t ruleKeyIndex(std::string_view key) {
    // An empty key is turned away first, because the loop reads its first character. The number of
    // keys serves as the result for "no such key".
    if (key.empty()) return kRuleKeys.size();
    for (std::size_t i = 0; i < kRuleKeys.size(); ++i) {
        const std::string_view k = kRuleKeys[i];
        if (k.size() == key.size() && k[0] == key[0] && k == key) return i;
    }
    return kRuleKeys.size();
}

}  // namespace

// Sorts the entries into slots in one pass, so that later reads need no search of the rule. The
// first entry of a key is kept, and keys that are no rule keys are ignored.
RuleMembers::RuleMembers(const Value& rule) {
    require(hasKind(rule, "map"), "contract expected map");
    for (const Value& entry : mapEntries(rule)) {
        const Value& key = nodeItem(entry, 0);
        if (!hasKind(key, "text")) continue;
        const std::size_t at = ruleKeyIndex(textOf(key));
        if (at < _slots.size() && !_slots[at]) _slots[at] = &nodeItem(entry, 1);
    }
}

const Value* RuleMembers::operator[](std::string_view key) const {
    const std::size_t at = ruleKeyIndex(key);
    return at < _slots.size() ? _slots[at] : nullptr;
}

// A rule without a type takes "any". The view can point into the rule, which must outlive it.
std::string_view typeWordOf(const Value& rule) {
    const Value* type = vvFind(rule, "type");
    return type ? f_vv_word(*type).asText() : std::string_view("any");
}

// Tests one rule without going down into it and throws at the first requirement that fails. The
// sub-rules come back unchecked, for the caller to check in turn.
List checkRule(const Value& rule, const DefinitionNames& definitions) {
    f_vv_keys(rule, kRuleKeys);
    const Value* names = vvFind(rule, "names");
    if (names) checkNames(*names);

    if (const Value* ref = vvFind(rule, "ref")) {
        // Entries are counted, so a reference may stand alone or beside "names" and nothing else.
        const std::size_t size = mapEntries(rule).size();
        require(size == 1 || (size == 2 && names), "ref cannot have sibling rules but names");
        const Value name = f_vv_text(*ref);
        require(definitions.contains(name.asText()), "unknown contract definition");
        // A reference has no sub-rules, which is why the walk ends even where definitions refer to
        // each other.
        return {};
    }

    const Value* typeNode = vvFind(rule, "type");
    const Value typeWord = typeNode ? f_vv_word(*typeNode) : Value::text("any");
    const std::string_view type = typeWord.asText();
    require(oneOf(type, kTypeWords), "unsupported contract type");

    for (const char* key : {"any-of", "all-of"}) {
        if (const Value* alternatives = vvFind(rule, key)) {
            require(hasKind(*alternatives, "seq"), "contract alternatives must be sequence");
            require(!seqItems(*alternatives).empty(), "empty contract alternatives");
        }
    }
    if (const Value* values = vvFind(rule, "enum")) {
        require(hasKind(*values, "seq"), "contract enum must be sequence");
        require(!seqItems(*values).empty(), "empty contract enum");
    }

    // These types take "min" and "max". A rule without a type counts as "any", so bounds need the
    // type written out.
    const bool sized = type == "int" || type == "text" || type == "bytes" || type == "seq" || type == "map";
    const Value* min = vvFind(rule, "min");
    const Value* max = vvFind(rule, "max");
    for (const Value* bound : {min, max}) {
        if (!bound) continue;
        require(sized, "bound requires sized or integer type");
        // Only an int may have negative bounds, as they limit its value; for the other types they
        // limit a size.
        checkCount(*bound, type == "int");
    }
    // Equal bounds are accepted: 3 and 3 pass, min 4 with max 3 fails.
    if (min && max) require(!r_lt(integerOf(*max), integerOf(*min)).asBool(), "inverted contract bounds");

    if (const Value* bits = vvFind(rule, "bits")) {
        require(type == "float", "bits requires float type");
        require(hasKind(*bits, "int"), "bits must be 16, 32 or 64");
        const std::string_view digits = r_text(nodeItem(*bits, 1)).asText();
        require(digits == "16" || digits == "32" || digits == "64", "bits must be 16, 32 or 64");
    }
    if (const Value* form = vvFind(rule, "form")) {
        require(type == "text", "form requires text type");
        require(oneOf(f_vv_word(*form).asText(), kFormWords), "unknown form");
    }
    if (const Value* octets = vvFind(rule, "octets")) {
        require(type == "text", "octets requires text type");
        checkCount(*octets, false);
    }

    const Value* digits = vvFind(rule, "digits");
    const Value* places = vvFind(rule, "places");
    for (const Value* count : {digits, places}) {
        if (!count) continue;
        // Besides int and tagged, "any" is accepted, because such a value may still turn out to be
        // a number.
        require(type == "any" || type == "int" || type == "tagged", "digits and places require a number");
        checkCount(*count, false);
    }
    if (digits) require(!r_lt(integerOf(*digits), Value::integer(1)).asBool(), "digits must be at least one");
    if (digits && places)
        require(!r_lt(integerOf(*digits), integerOf(*places)).asBool(), "places exceed digits");

    const Value* items = vvFind(rule, "items");
    const Value* values = vvFind(rule, "values");
    const Value* content = vvFind(rule, "content");
    // Each of the three belongs to a different type, so a rule that gets past these lines has at
    // most one of them.
    if (items) require(type == "seq", "rule incompatible with type");
    if (values) require(type == "map", "rule incompatible with type");
    if (content) require(type == "tagged", "rule incompatible with type");

    if (const Value* tag = vvFind(rule, "tag")) {
        require(type == "tagged", "tag requires tagged type");
        require(hasKind(*tag, "int"), "contract tag must be integer");
        require(!isNegative(*tag), "negative contract tag");
    }
    const Value* tuple = vvFind(rule, "tuple");
    if (tuple) {
        require(type == "seq" && hasKind(*tuple, "seq"), "tuple requires sequence");
        // Both would give rules for the members of the same sequence.
        require(!items, "tuple and items are exclusive");
    }
    if (const Value* unique = vvFind(rule, "unique-by")) {
        require(type == "seq" && hasKind(*unique, "seq"), "unique-by requires sequence path");
        // The path uses the steps `select` understands: a text for a map key, an int for an index.
        // An empty path is accepted.
        for (const Value& step : seqItems(*unique)) {
            const bool isInt = hasKind(step, "int");
            require(isInt || hasKind(step, "text"), "invalid uniqueness selector");
            if (isInt) require(!isNegative(step), "negative selector index");
        }
    }
    const Value* fields = vvFind(rule, "fields");
    // Gathered up front, so that each required name below is tested without another pass over the
    // fields.
    std::unordered_set<std::string_view> fieldNames;
    if (fields) {
        require(type == "map" && hasKind(*fields, "map"), "fields require map");
        for (const Value& entry : mapEntries(*fields)) {
            const Value& key = nodeItem(entry, 0);
            require(hasKind(key, "text"), "contract expected text");
            fieldNames.insert(textOf(key));
        }
    }
    if (const Value* closed = vvFind(rule, "closed"))
        require(type == "map" && hasKind(*closed, "bool"), "closed requires map and boolean");
    if (const Value* required = vvFind(rule, "required")) {
        require(type == "map" && hasKind(*required, "seq"), "required requires map and sequence");
        std::unordered_set<std::string_view> seen;
        for (const Value& item : seqItems(*required)) {
            const std::string_view name = f_vv_text(item).asText();
            // insert reports false for a name already seen, so a repeated one fails here.
            require(seen.insert(name).second, "duplicate required field");
            // A name that is required but has no rule under "fields" is refused, also when there
            // are no fields at all.
            require(fields && fieldNames.count(name) != 0, "required field must have a rule");
        }
    }

    // From here on all requirements are met. Sub-rules are gathered in a fixed order:
    // alternatives, the single rule, tuple members, then fields; f_vv_check_rule returns them in
    // that order.
    List subRules;
    for (const char* key : {"any-of", "all-of"})
        if (const Value* alternatives = vvFind(rule, key))
            for (const Value& alternative : seqItems(*alternatives)) subRules.push_back(alternative);
    for (const Value* single : {items, values, content})
        if (single) subRules.push_back(*single);
    if (tuple)
        for (const Value& member : seqItems(*tuple)) subRules.push_back(member);
    if (fields)
        for (const Value& entry : mapEntries(*fields)) subRules.push_back(nodeItem(entry, 1));
    return subRules;
}

// The walk of one rule tree: an explicit stack of (rule, depth), last sub-rule first.
void walk(const Value& rule, const DefinitionNames& definitions, std::int64_t& counter) {
    // The stack is a vector and not recursion, so a deeply nested contract cannot exhaust the call
    // stack here before the depth limit is tested.
    std::vector<std::pair<Value, std::int64_t>> stack;
    stack.emplace_back(rule, 0);
    while (!stack.empty()) {
        // The rule is moved out first, because pop_back destroys the element it came from.
        auto [current, depth] = std::move(stack.back());
        stack.pop_back();
        ++counter;
        // The rule is counted before the test, so exactly kPrepareRuleBudget rules pass and the
        // next one fails. The top rule has depth 0, and a rule at the limit itself is still
        // accepted.
        require(depth <= kPrepareDepthLimit && counter <= kPrepareRuleBudget, "contract budget exceeded");
        for (Value& sub : checkRule(current, definitions)) stack.emplace_back(std::move(sub), depth + 1);
    }
}

}  // namespace detail

Value f_vv_check_rule(const Value& rule, const Value& definitions) {
    return Value::list(detail::checkRule(rule, detail::DefinitionNames(definitions)));
}

// `counter` is a list whose first item is the number of rules counted so far. Passing the same
// list again lets several calls draw on one budget.
bool f_vv_check(const Value& rule, const Value& definitions, const Value& counter) {
    Value& slot = r_list(counter).mutableItems().at(0);
    // A count too large for a small integer is replaced by one already over the budget, so the
    // first rule walked fails.
    std::int64_t count = r_int(slot).isSmall() ? slot.asSmall() : kPrepareRuleBudget + 1;
    // The destructor runs on return and on a throw alike, so rules counted before a failure are
    // still written to the list.
    struct WriteBack {
        Value& slot;
        std::int64_t& count;
        ~WriteBack() { slot = Value::integer(count); }
    } writeBack{slot, count};
    detail::walk(rule, detail::DefinitionNames(definitions), count);
    return true;
}

Value f_vv_prepare(const Value& contract) {
    const Value canonical = decoder::f_decode(encoder::f_encode(contract));
    f_vv_keys(canonical, kContractKeys);
    const Value root = prelude::f_vv_get(canonical, "root");
    Value definitions = prelude::f_vv_get(canonical, "definitions");
    // A contract without definitions is treated as one with an empty map, and the result has the
    // key in both cases.
    if (prelude::isAbsent(definitions)) definitions = node::map({});
    require(hasKind(definitions, "map"), "contract definitions must be map");

    // The names are known before the first walk, so a rule may refer to a definition that comes
    // later.
    const detail::DefinitionNames names(definitions);
    // One count runs through all definitions and the root, so the budget limits the contract as a
    // whole and not each tree.
    std::int64_t counter = 0;
    for (const Value& entry : mapEntries(definitions)) {
        // Called for its check only: a key that is no text throws before its rule is walked and
        // before f_vv_order reads the keys as names.
        f_vv_text(nodeItem(entry, 0));
        detail::walk(nodeItem(entry, 1), names, counter);
    }
    detail::walk(root, names, counter);

    List order;
    const Value positions = f_vv_order(definitions);
    // f_vv_order gives plain integers, which are turned into int nodes so that the prepared
    // contract consists of nodes throughout.
    for (const Value& p : positions.items()) order.push_back(node::integer(p.toMpz()));
    return node::map({node::pair(node::text("root"), root), node::pair(node::text("definitions"), definitions),
                      node::pair(node::text("order"), node::seq(std::move(order)))});
}

}  // namespace programs::contract
