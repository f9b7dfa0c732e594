/*
 * Turns bytes, a raw digest or a text literal into a SHA-256 address, and an address back into
 * text. Parsing strips the prefix, decodes the digits and hands them to fromDigest, which checks
 * algorithm and size before it copies the bytes. Printing runs the other way, so literal and parse
 * undo each other. Comparison and hashing work straight on the stored digest bytes.
 */
#include "hollet_store/address/address.hpp"

#include "hollet_store/errors/errors.hpp"

#include <cstring>

namespace hollet {

namespace {
constexpr std::string_view kPrefix = "#sha256:";
constexpr char kDigits[] = "0123456789abcdef";

// Uppercase digits give -1, so each digest has just one accepted spelling; 'c' gives 12.
int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

Address Address::sha256Of(ByteView bytes) noexcept { return Address(sha256(bytes)); }

Address Address::fromDigest(std::string_view algorithm, ByteView digest) {
    if (algorithm != "sha256" || digest.size() != 32) {
        throw InvalidAddressException("only 32-byte sha256 addresses are supported");
    }
    Sha256Digest d;
    std::memcpy(d.data(), digest.data(), 32);
    return Address(d);
}

Address Address::parse(std::string_view literal) {
    if (!literal.starts_with(kPrefix)) throw InvalidAddressException("address must start with #sha256:");
    const std::string_view digits = literal.substr(kPrefix.size());
    Bytes digest;
    bool ok = digits.size() == 64;
    for (std::size_t i = 0; ok && i < 64; i += 2) {
        const int high = hexValue(digits[i]), low = hexValue(digits[i + 1]);
        ok = high >= 0 && low >= 0;
        // A bad digit makes a meaningless byte here, but ok is already false, so the loop stops
        // and the throw below discards it. For "1f" the byte is 1 * 16 + 15 = 31.
        digest.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (!ok) throw InvalidAddressException("sha256 address must contain 64 lowercase hex digits");
    return fromDigest("sha256", digest);
}

std::string Address::hex() const {
    std::string out(64, '0');
    for (std::size_t i = 0; i < 32; ++i) {
        out[2 * i] = kDigits[_digest[i] >> 4];
        out[2 * i + 1] = kDigits[_digest[i] & 15];
    }
    return out;
}

std::string Address::literal() const { return std::string(kPrefix) + hex(); }

int Address::compareTo(const Address& other) const noexcept {
    const int c = std::memcmp(_digest.data(), other._digest.data(), 32);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::size_t Address::hash() const noexcept {
    // The digest is already uniform; its first bytes, mixed with the algorithm's name, serve.
    std::size_t h;
    std::memcpy(&h, _digest.data(), sizeof h);
    return h ^ std::hash<std::string_view>{}("sha256");
}

} // namespace hollet
