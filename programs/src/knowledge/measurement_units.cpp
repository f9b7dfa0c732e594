// Unit words of a measurement: the grammar read from the units tables, and the word test.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/measurement_parts.hpp"
#include "knowledge/nodes.hpp"
#include "programs/knowledge/readers.hpp"
#include "programs/prelude/prelude.hpp"

namespace programs::measurement::detail {

using knowledge::detail::found;
using knowledge::detail::index;
using knowledge::detail::key;
using knowledge::detail::rawMember;
using knowledge::detail::seqOf;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;
using prelude::hasKind;

namespace {

using Points = std::u32string;

// What the units tables allow. When readable is false, message says why and the sets must not be
// used.
struct Grammar {
    bool readable = false;
    std::string message;
    std::unordered_map<Points, bool> takesPrefix;  // symbol to the flag of its last row
    std::unordered_set<Points> prefixes;
    std::unordered_set<Points> binary;             // prefix, U+0000, attaches-to
};

// Decodes to code points so that prefixes can be split off by character, not by byte: the bytes C2
// B5 become (0x02 << 6) | 0x35 = 0xB5, one point. The text must be well-formed, as the lead byte
// alone sets the length; lone surrogates throw first.
Points points(std::string_view wtf8) {
    knowledge::detail::requireScalars(wtf8);
    Points out;
    for (std::size_t i = 0; i < wtf8.size();) {
        const unsigned char c = static_cast<unsigned char>(wtf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t p = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (int k = 1; k < length; ++k) p = (p << 6) | (static_cast<unsigned char>(wtf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(p);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

Value table(const Value& context, std::string_view name) {
    return f_pg_get(f_pg_get(context, "tables"), "@vocab/units/v0#" + std::string(name));
}

bool textMember(const Value& row, std::string_view name, std::string_view& out) {
    const Value* member = rawMember(row, name);
    return member && knowledge::detail::textNodeView(*member, out);
}

// Leaves readable false, so the caller reports the message in place of judging any word.
Grammar failed(std::string message) {
    Grammar g;
    g.message = std::move(message);
    return g;
}

// Builds the grammar or fails as a whole: one malformed row in a table makes it unreadable. The
// base, common and prefixes tables must have rows, while binary-prefixes may be missing.
Grammar readGrammar(const Value& context) {
    Grammar g;
    for (std::string_view name : {"base", "common"}) {
        const Value rowsNode = table(context, name);
        const List* rows = seqOf(rowsNode);
        if (!rows || rows->empty()) return failed("@vocab/units/v0 lends no table to read");
        for (const Value& item : *rows) {
            const Value row = f_pg_unwrap(item);
            const Value* unit = rawMember(row, "unit");
            const Value* flag = rawMember(row, "prefixes");
            if (!unit || !knowledge::f_me_sym_ok(*unit) || !flag || !hasKind(*flag, "bool")) {
                return failed("a units row has no symbol :unit and boolean :prefixes");
            }
            // Assignment lets a later row replace an earlier one, so a symbol in both tables takes
            // its flag from common.
            g.takesPrefix[points(knowledge::detail::symbolView(*unit))] = prelude::nodeItem(*flag, 1).asBool();
        }
    }
    const Value prefixRows = table(context, "prefixes");
    if (const List* rows = seqOf(prefixRows)) {
        for (const Value& item : *rows) {
            std::string_view prefix;
            if (!textMember(f_pg_unwrap(item), "prefix", prefix) || prefix.empty()) {
                return failed("a prefixes row has no :prefix");
            }
            g.prefixes.insert(points(prefix));
        }
    }
    const Value binaryRows = table(context, "binary-prefixes");
    if (const List* rows = seqOf(binaryRows)) {
        for (const Value& item : *rows) {
            const Value row = f_pg_unwrap(item);
            std::string_view prefix, to;
            if (!textMember(row, "prefix", prefix) || !textMember(row, "attaches-to", to)) {
                return failed("a binary-prefixes row has no :prefix and :attaches-to");
            }
            // The U+0000 separator keeps pairs apart that would otherwise join to the same text,
            // such as "a" with "bc" and "ab" with "c".
            g.binary.insert(points(prefix) + U'\0' + points(to));
        }
    }
    if (g.prefixes.empty()) return failed("@vocab/units/v0 lends no prefixes table to read");
    g.readable = true;
    return g;
}

// ASCII digits and '-' are left out, so they can appear only as the exponent that readFactor
// strips from the end.
bool nameChar(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128; }

// One dot-separated part of a unit word. The exponent's value is not kept, only its sign, because
// unitOk orders factors by sign and name.
struct Factor {
    bool accepted = false;
    Points name;
    bool positive = true;
};

// Strips the exponent from the end, then looks up the name that is left. "m-2" gives the name "m"
// and a negative sign, while "m-" keeps its '-' in the name and is refused by nameChar.
Factor readFactor(const Grammar& g, const Points& factor, const std::unordered_set<Points>& declared) {
    std::size_t digits = factor.size();
    while (digits > 0 && factor[digits - 1] >= '0' && factor[digits - 1] <= '9') --digits;
    std::size_t nameEnd = digits;
    bool negative = false;
    if (digits < factor.size()) {
        if (digits > 0 && factor[digits - 1] == '-') {
            negative = true;
            nameEnd = digits - 1;
        }
        const std::size_t count = factor.size() - digits;
        // Refuses leading zeros, which also covers an exponent of 0, and exponents with too many
        // digits.
        if (factor[digits] == '0' || count > kExponentDigitLimit) return {};
        // An exponent of 1 must be left unwritten, so "s1" is refused while "s-1" passes.
        if (!negative && count == 1 && factor[digits] == '1') return {};
    }
    Factor f;
    f.name = factor.substr(0, nameEnd);
    f.positive = !negative;
    if (f.name.empty()) return {};
    for (char32_t c : f.name) {
        if (!nameChar(c)) return {};
    }
    // A whole name needs no prefix, so its flag does not matter here. Declared names are accepted
    // only in this form, since the split below looks at the tables alone.
    if (g.takesPrefix.count(f.name) || declared.count(f.name)) {
        f.accepted = true;
        return f;
    }
    // Tries a prefix of two characters, then of one, always leaving a non-empty rest. "kHz" is
    // tried as "kH" with "z", then as "k" with "Hz".
    for (std::size_t split : {std::size_t{2}, std::size_t{1}}) {
        if (split >= f.name.size()) continue;
        const Points prefix = f.name.substr(0, split), rest = f.name.substr(split);
        // A listed binary pair is enough by itself; the unit's own prefix flag is not asked.
        if (g.binary.count(prefix + U'\0' + rest)) {
            f.accepted = true;
            return f;
        }
        const auto unit = g.takesPrefix.find(rest);
        if (g.prefixes.count(prefix) && unit != g.takesPrefix.end() && unit->second) {
            f.accepted = true;
            return f;
        }
    }
    return {};
}

// Accepts just one spelling per unit: known factors joined by dots, no name repeated, in a fixed
// order.
bool unitOk(const Grammar& g, std::string_view word, const std::unordered_set<Points>& declared) {
    const Points text = points(word);
    if (text.empty()) return false;
    for (char32_t c : text) {
        if (c == ' ' || c == '/' || c == '^' || c == '*' || c == '(' || c == ')') return false;
    }
    std::vector<Factor> factors;
    std::unordered_set<Points> names;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find(U'.', start);
        const Points part = text.substr(start, dot == Points::npos ? Points::npos : dot - start);
        // An empty part comes from a leading, trailing or doubled dot.
        if (part.empty()) return false;
        Factor f = readFactor(g, part, declared);
        // Names must differ whatever their exponents, so "m.m" and "m.m-1" both fail.
        if (!f.accepted || !names.insert(f.name).second) return false;
        factors.push_back(std::move(f));
        if (dot == Points::npos) break;
        start = dot + 1;
    }
    for (std::size_t i = 1; i < factors.size(); ++i) {
        const Factor& previous = factors[i - 1];
        const Factor& current = factors[i];
        // Positive exponents come before negative ones, so "s-1.m" fails.
        if (!previous.positive && current.positive) return false;
        // Within one sign, names must rise strictly by code point: "kg.m" passes this test and
        // "m.kg" does not.
        if (previous.positive == current.positive && !(previous.name < current.name)) return false;
    }
    return true;
}

struct Use {
    Value path;
    std::string_view word;
};

// A unit that is missing or is no valid symbol is skipped without a finding.
void collect(std::vector<Use>& uses, const Value& map, Value path) {
    const Value* unit = rawMember(map, "unit");
    if (unit && knowledge::f_me_sym_ok(*unit)) uses.push_back({key(path, "unit"), knowledge::detail::symbolView(*unit)});
}

}  // namespace

// Gathers every unit word first, then judges them in one of two ways. With a units map, its text
// keys count as known names and each bad word is reported at its own path. Without one, the first
// bad word gives a single finding that asks for the map.
void units(Value& findings, const Value& block, const Value& context, const List& quantities) {
    const Value declaredMap = f_pg_unwrap(f_pg_get(block, "units"));
    const bool declares = hasKind(declaredMap, "map");
    // A units member that exists but is no map ends the check with no finding from here.
    if (!declares && prelude::f_pg_has(block, "units")) return;
    std::unordered_set<Points> declared;
    if (declares) {
        for (const Value& entry : prelude::mapEntries(declaredMap)) {
            const Value& k = prelude::nodeItem(entry, 0);
            if (hasKind(k, "text")) declared.insert(points(prelude::textOf(k)));
        }
    }
    const Grammar g = readGrammar(context);
    if (!g.readable) {
        // An unreadable grammar is reported once, at the root path, under the code that fits
        // whether units were declared.
        found(findings, declares ? "unit-spelling" : "units-undeclared", Value::list(), g.message);
        return;
    }
    std::vector<Use> uses;
    for (const Value& pair : members(block, "axes")) collect(uses, memberMap(pair), key(key(Value::list(), "axes"), memberName(pair)));
    for (const Value& pair : members(block, "variables")) {
        collect(uses, memberMap(pair), key(key(Value::list(), "variables"), memberName(pair)));
    }
    for (std::size_t n = 0; n < quantities.size(); ++n) {
        collect(uses, quantities[n], index(key(Value::list(), "quantities"), static_cast<std::int64_t>(n)));
    }
    if (declares) {
        for (const Use& use : uses) {
            if (!unitOk(g, use.word, declared)) {
                found(findings, "unit-spelling", use.path, "is not a unit word spelled as @vocab/units/v0 spells it");
            }
        }
        return;
    }
    const std::unordered_set<Points> none;
    for (const Use& use : uses) {
        if (!unitOk(g, use.word, none)) {
            found(findings, "units-undeclared", key(Value::list(), "units"),
                  "is required: unit words @vocab/units/v0 cannot spell are used undeclared");
            return;
        }
    }
}

}  // namespace programs::measurement::detail
