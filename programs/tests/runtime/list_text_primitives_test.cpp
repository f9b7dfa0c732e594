/*
 * Pins down the results and error texts of the primitives on lists, text, bytes, equality and
 * booleans, along with a table of hexadecimal digit pairs. Calls that return a value run as table
 * rows, compared with a rendered value or a failure message; calls that change a list are checked
 * step by step, since the state left behind matters as much as the result. Where several arguments
 * are bad, the expected message fixes which check comes first. Lists are shared by copies of a
 * Value, which the cyclic, self-extending and aliasing cases rely on.
 */
#include <thread>

#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

const std::string kList = "invalid argument: expected list";
const std::string kText = "invalid argument: expected text";
const std::string kBytes = "invalid argument: expected bytes";
// Stands for an index or a slice end outside the sequence; slices whose start lies after their end
// have messages of their own.
const std::string kBounds = "invalid argument: index out of bounds";
// Expected both for unpaired surrogates found in a text and for integers that are not Unicode
// scalars.
const std::string kScalar = "invalid argument: invalid Unicode scalar";

// Builds a new list on each call, so a case that changes its list cannot affect another.
Value three() { return Value::list({num(1), num(2), num(3)}); }
// Makes a text of one UTF-16 unit, which allows half a surrogate pair that well-formed UTF-8
// cannot express. The parentheses matter: with braces, 1 and unit would become two characters.
Value lone(char16_t unit) { return Value::textFromUtf16(std::u16string(1, unit)); }

TEST(ListPrimitives, ReadingAndIndices) {
    // The container is checked before the index: a text indexed by a text reports the container.
    // An integer too big to be an index is out of bounds, not a type error. Index 3 of three items
    // is refused by r_get, but r_index accepts it when its last argument is true. Both integer
    // forms have the kind "int".
    runCases({
        {"get", [] { return r_get(three(), num(2)); }, "3"},
        {"get byte", [] { return r_get(hexBytes("00ff"), num(1)); }, "255"},
        {"get at length", [] { return r_get(three(), num(3)); }, kBounds},
        {"get -1", [] { return r_get(three(), num(-1)); }, kBounds},
        {"get big", [] { return r_get(three(), big("9007199254740992")); }, kBounds},
        {"get text index", [] { return r_get(three(), txt("0")); }, "invalid argument: expected integer"},
        {"get of text", [] { return r_get(txt("abc"), txt("x")); }, "invalid argument: index requires list or bytes"},
        {"length text", [] { return r_length(txt("abc")); }, "invalid argument: length requires list or bytes"},
        {"length empty bytes", [] { return r_length(hexBytes("")); }, "0"},
        {"index inclusive", [] { return num(static_cast<std::int64_t>(r_index(num(3), 3, true))); }, "3"},
        {"list of bytes", [] { return r_list(hexBytes("01")); }, kList},
        {"kind bytes", [] { return r_kind(hexBytes("01")); }, "\"bytes\""},
        {"kind list", [] { return r_kind(Value::list()); }, "\"list\""},
        {"kind big", [] { return r_kind(big("9007199254740992")); }, "\"int\""},
        {"kind other", [] { return r_kind(Value::other()); }, "\"other\""},
        {"kind null", [] { return r_kind(Value()); }, "\"null\""},
    });
}

TEST(ListPrimitives, SlicesAndNewLists) {
    Value two = Value::list({num(1), num(2)});
    // Both bounds must be integers before either is range-checked, so -1 with a text end reports
    // the type. Then the order of the bounds is checked, and only after that the length: 5 to 3 on
    // two items is reported as reversed although both lie past the end. An empty slice at the very
    // end, 2 to 2, is allowed. Flattening joins bytes depth first, from left to right, and takes
    // bytes as its root as well as a list.
    runCases({
        {"slice reversed bounds", [&] { return r_slice(two, num(5), num(3)); }, "invalid argument: slice out of bounds"},
        {"slice past end", [&] { return r_slice(two, num(1), num(3)); }, kBounds},
        {"slice empty", [&] { return r_slice(two, num(2), num(2)); }, "[]"},
        {"slice middle", [] { return r_slice(three(), num(1), num(3)); }, "[2,3]"},
        {"slice 3 2 1", [] { return r_slice(three(), num(2), num(1)); }, "invalid argument: slice out of bounds"},
        {"slice 0 4", [] { return r_slice(three(), num(0), num(4)); }, kBounds},
        {"slice bytes", [] { return r_slice(hexBytes("01"), num(0), num(0)); }, kList},
        {"slice to text first", [] { return r_slice(three(), num(-1), txt("x")); }, "invalid argument: expected integer"},
        {"reverse", [] { return r_reverse(three()); }, "[3,2,1]"},
        {"flatten empty", [] { return r_flatten(Value::list()); }, "h''"},
        {"flatten order", [] { return r_flatten(Value::list({Value::list({hexBytes("01")}), hexBytes("0203")})); }, "h'010203'"},
        {"flatten int", [] { return r_flatten(Value::list({num(1)})); }, kList},
        {"flatten bytes root", [] { return r_flatten(hexBytes("09")); }, "h'09'"},
        {"flatten text root", [] { return r_flatten(txt("a")); }, kList},
    });
}

