// The run's exclusion tests of any-of alternatives: the walk of each value found by its kind,
// its members' spellings or its signature, and kept per rule.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/engine_run.hpp"
#include "contract/exclusion_plan.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

// The value's member under a key whose text outlives the walk of one any-of rule, looked up once.
const Value* Run::memberOf(const Value& map, std::string_view key) {
    for (const auto& [name, member] : _members)
        if (sameText(name, key)) return member;
    const Value* member = _lookup.member(map, key);
    _members.emplace_back(key, member);
    return member;
}

// The members under the keys read in one pass over a small map whose keys are all plain text
// nodes (as `vvFind` reads such a map: the first entry of a text); other maps are left to
// `memberOf`.
void Run::membersOf(const Value& map, const std::vector<std::string>& keys) {
    const List& entries = listAt(map);
    if (entries.size() > detail::kMapIndexThreshold || !_members.empty()) return;
    if (keys.size() == 1) {
        // One key: the first entry under it, or none.
        _members.emplace_back(keys[0], nullptr);
        for (const Value& entry : entries) {
            const Value& key = itemOf(entry, 0);
            if (!key.isList()) return _members.clear();
            const List& k = key.items();
            if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText())
                return _members.clear();
            if (!_members[0].second && sameText(keys[0], k[1].asText())) _members[0].second = &itemOf(entry, 1);
        }
        return;
    }
    _found.assign(keys.size(), nullptr);
    for (const Value& entry : entries) {
        const Value& key = itemOf(entry, 0);
        if (!key.isList()) return;
        const List& k = key.items();
        if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText()) return;
        const std::string_view text = k[1].asText();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!_found[i] && sameText(keys[i], text)) _found[i] = &itemOf(entry, 1);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) _members.emplace_back(keys[i], _found[i]);
}

bool Run::signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out) {
    out.clear();
    _spellings.clear();
    const std::string_view kind = kindText(value);
    appendSized(out, kind);
    if (!spelled(kind, "map")) return true;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::size_t start = out.size();
        if (!appendMember(out, limitMember(value, keys, k))) return false;
        _spellings.emplace_back(start, out.size() - start);
    }
    return true;
}

// The alternatives `plain` would walk for a value whose signature was just read: those of its
// kind (or of any kind) whose limits all admit the members the value has.
void Run::walkedBySpelling(const ExclusionPlan& known, std::string_view kind, std::vector<std::uint32_t>& out) {
    out.clear();
    const bool map = spelled(kind, "map");
    _admitting.clear();
    if (map) {
        for (std::size_t k = 0; k < known.keys.size(); ++k) {
            const std::string_view spelling(_signature.data() + _spellings[k].first, _spellings[k].second);
            if (spelled(spelling, "0")) {
                _admitting.push_back(nullptr);  // no member: the limit does not apply
                continue;
            }
            const auto found = known.admits[k].find(std::string(spelling));
            _admitting.push_back(found == known.admits[k].end() ? &_admitsNone : &found->second);
        }
    }
    walkedByAdmitting(known, kind, out);
}

// The alternatives of the kind (or of any kind) that no limit excludes, `_admitting` holding per
// limit key the alternatives admitting the value's member (null where it has none).
void Run::walkedByAdmitting(const ExclusionPlan& known, std::string_view kind, std::vector<std::uint32_t>& out) {
    admittedWalk(known, kind, _admitting, out);
}

// What `walkedBySpelling` answers for a map value, its members found by their texts instead of
// a written signature, and kept per run by the rows of alternatives admitting them; null where
// a member gives no signature (the value is then tested plainly).
const std::vector<std::uint32_t>* Run::walkedByMembers(const Rule& rule, const Value& value) {
    const ExclusionPlan& plan = rule.plan;
    membersOf(value, plan.keys);
    if (plan.keys.size() == 1) {
        const Value* member = limitMember(value, plan.keys, 0);
        if (!member) return &plan.absentWalk;
        char kind = 0;
        std::string_view tag, text;
        if (!memberParts(*member, kind, tag, text)) return nullptr;
        if (const auto found = plan.byText[0].find(text); found != plan.byText[0].end())
            for (const ExclusionPlan::Spelled& s : found->second)
                if (s.kind == kind && (kind == 't' || sameText(s.tag, tag))) return &s.walk;
        return &plan.unadmittedWalk;
    }
    _admitting.clear();
    for (std::size_t k = 0; k < plan.keys.size(); ++k) {
        const Value* member = limitMember(value, plan.keys, k);
        if (!member) {
            _admitting.push_back(nullptr);  // no member: the limit does not apply
            continue;
        }
        char kind = 0;
        std::string_view tag, text;
        if (!memberParts(*member, kind, tag, text)) return nullptr;
        const std::vector<char>* admits = &_admitsNone;
        if (const auto found = plan.byText[k].find(text); found != plan.byText[k].end())
            for (const ExclusionPlan::Spelled& s : found->second)
                if (s.kind == kind && (kind == 't' || sameText(s.tag, tag))) {
                    admits = s.admits;
                    break;
                }
        _admitting.push_back(admits);
    }
    AnyOfExclusions& known = exclusionsOf(rule);
    if (const auto hit = known.byRows.find(_admitting); hit != known.byRows.end()) return &hit->second;
    std::vector<std::uint32_t> walk;
    walkedByAdmitting(plan, "map", walk);
    if (known.byRows.size() < kRowSignatures) return &known.byRows.emplace(_admitting, std::move(walk)).first->second;
    _unsigned = std::move(walk);
    return &_unsigned;
}

