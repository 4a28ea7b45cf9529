#pragma once

#include "graphics/view/ScenePass.h"

#include <cstdint>

namespace kor::graphics {

class ReflectionMapTarget;

// Draws the scene as the water-reflection camera sees it into the render list's target: first the
// objects that clamp the reflection at the water, then the six main buckets with their blend
// modes. Its occlusion buffer is 32 x 96. Main thread.
class ReflectionPass final : public ScenePass {
public:
    // Water-clamp entries are drawn only when their key has this bit.
    static constexpr std::uint64_t kWaterClampKeyBit = 1ull << 57;
    static constexpr std::uint32_t kWaterClampBucket = 3;

    ReflectionPass();

    // The reflection map whose depth the occlusion read-back reduces (not owned; null: none).
    void SetReflectionMap(const ReflectionMapTarget* map) { m_reflectionMap = map; }

    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override
    {
        (void)registry;
        (void)tables;
        return BeginMainTarget(drawState, context, list);
    }
    // The water clamp, the occlusion depth request, then buckets 0, 1, 3, 4, 2, 5; the incoming
    // draw state is left unchanged.
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    // Every entry of buckets 0-12 to its submit hook, then the debug display refresh whenever the
    // buffer is sized and shown (enabled or not).
    void SubmitBuckets(BucketTable* tables) override;
    void CreateOcclusionBuffer() override;
    const char* GetName() const override { return "ReflectionOcclusion"; }

private:
    const ReflectionMapTarget* m_reflectionMap = nullptr;
};

}  // namespace kor::graphics
