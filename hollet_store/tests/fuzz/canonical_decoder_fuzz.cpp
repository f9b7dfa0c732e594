/*
 * Feeds arbitrary bytes to the canonical CBOR decoder; refusal by StoreException or
 * std::invalid_argument passes, and other exceptions escape to the fuzzer.
 */
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <cstdlib>
#include <stdexcept>

// Whatever decodes must encode back to exactly the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const hollet::ByteView input(data, size);
    try {
        const hollet::VValue value = hollet::decodeCanonicalCbor(input);
        hollet::ensureDecodable(value);
        // Accepting a second spelling of the same value would abort here, since encoding yields
        // only one.
        if (!hollet::bytesEqual(hollet::encodeCanonicalCbor(value), input)) std::abort();
    } catch (const hollet::StoreException&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
