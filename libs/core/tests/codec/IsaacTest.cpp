/*
 * Checks the ISAAC generator by running a second implementation beside it from the same seed
 * words. The reference is seeded through its result array, initialised by RandInit, and then
 * stepped by hand with Isaac wherever the generator under test should refill. The tests compare
 * results and memory word by word, then pin the order in which a batch is handed out, the refill
 * at a zero count and the repeatability of a seed.
 */
#include "core/crypto/Isaac.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::crypto {
namespace {

// A transliteration of the published reference code (randinit with the seed flag, and isaac with
// its two half-table loops and byte-offset indexing), kept apart from the class under test.
struct ReferenceIsaac {
    // Holds the seed when RandInit starts and the first batch when it returns; seed words left
    // unset count as zero.
    std::uint32_t randrsl[256] = {};
    std::uint32_t mm[256] = {};
    std::uint32_t aa = 0, bb = 0, cc = 0;

    static std::uint32_t Ind(const std::uint32_t* m, std::uint32_t x)
    {
        // The mask keeps bits 2 to 9, a byte offset from 0 to 1020 in steps of four: x = 0x404
        // gives offset 4, which is mm[1].
        return *reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(m) + (x & (255u << 2)));
    }

    void Isaac()
    {
        std::uint32_t a = aa, b = bb + (++cc);
        std::uint32_t *m = mm, *m2 = mm + 128, *r = randrsl, *mend = m2;
        // The caller computes mix from the old a. The old word is saved in x because both the new
        // memory word and the result need it after *mp is overwritten; the second lookup uses bits
        // 10 to 17 of y and already sees that write.
        auto step = [&](std::uint32_t mix, std::uint32_t*& mp, std::uint32_t*& m2p) {
            const std::uint32_t x = *mp;
            a = (a ^ mix) + *(m2p++);
            std::uint32_t y;
            *(mp++) = y = Ind(mm, x) + a + b;
            *(r++) = b = Ind(mm, y >> 8) + x;
        };
        for (; m < mend;) {
            step(a << 13, m, m2);
            step(a >> 6, m, m2);
            step(a << 2, m, m2);
            step(a >> 16, m, m2);
        }
        // Here m carries on from 128 while m2 restarts at 0, so the upper half is mixed with words
        // the first loop has just replaced.
        for (m2 = mm; m2 < mend;) {
            step(a << 13, m, m2);
            step(a >> 6, m, m2);
            step(a << 2, m, m2);
            step(a >> 16, m, m2);
        }
        bb = b;
        aa = a;
    }

    void RandInit()
    {
        std::uint32_t a, b, c, d, e, f, g, h;
        a = b = c = d = e = f = g = h = 0x9e3779b9;
        auto mix = [&] {
            a ^= b << 11; d += a; b += c;
            b ^= c >> 2;  e += b; c += d;
            c ^= d << 8;  f += c; d += e;
            d ^= e >> 16; g += d; e += f;
            e ^= f << 10; h += e; f += g;
            f ^= g >> 4;  a += f; g += h;
            g ^= h << 8;  b += g; h += a;
            h ^= a >> 9;  c += h; a += b;
        };
        for (int i = 0; i < 4; ++i)
            mix();
        for (int i = 0; i < 256; i += 8) {
            a += randrsl[i]; b += randrsl[i + 1]; c += randrsl[i + 2]; d += randrsl[i + 3];
            e += randrsl[i + 4]; f += randrsl[i + 5]; g += randrsl[i + 6]; h += randrsl[i + 7];
            mix();
            mm[i] = a; mm[i + 1] = b; mm[i + 2] = c; mm[i + 3] = d;
            mm[i + 4] = e; mm[i + 5] = f; mm[i + 6] = g; mm[i + 7] = h;
        }
        // The second pass keeps a to h from the first, so the last seed words also reach the
        // earliest memory words.
        for (int i = 0; i < 256; i += 8) {
            a += mm[i]; b += mm[i + 1]; c += mm[i + 2]; d += mm[i + 3];
            e += mm[i + 4]; f += mm[i + 5]; g += mm[i + 6]; h += mm[i + 7];
            mix();
            mm[i] = a; mm[i + 1] = b; mm[i + 2] = c; mm[i + 3] = d;
            mm[i + 4] = e; mm[i + 5] = f; mm[i + 6] = g; mm[i + 7] = h;
        }
        // Overwrites the seed with the first batch, so a further Isaac call yields the second.
        Isaac();
    }
};

