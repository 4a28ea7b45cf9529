/*
 * Checks the decoding of a signed table of archive entries, whose entries may become readable only
 * once the signature verifies. The tests encode known entries, damage the bytes, the signature
 * block or the key, and compare the returned status with what the index then exposes. The highest
 * archive id is the exception to all-or-nothing: it follows the count byte even when decoding
 * fails, so several tests check it apart from the entry count.
 */
#include "content/kx5/Kx5MasterIndex.h"

#include "content/testing/SyntheticContent.h"

#include <gtest/gtest.h>

namespace {

using kor::Kx5MasterEntry;
using kor::Kx5MasterIndex;
using kor::Kx5SignatureKey;
using kor::content::testing::Bytes;
using kor::content::testing::DigestOf;
using kor::content::testing::EncodeMasterIndex;
using kor::content::testing::EncodeMasterIndexWithBlock;
using kor::content::testing::MasterIndexSignedBytes;
using kor::content::testing::Signing;
using kor::content::testing::TestSigningKey;
using Status = Kx5MasterIndex::Status;

std::vector<Kx5MasterEntry> Entries(std::size_t count)
{
    std::vector<Kx5MasterEntry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The fields differ from entry to entry, so a decoder that mixes up entries or fields is
        // noticed. Digest bytes run on across entries: entry 1 holds 64 to 127, and with the three
        // entries used at most the values stay below 256.
        entries[i].crc = 0x11111111u * static_cast<std::uint32_t>(i + 1);
        entries[i].version = static_cast<std::uint32_t>(100 + i);
        entries[i].groupCount = static_cast<std::uint32_t>(i * 3);
        entries[i].size = static_cast<std::uint32_t>(i * 1000);
        for (std::size_t b = 0; b < 64; ++b)
            entries[i].digest[b] = static_cast<std::uint8_t>(i * 64 + b);
    }
    return entries;
}

Kx5SignatureKey TestKey()
{
    return TestSigningKey::Get().PublicKey();
}

TEST(MasterIndexTest, ValidSignatureInstallsEveryEntry)
{
    const auto entries = Entries(3);
    Kx5MasterIndex index;
    ASSERT_EQ(index.Decode(EncodeMasterIndex(entries), TestKey()), Status::Verified);
    EXPECT_EQ(index.GetHighestArchiveId(), 2);
    ASSERT_EQ(index.GetEntryCount(), 3u);
    for (std::uint32_t a = 0; a < 3; ++a) {
        const Kx5MasterEntry* entry = index.GetEntry(a);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->crc, entries[a].crc);
        EXPECT_EQ(entry->version, entries[a].version);
        EXPECT_EQ(entry->groupCount, entries[a].groupCount);
        EXPECT_EQ(entry->size, entries[a].size);
        EXPECT_EQ(entry->digest, entries[a].digest);
    }
    // Ids run from 0 to the highest archive id; one past it gives null.
    EXPECT_EQ(index.GetEntry(3), nullptr);
}

TEST(MasterIndexTest, AnyChangedEntryByteInstallsNothing)
{
    const auto entries = Entries(2);
    const Bytes good = EncodeMasterIndex(entries);
    // Every byte of the count and the entries is covered, the first and last digest bytes included.
    for (std::size_t offset : {5u, 6u, 9u, 22u, 85u, 86u, 165u}) {
        SCOPED_TRACE(offset);
        Bytes bad = good;
        bad[offset] ^= 0x80;
        Kx5MasterIndex index;
        // The status is left open because it depends on the byte hit: flipping the top bit of the
        // count turns 2 into 130, more entries than the bytes can hold, while a changed digest
        // byte leaves the lengths intact.
        EXPECT_NE(index.Decode(bad, TestKey()), Status::Verified);
        EXPECT_EQ(index.GetEntryCount(), 0u);
        EXPECT_EQ(index.GetEntry(0), nullptr);
    }
}

TEST(MasterIndexTest, EmptyIndexSignsItsCountByte)
{
    Kx5MasterIndex index;
    EXPECT_EQ(index.Decode(EncodeMasterIndex({}), TestKey()), Status::Verified);
    // The highest id is the count minus one, hence -1 here. Zero entries alone therefore do not
    // mean failure; the status has to be read.
    EXPECT_EQ(index.GetHighestArchiveId(), -1);
    EXPECT_EQ(index.GetEntryCount(), 0u);
}

