// The unit check: unit words of the context's tables or the workbook's own units, with
// prefixes and integer exponents, in one canonical spelling.

#include <unordered_map>
#include <unordered_set>

#include "book.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "units.hpp"

namespace programs::spreadsheet {

namespace {

using prelude::f_pg_unwrap;
using prelude::f_vv_get;

// A thin forwarder, so the unqualified kindOf calls in this namespace reach the runtime's node
// helper.
std::string_view kindOf(const Value& node) { return node::kindOf(node); }

// Rows of one table: items with layers stripped, non-maps as the absent node.
std::vector<Value> tableRows(const Value& tables, std::string_view id) {
    // A missing table, one that is not a seq and an empty one all give an empty vector. grammarOf
    // therefore makes a single emptiness test, and only for the tables it cannot do without.
    std::vector<Value> out;
    const Value table = prelude::f_pg_get(tables, id);
    if (kindOf(table) != "seq") return out;
    for (const Value& item : prelude::seqItems(table)) {
        Value bare = f_pg_unwrap(item);
        // The row is kept as an absent node rather than skipped, so that grammarOf sees the
        // malformed item and rejects the whole table.
        out.push_back(kindOf(bare) == "map" ? std::move(bare) : prelude::absentNode());
    }
    return out;
}

// Result of parsing one dot-separated part. Since ok starts out false, each early return in
// factorOf is a refusal; symbol and positive count only once ok is true.
struct Factor {
    bool ok = false;
    std::string symbol;
    bool positive = true;
};

// Encodes the half-open range [from, to) as text. Going through code points keeps a prefix or
// symbol from being cut inside a multi-byte character.
std::string pointsText(const std::vector<char32_t>& points, std::size_t from, std::size_t to) {
    List cps;
    for (std::size_t i = from; i < to; ++i) cps.push_back(Value::integer(static_cast<std::int64_t>(points[i])));
    return std::string(r_points_text(Value::list(std::move(cps))).asText());
}

}  // namespace

std::optional<std::string> stringLike(const Value& value) {
    const Value bare = f_pg_unwrap(value);
    if (kindOf(bare) == "text") return std::string(prelude::nodeItem(bare, 1).asText());
    if (kindOf(bare) == "tagged") {
        const Value& tag = prelude::nodeItem(bare, 1);
        const Value& content = prelude::nodeItem(bare, 2);
        // Here content must be a plain text node already: only the outer layers were stripped
        // above, and nothing is unwrapped inside the tag.
        if (tag.isText() && (tag.asText() == "70100" || tag.asText() == "70102" || tag.asText() == "70103" ||
                             tag.asText() == "70106") &&
            kindOf(content) == "text") {
            return std::string(prelude::nodeItem(content, 1).asText());
        }
    }
    return std::nullopt;
}

// Scans inclusive ranges. Digits, '-' and '.' are outside them, which lets factorOf and unitOk use
// those characters as exponent, sign and separator. Gaps matter too: 0xD7 falls between 0xC0-0xD6
// and 0xD8-0xF6 and is refused.
bool isLetter(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {'A', 'Z'},         {'a', 'z'},         {'_', '_'},         {0xAA, 0xAA},       {0xB5, 0xB5},
        {0xBA, 0xBA},       {0xC0, 0xD6},       {0xD8, 0xF6},       {0xF8, 0x2C1},      {0x2C6, 0x2D1},
        {0x370, 0x377},     {0x37A, 0x37D},     {0x386, 0x3F5},     {0x3F7, 0x52F},     {0x531, 0x556},
        {0x5D0, 0x5EA},     {0x620, 0x64A},     {0x2126, 0x2126},   {0x212A, 0x212B},   {0x3041, 0x3096},
        {0x30A1, 0x30FA},   {0x4E00, 0x9FFF},   {0xAC00, 0xD7A3}};
    for (const auto& [low, high] : kRanges) {
        if (c >= low && c <= high) return true;
    }
    return false;
}

