/*
 * Implements the pose sources that turn a sequence's playback state into bone matrices and channel
 * values. Update picks a moment in the sequence, and the Get queries then copy results through a
 * bone map into the caller's buffers. Frame-list sources share FrameListPair, which gives two
 * frames and a blend fraction; the node tree and curve sources build a local pose and leave the
 * matrices to pose_queries. MaskedLayerPoseSource runs two other sources, a base and an action on
 * top, and updates the base first because the action may read or write its pose. Queries reflect
 * the last Update, so it has to run before them.
 */
#include "graphics/animation/PoseSources.h"

#include "core/math/Quaternion.h"
#include "graphics/animation/ChannelDefaults.h"
#include "graphics/animation/LabelGeometry.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/SkeletonBone.h"
#include "graphics/animation/src/PoseQueries.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kor::game {
namespace {

// A playback that has not started, or that starts later than nowNs, counts as time 0; the unsigned
// subtraction would otherwise wrap to a huge value.
std::uint64_t ElapsedSince(std::uint64_t startTime, std::uint64_t nowNs)
{
    return startTime == ClipPlayback::kNotStarted || nowNs < startTime ? 0 : nowNs - startTime;
}

bool HasClip(const ClipPlayback& playback) { return playback.frames && playback.frames->clip; }

// The frame pair of a frame-list record at nowNs; a and b index frames, -1 when there are none.
struct FramePairAt {
    std::int32_t a = -1;
    std::int32_t b = -1;
    float fraction = 0.0f;
};

FramePairAt FrameListPair(const ClipPlayback& playback, std::uint64_t nowNs)
{
    FramePairAt pair;
    // Returning the pair with both indices at -1 is enough for callers, since At turns them into
    // null frames.
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || frames->frameStarts.empty())
        return pair;
    const auto n = static_cast<std::int32_t>(frames->frameStarts.size());
    pair.a = FrameIndexAt(pair.fraction, ElapsedSince(playback.startTime, nowNs), *frames, playback.loopOffset,
                          playback.loopMode);
    pair.b = NextFrame(pair.a, n, playback);
    return pair;
}

// An index outside the list, including the -1 of an empty pair, gives null, so callers test the
// pointer and not the index.
template <class T>
const T* At(const std::vector<shared_ptr<T>>& items, std::int32_t i)
{
    return i >= 0 && static_cast<std::size_t>(i) < items.size() ? items[static_cast<std::size_t>(i)].Get() : nullptr;
}

// The 12 floats are four rows of three, so the missing fourth column is filled with 0, 0, 0, 1.
void Widen(const float* bone, math::Matrix4& out)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = bone[r * 3 + c];
        out.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
}

// Raises each maximum separately, so one call per frame leaves label limits that cover them all. A
// null frame changes nothing.
void TakeLarger(FrameLabelMaxima& into, const Frame* frame)
{
    if (!frame)
        return;
    FrameLabelMaxima m;
    m.Compute(*frame);
    into.maxTransformLabel = std::max(into.maxTransformLabel, m.maxTransformLabel);
    into.maxColourLabel = std::max(into.maxColourLabel, m.maxColourLabel);
    into.maxChannelLabel = std::max(into.maxChannelLabel, m.maxChannelLabel);
}

// The copy of a pose-shaped 12-float source into map targets, stopping at the first target
// outside out; sources past the bones read identity.
template <class Write>
void CopyBones(const SkeletalPose& pose, std::size_t outCount, std::span<const BoneMapEntry> map, Write write)
{
    // A pose without bones leaves out untouched instead of writing identities.
    if (pose.boneCount == 0)
        return;
    float identity[SkeletalPose::kBoneFloats];
    SetIdentityBone(identity);
    for (const BoneMapEntry& entry : map) {
        if (entry.target >= outCount)
            return;
        write(entry.target, entry.source < pose.boneCount ? pose.Bone(entry.source) : identity);
    }
}

