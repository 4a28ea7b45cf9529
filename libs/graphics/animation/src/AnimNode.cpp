/*
 * Evaluates trees of animation nodes into bone poses and builds those trees from decoded
 * definitions. Clip nodes are the leaves, filled when a requested player is delivered, and the
 * blend nodes above them take weights from parameters or the clock that they hold by reference. A
 * pose is made either by Evaluate, which recurses through temporary poses, or through GetKeyTree,
 * which lists key pairs and mixes for a single pass and may decline. Both routes must choose the
 * same children and weights.
 */
#include "graphics/animation/AnimNode.h"

#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/ClipPoseSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kor::game {

namespace {

// A node whose skeleton is empty counts as not loaded.
bool HasSkeleton(const AnimNode& node) { return !node.GetSkeleton().IsEmpty(); }

// The first child wins when both are loaded. With neither loaded the second's empty skeleton is
// returned, so the blend itself counts as not loaded to its parent.
const AnimSkeleton& FirstLoaded(const AnimNode& first, const AnimNode& second)
{
    return HasSkeleton(first) ? first.GetSkeleton() : second.GetSkeleton();
}

// The two children's key pairs mixed by c, when each blends a pair of keys over at least bones
// bones.
bool KeyPairsOf(const AnimNode& first, const AnimNode& second, float c, std::size_t bones, BoneKeyPairs& out)
{
    AnimNode::KeyBlend x;
    AnimNode::KeyBlend y;
    // A key with fewer bones than asked for would be read past its end, so the pair is refused and
    // the caller takes the slower route.
    if (!first.GetKeyBlend(x) || !second.GetKeyBlend(y) || x.from.size() < bones || x.to.size() < bones ||
        y.from.size() < bones || y.to.size() < bones)
        return false;
    out = {x.from, x.to, x.fraction, y.from, y.to, y.fraction, c};
    return true;
}

// Two children that each blend a pair of keys over every bone of out, mixed in one pass.
bool BlendKeyPairs(const AnimNode& first, const AnimNode& second, float c, std::span<BoneTransform> out)
{
    BoneKeyPairs keys;
    if (!KeyPairsOf(first, second, c, out.size(), keys))
        return false;
    BoneKeyframes::SampleKeyPairs(out, keys.a1, keys.b1, keys.t1, keys.a2, keys.b2, keys.t2, keys.t);
    return true;
}

// What a blend of the two children by w on curve shows: the first alone, the second alone, or both
// mixed by c (the weight before the curve's shaping; a weight that is not a number counts as 0).
enum class BlendPlan { First, Second, Mix };

BlendPlan PlanBlend(const AnimNode& first, const AnimNode& second, float w, AnimBlendCurve curve, float& c)
{
    // Step has no transition: any weight selects the second child, provided it is loaded.
    c = curve == AnimBlendCurve::Step ? 1.0f : w;
    if (std::isnan(c))
        c = 0.0f;
    // Exact comparisons are enough, because clamped weights reach 0 and 1 exactly. An unloaded
    // child is bypassed whatever the weight, so a blend shows the loaded one at full strength.
    if (c == 0.0f || !HasSkeleton(second))
        return BlendPlan::First;
    if (c == 1.0f || !HasSkeleton(first))
        return BlendPlan::Second;
    return BlendPlan::Mix;
}

// PlainMix marks a mix that BlendKeyPairs can reproduce in one pass. An additive mix passes false,
// since that shortcut interpolates between the children.
template <bool PlainMix, class Mix>
void BlendWith(AnimNode& first, AnimNode& second, float w, AnimBlendCurve curve, std::span<BoneTransform> out,
               std::uint64_t a, std::uint64_t b, Mix mix)
{
    float c = 0.0f;
    switch (PlanBlend(first, second, w, curve, c)) {
    case BlendPlan::First: first.Evaluate(out, a, b); return;
    case BlendPlan::Second: second.Evaluate(out, a, b); return;
    case BlendPlan::Mix: break;
    }
    if (PlainMix && BlendKeyPairs(first, second, AnimPoseBlend::Shape(c, curve), out))
        return;
    // Each child needs a pose of its own, because out may only be written once both have been
    // sampled.
    WorkPose poseA(out.size());
    WorkPose poseB(out.size());
    first.Evaluate(poseA.Span(), a, b);
    second.Evaluate(poseB.Span(), a, b);
    mix(out, poseA.Span(), poseB.Span(), AnimPoseBlend::Shape(c, curve));
}

// The tree BlendWith evaluates for an override blend: one child's alone, or both children's mixed.
bool BlendKeyTree(const AnimNode& first, const AnimNode& second, float w, AnimBlendCurve curve, BoneKeyTree& tree,
                  std::size_t bones)
{
    float c = 0.0f;
    switch (PlanBlend(first, second, w, curve, c)) {
    case BlendPlan::First: return first.GetKeyTree(tree, bones);
    case BlendPlan::Second: return second.GetKeyTree(tree, bones);
    case BlendPlan::Mix: break;
    }
    // Operands go in before their mix, in postfix order. If the second child declines, the first
    // one's entries are already in the tree, so a false answer means the tree must be discarded.
    return first.GetKeyTree(tree, bones) && second.GetKeyTree(tree, bones) &&
           tree.AddMix(AnimPoseBlend::Shape(c, curve));
}

// Leaves a name that is already declared, as either kind, with its value and range. A new one
// starts at its minimum.
void DeclareRange(AnimParameterSet& parameters, const String& name, float minimum, float maximum)
{
    if (!parameters.HasInt(name) && !parameters.HasFloat(name))
        parameters.SetFloat(name, minimum, maximum, minimum);
}

}  // namespace

