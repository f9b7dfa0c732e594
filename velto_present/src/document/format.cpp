/*
 * Reads a document's format table, rows of formatting values keyed by address, and turns a row
 * into a concrete text style, colour or length. A Format takes the table in place where its shape
 * allows, indexes the addresses in an open-addressed hash, then tallies the rows to find the body
 * size and the commonest value of each mode key. Sizes and lengths are scaled against that body
 * size, and a row's value equal to the mode counts as unsaid, so the inherited style shows
 * through. ResolvedLook supplies the theme's and scheme's colours, font stacks and em. A Format
 * built from an earlier one patches that one's index and counts where the tables share enough, and
 * afterwards empties its rows.
 */
#include "velto_present/document/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <span>

#include "velto_present/node/node.hpp"

namespace present {
namespace {

// The position of a key here is its place in _counts and _modes, so those must be sized and read
// in this order. Size is not among them: it is tallied as a number in _sizes.
constexpr std::array<std::string_view, 5> kModeKeys{"weight", "slant", "family", "colour", "fill"};
constexpr std::int64_t kDefaultBodySize = 152400;

// The structural text of a value: two values print alike when they are equal as nodes.
void print(const Value& v, std::string& out) {
    // The quotes keep a text apart from other kinds: the text 1 prints as "1" and the integer 1 as
    // 1, so the two are counted as different forms.
    if (v.isText()) {
        out += '"';
        out += v.asText();
        out += '"';
    } else if (v.isList()) {
        out += '[';
        for (std::size_t i = 0; i < v.items().size(); ++i) {
            if (i > 0) out += ',';
            print(v.items()[i], out);
        }
        out += ']';
    } else if (v.isInt()) {
        // Printed through the big integer, so a value too wide for 64 bits still gets its own
        // form.
        out += v.toMpz().get_str();
    } else if (v.isBool()) {
        out += v.asBool() ? "true" : "false";
    } else {
        out += "null";
    }
}

std::string printed(const Value& v) {
    std::string out;
    print(v, out);
    return out;
}

// An unknown key gives kModeKeys.size(), one past the last index, which the caller must test
// before using it.
std::size_t modeIndex(std::string_view key) {
    for (std::size_t i = 0; i < kModeKeys.size(); ++i) {
        if (kModeKeys[i] == key) return i;
    }
    return kModeKeys.size();
}

}  // namespace

// A length counts only when it is an integer carrying the emu tag among its annotations. A bare
// integer, or a tagged node of another kind, gives nullopt, which callers treat as no length
// given.
std::optional<std::int64_t> emuOf(const Value& node) {
    bool emu = false;
    for (const Value& a : Node::annotations(node)) {
        if (Node::kind(a) == "tagged" && Node::symbol(a) == "emu") emu = true;
    }
    if (!emu || Node::kind(Node::bare(node)) != "int") return std::nullopt;
    return Node::integer(node);
}

// The theme is held by pointer, so what DocumentCellTheme::of() refers to has to outlive this
// look.
ResolvedLook::ResolvedLook(ColourScheme scheme, TextStyle base)
    : _theme(&DocumentCellTheme::of()), _scheme(std::move(scheme)), _base(std::move(base)) {
    // These read the members, not the parameters, which were moved from in the initialiser list.
    accent = _scheme.primary;
    rule = _scheme.outlineVariantOr();
    headerFill = _scheme.surfaceContainerHighestOr();
    danger = _scheme.error;
    codeWash = _scheme.onSurface.withAlpha(0.08);
    inkColour = _base.colour.value_or(_scheme.onSurface);
    caret = _scheme.primary;
    selection = _scheme.primary.withAlpha(0.3);
}

// The theme's own inks come first, so a theme can override any of the names below. An unknown name
// gives nullopt, which leaves the inherited colour standing.
std::optional<Colour> ResolvedLook::ink(std::string_view name) const {
    if (const auto found = _theme->inks.find(std::string(name)); found != _theme->inks.end()) return found->second;
    const ColourScheme& s = _scheme;
    if (name == "surface") return s.surface;
    if (name == "surface-variant") return s.surfaceContainerHighestOr();
    if (name == "muted") return s.onSurfaceVariantOr();
    if (name == "accent" || name == "info") return s.primary;
    if (name == "on-accent") return s.onPrimary;
    if (name == "danger") return s.error;
    if (name == "warning") return s.tertiaryOr();
    if (name == "success") return s.secondary;
    if (name == "border") return s.outlineOr();
    return std::nullopt;  // on-surface keeps the inherited colour
}

// The same names as for ink mostly resolve to container colours here: accent is primary as an ink
// but the primary container as a fill. There is no built-in fill for on-accent.
std::optional<Colour> ResolvedLook::fill(std::string_view name) const {
    if (const auto found = _theme->fills.find(std::string(name)); found != _theme->fills.end()) return found->second;
    const ColourScheme& s = _scheme;
    if (name == "surface") return s.surface;
    if (name == "surface-variant" || name == "muted") return s.surfaceContainerHighestOr();
    if (name == "accent" || name == "info") return s.primaryContainerOr();
    if (name == "danger") return s.errorContainerOr();
    if (name == "warning") return s.tertiaryContainerOr();
    if (name == "success") return s.secondaryContainerOr();
    if (name == "border") return s.outlineOr();
    return std::nullopt;
}

// The first name is used as the family and the rest as its fallbacks. An empty list means the name
// is unknown and the inherited family stays.
std::vector<std::string> ResolvedLook::family(std::string_view name) const {
    if (const auto found = _theme->families.find(std::string(name)); found != _theme->families.end()) return found->second;
    if (name == "mono") return {"monospace", "Consolas", "Menlo", "Courier New"};
    if (name == "serif") return {"serif", "Georgia", "Times New Roman"};
    return {};
}

double ResolvedLook::headingScale(std::int64_t level) const {
    // Level 1 reads index 0 and level 4 or deeper reads index 3; level 0 and below also read index
    // 0. The theme must therefore hold at least four scales.
    const std::int64_t index = std::clamp<std::int64_t>(level - 1, 0, 3);
    return _theme->headingScales[static_cast<std::size_t>(index)];
}

// Accepts #rgb, #rrggbb and #rrggbbaa with surrounding blanks, and gives nullopt for anything
// else. For example #1af widens to 11aaff, then gains ff as an opaque alpha, so red is 17/255 and
// alpha is 1.
std::optional<Colour> colourLiteral(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    if (text.empty() || text[0] != '#') return std::nullopt;
    std::string digits(text.substr(1));
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() == 6) digits += "ff";
    if (digits.size() != 8) return std::nullopt;
    std::uint32_t rgba = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rgba, 16);
    // from_chars stops at the first character that is no hex digit and still reports success if it
    // read some, so the end must be checked too: 12g456ff would otherwise pass as 12. Eight digits
    // fill 32 bits exactly and cannot overflow.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return Colour{((rgba >> 24) & 0xFF) / 255.0, ((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0,
                  (rgba & 0xFF) / 255.0};
}

