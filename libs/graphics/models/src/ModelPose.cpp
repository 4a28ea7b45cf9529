/*
 * Evaluates a model's animated pose on demand and switches the clip behind it. SetSequence starts
 * a load job on the player, the job reports through Finish, and a later Refresh waits for it
 * before evaluating.
 */
#include "graphics/models/ModelPose.h"

#include "core/log/Logger.h"

namespace kor::graphics {

void ClipLoadJob::Finish(bool failed)
{
    {
        // Setting the flags under the mutex stops a waiter from missing the notification between
        // its check and its sleep. The failure flag is stored first, so whoever sees the job done
        // also sees its outcome.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failed.store(failed, std::memory_order_release);
        m_done.store(true, std::memory_order_release);
    }
    m_finished.notify_all();
}

void ClipLoadJob::Wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done.load(std::memory_order_acquire); });
}

void ModelPose::Refresh(float time, std::span<const std::uint16_t> bones, const void* channelA, const void* channelB)
{
    // Without a player the dirty mark stays, so the work is done once one is attached.
    if (dirty == 0 || player == nullptr)
        return;
    if (ClipLoadJob* job = player->loadJob.Get()) {
        if (!job->IsDone())
            job->Wait();
        if (job->HasFailed()) {
            // A clip that never loaded is never evaluated half-read: the model stands at rest.
            pose.ResetToIdentity();
            if (!m_loggedFailure) {
                m_loggedFailure = true;
                core::Logger::Get().Write("Model pose: the clip load failed; the pose stays at rest", kLogWarning);
            }
            dirty = 0;
            changed = true;
            return;
        }
    }
    pose.ResetToIdentity();
    player->Evaluate(time, bones, pose);
    if (channelA)
        player->ApplyChannel(channelA, channelTargets[0], 0);
    if (channelB)
        player->ApplyChannel(channelB, channelTargets[1], 1);
    // Scales the columns of each 4 by 3 bone matrix, last row included: scale[0] = 2 doubles
    // elements 0, 3, 6 and 9.
    if (scale[0] != 1.0f || scale[1] != 1.0f || scale[2] != 1.0f) {
        for (std::uint16_t bone : bones) {
            if (bone >= pose.boneCount)
                continue;
            float* m = pose.Bone(bone);
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 3; ++column)
                    m[row * 3 + column] *= scale[column];
            }
        }
    }
    dirty = 0;
    changed = true;
}

void ModelAnimationSlot::SetSequence(std::int32_t sequence, const LoadStarter& startLoad)
{
    if (sequence == current || player == nullptr)
        return;
    current = sequence;
    requested = sequence;
    if (player->sequence == sequence)
        return;
    player->sequence = sequence;
    player->frameCounter = 0;
    // The old job is waited out before its replacement starts, so loads begun here don't overlap
    // on one player.
    if (ClipLoadJob* previous = player->loadJob.Get(); previous && !previous->IsDone())
        previous->Wait();
    player->loadJob = startLoad ? startLoad(sequence, *player, 0) : kor::shared_ptr<ClipLoadJob>();
}

}  // namespace kor::graphics
