#pragma once

#include "core/SharedPtr.h"
#include "ui/components/models/ModelSprite.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kor::render {
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class QuadGeometry;
class Texture_OGL;
}  // namespace kor::render

namespace kor::graphics {
class EffectRegistry;
class InterfaceOwner;
class PostProcessController;
class PostProcessSettingsStack;
}
namespace kor {
class Kx5Client;
}
namespace kor::config {
struct ArchiveDescriptor;
}

// The device-backed parts behind the model sprite's seams: targets from the renderer's pool, the 2-D
// interface renderer as the canvas, and the stand-in scene that draws until the scene renderer
// exists. Main thread only.
namespace kor::ui {

// A render target of the device as the model sprite sees it.
class DeviceModelTarget final : public ModelTarget {
public:
    explicit DeviceModelTarget(shared_ptr<render::RenderTarget_OGL> target, std::int32_t width, std::int32_t height)
        : m_target(std::move(target)), m_width(width), m_height(height)
    {
    }
    std::int32_t GetWidth() const override { return m_width; }
    std::int32_t GetHeight() const override { return m_height; }
    bool HasColour() const override;
    // The first colour attachment (a render::Texture_OGL).
    const void* GetColourTexture() const override;
    render::RenderTarget_OGL* GetTarget() const { return m_target.Get(); }
    shared_ptr<render::RenderTarget_OGL>& GetHandle() { return m_target; }

private:
    shared_ptr<render::RenderTarget_OGL> m_target;
    std::int32_t m_width;
    std::int32_t m_height;
};

// Targets from the renderer's pool, matched by name, size and formats; the shared model-sprite
// target is kept here between frames.
class PooledModelTargets final : public ModelTargetPool {
public:
    explicit PooledModelTargets(render::RenderTargetPool& pool) : m_pool(pool) {}
    ~PooledModelTargets() override;

    shared_ptr<ModelTarget> Acquire(const ModelTargetDesc& desc) override;
    void Release(shared_ptr<ModelTarget>& target) override;
    shared_ptr<ModelTarget> PrepareShared(const ModelTargetDesc& desc, ModelTarget* depthFrom) override;
    // How often the shared target was made (again).
    std::int32_t GetSharedMade() const { return m_sharedMade; }

private:
    render::RenderTargetPool& m_pool;
    shared_ptr<render::RenderTarget_OGL> m_shared;
    shared_ptr<ModelTarget> m_sharedView;
    std::int32_t m_sharedMade = 0;
};

// The renderer's effect registry as the feature switch of model renders.
class RegistryFeatures final : public ModelFeatureSwitch {
public:
    explicit RegistryFeatures(graphics::EffectRegistry& registry) : m_registry(registry) {}
    bool IsEnabled(std::uint32_t feature) const override;
    void SetFeature(std::uint32_t feature, bool on) override;

private:
    graphics::EffectRegistry& m_registry;
};

// Transition masks from the sprite archive: the first picture of the sprite set, as an RGBA texture.
class SpriteArchiveMasks {
public:
    // content and archive (the sprite archive) must outlive the loader.
    SpriteArchiveMasks(Kx5Client& content, const config::ArchiveDescriptor& archive)
        : m_content(content), m_archive(archive)
    {
    }
    // Empty while the sprite set is not held (asked for again on the next call), and for an id
    // below 0 or a set without a picture.
    shared_ptr<ModelMask> Load(std::int32_t spriteId);

private:
    Kx5Client& m_content;
    const config::ArchiveDescriptor& m_archive;
};

// The 2-D interface renderer and the renderer owner's clip as a model canvas.
class GuiModelCanvas final : public ModelCanvas {
public:
    explicit GuiModelCanvas(graphics::InterfaceOwner& owner) : m_owner(owner) {}

    void Flush() override;
    std::int32_t GetOutputMode() const override;
    std::int32_t GetTargetWidth() const override;
    std::int32_t GetTargetHeight() const override;
    void SetTargetSize(std::int32_t width, std::int32_t height, std::int32_t outputMode) override;
    Clip GetClip() const override;
    void SetClip(const Clip& clip) override;
    // mask: a render::Texture_OGL or null.
    void DrawQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, std::uint32_t colour,
                  const ModelTarget& texture, const void* mask, std::int32_t blendMode) override;
    void UnbindTexture(const void* texture) override;
    std::int32_t GetScreenWidth() const override;
    std::int32_t GetScreenHeight() const override;

private:
    graphics::InterfaceOwner& m_owner;
};

// Until the scene renderer exists: every model is a test mesh, the box of its bounds' projected
// corners drawn flat-coloured (cells x cells quads) into the target, and the post-process copies
// colour with the device's copy programs (or runs the renderer's post-processing when given). Bounds come from the bounds function (a cube of side 64
// round the origin by default).
class ModelSceneStandIn final : public ModelRenderSeam {
public:
    using BoundsOf = std::function<std::pair<math::Vector3, math::Vector3>(const graphics::AssetModel&)>;

    explicit ModelSceneStandIn(render::RenderContext& context);
    ~ModelSceneStandIn() override;

    // The renderer's post-processing (not owned; null: a plain copy). Pictures of equal-sized
    // targets then go through the controller with the caller's record pushed on settings.
    void SetPostProcess(graphics::PostProcessController* controller, graphics::PostProcessSettingsStack* settings)
    {
        m_postController = controller;
        m_postSettings = settings;
    }

    // Mesh colour (r, g, b, a in 0..1) and cells per side of the mesh's grid.
    std::array<float, 4> meshColour{1.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t meshCells = 1;
    BoundsOf bounds;
    // A colour per model in place of meshColour (tests tell models apart by it).
    std::function<std::array<float, 4>(const graphics::AssetModel&)> colourOf;

    ModelTargetArea RenderScene(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override;
    void RenderBatch(ModelSpriteTargets& targets, const ModelSceneDraw& draw) override;
    void PostProcess(const PostProcessRecord& settings, ModelTarget& from, ModelTarget& to) override;
    // The copy moves every pixel as it is.
    ModelTargetArea PostProcessedArea(const ModelTargetArea& drawn, const ModelTarget& from,
                                      const ModelTarget& to) override;
    bool IsReadyToDraw(const graphics::AssetModel& model) override;
    std::pair<math::Vector3, math::Vector3> GetBounds(const graphics::AssetModel& model) override;
    bool ForcesOpaque(const graphics::AssetModel&) override { return false; }
    void RenderItem(ModelTarget& target, const ModelSceneDraw& draw) override;
    bool AreGroupTexturesReady(const graphics::AssetModel&) override { return true; }
    void Clear(ModelTarget& target) override;
    void DrawTargetOver(ModelTarget& from, ModelTarget& to) override;
    bool CopyToSprite(ModelTarget& from, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const graphics::Sprite& sprite) override;

private:
    // Returns the part of the target drawn into (the whole target when it was not cleared to
    // transparent black first).
    ModelTargetArea Draw(render::RenderTarget_OGL* target, const ModelSceneDraw& draw, std::int32_t originX,
                         std::int32_t originY);

    render::RenderContext& m_context;
    std::unique_ptr<render::QuadGeometry> m_quads;  // made on first use
    graphics::PostProcessController* m_postController = nullptr;
    graphics::PostProcessSettingsStack* m_postSettings = nullptr;
};

}  // namespace kor::ui
