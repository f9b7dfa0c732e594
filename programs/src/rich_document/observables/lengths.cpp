// Effective and converted values, exact lengths in EMU, sizes and extents with their caches.
//
// Inheritance, sizes and extents read up the parent chain. The public readers first fill the
// caches of every ancestor from the top down, so the inner readers never go deeper than one
// parent: nothing here recurses on the nesting depth of a document.

#include <array>

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// Works out what a property comes to for a holder once default, parent, styles and own format are
// layered, and turns its lengths into whole EMU. A value goes from valueRaw to f_ck_convert, which
// needs the holder's size for em and the surrounding extent for pct; both of these come from
// properties found the same way. Results are cached on the block records, and the functions ending
// in Raw rely on the caches above them being filled, which the public readers see to through warm.
// Lengths stay exact fractions until f_ck_round_even.
ObservableBlock& blockAt(ObservablesState& state, std::int64_t b) { return state.blocks.at(static_cast<std::size_t>(b)); }

const Value* cachedConv(const ObservableBlock& b, std::string_view name) {
    for (const auto& [key, value] : b.convertedProperties) {
        if (key == name) return &value;
    }
    return nullptr;
}

bool inheritedProperty(ObservablesState& state, std::string_view name) {
    const PropertyRow* row = f_ck_prop(state, name);
    return row && row->inherited;
}

// Declared ahead because the readers call each other in a ring: a value needs the parent's
// conversion, which needs a size, which is a value again. The ring ends because it moves up to the
// parent, until the index is below zero.
EmuLength extentInRaw(ObservablesState& state, std::int64_t b);
Value convRaw(ObservablesState& state, std::int64_t b, std::string_view name);

// With the parent's converted value of an inherited property already cached when parent >= 0.
Value valueOfRow(ObservablesState& state, const HolderView& holder, const PropertyRow& row) {
    // An inherited property starts from the parent's converted value, not the written one, so an
    // em length already resolved on the parent is not scaled again by the child's size.
    Value value = row.inherited && holder.parent >= 0 ? convRaw(state, holder.parent, row.key) : f_ck_default_of(state, row);
    // Later matches overwrite earlier ones, so a derived style beats its base and the holder's own
    // format beats both: default 10, base style 12, derived style 14 and no format gives 14.
    for (const Value& properties : holder.styleProperties) {
        if (const Value* v = prelude::vvFind(properties, row.key)) value = *v;
    }
    if (!isAbsent(holder.format)) {
        if (const Value* v = prelude::vvFind(holder.format, row.key)) value = *v;
    }
    return value;
}

Value valueRaw(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, std::string_view name) {
    const PropertyRow* row = f_ck_prop(state, name);
    if (!row) return absent();
    // Copied because the calls that follow receive the mutable state, and the pointer should not
    // have to outlive what they do to it.
    const PropertyRow copy = *row;
    return valueOfRow(state, holderView(state, parentBlock, holderMap), copy);
}

EmuLength holderSizeRaw(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap) {
    const Value size = valueRaw(state, parentBlock, holderMap, "size");
    const EmuLength extent = extentInRaw(state, parentBlock);
    // No em is passed, so a size written in em gives no length here, while pct is taken of the
    // surrounding extent. The final true accepts emu, which an inherited size has already been
    // converted to; without it such a size would be lost.
    return f_ck_length_emu(state, size, std::nullopt, extent, true);
}

EmuLength nodeSizeRaw(ObservablesState& state, std::int64_t b) {
    if (const auto& cached = blockAt(state, b).size) return *cached;
    const std::int64_t parent = blockAt(state, b).parent;
    const Value map = blockAt(state, b).block;
    EmuLength size = holderSizeRaw(state, parent, map);
    blockAt(state, b).size = size;
    return size;
}

