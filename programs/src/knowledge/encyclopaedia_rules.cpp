// The rules of the encyclopaedia analysis: claims, classification, roles, held targets,
// relation types, unresolved entry references and subject duplicates.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/encyclopaedia_parts.hpp"
#include "knowledge/nodes.hpp"
#include "programs/knowledge/encyclopaedia.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"

namespace programs::encyclopaedia::detail {

using knowledge::detail::found;
using knowledge::detail::index;
using knowledge::detail::key;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::hasKind;
using prelude::nodeItem;
using rich_document::f_rd_seq;

using Scope = std::pair<std::string, std::string>;

namespace {

// Puts zeros in front of a text until it is width characters long, so "7" at width 4 becomes
// "0007". The size test comes before the subtraction because the sizes are unsigned; a text
// already longer than width comes back unchanged.
std::string pad(std::string_view text, std::size_t width) {
    std::string out(text.size() < width ? width - text.size() : 0, '0');
    out.append(text);
    return out;
}

// Reduces a node to a text that textLess can order: the text held in a "70106" tagged node, or an
// integer year by way of yearText. Any other node gives the empty text, which the scope functions
// read as an open end.
std::string instant(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (knowledge::detail::isTaggedText(bare, "70106")) return std::string(prelude::textOf(nodeItem(bare, 2)));
    if (hasKind(bare, "int")) return yearText(prelude::textOf(bare));
    return {};
}

// Turns an :as-of value into a scope. A map with :from or :to gives the two instants, and a side
// that yields no instant stays empty and so open. Any other value is a single instant used for
// both ends: the year 1990 becomes ("1990", "1990"). A value with no instant at all becomes a
// scope open on both sides, which overlaps all others.
Scope span(const Value& node) {
    const Value map = f_pg_block(node);
    if (hasKind(map, "map") && (f_pg_has(map, "from") || f_pg_has(map, "to"))) {
        return {instant(f_pg_get(map, "from")), instant(f_pg_get(map, "to"))};
    }
    std::string t = instant(node);
    return {t, t};
}

bool holds(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Checks one claim value against the :datatype of its property and adds at most one finding. A
// datatype that matches none of the branches passes without a finding.
void datatype(Analysis& a, const Value& path, const std::string& name, const Property& p, const Value& value) {
    const std::string& t = p.datatype;
    if ((t == "text" || t == "url") && !hasKind(value, "text")) {
        found(a.findings, "claim-datatype", path, "the value of :" + name + " is not text, which its :datatype declares");
    } else if (t == "boolean" && !hasKind(value, "bool")) {
        found(a.findings, "claim-datatype", path,
              "the value of :" + name + " is not true or false, which its :datatype declares");
    } else if ((t == "entity" || t == "media") && refText(value).empty()) {
        found(a.findings, "claim-datatype", path,
              "the value of :" + name + " is not a reference, which its :datatype declares");
    } else if (t == "enum") {
        const std::string symbol = symbolText(value);
        if (symbol.empty()) {
            found(a.findings, "claim-datatype", path,
                  "the value of :" + name + " is not a symbol, which its :datatype declares");
        } else if (!p.allowed.empty() && !holds(p.allowed, symbol)) {
            // An empty allowed list means the property names no values, so any symbol is accepted
            // for it.
            found(a.findings, "claim-datatype", path,
                  "the value :" + symbol + " of :" + name + " is outside the values that property declares");
        }
    }
}

}  // namespace

// Gives years one width so that comparing bytes compares years: "987" becomes "0987" and sorts
// before "1066", which the bare digits would not do. A leading minus takes one of the four places,
// as in "-044" for "-44", and sorts before the digits, so negative years come before the others.
std::string yearText(std::string_view d) {
    if (d.empty()) return {};
    if (d.front() == '-') {
        const std::string_view m = d.substr(1);
        // The bound is the magnitude of the lowest signed 64-bit integer. It is compared as text
        // only when both sides have 19 digits, because text order matches numeric order only at
        // equal length. Anything beyond the bound returns the empty text.
        if (m.size() > 19 || (m.size() == 19 && textLess("9223372036854775808", m))) return {};
        std::string out(1, '-');
        out.append(pad(m, 3));
        return out;
    }
    // The same length-then-text test for years without a minus, against the largest unsigned
    // 64-bit integer.
    if (d.size() > 20 || (d.size() == 20 && textLess("18446744073709551615", d))) return {};
    return pad(d, 4);
}

bool textLess(std::string_view a, std::string_view b) { return a < b; }  // WTF-8 bytes order as code points

// Scopes include both ends, so ("1990", "1995") and ("1995", "2000") overlap, while ("1990",
// "1995") and ("1996", "") do not. Open ends are tested before any comparison because the empty
// text sorts below all others: an open "to" compared directly would look like the earliest
// possible end.
bool overlaps(const Scope& a, const Scope& b) {
    if (!a.second.empty() && !b.first.empty() && textLess(a.second, b.first)) return false;
    if (b.second.empty() || a.first.empty()) return true;
    return !textLess(b.second, a.first);
}

namespace {

// A scope end: an open "from" orders before every text, an open "to" after every text.
struct End {
    int rank;  // 0 open from, 1 a text, 2 open to
    std::string_view text;
};

// Ranks decide first and texts are compared only between two ends of rank 1. Two open ends of the
// same kind are therefore equal, with neither before the other, which keeps this a strict weak
// ordering as the sorts and merges below require.
bool before(const End& a, const End& b) { return a.rank != b.rank ? a.rank < b.rank : a.rank == 1 && textLess(a.text, b.text); }
// Here and in toEnd the side decides what an empty text means: open at the start is rank 0, open
// at the finish is rank 2.
End fromEnd(const Scope& s) { return s.first.empty() ? End{0, {}} : End{1, s.first}; }
End toEnd(const Scope& s) { return s.second.empty() ? End{2, {}} : End{1, s.second}; }

}  // namespace

// Two scopes overlap when neither ends before the other begins. Scopes sorted by their start sit
// under a tree whose nodes hold their scopes by descending end; a query for scope j visits the
// nodes covering every scope that starts no later than j ends, and takes from each only those
// that end no earlier than j starts. Each overlapping pair is met from both sides.
std::vector<std::pair<std::size_t, std::size_t>> overlappingPairs(const std::vector<Scope>& scopes) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const std::size_t n = scopes.size();
    if (n < 2) return pairs;
    std::vector<std::size_t> byStart(n);
    for (std::size_t i = 0; i < n; ++i) byStart[i] = i;
    // Sorting by start puts the scopes that begin no later than a given end into a prefix of
    // byStart, which is what the partition_point search below depends on.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t x, std::size_t y) { return before(fromEnd(scopes[x]), fromEnd(scopes[y])); });
    // The leaves of the tree sit at width to 2 * width - 1, and the children of a node are at
    // twice its number and one more. With three scopes width is 4, the leaves in use are 4, 5 and
    // 6, and leaf 7 stays an empty list that merges as nothing.
    std::size_t width = 1;
    while (width < n) width *= 2;
    std::vector<std::vector<std::size_t>> nodes(2 * width);
    // The arguments are swapped to get descending order, so scopes with an open "to" come first in
    // a node's list.
    auto byEndDescending = [&](std::size_t x, std::size_t y) { return before(toEnd(scopes[y]), toEnd(scopes[x])); };
    for (std::size_t pos = 0; pos < n; ++pos) nodes[width + pos] = {byStart[pos]};
    // Runs from the highest inner node down to the root at 1, so both children are complete before
    // their parent merges them. std::merge needs its inputs sorted by the same comparison, which
    // the single-item leaves satisfy from the start.
    for (std::size_t node = width - 1; node >= 1; --node) {
        const auto& left = nodes[2 * node];
        const auto& right = nodes[2 * node + 1];
        nodes[node].resize(left.size() + right.size());
        std::merge(left.begin(), left.end(), right.begin(), right.end(), nodes[node].begin(), byEndDescending);
    }
    for (std::size_t j = 0; j < n; ++j) {
        const End start = fromEnd(scopes[j]), end = toEnd(scopes[j]);
        // Counts the scopes that start no later than scope j ends. They fill positions 0 to count
        // - 1 of byStart, so the query below covers exactly that many leaves.
        const std::size_t count = static_cast<std::size_t>(
            std::partition_point(byStart.begin(), byStart.end(),
                                 [&](std::size_t k) { return !before(end, fromEnd(scopes[k])); }) -
            byStart.begin());
        auto visit = [&](std::size_t node) {
            for (std::size_t k : nodes[node]) {
                // The list runs by descending end, so once one scope ends before j starts, the
                // rest of the list does too. This keeps the work close to the number of overlaps
                // instead of the number of scopes.
                if (before(toEnd(scopes[k]), start)) break;
                // Keeps the pair from one of its two sides and also drops the match of a scope
                // with itself.
                if (k < j) pairs.emplace_back(j, k);
            }
        };
        // Climbs the half-open leaf range from l to r, visiting a node alone when its parent would
        // also cover leaves outside the range. With width 4 and count 3 the range is 4 to 7: r is
        // odd, so node 6 is visited; one level up the range is 2 to 3 and node 2 is visited,
        // covering leaves 4 and 5. The visited nodes never share a leaf, so no scope k is met
        // twice for one j.
        for (std::size_t l = width, r = width + count; l < r; l /= 2, r /= 2) {
            if (l & 1) visit(l++);
            if (r & 1) visit(--r);
        }
    }
    // For one j the matches arrive in the order of tree nodes and their ends, so a final sort is
    // needed to give the promised order by j, then k.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Works in two passes. The first checks claims one at a time and gathers the scopes of those on
// :single properties; the second looks for overlaps within each property. Conflict findings
// therefore follow all the findings on individual claims.
void claims(Analysis& a) {
    struct Single {
        std::int64_t claim;
        Scope scope;
    };
    // Undisputed claims on single properties, grouped by property, in claim order.
    std::unordered_map<std::string, std::vector<Single>> singles;
    struct Pending {
        std::int64_t j, k;
        // Points at a key inside singles. The map gains no entries once the pending list is being
        // built, so the pointer holds until the findings are written.
        const std::string* property;
    };
    const Value base = key(Value::list(), "claims");
    const List items = sequence(f_pg_get(a.block, "claims"));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value path = index(base, static_cast<std::int64_t>(i));
        const Value claim = f_pg_block(items[i]);
        const bool isMap = hasKind(claim, "map");
        const std::string property = symbolText(f_pg_get(claim, "property"));
        // A claim that is not a map counts as having no source. The loop goes on afterwards, so
        // one claim can collect several findings.
        if (!isMap || !f_pg_has(claim, "source")) {
            found(a.findings, "claim-source", path, "a claim on :" + property + " with no :source");
        }
        const Property* p = a.properties.find(property);
        if (!p) {
            // When the analysis is incomplete, a missing declaration is not conclusive, so it is
            // noted as an undecided code instead of being reported against the claim.
            if (a.incomplete) {
                a.undecided.note("property-undeclared");
            } else {
                found(a.findings, "property-undeclared", path, "the property :" + property + " is declared nowhere");
            }
            // Without a declaration there is no :temporal, :datatype or :single to hold the claim
            // to, so the remaining checks are skipped.
            continue;
        }
        if (p->temporal && (!isMap || !f_pg_has(claim, "as-of"))) {
            found(a.findings, "claim-as-of", path, ":" + property + " is declared :temporal and this claim has no :as-of");
        }
        datatype(a, path, property, *p, f_pg_get(claim, "value"));
        // A :disputed claim is left out of the comparison altogether, so it conflicts with no
        // other claim, disputed or not.
        if (p->single && symbolText(f_pg_get(claim, "status")) != "disputed") {
            singles[property].push_back({static_cast<std::int64_t>(i), span(f_pg_get(claim, "as-of"))});
        }
    }
    // Pairs (j, k) with k before j on one property, reported in the order of j, then k.
    std::vector<Pending> pending;
    for (const auto& [property, rows] : singles) {
        std::vector<Scope> scopes;
        for (const Single& row : rows) scopes.push_back(row.scope);
        // overlappingPairs answers with positions within this property's rows, which are turned
        // back into positions in :claims. If the property is held by claims 0, 3 and 5, the pair
        // (2, 0) becomes claims 5 and 0. Rows are in claim order, so the later claim stays first.
        for (const auto& [j, k] : overlappingPairs(scopes)) pending.push_back({rows[j].claim, rows[k].claim, &property});
    }
    // singles is an unordered map, so the properties come up in no fixed order. Sorting by claim
    // positions makes the order of the findings the same from run to run.
    std::sort(pending.begin(), pending.end(), [](const Pending& x, const Pending& y) {
        return x.j != y.j ? x.j < y.j : x.k < y.k;
    });
    for (const Pending& p : pending) {
        // The finding is placed on the later claim of the pair, and its text names the earlier one
        // first.
        found(a.findings, "single-conflict", index(base, p.j),
              "claims " + std::to_string(p.k) + " and " + std::to_string(p.j) + " both hold :" + *p.property +
                  ", which is declared :single, over scopes that overlap, and neither is :disputed");
    }
}

namespace {

// One step up the hierarchy. Declared extensions are consulted before the closed rows, so a name
// held by both follows its extension. The empty text means there is no parent to go to and ends
// the climb in classify.
std::string parentOf(const Analysis& a, const std::string& name) {
    if (const std::string* p = a.extensions.find(name)) return *p;
    if (const std::string* p = a.closed.find(name)) return *p;
    return {};
}

bool aboutTitle(const std::string& role) { return role == "disambiguation" || role == "index" || role == "list"; }

bool redirectAllows(std::string_view k) {
    for (std::string_view allowed : {"conforms", "title", "role", "status", "at", "locale", "subject", "relations"}) {
        if (k == allowed) return true;
    }
    return false;
}

// Maps a member key to the part of the block where its reference should be held: both "cite" and
// "source" look in "sources". An empty answer tells targets that the key is not one to check.
std::string holderOf(std::string_view k) {
    if (k == "cite" || k == "source") return "sources";
    if (k == "note") return "notes";
    if (k == "media") return "media";
    return {};
}

}  // namespace

// Checks the declared extensions first, whatever the entry's own :classify holds, and then the
// branches the entry lists. An extension may hang only from a closed branch, so extensions go one
// level deep.
void classify(Analysis& a) {
    const Value extensionsPath = key(Value::list(), "branch-extensions");
    for (const auto& [name, parent] : a.extensions.rows()) {
        if (a.closed.holds(parent)) continue;
        if (a.extensions.holds(parent)) {
            found(a.findings, "extension-depth", key(extensionsPath, name),
                  "hangs from :" + parent + ", which is itself declared here, so the node is two levels below the "
                                            "closed hierarchy");
        } else {
            found(a.findings, "branch-undeclared", key(extensionsPath, name),
                  "hangs from :" + parent + ", which nothing declares");
        }
    }
    const Value classifyMap = f_pg_block(f_pg_get(a.block, "classify"));
    if (!hasKind(classifyMap, "map")) {
        // A redirect, or an entry with no role, may go without :classify; for other roles its
        // absence is a finding.
        if (a.role != "redirect" && !a.role.empty()) {
            found(a.findings, "classify-absent", key(Value::list(), "classify"),
                  "an entry whose :role is :" + a.role + " carries no :classify");
        }
        return;
    }
    std::vector<std::string> branches;
    std::unordered_set<std::string> listed;
    for (const Value& item : sequence(f_pg_get(classifyMap, "branches"))) {
        std::string name = symbolText(item);
        // The set drops repeated branches, so a branch listed twice is judged once. It also
        // answers the ancestor test below, and is therefore filled completely before that loop
        // starts.
        if (listed.insert(name).second) branches.push_back(std::move(name));
    }
    const Value path = key(key(Value::list(), "classify"), "branches");
    for (const std::string& x : branches) {
        if (!a.closed.holds(x) && !a.extensions.holds(x)) {
            if (a.incomplete) {
                a.undecided.note("branch-undeclared");
            } else {
                found(a.findings, "branch-undeclared", path, ":" + x + " is neither in the closed hierarchy nor declared here");
            }
        }
        std::string p = parentOf(a, x);
        // Climbs from a listed branch and reports each ancestor that is listed too. With x under p
        // and p under g, listing x and g gives one finding, at the second step. The step limit is
        // what ends the climb when extensions name each other as parents and the chain never runs
        // out.
        for (int steps = 0; !p.empty() && steps < kAncestorStepLimit; ++steps) {
            if (listed.count(p)) {
                found(a.findings, "branch-ancestor", path, "holds both :" + x + " and its ancestor :" + p + ", which is derived");
            }
            p = parentOf(a, p);
        }
    }
}

void roles(Analysis& a) {
    const std::string kind = symbolText(f_pg_get(f_pg_block(f_pg_get(a.block, "classify")), "kind"));
    // Compares two yes-or-no answers, so a mismatch in either direction is reported: :meta on an
    // entry that is not about a title, or another kind on one that is.
    if ((kind == "meta") != aboutTitle(a.role)) {
        found(a.findings, "kind-role", key(key(Value::list(), "classify"), "kind"),
              "is :" + kind + " on an entry whose :role is :" + a.role);
    }
    if (a.role == "redirect") {
        // An empty list to loop over when the block yields no map entries, so the loop needs no
        // separate null case.
        static const List none;
        const List* entries = knowledge::detail::mapOf(a.block);
        for (const Value& entry : entries ? *entries : none) {
            const Value& k = nodeItem(entry, 0);
            if (!hasKind(k, "text") || redirectAllows(prelude::textOf(k))) continue;
            const std::string name(prelude::textOf(k));
            found(a.findings, "redirect-keys", key(Value::list(), name),
                  "a :redirect entry carries :" + name + ", and a redirect is a resolution rather than an entry");
        }
    }
    // A list counts as being about a title for the :kind test above but may still carry claims, so
    // the refusal reaches only the disambiguation and index roles.
    if (aboutTitle(a.role) && a.role != "list" && f_pg_has(a.block, "claims")) {
        found(a.findings, "claims-refused", key(Value::list(), "claims"),
              "an entry whose :role is :" + a.role + " is about a title, so there is nothing for a claim to be about");
    }
}

// Finds references into this block's own sources, notes and media that have nothing behind them.
// Misses are gathered during the walk and turned into findings afterwards, one for each distinct
// pair of key and reference.
void targets(Analysis& a) {
    std::vector<std::pair<std::string, std::string>> misses;
    std::unordered_set<std::string> recorded;  // key, U+0000, reference
    auto unheld = [&](std::string_view memberKey, const Value& value) {
        const std::string holder = holderOf(memberKey);
        if (holder.empty()) return;
        const std::string ref = refText(value);
        // Only references that begin with the holder's name and a dot are tested here. Under
        // "cite", "sources.smith" is looked up as "smith" in the block's sources, while a
        // reference with another beginning is passed over.
        if (ref.empty() || !startsWith(ref, holder + ".")) return;
        const std::string_view rest = std::string_view(ref).substr(holder.size() + 1);
        const Value held = f_pg_block(f_pg_get(a.block, holder));
        if (hasKind(held, "map") && f_pg_has(held, rest)) return;
        std::string id(memberKey);
        id.push_back('\0');
        id.append(ref);
        // The key is part of the identity, so one missing reference used under both "cite" and
        // "source" is recorded twice, while repeats under the same key are recorded once.
        if (recorded.insert(id).second) misses.emplace_back(memberKey, ref);
    };
    // An explicit stack keeps deep nesting off the call stack. Nodes are taken from its end, so
    // the notes are walked first and the body last, and this settles the order of the misses.
    List stack = {f_pg_get(a.block, "body"), f_pg_get(a.block, "claims"), f_pg_get(a.block, "notes")};
    while (!stack.empty()) {
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (hasKind(node, "map")) {
            for (const Value& entry : prelude::mapEntries(node)) {
                const Value& k = nodeItem(entry, 0);
                if (!hasKind(k, "text")) continue;
                // The test needs the member key to know where to look, so it is made here on the
                // value directly under the key. Items of a sequence have no key of their own and
                // are only walked into.
                unheld(prelude::textOf(k), nodeItem(entry, 1));
                stack.push_back(nodeItem(entry, 1));
            }
        } else if (hasKind(node, "seq")) {
            for (const Value& item : prelude::seqItems(node)) stack.push_back(item);
        }
    }
    for (const auto& [memberKey, ref] : misses) {
        if (a.incomplete) {
            a.undecided.note("target-unresolved");
        } else {
            found(a.findings, "target-unresolved", key(Value::list(), memberKey),
                  "names " + ref + ", which this document does not hold");
        }
    }
}

void relations(Analysis& a) {
    const Value base = key(Value::list(), "relations");
    const std::unordered_set<std::string> names(a.relationNames.begin(), a.relationNames.end());
    const List items = sequence(f_pg_get(a.block, "relations"));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string type = symbolText(f_pg_get(f_pg_block(items[i]), "type"));
        // A relation whose type gives no symbol is passed over, since there is no name to look up.
        if (type.empty() || names.count(type)) continue;
        found(a.findings, "relation-type-unknown", index(base, static_cast<std::int64_t>(i)),
              "the relation type :" + type + " is neither one this vocabulary lists nor one this document declares");
    }
}


