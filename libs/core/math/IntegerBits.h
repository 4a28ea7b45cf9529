#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

// Integer helpers of the script arithmetic: one float-to-int conversion and bit-range masks, all
// free of undefined behaviour (shift counts masked, wrapping done in unsigned arithmetic).
namespace kor::math {

// Truncation toward zero; a value that is not a number or lies outside the int range gives
// -2,147,483,648.
inline std::int32_t TruncateToInt(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// ((1 << w) - 1) << low with w = (high - low + 1) modulo 32 and shifts counted modulo 32: the full
// range (0, 31) gives w = 0 and an empty mask.
constexpr std::uint32_t FieldWidthMask32(std::int32_t low, std::int32_t high)
{
    const std::uint32_t width = (static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u) & 31u;
    return (1u << width) - 1u;
}
constexpr std::uint32_t BitRangeMask32(std::int32_t low, std::int32_t high)
{
    return FieldWidthMask32(low, high) << (static_cast<std::uint32_t>(low) & 31u);
}

constexpr std::uint64_t FieldWidthMask64(std::int32_t low, std::int32_t high)
{
    const std::uint32_t width = (static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u) & 63u;
    return (std::uint64_t{1} << width) - 1u;
}
constexpr std::uint64_t BitRangeMask64(std::int32_t low, std::int32_t high)
{
    return FieldWidthMask64(low, high) << (static_cast<std::uint32_t>(low) & 63u);
}

// Wrapping two's-complement arithmetic.
constexpr std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t WrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
constexpr std::int64_t WrapAdd64(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t WrapSub64(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t WrapMul64(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Quotient and remainder truncated toward zero; the one quotient that does not fit (the minimum by
// -1) gives the minimum, its remainder 0. The divisor is not 0.
template <class Int>
constexpr Int TruncatedQuotient(Int a, Int b)
{
    return b == -1 ? static_cast<Int>(0 - static_cast<std::make_unsigned_t<Int>>(a)) : static_cast<Int>(a / b);
}
template <class Int>
constexpr Int TruncatedRemainder(Int a, Int b)
{
    return b == -1 ? Int{0} : static_cast<Int>(a % b);
}

}  // namespace kor::math
