#pragma once

#include "hollet_store/sha256/sha256.hpp"
#include "hollet_store/value/value.hpp"

#include <compare>
#include <string>
#include <string_view>

namespace hollet {

/// An object's address: the algorithm "sha256" and a 32-byte digest.
class Address {
public:
    /// algorithm "sha256", digest sha256(bytes).
    static Address sha256Of(ByteView bytes) noexcept;
    /// Throws InvalidAddressException unless the algorithm is "sha256" and the digest 32 bytes.
    static Address fromDigest(std::string_view algorithm, ByteView digest);
    /// Reads "#sha256:" and 64 lower-case hexadecimal digits.
    static Address parse(std::string_view literal);

    explicit Address(const Sha256Digest& digest) noexcept : _digest(digest) {}

    std::string_view algorithm() const noexcept { return "sha256"; }
    const Sha256Digest& digest() const noexcept { return _digest; }
    /// 64 lower-case hexadecimal digits.
    std::string hex() const;
    /// "#sha256:" followed by the hex digits; also the text form.
    std::string literal() const;
    std::string toString() const { return literal(); }

    bool operator==(const Address&) const = default;
    /// By algorithm, then by digest bytes as unsigned numbers.
    std::strong_ordering operator<=>(const Address& other) const noexcept { return _digest <=> other._digest; }
    int compareTo(const Address& other) const noexcept;
    std::size_t hash() const noexcept;

private:
    Sha256Digest _digest;
};

} // namespace hollet

template <> struct std::hash<hollet::Address> {
    std::size_t operator()(const hollet::Address& a) const noexcept { return a.hash(); }
};
