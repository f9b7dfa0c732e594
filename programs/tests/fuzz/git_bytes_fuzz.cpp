// Git bytes fuzz target: UTF-8 validation agrees with an independent decoder, and tree parsing
// reads only inside the bytes (the sanitizer watches a buffer of exactly the input's size).

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "programs/git_repository/git_repository.hpp"

namespace {

using namespace programs;

// Decodes by bit pattern alone, then demands the shortest encoding of a scalar value.
bool independentValid(const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned lead = b[i];
        int len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + static_cast<std::size_t>(len) > n) return false;
        std::uint32_t cp = len == 1 ? lead : lead & (0x7fu >> len);
        for (int k = 1; k < len; ++k) {
            if ((b[i + static_cast<std::size_t>(k)] >> 6) != 2) return false;
            cp = (cp << 6) | (b[i + static_cast<std::size_t>(k)] & 0x3f);
        }
        const int shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (shortest != len || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Value bytes = Value::bytes(Bytes(data, data + size));
    if (git_repository::f_gi_utf8_valid(bytes).asBool() != independentValid(data, size)) {
        std::fprintf(stderr, "git bytes fuzz: UTF-8 validators disagree\n");
        std::abort();
    }
    for (int n : {0, 20, 32}) git_repository::f_gi_tree_parses(bytes, Value::integer(n));
    return 0;
}