// An absent skeleton or a set index past the end gives an empty span, which later code treats as a
// skeleton without bones.
std::span<const SkeletonBone> SkeletonSetOf(const AnimSkeleton& skeleton)
{
    if (!skeleton.skeleton || skeleton.skeletonSet >= skeleton.skeleton->skeletonSets.size())
        return {};
    return skeleton.skeleton->skeletonSets[skeleton.skeletonSet];
}

std::span<const SkeletonBone> ClipBones(const ClipPlayback& playback)
{
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->clip || !frames->clip->base || frames->skeletonSet >= frames->clip->base->skeletonSets.size())
        return {};
    return frames->clip->base->skeletonSets[frames->skeletonSet];
}

}  // namespace

// Finds the frame-list entry shown after elapsed nanoseconds and how far it has run towards the
// next. With starts 0, 4, 10, length 16 and loopOffset 2, the loop covers 4 to 16. A position of
// 20.5 wraps to 4 + 4.5 = 8.5, which lies in entry 1, and the fraction is 4.5 / 6 = 0.75. Without
// any entries the result is index 0 with fraction 0.
std::int32_t FrameIndexAt(float& fraction, std::uint64_t elapsed, const SequenceFrames& frames,
                          std::int32_t loopOffset, LoopMode loopMode)
{
    const auto count = static_cast<std::int32_t>(frames.frameStarts.size());
    fraction = 0.0f;
    if (count == 0)
        return 0;
    const double length = std::max(frames.length, 0);
    double x = static_cast<double>(elapsed) / ClipPlayback::kFrameNanoseconds;
    double f = std::trunc(x);
    // loopOffset counts entries from the end of the list. It is capped at count so the index below
    // stays valid, and 0 or a negative value means no loop section.
    const std::int32_t loop = std::min(loopOffset, count);
    const double s = loop > 0 ? frames.frameStarts[static_cast<std::size_t>(count - loop)] : 0.0;
    // A loop section of no time has nothing to repeat.
    const bool looping = loopMode != LoopMode::Once && loop > 0 && length - s > 0.0;
    // Past the end without a loop, the last entry is held at fraction 1, which means fully arrived
    // at whatever NextFrame names.
    if (!looping && f >= length) {
        fraction = 1.0f;
        return count - 1;
    }
    // Entries before the loop section play once: only positions beyond its start are wrapped, and
    // they wrap to the loop start, not to 0.
    if (looping && f > s) {
        x = s + std::fmod(x - s, length - s);
        f = std::trunc(x);
    }
    std::int32_t k = 0;
    if (count >= 2) {
        // The first start later than f is one past the wanted entry. Among entries with the same
        // start the last is taken, and the clamp covers a time before the first start.
        const auto it = std::upper_bound(frames.frameStarts.begin(), frames.frameStarts.end(), f,
                                         [](double v, std::int32_t start) { return v < start; });
        k = std::max<std::int32_t>(static_cast<std::int32_t>(it - frames.frameStarts.begin()) - 1, 0);
    }
    const double begin = frames.frameStarts[static_cast<std::size_t>(k)];
    const double end = k + 1 < count ? frames.frameStarts[static_cast<std::size_t>(k + 1)] : length;
    // An entry that takes no time has fraction 0, which also avoids dividing by zero.
    fraction = end > begin ? static_cast<float>((x - begin) / (end - begin)) : 0.0f;
    return k;
}

// Names the frame that k blends towards; k must be a valid index into the n frames. For the last
// frame that is the loop start if there is one: with n = 3 and loopOffset 2, frame 2 leads to
// frame 1.
std::int32_t NextFrame(std::int32_t k, std::int32_t n, const ClipPlayback& playback)
{
    const std::int32_t loop = std::min(playback.loopOffset, n);
    if (k + 1 < n)
        return k + 1;
    if (playback.loopMode != LoopMode::Once && loop > 0)
        return n - loop;
    // Without a loop section, wrap lets the last frame blend to the first, but only when
    // loopOffset is exactly -1. Otherwise the last frame is its own successor and the pose stands
    // still.
    if (playback.wrap && playback.loopOffset == -1)
        return 0;
    return k;
}

