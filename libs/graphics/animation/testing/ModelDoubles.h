#pragma once

#include "graphics/animation/EntityAnimator.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// CPU stand-ins for what animated entities draw and play: a model that records what is done to it,
// and a scripted sequence source with frame lists of given durations. For tests of every entity
// kind that animates.
namespace kor::game::testing {

// What an animator did with the attachment instances its models made, in order: "prune S" (S the
// model's stamp, "-" for none), "rebind S", "update S", "hide 0/1", "draw P after N" (N the model
// draws before it), "submit" (the game view's draw), "translate X Y Z" (the offset, rounded),
// "gone" (the instances destroyed).
struct AttachmentLog {
    std::vector<std::string> calls;
    bool empty = false;
};

class ModelDouble final : public AnimatedModel {
public:
    explicit ModelDouble(std::uint32_t stampIn = 1) : stamp(stampIn) {}

    std::int32_t GetLoadState() const override { return loadState; }
    bool HasGeometry() const override { return hasGeometry; }
    std::uint32_t GetGeometryStamp() const override { return stamp; }
    shared_ptr<AssetObject> GetGeometryContext() const override { return {}; }
    void ReleaseSkinning() override { ++skinningReleases; }
    void SetSharedResource(const shared_ptr<PoseProvider>& pose) override
    {
        if (sharedPose != pose)
            sharedPose = pose;
    }
    void ReleaseSharedResource() override
    {
        sharedPose.Reset();
        ++sharedReleases;
    }
    CarriedState GetCarriedState() const override { return carried; }
    void SetCarriedState(const CarriedState& state) override { carried = state; }
    std::array<float, 4> GetDefaultCarriedValue() const override { return defaultValue; }
    void SetTransform(const math::Matrix4& transformIn) override { transform = transformIn; }
    void Draw(std::int32_t pass, std::int32_t) override { draws.push_back(pass); }
    // With a log: instances that write into it.
    std::unique_ptr<AttachmentInstances> MakeAttachmentInstances() override;

    std::int32_t loadState = kReady;
    bool hasGeometry = true;
    std::uint32_t stamp;
    CarriedState carried;
    std::array<float, 4> defaultValue{1.0f, 1.0f, 1.0f, 0.0f};
    shared_ptr<PoseProvider> sharedPose;
    math::Matrix4 transform;
    int skinningReleases = 0;
    int sharedReleases = 0;
    std::vector<std::int32_t> draws;
    std::shared_ptr<AttachmentLog> attachmentLog;
};

// Sequences by id: a lookup answer, the definition fields and a frame list of the given durations
// (ready unless `loading`). Counts lookups, loads and ageing steps.
class SequenceSourceDouble final : public SequenceSource {
public:
    struct Sequence {
        Lookup lookup = Lookup::Found;
        SequenceInfo info;
        std::vector<std::int32_t> durations{1, 1, 1, 1};
        bool loading = false;
        // Set: the frames a load gives (else a frame list of durations without frames).
        shared_ptr<SequenceFrames> frames;
    };

    Lookup FindSequence(std::int32_t sequenceId, SequenceInfo& info) override;
    void LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>& geometry,
                    std::optional<std::uint8_t> variant, FrameLoad& load) override;
    void AgeCaches(std::int32_t sequenceId) override { ++aged[sequenceId]; }

    Sequence& Add(std::int32_t sequenceId, std::vector<std::int32_t> durations = {1, 1, 1, 1});

    std::map<std::int32_t, Sequence> sequences;
    std::map<std::int32_t, int> loads;
    std::map<std::int32_t, int> aged;
    std::vector<std::uint32_t> loadStamps;
};

// A frame list of the given durations, ready to play.
shared_ptr<SequenceFrames> MakeFrameList(const std::vector<std::int32_t>& durations);

}  // namespace kor::game::testing
