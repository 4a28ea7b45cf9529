#pragma once

#include "core/SharedPtr.h"
#include "graphics/animation/SkeletalPose.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace kor::graphics {

// The load of an animation clip a model's player waits for: done once it ran, failed when it could
// not load the clip. Finished by the loading thread; waited for on the drawing thread.
class ClipLoadJob {
public:
    void Finish(bool failed);
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }
    // Blocks until Finish ran.
    void Wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
};

// An extra channel target of a pose (the values a channel of the player writes).
struct PoseChannelTarget {
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// What evaluates a model's pose: the animation playback in the program, a fake in tests.
class ModelPosePlayer {
public:
    virtual ~ModelPosePlayer() = default;
    // Writes the bones listed (slot numbers of the pose) at time into pose.
    virtual void Evaluate(float time, std::span<const std::uint16_t> bones, game::SkeletalPose& pose) = 0;
    // Applies channel to target (flag 0: the first extra target, 1: the second).
    virtual void ApplyChannel(const void* channel, PoseChannelTarget& target, std::int32_t flag) = 0;

    std::int32_t sequence = -1;
    std::uint32_t frameCounter = 0;
    // The clip load of the sequence being played (none: nothing to wait for).
    kor::shared_ptr<ClipLoadJob> loadJob;
};

// A model's skeletal pose as its programs upload it: rebuilt from the player when dirty, before
// the bone matrices go to the GPU. Drawing thread.
class ModelPose {
public:
    // Nothing unless dirty and a player is set. Waits for the player's pending clip load; a load
    // that failed leaves the pose at identity (logged once) and evaluates nothing. Otherwise the
    // bones are reset to identity, evaluated at time, the given channels applied, and every listed
    // bone scaled column by column by the model scale (translation row included).
    void Refresh(float time, std::span<const std::uint16_t> bones, const void* channelA, const void* channelB);

    std::uint32_t dirty = 0;
    ModelPosePlayer* player = nullptr;
    game::SkeletalPose pose;
    PoseChannelTarget channelTargets[2];
    float scale[3] = {1.0f, 1.0f, 1.0f};
    bool changed = false;

private:
    bool m_loggedFailure = false;
};

// The animation a model plays: its current and requested sequence and the player. Main thread.
class ModelAnimationSlot {
public:
    // Starts the clip load of a sequence for the player (the animation system in the program).
    using LoadStarter = std::function<kor::shared_ptr<ClipLoadJob>(std::int32_t sequence, ModelPosePlayer& player,
                                                                   std::int32_t start)>;

    // Nothing for the current sequence or without a player. Otherwise the sequence becomes
    // current and requested; unless the player already plays it, the player takes it from frame
    // 0 and a new clip load starts (after the previous one finished: its start is then 0).
    void SetSequence(std::int32_t sequence, const LoadStarter& startLoad);

    std::int32_t current = -1;
    std::int32_t requested = -1;
    ModelPosePlayer* player = nullptr;
};

}  // namespace kor::graphics
