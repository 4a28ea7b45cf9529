#pragma once

#include "graphics/forgeline7/particles/ParticleTypeLoader.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::graphics::testing {

// Emitter type and effector files served from memory by group and file id, every group Ready (a
// group without files too, unless absentGroupsFail).
class MemoryParticleTypes final : public ParticleTypeContent {
public:
    State EnsureGroup(std::uint32_t group) override
    {
        ++ensureCalls;
        return absentGroupsFail && !files.count(group) ? State::Failed : State::Ready;
    }
    void GetFileIds(std::uint32_t group, std::vector<std::uint32_t>& out) override
    {
        for (const auto& [id, bytes] : files[group])
            out.push_back(id);
    }
    State GetFile(std::uint32_t group, std::uint32_t id, std::vector<std::uint8_t>& out) override
    {
        out = files[group][id];
        return State::Ready;
    }

    std::map<std::uint32_t, std::map<std::uint32_t, std::vector<std::uint8_t>>> files;
    bool absentGroupsFail = false;
    int ensureCalls = 0;
};

}  // namespace kor::graphics::testing
