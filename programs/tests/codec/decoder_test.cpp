/*
 * Feeds encoded byte strings to f_decode and compares the outcome with one expected string, which
 * is either the rendered node or the error text. A single table can therefore mix accepted and
 * refused inputs. Tests hand their hex to runDecodeCases, which calls decodeOutcome per entry, and
 * decodeOutcome turns a thrown error into its message. Most messages end in a byte offset, so the
 * tables fix where a fault is reported as well as which fault wins. The later tests build long
 * inputs in code to probe the depth limit and the handling of large announced counts.
 */
#include "programs/codec/codec.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;
using decoder::f_decode;

struct DecodeCase {
    // Held as a bare pointer, so the characters must outlive the run of the table. Literals do,
    // and strings joined on the spot last until the call they are written in has returned.
    const char* input;     // hex
    std::string expected;  // the node as show() renders it, or the error text
};

// Folds success and failure into one string. Both error types are caught because decoding also
// runs the encoder: its refusals arrive as ArgumentError and begin with "invalid argument:", as in
// the last case of ContainersAndKeyOrder. An exception of another type escapes and fails the test.
std::string decodeOutcome(const Value& input) {
    try {
        return show(f_decode(input));
    } catch (const ProgramError& e) {
        return e.what();
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

void runDecodeCases(const std::vector<DecodeCase>& cases) {
    // EXPECT rather than ASSERT, so one mismatch does not hide the rest of the table; the hex is
    // printed to tell which entry failed.
    for (const auto& c : cases) EXPECT_EQ(decodeOutcome(hexBytes(c.input)), c.expected) << c.input;
}

const std::string z8 = "0000000000000000";

TEST(Decoder, HeadsAndSimpleValues) {
    // A head must use the shortest form for its argument: 23 fits in the head byte, so 1817 is
    // refused, while 24 is the first value to need the extra byte, 1818. Negative integers store
    // -1 - n, so eight ff bytes after 3b mean -2^64, beyond a signed 64-bit integer. A missing
    // argument is reported at the byte after the head, but a bad head at the head itself.
    runDecodeCases({
        {"", "truncated item head at offset 0"},
        {"00", "[\"int\",\"0\"]"},
        {"0000", "trailing data at offset 1"},
        {"f6", "[\"null\"]"},
        {"f4", "[\"bool\",false]"},
        {"f5", "[\"bool\",true]"},
        {"f7", "unsupported simple value at offset 0"},
        {"e0", "unsupported simple value at offset 0"},
        {"f820", "unsupported simple-value form at offset 0"},
        {"f8", "truncated head argument at offset 1"},
        {"1817", "nonminimal head at offset 0"},
        {"1818", "[\"int\",\"24\"]"},
        {"1900ff", "nonminimal head at offset 0"},
        {"1a0000ffff", "nonminimal head at offset 0"},
        {"1b00000000ffffffff", "nonminimal head at offset 0"},
        {"1b0000000100000000", "[\"int\",\"4294967296\"]"},
        {"1a00010000", "[\"int\",\"65536\"]"},
        {"1901", "truncated head argument at offset 1"},
        {"1c", "reserved or indefinite additional information at offset 0"},
        {"5f", "reserved or indefinite additional information at offset 0"},
        {"9f", "reserved or indefinite additional information at offset 0"},
        {"bf", "reserved or indefinite additional information at offset 0"},
        {"ff", "reserved or indefinite additional information at offset 0"},
        {"3bffffffffffffffff", "[\"int\",\"-18446744073709551616\"]"},
        {"3b7fffffffffffffff", "[\"int\",\"-9223372036854775808\"]"},
        {"20", "[\"int\",\"-1\"]"},
    });
}

TEST(Decoder, StringsAndFloats) {
    // A length is checked against the bytes left after the head. With 5b and eight ff bytes,
    // adding the length to position 9 in 64 bits would wrap to 8, so the huge value must not slip
    // through as small. The text eda080 is a surrogate in UTF-8 form and is refused, while a byte
    // order mark is kept as text. Floats must stand in the narrowest width that holds them
    // exactly: 1.0 as fa3f800000 is refused since f93c00 holds it, but 65536 exceeds the largest
    // f16, 65504.
    runDecodeCases({
        {"6261", "declared string length exceeds remaining bytes at offset 1"},
        {"5bffffffffffffffff00", "declared string length exceeds remaining bytes at offset 9"},
        {"61ff", "invalid UTF-8 in text payload at offset 1"},
        {"63eda080", "invalid UTF-8 in text payload at offset 1"},
        {"63efbbbf", "[\"text\",\"\xef\xbb\xbf\"]"},
        {"42ABcd", "[\"bytes\",\"abcd\"]"},
        {"40", "[\"bytes\",\"\"]"},
        {"f97e00", "[\"float\",\"f16\",\"7e00\"]"},
        {"f93c00", "[\"float\",\"f16\",\"3c00\"]"},
        {"f97e01", "noncanonical float at offset 0"},
        {"f9fe00", "noncanonical float at offset 0"},
        {"fa7fc00000", "noncanonical float at offset 0"},
        {"fa3f800000", "noncanonical float at offset 0"},
        {"fb0000000000000000", "noncanonical float at offset 0"},
        {"fb3ff199999999999a", "[\"float\",\"f64\",\"3ff199999999999a\"]"},
        {"fa47800000", "[\"float\",\"f32\",\"47800000\"]"},
        {"f97e", "truncated head argument at offset 1"},
    });
}

TEST(Decoder, ContainersAndKeyOrder) {
    // The count check needs at least one byte per item and two per map pair, so a100 fails with
    // one byte left. It cannot catch everything: in 828100 two bytes remain for two items, the
    // inner sequence uses both, and the second item is missed at offset 3. Keys out of order show
    // up as the first byte that differs from the re-encoding: b before a gives 6162 where 6161
    // belongs, hence offset 2. Equal keys are reported at the head of the second one.
    runDecodeCases({
        {"8201", "declared item count exceeds remaining bytes at offset 1"},
        {"8200", "declared item count exceeds remaining bytes at offset 1"},
        {"a100", "declared item count exceeds remaining bytes at offset 1"},
        {"c0", "declared item count exceeds remaining bytes at offset 1"},
        {"9bffffffffffffffff00", "declared item count exceeds remaining bytes at offset 9"},
        {"bbffffffffffffffff00", "declared item count exceeds remaining bytes at offset 9"},
        {"828100", "truncated item head at offset 3"},
        {"80", "[\"seq\",[]]"},
        {"a0", "[\"map\",[]]"},
        {"a1616101", "[\"map\",[[[\"text\",\"a\"],[\"int\",\"1\"]]]]"},
        {"a2616201616102", "re-encoding differs at offset 2"},
        {"a2616101616102", "duplicate canonical map key at offset 4"},
        {"a20100010000", "duplicate canonical map key at offset 3"},
        {"a26161000100", "re-encoding differs at offset 1"},
        {"a2f6008000", "re-encoding differs at offset 1"},
        {"a28000f600", "[\"map\",[[[\"seq\",[]],[\"int\",\"0\"]],[[\"null\"],[\"int\",\"0\"]]]]"},
        {"82f6f6", "[\"seq\",[[\"null\"],[\"null\"]]]"},
        {"8200c240", "bignum fits a basic integer at offset 2"},
        // Keys that differ only in the order of an inner map meet the encoder's refusal.
        {"a2a2616100616200" "00" "a2616200616100" "01", "invalid argument: duplicate canonical key"},
    });
}

TEST(Decoder, BignumsAndValueTags) {
    // A bignum is taken only when no basic integer can hold it, so 2^64 in nine bytes passes and
    // 2^56 in eight does not. Payload faults of a tag are reported at the head of that tag, even
    // when the bad item lies deeper. The tag number must be compared in full width:
    // db00000001000111d4 is 2^32 + 70100, whose low 32 bits equal the accepted 70100, and it must
    // still be refused as an annotation.
    runDecodeCases({
        {"c249010000000000000000", "[\"int\",\"18446744073709551616\"]"},
        {"c349010000000000000000", "[\"int\",\"-18446744073709551617\"]"},
        {"c2480100000000000000", "bignum fits a basic integer at offset 0"},
        {"c249000100000000000000", "leading zero in bignum at offset 0"},
        {"c240", "bignum fits a basic integer at offset 0"},
        {"c201", "wrong tag payload kind at offset 0"},
        {"c48221196ab3", "[\"tagged\",\"4\",[\"seq\",[[\"int\",\"-2\"],[\"int\",\"27315\"]]]]"},
        {"c482216161", "wrong tag payload kind at offset 0"},
        {"c48100", "tag requires two items at offset 0"},
        {"c483000000", "tag requires two items at offset 0"},
        {"c100", "[\"tagged\",\"1\",[\"int\",\"0\"]]"},
        {"da000111dc00", "[\"tagged\",\"70108\",[\"int\",\"0\"]]"},
        {"da000111d46161", "[\"tagged\",\"70100\",[\"text\",\"a\"]]"},
        {"da000111d405", "wrong tag payload kind at offset 0"},
        {"da000111d605", "wrong tag payload kind at offset 0"},
        {"da000111d705", "wrong tag payload kind at offset 0"},
        {"da000111da05", "wrong tag payload kind at offset 0"},
        {"da000111d88261614100", "[\"tagged\",\"70104\",[\"seq\",[[\"text\",\"a\"],[\"bytes\",\"00\"]]]]"},
        {"da000111d88261610000", "wrong tag payload kind at offset 0"},
        {"da000111d9826161f6", "[\"tagged\",\"70105\",[\"seq\",[[\"text\",\"a\"],[\"null\"]]]]"},
        {"da000111d98200f6", "wrong tag payload kind at offset 0"},
        {"da000111d5828000", "[\"tagged\",\"70101\",[\"seq\",[[\"seq\",[]],[\"int\",\"0\"]]]]"},
        {"da000111d58281da000111d4616100", "[\"tagged\",\"70101\",[\"seq\",[[\"seq\",[[\"tagged\",\"70100\",[\"text\",\"a\"]]]],[\"int\",\"0\"]]]]"},
        {"da000111d58281da000111d6616100", "[\"tagged\",\"70101\",[\"seq\",[[\"seq\",[[\"tagged\",\"70102\",[\"text\",\"a\"]]]],[\"int\",\"0\"]]]]"},
        {"da000111d58281da000111d7616100", "annotation must be a symbol or identifier at offset 0"},
        {"da000111d58281db00000001000111d4616100", "annotation must be a symbol or identifier at offset 0"},
        {"da000111d582810000", "wrong tag payload kind at offset 0"},
        {"da000111d5820000", "wrong tag payload kind at offset 0"},
        // A fault inside a tag is found at the inner item first.
        {"c1c2480100000000000000", "bignum fits a basic integer at offset 1"},
    });
}

TEST(Decoder, TypedArrays) {
    // Six bytes: the head of tag 70107 and a sequence of two. The mask bytes thus start at offset
    // 6, and after a one-byte mask such as 4101 the element array starts at offset 8.
    const std::string mask = "da000111db82";
    // The payload length must be a multiple of the element width, and a NaN element must have the
    // one accepted pattern. A shape needs two or more extents whose product is the element count:
    // 2 by 3 takes six bytes, and 0 by 5 takes none. A shape may not enclose a masked array; the
    // next table shows the mask enclosing the shape instead.
    runDecodeCases({
        {"d84043010203", "[\"tagged\",\"64\",[\"bytes\",\"010203\"]]"},
        {"d84143010203", "partial typed-array element at offset 0"},
        {"d8444100", "unsupported typed-array tag or wrapper order at offset 0"},
        {"d8454100", "unsupported typed-array tag or wrapper order at offset 0"},
        {"d8534100", "unsupported typed-array tag or wrapper order at offset 0"},
        {"d904104100", "unsupported typed-array tag or wrapper order at offset 0"},
        {"d8406161", "wrong tag payload kind at offset 0"},
        {"d851487fc000007f800000", "[\"tagged\",\"81\",[\"bytes\",\"7fc000007f800000\"]]"},
        {"d851447fc00001", "noncanonical typed-array NaN at offset 0"},
        {"d85144ffc00000", "noncanonical typed-array NaN at offset 0"},
        {"d851443f800000", "[\"tagged\",\"81\",[\"bytes\",\"3f800000\"]]"},
        {"d8504280007c00", "trailing data at offset 5"},
        {"d850447e00fe00", "noncanonical typed-array NaN at offset 0"},
        {"d828828103d84043010203", "shape requires at least two extents at offset 0"},
        {"d82882820203d84046010203040506",
         "[\"tagged\",\"40\",[\"seq\",[[\"seq\",[[\"int\",\"2\"],[\"int\",\"3\"]]],[\"tagged\",\"64\",[\"bytes\",\"010203040506\"]]]]]"},
        {"d82882820203d840450102030405", "shape does not match element count at offset 0"},
        {"d82882820005d84040",
         "[\"tagged\",\"40\",[\"seq\",[[\"seq\",[[\"int\",\"0\"],[\"int\",\"5\"]]],[\"tagged\",\"64\",[\"bytes\",\"\"]]]]]"},
        {"d82882822003d84043010203", "negative extent at offset 0"},
        {"d828828261610003d84043010203", "wrong tag payload kind at offset 0"},
        {"d8288282020383010203", "wrong tag payload kind at offset 0"},
        {"d82882820102da000111db824101d840420500", "unsupported typed-array tag or wrapper order at offset 0"},
        {"d82881820102", "tag requires two items at offset 0"},
        {"d84182820102d84043010203", "wrong tag payload kind at offset 0"},
        {"d82882820102c14100", "unsupported typed-array tag or wrapper order at offset 0"},
    });
    // Mask bits count from the lowest, one per element, and a set bit means present. Mask 05 over
    // 01 00 02 marks the first and third, so the middle byte must be zero. Over two elements 05
    // sets a bit past the end, which is padding, and 03 marks both present, which makes the mask
    // redundant. An empty mask over no elements is redundant as well.
    runDecodeCases({
        {(mask + "4101d840420500").c_str(),
         "[\"tagged\",\"70107\",[\"seq\",[[\"bytes\",\"01\"],[\"tagged\",\"64\",[\"bytes\",\"0500\"]]]]]"},
        {(mask + "4103d840420500").c_str(), "redundant validity mask at offset 0"},
        {(mask + "4105d840420500").c_str(), "nonzero mask padding at offset 0"},
        {(mask + "4101d840420507").c_str(), "missing element has nonzero bits at offset 0"},
        {(mask + "420100d840420500").c_str(), "mask length mismatch at offset 0"},
        {(mask + "4105d84043010002").c_str(),
         "[\"tagged\",\"70107\",[\"seq\",[[\"bytes\",\"05\"],[\"tagged\",\"64\",[\"bytes\",\"010002\"]]]]]"},
        {(mask + "4105d84043010102").c_str(), "missing element has nonzero bits at offset 0"},
        {(mask + "4107d84043010002").c_str(), "redundant validity mask at offset 0"},
        {(mask + "410dd84043010002").c_str(), "nonzero mask padding at offset 0"},
        {(mask + "40d84040").c_str(), "redundant validity mask at offset 0"},
        {(mask + "4101" + "d82882820102d840420500").c_str(),
         "[\"tagged\",\"70107\",[\"seq\",[[\"bytes\",\"01\"],[\"tagged\",\"40\",[\"seq\",[[\"seq\",[[\"int\",\"1\"],[\"int\",\"2\"]]],[\"tagged\",\"64\",[\"bytes\",\"0500\"]]]]]]]]"},
        {(mask + "4101" + mask + "4101d840420500").c_str(), "unsupported typed-array tag or wrapper order at offset 0"},
        {(mask + "0101d840420500").c_str(), "wrong tag payload kind at offset 0"},
        {(mask + "410182").c_str(), "declared item count exceeds remaining bytes at offset 9"},
        // Faults of the element array are reported at its own head, inside the wrapper.
        {(mask + "4101d84143010203").c_str(), "partial typed-array element at offset 8"},
    });
}

// Each wrapper is the single byte 81, so the inner item starts at offset count, which is what
// makes the offsets in DepthLimit easy to predict.
std::string nested(std::size_t count, const char* inner) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += "81";
    return s + inner;
}

TEST(Decoder, DepthLimit) {
    // A scalar takes no level of its own, so it may sit inside the full number of containers.
    // Comparing the first eight characters is enough to tell a rendered node from an error text.
    EXPECT_EQ(decodeOutcome(hexBytes(nested(kCodecDepthLimit, "00"))).substr(0, 8), "[\"seq\",[");
    EXPECT_EQ(decodeOutcome(hexBytes(nested(kCodecDepthLimit + 1, "00"))), "structural depth limit at offset 4096");
    // Tags and bignums do use a level. Inside the full number of sequences they are refused at
    // their own head, offset 4096, and one sequence fewer makes room for the tag.
    EXPECT_EQ(decodeOutcome(hexBytes(nested(kCodecDepthLimit, "c100"))), "structural depth limit at offset 4096");
    EXPECT_EQ(decodeOutcome(hexBytes(nested(kCodecDepthLimit, "c249010000000000000000"))),
              "structural depth limit at offset 4096");
    EXPECT_EQ(decodeOutcome(hexBytes(nested(kCodecDepthLimit - 1, "c100"))).substr(0, 8), "[\"seq\",[");
}

// A decoder that reserved room for each count as announced would ask for about 184 million items
// here, from 52000 bytes of input. The nesting stays under the depth limit of 4096, so that check
// does not end the run early.
TEST(Decoder, AnnouncedCountsDoNotReserveMemoryAhead) {
    // 4000 nested sequences, each announcing as many items as bytes remain after its head.
    const std::size_t levels = 4000, zeros = 40000, total = 3 * levels + zeros;
    Bytes input;
    for (std::size_t i = 0; i < levels; ++i) {
        // The current size is the offset of this head, and the head itself takes three bytes.
        // Counts run from 51997 down to 40000, so they fit the two-byte argument and are too large
        // for a shorter one.
        std::size_t count = total - input.size() - 3;
        input.insert(input.end(), {0x99, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
    }
    input.resize(total, 0x00);
    // The innermost sequence is filled exactly by the zeros. The one around it announced 40003
    // items, has received one, and looks for the next head at the very end of the input.
    EXPECT_EQ(decodeOutcome(Value::bytes(std::move(input))), "truncated item head at offset " + std::to_string(total));
}

TEST(Decoder, RequestMustBeBytes) {
    // Text that happens to spell hex is not converted; a value of another kind is refused before
    // any decoding.
    EXPECT_EQ(decodeOutcome(txt("00")), "input must be bytes at offset 0");
    EXPECT_EQ(decodeOutcome(Value::list()), "input must be bytes at offset 0");
    // The run entry point gives the same node and the same error text as f_decode.
    EXPECT_EQ(show(decoder::run(hexBytes("f6"))), "[\"null\"]");
    EXPECT_EQ(errorOf([] { decoder::run(hexBytes("0000")); }), "trailing data at offset 1");
}

}  // namespace
}  // namespace programs
