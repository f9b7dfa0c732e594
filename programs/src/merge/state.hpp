#pragma once

// The working record of one resolve step, and the plan and choice readers and writer.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nodes.hpp"

namespace programs::merge {

struct Limits {
    std::int64_t depth = 256;
    std::int64_t members = 1000000;
    std::int64_t conflicts = 100000;
    std::int64_t text = 20000;
    std::int64_t diffEdits = 2000;
};

// Lists keep arrival order. A choice record is the list [id, take, value, used];
// a conflict record [id, kind, path, path text, base, ours, theirs, sequence text or null];
// an automatic record [path, path text, from].
struct MergeState {
    bool twoWay = false;
    List policies;
    List choices;
    List conflicts;
    List deferred;
    List automatic;
    List stale;
    List usedChoices;
    Limits limits;
    List refusals;
    List axisFrames;
    // The positions of the choice records by conflict id, made at the first choice lookup.
    std::unordered_map<std::string, std::vector<std::size_t>> choicesById;
    std::size_t choicesIndexed = 0;

    // The eleven fields as one list, for the check continuation, and back.
    Value toList() const;
    static MergeState fromList(const Value& v);
};

void f_dm_refuse(MergeState& s, std::string_view code, const Value& detail);

// Plan and choices.
Value f_dm_plan(const MergeState& s, const List& digests, std::int64_t round, std::string_view status);
Value f_dm_choice_node(const Value& record);
std::vector<List> f_dm_related(const List& conflicts);
std::int64_t f_dm_read_plan(MergeState& s, const Value& plan, const List& digests);
bool f_dm_choice_form(const Value& n);
List f_dm_decisions(MergeState& s, const Value& choices);

// The merge policy: one record [over, identities, derived, text rows, axes] per block; lowers the limits.
List f_dm_policies(const Value& policy, Limits& limits);
bool f_dm_patterns_meet(const List& p, const List& r);
void f_dm_ambiguity(const List& records, std::size_t tableSlot, bool allPairs);

// Policy subjects and rules; a path's first step is its subject's key.
List f_dm_subject_policies(const List& records, const List& values);
void f_dm_subjects_unambiguous(const List& records, const Value& base, const Value& ours, const Value& theirs);
Value f_dm_rule(const List& records, const List& path, std::size_t tableSlot, const Value& fallback);
bool f_dm_derived(const List& records, const List& path, const List& parents);
bool f_dm_has_derived(const List& records);

// The value merge; the open marker is ["open"].
Value f_dm_open();
bool f_dm_is_open(const Value& n);
// The identity of a sequence member: its scheme and key text; none outside sequences.
struct MemberIdentity {
    bool present = false;
    Scheme scheme;
    std::string key;
};

void f_dm_automatic(MergeState& s, const List& path, const std::string& text, std::string_view from);
// The first choice record for the conflict id that no conflict took yet, now marked taken; null when none.
Value f_dm_decision(MergeState& s, const std::string& id);
Value f_dm_conflict(MergeState& s, const std::string& kind, const Value& base, const Value& ours, const Value& theirs,
                    const List& path, const std::string& pathText, const Value& sequenceText,
                    const MemberIdentity& identity = {});
// Keyed members of a seq node under its scheme, or false. With `like`, a seq node keyed first
// under the same scheme, an item that is the very list `like` holds at its place takes the key it
// had there instead of being read again, as the value merge keys ours and theirs after the base.
bool f_dm_keyed(const MergeState& s, const Value& seq, const Scheme& scheme, std::vector<MemberKey>& out,
                const Value* like = nullptr);
// Sequence merge of keyed members, with the order step.
Value f_dm_merge_sequence(MergeState& s, const std::vector<MemberKey>* base, const Value& baseSeq,
                          const std::vector<MemberKey>& ours, const Value& oursSeq, const std::vector<MemberKey>& theirs,
                          const Value& theirsSeq, const List& path, const std::string& pathText, const List& policies,
                          const Scheme& scheme);

// Text merge by hunks over code points.
struct Hunk {
    std::size_t start = 0;
    std::size_t end = 0;
    std::u32string replacement;
    bool operator==(const Hunk&) const = default;
};
bool f_dm_extends(char32_t c);
bool f_dm_hunks(const std::u32string& base, const std::u32string& other, std::size_t limit, std::vector<Hunk>& out);
std::vector<Hunk> f_dm_widen(const std::u32string& base, std::vector<Hunk> hunks);
bool f_dm_combine(const std::u32string& base, const std::vector<Hunk>& a, const std::vector<Hunk>& b,
                  std::u32string& out);
Value f_dm_text_merge(MergeState& s, const Value& base, const Value& ours, const Value& theirs, const List& path,
                      const std::string& pathText, const Value& sequenceText);

Value f_dm_merge(MergeState& s, const Value& base, const Value& ours, const Value& theirs,
                 const List& path, const std::string& pathText, const List& policies, const Value& sequenceText,
                 const List& parents, const MemberIdentity& identity = {});

}  // namespace programs::merge
