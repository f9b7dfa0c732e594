#pragma once

// Shared builders of repository blocks for the git repository tests, and OpenSSL digests as
// the oracle for object names.

#include <string>
#include <string_view>

#include <openssl/sha.h>

#include "programs/git_repository/git_repository.hpp"
#include "programs/runtime/node.hpp"
#include "support/findings.hpp"
#include "support/nodes.hpp"

namespace programs::testing {

// A hash value over the digest bytes a hexadecimal text spells.
inline Value Hash(std::string_view algorithm, std::string_view hex) {
    return Tag("70104", S({T(algorithm), node::bytesHex(hex)}));
}
inline Value Bin(const Bytes& b) { return node::bytes(b); }
inline Value Bin(std::string_view s) { return node::bytes(Bytes(s.begin(), s.end())); }
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::string hexText(const unsigned char* d, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}
inline std::string sha1Hex(const Bytes& b) {
    unsigned char d[SHA_DIGEST_LENGTH];
    SHA1(b.data(), b.size(), d);
    return hexText(d, sizeof d);
}
inline std::string sha256Hex(const Bytes& b) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(b.data(), b.size(), d);
    return hexText(d, sizeof d);
}
// The loose object bytes "kind SP length NUL content".
inline Bytes looseObject(std::string_view kind, const Bytes& content) {
    Bytes out(kind.begin(), kind.end());
    out.push_back(' ');
    std::string length = std::to_string(content.size());
    out.insert(out.end(), length.begin(), length.end());
    out.push_back(0);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Value Sha1Name(std::string_view hex) { return Hash("sha1", hex); }

inline std::vector<std::string> run(const Value& block, const Value& context = TM()) {
    return findingsOf(git_repository::f_pg_git_repository(block, context));
}

}  // namespace programs::testing