// Rounds to the nearest hundred, halves away from zero: 449 gives 400 and 450 gives 500. A result
// outside 100 to 900 is not clamped but dropped for the inherited weight, or 400 without one, so
// 950 and 49 both fall back.
int weightOf(std::int64_t w, std::optional<int> inherited) {
    const std::int64_t n = w >= 0 ? (w + 50) / 100 : -((-w + 50) / 100);
    if (n >= 1 && n <= 9) return static_cast<int>(n * 100);
    return inherited.value_or(400);
}

namespace {

using Rows = FormatRows;

// The table's pairs where it is a plain map of pairs keyed by plain texts, with their values put
// in `values` where asked; null for any other shape, which the node reader reads (and refuses)
// as it does.
// A text node ["text", t], the key of a pair read in place.
bool isTextKey(const Value& k) {
    // Items after the text are allowed, and keyInPlace relies on this check having passed for the
    // pair.
    return k.isList() && k.items().size() >= 2 && k.items()[0].isText() && k.items()[0].asText() == "text" &&
           k.items()[1].isText();
}

const std::vector<Value>* pairsInPlace(const Value& table, std::vector<const Value*>* values = nullptr) {
    if (values) values->clear();
    if (!table.isList() || table.items().size() < 2 || !table.items()[0].isText() || table.items()[0].asText() != "map" ||
        !table.items()[1].isList()) {
        return nullptr;
    }
    const auto& pairs = table.items()[1].items();
    if (values) values->reserve(pairs.size());
    for (const Value& pair : pairs) {
        if (!pair.isList() || pair.items().size() != 2) return nullptr;
        if (!isTextKey(pair.items()[0])) return nullptr;
        // These point into the table's own items, so the table has to outlive them. When a later
        // pair is refused, the list is left partly filled and the caller has to fill it again, as
        // take() does through valuesOfCopied.
        if (values) values->push_back(&pair.items()[1]);
    }
    return &pairs;
}

std::string_view keyInPlace(const Value& pair) { return pair.items()[0].items()[1].asText(); }

// The pointers go into `copied`, so it must not grow or be replaced while `values` is in use.
void valuesOfCopied(const std::vector<std::pair<std::string, Value>>& copied, std::vector<const Value*>& values) {
    values.clear();
    values.reserve(copied.size());
    for (const auto& [at, row] : copied) values.push_back(&row);
}

std::size_t slotOf(std::string_view at) { return std::hash<std::string_view>{}(at); }

}  // namespace

