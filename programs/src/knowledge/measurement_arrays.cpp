// Typed arrays of a measurement: the reader, and the array, shape, axis-count and mask checks.

#include <algorithm>
#include <array>
#include <unordered_map>

#include "knowledge/measurement_parts.hpp"
#include "knowledge/nodes.hpp"
#include "programs/knowledge/readers.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"

namespace programs::measurement {

using knowledge::detail::found;
using knowledge::detail::key;
using knowledge::detail::rawMember;
using knowledge::detail::seqOf;
using knowledge::detail::tagOf;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::hasKind;
using prelude::nodeItem;

namespace {

// Tag of the outer layer f_me_array peels first: a pair of mask bytes and the tagged array they
// cover.
inline constexpr std::string_view kMaskTag = "70107";
// Tag of the layer peeled after the mask: a pair of an extents seq and the tagged elements.
inline constexpr std::string_view kShapeTag = "40";

// Hex digit values, 255 for other characters.
const std::array<std::uint8_t, 256>& hexTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(255);
        for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
        return t;
    }();
    return table;
}

// The hex text of a bytes node, checked as the runtime decodes it; the byte count.
std::size_t checkedHex(const Value& bytesNode, std::string_view& hex) {
    const Value& text = nodeItem(bytesNode, 1);
    if (!text.isText()) throw ArgumentError("expected text");
    hex = text.asText();
    if (hex.size() % 2 != 0) throw ArgumentError("invalid hexadecimal bytes");
    // Branch-free so the loop vectorises: a digit, or a letter a-f in either case.
    unsigned bad = 0;
    for (char ch : hex) {
        const unsigned c = static_cast<unsigned char>(ch);
        // Unsigned subtraction wraps, so a character below '0' becomes a huge number and one
        // comparison covers both ends of the range.
        const unsigned digit = c - '0';
        // Setting bit 0x20 folds upper case onto lower: 'F' is 0x46, becomes 0x66, and minus 'a'
        // gives 5, which is below 6.
        const unsigned letter = (c | 0x20u) - 'a';
        bad |= static_cast<unsigned>(digit >= 10) & static_cast<unsigned>(letter >= 6);
    }
    if (bad) throw ArgumentError("invalid hexadecimal bytes");
    return hex.size() / 2;
}

// Expects text that checkedHex has passed, since the 255 entries of the table are not tested here.
// "1f" gives 1 * 16 + 15 = 31.
Bytes decodeHex(std::string_view hex) {
    const auto& table = hexTable();
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(table[static_cast<unsigned char>(hex[2 * i])] * 16 +
                                           table[static_cast<unsigned char>(hex[2 * i + 1])]);
    }
    return out;
}

// A non-negative extent of at most 18 characters.
bool readExtent(const Value& node, std::int64_t& out) {
    if (!hasKind(node, "int")) return false;
    const std::string_view digits = prelude::textOf(node);
    if ((!digits.empty() && digits.front() == '-') || digits.size() > knowledge::kIntReadDigits) return false;
    const knowledge::IntReading r = knowledge::f_me_int(node);
    out = r.value;
    return r.read;
}