// `detail::excludes` of one alternative, its slot known, with the value's members looked up
// once for all alternatives.
bool Run::excludes(const Value& alternative, std::int64_t slot, const Value& value, std::string_view kind) {
    Value fresh;
    const Value* summary = &fresh;
    if (slot < 0) {
        fresh = detail::summary(alternative, _context);
    } else {
        Value& cached = r_list(_context.summaries).mutableItems().at(static_cast<std::size_t>(slot));
        if (r_list(cached).items().empty()) cached = detail::summary(alternative, _context);
        summary = &cached;
    }
    const List& parts = r_list(*summary).items();
    const std::string_view type = r_text(parts.at(0)).asText();
    if (!spelled(type, "any") && !sameText(type, kind)) return true;
    if (!spelled(kind, "map")) return false;
    for (const Value& limit : r_list(parts.at(1)).items()) {
        const List& row = r_list(limit).items();
        // A fresh summary's keys die with it, so they are not kept.
        const std::string_view key = r_text(row.at(0)).asText();
        const Value* member = slot >= 0 ? memberOf(value, key) : _lookup.member(value, key);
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

// The alternatives of an any-of rule that the exclusion tests (as `detail::excludes` answers
// them) leave to walk for the value, in order; worked out once per rule and signature. The
// first value of a rule is tested plainly, which also reads every alternative's summary and so
// gives the limit keys.
const std::vector<std::uint32_t>& Run::walked(const Rule& rule, const Value& value) {
    const List& alternatives = *rule.anyOf;
    _members.clear();
    readSlots(rule, _context);
    const auto plain = [&](std::vector<std::uint32_t>& out) {
        out.clear();
        const std::string_view kind = kindText(value);
        for (std::uint32_t i = 0; i < alternatives.size(); ++i)
            if (!excludes(alternatives[i], rule.slots[i], value, kind)) out.push_back(i);
    };
    if (!_shareExclusions) {
        plain(_unsigned);
        return _unsigned;
    }
    const ExclusionPlan& plan = rule.plan;
    if (plan.byKindReady) {
        const NodeKind k = kindOfText(kindText(value));
        if (k != NodeKind::Other && (plan.keys.empty() || k != NodeKind::Map))
            return plan.byKind[static_cast<std::size_t>(k)];
        if (k == NodeKind::Map && plan.usable)
            if (const std::vector<std::uint32_t>* walk = walkedByMembers(rule, value)) return *walk;
    }
    AnyOfExclusions& known = exclusionsOf(rule);
    std::string& signature = _signature;  // its room is kept from one value to the next
    bool signed_ = false;
    const std::string_view kind = kindText(value);
    const auto kindOnly = [&] { return plan.planned && (plan.keys.empty() || !spelled(kind, "map")); };
    if (kindOnly())
        for (const auto& [seen, walk] : known.byKind)
            if (sameText(seen, kind)) return *walk;
    // The same nodes under the limit keys as a value met before: the same signature.
    bool byIdentity = false;
    if (plan.planned && !plan.keys.empty() && spelled(kindText(value), "map")) {
        membersOf(value, plan.keys);
        byIdentity = true;
        _identities.clear();
        for (std::size_t k = 0; k < plan.keys.size(); ++k) {
            const Value* member = limitMember(value, plan.keys, k);
            if (member && !member->sealed()) {
                byIdentity = false;
                break;
            }
            _identities.push_back(member ? member->identity() : nullptr);
        }
        if (byIdentity)
            for (const AnyOfExclusions::Seen& seen : known.byIdentity)
                if (seen.members == _identities) return *seen.walk;
    }
    const auto remember = [&](const std::vector<std::uint32_t>& walk) -> const std::vector<std::uint32_t>& {
        if (byIdentity && known.byIdentity.size() < kIdentitySignatures)
            known.byIdentity.push_back(AnyOfExclusions::Seen{_identities, &walk});
        if (kindOnly() && known.byKind.size() < kKindSignatures) known.byKind.emplace_back(kind, &walk);
        return walk;
    };
    if (plan.planned) {
        signed_ = signatureOf(plan.keys, value, signature);
        if (signed_) {
            if (auto hit = known.bySignature.find(signature); hit != known.bySignature.end()) return remember(hit->second);
        }
    }
    std::vector<std::uint32_t> walk;
    if (signed_ && plan.usable) {
        walkedBySpelling(plan, kindText(value), walk);
    } else {
        plain(walk);
    }
    if (!plan.planned) {
        planExclusions(rule, _context);
        signed_ = signatureOf(plan.keys, value, signature);
    }
    if (!signed_) {
        _unsigned = std::move(walk);
        return _unsigned;
    }
    return remember(known.bySignature.emplace(signature, std::move(walk)).first->second);
}

}  // namespace programs::contract::engine