// Both the keys and the values returned are views, into `table` when it can be read in place and
// into `copied` otherwise; both arguments must outlive the result. `copied` is left untouched in
// the first case. Repeated addresses are kept, in table order.
FormatRows formatRowsOf(const Value& table, std::vector<std::pair<std::string, Value>>& copied) {
    Rows rows;
    if (const auto* pairs = pairsInPlace(table)) {
        rows.reserve(pairs->size());
        for (const Value& pair : *pairs) rows.emplace_back(keyInPlace(pair), &pair.items()[1]);
        return rows;
    }
    copied = Node::entries(table);
    rows.reserve(copied.size());
    for (const auto& [at, row] : copied) rows.emplace_back(at, &row);
    return rows;
}

// Rows are numbered alike in _values and in whichever of _pairs or _copied is in use, so one row
// number serves for both key and value. It is not range-checked.
std::string_view Format::keyOf(std::uint32_t row) const { return _pairs ? keyInPlace((*_pairs)[row]) : _copied[row].first; }

const Value& Format::valueOf(std::uint32_t row) const { return *_values[row]; }

// Builds the hash from nothing, with linear probing. A slot holds the row number plus one, so that
// zero can mean empty. The size is a power of two, which lets the mask stand for a modulo: 4 rows
// take 8 slots, 5 rows take 16.
void Format::index() {
    const std::size_t count = _values.size();
    _slots.clear();
    _gone = 0;
    _duplicates = false;
    if (count == 0) return;
    // At most half the slots are taken.
    std::size_t size = 8;
    while (size < 2 * count) size *= 2;
    _slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t row = 0; row < count; ++row) {
        const std::string_view at = keyOf(row);
        for (std::size_t slot = slotOf(at) & mask;; slot = (slot + 1) & mask) {
            if (_slots[slot] == 0) {
                _slots[slot] = row + 1;
                break;
            }
            // The first row of an address wins.
            if (keyOf(_slots[slot] - 1) == at) {
                // The later row gets no slot and find() cannot reach it. takeAfter refuses such a
                // table, since removing the first row would have to bring the second one forward.
                _duplicates = true;
                break;
            }
        }
    }
}

const Value* Format::find(std::string_view at) const {
    // With no rows there are no slots, and the mask below would be meaningless.
    if (_slots.empty()) return nullptr;
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t slot = slotOf(at) & mask;; slot = (slot + 1) & mask) {
        if (_slots[slot] == 0) return nullptr;
        // A given-up slot is stepped over rather than ending the search, because a key further
        // along may have been placed while that slot was taken.
        if (_slots[slot] != kGone && keyOf(_slots[slot] - 1) == at) return &valueOf(_slots[slot] - 1);
    }
}