// Tells whether the mask agrees with the elements: one bit per element, lowest bit first, a set
// bit meaning present. The caller must have set r.count and passed the element hex, since each
// offset below is computed from them.
bool maskFits(const ArrayReading& r, std::string_view hex, std::size_t width) {
    const std::int64_t count = r.count;
    // Rounds up to whole bytes: 10 elements need (10 + 7) / 8 = 2 mask bytes. The later steps rely
    // on this, both for indexing elements and for reading the last byte.
    if (static_cast<std::int64_t>(r.mask.size()) != (count + 7) / 8) return false;
    std::int64_t present = 0;
    for (std::size_t byte = 0; byte < r.mask.size(); ++byte) {
        const unsigned bits = r.mask[byte];
        const std::int64_t first = static_cast<std::int64_t>(byte) * 8;
        // The last byte may cover fewer than eight elements: with a count of 10, byte 1 covers
        // elements 8 and 9 only.
        const std::int64_t last = std::min<std::int64_t>(first + 8, count);
        // A full byte has no masked-out element to inspect, so its eight elements are counted at
        // once.
        if (bits == 0xFF && last - first == 8) {
            present += 8;
            continue;
        }
        for (std::int64_t i = first; i < last; ++i) {
            if ((bits >> (i - first)) & 1u) {
                ++present;
                continue;
            }
            // A masked-out element holds zero bytes only.
            const std::string_view element = hex.substr(static_cast<std::size_t>(i) * width * 2, width * 2);
            if (element.find_first_not_of('0') != std::string_view::npos) return false;
        }
    }
    // Bits past the last element must be clear. With a count of 10 the last byte is shifted right
    // by 2 and must leave 0.
    if (count % 8 != 0 && (r.mask.back() >> (count % 8)) != 0) return false;
    // A mask that hides nothing is refused, so an array with all its elements present has to be
    // written without one. An empty array cannot carry a mask either, as 0 < 0 is false.
    return present < count;
}

}  // namespace

// Bytes per element for each element tag. Zero marks a tag that is no element type, and f_me_array
// tests for it before dividing by the width.
std::size_t f_me_width(std::string_view tag) {
    if (tag == "64" || tag == "72") return 1;
    if (tag == "65" || tag == "73" || tag == "80") return 2;
    if (tag == "66" || tag == "74" || tag == "81") return 4;
    if (tag == "67" || tag == "75" || tag == "82") return 8;
    return 0;
}

// Peels the layers from the outside in: an optional mask, an optional shape, then the element
// bytes. Each refusal returns a fresh empty reading, so a half-filled r never escapes, and
// typedArray is set only once the last check has passed.
ArrayReading f_me_array(const Value& node) {
    ArrayReading r;
    Value current = f_pg_unwrap(node);
    if (!hasKind(current, "tagged")) return {};
    if (tagOf(current) == kMaskTag) {
        const List* items = seqOf(nodeItem(current, 2));
        if (!items || items->size() != 2 || !hasKind((*items)[0], "bytes") || !hasKind((*items)[1], "tagged") ||
            tagOf((*items)[1]) == kMaskTag) {
            return {};
        }
        std::string_view hex;
        checkedHex((*items)[0], hex);
        r.mask = decodeHex(hex);
        r.masked = true;
        current = (*items)[1];
    }
    if (tagOf(current) == kShapeTag) {
        const List* items = seqOf(nodeItem(current, 2));
        if (!items || items->size() != 2) return {};
        const List* extents = seqOf((*items)[0]);
        // A shape needs two or more extents; a one-dimensional array is written without one, which
        // is also what against expects for a single axis.
        if (!extents || extents->size() < 2) return {};
        for (const Value& e : *extents) {
            std::int64_t extent = 0;
            if (!readExtent(e, extent)) return {};
            r.extents.push_back(extent);
        }
        if (!hasKind((*items)[1], "tagged")) return {};
        r.shaped = true;
        current = (*items)[1];
    }
    const std::size_t width = f_me_width(tagOf(current));
    if (width == 0 || !hasKind(nodeItem(current, 2), "bytes")) return {};
    std::string_view hex;
    const std::size_t length = checkedHex(nodeItem(current, 2), hex);
    if (length % width != 0) return {};
    // Twelve bytes of width 4 make a count of 3. Bytes that do not divide evenly were refused just
    // above.
    r.count = static_cast<std::int64_t>(length / width);
    if (r.shaped) {
        // Extents can have many digits each, so their product could overflow 64 bits and match the
        // count by accident; the big integer rules that out. Extents 2 and 3 need a count of 6,
        // and a zero extent needs an empty array.
        mpz_class product = 1;
        for (std::int64_t e : r.extents) product *= static_cast<long>(e);
        if (product != static_cast<long>(r.count)) return {};
    }
    // The mask is decoded first but checked last, because the check needs the count, the width and
    // the element hex.
    if (r.masked && !maskFits(r, hex, width)) return {};
    r.typedArray = true;
    return r;
}

