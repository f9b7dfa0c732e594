// Decoder fuzz target: any input is refused with a program error (or, for keys that differ only
// in inner map order, the encoder's "duplicate canonical key"); what decodes encodes back to itself.

#include <cstdlib>
#include <cstring>

#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    Value input = Value::bytes(std::span<const std::uint8_t>(data, size));
    Value tree;
    try {
        tree = decoder::f_decode(input);
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError& e) {
        if (e.message() != "duplicate canonical key") std::abort();
        return 0;
    }
    Value again = encoder::f_encode(tree);
    const Bytes& bytes = again.asBytes();
    if (bytes.size() != size || (size > 0 && std::memcmp(bytes.data(), data, size) != 0)) std::abort();
    return 0;
}
