#pragma once

#include "graphics/animation/AnimationController.h"

#include <algorithm>
#include <atomic>
#include <future>

namespace kor::graphics::testing {

// A pose provider that moves bone key k by (k, 0, 0) (with fixedBone: gives every key those 12
// floats) and counts its updates and its matrix computations. With a gate, each computation first
// waits for the gate to open.
class PoseProviderDouble final : public game::PoseProvider {
public:
    bool GetMatrices4x3(std::span<float> out, std::span<const game::BoneMapEntry> map) const override
    {
        ++computations;
        if (gate.valid())
            gate.wait();
        for (const game::BoneMapEntry& entry : map) {
            if ((entry.target + 1u) * 12u > out.size())
                continue;
            float* bone = out.data() + entry.target * 12;
            if (fixedBone) {
                std::copy_n(fixedBone, 12, bone);
                continue;
            }
            for (int i = 0; i < 12; ++i)
                bone[i] = (i % 4 == 0 && i < 9) ? 1.0f : 0.0f;
            bone[9] = static_cast<float>(entry.source);
        }
        return true;
    }
    bool GetMatrices(std::span<math::Matrix4>, std::span<const game::BoneMapEntry>) const override { return false; }
    bool TransformPoint(float point[3], std::span<const game::BoneMapEntry> map) const override
    {
        if (map.size() != 1)
            return false;
        point[0] += static_cast<float>(map[0].source);
        return true;
    }
    // With channels: channel key k of kind 0 (four floats) or 1 (eight floats) is (k / 100, kind + 1, ...),
    // the rest of it 0.5; with fixedChannel4 or fixedChannel8: every channel of that kind is those
    // floats; otherwise nothing is written (not evaluated).
    bool GetChannels(std::span<float> out, std::span<const game::BoneMapEntry> map, std::int32_t kind) const override
    {
        const float* fixed = kind == 0 ? fixedChannel4 : fixedChannel8;
        if (!channels && !fixed)
            return false;
        const std::size_t n = kind == 0 ? 4 : 8;
        for (const game::BoneMapEntry& entry : map) {
            if ((entry.target + 1u) * n > out.size())
                continue;
            float* channel = out.data() + entry.target * n;
            if (fixed) {
                std::copy_n(fixed, n, channel);
                continue;
            }
            std::fill_n(channel, n, 0.5f);
            channel[0] = static_cast<float>(entry.source) / 100.0f;
            channel[1] = static_cast<float>(kind + 1);
        }
        return true;
    }
    void Update(std::uint64_t, std::uint64_t context) override
    {
        ++updates;
        lastContext = context;
    }
    bool IsEvaluated() const override { return true; }
    const game::PoseSource* GetOutput() const override { return nullptr; }

    mutable std::atomic<int> computations{0};
    int updates = 0;
    // The second context value of the last update.
    std::uint64_t lastContext = 0;
    std::shared_future<void> gate;
    const float* fixedBone = nullptr;
    bool channels = false;
    const float* fixedChannel4 = nullptr;
    const float* fixedChannel8 = nullptr;
};

}  // namespace kor::graphics::testing
