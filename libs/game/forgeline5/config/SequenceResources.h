#pragma once

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/SequenceAnimationTask.h"
#include "content/kx5/LoadResult.h"
#include "core/LruCache.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/LargeDefinitionList.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <limits>
#include <optional>
#include <vector>

namespace kor {
class ThreadPool;
}

// What sequences use of the animation code: frame-set groups and skeletal clips with their
// loaders, the frames baked from a clip, and the playable animation (SequenceAnimationTarget).
namespace kor::game {

inline constexpr std::int64_t kNeverPolled = std::numeric_limits<std::int64_t>::min();

// One content-store group of frames (archive 48, frame bases in archive 1).
class FrameSet : public AssetObject {
public:
    explicit FrameSet(std::int32_t groupId) : m_groupId(groupId) {}
    // Main thread.
    virtual bool IsLoaded() const = 0;
    // Main thread. One poll of the loader; true once loaded.
    virtual bool LoadGroup() = 0;
    // The frame at index; empty when the group has none.
    virtual shared_ptr<AssetObject> GetFrame(std::uint32_t index) const = 0;

    std::int32_t GetGroupId() const { return m_groupId; }
    // Application-clock time of the last poll (main thread).
    std::int64_t m_lastPollMs = kNeverPolled;

private:
    std::int32_t m_groupId;
};

// One frame of a baked skeletal clip; pooled.
struct BakedFrame final : AssetObject {
    std::int32_t frame = -1;
    std::vector<float> values;
};

// The per-job scratch of a bake: one array of zeroed cells per channel, one cell per key.
using BakeWorkArea = std::vector<std::vector<float>>;

// A skeletal clip (archive 56, frame bases in archive 1).
class SkeletalClip : public AssetObject {
public:
    explicit SkeletalClip(std::int32_t clipId) : m_clipId(clipId) {}
    // Main thread.
    virtual bool IsLoaded() const = 0;
    // Main thread. One poll of the loader; true once loaded.
    virtual bool Load() = 0;
    // Loaded clips: the number of frames a bake makes (keys from time 0; none for a clip that
    // could not be loaded).
    virtual std::uint32_t GetBakeFrameCount() const = 0;
    // Loaded clips: the number of keys of each channel.
    virtual std::vector<std::size_t> GetChannelKeyCounts() const = 0;
    // Any thread, concurrently for distinct frames: samples the clip at frame (frame units).
    virtual void BakeFrame(std::int32_t frame, BakeWorkArea& work, std::optional<std::int8_t> variant,
                           BakedFrame& out) const = 0;

    std::int32_t GetClipId() const { return m_clipId; }
    std::int64_t m_lastPollMs = kNeverPolled;

private:
    std::int32_t m_clipId;
};

}  // namespace kor::game

namespace kor::util {

// A player's animation of one sequence with the task that builds it.
struct AsyncAnimation {
    shared_ptr<game::SequenceAnimationTarget> animation;
    shared_ptr<game::SequenceAnimationTask> task;

    // Without a task: whether an animation is held. With an unfinished task: false. Once it has
    // finished: takes its animation when the build succeeded (else holds none), drops the task and
    // answers whether an animation is held.
    bool Poll();
};

}  // namespace kor::util

namespace kor::config {

class SeqType;

// Where sequence resources come from: the animation code's objects (pooled there) and the clock
// and thread pool they are loaded and baked with.
class SequenceLoaders {
public:
    virtual ~SequenceLoaders() = default;
    virtual shared_ptr<game::FrameSet> MakeFrameSet(std::int32_t groupId) = 0;
    virtual shared_ptr<game::SkeletalClip> MakeSkeletalClip(std::int32_t clipId) = 0;
    // A reset, empty animation.
    virtual shared_ptr<game::SequenceAnimationTarget> MakeAnimation() = 0;
    // The application clock in milliseconds.
    virtual std::int64_t NowMs() = 0;
    // The pool that bakes skeletal clips (the default pool in the client).
    virtual ThreadPool& GetBakePool() = 0;
};

// The sequence list's shared resources: frame-set groups and skeletal clips by id (256 each),
// emptied and aged with the list. Main thread.
class SequenceListResources final : public DerivedObjectCache {
public:
    static constexpr std::int32_t kCapacity = 256;
    static constexpr std::int64_t kPollIntervalMs = 5;

    void SetLoaders(SequenceLoaders* loaders) { m_loaders = loaders; }
    SequenceLoaders* GetLoaders() const { return m_loaders; }

    // The loaded object, or the empty handle while it loads; a loading object's loader is polled
    // at most once per 5 ms. Empty without loaders.
    shared_ptr<game::FrameSet> GetFrameSet(std::int32_t groupId);
    shared_ptr<game::SkeletalClip> GetSkeletalClip(std::int32_t clipId);
    // The shared animation that stands for nothing to play (never built).
    const shared_ptr<game::SequenceAnimationTarget>& GetEmptyAnimation();

    void Clear() override;
    void Age(std::uint32_t ticks) override;

