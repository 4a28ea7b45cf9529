#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kor::hal {
class FdChannel;
}

// The builder side of the program-builder processes: one request in, one program binary out,
// built synchronously in the calling thread's GL context (whose shader caches persist between
// requests).
namespace kor::render {

// The reply payload for one request payload: empty when the request is malformed or the program
// does not compile, link or give a binary. GL thread.
std::vector<std::uint8_t> BuildProgramBinary(std::span<const std::uint8_t> request);

// Receives one request and sends its reply. False when the request channel ended (the end marker,
// end of file or a read error): the builder should stop. GL thread.
bool ServeProgramBuildRequest(hal::FdChannel& requests, hal::FdChannel& replies);

}  // namespace kor::render
