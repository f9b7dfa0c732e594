// Spreadsheet fuzz target: the input drives a generator of workbooks (sheets with odd ordinals
// and row counts, columns of stored values and typed arrays, cells, decimals of extreme
// exponents, formula trees of every operation, chains deeper than the nesting limit) and of a
// context with unit tables and presentation blocks. Through the dispatcher a request may abort
// only with "invalid Unicode scalar"; the decided codes are an ordered sub-list of the fourteen;
// the calculate entry fails only with its listed messages, and never on a workbook whose
// stale-value code was decided.
// The same request answers the same findings twice.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace {

using namespace programs;

using fuzzing::Input;

// Array lengths are repeated as plain numbers where an entry is picked: 41 here, then 11, 5, 5, 4
// and 8 for the tables below. Adding an entry without raising its number leaves the last one
// unreachable, and removing one lets the index run past the end.
const char* const kOps[] = {"literal", "field", "prior", "cell", "row", "add", "subtract", "multiply", "divide", "power",
                            "modulo", "negate", "absolute", "round", "sum", "product", "min", "max", "mean", "count",
                            "rows", "equal", "less", "and", "or", "not", "if", "is-error", "on-error", "concat",
                            "length", "slice", "contains", "text-of", "days-between", "days-after", "year", "month",
                            "day", "lookup", "cube"};
const char* const kOperands[] = {"a", "b", "test", "then", "else", "key", "start", "count", "find", "days", "initial"};
const char* const kRefs[] = {"of", "over", "where", "in", "take"};
const char* const kNames[] = {"a", "b", "c", "d", "a.b"};
const char* const kModes[] = {"half-even", "half-up", "down", "sideways"};
const char* const kUnits[] = {"m", "km", "m.s-1", "kg.m", "KiB", "m/s", "s-1.m", "own2"};

// Turns input bytes into node trees by asking in for small choices, so equal bytes give equal
// workbooks. It holds only a reference, so the Input must outlive it. The nodes count is never
// reset and is shared by all formulas of one run.
struct Gen {
    Input& in;
    int nodes = 0;

    Value text(std::string_view s) { return node::text(s); }
    Value sym(std::string_view s) { return node::tagged("70100", text(s)); }
    Value integer(long long v) { return node::integer(std::to_string(v)); }
    // Entries keep their order and repeated keys are not merged, so a caller that picks the same
    // name twice passes on a map with a duplicate key.
    Value map(std::vector<std::pair<std::string, Value>> entries) {
        List pairs;
        for (auto& [k, v] : entries) pairs.push_back(node::pair(text(k), v));
        return node::map(std::move(pairs));
    }
    Value annotate(Value v) { return node::tagged("70101", node::seq({node::seq({sym("x")}), std::move(v)})); }

    Value number() {
        switch (in.pick(6)) {
        case 0: return integer(in.pick(21) - 10);
        // The largest signed 64-bit integer, or one more than it.
        case 1: return node::integer(in.pick(2) ? "9223372036854775807" : "9223372036854775808");
        // Tag 4 is the CBOR decimal fraction, [exponent, mantissa], so [-2, 150] stands for 1.5.
        // Exponents run from -4 to 4 and mantissas from -1000 to 1000.
        case 2: return node::tagged("4", node::seq({integer(in.pick(9) - 4), integer(in.pick(2001) - 1000)}));
        case 3: {
            // Exponents on both sides of 4096 in each direction, then far beyond. The mantissa is
            // 1 to 5, so the value is never zero and the exponent cannot be ignored.
            static const long long exponents[] = {4096, 4097, -4096, -4097, 1000000000, -1000000000};
            return node::tagged("4", node::seq({integer(exponents[in.pick(6)]), integer(in.pick(5) + 1)}));
        }
        // A mantissa of 30 digits, too wide for 64 bits, under a small exponent.
        case 4: return node::tagged("4", node::seq({integer(-2), node::integer("123456789012345678901234567890")}));
        default: return integer(in.pick(3));
        }
    }

