#pragma once

#include "hal/render/bench/GpuBenchmark.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kor {

// What the graphics auto-configuration asks of the render layer: its off-screen target, its five
// benchmark tests, the target's clear, the swap interval, the scene-drawing switches and the
// frame-end notification. The program's is the OpenGL device's; tests script one. Main thread.
class AutoConfigBackend {
public:
    virtual ~AutoConfigBackend() = default;
    // Creates "AutoConfigTestRT" (2048 x 2048, colour format 5, depth format 17), replacing an
    // earlier one; false when it cannot be made.
    virtual bool CreateTarget() = 0;
    // Releases the target's GL objects and the target; nothing without one.
    virtual void ReleaseTarget() = 0;
    // The benchmark test of an identifier (256, 260, 259, 258, 261), prepared and bound to the
    // target at 2048 x 2048; null when it cannot be made or prepared.
    virtual std::unique_ptr<render::GpuBenchmark::Test> CreateTest(std::int32_t id) = 0;
    // Clears the target's colour and depth to (0, 0, 0, 1) through a pooled output state.
    virtual void ClearTarget() = 0;
    virtual std::int32_t GetSwapInterval() = 0;
    virtual void SetSwapInterval(std::int32_t interval) = 0;
    // The renderer's scene-drawing flag and the scene manager's enable flag, together.
    virtual void SetSceneDrawingEnabled(bool enabled) = 0;
    // The display's refresh rate; nothing when it cannot be read.
    virtual std::optional<std::int32_t> GetRefreshRate() = 0;
    // Milliseconds of a monotonic clock (the run's time limit).
    virtual std::uint64_t NowMs() = 0;
    // Called after every presented frame until replaced; empty stops the calls.
    virtual void SetFramePresentedHandler(std::function<void()> handler) = 0;
};

}  // namespace kor
