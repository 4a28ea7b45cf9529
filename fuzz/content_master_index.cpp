// Master indexes from arbitrary bytes, checked against the test signing key and without a key: no
// read outside the bytes, entries only after a verified signature.
#include "content/kx5/Kx5MasterIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// The public half of the tests' signing key (the content testing library holds the pair).
constexpr const char* kModulusHex =
    "e055cc73fca820cc5383c1f0d680c00ba6481a963944416c78f498b4047e6b544fa168b3517ec6754bcf7d3c4f90d4736779902216a47f80f5c75813be3eb3e6"
    "bf38643dd751586658cae8535189e355e1dc9a85c37fa94f651b36c7ed2e6876f7da4c3d54241a4893f0e8c13eb3df7dfa6ad671a27f13b2eb2b2ed7bbe9f4c5";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kor::Kx5SignatureKey key = kor::Kx5SignatureKey::RsaFromHex("010001", kModulusHex);
    const std::span<const std::uint8_t> bytes(data, size);
    for (const kor::Kx5SignatureKey* k : {&key, static_cast<const kor::Kx5SignatureKey*>(nullptr)}) {
        kor::Kx5MasterIndex index;
        const auto status = index.Decode(bytes, k ? *k : kor::Kx5SignatureKey());
        if (status == kor::Kx5MasterIndex::Status::Verified) {
            Check(index.GetEntryCount() == static_cast<std::size_t>(index.GetHighestArchiveId() + 1));
        } else {
            Check(index.GetEntryCount() == 0);
            Check(index.GetEntry(0) == nullptr);
        }
        Check(index.GetHighestArchiveId() >= -1 && index.GetHighestArchiveId() < 255);
    }
    return 0;
}
