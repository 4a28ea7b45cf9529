#include "graphics/view/FullscreenQuadPass.h"

#include "hal/render/RenderStateLibrary.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::graphics {

namespace {

// The quad buffers' positions and texture coordinates, as the full-screen programs declare them.
const VertexAttribute kQuadAttributes[] = {
    {"aVertexPosition", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {"aTextureUV", 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 6, 0},
};

constexpr int kBlendOpaque = 0;
constexpr int kDepthStencilOff = 6;
constexpr int kRasterFilled = 0;

}  // namespace

FullscreenQuadPass::FullscreenQuadPass(std::uint32_t passIndex) : FullscreenPass(passIndex) {}

// The quad geometry goes before the layout: members are destroyed in reverse order.
FullscreenQuadPass::~FullscreenQuadPass() = default;

void FullscreenQuadPass::CreateVertexLayout()
{
    m_vertexLayout = kor::MakeShared<render::VertexLayout>(kQuadAttributes, std::size(kQuadAttributes));
}

void FullscreenQuadPass::SetFullscreenStates(render::DrawState& drawState)
{
    render::PipelineState* pipeline = drawState.GetPipelineState();
    pipeline->m_hasBlendOverride = false;
    pipeline->m_hasDepthStencilOverride = false;
    pipeline->m_hasRasterOverride = false;
    render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    if (library == nullptr) {
        // Without the device's presets the built-in defaults stand in for all three.
        pipeline->m_blend = nullptr;
        pipeline->m_depthStencil = nullptr;
        pipeline->m_raster = nullptr;
        return;
    }
    pipeline->m_blend = &library->m_blendStates[kBlendOpaque];
    pipeline->m_depthStencil = &library->m_depthStencilStates[kDepthStencilOff];
    pipeline->m_raster = &library->m_rasterStates[kRasterFilled];
}

}  // namespace kor::graphics