    std::size_t GetFrameSetCount() const { return m_frameSets.Size(); }
    std::size_t GetClipCount() const { return m_clips.Size(); }

private:
    SequenceLoaders* m_loaders = nullptr;
    ::kor::LruCache<game::FrameSet> m_frameSets{kCapacity};
    ::kor::LruCache<game::SkeletalClip> m_clips{kCapacity};
    shared_ptr<game::SequenceAnimationTarget> m_empty;
};

// One sequence's animations: built ones by requester key (frame sets, 16) and by skeletal key
// (8), the loads still running for each, and the frames staged for the next load. A sequence's
// destruction waits for its bake jobs. Main thread only (the bake jobs write only their own range
// of the staged frames).
class SequenceResources {
public:
    static constexpr std::int32_t kFrameSetAnimations = 16;
    static constexpr std::int32_t kSkeletalAnimations = 8;
    static constexpr std::uint64_t kAgeSteps = 1000;
    static constexpr std::size_t kHarvestLimit = 6;
    static constexpr std::int32_t kLoadPriority = 512;

    SequenceResources() = default;
    SequenceResources(const SequenceResources&) = delete;
    SequenceResources& operator=(const SequenceResources&) = delete;
    ~SequenceResources();

    // Ready when the request holds an animation or a load task (the caller polls it); Pending
    // while frame sets or the clip load, the clip bakes, or another variant's bake runs.
    const LoadResult& GetAnimation(const SeqType& sequence, AssetWorkerPool& pool, util::AsyncAnimation& request,
                                   std::uint32_t requesterKey, const shared_ptr<AssetObject>& modelContext,
                                   std::optional<std::uint8_t> requestedVariant);
    // One ageing step of both animation caches (1,000 steps).
    void AgeCaches();

    std::size_t GetCachedCount(bool skeletal) const { return (skeletal ? m_skeletal : m_frameSetCache).Size(); }
    std::size_t GetPendingCount(bool skeletal) const { return (skeletal ? m_skeletalLoads : m_frameSetLoads).size(); }
    bool IsCached(bool skeletal, std::uint64_t key) const
    {
        return (skeletal ? m_skeletal : m_frameSetCache).Peek(key) != nullptr;
    }
    bool IsBaking() const { return !m_jobs.empty(); }

private:
    struct PendingLoad {
        std::uint64_t key = 0;
        shared_ptr<game::SequenceAnimationTask> task;
    };
    using AnimationCache = ::kor::LruCache<game::SequenceAnimationTarget>;

    // Runs on a bake pool thread: frames [begin, end) of the staged table.
    void BakeRange(std::size_t begin, std::size_t end, const shared_ptr<game::SkeletalClip>& clip,
                   std::optional<std::int8_t> variant);
    void Harvest(AnimationCache& cache, std::vector<PendingLoad>& loads);
    const LoadResult& StartLoad(const SeqType& sequence, AssetWorkerPool& pool, util::AsyncAnimation* request,
                                std::uint64_t key, bool skeletal, const shared_ptr<AssetObject>& modelContext,
                                shared_ptr<game::SkeletalClip> clip, std::optional<std::int8_t> variant);
    void WaitForJobs();

    AnimationCache m_frameSetCache{kFrameSetAnimations};
    AnimationCache m_skeletal{kSkeletalAnimations};
    std::vector<PendingLoad> m_frameSetLoads;
    std::vector<PendingLoad> m_skeletalLoads;
    std::vector<std::future<void>> m_jobs;
    // The staging: frames and durations, and while a bake runs, its key, clip and variant.
    std::vector<shared_ptr<AssetObject>> m_frames;
    std::vector<std::int32_t> m_durations;
    std::uint64_t m_stagedKey = 0;
    shared_ptr<game::SkeletalClip> m_stagedClip;
    std::optional<std::int8_t> m_stagedVariant;
    shared_ptr<AssetObject> m_stagedContext;
};

// The effective variant: absent for the field -1; the requested one (or absent) for -2; else the
// field as a signed byte.
std::optional<std::int8_t> EffectiveVariant(std::int32_t field, std::optional<std::uint8_t> requested);
// (variant + 2) | clip << 8 in 32 bits, sign-extended; an absent variant counts as -1.
std::uint64_t SkeletalKey(std::optional<std::int8_t> variant, std::int32_t clipId);

// The sequence's animation for the requester (SequenceResources::GetAnimation on the sequence's
// own resources); Pending for a sequence outside a sequence list with loaders.
const LoadResult& GetSequenceAnimation(const SeqType& sequence, AssetWorkerPool& pool, util::AsyncAnimation& request,
                                       std::uint32_t requesterKey, const shared_ptr<AssetObject>& modelContext,
                                       std::optional<std::uint8_t> requestedVariant);

}  // namespace kor::config

// Baked frames come from a pool whose first block holds 20,480.
KOR_OBJECT_POOL_TRAITS(kor::game::BakedFrame, 20480, true);
