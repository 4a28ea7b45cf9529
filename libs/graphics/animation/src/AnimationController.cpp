/*
 * Plays clips on two layers, a base (0) and an action (1), and fades between clips and between
 * layers. Play records a request; Update takes it over, notes when clips and layers changed, then
 * picks one source: the masked pair, a single layer played directly, or a node tree from
 * ComposeLayers. The queries go through Forward, which shares m_outputMutex with Update. Play and
 * the layer records are not covered by that mutex, so Play, Reset and Update must not overlap.
 */
#include "graphics/animation/AnimationController.h"

#include "graphics/animation/SequenceFrames.h"

#include <algorithm>

namespace kor::game {
namespace {

bool HasSkeletalClip(const ClipPlayback& record) { return record.frames && record.frames->clip; }

// A handle copy that leaves the counts alone when both already hold the same object: the records
// are copied every Update and their frames seldom change.
template <class T>
void KeepOrAssign(shared_ptr<T>& to, const shared_ptr<T>& from)
{
    if (to.Get() != from.Get())
        to = from;
}

void CopyPlayback(ClipPlayback& to, const ClipPlayback& from)
{
    to.startTime = from.startTime;
    to.loopOffset = from.loopOffset;
    to.loopMode = from.loopMode;
    to.wrap = from.wrap;
    KeepOrAssign(to.frames, from.frames);
}

void CopySkeleton(AnimSkeleton& to, const AnimSkeleton& from)
{
    KeepOrAssign(to.skeleton, from.skeleton);
    to.skeletonSet = from.skeletonSet;
}

// Frames that drive transparency, colour or texture channels play directly.
bool AnimatesChannels(const SequenceFrames& frames)
{
    return frames.hasTransparency != 0 || frames.colourMode != 2 || frames.hasTexture != 0;
}

// Two skeletons without a base both give -1 and so compare as equal in LayerNode, whereas
// SameSkeleton rejects a missing one.
std::int32_t BaseId(const AnimSkeleton& skeleton) { return skeleton.skeleton ? skeleton.skeleton->id : -1; }

// Points a timed blend from first to second over [start, start + length) on the smooth curve.
AnimNode* Fade(AnimTimeBlendNode& blend, AnimNode& first, AnimNode& second, std::uint64_t start, std::uint64_t length)
{
    blend.SetChildren(first, second);
    blend.start = start;
    blend.end = start + length;
    blend.curve = AnimBlendCurve::SmoothStep;
    return &blend;
}

bool SameSkeleton(const AnimSkeleton& a, const AnimSkeleton& b)
{
    return a.skeleton && b.skeleton && a.skeleton->id == b.skeleton->id &&
           a.skeleton->boneCount == b.skeleton->boneCount;
}

}  // namespace

void PoseProvider::CancelPendingJob()
{
    if (!pendingJob)
        return;
    // An unfinished job is stopped and released in every case; a finished one stays when
    // keepFinishedJob is set.
    if (!keepFinishedJob || !pendingJob->IsFinished()) {
        pendingJob->Stop();
        pendingJob.Reset();
    }
}

void ClipNode::SetPlayback(const ClipPlayback& record)
{
    CopyPlayback(playback, record);
    const SequenceFrames* frames = record.frames.Get();
    if (frames && frames->clip) {
        KeepOrAssign(skeleton.skeleton, frames->clip->base);
        // A variant set on the frames overrides the clip's own skeleton set. The skeleton must
        // follow the playback, because LayerNode and ComposeLayers compare skeletons to decide
        // whether a fade is possible.
        skeleton.skeletonSet = frames->hasVariantSet ? frames->variantSet : frames->clip->skeletonSet;
    } else {
        CopySkeleton(skeleton, AnimSkeleton::Empty());
    }
}

void ClipNode::Evaluate(std::span<BoneTransform> pose, std::uint64_t, std::uint64_t)
{
    // Without a skeletal clip the pose keeps what the caller put in it. Sampling uses the clock,
    // not the two time arguments.
    if (!HasSkeletalClip(playback))
        return;
    ClipPoseSource::SamplePlaybackInto(playback, m_clock.now, pose);
}

bool ClipNode::GetKeyBlend(KeyBlend& out) const
{
    if (HasSkeletalClip(playback)) {
        ClipPoseSource::PlaybackKeys(playback, m_clock.now, out.from, out.to, out.fraction);
    } else {
        // The result is true even without a clip, with out set back to its default, so callers do
        // not read stale keys.
        out = KeyBlend{};
    }
    return true;
}

const AnimSkeleton& ClipNode::GetSkeleton() const { return playback.frames ? skeleton : AnimSkeleton::Empty(); }

void HeldPoseNode::Evaluate(std::span<BoneTransform> out, std::uint64_t, std::uint64_t)
{
    // The shorter length wins: with 60 bones in out and 50 held, the last 10 are left as they
    // were.
    std::copy_n(pose.begin(), std::min(out.size(), pose.size()), out.begin());
}

AnimationController::AnimationController(const AnimationClock& clock)
    : m_clock(clock),
      m_clipNodes{ClipNode(clock), ClipNode(clock), ClipNode(clock), ClipNode(clock)},
      m_fadeInNode(m_clipNodes[1], m_clipNodes[3], 0, 0, clock),
      m_actionCrossfadeNode(m_clipNodes[2], m_clipNodes[3], 0, 0, clock),
      m_fadeOutNode(m_clipNodes[3], m_clipNodes[1], 0, 0, clock),
      m_baseCrossfadeNode(m_clipNodes[0], m_clipNodes[1], 0, 0, clock)
{
    // The children and times given above are placeholders that Fade replaces before use, along
    // with the curve. The mode set here is the part that stays.
    for (AnimTimeBlendNode* node : {&m_fadeInNode, &m_actionCrossfadeNode, &m_fadeOutNode, &m_baseCrossfadeNode}) {
        node->mode = AnimBlendMode::Override;
        node->curve = AnimBlendCurve::Linear;
    }
}

AnimationController::~AnimationController() { CancelPendingJob(); }

shared_ptr<AnimationController> AnimationController::Make() { return ObjectPool<AnimationController>::MakeShared(); }

void AnimationController::Play(std::uint64_t startTime, const shared_ptr<SequenceFrames>& frames, std::uint8_t property0,
                               std::uint8_t property1, std::int32_t layer, std::int32_t loopOffset, LoopMode loopMode,
                               bool wrap)
{
    // The pending job is cancelled even when the layer number is then rejected.
    CancelPendingJob();
    if (layer != 0 && layer != 1)
        return;
    clipProperty0 = property0;
    clipProperty1 = property1;
    // Nothing changes on screen yet: the next Update copies the request to current.
    ClipPlayback& record = requested[static_cast<std::size_t>(layer)];
    record.startTime = startTime;
    if (record.frames.Get() != frames.Get())
        record.frames = frames;
    record.loopOffset = loopOffset;
    record.loopMode = loopMode;
    record.wrap = wrap ? 1 : 0;
    layerActive[static_cast<std::size_t>(layer)] = 1;
}

void AnimationController::Reset()
{
    CancelPendingJob();
    // The playback records stay as they are. With both flags clear, Update returns before it
    // evaluates anything, until a layer is made active again.
    layerActive = {0, 0};
    modelChanged = 1;
    {
        // Taking the lock lets a running query finish before the flag drops; later ones get false.
        const std::lock_guard lock(m_outputMutex);
        evaluated.store(0, std::memory_order_release);
    }
    clipProperty0 = 0;
    clipProperty1 = 2;
    actionMask.Reset();
}

void AnimationController::Update(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t now = m_clock.now;
    for (std::size_t i = 0; i < 2; ++i) {
        // Only a different frames object counts as a clip change. Playing the same one again with
        // a new start time restarts it without a crossfade. The old record must be saved before
        // CopyPlayback overwrites it.
        if (requested[i].frames.Get() != current[i].frames.Get()) {
            previous[i] = current[i];
            changeTime[i] = now;
        }
        CopyPlayback(current[i], requested[i]);
    }
    if (!layerWasActive[1] && layerActive[1])
        actionOnTime = now;
    // The action has just gone off. The last tree pose is saved here, before treeSource is reset
    // below, so that the fade-out has something to start from if the action's clip is gone. It
    // exists only if the last Update evaluated the tree.
    if (layerWasActive[1] && !layerActive[1] && snapshotValid) {
        actionOffTime = now;
        heldPose = treeSource.localPose;
        heldSkeleton = snapshotSkeleton;
    }
    layerWasActive = layerActive;
    snapshotValid = 0;
    if (!layerActive[0] && !layerActive[1])
        return;

    // The lock covers both the choice and the evaluation of the source, so a query cannot see one
    // that is half updated.
    const std::lock_guard lock(m_outputMutex);
    bool chosen = false;
    if (actionMask && layerActive[0] && layerActive[1]) {
        maskedLayers.Reset();
        maskedLayers.SetLayers(current[0], current[1], actionMask);
        output = &maskedLayers;
        chosen = true;
    }
    // Counts down from 1 to 0, so the action layer is looked at before the base. A layer without a
    // skeletal clip, or one that drives channels, cannot go through the node tree and plays alone.
    for (std::size_t i = 2; !chosen && i-- > 0;) {
        const SequenceFrames* frames = current[i].frames.Get();
        if (layerActive[i] && (!HasSkeletalClip(current[i]) || (frames && AnimatesChannels(*frames)))) {
            SelectLayerSource(i);
            chosen = true;
        }
    }
    if (!chosen)
        ComposeLayers();
    // The clock's time is passed in place of a, so the source is evaluated at the same moment the
    // fades are measured from.
    output->Update(now, b);
    (void)a;
    evaluated.exchange(1, std::memory_order_acq_rel);
    // topNode may be left over from an earlier Update when another source was chosen, hence the
    // test on output.
    if (output == &treeSource && topNode) {
        CopySkeleton(snapshotSkeleton, topNode->GetSkeleton());
        snapshotValid = 1;
    }
}

void AnimationController::SelectLayerSource(std::size_t i)
{
    treeSource.Reset();
    // The choice runs from skeletal clip to prepared frames to frame set, which also takes a layer
    // with no frames. The layer's other sources are reset so that they do not hold on to old
    // playback.
    const SequenceFrames* frames = current[i].frames.Get();
    if (frames && frames->clip) {
        clipSources[i].playback = current[i];
        output = &clipSources[i];
        curveSources[i].Reset();
        frameSetSources[i].Reset();
        preparedSources[i].Reset();
    } else if (frames && !frames->preparedFrames.empty()) {
        preparedSources[i].playback = current[i];
        output = &preparedSources[i];
        frameSetSources[i].Reset();
        clipSources[i].Reset();
        curveSources[i].Reset();
    } else {
        frameSetSources[i].Reset();
        frameSetSources[i].playback = current[i];
        output = &frameSetSources[i];
        preparedSources[i].Reset();
        clipSources[i].Reset();
        curveSources[i].Reset();
    }
}

AnimNode* AnimationController::LayerNode(std::size_t i)
{
    // Gives the node that stands for one layer, blended with the layer's previous clip while its
    // crossfade lasts. The base gives null without a clip; the action falls back to the held pose,
    // so ComposeLayers can use its result without a null test.
    if (!HasSkeletalClip(current[i])) {
        if (i == 0)
            return nullptr;
        m_heldPoseNode.pose = heldPose;
        m_heldPoseNode.skeleton = heldSkeleton;
        return &m_heldPoseNode;
    }
    const std::uint64_t fade = i == 0 ? kBaseCrossfadeNs : kActionCrossfadeNs;
    // Base clips use nodes 0 and 1, action clips 2 and 3, with the older clip first. For layer 1
    // that is 2 before and 3 now.
    ClipNode& before = m_clipNodes[i * 2];
    ClipNode& now = m_clipNodes[i * 2 + 1];
    AnimTimeBlendNode& blend = i == 0 ? m_baseCrossfadeNode : m_actionCrossfadeNode;
    now.SetPlayback(current[i]);
    // The end is exclusive: with a change at 1000 and a fade of 200, 1199 still blends and 1200
    // shows the new clip alone. Clips on different base skeletons cut over at once.
    if (HasSkeletalClip(previous[i]) && m_clock.now < changeTime[i] + fade) {
        before.SetPlayback(previous[i]);
        if (BaseId(before.skeleton) == BaseId(now.skeleton))
            return Fade(blend, before, now, changeTime[i], fade);
    }
    return &now;
}

void AnimationController::DropLayer(std::size_t i)
{
    layerActive[i] = 0;
    layerWasActive[i] = 0;
    // All three records go together. If the request stayed, the next Update would copy it back
    // into current, and an old previous could start a crossfade.
    requested[i] = ClipPlayback{};
    current[i] = ClipPlayback{};
    previous[i] = ClipPlayback{};
}

void AnimationController::ComposeLayers()
{
    const std::uint64_t now = m_clock.now;
    if (layerActive[1]) {
        if (now < actionOnTime + kActionFadeInNs) {
            AnimNode* base = LayerNode(0);
            AnimNode* action = LayerNode(1);
            topNode = base && SameSkeleton(base->GetSkeleton(), action->GetSkeleton())
                          ? Fade(m_fadeInNode, *base, *action, actionOnTime, kActionFadeInNs)
                          : action;
        } else {
            // Once the fade-in is over the base is hidden, so it is dropped and needs a new Play
            // to come back.
            topNode = LayerNode(1);
            DropLayer(0);
        }
    } else if (now >= actionOffTime + kActionFadeOutNs) {
        topNode = LayerNode(0);
        DropLayer(1);
    } else {
        AnimNode* action = LayerNode(1);
        AnimNode* base = LayerNode(0);
        // If the skeletons differ, the base shows at once, just as the fade-in above goes straight
        // to the action.
        topNode = base && SameSkeleton(action->GetSkeleton(), base->GetSkeleton())
                      ? Fade(m_fadeOutNode, *action, *base, actionOffTime, kActionFadeOutNs)
                      : base;
    }
    treeSource.Reset();
    treeSource.root = topNode;
    output = &treeSource;
}

template <class Query>
bool AnimationController::Forward(Query query) const
{
    const std::lock_guard lock(m_outputMutex);
    // False means that nothing has been evaluated since the start or the last Reset, and the query
    // is not run. Otherwise it runs with the lock held and waits for any Update in progress.
    if (!evaluated.load(std::memory_order_acquire) || !output)
        return false;
    query(*output);
    return true;
}

bool AnimationController::GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const
{
    return Forward([&](const PoseSource& source) { source.GetMatrices4x3(out, map); });
}

bool AnimationController::GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const
{
    return Forward([&](const PoseSource& source) { source.GetMatrices(out, map); });
}

bool AnimationController::TransformPoint(float point[3], std::span<const BoneMapEntry> map) const
{
    // True needs both an evaluated source and a source that reports the point as moved.
    bool moved = false;
    return Forward([&](const PoseSource& source) { moved = source.TransformPoint(point, map); }) && moved;
}

bool AnimationController::GetChannels(std::span<float> out, std::span<const BoneMapEntry> map,
                                      std::int32_t kind) const
{
    return Forward([&](const PoseSource& source) { source.GetChannels(out, map, kind); });
}

}  // namespace kor::game