// All or nothing: one malformed row in a table that is read voids the grammar. The base, common
// and prefixes tables must have rows, while binary-prefixes may be missing or empty. Common is
// read after base, so for a word in both, its row wins.
std::optional<Grammar> grammarOf(const Value& tables) {
    Grammar g;
    for (std::string_view id : {"@vocab/units/v0#base", "@vocab/units/v0#common"}) {
        const auto rows = tableRows(tables, id);
        if (rows.empty()) return std::nullopt;
        for (const Value& row : rows) {
            if (kindOf(row) != "map") return std::nullopt;
            const Value unit = f_su_sym(f_vv_get(row, "unit"));
            const Value prefixes = f_vv_get(row, "prefixes");
            if (unit.asText().empty() || kindOf(prefixes) != "bool") return std::nullopt;
            g.words[std::string(unit.asText())] = prelude::nodeItem(prefixes, 1).asBool() ? 2 : 1;  // the last row decides
        }
    }
    const auto prefixes = tableRows(tables, "@vocab/units/v0#prefixes");
    if (prefixes.empty()) return std::nullopt;
    for (const Value& row : prefixes) {
        if (kindOf(row) != "map") return std::nullopt;
        const auto p = stringLike(f_vv_get(row, "prefix"));
        if (!p || p->empty()) return std::nullopt;
        g.decimal.insert(*p);
    }
    for (const Value& row : tableRows(tables, "@vocab/units/v0#binary-prefixes")) {
        if (kindOf(row) != "map") return std::nullopt;
        const auto p = stringLike(f_vv_get(row, "prefix"));
        const auto to = stringLike(f_vv_get(row, "attaches-to"));
        if (!p || !to) return std::nullopt;
        g.binary[*p] = *to;
    }
    return g;
}

namespace {

// Keeps exponents within the signed 64-bit range. Strings of equal length compare like the numbers
// they spell, so only the 19-digit case needs a comparison. This relies on the caller having
// refused leading zeros. 9223372036854775808 passes only with a minus sign.
bool exponentFits(std::string_view digits, bool negative) {
    if (digits.size() != 19) return digits.size() < 19;
    return digits <= (negative ? "9223372036854775808" : "9223372036854775807");
}

// Splits [from, to) from the right into a symbol, an optional '-' and an exponent, then looks the
// symbol up. For "s-2" the digits are "2", the '-' clears positive and the symbol is "s". A '-'
// without digits stays in the symbol and fails isLetter.
Factor factorOf(const std::vector<char32_t>& p, std::size_t from, std::size_t to, const Grammar& g,
                const std::unordered_set<std::string>& declared) {
    Factor f;
    std::size_t digitsFrom = to;
    while (digitsFrom > from && p[digitsFrom - 1] >= '0' && p[digitsFrom - 1] <= '9') --digitsFrom;
    std::size_t symbolEnd = digitsFrom;
    if (digitsFrom < to) {
        std::string digits;
        for (std::size_t i = digitsFrom; i < to; ++i) digits.push_back(static_cast<char>(p[i]));
        if (digitsFrom > from && p[digitsFrom - 1] == '-') {
            f.positive = false;
            symbolEnd = digitsFrom - 1;
        }
        // One spelling per exponent: "m0" and "m02" are refused here and "m1" just below, since a
        // bare "m" already says it. "m-1" is allowed.
        if (digits[0] == '0' || !exponentFits(digits, !f.positive)) return f;
        if (f.positive && digits == "1") return f;
    }
    if (symbolEnd == from) return f;
    for (std::size_t i = from; i < symbolEnd; ++i) {
        if (!isLetter(p[i])) return f;
    }
    f.symbol = pointsText(p, from, symbolEnd);
    // A workbook's own unit matches only as the whole symbol; the prefix search below consults the
    // grammar alone, so declared words take no prefixes.
    if (declared.count(f.symbol) || g.in(f.symbol) > 0) {
        f.ok = true;
        return f;
    }
    // Widths count code points, and at least one must remain after the prefix. "km" skips width 2
    // and is tried as "k" plus "m", which needs "k" among the decimal prefixes and "m" graded 2. A
    // binary prefix fits just the one word stored for it.
    for (std::size_t width : {2, 1}) {
        if (symbolEnd - from <= width) continue;
        const std::string prefix = pointsText(p, from, from + width);
        const std::string rest = pointsText(p, from + width, symbolEnd);
        const auto binary = g.binary.find(prefix);
        if ((binary != g.binary.end() && binary->second == rest) || (g.decimal.count(prefix) && g.in(rest) == 2)) {
            f.ok = true;
            return f;
        }
    }
    return f;
}

}  // namespace

