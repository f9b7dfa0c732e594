// Property values: the dispatch on the contract's kind, lengths, exact numbers, colours,
// and the compound values (axes, tags, decorations, tab stops, borders, edges, columns).

#include <string>

#include <gmpxx.h>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

void valueFinding(const Value& ctx, const Value& path, std::string_view message) {
    f_rst_found(ctx, "property-value", path, message);
}

Value memberPath(const Value& path, std::string_view key) { return keyed(path, key); }

// The member as written, or the absent node.
Value rawMember(const Value& map, std::string_view key) {
    // The member keeps its annotation wrapper here. f_rst_length needs that, because f_rr_quals
    // finds the unit only on an annotated node and an unwrapped value would look like a length
    // without a unit.
    const Value* found = prelude::vvFind(map, key);
    return found ? *found : prelude::absentNode();
}

}  // namespace

Value f_rst_quals(const Value& value) { return f_rr_quals(value); }

// Gives a list of a negative flag, the digits as character codes and a power-of-ten exponent, or
// the absent node when the value is not exact. An int has exponent 0. A value tagged "4" must hold
// a sequence of two ints, exponent first: exponent -1 with mantissa 125 gives digits 1, 2, 5 and
// exponent -1, which is 12.5.
Value f_rst_number(const Value& value) {
    const Value bare = f_pg_unwrap(value);
    std::string mantissa;
    Value exponent = Value::integer(0);
    if (isKind(bare, "int")) {
        mantissa = std::string(r_text(prelude::nodeItem(bare, 1)).asText());
    } else if (isKind(bare, "tagged") && prelude::nodeItem(bare, 1).isText() && prelude::nodeItem(bare, 1).asText() == "4") {
        const Value& inner = prelude::nodeItem(bare, 2);
        if (!isKind(inner, "seq") || payload(inner).size() != 2) return prelude::absentNode();
        const Value& e = payload(inner)[0];
        const Value& m = payload(inner)[1];
        if (!isKind(e, "int") || !isKind(m, "int")) return prelude::absentNode();
        mantissa = std::string(r_text(prelude::nodeItem(m, 1)).asText());
        exponent = r_decimal(prelude::nodeItem(e, 1));
    } else {
        return prelude::absentNode();
    }
    std::size_t i = 0;
    bool negative = false;
    if (!mantissa.empty() && mantissa[0] == '-') {
        negative = true;
        i = 1;
    }
    while (i < mantissa.size() && mantissa[i] == '0') ++i;
    // Leading zeros are gone by this point, so 007 keeps one digit. f_rst_magnitude relies on
    // this, since it reads the size of a number from its digit count.
    List digits;
    for (; i < mantissa.size(); ++i) digits.push_back(Value::integer(static_cast<unsigned char>(mantissa[i])));
    // Zero is held as an empty digit list and is not negative. With the sign kept, f_rst_greater
    // would rank 0 above -0 on the sign alone.
    if (digits.empty()) negative = false;
    return Value::list({Value::boolean(negative), Value::list(std::move(digits)), exponent});
}

