/*
 * Turns a cube map into a latitude-longitude picture and runs the switch that prepares its
 * capture. SetEnabled adjusts settings, occlusion, shadow distance and features, then
 * CreateTargets takes a cube target from the pool and hands it to the effect. The effect and the
 * capture share that target, and the effect counts as enabled only while it holds one.
 * ReleaseTargets takes it from the effect before giving it back to the pool, and a back-buffer
 * resize repeats the release and the creation.
 */
#include "graphics/view/postprocess/EquirectangularCapture.h"

#include "core/log/Logger.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kEquirectangularFragment = 22;  // "EquirectangularFromCubemap.fs"
constexpr std::uint32_t kEquirectangularCubeMap = 0x8513;  // GL_TEXTURE_CUBE_MAP
constexpr int kEquirectangularLogInfo = 8;

render::Texture_OGL* EquirectangularColour(const render::RenderTarget_OGL* target)
{
    if (target == nullptr || target->GetColourTextures().empty())
        return nullptr;
    return target->GetColourTextures()[0];
}

}  // namespace

// ---- effect ---------------------------------------------------------------------------------------

EquirectangularEffect::EquirectangularEffect() : PostProcessEffect(PostProcessKind_Equirectangular, 10) {}

EquirectangularEffect::~EquirectangularEffect() { ReleaseResources(); }

bool EquirectangularEffect::IsEnabled() const { return m_enabled && m_cubeTarget; }

// With no probed device there is nothing to compile on, so this succeeds without a program and
// Render draws nothing. With a device, the result tells whether the program was built.
bool EquirectangularEffect::CreateResources()
{
    ReleasePostProgram(m_program);
    const render::RenderDevice* device = render::RenderDevice::Get();
    if (device == nullptr || !device->deviceCaps.m_probed)
        return true;
    m_layout = MakePostProcessVertexLayout();
    m_program = BuildPostQuadProgram(LoadShaderFragmentStage(kEquirectangularFragment));
    return bool(m_program);
}

// The cube target stays set, because EquirectangularCapture is the one that sets and clears it.
void EquirectangularEffect::ReleaseResources()
{
    ReleasePostProgram(m_program);
    m_vertexInput.Reset();
}

// u runs once around the y axis and v from -y (0) to +y (1), giving a vector of length 1. For
// example (0.5, 0.5) gives around = pi and down = pi / 2, so about (0, 0, 1); (0.25, 0.5) gives
// about (1, 0, 0).
std::array<float, 3> EquirectangularEffect::Direction(float u, float v)
{
    const float around = 2.0f * kPi * u;
    const float down = kPi * v;
    return {std::sin(around) * std::sin(down), -std::cos(down), -std::cos(around) * std::sin(down)};
}

void EquirectangularEffect::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                   render::Texture_OGL*, render::Texture_OGL*, const render::Viewport& viewport,
                                   ViewRenderTargets*, PostProcessController& controller)
{
    render::Texture_OGL* cube = EquirectangularColour(m_cubeTarget.Get());
    PostProcessSharedPasses* passes = controller.GetSharedPasses();
    if (cube == nullptr || !m_program || passes == nullptr || passes->GetQuad() == nullptr)
        return;
    const PostQuadTexture textures[] = {{"sCubeMap", cube, &PostLinearClamp()}};
    PostQuadDraw draw;
    draw.program = m_program.Get();
    draw.target = destination;
    draw.viewport = viewport;
    draw.textures = textures;
    DrawPostQuad(context, *passes->GetQuad(), m_vertexInput, m_layout, draw);
}

// ---- capture --------------------------------------------------------------------------------------

EquirectangularCapture::EquirectangularCapture(render::RenderTargetPool* pool, PostProcessSettingsStack* settings,
                                               kor::shared_ptr<EquirectangularEffect> effect, SizeSource backBuffer,
                                               ShadowDistance shadowDistance)
    : m_pool(pool), m_settings(settings), m_effect(std::move(effect)), m_backBuffer(std::move(backBuffer)),
      m_shadowDistance(std::move(shadowDistance))
{
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->RegisterResource(this);
        registered = true;
    }
}

