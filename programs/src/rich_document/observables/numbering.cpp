// Section, figure and table numbers, scheme lookup and the seventeen counter styles.

#include <algorithm>

#include "programs/rich_document/walk.hpp"
#include "programs/runtime/wtf8.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

std::string utf8(std::initializer_list<char32_t> points) {
    std::string out;
    for (char32_t c : points) wtf8::append(out, c);
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so a two-byte Hebrew
// letter counts as one.
std::size_t codePoints(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The member's text (annotations stripped) when it is one, else the fallback.
std::string textMember(const Value& map, std::string_view key, std::string_view fallback) {
    const Value v = prelude::f_pg_get(map, key);
    return std::string(is(v, "text") ? textIn(v) : fallback);
}

// A text past the counter limit: counted as unsupported and written in plain decimal.
std::string tooLong(ObservablesState& state, const mpz_class& value) {
    f_ck_unsupported(state);
    return decimal(value);
}

}  // namespace

// Advances the nested counter kept for this scheme and joins its levels into one text. With three
// levels, decimal style and the default separator, depths 1, 2, 2, 1, 3 give "1", "1.1", "1.2",
// "2", "2.1.1".
std::string f_ck_next_number(ObservablesState& state, const std::string& reference, std::int64_t depth) {
    std::optional<Value> scheme = f_ck_scheme(state, reference);
    // Without a declared scheme there is a single level, so headings of any positive depth share
    // one running count.
    mpz_class levels = 1;
    std::string separator = ".";
    if (scheme) {
        if (auto l = f_ck_opt_int(prelude::f_pg_get(*scheme, "levels"))) levels = *l;
        separator = textMember(*scheme, "separator", ".");
    }
    // Depths beyond the scheme's levels count at the deepest level: with two levels, a heading at
    // depth 3 advances the second counter. A depth or level count below 1 yields an empty text and
    // is recorded as unsupported.
    const mpz_class d = std::min(mpz_class(static_cast<long>(depth)), levels);
    if (d < 1) {
        f_ck_unsupported(state);
        return "";
    }
    const std::size_t n = d.get_ui();
    SchemeCounters* counters = nullptr;
    for (auto it = state.nestedCounters.rbegin(); it != state.nestedCounters.rend(); ++it) {
        if (it->scheme == reference) {
            counters = &*it;
            break;
        }
    }
    if (!counters) {
        state.nestedCounters.push_back({reference, {}});
        counters = &state.nestedCounters.back();
    }
    if (counters->counters.size() < n) counters->counters.resize(n, 0);
    // Deeper levels restart at zero whenever a shallower one advances; without this, the section
    // after "1.2" and "2" would be "2.3" instead of "2.1".
    std::fill(counters->counters.begin() + static_cast<std::ptrdiff_t>(n), counters->counters.end(), 0);
    counters->counters[n - 1] += 1;
    // Copied so that the loop does not read through the counters pointer while f_ck_format_counter
    // holds the state as mutable.
    const std::vector<std::int64_t> values(counters->counters.begin(),
                                           counters->counters.begin() + static_cast<std::ptrdiff_t>(n));
    std::string out;
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) out += separator;
        // A level that was skipped still holds 0 and is shown as 1, while the stored counter stays
        // 0. That is how depth 3 directly after "2" becomes "2.1.1".
        out += f_ck_format_counter(state, reference, mpz_class(static_cast<long>(values[k] == 0 ? 1 : values[k])));
    }
    return out;
}

// The count belongs to the family, not to the scheme. Items of one family with different
// references share a sequence, and the reference decides just how the count is written.
std::string f_ck_next_flat(ObservablesState& state, const std::string& reference, std::string_view family) {
    FlatCounter* counter = nullptr;
    for (auto it = state.flatCounters.rbegin(); it != state.flatCounters.rend(); ++it) {
        if (it->family == family) {
            counter = &*it;
            break;
        }
    }
    if (!counter) {
        state.flatCounters.push_back({std::string(family), 0});
        counter = &state.flatCounters.back();
    }
    counter->count += 1;
    const long count = static_cast<long>(counter->count);
    return f_ck_format_counter(state, reference, mpz_class(count));
}