// Compares absolute values and gives -1, 0 or 1. Both arguments must be lists made by
// f_rst_number, so callers rule out the absent node first.
int f_rst_magnitude(const Value& a, const Value& b) {
    const List& da = a.items()[1].items();
    const List& db = b.items()[1].items();
    // Zeros are settled before the orders are computed. A zero has no digits, so its exponent
    // alone would set its order, and zero with exponent 5 would rank above 12.
    if (da.empty() && db.empty()) return 0;
    if (da.empty()) return -1;
    if (db.empty()) return 1;
    // The digit count plus the exponent tells where the decimal point falls. 125 with exponent -1
    // has order 2 and 9 with exponent 0 has order 1, so 12.5 is larger without a look at the
    // digits. The sum uses mpz_class so that a huge exponent cannot overflow.
    const mpz_class orderA = mpz_class(static_cast<unsigned long>(da.size())) + a.items()[2].toMpz();
    const mpz_class orderB = mpz_class(static_cast<unsigned long>(db.size())) + b.items()[2].toMpz();
    if (orderA != orderB) return orderA < orderB ? -1 : 1;
    const std::size_t n = std::max(da.size(), db.size());
    for (std::size_t i = 0; i < n; ++i) {
        // With equal orders the digits line up from the left, and the shorter number is padded
        // with zeros. 15 with exponent -1 and 150 with exponent -2 both have order 1 and compare
        // as 1, 5, 0, so 1.5 equals 1.50.
        const std::int64_t x = i < da.size() ? da[i].asSmall() : '0';
        const std::int64_t y = i < db.size() ? db[i].asSmall() : '0';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool f_rst_greater(const Value& a, const Value& b) {
    const bool na = a.items()[0].asBool();
    const bool nb = b.items()[0].asBool();
    // With different signs, a is greater exactly when b is the negative one.
    if (na != nb) return nb;
    const int m = f_rst_magnitude(a, b);
    // For two negatives the smaller magnitude is the greater number: -1 against -2 gives magnitude
    // -1, so the answer is true.
    return na ? m == -1 : m == 1;
}

// The weights are texts because an int node is compared through its decimal text in f_rst_value.
Value f_rst_weights() { return texts({"100", "200", "300", "400", "500", "600", "700", "800", "900"}); }

// The named positions come from the first alternative of the baseline row's any-of rule, so the
// order of the alternatives in the contract matters. A rule with no alternatives gives an empty
// list, and then no symbol is accepted.
Value f_rst_baselines(const Value& ctx) {
    const Value rule = f_pg_get(f_rst_property_row(ctx, "baseline"), "rule");
    const Value alternatives = f_rd_seq(f_pg_get(rule, "any-of"));
    if (alternatives.items().empty()) return Value::list();
    return f_rst_enum(f_pg_unwrap(alternatives.items()[0]));
}

// Draws at most one finding for a value, since the tests form a chain: float, missing unit,
// unknown unit, inexact number. The value must come with its annotations still on.
void f_rst_length(const Value& ctx, const Value& value, const Value& path) {
    // An absent member draws nothing, so callers can pass optional members such as a border's
    // width or a column gap without testing for them.
    if (prelude::isAbsent(value)) return;
    // The float test comes first and returns, so a float without a unit is reported as a float and
    // not for its unit as well.
    if (isKind(f_pg_unwrap(value), "float")) {
        f_rst_found(ctx, "float-refused", path, "a float where a length is expected");
        return;
    }
    // Only the first qualifier is taken as the unit and looked up in the unit column of the
    // lengths table.
    const Value units = f_rst_quals(value);
    if (units.items().empty()) {
        f_rst_found(ctx, "length-no-unit", path, "a length with no unit qualifier");
    } else if (!inKept(ctx, f_rst_column(ctx, "lengths", "unit"), units.items()[0].asText())) {
        f_rst_found(ctx, "length-no-unit", path, "a unit that is not one of the vocabulary's");
    } else if (prelude::isAbsent(f_rst_number(value))) {
        f_rst_found(ctx, "length-no-unit", path, "a length is an exact decimal");
    }
}

void f_rst_decimal(const Value& ctx, const Value& value, const Value& path) {
    if (isKind(f_pg_unwrap(value), "float")) f_rst_found(ctx, "float-refused", path, "a float where a decimal is expected");
}

// Accepts text, a symbol, or a reference that begins with "inks.". The reference is judged by that
// prefix alone, and the ink itself is not looked up here. An absent value matches none of the
// three, so callers test for presence first.
void f_rst_colour(const Value& ctx, const Value& value, const Value& path) {
    if (isKind(f_pg_unwrap(value), "text") || !symbolOf(value).empty() || startsWith(referenceOf(value), "inks.")) return;
    valueFinding(ctx, path, "a colour is a literal, a token, or a reference into :inks");
}

// Picks the check from the kind symbol in the property's contract row; a kind with no branch here
// draws no finding. The annotated value goes on to the checks that may read units, while the
// unwrapped one serves the plain tests of node kind.
void f_rst_value(const Value& ctx, std::string_view name, const Value& row, const Value& value, const Value& path) {
    const std::string kind = memberSymbol(row, "kind");
    const Value bare = f_pg_unwrap(value);
    if (kind == "length") {
        f_rst_length(ctx, value, path);
    } else if (kind == "length-or-fill") {
        if (symbolOf(value) == "fill") return;
        const Value units = f_rst_quals(value);
        // A quantity whose first qualifier is pct skips the unit lookup and is tested only for
        // being a float. Any other quantity must pass as a length.
        if (!units.items().empty() && units.items()[0].asText() == "pct") {
            f_rst_decimal(ctx, value, path);
        } else {
            f_rst_length(ctx, value, path);
        }
    } else if (kind == "enum") {
        const std::string symbol = symbolOf(value);
        // A value that is not a symbol gives an empty string and draws the same finding as a
        // symbol outside the rule's list.
        if (symbol.empty() || !f_rst_in(f_rst_enum(f_pg_get(row, "rule")), symbol)) {
            valueFinding(ctx, path, joined({":", name, " is one of its values"}));
        }
    } else if (kind == "bool") {
        if (!isKind(bare, "bool")) valueFinding(ctx, path, joined({":", name, " is true or false"}));
    } else if (kind == "int") {
        if (!isKind(bare, "int")) valueFinding(ctx, path, joined({":", name, " is an int"}));
    } else if (kind == "weight") {
        // The kind test must stay on the left, because the text of the weight is read only once
        // the node is known to be an int.
        if (!isKind(bare, "int") || !f_rst_in(f_rst_weights(), r_text(prelude::nodeItem(bare, 1)).asText())) {
            valueFinding(ctx, path, ":weight is one of the nine weights");
        }
    } else if (kind == "colour" || kind == "colour-or-none") {
        // No separate branch is needed for none, since f_rst_colour accepts any symbol.
        f_rst_colour(ctx, value, path);
    } else if (kind == "baseline") {
        const std::string symbol = symbolOf(value);
        // A symbol must be one of the named positions; a value that is not a symbol is judged as a
        // length.
        if (symbol.empty()) {
            f_rst_length(ctx, value, path);
        } else if (!f_rst_in(f_rst_baselines(ctx), symbol)) {
            valueFinding(ctx, path, ":baseline is a named position or a length");
        }
    } else if (kind == "axes") {
        f_rst_axes(ctx, value, path);
    } else if (kind == "tags") {
        f_rst_tags(ctx, value, path, name);
    } else if (kind == "decoration") {
        f_rst_decoration(ctx, value, path);
    } else if (kind == "tabs") {
        f_rst_tabs(ctx, value, path);
    } else if (kind == "borders") {
        f_rst_borders(ctx, value, path);
    } else if (kind == "edges") {
        f_rst_edges_of(ctx, value, path);
    } else if (kind == "columns") {
        f_rst_columns(ctx, value, path);
    } else if (kind == "initial-letter") {
        f_rst_keyed_count(ctx, value, path, "initial-letter-keys", "lines", ":lines is an int");
    } else if (kind == "line-numbers") {
        f_rst_keyed_count(ctx, value, path, "line-number-keys", "every", ":every is an int");
    }
}

void f_rst_axes(const Value& ctx, const Value& value, const Value& path) {
    const Value map = f_pg_unwrap(value);
    if (!isKind(map, "map")) {
        valueFinding(ctx, path, ":axes is a map of axis tags to decimals");
        return;
    }
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        // The finding's path is built from the key's text, so an entry whose key is not text is
        // passed over.
        if (!isKind(key, "text")) continue;
        // An int and an exact decimal both give a number. A float gives the absent node, so here
        // it is reported under property-value and not under float-refused.
        if (prelude::isAbsent(f_rst_number(prelude::nodeItem(entry, 1)))) {
            valueFinding(ctx, memberPath(path, textOf(key)), "an axis value is a decimal");
        }
    }
}

void f_rst_tags(const Value& ctx, const Value& value, const Value& path, std::string_view property) {
    const Value seq = f_pg_unwrap(value);
    if (!isKind(seq, "seq")) {
        valueFinding(ctx, path, joined({":", property, " is a sequence of four-character tags"}));
        return;
    }
    const List& items = payload(seq);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value tag = f_pg_unwrap(items[i]);
        // The count is of the items r_text_points returns, not of bytes. The kind test guards the
        // read of the text, so a tag of another kind counts as wrong without being opened.
        const bool four = isKind(tag, "text") && r_text_points(prelude::nodeItem(tag, 1)).items().size() == 4;
        if (!four) valueFinding(ctx, f_rd_index(path, static_cast<std::int64_t>(i)), "a tag is four characters");
    }
}

