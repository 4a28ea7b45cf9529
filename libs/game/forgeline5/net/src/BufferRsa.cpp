#include "game/forgeline5/net/Buffer.h"

#include "game/forgeline5/net/src/NetLog.h"

#include <tommath.h>

#include <vector>

namespace kor::net {
namespace {

// Owns one LibTomMath number for the scope.
struct BigNumber {
    mp_int value;
    bool ready;
    BigNumber() : ready(mp_init(&value) == MP_OKAY) {}
    ~BigNumber()
    {
        if (ready)
            mp_clear(&value);
    }
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;
    bool Load(const std::uint8_t* bytes, std::size_t size) { return ready && mp_from_ubin(&value, bytes, size) == MP_OKAY; }
};

}  // namespace

bool Buffer::RsaEncrypt(const RsaPublicKey& key)
{
    BigNumber m, e, n, c;
    const std::size_t mSize = Position();
    if (!m.Load(Storage(), mSize) || !e.Load(key.exponent.data(), key.exponent.size()) ||
        !n.Load(key.modulus.data(), key.modulus.size()) || !c.ready) {
        NetLogLine(kLogError, "RSA block of %zu bytes: out of memory", mSize);
        return false;
    }
    if (mp_iszero(&n.value)) {
        NetLogLine(kLogError, "RSA block of %zu bytes: the key has no modulus", mSize);
        return false;
    }
    if (mp_cmp(&m.value, &n.value) != MP_LT) {
        NetLogLine(kLogError, "RSA block of %zu bytes is not below the %zu-byte modulus", mSize, key.modulus.size());
        return false;
    }
    if (mp_exptmod(&m.value, &e.value, &n.value, &c.value) != MP_OKAY) {
        NetLogLine(kLogError, "RSA block of %zu bytes: the exponentiation failed", mSize);
        return false;
    }
    const std::size_t cSize = mp_iszero(&c.value) ? 0 : mp_ubin_size(&c.value);
    if (3 + cSize > Capacity() || cSize + 1 > 0xFFFF) {
        NetLogLine(kLogError, "RSA result of %zu bytes does not fit the %zu-byte buffer", cSize, Capacity());
        return false;
    }
    std::vector<std::uint8_t> out(3 + cSize);
    out[0] = static_cast<std::uint8_t>((cSize + 1) >> 8);
    out[1] = static_cast<std::uint8_t>(cSize + 1);
    out[2] = 0;
    size_t written = 0;
    if (cSize && mp_to_ubin(&c.value, out.data() + 3, cSize, &written) != MP_OKAY) {
        NetLogLine(kLogError, "RSA result of %zu bytes could not be written", cSize);
        return false;
    }
    Assign(out);
    SetPosition(out.size());
    return true;
}

}  // namespace kor::net
