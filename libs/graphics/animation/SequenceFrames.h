#pragma once

#include "content/assets/SequenceAnimationTask.h"
#include "core/SharedPtr.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/PreparedFrame.h"
#include "graphics/animation/SkeletalKey.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor {
class ThreadPool;
}

namespace kor::game {

class LabelGeometry;

// A sequence's frames prepared for one model: frame references, durations and start offsets, and
// either prepared frames (frame lists moving 20 or more labels, within the preparation budget) or
// one skeletal key per frame (clip sequences). Filled once on an asset worker, then published
// (ready, release/acquire) and read-only.
class SequenceFrames final : public SequenceAnimationTarget {
public:
    static constexpr std::int32_t kPrepareFromLabel = 20;
    static constexpr std::uint64_t kKeysPerChunk = 32;

    // SequenceAnimationTarget: the sequence list's build of its staged frames. Without a clip the
    // frames are a frame list (BuildFrameList, the model context being the LabelGeometry); with a
    // clip they are its baked keys, one per key, unpacked into the key store. A clip that failed
    // to load gives an empty animation (no keys, no clip); keys that do not fit the clip leave the
    // object unbuilt.
    void BuildStaged(const std::vector<shared_ptr<AssetObject>>& frames, const std::vector<std::int32_t>& durations,
                     const shared_ptr<AssetObject>& modelContext, const shared_ptr<AssetObject>& clip,
                     std::optional<std::int8_t> variant) override;
    void SetFrameSets(const std::vector<shared_ptr<AssetObject>>& frameSets,
                      const std::vector<std::int32_t>& frameCounts,
                      const std::vector<std::int32_t>& firstFrames) override;
    // The skeleton is the sequence's clip; option its variant skeleton set.
    void EvaluateSkeleton(const shared_ptr<AssetObject>& skeleton, std::uint8_t option) override;
    void BuildFrames(const std::vector<shared_ptr<AssetObject>>& frameSets,
                     const std::vector<std::int32_t>& frameCounts,
                     const std::vector<SequenceFrameRecord>& frameRecords) override;
    bool IsLoaded() const override { return ready.load(std::memory_order_acquire) != 0; }

    // The skeletal prelude: frames, durations, start offsets and the first frame's base.
    void SetFrames(const std::vector<shared_ptr<Frame>>& frames, const std::vector<std::int32_t>& durations);
    // Keys 0..endFrame of the clip; chunks of at least 32 keys after the first go to pool when
    // given (the calling thread builds the first and waits for the rest).
    void BuildSkeletal(const shared_ptr<ContentSkeletalClip>& clip, std::optional<std::int8_t> variant,
                       ThreadPool* pool = nullptr);
    void BuildFrameList(const std::vector<shared_ptr<Frame>>& frames, const std::vector<std::int32_t>& durations,
                        const LabelGeometry* geometry);

    std::atomic<std::uint8_t> ready{0};
    std::vector<shared_ptr<PreparedFrame>> preparedFrames;
    std::vector<shared_ptr<Frame>> frameSets;
    std::vector<std::int32_t> durations;
    std::vector<std::int32_t> frameStarts;
    std::int32_t length = -1;
    std::uint8_t hasTransparency = 0;
    std::uint8_t colourMode = 2;
    std::uint8_t hasTexture = 0;
    shared_ptr<ContentSkeletalClip> clip;
    std::int32_t maxTransforms = -1;
    std::vector<SkeletalKey> keyStore;
    const SkeletalKey* keys = nullptr;
    std::int32_t keyCount = 0;
    float keyInterval = 1.0f;
    std::int32_t keyLength = 0;
    std::uint8_t skeletonSet = 0;
    std::uint8_t variantSet = 0;
    std::uint8_t hasVariantSet = 0;
    shared_ptr<FrameBase> base;

private:
    // Sizes the key store for the clip's keys and sets the skeletal fields; false when the store
    // would pass the clip's limit.
    bool StartSkeletal(const ContentSkeletalClip& source, std::optional<std::int8_t> variant);
    void PublishSkeletal(const shared_ptr<ContentSkeletalClip>& source);
    void PublishEmpty();
};

}  // namespace kor::game