// The order matters: _table is set first because _pairs and _values point into it, and index()
// runs last because it reads the keys through them. Nothing is tallied here.
void Format::take(const Value& table) {
    _table = table;
    _copied.clear();
    _pairs = pairsInPlace(_table, &_values);
    if (!_pairs) {
        _copied = Node::entries(_table);
        valuesOfCopied(_copied, _values);
    }
    index();
}

Format::Format(Value table, const ResolvedLook& look) : _look(&look) {
    take(table);
    readAll(_values);
}

// Tries to derive this table's index from the last one's by moving only the keys that changed. It
// works on local copies and sets members only once everything has succeeded, so on false the
// caller can simply go on to take().
bool Format::takeAfter(const Value& table, const Format& last) {
    if (!last._pairs || last._slots.empty() || last._duplicates || !table.isList() || table.items().size() < 2 ||
        !table.items()[0].isText() || table.items()[0].asText() != "map" || !table.items()[1].isList()) {
        return false;
    }
    const std::vector<Value>& now = table.items()[1].items();
    const std::vector<Value>& was = *last._pairs;
    std::size_t size = 8;
    while (size < 2 * now.size()) size *= 2;
    // A key's probe path depends on the slot count, so the old slots are of use only if a fresh
    // index would have the same size. Growing from 4 rows to 5 moves from 8 slots to 16 and is
    // refused.
    if (size != last._slots.size()) return false;
    const std::size_t common = std::min(now.size(), was.size());
    // The places both tables have whose key is not the last table's key there; a pair that is
    // the last one's, or holds its key, was read in place already.
    std::vector<std::uint32_t> changed;
    std::vector<const Value*> values;
    values.reserve(now.size());
    // Many changes, or many slots given up, read the index afresh: known as soon as they are met.
    const std::size_t ends = (was.size() - common) + (now.size() - common) + last._gone;
    // Given-up slots count as changes, so they cannot pile up over a long run of edits. With 100
    // rows now, 98 before and 3 slots given up, ends is 5; up to 20 changed keys pass and the 21st
    // fails the same test below.
    if (4 * ends > now.size()) return false;
    // Rows moved to other places (the keys after a change shifted) leave the last place both
    // tables have with another key: read afresh without looking further.
    if (common > 0) {
        const Value& end = now[common - 1];
        const Value& had = was[common - 1];
        if (!end.identity() || end.identity() != had.identity()) {
            if (!end.isList() || end.items().size() != 2 || !end.items()[0].identity() ||
                end.items()[0].identity() != had.items()[0].identity()) {
                return false;
            }
        }
    }
    for (std::size_t q = 0; q < now.size(); ++q) {
        const Value& pair = now[q];
        // The same non-null identity at the same place means the pair was checked when the last
        // table was read. Otherwise its shape is checked again, and its key too unless that is the
        // very same node.
        if (q >= common || !pair.identity() || pair.identity() != was[q].identity()) {
            if (!pair.isList() || pair.items().size() != 2) return false;
            const Value& k = pair.items()[0];
            if (q >= common || !k.identity() || k.identity() != was[q].items()[0].identity()) {
                if (!isTextKey(k)) return false;
                if (q < common) {
                    changed.push_back(static_cast<std::uint32_t>(q));
                    if (4 * (changed.size() + ends) > now.size()) return false;
                }
            }
        }
        // Each row is pushed, changed or not: the new table's values may differ even where its
        // keys do not.
        values.push_back(&pair.items()[1]);
    }
    std::vector<std::uint32_t> slots = last._slots;
    std::size_t gone = last._gone;
    const std::size_t mask = size - 1;
    // A key that left its place gives up its slot, found under its own row: the last table
    // met no address twice.
    const auto leave = [&](std::size_t row) {
        // Searching by row number needs no key comparison. The slot is marked given up instead of
        // emptied, since a zero would cut the probe path of keys placed beyond it.
        for (std::size_t slot = slotOf(keyInPlace(was[row])) & mask;; slot = (slot + 1) & mask) {
            if (slots[slot] == 0) return false;
            if (slots[slot] == row + 1) {
                slots[slot] = kGone;
                ++gone;
                return true;
            }
        }
    };
    // A key come to its place takes a slot; where its address stands under another row, the
    // index is read afresh, for the first row of an address to win.
    const auto come = [&](std::size_t row) {
        // The first given-up slot is remembered but not taken until an empty one is reached,
        // because the same address could still stand further along. Live rows fill at most half
        // the slots and given-up ones number at most a quarter of the rows, so an empty slot is
        // there to end the search.
        const std::string_view at = keyInPlace(now[row]);
        std::optional<std::size_t> free;
        for (std::size_t slot = slotOf(at) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = slots[slot];
            if (held == 0) {
                if (free) --gone;
                slots[free.value_or(slot)] = static_cast<std::uint32_t>(row + 1);
                return true;
            }
            if (held == kGone) {
                if (!free) free = slot;
            } else if (keyInPlace(now[held - 1]) == at) {
                return false;
            }
        }
    };
    // Every leaving key goes before any key comes. Were two rows to swap addresses, the first to
    // come would otherwise meet its own address under the other row and force a fresh index.
    for (const std::uint32_t q : changed) {
        if (!leave(q)) return false;
    }
    for (std::size_t q = common; q < was.size(); ++q) {
        if (!leave(q)) return false;
    }
    for (const std::uint32_t q : changed) {
        if (!come(q)) return false;
    }
    for (std::size_t q = common; q < now.size(); ++q) {
        if (!come(q)) return false;
    }
    _table = table;
    _copied.clear();
    _pairs = &_table.items()[1].items();
    _values = std::move(values);
    _slots = std::move(slots);
    _gone = gone;
    _duplicates = false;
    return true;
}

