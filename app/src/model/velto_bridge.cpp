/*
 * Converts values between the store's family and the Velto text family, and builds the reading and
 * writing of the application's labelled documents on that. toStore and toText recurse kind by
 * kind, carrying a depth that starts at 0 at the root and raising FormatError past
 * kBridgeNestingLimit. Writing turns a store map into a text value and formats it under the label;
 * reading checks the header line alone, then parses the whole text and converts its root. Encoding
 * skips the conversion when encodesAlike finds that both routes give the same bytes.
 */
#include "model/velto_bridge.hpp"

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto/cbor.hpp>
#include <velto/velto.hpp>

#include "model/errors.hpp"

namespace oskel {
namespace {

using HV = hollet::VValue;

// Shared by both directions, so that too deep a value fails with the same FormatError whichever
// way it is converted.
[[noreturn]] void tooDeep() {
    throw FormatError("nesting deeper than " + std::to_string(kBridgeNestingLimit) + " levels");
}

HV toStore(const velto::VValue& value, std::size_t depth) {
    // The root has depth 0 and each container, extension or annotation layer adds one. A scalar
    // inside 512 sequences has depth 512 and passes; inside 513 it is refused. The check comes
    // before any recursion, which bounds the call stack.
    if (depth > kBridgeNestingLimit) tooDeep();
    using K = velto::VKind;
    switch (value.kind()) {
        case K::null: return hollet::VNull();
        case K::boolean: return hollet::VBool(value.as<velto::VBool>()->value());
        case K::integer: {
            const auto* i = value.as<velto::VInt>();
            // The big form is reached through a pointer, so it is read only when the integer is
            // not small.
            return i->isSmall() ? hollet::VInt(i->small()) : hollet::VInt(*i->big());
        }
        case K::floating: return hollet::VFloat(value.as<velto::VFloat>()->value());
        case K::decimal: {
            const auto* d = value.as<velto::VDecimal>();
            return hollet::VDecimal(d->exponent(), d->mantissa());
        }
        case K::text: return hollet::VText(value.as<velto::VText>()->value());
        case K::bytes: return hollet::VBytes(value.as<velto::VBytes>()->value());
        case K::seq: {
            std::vector<HV> items;
            items.reserve(value.as<velto::VSeq>()->items().size());
            // Children are held by pointer and dereferenced unchecked, so a sequence must hold no
            // null item. The same goes for map, extension and annotated values below.
            for (const auto& item : value.as<velto::VSeq>()->items()) items.push_back(toStore(*item, depth + 1));
            return hollet::VSeq(std::move(items));
        }
        case K::map: {
            std::vector<hollet::VEntry> entries;
            entries.reserve(value.as<velto::VMap>()->entries().size());
            for (const auto& entry : value.as<velto::VMap>()->entries()) {
                // Only the key and the value are carried over, in the order of the source entries.
                entries.push_back({entry.key(), toStore(*entry.value(), depth + 1)});
            }
            return hollet::VMap(std::move(entries));
        }
        case K::symbol: return hollet::VSymbol(value.as<velto::VSymbol>()->name());
        case K::identifier: return hollet::VIdentifier(value.as<velto::VIdentifier>()->name());
        case K::reference: return hollet::VReference(value.as<velto::VReference>()->name());
        case K::hash: {
            const auto* h = value.as<velto::VHash>();
            return hollet::VHash(h->algorithm(), h->digest());
        }
        case K::timestamp: return hollet::VTimestamp(value.as<velto::VTimestamp>()->text());
        case K::extension: {
            const auto* e = value.as<velto::VExtension>();
            return hollet::VExtension(e->name(), toStore(*e->value(), depth + 1));
        }
        case K::annotated: {
            const auto* a = value.as<velto::VAnnotated>();
            std::vector<hollet::VAnnotation> annotations;
            annotations.reserve(a->annotations().size());
            for (const velto::Annotation& annotation : a->annotations()) {
                if (annotation.isSymbol()) {
                    annotations.push_back(hollet::SymbolAnnotation(annotation.name()));
                } else {
                    annotations.push_back(hollet::IdentifierAnnotation(annotation.name()));
                }
            }
            return hollet::VAnnotated(std::move(annotations), toStore(*a->value(), depth + 1));
        }
        // The store family has no counterpart for a tagged value, so the whole conversion fails
        // rather than dropping the tag.
        case K::tagged: throw FormatError("unknown CBOR tags are not part of a Oskel document");
    }
    // Reached only by a kind that no case above returns for.
    throw FormatError("unknown CBOR tags are not part of a Oskel document");
}

// The inverse walk of toStore, with the same depth rule. It has no refusal of its own besides
// depth, since each kind handled here has a Velto counterpart.
velto::VValuePtr toText(const HV& value, std::size_t depth) {
    if (depth > kBridgeNestingLimit) tooDeep();
    using K = hollet::ValueKind;
    switch (value.kind()) {
        case K::Null: return velto::VNull::instance();
        case K::Bool: return velto::VBool::of(value.as<hollet::VBool>()->value());
        case K::Int: {
            const mpz_class& i = value.as<hollet::VInt>()->value();
            // Integers that fit 64 bits take the small form, which toStore reads back through
            // small(); one such as 2 to the power 70 keeps its arbitrary precision.
            if (auto small = value.as<hollet::VInt>()->toInt64()) return std::make_shared<velto::VInt>(*small);
            return std::make_shared<velto::VInt>(i);
        }
        case K::Float: return std::make_shared<velto::VFloat>(value.as<hollet::VFloat>()->value());
        case K::Decimal: {
            const auto* d = value.as<hollet::VDecimal>();
            return std::make_shared<velto::VDecimal>(d->exponent(), d->mantissa());
        }
        case K::Text: return std::make_shared<velto::VText>(value.as<hollet::VText>()->value());
        case K::Bytes: return std::make_shared<velto::VBytes>(value.as<hollet::VBytes>()->value());
        case K::Seq: {
            std::vector<velto::VValuePtr> items;
            items.reserve(value.as<hollet::VSeq>()->size());
            for (const HV& item : value.as<hollet::VSeq>()->items()) items.push_back(toText(item, depth + 1));
            return std::make_shared<velto::VSeq>(std::move(items));
        }
        case K::Map: {
            std::vector<velto::MapEntry> entries;
            entries.reserve(value.as<hollet::VMap>()->size());
            for (const hollet::VEntry& entry : value.as<hollet::VMap>()->entries()) {
                entries.emplace_back(entry.key, toText(entry.value, depth + 1));
            }
            return std::make_shared<velto::VMap>(std::move(entries));
        }
        case K::Symbol: return std::make_shared<velto::VSymbol>(value.as<hollet::VSymbol>()->name());
        case K::Identifier: return std::make_shared<velto::VIdentifier>(value.as<hollet::VIdentifier>()->name());
        case K::Reference: return std::make_shared<velto::VReference>(value.as<hollet::VReference>()->name());
        case K::Hash: {
            const auto* h = value.as<hollet::VHash>();
            return std::make_shared<velto::VHash>(h->algorithm(), h->digest());
        }
        case K::Extension: {
            const auto* e = value.as<hollet::VExtension>();
            return std::make_shared<velto::VExtension>(e->tag(), toText(e->value(), depth + 1));
        }
        case K::Timestamp: return std::make_shared<velto::VTimestamp>(value.as<hollet::VTimestamp>()->text());
        case K::Annotated: {
            const auto* a = value.as<hollet::VAnnotated>();
            std::vector<velto::Annotation> annotations;
            annotations.reserve(a->annotations().size());
            for (const hollet::VAnnotation& annotation : a->annotations()) {
                if (annotation.kind() == hollet::VAnnotation::Kind::Symbol) {
                    annotations.push_back(velto::SymbolAnnotation(annotation.name()));
                } else {
                    annotations.push_back(velto::IdentifierAnnotation(annotation.name()));
                }
            }
            return std::make_shared<velto::VAnnotated>(std::move(annotations), toText(a->value(), depth + 1));
        }
    }
    // A kind without a case becomes null here, where toStore would throw. A kind added to the
    // store family therefore needs its own case, or its content is lost silently.
    return velto::VNull::instance();
}

/// Nesting up to which a value is encoded without its text form: far inside the bridge's and both
/// encoders' limits, so that none of them can refuse it.
constexpr std::size_t kDirectNestingLimit = 256;

// Whether the canonical encoding of the value is the Velto encoding of its text form: every kind
// is written alike (integers and decimals with the same heads and bignum tags), so only the nesting
// decides, within kDirectNestingLimit.
bool encodesAlike(const HV& value, std::size_t depth) {
    using K = hollet::ValueKind;
    // Scalars agree at any depth, as the containers around them have already been checked. A false
    // result is no error: it only sends the caller the longer way through the text form.
    switch (value.kind()) {
        case K::Null:
        case K::Bool:
        case K::Float:
        case K::Text:
        case K::Bytes:
        case K::Symbol:
        case K::Identifier:
        case K::Reference:
        case K::Timestamp:
        case K::Hash:
        case K::Int:
        case K::Decimal: return true;
        // A tag and a pair around the value: counted as three levels, more than either side counts.
        case K::Annotated:
            // With three levels a layer, 86 nested annotations around a scalar pass, the last
            // standing at depth 255; an 87th would stand at 258 and gives false.
            return depth < kDirectNestingLimit && encodesAlike(value.as<hollet::VAnnotated>()->value(), depth + 3);
        case K::Extension:
            return depth < kDirectNestingLimit && encodesAlike(value.as<hollet::VExtension>()->value(), depth + 3);
        case K::Seq:
            // A sequence at depth 255 is still accepted and one at 256 is not, even when empty.
            if (depth >= kDirectNestingLimit) return false;
            for (const HV& item : value.as<hollet::VSeq>()->items()) {
                if (!encodesAlike(item, depth + 1)) return false;
            }
            return true;
        case K::Map:
            if (depth >= kDirectNestingLimit) return false;
            for (const hollet::VEntry& entry : value.as<hollet::VMap>()->entries()) {
                if (!encodesAlike(entry.value, depth + 1)) return false;
            }
            return true;
        // An unlisted kind takes the longer way, so a new kind should be listed above only if both
        // encoders write it with the same bytes.
        default: return false;
    }
}

}  // namespace

// The pointer is dereferenced at once and must not be null.
HV toStoreValue(const velto::VValuePtr& value) { return toStore(*value, 0); }

velto::Bytes encodeTextForm(const HV& value) {
    // The shortcut must not be observable. Values beyond it are still converted, so one past the
    // bridge's limit raises the usual FormatError from toText.
    if (encodesAlike(value, 0)) return hollet::encodeCanonicalCbor(value);
    return velto::encode(*toTextValue(value));
}

velto::VValuePtr toTextValue(const HV& value) { return toText(value, 0); }

std::string formatOskelDocument(const hollet::VMap& map) {
    // The label written here is the one opensWithBackupHeader asks for, so the two must change
    // together for written text to be readable again.
    velto::VeltoDocument document(velto::VeltoHeader(0, std::string(kOskelDocumentLabel)), toTextValue(map));
    return velto::formatDocument(document);
}

namespace {

// The header is the text's first token when it has one: blanks and a byte order mark may come
// before it, and it runs to the end of its line.
bool opensWithBackupHeader(std::string_view text) {
    // The search is pinned to position 0, making it a prefix test; the mark's three bytes are then
    // skipped.
    std::size_t i = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    // Line feeds are not among the skipped blanks, so the header has to stand on the very first
    // line.
    if (i == text.size() || text[i] != '%') return false;
    const std::size_t end = text.find('\n', i);
    // Read alone, so that a malformed header fails as it would at the start of the whole text.
    const velto::VeltoDocument head = velto::parse(text.substr(0, end));
    // A header without a label compares unequal to the expected one, so it is refused like a
    // foreign label.
    return head.header() && head.header()->label() == std::optional<std::string>(kOskelDocumentLabel);
}

}  // namespace

// A wrong label gives FormatError with kBackupLabelMessage, and restoreFailureText compares that
// exact text to choose its wording. Faults of the Velto reader pass through unchanged, with their
// line and column.
HV parseOskelDocument(std::string_view text) {
    // A text of another kind is refused by its first line, which is the whole text's header: reading
    // a large one whole takes long and many times its size in memory.
    if (!opensWithBackupHeader(text)) throw FormatError(kBackupLabelMessage);
    return toStoreValue(velto::parse(text).root());
}

HV parseOskelDocument(std::string_view text, std::size_t threshold,
                      const std::function<void(const velto::LargeValue&)>& large) {
    // The label is checked before the scan, so `large` is not called for a foreign text. An
    // exception from `large` leaves this function before the full parse; readBackup relies on that
    // to refuse an oversized string early.
    if (!opensWithBackupHeader(text)) throw FormatError(kBackupLabelMessage);
    // No value of a shorter text can be longer.
    if (text.size() > threshold) velto::scanLargeValues(text, threshold, large);
    // Reached only once the scan, if there was one, has returned normally. The conversion can
    // still refuse the parsed root for tagged values or nesting.
    return toStoreValue(velto::parse(text).root());
}

}  // namespace oskel
