// Exclusion plans of any-of rules: their alternatives' summaries read once and arranged so that
// a value's walk is found by its members' spellings.

#include "contract/exclusion_plan.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/engine_nodes.hpp"
#include "contract/engine_rule.hpp"
#include "contract/names_internal.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

void appendSized(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
    out.append(text);
}

bool memberParts(const Value& member, char& kind, std::string_view& tag, std::string_view& text) {
    if (!member.isList()) return false;
    const List& m = member.items();
    if (m.size() == 2 && m[0].isText() && spelled(m[0].asText(), "text") && m[1].isText()) {
        kind = 't';
        text = m[1].asText();
        return true;
    }
    if (m.size() != 3 || !m[0].isText() || !spelled(m[0].asText(), "tagged") || !m[1].isText() || !m[2].isList())
        return false;
    const List& content = m[2].items();
    if (content.size() != 2 || !content[0].isText() || !spelled(content[0].asText(), "text") || !content[1].isText())
        return false;
    kind = 'g';
    tag = m[1].asText();
    text = content[1].asText();
    return true;
}

bool appendMember(std::string& out, const Value* member) {
    if (!member) {
        out.push_back('0');
        return true;
    }
    char kind = 0;
    std::string_view tag, text;
    if (!memberParts(*member, kind, tag, text)) return false;
    out.push_back(kind);
    if (kind == 'g') appendSized(out, tag);
    appendSized(out, text);
    return true;
}

namespace {

// The spelling a signature gives a member equal to the item, as `f_vv_equal` compares a text or
// tagged text member with it: none (`spelling` left empty) for an item no such member equals;
// false for an item whose form this reading does not vouch for.
bool spellingOf(const Value& item, std::string& spelling) {
    spelling.clear();
    if (!item.isList()) return false;
    const List& a = item.items();
    if (a.empty() || !a[0].isText()) return false;
    const std::string_view kind = a[0].asText();
    if (spelled(kind, "text")) {
        if (a.size() != 2 || !a[1].isText()) return false;
        spelling.push_back('t');
        appendSized(spelling, a[1].asText());
        return true;
    }
    if (spelled(kind, "tagged")) {
        if (a.size() != 3 || !a[1].isText() || !a[2].isList()) return false;
        const List& content = a[2].items();
        if (content.empty() || !content[0].isText()) return false;
        if (!spelled(content[0].asText(), "text")) return true;
        if (content.size() != 2 || !content[1].isText()) return false;
        spelling.push_back('g');
        appendSized(spelling, a[1].asText());
        appendSized(spelling, content[1].asText());
        return true;
    }
    return true;  // a node of another kind equals no text or tagged text
}

// Arranges the summaries (one per alternative) for `walkedBySpelling`.
void arrange(ExclusionPlan& known, const std::vector<Value>& summaries) {
    const std::size_t n = summaries.size();
    const std::size_t keys = known.keys.size();
    known.types.clear();
    known.limited.assign(keys, std::vector<char>(n, 0));
    known.admits.assign(keys, {});
    std::string spelling;
    for (std::size_t i = 0; i < n; ++i) {
        const List& parts = r_list(summaries[i]).items();
        known.types.emplace_back(r_text(parts.at(0)).asText());
        // Per key, the spellings every limit of this alternative on it admits.
        std::vector<std::vector<std::string>> admitted(keys);
        for (const Value& limit : r_list(parts.at(1)).items()) {
            const List& row = r_list(limit).items();
            const std::string_view key = r_text(row.at(0)).asText();
            const auto k = static_cast<std::size_t>(std::find(known.keys.begin(), known.keys.end(), key) - known.keys.begin());
            std::vector<std::string> spellings;
            for (const Value& item : r_list(row.at(1)).items()) {
                if (!spellingOf(item, spelling)) return;
                if (!spelling.empty()) spellings.push_back(spelling);
            }
            if (known.limited[k][i]) {
                std::erase_if(admitted[k], [&](const std::string& a) {
                    return std::find(spellings.begin(), spellings.end(), a) == spellings.end();
                });
            } else {
                admitted[k] = std::move(spellings);
            }
            known.limited[k][i] = 1;
        }
        for (std::size_t k = 0; k < keys; ++k)
            for (const std::string& a : admitted[k]) {
                std::vector<char>& row = known.admits[k][a];
                row.resize(n, 0);
                row[i] = 1;
            }
    }
    // The spellings read back, so that a member is found by its text without writing its own.
    known.byText.assign(keys, {});
    for (std::size_t k = 0; k < keys; ++k)
        for (const auto& admitted : known.admits[k]) {
            const std::string& a = admitted.first;  // a named copy: clang 14 captures no bindings
            std::size_t at = 1;
            const auto sized = [&] {
                std::size_t n = 0;
                std::memcpy(&n, a.data() + at, sizeof n);
                const std::string_view text(a.data() + at + sizeof n, n);
                at += sizeof n + n;
                return text;
            };
            const std::string tag(a[0] == 'g' ? sized() : std::string_view());
            const std::string_view text = sized();
            known.byText[k][std::string(text)].push_back(ExclusionPlan::Spelled{a[0], tag, &admitted.second, {}});
        }
    if (keys == 1) {
        // One key: every walk a map can get, worked out here.
        const std::vector<char> none;
        admittedWalk(known, "map", {nullptr}, known.absentWalk);
        admittedWalk(known, "map", {&none}, known.unadmittedWalk);
        for (auto& [text, spellings] : known.byText[0])
            for (ExclusionPlan::Spelled& spelling : spellings) admittedWalk(known, "map", {spelling.admits}, spelling.walk);
    }
    known.usable = true;
}

}  // namespace

