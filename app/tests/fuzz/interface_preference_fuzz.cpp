// The stored interface preference: bytes that the canonical decoder takes always read as a
// preference (anything malformed as its default, never a failure), and the preference writes a
// value that reads back as itself and writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "model/interface_preference.hpp"
#include "read_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    const auto value = fuzzing::readOrRefuse([&] { return hollet::decodeCanonicalCbor(hollet::ByteView(data, size)); });
    if (!value) return 0;
    const InterfacePreference read = InterfacePreference::fromVelto(*value);
    const hollet::Bytes written = hollet::encodeCanonicalCbor(read.toVelto());
    const InterfacePreference again = InterfacePreference::fromVelto(hollet::decodeCanonicalCbor(written));
    if (again.dockMinimised != read.dockMinimised || again.theme != read.theme) std::abort();
    if (hollet::encodeCanonicalCbor(again.toVelto()) != written) std::abort();
    return 0;
}
