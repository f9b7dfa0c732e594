/*
 * Checks that three ways of encoding a node tree agree: f_encode, the back-to-front walk, and
 * ScratchEncoding, which writes into room kept by the thread. Hand-written tables go through
 * runEncodeCases, which drives the first two and expects either hex or an error text. The
 * back-to-front walk reports a refusal without a reason, so backExpected reduces an error text to
 * "refused" before comparing. The later tests compare encodings with each other and with the
 * decoder, over generated trees and large ones. They cover map order, the depth limit, reserved
 * room and bytes already present in the buffer.
 */
#include "codec/cbor_write.hpp"
#include "corpus.hpp"
#include "programs/codec/codec.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;
using encoder::f_encode;

struct EncodeCase {
    std::string label;
    // Tables are built before encodeOutcome's try block is entered, so a malformed node must be
    // constructible without an error; the refusal has to come from the encoder.
    Value node;
    std::string expected;  // hex, or the error text
};

// Only ArgumentError is turned into text. Any other exception leaves the function and fails the
// test, so a fault of the wrong type cannot pass for a refusal.
std::string encodeOutcome(const Value& node) {
    try {
        return hexOf(f_encode(node));
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

// The back-to-front walk's outcome, appended after `prefix`: the prefix and the bytes in hex, or
// "refused" with the prefix left as it was.
std::string backOutcome(const Value& node, const Bytes& prefix = {}, std::size_t room = 0) {
    codec::Out out;
    // Room is set before the prefix goes in, so the walk meets a buffer that already has both its
    // contents and its spare space.
    out.reserve(room);
    out.assign(prefix.begin(), prefix.end());
    if (encoder::encodeBackToFront(node, out)) return hexOf(Value::bytes(out));
    // Compares the whole buffer, so a damaged prefix and leftover bytes of a half-written encoding
    // are both noticed.
    return out == prefix ? "refused" : "refused, the prefix changed";
}

// What the back-to-front walk gives where f_encode gives `outcome`: the same bytes, or a refusal.
std::string backExpected(const std::string& outcome) {
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test. Hex never begins with these words, so encodings pass through unchanged.
    return outcome.rfind("invalid argument", 0) == 0 ? "refused" : outcome;
}

// Each case through f_encode, and through the back-to-front walk that f_encode takes for trees
// made children first.
void runEncodeCases(const std::vector<EncodeCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(encodeOutcome(c.node), c.expected) << c.label;
        // Runs with an empty prefix and no room, so the walk has to grow its buffer by itself.
        EXPECT_EQ(backOutcome(c.node), backExpected(c.expected)) << c.label;
    }
}

// Adds the lead-in that ArgumentError texts carry, so the tables can list the bare reason.
std::string err(const char* message) { return std::string("invalid argument: ") + message; }

// Width and pattern are passed on unchecked, so that bad combinations such as f16 with zz00 reach
// the encoder.
Value flt(const char* width, const char* hex) { return node::floating(width, hex); }
// Builds a plain list, for node shapes that the node helpers would not produce, such as a wrong
// item count or a payload of the wrong kind.
Value raw(std::initializer_list<Value> items) { return Value::list(items); }

TEST(Encoder, Scalars) {
    // The cases sit on the edges where the head grows: 23 and 24, 256, 65536, 2^32. A negative
    // value is stored as -1 - n, so -25 becomes 24 and is written 3818. Basic integers reach from
    // -2^64 to 2^64 - 1, and one step beyond either end becomes a bignum. Nineteen digits always
    // fit in 64 bits but twenty may not, which is why both lengths are tried. Each integer has one
    // spelling, so a plus sign, a leading zero and minus zero are refused instead of being
    // normalized.
    runEncodeCases({
        {"null", node::null(), "f6"},
        {"true", node::boolean(true), "f5"},
        {"false", node::boolean(false), "f4"},
        {"null arity", raw({txt("null"), Value()}), err("wrong node arity")},
        {"bool text", raw({txt("bool"), txt("true")}), err("expected boolean")},
        {"0", node::integer("0"), "00"},
        {"23", node::integer("23"), "17"},
        {"24", node::integer("24"), "1818"},
        {"-1", node::integer("-1"), "20"},
        {"-25", node::integer("-25"), "3818"},
        {"256", node::integer("256"), "190100"},
        {"65536", node::integer("65536"), "1a00010000"},
        {"2^32", node::integer("4294967296"), "1b0000000100000000"},
        {"2^64-1", node::integer("18446744073709551615"), "1bffffffffffffffff"},
        {"2^64", node::integer("18446744073709551616"), "c249010000000000000000"},
        {"-2^64", node::integer("-18446744073709551616"), "3bffffffffffffffff"},
        {"-2^64-1", node::integer("-18446744073709551617"), "c349010000000000000000"},
        {"-2^63-1", node::integer("-9223372036854775809"), "3b8000000000000000"},
        {"minus zero", node::integer("-0"), err("invalid integer spelling")},
        {"leading zero", node::integer("007"), err("invalid integer spelling")},
        {"plus", node::integer("+1"), err("invalid integer spelling")},
        {"no digits", raw({txt("int"), txt("")}), err("invalid integer spelling")},
        {"a lone minus", raw({txt("int"), txt("-")}), err("invalid integer spelling")},
        {"minus and a leading zero", raw({txt("int"), txt("-07")}), err("invalid integer spelling")},
        {"a digit after a letter", raw({txt("int"), txt("1x2")}), err("invalid integer spelling")},
        {"19 nines", node::integer("9999999999999999999"), "1b8ac7230489e7ffff"},
        {"20 digits", node::integer("10000000000000000000"), "1b8ac7230489e80000"},
        {"-19 nines", node::integer("-9999999999999999999"), "3b8ac7230489e7fffe"},
        {"int number", raw({txt("int"), num(1)}), err("expected text")},
        {"empty text", node::text(""), "60"},
        {"text a", node::text("a"), "6161"},
        {"lone surrogate", node::text(Value::textFromUtf16(u"\xDC00")), err("invalid Unicode scalar")},
        {"surrogate after text", node::text(Value::textFromUtf16(u"abc\xD800")), err("invalid Unicode scalar")},
        {"the scalar before the surrogates", node::text("\xED\x9F\xBF"), "63ed9fbf"},
        {"text number", raw({txt("text"), num(1)}), err("expected text")},
        {"empty bytes", node::bytesHex(""), "40"},
        {"mixed case bytes", node::bytesHex("ABcd"), "42abcd"},
        {"odd bytes", node::bytesHex("abc"), err("invalid hexadecimal bytes")},
        {"bytes payload bytes", raw({txt("bytes"), hexBytes("01")}), err("expected text")},
    });
}

TEST(Encoder, FloatsMustNameTheirShortestWidth) {
    // A float is refused when a narrower width holds the same value exactly; the encoder does not
    // narrow it by itself. At the upper edge 65504 is the largest finite f16, so its f32 form is
    // refused while 65520 stays f32. At the lower edge 2^-24 is the smallest f16 subnormal, so
    // 2^-25 stays f32, and 2^-149 and 2^-150 mark the same edge between f32 and f64. The only
    // accepted NaN is f16 7e00. A number as width merely matches no known name, but a list fails
    // in the comparison itself, with that comparison's message.
    runEncodeCases({
        {"nan", flt("f16", "7e00"), "f97e00"},
        {"inf", flt("f16", "7c00"), "f97c00"},
        {"-0", flt("f16", "8000"), "f98000"},
        {"one", flt("f16", "3c00"), "f93c00"},
        {"other nan", flt("f16", "7e01"), err("noncanonical float")},
        {"negative nan", flt("f16", "fe00"), err("noncanonical float")},
        {"f32 one", flt("f32", "3f800000"), err("noncanonical float")},
        {"f32 zero", flt("f32", "00000000"), err("noncanonical float")},
        {"f32 inf", flt("f32", "7f800000"), err("noncanonical float")},
        {"f32 nan", flt("f32", "7fc00000"), err("noncanonical float")},
        {"f64 one", flt("f64", "3ff0000000000000"), err("noncanonical float")},
        {"f64 zero", flt("f64", "8000000000000000"), err("noncanonical float")},
        {"f64 nan", flt("f64", "7ff8000000000000"), err("noncanonical float")},
        {"f32 0.1", flt("f32", "3dcccccd"), "fa3dcccccd"},
        {"f64 0.1", flt("f64", "3fb999999999999a"), "fb3fb999999999999a"},
        {"f32 65504", flt("f32", "477fe000"), err("noncanonical float")},
        {"f32 2^-24", flt("f32", "33800000"), err("noncanonical float")},
        {"f32 65520", flt("f32", "477ff000"), "fa477ff000"},
        {"f32 2^-25", flt("f32", "33000000"), "fa33000000"},
        {"f32 65536", flt("f32", "47800000"), "fa47800000"},
        {"f64 2^-149", flt("f64", "36a0000000000000"), err("noncanonical float")},
        {"f64 2^-150", flt("f64", "3690000000000000"), "fb3690000000000000"},
        {"f32 subnormal", flt("f32", "00000001"), "fa00000001"},
        {"upper-case pattern", flt("f32", "3DCCCCCD"), "fa3dcccccd"},
        {"one byte", flt("f16", "00"), err("float payload width")},
        {"wide pattern", flt("f16", "000000"), err("float payload width")},
        {"bad width", raw({txt("float"), txt("f8"), txt("00")}), err("unsupported float width")},
        {"number width", raw({txt("float"), num(16), txt("0000")}), err("unsupported float width")},
        {"list width", raw({txt("float"), Value::list(), txt("0000")}), err("equality requires scalar operands")},
        {"two items", raw({txt("float"), txt("f16")}), err("float node arity")},
        {"number pattern", raw({txt("float"), txt("f16"), num(0)}), err("expected text")},
        {"bad hex", flt("f16", "zz00"), err("invalid hexadecimal bytes")},
    });
}

TEST(Encoder, MapsAreOrderedByEncodedKey) {
    Value n = node::null();
    // Order follows the encoded bytes of the whole key, head included. So b (6162) precedes aa
    // (626161), the integer 10 (0a) precedes any text, and an empty sequence (80) precedes null
    // (f6). Duplicates are found on those bytes too: AB and ab spell the same byte and collide. In
    // "last pair first" both pairs are malformed and the expected error is that of the second, so
    // pairs are examined from the end.
    runEncodeCases({
        {"b a", node::map({node::pair(node::text("b"), n), node::pair(node::text("a"), n)}), "a26161f66162f6"},
        {"text int", node::map({node::pair(node::text("a"), n), node::pair(node::integer("0"), n)}), "a200f66161f6"},
        {"aa b", node::map({node::pair(node::text("aa"), n), node::pair(node::text("b"), n)}), "a26162f6626161f6"},
        {"int 10 first", node::map({node::pair(node::text("a"), n), node::pair(node::integer("10"), n)}), "a20af66161f6"},
        {"seq before null", node::map({node::pair(n, n), node::pair(node::seq({}), n)}), "a280f6f6f6"},
        {"dup bytes", node::map({node::pair(node::bytesHex("AB"), n), node::pair(node::bytesHex("ab"), n)}),
         err("duplicate canonical key")},
        {"dup ints", node::map({node::pair(node::integer("1"), n), node::pair(node::integer("1"), n)}),
         err("duplicate canonical key")},
        {"empty seq", node::seq({}), "80"},
        {"empty map", node::map({}), "a0"},
        {"pair number", node::map({num(1)}), err("node must be a list")},
        {"pair one item", node::map({Value::list({n})}), err("wrong node arity")},
        {"last pair first", node::map({num(1), Value::list({n})}), err("wrong node arity")},
        {"seq payload text", raw({txt("seq"), txt("x")}), err("sequence payload must be a list")},
        {"map payload text", raw({txt("map"), txt("x")}), err("map payload must be a list")},
        {"map payload bytes", raw({txt("map"), hexBytes("")}), err("map payload must be a list")},
    });
}

// Maps whose keys already stand in canonical order are written as they stand; the same pairs in
// reverse order go through the sorting, which is the oracle: both give one outcome, and bytes that
// the decoder takes as canonical.
TEST(Encoder, MapsInKeyOrderEncodeAsTheirSortedForm) {
    // Lengths on both sides of a head change: 23 is written as 77, 24 as 7818, 255 as 78ff and 256
    // as 790100. The longer text has the larger head, so it sorts later even where its letters are
    // smaller, as with 24 times a against 23 times x.
    const std::string k23(23, 'x'), k24(24, 'a'), k255(255, 'z'), k256(256, 'b');
    // Holds an unpaired surrogate after a valid letter, so the fault appears only once the key's
    // text has been partly read.
    const Value surrogate = Value::textFromUtf16(u"a\xD800");
    struct Keys {
        std::string label;
        std::vector<Value> keys;
    };
    // Some lists are in canonical order, some are not, and some must be refused for a repeated key
    // or a bad text. The last three hold keys that are not ordinary text nodes, so a shortcut for
    // text keys must not accept or misplace them.
    const std::vector<Keys> cases = {
        {"one text key", {node::text("content")}},
        {"shorter first though later bytewise", {node::text("b"), node::text("aa")}},
        {"longer first", {node::text("aa"), node::text("b")}},
        {"one length, bytewise", {node::text("ab"), node::text("ba"), node::text("bb")}},
        {"empty key first", {node::text(""), node::text("a")}},
        {"head widths 23 and 24", {node::text(k23), node::text(k24)}},
        {"head widths 24 and 23", {node::text(k24), node::text(k23)}},
        {"head widths 255 and 256", {node::text(k255), node::text(k256)}},
        {"repeated key", {node::text("a"), node::text("a")}},
        {"repeated after others", {node::text("a"), node::text("b"), node::text("b")}},
        {"surrogate key", {node::text("a"), node::text(surrogate)}},
        {"surrogate key first", {node::text(surrogate), node::text("zz")}},
        {"lone surrogate key", {node::text(surrogate)}},
        {"int key among texts", {node::text("a"), node::integer("0")}},
        {"text node of three items", {node::text("a"), raw({txt("text"), txt("b"), txt("c")})}},
        {"text node over a number", {node::text("a"), raw({txt("text"), num(1)})}},
    };
    for (const Keys& c : cases) {
        List given, reversed;
        // The value is the position in the given list, so a value parted from its key during
        // sorting changes the bytes, and two equal keys still carry different values.
        for (std::size_t i = 0; i < c.keys.size(); ++i) given.push_back(node::pair(c.keys[i], node::integer(std::to_string(i))));
        reversed.assign(given.rbegin(), given.rend());
        const std::string asGiven = encodeOutcome(node::map(given));
        // For refused lists this compares error texts, so the reason must not depend on the order
        // of the pairs either.
        EXPECT_EQ(asGiven, encodeOutcome(node::map(reversed))) << c.label;
        EXPECT_EQ(backOutcome(node::map(given)), backExpected(asGiven)) << c.label;
        EXPECT_EQ(backOutcome(node::map(reversed)), backExpected(asGiven)) << c.label;
        // A refused map has no bytes to decode, and encoding it again below would throw.
        if (asGiven.rfind("invalid argument", 0) == 0) continue;
        // The decoder rejects keys out of order and repeated keys, so decoding without an
        // exception is proof enough of canonical order.
        EXPECT_NO_THROW(decoder::f_decode(f_encode(node::map(given)))) << c.label;
    }
}

TEST(Encoder, TagsAndNodeShapes) {
    // Tag numbers obey the integer spelling rules and must lie between 0 and 2^64 - 1. Tags 2 and
    // 3 are refused because large integers are written as int nodes, which keeps one node form per
    // value. Payload kinds of other tags are not examined here: 70100 over an integer encodes,
    // although the decoder refuses those bytes. A node's own item count is checked before its
    // children, so "own checks first" reports the arity and not the empty node inside. In a
    // sequence the first faulty child is the one reported.
    runEncodeCases({
        {"tag 1", node::tagged("1", node::integer("0")), "c100"},
        {"tag 2^64-1", node::tagged("18446744073709551615", node::null()), "dbfffffffffffffffff6"},
        {"tag 2", node::tagged("2", node::bytesHex("01")), err("bignum tags require int nodes")},
        {"tag 3", node::tagged("3", node::bytesHex("01")), err("bignum tags require int nodes")},
        {"tag -1", node::tagged("-1", node::null()), err("negative header argument")},
        {"tag 2^64", node::tagged("18446744073709551616", node::null()), err("unsigned integer does not fit")},
        {"tag spelling", node::tagged("01", node::null()), err("invalid integer spelling")},
        {"symbol over int", node::tagged("70100", node::integer("5")), "da000111d405"},
        {"clamped array", node::tagged("68", node::bytesHex("00")), "d8444100"},
        {"tag arity", raw({txt("tagged"), txt("1")}), err("wrong node arity")},
        {"empty node", Value::list(), err("empty node")},
        {"text node", txt("null"), err("node must be a list")},
        {"bytes node", hexBytes("f6"), err("node must be a list")},
        {"number kind", raw({num(1)}), err("node kind must be text")},
        {"unknown kind", raw({txt("undefined")}), err("unsupported value kind")},
        {"bare list item", raw({txt("seq"), Value::list({txt("null")})}), err("node must be a list")},
        {"seq arity", raw({txt("seq")}), err("wrong node arity")},
        {"first fault in order", node::seq({node::null(), node::integer("x"), Value::list()}), err("invalid integer spelling")},
        {"own checks first", raw({txt("seq"), Value::list({Value::list()}), num(0)}), err("wrong node arity")},
    });
}

// A chain of `containers` nested seq nodes around `inner`.
Value chain(std::size_t containers, Value inner) {
    // With no containers the inner node comes back unwrapped. Each turn of the loop adds one
    // level, which encodes as the single byte 81.
    Value at = std::move(inner);
    for (std::size_t i = 0; i < containers; ++i) at = node::seq({at});
    return at;
}

TEST(Encoder, DepthLimit) {
    // One byte per container plus one for the integer: a scalar needs no level of its own.
    EXPECT_EQ(f_encode(chain(kCodecDepthLimit, node::integer("0"))).asBytes().size(), kCodecDepthLimit + 1);
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit + 1, node::integer("0"))), err("structural depth limit"));
    // The 4095 containers take 8190 hex digits, so the rest is the tag alone. An error text would
    // be too short for substr, which then throws and fails the test.
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit - 1, node::tagged("1", node::null()))).substr(8190), "c1f6");
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit, node::tagged("1", node::null()))), err("structural depth limit"));
    // A bignum needs a level of its own: refused where the decoder would refuse it.
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit, node::integer("18446744073709551616"))),
              err("structural depth limit"));
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit - 1, node::integer("18446744073709551616"))).substr(8190),
              "c249010000000000000000");
    // The largest basic integer is still a scalar, so it fits inside the full number of containers
    // where the next integer up does not.
    EXPECT_EQ(encodeOutcome(chain(kCodecDepthLimit, node::integer("18446744073709551615"))).substr(8192),
              "1bffffffffffffffff");
    // One below, at and one above the limit: the bignum is accepted in the first and refused in
    // the other two, and both walks must draw the line at the same place.
    for (std::size_t containers : {kCodecDepthLimit - 1, kCodecDepthLimit, kCodecDepthLimit + 1}) {
        const Value deep = chain(containers, node::integer("18446744073709551616"));
        EXPECT_EQ(backOutcome(deep), backExpected(encodeOutcome(deep))) << containers;
    }
    Value self = Value::list({txt("seq"), Value::list()});
    // Makes the sequence its own item. Such a tree has no end, so the depth limit is what stops
    // the walk.
    self.items()[1].mutableItems().push_back(self);
    EXPECT_EQ(encodeOutcome(self), err("structural depth limit"));
    EXPECT_EQ(backOutcome(self), "refused");
    // Breaks the cycle again, so the list does not go on holding itself after the test.
    self.items()[1].mutableItems().clear();
}

