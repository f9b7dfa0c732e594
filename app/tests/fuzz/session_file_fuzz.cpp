// The session file reader: any bytes give a profile (before its token is unsealed) or none, never
// a failure; a profile read back writes a file that reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <hollet_store/value/value.hpp>

#include "wendrel/session_file_contract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<oskel::SessionFileContent> content = oskel::decodeSessionFile(hollet::ByteView(data, size));
    if (!content) return 0;
    std::optional<hollet::Bytes> sealed;
    if (const auto* bytes = std::get_if<hollet::Bytes>(&content->token)) sealed = *bytes;
    const hollet::Bytes written = oskel::encodeSessionFile(content->profile, sealed);
    const std::optional<oskel::SessionFileContent> again = oskel::decodeSessionFile(written);
    if (!again || !(again->profile == content->profile) || !again->storageGiven) std::abort();
    return 0;
}
