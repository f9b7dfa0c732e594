// Hash lookups over the lists of one structure context, for the call of the entry that opened it.

#include <algorithm>
#include <cstring>
#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document::detail {

namespace {

bool textIs(const Value& v, std::string_view s) { return v.isText() && v.asText() == s; }

const List& cacheOf(const Value& ctx, std::size_t cache) {
    return r_list(r_list(ctx).items().at(structure_slot::kCaches)).items().at(cache).items();
}

// Head of this thread's chain of open indexes, linked through _outer; null when none is open. An
// index opened on one thread is not found from another.
thread_local StructureIndex* innermostIndex = nullptr;

}  // namespace

// Opening an index puts it at the head of the chain and the destructor restores the one before it,
// so indexes must be closed in the reverse order of their opening, on the thread that opened them.
StructureIndex::StructureIndex(const Value& ctx) : _ctx(ctx), _outer(innermostIndex) { innermostIndex = this; }

StructureIndex::~StructureIndex() { innermostIndex = _outer; }

StructureIndex* StructureIndex::of(const Value& ctx) {
    for (StructureIndex* index = innermostIndex; index; index = index->_outer) {
        // Contexts are matched by identity, not by content. The outer indexes are tried too, so
        // one opened for another context in between does not hide this one.
        if (index->_ctx.identity() == ctx.identity()) return index;
    }
    return nullptr;
}

bool StructureIndex::claimed(std::string_view name) {
    const Value& list = r_list(_ctx).items().at(structure_slot::kClaimed);
    const List& claims = r_list(list).items();
    // At 32 claims the list is still scanned; from 33 on the table answers. hashClaims has to run
    // before claimSlot, which cannot probe a table without slots.
    if (claims.size() <= kScanned) return f_rst_in(list, name);
    hashClaims(claims);
    bool found = false;
    claimSlot(claims, name, claimHash(name), found);
    return found;
}

// The length picks the loads. With 11 bytes, a takes bytes 0 to 7 and b one word from byte 3, so
// bytes 3 to 7 are read twice and none is missed. With 5 bytes, a joins bytes 0 to 3 and 1 to 4.
// An empty name loads nothing.
std::uint64_t StructureIndex::claimHash(std::string_view s) noexcept {
    // Whole loads only, overlapping where the name is not a multiple of their width: a load of
    // bytes just stored one at a time would wait for them.
    const auto word = [&s](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + at, 8);
        return w;
    };
    const auto half = [&s](std::size_t at) {
        std::uint32_t w;
        std::memcpy(&w, s.data() + at, 4);
        return std::uint64_t{w};
    };
    const std::size_t n = s.size();
    const auto byte = [&s](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(s[at])}; };
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
        a = word(0);
        for (std::size_t at = 8; at + 8 <= n; at += 8) b = (b ^ word(at)) * 0x9e3779b97f4a7c15ull;
        if (n % 8 != 0) b = (b ^ word(n - 8)) * 0x9e3779b97f4a7c15ull;
    } else if (n >= 4) {
        a = half(0) | half(n - 4) << 32;
    } else if (n > 0) {
        // "a" and "aa" load the same value here, since a single byte fills all three places; they
        // differ only through n, which is mixed in below.
        a = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
    }
    std::uint64_t h = (a ^ 0x243f6a8885a308d3ull) * 0xbf58476d1ce4e5b9ull ^ (b + n) * 0x94d049bb133111ebull;
    // claimSlot starts its probe from the low bits and keeps the high half as a tag, so the shifts
    // carry high bits down into the low ones.
    h ^= h >> 31;
    h *= 0xd6e8feb86659fd93ull;
    return h ^ (h >> 32);
}

std::size_t StructureIndex::claimSlot(const List& claims, std::string_view name, std::uint64_t hash, bool& found) const {
    // A slot holds a position and one (0 when empty) under the high half of its name's hash. A
    // name is claimed at most once, so the one slot whose position holds it is its own; a slot
    // past the list's end was cut back and may be taken again, and every other is passed over.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The mask needs a slot count that is a power of two: with 64 slots it is 63, and a probe past
    // slot 63 goes on at slot 0. Doubling from 64 keeps to that.
    const std::size_t mask = _claimSlots.size() - 1;
    const auto high = static_cast<std::uint32_t>(hash >> 32);
    std::size_t free = kNone;
    for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
        const std::uint64_t held = _claimSlots[s];
        const auto at = static_cast<std::uint32_t>(held);
        if (at == 0) {
            // An empty slot ends the search, because slots are emptied only by a full rebuild. For
            // a new entry the first cut back slot met on the way is preferred.
            found = false;
            return free != kNone ? free : s;
        }
        // The stored number is the position plus one: with 40 claims, 41 means position 40, which
        // is gone. The probe still goes on, as the name may sit further along.
        if (at > claims.size()) {
            if (free == kNone) free = s;
        } else if (static_cast<std::uint32_t>(held >> 32) == high && textIs(claims[at - 1], name)) {
            found = true;
            return s;
        }
    }
}