// Gives no value for an empty reference or a declaration that is not a map; f_ck_format_counter
// then falls back to plain decimal and f_ck_next_number to one level.
std::optional<Value> f_ck_scheme(const ObservablesState& state, std::string_view reference) {
    if (reference.empty()) return std::nullopt;
    const Value declared = f_ck_declared(state, "numbering", after(reference, "numbering."));
    const Value scheme = prelude::f_pg_block(declared);
    if (!is(scheme, "map")) return std::nullopt;
    return scheme;
}

// An empty result means that no scheme is declared under this kind, which f_ck_format_counter
// treats as plain decimal.
std::string f_ck_default_scheme(const ObservablesState& state, std::string_view kind) {
    if (isAbsent(f_ck_declared(state, "numbering", kind))) return "";
    return "numbering." + std::string(kind);
}

std::string f_ck_format_counter(ObservablesState& state, std::string_view reference, const mpz_class& value) {
    const std::optional<Value> scheme = f_ck_scheme(state, reference);
    if (!scheme) return decimal(value);
    std::string style = symbolMember(*scheme, "style");
    if (style.empty()) style = "decimal";
    std::vector<std::string> marks;
    for (const Value list = f_rd_seq(prelude::f_pg_get(*scheme, "symbols")); const Value& item : list.items()) {
        const Value bare = prelude::f_pg_unwrap(item);
        if (is(bare, "text")) {
            marks.emplace_back(textIn(bare));
        } else {
            f_ck_unsupported(state);
            // An empty mark holds the place of a symbol that is not text, so the marks after it
            // keep their positions in the cycle.
            marks.emplace_back();
        }
    }
    const mpz_class pad = f_ck_opt_int(prelude::f_pg_get(*scheme, "pad")).value_or(0);
    const mpz_class start = f_ck_opt_int(prelude::f_pg_get(*scheme, "start")).value_or(1);
    // Counters begin at 1, hence the minus one: with start 5, the first item is 1 + 5 - 1 = 5.
    return f_ck_counter(state, value + start - 1, style, marks, pad);
}

// Tries the style families in turn; an empty digit set or alphabet means the style is not of that
// family. Lengths are checked before large texts are built, and a text over kCounterTextLimit
// becomes plain decimal through tooLong.
std::string f_ck_counter(ObservablesState& state, const mpz_class& value, std::string_view style,
                         const std::vector<std::string>& marks, const mpz_class& pad) {
    if (style == "none") return "";
    if (style == "symbol") {
        if (marks.empty()) return "";
        if (value < 1) {
            f_ck_unsupported(state);
            return "";
        }
        // Marks repeat in a cycle and are not doubled: with three marks, value 4 gives index 0,
        // the first mark again.
        const mpz_class at = (value - 1) % static_cast<unsigned long>(marks.size());
        return marks[at.get_ui()];
    }
    if (const std::vector<char32_t> digits = f_ck_digit_set(style); !digits.empty()) {
        const std::string plain = mpz_class(abs(value)).get_str();
        const std::size_t sign = value < 0 ? 1 : 0;
        // Checked before padding, so a huge pad is refused without building it, and pad.get_ui()
        // below stays within range. Padding counts digits without the sign: -7 with pad 3 becomes
        // "-007".
        if (sign + std::max(mpz_class(static_cast<unsigned long>(plain.size())), pad) > kCounterTextLimit) {
            return tooLong(state, value);
        }
        std::string out = sign ? "-" : "";
        if (pad > static_cast<unsigned long>(plain.size())) {
            for (unsigned long k = pad.get_ui() - plain.size(); k > 0; --k) wtf8::append(out, digits[0]);
        }
        for (char c : plain) wtf8::append(out, digits[static_cast<std::size_t>(c - '0')]);
        return out;
    }
    if (const std::vector<char32_t> letters = f_ck_alphabet(style); !letters.empty()) {
        // A cheap size estimate in the alphabet's base turns away enormous values before any
        // letters are made; the code point count below then checks the text itself.
        if (value > 0 && mpz_sizeinbase(value.get_mpz_t(), static_cast<int>(letters.size())) > kCounterTextLimit + 1) {
            return tooLong(state, value);
        }
        std::string out = f_ck_alphabetic(value, letters);
        return codePoints(out) > kCounterTextLimit ? tooLong(state, value) : out;
    }
    const bool roman = style == "lower-roman" || style == "upper-roman";
    if (roman || style == "hebrew") {
        const std::vector<AdditiveRow>& table = roman ? f_ck_roman_table(style == "upper-roman") : f_ck_hebrew_table();
        // The quotient is how many times the heaviest symbol would repeat. Testing it first keeps
        // f_ck_additive, which subtracts one row at a time, from looping over a huge value.
        if (value / table.front().weight > kCounterTextLimit) return tooLong(state, value);
        std::string out = f_ck_additive(value, table);
        return codePoints(out) > kCounterTextLimit ? tooLong(state, value) : out;
    }
    // An unknown style ends here as plain decimal, without padding and without being counted as
    // unsupported.
    return decimal(value);
}

