/*
 * Draws the outline and shadow as a chain of full-screen quads, where each pass reads the picture
 * the one before it wrote. CreateResources builds the single program that all passes share, and
 * ApplySettings stores the values that PlanPasses turns into a list of colours and flags. Render
 * makes that list anew on every call, so changed settings take effect with the next Render. It
 * then draws the list in order between the destination and a temporary target, and notes what it
 * drew in m_lastPasses. Without a program, Render draws nothing.
 */
#include "graphics/view/postprocess/OutlineAndShadowEffect.h"

#include "graphics/view/postprocess/PostProcessBlurs.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kOutlineTexture2D = 0x0DE1;

bool OutlineDeviceReady()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device != nullptr && device->deviceCaps.m_probed;
}

// The std140 "OutlineAndShadow" block.
struct OutlineBlock {
    float rcpFrame[4];
    float colour[4];
    // Sits at byte 32, after the two vec4; the three spare ints fill the block up to 48 bytes, as
    // std140 rounds a block to a multiple of 16.
    std::int32_t flags;
    std::int32_t spare[3];
};
static_assert(sizeof(OutlineBlock) == OutlineAndShadowEffect::kBlockSize);

}  // namespace

OutlineAndShadowEffect::OutlineAndShadowEffect() : PostProcessEffect(PostProcessKind_OutlineAndShadow, 0) {}

OutlineAndShadowEffect::~OutlineAndShadowEffect() { ReleaseResources(); }

bool OutlineAndShadowEffect::CreateResources()
{
    // Set before the device check, so the size is known even when no program gets built.
    m_uniformBlockSize = kBlockSize;
    // A missing or unprobed device counts as success: m_program keeps its state and Render returns
    // early while it is empty.
    if (!OutlineDeviceReady())
        return true;
    ReleasePostProgram(m_program);
    m_program = BuildPostQuadProgram(LoadShaderFragmentStage(PostProcessFragment_OutlineAndShadow));
    // A program that fails here is dropped again, so a non-empty m_program means a usable one and
    // the return value can rest on it.
    if (m_program && !WaitForPostProgram(*m_program))
        ReleasePostProgram(m_program);
    // ReleaseResources leaves the layout in place, so a later CreateResources finds it and does
    // not make a second one.
    if (!m_layout)
        m_layout = MakePostProcessVertexLayout();
    return bool(m_program);
}

void OutlineAndShadowEffect::ReleaseResources()
{
    ReleasePostProgram(m_program);
    m_vertexInput.Reset();
    m_constants.ReleaseDeferred();
}

void OutlineAndShadowEffect::ApplySettings(const PostProcessSettings& record)
{
    // The values are stored as they come; PlanPasses applies the lower limits.
    m_outlineSteps = record.outlineSteps;
    m_stepWidth = record.stepWidth;
    m_shadowColour = record.shadowColour;
}

std::vector<OutlineAndShadowEffect::Pass> OutlineAndShadowEffect::PlanPasses() const
{
    // A width of 0 would leave no pass at all and the destination unwritten.
    const std::int32_t width = std::max(m_stepWidth, 1);
    const std::int32_t steps = std::max(m_outlineSteps, 0);
    // With 2 steps, width 2 and a shadow colour this gives (1 + 2 + 1) * 2 = 8 passes: 0 and 1 in
    // the first ring colour, 2 and 3 in the later one, 4 to 7 in the shadow colour.
    const std::int32_t count = ((m_shadowColour != 0 ? 1 : 0) + steps + 1) * width;
    std::vector<Pass> passes;
    passes.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        Pass pass;
        // Every pass after the outline passes carries the shadow flag, even with a shadow colour
        // of 0; there are then just width of them, with colour 0.
        const bool shadow = i >= width * steps;
        pass.colour = shadow ? m_shadowColour : i < width ? kFirstRingColour : kLaterRingColour;
        // The last pass is always past the outline passes, so its flags are 2 + 1 = 3.
        pass.flags = (i == count - 1 ? kFinalPassFlag : 0) + (shadow ? kShadowPassFlag : 0);
        // The last pass always lands in the destination.
        pass.toDestination = count % 2 == 1 ? i % 2 == 0 : i % 2 == 1;
        passes.push_back(pass);
    }
    return passes;
}