Value holderConvRaw(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, const EmuLength& em,
                    std::string_view name) {
    const Value value = valueRaw(state, parentBlock, holderMap, name);
    const EmuLength extent = extentInRaw(state, parentBlock);
    return f_ck_convert(state, value, em, extent);
}

Value convRaw(ObservablesState& state, std::int64_t b, std::string_view name) {
    if (const Value* cached = cachedConv(blockAt(state, b), name)) return *cached;
    // The em for a block's properties is the block's own size, whereas pct refers to the extent
    // its parent offers.
    const EmuLength em = nodeSizeRaw(state, b);
    const std::int64_t parent = blockAt(state, b).parent;
    const Value map = blockAt(state, b).block;
    Value value = holderConvRaw(state, parent, map, em, name);
    // Looked up again in case the calls above have filled the entry meanwhile, so that one name is
    // not stored twice.
    if (const Value* again = cachedConv(blockAt(state, b), name)) return *again;
    f_ck_keep_converted(state, b, std::string(name), value);
    return value;
}

EmuLength childExtentRaw(ObservablesState& state, std::int64_t b) {
    if (const auto& cached = blockAt(state, b).childExtent) return *cached;
    // Children get the extent this block sits in unless its own width gives a length. With an
    // extent of 6000000 EMU and pct among the length units, a width of 50 pct has been converted
    // to 3000000 EMU, and that becomes the new extent.
    EmuLength extent = extentInRaw(state, blockAt(state, b).parent);
    const Value width = convRaw(state, b, "width");
    const bool symbolFill = symbolText(width) == "fill" && isTagged(width, prelude::kSymbolTag);
    // This tests the converted width, so one still reading pct could not be resolved, and the
    // surrounding extent stands.
    if (!isAbsent(width) && !is(width, "null") && !symbolFill && f_ck_unit(width) != "pct") {
        EmuLength em;
        if (f_ck_unit(width) == "em") em = f_ck_length_emu(state, convRaw(state, b, "size"), std::nullopt, std::nullopt, true);
        if (EmuLength own = f_ck_length_emu(state, width, em, std::nullopt, true)) extent = std::move(own);
    }
    blockAt(state, b).childExtent = extent;
    return extent;
}

EmuLength extentInRaw(ObservablesState& state, std::int64_t b) {
    return b < 0 ? f_ck_root_extent(state) : childExtentRaw(state, b);
}

// Fills, from the top down, the caches that readers of block p and its descendants go through,
// so that every reader afterwards stops one parent up.
void warm(ObservablesState& state, std::int64_t p, std::string_view name) {
    // Size and width are warmed with any requested name, because em conversion reads the size and
    // the extent reads the width.
    std::array<std::string_view, 3> names{name, "size", "width"};
    std::array<bool, 3> inherited{};
    for (std::size_t k = 0; k < names.size(); ++k) inherited[k] = inheritedProperty(state, names[k]);
    auto isWarm = [&](std::int64_t x) {
        const ObservableBlock& b = blockAt(state, x);
        if (!b.childExtent) return false;
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (inherited[k] && !cachedConv(b, names[k])) return false;
        }
        return true;
    };
    std::vector<std::int64_t> chain;
    // The climb stops at the first warm ancestor, since readers stop at its caches too. For block
    // 7 under 4 under 1, with none warm, the chain is 7, 4, 1 and is then filled as 1, 4, 7, so
    // each block finds its parent ready. A negative start gives an empty chain.
    for (std::int64_t x = p; x >= 0 && !isWarm(x); x = blockAt(state, x).parent) chain.push_back(x);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        childExtentRaw(state, *it);
        for (std::size_t k = 0; k < names.size(); ++k) {
            // Properties that are not inherited are left out, as valueOfRow does not ask the
            // parent for them.
            if (inherited[k]) convRaw(state, *it, names[k]);
        }
    }
}

std::int64_t parentOf(ObservablesState& state, std::int64_t b) { return b < 0 ? -1 : blockAt(state, b).parent; }

}  // namespace