TEST(IsaacTest, ZeroSeedMatchesPublishedVectors)
{
    Isaac isaac;
    isaac.Seed({0, 0, 0, 0});
    ReferenceIsaac reference;
    reference.RandInit();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(isaac.results[i], reference.randrsl[i]) << i;
        ASSERT_EQ(isaac.memory[i], reference.mm[i]) << i;
    }

    // The published vectors print the refills made after initialisation, index 0 first.
    isaac.Generate();
    EXPECT_EQ(isaac.results[0], 0xF650E4C8u);
    EXPECT_EQ(isaac.results[1], 0xE448E96Du);
    EXPECT_EQ(isaac.results[2], 0x98DB2FB4u);
    EXPECT_EQ(isaac.results[3], 0xF5FAD54Fu);
}

TEST(IsaacTest, ValuesComeFromTheTopOfEachRefill)
{
    Isaac isaac;
    isaac.Seed({1, 2, 3, 4});
    ReferenceIsaac reference;
    reference.randrsl[0] = 1;
    reference.randrsl[1] = 2;
    reference.randrsl[2] = 3;
    reference.randrsl[3] = 4;
    reference.RandInit();

    EXPECT_EQ(isaac.count, 256u);
    for (int i = 255; i >= 0; --i)
        ASSERT_EQ(isaac.Next(), reference.randrsl[i]) << i;  // the 256th value is results[0]
    EXPECT_EQ(isaac.count, 0u);

    reference.Isaac();
    EXPECT_EQ(isaac.Next(), reference.randrsl[255]);  // the 257th refills first
    EXPECT_EQ(isaac.count, 255u);
    for (int i = 254; i >= 0; --i)
        ASSERT_EQ(isaac.Next(), reference.randrsl[i]) << i;
    reference.Isaac();
    EXPECT_EQ(isaac.Next(), reference.randrsl[255]);
}

TEST(IsaacTest, PeekRefillsAtZeroAndDoesNotConsume)
{
    Isaac isaac;
    isaac.Seed({9, 8, 7, 6});
    for (int i = 0; i < 256; ++i)
        isaac.Next();
    ASSERT_EQ(isaac.count, 0u);

    const std::uint32_t peeked = isaac.Peek();
    EXPECT_EQ(isaac.count, 256u);
    EXPECT_EQ(peeked, isaac.results[255]);
    EXPECT_EQ(isaac.Peek(), peeked);
    EXPECT_EQ(isaac.Next(), peeked);
    EXPECT_EQ(isaac.count, 255u);
}

TEST(IsaacTest, SameKeySameSequenceAndOneWordChangesEverything)
{
    Isaac a, b, c;
    a.Seed({0x11111111, 0x22222222, 0x33333333, 0x44444444});
    b.Seed({0x11111111, 0x22222222, 0x33333333, 0x44444444});
    c.Seed({0x11111111, 0x22222222, 0x33333333, 0x44444445});
    int equalToC = 0;
    // 600 values cross two refills, after 256 and 512, so later batches are compared too.
    for (int i = 0; i < 600; ++i) {
        const std::uint32_t va = a.Next();
        ASSERT_EQ(va, b.Next());
        equalToC += va == c.Next();
    }
    // Unrelated 32-bit values can coincide, so one chance match is tolerated.
    EXPECT_LE(equalToC, 1);
}

}  // namespace
}  // namespace kor::crypto
