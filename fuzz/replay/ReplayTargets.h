#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kor::fuzz {

using ReplayTarget = int (*)(const std::uint8_t* data, std::size_t size);

struct ReplayEntry {
    const char* name;
    ReplayTarget run;
};

// Every fuzz target compiled into the replay program (a table generated with the build).
std::span<const ReplayEntry> ReplayTargets();

}  // namespace kor::fuzz
