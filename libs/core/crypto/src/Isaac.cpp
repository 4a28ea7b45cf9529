#include "core/crypto/Isaac.h"

namespace kor::crypto {
namespace {

void Mix(std::uint32_t (&w)[8])
{
    w[0] ^= w[1] << 11; w[3] += w[0]; w[1] += w[2];
    w[1] ^= w[2] >> 2;  w[4] += w[1]; w[2] += w[3];
    w[2] ^= w[3] << 8;  w[5] += w[2]; w[3] += w[4];
    w[3] ^= w[4] >> 16; w[6] += w[3]; w[4] += w[5];
    w[4] ^= w[5] << 10; w[7] += w[4]; w[5] += w[6];
    w[5] ^= w[6] >> 4;  w[0] += w[5]; w[6] += w[7];
    w[6] ^= w[7] << 8;  w[1] += w[6]; w[7] += w[0];
    w[7] ^= w[0] >> 9;  w[2] += w[7]; w[0] += w[1];
}

// One pass of the seeding: folds eight words of source at a time into the working words and
// stores the mixed words into memory.
void SeedPass(std::uint32_t (&w)[8], const std::array<std::uint32_t, Isaac::kSize>& source,
              std::array<std::uint32_t, Isaac::kSize>& memory)
{
    for (std::uint32_t i = 0; i < Isaac::kSize; i += 8) {
        for (int j = 0; j < 8; ++j)
            w[j] += source[i + j];
        Mix(w);
        for (int j = 0; j < 8; ++j)
            memory[i + j] = w[j];
    }
}

}  // namespace

void Isaac::Seed(const std::array<std::uint32_t, 4>& key)
{
    results.fill(0);
    memory.fill(0);
    for (int i = 0; i < 4; ++i)
        results[i] = key[i];

    std::uint32_t w[8];
    for (auto& word : w)
        word = 0x9E3779B9u;  // the golden ratio
    for (int i = 0; i < 4; ++i)
        Mix(w);

    SeedPass(w, results, memory);
    // The second pass reads the memory it writes; each group is read before it is overwritten.
    SeedPass(w, memory, memory);

    Generate();
    count = kSize;
}

void Isaac::Generate()
{
    std::uint32_t a = accumulator;
    std::uint32_t b = lastResult + ++counter;
    for (std::uint32_t i = 0; i < kSize; ++i) {
        const std::uint32_t x = memory[i];
        switch (i & 3) {
        case 0: a ^= a << 13; break;
        case 1: a ^= a >> 6; break;
        case 2: a ^= a << 2; break;
        default: a ^= a >> 16; break;
        }
        a += memory[(i + 128) & 0xFF];
        const std::uint32_t y = memory[(x >> 2) & 0xFF] + a + b;
        memory[i] = y;
        b = memory[(y >> 10) & 0xFF] + x;
        results[i] = b;
    }
    accumulator = a;
    lastResult = b;
}

std::uint32_t Isaac::Next()
{
    if (count == 0) {
        Generate();
        count = kSize;
    }
    return results[--count];
}

std::uint32_t Isaac::Peek()
{
    if (count == 0) {
        Generate();
        count = kSize;
    }
    return results[count - 1];
}

}  // namespace kor::crypto