// Walks the whole block with an explicit stack and gathers references beginning with "entry/" that
// stand directly under a text key. The set decides whether a reference is new and the vector keeps
// the order of first meeting.
std::vector<std::string> entryTargets(const Value& block) {
    std::vector<std::string> out;
    std::unordered_set<std::string> gathered;
    auto add = [&](const Value& value) {
        std::string ref = refText(value);
        // The set takes its own copy before the text is moved into the result, so the order of the
        // two operations matters.
        if (startsWith(ref, "entry/") && gathered.insert(ref).second) out.push_back(std::move(ref));
    };
    List stack = {block};
    while (!stack.empty()) {
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (hasKind(node, "map")) {
            for (const Value& entry : prelude::mapEntries(node)) {
                if (!hasKind(nodeItem(entry, 0), "text")) continue;
                add(nodeItem(entry, 1));
                stack.push_back(nodeItem(entry, 1));
            }
        } else if (hasKind(node, "seq")) {
            for (const Value& item : prelude::seqItems(node)) stack.push_back(item);
        }
    }
    // These references are items of a list, not values directly under a key, so the walk above
    // steps into them without adding them. They are added here, and the set keeps out those
    // already met.
    const Value subject = f_pg_block(f_pg_get(block, "subject"));
    for (const Value& item : sequence(f_pg_get(subject, "not-to-be-confused-with"))) add(item);
    return out;
}

