/*
 * Replaces the bytes written so far with their RSA result, framed for sending. RsaEncrypt tries
 * PowerMontgomery first, which works in fixed-width limbs with constants cached per thread in
 * MontgomeryKey. When that declines, the same power is computed with LibTomMath, which also sorts
 * out the inputs that have to be refused. Both paths end in FrameResult, and the failures are
 * detected before the buffer's content is replaced, so a false return leaves the block as it was.
 */
#include "game/forgeline5/net/Buffer.h"

#include "game/forgeline5/net/src/NetLog.h"

#include <tommath.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace kor::net {
namespace {

// Owns one LibTomMath number for the scope.
struct BigNumber {
    mp_int value;
    // False when mp_init failed; value must then be neither used nor cleared.
    bool ready;
    BigNumber() : ready(mp_init(&value) == MP_OKAY) {}
    ~BigNumber()
    {
        if (ready)
            mp_clear(&value);
    }
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;
    // Reads the bytes as an unsigned big-endian number.
    bool Load(const std::uint8_t* bytes, std::size_t size) { return ready && mp_from_ubin(&value, bytes, size) == MP_OKAY; }
};

// Montgomery arithmetic in fixed width for moduli of at most 1,024 bits (16 64-bit limbs, least
// significant first). The login encrypts every block with the same key: its constants are worked
// out once per thread, and a multiplication in this width costs a fraction of a general one.
constexpr int kMaxLimbs = 16;
using Limbs = std::array<std::uint64_t, kMaxLimbs>;
using Wide = unsigned __int128;

// Turns big-endian bytes into limbs: the last byte becomes the low byte of limb 0, and of nine
// bytes the first lands in limb 1. The size must not exceed 128, the room in the array.
Limbs ToLimbs(const std::uint8_t* bytes, std::size_t size)
{
    Limbs limbs{};
    for (std::size_t i = 0; i < size; ++i)
        limbs[i / 8] |= static_cast<std::uint64_t>(bytes[size - 1 - i]) << (8 * (i % 8));
    return limbs;
}

// out = a * b / R mod n (R = 2^(64 * limbs)), for a, b below n.
void MontgomeryMultiply(const Limbs& a, const Limbs& b, const Limbs& n, std::uint64_t n0, int limbs, Limbs& out)
{
    // Two limbs more than the operands, for the carries above the running sum.
    std::uint64_t t[kMaxLimbs + 2] = {};
    for (int i = 0; i < limbs; ++i) {
        Wide carry = 0;
        for (int j = 0; j < limbs; ++j) {
            // Cannot overflow: the largest product plus two largest limbs is (2^64 - 1)^2 + 2 *
            // (2^64 - 1) = 2^128 - 1.
            carry += static_cast<Wide>(a[j]) * b[i] + t[j];
            t[j] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        carry += t[limbs];
        t[limbs] = static_cast<std::uint64_t>(carry);
        t[limbs + 1] = static_cast<std::uint64_t>(carry >> 64);
        // Chosen so that adding m * n makes the lowest limb zero, n0 being the negated inverse of
        // n modulo 2^64.
        const std::uint64_t m = t[0] * n0;
        carry = (static_cast<Wide>(m) * n[0] + t[0]) >> 64;
        for (int j = 1; j < limbs; ++j) {
            carry += static_cast<Wide>(m) * n[j] + t[j];
            // Stored one limb lower, which drops that zero limb and divides by 2^64; after all
            // rounds the division by R is complete.
            t[j - 1] = static_cast<std::uint64_t>(carry);
            carry >>= 64;
        }
        carry += t[limbs];
        t[limbs - 1] = static_cast<std::uint64_t>(carry);
        t[limbs] = t[limbs + 1] + static_cast<std::uint64_t>(carry >> 64);
    }
    // t is below 2n: one subtraction at most.
    bool subtract = t[limbs] != 0;
    // A set top limb already means t is above n. Otherwise the limbs are compared from the top
    // down, and if all are equal subtract stays true and the result is 0.
    if (!subtract) {
        subtract = true;
        for (int j = limbs - 1; j >= 0; --j) {
            if (t[j] != n[j]) {
                subtract = t[j] > n[j];
                break;
            }
        }
    }
    std::uint64_t borrow = 0;
    for (int j = 0; j < limbs; ++j) {
        const std::uint64_t minuend = t[j];
        const std::uint64_t subtrahend = subtract ? n[j] : 0;
        // Written only now that a and b are no longer read, so out may be the same array as an
        // operand, as it is in PowerMontgomery. Without a subtraction the loop merely copies t.
        out[j] = minuend - subtrahend - borrow;
        // With equal limbs an incoming borrow is passed on.
        borrow = (minuend < subtrahend || (minuend == subtrahend && borrow)) ? 1 : 0;
    }
    for (int j = limbs; j < kMaxLimbs; ++j)
        out[j] = 0;
}

// The constants that depend on the modulus alone. They are valid together and only while ready is
// true.
struct MontgomeryKey {
    // Kept exactly as given, leading zeros included, because Prepare recognises an unchanged key
    // by comparing these bytes.
    std::vector<std::uint8_t> modulus;
    Limbs n{};
    Limbs r2{};  // R^2 mod n
    std::uint64_t n0 = 0;  // -n^-1 mod 2^64
    int limbs = 0;
    bool ready = false;

    bool Prepare(const std::vector<std::uint8_t>& bytes)
    {
        if (ready && bytes == modulus)
            return true;
        // Stays false until every constant is set, so a failure midway cannot pass for a prepared
        // key on the next call.
        ready = false;
        modulus = bytes;
        BigNumber big, r2Big;
        // Zero and even moduli are refused: an even number has no inverse modulo 2^64, which n0
        // needs.
        if (!big.Load(bytes.data(), bytes.size()) || mp_iszero(&big.value) || !mp_isodd(&big.value) || !r2Big.ready)
            return false;
        const std::size_t size = mp_ubin_size(&big.value);
        if (size > 8 * kMaxLimbs)
            return false;
        std::vector<std::uint8_t> trimmed(size);
        size_t written = 0;
        if (mp_to_ubin(&big.value, trimmed.data(), size, &written) != MP_OKAY)
            return false;
        // Rounded up to whole limbs: 65 bytes take 9 and 128 bytes take 16.
        limbs = static_cast<int>((size + 7) / 8);
        n = ToLimbs(trimmed.data(), size);
        std::uint64_t inverse = n[0];  // right in 3 bits for an odd n; each step doubles them
        // Five doublings take the 3 right bits to 6, 12, 24, 48 and 96, which covers the 64
        // needed.
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - n[0] * inverse;
        n0 = 0 - inverse;
        // R is 2^(64 * limbs), so its square is 2^(128 * limbs), for 16 limbs 2^2048, before the
        // reduction.
        if (mp_2expt(&r2Big.value, 128 * limbs) != MP_OKAY || mp_mod(&r2Big.value, &big.value, &r2Big.value) != MP_OKAY)
            return false;
        std::vector<std::uint8_t> r2Bytes(8 * kMaxLimbs);
        // An odd modulus divides a power of two only if it is 1; the remainder is then 0 and r2
        // stays zero.
        const std::size_t r2Size = mp_iszero(&r2Big.value) ? 0 : mp_ubin_size(&r2Big.value);
        if (r2Size && mp_to_ubin(&r2Big.value, r2Bytes.data(), r2Size, &written) != MP_OKAY)
            return false;
        r2 = ToLimbs(r2Bytes.data(), r2Size);
        ready = true;
        return true;
    }
};

// Returns a view into the caller's bytes, not a copy; it is empty when all of them are zero.
std::span<const std::uint8_t> WithoutLeadingZeros(const std::uint8_t* bytes, std::size_t size)
{
    std::size_t skip = 0;
    while (skip < size && bytes[skip] == 0)
        ++skip;
    return {bytes + skip, size - skip};
}

// c = m^e mod n (minimal big-endian bytes) by left-to-right squaring in Montgomery form, for an odd
// modulus of at most 1,024 bits, an exponent of at most 64 bits (65537: 16 squarings and one
// product) and m below n. Nothing for anything else: the general path then decides.
std::optional<std::vector<std::uint8_t>> PowerMontgomery(const std::uint8_t* mBytes, std::size_t mSize, const RsaPublicKey& key)
{
    std::uint64_t e = 0;
    const std::span<const std::uint8_t> exponent = WithoutLeadingZeros(key.exponent.data(), key.exponent.size());
    if (exponent.empty() || exponent.size() > 8)
        return std::nullopt;
    // At most eight bytes are left, so no bits are shifted out. The bytes 01 00 01 give 1, 256 and
    // then 65537.
    for (std::uint8_t byte : exponent)
        e = e << 8 | byte;
    const std::span<const std::uint8_t> modulus = WithoutLeadingZeros(key.modulus.data(), key.modulus.size());
    const std::span<const std::uint8_t> m = WithoutLeadingZeros(mBytes, mSize);
    // Without leading zeros the shorter number is the smaller one, and at equal length memcmp on
    // big-endian bytes orders them as numbers.
    if (modulus.empty() || modulus.size() > 8 * kMaxLimbs || (modulus.back() & 1) == 0 || m.size() > modulus.size() ||
        (m.size() == modulus.size() && std::memcmp(m.data(), modulus.data(), m.size()) >= 0))
        return std::nullopt;
    // One per thread, so no lock is needed; a different key simply replaces the constants.
    thread_local MontgomeryKey prepared;
    if (!prepared.Prepare(key.modulus))
        return std::nullopt;
    const Limbs plain = ToLimbs(m.data(), m.size());
    Limbs x{}, acc{};
    // Multiplying by R^2 and dividing by R leaves m * R mod n, the form in which the loop below
    // works.
    MontgomeryMultiply(plain, prepared.r2, prepared.n, prepared.n0, prepared.limbs, x);
    acc = x;
    int bit = 63;
    // Ends because the exponent has a non-zero byte, otherwise its trimmed span would have been
    // empty.
    while (!((e >> bit) & 1))
        --bit;
    // The top bit is already covered by acc = x. For e = 5, binary 101, the steps are m, squared
    // to m^2, squared to m^4, times m to m^5.
    for (--bit; bit >= 0; --bit) {
        MontgomeryMultiply(acc, acc, prepared.n, prepared.n0, prepared.limbs, acc);
        if ((e >> bit) & 1)
            MontgomeryMultiply(acc, x, prepared.n, prepared.n0, prepared.limbs, acc);
    }
    Limbs one{};
    one[0] = 1;
    // A product with plain 1 divides by R once more and so leaves Montgomery form.
    MontgomeryMultiply(acc, one, prepared.n, prepared.n0, prepared.limbs, acc);
    std::vector<std::uint8_t> out(8 * static_cast<std::size_t>(prepared.limbs));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[out.size() - 1 - i] = static_cast<std::uint8_t>(acc[i / 8] >> (8 * (i % 8)));
    // Trimmed to the minimal form that the general path also produces; a result of 0 becomes no
    // bytes.
    const std::span<const std::uint8_t> c = WithoutLeadingZeros(out.data(), out.size());
    return std::vector<std::uint8_t>(c.begin(), c.end());
}

// The framed result: a u16 length n + 1, a zero byte and the n bytes of c.
std::vector<std::uint8_t> FrameResult(std::span<const std::uint8_t> c)
{
    std::vector<std::uint8_t> out(3 + c.size());
    // For 128 bytes of c the length is 129, so the frame begins 00 81 00 and is 131 bytes long.
    out[0] = static_cast<std::uint8_t>((c.size() + 1) >> 8);
    out[1] = static_cast<std::uint8_t>(c.size() + 1);
    out[2] = 0;
    std::copy(c.begin(), c.end(), out.begin() + 3);
    return out;
}

}  // namespace

bool Buffer::RsaEncrypt(const RsaPublicKey& key)
{
    // The position marks the end of the message: everything written before it is encrypted.
    const std::size_t mSize = Position();
    if (std::optional<std::vector<std::uint8_t>> c = PowerMontgomery(Storage(), mSize, key)) {
        if (3 + c->size() > Capacity()) {
            NetLogLine(kLogError, "RSA result of %zu bytes does not fit the %zu-byte buffer", c->size(), Capacity());
            return false;
        }
        const std::vector<std::uint8_t> out = FrameResult(*c);
        Assign(out);
        SetPosition(out.size());
        return true;
    }
    // Reached for moduli above 1,024 bits, even ones and long exponents, and also for a missing
    // modulus or a block that is too large, which are refused below with a log line.
    BigNumber m, e, n, c;
    if (!m.Load(Storage(), mSize) || !e.Load(key.exponent.data(), key.exponent.size()) ||
        !n.Load(key.modulus.data(), key.modulus.size()) || !c.ready) {
        NetLogLine(kLogError, "RSA block of %zu bytes: out of memory", mSize);
        return false;
    }
    if (mp_iszero(&n.value)) {
        NetLogLine(kLogError, "RSA block of %zu bytes: the key has no modulus", mSize);
        return false;
    }
    // A block not below the modulus would be reduced by it, and the receiver could not recover the
    // original value.
    if (mp_cmp(&m.value, &n.value) != MP_LT) {
        NetLogLine(kLogError, "RSA block of %zu bytes is not below the %zu-byte modulus", mSize, key.modulus.size());
        return false;
    }
    if (mp_exptmod(&m.value, &e.value, &n.value, &c.value) != MP_OKAY) {
        NetLogLine(kLogError, "RSA block of %zu bytes: the exponentiation failed", mSize);
        return false;
    }
    const std::size_t cSize = mp_iszero(&c.value) ? 0 : mp_ubin_size(&c.value);
    // The second limit comes from the frame, whose 16-bit length has to hold cSize + 1.
    if (3 + cSize > Capacity() || cSize + 1 > 0xFFFF) {
        NetLogLine(kLogError, "RSA result of %zu bytes does not fit the %zu-byte buffer", cSize, Capacity());
        return false;
    }
    std::vector<std::uint8_t> bytes(cSize);
    size_t written = 0;
    // Skipped for a result of 0, which is framed as 00 01 00.
    if (cSize && mp_to_ubin(&c.value, bytes.data(), cSize, &written) != MP_OKAY) {
        NetLogLine(kLogError, "RSA result of %zu bytes could not be written", cSize);
        return false;
    }
    const std::vector<std::uint8_t> out = FrameResult(bytes);
    Assign(out);
    // Left behind the frame, so that further writes are appended to it.
    SetPosition(out.size());
    return true;
}

}  // namespace kor::net