// The default for a node that blends one pair of keys: a single leaf, or a refusal when a key is
// too short.
bool AnimNode::GetKeyTree(BoneKeyTree& tree, std::size_t bones) const
{
    KeyBlend keys;
    return GetKeyBlend(keys) && keys.from.size() >= bones && keys.to.size() >= bones &&
           tree.AddLeaf(keys.from, keys.to, keys.fraction);
}

const AnimSkeleton& AnimSkeleton::Empty()
{
    static const AnimSkeleton empty;
    return empty;
}

// Small skeletons use inline storage and only larger ones allocate. The heap part is sized before
// Span() is walked. Translation w and scale are then set to zero, so bones that a child does not
// write enter the mix with zero scale instead of stale memory.
WorkPose::WorkPose(std::size_t count) : m_count(count)
{
    if (count > kInlineBones)
        m_heap.resize(count);
    for (BoneTransform& bone : Span()) {
        bone = BoneTransform{};
        bone.translation[3] = 0.0f;
        std::fill(std::begin(bone.scale), std::end(bone.scale), 0.0f);
    }
}

// Expects c in 0 to 1 and keeps both ends fixed. At c = 0.25 SmoothStep gives 0.0625 * 2.5 =
// 0.15625 and SmootherStep about 0.1035; the other curves return c itself.
float AnimPoseBlend::Shape(float c, AnimBlendCurve curve)
{
    switch (curve) {
    case AnimBlendCurve::SmoothStep: return c * c * (3.0f - 2.0f * c);
    case AnimBlendCurve::SmootherStep: return c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
    default: return c;
    }
}

void AnimPoseBlend::Blend(AnimNode& first, AnimNode& second, float w, AnimBlendCurve curve,
                          std::span<BoneTransform> out, std::uint64_t a, std::uint64_t b)
{
    BlendWith<true>(first, second, w, curve, out, a, b, &BoneKeyframes::Sample);
}

void AnimPoseBlend::BlendAdditive(AnimNode& first, AnimNode& second, float w, AnimBlendCurve curve,
                                  std::span<BoneTransform> out, std::uint64_t a, std::uint64_t b)
{
    BlendWith<false>(first, second, w, curve, out, a, b, &BoneKeyframes::SampleAdditive);
}

// Called when the clip request completes, possibly with null. The playback record is cleared so
// that it does not hold on to the previous player's frames. The skeleton is read from the frames
// here, the variant set taking precedence over the clip's own set.
void AnimClipNode::SetPlayer(shared_ptr<FramePlayer> delivered)
{
    player = std::move(delivered);
    m_record = ClipPlayback{};
    if (player && player->frames) {
        const SequenceFrames& frames = *player->frames;
        m_skeleton.skeleton = frames.base;
        m_skeleton.skeletonSet = frames.hasVariantSet ? frames.variantSet : frames.skeletonSet;
    } else {
        m_skeleton = AnimSkeleton::Empty();
    }
}