// A host can build a cyclic list; flattening refuses it instead of growing without end,
// while a list shared by two places (no cycle) is flattened at both.
TEST(ListPrimitives, FlattenRefusesCycles) {
    Value self = Value::list({hexBytes("01")});
    // The pushed copy refers to the same list, so the list now contains itself.
    self.mutableItems().push_back(self);
    Value inner = Value::list({hexBytes("02")});
    Value outer = Value::list({Value::list({inner}), hexBytes("03")});
    // Closes a longer loop: outer holds an unnamed list, which holds inner, which holds outer.
    inner.mutableItems().push_back(outer);
    const Value shared = Value::list({hexBytes("04")});
    // The second row starts from a list outside the loop, so comparing items with the root alone
    // would not find the cycle. The last row meets one list twice without a cycle, so refusing
    // every list seen before would be wrong too; what counts is whether a list is still being
    // flattened when it turns up again.
    runCases({
        {"flatten itself", [&] { return r_flatten(self); }, "invalid argument: cyclic list"},
        {"flatten cycle below", [&] { return r_flatten(Value::list({hexBytes("00"), outer})); },
         "invalid argument: cyclic list"},
        {"flatten shared twice", [&] { return r_flatten(Value::list({shared, Value::list({shared})})); }, "h'0404'"},
    });
    self.mutableItems().clear();  // let the counts reach zero
    // Emptying inner is enough to break the second loop, because the other lists in it are then
    // held only from outside.
    inner.mutableItems().clear();
}

// A refused change must leave the list as it was, so each primitive has to finish its checks
// before it writes.
TEST(ListPrimitives, InPlaceChangesCheckFirst) {
    Value list = three();
    // Index 3 is one past the end; r_put replaces an item and does not append.
    EXPECT_EQ(errorOf([&] { r_put(list, num(3), num(9)); }), kBounds);
    EXPECT_EQ(show(list), "[1,2,3]");
    r_put(list, num(0), num(9));
    r_append(list, txt("x"));
    EXPECT_EQ(show(list), "[9,2,3,\"x\"]");
    EXPECT_EQ(errorOf([&] { r_append(hexBytes("01"), num(1)); }), kList);
    // The bytes are refused as a source, and the next line shows that nothing was added before the
    // failure.
    EXPECT_EQ(errorOf([&] { r_extend(list, hexBytes("01")); }), kList);
    EXPECT_EQ(show(list), "[9,2,3,\"x\"]");
    Value self = Value::list({num(1), num(2)});
    // Source and target are the same list. The length has to be fixed before copying, or the loop
    // would chase its own growing end, and growth may move the items while they are read. Two
    // items must become exactly four.
    r_extend(self, self);
    EXPECT_EQ(show(self), "[1,2,1,2]");
    EXPECT_EQ(show(r_pop(self)), "2");
    Value empty = Value::list();
    EXPECT_EQ(errorOf([&] { r_pop(empty); }), "invalid argument: pop empty list");
    EXPECT_TRUE(empty.items().empty());
    Value original = three();
    // Reversal gives a new list with its own identity, so holders of the original see no change.
    Value reversed = r_reverse(original);
    EXPECT_EQ(show(original), "[1,2,3]");
    EXPECT_NE(reversed.identity(), original.identity());
}