// Builds on `last`, whose counts are adjusted by the differing rows when the tables share enough,
// and otherwise tallies afresh. On each path `last` loses its rows, but only at the end, since
// `before` points into them.
Format::Format(Value table, const ResolvedLook& look, Format&& last) : _look(&look) {
    if (!takeAfter(table, last)) take(table);
    const std::vector<const Value*>& rows = _values;
    const std::vector<const Value*>& before = last._values;
    // With twice the rows of this table, the last one shares too little to be worth matching.
    const bool matched = last._table.isList() && before.size() < 2 * rows.size();
    if (!matched) {
        readAll(rows);
        last.dropRows();
        return;
    }
    // The rows both tables hold by value count alike in both; the others are counted out and in.
    // Rows by identity, sorted, are matched one for one; a row without one is always counted.
    // The rows both tables begin and end with alike are matched in place first.
    std::size_t head = 0;
    // The tail stops short of the head in both tables, so no row is matched twice: going from [A]
    // to [A, A], the head takes one A, the tail none, and the other A is counted in.
    std::size_t tail = 0;
    // A row read from the very pair the last table held is the same row, read or not.
    const auto same = [](const Value* a, const Value* b) { return a == b || (a->identity() && a->identity() == b->identity()); };
    while (head < rows.size() && head < before.size() && same(rows[head], before[head])) ++head;
    while (tail < rows.size() - head && tail < before.size() - head &&
           same(rows[rows.size() - 1 - tail], before[before.size() - 1 - tail])) {
        ++tail;
    }
    using Held = std::pair<const void*, const Value*>;
    const auto byIdentity = [&](const std::vector<const Value*>& all, std::vector<const Value*>& loose) {
        const std::span<const Value* const> from(all.data() + head, all.size() - head - tail);
        std::vector<Held> out;
        out.reserve(from.size());
        for (const Value* row : from) {
            if (row->identity()) {
                out.emplace_back(row->identity(), row);
            } else {
                loose.push_back(row);
            }
        }
        std::sort(out.begin(), out.end(), [](const Held& a, const Held& b) { return std::less<>()(a.first, b.first); });
        return out;
    };
    std::vector<const Value*> in;
    std::vector<const Value*> out;
    const std::vector<Held> now = byIdentity(rows, in);
    const std::vector<Held> was = byIdentity(before, out);
    // A merge of two sorted lists. Equal identities cancel in pairs, so a node held three times
    // now and twice before leaves one to count in.
    for (std::size_t i = 0, j = 0; i < now.size() || j < was.size();) {
        if (j == was.size() || (i < now.size() && std::less<>()(now[i].first, was[j].first))) {
            in.push_back(now[i++].second);
        } else if (i == now.size() || std::less<>()(was[j].first, now[i].first)) {
            out.push_back(was[j++].second);
        } else {
            ++i;
            ++j;
        }
    }
    // Counting out and in costs more than reading afresh when the tables share little.
    if (in.size() + out.size() >= rows.size()) {
        readAll(rows);
        last.dropRows();
        return;
    }
    _sizes = last._sizes;
    for (std::size_t k = 0; k < kModeKeys.size(); ++k) _counts[k] = last._counts[k];
    tallyAll(in, 1);
    tallyAll(out, -1);
    // A tie between modes goes to the form met first, and adjusted counts may stand in another
    // order than a fresh read would give. Reading afresh on a tie makes the result independent of
    // the path taken.
    if (!choose(false)) readAll(rows);
    last.dropRows();
}