// The alternatives of the kind (or of any kind) that no limit excludes, given per limit key the
// alternatives admitting the value's member (null where it has none, empty where none admits it).
void admittedWalk(const ExclusionPlan& known, std::string_view kind,
                  const std::vector<const std::vector<char>*>& admitting, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::uint32_t i = 0; i < known.types.size(); ++i) {
        const std::string& type = known.types[i];
        if (!spelled(type, "any") && !sameText(type, kind)) continue;
        bool excluded = false;
        for (std::size_t k = 0; k < admitting.size() && !excluded; ++k) {
            const std::vector<char>* admits = admitting[k];
            excluded = admits && known.limited[k][i] && (admits->empty() || !(*admits)[i]);
        }
        if (!excluded) out.push_back(i);
    }
}

// Plans an any-of rule's exclusions from its alternatives' summaries (those of references kept
// in the context's slots).
void planExclusions(const Rule& rule, const detail::ContextView& context) {
    const List& alternatives = *rule.anyOf;
    ExclusionPlan& known = rule.plan;
    std::vector<Value> summaries;
    summaries.reserve(alternatives.size());
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
        const std::int64_t slot = rule.slots[i];
        Value fresh;
        if (slot >= 0) {
            Value& cached = r_list(context.summaries).mutableItems().at(static_cast<std::size_t>(slot));
            if (r_list(cached).items().empty()) cached = detail::summary(alternatives[i], context);
            fresh = cached;
        } else {
            fresh = detail::summary(alternatives[i], context);
        }
        const Value& summary = summaries.emplace_back(std::move(fresh));
        for (const Value& limit : r_list(r_list(summary).items().at(1)).items()) {
            const std::string key(r_text(r_list(limit).items().at(0)).asText());
            if (std::find(known.keys.begin(), known.keys.end(), key) == known.keys.end()) known.keys.push_back(key);
        }
    }
    known.planned = true;
    // An alternative whose type is neither "any" nor the value's kind is excluded; for a value
    // other than a map, or where no limit has a key, nothing else is tested.
    for (std::size_t k = 0; k < known.byKind.size(); ++k) {
        std::vector<std::uint32_t>& walk = known.byKind[k];
        walk.clear();
        for (std::uint32_t i = 0; i < summaries.size(); ++i) {
            const std::string_view type = r_text(r_list(summaries[i]).items().at(0)).asText();
            if (spelled(type, "any") || sameText(type, kKindWords[k])) walk.push_back(i);
        }
    }
    known.byKindReady = true;
    arrange(known, summaries);
}

}  // namespace programs::contract::engine
