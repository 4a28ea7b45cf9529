#pragma once

#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/terrain/TerrainMaterial.h"
#include "graphics/shaders/FeatureMask.h"
#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace kor::render {
class DrawState;
class RenderContext;
class RenderDevice;
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

class EffectRegistry;
class ShaderManager;
class ShaderManagerTerrainSource;
class TerrainDrawCall;
class TerrainPatch;
class TerrainProgramSource;

// The terrain programs' per-draw constants ("TerrainConsts", std140, 128 bytes).
struct TerrainConsts {
    float uModelMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float uFade = 0.0f;
    float uPointLightIndicesLevel = 0.0f;
    float uGridSize = 0.0f;
    float uTerrainConsts_Spare1 = 0.0f;
    float uPointLightIndicesClampLimits[4] = {};
    float uAtlasMeta[4] = {};
    float uStippleTransparencyClipParams[4] = {};
};
static_assert(sizeof(TerrainConsts) == 128);

// Points each named block the program has at its binding; nothing without uniform buffers. Answers
// how many were bound.
struct NamedBlockBinding {
    const char* name;
    std::uint32_t binding;
};
std::uint32_t BindNamedBlocks(render::ShaderProgram_OGL& program, std::initializer_list<NamedBlockBinding> blocks,
                              bool uniformBuffers);

// Counts the terrain draws and constant blocks since the last Take (the debug log's per-second line).
struct TerrainDrawCounts {
    std::array<std::uint32_t, 11> drawsPerPass{};
    std::uint32_t blocksUploaded = 0;
    std::uint32_t blocksReused = 0;
    // Draws that took their square's own lighting in place of the frame's.
    std::uint32_t squareLit = 0;
    // Draws that sampled their floors' material atlas.
    std::uint32_t atlasDraws = 0;
};

// The renderer's one object that draws terrain draw calls: the terrain vertex layouts, the set-up
// of the terrain programs' blocks, the per-draw constants and their uniform buffers by content
// (unchanged patches reuse last frame's buffer; a buffer unused for seven frames goes back). The
// device's presented frames age the buffers. Main thread.
class TerrainProgram final : public ProgramBinder, public render::DeviceListener {
public:
    static constexpr std::uint32_t kConstsBinding = 18;
    static constexpr std::uint32_t kPointLightBinding = 5;
    static constexpr std::uint32_t kBlockSize = 128;

    // device: the device that ages the cache (null: none; tests age by hand). uniformBuffers:
    // whether constants go out as a block or as plain uniforms.
    TerrainProgram(render::RenderDevice* device, bool uniformBuffers);
    // Clears the cache and leaves the device.
    ~TerrainProgram() override;
    TerrainProgram(const TerrainProgram&) = delete;
    TerrainProgram& operator=(const TerrainProgram&) = delete;

    // The two process-wide layouts: the full vertex (stride 32) and the position vertex (stride 8).
    static void CreateVertexLayouts();
    static const kor::shared_ptr<render::VertexLayout>& GetTerrainLayout();
    static const kor::shared_ptr<render::VertexLayout>& GetPositionLayout();
    // The text of the constant block the terrain program types include.
    static std::string GetConstantsBlockSource();

    // Points "TerrainConsts" at 18 and "PointLightIndices" at 5 where the program has them; nothing
    // without uniform buffers. Answers how many were bound.
    static std::uint32_t SetUp(render::ShaderProgram_OGL& program, bool uniformBuffers);
    void BindProgram(render::ShaderProgram_OGL& program) override { SetUp(program, m_uniformBuffers); }

    // Draws a terrain draw call of pass on a copy of state: nothing while the pass's program is
    // missing or not built, or the patch has no GPU streams. Answers whether a draw was issued.
    // stipple: the view's four stipple-fade values.
    bool Draw(const TerrainDrawCall& call, render::RenderContext& context, const render::DrawState& state,
              std::uint32_t pass, EffectRegistry& registry, const float (&stipple)[4]);

    // The constants of one draw of pass with the pass record's effective mask: the fade only with
    // TRANSITIONS, the world matrix (times lightTransform in the shadow passes when given), the
    // level and the stipple values (a, 1 / b, c, 1 / d) with STIPPLE_CLIP_PLANE_FADE.
    void FillConstants(const TerrainDrawCall& call, std::uint32_t pass, const FeatureMask& mask,
                       const FeatureMask& viewFeatures, const math::Matrix4* lightTransform,
                       const float (&stipple)[4]);
    // Uploads (or reuses) the constants' buffer and binds it at 18, or sets the plain uniforms the
    // program has (none without a program). False when a new buffer could not be made.
    bool ApplyConstants(render::DrawState& draw, render::ShaderProgram_OGL* program);

    // With TEXTURE_ATLAS in mask and TEXTURE_ALBEDO_GLOBAL among the view's features, the patch's
    // atlas and settings textures at the atlas units and its layout vector as uAtlasMeta; else
    // uAtlasMeta is cleared. Answers whether the atlas was bound.
    bool BindAtlas(const TerrainPatch& patch, render::DrawState& draw, ShaderProgram& program, const FeatureMask& mask,
                   const FeatureMask& viewFeatures);

    // The program manager's programs (the submission's source), made again when the manager changes.
    TerrainProgramSource* SourceFor(ShaderManager* shaders) { return m_source.For(shaders); }
    const TerrainConsts& GetConstants() const { return m_consts; }
    // The first-vertex and vertex-count ranges a draw issues: all triangles with an empty filter,
    // else the listed batches that exist and have triangles, in the filter's order.
    static void CollectRanges(const TerrainDrawCall& call, std::vector<std::int32_t>& firsts,
                              std::vector<std::int32_t>& counts);

    // Per presented frame: ages the constant buffers.
    void OnFramePresented() override { m_cache.Age(); }
    // Drops every constant buffer (at once on the render thread, else after the recording frame).
    void Clear() { m_cache.ReleaseDeferred(); }

    // The renderer's atlas texture units (entries 14 and 15 of its unit table).
    std::int32_t m_atlasUnitA = -1;
    std::int32_t m_atlasUnitB = -1;

    const kor::ContentHashCache& GetCache() const { return m_cache; }
    // The counts since the last call, which starts them again.
    TerrainDrawCounts TakeCounts();

private:
    render::RenderDevice* m_device;
    bool m_uniformBuffers;
    kor::ContentHashCache m_cache;
    TerrainConsts m_consts;
    TerrainDrawCounts m_counts;
    ShaderManagerSourceSlot m_source;
    std::vector<std::int32_t> m_firsts;
    std::vector<std::int32_t> m_rangeCounts;
};

}  // namespace kor::graphics
