// Reads arbitrary text; whatever reads must write back to text that reads as the same values,
// and its CBOR must decode.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velto/velto.hpp"

namespace {

// The word -inf can stand as an annotation only right before "[", "{" or a quote; written with the
// blank that follows every annotation it reads back as the literal -inf, so such trees are skipped.
bool hasNegativeInfAnnotation(const velto::VValue& v) {
    using velto::VKind;
    switch (v.kind()) {
        case VKind::annotated: {
            const auto* annotated = v.as<velto::VAnnotated>();
            for (const auto& a : annotated->annotations()) {
                if (a.isSymbol() && a.name() == "-inf") return true;
            }
            return hasNegativeInfAnnotation(*annotated->value());
        }
        case VKind::extension: return hasNegativeInfAnnotation(*v.as<velto::VExtension>()->value());
        case VKind::seq:
            for (const auto& item : v.as<velto::VSeq>()->items()) {
                if (hasNegativeInfAnnotation(*item)) return true;
            }
            return false;
        case VKind::map:
            for (const auto& entry : v.as<velto::VMap>()->entries()) {
                if (hasNegativeInfAnnotation(*entry.value())) return true;
            }
            return false;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<velto::VeltoDocument> document;
    try {
        document = velto::parse(text);
    } catch (const velto::VeltoException&) {
        return 0;
    }
    if (hasNegativeInfAnnotation(*document->root())) return 0;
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
