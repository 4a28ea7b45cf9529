/*
 * Turns a playback clock into bone poses and skin matrices. Update stores the time, blends two
 * keys into localPose, mixes in the overlay and then computes the matrices, each step reading what
 * the one before it left. The matrix getters read the result of the last successful Update, while
 * GetChannels looks the keys up again at the stored time.
 */
#include "graphics/animation/ClipPoseSource.h"

#include "graphics/animation/ChannelDefaults.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/src/PoseQueries.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kor::game {
namespace {

struct KeyPair {
    const SkeletalKey* a = nullptr;
    const SkeletalKey* b = nullptr;
    float fraction = 0.0f;
};

// Needs keyCount of at least 1, because the clamp has no valid range otherwise; KeysAt checks this
// first. With an interval of 2, frame 7 gives floor(3.5) = key 3, or key 2 if there are just 3
// keys.
std::size_t KeyIndex(std::uint32_t frame, float interval, std::int32_t keyCount)
{
    const float step = interval > 0.0f ? interval : 1.0f;
    const float at = std::floor(static_cast<float>(frame) / step);
    // Indexes past the keys read the last key.
    const auto last = static_cast<float>(keyCount - 1);
    return static_cast<std::size_t>(std::clamp(at, 0.0f, last));
}

// Gives two null keys and a fraction of 0 while the frames are not usable, so callers must accept
// null.
KeyPair KeysAt(const ClipPlayback& playback, std::uint64_t nowNs)
{
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->clip || !frames->IsLoaded() || frames->keyCount <= 0 || !frames->keys)
        return {};
    // The subtraction is unsigned, so a clock behind the start time would wrap to a huge value; it
    // counts as time 0 instead.
    const std::uint64_t elapsed =
        playback.startTime == ClipPlayback::kNotStarted || nowNs < playback.startTime ? 0 : nowNs - playback.startTime;
    const ClipFrame cf = ClipPlayback::FrameFromTime(playback, elapsed);
    KeyPair pair;
    pair.a = &frames->keys[KeyIndex(cf.frame, frames->keyInterval, frames->keyCount)];
    pair.b = &frames->keys[KeyIndex(cf.nextFrame, frames->keyInterval, frames->keyCount)];
    pair.fraction = cf.fraction;
    return pair;
}

}  // namespace

// Splits elapsed time into a frame, the frame to blend toward and the fraction between them. With
// 10 frames, 10 keys and a loop section of 4, loopStart is 6, so whole frame 13 maps to 6 + 7 % 4
// = 9, whose next frame is 6.
ClipFrame ClipPlayback::FrameFromTime(const ClipPlayback& playback, std::uint64_t elapsed)
{
    ClipFrame out;
    const double x = static_cast<double>(elapsed) / kFrameNanoseconds;
    // The cap keeps the value inside the int64 range, where the cast is defined.
    const auto whole = static_cast<std::int64_t>(std::min(std::floor(x), 4.0e18));
    const SequenceFrames* frames = playback.frames.Get();
    std::int64_t count = 0;
    std::int64_t keys = 0;
    if (frames) {
        count = frames->clip ? static_cast<std::int64_t>(frames->clip->endFrame) - frames->clip->firstFrame
                             : static_cast<std::int64_t>(frames->frameSets.size());
        keys = frames->keyCount;
    }
    // A loop section longer than the frames covers them all; one of no frames loops nothing.
    const std::int64_t loop = std::min<std::int64_t>(playback.loopOffset, count);
    // Requiring loop > 0 also keeps the modulo below from dividing by zero.
    const bool looping = playback.loopMode != LoopMode::Once && playback.loopOffset != -1 && loop > 0;
    const std::int64_t loopStart = count - loop;
    std::int64_t frame = 0;
    if (looping)
        frame = whole < loopStart ? whole : loopStart + (whole - loopStart) % loop;
    else
        frame = whole < count ? whole : std::max<std::int64_t>(count - 1, 0);
    // With no following key, loop or wrap, the frame blends with itself and the pose holds.
    std::int64_t next = frame;
    if (frame + 1 < keys)
        next = frame + 1;
    else if (looping)
        next = loopStart;
    else if (playback.wrap && playback.loopOffset == -1)
        next = 0;
    out.frame = static_cast<std::uint32_t>(frame);
    out.nextFrame = static_cast<std::uint32_t>(next);
    // Once a clip that does not loop has run out, full weight stays on the next frame instead of
    // cycling with the clock.
    out.fraction = !looping && whole >= count ? 1.0f : static_cast<float>(x - std::floor(x));
    return out;
}

// Handles a map of exactly one entry; for other sizes it returns false and leaves the point as it
// was.
bool PoseSource::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    if (map.size() != 1)
        return false;
    math::Matrix4 m;
    GetMatrices(std::span<math::Matrix4>(&m, 1), std::span<const BoneMapEntry>(map.data(), 1));
    pose_queries::TransformBy(point, m);
    return true;
}