void OutlineAndShadowEffect::Render(render::RenderContext& context, render::RenderTarget_OGL* destination,
                                    render::Texture_OGL* source, render::Texture_OGL*,
                                    const render::Viewport& viewport, ViewRenderTargets*,
                                    PostProcessController& controller)
{
    // Cleared before the checks, so a Render that returns early leaves an empty list and not that
    // of an earlier call.
    m_lastPasses.clear();
    render::RenderTargetPool* pool = controller.GetTargets();
    render::QuadGeometry* quad = controller.GetSharedPasses() ? controller.GetSharedPasses()->GetQuad() : nullptr;
    // The size check also keeps the reciprocals below from dividing by zero.
    if (!m_program || destination == nullptr || source == nullptr || pool == nullptr || quad == nullptr ||
        viewport.width <= 0 || viewport.height <= 0)
        return;
    const render::TextureDesc none;
    // Takes its description from the source and is held only for this call; every path after a
    // successful Acquire must reach the Release at the end.
    kor::shared_ptr<render::RenderTarget_OGL> temporary =
        pool->Acquire("OutlineAndShadowRT", kOutlineTexture2D, &source->GetDesc(), 1, none, 0, false);
    if (!temporary)
        return;

    const std::vector<Pass> passes = PlanPasses();
    const auto count = static_cast<std::int32_t>(passes.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const Pass& pass = passes[static_cast<std::size_t>(i)];
        // The pair decides where the pass really goes; the plan's own toDestination is not used
        // for drawing.
        const KawaseBlur::PingPong pair = KawaseBlur::SelectPingPong(source, destination, temporary.Get(), i, count);
        // Picks one byte of 0xAARRGGBB and scales it to 0..1. Shifts 16, 8, 0, 24 give the order
        // r, g, b, a, so 0xFF000002 becomes (0, 0, 2/255, 1).
        const auto byte = [&pass](int shift) { return static_cast<float>((pass.colour >> shift) & 0xFFu) / 255.0f; };
        const OutlineBlock block{{1.0f / static_cast<float>(viewport.width),
                                  1.0f / static_cast<float>(viewport.height), 0.0f, 0.0f},
                                 {byte(16), byte(8), byte(0), byte(24)},
                                 pass.flags,
                                 {0, 0, 0}};
        const PostQuadTexture textures[] = {{"sSourceTex", pair.read, &PostNearestClamp()}};
        PostQuadDraw draw;
        draw.program = m_program.Get();
        draw.target = pair.write;
        draw.viewport = viewport;
        draw.textures = textures;
        draw.blockName = "OutlineAndShadow";
        draw.constants = &block;
        draw.constantsSize = sizeof block;
        draw.cache = &m_constants;
        // Sets the same three values as separate uniforms, skipping those the program has no
        // location for. It refers to block, which lives for this loop turn only.
        draw.plainConstants = [&block](render::ShaderProgram_OGL& program) {
            static constexpr render::HashedName kFrame("uOutlineAndShadowRcpFrame");
            static constexpr render::HashedName kColour("uOutlineAndShadowColour");
            static constexpr render::HashedName kFlags("uOutlineAndShadowFlags");
            if (const std::int32_t location = program.GetUniformLocation(kFrame); location >= 0)
                program.SetUniformVec4(location, block.rcpFrame);
            if (const std::int32_t location = program.GetUniformLocation(kColour); location >= 0)
                program.SetUniformVec4(location, block.colour);
            if (const std::int32_t location = program.GetUniformLocation(kFlags); location >= 0)
                program.SetUniformInt(location, block.flags);
        };
        DrawPostQuad(context, *quad, m_vertexInput, m_layout, draw);
        Pass drawn = pass;
        // Records the target actually written in place of the planned one.
        drawn.toDestination = pair.write == destination;
        m_lastPasses.push_back(drawn);
    }
    pool->Release(temporary);
}

}  // namespace kor::graphics
