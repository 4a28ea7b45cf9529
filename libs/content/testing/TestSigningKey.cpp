/*
 * Signs test content with raw RSA, without a padding scheme. Sign hashes the bytes with Whirlpool,
 * puts a byte chosen by the caller in front, and hands the result to SignValue, which raises it to
 * the private exponent modulo the modulus. PublicKey is built from the same modulus, so it matches
 * those signatures.
 */
#include "content/testing/SyntheticContent.h"

#include "core/crypto/Whirlpool.h"

#include <tommath.h>

#include <stdexcept>

namespace kor::content::testing {
namespace {

// A 1024-bit RSA key pair made once with a standard key generator for the tests and the loopback
// content server. It signs nothing outside them and belongs to no real peer.
constexpr const char* kModulusHex =
    "e055cc73fca820cc5383c1f0d680c00ba6481a963944416c78f498b4047e6b544fa168b3517ec6754bcf7d3c4f90d4736779902216a47f80f5c75813be3eb3e6"
    "bf38643dd751586658cae8535189e355e1dc9a85c37fa94f651b36c7ed2e6876f7da4c3d54241a4893f0e8c13eb3df7dfa6ad671a27f13b2eb2b2ed7bbe9f4c5";
constexpr const char* kPublicExponentHex = "010001";
constexpr const char* kPrivateExponentHex =
    "520e902e8ce862b6da85835738def7604b7e6c5b2eaf4ccf049f538be568e8917a5f2c110b6a37e587c969a1b9e8dc0d2a7848c46f4bd467b37f2b346d8e39f7"
    "29e98a7323ab58f1f97fc92be06a1cba4075eb8610f5acc183c4554bffe60201382f5d235bf50f2ad022f224e8023ac7c85a7cc33286fdccde01d21dcaf71cb1";

// Owns the numbers of one exponentiation.
struct Numbers {
    mp_int value, exponent, modulus, result;
    Numbers()
    {
        // The null pointer ends the variable argument list. On failure libtommath frees the
        // numbers it had already made, which matters because a constructor that throws never runs
        // its destructor.
        if (mp_init_multi(&value, &exponent, &modulus, &result, nullptr) != MP_OKAY)
            throw std::runtime_error("big numbers cannot be made");
    }
    ~Numbers() { mp_clear_multi(&value, &exponent, &modulus, &result, nullptr); }
    // A copy would share the digit storage, and both destructors would free it.
    Numbers(const Numbers&) = delete;
    Numbers& operator=(const Numbers&) = delete;
};

}  // namespace

const TestSigningKey& TestSigningKey::Get()
{
    // Built on the first call, and only once even when several threads call together.
    static const TestSigningKey key;
    return key;
}

TestSigningKey::TestSigningKey()
    : m_modulusHex(kModulusHex), m_exponentHex(kPublicExponentHex), m_privateHex(kPrivateExponentHex)
{
}

Kx5SignatureKey TestSigningKey::PublicKey() const
{
    return Kx5SignatureKey::RsaFromHex(m_exponentHex, m_modulusHex);
}

Bytes TestSigningKey::SignValue(std::span<const std::uint8_t> value) const
{
    Numbers n;
    // The bytes are read as one big-endian unsigned number. It must be below the modulus, or the
    // public key gives back only its remainder.
    if (mp_from_ubin(&n.value, value.data(), value.size()) != MP_OKAY ||
        mp_read_radix(&n.exponent, m_privateHex.c_str(), 16) != MP_OKAY ||
        mp_read_radix(&n.modulus, m_modulusHex.c_str(), 16) != MP_OKAY ||
        mp_exptmod(&n.value, &n.exponent, &n.modulus, &n.result) != MP_OKAY)
        throw std::runtime_error("signing failed");
    // The size leaves out leading zero bytes, so a signature can be shorter than the modulus's 128
    // bytes. A result of zero has size 0 and gives an empty block.
    Bytes block(mp_ubin_size(&n.result));
    std::size_t written = 0;
    if (!block.empty() && mp_to_ubin(&n.result, block.data(), block.size(), &written) != MP_OKAY)
        throw std::runtime_error("signing failed");
    block.resize(written);
    return block;
}

Bytes TestSigningKey::Sign(std::span<const std::uint8_t> signedBytes, std::uint8_t firstByte) const
{
    const auto digest = crypto::Whirlpool::Compute(signedBytes);
    Bytes value;
    // One byte and the 64-byte digest make 65 bytes, or 520 bits, which stays below the 1024-bit
    // modulus.
    value.push_back(firstByte);
    value.insert(value.end(), digest.begin(), digest.end());
    return SignValue(value);
}

}  // namespace kor::content::testing