TEST(TextPrimitives, CodePointsJoinsAndUtf8) {
    // Points are whole scalars: D800 followed by DC00 reads as 65536, while the same halves in the
    // other order are refused. 0x110000 is one past the highest scalar. r_utf8_read reports
    // malformed bytes as false with an empty text instead of failing, and keeps a leading byte
    // order mark. Comparison goes by code point: U+FFFF sorts before U+10000, although UTF-16
    // units would order them the other way. One literal is split before "A" because the hex escape
    // would otherwise swallow that letter as a digit.
    runCases({
        {"join empty", [] { return r_text_join(Value::list(), txt(",")); }, "\"\""},
        {"join one", [] { return r_text_join(Value::list({txt("a")}), txt(",")); }, "\"a\""},
        {"join", [] { return r_text_join(Value::list({txt("a"), txt("b")}), txt(", ")); }, "\"a, b\""},
        {"join int", [] { return r_text_join(Value::list({txt("a"), num(1)}), txt(",")); }, kText},
        {"join separator first", [] { return r_text_join(Value::list({num(1)}), num(0)); }, kText},
        {"join not list", [] { return r_text_join(txt("a"), txt(",")); }, kList},
        {"points lone high", [] { return r_text_points(lone(0xD800)); }, kScalar},
        {"points pair", [] { return r_text_points(Value::textFromUtf16(u"\xD800\xDC00")); }, "[65536]"},
        {"points low high", [] { return r_text_points(Value::textFromUtf16(u"\xDC00\xD800")); }, kScalar},
        {"points", [] { return r_text_points(txt("H\xc3\xa9")); }, "[72,233]"},
        {"points text", [] { return r_points_text(Value::list({num(72), num(105)})); }, "\"Hi\""},
        {"points surrogate", [] { return r_points_text(Value::list({num(0xD800)})); }, kScalar},
        {"points too big", [] { return r_points_text(Value::list({num(0x110000)})); }, kScalar},
        {"points negative", [] { return r_points_text(Value::list({num(-1)})); }, kScalar},
        {"points big", [] { return r_points_text(Value::list({big("9007199254740992")})); }, kScalar},
        {"points text item", [] { return r_points_text(Value::list({txt("a")})); }, "invalid argument: expected integer"},
        {"points astral", [] { return r_points_text(Value::list({num(0x1F600)})); }, "\"\xf0\x9f\x98\x80\""},
        {"utf8", [] { return r_utf8(txt("\xc3\xa9")); }, "h'c3a9'"},
        {"utf8 lone", [] { return r_utf8(lone(0xDC00)); }, kScalar},
        {"utf8 read bad", [] { return r_utf8_read(hexBytes("c328")); }, "[false,\"\"]"},
        {"utf8 read bom", [] { return r_utf8_read(hexBytes("efbbbf41")); }, "[true,\"\xef\xbb\xbf" "A\"]"},
        {"utf8 read empty", [] { return r_utf8_read(hexBytes("")); }, "[true,\"\"]"},
        {"utf8 read surrogate", [] { return r_utf8_read(hexBytes("eda080")); }, "[false,\"\"]"},
        {"utf8 read overlong", [] { return r_utf8_read(hexBytes("c0af")); }, "[false,\"\"]"},
        {"utf8 read above max", [] { return r_utf8_read(hexBytes("f4908080")); }, "[false,\"\"]"},
        {"utf8 read truncated", [] { return r_utf8_read(hexBytes("e282")); }, "[false,\"\"]"},
        {"compare astral", [] { return r_text_compare(txt("\xef\xbf\xbf"), txt("\xf0\x90\x80\x80")); }, "-1"},
        {"compare prefix", [] { return r_text_compare(txt("ab"), txt("a")); }, "1"},
        {"compare equal", [] { return r_text_compare(txt("ab"), txt("ab")); }, "0"},
        {"compare b not text", [] { return r_text_compare(txt("a"), num(1)); }, kText},
    });
}

// Two halves that are invalid alone become one character when joined: D83D and DE00 give 0x10000 +
// 0x3D * 0x400 + 0x200 = 0x1F600, which is 128512. The joined text must count one point, not two,
// so joining cannot simply put the stored halves side by side.
TEST(TextPrimitives, JoinMergesSplitSurrogates) {
    Value joined = r_text_join(Value::list({lone(0xD83D), lone(0xDE00)}), txt(""));
    EXPECT_EQ(joined.asText(), "\xf0\x9f\x98\x80");
    EXPECT_EQ(joined.textPoints(), 1u);
    EXPECT_EQ(show(r_text_points(joined)), "[128512]");
}

