#pragma once

#include "content/assets/testing/RecordingModel.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/SequenceResources.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Frame-set groups and skeletal clips that load after a chosen number of polls, a clip whose bake
// notes every frame (and can be held at a gate), recording animations and a settable clock.
namespace kor::testing {

class FakeFrameSet final : public game::FrameSet {
public:
    FakeFrameSet(std::int32_t groupId, std::int32_t pollsToLoad, std::uint32_t frameCount)
        : FrameSet(groupId), m_pollsToLoad(pollsToLoad), m_frameCount(frameCount)
    {
    }
    bool IsLoaded() const override { return m_polls >= m_pollsToLoad; }
    bool LoadGroup() override;
    // Indexes below the frame count have a frame.
    shared_ptr<AssetObject> GetFrame(std::uint32_t index) const override;
    std::int32_t GetPolls() const { return m_polls; }

private:
    std::int32_t m_pollsToLoad;
    std::uint32_t m_frameCount;
    std::int32_t m_polls = 0;
};

class FakeSkeletalClip final : public game::SkeletalClip {
public:
    FakeSkeletalClip(std::int32_t clipId, std::int32_t pollsToLoad, std::uint16_t endFrame)
        : SkeletalClip(clipId), m_pollsToLoad(pollsToLoad), m_endFrame(endFrame)
    {
    }
    bool IsLoaded() const override { return m_polls >= m_pollsToLoad; }
    bool Load() override;
    std::uint32_t GetBakeFrameCount() const override { return m_endFrame; }
    std::int32_t GetPolls() const { return m_polls; }
    std::vector<std::size_t> GetChannelKeyCounts() const override { return {2, 3}; }
    // Waits at the gate while it is closed, spends workPerFrame steps of fixed arithmetic, then
    // notes the frame (and the variant) in out and in the bake record.
    void BakeFrame(std::int32_t frame, game::BakeWorkArea& work, std::optional<std::int8_t> variant,
                   game::BakedFrame& out) const override;

    // Frames baked so far, in the order they were baked.
    std::vector<std::int32_t> GetBaked() const;
    std::size_t GetBakeThreadCount() const;
    std::atomic<bool> gateOpen{true};
    mutable std::atomic<std::int32_t> waitingAtGate{0};
    std::uint32_t workPerFrame = 0;

private:
    std::int32_t m_pollsToLoad;
    std::uint16_t m_endFrame;
    std::int32_t m_polls = 0;
    mutable std::mutex m_mutex;
    mutable std::vector<std::int32_t> m_baked;
    mutable std::vector<std::thread::id> m_threads;
};

class FakeSequenceLoaders final : public config::SequenceLoaders {
public:
    explicit FakeSequenceLoaders(std::int32_t bakeThreads = 2) : m_pool(bakeThreads, "SeqBake") {}

    shared_ptr<game::FrameSet> MakeFrameSet(std::int32_t groupId) override;
    shared_ptr<game::SkeletalClip> MakeSkeletalClip(std::int32_t clipId) override;
    shared_ptr<game::SequenceAnimationTarget> MakeAnimation() override;
    std::int64_t NowMs() override { return nowMs; }
    ThreadPool& GetBakePool() override { return m_pool; }

    // The objects made so far by id (null when none was made).
    FakeFrameSet* FrameSetOf(std::int32_t groupId) const;
    FakeSkeletalClip* ClipOf(std::int32_t clipId) const;

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::int64_t nowMs = 1000;
    std::int32_t pollsToLoad = 1;     // of new frame sets and clips
    std::uint32_t framesPerSet = 4;
    std::uint16_t clipEndFrame = 10;
    bool clipGateOpen = true;
    std::uint32_t clipWorkPerFrame = 0;
    std::int32_t animationsMade = 0;

private:
    ThreadPool m_pool;
    std::map<std::int32_t, FakeFrameSet*> m_frameSets;
    std::map<std::int32_t, FakeSkeletalClip*> m_clips;
};

}  // namespace kor::testing
