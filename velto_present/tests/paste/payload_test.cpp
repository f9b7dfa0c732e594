// The paste payload: pixel lengths, the digest against OpenSSL, the picture payload and its
// declaration, emptiness, and text kept free of lone surrogates.

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "paste/paste_fixture.hpp"
#include "velto_present/editor/paste.hpp"

namespace present::paste_testing {
namespace {

// Checks the payload code against values made independently of it: lengths, blocks and
// declarations are compared as trees with parsed Velto text, and digests with ones from OpenSSL's
// one-shot EVP call. The helper here writes such a digest as lowercase hex, high nibble first, so
// a byte 0xe3 becomes "e3", and the digest and picture tests build their expected text from it.
// The tests share no state, so their order does not matter.
std::string opensslHex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// A pixel is three quarters of a point, so 101 pixels are 101 * 3 / 4 = 75.75 points. The cases 0
// to 3 cover each remainder of a division by 4. For INT64_MAX the product with 3 no longer fits 64
// bits, and a double could not hold the .25 beside so large a whole part.
TEST(PastePayload, PixelLengthsAreExactPoints) {
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {0, "pt 0"},       {1, "pt 0.75"},   {2, "pt 1.5"},     {3, "pt 2.25"},   {4, "pt 3"},
        {100, "pt 75"},    {101, "pt 75.75"}, {102, "pt 76.5"}, {480, "pt 360"},  {640, "pt 480"},
        {1'099'511'627'776, "pt 824633720832"}, {1'099'511'627'777, "pt 824633720832.75"},
    };
    for (const auto& [pixels, length] : cases) {
        EXPECT_TRUE(programs::deepEqual(pixelLength(pixels), velto(length))) << pixels << ": " << shown(pixelLength(pixels));
    }
    // Past 64 bits of points the length stays exact.
    EXPECT_TRUE(programs::deepEqual(pixelLength(INT64_MAX), velto("pt 6917529027641081855.25")));
}

TEST(PastePayload, DigestsMatchOpenSsl) {
    std::vector<std::uint8_t> large(1 << 20);
    // The term i >> 9 moves the pattern on by one after each 512 bytes: byte 0 is 0, while byte
    // 512 is 3584 + 1, which the cast cuts to 1. With i * 7 alone the data would repeat every 256
    // bytes.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    // 64 bytes fill one SHA-256 block exactly, so the padding has to go into a second block; the
    // last input runs through many blocks.
    const std::vector<std::vector<std::uint8_t>> inputs = {{}, {'a', 'b', 'c'}, std::vector<std::uint8_t>(64, 0), large};
    for (const auto& bytes : inputs) {
        const std::string hex = opensslHex(bytes);
        EXPECT_TRUE(programs::deepEqual(digestOf(bytes), velto("#sha256:" + hex))) << bytes.size();
        EXPECT_EQ(sha256(bytes).size(), 32u);
    }
    // Pins the helper itself to a fixed value, since the loop above only shows that two
    // computations agree.
    EXPECT_EQ(opensslHex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(PastePayload, PictureIsOneFigureWithItsDeclaration) {
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const std::string digest = "#sha256:" + opensslHex(bytes);
    struct Case {
        const char* name;
        Value location;
        // The annotation together with the value it is put on, as Velto text. It follows the field
        // name in the expected declaration, so the first case reads "external external ->
        // @oskel/asset/a_1b2c".
        std::string external;
        std::int64_t width, height;
        std::string extent;
    };
    const std::vector<Case> cases = {
        {"the board's declaration", DocumentPaste::declaration("oskel/asset/a_1b2c"), "external -> @oskel/asset/a_1b2c", 640, 480,
         "{ width pt 480, height pt 360 }"},
        {"a bare reference is wrapped", velto("-> @oskel/asset/a_1b2c"), "external -> @oskel/asset/a_1b2c", 1, 3,
         "{ width pt 0.75, height pt 2.25 }"},
        {"another annotation is kept", velto("hint -> @oskel/asset/x"), "hint -> @oskel/asset/x", 100, 101,
         "{ width pt 75, height pt 75.75 }"},
        {"a text is not a reference", velto(R"("file.png")"), R"("file.png")", 2, 2, "{ width pt 1.5, height pt 1.5 }"},
    };
    for (const Case& c : cases) {
        // Height comes before the media type and width comes last. Both are integers, so a swap
        // still compiles; the cases with unequal sides would catch it, as 1 by 3 pixels must give
        // width 0.75 and height 2.25.
        const DocumentPaste paste = DocumentPaste::picture(bytes, c.location, c.height, "image/png", c.width);
        EXPECT_TRUE(sameItems(paste.blocks, "[ { block :figure, source -> @resources.picture, decorative true } ]")) << c.name;
        // An assertion that ends the test, because the lines below index the first declaration.
        ASSERT_EQ(paste.declarations.size(), 1u) << c.name;
        EXPECT_EQ(paste.declarations[0].first, "picture");
        const std::string declared = R"({ doc "a pasted picture", media-type "image/png", external )" + c.external +
                                     ", digest " + digest + ", extent " + c.extent + ", resolution 96 }";
        EXPECT_TRUE(programs::deepEqual(paste.declarations[0].second, velto(declared)))
            << c.name << "\n got:  " << shown(paste.declarations[0].second) << "\n want: " << shown(velto(declared));
        EXPECT_FALSE(paste.text.has_value());
        EXPECT_FALSE(paste.isEmpty());
    }
}

TEST(PastePayload, EmptinessAndSavableText) {
    const Value block = velto(R"({ block :paragraph, content [ "x" ] })");
    // No text and an empty text both count as nothing to paste, but a single space is content.
    EXPECT_TRUE(DocumentPaste::of({}, {}, std::nullopt).isEmpty());
    EXPECT_TRUE(DocumentPaste::of({}, {}, u"").isEmpty());
    EXPECT_FALSE(DocumentPaste::of({}, {}, u" ").isEmpty());
    EXPECT_FALSE(DocumentPaste::of({block}, {}, std::nullopt).isEmpty());

    // The literals are split because a hex escape takes as many hex digits as follow, and "b" is
    // one. The unpaired high and low surrogates each become one U+FFFD, while the pair D83D DE00
    // stays, so the length remains six units.
    const DocumentPaste paste = DocumentPaste::of({}, {}, std::u16string(u"a\xD800" u"b\xDC00\xD83D\xDE00"));
    EXPECT_EQ(paste.text, std::u16string(u"a\uFFFD" u"b\uFFFD\xD83D\xDE00"));

    // Texts in the blocks and declarations lose their lone surrogates too.
    const Value lone = programs::node::text(Value::textFromUtf16(u"x\xDBFF"));
    // Built node by node, since velto() takes UTF-8 text and UTF-8 has no form for a lone
    // surrogate.
    const Value blocks = programs::node::map(
        {programs::node::pair(programs::node::text("block"), velto(":paragraph")),
         programs::node::pair(programs::node::text("content"), programs::node::seq({lone}))});
    const DocumentPaste cleaned = DocumentPaste::of({blocks}, {{"r", lone}}, std::nullopt);
    EXPECT_TRUE(sameItems(cleaned.blocks, "[ { block :paragraph, content [ \"x\uFFFD\" ] } ]")) << shown(cleaned.blocks);
    EXPECT_TRUE(programs::deepEqual(cleaned.declarations[0].second, velto("\"x\uFFFD\"")));
}

}  // namespace
}  // namespace present::paste_testing
