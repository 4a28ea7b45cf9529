#pragma once

#include "core/hash/Fnv.h"
#include "graphics/shaders/Feature.h"

#include <bit>
#include <cstdint>

namespace kor::graphics {

// The 96-bit set of shader features of a program: feature n is bit n % 64 of word n / 64. Bits 96
// to 127 exist in storage only: set, clear and test ignore numbers above 95, so a mask built
// through them never carries a bit that no define or effect stands for.
struct FeatureMask {
    std::uint64_t words[2] = {0, 0};

    constexpr FeatureMask() = default;
    constexpr FeatureMask(std::uint64_t low, std::uint64_t high) : words{low, high} {}

    constexpr void Set(std::uint32_t n)
    {
        if (n < kFeatureCount)
            words[n / 64] |= std::uint64_t{1} << (n % 64);
    }
    constexpr void Set(Feature f) { Set(static_cast<std::uint32_t>(f)); }
    constexpr void Clear(std::uint32_t n)
    {
        if (n < kFeatureCount)
            words[n / 64] &= ~(std::uint64_t{1} << (n % 64));
    }
    constexpr void Clear(Feature f) { Clear(static_cast<std::uint32_t>(f)); }
    constexpr bool Test(std::uint32_t n) const
    {
        return n < kFeatureCount && (words[n / 64] >> (n % 64) & 1) != 0;
    }
    constexpr bool Test(Feature f) const { return Test(static_cast<std::uint32_t>(f)); }
    constexpr bool IsEmpty() const { return (words[0] | words[1]) == 0; }

    constexpr FeatureMask operator&(const FeatureMask& o) const { return {words[0] & o.words[0], words[1] & o.words[1]}; }
    constexpr FeatureMask operator|(const FeatureMask& o) const { return {words[0] | o.words[0], words[1] | o.words[1]}; }
    constexpr bool operator==(const FeatureMask& o) const = default;

    // The lowest set bit at or above `from`, or 128 when there is none (a word's trailing-zero
    // count of 64 means it has no bit left). Walks every stored bit, 96-127 included.
    constexpr std::uint32_t NextSetBit(std::uint32_t from) const
    {
        for (std::uint32_t w = from / 64; w < 2; ++w) {
            const std::uint32_t shift = w == from / 64 ? from % 64 : 0;
            const std::uint64_t bits = words[w] >> shift << shift;
            const int tz = std::countr_zero(bits);
            if (tz < 64)
                return w * 64 + static_cast<std::uint32_t>(tz);
        }
        return 128;
    }

    // Calls f(n) for every set feature bit, ascending.
    template <typename F>
    constexpr void ForEachSetBit(F&& f) const
    {
        for (std::uint32_t n = NextSetBit(0); n < kFeatureCount; n = NextSetBit(n + 1))
            f(n);
    }

    // Word by word, for hashed containers keyed on masks.
    constexpr std::uint64_t Hash() const { return hash::HashCombine(hash::HashCombine(0, words[0]), words[1]); }
};

}  // namespace kor::graphics
