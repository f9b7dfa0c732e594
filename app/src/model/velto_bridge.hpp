#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <hollet_store/value/value.hpp>
#include <velto/text.hpp>
#include <velto/value.hpp>

namespace oskel {

/// Label of the application's own Velto text documents.
inline constexpr std::string_view kOskelDocumentLabel = "app/oskel/backup/v1";
/// The format error of a text without the application's label.
inline constexpr const char* kBackupLabelMessage = "Expected velto document label app/oskel/backup/v1.";
/// Deepest nesting converted between the two value families (containers, annotations, extensions).
inline constexpr std::size_t kBridgeNestingLimit = 512;

/// A Velto value as a Hollet value of the same shape; refuses tagged values (FormatError).
hollet::VValue toStoreValue(const velto::VValuePtr& value);
/// A Hollet value as a Velto value of the same shape, every map entry without comments.
velto::VValuePtr toTextValue(const hollet::VValue& value);
/// velto::encode(*toTextValue(value)), its bytes and its failures. Values nested well inside both
/// limits, whose two encodings agree, are encoded as they are.
velto::Bytes encodeTextForm(const hollet::VValue& value);
/// The map as Velto text under the header "%velto 0 app/oskel/backup/v1".
std::string formatOskelDocument(const hollet::VMap& map);
/// Reads Velto text carrying the application's label and gives its root as a Hollet value.
hollet::VValue parseOskelDocument(std::string_view text);
/// parseOskelDocument, with a first pass over a text longer than `threshold` bytes that hands each
/// text and byte string longer than that to `large` (velto::scanLargeValues), which may refuse it
/// before any value is built.
hollet::VValue parseOskelDocument(std::string_view text, std::size_t threshold,
                                  const std::function<void(const velto::LargeValue&)>& large);

}  // namespace oskel