// The counts, body size and modes stay. With _slots empty, find() answers null for each address.
void Format::dropRows() {
    _slots = {};
    _values = {};
    _copied = {};
    _pairs = nullptr;
    _table = Value();
}

// Adds a row's values to the counts `by` times, or takes them out when `by` is negative. The cast
// wraps, and unsigned addition then subtracts: 5 plus a cast -2 is 3. Taking out is valid only for
// rows counted in before.
void Format::tally(const Value& row, std::int64_t by) {
    const auto size = Node::member(row, "size");
    const auto emu = size ? emuOf(*size) : std::nullopt;
    if (emu && *emu >= 1) {
        auto& count = _sizes[*emu];
        count += static_cast<std::size_t>(by);
        // Emptied entries are removed, here and for the modes below, so the counts hold only
        // values still in use.
        if (count == 0) _sizes.erase(*emu);
    }
    for (std::size_t k = 0; k < kModeKeys.size(); ++k) {
        const auto value = Node::member(row, kModeKeys[k]);
        if (!value) continue;
        const std::string form = printed(*value);
        auto& counts = _counts[k];
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == form; });
        if (found == counts.end()) {
            counts.emplace_back(form, static_cast<std::size_t>(by));
        } else {
            found->second += static_cast<std::size_t>(by);
            if (found->second == 0) counts.erase(found);
        }
    }
}

// Sets the body size and modes from the counts. With `ties` false it gives up at the first tied
// key, leaving the modes half set, so the caller must then call readAll. Without any size of 1 or
// more the default body size stands, which keeps _bodySize positive for the divisions elsewhere.
bool Format::choose(bool ties) {
    std::size_t best = 0;
    _bodySize = kDefaultBodySize;
    for (const auto& [size, count] : _sizes) {  // ascending: a tie keeps the smaller
        if (count > best) {
            best = count;
            _bodySize = size;
        }
    }
    for (std::size_t k = 0; k < kModeKeys.size(); ++k) {
        std::size_t top = 0;
        bool tied = false;
        _modes[k].reset();
        for (const auto& [form, count] : _counts[k]) {
            if (count > top) {
                top = count;
                tied = false;
                _modes[k] = form;
            } else if (count == top) {
                // Only a tie at the highest count matters; a later form with a higher count clears
                // it. With counts 2, 2, 3 the third wins untied.
                tied = true;
            }
        }
        if (tied && !ties) return false;
    }
    return true;
}

