// Strict Base64 over bytes: RFC 4648 vectors, round trips and what the decoder refuses.

#include <gtest/gtest.h>

#include "hashes/base64.hpp"
#include "oracle.hpp"

namespace hashes_test {
namespace {

using programs::hashes::detail::base64Decode;
using programs::hashes::detail::base64Encode;

// Each vector is checked in both directions, so encoder and decoder are each held to the published
// text and not merely to each other.
TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(ascii(plain)), encoded);
        const auto decoded = base64Decode(encoded);
        // Stops the test here on a refusal, because the next check dereferences the optional.
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, ascii(plain));
    }
}

TEST(Base64, EveryLengthRoundTrips) {
    for (std::size_t length = 0; length < 70; ++length) {
        const ByteVector bytes = randomBytes(length, static_cast<std::uint32_t>(length) + 40);
        const std::string text = base64Encode(bytes);
        // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8, and 0 bytes give 0.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64Decode(text), bytes) << length;
    }
}

TEST(Base64, DecoderRefusesWhatIsNotStrictBase64) {
    // Covers whitespace, the URL-safe letters, misplaced or excess padding and lengths that are no
    // multiple of four. The last text is four bytes long, so only its non-ASCII bytes can get it
    // refused.
    const std::string refused[] = {
        "Zm9v\n",    "Zm 9v",    "Zm9v-A==", "Zm9v_A==", "A===", "====", "Zg=a", "Zg==Zg==",
        "Zm9vY",     "Zm9",      "Zm9v\r\n", "Z\xc3\xa9v",
    };
    for (const auto& text : refused) EXPECT_FALSE(base64Decode(text).has_value()) << text;
}

// 'g' is 100000 and 'h' is 100001 in Base64. One output byte needs only the top two bits of the
// second character, so both texts decode to "f". With a single '=' the two lowest bits of the
// third character are dropped in the same way.
TEST(Base64, LowBitsBeforePaddingAreNotChecked) {
    EXPECT_EQ(base64Decode("Zg=="), base64Decode("Zh=="));
    EXPECT_EQ(base64Decode("Zm8="), base64Decode("Zm9="));
}

}  // namespace
}  // namespace hashes_test
