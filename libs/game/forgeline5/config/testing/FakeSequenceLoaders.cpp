/*
 * Fake sequence resources whose loading and baking a test controls. Frame sets and clips count
 * their polls and report loaded once the chosen number is reached; the loaders copy their current
 * settings into each new object and keep a plain pointer by id for lookup. Clip baking may run on
 * several threads, so its record sits behind a mutex while the gate uses atomics.
 */
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"

#include <algorithm>

namespace kor::testing {

bool FakeFrameSet::LoadGroup()
{
    // The poll counts before the check, so with pollsToLoad at 1 the first call already answers
    // true.
    ++m_polls;
    return IsLoaded();
}

shared_ptr<AssetObject> FakeFrameSet::GetFrame(std::uint32_t index) const
{
    if (index >= m_frameCount)
        return {};
    return MakeShared<game::BakedFrame>();
}

bool FakeSkeletalClip::Load()
{
    ++m_polls;
    return IsLoaded();
}

void FakeSkeletalClip::BakeFrame(std::int32_t frame, game::BakeWorkArea& work, std::optional<std::int8_t> variant,
                                 game::BakedFrame& out) const
{
    if (!gateOpen.load()) {
        // The count rises once per held call, so a test can tell that a bake has arrived before it
        // opens the gate.
        waitingAtGate.fetch_add(1);
        while (!gateOpen.load())
            std::this_thread::yield();
    }
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < workPerFrame; ++i)
        sum = sum * 0.5f + static_cast<float>(i % 7);
    if (!work.empty() && !work[0].empty())
        work[0][0] = sum;
    out.frame = frame;
    out.values.assign(1, variant ? static_cast<float>(*variant) : -1.0f);
    // Locked only after the wait and the arithmetic, so bakes on different threads can overlap.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baked.push_back(frame);
    if (std::find(m_threads.begin(), m_threads.end(), std::this_thread::get_id()) == m_threads.end())
        m_threads.push_back(std::this_thread::get_id());
}

std::vector<std::int32_t> FakeSkeletalClip::GetBaked() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_baked;
}

std::size_t FakeSkeletalClip::GetBakeThreadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.size();
}

shared_ptr<game::FrameSet> FakeSequenceLoaders::MakeFrameSet(std::int32_t groupId)
{
    auto set = MakeShared<FakeFrameSet>(groupId, pollsToLoad, framesPerSet);
    // The map does not own the set: the returned pointer does, and a second set for the same id
    // takes over the entry.
    m_frameSets[groupId] = set.Get();
    log->Add("loaders.MakeFrameSet(" + std::to_string(groupId) + ")");
    return set;
}

shared_ptr<game::SkeletalClip> FakeSequenceLoaders::MakeSkeletalClip(std::int32_t clipId)
{
    auto clip = MakeShared<FakeSkeletalClip>(clipId, pollsToLoad, clipEndFrame);
    clip->gateOpen = clipGateOpen;
    clip->workPerFrame = clipWorkPerFrame;
    m_clips[clipId] = clip.Get();
    log->Add("loaders.MakeSkeletalClip(" + std::to_string(clipId) + ")");
    return clip;
}

shared_ptr<game::SequenceAnimationTarget> FakeSequenceLoaders::MakeAnimation()
{
    ++animationsMade;
    return MakeShared<RecordingAnimation>(log);
}

FakeFrameSet* FakeSequenceLoaders::FrameSetOf(std::int32_t groupId) const
{
    const auto it = m_frameSets.find(groupId);
    return it == m_frameSets.end() ? nullptr : it->second;
}

FakeSkeletalClip* FakeSequenceLoaders::ClipOf(std::int32_t clipId) const
{
    const auto it = m_clips.find(clipId);
    return it == m_clips.end() ? nullptr : it->second;
}

}  // namespace kor::testing
