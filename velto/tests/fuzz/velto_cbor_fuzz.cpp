// Decodes arbitrary bytes; whatever decodes must encode to the same bytes and write as text.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velto/velto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    velto::VValuePtr value;
    try {
        value = velto::decode(bytes);
    } catch (const velto::VeltoException&) {
        return 0;
    }
    const auto again = velto::encode(*value);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    (void)velto::formatValue(*value);
    return 0;
}