namespace obs {

// Tests the parent's cache first, so reading many properties through one holder view climbs the
// chain only for those not yet converted there.
Value effectiveValue(ObservablesState& state, const HolderView& holder, const PropertyRow& row) {
    if (holder.parent >= 0 && row.inherited && !cachedConv(blockAt(state, holder.parent), row.key)) {
        warm(state, parentOf(state, holder.parent), row.key);
        convRaw(state, holder.parent, row.key);
    }
    return valueOfRow(state, holder, row);
}

}  // namespace obs

// Only an inherited property reads the parent, so any other one needs no warming.
Value f_ck_value(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, std::string_view name) {
    if (parentBlock >= 0 && inheritedProperty(state, name)) {
        warm(state, parentOf(state, parentBlock), name);
        convRaw(state, parentBlock, name);
    }
    return valueRaw(state, parentBlock, holderMap, name);
}

Value f_ck_holder_conv(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap, const EmuLength& em,
                       std::string_view name) {
    // The extent is needed whether or not the property is inherited, because a pct value is
    // measured against it.
    if (parentBlock >= 0) {
        warm(state, parentOf(state, parentBlock), name);
        childExtentRaw(state, parentBlock);
        if (inheritedProperty(state, name)) convRaw(state, parentBlock, name);
    }
    return holderConvRaw(state, parentBlock, holderMap, em, name);
}

Value f_ck_conv(ObservablesState& state, std::int64_t b, std::string_view name) {
    warm(state, parentOf(state, b), name);
    return convRaw(state, b, name);
}

EmuLength f_ck_holder_size(ObservablesState& state, std::int64_t parentBlock, const Value& holderMap) {
    // Warms the parent block itself, not just its ancestors, since both the inherited size and the
    // extent are read from it.
    warm(state, parentBlock, "size");
    return holderSizeRaw(state, parentBlock, holderMap);
}

EmuLength f_ck_node_size(ObservablesState& state, std::int64_t b) {
    warm(state, parentOf(state, b), "size");
    return nodeSizeRaw(state, b);
}

EmuLength f_ck_extent_in(ObservablesState& state, std::int64_t b) {
    if (b < 0) return f_ck_root_extent(state);
    return f_ck_child_extent(state, b);
}

EmuLength f_ck_child_extent(ObservablesState& state, std::int64_t b) {
    warm(state, parentOf(state, b), "width");
    return childExtentRaw(state, b);
}

// Without paginated flow there is no root extent, and pct at the top level stays unresolved. The
// first master that applies to all or first pages decides, even if its width cannot be measured;
// only when no such master exists does the second loop take the first one with a measurable width.
EmuLength f_ck_root_extent(ObservablesState& state) {
    if (state.flow != "paginated") return std::nullopt;
    const Value pages = f_rd_declared(state.document, "pages");
    for (const Value& entry : prelude::mapEntries(pages)) {
        const Value master = prelude::f_pg_unwrap(nodeItem(entry, 1));
        if (!is(master, "map")) continue;
        const std::string applies = symbolMember(master, "applies-to");
        if (applies == "all" || applies == "first") return f_ck_content_width(state, master);
    }
    for (const Value& entry : prelude::mapEntries(pages)) {
        const Value master = prelude::f_pg_unwrap(nodeItem(entry, 1));
        if (!is(master, "map")) continue;
        if (EmuLength w = f_ck_content_width(state, master)) return w;
    }
    return std::nullopt;
}

