#pragma once

#include "content/assets/AssetTask.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kor::game {

// One per-frame record of a sequence definition.
struct SequenceFrameRecord {
    float values[3] = {0.0f, 0.0f, 0.0f};
    std::int32_t extra = 0;
};

// What the build uses of an animation resource: the animation code fills it. Any one thread at a
// time (the request's mutex).
class SequenceAnimationTarget : public AssetObject {
public:
    // Stores the frame sets; set i starts at frame firstFrames[i].
    virtual void SetFrameSets(const std::vector<shared_ptr<AssetObject>>& frameSets,
                              const std::vector<std::int32_t>& frameCounts,
                              const std::vector<std::int32_t>& firstFrames) = 0;
    // Builds the skeletal channels, one per bone of the skeleton.
    virtual void EvaluateSkeleton(const shared_ptr<AssetObject>& skeleton, std::uint8_t option) = 0;
    // Builds the frame tables of an animation without a skeleton.
    virtual void BuildFrames(const std::vector<shared_ptr<AssetObject>>& frameSets,
                             const std::vector<std::int32_t>& frameCounts,
                             const std::vector<SequenceFrameRecord>& frameRecords) = 0;
    // Builds the animation from a sequence's staged frames (one per frame, empty where a frame
    // set lacks the frame) with their durations, for the requesting model's context, with the
    // skeletal clip and its variant (empty and absent without a clip).
    virtual void BuildStaged(const std::vector<shared_ptr<AssetObject>>& frames, const std::vector<std::int32_t>& durations,
                             const shared_ptr<AssetObject>& modelContext, const shared_ptr<AssetObject>& clip,
                             std::optional<std::int8_t> variant) = 0;
    // Any thread. Whether a build has filled the animation.
    virtual bool IsLoaded() const = 0;
};

// What a sequence hands over once it has staged its frames (moved into the request).
struct StagedSequence {
    std::vector<shared_ptr<AssetObject>> frames;
    std::vector<std::int32_t> durations;
    shared_ptr<AssetObject> modelContext;
    shared_ptr<AssetObject> clip;
    std::optional<std::int8_t> variant;
};

struct SequenceAnimationRequest final : AssetObject {
    std::mutex mutex;
    shared_ptr<SequenceAnimationTarget> target;
    std::vector<shared_ptr<AssetObject>> frameSets;
    std::vector<std::int32_t> frameCounts;
    std::vector<SequenceFrameRecord> frameRecords;
    shared_ptr<AssetObject> skeleton;  // empty for sequences without one
    std::optional<std::uint8_t> skeletonOption;
    // Set for a request made from staged frames: the build takes them instead of the frame sets.
    bool staged = false;
    StagedSequence stagedSequence;
};

// The pooled result: the filled animation resource.
struct SequenceAnimationResult final : AssetObject {
    shared_ptr<SequenceAnimationTarget> target;
};

// First frame of each set: the running sum of the frame counts before it.
std::vector<std::int32_t> FirstFrames(const std::vector<std::int32_t>& frameCounts);

// Joins a sequence's frame sets (and skeleton) into one animation resource on an asset worker
// (kind 0). The sequence list moves m_output into its cache once the task finished with code 0.
class SequenceAnimationTask final : public AssetTask {
public:
    static constexpr std::int32_t kPriority = 512;

    // Main thread.
    SequenceAnimationTask(std::int32_t priority, shared_ptr<SequenceAnimationTarget> target,
                          std::vector<shared_ptr<AssetObject>> frameSets, std::vector<std::int32_t> frameCounts,
                          const std::vector<SequenceFrameRecord>& definitionRecords, shared_ptr<AssetObject> skeleton,
                          std::optional<std::uint8_t> option);

    // Main thread. A build of the staged frames of a sequence.
    SequenceAnimationTask(std::int32_t priority, shared_ptr<SequenceAnimationTarget> target, StagedSequence staged);

    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    // m_output := the built resource.
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;
    const void* GetRequest() const override { return &m_request; }
    SequenceAnimationRequest* GetRequestObject() const { return m_request.Get(); }

    shared_ptr<SequenceAnimationTarget> m_output;
    shared_ptr<SequenceAnimationRequest> m_request;
};

}  // namespace kor::game
