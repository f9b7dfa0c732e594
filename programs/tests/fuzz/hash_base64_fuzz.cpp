// Base64 decoder fuzz target: any text either decodes or gives null, never fails otherwise;
// what decodes encodes back to a text of the same length that decodes to the same bytes.

#include <cstdlib>
#include <string_view>

#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    Value text;
    try {
        text = Value::text(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ArgumentError&) {
        return 0;  // not well-formed text
    }
    Value decoded;
    try {
        decoded = hashes::f_hs_unbase64(text);
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    if (decoded.isNull()) return 0;
    const Value encoded = hashes::f_hs_base64(decoded);
    if (encoded.asText().size() != size) std::abort();
    const Value again = hashes::f_hs_unbase64(encoded);
    if (again.isNull() || again.asBytes() != decoded.asBytes()) std::abort();
    return 0;
}
