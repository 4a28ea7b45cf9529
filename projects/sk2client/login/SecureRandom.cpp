/*
 * Draws random 32-bit values from an ISAAC generator that is seeded on the first draw with 16
 * bytes from the system or from a source given to the constructor. When the source fails, nothing
 * is returned and the generator stays unseeded, so the next call tries again. ForThread gives each
 * thread its own instance, which needs no lock.
 */
#include "sk2client/login/SecureRandom.h"

#include "core/crypto/Isaac.h"
#include "core/log/Logger.h"
#include "hal/platform/RandomBytes.h"

#include <array>
#include <cstring>

namespace kor::util {

SecureRandom::SecureRandom(Source source) : m_source(std::move(source))
{
    if (!m_source)
        m_source = [](void* out, std::size_t size) { return hal::GetRandomBytes(out, size); };
}

SecureRandom::~SecureRandom() = default;

SecureRandom& SecureRandom::ForThread()
{
    thread_local SecureRandom generator;
    return generator;
}

std::optional<std::uint32_t> SecureRandom::Next()
{
    if (!m_state) {
        std::uint8_t bytes[16];
        if (!m_source(bytes, sizeof bytes)) {
            core::Logger::Get().Write("secure random: the system source failed; no value drawn", kLogError);
            return std::nullopt;
        }
        std::array<std::uint32_t, 4> seed;
        std::memcpy(seed.data(), bytes, sizeof bytes);
        auto state = std::make_unique<crypto::Isaac>();
        state->Seed(seed);
        m_state = std::move(state);
    }
    return m_state->Next();
}

}  // namespace kor::util
