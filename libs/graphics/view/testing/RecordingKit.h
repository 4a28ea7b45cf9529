#pragma once

#include "graphics/view/Bucket.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "graphics/view/SceneView.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::graphics::testing {

// A render list whose camera is view then projection (the product made as the views make it).
RenderList CameraList(const math::Matrix4& view, const math::Matrix4& projection);

// A draw item that counts its releases and draws and logs its draws by name.
class RecordingDrawItem final : public DrawObject {
public:
    RecordingDrawItem(std::string name, std::vector<std::string>* log = nullptr, std::uint8_t flags = 0,
                      float depth = 0.0f);

    void Release() override { ++m_releases; }
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
              EffectRegistry& registry) override;

    std::string m_name;
    std::vector<std::string>* m_log;
    int m_releases = 0;
    int m_draws = 0;
};

// A draw item that logs "<name> b<blend> r<raster> d<depth-stencil>" with the device preset
// numbers the draw state points at, and " elsewhere" when the state's target is not *target.
class PresetProbeItem final : public DrawObject {
public:
    PresetProbeItem(std::string name, std::vector<std::string>* log, const render::RenderTarget_OGL* const* target)
        : m_name(std::move(name)), m_log(log), m_target(target)
    {
    }
    void Release() override {}
    void Draw(Renderer& renderer, render::DrawState& drawState, const RenderList& list, std::uint32_t passType,
              EffectRegistry& registry) override;

    std::string m_name;
    std::vector<std::string>* m_log;
    const render::RenderTarget_OGL* const* m_target;
};

// Makes the device's preset state library for the test's lifetime.
class ScopedStateLibrary {
public:
    ScopedStateLibrary();
    ~ScopedStateLibrary();
    ScopedStateLibrary(const ScopedStateLibrary&) = delete;
    ScopedStateLibrary& operator=(const ScopedStateLibrary&) = delete;
};

// A drawable that adds fixed entries when collected and logs its collects and submits.
class RecordingObject final : public RenderObject {
public:
    struct Entry {
        std::uint32_t table;
        std::uint32_t bucket;
        std::uint64_t key;
        DrawObject* item;
    };

    explicit RecordingObject(std::string name, std::vector<std::string>* log = nullptr);

    void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node, const RenderList& list,
                            EffectRegistry& registry) override;
    void SubmitDrawItem(std::uint32_t passType, DrawObject* item) override;

    std::string m_name;
    std::vector<std::string>* m_log;
    std::vector<Entry> m_entries;
    std::vector<std::pair<std::uint32_t, DrawObject*>> m_submitted;
};

// A scene pass that logs each operation as "<name>.<Operation>"; Begin answers m_beginAnswer and,
// when m_leaseInBegin is set, leases all three states into the draw state first.
class RecordingPass final : public ScenePass {
public:
    RecordingPass(std::uint32_t passIndex, std::string name, std::vector<std::string>* log);

    void Prepare(Renderer& renderer, EffectRegistry& registry, const RenderList& list, BucketTable* tables) override;
    bool Begin(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
               const RenderList& list, BucketTable* tables) override;
    void Render(Renderer& renderer, render::DrawState& drawState, EffectRegistry& registry, const RenderList& list,
                BucketTable* tables) override;
    void End(render::DrawState& drawState, render::RenderContext* context, EffectRegistry& registry,
             BucketTable* tables) override;
    const char* GetName() const override { return m_name.c_str(); }

    std::string m_name;
    std::vector<std::string>* m_log;
    bool m_beginAnswer = true;
    bool m_leaseInBegin = false;
};

// Counts the whole-bucket draws of the particle renderer.
class CountingBucketExtra final : public BucketDrawExtra {
public:
    void DrawPass(render::RenderContext*, render::DrawState&, const RenderList&, std::uint32_t passType,
                  EffectRegistry&) override
    {
        ++m_calls;
        m_lastPassType = passType;
    }

    int m_calls = 0;
    std::uint32_t m_lastPassType = 0;
};

// A scene node for subtree walks.
class FakeNode final : public CollectNode {
public:
    FakeNode(std::int32_t stamp, RenderObject* drawable) : m_stamp(stamp), m_drawable(drawable) {}

    bool IsStamped(std::uint32_t slot, std::int32_t stamp) const override { return slot == 8 && stamp == m_stamp; }
    void UpdateBounds() override { ++m_boundsUpdates; }
    RenderObject* GetDrawable() override { return m_drawable; }
    std::size_t GetChildCount() const override { return m_children.size(); }
    CollectNode* GetChild(std::size_t index) override { return m_children[index]; }

    std::int32_t m_stamp;
    RenderObject* m_drawable;
    std::vector<FakeNode*> m_children;
    int m_boundsUpdates = 0;
};

// A view extension that logs "<name>.Update", "<name>.Render" and the water height it is handed; as a
// reflection view it also logs the world it is handed and reports m_waterHeight.
class RecordingExtension final : public ReflectionViewExtension {
public:
    RecordingExtension(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}

    void Update(EffectRegistry&, const RenderList&) override { m_log->push_back(m_name + ".Update"); }
    void Render(render::RenderContext*, std::uint32_t, std::int32_t, EffectRegistry&, const RenderList&,
                WorldScene*) override
    {
        m_log->push_back(m_name + ".Render");
    }
    void SetWorld(WorldScene* world, const math::Vector4&) override
    {
        m_log->push_back(m_name + (world != nullptr ? ".SetWorld" : ".SetWorld none"));
    }
    std::int32_t GetWaterHeight() const override { return m_waterHeight; }
    void SetWaterHeight(std::int32_t height) override
    {
        m_log->push_back(m_name + ".SetWaterHeight " + std::to_string(height));
    }

    std::string m_name;
    std::vector<std::string>* m_log;
    std::int32_t m_waterHeight = 0;
};

// A world whose cull logs "cull slot <n>" and hands out its drawables.
class FakeWorldScene final : public WorldScene {
public:
    explicit FakeWorldScene(std::vector<std::string>* log) : m_log(log) {}

    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const math::Frustum&, std::int32_t slot,
                        const NodeVisibilityTest&) override
    {
        m_log->push_back("cull slot " + std::to_string(slot));
        for (RenderObject* drawable : m_drawables)
            out.push_back({drawable, nullptr});
    }
    math::Vector4 GetFogColour() const override { return m_fog; }
    float GetSunShadowFactor() const override { return m_sunShadowFactor; }

    std::vector<std::string>* m_log;
    std::vector<RenderObject*> m_drawables;
    math::Vector4 m_fog{0.25f, 0.5f, 0.75f, 1.0f};
    float m_sunShadowFactor = 0.5f;
};

// A render target with attachments that only describe their size, samples and format (no GL
// objects): enough for what views read of their targets.
struct DescribedTarget {
    // width 0: no colour attachment; depthFormat 0: no depth attachment.
    DescribedTarget(std::int32_t width, std::int32_t height, std::int32_t samples = 1, std::int32_t depthFormat = 0,
                    std::int32_t layers = 1);
    ~DescribedTarget();
    DescribedTarget(const DescribedTarget&) = delete;
    DescribedTarget& operator=(const DescribedTarget&) = delete;

    kor::shared_ptr<render::RenderTarget_OGL> target;
    std::unique_ptr<render::Texture_OGL> colour;
    std::unique_ptr<render::Texture_OGL> depth;
};

}  // namespace kor::graphics::testing
