/*
 * Decides whether a name used in a value stands for an entry of the document, and whether a value
 * can be ruled out for an alternative before it is validated in full. Names are split at dots,
 * matched against the paths of the targets and followed through maps and seq collections with a
 * Lookup. For ruling out, a rule is cut down to a summary of its type and its fields' enums, which
 * is kept in the context when the alternative is a bare reference. The f_vv_ functions at the end
 * wrap the same steps for plain Values, with the absent node in place of null.
 */
#include "programs/contract/names.hpp"

#include <utility>

#include "contract/names_internal.hpp"
#include "contract/rule_form.hpp"
#include "programs/contract/contract.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::contract {

namespace detail {

namespace {

// `by` ends up null or pointing at `storage`, so the caller must keep `storage` alive as long as
// it uses `by`.
const Value* byOf(const Value& target, std::string_view& storage, const std::string_view*& by) {
    const Value* node = vvFind(target, "by");
    by = nullptr;
    if (node) {
        storage = textOf(*node);
        by = &storage;
    }
    return node;
}

}  // namespace

// `scope` is a view of `scopeText`, so `scopeText` has to be declared, and thereby initialised,
// before it.
ContextView::ContextView(const Value& context)
    : definitions(r_get(context, Value::integer(0))),
      positions(r_get(context, Value::integer(1))),
      summaries(r_get(context, Value::integer(2))),
      document(r_get(context, Value::integer(3))),
      hasDocument(!prelude::isAbsent(document)),
      scopeText(r_text(r_get(context, Value::integer(4)))),
      scope(scopeText.asText()) {}

// Binary search through `positions`, which lists entry positions in code point order of their
// names. The result is the place in `definitions`, not the rank: with definitions b, a the
// positions are 1, 0, and "a" is found at rank 0 and returned as 1.
std::int64_t ContextView::position(std::string_view name) const {
    const List& order = r_list(positions).items();
    const List& entries = mapEntries(definitions);
    std::size_t low = 0;
    std::size_t high = order.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const std::size_t at = r_index(order[middle], entries.size());
        const int c = text_order::compareCodePoints(textOf(nodeItem(entries[at], 0)), name);
        if (c == 0) return static_cast<std::int64_t>(at);
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

Value ContextView::ruleAt(std::int64_t at) const {
    if (at < 0) return prelude::absentNode();
    return nodeItem(mapEntries(definitions)[static_cast<std::size_t>(at)], 1);
}

// Empty steps are kept, so "a..b" gives "a", "" and "b", and an empty text gives one empty step.
// The result therefore has at least one step.
std::vector<std::string_view> steps(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// A text step goes into a map and any other step is read as an index into a seq; a step that does
// not fit the node gives null. Without steps the node itself is the result.
const Value* select(const Value& node, const List& stepNodes, Lookup& lookup) {
    const Value* current = &node;
    for (const Value& step : stepNodes) {
        if (hasKind(step, "text")) {
            if (!hasKind(*current, "map")) return nullptr;
            current = lookup.member(*current, textOf(step));
            if (!current) return nullptr;
            continue;
        }
        if (!hasKind(*current, "seq")) return nullptr;
        const Value index = r_decimal(nodeItem(step, 1));
        const List& items = seqItems(*current);
        // The size is compared only after the sign, as a negative index would turn into a huge
        // unsigned one.
        if (!index.isSmall() || index.asSmall() < 0 || static_cast<std::uint64_t>(index.asSmall()) >= items.size())
            return nullptr;
        current = &items[static_cast<std::size_t>(index.asSmall())];
    }
    return current;
}

// `by` matters for seq collections only; a map is searched by its own keys.
const Value* entryOf(const Value& document, const List& in, const std::string_view* by, std::string_view name,
                     Lookup& lookup) {
    const Value* collection = select(document, in, lookup);
    if (!collection) return nullptr;
    if (hasKind(*collection, "map")) return lookup.member(*collection, name);
    if (hasKind(*collection, "seq")) return lookup.seqEntry(*collection, by, name);
    return nullptr;
}

// Only the first step is looked up in the collection, the later ones as nested map members. `path`
// must not be empty, since its first step is read at once.
bool reaches(const Value& document, const List& in, const std::string_view* by,
             const std::vector<std::string_view>& path, Lookup& lookup) {
    const Value* entry = entryOf(document, in, by, path.front(), lookup);
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (!entry || !hasKind(*entry, "map")) return false;
        entry = lookup.member(*entry, path[i]);
    }
    return entry != nullptr;
}

bool named(const Value& names, const Value& document, std::string_view scope, const Value& value, Lookup& lookup) {
    const Value* node = &value;
    if (hasKind(*node, "tagged")) node = &nodeItem(*node, 2);
    // A value that is not a text, even inside a tag, holds no name to look up and passes.
    if (!hasKind(*node, "text")) return true;
    const std::string_view name = textOf(*node);
    std::vector<std::vector<std::string_view>> candidates;
    // Room for both candidates keeps `whole` valid while the second one is added.
    candidates.reserve(2);
    candidates.push_back(steps(name));
    const auto& whole = candidates.front();
    // A name may start with the scope: in scope "app", "app.users.id" is also tried as "users.id".
    if (!scope.empty() && whole.size() >= 2 && whole.front() == scope)
        candidates.emplace_back(whole.begin() + 1, whole.end());

    for (const Value& target : seqItems(names)) {
        const List& in = seqItems(*vvFind(target, "in"));
        std::string_view byStorage;
        const std::string_view* by = nullptr;
        byOf(target, byStorage, by);
        // The undivided name comes first, so an entry whose own key contains dots is found too.
        if (entryOf(document, in, by, name, lookup)) return true;
        for (const auto& candidate : candidates) {
            // At least one step must be left behind the path to name an entry. With the path
            // "tables", "tables.users.id" leaves "users.id": the entry "users" and its member
            // "id".
            if (candidate.size() <= in.size()) continue;
            bool prefix = true;
            for (std::size_t i = 0; i < in.size() && prefix; ++i) prefix = textOf(in[i]) == candidate[i];
            if (!prefix) continue;
            const std::vector<std::string_view> rest(candidate.begin() + static_cast<std::ptrdiff_t>(in.size()),
                                                     candidate.end());
            if (reaches(document, in, by, rest, lookup)) return true;
        }
    }
    return false;
}

// Follows references to the rule behind them, then keeps its type word and one row of field name
// and allowed values for each field with an enum. The hop limit ends a cycle of references; what
// is left then is a reference without type or fields, summarised as "any" with no limits, which
// excludes nothing.
Value summary(const Value& rule, const ContextView& context) {
    Value current = rule;
    for (int hops = 0; hops < kSummaryReferenceLimit; ++hops) {
        const Value* ref = vvFind(current, "ref");
        if (!ref) break;
        // `ref` points into `current`, so the next rule is fetched before `current` is replaced.
        Value next = context.ruleAt(context.position(r_text(nodeItem(*ref, 1)).asText()));
        current = std::move(next);
    }
    Value type = Value::text(typeWordOf(current));
    Value limits = Value::list();
    if (const Value* fields = vvFind(current, "fields")) {
        for (const Value& entry : mapEntries(*fields)) {
            const Value& key = nodeItem(entry, 0);
            const Value& fieldRule = nodeItem(entry, 1);
            // A field given by reference is not followed. Its enum is then missing from the
            // limits, which can only make the summary exclude less.
            if (!hasKind(key, "text") || vvFind(fieldRule, "ref")) continue;
            if (const Value* values = vvFind(fieldRule, "enum"))
                limits.mutableItems().push_back(Value::list({nodeItem(key, 1), nodeItem(*values, 1)}));
        }
    }
    return Value::list({std::move(type), std::move(limits)});
}

// True means the value cannot satisfy the summarised rule; false leaves the question open. With
// the limit "kind" in a, b, a map whose kind is c is excluded, but a map without a kind is not, as
// a missing member is no proof here.
bool excluded(const Value& summaryValue, const Value& value, Lookup& lookup) {
    const List& parts = r_list(summaryValue).items();
    const std::string_view type = r_text(parts.at(0)).asText();
    if (type != "any" && type != prelude::nodeKind(value)) return true;
    if (!hasKind(value, "map")) return false;
    for (const Value& limit : r_list(parts.at(1)).items()) {
        const List& row = r_list(limit).items();
        const Value* member = lookup.member(value, r_text(row.at(0)).asText());
        if (!member) continue;
        bool matched = false;
        for (const Value& allowed : r_list(row.at(1)).items()) {
            if (prelude::f_vv_equal(*member, allowed)) {
                matched = true;
                break;
            }
        }
        if (!matched) return true;
    }
    return false;
}

// A reference with a sibling such as "names" has two entries and gets -1, as does an unknown
// definition; `excludes` then works the summary out without the cache.
std::int64_t bareReferenceSlot(const Value& alternative, const ContextView& context) {
    const List& entries = mapEntries(alternative);
    if (entries.size() != 1) return -1;
    const Value& key = nodeItem(entries[0], 0);
    if (!hasKind(key, "text") || textOf(key) != "ref") return -1;
    return context.position(r_text(nodeItem(nodeItem(entries[0], 1), 1)).asText());
}

bool excludes(const Value& alternative, std::int64_t slot, const ContextView& context, const Value& value,
              Lookup& lookup) {
    if (slot < 0) return excluded(summary(alternative, context), value, lookup);
    Value& cached = r_list(context.summaries).mutableItems().at(static_cast<std::size_t>(slot));
    // An empty list marks a slot not yet worked out; a finished summary has two parts and cannot
    // be mistaken for one. The slots are numbered by definition entry, so there must be one for
    // each definition.
    if (r_list(cached).items().empty()) cached = summary(alternative, context);
    return excluded(cached, value, lookup);
}

}  // namespace detail

namespace {

// The steps are views, so the list they come from must outlive the result.
std::vector<std::string_view> stepViews(const Value& stepsList) {
    std::vector<std::string_view> out;
    for (const Value& s : r_list(stepsList).items()) out.push_back(r_text(s).asText());
    return out;
}

// The absent node stands for "no field name" and becomes null, which is what the lookups test.
const std::string_view* byView(const Value& by, std::string_view& storage) {
    if (prelude::isAbsent(by)) return nullptr;
    storage = textOf(by);
    return &storage;
}

}  // namespace

bool f_vv_named(const Value& names, const Value& document, const Value& scope, const Value& value) {
    // This Lookup lasts for one call, so an index built here is not used again by the next one.
    detail::Lookup lookup;
    return detail::named(names, document, r_text(scope).asText(), value, lookup);
}

Value f_vv_steps(const Value& text) {
    List out;
    for (std::string_view s : detail::steps(r_text(text).asText())) out.push_back(Value::text(s));
    return Value::list(std::move(out));
}

Value f_vv_entry_of(const Value& document, const Value& in, const Value& by, const Value& name) {
    detail::Lookup lookup;
    std::string_view storage;
    const Value* entry = detail::entryOf(document, r_list(in).items(), byView(by, storage), r_text(name).asText(), lookup);
    return entry ? *entry : prelude::absentNode();
}

bool f_vv_entry_in(const Value& document, const Value& in, const Value& by, const Value& name) {
    return !prelude::isAbsent(f_vv_entry_of(document, in, by, name));
}

bool f_vv_reaches(const Value& document, const Value& in, const Value& by, const Value& steps) {
    detail::Lookup lookup;
    std::string_view storage;
    return detail::reaches(document, r_list(in).items(), byView(by, storage), stepViews(steps), lookup);
}

bool f_vv_excludes(const Value& alternative, const Value& context, const Value& value) {
    detail::Lookup lookup;
    const detail::ContextView view(context);
    // The slot is found first so that a bare reference can use the summary stored in the context.
    return detail::excludes(alternative, detail::bareReferenceSlot(alternative, view), view, value, lookup);
}

Value f_vv_summary(const Value& rule, const Value& context) {
    return detail::summary(rule, detail::ContextView(context));
}

bool f_vv_excluded(const Value& summary, const Value& value) {
    detail::Lookup lookup;
    return detail::excluded(summary, value, lookup);
}

std::int64_t f_vv_position(const Value& context, const Value& name) {
    return detail::ContextView(context).position(r_text(name).asText());
}

Value f_vv_select(const Value& node, const Value& steps) {
    detail::Lookup lookup;
    const Value* found = detail::select(node, r_list(steps).items(), lookup);
    return found ? *found : prelude::absentNode();
}

}  // namespace programs::contract
