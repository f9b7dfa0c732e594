#pragma once

#include <optional>
#include <string>
#include <variant>

#include <hollet_store/value/value.hpp>

#include "wendrel/profile.hpp"

namespace oskel {

/// The session file's name in the data folder.
inline constexpr const char* kSessionFileName = "session-v1.vlto.cbor";
/// The `format` entry of a session file.
inline constexpr const char* kSessionFileFormat = "oskel-wendrel-session";

/// The session file's token entry as read: none, sealed bytes, or the token in plain text.
using SessionFileToken = std::variant<std::monostate, hollet::Bytes, std::string>;

/// A session file as read, before its token is unsealed.
struct SessionFileContent {
    WendrelProfile profile;  ///< without token; remoteSelected as `storage` gives it, else false
    SessionFileToken token;
    bool storageGiven = false;  ///< false: remoteSelected follows whether a token was read
};

/// The canonical CBOR of a profile, its token given already sealed (or left out).
hollet::Bytes encodeSessionFile(const WendrelProfile& profile, const std::optional<hollet::Bytes>& sealedToken);

/// Reads a session file; none when the bytes are not canonical CBOR of a map whose `origin` is
/// an http or https URL and whose `slug` is a text. Never raises.
std::optional<SessionFileContent> decodeSessionFile(hollet::ByteView bytes) noexcept;

}  // namespace oskel
