#pragma once

#include "graphics/animation/AnimStateMachine.h"

#include <memory>
#include <optional>
#include <vector>

namespace kor::game {

// The runtime form of a layered graph definition: state machines stacked bottom first, each
// layer's tree mixed over the content below it by a weight that fades in when the layer's state
// gains content and out when it loses it. A model holds it as its pose provider. Main thread.
class AnimGraph final : public GraphPoseProvider {
public:
    // parameters must outlive the graph.
    AnimGraph(const AnimGraphSet& definition, AnimParameterSet& parameters,
              const shared_ptr<AnimClipRequestService>& service, const AnimationClock& clock);
    ~AnimGraph() override;
    AnimGraph(const AnimGraph&) = delete;
    AnimGraph& operator=(const AnimGraph&) = delete;

    // Ticks every layer, bottom to top.
    void Tick(std::uint32_t tick);

    void Update(std::uint64_t a, std::uint64_t b) override;

    std::size_t GetLayerCount() const { return m_layers.size(); }
    AnimStateMachine& GetLayer(std::size_t i) { return *m_layers[i]; }
    // The layer's weight after fading (0 until it contributes).
    float GetEffectiveWeight(std::size_t i) const { return m_links[i].effective; }
    // The blend that mixes the layer over the content below it, while it contributes.
    AnimBlend2Node* GetLayerBlend(std::size_t i)
    {
        return m_links[i].blend ? &*m_links[i].blend : nullptr;
    }
    AnimNode* GetRootCell() const { return m_rootCell; }

private:
    struct Link {
        bool overlay = false;
        const float* weight = nullptr;  // none: 1
        std::uint64_t fadeIn = 0;
        std::uint64_t fadeOut = 0;
        // Made over the current pair of nodes at each Update (in place: no allocation).
        std::optional<AnimBlend2Node> blend;
        std::uint64_t activatedAt = 0;
        std::uint64_t deactivatedAt = 0;
        bool active = false;
        std::int64_t rememberedState = -1;
        float effective = 0.0f;
    };

    bool SelectBaseClip();
    bool SelectBlended(std::uint64_t now);

    const AnimationClock& m_clock;
    std::vector<std::unique_ptr<AnimStateMachine>> m_layers;
    std::vector<Link> m_links;
    AnimNode* m_rootCell = nullptr;
    NodeTreePoseSource m_treeSource;
    FrameSetPoseSource m_frameSetSource;
};

}  // namespace kor::game