// Page width less the start and end margins: 210 mm with margins of 20 mm is 7560000 - 720000 -
// 720000 = 6120000 EMU. Only pt, mm and in count here, as neither em, extent nor emu is allowed.
// An unmeasurable margin is ignored, but an unmeasurable width gives no result.
EmuLength f_ck_content_width(ObservablesState& state, const Value& pageMaster) {
    const Value extent = prelude::f_pg_unwrap(prelude::f_pg_get(pageMaster, "extent"));
    const Value margins = prelude::f_pg_unwrap(prelude::f_pg_get(pageMaster, "margins"));
    if (!is(extent, "map")) return std::nullopt;
    auto lengthOf = [&](const Value& map, std::string_view key) -> EmuLength {
        const Value* v = prelude::vvFind(map, key);
        return v ? f_ck_length_emu(state, *v, std::nullopt, std::nullopt, false) : std::nullopt;
    };
    EmuLength width = lengthOf(extent, "width");
    if (!width) return std::nullopt;
    if (is(margins, "map")) {
        for (std::string_view side : {"start", "end"}) {
            const EmuLength m = lengthOf(margins, side);
            if (!m) continue;
            // Subtracts over a common denominator, which keeps the result exact; the fraction is
            // not reduced here.
            width = Rational{width->numerator * m->denominator - m->numerator * width->denominator,
                             width->denominator * m->denominator};
        }
    }
    return width;
}

std::string f_ck_unit(const Value& value) {
    if (!f_ck_annotated(value)) return "";
    const Value quals = f_rr_quals(value);
    return quals.items().empty() ? "" : std::string(quals.items()[0].asText());
}

// Zero means there is no fixed factor, as for em, pct and emu, which f_ck_length_emu treats
// separately. The factors agree with each other: 72 pt is 72 * 12700 = 914400, one inch.
std::int64_t f_ck_unit_emu(std::string_view unit) {
    if (unit == "pt") return 12700;
    if (unit == "mm") return 36000;
    if (unit == "in") return 914400;
    return 0;
}

bool f_ck_is_length_unit(ObservablesState& state, std::string_view unit) {
    // The unit list is read from the host context on first use and kept in the state, so a later
    // change to that context would not be noticed.
    if (!state.lengthUnits) {
        std::vector<std::string> units;
        for (const Value list = f_rd_table(state.hostContext, "lengths"); const Value& row : list.items()) {
            units.push_back(symbolMember(prelude::f_pg_block(row), "unit"));
        }
        state.lengthUnits = std::move(units);
    }
    for (const std::string& u : *state.lengthUnits) {
        if (u == unit) return true;
    }
    return false;
}

EmuLength f_ck_length_emu(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent,
                          bool keepEmu) {
    const std::string unit = f_ck_unit(value);
    if (unit.empty()) return std::nullopt;
    const std::optional<Decimal> number = f_ck_number(value);
    if (!number) return std::nullopt;
    const std::int64_t factor = f_ck_unit_emu(unit);
    // Settled before the number is made a fraction, so that an oversized number counts as
    // unsupported only where its length could have been used.
    const bool needed = factor != 0 || (unit == "emu" && keepEmu) || (unit == "em" && em) || (unit == "pct" && extent);
    if (!needed) return std::nullopt;
    const std::optional<Rational> n = f_ck_rational(*number);
    if (!n) {
        // Past the exponent bound: the length stays as written.
        f_ck_unsupported(state);
        return std::nullopt;
    }
    // The numerator is multiplied and the denominator kept, so nothing is rounded: 1.5 em at a
    // size of 127000 EMU comes to exactly 190500, and 25 pct of 6120000 to 1530000.
    if (factor != 0) return Rational{n->numerator * factor, n->denominator};
    if (unit == "emu") return n;
    if (unit == "em") return Rational{n->numerator * em->numerator, n->denominator * em->denominator};
    return Rational{n->numerator * extent->numerator, n->denominator * extent->denominator * 100};
}

// Rounds to the nearest integer, with ties going to the even one: 5/2 leaves quotient 2 and
// remainder 1, a tie on an even quotient, so 2; 7/2 gives 4. The sign is taken off first and put
// back, so -7/2 gives -4. The denominator must be positive.
mpz_class f_ck_round_even(const Rational& length) {
    const mpz_class m = abs(length.numerator);
    mpz_class q, r;
    mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), m.get_mpz_t(), length.denominator.get_mpz_t());
    const mpz_class twice = 2 * r;
    if (twice > length.denominator || (twice == length.denominator && mpz_odd_p(q.get_mpz_t()))) q += 1;
    return length.numerator < 0 ? mpz_class(-q) : q;
}

