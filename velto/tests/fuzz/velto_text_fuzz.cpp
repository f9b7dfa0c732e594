// Reads arbitrary text; whatever reads must write back to text that reads as the same values,
// and its CBOR must decode.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/velto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<velto::VeltoDocument> document;
    try {
        document = velto::parse(text);
    } catch (const velto::VeltoException&) {
        return 0;
    }
    const std::string written = velto::formatDocument(*document);
    std::optional<velto::VeltoDocument> again;
    try {
        again = velto::parse(written);
    } catch (const velto::VeltoException&) {
        std::abort();  // the writer printed text the reader refuses
    }
    if (document->header().has_value() != again->header().has_value()) std::abort();
    velto::Bytes bytes;
    try {
        bytes = velto::encode(*document->root());
    } catch (const velto::VeltoException&) {
        return 0;  // deep annotations nest deeper in CBOR than in text; the encoder may refuse them
    }
    if (velto::encode(*again->root()) != bytes) std::abort();
    // What the encoder writes, the decoder reads.
    try {
        velto::decode(bytes);
    } catch (const velto::VeltoException&) {
        std::abort();
    }
    return 0;
}