TEST(Encoder, LeavesTheNodeUnchanged) {
    // The keys are given out of order on purpose: an encoder that sorted the pairs in place would
    // change the rendering taken before the call.
    Value tree = node::map({node::pair(node::text("b"), node::null()), node::pair(node::text("a"), node::null())});
    std::string before = show(tree);
    f_encode(tree);
    EXPECT_EQ(show(tree), before);
    // The run entry point returns bytes, with the keys in sorted order even though the tree keeps
    // its own.
    EXPECT_EQ(show(encoder::run(tree)), "h'a26161f66162f6'");
}

// The room made at the start only saves moves: encodings made with none, some, exactly enough or
// far more room agree, for many short items and for payloads longer than the sink's own buffer.
TEST(Encoder, RoomAheadLeavesTheBytesAlone) {
    Corpus corpus(20261217);
    List trees;
    for (int i = 0; i < 100; ++i) trees.push_back(corpus.tree(4));
    List large;
    // Lengths cycle from 0 to 49, so the items use both the one-byte and the two-byte text head.
    for (int i = 0; i < 3000; ++i) large.push_back(node::text(std::string(static_cast<std::size_t>(i % 50), 'x')));
    large.push_back(node::text(std::string(10000, 'y')));
    large.push_back(node::bytes(Bytes(9000, 0xAB)));
    trees.push_back(node::seq(large));
    for (std::size_t i = 0; i < trees.size(); ++i) {
        // Encoding with no expected size is the baseline that the other sizes are compared with.
        const Value bytes = f_encode(trees[i], 0);
        const std::size_t size = bytes.asBytes().size();
        // Comparing the encodings with each other would miss a mistake they share, so the baseline
        // is also decoded and must give back the same tree.
        EXPECT_EQ(show(decoder::f_decode(bytes)), show(trees[i])) << i;
        // Covers a token amount, about half, exactly the size and four times the size, so the
        // buffer has to grow in some runs and has room to spare in others.
        for (std::size_t expected : {std::size_t{1}, size / 2, size, 4 * size})
            EXPECT_EQ(hexOf(f_encode(trees[i], expected)), hexOf(bytes)) << i << " " << expected;
        // Back to front, after bytes already in the buffer, with its room too small or ample.
        EXPECT_EQ(backOutcome(trees[i]), hexOf(bytes)) << i;
        // Three different bytes, so that a shifted or overwritten prefix shows in the hex.
        const Bytes prefix{0x01, 0x02, 0x03};
        EXPECT_EQ(backOutcome(trees[i], prefix), "010203" + hexOf(bytes)) << i;
        // The extra three count the prefix, so the buffer starts with room for four encodings
        // after it, and the finished bytes must still directly follow the prefix.
        EXPECT_EQ(backOutcome(trees[i], prefix, 4 * size + 3), "010203" + hexOf(bytes)) << i;
    }
}

