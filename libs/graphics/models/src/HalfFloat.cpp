/*
 * Converts between 16-bit half floats and 32-bit floats. HalfToFloat uses the F16C instruction
 * when the processor reports it and otherwise does the same by bit arithmetic, while FloatToHalf
 * works in software and rounds to nearest, ties to even.
 */
#include "graphics/models/HalfFloat.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOR_HALF_X86 1
#endif

namespace kor::graphics {
namespace {

#if KOR_HALF_X86
// The target attribute enables F16C for this function alone, so call it only after
// HasHalfInstruction has returned true.
__attribute__((target("f16c"))) float HalfToFloatF16c(std::uint16_t half)
{
    return _mm_cvtss_f32(_mm_cvtph_ps(_mm_cvtsi32_si128(half)));
}

bool DetectHalfInstruction()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("f16c");
}
#endif

}  // namespace

float HalfToFloatPortable(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1F) {
        // Infinity, or NaN with its payload kept and made quiet.
        bits = sign | 0x7F800000u | (mantissa << 13) | (mantissa ? 0x00400000u : 0u);
    } else if (exponent != 0) {
        // The exponent biases are 127 and 15, hence 112: 0x3C00 has exponent 15, which becomes 127
        // and gives 1.0.
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal: shift the leading one into the implicit place.
        std::uint32_t e = 113;
        // Ends because the mantissa is not zero here. For 0x0001 ten shifts bring e to 103, which
        // is 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

bool HasHalfInstruction()
{
#if KOR_HALF_X86
    // The processor is queried on the first call only; initialisation of a local static is
    // thread-safe.
    static const bool has = DetectHalfInstruction();
    return has;
#else
    return false;
#endif
}

float HalfToFloat(std::uint16_t half)
{
#if KOR_HALF_X86
    if (HasHalfInstruction())
        return HalfToFloatF16c(half);
#endif
    return HalfToFloatPortable(half);
}

std::uint16_t FloatToHalf(float value)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF)
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const std::int32_t e = static_cast<std::int32_t>(exponent) - 112;
    // 65536 has exponent 143, so e is 31 and the result is infinity.
    if (e >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (e <= 0) {
        // Below 2^-25 everything rounds to a zero that keeps its sign.
        if (e < -10)
            return sign;
        mantissa |= 0x800000u;
        // For 2^-24, e is -9 and the shift 23, which leaves half = 1.
        const std::uint32_t shift = static_cast<std::uint32_t>(14 - e);
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t midpoint = 1u << (shift - 1);
        if (rest > midpoint || (rest == midpoint && (half & 1u)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // A tie goes to the even neighbour: 1 + 2^-11 stays 0x3C00, while 1 + 3 * 2^-11 goes from
    // 0x3C01 to 0x3C02.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half;  // a carry into the exponent rounds up correctly, to infinity at the top
    return static_cast<std::uint16_t>(sign | half);
}

}  // namespace kor::graphics