namespace {

// Builds one comparable text for each subject identifier, so scheme "isbn" with value "123" gives
// "isbn:123". Items lacking either part, or holding an empty one, are skipped, because two such
// items could otherwise match without naming the same thing.
std::vector<std::string> subjectIds(const Value& block) {
    std::vector<std::string> out;
    const Value subject = f_pg_block(f_pg_get(block, "subject"));
    for (const Value& item : sequence(f_pg_get(subject, "identifiers"))) {
        const Value map = f_pg_block(item);
        std::string_view scheme, value;
        if (!knowledge::detail::textNodeView(f_pg_get(map, "scheme"), scheme) ||
            !knowledge::detail::textNodeView(f_pg_get(map, "value"), value) || scheme.empty() || value.empty()) {
            continue;
        }
        std::string id(scheme);
        id.push_back(':');
        id.append(value);
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    }
    return out;
}

}  // namespace

// Counts the targets that no document carries and compares the number with the one stated under
// :coverage. Documents indexes only identifiers announced through want, and builds that index on
// first use, so both forms of a target must be announced before the first lookup.
void unresolved(Analysis& a, const Documents& documents, const std::vector<std::string>& targets) {
    std::int64_t count = 0;
    for (const std::string& t : targets) {
        // A target also counts as resolved through its "/v0" form: "entry/x" is met by a block
        // carrying "entry/x/v0".
        if (!documents.carries(t) && !documents.carries(t + "/v0")) ++count;
    }
    const Value stated = f_pg_get(f_pg_block(f_pg_get(a.block, "coverage")), "unresolved");
    const Value path = key(key(Value::list(), "coverage"), "unresolved");
    const std::string counted = std::to_string(count);
    if (hasKind(stated, "int")) {
        const std::string_view text = prelude::textOf(stated);
        // The stated integer is compared by its digits, so no conversion can overflow. A number
        // too high is reported just like one too low.
        if (text != counted) {
            found(a.findings, "unresolved-count", path,
                  "states " + std::string(text) + ", and " + counted + " distinct entry references resolve to nothing");
        }
    } else if (count > 0) {
        found(a.findings, "unresolved-count", path,
              "is absent, and " + counted + " distinct entry references resolve to nothing");
    }
}

