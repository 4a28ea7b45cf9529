#pragma once

#include "core/SharedPtr.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/ClipPoseSource.h"
#include "graphics/animation/FrameBase.h"
#include "graphics/animation/FrameEndCallback.h"
#include "graphics/animation/FramePlayer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace kor::game {

class AnimParameterSet;
struct AnimationClock;

enum class AnimBlendMode : std::int32_t { Override = 0, Additive = 1 };
enum class AnimBlendCurve : std::int32_t { Step = 0, Linear = 1, SmoothStep = 2, SmootherStep = 3 };

// The skeleton a node's poses use: a frame base and one of its skeleton sets. Empty while nothing
// is loaded.
struct AnimSkeleton {
    shared_ptr<FrameBase> skeleton;
    std::uint8_t skeletonSet = 0;

    bool IsEmpty() const { return !skeleton; }
    static const AnimSkeleton& Empty();
};

// A node of a blend tree: writes a local pose for the caller's bone count. Main thread only.
class AnimNode {
public:
    virtual ~AnimNode() = default;
    virtual std::uint32_t QueryInt() const { return 0xFFFFFFFFu; }
    virtual float QueryFloat() const { return -1.0f; }
    // Writes at most pose.size() transforms; a node with nothing to show writes nothing.
    virtual void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) = 0;
    virtual const AnimSkeleton& GetSkeleton() const = 0;
    virtual void Advance(std::uint32_t tick) = 0;
    virtual void Start(std::uint32_t tick) = 0;
    virtual AnimNode* First() { return nullptr; }
    virtual AnimNode* Second() { return nullptr; }
    // A node whose Evaluate is exactly BoneKeyframes::Sample between two keys over the first
    // min(pose.size(), from.size()) bones may say so here, letting a blend above it mix both
    // children in one pass; every other node answers false.
    struct KeyBlend {
        std::span<const BoneTransform> from;
        std::span<const BoneTransform> to;
        float fraction = 0.0f;
    };
    virtual bool GetKeyBlend(KeyBlend&) const { return false; }
    // A node whose Evaluate over a pose of bones transforms is exactly BoneKeyframes::SampleKeyPairs
    // of two key pairs over all of them (a blend of two GetKeyBlend children) may give the keys
    // here, letting a pose source work the pose and its matrices in one walk; every other node
    // answers false.
    virtual bool GetKeyPairs(BoneKeyPairs&, std::size_t) const { return false; }
    // A node whose Evaluate over a pose of bones transforms is exactly a tree of Sample passes over
    // key pairs that each hold all of them may append that tree here (postfix: its leaves and
    // mixes, see BoneKeyTree), letting a pose source work the pose and its matrices in one walk;
    // false when it cannot (what was appended is then of no use). By default the node's
    // GetKeyBlend as one leaf.
    virtual bool GetKeyTree(BoneKeyTree& tree, std::size_t bones) const;
};

// One clip a built tree waits for: the service resolves the definition's sequence, makes a frame
// player with the definition's loop settings, moves endAction into its end callback, calls
// complete and sets done.
struct AnimClipRequest {
    AnimClipDefinition definition;
    FrameEndCallback endAction;
    std::function<void(shared_ptr<FramePlayer>)> complete;
    bool done = false;
};

// A request for a clip with its end action (the clip's assignment, when it has one); the caller
// sets complete.
AnimClipRequest MakeAnimClipRequest(const AnimClipDefinition& clip, AnimParameterSet& parameters);

// A pose scratch array: room for 64 bones inline, heap storage only beyond. A fresh entry holds
// rotation (0, 0, 0, 1) and zero translation and scale.
class WorkPose {
public:
    static constexpr std::size_t kInlineBones = 64;

    explicit WorkPose(std::size_t count);
    std::span<BoneTransform> Span() { return {m_heap.empty() ? m_inline.data() : m_heap.data(), m_count}; }

private:
    std::array<BoneTransform, kInlineBones> m_inline;
    std::vector<BoneTransform> m_heap;
    std::size_t m_count;
};

struct AnimPoseBlend {
    // The curve's shaping of a weight (Step and Linear leave it).
    static float Shape(float c, AnimBlendCurve curve);
    // Mixes first toward second by w (0 first, 1 second) on curve; a weight that is not a number
    // counts as 0. A child without a skeleton leaves the other alone.
    static void Blend(AnimNode& first, AnimNode& second, float w, AnimBlendCurve curve, std::span<BoneTransform> out,
                      std::uint64_t a, std::uint64_t b);
    // As Blend, second being an additive pose over first.
    static void BlendAdditive(AnimNode& first, AnimNode& second, float w, AnimBlendCurve curve,
                              std::span<BoneTransform> out, std::uint64_t a, std::uint64_t b);
};

// Stands for a missing node: writes nothing, has no skeleton, ignores ticks.
class AnimEmptyNode final : public AnimNode {
public:
    void Evaluate(std::span<BoneTransform>, std::uint64_t, std::uint64_t) override {}
    const AnimSkeleton& GetSkeleton() const override { return AnimSkeleton::Empty(); }
    void Advance(std::uint32_t) override {}
    void Start(std::uint32_t) override {}
};