TEST(BytePrimitives, HexOctetsOrderAndSorting) {
    const std::string hexBad = "invalid argument: invalid hexadecimal bytes";
    // r_unhex accepts both letter cases, while r_hex writes lower case. Octets are checked from
    // left to right, so the text in second place is reported before the 300 in third. Comparison
    // returns the difference of the first unequal bytes, 5 - 1 = 4 for 05 against 01ff, ahead of
    // any difference in length; when one side is a prefix of the other, the shorter sorts first.
    runCases({
        {"hex", [] { return r_hex(hexBytes("0aff")); }, "\"0aff\""},
        {"hex 00ab", [] { return r_hex(hexBytes("00ab")); }, "\"00ab\""},
        {"hex text", [] { return r_hex(txt("a")); }, kBytes},
        {"unhex mixed case", [] { return r_unhex(txt("0a0B")); }, "h'0a0b'"},
        {"unhex three", [] { return r_unhex(txt("abc")); }, hexBad},
        {"unhex zz", [] { return r_unhex(txt("zz")); }, hexBad},
        {"unhex g", [] { return r_unhex(txt("0g")); }, hexBad},
        {"unhex empty", [] { return r_unhex(txt("")); }, "h''"},
        {"octets", [] { return r_octets(Value::list({num(1), num(255)})); }, "h'01ff'"},
        {"octets 256", [] { return r_octets(Value::list({num(256)})); }, "invalid argument: octet out of range"},
        {"octets first fault", [] { return r_octets(Value::list({num(1), txt("a"), num(300)})); }, "invalid argument: expected integer"},
        {"octets big", [] { return r_octets(Value::list({big("9007199254740992")})); }, "invalid argument: octet out of range"},
        {"compare prefix", [] { return r_compare_bytes(hexBytes("0102"), hexBytes("010203")); }, "-1"},
        {"compare diff", [] { return r_compare_bytes(hexBytes("05"), hexBytes("01ff")); }, "4"},
        {"compare 5 29", [] { return r_compare_bytes(hexBytes("05"), hexBytes("0209")); }, "3"},
        {"compare equal", [] { return r_compare_bytes(hexBytes("05"), hexBytes("05")); }, "0"},
        {"compare left text", [] { return r_compare_bytes(txt("a"), num(1)); }, kBytes},
        {"less", [] { return r_bytes_less(hexBytes("01"), hexBytes("0100")); }, "true"},
        {"bytes slice", [] { return r_bytes_slice(hexBytes("010203"), num(1), num(3)); }, "h'0203'"},
        {"bytes slice reversed", [] { return r_bytes_slice(hexBytes("0102"), num(2), num(1)); }, "invalid argument: byte slice out of bounds"},
        {"bytes slice past", [] { return r_bytes_slice(hexBytes("0102"), num(0), num(3)); }, kBounds},
        {"bytes slice list", [] { return r_bytes_slice(Value::list(), num(0), num(0)); }, kBytes},
    });
}

TEST(BytePrimitives, SortIsStableByLeadingBytes) {
    // The second column records each row's starting position, which makes the order of rows with
    // equal keys visible.
    Value rows = Value::list({Value::list({hexBytes("62"), num(0)}), Value::list({hexBytes("61"), num(1)}),
                              Value::list({hexBytes("62"), num(2)}), Value::list({hexBytes("6100"), num(3)})});
    // The rows with key 62 keep their order, 0 before 2, and 61 comes before 6100 as its prefix.
    EXPECT_EQ(show(r_sort_bytes_at(rows)), "[[h'61',1],[h'6100',3],[h'62',0],[h'62',2]]");
    // The sort returns a new order and leaves the rows of its input in place.
    EXPECT_EQ(show(rows.items()[0]), "[h'62',0]");
    // The faulty inputs have a single row, where sorting needs no comparison, so the keys must be
    // checked separately from comparing them.
    runCases({
        {"empty row", [] { return r_sort_bytes_at(Value::list({Value::list()})); }, kBounds},
        {"bytes row", [] { return r_sort_bytes_at(Value::list({hexBytes("01")})); }, kList},
        {"row key text", [] { return r_sort_bytes_at(Value::list({Value::list({txt("a")})})); }, kBytes},
        {"not list", [] { return r_sort_bytes_at(txt("a")); }, kList},
    });
}