void PoseSource::Reset()
{
    owner.Reset();
    updated = 0;
}

// On false nothing is touched, so the matrices of an earlier update remain readable.
bool ClipPoseSource::Update(std::uint64_t nowNs, std::uint64_t)
{
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->clip || !frames->IsLoaded())
        return false;
    m_nowNs = nowNs;
    SampleClip(nowNs);
    ApplyOverlay();
    ComputeMatrices();
    updated = 1;
    return true;
}

// The overlay is kept as a view, so the caller's pose must outlive every Update that may read it.
void ClipPoseSource::SetOverlay(std::span<const BoneTransform> pose, bool invert)
{
    overlay = pose;
    invertWeights = invert ? 1 : 0;
}

namespace {

// Null and absent keys both read as one shared default key, which spares callers separate checks.
const SkeletalKey& PresentOrEmpty(const SkeletalKey* key)
{
    static const SkeletalKey kEmpty;
    return key && key->present ? *key : kEmpty;
}

}  // namespace

void ClipPoseSource::SamplePlayback(const ClipPlayback& playback, std::uint64_t nowNs, std::vector<BoneTransform>& pose)
{
    // The first key decides the bone count, so a missing key leaves the pose empty.
    pose.resize(PresentOrEmpty(KeysAt(playback, nowNs).a).bones.size());
    SamplePlaybackInto(playback, nowNs, pose);
}

// Returns how many bones were written: the smaller of the room in out and the bones of the first
// key. Entries past that keep their old values.
std::size_t ClipPoseSource::SamplePlaybackInto(const ClipPlayback& playback, std::uint64_t nowNs,
                                               std::span<BoneTransform> out)
{
    std::span<const BoneTransform> a;
    std::span<const BoneTransform> b;
    float fraction = 0.0f;
    PlaybackKeys(playback, nowNs, a, b, fraction);
    const std::size_t count = std::min(out.size(), a.size());
    BoneKeyframes::Sample(out.first(count), a, b, fraction);
    return count;
}

// The spans view bones owned elsewhere, so use them only while the playback's frames stay alive.
void ClipPoseSource::PlaybackKeys(const ClipPlayback& playback, std::uint64_t nowNs,
                                  std::span<const BoneTransform>& from, std::span<const BoneTransform>& to,
                                  float& fraction)
{
    const KeyPair pair = KeysAt(playback, nowNs);
    from = PresentOrEmpty(pair.a).bones;
    to = PresentOrEmpty(pair.b).bones;
    fraction = pair.fraction;
}

void ClipPoseSource::SampleClip(std::uint64_t nowNs) { SamplePlayback(playback, nowNs, localPose); }

void ClipPoseSource::ApplyOverlay()
{
    if (overlay.empty() || !owner)
        return;
    const std::span<const float> weights = owner->GetBoneWeights();
    if (weights.empty())
        return;
    const std::size_t count = std::min(localPose.size(), overlay.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Bones without a weight count as 0, which inversion turns into 1, giving them the overlay
        // in full. A weight of 0.25 becomes 0.75.
        float w = i < weights.size() ? weights[i] : 0.0f;
        if (invertWeights)
            w = 1.0f - w;
        // Translation and scale move linearly toward the overlay, rotation by normalised blend.
        const BoneTransform from = localPose[i];
        // The source is a copy because the result is written over the same localPose element.
        BoneKeyframes::Sample(std::span<BoneTransform>(&localPose[i], 1), std::span<const BoneTransform>(&from, 1),
                              overlay.subspan(i, 1), w);
    }
}

// Dereferences the frames unchecked, relying on Update having tested them.
void ClipPoseSource::ComputeMatrices()
{
    const SequenceFrames& frames = *playback.frames;
    std::span<const SkeletonBone> bones;
    // A skeleton set index out of range leaves the bone list empty rather than reading past the
    // sets.
    if (frames.clip && frames.clip->base && frames.skeletonSet < frames.clip->base->skeletonSets.size())
        bones = frames.clip->base->skeletonSets[frames.skeletonSet];
    pose_queries::ComputeSkinMatricesInline<kInlineMatrices>(localPose, bones, attachments, matrices);
}

std::size_t ClipPoseSource::BoneCount() const
{
    const SequenceFrames* frames = playback.frames.Get();
    return frames && frames->clip && frames->clip->base ? frames->clip->base->boneCount : 0;
}

void ClipPoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    pose_queries::WriteMatrices(out, map, matrices, BoneCount());
}

void ClipPoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    pose_queries::WriteMatrices4x3(out, map, matrices, BoneCount());
}

bool ClipPoseSource::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    return pose_queries::TransformByBone(point, map, matrices, BoneCount());
}

// Using the time stored by Update keeps the channels in step with the matrices.
void ClipPoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const
{
    const KeyPair timed = KeysAt(playback, m_nowNs);
    pose_queries::WriteKeyChannels(out, map, kind, timed.a, timed.b, timed.fraction);
}

}  // namespace kor::game