class AnimClipNode final : public AnimNode {
public:
    // Takes a delivered player (or none: the clip has no sequence) and its skeleton.
    void SetPlayer(shared_ptr<FramePlayer> player);
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    void Advance(std::uint32_t tick) override;
    void Start(std::uint32_t tick) override;
    bool GetKeyBlend(KeyBlend& out) const override;

    shared_ptr<FramePlayer> player;

private:
    // The player's playback as the clip sampling takes it (player set, main thread).
    const ClipPlayback& PlayerRecord() const;

    AnimSkeleton m_skeleton;
    std::vector<BoneTransform> m_sample;
    mutable ClipPlayback m_record;
};

class AnimBlend2Node final : public AnimNode {
public:
    // Owning: the node destroys its children; borrowing (null owners) leaves them to their owner.
    AnimBlend2Node(std::unique_ptr<AnimNode> first, std::unique_ptr<AnimNode> second, float low, float high,
                   const float& parameter);
    AnimBlend2Node(AnimNode& first, AnimNode& second, float low, float high, const float& parameter);

    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    void Advance(std::uint32_t tick) override;
    void Start(std::uint32_t tick) override;
    AnimNode* First() override { return m_first; }
    AnimNode* Second() override { return m_second; }
    bool GetKeyTree(BoneKeyTree& tree, std::size_t bones) const override;

    float low;
    float high;
    const float& parameter;
    AnimBlendMode mode = AnimBlendMode::Override;
    AnimBlendCurve curve = AnimBlendCurve::Linear;

private:
    // The share of the second child at the parameter's value.
    float Weight() const;

    std::unique_ptr<AnimNode> m_ownedFirst;
    std::unique_ptr<AnimNode> m_ownedSecond;
    AnimNode* m_first;
    AnimNode* m_second;
};

class AnimBlendSpace1DNode final : public AnimNode {
public:
    struct Child {
        std::unique_ptr<AnimNode> node;
        float threshold = 0.0f;
    };

    // children are sorted here by ascending threshold.
    AnimBlendSpace1DNode(std::vector<Child> children, float low, float high, const float& parameter);
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    void Advance(std::uint32_t tick) override;
    void Start(std::uint32_t tick) override;

    bool GetKeyTree(BoneKeyTree& tree, std::size_t bones) const override;

    const std::vector<Child>& GetChildren() const { return m_children; }
    float low;
    float high;
    const float& parameter;

private:
    // The two children the parameter falls between (the same one twice where one shows alone) and
    // the share of the second; false without children.
    bool Choose(std::size_t& lo, std::size_t& hi, float& m) const;

    std::vector<Child> m_children;
};

class AnimBlendSpace2DNode final : public AnimNode {
public:
    struct Sample {
        std::unique_ptr<AnimNode> node;
        float x = 0.0f;
        float y = 0.0f;
    };

    AnimBlendSpace2DNode(std::vector<Sample> samples, std::vector<std::int32_t> triangles, const float& xParameter,
                         const float& yParameter);
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    void Advance(std::uint32_t tick) override;
    void Start(std::uint32_t tick) override;

    bool GetKeyTree(BoneKeyTree& tree, std::size_t bones) const override;

    const float& xParameter;
    const float& yParameter;

private:
    // The first triangle holding the parameters' point: its samples and their barycentric weights;
    // false when none does.
    bool Locate(const Sample*& v0, const Sample*& v1, const Sample*& v2, float& l0, float& l1, float& l2) const;

    std::vector<Sample> m_samples;
    std::vector<std::int32_t> m_triangles;
};

// A cross-fade over animation-clock time between two borrowed nodes.
class AnimTimeBlendNode final : public AnimNode {
public:
    AnimTimeBlendNode(AnimNode& first, AnimNode& second, std::uint64_t start, std::uint64_t end,
                      const AnimationClock& clock);
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    void Advance(std::uint32_t tick) override;
    void Start(std::uint32_t tick) override;
    AnimNode* First() override { return m_first; }
    AnimNode* Second() override { return m_second; }
    bool GetKeyPairs(BoneKeyPairs& out, std::size_t bones) const override;
    bool GetKeyTree(BoneKeyTree& tree, std::size_t bones) const override;
    // Points the blend at other children (borrowed like the first ones).
    void SetChildren(AnimNode& first, AnimNode& second);

    std::uint64_t start;
    std::uint64_t end;
    AnimBlendMode mode = AnimBlendMode::Override;
    AnimBlendCurve curve = AnimBlendCurve::Linear;

private:
    // The share of the second child at the clock's now.
    float Weight() const;

    const AnimationClock& m_clock;
    AnimNode* m_first;
    AnimNode* m_second;
};

// The runtime tree of a node definition: one request per clip node appended in tree order (first
// child before second, children in file order); blend parameters declared on the set unless an
// integer or real parameter of the name exists. A missing node builds an AnimEmptyNode.
std::unique_ptr<AnimNode> BuildAnimNode(const AnimNodeDefinition& definition, AnimParameterSet& parameters,
                                        std::vector<AnimClipRequest>& requests);

}  // namespace kor::game
