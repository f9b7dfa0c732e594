// Decodes arbitrary bytes; whatever decodes must encode to the same bytes and write as text. The
// encoder is also judged from outside: every value the store's canonical encoder holds too (all
// but a bare CBOR tag) encodes to the bytes that independent encoder writes for it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <hollet_store/errors/errors.hpp>

#include "velto/velto.hpp"

namespace {

/// The value as the store holds it, or none when some part of it is a bare tag.
std::optional<hollet::VValue> held(const velto::VValue& v) {
    using velto::VKind;
    // Containers are rebuilt from their parts by recursion. One tag at any depth makes each
    // enclosing call return none, so such a tree is left out of the comparison as a whole.
    switch (v.kind()) {
        case VKind::null: return hollet::VValue();
        case VKind::boolean: return hollet::VBool(v.as<velto::VBool>()->value());
        // The integer is passed as a GMP number, so values beyond 64 bits cross over without loss.
        case VKind::integer: return hollet::VInt(v.as<velto::VInt>()->value());
        case VKind::floating: return hollet::VFloat(v.as<velto::VFloat>()->value());
        case VKind::decimal: {
            const auto* d = v.as<velto::VDecimal>();
            return hollet::VDecimal(d->exponent(), d->mantissa());
        }
        case VKind::text: return hollet::VText(v.as<velto::VText>()->value());
        case VKind::bytes: return hollet::VBytes(v.as<velto::VBytes>()->value());
        case VKind::seq: {
            std::vector<hollet::VValue> items;
            for (const velto::VValuePtr& item : v.as<velto::VSeq>()->items()) {
                auto h = held(*item);
                if (!h) return std::nullopt;
                items.push_back(std::move(*h));
            }
            return hollet::VSeq(std::move(items));
        }
        case VKind::map: {
            std::vector<hollet::VEntry> entries;
            for (const velto::MapEntry& e : v.as<velto::VMap>()->entries()) {
                auto h = held(*e.value());
                if (!h) return std::nullopt;
                // Entries are handed over in the order the decoded map holds them. Comments are
                // not copied, since CBOR carries none.
                entries.push_back({e.key(), std::move(*h)});
            }
            return hollet::VMap(std::move(entries));
        }
        case VKind::symbol: return hollet::VSymbol(v.as<velto::VSymbol>()->name());
        case VKind::identifier: return hollet::VIdentifier(v.as<velto::VIdentifier>()->name());
        case VKind::reference: return hollet::VReference(v.as<velto::VReference>()->name());
        case VKind::hash: {
            const auto* h = v.as<velto::VHash>();
            return hollet::VHash(h->algorithm(), h->digest());
        }
        case VKind::timestamp: return hollet::VTimestamp(v.as<velto::VTimestamp>()->text());
        case VKind::extension: {
            const auto* x = v.as<velto::VExtension>();
            auto inner = held(*x->value());
            if (!inner) return std::nullopt;
            return hollet::VExtension(x->name(), std::move(*inner));
        }
        case VKind::annotated: {
            const auto* a = v.as<velto::VAnnotated>();
            auto inner = held(*a->value());
            if (!inner) return std::nullopt;
            std::vector<hollet::VAnnotation> annotations;
            for (const velto::Annotation& n : a->annotations()) {
                // The two kinds of annotation are separate types on the store's side. Their order
                // is kept, because it is part of the encoded value.
                if (n.isSymbol()) annotations.push_back(hollet::SymbolAnnotation(n.name()));
                else annotations.push_back(hollet::IdentifierAnnotation(n.name()));
            }
            return hollet::VAnnotated(std::move(annotations), std::move(*inner));
        }
        case VKind::tagged: return std::nullopt;
    }
    // Each case above returns, so this is reached only for a kind outside the list, which then
    // counts as not comparable.
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    velto::VValuePtr value;
    try {
        // A VeltoException is the normal answer to malformed input and ends the run quietly. Any
        // other exception leaves the function and the fuzzer reports it as a crash.
        value = velto::decode(bytes);
    } catch (const velto::VeltoException&) {
        return 0;
    }
    // Called outside a try block on purpose: a value that decoded must also encode, so an
    // exception here is a finding. The same holds for formatValue below.
    const auto again = velto::encode(*value);
    // The size is compared first, because std::equal walks the length of again and would read past
    // data if the encoder wrote more bytes than came in. It also catches output that is just a
    // prefix of the input.
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    (void)velto::formatValue(*value);
    if (const auto stored = held(*value)) {
        // Stays empty when the store refuses the value, and the comparison below is then skipped
        // instead of counted as a mismatch.
        std::optional<hollet::Bytes> canonical;
        try {
            canonical = hollet::encodeCanonicalCbor(*stored);
        } catch (const hollet::UnsupportedValueException&) {
            // Deeper than the store nests.
        }
        // At this point again equals the input, so the store's encoder is in effect held against
        // the input bytes as well.
        if (canonical && *canonical != again) std::abort();
    }
    return 0;
}