void Format::tallyAll(const std::vector<const Value*>& rows, std::int64_t by) {
    // Rows one after another that are the very same node count as one, that many times.
    for (std::size_t i = 0; i < rows.size();) {
        const Value* row = rows[i];
        std::size_t end = i + 1;
        while (end < rows.size() && (rows[end] == row || (row->identity() && rows[end]->identity() == row->identity()))) ++end;
        // Three neighbouring rows sharing a node, counted out, become one call with -3, which
        // saves printing the same values three times.
        tally(*row, by * static_cast<std::int64_t>(end - i));
        i = end;
    }
}

void Format::readAll(const std::vector<const Value*>& rows) {
    _sizes.clear();
    for (auto& counts : _counts) counts.clear();
    tallyAll(rows, 1);
    choose(true);
}

// Narrows the rows find() can see without tallying again, so sizes and modes are still measured
// against the whole table.
void Format::keepRows(const std::function<bool(const std::string&)>& keep) {
    std::vector<std::pair<std::string, Value>> kept;
    for (std::uint32_t row = 0; row < _values.size(); ++row) {
        std::string at(keyOf(row));
        if (keep(at)) kept.emplace_back(std::move(at), valueOf(row));
    }
    // The kept rows were copied out first, because keyOf and valueOf read from the very _copied or
    // _table replaced here.
    _copied = std::move(kept);
    _pairs = nullptr;
    _table = Value();
    valuesOfCopied(_copied, _values);
    index();
}

// Brings back the full set of rows after keepRows. The counts are not redone, so `table` should be
// the one they were taken from.
void Format::restoreRows(const Value& table) { take(table); }

const std::optional<std::string>& Format::mode(std::string_view key) const {
    // A static empty value lets the function return a reference for unknown keys as well.
    static const std::optional<std::string> none;
    const std::size_t i = modeIndex(key);
    return i < kModeKeys.size() ? _modes[i] : none;
}

std::optional<Value> Format::row(const std::optional<std::string>& at) const {
    if (!at) return std::nullopt;
    const Value* found = find(*at);
    if (!found) return std::nullopt;
    return *found;
}

// Scales a length by the ratio of em to body size: with a body size of 152400 and an em of 16, a
// length of 76200 gives 8. A missing or untagged node gives 0.
double Format::length(const std::optional<Value>& node) const {
    if (!node || _bodySize == 0) return 0;
    const auto emu = emuOf(*node);
    if (!emu) return 0;
    return static_cast<double>(*emu) / static_cast<double>(_bodySize) * _look->em();
}

double Format::lengthAt(const std::optional<std::string>& at, std::string_view key) const {
    const auto r = row(at);
    return r ? length(Node::member(*r, key)) : 0;
}

// Gives a value only where it departs from the document's mode. If most rows have weight 400, a
// row saying 400 is silent, and inside a bold parent it stays bold.
std::optional<Value> Format::said(const Value& row, std::string_view key) const {
    const auto value = Node::member(row, key);
    if (!value) return std::nullopt;
    const auto& m = mode(key);
    if (m && *m == printed(*value)) return std::nullopt;
    return value;
}

std::optional<Colour> Format::fillAt(const std::optional<std::string>& at) const {
    const auto r = row(at);
    if (!r) return std::nullopt;
    return colourOf(said(*r, "fill"), false);
}

// A symbol is looked up as an ink or a fill, and a text is read as a hex literal. The symbol none,
// an unknown name and a malformed literal all give nullopt, so they leave the caller's colour as
// it was.
std::optional<Colour> Format::colourOf(const std::optional<Value>& node, bool ink) const {
    if (!node) return std::nullopt;
    if (const auto name = Node::symbol(*node)) {
        if (*name == "none") return std::nullopt;
        return ink ? _look->ink(*name) : _look->fill(*name);
    }
    if (const auto text = Node::text(*node)) return colourLiteral(*text);
    return std::nullopt;
}

