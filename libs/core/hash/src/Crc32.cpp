#include "core/hash/Crc32.h"

#include <zlib.h>

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOR_CRC32_FOLDING 1
#endif

namespace kor::hash {
namespace {

#if KOR_CRC32_FOLDING
// Carry-less multiplication folds the message sixteen bytes at a time, where the table loop takes
// one byte a step: content downloads check every byte they receive, hundreds of megabytes at once.
//
// A 128-bit lane loaded from the message holds its bytes as the reflected CRC reads them: bit k of
// the lane is the coefficient of x^(127-k) counted from the lane's end. Moving a lane n bits further
// along the message multiplies it by x^n; modulo the polynomial that is its low half times
// x^(n+64) mod P plus its high half times x^n mod P. A carry-less product of two reflected 64-bit
// values stands one degree higher in the 128-bit lane, so the constants are taken one degree lower.
constexpr std::uint64_t kPolynomial = 0x104C11DB7;

// x^n mod P, in the plain bit order (bit d: coefficient of x^d).
constexpr std::uint64_t PowerModP(unsigned n)
{
    std::uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (std::uint64_t{1} << 32))
            r ^= kPolynomial;
    }
    return r;
}

// A remainder as a reflected 64-bit multiplier: bit 63-d holds the coefficient of x^d.
constexpr std::uint64_t Reflected64(std::uint64_t remainder)
{
    std::uint64_t r = 0;
    for (unsigned d = 0; d < 32; ++d) {
        if (remainder & (std::uint64_t{1} << d))
            r |= std::uint64_t{1} << (63 - d);
    }
    return r;
}

// The multipliers that move a lane `bits` further: low half, high half.
constexpr std::array<std::uint64_t, 2> FoldConstants(unsigned bits)
{
    return {Reflected64(PowerModP(bits + 63)), Reflected64(PowerModP(bits - 1))};
}

constexpr std::array<std::uint64_t, 2> kFold512 = FoldConstants(512);
constexpr std::array<std::uint64_t, 2> kFold128 = FoldConstants(128);

// Shorter runs are not worth the set-up.
constexpr std::size_t kFoldMinimum = 128;

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// bytes.size() >= kFoldMinimum. The running checksum goes into the first four bytes; the lanes are
// folded into one, whose remainder the table loop finishes together with the last bytes.
__attribute__((target("pclmul,sse2"))) std::uint32_t FoldedCrc32(std::uint32_t crc,
                                                                  std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    const __m128i fold512 = _mm_set_epi64x(static_cast<long long>(kFold512[1]), static_cast<long long>(kFold512[0]));
    const __m128i fold128 = _mm_set_epi64x(static_cast<long long>(kFold128[1]), static_cast<long long>(kFold128[0]));

    __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = Load(p + 16);
    __m128i x2 = Load(p + 32);
    __m128i x3 = Load(p + 48);
    p += 64;
    left -= 64;
    for (; left >= 64; p += 64, left -= 64) {
        x0 = _mm_xor_si128(Fold(x0, fold512), Load(p));
        x1 = _mm_xor_si128(Fold(x1, fold512), Load(p + 16));
        x2 = _mm_xor_si128(Fold(x2, fold512), Load(p + 32));
        x3 = _mm_xor_si128(Fold(x3, fold512), Load(p + 48));
    }
    __m128i x = _mm_xor_si128(Fold(x0, fold128), x1);
    x = _mm_xor_si128(Fold(x, fold128), x2);
    x = _mm_xor_si128(Fold(x, fold128), x3);
    for (; left >= 16; p += 16, left -= 16)
        x = _mm_xor_si128(Fold(x, fold128), Load(p));

    // The lane and the tail as a message of their own, read from a zero register: the table loop's
    // all-ones start and final complement cancel that way.
    alignas(16) std::uint8_t tail[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(tail), x);
    for (std::size_t i = 0; i < left; ++i)
        tail[16 + i] = p[i];
    return static_cast<std::uint32_t>(crc32_z(0xFFFFFFFFu, tail, 16 + left));
}

bool HasCarrylessMultiply()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}
#endif

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    return Crc32(0, bytes);
}

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
#if KOR_CRC32_FOLDING
    if (bytes.size() >= kFoldMinimum && HasCarrylessMultiply())
        return FoldedCrc32(crc, bytes);
#endif
    // crc32_z takes a size_t length, so buffers above 4 GiB need no splitting.
    return static_cast<std::uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

}  // namespace kor::hash
