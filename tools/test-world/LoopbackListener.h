#pragma once

#include <cstdint>

namespace kor::testworld {

// A listening socket on 127.0.0.1 with the pipe that wakes its server thread. All descriptors are
// -1 when something could not be made (nothing is left open then).
struct LoopbackListener {
    int listener = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::uint16_t port = 0;  // the bound port
};

// Binds port (0: an ephemeral one), reusing a recently closed address when reuseAddress is set.
LoopbackListener OpenLoopbackListener(std::uint16_t port, bool reuseAddress);

}  // namespace kor::testworld