// Starts from the inherited style and overrides only what the row settles; an address without a
// row returns it unchanged.
TextStyle Format::style(const std::optional<std::string>& at, const TextStyle& inherited) const {
    const auto r = row(at);
    if (!r) return inherited;
    TextStyle s = inherited;
    const double em = _look->em();
    const auto sizeNode = Node::member(*r, "size");
    const auto size = sizeNode ? emuOf(*sizeNode) : std::nullopt;
    if (size && _bodySize >= 1) {
        // The factor k carries the parent's scale on. With an em of 16 and an inherited size of
        // 20, k is 1.25, so a row at twice the body size comes out at 2 * 16 * 1.25 = 40.
        const double k = inherited.fontSize && em != 0 ? *inherited.fontSize / em : 1.0;
        s.fontSize = static_cast<double>(*size) / static_cast<double>(_bodySize) * em * k;
    }
    if (const auto lh = Node::member(*r, "line-height")) {
        const auto h = emuOf(*lh);
        const std::int64_t own = size.value_or(0);
        // The line height is a multiple of the row's own size, so without a size in the same row
        // it is ignored: 182880 over 152400 gives 1.2.
        if (h && own > 0) s.lineHeight = static_cast<double>(*h) / static_cast<double>(own);
    }
    if (const auto weight = said(*r, "weight")) {
        if (const auto w = Node::integer(*weight)) s.weight = weightOf(*w, inherited.weight);
    }
    if (const auto slant = said(*r, "slant")) {
        // Any other symbol sets italic to false, so a row can stand upright inside italic text.
        if (const auto name = Node::symbol(*slant)) s.italic = *name == "italic";
    }
    if (const auto family = said(*r, "family")) {
        if (const auto name = Node::symbol(*family)) {
            const auto stack = _look->family(*name);
            // The wash is set only on entering mono text. Where the inherited family is already
            // the mono one, no new background is set.
            if (*name == "mono" && !stack.empty() && inherited.family != stack[0]) s.background = _look->codeWash;
            if (!stack.empty()) {
                s.family = stack[0];
                s.fallbacks.assign(stack.begin() + 1, stack.end());
            }
        }
    }
    if (const auto colour = colourOf(said(*r, "colour"), true)) s.colour = *colour;
    if (const auto tracking = Node::member(*r, "tracking")) {
        // A zero is treated as not given, so inherited spacing stays; word spacing below does the
        // same.
        if (const auto e = emuOf(*tracking); e && *e != 0) s.letterSpacing = length(*tracking);
    }
    if (const auto spacing = Node::member(*r, "word-spacing")) {
        if (const auto e = emuOf(*spacing); e && *e != 0) s.wordSpacing = length(*spacing);
    }
    if (const auto decoration = Node::member(*r, "decoration")) {
        const auto entries = Node::items(*decoration);
        // The line kinds of all entries add up, but a style has one decoration style and one
        // colour, so the first entry to name a known one settles each. An unrecognised style name
        // does not count, and a later entry may still supply it.
        bool styled = false, coloured = false;
        for (const Value& entry : entries) {
            const auto kind = Node::member(entry, "kind");
            const auto name = kind ? Node::symbol(*kind) : std::nullopt;
            if (name == "underline") s.underline = true;
            if (name == "overline") s.overline = true;
            if (name == "strikethrough") s.strikethrough = true;
            if (!styled) {
                const auto style = Node::member(entry, "style");
                const auto styleName = style ? Node::symbol(*style) : std::nullopt;
                if (styleName == "double") s.decorationStyle = LineStyle::doubled;
                if (styleName == "dotted") s.decorationStyle = LineStyle::dotted;
                if (styleName == "dashed") s.decorationStyle = LineStyle::dashed;
                if (styleName == "wavy") s.decorationStyle = LineStyle::wavy;
                styled = styleName == "double" || styleName == "dotted" || styleName == "dashed" || styleName == "wavy";
            }
            if (!coloured) {
                if (const auto colour = colourOf(Node::member(entry, "colour"), true)) {
                    s.decorationColour = *colour;
                    coloured = true;
                }
            }
        }
    }
    return s;
}

}  // namespace present