namespace detail {

// Each node is parsed once per cache, however many checks ask for it. The returned reference stays
// valid while later reads add entries, since unordered_map does not move its elements; masked
// holds two at a time. If parsing throws, nothing is stored.
const ArrayReading& ArrayCache::read(const Value& node) {
    const void* id = node.identity();
    // Without an identity there is no key to store under, so such a node gets the shared default
    // reading.
    if (!id) return _none;
    auto it = _readings.find(id);
    if (it == _readings.end()) it = _readings.emplace(id, f_me_array(node)).first;
    return it->second;
}

namespace {

const Value& rawOrAbsent(const Value& map, std::string_view name) {
    // Static because a reference to it is returned, and because its identity serves as a cache key
    // and must not pass to another node.
    static const Value absent = prelude::absentNode();
    const Value* found = rawMember(map, name);
    return found ? *found : absent;
}

using Sizes = std::unordered_map<std::string, std::vector<std::int64_t>>;

// Collects the usable axis sizes by name. An axis whose size is unreadable or negative is left
// out, which makes layout give up on the variables that name it. Were a name to occur twice, its
// sizes would be kept in order.
Sizes axisSizes(const Value& block) {
    Sizes sizes;
    for (const Value& pair : members(block, "axes")) {
        const knowledge::IntReading size = knowledge::f_me_int(f_pg_get(memberMap(pair), "size"));
        if (size.read && size.value >= 0) sizes[std::string(memberName(pair))].push_back(size.value);
    }
    return sizes;
}

// Lines up the sizes a variable's arrays must have, in the order the variable names its axes. It
// returns false when there is nothing sound to compare with: no names, an unknown axis, or an axis
// named twice. On false, out may be partly filled.
bool layout(const Value& variable, const Sizes& sizes, std::vector<std::int64_t>& out) {
    const std::vector<std::string> names = axisNames(variable);
    if (names.empty()) return false;
    std::vector<std::string_view> met;
    for (const std::string& name : names) {
        const auto it = sizes.find(name);
        if (it == sizes.end()) return false;
        for (std::string_view m : met) {
            if (m == name) return false;
        }
        met.push_back(name);
        // Appends every size held under the name, so sizes 3 and 4 under one name would ask for
        // two extents.
        out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return true;
}

// Compares a reading with the sizes from layout, which holds at least one. Callers pass only
// readings with typedArray set, as the count and extents of others say nothing.
void against(Value& findings, const ArrayReading& r, const std::vector<std::int64_t>& sizes, const Value& path) {
    if (sizes.size() == 1) {
        if (r.shaped) {
            found(findings, "shape-mismatch", path, "is shaped, and one axis takes an unshaped array");
        } else if (r.count != sizes[0]) {
            found(findings, "shape-mismatch", path, "holds a number of elements other than the axis size");
        }
        return;
    }
    if (!r.shaped) {
        found(findings, "shape-mismatch", path, "is unshaped, and several axes take a shaped array");
    } else if (r.extents.size() != sizes.size()) {
        found(findings, "shape-mismatch", path, "has a number of extents other than the number of axes");
    } else {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Reports each differing extent, so one array can give several findings with the same
            // path.
            if (r.extents[i] != sizes[i]) found(findings, "shape-mismatch", path, "has an extent other than its axis size");
        }
    }
}

bool present(const ArrayReading& r, std::int64_t i) {
    // Without a mask every element is present. Otherwise element 9 is bit 1 of mask byte 1, the
    // same bit order as in maskFits. The index must be below the count.
    return !r.masked || ((r.mask[static_cast<std::size_t>(i / 8)] >> (i % 8)) & 1);
}

}  // namespace

void notArrays(Value& findings, const Value& block, ArrayCache& cache) {
    const Value axes = key(Value::list(), "axes");
    for (const Value& pair : members(block, "axes")) {
        const Value* values = rawMember(memberMap(pair), "values");
        // A missing member is passed over; only one that exists and fails to read is reported.
        if (values && !cache.read(*values).typedArray) {
            found(findings, "not-a-typed-array", key(key(axes, memberName(pair)), "values"), "is not a typed array");
        }
    }
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        const Value path = key(variables, memberName(pair));
        const Value* values = rawMember(memberMap(pair), "values");
        if (values && !cache.read(*values).typedArray) {
            found(findings, "not-a-typed-array", key(path, "values"), "is not a typed array");
        }
        const Value* u = rawMember(memberMap(pair), "uncertainty");
        if (u && !isNumber(*u) && !cache.read(*u).typedArray) {
            found(findings, "not-a-typed-array", key(path, "uncertainty"), "is neither a number nor a typed array");
        }
    }
}

