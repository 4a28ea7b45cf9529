/*
 * Checks the signature of a master index and only then reads its archive entries. Decode works out
 * the signed range and the signature block from the header, turns the block into a value through
 * RsaPublic, and compares that with a Whirlpool digest of the signed bytes. Kx5SignatureKey
 * decides how the block is treated. Entries are filled only when the result is Verified; on any
 * other status the list is empty.
 */
#include "content/kx5/Kx5MasterIndex.h"

#include "content/kx5/src/formats/FormatError.h"
#include "core/crypto/Whirlpool.h"
#include "core/io/ByteReader.h"
#include "core/text/HexText.h"

#include <tommath.h>

#include <cstdio>

namespace kor {
namespace {

using Kx5::detail::SetError;

// Byte layout of a master index container (big-endian):
//   0        1       compression byte (0), not read
//   1        4       L: bytes after this 5-byte header
//   5        1       N: archive count
//   6        80 * N  entries: CRC (4), version (4), group count (4), size (4), digest (64)
//   6 + 80N  rest    signature block, up to 5 + L
constexpr std::size_t kCountOffset = 5;


// Owns the big numbers of one check, cleared on every path.
struct BigNumbers {
    mp_int block, exponent, modulus, value;
    bool ready = false;
    // mp_init_multi releases what it had set up when it fails, so the destructor may clear the
    // numbers only when ready is true.
    BigNumbers() { ready = mp_init_multi(&block, &exponent, &modulus, &value, nullptr) == MP_OKAY; }
    ~BigNumbers()
    {
        if (ready)
            mp_clear_multi(&block, &exponent, &modulus, &value, nullptr);
    }
    // A copy would share the same digit storage, and both destructors would release it.
    BigNumbers(const BigNumbers&) = delete;
    BigNumbers& operator=(const BigNumbers&) = delete;
};

// block ^ exponent mod modulus as an unsigned big-endian string without leading zeros (empty for 0
// or when the arithmetic fails). A block that is not below the modulus cannot come from the key
// and gives nothing.
std::vector<std::uint8_t> RsaPublic(std::span<const std::uint8_t> block, const Kx5SignatureKey& key)
{
    std::vector<std::uint8_t> result;
    // Refuses an oversized block before any big-number work; the exact comparison with the modulus
    // follows below.
    if (block.size() > key.GetModulus().size())
        return result;
    BigNumbers n;
    if (!n.ready)
        return result;
    if (mp_from_ubin(&n.block, block.data(), block.size()) != MP_OKAY ||
        mp_from_ubin(&n.exponent, key.GetExponent().data(), key.GetExponent().size()) != MP_OKAY ||
        mp_from_ubin(&n.modulus, key.GetModulus().data(), key.GetModulus().size()) != MP_OKAY)
        return result;
    if (mp_cmp(&n.block, &n.modulus) != MP_LT)
        return result;
    // A small example: block 65, exponent 17 and modulus 3233 give 2790, returned as the bytes
    // 0x0A 0xE6.
    if (mp_exptmod(&n.block, &n.exponent, &n.modulus, &n.value) != MP_OKAY)
        return result;
    result.resize(mp_ubin_size(&n.value));
    std::size_t written = 0;
    if (!result.empty() && mp_to_ubin(&n.value, result.data(), result.size(), &written) != MP_OKAY)
        written = 0;
    result.resize(written);
    return result;
}

}  // namespace

Kx5SignatureKey Kx5SignatureKey::Rsa(std::span<const std::uint8_t> exponent, std::span<const std::uint8_t> modulus)
{
    Kx5SignatureKey key;
    key.m_exponent.assign(exponent.begin(), exponent.end());
    key.m_modulus.assign(modulus.begin(), modulus.end());
    return key;
}

// If either text fails to decode, a default key is returned, not one holding only half of its
// numbers.
Kx5SignatureKey Kx5SignatureKey::RsaFromHex(std::string_view exponentHex, std::string_view modulusHex)
{
    Kx5SignatureKey key;
    if (!text::DecodeHex(exponentHex, key.m_exponent) || !text::DecodeHex(modulusHex, key.m_modulus))
        return {};
    return key;
}

Kx5SignatureKey Kx5SignatureKey::Unsigned()
{
    Kx5SignatureKey key;
    key.m_unsigned = true;
    return key;
}

// The digest covers the count byte and the entries, not the compression byte or the length. With 2
// archives the entries end at 6 + 2 * 80 = 166, so bytes 5 to 165 are signed and the block runs
// from 166 to 5 + L. Bytes after that are ignored.
Kx5MasterIndex::Status Kx5MasterIndex::Decode(std::span<const std::uint8_t> bytes, const Kx5SignatureKey& key,
                                              std::string* error)
{
    m_entries.clear();
    m_highestArchiveId = -1;
    // Guarantees that the three header reads below stay inside the input.
    if (bytes.size() < kHeaderSize) {
        SetError(error, "master index of %zu bytes has no archive count", bytes.size());
        return Status::Malformed;
    }
    io::ByteReader reader(bytes);
    reader.Skip(1);
    // Added in 64 bits, so a length field near 2^32 cannot wrap and pass the range test below.
    const std::uint64_t end = kCountOffset + static_cast<std::uint64_t>(reader.ReadUInt32());
    const std::uint32_t count = reader.ReadUInt8();
    // Archive ids follow entry order from 0, so an index with no archives gives -1.
    m_highestArchiveId = static_cast<std::int32_t>(count) - 1;
    const std::uint64_t signedEnd = kHeaderSize + static_cast<std::uint64_t>(count) * kEntrySize;
    if (bytes.size() > kMaxSize) {
        SetError(error, "master index of %zu bytes exceeds %zu", bytes.size(), kMaxSize);
        return Status::Malformed;
    }
    // The entries must end within the stated length, and that length within the input. Both
    // subspan calls and the unchecked entry reads depend on this.
    if (end > bytes.size() || signedEnd > end) {
        SetError(error, "master index: length %llu and %u archives do not fit %zu bytes",
                 static_cast<unsigned long long>(end - kCountOffset), count, bytes.size());
        return Status::Malformed;
    }
    const auto block = bytes.subspan(signedEnd, end - signedEnd);

    std::vector<std::uint8_t> value;
    if (key.IsRsa()) {
        value = RsaPublic(block, key);
    } else {
#ifdef NDEBUG
        // With NDEBUG defined, a key that is not RSA always ends in NoKey, even one made by
        // Unsigned.
        const bool acceptUnsigned = false;
#else
        // Without NDEBUG, an Unsigned key takes the block itself as the value, so the block must
        // hold the plain digest layout. The digest is still compared.
        const bool acceptUnsigned = key.IsUnsigned();
#endif
        if (!acceptUnsigned) {
            SetError(error, "master index: no signature key is configured");
            return Status::NoKey;
        }
        value.assign(block.begin(), block.end());
    }

    // Every digest byte is compared, without an early exit.
    const auto digest =
        crypto::Whirlpool::Compute(bytes.subspan(kCountOffset, static_cast<std::size_t>(signedEnd - kCountOffset)));
    // The length test must come first, since the loop indexes value without bounds checks.
    // RsaPublic drops leading zeros, so a value that begins with a zero byte comes out short and
    // fails here.
    bool verified = value.size() == kSignedSize;
    if (verified) {
        std::uint8_t difference = 0;
        // The digest starts one byte into the value. Differences are combined with OR, so a single
        // unequal byte leaves the result nonzero whatever follows it.
        for (std::size_t i = 0; i < digest.size(); ++i)
            difference |= static_cast<std::uint8_t>(value[1 + i] ^ digest[i]);
        verified = difference == 0;
    }
    if (!verified) {
        SetError(error, "master index signature does not match its %u entries", count);
        return Status::BadSignature;
    }

    // Parsing waits until the signature has matched, so callers never see entries from an
    // unverified index. Fields are read in the order of the layout above.
    reader.SetPosition(kHeaderSize);
    m_entries.resize(count);
    for (Kx5MasterEntry& entry : m_entries) {
        entry.crc = reader.ReadUInt32();
        entry.version = reader.ReadUInt32();
        entry.groupCount = reader.ReadUInt32();
        entry.size = reader.ReadUInt32();
        reader.ReadBytes(entry.digest.data(), entry.digest.size());
    }
    return Status::Verified;
}

}  // namespace kor