// Without a loaded skeletal clip the pose is left as it was. The two time arguments are ignored:
// the position comes from the global animation clock.
void AnimClipNode::Evaluate(std::span<BoneTransform> pose, std::uint64_t, std::uint64_t)
{
    if (!player || !player->frames || !player->frames->clip || !player->frames->keys)
        return;
    ClipPoseSource::SamplePlayback(PlayerRecord(), AnimationClock::Get().now, m_sample);
    // The clip and the target may differ in bone count; target bones past the clip's last keep
    // what they held.
    const std::size_t count = std::min(pose.size(), m_sample.size());
    std::copy_n(m_sample.begin(), count, pose.begin());
}

// Refreshes a cached record on each call, so changes to the player's start time or loop settings
// take effect at once. The player must not be null, which both callers check first.
const ClipPlayback& AnimClipNode::PlayerRecord() const
{
    m_record.startTime = player->startTime;
    m_record.loopOffset = player->loopOffset;
    m_record.loopMode = static_cast<LoopMode>(player->loopMode);
    m_record.wrap = player->wrap;
    // The handle is copied only when the player's frames change (they seldom do).
    if (m_record.frames.Get() != player->frames.Get())
        m_record.frames = player->frames;
    return m_record;
}

bool AnimClipNode::GetKeyBlend(KeyBlend& out) const
{
    if (!player || !player->frames || !player->frames->clip || !player->frames->keys)
        return false;
    ClipPoseSource::PlaybackKeys(PlayerRecord(), AnimationClock::Get().now, out.from, out.to, out.fraction);
    return true;
}

const AnimSkeleton& AnimClipNode::GetSkeleton() const { return player ? m_skeleton : AnimSkeleton::Empty(); }

void AnimClipNode::Advance(std::uint32_t tick)
{
    if (player)
        player->AdvanceTo(tick);
}

void AnimClipNode::Start(std::uint32_t tick)
{
    if (player)
        player->Start(tick, 0);
}

// Owns its children. The raw pointers are read from the owning members, so those must be declared
// ahead of them in the class to be initialised first.
AnimBlend2Node::AnimBlend2Node(std::unique_ptr<AnimNode> first, std::unique_ptr<AnimNode> second, float lowIn,
                               float highIn, const float& parameterIn)
    : low(lowIn), high(highIn), parameter(parameterIn), m_ownedFirst(std::move(first)),
      m_ownedSecond(std::move(second)), m_first(m_ownedFirst.get()), m_second(m_ownedSecond.get())
{
}

// Borrows its children, which must outlive the node, as must the float behind parameterIn.
// AnimGraph uses this form to join nodes that belong to its layers.
AnimBlend2Node::AnimBlend2Node(AnimNode& first, AnimNode& second, float lowIn, float highIn,
                               const float& parameterIn)
    : low(lowIn), high(highIn), parameter(parameterIn), m_first(&first), m_second(&second)
{
}

// The parameter's place within the range: with low 10 and high 30, a value of 15 gives 0.25, and
// 40 is held at 30 and gives 1.
float AnimBlend2Node::Weight() const
{
    const float v = parameter;
    const float clamped = v > high ? high : (v < low ? low : v);
    // An empty range has no weight of its own: the second child shows.
    return high == low ? 1.0f : (clamped - low) / (high - low);
}

void AnimBlend2Node::Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b)
{
    const float w = Weight();
    if (mode == AnimBlendMode::Additive)
        AnimPoseBlend::BlendAdditive(*m_first, *m_second, w, curve, pose, a, b);
    else
        AnimPoseBlend::Blend(*m_first, *m_second, w, curve, pose, a, b);
}

// An additive blend has no key tree; the false answer sends the caller to Evaluate.
bool AnimBlend2Node::GetKeyTree(BoneKeyTree& tree, std::size_t bones) const
{
    return mode == AnimBlendMode::Override && BlendKeyTree(*m_first, *m_second, Weight(), curve, tree, bones);
}

