/*
 * Wraps the Base64 codec for program values: encoding reads a message into bytes and returns text,
 * while decoding returns bytes, or null for malformed text, and throws for a non-text value.
 */
#include "hashes/base64.hpp"
#include "hashes/message.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes {

using namespace detail;

Value f_hs_b64_alphabet() { return r_text_points(Value::text(kBase64Alphabet)); }

Value f_hs_base64(const Value& bytes) {
    const Message m = readMessage(bytes, ItemOrder::shifted);
    std::string text = base64Encode(m.bytes());
    // Base64 output is pure ASCII, so its byte length is also its code point count.
    const std::size_t points = text.size();
    return Value::textTrusted(std::move(text), points);
}

Value f_hs_unbase64(const Value& text) {
    // Splitting into code points refuses unpaired surrogates before anything is judged.
    if (!text.isText()) throw ArgumentError("expected text");
    for (unsigned char c : text.asText()) {
        if (c >= 0x80) {
            // Called only for its possible error; the result is dropped.
            r_text_points(text);
            return Value::null();
        }
    }
    auto decoded = base64Decode(text.asText());
    return decoded ? Value::bytes(std::move(*decoded)) : Value::null();
}

}  // namespace programs::hashes
