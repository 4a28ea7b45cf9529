#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/RenderObject.h"
#include "hal/render/buffers/ContentHashCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor::render {
class DrawState;
class RenderContext;
class RenderTarget_OGL;
class RenderTargetPool;
class VertexBuffer;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ShaderManager;
class ShaderProgram;

// One read-back of a probe capture's six faces (the GL layer's read-back in the program).
class LightProbeReadback {
public:
    virtual ~LightProbeReadback() = default;
    // Its target still has a colour texture.
    virtual bool HasColourTexture() const = 0;
};

// A square's capture in progress: the read-back it holds.
struct LightProbeCaptureSlot {
    std::unique_ptr<LightProbeReadback> readback;
};

// One probe of a map square: its position and packed lighting, and per pass type the feature mask
// its sphere was last drawn with. As a drawable it hands its sphere to the renderer's light probes.
struct LightProbeInstance : RenderObject {
    void CollectDrawEntries(BucketTable* tables, Renderer& renderer, CollectNode* node, const RenderList& list,
                            EffectRegistry& registry) override;

    math::Vector3 position;
    IrradianceSH lighting;
    FeatureMask passFeatures[2];  // GEOMETRY, FORWARD_LIGHTING
    // The probe's capture: six N x N faces side by side in slot order (kCubeCaptureFaceTargets) in
    // colour attachment 0, shown in display mode 1; null when the probe keeps none.
    render::RenderTarget_OGL* captureTarget = nullptr;
};

// The renderer's light probes: a pool of read-back objects for the squares' captures, and a
// developer display that draws each probe as a sphere showing its captured cube map (mode 1) or
// lit by its own spherical-harmonic lighting (mode 2). Main thread.
class LightProbes {
public:
    static constexpr std::int32_t kSegments = 30;
    static constexpr std::int32_t kRings = 15;
    static constexpr std::size_t kPoolCapacity = 9;
    static constexpr float kDisplayScale = 1000.0f;
    // Makes a read-back for six faces of the capture size, started; null when it cannot start.
    using ReadbackFactory = std::function<std::unique_ptr<LightProbeReadback>()>;

    explicit LightProbes(ReadbackFactory factory = {});
    ~LightProbes();
    LightProbes(const LightProbes&) = delete;
    LightProbes& operator=(const LightProbes&) = delete;

    // The probe program's layout: aVertexPosition and aVertexNormal, three floats each, interleaved.
    static const kor::shared_ptr<render::VertexLayout>& GetLayout();
    // With uniform buffers, points the program's "LightProbeConsts" block at binding 19.
    static void SetUp(ShaderProgram& program);

    // The sphere, then the pool filled up to its capacity (or until a read-back fails to start).
    void Initialise();

    // Hands a pooled read-back to a capture (a new one when the pooled one lost its texture);
    // false when the pool is empty or a new one cannot start.
    bool AcquireReadback(LightProbeCaptureSlot& capture);
    // Gives the capture's read-back back to the pool, or releases it when the pool is full.
    void ReleaseReadback(LightProbeCaptureSlot& capture);

    // Adds the probe's sphere to the GEOMETRY and FORWARD_LIGHTING buckets of the list's passes
    // when the display is on and the probe cube target has a colour texture.
    // With a shader manager each item carries the probe program (type 22) for its pass's mask.
    void SubmitDraws(LightProbeInstance& probe, BucketTable* tables, const RenderList& list, bool cubeTargetReady,
                     ShaderManager* shaders = nullptr, EffectRegistry* registry = nullptr);
    // The constants of one probe draw: the irradiance block (neutral white when irradiance is
    // softly disabled) and the model matrix (scaled by 1000 at the probe's position).
    void PrepareProbeConstants(const LightProbeInstance& probe, const FeatureMask& programMask,
                               EffectRegistry& registry, IrradianceSH& irradiance, math::Matrix4& model) const;

    // Draws one submitted sphere with program (type 22): the probe's constants, in display mode 1
    // its capture copied into the display cube texture (made from pool at the capture size), then
    // the indexed triangles. Nothing without a device, a ready program or the index buffer.
    void DrawProbe(LightProbeInstance& probe, render::RenderContext& context, render::DrawState& drawState,
                   EffectRegistry& registry, ShaderProgram& program, render::RenderTargetPool* pool);
    // Once per frame: ages the constants and the vertex data.
    void Age();
    // Releases the GL side (constants, display cube, index buffer, vertex data) and the pool; the
    // next Initialise builds the sphere again.
    void Release(render::RenderTargetPool* pool);

    std::int32_t m_displayMode = 0;
    std::uint32_t m_captureSize = 0;

    const std::vector<math::Vector3>& GetPositions() const { return m_positions; }
    const std::vector<math::Vector3>& GetNormals() const { return m_normals; }
    const std::vector<std::uint32_t>& GetIndices() const { return m_indices; }
    std::size_t GetPooledCount() const { return m_pool.size(); }
    // Indices a probe draw takes: (rings x 6 - 6) x segments.
    static std::uint32_t DrawIndexCount() { return (kRings * 6 - 6) * kSegments; }

    render::RenderTarget_OGL* GetDisplayCube() const { return m_displayCube.Get(); }

private:
    // The display cube at the capture size (again when the size changed); false when none can be had.
    bool EnsureDisplayCube(render::RenderTargetPool& pool);

    ReadbackFactory m_factory;
    std::unique_ptr<render::VertexBuffer> m_indexBuffer;
    ContentHashCache m_vertexData{ContentHashCache::Kind::Vertex};
    ContentHashCache m_constants;
    kor::shared_ptr<render::RenderTarget_OGL> m_displayCube;
    std::uint32_t m_displayCubeSize = 0;
    std::vector<math::Vector3> m_positions;
    std::vector<math::Vector3> m_normals;
    std::vector<std::uint32_t> m_indices;
    std::vector<std::unique_ptr<LightProbeReadback>> m_pool;
};

}  // namespace kor::graphics