const AnimSkeleton& AnimBlend2Node::GetSkeleton() const { return FirstLoaded(*m_first, *m_second); }

void AnimBlend2Node::Advance(std::uint32_t tick)
{
    // At high the weight is 1, where a loaded second child shows alone, so the first child's
    // player need not move.
    if (parameter != high)
        m_first->Advance(tick);
    if (parameter != low)
        m_second->Advance(tick);
}

void AnimBlend2Node::Start(std::uint32_t tick)
{
    m_first->Start(tick);
    m_second->Start(tick);
}

// Choose relies on ascending thresholds. The stable sort keeps children with equal thresholds in
// definition order, so the result is the same on each build.
AnimBlendSpace1DNode::AnimBlendSpace1DNode(std::vector<Child> children, float lowIn, float highIn,
                                           const float& parameterIn)
    : low(lowIn), high(highIn), parameter(parameterIn), m_children(std::move(children))
{
    std::stable_sort(m_children.begin(), m_children.end(),
                     [](const Child& x, const Child& y) { return x.threshold < y.threshold; });
}

// Finds the two neighbours of the value and the fraction between them. With thresholds 0, 10 and
// 30 and a value of 15, lo is 1, hi is 2 and m is 5 / 20 = 0.25. lo == hi means that one child
// shows alone, as at or below the lowest threshold. False only when there are no children.
bool AnimBlendSpace1DNode::Choose(std::size_t& lo, std::size_t& hi, float& m) const
{
    if (m_children.empty())
        return false;
    const float v = parameter;
    lo = 0;
    hi = 0;
    m = 0.0f;
    auto at = std::find_if(m_children.begin(), m_children.end(), [v](const Child& c) { return c.threshold >= v; });
    if (at == m_children.end()) {
        // Past the top threshold the top child holds (not the bottom one); a value that is not a
        // number shows the bottom child.
        if (!std::isnan(v))
            lo = hi = m_children.size() - 1;
    } else if (at != m_children.begin()) {
        hi = static_cast<std::size_t>(at - m_children.begin());
        lo = hi - 1;
    }
    if (lo != hi) {
        const float span = m_children[hi].threshold - m_children[lo].threshold;
        m = span == 0.0f ? 0.0f : (v - m_children[lo].threshold) / span;
    }
    return true;
}

void AnimBlendSpace1DNode::Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b)
{
    std::size_t lo = 0;
    std::size_t hi = 0;
    float m = 0.0f;
    if (!Choose(lo, hi, m))
        return;
    if (lo == hi) {
        m_children[lo].node->Evaluate(pose, a, b);
        return;
    }
    WorkPose poseA(pose.size());
    WorkPose poseB(pose.size());
    m_children[lo].node->Evaluate(poseA.Span(), a, b);
    m_children[hi].node->Evaluate(poseB.Span(), a, b);
    BoneKeyframes::Sample(pose, poseA.Span(), poseB.Span(), m);
}

bool AnimBlendSpace1DNode::GetKeyTree(BoneKeyTree& tree, std::size_t bones) const
{
    std::size_t lo = 0;
    std::size_t hi = 0;
    float m = 0.0f;
    if (!Choose(lo, hi, m))
        return false;
    // Mirrors the single-child case of Evaluate; adding a mix here would need a second operand.
    if (lo == hi)
        return m_children[lo].node->GetKeyTree(tree, bones);
    return m_children[lo].node->GetKeyTree(tree, bones) && m_children[hi].node->GetKeyTree(tree, bones) &&
           tree.AddMix(m);
}

const AnimSkeleton& AnimBlendSpace1DNode::GetSkeleton() const
{
    // The child with the lowest threshold speaks for the whole space, so a blend above takes the
    // space as unloaded while that child is.
    return m_children.empty() ? AnimSkeleton::Empty() : m_children.front().node->GetSkeleton();
}

void AnimBlendSpace1DNode::Advance(std::uint32_t tick)
{
    // All children move, including those not showing, so a clip is at the right place when the
    // parameter reaches it.
    for (Child& child : m_children)
        child.node->Advance(tick);
}

