#include "runtime/values/utf8_validate.h"

#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORPA_UTF8_AVX2 1
#include <immintrin.h>
#endif

namespace vorpa::runtime {
namespace {

// Byte classes of the state machine.
enum : uint8_t {
    kAscii,
    kContinuation80,  // 80..8F
    kContinuation90,  // 90..9F
    kContinuationA0,  // A0..BF
    kNever,           // C0, C1, F5..FF
    kLead2,           // C2..DF
    kLeadE0,
    kLead3,  // E1..EC, EE, EF
    kLeadED,
    kLeadF0,
    kLead4,  // F1..F3
    kLeadF4,
};
constexpr size_t kClasses = kLeadF4 + 1;

// States: what the next bytes must be.
enum : uint8_t {
    kStart,
    kNeed1,
    kNeed2,
    kNeed3,
    kAfterE0,  // A0..BF, then one more
    kAfterED,  // 80..9F (no surrogates), then one more
    kAfterF0,  // 90..BF (no overlong form), then two more
    kAfterF4,  // 80..8F (nothing above U+10FFFF), then two more
    kReject,
};
constexpr size_t kStates = kReject + 1;

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        classes[b] = b < 0x80    ? kAscii
                     : b < 0x90  ? kContinuation80
                     : b < 0xA0  ? kContinuation90
                     : b < 0xC0  ? kContinuationA0
                     : b < 0xC2  ? kNever
                     : b < 0xE0  ? kLead2
                     : b == 0xE0 ? kLeadE0
                     : b == 0xED ? kLeadED
                     : b < 0xF0  ? kLead3
                     : b == 0xF0 ? kLeadF0
                     : b < 0xF4  ? kLead4
                     : b == 0xF4 ? kLeadF4
                                 : kNever;
    }
    return classes;
}

constexpr std::array<uint8_t, kStates * kClasses> make_transitions() {
    std::array<uint8_t, kStates * kClasses> next{};
    for (auto& n : next)
        n = kReject;
    auto set = [&next](uint8_t state, uint8_t byte_class, uint8_t to) {
        next[state * kClasses + byte_class] = to;
    };
    set(kStart, kAscii, kStart);
    set(kStart, kLead2, kNeed1);
    set(kStart, kLeadE0, kAfterE0);
    set(kStart, kLead3, kNeed2);
    set(kStart, kLeadED, kAfterED);
    set(kStart, kLeadF0, kAfterF0);
    set(kStart, kLead4, kNeed3);
    set(kStart, kLeadF4, kAfterF4);
    for (uint8_t c : {kContinuation80, kContinuation90, kContinuationA0}) {
        set(kNeed1, c, kStart);
        set(kNeed2, c, kNeed1);
        set(kNeed3, c, kNeed2);
    }
    set(kAfterE0, kContinuationA0, kNeed1);
    set(kAfterED, kContinuation80, kNeed1);
    set(kAfterED, kContinuation90, kNeed1);
    set(kAfterF0, kContinuation90, kNeed2);
    set(kAfterF0, kContinuationA0, kNeed2);
    set(kAfterF4, kContinuation80, kNeed2);
    return next;
}

constexpr auto kClassOf = make_classes();
constexpr auto kNext = make_transitions();

#ifdef VORPA_UTF8_AVX2

// The lookup-table validator of Keiser and Lemire ("Validating UTF-8 in less than one
// instruction per byte", 2021): three table lookups per byte on the previous byte's nibbles
// and the current byte's high nibble flag every error of a two-byte window; the lengths of
// three- and four-byte sequences are checked on the bytes two and three back.
#define VORPA_AVX2 __attribute__((target("avx2")))

constexpr uint8_t kTooShort = 1 << 0;
constexpr uint8_t kTooLong = 1 << 1;
constexpr uint8_t kOverlong3 = 1 << 2;
constexpr uint8_t kTooLarge = 1 << 3;
constexpr uint8_t kSurrogate = 1 << 4;
constexpr uint8_t kOverlong2 = 1 << 5;
constexpr uint8_t kTooLarge1000 = 1 << 6;
constexpr uint8_t kOverlong4 = 1 << 6;
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoContinuations;

VORPA_AVX2 __m256i table16(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4, uint8_t t5,
                           uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                           uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15) {
    return _mm256_setr_epi8(t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15,
                            t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15);
}

struct Avx2Tables {
    __m256i byte1_high;
    __m256i byte1_low;
    __m256i byte2_high;
};

VORPA_AVX2 Avx2Tables avx2_tables() {
    Avx2Tables t;
    t.byte1_high =
        table16(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
                kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                kTooShort | kTooLarge | kTooLarge1000 | kOverlong4);
    constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
    t.byte1_low = table16(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2,
                          kCarry, kCarry, kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge,
                          kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge);
    constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoContinuations;
    t.byte2_high =
        table16(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                kTooShort, kCont | kOverlong3 | kTooLarge1000 | kOverlong4,
                kCont | kOverlong3 | kTooLarge, kCont | kSurrogate | kTooLarge,
                kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort);
    return t;
}