// Looks through the context's documents for other encyclopaedia blocks that claim one of this
// block's subject identifiers. With no identifiers of its own there is nothing to share, and the
// documents are not read.
void duplicates(Analysis& a, const Documents& documents, int self) {
    const std::vector<std::string> ids = subjectIds(a.block);
    if (ids.empty()) return;
    const std::unordered_set<std::string> own(ids.begin(), ids.end());
    std::string_view name;
    knowledge::detail::textNodeView(f_pg_get(a.context, "name"), name);
    const Value path = key(key(Value::list(), "subject"), "identifiers");
    for (std::size_t d = 0; d < documents.all().size(); ++d) {
        const std::vector<BlockEntry> entries = blocksOf(documents.all()[d]);
        const bool identified = std::any_of(entries.begin(), entries.end(),
                                            [](const BlockEntry& e) { return !identifiersOf(e.raw).empty(); });
        // A document in which no block carries an identifier is skipped whole, before its subjects
        // are looked at.
        if (!identified) continue;
        for (const BlockEntry& entry : entries) {
            // Both tests are needed to skip just the block under analysis: another block of the
            // same document, or a block with the same key in another document, is still compared.
            if (static_cast<int>(d) == self && entry.key == name) continue;
            if (refText(f_pg_get(entry.map, "conforms")) != "vocab/encyclopaedia/v0") continue;
            // subjectIds returns distinct texts, so a shared identifier gives one finding for each
            // block that also claims it.
            for (const std::string& id : subjectIds(entry.map)) {
                if (own.count(id)) {
                    found(a.findings, "subject-duplicate", path, "resolves to " + id + ", which " + entry.key + " also claims");
                }
            }
        }
    }
}

}  // namespace programs::encyclopaedia::detail