void AnimBlendSpace1DNode::Start(std::uint32_t tick)
{
    for (Child& child : m_children)
        child.node->Start(tick);
}

AnimBlendSpace2DNode::AnimBlendSpace2DNode(std::vector<Sample> samples, std::vector<std::int32_t> triangles,
                                           const float& xIn, const float& yIn)
    : xParameter(xIn), yParameter(yIn), m_samples(std::move(samples)), m_triangles(std::move(triangles))
{
}

bool AnimBlendSpace2DNode::Locate(const Sample*& v0, const Sample*& v1, const Sample*& v2, float& l0, float& l1,
                                  float& l2) const
{
    const float px = xParameter;
    const float py = yParameter;
    const std::size_t count = m_samples.size();
    // Also false for NaN and infinity, so a triangle without area, where det is 0, is passed over
    // without a test of its own.
    auto inUnit = [](float l) { return l >= 0.0f && l <= 1.0f; };
    // The bound drops an incomplete triple at the end of the list.
    for (std::size_t t = 0; t + 3 <= m_triangles.size(); t += 3) {
        const std::int32_t i0 = m_triangles[t];
        const std::int32_t i1 = m_triangles[t + 1];
        const std::int32_t i2 = m_triangles[t + 2];
        auto valid = [count](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < count; };
        if (!valid(i0) || !valid(i1) || !valid(i2))
            continue;
        const Sample& s0 = m_samples[static_cast<std::size_t>(i0)];
        const Sample& s1 = m_samples[static_cast<std::size_t>(i1)];
        const Sample& s2 = m_samples[static_cast<std::size_t>(i2)];
        const float det = (s0.y - s2.y) * (s2.x - s1.x) + (s1.y - s2.y) * (s0.x - s2.x);
        l0 = ((s2.x - s1.x) * (py - s2.y) + (s1.y - s2.y) * (px - s2.x)) / det;
        if (!inUnit(l0))
            continue;
        l1 = ((s2.y - s0.y) * (px - s2.x) + (s0.x - s2.x) * (py - s2.y)) / det;
        if (!inUnit(l1))
            continue;
        l2 = 1.0f - l0 - l1;
        if (!inUnit(l2))
            continue;
        v0 = &s0;
        v1 = &s1;
        v2 = &s2;
        return true;
    }
    return false;
}

void AnimBlendSpace2DNode::Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b)
{
    const Sample* v0 = nullptr;
    const Sample* v1 = nullptr;
    const Sample* v2 = nullptr;
    float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f;
    if (!Locate(v0, v1, v2, l0, l1, l2))
        return;
    // A point on a corner needs one child and no temporary poses. Taking l2 == 1 out here also
    // keeps l0 + l1 from being zero in the division below.
    if (l0 == 1.0f) {
        v0->node->Evaluate(pose, a, b);
    } else if (l1 == 1.0f) {
        v1->node->Evaluate(pose, a, b);
    } else if (l2 == 1.0f) {
        v2->node->Evaluate(pose, a, b);
    } else {
        WorkPose poseA(pose.size());
        WorkPose poseB(pose.size());
        v0->node->Evaluate(poseA.Span(), a, b);
        v1->node->Evaluate(poseB.Span(), a, b);
        WorkPose edge(pose.size());
        // Two pairwise mixes give the three-way result. With weights 0.25, 0.25 and 0.5 the edge
        // is mixed at 0.25 / 0.5 = 0.5, then the third pose at 0.5, which leaves each edge pose
        // its 0.25.
        BoneKeyframes::Sample(edge.Span(), poseA.Span(), poseB.Span(), l1 / (l0 + l1));
        WorkPose poseC(pose.size());
        v2->node->Evaluate(poseC.Span(), a, b);
        BoneKeyframes::Sample(pose, edge.Span(), poseC.Span(), l2);
    }
}