// Scalars of different kinds are simply unequal, so 5 and "5" or null and false give false. A list
// or an "other" value on either side is an error instead, even against a scalar, and two lists
// with equal items are refused as well. Null counts as a scalar.
TEST(Equality, ScalarsOnly) {
    const std::string scalar = "invalid argument: equality requires scalar operands";
    runCases({
        {"int int", [] { return r_eq(num(1), num(1)); }, "true"},
        {"int text", [] { return r_eq(num(5), txt("5")); }, "false"},
        {"lists", [] { return r_eq(Value::list({num(1)}), Value::list({num(1)})); }, scalar},
        {"text list", [] { return r_eq(txt("a"), Value::list()); }, scalar},
        {"other", [] { return r_eq(Value(), Value::other()); }, scalar},
        {"bytes equal", [] { return r_eq(hexBytes("01"), hexBytes("01")); }, "true"},
        {"bytes differ", [] { return r_eq(hexBytes("01"), hexBytes("0100")); }, "false"},
        {"nulls", [] { return r_eq(Value(), Value()); }, "true"},
        {"null false", [] { return r_eq(Value(), Value::boolean(false)); }, "false"},
        {"bools", [] { return r_eq(Value::boolean(true), Value::boolean(true)); }, "true"},
        {"bigs", [] { return r_eq(big("9007199254740993"), big("9007199254740993")); }, "true"},
        // A host-form big integer equals the small integer of the same value.
        {"small big", [] { return r_eq(num(5), Value::bigInteger(mpz_class(5))); }, "true"},
    });
}

TEST(Logic, ChecksAndAssertions) {
    const std::string boolean = "invalid argument: expected boolean";
    Value t = Value::boolean(true), f = Value::boolean(false);
    // Both operands of r_and and r_or are checked even when the first settles the answer, so false
    // with a number fails. r_assert checks its message before its condition. r_require checks the
    // offset even when the condition holds, which is why true with -1 fails. Its own failure reads
    // "m at offset 7", without the "invalid argument" prefix that r_assert gives, and an offset of
    // 2^64 is printed in full.
    runCases({
        {"and false junk", [&] { return r_and(f, num(1)); }, boolean},
        {"and", [&] { return r_and(t, f); }, "false"},
        {"or", [&] { return r_or(t, f); }, "true"},
        {"or junk first", [&] { return r_or(num(1), t); }, boolean},
        {"not", [&] { return r_not(f); }, "true"},
        {"assert true", [&] { return r_assert(t, txt("m")); }, "null"},
        {"assert false", [&] { return r_assert(f, txt("bad shape")); }, "invalid argument: bad shape"},
        {"assert message first", [&] { return r_assert(num(1), num(2)); }, kText},
        {"assert condition", [&] { return r_assert(num(1), txt("m")); }, boolean},
        {"require", [&] { return r_require(f, txt("m"), num(7)); }, "m at offset 7"},
        {"require zero", [&] { return r_require(f, txt("m"), num(0)); }, "m at offset 0"},
        {"require negative", [&] { return r_require(t, txt("m"), num(-1)); }, "invalid argument: negative diagnostic offset"},
        {"require offset text", [&] { return r_require(f, txt("m"), txt("1")); }, "invalid argument: expected integer"},
        {"require condition", [&] { return r_require(num(1), txt("m"), num(1)); }, boolean},
        {"require big offset", [&] { return r_require(f, txt("m"), big("18446744073709551616")); }, "m at offset 18446744073709551616"},
        {"require passes", [&] { return r_require(t, txt("m"), num(3)); }, "null"},
    });
}

TEST(Tables, DigitsAreBuiltOnceAcrossThreads) {
    // Sized up front so that each thread writes its own slot; growing the vector from several
    // threads would be a data race.
    std::vector<const Value*> seen(4);
    std::vector<std::thread> threads;
    // i is captured by value because the loop changes it while the threads run. The address is
    // kept, not the text, since the test is about sharing one object.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = &_digits(0xab); });
    // Joining comes before the slots are read, and a thread still joinable when destroyed would
    // end the program.
    for (auto& th : threads) th.join();
    // Equal addresses show that every thread got the same table entry; equal text alone would not.
    for (const Value* v : seen) EXPECT_EQ(v, seen[0]);
    EXPECT_EQ(seen[0]->asText(), "ab");
    // Values below 16 are padded to two digits.
    EXPECT_EQ(_digits(7).asText(), "07");
}

}  // namespace
}  // namespace programs
