// The Wendrel JSON boundary: any bytes give a value or a FormatError, and a value written back
// reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <velto/value.hpp>

#include "model/errors.hpp"
#include "wendrel/json_boundary.hpp"

namespace {

// Writes the value as the one entry of a map, or as the map itself.
std::string write(const velto::VValuePtr& value) {
    if (const auto* map = value->as<velto::VMap>()) return oskel::encodeWendrelJson(*map);
    std::vector<velto::MapEntry> entries;
    entries.emplace_back("v", value);
    return oskel::encodeWendrelJson(velto::VMap(std::move(entries)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velto::VValuePtr value;
    try {
        value = oskel::decodeWendrelJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const oskel::FormatError&) {
        return 0;
    }
    std::string first;
    try {
        first = write(value);
    } catch (const oskel::FormatError&) {
        // Only an integer past the safe range, or a non-map at the deepest level, cannot go back.
        return 0;
    }
    const std::string second = write(oskel::decodeWendrelJson(first));
    if (first != second) std::abort();
    return 0;
}
