/*
 * Tells which blocks of a document changed and keeps what was built for the others. Values and
 * format rows are hashed into keys, one per block; keys and built blocks are filed by place number
 * where the address has one and by its text otherwise. A stack then lays the blocks out one below
 * the other, each either a built box or a far span of known height, and swaps one for the other in
 * place. Several memos know lists by address alone, so those lists must stay alive for as long as
 * the memo is used.
 */
#include "view_blocks.hpp"
#include "view_field.hpp"
#include "document_editor_release.hpp"
#include "plain_entries.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include <QPainter>

#include "document/tree.hpp"
#include "velto_present/node/node.hpp"

namespace present::detail {
namespace {

constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15ull;
// Past this many items the walk stops and the value hashes as never seen before.
constexpr std::size_t kMostItems = std::size_t{1} << 24;

// The running hash goes into each step, so the order of the calls counts, as it must for the items
// of a list.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    h ^= v + kSeed + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t bytesHash(std::uint64_t h, std::string_view bytes) {
    return mix(mix(h, bytes.size()), std::hash<std::string_view>()(bytes));
}

// Callers mix the kind in first, which keeps false apart from the number 0 and lets a null add
// nothing here.
std::uint64_t scalarHash(std::uint64_t h, const Value& v) {
    switch (v.kind()) {
        case programs::Kind::Null:
        case programs::Kind::List:
            return h;
        case programs::Kind::Bool:
            return mix(h, v.asBool() ? 1 : 0);
        case programs::Kind::Int:
            return v.isSmall() ? mix(h, static_cast<std::uint64_t>(v.asSmall())) : bytesHash(h, v.toMpz().get_str(16));
        case programs::Kind::Text:
            return bytesHash(h, v.asText());
        case programs::Kind::Bytes: {
            const auto& b = v.asBytes();
            return bytesHash(h, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        }
        case programs::Kind::Other:
            // Opaque values are equal only to themselves.
            return mix(h, reinterpret_cast<std::uintptr_t>(v.identity()));
    }
    return h;
}

}  // namespace

namespace {

// The walk of `hashOf`, recursive to a depth and by an explicit stack below it.
std::uint64_t hashFrom(const Value& value, std::size_t depth, std::size_t& walked, bool remember);

// The stack holds pointers into the value's own lists, so the value must outlive the walk. Each
// list's size is mixed in, which tells [[a], b] from [[a, b]].
std::uint64_t hashDeep(const Value& value, std::size_t& walked) {
    std::uint64_t h = kSeed;
    std::vector<const Value*> work{&value};
    while (!work.empty()) {
        const Value& v = *work.back();
        work.pop_back();
        // The partial hash returned here is not used: `hashOf` sees the count past the bound and
        // answers a new number instead.
        if (++walked > kMostItems) return h;
        h = mix(h, static_cast<std::uint64_t>(v.kind()));
        if (v.isList()) {
            const auto& items = v.items();
            h = mix(h, items.size());
            // Pushed from the back so that the first item is taken off first and the items are
            // hashed in order.
            for (auto it = items.rbegin(); it != items.rend(); ++it) work.push_back(&*it);
        } else {
            h = scalarHash(h, v);
        }
    }
    return h;
}

// A list of this many items or more is remembered with its items' hashes: hashed again after an
// edit that changed a few of its items (a long paragraph's runs), only those are walked.
constexpr std::size_t kRememberedItems = 256;

// The last long list hashed on this thread, held (its items cannot change nor go), the depth it
// was hashed at, and each item's hash and the items its walk counted.
struct LongList {
    Value list;
    std::size_t depth = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> items;
};

// Never destroyed: the runtime's values may not be let go of once the thread's statics go.
LongList& lastLongList() {
    static thread_local auto* last = new LongList;
    return *last;
}

// Hashes only the items between the unchanged ones at either end. When item 500 of 1000 list items
// is replaced, 500 hashes are taken from the front and 499 from the back, and one item is walked.
std::uint64_t longListHash(const Value& value, std::size_t depth, std::size_t& walked) {
    const auto& items = value.items();
    const std::size_t n = items.size();
    std::vector<std::pair<std::uint64_t, std::size_t>> hashes(n);
    LongList& last = lastLongList();
    // The items the last one held at the same places from either end are its very values.
    std::size_t p = 0;
    // Together `p` and `s` stay within both lengths, so no item is taken from both ends: an
    // unchanged list of 300 lists gives p = 300 and s = 0.
    std::size_t s = 0;
    // The depth must match because deep items are hashed by another walk, which gives the same
    // item another hash.
    if (last.list.isList() && last.depth == depth) {
        const auto& was = last.list.items();
        const std::size_t m = was.size();
        // Only lists are known by identity. A scalar ends the run from its side, and what lies
        // between is hashed again.
        const auto same = [](const Value& a, const Value& b) { return a.isList() && a.identity() == b.identity(); };
        while (p < n && p < m && same(items[p], was[p])) ++p;
        while (s + p < n && s + p < m && same(items[n - 1 - s], was[m - 1 - s])) ++s;
        std::copy(last.items.begin(), last.items.begin() + static_cast<std::ptrdiff_t>(p), hashes.begin());
        std::copy(last.items.end() - static_cast<std::ptrdiff_t>(s), last.items.end(), hashes.end() - static_cast<std::ptrdiff_t>(s));
    }
    // An item may hold a long list of its own, which replaces the remembered one during this loop.
    // What is reused therefore has to be copied out before it.
    for (std::size_t k = p; k < n - s; ++k) {
        // Each item counts from zero so that its count can be kept with its hash; a reused item
        // then weighs as much against the bound as a walked one.
        std::size_t counted = 0;
        hashes[k].first = hashFrom(items[k], depth + 1, counted, true);
        hashes[k].second = counted;
    }
    walked += n;
    // Folded exactly as `hashFrom` folds a short list. The two must change together, or a
    // remembered hash and a fresh one of the same value would differ.
    std::uint64_t h = mix(mix(kSeed, static_cast<std::uint64_t>(programs::Kind::List)), n);
    for (const auto& [hash, counted] : hashes) {
        h = mix(h, hash);
        walked += counted;
    }
    // Stored at the end, so a long list takes the place of any long list inside it.
    LongList& now = lastLongList();
    now.list = value;
    now.depth = depth;
    now.items = std::move(hashes);
    return h;
}

std::uint64_t hashFrom(const Value& value, std::size_t depth, std::size_t& walked, bool remember) {
    if (!value.isList()) return scalarHash(mix(kSeed, static_cast<std::uint64_t>(value.kind())), value);
    // From here on the explicit stack takes over, so nesting of any depth cannot use up the call
    // stack.
    if (depth > 256) return mix(kSeed, hashDeep(value, walked));
    const auto& items = value.items();
    if (remember && items.size() >= kRememberedItems) return longListHash(value, depth, walked);
    walked += items.size();
    std::uint64_t h = mix(mix(kSeed, static_cast<std::uint64_t>(programs::Kind::List)), items.size());
    for (const Value& item : items) h = mix(h, hashFrom(item, depth + 1, walked, remember));
    return h;
}

}  // namespace

namespace {

std::uint64_t hashOf(const Value& value, bool remember) {
    // Shared by all threads, hence atomic. A value past the bound gets a new number each time and
    // so does not match even itself: it is taken as changed, not wrongly as the same.
    static std::atomic<std::uint64_t> unseen{0};
    std::size_t walked = 0;
    const std::uint64_t h = hashFrom(value, 0, walked, remember);
    // Past the bound the value hashes as never seen before.
    return walked > kMostItems ? mix(++unseen, kSeed) : h;
}

}  // namespace

std::uint64_t hashOf(const Value& value) { return hashOf(value, true); }

// Gives the same hash as `hashOf` within the bound, but neither reads nor replaces the remembered
// long list.
std::uint64_t hashOfAfresh(const Value& value) { return hashOf(value, false); }

namespace {

// Remembered pairs: a slot per list of the later value, found by its address.
constexpr unsigned kSlotBits = 10;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

// The lowest four address bits are dropped, the product spreads the rest, and its top 10 bits give
// a slot from 0 to 1023.
std::size_t slotOf(const void* p) {
    return static_cast<std::size_t>(((reinterpret_cast<std::uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

}  // namespace

Sameness::Sameness() : _slots(kSlots) {}

bool Sameness::operator()(const Value& before, const Value& now) { return same(before, now, 0); }

// The slots hold bare addresses, so they must be emptied before the compared lists go: a new list
// at an old address would pass for equal. `_used` saves the clearing when nothing was remembered.
void Sameness::forget() {
    if (!_used) return;
    std::fill(_slots.begin(), _slots.end(), Slot{});
    _used = false;
}

bool Sameness::same(const Value& before, const Value& now, std::size_t depth) {
    if (before.kind() != now.kind()) return false;
    if (before.identity() && before.identity() == now.identity()) return true;
    switch (now.kind()) {
        case programs::Kind::Null:
            return true;
        case programs::Kind::Bool:
            return before.asBool() == now.asBool();
        case programs::Kind::Int:
            // A small integer equals only a small one; the costly conversion is left for two large
            // ones.
            if (before.isSmall() || now.isSmall()) return before.isSmall() && now.isSmall() && before.asSmall() == now.asSmall();
            return before.toMpz() == now.toMpz();
        case programs::Kind::Text:
            return before.asText() == now.asText();
        case programs::Kind::Bytes:
            return before.asBytes() == now.asBytes();
        case programs::Kind::Other:
            // The same opaque value was already answered by the identity test above.
            return false;
        case programs::Kind::List:
            break;
    }
    // Deep lists are compared by the runtime's own walk, without recursion.
    if (depth > 256) return programs::deepEqual(before, now);
    Slot& slot = _slots[slotOf(now.identity())];
    // Two lists may fall into one slot; the later pair overwrites the earlier, which costs a
    // repeated comparison but gives no wrong answer.
    if (slot.now == now.identity() && slot.before == before.identity()) return true;
    const auto& a = before.items();
    const auto& b = now.items();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i], depth + 1)) return false;
    }
    // Written after the items, whose own comparisons may have used this slot. Unequal pairs are
    // not kept, as the first one ends the whole comparison.
    slot = {now.identity(), before.identity()};
    _used = true;
    return true;
}

namespace {

// The memo's size: room for about twice the lists expected, within these bounds.
constexpr unsigned kLeastKnownBits = 6;
constexpr unsigned kMostKnownBits = 13;

// Answers a power of two: 100 lists ask for 200 slots and get 8 bits, or 256. The bounds keep the
// table between 64 and 8192 slots.
unsigned knownBitsFor(std::size_t lists) {
    unsigned bits = kLeastKnownBits;
    while (bits < kMostKnownBits && (std::size_t{1} << bits) < 2 * lists) ++bits;
    return bits;
}

}  // namespace

// `_known` is sized from `_bits`, so `_bits` has to be declared before it in the class.
SharedHash::SharedHash(std::size_t lists) : _bits(knownBitsFor(lists)), _known(std::size_t{1} << _bits) {}

std::uint64_t SharedHash::operator()(const Value& value) { return of(value, 0); }

std::uint64_t SharedHash::of(const Value& value, std::size_t depth) {
    if (!value.isList()) return scalarHash(mix(kSeed, static_cast<std::uint64_t>(value.kind())), value);
    // Deep lists are hashed by the walk, without the memo and its recursion.
    if (depth > 256) return mix(kSeed, hashOf(value, true));
    const auto at = static_cast<std::size_t>(
        ((reinterpret_cast<std::uintptr_t>(value.identity()) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - _bits));
    Slot& known = _known[at];
    // A list reached again through another parent is answered here without a walk. Only its
    // address is kept, so the lists hashed must outlive this object.
    if (known.list == value.identity()) return known.hash;
    const auto& items = value.items();
    std::uint64_t h = mix(mix(kSeed, static_cast<std::uint64_t>(programs::Kind::List)), items.size());
    for (const Value& item : items) h = mix(h, of(item, depth + 1));
    // The reference is still good after the recursion because the table never grows; the items may
    // have overwritten the slot, which is then simply taken back.
    known = {value.identity(), h};
    return h;
}

namespace {

// Whether the node is a list led by the kind word, with room for its content.
bool plainNode(const Value& node, std::string_view kind) {
    if (!node.isList()) return false;
    const auto& items = node.items();
    return items.size() >= 2 && items[0].isText() && items[0].asText() == kind;
}

}  // namespace

// The pointer leads into the node's own list and lasts only as long as that list does.
const std::vector<Value>* plainItems(const Value& node, std::string_view kind) {
    if (!plainNode(node, kind) || !node.items()[1].isList()) return nullptr;
    return &node.items()[1].items();
}

std::optional<std::string> addressOf(const Value& block) {
    if (isStandIn(block)) return std::string(standInAddress(block));
    // Any other shape goes to the general reader, which knows its layers and its errors.
    const auto general = [&] { return tree::textAt(block, "at"); };
    if (!plainNode(block, "map") || !block.items()[1].isList()) return general();
    for (const Value& pair : block.items()[1].items()) {
        if (!pair.isList() || pair.items().size() != 2) return general();
        const Value& key = pair.items()[0];
        if (!key.isList() || key.items().empty() || !key.items()[0].isText()) return general();
        // A key that is readable but is not the text "at" is passed over; only shapes this loop
        // cannot read go to the general reader.
        if (!plainNode(key, "text") || !key.items()[1].isText() || key.items()[1].asText() != "at") continue;
        const Value& value = pair.items()[1];
        if (!plainNode(value, "text") || !value.items()[1].isText()) return general();
        return std::string(value.items()[1].asText());
    }
    // Reached when the whole map was read and none of its keys was "at".
    return std::nullopt;
}

// The pointer holds only until a key is added, which may move the storage.
const std::uint64_t* BlockKeys::find(BlockAt at) const {
    if (const auto place = at.place) return *place < _placed.size() && _placed[*place] ? &_byPlace[*place] : nullptr;
    const auto found = _byText.find(std::string(at.text));
    return found == _byText.end() ? nullptr : &found->second;
}

std::uint64_t* BlockKeys::find(BlockAt at) { return const_cast<std::uint64_t*>(std::as_const(*this).find(at)); }

// Makes the key, at 0, when there is none. Setting place 5 in an empty store makes six entries of
// which only the last is marked as placed, so `find` still answers null for the other five.
std::uint64_t& BlockKeys::operator[](BlockAt at) {
    const auto place = at.place;
    if (!place) return _byText[std::string(at.text)];
    if (*place >= _placed.size()) {
        _placed.resize(*place + 1, false);
        _byPlace.resize(*place + 1, 0);
    }
    _placed[*place] = true;
    return _byPlace[*place];
}

void BlockKeys::erase(BlockAt at) {
    const auto place = at.place;
    if (!place) {
        _byText.erase(std::string(at.text));
    } else if (*place < _placed.size()) {
        _placed[*place] = false;
        // Set back to 0 so that a place added again starts from an empty key, as the mixing of
        // rows into it expects.
        _byPlace[*place] = 0;
    }
}

void BlockKeys::reserve(std::size_t places) {
    _placed.reserve(places);
    _byPlace.reserve(places);
}

// Compared by what is placed, not by length: places that were made but never set, or were erased,
// do not make two stores differ.
bool BlockKeys::operator==(const BlockKeys& other) const {
    if (_byText != other._byText) return false;
    for (std::size_t i = 0; i < std::max(_placed.size(), other._placed.size()); ++i) {
        const bool mine = i < _placed.size() && _placed[i];
        const bool theirs = i < other._placed.size() && other._placed[i];
        if (mine != theirs || (mine && _byPlace[i] != other._byPlace[i])) return false;
    }
    return true;
}

// A block without a key counts as 0, the same as a block with no rows. Whatever changes `rest`
// changes the key of every block.
std::uint64_t FormatKeys::of(BlockAt at) const {
    const std::uint64_t* found = blocks.find(at);
    return mix(rest, found ? *found : 0);
}

namespace {

// What every block reads: the body size and the commonest values.
std::uint64_t modesOf(const Format& format) {
    std::uint64_t h = mix(kSeed, static_cast<std::uint64_t>(format.bodySize()));
    for (const std::string_view key : std::array<std::string_view, 5>{"weight", "slant", "family", "colour", "fill"}) {
        const auto& mode = format.mode(key);
        // A missing value is mixed in too, so that the ones after it keep their place in the
        // sequence.
        h = mode ? bytesHash(h, *mode) : mix(h, 1);
    }
    return h;
}

}  // namespace

// Gives each block a key from the rows under its address, and gathers the rows under no block in
// `loose`, which enters every block's key through `rest`.
FormatKeys formatKeysOf(const Value& table, const Format& format, const std::vector<std::string>& blocks) {
    FormatKeys keys;
    keys.blocks.reserve(blocks.size());
    // Every block is entered before the rows are read, because the search below finds only entered
    // blocks, and because adding none later keeps its pointers good.
    for (const std::string& at : blocks) keys.blocks[at] = 0;
    const std::uint64_t modes = modesOf(format);
    std::uint64_t loose = kSeed;
    std::uint64_t whole = modes;
    // The rows share most of their styles: each shared list is hashed once.
    std::vector<std::pair<std::string, Value>> copied;
    const FormatRows rows = formatRowsOf(table, copied);
    SharedHash hash(rows.size());
    for (const auto& [at, row] : rows) {
        // Hashed without the address, so that it can be joined both with the full one for `whole`
        // and with the part below the block for the block's key.
        const std::uint64_t rowHash = hash(*row);
        const std::uint64_t h = bytesHash(rowHash, at);
        whole = mix(whole, h);
        // The block a row belongs to is the shortest prefix of its address that names one.
        std::uint64_t* into = nullptr;
        std::size_t below = 0;
        for (std::size_t end = 1; end <= at.size() && !into; ++end) {
            // Cuts fall only before '.' or '[' or at the end. For the row "a[1].b" the prefixes
            // "a", "a[1]" and "a[1].b" are tried in turn; if "a[1]" is a block, ".b" is what
            // remains. The row "a[12]" never tries "a[1]".
            if (end < at.size() && at[end] != '.' && at[end] != '[') continue;
            if (std::uint64_t* found = keys.blocks.find(at.substr(0, end))) {
                into = found;
                below = end;
            }
        }
        if (into) {
            // Rows are placed from the block down: a block moved to another address with the
            // same rows under it keeps its key.
            *into = mix(*into, bytesHash(rowHash, at.substr(below)));
        } else {
            loose = mix(loose, h);
        }
    }
    keys.loose = loose;
    keys.rest = mix(modes, loose);
    keys.whole = whole;
    return keys;
}

// Makes the keys after `replaced` blocks at `index` gave way to `made` new ones, without reading
// every row where `rows` can be used. Keys before `index` are copied, those after the edit move
// along, and only the new blocks are hashed. With index 3, replaced 1 and made 2, the key of old
// block 4 goes to block 5.
FormatKeys formatKeysMoved(const FormatKeys& last, const Value& table, const Format& format, const BlockAddresses& lastAddresses,
                           const BlockAddresses& addresses, std::size_t index, std::size_t replaced, std::size_t made,
                           std::optional<std::pair<std::size_t, std::size_t>> rows) {
    FormatKeys keys;
    keys.blocks = last.blocks;
    // The moved blocks' keys, read at their old places; then every address from the new blocks on
    // is set again.
    std::vector<std::uint64_t> moved;
    std::string buffer;
    for (std::size_t old = index + replaced; old < lastAddresses.size(); ++old) {
        const std::uint64_t* found = lastAddresses.named(old) ? last.blocks.find(lastAddresses.where(old, buffer)) : nullptr;
        // Blocks without an address or key still get an entry, which keeps `moved` in step with
        // the block numbers.
        moved.push_back(found ? *found : 0);
    }
    // Everything from the edit on is erased first; after a join the last old place would otherwise
    // keep a key that no block has.
    for (std::size_t old = index; old < lastAddresses.size(); ++old) {
        if (lastAddresses.named(old)) keys.blocks.erase(lastAddresses.where(old, buffer));
    }
    for (std::size_t i = index + made; i < addresses.size() && i - index - made < moved.size(); ++i) {
        if (addresses.named(i)) keys.blocks[addresses.where(i, buffer)] = moved[i - index - made];
    }
    // The new blocks' keys from the rows under them, in the table's order, as the whole reading makes them.
    for (std::size_t i = index; i < index + made && i < addresses.size(); ++i) {
        // Each new block starts at 0, clearing a key an old block may have left at that address.
        if (addresses[i]) keys.blocks[*addresses[i]] = 0;
    }
    // Found once every key is in place: placing one may move the others.
    std::vector<std::pair<std::string, std::uint64_t*>> fresh;
    for (std::size_t i = index; i < index + made && i < addresses.size(); ++i) {
        if (auto at = addresses[i]) {
            std::uint64_t* key = keys.blocks.find(*at);
            fresh.emplace_back(std::move(*at), key);
        }
    }
    SharedHash hash(64);
    // Gives a row to the new block it lies under and ignores all other rows. The second test keeps
    // a block "a1" from taking the row "a12", while "a1" itself and "a1.b" are taken.
    const auto add = [&](std::string_view at, const Value& row) {
        for (const auto& [block, key] : fresh) {
            if (at.substr(0, block.size()) != block) continue;
            if (at.size() > block.size() && at[block.size()] != '.' && at[block.size()] != '[') continue;
            *key = mix(*key, bytesHash(hash(row), at.substr(block.size())));
            break;
        }
    };
    const std::vector<Value>* pairs = rows ? format.pairsReadInPlace(table) : nullptr;
    // The range is used only when the table can be read in place and the range fits it. Otherwise
    // all rows are walked, and `add` picks out the ones that matter.
    if (pairs && rows->first <= rows->second && rows->second <= pairs->size()) {
        for (std::size_t k = rows->first; k < rows->second; ++k) {
            const Value& pair = (*pairs)[k];
            add(pair.items()[0].items()[1].asText(), pair.items()[1]);
        }
    } else {
        std::vector<std::pair<std::string, Value>> copied;
        for (const auto& [at, row] : formatRowsOf(table, copied)) add(at, *row);
    }
    // Taken over unread, which holds only while the edit leaves the rows under no block as they
    // were. `rest` is made again because the commonest values may have changed with the new rows.
    keys.loose = last.loose;
    keys.rest = mix(modesOf(format), keys.loose);
    // Made anew: equal to no key made before (what reads it is built again).
    static std::uint64_t serial = 0;
    keys.whole = mix(mix(kSeed, 0x6d6f766564ull), ++serial);
    return keys;
}

Released::Released() = default;
Released::~Released() = default;

void Released::clear() {
    // Values and formats are plain: freed on the pool. Views hold text documents (Qt objects of
    // this thread) and go here.
    if (!values.empty()) letGoLater(std::exchange(values, {}));
    if (!formats.empty()) letGoLater(std::exchange(formats, {}));
    views.clear();
}

KeptBlock* KeptBlocks::find(BlockAt at) const {
    if (const auto place = at.place) return *place < _byPlace.size() ? _byPlace[*place].get() : nullptr;
    const auto found = _byText.find(at.text);
    return found == _byText.end() ? nullptr : found->second.get();
}

KeptBlocks::Record KeptBlocks::take(BlockAt at) {
    // A numbered place is left empty and not removed, so the other blocks keep their numbers.
    if (const auto place = at.place) return *place < _byPlace.size() ? std::move(_byPlace[*place]) : nullptr;
    const auto found = _byText.find(at.text);
    if (found == _byText.end()) return nullptr;
    Record record = std::move(found->second);
    _byText.erase(found);
    return record;
}

// Hands back the record that stood at this address, or null, so the caller decides when the old
// block goes.
KeptBlocks::Record KeptBlocks::put(BlockAt at, Record record) {
    if (const auto place = at.place) {
        if (*place >= _byPlace.size()) _byPlace.resize(*place + 1);
        return std::exchange(_byPlace[*place], std::move(record));
    }
    const auto found = _byText.find(at.text);
    if (found != _byText.end()) return std::exchange(found->second, std::move(record));
    _byText.emplace(std::string(at.text), std::move(record));
    return nullptr;
}

void KeptBlocks::clear() {
    _byPlace.clear();
    _byText.clear();
}

void KeptBlocks::swap(KeptBlocks& other) noexcept {
    _byPlace.swap(other._byPlace);
    _byText.swap(other._byText);
}

// A block is wanted when it overlaps a band widened by `slack` or is held by number. With top 100,
// bottom 200 and slack 50, a block from 210 to 240 is wanted and one from 260 to 300 is not.
// `held` must be sorted for the binary search.
bool NearBand::wants(double from, double to, std::size_t index, double slack) const {
    if (to >= top - slack && from <= bottom + slack) return true;
    if (std::binary_search(held.begin(), held.end(), index)) return true;
    for (const auto& [a, b] : heldBands) {
        if (to >= a - slack && from <= b + slack) return true;
    }
    return false;
}

KeptBlock::~KeptBlock() {
    for (const TapTarget& r : recognizers) r->dispose();
}

void BlockStack::push(Item item) {
    const void* key = item.part ? static_cast<const void*>(item.part) : static_cast<const void*>(item.far);
    // A bare gap has neither pointer and is not entered. Once a box or span is pushed twice, one
    // place per key no longer suffices, and `_twice` sends the replacements to the full walk.
    if (key && !_placeOf.emplace(key, _items.size()).second) _twice = true;
    if (item.part && !_partsStale) _parts.push_back(item.part);
    _items.push_back(item);
}

BlockStack::Item* BlockStack::itemOf(const void* key) {
    if (_twice) return nullptr;
    const auto at = _placeOf.find(key);
    return at == _placeOf.end() ? nullptr : &_items[at->second];
}

// Rebuilt on demand in the order of the items, so that many swaps cost one pass. Far spans are
// left out, having no box.
const std::vector<Box*>& BlockStack::parts() const {
    if (_partsStale) {
        _parts.clear();
        for (const Item& item : _items)
            if (item.part) _parts.push_back(item.part);
        _partsStale = false;
    }
    return _parts;
}

void BlockStack::add(std::unique_ptr<Box> part) {
    if (!part) return;
    // The waiting gap goes to this item and is reset. The pointer is pushed before the move below
    // empties `part`.
    push({part.get(), nullptr, std::exchange(_gap, 0)});
    adopt(std::move(part));
}

// Unlike `add`, the box is not adopted: the stack keeps a plain pointer, so the box must outlive
// its place here.
void BlockStack::lend(Box& part) {
    push({&part, nullptr, std::exchange(_gap, 0)});
    markNeedsLayout();
}

void BlockStack::lend(KeptBlock& block) {
    if (!block.far) {
        lend(*block.box);
        return;
    }
    // Points at the span inside the kept block, which must therefore stay alive and unmoved while
    // the stack holds it.
    push({nullptr, &block.span, std::exchange(_gap, 0)});
    markNeedsLayout();
}

// The item keeps its place and its gap; only the box changes. The index entry has to move to the
// new box as well, or the next replacement would not find it.
void BlockStack::replace(const Box& was, Box& now) {
    if (Item* item = itemOf(&was)) {
        const std::size_t place = _placeOf[&was];
        _placeOf.erase(&was);
        item->part = &now;
        if (!_placeOf.emplace(&now, place).second) _twice = true;
    } else {
        for (Item& i : _items)
            if (i.part == &was) i.part = &now;
        if (!_twice) _placeOf.erase(&was);
    }
    _partsStale = true;
    markNeedsLayout();
}

void BlockStack::replace(const FarSpan& was, Box& now) {
    if (Item* item = itemOf(&was)) {
        const std::size_t place = _placeOf[&was];
        _placeOf.erase(&was);
        item->far = nullptr;
        item->part = &now;
        if (!_placeOf.emplace(&now, place).second) _twice = true;
    } else {
        for (Item& i : _items) {
            if (i.far != &was) continue;
            i.far = nullptr;
            i.part = &now;
        }
    }
    // The parts stay in the column's order.
    _partsStale = true;
    markNeedsLayout();
}

// The span's height stands for the box from now on, so it must be set before the next layout.
void BlockStack::replace(const Box& was, FarSpan& now) {
    if (Item* item = itemOf(&was)) {
        const std::size_t place = _placeOf[&was];
        _placeOf.erase(&was);
        item->part = nullptr;
        item->far = &now;
        if (!_placeOf.emplace(&now, place).second) _twice = true;
    } else {
        for (Item& i : _items) {
            if (i.part != &was) continue;
            i.part = nullptr;
            i.far = &now;
        }
    }
    _partsStale = true;
    markNeedsLayout();
}

void BlockStack::addGap(double height) {
    // A gap after a gap stands alone, so that the heights add up in the same order.
    if (_gap != 0) _items.push_back({nullptr, nullptr, _gap});
    _gap = std::max(0.0, height);
    markNeedsLayout();
}

void BlockStack::reserve(std::size_t parts) { _items.reserve(parts); }

double BlockStack::heightOf(const std::function<double(const Box&)>& part) const {
    double h = 0;
    for (const Item& item : _items) {
        h += item.gap;
        if (item.part) h += part(*item.part);
        if (item.far) h += item.far->height;
    }
    // A gap added after the last block is still waiting and counts towards the height.
    return h + _gap;
}

double BlockStack::widthFor(const BoxConstraints& constraints) const {
    if (constraints.hasBoundedWidth()) return constraints.maxWidth;
    return std::max(constraints.minWidth, computeMaxIntrinsicWidth(kUnbounded));
}

// Only built boxes can answer a width; far spans know a height alone and do not count.
double BlockStack::computeMinIntrinsicWidth(double height) const {
    double w = 0;
    for (const Box* p : parts()) w = std::max(w, p->minIntrinsicWidth(height));
    return w;
}

double BlockStack::computeMaxIntrinsicWidth(double height) const {
    double w = 0;
    for (const Box* p : parts()) w = std::max(w, p->maxIntrinsicWidth(height));
    return w;
}

double BlockStack::computeMinIntrinsicHeight(double width) const {
    return heightOf([width](const Box& p) { return p.minIntrinsicHeight(width); });
}

double BlockStack::computeMaxIntrinsicHeight(double width) const {
    return heightOf([width](const Box& p) { return p.maxIntrinsicHeight(width); });
}

Size BlockStack::computeDryLayout(const BoxConstraints& constraints) const {
    const double width = widthFor(constraints);
    // Adds the same gaps and heights as `performLayout`, but sets no offsets or tops.
    const double height = heightOf([width](const Box& p) { return p.dryLayout(BoxConstraints::tightWidth(width)).height; });
    return constraints.constrain({width, height});
}

Size BlockStack::performLayout(const BoxConstraints& constraints) {
    const double width = widthFor(constraints);
    double y = 0;
    for (const Item& item : _items) {
        y += item.gap;
        if (item.far) {
            // The top is written into the span itself, so a block without a box still has a known
            // place in the column.
            item.far->top = y;
            y += item.far->height;
        }
        if (!item.part) continue;
        item.part->setOffset({0, y});
        y += item.part->layout(BoxConstraints::tightWidth(width)).height;
    }
    return constraints.constrain({width, y + _gap});
}

void BlockStack::paint(QPainter& painter, Offset offset) const {
    const std::vector<Box*>& all = parts();
    if (!painter.hasClipping()) {
        for (const Box* p : all) p->paint(painter, offset + p->offset());
        return;
    }
    // The parts stand one below the other: only those near the clip are painted, found by halving.
    const QRectF clip = painter.clipBoundingRect();
    // The clip is turned into the stack's own coordinates and widened by `kPaintReach` above and
    // below.
    const double top = clip.top() - offset.y - kPaintReach;
    const double bottom = clip.bottom() - offset.y + kPaintReach;
    // The halving needs the parts sorted from top to bottom, which their order in the items and
    // the layout provide. The loop after it stops at the first part that begins below the clip.
    auto at = std::partition_point(all.begin(), all.end(),
                                   [top](const Box* p) { return p->offset().y + p->size().height < top; });
    for (; at != all.end() && (*at)->offset().y <= bottom; ++at) (*at)->paint(painter, offset + (*at)->offset());
}

bool BlockStack::hitTestChildren(HitTestResult& result, Offset position) const {
    const std::vector<Box*>& all = parts();
    // Asked from the last part to the first, the reverse of painting, so where two overlap the one
    // painted later is hit.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)->hitTest(result, position - (*it)->offset())) return true;
    return false;
}

}  // namespace present::detail