void StructureIndex::roomForClaim(const List& claims, std::size_t hashed) {
    // Half the slots at most are taken, so every probe meets an empty one.
    if ((_claimsTaken + 1) * 2 <= _claimSlots.size()) return;
    // A table without slots fails the test above and starts with 64. There, 31 taken slots leave
    // room for one more (32 * 2 = 64), while 32 taken lead to 128 slots. Slot numbers found before
    // a growth no longer hold, so room is made before a slot is looked up.
    rehashClaims(claims, hashed, std::max<std::size_t>(64, _claimSlots.size() * 2));
}

void StructureIndex::rehashClaims(const List& claims, std::size_t hashed, std::size_t slots) {
    _claimSlots.assign(slots, 0);
    // putClaim counts the slots again as it fills them. Entries of claims that were cut back are
    // dropped here and stop using up room.
    _claimsTaken = 0;
    for (std::size_t p = 0; p < hashed; ++p) putClaim(claims, p, claimHash(claims[p].asText()));
}

void StructureIndex::reserveClaims(std::size_t count) {
    List& claims = r_list(_ctx).items().at(structure_slot::kClaimed).mutableItems();
    claims.reserve(count);
    if (count <= kScanned) return;
    // The doubling applies the bound of roomForClaim: for 100 claims, 202 exceeds 64 and 128,
    // which gives 256 slots. Starting from the present size keeps the table from shrinking.
    std::size_t slots = std::max<std::size_t>(64, _claimSlots.size());
    while ((count + 1) * 2 > slots) slots *= 2;
    if (slots == _claimSlots.size()) return;
    _claimsIndexed = std::min(_claimsIndexed, claims.size());
    rehashClaims(claims, _claimsIndexed, slots);
}

void StructureIndex::putClaim(const List& claims, std::size_t at, std::uint64_t hash) {
    bool found = false;
    const std::size_t slot = claimSlot(claims, claims[at].asText(), hash, found);
    // A slot taken over from a cut back claim was counted when it was first filled, so only an
    // empty one adds to the count.
    if (_claimSlots[slot] == 0) ++_claimsTaken;
    _claimSlots[slot] = (hash >> 32 << 32) | static_cast<std::uint32_t>(at + 1);
}

void StructureIndex::hashClaims(const List& claims) {
    // Claims are only appended, and cut back after a failed walk: hash those not hashed yet.
    _claimsIndexed = std::min(_claimsIndexed, claims.size());
    for (; _claimsIndexed < claims.size(); ++_claimsIndexed) {
        roomForClaim(claims, _claimsIndexed);
        putClaim(claims, _claimsIndexed, claimHash(claims[_claimsIndexed].asText()));
    }
}

bool StructureIndex::claimIfNew(const Value& name) {
    const Value* names[] = {&name};
    return claimEachIfNew(names, 1) == 1;
}

// Each name is appended before the next is looked up, so a repeat within the batch is found too:
// a, b, a on an empty list returns 2 and leaves a and b claimed. Nothing is undone here on such a
// stop.
std::size_t StructureIndex::claimEachIfNew(const Value* const* names, std::size_t count) {
    List& claims = r_list(_ctx).items().at(structure_slot::kClaimed).mutableItems();
    std::size_t j = 0;
    for (; j < count && claims.size() <= kScanned; ++j) {
        if (claimed(names[j]->asText())) return j;
        claims.push_back(*names[j]);
    }
    if (j == count) return count;
    hashClaims(claims);
    // The hashes first, and the slots they look at first asked for together.
    constexpr std::size_t kAtOnce = 32;
    std::uint64_t hashes[kAtOnce];
    for (std::size_t from = j; from < count; from += kAtOnce) {
        const std::size_t to = std::min(count, from + kAtOnce);
        for (std::size_t k = from; k < to; ++k) {
            hashes[k - from] = claimHash(names[k]->asText());
            // This is only a hint: if the table grows in the second loop the hint is lost, but the
            // hashes stay valid, as they do not depend on the table's size.
            if (!_claimSlots.empty()) __builtin_prefetch(&_claimSlots[hashes[k - from] & (_claimSlots.size() - 1)]);
        }
        for (std::size_t k = from; k < to; ++k) {
            roomForClaim(claims, claims.size());
            const std::string_view text = names[k]->asText();
            const std::uint64_t hash = hashes[k - from];
            bool found = false;
            const std::size_t slot = claimSlot(claims, text, hash, found);
            if (found) return k;
            if (_claimSlots[slot] == 0) ++_claimsTaken;
            claims.push_back(*names[k]);
            // Read after the append, the size is the new position plus one, the form claimSlot
            // expects.
            _claimSlots[slot] = (hash >> 32 << 32) | static_cast<std::uint32_t>(claims.size());
            _claimsIndexed = claims.size();
        }
    }
    return count;
}