// Encodings into the thread's kept room, one after another, one inside another and after a
// refusal: the bytes and refusals of f_encode, and the room of a large one kept for the next.
TEST(Encoder, ScratchEncodingGivesTheEncodingAndKeepsItsRoom) {
    Corpus corpus(20261220);
    for (int i = 0; i < 200; ++i) {
        const Value tree = corpus.tree(4);
        // Stays alive until the end of the loop body, so the second encoding below is made while
        // this one is still in use.
        encoder::ScratchEncoding scratch(tree);
        EXPECT_EQ(hexOf(Value::bytes(scratch.bytes())), hexOf(f_encode(tree))) << i;
        const Value other = corpus.tree(3);
        encoder::ScratchEncoding inner(other);
        EXPECT_EQ(hexOf(Value::bytes(inner.bytes())), hexOf(f_encode(other))) << i;
        // Reads the outer encoding again after the inner one was written: the two must not share
        // storage, or the outer bytes would now be those of the other tree.
        EXPECT_EQ(hexOf(Value::bytes(scratch.bytes())), hexOf(f_encode(tree))) << i;
    }
    List texts;
    // Each text has 21 letters and spaces and takes 22 bytes with its head, so the whole sequence
    // is 440003 bytes, far more than the small encodings below could need.
    for (int i = 0; i < 20000; ++i) texts.push_back(node::text("a text of some length"));
    const Value large = node::seq(texts);
    const std::size_t size = f_encode(large).asBytes().size();
    { encoder::ScratchEncoding scratch(large); }
    // A null node with an extra item, refused for its arity.
    const Value refused = raw({txt("null"), Value()});
    // The second round shows that the room survives a refusal and a small encoding, not just the
    // large one before the loop.
    for (int round = 0; round < 2; ++round) {
        std::string outcome;
        try {
            // The constructor throws, so no destructor runs for this object. Whatever it took from
            // the thread's kept room must be handed back on the way out, or the next encoding
            // would start without it.
            encoder::ScratchEncoding bad(refused);
        } catch (const ArgumentError& e) {
            outcome = e.what();
        }
        encoder::ScratchEncoding small(node::null());
        EXPECT_EQ(hexOf(Value::bytes(small.bytes())), "f6") << round;
        // The encoding is a single byte, so a capacity this large can only come from the room left
        // by the large one.
        EXPECT_GE(small.bytes().capacity(), size) << round;
        // Checked last and outside the try, so a constructor that failed to throw leaves the text
        // empty and fails here.
        EXPECT_EQ(outcome, err("wrong node arity")) << round;
    }
}

}  // namespace
}  // namespace programs
