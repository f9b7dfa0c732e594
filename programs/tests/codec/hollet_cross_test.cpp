/*
 * Checks two CBOR implementations against each other, byte for byte. A document built from store
 * values is written by encodeCanonicalCbor, read by decoder::f_decode into a node tree and
 * compared with a text spelled out by hand, then written again by encoder::f_encode and compared
 * with the first bytes. A second test sends sequences nested kMaxNesting deep around the same
 * loop.
 */
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "programs/codec/codec.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;
using namespace hollet;

VValue text(const char* s) { return VText(s); }

// A note-like document touching every kind the store writes.
VValue sampleDocument() {
    // The entries stand in no sorted order, so the encoder has to sort them. The three floats each
    // need another width: 1.5 is exact in a half, 100000.0 is past the largest half (65504) but
    // exact in a single, and 0.1 is exact in neither and stays a double.
    std::vector<VEntry> block{
        {"kind", VSymbol("paragraph")},
        {"id", VIdentifier("b_1a2b")},
        {"runs", VSeq({text("Hello "), VAnnotated({SymbolAnnotation("strong")}, text("world"))})},
        {"see", VReference("#sha256:00")},
        {"at", VTimestamp("2026-12-15T03:00:00Z")},
        {"price", VDecimal(mpz_class(-2), mpz_class(27315))},
        {"digest", VHash("sha256", Bytes{1, 2, 3})},
        {"ext", VExtension("x-note", VInt(7))},
        {"big", VInt(mpz_class("-123456789012345678901234567890"))},
        {"n", VInt(-25)},
        {"ok", VBool(true)},
        {"none", VNull()},
        {"raw", VBytes(Bytes{0xAB, 0x00})},
        {"half", VFloat(1.5)},
        {"single", VFloat(100000.0)},
        {"double", VFloat(0.1)},
    };
    return VMap({{"blocks", VSeq({VMap(block)})}, {"title", text("Note \xc3\xa9")}});
}

// Opens a pair and leaves its bracket open, which is why each expected part ends in one bracket
// more than its value needs.
std::string keyNode(const char* key) { return "[[\"text\",\"" + std::string(key) + "\"],"; }

TEST(HolletCrossCheck, StoreBytesDecodeToTheSameDocument) {
    Bytes stored = encodeCanonicalCbor(sampleDocument());
    Value tree = decoder::f_decode(Value::bytes(stored));
    // The head of a short text key carries its length, so shorter keys come first and equal
    // lengths go by their bytes: n, then at, id, ok, then big.
    std::string shown = show(tree);
    // Entries come in the store's key order, which is the codec's bytewise order for text keys.
    const std::string expectedParts[] = {
        keyNode("n") + "[\"int\",\"-25\"]]",
        keyNode("at") + "[\"tagged\",\"70106\",[\"text\",\"2026-12-15T03:00:00Z\"]]]",
        keyNode("id") + "[\"tagged\",\"70102\",[\"text\",\"b_1a2b\"]]]",
        keyNode("ok") + "[\"bool\",true]]",
        keyNode("big") + "[\"int\",\"-123456789012345678901234567890\"]]",
        keyNode("ext") + "[\"tagged\",\"70105\",[\"seq\",[[\"text\",\"x-note\"],[\"int\",\"7\"]]]]]",
        keyNode("raw") + "[\"bytes\",\"ab00\"]]",
        keyNode("see") + "[\"tagged\",\"70103\",[\"text\",\"#sha256:00\"]]]",
        keyNode("half") + "[\"float\",\"f16\",\"3e00\"]]",
        keyNode("kind") + "[\"tagged\",\"70100\",[\"text\",\"paragraph\"]]]",
        keyNode("none") + "[\"null\"]]",
        keyNode("runs") +
            "[\"seq\",[[\"text\",\"Hello \"],[\"tagged\",\"70101\",[\"seq\",[[\"seq\",[[\"tagged\",\"70100\",[\"text\","
            "\"strong\"]]]],[\"text\",\"world\"]]]]]]]",
        keyNode("price") + "[\"tagged\",\"4\",[\"seq\",[[\"int\",\"-2\"],[\"int\",\"27315\"]]]]]",
        keyNode("digest") + "[\"tagged\",\"70104\",[\"seq\",[[\"text\",\"sha256\"],[\"bytes\",\"010203\"]]]]]",
        keyNode("double") + "[\"float\",\"f64\",\"3fb999999999999a\"]]",
        keyNode("single") + "[\"float\",\"f32\",\"47c35000\"]]",
    };
    std::string blocks;
    for (const auto& part : expectedParts) blocks += (blocks.empty() ? "" : ",") + part;
    // "title" has five bytes and "blocks" six, so title comes first here although sampleDocument
    // lists it second.
    EXPECT_EQ(shown, "[\"map\",[" + keyNode("title") + "[\"text\",\"Note \xc3\xa9\"]]," + keyNode("blocks") +
                         "[\"seq\",[[\"map\",[" + blocks + "]]]]]]]");
    // And back: the codec's bytes are the store's bytes, which its decoder reads as the same value.
    Value again = encoder::f_encode(tree);
    EXPECT_EQ(again.asBytes(), stored);
    EXPECT_TRUE(decodeCanonicalCbor(again.asBytes()) == sampleDocument());
}

TEST(HolletCrossCheck, NestedStoreValuesDecodeUpToTheStoreLimit) {
    VValue deep = VInt(1);
    // Wraps from the inside out, which leaves the integer under exactly kMaxNesting sequences.
    for (int i = 0; i < kMaxNesting; ++i) deep = VSeq({deep});
    Bytes stored = encodeCanonicalCbor(deep);
    EXPECT_EQ(hexOf(encoder::f_encode(decoder::f_decode(Value::bytes(stored)))), hexOf(Value::bytes(stored)));
}

}  // namespace
}  // namespace programs
