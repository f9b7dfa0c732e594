// MD5 compression over 64-byte blocks, one loop of 64 steps indexed by step.

#include "hashes/byte_order.hpp"
#include "hashes/digest.hpp"

#include <bit>

namespace programs::hashes::detail {

// The extern declaration in digest.hpp gives this table external linkage; a const at namespace
// scope would otherwise be private to this source, and f_hs_md5_k reads it too.
const std::array<std::uint32_t, 64> kMd5Additive{
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Indexed by step, with four amounts repeating through each group of 16 steps: step 17 rotates by
// 9.
const std::array<std::uint8_t, 64> kMd5Rotation{
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20,
    5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Updates the state in place and leaves it unchanged for zero blocks. The data needs no alignment,
// since loadLittle32 copies the bytes out.
void md5Blocks(std::array<std::uint32_t, 4>& state, const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t x[16];
    for (std::size_t i = 0; i < blocks; ++i, data += 64) {
        for (int j = 0; j < 16; ++j) x[j] = loadLittle32(data + 4 * j);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int step = 0; step < 64; ++step) {
            std::uint32_t f;
            int g;
            // Each group of 16 steps has its own mixing function and word order. Step 17 reads
            // word 86 % 16 = 6, step 33 reads 104 % 16 = 8, and step 49 reads 343 % 16 = 7.
            if (step < 16) {
                f = (b & c) | (~b & d);
                g = step;
            } else if (step < 32) {
                f = (d & b) | (~d & c);
                g = (5 * step + 1) % 16;
            } else if (step < 48) {
                f = b ^ c ^ d;
                g = (3 * step + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * step) % 16;
            }
            // The sum wraps modulo 2^32 and must be taken before a is overwritten.
            const std::uint32_t t = f + a + kMd5Additive[step] + x[g];
            a = d;
            d = c;
            // c must take the old b before the next line changes it.
            c = b;
            b = b + std::rotl(t, kMd5Rotation[step]);
        }
        addWorking(state, a, b, c, d);
    }
}

}  // namespace programs::hashes::detail
