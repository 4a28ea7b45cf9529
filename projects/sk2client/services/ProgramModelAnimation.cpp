/*
 * Plays a sequence on an interface model by driving a sequence playback and posing the model from
 * it. ProgramAnimationRequest waits for the sequence's frames and then gives its animation the
 * playback; until then the animation has no layer, so Step and StartAt do nothing and GetPosition
 * returns a default position. Each Step advances the player, raises sounds, restarts a finished
 * player, applies the frame to the controller and computes the model's bones, in that order.
 */
#include "sk2client/services/ProgramModelAnimation.h"

#include "core/log/Logger.h"
#include "graphics/models/BoneCentreGeometry.h"
#include "graphics/models/Model.h"

#include <algorithm>
#include <string>

namespace kor {

ProgramModelAnimation::ProgramModelAnimation() : m_pose(game::AnimationController::Make()) {}

ui::FramePosition ProgramModelAnimation::GetPosition() const
{
    ui::FramePosition position;
    if (!HasSequenceLayer())
        return position;
    const game::FramePlayer& player = *m_playback->player;
    const std::vector<std::int32_t>* durations = player.frames ? &player.frames->durations : nullptr;
    if (durations) {
        // Sums the frames before the current one, with negative durations as 0: durations 5, 3 and
        // 4 at frame 2 give 8. The cap keeps the loop inside the list if the frame number exceeds
        // its length.
        const std::size_t played = std::min<std::size_t>(player.frame, durations->size());
        for (std::size_t i = 0; i < played; ++i)
            position.playedDurations += std::max((*durations)[i], 0);
    }
    position.timeInFrame = static_cast<std::int32_t>(player.currentTick - player.frameStartTick);
    position.startDelay = static_cast<std::int32_t>(player.delay);
    position.frameIndex = static_cast<std::int32_t>(player.frame);
    position.uniformFrames = player.IsSkeletal();
    position.loops = player.loopCount > 0;
    return position;
}

void ProgramModelAnimation::StartAt(std::int64_t elapsedNanoseconds, bool loops)
{
    if (!HasSequenceLayer())
        return;
    game::FramePlayer& player = *m_playback->player;
    // The start is counted from the player's current tick. A negative elapsed time becomes 0
    // before the unsigned cast, which would otherwise make it huge.
    player.StartAt(player.currentTick, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsedNanoseconds, 0)),
                   loops ? 1 : 0, 0);
    m_playback->lastSoundFrame = -1;
}

void ProgramModelAnimation::Step(std::uint64_t tick, graphics::AssetModel& model, const ui::FrameSoundHandler& sounds)
{
    if (!HasSequenceLayer())
        return;
    game::FramePlayer& player = *m_playback->player;
    const auto tick32 = static_cast<std::uint32_t>(tick);
    player.AdvanceTo(tick32);
    if (player.delay == 0) {
        // The handler is borrowed from the caller for this one call; OnFrameSound reads it when
        // the playback calls back, and drops sounds that arrive while it is null.
        m_sounds = &sounds;
        m_playback->TriggerSounds(game::FrameSoundRateRandom());
        m_sounds = nullptr;
    }
    // Comes after the sounds, so those of the frames just passed are raised before the player goes
    // back to its start.
    if (player.ended || player.interrupted)
        player.Start(tick32, 0);
    const auto frame = static_cast<std::int64_t>(player.frame);
    if (!m_frameChangeLogged && m_shownFrame != -1 && frame != m_shownFrame) {
        m_frameChangeLogged = true;
        core::Logger::Get().Write("Interface model sequence " + std::to_string(m_playback->sequenceId) + ": frame " +
                                      std::to_string(m_shownFrame) + " -> " + std::to_string(frame) + " on tick " +
                                      std::to_string(tick),
                                  kLogInfo);
    }
    m_shownFrame = frame;
    m_playback->ApplyToModel(0, *m_pose, false);
    PoseModel(model);
}

void ProgramModelAnimation::PoseModel(graphics::AssetModel& model)
{
    // A model that is not a graphics::Model is left unposed.
    auto* runtime = dynamic_cast<graphics::Model*>(&model);
    if (!runtime)
        return;
    // The model's boned parts follow this controller; each step evaluates it and computes their
    // bones here, before the interface records its draws.
    if (runtime->poseProvider.Get() != m_pose.Get()) {
        // Bones another controller computed are let go, with the frame key they were made for.
        runtime->ReleaseSkinning();
        runtime->SetAnimationController(m_pose);
    }
    // The new key of each step goes to both Update and PrepareSkinning, so the bones belong to the
    // pose just evaluated.
    ++m_poseKey;
    // Frame lists turn and scale about the centres of the model's bones.
    const graphics::BoneCentreGeometry labels(*runtime);
    m_pose->Update(static_cast<std::uint64_t>(m_poseKey), game::ToPoseContext(&labels));
    runtime->PrepareSkinning(nullptr, m_poseKey, 0);
}

void ProgramModelAnimation::OnFrameSound(const game::FrameSound& sound)
{
    if (!m_sounds || !*m_sounds)
        return;
    ui::FrameSound played;
    played.soundId = sound.id;
    played.loops = sound.value3;
    played.volume = sound.volume;
    played.rate = sound.rate;
    (*m_sounds)(played);
}

// m_animation is declared before m_request, so its pointer is already valid when the callback
// below captures it.
ProgramAnimationRequest::ProgramAnimationRequest(game::SequenceSource& sequences, std::int32_t sequenceId)
    : m_sequences(sequences), m_animation(MakeShared<ProgramModelAnimation>()),
      m_request(sequenceId, game::FrameSetRequest::Settings{},
                // The animation owns the playback that calls back, so it outlives every call.
                [animation = m_animation.Get()](const game::FrameSound& sound) { animation->OnFrameSound(sound); })
{
}

// Until this has returned true, the object from TakeAnimation has no playback and reports sequence
// -1.
bool ProgramAnimationRequest::IsReady(std::int32_t builtId, const util::AsyncModel&, std::uint64_t tick)
{
    if (!m_request.IsReady(m_sequences, static_cast<std::uint32_t>(builtId), {}, static_cast<std::uint32_t>(tick)))
        return false;
    m_animation->SetPlayback(m_request.GetPlayback());
    return true;
}

}  // namespace kor
