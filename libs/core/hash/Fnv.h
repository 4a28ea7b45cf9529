#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

// FNV hashes of names and small values. Two variants are in use and must not be mixed up:
// FNV-1 multiplies before it mixes the byte in (GPU-facing names, stored settings names, shader
// texts); FNV-1a mixes the byte in first (configuration keys, attribute fields, layout keys).
// All are constexpr so that fixed names can be hashed at compile time.
namespace kor::hash {

inline constexpr std::uint32_t kFnvOffsetBasis32 = 0x811C9DC5u;
inline constexpr std::uint32_t kFnvPrime32 = 0x01000193u;
inline constexpr std::uint64_t kFnvOffsetBasis64 = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnvPrime64 = 0x00000100000001B3ull;

// 32-bit FNV-1 over the bytes of text: h = h * prime, then h = h ^ byte.
// A zero-terminated name is hashed up to its terminator: pass it as a string_view of the C string.
constexpr std::uint32_t Fnv1Hash32(std::string_view text)
{
    std::uint32_t h = kFnvOffsetBasis32;
    for (char c : text)
        h = (h * kFnvPrime32) ^ static_cast<std::uint8_t>(c);
    return h;
}

constexpr std::uint32_t Fnv1Hash32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t h = kFnvOffsetBasis32;
    for (std::uint8_t b : bytes)
        h = (h * kFnvPrime32) ^ b;
    return h;
}

// 32-bit FNV-1a: h = h ^ byte, then h = h * prime.
constexpr std::uint32_t Fnv1aHash32(std::string_view text)
{
    std::uint32_t h = kFnvOffsetBasis32;
    for (char c : text)
        h = (h ^ static_cast<std::uint8_t>(c)) * kFnvPrime32;
    return h;
}

constexpr std::uint32_t Fnv1aHash32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t h = kFnvOffsetBasis32;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * kFnvPrime32;
    return h;
}

// 64-bit FNV-1a: h = h ^ byte, then h = h * prime.
constexpr std::uint64_t Fnv1aHash64(std::string_view text)
{
    std::uint64_t h = kFnvOffsetBasis64;
    for (char c : text)
        h = (h ^ static_cast<std::uint8_t>(c)) * kFnvPrime64;
    return h;
}

constexpr std::uint64_t Fnv1aHash64(std::span<const std::uint8_t> bytes)
{
    std::uint64_t h = kFnvOffsetBasis64;
    for (std::uint8_t b : bytes)
        h = (h ^ b) * kFnvPrime64;
    return h;
}

// 64-bit FNV-1a over the bytes of an integer value, least significant byte first (the in-memory
// order of the little-endian targets the hashes were defined on), for example a 32-bit stream index
// or the 64-bit count of a vertex layout.
template <typename T>
constexpr std::uint64_t Fnv1aHash64OfValue(T value)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8, "integer values of up to 8 bytes");
    auto bits = static_cast<std::uint64_t>(value);
    std::uint64_t h = kFnvOffsetBasis64;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        h = (h ^ (bits & 0xFF)) * kFnvPrime64;
        bits >>= 8;
    }
    return h;
}

// Folds value into seed: seed ^ (value + 0x9E3779B9 + (seed << 6) + (seed >> 2)), in 64-bit
// arithmetic with the 32-bit golden-ratio constant zero-extended.
constexpr std::uint64_t HashCombine(std::uint64_t seed, std::uint64_t value)
{
    return seed ^ (value + 0x9E3779B9ull + (seed << 6) + (seed >> 2));
}

}  // namespace kor::hash
