#pragma once

#include "core/SharedPtr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {
class RenderTargetPool;
}

namespace kor::graphics {

// One post-process effect of the controller's list: its kind (which the settings stack switches),
// its order key (larger keys run first) and whether it is on. Main thread.
class PostProcessEffect {
public:
    PostProcessEffect(std::int32_t kind, std::int32_t orderKey) : m_kind(kind), m_orderKey(orderKey) {}
    virtual ~PostProcessEffect() = default;
    PostProcessEffect(const PostProcessEffect&) = delete;
    PostProcessEffect& operator=(const PostProcessEffect&) = delete;

    virtual const char* GetName() const = 0;
    virtual bool IsEnabled() const { return m_enabled; }
    // Builds the effect's programs and fixed resources.
    virtual bool CreateResources() { return false; }
    virtual void ReleaseResources() {}

    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetOrderKey() const { return m_orderKey; }
    bool m_enabled = false;

private:
    std::int32_t m_kind;
    std::int32_t m_orderKey;
};

// The effects the renderer sets up. Their drawing comes with the post-processing work; until then
// each has nothing to build and draws nothing.
#define KOR_POST_EFFECT(ClassName, Text)                                                               \
    class ClassName final : public PostProcessEffect {                                                \
    public:                                                                                           \
        using PostProcessEffect::PostProcessEffect;                                                   \
        const char* GetName() const override { return Text; }                                         \
        bool CreateResources() override { return true; }                                              \
    };
KOR_POST_EFFECT(ToneMapBloomEffect, "tone mapping")
KOR_POST_EFFECT(FxaaEffect, "FXAA")
KOR_POST_EFFECT(OutlineAndShadowEffect, "outline and shadow")
KOR_POST_EFFECT(EquirectangularEffect, "equirectangular")
KOR_POST_EFFECT(DepthOfFieldEffect, "depth of field")
#undef KOR_POST_EFFECT

// Turns a rendered scene into the finished image through its ordered effect list. Main thread.
class PostProcessController {
public:
    explicit PostProcessController(render::RenderTargetPool* targets) : m_targets(targets) { m_effects.reserve(8); }

    // The shared passes' resources; none are built yet, so this succeeds.
    bool CreateEffects() { return true; }
    // Appends an effect the list does not hold yet, then sorts by order key, larger first, equal
    // keys in the order they were added.
    void AddEffect(const kor::shared_ptr<PostProcessEffect>& effect);
    // Empties the effect list.
    void Shutdown() { m_effects.clear(); }

    const std::vector<kor::shared_ptr<PostProcessEffect>>& GetEffects() const { return m_effects; }
    // The effect names in list order, joined by ", ".
    std::string DescribeOrder() const;
    render::RenderTargetPool* GetTargets() const { return m_targets; }

private:
    render::RenderTargetPool* m_targets;
    std::vector<kor::shared_ptr<PostProcessEffect>> m_effects;
};

}  // namespace kor::graphics