Value f_ck_emu_value(const mpz_class& n) {
    return node::tagged(prelude::kAnnotationTag, node::seq({node::seq({f_ck_symbol("emu")}), node::integer(n)}));
}

namespace {

Value convertTree(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent,
                  bool& relative);

}  // namespace

// The memo is keyed by the value's identity and ignores em and extent, so only results that do not
// depend on them may be stored. A conversion that raised the unsupported count is not stored
// either, so that repeating it is counted again. The value is kept beside its result, as its
// address serves as the key.
Value f_ck_convert(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent) {
    const void* id = value.identity();
    if (const auto found = state.convertMemo.find(id); found != state.convertMemo.end()) return found->second.second;
    const std::uint64_t before = state.unsupported;
    bool relative = false;
    Value converted = convertTree(state, value, em, extent, relative);
    if (!relative && state.unsupported == before && id) state.convertMemo.emplace(id, std::make_pair(value, converted));
    return converted;
}

namespace {

Value convertTree(ObservablesState& state, const Value& value, const EmuLength& em, const EmuLength& extent,
                  bool& relative) {
    auto leaf = [&](const Value& v) -> Value {
        const std::string unit = f_ck_unit(v);
        if (unit.empty() || !f_ck_is_length_unit(state, unit)) return v;
        // Set even if the length turns out unresolvable, because another em or extent could
        // resolve the same value.
        if (unit == "em" || unit == "pct") relative = true;
        const EmuLength length = f_ck_length_emu(state, v, em, extent, false);
        // An emu value passes through unchanged here, since keepEmu is false and the leaf then
        // returns what it was given.
        return length ? f_ck_emu_value(f_ck_round_even(*length)) : v;
    };
    const std::string_view top = kindOf(value);
    if (top != "seq" && top != "map") return leaf(value);
    // Containers are rebuilt on an explicit stack, each finished one placed into its parent.
    struct Frame {
        Value source;
        bool map;
        std::size_t next = 0;
        List out;
    };
    std::vector<Frame> stack;
    stack.push_back({value, top == "map", 0, {}});
    Value result;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const List& items = itemsIn(f.source);
        if (f.next == items.size()) {
            Value built = f.map ? node::map(std::move(f.out)) : node::seq(std::move(f.out));
            stack.pop_back();
            if (stack.empty()) {
                result = std::move(built);
            } else {
                Frame& parent = stack.back();
                if (parent.map) {
                    // The parent's next was advanced when this child was entered, so the entry
                    // being finished is the one before it.
                    const Value& key = nodeItem(itemsIn(parent.source)[parent.next - 1], 0);
                    parent.out.push_back(node::pair(key, std::move(built)));
                } else {
                    parent.out.push_back(std::move(built));
                }
            }
            continue;
        }
        const Value item = items[f.next++];
        // Only map values are converted; keys are carried over as they are. Anything other than a
        // sequence or map, a tagged node included, is treated as a leaf and not searched inside.
        const Value child = f.map ? nodeItem(item, 1) : item;
        const std::string_view kind = kindOf(child);
        if (kind == "seq" || kind == "map") {
            // This push may reallocate the stack and invalidate the reference to the current
            // frame, so the loop starts over at once.
            stack.push_back({child, kind == "map", 0, {}});
            continue;
        }
        Value converted = leaf(child);
        if (f.map) {
            f.out.push_back(node::pair(nodeItem(item, 0), std::move(converted)));
        } else {
            f.out.push_back(std::move(converted));
        }
    }
    return result;
}

}  // namespace

}  // namespace programs::rich_document