std::vector<char32_t> f_ck_range(char32_t first, std::size_t count) {
    std::vector<char32_t> out;
    for (std::size_t k = 0; k < count; ++k) out.push_back(first + static_cast<char32_t>(k));
    return out;
}

// The index in the result is the digit's value, so the order matters. An empty result tells
// f_ck_counter that this is not a digit style.
std::vector<char32_t> f_ck_digit_set(std::string_view style) {
    if (style == "decimal") return f_ck_range(0x30, 10);
    if (style == "arabic-indic") return f_ck_range(0x660, 10);
    if (style == "extended-arabic-indic") return f_ck_range(0x6F0, 10);
    if (style == "devanagari") return f_ck_range(0x966, 10);
    if (style == "thai") return f_ck_range(0xE50, 10);
    if (style == "cjk-decimal") {
        // These ten characters are not consecutive in Unicode, so they are listed from zero to
        // nine instead of using f_ck_range.
        return {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
    }
    return {};
}

std::vector<char32_t> f_ck_alphabet(std::string_view style) {
    if (style == "lower-alpha") return f_ck_range(0x61, 26);
    if (style == "upper-alpha") return f_ck_range(0x41, 26);
    if (style == "lower-greek") {
        // Two ranges, because U+03C2, the final form of sigma, lies between them and is left out.
        // That makes 17 + 7 = 24 letters.
        std::vector<char32_t> out = f_ck_range(0x3B1, 17);
        const std::vector<char32_t> rest = f_ck_range(0x3C3, 7);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    if (style == "cjk-earthly-branch") {
        return {0x5B50, 0x4E11, 0x5BC5, 0x536F, 0x8FB0, 0x5DF3, 0x5348, 0x672A, 0x7533, 0x9149, 0x620C, 0x4EA5};
    }
    // Listed singly because the Unicode block mixes in small and voiced kana, which are not used
    // for counting.
    static const std::vector<char32_t> hiragana{
        0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057,
        0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066, 0x3068, 0x306A, 0x306B, 0x306C, 0x306D,
        0x306E, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084,
        0x3086, 0x3088, 0x3089, 0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3092, 0x3093};
    if (style == "hiragana") return hiragana;
    if (style == "katakana") {
        std::vector<char32_t> out;
        // Katakana sit 0x60 above the matching hiragana: U+3042 becomes U+30A2.
        for (char32_t c : hiragana) out.push_back(c + 0x60);
        return out;
    }
    return {};
}

// Counts a to z, then aa, ab and so on, a system with no zero digit. That is why 1 is subtracted
// before each remainder: 28 becomes 27, 27 % 26 = 1 gives b, 27 / 26 = 1 becomes 0 and gives a, so
// the text is "ab". Letters come out last first and are reversed. Zero and negative values are
// written in decimal.
std::string f_ck_alphabetic(const mpz_class& value, const std::vector<char32_t>& alphabet) {
    if (value <= 0) return decimal(value);
    std::vector<char32_t> letters;
    mpz_class v = value;
    const unsigned long n = alphabet.size();
    while (v > 0) {
        v -= 1;
        letters.push_back(alphabet[mpz_class(v % n).get_ui()]);
        v /= n;
    }
    std::string out;
    for (auto it = letters.rbegin(); it != letters.rend(); ++it) wtf8::append(out, *it);
    return out;
}

// Takes the heaviest row that still fits, over and over: 1994 gives M, CM, XC, IV. The rows must
// run from heavy to light and end with weight 1, or part of the value would be left unwritten.
// Zero and negative values are written in decimal.
std::string f_ck_additive(const mpz_class& value, const std::vector<AdditiveRow>& table) {
    if (value <= 0) return decimal(value);
    mpz_class rest = value;
    std::string out;
    for (const AdditiveRow& row : table) {
        while (rest >= row.weight) {
            out += row.symbol;
            rest -= row.weight;
        }
    }
    return out;
}

// The subtractive pairs are rows of their own, so the greedy walk in f_ck_additive writes 9 as IX
// and not as VIIII.
const std::vector<AdditiveRow>& f_ck_roman_table(bool upper) {
    static const std::vector<AdditiveRow> upperRows{{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                    {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                                    {5, "V"},    {4, "IV"},   {1, "I"}};
    static const std::vector<AdditiveRow> lowerRows = [] {
        std::vector<AdditiveRow> rows = upperRows;
        for (AdditiveRow& r : rows) {
            // The shift works for the capital letters A to Z alone, so the upper rows must hold
            // nothing else.
            for (char& c : r.symbol) c = static_cast<char>(c - 'A' + 'a');
        }
        return rows;
    }();
    return upper ? upperRows : lowerRows;
}

// By convention 15 and 16 are written as 9 + 6 and 9 + 7, avoiding 10 + 5 and 10 + 6, which spell
// forms of the divine name. Those rows must stand before the row for 10. They also serve larger
// values: 115 takes the row for 100 and then the one for 15.
const std::vector<AdditiveRow>& f_ck_hebrew_table() {
    static const std::vector<AdditiveRow> rows{
        {400, utf8({0x5EA})},        {300, utf8({0x5E9})},        {200, utf8({0x5E8})},
        {100, utf8({0x5E7})},        {90, utf8({0x5E6})},         {80, utf8({0x5E4})},
        {70, utf8({0x5E2})},         {60, utf8({0x5E1})},         {50, utf8({0x5E0})},
        {40, utf8({0x5DE})},         {30, utf8({0x5DC})},         {20, utf8({0x5DB})},
        {19, utf8({0x5D9, 0x5D8})},  {18, utf8({0x5D9, 0x5D7})},  {17, utf8({0x5D9, 0x5D6})},
        {16, utf8({0x5D8, 0x5D6})},  {15, utf8({0x5D8, 0x5D5})},  {10, utf8({0x5D9})},
        {9, utf8({0x5D8})},          {8, utf8({0x5D7})},          {7, utf8({0x5D6})},
        {6, utf8({0x5D5})},          {5, utf8({0x5D4})},          {4, utf8({0x5D3})},
        {3, utf8({0x5D2})},          {2, utf8({0x5D1})},          {1, utf8({0x5D0})}};
    return rows;
}

}  // namespace programs::rich_document
