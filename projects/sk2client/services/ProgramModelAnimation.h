#pragma once

#include "graphics/animation/EntityAnimator.h"
#include "ui/components/models/ModelSources.h"

#include <cstdint>

namespace kor {

// A sequence played on an interface model: the sequence playback an entity animator would play,
// posing the model's controller on the base layer. Main thread.
class ProgramModelAnimation final : public ui::ModelAnimation {
public:
    ProgramModelAnimation();

    void SetPlayback(shared_ptr<game::SequencePlayback> playback) { m_playback = std::move(playback); }
    std::int32_t GetSequenceId() const override { return m_playback ? m_playback->sequenceId : -1; }
    bool HasSequenceLayer() const override { return m_playback && m_playback->player; }
    ui::FramePosition GetPosition() const override;
    void StartAt(std::int64_t elapsedNanoseconds, bool loops) override;
    // Advances to tick, raises the sounds of the frames passed, restarts an ended player and poses
    // the controller, which a runtime model's boned parts then follow (their bones computed for
    // the step). The first change of frame is logged once.
    void Step(std::uint64_t tick, graphics::AssetModel& model, const ui::FrameSoundHandler& sounds) override;
    // Where the playback's frame sounds arrive; they go to the handler of the running step.
    void OnFrameSound(const game::FrameSound& sound);

    const game::AnimationController& GetPose() const { return *m_pose; }

private:
    void PoseModel(graphics::AssetModel& model);

    shared_ptr<game::SequencePlayback> m_playback;
    shared_ptr<game::AnimationController> m_pose;
    const ui::FrameSoundHandler* m_sounds = nullptr;
    std::int64_t m_shownFrame = -1;  // the frame of the last step; -1 before the first
    bool m_frameChangeLogged = false;
    std::int32_t m_poseKey = 0;  // the frame key of the last bones computed
};

// The request of an interface model's animation: the sequence's frames for the built model (its
// build id names the build), then the animation.
class ProgramAnimationRequest final : public ui::ModelAnimationRequest {
public:
    ProgramAnimationRequest(game::SequenceSource& sequences, std::int32_t sequenceId);

    bool IsReady(std::int32_t builtId, const util::AsyncModel& build, std::uint64_t tick) override;
    shared_ptr<ui::ModelAnimation> TakeAnimation() override { return m_animation; }

private:
    game::SequenceSource& m_sequences;
    shared_ptr<ProgramModelAnimation> m_animation;
    game::FrameSetRequest m_request;
};

}  // namespace kor
