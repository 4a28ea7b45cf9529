#pragma once

#include <cstdint>
#include <string>

// The game side of the program-builder processes: up to four children of this program, started
// with "--compileshader", each serving one pool-thread group. Requests go out on a builder's
// request pipe and the program binary comes back on its reply pipe.
namespace kor::render {

struct ProgramBuilderOptions {
    static constexpr std::int32_t kSlots = 4;
    // The program the builders run; empty: this program's own executable.
    std::string executable;
    // How long a reply may take before the builder is killed (and replaced at its slot's next
    // request) and the request fails.
    std::int32_t replyTimeoutMs = 60'000;
};

// Set before the first build that reaches a builder (start-up, or a test). Any thread.
void SetProgramBuilderOptions(const ProgramBuilderOptions& options);
ProgramBuilderOptions GetProgramBuilderOptions();

// Ends every builder that runs (slot by slot, last first) and empties the slots; later requests
// start new ones. Any thread, while no build waits on a builder.
void StopProgramBuilders();

// The process id of the builder serving slot (0-3), or 0 when none was started. Any thread.
std::int64_t GetProgramBuilderProcessId(std::int32_t slot);

}  // namespace kor::render