namespace {

// Calls `each` with (stripped item map, item path) for the map items of a sequence value; an
// item that is not a map draws `notMap` at its path.
template <class Each>
bool eachMapItem(const Value& ctx, const Value& value, const Value& path, std::string_view notSequence,
                 std::string_view notMap, Each&& each) {
    const Value seq = f_pg_unwrap(value);
    if (!isKind(seq, "seq")) {
        valueFinding(ctx, path, notSequence);
        return false;
    }
    const List& items = payload(seq);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The index is the position in the written sequence, so items skipped for not being maps
        // do not shift the paths of later ones.
        const Value itemPath = f_rd_index(path, static_cast<std::int64_t>(i));
        const Value map = f_pg_unwrap(items[i]);
        if (!isKind(map, "map")) {
            valueFinding(ctx, itemPath, notMap);
            continue;
        }
        each(map, itemPath);
    }
    return true;
}

}  // namespace

void f_rst_decoration(const Value& ctx, const Value& value, const Value& path) {
    eachMapItem(ctx, value, path, ":decoration is a sequence of decoration maps", "a decoration is a map",
                [&](const Value& map, const Value& itemPath) {
                    f_rst_keyed(ctx, map, "decoration-keys", "", itemPath);
                    f_rst_one_of(ctx, map, "kind", "decoration-keys", itemPath, "kind");
                    f_rst_one_of(ctx, map, "style", "decoration-keys", itemPath, "style");
                    // The presence test is needed because f_rst_colour, unlike f_rst_length, would
                    // draw a finding for an absent value.
                    if (prelude::vvFind(map, "colour")) f_rst_colour(ctx, rawMember(map, "colour"), memberPath(itemPath, "colour"));
                });
}

