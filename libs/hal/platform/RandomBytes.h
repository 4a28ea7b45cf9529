#pragma once

#include <cstddef>

namespace kor::hal {

// Fills size bytes at out from the system's random source (getrandom, waiting for the pool to be
// initialised at boot, retrying interrupted and partial reads). False, with out's contents
// unspecified and the reason logged, when the source fails. Any thread.
bool GetRandomBytes(void* out, std::size_t size);

}  // namespace kor::hal
