/*
 * Undoes the client's RSA step with a fixed test key, using LibTomMath numbers that free
 * themselves on each return path.
 */
#include "game-peer/PeerTestKey.h"

#include <tommath.h>

namespace kor::peer {
namespace {

// Owns one LibTomMath number for the scope.
struct BigNumber {
    mp_int value;
    bool ready;
    BigNumber() : ready(mp_init(&value) == MP_OKAY) {}
    ~BigNumber()
    {
        // Only a number whose mp_init succeeded may be cleared.
        if (ready)
            mp_clear(&value);
    }
    // A copy would share the digit storage, and both destructors would free it.
    BigNumber(const BigNumber&) = delete;
    BigNumber& operator=(const BigNumber&) = delete;
};

}  // namespace

// A 1,024-bit key made for these tests only; it protects nothing.
const char* const kTestModulusHex =
    "CE7CDD261BFFE93E9901DABF5A4E82BC979E988046EE00FA75E558CE5EE6F7CF"
    "1E33BFA763636F51AFC64D88CD7C8DAE9A9222A4CA816A0D2A43AF3D2AB7DFDD"
    "088CA0E74B83B490882849ED11E87DEDEFC783181DE68098A1304CDB6B1DF670"
    "53A9BB039814D1285094B7A24195513A9AAA183622DFC303E3B95D1E38AD6CA3";
// 65537 in hexadecimal.
const char* const kTestPublicExponentHex = "010001";
const char* const kTestPrivateExponentHex =
    "6FF7732FA4052BA3FEF1EB7CD16A3B282A8B1C248AD1AA042603BC19038AF89A"
    "FDC48FCB23709ABF4FB216FEF475F299D8451FB5FDFD18D594B26906A0F05DD9"
    "92987806BF429FA0119FCDE52BC3E0ACA06E4CD61B1CDA433202FE9A974BEDBD"
    "ED2B31A0EAFA005C6E3B3B5DE9B95C36F7E1824E4496F4FC3D976BA6B5C2E4A9";

std::vector<std::uint8_t> RecoverWithTestKey(std::span<const std::uint8_t> cipher)
{
    BigNumber c, d, n, m;
    // The checks run in order and stop at the first failure, so no number is used before it is
    // initialised and loaded.
    if (!c.ready || !d.ready || !n.ready || !m.ready || mp_from_ubin(&c.value, cipher.data(), cipher.size()) != MP_OKAY ||
        mp_read_radix(&d.value, kTestPrivateExponentHex, 16) != MP_OKAY ||
        mp_read_radix(&n.value, kTestModulusHex, 16) != MP_OKAY || mp_cmp(&c.value, &n.value) != MP_LT ||
        mp_exptmod(&c.value, &d.value, &n.value, &m.value) != MP_OKAY)
        return {};
    // The size is the least that holds the number, so leading zero bytes are missing: a 128-byte
    // block starting with one zero byte comes back as 127 bytes.
    std::vector<std::uint8_t> out(mp_ubin_size(&m.value));
    size_t written = 0;
    if (!out.empty() && mp_to_ubin(&m.value, out.data(), out.size(), &written) != MP_OKAY)
        return {};
    return out;
}

}  // namespace kor::peer
