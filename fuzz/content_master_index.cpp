// Master indexes from arbitrary bytes, checked against the test signing key and without a key: no
// read outside the bytes, entries only after a verified signature.
//
// Byte 0 is the container's compression byte, which the decoder never reads; the target takes its
// mode from it:
//   bit 0 clear  the input is the container as it stands.
//   bit 0 set    the input describes a container that the target signs with the test key, so that
//                the entries behind the signature are reached: byte 1 is the archive count N, the
//                next 80 * N bytes the entries (zero-filled where the input ends first), and any
//                bytes after them follow the container's declared length. Bits 1-7 of byte 0 are
//                the first byte of the signed value (the digest follows it); a value whose first
//                byte is 0 is one byte short once verified and must be refused.
#include "FuzzCheck.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "content/testing/BigEndian.h"
#include "content/testing/SyntheticContent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

using kor::Kx5MasterIndex;
using kor::content::testing::PutBigEndian32;
using kor::content::testing::TestSigningKey;

using kor::fuzz::Check;

std::uint32_t ReadIndexWord(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

void FuzzAsItStands(std::span<const std::uint8_t> bytes, const kor::Kx5SignatureKey& key)
{
    for (const kor::Kx5SignatureKey* k : {&key, static_cast<const kor::Kx5SignatureKey*>(nullptr)}) {
        Kx5MasterIndex index;
        const auto status = index.Decode(bytes, k ? *k : kor::Kx5SignatureKey());
        if (status == Kx5MasterIndex::Status::Verified) {
            Check(index.GetEntryCount() == static_cast<std::size_t>(index.GetHighestArchiveId() + 1));
        } else {
            Check(index.GetEntryCount() == 0);
            Check(index.GetEntry(0) == nullptr);
        }
        Check(index.GetHighestArchiveId() >= -1 && index.GetHighestArchiveId() < 255);
    }
}

void FuzzSigned(std::span<const std::uint8_t> input, const kor::Kx5SignatureKey& key)
{
    const std::uint8_t firstByte = input[0] >> 1;
    const std::size_t count = input.size() > 1 ? input[1] : 0;
    const auto rest = input.subspan(std::min<std::size_t>(input.size(), 2));

    std::vector<std::uint8_t> signedBytes(1 + Kx5MasterIndex::kEntrySize * count, 0);
    signedBytes[0] = static_cast<std::uint8_t>(count);
    const std::size_t given = std::min(rest.size(), signedBytes.size() - 1);
    std::memcpy(signedBytes.data() + 1, rest.data(), given);
    const auto signature = TestSigningKey::Get().Sign(signedBytes, firstByte);

    std::vector<std::uint8_t> container;
    container.push_back(0);
    PutBigEndian32(container, static_cast<std::uint32_t>(signedBytes.size() + signature.size()));
    container.insert(container.end(), signedBytes.begin(), signedBytes.end());
    container.insert(container.end(), signature.begin(), signature.end());
    container.insert(container.end(), rest.begin() + static_cast<std::ptrdiff_t>(given), rest.end());

    Kx5MasterIndex index;
    const auto status = index.Decode(container, key);
    Check(index.GetHighestArchiveId() == static_cast<std::int32_t>(count) - 1);
    if (container.size() > Kx5MasterIndex::kMaxSize) {
        Check(status == Kx5MasterIndex::Status::Malformed);
        return;
    }
    if (firstByte == 0) {
        Check(status == Kx5MasterIndex::Status::BadSignature && index.GetEntryCount() == 0);
        return;
    }
    Check(status == Kx5MasterIndex::Status::Verified);
    Check(index.GetEntryCount() == count && index.GetEntry(static_cast<std::uint32_t>(count)) == nullptr);
    for (std::size_t a = 0; a < count; ++a) {
        const kor::Kx5MasterEntry* entry = index.GetEntry(static_cast<std::uint32_t>(a));
        const std::uint8_t* at = signedBytes.data() + 1 + a * Kx5MasterIndex::kEntrySize;
        Check(entry != nullptr);
        Check(entry->crc == ReadIndexWord(at) && entry->version == ReadIndexWord(at + 4));
        Check(entry->groupCount == ReadIndexWord(at + 8) && entry->size == ReadIndexWord(at + 12));
        Check(std::memcmp(entry->digest.data(), at + 16, entry->digest.size()) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kor::Kx5SignatureKey key = TestSigningKey::Get().PublicKey();
    const std::span<const std::uint8_t> bytes(data, size);
    if (size > 0 && (data[0] & 1))
        FuzzSigned(bytes, key);
    else
        FuzzAsItStands(bytes, key);
    return 0;
}