EquirectangularCapture::~EquirectangularCapture()
{
    // Goes first: it still needs m_effect to take the cube target away from the effect, which may
    // outlive the capture.
    ReleaseTargets();
    m_overrides.reset();
    m_effect = {};
    if (registered) {
        if (render::RenderDevice* device = render::RenderDevice::Get())
            device->UnregisterResource(this);
        registered = false;
    }
}

void EquirectangularCapture::SetEnabled(bool on, EffectRegistry* registry)
{
    m_enabled = on;
    if (m_settings != nullptr) {
        // The flag goes into the top record itself, and that record is applied at once.
        if (PostProcessSettings* top = m_settings->GetTop()) {
            top->equirectangular = on;
            m_settings->Apply(*top);
        }
    }
    SetCpuOcclusionAvailable(!on);
    if (m_shadowDistance)
        m_shadowDistance(on ? kShadowDistanceOn : kShadowDistanceOff);
    if (!on) {
        m_overrides.reset();
        ReleaseTargets();
        core::Logger::Get().Write("equirectangular capture off", kEquirectangularLogInfo);
        return;
    }
    // Ends any earlier overrides first, for when the capture is switched on twice: the assignment
    // below alone would construct the new set while the old one still lived.
    m_overrides.reset();
    if (registry != nullptr) {
        const std::map<std::uint32_t, bool> off = {{static_cast<std::uint32_t>(Feature::REFRACTION), false},
                                                   {static_cast<std::uint32_t>(Feature::SSAO), false},
                                                   {static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING), false}};
        m_overrides = std::make_unique<FeatureOverrides>(*registry, off);
    }
    // A failure is logged but leaves the capture on, so the next back-buffer resize tries again.
    const bool made = CreateTargets();
    core::Logger::Get().Write("equirectangular capture on, faces " + std::to_string(m_faceSize) + "x" +
                                  std::to_string(m_faceSize) + (made ? "" : " (no cube target: nothing drawn)"),
                              kEquirectangularLogInfo);
}

bool EquirectangularCapture::CreateTargets()
{
    if (!m_enabled || m_pool == nullptr)
        return false;
    const auto [width, height] = m_backBuffer ? m_backBuffer() : std::pair<std::int32_t, std::int32_t>{0, 0};
    // Faces are square, half the larger side: 1920 x 1080 gives 960. With no size source both
    // sides are 0 and no target is made.
    m_faceSize = std::max(width, height) / 2;
    if (m_faceSize <= 0)
        return false;
    render::TextureDesc colour;
    colour.width = colour.height = m_faceSize;
    colour.depth = 6;
    colour.format = render::TextureFormat_R11G11B10F;
    render::TextureDesc depth = colour;
    depth.format = render::TextureFormat_D32F;
    // Gives back the target of an earlier call before asking for another.
    m_pool->Release(m_cubeTarget);
    m_cubeTarget = m_pool->Acquire("EquirectangularRTs", kEquirectangularCubeMap, &colour, 1, depth, 0, false);
    // A target without a colour texture could not be projected, so it counts as a failure and goes
    // back.
    if (EquirectangularColour(m_cubeTarget.Get()) == nullptr) {
        m_pool->Release(m_cubeTarget);
        return false;
    }
    if (m_effect)
        m_effect->SetCubeTarget(m_cubeTarget);
    return true;
}

void EquirectangularCapture::ReleaseTargets()
{
    if (m_effect)
        m_effect->SetCubeTarget({});
    if (m_pool != nullptr)
        m_pool->Release(m_cubeTarget);
    m_cubeTarget = {};
}

// Releases before creating, since the face size follows the new back buffer. While the capture is
// off, CreateTargets returns at once and nothing is held.
void EquirectangularCapture::OnBackBufferResized(const render::DeviceRect&)
{
    ReleaseTargets();
    CreateTargets();
}

}  // namespace kor::graphics
