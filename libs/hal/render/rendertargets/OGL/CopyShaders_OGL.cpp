/*
 * Copies colour and depth between render targets by an image copy, a framebuffer blit or a drawn
 * quad, tried in that order. CopyBetweenTargets computes a BlitPlan and takes the first way the
 * plan and the device allow. The drawn way picks a program from the plan, fills a DrawState with
 * the source textures, constants and quad, and draws into the destination. CopyShaders holds what
 * those draws share: the programs, the quad buffer, the vertex input and the constant cache.
 * CreateGLObjects has to run first, because a draw whose program has no GL name is dropped.
 */
#include "hal/render/rendertargets/CopyShaders.h"

#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"
#include "hal/render/rendertargets/BlitPlan.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/shaders/StoredShaderTexts.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"

#include <GL/glew.h>

#include <algorithm>
#include <string>

namespace kor::render {
namespace {

// Indices of the stored texts (the order of the stored-text table).
enum StoredText : std::int32_t {
    // These numbers are positions in the stored-text table and must move with it; 1 to 4 and 15
    // are texts that no copy program uses.
    Stored_FullscreenQuad = 0,
    Stored_ColourCopy = 5,
    Stored_ColourCopyMS = 6,
    Stored_ColourDepthCopy = 7,
    Stored_ColourDepthCopyMS = 8,
    Stored_ColourDepthDownsample = 9,
    Stored_ColourDepthDownsampleMS = 10,
    Stored_ColourDepthSlice = 11,
    Stored_ColourDepthSliceMS = 12,
    Stored_ColourSlice = 13,
    Stored_ColourSliceMS = 14,
    Stored_DepthCopy = 16,
    Stored_DepthCopyMS = 17,
    Stored_DepthDownsample = 18,
    Stored_DepthDownsampleMS = 19,
    Stored_DepthSlice = 20,
    Stored_DepthSliceMS = 21,
};

// What one slot is built from. A false colourOutput makes CreateGLObjects ask for the fragment
// text with the header flag for no pixel output.
struct ProgramInfo {
    const char* name;
    std::int32_t text;
    bool colourOutput;
};

// Indexed by CopyProgram value, so the rows must keep the order of that enum; a swapped row still
// compiles but builds the wrong text for a slot. For example CopyProgram_Depth is 3, and row 3
// names text 16, the plain depth copy.
const ProgramInfo kPrograms[CopyProgram_Count] = {
    {"textureColourDepthCopyShader", Stored_ColourDepthCopy, true},
    {"textureColourDepthDownsampleCopyShader", Stored_ColourDepthDownsample, true},
    {"textureColourCopyShader", Stored_ColourCopy, true},
    {"textureDepthCopyShader", Stored_DepthCopy, false},
    {"textureDepthDownsampleCopyShader", Stored_DepthDownsample, false},
    {"textureColourDepthMSCopyShader", Stored_ColourDepthCopyMS, true},
    {"textureColourDepthDownsampleMSCopyShader", Stored_ColourDepthDownsampleMS, true},
    {"textureColourMSCopyShader", Stored_ColourCopyMS, true},
    {"textureDepthMSCopyShader", Stored_DepthCopyMS, false},
    {"textureDepthDownsampleMSCopyShader", Stored_DepthDownsampleMS, false},
    {"textureColourSliceCopyShader", Stored_ColourSlice, true},
    {"textureColourSliceMSCopyShader", Stored_ColourSliceMS, true},
    {"textureDepthSliceCopyShader", Stored_DepthSlice, false},
    {"textureDepthSliceMSCopyShader", Stored_DepthSliceMS, false},
    {"textureColourDepthSliceCopyShader", Stored_ColourDepthSlice, true},
    {"textureColourDepthSliceMSCopyShader", Stored_ColourDepthSliceMS, true},
};

// The quad's texture coordinates in triangle-strip order.
constexpr float kQuad[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};

// One attribute of two floats per vertex, so the eight floats of kQuad make four vertices.
const graphics::VertexAttribute kTexCoord[] = {
    {"aTexCoord", 0, static_cast<std::uint8_t>(VertexFormat::Float2), false, 6, 0}};

// The block name serves devices with uniform buffers; without them the two vectors are set as
// plain uniforms through the names below.
const HashedName kResolverBlockName("ResolverShaderConsts");
const HashedName kLookupScale("uViewportLookupScale");
const HashedName kSliceBounds("uSliceBounds");
const HashedName kColourTexture("uColourTexture");
const HashedName kDepthTexture("uDepthTexture");

// The block "ResolverShaderConsts", std140.
struct ResolverConstants {
    // Source width, height and their reciprocals, filled for a depth copy of the whole source.
    float viewportLookupScale[4] = {};
    // Corner and size of the source rectangle, filled for a slice copy: fractions of the source
    // when it is single-sampled, texels when it is multisampled.
    float sliceBounds[4] = {};
};
// The struct is uploaded byte for byte, so it must match std140: two four-float vectors of 16
// bytes, without padding.
static_assert(sizeof(ResolverConstants) == 32);

}  // namespace

CopyShaders::CopyShaders()
{
    // Without a device the set still gets its layout and program objects; it is just not
    // registered for device callbacks.
    if (RenderDevice* device = RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
    m_layout = kor::MakeShared<VertexLayout>(kTexCoord, 1);
    // Each slot gets its object here, even one the device cannot build, so GetProgram can
    // dereference a slot without a null check. A GL name of 0 marks the unbuilt ones.
    for (std::int32_t slot = 0; slot < CopyProgram_Count; ++slot)
        m_programs[slot] = std::make_unique<ShaderProgram_OGL>(kPrograms[slot].name);
}

CopyShaders::~CopyShaders()
{
    // Runs while the program objects still exist, since it releases the GL side of each of them.
    Release();
    for (std::int32_t slot = CopyProgram_Count - 1; slot >= 0; --slot)
        m_programs[slot].reset();
    m_layout.Reset();
}

bool CopyShaders::CreateGLObjects()
{
    // Null caps count as a device with neither capability, leaving just the two plain colour
    // programs.
    const DeviceCaps* caps = Caps();
    bool ok = m_quadVertexBuffer.Create("CopyShadersQuad", GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_STATIC_DRAW, sizeof kQuad,
                                        0, kQuad);
    m_quadBytes = sizeof kQuad;

    std::string vertex;
    // One vertex text serves all the programs; they differ in the fragment text.
    GetStoredShaderText(vertex, Stored_FullscreenQuad, 0);
    const auto build = [&](std::int32_t slot) {
        std::string fragment;
        GetStoredShaderText(fragment, kPrograms[slot].text,
                            kPrograms[slot].colourOutput ? 0 : ShaderHeaderFlag_NoPixelOutput);
        // BuildProgram stands left of the && so that it runs even after an earlier failure. The
        // other way round, one failed program would keep all later ones from being built.
        ok = BuildProgram(*m_programs[slot], vertex, fragment, *m_layout) && ok;
    };
    // Plain colour copies need neither depth textures nor multisampled ones, so they are built
    // without a capability test.
    build(CopyProgram_Colour);
    build(CopyProgram_ColourSlice);
    // Two programs above, six here and eight below make the sixteen slots, so a device with both
    // capabilities gets the full set.
    if (caps && caps->m_GLDepthTexture) {
        for (std::int32_t slot : {CopyProgram_ColourDepth, CopyProgram_ColourDepthDownsample, CopyProgram_Depth,
                                  CopyProgram_DepthDownsample, CopyProgram_DepthSlice, CopyProgram_ColourDepthSlice})
            build(slot);
    }
    if (caps && caps->m_GLTextureMultisample) {
        for (std::int32_t slot : {CopyProgram_ColourDepthMS, CopyProgram_ColourDepthDownsampleMS, CopyProgram_ColourMS,
                                  CopyProgram_DepthMS, CopyProgram_DepthDownsampleMS, CopyProgram_ColourSliceMS,
                                  CopyProgram_DepthSliceMS, CopyProgram_ColourDepthSliceMS})
            build(slot);
    }
    return ok;
}

bool CopyShaders::BuildProgram(ShaderProgram_OGL& program, const std::string& vertexSource,
                               const std::string& fragmentSource, const VertexLayout& layout)
{
    const bool built = program.Build(vertexSource, fragmentSource, layout, ProgramBuildFlag_LockedCaches);
    const DeviceCaps* caps = Caps();
    if (built && caps && caps->m_GLUniformBufferObject) {
        // A uniform block's index can be queried only once the program is linked, so the build has
        // to be finished before the lookup.
        program.WaitUntilReady();
        // Slot 0 must agree with the slot ResolveDepthColour puts its constant buffer in.
        BindUniformBlock(program.GetGLProgram(), program.GetUniformBlockIndex(kResolverBlockName), 0);
    }
    return built;
}

void CopyShaders::Release()
{
    // The buffers go back to the pool before the entries are cleared; afterwards nothing here
    // would still refer to them.
    for (auto& [hash, entry] : m_constants.m_entries)
        BufferPool::RecycleUniformBuffer(entry.buffer);
    m_constants.m_entries.clear();
    // The last-entry pointer and its hash describe an entry that has just been destroyed. Left in
    // place, the pointer would dangle, and ResolveDepthColour reads it after each upload.
    m_constants.m_lastEntry = nullptr;
    m_constants.m_lastHash = 0;
    m_vertexInput.Reset();
    for (std::int32_t slot = CopyProgram_Count - 1; slot >= 0; --slot) {
        if (m_programs[slot])
            m_programs[slot]->Release();
    }
    // A zero name means the quad was never created, as when Release runs without CreateGLObjects
    // before it.
    if (m_quadVertexBuffer.GetGLName() != 0)
        m_quadVertexBuffer.Release(GL_ARRAY_BUFFER);
    m_quadBytes = 0;
}

void CopyShaders::OnFramePresented()
{
    const RenderDevice* device = RenderDevice::Get();
    RenderContext* context = device ? device->GetContext() : nullptr;
    if (!context)
        return;
    // The cache is filled by draws on the context's thread, so its ageing is queued to that thread
    // instead of being done here. The command holds a bare pointer, which is why it compares
    // addresses before it touches a member.
    context->Submit(RenderCommand::FromCallable([this](RenderContext& runner) {
        // The set belongs to this context only while the context still holds it.
        if (runner.GetGL().GetCopyShaders() == this)
            m_constants.Age();
    }));
}

std::int32_t ChooseCopyProgram(const BlitPlan& plan, std::uint32_t mask)
{
    const bool colour = (mask & BlitMask_Colour) != 0;
    const bool depth = (mask & BlitMask_Depth) != 0;
    if (!colour && !depth)
        return CopyProgram_None;
    // A null texture counts as single-sampled.
    const auto multisampled = [](const Texture_OGL* texture) { return texture && texture->GetDesc().samples > 1; };
    // A copy of both attachments counts as multisampled only when both textures are; a copy of one
    // looks at that texture alone.
    const bool ms = colour && depth ? multisampled(plan.sourceColour) && multisampled(plan.sourceDepth)
                    : colour        ? multisampled(plan.sourceColour)
                                    : multisampled(plan.sourceDepth);
    // Slices are decided first and have no downsampling variant, so a scaled slice still gets the
    // plain slice program.
    if (plan.IsSourceSlice()) {
        if (colour && depth)
            return ms ? CopyProgram_ColourDepthSliceMS : CopyProgram_ColourDepthSlice;
        if (depth)
            return ms ? CopyProgram_DepthSliceMS : CopyProgram_DepthSlice;
        return ms ? CopyProgram_ColourSliceMS : CopyProgram_ColourSlice;
    }
    // Scaling matters only when depth is copied. A scaled, single-sampled copy of the whole source
    // gives CopyProgram_DepthDownsample for mask 0x100, but plain CopyProgram_Colour for mask
    // 0x4000.
    const bool downsample = plan.sourceDepth && plan.scaled;
    if (colour && depth) {
        if (ms)
            return downsample ? CopyProgram_ColourDepthDownsampleMS : CopyProgram_ColourDepthMS;
        return downsample ? CopyProgram_ColourDepthDownsample : CopyProgram_ColourDepth;
    }
    if (depth) {
        if (ms)
            return downsample ? CopyProgram_DepthDownsampleMS : CopyProgram_DepthMS;
        return downsample ? CopyProgram_DepthDownsample : CopyProgram_Depth;
    }
    return ms ? CopyProgram_ColourMS : CopyProgram_Colour;
}

void ResolveDepthColour(CopyShaders& shaders, RenderContext& context, const BlitPlan& plan, std::uint32_t mask)
{
    const std::int32_t slot = ChooseCopyProgram(plan, mask);
    if (slot == CopyProgram_None || !plan.valid)
        return;
    ShaderProgram_OGL& program = shaders.GetProgram(slot);
    // The name is tested after the wait, so a program still being built is not mistaken for a
    // missing one.
    program.WaitUntilReady();
    if (program.GetGLName() == 0)
        return;
    const RenderStateLibrary* library = RenderStateLibrary::Get();
    const DeviceCaps* caps = Caps();

    DrawState state;
    PipelineState* pipeline = state.GetPipelineState();
    pipeline->m_program = &program;
    pipeline->m_raster = library ? &library->m_rasterStates[0] : nullptr;
    pipeline->m_blend = library ? &library->m_blendStates[0] : nullptr;
    OutputState* output = state.GetOutputState();
    // The mask bit alone is not enough: without a depth texture that has a GL name, the draw is
    // set up as one without depth.
    const bool depthCopy = (mask & BlitMask_Depth) && plan.sourceDepth && plan.sourceDepth->GetGLName() != 0;
    if (depthCopy) {
        pipeline->m_depthStencil = library ? &library->m_depthStencilStates[3] : nullptr;
        // Depth takes texture slot 1 and colour slot 0, so a copy of both has them bound side by
        // side.
        pipeline->SetTexture(1, plan.sourceDepth, program.GetUniformLocation(kDepthTexture),
                             library ? &library->m_samplers[1] : nullptr);
        output->m_clearFlags = BlitMask_Depth;
        output->m_clearDepth = 1.0f;
    } else {
        pipeline->m_depthStencil = library ? &library->m_depthStencilStates[6] : nullptr;
    }
    if ((mask & BlitMask_Colour) && plan.sourceColour && plan.sourceColour->GetGLName() != 0)
        pipeline->SetTexture(0, plan.sourceColour, program.GetUniformLocation(kColourTexture),
                             library ? &library->m_samplers[4] : nullptr);

    const BlitRect& to = plan.destinationRect;
    // The quad is the same for each copy; the viewport alone places and scales it to the
    // destination rectangle.
    output->m_viewports.push_back(Viewport{to.x, to.y, to.width, to.height, 0.0f, 1.0f});
    output->SetRenderTarget(plan.destination);
    // Old contents may be discarded only when the whole destination is redrawn. For a partial copy
    // the texels outside the rectangle must survive, so nothing is invalidated.
    output->m_invalidateOnBind = plan.IsWholeDestination() ? (mask & (BlitMask_Colour | BlitMask_Depth)) : 0;

    ResolverConstants constants;
    bool setScale = false;
    bool setSlice = false;
    if (plan.IsSourceSlice()) {
        const BlitRect& from = plan.sourceRect;
        float bounds[4] = {static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(from.width),
                           static_cast<float>(from.height)};
        // Single-sampled textures are sampled with coordinates from 0 to 1, multisampled ones
        // fetched by texel, so only the former are divided. In a 1024 x 512 source, x 256, y 0,
        // 512 x 128 becomes 0.25, 0, 0.5, 0.25.
        if (plan.sourceSamples <= 1) {
            // A size of 0 is replaced by 1 to avoid dividing by zero.
            const float width = static_cast<float>(plan.sourceWidth ? plan.sourceWidth : 1);
            const float height = static_cast<float>(plan.sourceHeight ? plan.sourceHeight : 1);
            bounds[0] /= width;
            bounds[2] /= width;
            bounds[1] /= height;
            bounds[3] /= height;
        }
        std::copy(bounds, bounds + 4, constants.sliceBounds);
        setSlice = true;
    } else if (depthCopy) {
        const float width = static_cast<float>(plan.sourceWidth ? plan.sourceWidth : 1);
        const float height = static_cast<float>(plan.sourceHeight ? plan.sourceHeight : 1);
        // A 1024 x 512 source gives 1024, 512, 1/1024 and 1/512, so the shader needs no division
        // of its own.
        const float scale[4] = {width, height, 1.0f / width, 1.0f / height};
        std::copy(scale, scale + 4, constants.viewportLookupScale);
        setScale = true;
    }
    if (caps && caps->m_GLUniformBufferObject) {
        kor::ContentHashCache& cache = shaders.GetConstants();
        if (cache.Upload(sizeof constants, &constants) && cache.m_lastEntry) {
            // Slot 0 is set in each binding group, matching the slot BuildProgram gave the block.
            for (BindingGroup& group : pipeline->m_bindingGroups)
                group.uniformBuffers.Set(0, &cache.m_lastEntry->buffer);
        }
    } else {
        // Without uniform buffers only the vector filled above is sent; a colour copy of the whole
        // source sends neither.
        if (setScale)
            program.SetUniformVec4ArrayByName(kLookupScale, 1, constants.viewportLookupScale, 1);
        if (setSlice)
            program.SetUniformVec4ArrayByName(kSliceBounds, 1, constants.sliceBounds, 1);
    }

    VertexInputState& input = shaders.GetVertexInput();
    BufferInterface_OGL* streams[] = {&shaders.GetQuad()};
    input.SetVertexBuffers(shaders.GetLayout(), 1, streams);
    // The state borrows the vertex input owned by the set, and the pointer is cleared again after
    // the draw.
    state.m_vertexInputState = &input;

    GLStateApplier& gl = context.GetState();
    gl.ApplyDrawState(state);
    output->ResetClears();
    // Four vertices as a strip make the two triangles of the quad.
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    state.m_vertexInputState = nullptr;
}

void CopyBetweenTargets(RenderContext& context, RenderTarget_OGL* source, RenderTarget_OGL* destination,
                        std::uint32_t mask, std::uint32_t filter, const std::int32_t sourceRect[4],
                        const std::int32_t destinationRect[4])
{
    // Other buffer bits, such as stencil (0x400), are dropped here: 0x4500 becomes 0x4100.
    const std::uint32_t copyMask = mask & (BlitMask_Colour | BlitMask_Depth);
    BlitPlan plan;
    // Callers pass corners while the plan wants sizes: 64, 32, 320, 160 becomes x 64, y 32, 256 x
    // 128.
    plan.Compute(source, destination, copyMask, filter,
                 BlitRect{sourceRect[0], sourceRect[1], sourceRect[2] - sourceRect[0], sourceRect[3] - sourceRect[1]},
                 BlitRect{destinationRect[0], destinationRect[1], destinationRect[2] - destinationRect[0],
                          destinationRect[3] - destinationRect[1]});
    if (!plan.valid || copyMask == 0)
        return;
    const DeviceCaps* caps = Caps();
    // One capability allows image copies for any sample count, the other only from a
    // single-sampled source.
    const bool imageCopy = plan.canCopyImage && caps &&
                           (caps->m_useCopyImage || (caps->m_useCopyImageSingleSample && plan.sourceSamples == 1));
    if (imageCopy) {
        const BlitRect& from = plan.sourceRect;
        const BlitRect& to = plan.destinationRect;
        const auto copy = [&](const Texture_OGL* a, const Texture_OGL* b) {
            // The call takes one size for both sides and cannot scale, so the source size is used.
            // It copies level 0 and a single layer.
            glCopyImageSubData(a->GetGLName(), a->GetTarget(), 0, from.x, from.y, 0, b->GetGLName(), b->GetTarget(), 0,
                               to.x, to.y, 0, from.width, from.height, 1);
        };
        if (copyMask & BlitMask_Colour)
            copy(plan.sourceColour, plan.destinationColour);
        if (copyMask & BlitMask_Depth)
            copy(plan.sourceDepth, plan.destinationDepth);
        return;
    }
    GLStateApplier& gl = context.GetState();
    // A scaled blit also needs at least as many source samples as destination samples; scaling
    // from 1 sample to 4 goes to the copy programs instead.
    const bool blit = plan.canBlit && context.GetGL().GetGLMajor() >= 3 &&
                      (!plan.scaled || plan.sourceSamples >= plan.destinationSamples);
    if (!blit) {
        // A context without a copy set leaves the destination as it was.
        if (CopyShaders* shaders = context.GetGL().GetCopyShaders())
            ResolveDepthColour(*shaders, context, plan, copyMask);
        return;
    }
    gl.BindTarget(destination->GetFramebuffer(), plan.IsWholeDestination() ? copyMask : 0, 0);
    const BlitRect& from = plan.sourceRect;
    const BlitRect& to = plan.destinationRect;
    // Depth never scales linearly (a scaled depth copy never blits).
    const GLenum glFilter = plan.scaled && (filter & 1) ? GL_LINEAR : GL_NEAREST;
    // Bound after BindTarget, so the destination stays the draw side and only the read side
    // changes. This bypasses the state cache.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetFramebuffer());
    // A blit takes opposite corners, so the sizes are added back to the origins.
    glBlitFramebuffer(from.x, from.y, from.x + from.width, from.y + from.height, to.x, to.y, to.x + to.width,
                      to.y + to.height, copyMask, glFilter);
    // The cache records one framebuffer name. Putting the read side back on it keeps the real
    // binding in step with what later cached binds assume.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.GetCache().framebuffer);
}

}  // namespace kor::render
