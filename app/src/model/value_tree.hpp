#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <hollet_store/value/value.hpp>

namespace oskel {

/// The value with every annotation layer stripped.
const hollet::VValue& bare(const hollet::VValue& value);
/// The first identifier annotation, looking inward layer by layer.
std::optional<std::string> identifierOf(const hollet::VValue& value);
/// The replacement inside exactly the annotation layers of the old value.
hollet::VValue rewrap(const hollet::VValue& old, hollet::VValue replacement);
/// The value under key when the bared value is a map; nullptr otherwise.
const hollet::VValue* entryOf(const hollet::VValue& value, std::string_view key);
/// The bared value as a map, or nullptr.
const hollet::VMap* bareMap(const hollet::VValue& value);
/// The map with the entry under key replaced (order kept), re-wrapped in the value's layers.
hollet::VValue withEntry(const hollet::VValue& value, std::string_view key, hollet::VValue replacement);
/// Plain text of runs: texts, line breaks and the text and content of run maps.
std::string runsText(const hollet::VValue& runs);
/// Whether the bared value is the symbol of that name.
bool isSymbol(const hollet::VValue& value, std::string_view name);
/// Canonical CBOR encoding of a value.
hollet::Bytes canonicalBytes(const hollet::VValue& value);
/// The value of canonical CBOR bytes; raises the store's UnsupportedValueException otherwise.
hollet::VValue decodeCanonicalBytes(const hollet::Bytes& bytes);
/// Whether map key `a` comes before `b` in canonical order: shorter keys first, then bytewise.
bool canonicalKeyLess(std::string_view a, std::string_view b) noexcept;
/// What decoding the canonical bytes of a decodable value gives, made without encoding: every map
/// in canonical key order and every NaN the decoder's one. Parts already so are shared.
hollet::VValue readBackForm(const hollet::VValue& value);

}  // namespace oskel
