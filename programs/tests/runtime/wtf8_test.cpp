#include "programs/runtime/wtf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace programs::wtf8 {
namespace {

// The search read plainly: a lead byte ED followed by A0..BF.
bool plainHasSurrogate(const std::string& s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (static_cast<std::uint8_t>(s[i]) == 0xED && static_cast<std::uint8_t>(s[i + 1]) >= 0xA0) return true;
    }
    return false;
}

TEST(Wtf8, SurrogateSearchAnswersAsThePlainScan) {
    const std::string named[] = {
        "", "\xED", "a\xED", "\xED\xA0\x80", "a\xED\xBF\xBF", "\xED\x9F\xBF",  // U+D7FF: no surrogate
        "\xED\x9F\xBF\xED\xA0\x80", std::string(40, 'a') + "\xED\xA0\x80", std::string(40, 'a') + "\xED",
    };
    for (const std::string& s : named) EXPECT_EQ(hasSurrogate(s), plainHasSurrogate(s)) << s.size();
    // Texts of the bytes that matter in every order: ED as the last byte, ED ED A0, runs of ASCII.
    const char alphabet[] = {'a', '\xED', '\xA0', '\x9F', '\xBF', '\x80'};
    std::mt19937 random(76);
    for (int round = 0; round < 20000; ++round) {
        std::string s(random() % 48, 'a');
        for (char& c : s) c = alphabet[random() % std::size(alphabet)];
        ASSERT_EQ(hasSurrogate(s), plainHasSurrogate(s)) << round;
    }
}

}  // namespace
}  // namespace programs::wtf8
