/*
 * Renders one interface frame, either straight to the back buffer or into a pooled offscreen
 * target that is then resampled onto it. BeginTarget sets up the draw state and, if asked, the
 * target; Clear, BeginGui and EndGui work on that state and do nothing without it.
 * CompositeToBackBuffer draws the offscreen picture across the back buffer, and EndTarget drops
 * what the frame still holds. Programs, quad buffers and constants outlive the frame and are
 * created on the first composite that needs them.
 */
#include "ui/drawing/GuiInterfaceFrame.h"

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/RenderStates.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::ui {
namespace {

constexpr std::uint32_t kTexture2D = 0x0DE1;
constexpr std::uint32_t kColourBufferBit = 0x4000;
constexpr std::int32_t kCopyDepthStencilPreset = 6;
// Eight floats of four bytes, the same eight that the path without uniform buffers sets as two
// vec4 uniforms.
constexpr std::uint32_t kConstantsSize = 32;
constexpr std::uint32_t kSrgbAtlasFeature = 54;

const render::HashedName kSourceName("sTexture");
const render::HashedName kConstantsBlock("LanczosShaderConsts");
const render::HashedName kSizeName("uTextureSize");
const render::HashedName kInverseSizeName("uInvTextureSize");

// The resampling programs read the interface picture with bilinear reads between texel centres;
// texels past its edges repeat the edge texel.
render::SamplerState ResampleSampler()
{
    render::SamplerState sampler;
    sampler.filter = 8;  // linear, no mip levels
    sampler.wrapS = sampler.wrapT = sampler.wrapR = 0x812F;  // clamp to edge
    return sampler;
}
// Has static storage because the composite draw is handed its address.
const render::SamplerState kResampleSampler = ResampleSampler();

// The resampling quad: clip-space positions and texture coordinates, as the quad buffers hold them.
const graphics::VertexAttribute kResampleAttributes[] = {
    {"aVertexPosition", 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {"aTextureUV", 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 6, 0},
};

render::RenderContext* MainContext()
{
    render::RenderDevice* device = render::RenderDevice::Get();
    return device ? device->GetContext() : nullptr;
}

// Without a device this is false, which selects the plain uniforms.
bool HasUniformBuffers()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device && device->deviceCaps.m_GLUniformBufferObject;
}

bool IsSrgbTextureFormat(std::int32_t format)
{
    return format == 6 || format == 20 || format == 22 || format == 26;
}

}  // namespace

// Made on the first composite with a picture to draw and dropped by ReleaseResources, after which
// the next such composite builds it again.
struct GuiInterfaceFrame::Resources {
    render::QuadGeometry quads;
    kor::shared_ptr<render::VertexLayout> layout =
        kor::MakeShared<render::VertexLayout>(kResampleAttributes, std::size(kResampleAttributes));
    // Slot 1 holds the Lanczos program and slot 0 whichever other type was asked for.
    kor::shared_ptr<graphics::GuiProgram> programs[2];  // 27, 28
    kor::ContentHashCache constants;  // while no cache is handed over
};

GuiInterfaceFrame::GuiInterfaceFrame(graphics::InterfaceOwner& owner, render::RenderTargetPool& targets,
                                     graphics::GuiProgramSource& programs)
    : m_owner(owner), m_targets(targets), m_programs(programs)
{
}

// A target still held goes back to the pool, so the pool must outlive this object.
GuiInterfaceFrame::~GuiInterfaceFrame()
{
    if (m_target)
        m_targets.Release(m_target);
}

void GuiInterfaceFrame::ReleaseResources()
{
    if (m_target)
        m_targets.Release(m_target);
    m_resources.reset();
    if (m_uniformCache)
        m_uniformCache->ReleaseDeferred();
}

InterfaceFrameSide::Metrics GuiInterfaceFrame::GetMetrics() const
{
    const graphics::UIScaler& scaler = m_owner.GetScaler();
    const graphics::ScalerDisplay::Size back = scaler.GetDisplay().GetBackBufferSize();
    Metrics metrics;
    metrics.width = ScreenWidthInUiUnits(scaler);
    metrics.height = ScreenHeightInUiUnits(scaler);
    metrics.backWidth = back.width;
    metrics.backHeight = back.height;
    metrics.unitsPerPixel = scaler.GetUnitsPerPixel();
    metrics.pixelsPerUnit = scaler.GetPixelsPerUnit();
    const render::RenderDevice* device = render::RenderDevice::Get();
    // Stays false while there is no device.
    metrics.srgbDownscaleCapable = device && device->deviceCaps.m_GLTextureSRGB;
    return metrics;
}

// Returns false, with no new state, if there is no GUI or a size is not positive. The given size
// shapes only the offscreen target; drawing directly uses the back buffer's own size for the
// viewport.
bool GuiInterfaceFrame::BeginTarget(bool offscreen, std::int32_t width, std::int32_t height, bool srgb)
{
    if (!m_owner.GetGui() || width <= 0 || height <= 0)
        return false;
    m_state = std::make_unique<render::DrawState>();
    render::OutputState* output = m_state->GetOutputState();
    if (offscreen) {
        render::TextureDesc colour;
        colour.width = width;
        colour.height = height;
        colour.format = srgb ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
        // One level is enough, as the resampling sampler reads no mip levels.
        colour.mipLevels = 1;
        m_target = m_targets.Acquire("Interface", kTexture2D, &colour, 1, render::TextureDesc{}, 0, false);
        if (!m_target) {
            // Dropping the state turns later Clear, BeginGui and EndGui calls into no-ops, so a
            // failed begin cannot draw to the back buffer by mistake.
            m_state.reset();
            return false;
        }
        output->m_viewports.push_back(render::Viewport{0, 0, width, height, 0.0f, 1.0f});
        // The output state gets a bare pointer, so m_target has to be held until drawing has
        // finished.
        output->SetRenderTarget(m_target.Get());
    } else {
        const graphics::ScalerDisplay::Size back = m_owner.GetScaler().GetDisplay().GetBackBufferSize();
        output->m_viewports.push_back(render::Viewport{0, 0, back.width, back.height, 0.0f, 1.0f});
    }
    return true;
}

void GuiInterfaceFrame::Clear(float red, float green, float blue, float alpha)
{
    render::RenderContext* context = MainContext();
    if (!context || !m_state)
        return;
    const render::ClearColourValue colour{{red, green, blue, alpha}};
    // Without an offscreen target the first argument is null. The mask carries only the colour
    // bit, so the depth and stencil values are mere placeholders.
    context->Clear(m_target.Get(), &colour, 1, 1.0f, 0, kColourBufferBit);
}

void GuiInterfaceFrame::BeginGui(std::int32_t width, std::int32_t height)
{
    graphics::GUIManager* gui = m_owner.GetGui();
    if (!gui || !m_state)
        return;
    // EndGui pops this state again, so the two calls must pair up, and EndTarget may come only
    // after EndGui: with m_state gone, EndGui returns before its pop.
    gui->PushDrawState(*m_state);
    gui->SetTarget(2, width, height);
}

void GuiInterfaceFrame::EndGui()
{
    graphics::GUIManager* gui = m_owner.GetGui();
    if (!gui || !m_state)
        return;
    // Batches are flushed while the frame's state is still on the stack; after the pop they would
    // be drawn with whatever state lies beneath.
    gui->Flush(nullptr);
    gui->Flush(nullptr);
    gui->ResetBatches();
    gui->PopDrawState();
}

// Needs an offscreen target with a colour texture, so it does nothing for a frame drawn directly.
// Every way out releases a held target, including those where no program is ready and the picture
// is skipped.
void GuiInterfaceFrame::CompositeToBackBuffer(const Composite& composite)
{
    render::RenderContext* context = MainContext();
    render::Texture_OGL* texture = nullptr;
    if (m_target && !m_target->GetColourTextures().empty())
        texture = m_target->GetColourTextures()[0];
    if (!context || !texture) {
        if (m_target)
            m_targets.Release(m_target);
        return;
    }
    if (!m_resources)
        m_resources = std::make_unique<Resources>();
    Resources& resources = *m_resources;

    graphics::FeatureMask features;
    // The texture's own format counts too, so an sRGB target selects the matching program even if
    // the caller's flag is unset.
    if (composite.srgb || IsSrgbTextureFormat(texture->GetDesc().format))
        features.Set(kSrgbAtlasFeature);
    kor::shared_ptr<graphics::GuiProgram>& program =
        resources.programs[composite.programType == kLanczosProgramType ? 1 : 0];
    // The kept program is reused only while its features match and it is ready. If sRGB switches
    // from off to on, the masks differ and the source is asked again; a program that is not ready
    // is asked for anew at each composite.
    if (!program || !(program->featureMask == features) || !program->glProgram || !program->glProgram->IsReady())
        program = m_programs.GetProgram(composite.programType, features, resources.layout);
    if (!program || !program->glProgram || !program->glProgram->IsReady()) {
        m_targets.Release(m_target);
        return;
    }
    render::ShaderProgram_OGL& gl = *program->glProgram;

    // A fresh state, separate from m_state, keeps the GUI's viewport and render target out of the
    // copy.
    render::DrawState state;
    render::PipelineState* pipeline = state.GetPipelineState();
    if (render::RenderStateLibrary* library = render::RenderStateLibrary::Get()) {
        pipeline->m_blend = &library->m_blendStates[0];
        pipeline->m_depthStencil = &library->m_depthStencilStates[kCopyDepthStencilPreset];
    }
    if (composite.programType == kLanczosProgramType) {
        if (HasUniformBuffers()) {
            // Binding point 0 here must match the index 0 at which the buffer is set below.
            render::BindUniformBlock(gl.GetGLName(), gl.GetUniformBlockIndex(kConstantsBlock), 0);
            kor::ContentHashCache& constants = m_uniformCache ? *m_uniformCache : resources.constants;
            // Unchanged constants are not uploaded again, but an empty cache forces an upload even
            // when the caller saw no change, as on the first composite.
            if (composite.uploadConstants || !constants.GetCurrent())
                constants.Upload(kConstantsSize, composite.constants);
            if (const render::BufferInterface_OGL* buffer = constants.GetCurrent())
                pipeline->m_bindingGroups[0].uniformBuffers.Set(0, buffer);
        } else {
            // The first four floats are the sizes and the last four their inverses, in the order
            // the buffer holds them.
            const float* c = composite.constants;
            gl.SetUniform4fByName(kSizeName, c[0], c[1], c[2], c[3]);
            gl.SetUniform4fByName(kInverseSizeName, c[4], c[5], c[6], c[7]);
        }
    }
    const graphics::ScalerDisplay::Size back = m_owner.GetScaler().GetDisplay().GetBackBufferSize();
    // Covers the whole back buffer whatever the target's size, so the quad stretches or shrinks
    // the picture to fit.
    const render::Viewport viewport{0, 0, back.width, back.height, 0.0f, 1.0f};
    resources.quads.DrawWithProgram(*context, state, nullptr, texture, kSourceName, gl, resources.layout, &viewport,
                                    &kResampleSampler);
    // Released only after the draw, because `texture` is a bare pointer into the target.
    m_targets.Release(m_target);
}

void GuiInterfaceFrame::EndTarget()
{
    // Catches an offscreen frame that was begun but never composited.
    if (m_target)
        m_targets.Release(m_target);
    m_state.reset();
    // Only the object's own constants are aged here, once per frame; a cache handed over is left
    // alone.
    if (m_resources && !m_uniformCache)
        m_resources->constants.Age();
}

void GuiInterfaceFrame::SetSwapInterval(std::int32_t interval)
{
    // Without a device or context the request is dropped and not remembered.
    if (render::RenderContext* context = MainContext())
        context->SetSwapInterval(interval);
}

}  // namespace kor::ui
