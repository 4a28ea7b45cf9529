/*
 * Runs an anti-aliasing pass over a picture with a program chosen by quality preset. ApplySettings
 * and CreateResources both go through SetPreset, which replaces the program when the preset
 * differs, and Render draws with the program held. After a failed build there is none, so
 * IsEnabled turns false and Render returns at once. The same constants serve as a uniform block
 * or, by name, as plain uniforms.
 */
#include "graphics/view/postprocess/FxaaEffect.h"

#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"

namespace kor::graphics {

namespace {

// Programs are built only where a device made its context.
bool FxaaDeviceReady()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr && device->deviceCaps.m_probed;
}

}  // namespace

FxaaEffect::FxaaEffect() : PostProcessEffect(PostProcessKind_Fxaa, 0) {}

FxaaEffect::~FxaaEffect() { ReleaseResources(); }

bool FxaaEffect::IsEnabled() const { return m_enabled && m_program; }

bool FxaaEffect::CreateResources()
{
    m_uniformBlockSize = kBlockSize;
    SetPreset(1);
    return !FxaaDeviceReady() || bool(m_program);
}

void FxaaEffect::ReleaseResources()
{
    ReleasePostProgram(m_program);
    m_vertexInput.Reset();
    m_constants.ReleaseDeferred();
}

void FxaaEffect::SetPreset(std::int32_t preset)
{
    if (preset != m_preset) {
        ReleasePostProgram(m_program);
        m_vertexInput.Reset();
        if (FxaaDeviceReady()) {
            ++m_builds;
            m_program = BuildPostQuadProgram(BuildFxaaSource(preset));
            // A program that does not finish building is dropped, so that a held program is one
            // that can draw.
            if (m_program && !WaitForPostProgram(*m_program))
                ReleasePostProgram(m_program);
            if (!m_layout)
                m_layout = MakePostProcessVertexLayout();
        }
    }
    // Recorded after a failed build too, so applying settings with the same preset again does not
    // compile it each time.
    m_preset = preset;
}

void FxaaEffect::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                        render::Texture_OGL* source, render::Texture_OGL*, const render::Viewport& viewport,
                        ViewRenderTargets*, PostProcessController& controller)
{
    if (!m_program || destination == nullptr || source == nullptr || viewport.width <= 0 || viewport.height <= 0)
        return;
    render::QuadGeometry* quad = controller.GetSharedPasses() ? controller.GetSharedPasses()->GetQuad() : nullptr;
    if (quad == nullptr)
        return;
    // Eight floats: the texel size, two of padding, three quality values and a last constant. At
    // 1920 x 1080 the first two are about 0.00052 and 0.00093. The viewport check above keeps the
    // divisions from a zero size.
    const float block[8] = {1.0f / static_cast<float>(viewport.width),
                            1.0f / static_cast<float>(viewport.height),
                            0.0f,
                            0.0f,
                            kSubpix,
                            kEdgeThreshold,
                            kEdgeThresholdMin,
                            -1.0f};
    static_assert(sizeof block == kBlockSize);
    const PostQuadTexture textures[] = {{"sSourceTex", source, &PostLinearClamp()}};
    PostQuadDraw draw;
    draw.program = m_program.Get();
    draw.target = destination;
    draw.viewport = viewport;
    draw.textures = textures;
    draw.blockName = "FXAA";
    draw.constants = block;
    draw.constantsSize = sizeof block;
    draw.cache = &m_constants;
    draw.plainConstants = [&block](render::ShaderProgram_OGL& program) {
        static constexpr render::HashedName kFrame("uFxaaQualityRcpFrame");
        static constexpr render::HashedName kNames[] = {render::HashedName("uFxaaQualitySubpix"),
                                                        render::HashedName("uFxaaQualityEdgeThreshold"),
                                                        render::HashedName("uFxaaQualityEdgeThresholdMin")};
        if (const std::int32_t location = program.GetUniformLocation(kFrame); location >= 0)
            program.SetUniformVec4(location, block);
        // kNames[i] takes block[4 + i], so the names must stay in the order of the three quality
        // values. A negative location means the program has no such active uniform, and it is
        // skipped.
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (const std::int32_t location = program.GetUniformLocation(kNames[i]); location >= 0)
                program.SetUniformFloat(location, block[4 + i]);
        }
    };
    DrawPostQuad(context, *quad, m_vertexInput, m_layout, draw);
}

}  // namespace kor::graphics