    Value stored() {
        switch (in.pick(10)) {
        case 0: return node::null();
        case 1: return node::boolean(in.pick(2));
        // The second text takes five bytes for three characters, so an operation that counts bytes
        // where it should count characters gives another answer.
        case 2: return text(in.pick(2) ? "ab" : "\xC3\xA9t\xC3\xA9");
        // A leap day, or the first day of year 0.
        case 3: return node::tagged("70106", text(in.pick(2) ? "2024-02-29" : "0000-01-01"));
        case 4: return sym(in.pick(2) ? "na" : "other");
        case 5: return node::floating("f64", "3ff0000000000000");
        case 6: return annotate(number());
        default: return number();
        }
    }

    // Makes a byte string of hex digits meant to hold count elements, under a tag that may be
    // unsuitable.
    Value typedArray(int count) {
        static const int tags[] = {64, 65, 66, 67, 72, 73, 74, 75, 69, 76, 80};
        const int tag = tags[in.pick(11)];
        // For the integer tags the low two bits give the element width as a power of two: 64 gives
        // 1 byte, 65 and 69 give 2, 67 gives 8.
        const int width = 1 << (tag % 4);
        std::string hex;
        static const char* digits = "0123456789abcdef";
        // One time in eight a byte is added. With a width of 1 that makes one element too many,
        // and with a wider one the length is no longer a multiple of the width.
        const int bytes = count * width + (in.pick(8) == 0 ? 1 : 0);
        for (int i = 0; i < bytes; ++i) {
            const int b = in.pick(4) == 0 ? 0xff : in.pick(3);
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        return node::tagged(std::to_string(tag), node::bytesHex(hex));
    }

    // Leaves the name out one time in six. A named sheet may not exist either, since a workbook of
    // one sheet has only s.
    Value reference() {
        std::vector<std::pair<std::string, Value>> m;
        if (in.pick(6)) m.emplace_back("name", sym(kNames[in.pick(5)]));
        if (in.pick(4) == 0) m.emplace_back("sheet", sym(in.pick(2) ? "s" : "t"));
        return map(std::move(m));
    }

    // Recurses until one of three stops yields a literal: depth over 4, more than 60 nodes in the
    // run, or a chance of one in four. Once the node budget is spent, each later call gives a
    // single literal.
    Value formula(int depth) {
        ++nodes;
        if (depth > 4 || nodes > 60 || in.pick(4) == 0) {
            return map({{"op", sym("literal")}, {"value", stored()}});
        }
        if (in.pick(40) == 0) {
            // A chain just inside or just past the nesting limit.
            Value f = map({{"op", sym("literal")}, {"value", integer(1)}});
            // Gives limit - 1, limit or limit + 1 negations around one literal. With the literal
            // counted, the smallest chain is exactly as many levels as the limit. The loop
            // bypasses the depth and node stops above, and the whole chain counts as one node.
            const long long links = spreadsheet::kFormulaDepthLimit - 1 + in.pick(3);
            for (long long i = 0; i < links; ++i) f = map({{"op", sym("negate")}, {"a", f}});
            return f;
        }
        std::vector<std::pair<std::string, Value>> m = {{"op", sym(kOps[in.pick(41)])}};
        const int operands = in.pick(4);
        // Operand names are drawn without regard to the operation, so a formula may lack an
        // operand it needs, hold one it has no use for, or hold the same one twice.
        for (int i = 0; i < operands; ++i) m.emplace_back(kOperands[in.pick(11)], formula(depth + 1));
        if (in.pick(3) == 0) m.emplace_back(kRefs[in.pick(5)], reference());
        if (in.pick(4) == 0) {
            List terms;
            for (int i = in.pick(4); i > 0; --i) terms.push_back(formula(depth + 1));
            m.emplace_back("terms", node::seq(std::move(terms)));
        }
        // Gives a scale from -1 to 4, or 4097.
        if (in.pick(5) == 0) m.emplace_back("scale", integer(in.pick(2) ? in.pick(6) - 1 : 4097));
        if (in.pick(6) == 0) m.emplace_back("rounding", sym(kModes[in.pick(4)]));
        return map(std::move(m));
    }

    // A column has one integer as its position and a list of values; a cell has a pair of integers
    // and at most one value. The rows argument matters for columns only.
    Value member(bool column, int rows) {
        std::vector<std::pair<std::string, Value>> m;
        if (column) {
            m.emplace_back("at", integer(in.pick(4)));
            if (in.pick(4) == 0) {
                m.emplace_back("values", typedArray(rows));
            } else {
                List values;
                // One time in five the list is one value longer than the sheet's row count.
                for (int i = rows + (in.pick(5) == 0 ? 1 : 0); i > 0; --i) values.push_back(stored());
                m.emplace_back("values", node::seq(std::move(values)));
            }
        } else {
            m.emplace_back("at", node::seq({integer(in.pick(5)), integer(in.pick(5) - 1)}));
            if (in.pick(6)) m.emplace_back("value", stored());
        }
        static const char* types[] = {"number", "text", "boolean", "date"};
        if (in.pick(3)) m.emplace_back("type", sym(types[in.pick(4)]));
        if (in.pick(4) == 0) m.emplace_back("unit", sym(kUnits[in.pick(8)]));
        // Half of the members get a formula, and one in ten of those is an explicit null in place
        // of a tree.
        if (in.pick(2)) m.emplace_back("formula", in.pick(10) == 0 ? node::null() : formula(0));
        return map(std::move(m));
    }

    Value workbook() {
        std::vector<std::pair<std::string, Value>> sheets;
        // Counts down, so three sheets come out as a.b, t, s and the sheet s is present in every
        // workbook. Ordinals are picked separately from 0 to 2 and may repeat or leave gaps.
        for (int s = in.pick(3) + 1; s > 0; --s) {
            const int rows = in.pick(4);
            std::vector<std::pair<std::string, Value>> columns, cells;
            for (int i = in.pick(4); i > 0; --i) columns.emplace_back(kNames[in.pick(5)], member(true, rows));
            for (int i = in.pick(3); i > 0; --i) cells.emplace_back(kNames[in.pick(5)], member(false, rows));
            std::vector<std::pair<std::string, Value>> sheet = {{"ordinal", integer(in.pick(3))}, {"rows", integer(rows)},
                                                               {"columns", map(columns)}, {"cells", map(cells)}};
            // Holds a repeated text and an integer among texts, and has three entries whatever the
            // row count is.
            if (in.pick(4) == 0) sheet.emplace_back("identities", node::seq({text("x"), text("x"), integer(1)}));
            if (in.pick(4) == 0) {
                // The view p has the same name as the block that context() may supply, while q
                // matches nothing there.
                sheet.emplace_back("charts", node::seq({map({{"view", node::tagged("70103", text(in.pick(2) ? "p" : "q"))}})}));
            }
            sheets.emplace_back(s == 1 ? "s" : (s == 2 ? "t" : "a.b"), map(sheet));
        }
        std::vector<std::pair<std::string, Value>> book = {{"sheets", map(sheets)}};
        if (in.pick(5)) {
            const long long scales[] = {0, 2, 10, -1, 4096, 4097};
            book.emplace_back("arithmetic", map({{"scale", integer(scales[in.pick(6)])}, {"rounding", sym(kModes[in.pick(4)])}}));
        }
        if (in.pick(3) == 0) book.emplace_back("units", map({{"own", map({})}}));
        return map(std::move(book));
    }

    // Each part is left out half of the time, so the programs also run with no unit tables, no
    // documents or a wholly empty context.
    Value context() {
        std::vector<std::pair<std::string, Value>> c;
        if (in.pick(2)) {
            auto row = [&](std::string_view unit, bool prefixes) {
                return map({{"unit", sym(unit)}, {"prefixes", node::boolean(prefixes)}});
            };
            // These rows fit the names in kUnits: km is k on m, which allows prefixes, and KiB is
            // Ki on B through attaches-to, although B itself has prefixes false.
            c.emplace_back("tables", map({{"@vocab/units/v0#base", node::seq({row("m", true), row("s", true)})},
                                          {"@vocab/units/v0#common", node::seq({row("kg", false), row("B", false)})},
                                          {"@vocab/units/v0#prefixes", node::seq({map({{"prefix", text("k")}})})},
                                          {"@vocab/units/v0#binary-prefixes",
                                           node::seq({map({{"prefix", text("Ki")}, {"attaches-to", text("B")}})})}}));
        }
        if (in.pick(2)) {
            const Value id = node::seq({node::tagged("70102", text("p"))});
            // The block is over the spreadsheet vocabulary or over x, and is of wb, the identifier
            // given to the book document below. That document and its name are added only when
            // this block is present.
            const Value block = map({{"conforms", node::tagged("70103", text("vocab/presentation/v0"))},
                                     {"over", node::tagged("70103", text(in.pick(2) ? "vocab/spreadsheet/v0" : "x"))},
                                     {"of", node::tagged("70103", text("wb"))}, {"emits", sym("picture")}});
            c.emplace_back("documents", node::seq({map({{"v", node::tagged("70101", node::seq({id, block}))}})}));
            if (in.pick(2)) {
                c.emplace_back("document", map({{"book", node::tagged("70101", node::seq({node::seq({node::tagged("70102", text("wb"))}), map({})}))}}));
                c.emplace_back("name", text("book"));
            }
        }
        return map(std::move(c));
    }
};

// The calculate entry gets the generated workbook whatever the findings said, so errors about its
// shape are expected beside those of arithmetic. Messages are matched whole, so a new or reworded
// one must be entered here.
const std::set<std::string>& calculateMessages() {
    static const std::set<std::string> messages = {
        "expected map", "expected integer", "expected values vector", "expected integer array", "reserved integer array tag",
        "invalid integer array length", "invalid hex", "invalid hex length",
        "invalid spreadsheet value; validate the structural contract first", "invalid calculation node",
        "missing expression", "unknown spreadsheet operation", "expected terms", "negative decimal scale",
        "unknown rounding mode", "expected boolean", "index out of bounds", "formula nesting too deep",
        "invalid Unicode scalar"};
    return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    Gen gen{input};
    // The workbook draws from the input before the context does. Changing this order, or any pick
    // inside, gives saved inputs another meaning.
    const Value block = gen.workbook();
    const Value context = gen.context();
    Value answer;
    try {
        answer = vocabulary::f_vocabulary_programs(Value::list({Value::text("@vocab/spreadsheet/v0"), block, context}));
        if (!deepEqual(answer, vocabulary::f_vocabulary_programs(Value::list({Value::text("@vocab/spreadsheet/v0"), block, context}))))
            std::abort();
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") {
            if (std::getenv("SPREADSHEET_FUZZ_SHOW")) std::fprintf(stderr, "entry: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    // Decided codes: an ordered sub-list of the fourteen.
    const Value all = spreadsheet::f_pg_spreadsheet_decided();
    std::size_t at = 0;
    bool staleDecided = false;
    // Walks both lists with one index that only moves forward. For decided codes A, C out of A, B,
    // C it matches A, skips B and matches C. The step past each match makes a repeated code, like
    // one out of order or unknown, run off the end and abort.
    for (const Value& code : answer.items()[1].items()) {
        while (at < all.items().size() && all.items()[at].asText() != code.asText()) ++at;
        if (at == all.items().size()) std::abort();
        staleDecided = staleDecided || code.asText() == "stale-value";
        ++at;
    }
    try {
        // Only the way it fails matters, so the result is dropped. Once stale-value was decided,
        // even a listed message aborts.
        spreadsheet::f_spreadsheet_calculate(block);
    } catch (const ArgumentError& e) {
        if (staleDecided || !calculateMessages().count(e.message())) {
            if (std::getenv("SPREADSHEET_FUZZ_SHOW")) std::fprintf(stderr, "calculate: %s (stale decided: %d)\n", e.what(), staleDecided);
            std::abort();
        }
    }
    return 0;
}
