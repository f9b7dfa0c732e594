/*
 * Tests the media rules of the genealogy checks and the hexadecimal decoding and hashing beneath
 * them. Helpers place a row at /media/k, build the index from that block, run f_gn_media_rules and
 * compare the findings as text lines, so wording and order both count. Hand-written tables cover
 * the rules first. Random content then sets the digest rule against OpenSSL, and the fast decoder
 * against the runtime's own reading and hash.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "genealogy/hex_digest.hpp"
#include "knowledge/findings.hpp"
#include "runtime/spelling.hpp"
#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/hashes/sha256.hpp"
#include "programs/runtime/node.hpp"
#include "support/nodes.hpp"

namespace programs::testing {
namespace {

using namespace programs::genealogy;
using Lines = std::vector<std::string>;

// SHA-256 of the three bytes 61 62 63, the ASCII text "abc".
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// SHA-256 of the three bytes ab cd ef.
constexpr std::string_view kAbcdefDigest = "995da3cf545787d65f9ced52674e92ee8171c87c7a4008aa4349ec47d21609a7";

// Takes hexadecimal digits, two to a byte, so "616263" is three bytes long.
Value Bytes(std::string_view hex) { return node::bytesHex(hex); }
// The digest is passed as a node and not as hex, which lets a case put text where bytes belong.
Value Digest(std::string_view algorithm, Value digest) { return Tag("70104", S({T(algorithm), std::move(digest)})); }

Lines mediaFindings(const Value& block) {
    Value findings = Value::list();
    f_gn_media_rules(findings, f_gn_build(block), block);
    return lines(findings);
}

// Returns the findings as a node instead of lines, the form outcomeLines is given when the run is
// expected to stop with an error.
Value mediaOnly(const Value& row) {
    Value findings = Value::list();
    const Value block = TM({{"media", TM({{"k", row}})}});
    f_gn_media_rules(findings, f_gn_build(block), block);
    return findings;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // std::toupper is undefined for a negative argument, and a plain char may be signed, hence the
    // cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A row needs bytes, file or identifiers, and an empty identifiers list is enough. The digest is
// compared only when bytes is a bare bytes node and digest a bare 70104 tag of exactly two items,
// the first the text "sha256"; other shapes give no finding. A media type needs text on both sides
// of a slash, so "image/png/x" passes and "image/" does not.
TEST(GenealogyMedia, LocationDigestAndType) {
    const Value abc = Bytes("616263");
    const struct {
        const char* name;
        Value row;
        Lines expected;
    } cases[] = {
        {"file only", TM({{"file", T("a.png")}}), {}},
        {"identifiers only", TM({{"identifiers", S()}}), {}},
        {"nothing", TM({{"kind", Sym("photo")}}), {"media-unlocated /media/k: no :bytes, no :file and no :identifiers"}},
        {"a text row", T("a.png"), {"media-unlocated /media/k: no :bytes, no :file and no :identifiers"}},
        {"a seq row", S({TM({{"file", T("a")}})}), {"media-unlocated /media/k: no :bytes, no :file and no :identifiers"}},
        {"an annotated map row", Ann(TM({{"file", T("a")}})), {}},
        {"bytes, no digest", TM({{"bytes", abc}}), {"digest-absent /media/k: :bytes with no :digest"}},
        {"right digest", TM({{"bytes", abc}, {"digest", Digest("sha256", Bytes(kAbcDigest))}}), {}},
        {"right digest in upper-case hex", TM({{"bytes", Bytes("616263")}, {"digest", Digest("sha256", Bytes(upper(kAbcDigest)))}}), {}},
        {"upper-case content", TM({{"bytes", Bytes("ABCDEF")}, {"digest", Digest("sha256", Bytes(kAbcdefDigest))}}), {}},
        {"one byte off", TM({{"bytes", Bytes("616264")}, {"digest", Digest("sha256", Bytes(kAbcDigest))}}),
         {"digest-mismatch /media/k/digest: is not the sha256 of :bytes"}},
        {"short digest", TM({{"bytes", abc}, {"digest", Digest("sha256", Bytes(kAbcDigest.substr(0, 62)))}}),
         {"digest-mismatch /media/k/digest: is not the sha256 of :bytes"}},
        {"digest given as text", TM({{"bytes", abc}, {"digest", Digest("sha256", T(kAbcDigest))}}),
         {"digest-mismatch /media/k/digest: is not the sha256 of :bytes"}},
        {"sha512", TM({{"bytes", abc}, {"digest", Digest("sha512", Bytes("00"))}}), {}},
        {"algorithm as a symbol", TM({{"bytes", abc}, {"digest", Tag("70104", S({Sym("sha256"), Bytes("00")}))}}), {}},
        {"not tag 70104", TM({{"bytes", abc}, {"digest", Tag("70105", S({T("sha256"), Bytes("00")}))}}), {}},
        {"three items", TM({{"bytes", abc}, {"digest", Tag("70104", S({T("sha256"), Bytes("00"), N()}))}}), {}},
        {"annotated digest", TM({{"bytes", abc}, {"digest", Ann(Digest("sha256", Bytes("00")))}}), {}},
        {"annotated bytes", TM({{"bytes", Ann(abc)}, {"digest", Digest("sha256", Bytes("00"))}}), {}},
        {"bytes as text", TM({{"bytes", T("abc")}, {"digest", Digest("sha256", Bytes("00"))}}), {}},
        {"digest, no bytes", TM({{"file", T("f")}, {"digest", Digest("sha256", Bytes("00"))}}), {}},
        {"type and subtype", TM({{"file", T("f")}, {"media-type", T("image/png")}}), {}},
        {"a second slash", TM({{"file", T("f")}, {"media-type", T("image/png/x")}}), {}},
        {"no slash", TM({{"file", T("f")}, {"media-type", T("image")}}), {"media-type-form /media/k/media-type: names no type and subtype"}},
        {"no subtype", TM({{"file", T("f")}, {"media-type", T("image/")}}), {"media-type-form /media/k/media-type: names no type and subtype"}},
        {"no type", TM({{"file", T("f")}, {"media-type", T("/png")}}), {"media-type-form /media/k/media-type: names no type and subtype"}},
        {"type as a symbol", TM({{"file", T("f")}, {"media-type", Sym("image")}}), {}},
        {"type as an int", TM({{"file", T("f")}, {"media-type", I(3)}}), {}},
        {"annotated type", TM({{"file", T("f")}, {"media-type", Ann(T("image"))}}), {}},
        {"all at once", TM({{"bytes", Bytes("00")}, {"digest", Digest("sha256", Bytes(kAbcDigest))}, {"media-type", T("x")},
                            {"rendition-of", Ref("media/k")}}),
         {"digest-mismatch /media/k/digest: is not the sha256 of :bytes",
          "media-type-form /media/k/media-type: names no type and subtype", "rendition-chain /media/k: a rendition of itself"}},
    };
    // The last case breaks three rules at once, which fixes their order for one row: digest, media
    // type, rendition.
    for (const auto& c : cases) EXPECT_EQ(mediaFindings(TM({{"media", TM({{"k", c.row}})}})), c.expected) << c.name;
}

// m0 is an original, so m3 may be a rendition of it and links to m0 are fine. m1 names itself, and
// m2 names m1, which is already a rendition. The annotated reference in m4 yields no chain
// finding, but its presence still makes m4 a rendition, so the event's link to it is reported.
TEST(GenealogyMedia, RenditionsAndPictureLinks) {
    const Value block = TM({
        {"media", TM({
                      {"m0", TM({{"file", T("f")}})},
                      {"m1", TM({{"file", T("f")}, {"rendition-of", Ref("@media/m1")}})},
                      {"m2", TM({{"file", T("f")}, {"rendition-of", Ref("media/m1")}})},
                      {"m3", TM({{"file", T("f")}, {"rendition-of", Ref("media/m0")}})},
                      {"m4", TM({{"file", T("f")}, {"rendition-of", Ann(Ref("media/m1"))}})},
                  })},
        {"persons", TM({{"p", TM({{"media", S({Ref("media/m0"), Ref("media/m3")})},
                                   {"framing", S({TM({{"of", Ref("media/m2")}})})}})}})},
        {"records", TM({{"r", TM({{"image", Ref("@media/m1")}})}})},
        {"events", TM({{"e", TM({{"media", S({Ref("media/m4")})}})}})},
    });
    // Chain findings come before link findings, and links run records, persons, events, although
    // the block lists persons before records.
    EXPECT_EQ(mediaFindings(block),
              (Lines{"rendition-chain /media/m1: a rendition of itself",
                     "rendition-chain /media/m2: a rendition of @media/m1, which is itself a rendition",
                     "rendition-linked /records/r/image: is a rendition, and its original is what to link",
                     "rendition-linked /persons/p/media/[1]: is a rendition, and its original is what to link",
                     "rendition-linked /persons/p/framing/[0]/of: is a rendition, and its original is what to link",
                     "rendition-linked /events/e/media/[0]: is a rendition, and its original is what to link"}));
}

TEST(GenealogyMedia, DigestStepOnItsOwn) {
    const Value path = prelude::f_pg_under(prelude::f_pg_under(Value::list(), "media"), "k");
    Value findings = Value::list();
    // An absent row adds nothing, not even a digest-absent finding, so the step can be called
    // without checking the row first.
    f_gn_digest(findings, path, prelude::absentNode());
    f_gn_digest(findings, path, TM({{"bytes", Bytes("616263")}, {"digest", Digest("sha256", Bytes(kAbcDigest))}}));
    EXPECT_TRUE(findings.items().empty());
    // Empty bytes still count as bytes: they are hashed and compared, not skipped as if the field
    // were missing. The findings list is shared by all three calls, which is why it is checked for
    // emptiness just before this one.
    f_gn_digest(findings, path, TM({{"bytes", Bytes("")}, {"digest", Digest("sha256", Bytes(kAbcDigest))}}));
    EXPECT_EQ(lines(findings), (Lines{"digest-mismatch /media/k/digest: is not the sha256 of :bytes"}));
}

// OpenSSL's SHA-256 of random content as the stored digest, in either hex case; a flipped bit
// in the content or the digest gives a mismatch.
TEST(GenealogyMedia, DigestsAgainstOpenSsl) {
    // The fixed seed makes each run use the same content, so a reported round number can be
    // reproduced.
    std::mt19937 random(42);
    for (int round = 0; round < 60; ++round) {
        // Round 0 is emptied below to cover zero-length content; later rounds have 1 to 3000
        // bytes.
        std::vector<std::uint8_t> content(random() % 3000 + (round == 0 ? 0 : 1));
        if (round == 0) content.clear();
        for (auto& b : content) b = static_cast<std::uint8_t>(random());
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int mdLength = 0;
        ASSERT_EQ(EVP_Digest(content.data(), content.size(), md, &mdLength, EVP_sha256(), nullptr), 1);
        std::vector<std::uint8_t> digest(md, md + mdLength);
        const Value stored = node::bytes(digest);
        // The second item of a bytes node is its hex text. Raising its case gives the same digest
        // spelled differently, and odd rounds use it to show that the comparison ignores case.
        const Value shouted = Bytes(upper(stored.items()[1].asText()));
        const Value row = TM({{"bytes", node::bytes(content)}, {"digest", Digest("sha256", round % 2 ? shouted : stored)}});
        EXPECT_TRUE(mediaFindings(TM({{"media", TM({{"k", row}})}})).empty()) << round;
        // XOR with a single set bit always changes the byte, so a mismatch is certain in every
        // round.
        digest[random() % digest.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        const Value wrong = TM({{"bytes", node::bytes(content)}, {"digest", Digest("sha256", node::bytes(digest))}});
        EXPECT_EQ(mediaFindings(TM({{"media", TM({{"k", wrong}})}})),
                  (Lines{"digest-mismatch /media/k/digest: is not the sha256 of :bytes"})) << round;
    }
}

// The chunked decoder against the runtime's reading: every length around the 16-byte steps and
// the 8 KiB chunks, either case, and one stray character anywhere.
TEST(GenealogyMedia, HexDecodingMatchesTheRuntime) {
    std::mt19937 random(5);
    const std::string digits = "0123456789abcdefABCDEF";
    for (int round = 0; round < 4000; ++round) {
        // The first 200 rounds take the lengths 0 to 199 in turn, odd ones included; after that
        // lengths are random below 300.
        const std::size_t length = round < 200 ? static_cast<std::size_t>(round) : random() % 300;
        std::string hex(length, '0');
        for (char& c : hex) c = digits[random() % digits.size()];
        // The replacement can be any byte value and may happen to be a hex digit, so the expected
        // verdict is taken from readHex and not assumed to be a failure.
        if (round % 3 == 0 && length > 0) hex[random() % length] = static_cast<char>(random() % 256);
        // Both buffers start zeroed and have a spare byte at the end. A decoder writing one byte
        // too many would usually show up there when they are compared.
        std::vector<std::uint8_t> fast(length / 2 + 1), slow(length / 2 + 1);
        const bool ok = spelling::readHex(hex, slow.data());
        ASSERT_EQ(genealogy::detail::unhexInto(hex, fast.data()), ok) << hex;
        // Output is compared only for valid input, because a failed decode may leave the two
        // buffers filled to different points.
        if (ok) {
            EXPECT_EQ(fast, slow) << hex;
        }
    }
    // 16384 is exactly two times 8 KiB, with one byte less and one more beside it; 40000 ends in a
    // partly filled chunk.
    for (std::size_t length : {16383u, 16384u, 16385u, 40000u}) {
        std::vector<std::uint8_t> content(length);
        for (auto& b : content) b = static_cast<std::uint8_t>(random());
        const std::string hex(node::bytes(content).items()[1].asText());
        EXPECT_EQ(genealogy::detail::sha256OfHex(hex), hashes::sha256(content)) << length;
        EXPECT_EQ(genealogy::detail::sha256OfHex(upper(hex)), hashes::sha256(content)) << length;
        std::string broken = hex;
        // The bad digit is the very last one, so validation has to reach the final chunk and not
        // just the first.
        broken[hex.size() - 1] = 'g';
        EXPECT_THROW(genealogy::detail::sha256OfHex(broken), ArgumentError);
    }
    // An odd number of digits cannot form whole bytes and throws here, whereas unhexInto reports
    // bad input by returning false.
    EXPECT_THROW(genealogy::detail::sha256OfHex("abc"), ArgumentError);
    // A malformed bytes node stops the run with the runtime's message.
    const Value row = TM({{"bytes", L({Txt("bytes"), Txt("0g")})}, {"digest", Digest("sha256", Bytes("00"))}});
    EXPECT_EQ(outcomeLines([&] { return mediaOnly(row); }), (Lines{"error: invalid hexadecimal bytes"}));
}

}  // namespace
}  // namespace programs::testing
