/*
 * Computes MurmurHash64A: the state starts as the seed xor the length times m, each eight-byte
 * block is mixed and folded in, a tail of one to seven bytes follows, and shift-xors with a
 * multiply spread the bits.
 */
#include "runtime/values/hash.h"

namespace vorpa::runtime {

uint64_t murmur_hash64a(const uint8_t* data, size_t count, uint64_t seed) {
    constexpr uint64_t m = 0xc6a4a7935bd1e995u;
    constexpr int r = 47;
    uint64_t h = seed ^ (uint64_t{count} * m);
    const size_t blocks = count / 8;
    for (size_t i = 0; i < blocks; ++i) {
        // Reading bytes from index 7 down makes data[8i] the low byte, so the hash is the same on
        // any machine.
        uint64_t k = 0;
        for (int byte = 7; byte >= 0; --byte)
            k = k << 8 | data[8 * i + byte];
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint8_t* tail = data + 8 * blocks;
    const size_t rest = count % 8;
    if (rest > 0) {
        for (size_t i = 0; i < rest; ++i)
            h ^= uint64_t{tail[i]} << (8 * i);
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

}  // namespace vorpa::runtime