bool AnimBlendSpace2DNode::GetKeyTree(BoneKeyTree& tree, std::size_t bones) const
{
    const Sample* v0 = nullptr;
    const Sample* v1 = nullptr;
    const Sample* v2 = nullptr;
    float l0 = 0.0f, l1 = 0.0f, l2 = 0.0f;
    if (!Locate(v0, v1, v2, l0, l1, l2))
        return false;
    if (l0 == 1.0f)
        return v0->node->GetKeyTree(tree, bones);
    if (l1 == 1.0f)
        return v1->node->GetKeyTree(tree, bones);
    if (l2 == 1.0f)
        return v2->node->GetKeyTree(tree, bones);
    // The same two mixes as in Evaluate, in postfix order: the first AddMix must come before the
    // third corner is added, or it would join the wrong operands.
    return v0->node->GetKeyTree(tree, bones) && v1->node->GetKeyTree(tree, bones) && tree.AddMix(l1 / (l0 + l1)) &&
           v2->node->GetKeyTree(tree, bones) && tree.AddMix(l2);
}

const AnimSkeleton& AnimBlendSpace2DNode::GetSkeleton() const
{
    return m_samples.empty() ? AnimSkeleton::Empty() : m_samples.front().node->GetSkeleton();
}

void AnimBlendSpace2DNode::Advance(std::uint32_t tick)
{
    for (Sample& sample : m_samples)
        sample.node->Advance(tick);
}

void AnimBlendSpace2DNode::Start(std::uint32_t tick)
{
    for (Sample& sample : m_samples)
        sample.node->Start(tick);
}

AnimTimeBlendNode::AnimTimeBlendNode(AnimNode& first, AnimNode& second, std::uint64_t startNs, std::uint64_t endNs,
                                     const AnimationClock& clock)
    : start(startNs), end(endNs), m_clock(clock), m_first(&first), m_second(&second)
{
}

// Redirects the blend without touching its times. The nodes are borrowed and must stay alive while
// they are set.
void AnimTimeBlendNode::SetChildren(AnimNode& first, AnimNode& second)
{
    m_first = &first;
    m_second = &second;
}

float AnimTimeBlendNode::Weight() const
{
    // std::clamp needs its lower bound not above its upper one, hence the max for an end before
    // start. With start 1000, end 3000 and now 1500 the weight is 0.25; an empty or reversed
    // interval counts as finished.
    const std::uint64_t t = std::clamp(m_clock.now, start, std::max(start, end));
    return end <= start ? 1.0f : static_cast<float>(t - start) / static_cast<float>(end - start);
}

void AnimTimeBlendNode::Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b)
{
    const float w = Weight();
    if (mode == AnimBlendMode::Additive)
        AnimPoseBlend::BlendAdditive(*m_first, *m_second, w, curve, pose, a, b);
    else
        AnimPoseBlend::Blend(*m_first, *m_second, w, curve, pose, a, b);
}

// Succeeds only while both children show and each is a plain pair of keys. When one shows alone
// the answer is false, and the caller needs GetKeyTree or Evaluate.
bool AnimTimeBlendNode::GetKeyPairs(BoneKeyPairs& out, std::size_t bones) const
{
    float c = 0.0f;
    if (mode != AnimBlendMode::Override || PlanBlend(*m_first, *m_second, Weight(), curve, c) != BlendPlan::Mix)
        return false;
    return KeyPairsOf(*m_first, *m_second, AnimPoseBlend::Shape(c, curve), bones, out);
}

bool AnimTimeBlendNode::GetKeyTree(BoneKeyTree& tree, std::size_t bones) const
{
    return mode == AnimBlendMode::Override && BlendKeyTree(*m_first, *m_second, Weight(), curve, tree, bones);
}

const AnimSkeleton& AnimTimeBlendNode::GetSkeleton() const { return FirstLoaded(*m_first, *m_second); }

void AnimTimeBlendNode::Advance(std::uint32_t tick)
{
    if (m_clock.now != end)
        m_first->Advance(tick);
    if (m_clock.now != start)
        m_second->Advance(tick);
}

void AnimTimeBlendNode::Start(std::uint32_t tick)
{
    m_first->Start(tick);
    m_second->Start(tick);
}

// The end action copies the name and value but keeps only the address of parameters, so the set
// must outlive the request. It is noexcept, so an exception from SetInt would end the program.
AnimClipRequest MakeAnimClipRequest(const AnimClipDefinition& clip, AnimParameterSet& parameters)
{
    AnimClipRequest request;
    request.definition = clip;
    if (clip.hasAssignment) {
        request.endAction = [set = &parameters, name = clip.assignName, value = clip.assignValue]() noexcept {
            set->SetInt(name, value);
        };
    }
    return request;
}