// Compares values and uncertainty with the axis sizes, each on its own. Members that are not typed
// arrays are skipped, as notArrays reports those, and a plain number as uncertainty has no shape
// to compare.
void shapes(Value& findings, const Value& block, ArrayCache& cache) {
    const Sizes sizes = axisSizes(block);
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        std::vector<std::int64_t> fit;
        if (!layout(memberMap(pair), sizes, fit)) continue;
        const Value path = key(variables, memberName(pair));
        const Value* values = rawMember(memberMap(pair), "values");
        if (values) {
            const ArrayReading& r = cache.read(*values);
            if (r.typedArray) against(findings, r, fit, key(path, "values"));
        }
        const Value* u = rawMember(memberMap(pair), "uncertainty");
        if (u && !isNumber(*u)) {
            const ArrayReading& r = cache.read(*u);
            if (r.typedArray) against(findings, r, fit, key(path, "uncertainty"));
        }
    }
}

void axisCounts(Value& findings, const Value& block, ArrayCache& cache) {
    const Value axes = key(Value::list(), "axes");
    for (const Value& pair : members(block, "axes")) {
        const Value& axis = memberMap(pair);
        const knowledge::IntReading size = knowledge::f_me_int(f_pg_get(axis, "size"));
        // With no readable size there is nothing to compare the coordinates or labels with.
        if (!size.read) continue;
        const Value path = key(axes, memberName(pair));
        const Value* values = rawMember(axis, "values");
        if (values) {
            const ArrayReading& r = cache.read(*values);
            // A shape is reported alone, without also comparing the count.
            if (r.typedArray && r.shaped) {
                found(findings, "axis-count", key(path, "values"), "carries a shape, and a coordinate is one-dimensional");
            } else if (r.typedArray && r.count != size.value) {
                found(findings, "axis-count", key(path, "values"), "holds a number of elements other than the axis size");
            }
        }
        const Value labelsNode = f_pg_get(axis, "labels");
        const List* labels = seqOf(labelsNode);
        if (labels && static_cast<std::int64_t>(labels->size()) != size.value) {
            found(findings, "axis-count", key(path, "labels"), "holds a number of labels other than the axis size");
        }
    }
}

// Finds variables whose uncertainty is masked out at an element where the value is present. The
// reverse, an uncertainty for a masked-out value, is accepted.
void masked(Value& findings, const Value& block, ArrayCache& cache) {
    const Value variables = key(Value::list(), "variables");
    for (const Value& pair : members(block, "variables")) {
        const Value* u = rawMember(memberMap(pair), "uncertainty");
        if (!u || isNumber(*u)) continue;
        const ArrayReading& values = cache.read(rawOrAbsent(memberMap(pair), "values"));
        const ArrayReading& uncertainty = cache.read(*u);
        // Equal counts let one index address both masks.
        if (!values.typedArray || !uncertainty.typedArray || values.count != uncertainty.count) continue;
        for (std::int64_t i = 0; i < values.count; ++i) {
            if (present(values, i) && !present(uncertainty, i)) {
                found(findings, "uncertainty-masked", key(key(variables, memberName(pair)), "uncertainty"),
                      "is missing where the value is present");
                // The first such element settles it, giving at most one finding per variable.
                break;
            }
        }
    }
}

}  // namespace detail

}  // namespace programs::measurement
