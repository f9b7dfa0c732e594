/*
 * Exercises the spreadsheet readers that take symbol texts, reference texts and 64-bit integers
 * out of nodes, together with the text ordering used beside them. In the first test a node of the
 * wrong shape yields empty text, not an error, so each case can compare a rendered string. The
 * other two walk local tables of rows and stream the inputs into each check, so a failure names
 * its row.
 */
#include <gtest/gtest.h>

#include "programs/spreadsheet/readers.hpp"
#include "support/cases.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::spreadsheet;

TEST(SpreadsheetReaders, SymbolAndReferenceTextsOfBareNodesOnly) {
    runCases({
        {"symbol", [] { return f_su_sym(Sym("na")); }, "\"na\""},
        {"annotated symbol", [] { return f_su_sym(Ann(Sym("na"))); }, "\"\""},
        {"reference as symbol", [] { return f_su_sym(Ref("x")); }, "\"\""},
        {"absent", [] { return f_su_sym(L({Txt("absent")})); }, "\"\""},
        {"symbol over an int", [] { return f_su_sym(Tag("70100", I(1))); }, "\"\""},
        {"reference", [] { return f_su_ref(Ref("doc#b")); }, "\"doc#b\""},
        {"annotated reference", [] { return f_su_ref(Ann(Ref("doc#b"))); }, "\"\""},
        {"symbol as reference", [] { return f_su_ref(Sym("x")); }, "\"\""},
        {"text", [] { return f_su_ref(T("x")); }, "\"\""},
    });
}

// The last row also needs bytes compared as unsigned: 0xC3 must rank above 'z' (0x7A), which a
// signed char comparison would reverse.
TEST(SpreadsheetReaders, CodePointOrder) {
    struct Row {
        const char* a;
        const char* b;
        bool less;
    };
    const std::vector<Row> rows = {
        {"B", "a", true},          {"a", "B", false},      {"a", "ab", true}, {"ab", "a", false},
        {"", "a", true},           {"a", "a", false},      {"", "", false},
        {"\xEF\xBF\xBF", "\xF0\x9F\x98\x80", true},  // U+FFFF before U+1F600 (UTF-16 would differ)
        {"z", "\xC3\xA9", true},
    };
    for (const Row& r : rows) EXPECT_EQ(f_su_less(txt(r.a), txt(r.b)), r.less) << r.a << " " << r.b;
}

TEST(SpreadsheetReaders, SixtyFourBitRangeBothSides) {
    struct Row {
        const char* digits;
        bool fits;
    };
    // Eighteen digits fit and twenty do not, so the hard rows have nineteen: 9223372036854775799
    // passes although its last digit is 9, while the limit ends in 7.
    const std::vector<Row> rows = {
        {"0", true},
        {"9223372036854775807", true},
        {"9223372036854775808", false},
        {"-9223372036854775808", true},
        {"-9223372036854775809", false},
        {"999999999999999999", true},
        {"10000000000000000000", false},
        {"-10000000000000000000", false},
        {"9223372036854775799", true},
        {"9300000000000000000", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(f_su_fits(r.digits), r.fits) << r.digits;
        // The range check looks through an annotation; the read below gets a bare integer and
        // gives 0 when it does not fit.
        EXPECT_EQ(f_su_is_int(Ann(I(r.digits))), r.fits) << r.digits;
        EXPECT_EQ(show(f_su_int(I(r.digits))), r.fits ? show(big(r.digits)) : "0") << r.digits;
    }
    EXPECT_FALSE(f_su_is_int(Dec(0, 1)));
    EXPECT_FALSE(f_su_is_int(T("1")));
    EXPECT_EQ(show(f_su_int(node::floating("f64", "3ff0000000000000"))), "0");
}

}  // namespace
}  // namespace programs::testing