// Builds the node and its children depth first, and appends one request per clip for the caller to
// submit. Nodes keep references to the parameters' floats, so the set must outlive the tree.
std::unique_ptr<AnimNode> BuildAnimNode(const AnimNodeDefinition& definition, AnimParameterSet& parameters,
                                        std::vector<AnimClipRequest>& requests)
{
    switch (definition.type) {
    case AnimNodeDefinition::kClip: {
        auto node = std::make_unique<AnimClipNode>();
        AnimClipRequest request = MakeAnimClipRequest(definition.clip, parameters);
        // The callback holds a plain pointer. Moving the unique_ptr into a parent does not change
        // the node's address, but the tree must still exist when the player arrives.
        request.complete = [clip = node.get()](shared_ptr<FramePlayer> player) { clip->SetPlayer(std::move(player)); };
        requests.push_back(std::move(request));
        return node;
    }
    case AnimNodeDefinition::kTwoWayBlend: {
        // Stands in for a child that the definition lacks, so that both inputs of the blend are
        // real nodes.
        static const AnimNodeDefinition kMissing;
        // The children are built in separate statements because the order of function arguments is
        // unspecified; this way the first child's requests come first.
        auto first = BuildAnimNode(!definition.children.empty() ? definition.children[0] : kMissing, parameters,
                                   requests);
        auto second = BuildAnimNode(definition.children.size() > 1 ? definition.children[1] : kMissing, parameters,
                                    requests);
        // Declared before FloatRef is taken, so that a new parameter already has its range and
        // starting value.
        DeclareRange(parameters, definition.parameter, definition.low, definition.high);
        return std::make_unique<AnimBlend2Node>(std::move(first), std::move(second), definition.low, definition.high,
                                                parameters.FloatRef(definition.parameter));
    }
    case AnimNodeDefinition::kBlendSpace1D: {
        std::vector<AnimBlendSpace1DNode::Child> children;
        children.reserve(definition.children.size());
        for (std::size_t i = 0; i < definition.children.size(); ++i)
            children.push_back({BuildAnimNode(definition.children[i], parameters, requests),
                                i < definition.thresholds.size() ? definition.thresholds[i] : 0.0f});
        DeclareRange(parameters, definition.parameter, definition.low, definition.high);
        return std::make_unique<AnimBlendSpace1DNode>(std::move(children), definition.low, definition.high,
                                                      parameters.FloatRef(definition.parameter));
    }
    case AnimNodeDefinition::kBlendSpace2D: {
        std::vector<AnimBlendSpace2DNode::Sample> samples;
        samples.reserve(definition.children.size());
        float minX = std::numeric_limits<float>::max();
        float minY = std::numeric_limits<float>::max();
        float maxX = std::numeric_limits<float>::lowest();
        float maxY = std::numeric_limits<float>::lowest();
        for (std::size_t i = 0; i < definition.children.size(); ++i) {
            // A child without a sample point is placed at the default one, so children and samples
            // may differ in length.
            const AnimNodeDefinition::Sample point =
                i < definition.samples.size() ? definition.samples[i] : AnimNodeDefinition::Sample{};
            samples.push_back({BuildAnimNode(definition.children[i], parameters, requests), point.x, point.y});
            minX = std::min(minX, point.x);
            maxX = std::max(maxX, point.x);
            minY = std::min(minY, point.y);
            maxY = std::max(maxY, point.y);
        }
        // Each axis takes its range from the sample points: x values of -1, 0 and 2 declare -1 to
        // 2, starting at -1.
        DeclareRange(parameters, definition.parameter, minX, maxX);
        DeclareRange(parameters, definition.yParameter, minY, maxY);
        const float& x = parameters.FloatRef(definition.parameter);
        const float& y = parameters.FloatRef(definition.yParameter);
        return std::make_unique<AnimBlendSpace2DNode>(std::move(samples), definition.indices, x, y);
    }
    default:
        return std::make_unique<AnimEmptyNode>();
    }
}

}  // namespace kor::game