// Accepts only the canonical spelling: factors joined by '.', positive exponents before negative
// ones, symbols ascending by code point within each group. If its words are known, "kg.m.s-2"
// passes while "m.kg.s-2" and "s-2.m" do not.
bool unitOk(std::string_view unit, const Grammar& g, const std::unordered_set<std::string>& declared) {
    if (unit.empty()) return false;
    if (unit.find_first_of(" /^*()") != std::string_view::npos) return false;
    std::vector<char32_t> points;
    const Value codePoints = r_text_points(Value::text(unit));
    for (const Value& cp : codePoints.items()) points.push_back(static_cast<char32_t>(cp.asSmall()));
    std::vector<Factor> factors;
    std::size_t start = 0;
    // Running one step past the end closes the last factor with the same code. An empty factor, as
    // in ".m", "m..s" or "m.", is caught by i == start.
    for (std::size_t i = 0; i <= points.size(); ++i) {
        if (i < points.size() && points[i] != '.') continue;
        if (i == start) return false;
        Factor f = factorOf(points, start, i, g, declared);
        if (!f.ok) return false;
        factors.push_back(std::move(f));
        start = i + 1;
    }
    std::unordered_set<std::string> symbols;
    for (const Factor& f : factors) {
        // A symbol may occur once whatever its exponent, so "m.m-2" is refused. Symbols are
        // compared with their prefix included, so "km" and "m" count as different.
        if (!symbols.insert(f.symbol).second) return false;
    }
    for (std::size_t i = 1; i < factors.size(); ++i) {
        const Factor& a = factors[i - 1];
        const Factor& b = factors[i];
        if (a.positive != b.positive) {
            if (!a.positive) return false;  // a negative factor before a positive one
            continue;
        }
        if (text_order::compareCodePoints(a.symbol, b.symbol) >= 0) return false;
    }
    return true;
}

// Returns true only when some node has a unit but the context's tables give no usable grammar. Bad
// units are reported through findings and still return false, so the result does not tell whether
// the units are right.
bool checkUnits(const Value& block, const Value& context, const Book& book, Value& findings) {
    bool anyUnit = false;
    for (const NodeRecord& n : book.nodes) anyUnit = anyUnit || !n.unit.asText().empty();
    // Leaves before the tables are read, so a workbook without units is unaffected by missing or
    // broken ones.
    if (!anyUnit) return false;
    const auto grammar = grammarOf(prelude::f_pg_get(context, "tables"));
    if (!grammar) return true;
    std::unordered_set<std::string> declared;
    const Value units = prelude::f_pg_get(block, "units");
    if (kindOf(units) == "map") {
        for (const Value& entry : prelude::mapEntries(units)) {
            const Value& key = prelude::nodeItem(entry, 0);
            // Only the keys count; what a unit entry holds is not looked at here.
            if (kindOf(key) == "text") declared.emplace(prelude::nodeItem(key, 1).asText());
        }
    }
    for (const NodeRecord& n : book.nodes) {
        if (n.unit.asText().empty() || unitOk(n.unit.asText(), *grammar, declared)) continue;
        found(findings, "unit-undeclared", pathWith(n.path, keyStep("unit")), "is not a unit word, or not spelled canonically");
    }
    return false;
}

}  // namespace programs::spreadsheet
