#include "hal/platform/RandomBytes.h"

#include "core/log/Logger.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace kor::hal {

bool GetRandomBytes(void* out, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t filled = 0;
    // Each pass either fills bytes or fails for good; EINTR can only repeat while signals keep
    // arriving, and the kernel hands out up to 32 MiB per call, so the loop is short.
    while (filled < size) {
        const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            core::Logger::Get().Write(std::string("random bytes: getrandom failed: ") + std::strerror(errno), 3);
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace kor::hal