// The 32 bytes ending N bytes before the end of `input`, the first ones from `previous`.
template <int N>
VORPA_AVX2 __m256i shifted_in(__m256i input, __m256i previous) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

VORPA_AVX2 __m256i high_nibbles(__m256i v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
}

// The error bits of one block of 32 bytes after `previous`.
VORPA_AVX2 __m256i block_errors(const Avx2Tables& t, __m256i input, __m256i previous) {
    const __m256i prev1 = shifted_in<1>(input, previous);
    const __m256i byte1_high = _mm256_shuffle_epi8(t.byte1_high, high_nibbles(prev1));
    const __m256i byte1_low =
        _mm256_shuffle_epi8(t.byte1_low, _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte2_high = _mm256_shuffle_epi8(t.byte2_high, high_nibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1_high, byte1_low), byte2_high);
    const __m256i prev2 = shifted_in<2>(input, previous);
    const __m256i prev3 = shifted_in<3>(input, previous);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth =
        _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must_continue, special);
}

// Bytes of the block that a sequence started near its end still needs more after.
VORPA_AVX2 __m256i incomplete_at_end(__m256i input) {
    const __m256i limits =
        _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                         static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
    return _mm256_subs_epu8(input, limits);
}

VORPA_AVX2 size_t continuation_count(__m256i input) {
    // Continuation bytes are the signed values below -64.
    const __m256i continuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), input);
    return static_cast<size_t>(
        __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_epi8(continuation))));
}

// The running state of the vectorised validator over consecutive blocks.
struct Avx2Walk {
    VORPA_AVX2 Avx2Walk()
        : tables(avx2_tables()),
          error(_mm256_setzero_si256()),
          previous(_mm256_setzero_si256()),
          previous_incomplete(_mm256_setzero_si256()) {}

    Avx2Tables tables;
    __m256i error;
    __m256i previous;
    __m256i previous_incomplete;
    size_t continuations = 0;

    VORPA_AVX2 void ascii() {
        error = _mm256_or_si256(error, previous_incomplete);
        previous_incomplete = _mm256_setzero_si256();
    }

    VORPA_AVX2 void block(__m256i input) {
        if (_mm256_movemask_epi8(input) == 0) {
            ascii();
        } else {
            error = _mm256_or_si256(error, block_errors(tables, input, previous));
            previous_incomplete = incomplete_at_end(input);
            continuations += continuation_count(input);
        }
        previous = input;
    }

    VORPA_AVX2 bool failed() const { return !_mm256_testz_si256(error, error); }
};

VORPA_AVX2 __m256i load(const uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

VORPA_AVX2 bool validate_avx2(const uint8_t* bytes, size_t count, size_t& characters) {
    Avx2Walk walk;
    size_t position = 0;
    // Two blocks at a time, so ASCII costs one test per 64 bytes; an error stops the walk
    // within that time.
    for (; count - position >= 64; position += 64) {
        const __m256i first = load(bytes + position);
        const __m256i second = load(bytes + position + 32);
        if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) == 0) {
            walk.ascii();
            walk.previous = second;
            continue;
        }
        walk.block(first);
        walk.block(second);
        if (walk.failed()) return false;
    }
    for (; count - position >= 32; position += 32)
        walk.block(load(bytes + position));
    if (position < count) {
        // Zero bytes are ASCII: the last block is padded with them.
        alignas(32) uint8_t tail[32] = {};
        std::memcpy(tail, bytes + position, count - position);
        walk.block(load(tail));
    }
    walk.ascii();
    if (walk.failed()) return false;
    characters = count - walk.continuations;
    return true;
}

#endif

}  // namespace

bool utf8_validate_scalar(const uint8_t* bytes, size_t count, size_t& characters) {
    uint8_t state = kStart;
    size_t continuations = 0;
    size_t position = 0;
    while (position < count) {
        // Eight ASCII bytes at a time between characters.
        if (state == kStart && count - position >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + position, sizeof(word));
            if ((word & 0x8080808080808080u) == 0) {
                position += 8;
                continue;
            }
        }
        const uint8_t b = bytes[position++];
        continuations += is_continuation(b);
        state = kNext[state * kClasses + kClassOf[b]];
        if (state == kReject) return false;
    }
    if (state != kStart) return false;
    characters = count - continuations;
    return true;
}

bool utf8_vector_validator_available() {
#ifdef VORPA_UTF8_AVX2
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool utf8_validate_vector(const uint8_t* bytes, size_t count, size_t& characters) {
#ifdef VORPA_UTF8_AVX2
    return validate_avx2(bytes, count, characters);
#else
    (void)bytes;
    (void)count;
    (void)characters;
    std::abort();
#endif
}

bool utf8_validate(const uint8_t* bytes, size_t count, size_t& characters) {
    // Short text is not worth a vector block.
    if (count >= 32 && utf8_vector_validator_available()) {
        return utf8_validate_vector(bytes, count, characters);
    }
    return utf8_validate_scalar(bytes, count, characters);
}

}  // namespace vorpa::runtime
