/*
 * Connects program values to the native digests: names become algorithms, messages become byte
 * views, and results return as byte arrays or integer lists. The plain digest operations all meet
 * in digestValue, which reads the message in the order its algorithm calls for and then hashes it.
 * The core and compress operations also take a starting state from the caller, and check their
 * arguments in a fixed sequence that decides which error a doubly wrong call reports. The last
 * four operations expose the round tables as lists.
 */
#include "hashes/digest_values.hpp"

#include <limits>

#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

using namespace detail;

namespace {

struct Names {
    Value md5 = Value::text("md5");
    Value sha1 = Value::text("sha1");
    Value sha224 = Value::text("sha224");
    Value sha256 = Value::text("sha256");
    Value sha384 = Value::text("sha384");
    Value sha512 = Value::text("sha512");
};

// The values are built on the first call, not during static initialisation, and are shared by
// later calls.
const Names& names() {
    static const Names n;
    return n;
}

bool equal(const Value& a, const Value& b) { return r_eq(a, b).asBool(); }

// Each word is widened to 64 bits before conversion, so one template serves the 8-, 32- and 64-bit
// tables, and the 8-bit rotations come out as integers.
template <typename Word>
Value wordValues(std::span<const Word> words) {
    List out;
    out.reserve(words.size());
    for (Word w : words) out.push_back(fromUint64(w));
    return Value::list(std::move(out));
}

// An output count: "expected integer" unless an integer; below 0 counts as none.
std::int64_t countOf(const Value& given) {
    if (!given.isInt()) throw ArgumentError("expected integer");
    const Value v = r_norm(given);
    // One marker stands for every negative, however large, so callers need only test for a count
    // below 0.
    if (_negative(v)) return -1;
    // A count too big for a small integer saturates, so it still fails the callers' upper limits
    // of 8 and 64 instead of wrapping.
    return v.isSmall() ? v.asSmall() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

namespace detail {

// Names are compared exactly and in turn, and whatever matches none of the five falls through to
// SHA-512. blockSizeNamed does not follow that fallback: an unlisted name gets SHA-512 here but a
// 64-byte block there.
Algorithm algorithmNamed(const Value& name) {
    const Names& n = names();
    if (equal(name, n.md5)) return Algorithm::md5;
    if (equal(name, n.sha1)) return Algorithm::sha1;
    if (equal(name, n.sha224)) return Algorithm::sha224;
    if (equal(name, n.sha256)) return Algorithm::sha256;
    if (equal(name, n.sha384)) return Algorithm::sha384;
    return Algorithm::sha512;
}

std::size_t blockSizeNamed(const Value& name) {
    return equal(name, names().sha384) || equal(name, names().sha512) ? 128 : 64;
}

ItemOrder itemOrder(Algorithm algorithm) {
    return algorithm == Algorithm::md5 ? ItemOrder::littleEndianWords : ItemOrder::bigEndian;
}

Value digestValue(Algorithm algorithm, const Value& message) {
    // The Message must stay alive through the digest call, because bytes() is handed on as a view.
    const Message m = readMessage(message, itemOrder(algorithm));
    return Value::bytes(digest(algorithm, m.bytes()));
}

}  // namespace detail

// Matching is exact and case-sensitive: "sha-256" gives "sha256", while "SHA-256" and "md-5" give
// nothing. The returned view refers to a string literal, so it stays valid after the call.
std::optional<std::string_view> knownDigestName(std::string_view spelling) {
    static constexpr std::pair<std::string_view, std::string_view> kSpellings[] = {
        {"md5", "md5"},       {"sha1", "sha1"},     {"sha-1", "sha1"},     {"sha224", "sha224"},
        {"sha-224", "sha224"}, {"sha256", "sha256"}, {"sha-256", "sha256"}, {"sha384", "sha384"},
        {"sha-384", "sha384"}, {"sha512", "sha512"}, {"sha-512", "sha512"},
    };
    for (const auto& [written, name] : kSpellings) {
        if (written == spelling) return name;
    }
    return std::nullopt;
}

Value f_hs_digest(const Value& name, const Value& message) { return digestValue(algorithmNamed(name), message); }

Value f_hs_block_size(const Value& name) { return Value::integer(static_cast<std::int64_t>(blockSizeNamed(name))); }

Value f_hs_md5(const Value& message) { return digestValue(Algorithm::md5, message); }
Value f_hs_sha1(const Value& message) { return digestValue(Algorithm::sha1, message); }
Value f_hs_sha224(const Value& message) { return digestValue(Algorithm::sha224, message); }
Value f_hs_sha256(const Value& message) { return digestValue(Algorithm::sha256, message); }
Value f_hs_sha384(const Value& message) { return digestValue(Algorithm::sha384, message); }
Value f_hs_sha512(const Value& message) { return digestValue(Algorithm::sha512, message); }

Value f_hs_sha256_core(const Value& message, const Value& initial, const Value& words) {
    const Message m = readMessage(message, ItemOrder::bigEndian);
    const std::vector<std::uint32_t> state = wordList32(initial, 8);
    const std::int64_t count = countOf(words);
    // Too many words is an error, but a negative count yields an empty result below;
    // f_hs_sha512_core refuses a negative length instead.
    if (count > 8) throw ArgumentError("index out of bounds");
    Sha256State start;
    std::copy(state.begin(), state.end(), start.begin());
    return Value::bytes(sha256Core(m.bytes(), start, count < 0 ? 0 : static_cast<std::size_t>(count)));
}

Value f_hs_sha512_core(const Value& message, const Value& initial, const Value& length) {
    const Message m = readMessage(message, ItemOrder::bigEndian);
    const std::vector<std::uint64_t> state = wordList64(initial, 8);
    const std::int64_t count = countOf(length);
    if (count < 0) throw ArgumentError("slice out of bounds");
    if (count > 64) throw ArgumentError("index out of bounds");
    Sha512State start;
    std::copy(state.begin(), state.end(), start.begin());
    return Value::bytes(sha512Core(m.bytes(), start, static_cast<std::size_t>(count)));
}

Value f_hs_sha256_compress(const Value& state, const Value& block) {
    // Called for its check alone, as the result is dropped. The block is also read before the
    // state, so a fault in the block is reported first.
    r_list(block);
    const std::vector<std::uint32_t> words = wordList32(block, 16);
    const std::vector<std::uint32_t> current = wordList32(state, 8);
    Sha256State next;
    std::copy(current.begin(), current.end(), next.begin());
    std::array<std::uint32_t, 16> w;
    std::copy(words.begin(), words.end(), w.begin());
    // This is one bare compression with no padding or length field. It works on the copy in next,
    // so the caller's state list stays as it was.
    sha256CompressWords(next, w);
    return wordValues<std::uint32_t>(next);
}

Value f_hs_sha256_k() { return wordValues<std::uint32_t>(kSha256Round); }
Value f_hs_sha512_k() { return wordValues<std::uint64_t>(kSha512Round); }
Value f_hs_md5_k() { return wordValues<std::uint32_t>(kMd5Additive); }
Value f_hs_md5_s() { return wordValues<std::uint8_t>(kMd5Rotation); }

}  // namespace programs::hashes