namespace {

// 0xff never occurs in the UTF-8 of a text, so it keeps ("ab", "") and ("a", "b") apart.
constexpr char kKeySeparator = static_cast<char>(0xff);

}  // namespace

// Each hash is the starting value of the next, so the result is that of both keys and the
// separator read as one run of bytes, without building a joined string.
std::uint64_t StructureIndex::keysHash(std::string_view first, std::string_view second) noexcept {
    return hashOf(second, hashOf(std::string_view(&kKeySeparator, 1), hashOf(first)));
}

const Value* StructureIndex::kept(std::size_t cache, std::string_view first, std::string_view second) {
    const List& triples = cacheOf(_ctx, cache);
    if (triples.size() <= kScanned) return scannedTriple(_ctx, cache, first, second);
    Cache& index = _caches.at(cache);
    for (; index.indexed < triples.size(); ++index.indexed) {
        const Value& triple = triples[index.indexed];
        // try_emplace leaves an existing entry alone, so the earliest triple under a hash stays,
        // the one a scan from the front would meet first.
        index.first.try_emplace(keysHash(triple.items()[0].asText(), triple.items()[1].asText()), triple);
    }
    const auto found = index.first.find(keysHash(first, second));
    if (found == index.first.end()) return nullptr;
    const List& t = found->second.items();
    if (textIs(t[0], first) && textIs(t[1], second)) return &found->second;
    // Two key pairs under one hash: the later one is found by the scan.
    return scannedTriple(_ctx, cache, first, second);
}

bool StructureIndex::in(const Value& list, std::string_view text) {
    const List& items = r_list(list).items();
    if (items.size() <= kScanned) return f_rst_in(list, text);
    Members& members = _members[list.identity()];
    // Only a change of length brings a refill of a known list, so callers must not replace items
    // in place in a list they ask about here.
    if (members.list.identity() != list.identity() || members.size != items.size()) {
        members.list = list;
        members.size = items.size();
        members.texts.clear();
        for (const Value& item : items) {
            if (item.isText()) members.texts.emplace(item.asText());
        }
    }
    return members.texts.find(text) != members.texts.end();
}

StructureIndex::ChildRule StructureIndex::childRuleOf(const Value& row) {
    ChildRule rule;
    rule.row = row;
    const Value mode = prelude::f_pg_get(row, "children");
    rule.mode = symbolOf(mode);
    rule.allowed = f_rst_symbols(mode);  // no kinds unless a seq
    rule.caption = memberSymbol(row, "caption");
    return rule;
}

StructureIndex::ChildRule& StructureIndex::childRule(const Value& row) {
    const auto found = _childRules.find(row.identity());
    if (found != _childRules.end() && found->second.row.identity() == row.identity()) return found->second;
    ChildRule rule = childRuleOf(row);
    // Elements of an unordered_map do not move when others are added, so the reference stays valid
    // while rules of further rows are read.
    return _childRules.insert_or_assign(row.identity(), std::move(rule)).first->second;
}

const StructureIndex::KeyVerdict* StructureIndex::keyVerdict(std::string_view kind, bool derived,
                                                             std::string_view key) const {
    // Null means that no verdict has been kept yet, which is not the same as kPasses. The
    // transparent Hash lets both maps be searched without building a string.
    const auto& byKind = _keyVerdicts[derived ? 1 : 0];
    const auto verdicts = byKind.find(kind);
    if (verdicts == byKind.end()) return nullptr;
    const auto found = verdicts->second.find(key);
    return found == verdicts->second.end() ? nullptr : &found->second;
}

void StructureIndex::keepKeyVerdict(std::string_view kind, bool derived, std::string_view key, KeyVerdict verdict) {
    auto& byKind = _keyVerdicts[derived ? 1 : 0];
    auto verdicts = byKind.find(kind);
    if (verdicts == byKind.end()) verdicts = byKind.emplace(std::string(kind), Verdicts{}).first;
    verdicts->second.insert_or_assign(std::string(key), verdict);
}

StructureIndex::KindFacts& StructureIndex::kindFacts(std::string_view kind) {
    const auto found = _kindFacts.find(kind);
    if (found != _kindFacts.end()) return found->second;
    // A new entry has both facts unset; the caller fills them through the reference, and the next
    // call for the kind finds them there.
    return _kindFacts.emplace(std::string(kind), KindFacts{}).first->second;
}

const std::string& StructureIndex::orderOf(ChildRule& rule) {
    if (!rule.order) rule.order = memberSymbol(rule.row, "order");
    return *rule.order;
}

}  // namespace programs::rich_document::detail