// Fills the whole of out, and bones beyond the skeleton get a default transform.
void RestTransforms(std::span<const SkeletonBone> bones, std::span<BoneTransform> out)
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = BoneTransform{};
        if (i >= bones.size())
            continue;
        const SkeletonBone& bone = bones[i];
        math::Quaternion q;
        math::EulerToQuaternion(q, bone.restEuler[1], bone.restEuler[0], bone.restEuler[2]);
        // Rest data is mirrored along z. The quaternion (x, y, -z, -w) is the mirrored rotation up
        // to a common sign, which does not change it, and it matches the negated z of the
        // translation. Scale is the same on both sides of the mirror.
        const float rotation[4] = {q.x, q.y, -q.z, -q.w};
        const float translation[4] = {bone.restTranslation[0], bone.restTranslation[1], -bone.restTranslation[2], 1.0f};
        const float scale[4] = {bone.restScale[0], bone.restScale[1], bone.restScale[2], 1.0f};
        std::copy_n(rotation, 4, out[i].rotation);
        std::copy_n(translation, 4, out[i].translation);
        std::copy_n(scale, 4, out[i].scale);
    }
}

// FrameSetPoseSource

bool FrameSetPoseSource::Update(std::uint64_t nowNs, std::uint64_t context)
{
    // A sequence that is not loaded returns false and leaves the pose and the updated flag as they
    // were.
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->IsLoaded())
        return false;
    const FramePairAt pair = FrameListPair(playback, nowNs);
    const Frame* a = At(frames->frameSets, pair.a);
    const Frame* b = pair.b == pair.a ? a : At(frames->frameSets, pair.b);
    // Before the start, or when neither frame exists, the previous pose is kept, yet the update
    // still counts as done.
    if (playback.startTime != ClipPlayback::kNotStarted && (a || b)) {
        // Only the source's own pose is sized and reset here. A borrowed target belongs to another
        // source, which has prepared it already in its own Update.
        if (!targetPose) {
            FrameLabelMaxima maxima;
            TakeLarger(maxima, a);
            TakeLarger(maxima, b);
            // The companion's frames may be written into this same pose later in the tick, so
            // their labels need room too.
            if (companion && companion->frames && companion->frames->IsLoaded()) {
                const FramePairAt other = FrameListPair(*companion, nowNs);
                TakeLarger(maxima, At(companion->frames->frameSets, other.a));
                TakeLarger(maxima, At(companion->frames->frameSets, other.b));
            }
            // Turns the highest label into an element count: label 5 with 4 floats each needs 24,
            // and a negative maximum means no labels and no storage.
            auto sized = [](std::int32_t max, std::size_t per) {
                return max < 0 ? 0 : (static_cast<std::size_t>(max) + 1) * per;
            };
            pose.Resize(sized(maxima.maxTransformLabel, 1), sized(maxima.maxColourLabel, 4),
                        sized(maxima.maxChannelLabel, 8));
            pose.ResetToIdentity();
        }
        // The owner serves as a mask only if it implements FrameMaskProvider; for any other owner,
        // or none, the mask is null.
        const auto* mask = dynamic_cast<const FrameMaskProvider*>(owner.Get());
        ApplyBlendedFrames(targetPose ? *targetPose : pose, a, b, pair.fraction, LabelGeometryOfPoseContext(context),
                           mask, resetTarget, frames->clip != nullptr);
    }
    updated = 1;
    return true;
}

void FrameSetPoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    CopyBones(Written(), out.size() / SkeletalPose::kBoneFloats, map, [&](std::uint16_t target, const float* bone) {
        std::copy_n(bone, SkeletalPose::kBoneFloats, out.data() + target * SkeletalPose::kBoneFloats);
    });
}

void FrameSetPoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    CopyBones(Written(), out.size(), map, [&](std::uint16_t target, const float* bone) { Widen(bone, out[target]); });
}

void FrameSetPoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const
{
    const SkeletalPose& written = Written();
    const std::size_t n = kind == 0 ? 4 : 8;
    const float* values = kind == 0 ? written.values4 : written.values8;
    const std::size_t channels = (kind == 0 ? written.values4Count : written.values8Count) / n;
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    const float* single = kind == 0 ? defaults.channel4 : defaults.channel8;
    // Channel 0 starts from the default, so it has a value even when the map does not name it.
    std::copy_n(single, std::min(n, out.size()), out.begin());
    for (const BoneMapEntry& entry : map) {
        if ((entry.target + 1u) * n > out.size())
            continue;
        // A source channel the pose lacks reads the single default, without the per-channel table
        // that the key-based sources use.
        const float* from = values && entry.source < channels ? values + entry.source * n : single;
        std::copy_n(from, n, out.data() + entry.target * n);
    }
}

void FrameSetPoseSource::Reset()
{
    PoseSource::Reset();
    // Both pointers refer to objects this source does not own, so they are dropped here and must
    // be set again by whoever layers it.
    resetTarget = 1;
    targetPose = nullptr;
    companion = nullptr;
}

// PreparedFramePoseSource

bool PreparedFramePoseSource::Update(std::uint64_t nowNs, std::uint64_t)
{
    // The queries evaluate at this tick's time, so they answer the same from any caller until the
    // next Update.
    m_nowNs = nowNs;
    updated = 1;
    return true;
}

// Worked out anew for each query from the time stored by Update. A sequence that is not loaded or
// not started gives two null frames, and the queries answer that with identity bones or default
// channels.
PreparedFramePoseSource::Pair PreparedFramePoseSource::Frames() const
{
    Pair out;
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->IsLoaded() || playback.startTime == ClipPlayback::kNotStarted)
        return out;
    const FramePairAt pair = FrameListPair(playback, m_nowNs);
    out.a = At(frames->preparedFrames, pair.a);
    out.b = At(frames->preparedFrames, pair.b);
    out.fraction = pair.fraction;
    return out;
}

void PreparedFramePoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    const std::size_t outCount = out.size() / SkeletalPose::kBoneFloats;
    std::vector<LabelMapEntry> labels;
    labels.reserve(map.size());
    // Targets are filtered here because the frame functions receive the list without further
    // checks in this method. An entry that does not fit is dropped and later ones still count.
    for (const BoneMapEntry& entry : map) {
        if (entry.target < outCount)
            labels.emplace_back(entry.source, entry.target);
    }
    const Pair pair = Frames();
    // With no frame at all the mapped bones become identity, and bones outside the map are left
    // alone.
    if (!pair.a && !pair.b) {
        for (const LabelMapEntry& entry : labels)
            SetIdentityBone(out.data() + entry.second * SkeletalPose::kBoneFloats);
        return;
    }
    if (outCount == 0)
        return;
    // A blend needs both frames; with just one of them, that frame is written unblended.
    if (pair.a && pair.b) {
        if (!labels.empty())
            pair.a->BlendMapped(out, *pair.b, pair.fraction, labels);
        return;
    }
    (pair.a ? pair.a : pair.b)->WriteMapped(out, labels);
}

void PreparedFramePoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    std::vector<float> flat(out.size() * SkeletalPose::kBoneFloats);
    // The buffer starts as identity, so matrices the map does not name come out as identity here
    // instead of keeping the caller's values.
    for (std::size_t i = 0; i < out.size(); ++i)
        SetIdentityBone(flat.data() + i * SkeletalPose::kBoneFloats);
    GetMatrices4x3(flat, map);
    for (std::size_t i = 0; i < out.size(); ++i)
        Widen(flat.data() + i * SkeletalPose::kBoneFloats, out[i]);
}

void PreparedFramePoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map,
                                          std::int32_t kind) const
{
    const Pair pair = Frames();
    const std::size_t n = kind == 0 ? 4 : 8;
    auto valuesOf = [&](const PreparedFrame* frame) -> std::span<const float> {
        if (!frame)
            return {};
        const float* v = kind == 0 ? frame->pose.values4 : frame->pose.values8;
        const std::size_t count = kind == 0 ? frame->pose.values4Count : frame->pose.values8Count;
        return v ? std::span<const float>(v, count) : std::span<const float>();
    };
    // A channel without a flag byte counts as 0, which allows blending.
    auto noBlendOf = [&](const PreparedFrame* frame, std::size_t channel) -> std::uint8_t {
        const std::vector<std::uint8_t>& bytes = kind == 0 ? frame->colourNoBlend : frame->channelNoBlend;
        return channel < bytes.size() ? bytes[channel] : 0;
    };
    if (!pair.a && !pair.b) {
        pose_queries::WriteDefaultChannels(out, kind);
        return;
    }
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    std::copy_n(kind == 0 ? defaults.channel4 : defaults.channel8, std::min(n, out.size()), out.begin());
    const std::span<const float> a = valuesOf(pair.a);
    const std::span<const float> b = valuesOf(pair.b);
    for (const BoneMapEntry& entry : map) {
        const std::size_t s = entry.source;
        const std::size_t d = entry.target;
        if ((d + 1) * n > out.size())
            continue;
        const bool aHas = a.size() >= (s + 1) * n;
        const bool bHas = b.size() >= (s + 1) * n;
        // The channel is held, not blended, when a frame is missing, when bit 2 is set on the
        // first frame or when bit 1 is set on the second. Each frame can thus forbid the blend on
        // its own side of the pair.
        const bool hold = !pair.a || !pair.b || (pair.a && (noBlendOf(pair.a, s) & 2) != 0) ||
                          (pair.b && (noBlendOf(pair.b, s) & 1) != 0);
        // A held channel shows the first frame's value for the whole interval, and the second
        // frame's only when there is no first. At fraction 0.5 between 0 and 1, a held channel
        // gives 0 and a blended one 0.5.
        const std::span<const float> held = pair.a ? a : b;
        const bool heldHas = pair.a ? aHas : bHas;
        for (std::size_t k = 0; k < n; ++k) {
            const float x = aHas ? a[s * n + k] : pose_queries::DefaultChannel(s, k, kind);
            const float y = bHas ? b[s * n + k] : pose_queries::DefaultChannel(s, k, kind);
            out[d * n + k] = hold ? (heldHas ? held[s * n + k] : pose_queries::DefaultChannel(s, k, kind))
                                  : x + (y - x) * pair.fraction;
        }
    }
}

// MaskedLayerPoseSource

void MaskedLayerPoseSource::SetLayers(const ClipPlayback& base, const ClipPlayback& action,
                                      shared_ptr<BoneWeightSource> mask)
{
    // Only the records are stored; the child sources receive them at the next Update, which also
    // hands both of them the mask as owner.
    baseRecord = base;
    actionRecord = action;
    owner = std::move(mask);
}

// Chooses a clip or a frame-set source for each layer, depending on whether its sequence has a
// clip, and connects the two before running them. All four combinations can occur, and the links
// between the children are set again on each call because the records may have changed.
bool MaskedLayerPoseSource::Update(std::uint64_t nowNs, std::uint64_t context)
{
    const bool baseSkeletal = HasClip(baseRecord);
    const bool actionSkeletal = HasClip(actionRecord);
    const bool bothSkeletal = baseSkeletal && actionSkeletal;
    if (baseSkeletal) {
        baseClip.playback = baseRecord;
        baseClip.owner = owner;
        if (bothSkeletal) {
            // With two clips the base gets no overlay, since the action clip below takes the
            // base's pose as its own.
            baseClip.SetOverlay({}, false);
        } else {
            m_baseRest.resize(baseClip.localPose.size());
            RestTransforms(ClipBones(baseRecord), m_baseRest);
            baseClip.SetOverlay(m_baseRest, false);
        }
        first = &baseClip;
    } else {
        baseFrames.playback = baseRecord;
        // The base pose may also receive the action's frames, so the base has to size it for the
        // labels of both.
        baseFrames.companion = &actionRecord;
        baseFrames.resetTarget = 1;
        baseFrames.owner = owner;
        baseFrames.targetPose = nullptr;
        first = &baseFrames;
    }
    if (actionSkeletal) {
        actionClip.playback = actionRecord;
        actionClip.owner = owner;
        second = &actionClip;
        if (bothSkeletal) {
            // The base has to finish first: its localPose is the overlay the action reads in the
            // next step.
            first->Update(nowNs, context);
            actionClip.SetOverlay(baseClip.localPose, true);
            const bool done = second->Update(nowNs, context);
            updated = 1;
            return done;
        }
        m_actionRest.resize(actionClip.localPose.size());
        RestTransforms(ClipBones(actionRecord), m_actionRest);
        actionClip.SetOverlay(m_actionRest, true);
    } else {
        actionFrames.playback = actionRecord;
        actionFrames.companion = &actionRecord;
        // The action must not clear its target, because that may be the base pose already holding
        // this tick's result.
        actionFrames.resetTarget = 0;
        actionFrames.owner = owner;
        // Over a frame-set base the action writes straight into the base's pose. Over a clip base
        // there is no such pose, so it fills its own.
        actionFrames.targetPose = baseSkeletal ? nullptr : &baseFrames.pose;
        second = &actionFrames;
    }
    // The order matters here too, as the base resets and fills the pose the action may then write
    // into. The return value is the action's alone.
    first->Update(nowNs, context);
    const bool done = second->Update(nowNs, context);
    updated = 1;
    return done;
}

void MaskedLayerPoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    // Both layers write to the same buffer, so where both write an entry, the action's value
    // stays. The same order holds in the two queries below.
    if (first)
        first->GetMatrices4x3(out, map);
    if (second)
        second->GetMatrices4x3(out, map);
}

void MaskedLayerPoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    if (first)
        first->GetMatrices(out, map);
    if (second)
        second->GetMatrices(out, map);
}

void MaskedLayerPoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map,
                                        std::int32_t kind) const
{
    if (first)
        first->GetChannels(out, map, kind);
    if (second)
        second->GetChannels(out, map, kind);
}

// NodeTreePoseSource

bool NodeTreePoseSource::Update(std::uint64_t, std::uint64_t context)
{
    if (!root)
        return false;
    const AnimSkeleton& skeleton = root->GetSkeleton();
    // A tree without a skeleton has no bones, so the pose and the matrices come out empty.
    m_boneCount = skeleton.skeleton ? skeleton.skeleton->boneCount : 0;
    BoneKeyPairs keys;
    // Tries the cheaper routes first: two key pairs, then a complete tree of key pairs, and a full
    // node evaluation only when neither is available.
    if (root->GetKeyPairs(keys, m_boneCount)) {
        // Every bone comes from the two key pairs: the pose and its matrices in one walk.
        localPose.resize(m_boneCount);
        pose_queries::SampleKeyPairsWithSkinInline<kInlineMatrices>(localPose, keys, SkeletonSetOf(skeleton),
                                                                    attachments, matrices);
    } else if (BoneKeyTree tree; root->GetKeyTree(tree, m_boneCount) && tree.IsComplete()) {
        // Blends of key pairs nested deeper: still one walk.
        localPose.resize(m_boneCount);
        pose_queries::SampleKeyTreeWithSkinInline<kInlineMatrices>(localPose, tree, SkeletonSetOf(skeleton),
                                                                   attachments, matrices);
    } else {
        // A fresh rest value for every bone: a child that writes fewer bones leaves no stale ones.
        localPose.assign(m_boneCount, BoneTransform{});
        // The nodes write the local pose only, so the matrices need a second pass once all bones
        // are in place.
        root->Evaluate(localPose, 0, context);
        pose_queries::ComputeSkinMatricesInline<kInlineMatrices>(localPose, SkeletonSetOf(skeleton), attachments,
                                                                 matrices);
    }
    updated = 1;
    return true;
}

void NodeTreePoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    // Uses the bone count of the last Update, so the limit matches the matrices even if the root's
    // skeleton has changed since.
    pose_queries::WriteMatrices4x3(out, map, matrices, m_boneCount);
}

void NodeTreePoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    pose_queries::WriteMatrices(out, map, matrices, m_boneCount);
}

bool NodeTreePoseSource::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    return pose_queries::TransformByBone(point, map, matrices, m_boneCount);
}

// The tree supplies bones but no channel values, so the map is not consulted and the whole buffer
// gets the defaults.
void NodeTreePoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry>, std::int32_t kind) const
{
    pose_queries::WriteDefaultChannels(out, kind);
}

