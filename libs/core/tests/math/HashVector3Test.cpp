#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "core/math/HashVector3.h"

namespace kor {
namespace {

// The byte form against the published 64-bit FNV-1a vectors.
TEST(HashVector3Test, ByteHashMatchesPublishedVectors) {
    EXPECT_EQ(hash::Fnv1aHash64(std::string_view("")), 0xcbf29ce484222325ull);
    EXPECT_EQ(hash::Fnv1aHash64(std::string_view("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(hash::Fnv1aHash64(std::string_view("foobar")), 0x85944171f73967e8ull);
    // 1.0f is the bytes 00 00 80 3f in memory order.
    EXPECT_EQ(math::HashFloatBytes(1.0f), hash::Fnv1aHash64(std::string_view("\0\0\x80\x3f", 4)));
}

// Reference values from an independent implementation of the combine chain.
TEST(HashVector3Test, KnownValuesAndSignedZero) {
    EXPECT_EQ(math::HashVector3(0.0f, 0.0f, 0.0f), 0x244961a7447a1e8cull);
    EXPECT_EQ(math::HashVector3(1.0f, -2.5f, 1000.0f), 0x487799df8efc55fbull);
    EXPECT_EQ(math::HashVector3(0.0f, 0.0f, 0.0f), math::HashVector3(-0.0f, 0.0f, -0.0f));
    EXPECT_NE(math::HashVector3(1.0f, 2.0f, 3.0f), math::HashVector3(3.0f, 2.0f, 1.0f));
}

TEST(HashVector3Test, NaNHashesByItsBits) {
    const float quiet = std::numeric_limits<float>::quiet_NaN();
    const float other = std::bit_cast<float>(std::bit_cast<std::uint32_t>(quiet) | 1u);
    EXPECT_EQ(math::HashVector3(quiet, 0.0f, 0.0f), math::HashVector3(quiet, 0.0f, 0.0f));
    EXPECT_NE(math::HashVector3(quiet, 0.0f, 0.0f), math::HashVector3(other, 0.0f, 0.0f));
    EXPECT_NE(math::HashVector3(quiet, 0.0f, 0.0f), math::HashVector3(0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace kor
