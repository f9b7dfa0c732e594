/*
 * Converts between bytes and padded Base64 text. The encoder indexes the shared alphabet directly,
 * while the decoder looks characters up in a 256-entry reverse table built from that same alphabet
 * at compile time, so both directions stay in step if it is edited. Malformed text comes back as
 * an empty optional, not as an exception.
 */
#include "hashes/base64.hpp"

#include <array>

namespace programs::hashes::detail {

namespace {

constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> kValues = [] {
    std::array<int, 256> values{};
    values.fill(kNotInAlphabet);
    for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i)
        values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int>(i);
    return values;
}();

}  // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of three: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const std::size_t n = bytes.size();
    for (std::size_t r = 0; r < n; r += 3) {
        const std::uint32_t s = bytes[r];
        const std::uint32_t t = r + 1 < n ? bytes[r + 1] : 0;
        const std::uint32_t u = r + 2 < n ? bytes[r + 2] : 0;
        out.push_back(kBase64Alphabet[s >> 2]);
        out.push_back(kBase64Alphabet[((s & 3) << 4) | (t >> 4)]);
        // Absent bytes were read as 0 above, so the single byte 0x4D gives "TQ==".
        out.push_back(r + 1 < n ? kBase64Alphabet[((t & 15) << 2) | (u >> 6)] : '=');
        out.push_back(r + 2 < n ? kBase64Alphabet[u & 63] : '=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    std::vector<std::uint32_t> values;
    values.reserve(text.size());
    for (char ch : text) {
        if (ch == '=') {
            ++pads;
            values.push_back(0);
            continue;
        }
        const int value = kValues[static_cast<unsigned char>(ch)];
        // Rejecting symbols once a pad was seen confines "=" to the end of the text.
        if (pads > 0 || value == kNotInAlphabet) return std::nullopt;
        values.push_back(static_cast<std::uint32_t>(value));
    }
    if (pads > 2) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(values.size() / 4 * 3);
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const std::uint32_t n = values[i] << 18 | values[i + 1] << 12 | values[i + 2] << 6 | values[i + 3];
        out.push_back(std::uint8_t(n >> 16));
        out.push_back(std::uint8_t(n >> 8));
        out.push_back(std::uint8_t(n));
    }
    // Each pad stood in as six zero bits and produced one surplus byte, so "TQ==" drops two of its
    // three. Empty text yields an empty vector, not a failure.
    out.resize(out.size() - pads);
    return out;
}

}  // namespace programs::hashes::detail