void NodeTreePoseSource::Reset()
{
    PoseSource::Reset();
    // Without a root the next Update returns false until a new one is set.
    root = nullptr;
}

// CurvePoseSource

bool CurvePoseSource::Update(std::uint64_t nowNs, std::uint64_t)
{
    const SequenceFrames* frames = playback.frames.Get();
    if (!frames || !frames->clip || !frames->IsLoaded())
        return false;
    const ContentSkeletalClip& clip = *frames->clip;
    // An empty optional tells Build that the sequence names no variant set, which differs from
    // naming set 0.
    const std::optional<std::int8_t> variant =
        frames->hasVariantSet ? std::optional<std::int8_t>(static_cast<std::int8_t>(frames->variantSet)) : std::nullopt;
    const ClipFrame at = ClipPlayback::FrameFromTime(playback, ElapsedSince(playback.startTime, nowNs));
    // True for neighbouring frames, for a held frame and for a time exactly on a frame. Frame 12
    // followed by 13 at fraction 0.25 is built once, at 12.25.
    if (at.nextFrame == at.frame + 1 || at.nextFrame == at.frame || at.fraction == 0.0f) {
        // Along the curves: the position between two neighbouring frames is a point on them.
        const float fraction = at.nextFrame == at.frame + 1 ? at.fraction : 0.0f;
        SkeletalKey::Build(state, clip, static_cast<float>(at.frame) + fraction, variant);
    } else {
        // A wrap to the loop start has no curve between the frames: blend the two keys.
        SkeletalKey::Build(state, clip, static_cast<float>(at.frame), variant);
        // Going from frame 30 back to frame 5 at fraction 0.5 has to mix those two keys evenly;
        // the curve position halfway, 17.5, would show an unrelated pose.
        SkeletalKey::Build(m_next, clip, static_cast<float>(at.nextFrame), variant);
        // A copy, because Sample writes its result into state.bones, which is also its first
        // input.
        const std::vector<BoneTransform> from = state.bones;
        BoneKeyframes::Sample(state.bones, from, m_next.bones, at.fraction);
        for (auto [to, a, b] : {std::tuple{&state.values4, m_next.values4.data(), m_next.values4.size()},
                                std::tuple{&state.values8, m_next.values8.data(), m_next.values8.size()}}) {
            // Stops at the shorter array, so values that only the first key has keep what that key
            // gave them.
            for (std::size_t i = 0; i < std::min(to->size(), b); ++i)
                (*to)[i] += (a[i] - (*to)[i]) * at.fraction;
        }
    }
    m_boneCount = clip.base ? clip.base->boneCount : 0;
    // Has to follow both branches above, since the wrap blend still changes state.bones.
    pose_queries::ComputeSkinMatricesInline<ClipPoseSource::kInlineMatrices>(state.bones, ClipBones(playback),
                                                                             attachments, matrices);
    // From here on GetChannels reads the built key; until then it passes null and gets the
    // defaults.
    hasResult = 1;
    updated = 1;
    return true;
}

void CurvePoseSource::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    pose_queries::WriteMatrices4x3(out, map, matrices, m_boneCount);
}

void CurvePoseSource::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    pose_queries::WriteMatrices(out, map, matrices, m_boneCount);
}

bool CurvePoseSource::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    return pose_queries::TransformByBone(point, map, matrices, m_boneCount);
}

void CurvePoseSource::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const
{
    // One key, no second and fraction 0: the blend between frames already happened in Update, so
    // the values go out as they are.
    pose_queries::WriteKeyChannels(out, map, kind, hasResult ? &state : nullptr, nullptr, 0.0f);
}

void CurvePoseSource::Reset()
{
    PoseSource::Reset();
    state = SkeletalKey{};
    m_next = SkeletalKey{};
    // With the matrices gone, matrix queries leave the caller's buffer unchanged and
    // TransformPoint returns false until the next successful Update.
    matrices.clear();
    hasResult = 0;
    m_boneCount = 0;
}

}  // namespace kor::game