TEST(MasterIndexTest, SignatureValueMustBe65Bytes)
{
    const auto entries = Entries(1);
    // Both bad values carry the correct digest, so their refusal can come only from the bytes in
    // front of it: 0 + 64 digest bytes, and 2 + 64 = 66.
    const auto digest = DigestOf(MasterIndexSignedBytes(entries));
    // A value with a leading zero byte decrypts to 64 significant bytes.
    Bytes leadingZero = {0};
    leadingZero.insert(leadingZero.end(), digest.begin(), digest.end());
    Bytes sixtySix = {1, 0x0A};
    sixtySix.insert(sixtySix.end(), digest.begin(), digest.end());
    for (const Bytes* value : {&leadingZero, &sixtySix}) {
        Kx5MasterIndex index;
        const Bytes block = TestSigningKey::Get().SignValue(*value);
        EXPECT_EQ(index.Decode(EncodeMasterIndexWithBlock(entries, block), TestKey()), Status::BadSignature);
        // The count byte said 1, so the highest id is 0 although the signature was refused.
        EXPECT_EQ(index.GetHighestArchiveId(), 0);
        EXPECT_EQ(index.GetEntryCount(), 0u);
    }
    // Any non-zero first byte is accepted.
    Kx5MasterIndex index;
    EXPECT_EQ(index.Decode(EncodeMasterIndexWithBlock(
                               entries, TestSigningKey::Get().Sign(MasterIndexSignedBytes(entries), 0xFF)),
                           TestKey()),
              Status::Verified);
}

TEST(MasterIndexTest, WithoutAKeyNothingIsInstalled)
{
    const Bytes unsignedIndex = EncodeMasterIndex(Entries(2), Signing::Unsigned);
    Kx5MasterIndex index;
    // A default-constructed key counts as no key. That gets its own status, so a caller can tell a
    // missing key from a signature that does not match.
    EXPECT_EQ(index.Decode(unsignedIndex, Kx5SignatureKey()), Status::NoKey);
    EXPECT_EQ(index.GetEntryCount(), 0u);
    // A signed index is no better without a key.
    EXPECT_EQ(index.Decode(EncodeMasterIndex(Entries(2)), Kx5SignatureKey()), Status::NoKey);
    // An unsigned index checked against the key fails.
    EXPECT_EQ(index.Decode(unsignedIndex, TestKey()), Status::BadSignature);
}

#ifndef NDEBUG
TEST(MasterIndexTest, UnsignedIndexesOnlyWhenAskedFor)
{
    const auto entries = Entries(2);
    Kx5MasterIndex index;
    EXPECT_EQ(index.Decode(EncodeMasterIndex(entries, Signing::Unsigned), Kx5SignatureKey::Unsigned()),
              Status::Verified);
    EXPECT_EQ(index.GetEntryCount(), 2u);
    // The first byte is not compared, every digest byte is.
    Bytes block = {0x00};
    const auto digest = DigestOf(MasterIndexSignedBytes(entries));
    block.insert(block.end(), digest.begin(), digest.end());
    EXPECT_EQ(index.Decode(EncodeMasterIndexWithBlock(entries, block), Kx5SignatureKey::Unsigned()), Status::Verified);
    // One flipped bit in the last digest byte is enough to be refused.
    block.back() ^= 1;
    EXPECT_EQ(index.Decode(EncodeMasterIndexWithBlock(entries, block), Kx5SignatureKey::Unsigned()),
              Status::BadSignature);
}
#endif

TEST(MasterIndexTest, LengthsThatDoNotFitAreRefused)
{
    const Bytes good = EncodeMasterIndex(Entries(2));
    Bytes longerThanBytes = good;
    longerThanBytes[4] += 1;  // L one past the bytes
    Bytes moreArchives = good;
    // 200 entries of 80 bytes would need 16,000 bytes; the two encoded ones take 160.
    moreArchives[5] = 200;    // 200 entries cannot fit
    Bytes huge = EncodeMasterIndexWithBlock(Entries(1), Bytes(70000, 1));

    struct Case {
        const char* name;
        Bytes bytes;
        // Count byte minus one where the byte is present, so 200 gives 199; -1 when the input ends
        // before it.
        std::int32_t highest;
    };
    const Case cases[] = {
        {"too short for the count", {0, 0, 0, 0}, -1},
        {"length past the bytes", longerThanBytes, 1},
        {"entries past the length", moreArchives, 199},
        {"65,536 bytes or more", huge, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kx5MasterIndex index;
        std::string error;
        EXPECT_EQ(index.Decode(c.bytes, TestKey(), &error), Status::Malformed);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(index.GetHighestArchiveId(), c.highest);
        EXPECT_EQ(index.GetEntryCount(), 0u);
    }
}

TEST(MasterIndexTest, KeyFromHex)
{
    EXPECT_TRUE(Kx5SignatureKey::RsaFromHex("10001", "c5").IsRsa());
    EXPECT_FALSE(Kx5SignatureKey::RsaFromHex("10001", "xyz").IsConfigured());
    EXPECT_FALSE(Kx5SignatureKey::RsaFromHex("", "c5").IsConfigured());
    // Odd digit counts are padded on the left: "10001" becomes 01 00 01, three bytes. A leading
    // zero digit is kept, so "0c5" becomes 00 c5, two bytes.
    const auto key = Kx5SignatureKey::RsaFromHex("10001", "0c5");
    ASSERT_EQ(key.GetExponent().size(), 3u);
    EXPECT_EQ(key.GetExponent()[0], 1);
    EXPECT_EQ(key.GetModulus().size(), 2u);
}

}  // namespace
