#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kor::crypto {
class Isaac;
}

namespace kor::util {

// Unpredictable 32-bit words for the login and account code (session keys, RSA filler, the client
// random, the seed of the login's key-word generator): ISAAC seeded with 16 bytes of the system's
// random source on the first draw. A source that fails gives no draw, never a weaker seed; the next
// draw tries again. One generator per thread (ForThread); a generator is used by one thread.
class SecureRandom {
public:
    // Fills the bytes; false on failure.
    using Source = std::function<bool(void* out, std::size_t size)>;

    // The system source (hal::GetRandomBytes) unless another is given (tests).
    explicit SecureRandom(Source source = {});
    ~SecureRandom();
    SecureRandom(const SecureRandom&) = delete;
    SecureRandom& operator=(const SecureRandom&) = delete;

    // The calling thread's generator on the system source, made on first use.
    static SecureRandom& ForThread();

    // The next word; none when the generator could not be seeded.
    std::optional<std::uint32_t> Next();

private:
    Source m_source;
    std::unique_ptr<crypto::Isaac> m_state;
};

}  // namespace kor::util
