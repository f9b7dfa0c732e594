// Compiling rule nodes into their forms, and the state a form reads on first use.

#include "contract/engine_rule.hpp"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/rule_form.hpp"
#include "programs/contract/contract.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

namespace {

// Fields lists longer than this are found through a table.
constexpr std::size_t kFieldScan = 8;

Value integerOf(const Value& intNode) { return r_decimal(itemOf(intNode, 1)); }

// Each Child points at the element inside rules, so that list must outlive the result. The
// children are not compiled here; compileContract fills in their rule pointers later.
std::vector<Child> childrenOf(const List& rules) {
    std::vector<Child> out;
    out.reserve(rules.size());
    for (const Value& rule : rules) out.push_back(Child{&rule});
    return out;
}

}  // namespace

// Compiles this one node and does not descend into its children, so rules that refer to each other
// in a circle cannot make it recurse. Absent members stay null pointers, while present ones are
// mostly kept as pointers and views into the node, which must stay alive. counts runs across the
// calls, giving each rule with names or any-of its own index. A malformed member may throw, which
// compileContract turns into a null result.
std::unique_ptr<Rule> compile(const Value& node, const detail::ContextView& context, RuleCounts& counts) {
    auto rule = std::make_unique<Rule>();
    rule->node = node;
    const detail::RuleMembers m(node);
    const Value* ref = m[detail::RuleKey::Ref];
    rule->names = m[detail::RuleKey::Names];
    if (rule->names) rule->namesIndex = counts.names++;
    // A reference stands for its target alone: apart from names, read above, the other members are
    // ignored. ref.node points at this rule's own refTarget, which stays put because the Rule
    // lives on the heap.
    if (ref) {
        rule->hasRef = true;
        rule->refTarget = context.ruleAt(context.position(r_text(itemOf(*ref, 1)).asText()));
        rule->ref.node = &rule->refTarget;
        return rule;
    }
    if (const Value* type = m[detail::RuleKey::Type]) rule->type = f_vv_word(*type).asText();
    // kindOfText gives Other for "any" as well as for an unknown word, so readers must test
    // anyType before they trust typeKind.
    rule->anyType = rule->type == "any";
    rule->typeKind = kindOfText(rule->type);
    if (const Value* v = m[detail::RuleKey::AnyOf]) {
        rule->anyOf = &listAt(*v);
        rule->alternatives = childrenOf(*rule->anyOf);
        rule->anyOfIndex = counts.anyOf++;
    }
    if (const Value* v = m[detail::RuleKey::AllOf]) rule->allOf = childrenOf(listAt(*v));
    if (const Value* v = m[detail::RuleKey::Enum]) rule->enumItems = &listAt(*v);
    if ((rule->min = m[detail::RuleKey::Min])) rule->minValue = integerOf(*rule->min);
    if ((rule->max = m[detail::RuleKey::Max])) rule->maxValue = integerOf(*rule->max);
    if ((rule->bitsNode = m[detail::RuleKey::Bits])) {
        const Value bits = integerOf(*rule->bitsNode);
        // A width outside 0 to 63, or too big for a small integer, becomes 64: 53 stays 53, while
        // -1 and 200 both give 64.
        rule->bits = bits.isSmall() && bits.asSmall() >= 0 && bits.asSmall() < 64 ? static_cast<int>(bits.asSmall()) : 64;
    }
    if ((rule->form = m[detail::RuleKey::Form])) rule->formWord = f_vv_word(*rule->form).asText();
    if ((rule->octets = m[detail::RuleKey::Octets])) rule->octetsValue = integerOf(*rule->octets);
    if ((rule->digits = m[detail::RuleKey::Digits])) rule->digitsValue = integerOf(*rule->digits);
    if ((rule->places = m[detail::RuleKey::Places])) rule->placesValue = integerOf(*rule->places);
    rule->tag = m[detail::RuleKey::Tag];
    if ((rule->content = m[detail::RuleKey::Content])) rule->contentRule.node = rule->content;
    if ((rule->values = m[detail::RuleKey::Values])) rule->valuesRule.node = rule->values;
    if ((rule->items = m[detail::RuleKey::Items])) rule->itemsRule.node = rule->items;
    if (const Value* v = m[detail::RuleKey::Tuple]) {
        rule->tuple = &listAt(*v);
        rule->tupleRules = childrenOf(*rule->tuple);
    }
    if (const Value* v = m[detail::RuleKey::UniqueBy]) rule->uniqueBy = &listAt(*v);
    if ((rule->fields = m[detail::RuleKey::Fields])) {
        for (const Value& entry : listAt(*rule->fields)) {
            const Value& key = itemOf(entry, 0);
            if (!hasKind(key, "text")) continue;
            const std::string_view name = textAt(key);
            if (rule->fieldRule(name)) continue;  // the first entry of a name holds
            rule->fieldRules.push_back(Field{name, Child{&itemOf(entry, 1)}});
            // The table starts with the ninth distinct name, when all nine are entered at once,
            // the new one included. Later names are added one by one, so the table stays complete
            // and positions match fieldRules.
            if (rule->fieldIndex) {
                rule->fieldIndex->emplace(name, rule->fieldRules.size() - 1);
            } else if (rule->fieldRules.size() > kFieldScan) {
                rule->fieldIndex = std::make_unique<std::unordered_map<std::string_view, std::size_t>>();
                for (std::size_t i = 0; i < rule->fieldRules.size(); ++i)
                    rule->fieldIndex->emplace(rule->fieldRules[i].name, i);
            }
        }
    }
    rule->closed = m[detail::RuleKey::Closed];
    if (const Value* v = m[detail::RuleKey::Required]) rule->required = &listAt(*v);
    return rule;
}

// Needs rule.anyOf to be set. Slots follow the order of the alternatives, one each. They are built
// aside and stored at the end, so if a lookup throws, slotsRead stays false and the next call
// starts again.
void readSlots(const Rule& rule, const detail::ContextView& context) {
    if (rule.slotsRead) return;
    std::vector<std::int64_t> slots;
    slots.reserve(rule.anyOf->size());
    for (const Value& alternative : *rule.anyOf) slots.push_back(detail::bareReferenceSlot(alternative, context));
    rule.slots = std::move(slots);
    rule.slotsRead = true;
}

// Needs rule.names to be set. It is all or nothing: targetsRead becomes 1 only if every target has
// a seq of texts under "in" and, where "by" is present, a text there. One target of another shape
// leaves it at -1 with no targets stored, even if those before it were read well.
void readTargets(const Rule& rule) {
    // Set before reading, so the rule already counts as tried and unreadable if an error not
    // caught below leaves the function.
    rule.targetsRead = -1;
    std::vector<Target> targets;
    bool plain = false;
    try {
        for (const Value& target : listAt(*rule.names)) {
            const Value* in = vvFind(target, "in");
            const Value* by = vvFind(target, "by");
            if (!in || !hasKind(*in, "seq") || (by && !hasKind(*by, "text"))) {
                plain = true;
                break;
            }
            Target t;
            t.in = &listAt(*in);
            // A non-text step only sets the flag and the loop goes on; the targets gathered are
            // dropped at the end.
            for (const Value& s : *t.in)
                if (!hasKind(s, "text")) plain = true;
            if (by) {
                t.hasBy = true;
                t.by = textAt(*by);
            }
            targets.push_back(t);
        }
    } catch (const ArgumentError&) {
        plain = true;  // the plain test meets the same fault where it reads the target
    }
    if (!plain) {
        rule.targets = std::move(targets);
        rule.targetsRead = 1;
    }
}

}  // namespace programs::contract::engine
