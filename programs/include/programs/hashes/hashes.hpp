#pragma once
// The hash program: digests, MACs, key derivation, Base64 and the block hash, over program values.
// Every failure is an ArgumentError with the runtime's message; the entry is `f_hs_probe`.

#include <cstddef>
#include <optional>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::hashes {

/// Deepest nesting of lists in a MAC message or key-derivation salt.
inline constexpr std::size_t kMessageDepthLimit = 1024;

/// The exact name `f_hs_digest` knows for an algorithm spelling a document may use ("md5",
/// "sha1" or "sha-1", "sha224" or "sha-224", and so on to "sha512" or "sha-512"), or nothing when the
/// caller should skip the comparison. Callers pass only these names, never one that falls back.
std::optional<std::string_view> knownDigestName(std::string_view spelling);

/// The program's entry: one request list, one result.
Value f_hs_probe(const Value& request);
/// `f_hs_probe` behind the runtime's import and export, as hosts call it.
Value run(const Value& request);

// Digest by name and the digests.
Value f_hs_digest(const Value& name, const Value& message);
Value f_hs_block_size(const Value& name);
Value f_hs_md5(const Value& message);
Value f_hs_sha1(const Value& message);
Value f_hs_sha224(const Value& message);
Value f_hs_sha256(const Value& message);
Value f_hs_sha384(const Value& message);
Value f_hs_sha512(const Value& message);
Value f_hs_sha256_core(const Value& message, const Value& initial, const Value& words);
Value f_hs_sha512_core(const Value& message, const Value& initial, const Value& length);
Value f_hs_sha256_compress(const Value& state, const Value& block);
Value f_hs_sha256_k();
Value f_hs_sha512_k();
Value f_hs_md5_k();
Value f_hs_md5_s();

// Digest framework over lists.
Value f_hs_list(const Value& value);
Value f_u_hs_copy(const Value& list);
Value f_hs_pad(const Value& message, const Value& block, const Value& width, const Value& littleEndian);
Value f_hs_word(const Value& bytes, const Value& start, const Value& count, const Value& littleEndian);
Value f_hs_emit(const Value& target, const Value& value, const Value& count, const Value& littleEndian);

// MAC and key derivation.
Value f_hs_hmac(const Value& name, const Value& key, const Value& message);
Value f_hs_pbkdf2_sha256(const Value& password, const Value& salt, const Value& iterations, const Value& length);

// Base64.
Value f_hs_b64_alphabet();
Value f_hs_base64(const Value& bytes);
Value f_hs_unbase64(const Value& text);

// Block hash and hash combine.
Value f_hs_probe_lookup3(const Value& request);
Value f_hs_lookup3_bytes(const Value& message, const Value& seed);
Value f_hs_lookup3_uint32(const Value& value, const Value& seed);
Value f_hs_combine64(const Value& seed, const Value& value);
Value f_hs_lookup3_seed(const Value& state, const Value& seed);
Value f_hs_mix3(const Value& state);
Value f_hs_final3(const Value& state);
Value f_hs_rot32(const Value& word, const Value& count);

}  // namespace programs::hashes