void f_rst_tabs(const Value& ctx, const Value& value, const Value& path) {
    // Holds the position of the last stop that had a readable number. The callback captures it by
    // reference, which carries it from one item to the next.
    Value previous = prelude::absentNode();
    eachMapItem(ctx, value, path, ":tabs is a sequence of tab stops", "a tab stop is a map",
                [&](const Value& map, const Value& itemPath) {
                    f_rst_keyed(ctx, map, "tab-keys", "", itemPath);
                    const Value at = rawMember(map, "at");
                    f_rst_length(ctx, at, memberPath(itemPath, "at"));
                    f_rst_one_of(ctx, map, "align", "tab-keys", itemPath, "align");
                    // A decimal tab needs the member on, so its absence is reported under
                    // required-key at the item's own path.
                    if (memberSymbol(map, "align") == "decimal" && !prelude::vvFind(map, "on")) {
                        f_rst_found(ctx, "required-key", itemPath, ":on is required when :align is :decimal");
                    }
                    f_rst_one_of(ctx, map, "leader", "tab-keys", itemPath, "leader");
                    const Value number = f_rst_number(at);
                    // A stop without an exact number leaves the previous one in place, so the next
                    // stop is compared with the last readable position.
                    if (prelude::isAbsent(number)) return;
                    // The order is strict, so two stops at the same position draw a finding.
                    if (!prelude::isAbsent(previous) && !f_rst_greater(number, previous)) {
                        valueFinding(ctx, itemPath, ":tabs are in increasing :at");
                    }
                    // The position moves on even after a finding. For 10, 20, 15, 18 only 15 is
                    // reported, because 18 is then compared with 15.
                    previous = number;
                });
}

void f_rst_borders(const Value& ctx, const Value& value, const Value& path) {
    eachMapItem(ctx, value, path, ":border is a sequence of border maps", "a border is a map",
                [&](const Value& map, const Value& itemPath) {
                    f_rst_keyed(ctx, map, "border-keys", "", itemPath);
                    const Value edges = f_pg_get(map, "edges");
                    if (isKind(edges, "seq")) {
                        const Value edgesPath = memberPath(itemPath, "edges");
                        for (const Value& item : payload(edges)) {
                            // Each item must be a symbol that is either "all" or a name
                            // logicalEdge knows. The findings point at the edges member as a
                            // whole, not at the single item.
                            const std::string edge = symbolOf(item);
                            if (edge.empty()) {
                                f_rst_found(ctx, "logical-edges", edgesPath, "an edge is a logical edge");
                            } else if (edge != "all" && !logicalEdge(edge)) {
                                f_rst_found(ctx, "logical-edges", edgesPath, joined({":", edge, " is not a logical edge"}));
                            }
                        }
                    }
                    f_rst_length(ctx, rawMember(map, "width"), memberPath(itemPath, "width"));
                    if (prelude::vvFind(map, "colour")) f_rst_colour(ctx, rawMember(map, "colour"), memberPath(itemPath, "colour"));
                    f_rst_one_of(ctx, map, "pattern", "border-keys", itemPath, "pattern");
                });
}

void f_rst_edges_of(const Value& ctx, const Value& value, const Value& path) {
    const Value map = f_pg_unwrap(value);
    if (!isKind(map, "map")) {
        // A single length stands for the whole property. The annotated value is passed, not the
        // unwrapped one, so that its unit can still be read.
        f_rst_length(ctx, value, path);
        return;
    }
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        if (logicalEdge(textOf(key))) {
            f_rst_length(ctx, prelude::nodeItem(entry, 1), memberPath(path, textOf(key)));
        } else {
            // An unknown edge is reported at the path of the map, with the key in the message, and
            // its value is not checked.
            f_rst_found(ctx, "logical-edges", path, joined({":", textOf(key), " is not a logical edge"}));
        }
    }
}

void f_rst_columns(const Value& ctx, const Value& value, const Value& path) {
    const Value map = f_pg_unwrap(value);
    if (!isKind(map, "map")) {
        valueFinding(ctx, path, ":columns is a column map");
        return;
    }
    f_rst_keyed(ctx, map, "column-keys", "", path);
    // A missing count is not an int either, so this also makes count required, while a missing gap
    // is accepted by f_rst_length.
    if (!isKind(f_pg_get(map, "count"), "int")) valueFinding(ctx, path, ":count is an int");
    f_rst_length(ctx, rawMember(map, "gap"), memberPath(path, "gap"));
}

}  // namespace programs::rich_document
