// A stored board object: any bytes either fail as the canonical decoder or the board reader says,
// or give a board that writes back, reads again and writes the same map and bytes.

#include <cstddef>
#include <cstdint>

#include "read_write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oskel;
    const auto board = fuzzing::readOrRefuse(
        [&] { return OskelBoard::fromVelto(hollet::decodeCanonicalCbor(hollet::ByteView(data, size))); });
    if (board) fuzzing::checkBoardRoundTrip(*board);
    return 0;
}
