/*
 * Turns draw and compute states into driver calls, skipping those whose result the state cache
 * says is already in place. ApplyDrawState runs the sequence for a draw: clears, vertex input,
 * pipeline, then viewport, scissor and output target; the draw methods then issue the geometry and
 * count it. SetBlendState, SetDepthStencilState and SetRasterState write to GL without comparing
 * and record what they wrote, so their callers compare first. The scheme holds only while the
 * cache matches GL: a change made behind its back leads to a needed call being skipped, until
 * ResetState brings both to a known state.
 */
#include "hal/render/context/GLStateApplier.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/state/StatePool.h"

#include <algorithm>
#include <iterator>

namespace kor::render {
namespace {

constexpr std::uint32_t kBlend = 0x0BE2;
constexpr std::uint32_t kSampleAlphaToCoverage = 0x809E;
constexpr std::uint32_t kDepthTest = 0x0B71;
constexpr std::uint32_t kStencilTest = 0x0B90;
constexpr std::uint32_t kCullFace = 0x0B44;
constexpr std::uint32_t kPolygonOffsetFill = 0x8037;
constexpr std::uint32_t kMultisample = 0x809D;
constexpr std::uint32_t kScissorTest = 0x0C11;
constexpr std::uint32_t kDither = 0x0BD0;
constexpr std::uint32_t kFront = 0x0404;
constexpr std::uint32_t kBack = 0x0405;
constexpr std::uint32_t kFrontAndBack = 0x0408;

// Entry 0 of the library is the default. The library is looked up on each call, so the
// default-constructed fallback serves only while no library exists. The result is a reference,
// into the library when there is one, so it must not be kept beyond the library's life.
const BlendState& DefaultBlend()
{
    static const BlendState fallback;
    const RenderStateLibrary* library = RenderStateLibrary::Get();
    return library ? library->m_blendStates[0] : fallback;
}
const DepthStencilState& DefaultDepthStencil()
{
    static const DepthStencilState fallback;
    const RenderStateLibrary* library = RenderStateLibrary::Get();
    return library ? library->m_depthStencilStates[0] : fallback;
}
const RasterState& DefaultRaster()
{
    static const RasterState fallback;
    const RenderStateLibrary* library = RenderStateLibrary::Get();
    return library ? library->m_rasterStates[0] : fallback;
}

// Despite the name, this goes through BlendState's operator==; no memory is compared here.
bool SameBytes(const BlendState& a, const BlendState& b) { return a == b; }

}  // namespace

void GlStateCache::Reset(std::uint32_t boundFramebuffer)
{
    // Textures and targets: the units keep their names so a reset can unbind them.
    std::uint32_t names[kTextureUnits];
    // The assignment below wipes the whole struct, so the two texture arrays are copied out first
    // and put back after it. Fields not saved this way, such as the image names and buffer slots,
    // go back to their initial values.
    std::copy(std::begin(textureNames), std::end(textureNames), names);
    std::uint32_t targets[kTextureUnits];
    std::copy(std::begin(textureTargets), std::end(textureTargets), targets);
    *this = GlStateCache();
    std::copy(std::begin(names), std::end(names), textureNames);
    std::copy(std::begin(targets), std::end(targets), textureTargets);
    // This just records the name. The caller has to make GL agree, as ResetState does by passing 0
    // and later binding framebuffer 0.
    framebuffer = boundFramebuffer;
}

void GLStateApplier::ResetState(std::int32_t width, std::int32_t height)
{
    // From here the cache describes defaults that GL may not hold yet. The setters below are
    // therefore called directly: comparing with the cache first could find no difference and leave
    // old GL state in place.
    m_cache.Reset(0);
    SetDepthStencilState(DefaultDepthStencil());
    SetRasterState(DefaultRaster());
    SetBlendState(DefaultBlend());
    m_driver->LineWidth(1.0f);
    m_driver->Disable(kScissorTest);
    m_driver->Disable(kDither);
    m_driver->Viewport(0, 0, width, height);
    m_cache.viewports[0] = Viewport{0, 0, width, height, 0.0f, 1.0f};
    m_driver->DepthRange(0.0f, 1.0f);
    // A zero-sized entry differs from any viewport that has a size, so the first real use of these
    // slots reaches GL.
    for (int i = 1; i < GlStateCache::kViewports; ++i)
        m_cache.viewports[i] = Viewport{0, 0, 0, 0, 0.0f, 1.0f};
    m_driver->BindFramebuffer(kFramebuffer, 0);
    // The element buffer binding is stored in the bound vertex array, so the default array has to
    // be bound before the element buffer is set to 0 below. Otherwise some other array would lose
    // its index buffer.
    m_driver->BindVertexArray(m_defaultVertexArray);
    m_cache.vertexArray = m_defaultVertexArray;
    m_driver->BindBuffer(kArrayBuffer, 0);
    m_driver->BindBuffer(kElementArrayBuffer, 0);
    m_driver->UseProgram(0);
    // Textures and targets
    ResetTextureUnits();
}

// The output state is dereferenced at once, so the draw state must have one. Clears come first
// because they put the default raster, blend and depth-stencil states in GL and in the cache;
// ApplyPipelineState then sees the difference and restores what the draw needs. The other order
// would draw with the defaults.
void GLStateApplier::ApplyDrawState(DrawState& state)
{
    OutputState* output = state.GetOutputState();
    if ((output->m_clearFlags & kColourBit) && !output->m_clearColours.empty()) {
        SetViewportTarget(output);
        ClearColour(static_cast<std::uint32_t>(output->m_clearColours.size()), output->m_clearColours.data());
    }
    if (output->m_clearFlags & (kDepthBit | kStencilBit)) {
        SetViewportTarget(output);
        // The flags are passed whole: a colour bit among them has no effect, since
        // ClearDepthStencil tests the depth and stencil bits alone.
        ClearDepthStencil(output->m_clearDepth, output->m_clearStencil, output->m_clearFlags);
    }
    BindVertexInput(state.m_vertexInputState);
    ApplyPipelineState(state.m_pipelineState);
    SetViewport(output);
}

// Passes false, so no invalidation goes with the bind made for a clear. SetViewport binds the same
// output again with true at the end of ApplyDrawState.
void GLStateApplier::SetViewportTarget(const OutputState* output) { BindOutputTarget(output, false); }

// A null state, or a null part of one, means the default and not "leave as it is". A pipeline
// without a blend state thus gets the default blend even if the previous draw used another, and
// one without a program gets program 0.
void GLStateApplier::ApplyPipelineState(const PipelineState* state)
{
    static const PipelineState empty{};
    if (!state)
        state = &empty;
    const BlendState& blend = state->m_blend ? *state->m_blend : DefaultBlend();
    if (!SameBytes(blend, m_cache.blend))
        SetBlendState(blend);
    const DepthStencilState& depthStencil = state->m_depthStencil ? *state->m_depthStencil : DefaultDepthStencil();
    // The equality leaves the reference out; a change of the reference alone still has to reach
    // GL, or a stencil pass keyed on it would test against the old value.
    if (!(depthStencil == m_cache.depthStencil) || depthStencil.reference != m_cache.depthStencil.reference)
        SetDepthStencilState(depthStencil);
    const RasterState& raster = state->m_raster ? *state->m_raster : DefaultRaster();
    if (!(raster == m_cache.raster))
        SetRasterState(raster);
    const std::uint32_t program = state->m_program ? state->m_program->GetGLName() : 0;
    if (program != m_cache.program) {
        m_driver->UseProgram(program);
        m_cache.program = program;
    }
    ApplyBufferBindings(*state);
    // Textures are read from group 1, while the loop below takes images from every group.
    const FixedVector<TextureBinding, 12>& textures = state->m_bindingGroups[1].textures;
    ApplyTextureBindings(textures.data(), textures.size());
    for (const BindingGroup& group : state->m_bindingGroups)
        ApplyImageBindings(group.images.data(), group.images.size());
}

// Shares the cached program with draws, so a dispatch after a draw with the same program costs no
// UseProgram call. A null state makes program 0 current and leaves the bindings alone.
void GLStateApplier::ApplyComputeState(const ComputeState* state)
{
    const std::uint32_t program = state && state->m_program ? state->m_program->GetGLName() : 0;
    if (program != m_cache.program) {
        m_driver->UseProgram(program);
        m_cache.program = program;
    }
    if (state) {
        ApplyComputeBufferBindings(*state);
        ApplyTextureBindings(state->m_textures.data(), state->m_textures.size());
        ApplyImageBindings(state->m_images.data(), state->m_images.size());
    }
}

void GLStateApplier::DispatchCompute(std::uint32_t x, std::uint32_t y, std::uint32_t z, bool computeSupported)
{
    if (computeSupported)
        m_driver->DispatchCompute(x, y, z);
    ++m_dispatches;
}

// Sends the state without comparing, which ResetState relies on, and copies it into the cache at
// the end so that later comparisons are made against it.
void GLStateApplier::SetBlendState(const BlendState& blend)
{
    if (blend.alphaToCoverage)
        m_driver->Enable(kSampleAlphaToCoverage);
    else
        m_driver->Disable(kSampleAlphaToCoverage);
    // With independent blending, targets 0 to 3 are set through the indexed calls. Otherwise
    // target 0 speaks for all of them: the calls without an index change every draw buffer, so
    // they also override per-target settings left by an earlier independent state.
    if (blend.independentBlend) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            const RenderTargetBlend& t = blend.targets[i];
            if (t.enable) {
                m_driver->Enablei(kBlend, i);
                m_driver->BlendFuncSeparatei(i, t.srcColour, t.dstColour, t.srcAlpha, t.dstAlpha);
                m_driver->BlendEquationSeparatei(i, t.colourOp, t.alphaOp);
            } else {
                m_driver->Disablei(kBlend, i);
            }
            // Bits 1, 2, 4 and 8 are red, green, blue and alpha. A writeMask of 7 writes the
            // colour and leaves the target's alpha as it was. The mask is set even when blending
            // is off, because it works independently of blending.
            m_driver->ColorMaski(i, t.writeMask & 1, t.writeMask & 2, t.writeMask & 4, t.writeMask & 8);
        }
    } else {
        const RenderTargetBlend& t = blend.targets[0];
        if (t.enable) {
            m_driver->Enable(kBlend);
            m_driver->BlendFuncSeparate(t.srcColour, t.dstColour, t.srcAlpha, t.dstAlpha);
            m_driver->BlendEquationSeparate(t.colourOp, t.alphaOp);
        } else {
            m_driver->Disable(kBlend);
        }
        m_driver->ColorMask(t.writeMask & 1, t.writeMask & 2, t.writeMask & 4, t.writeMask & 8);
    }
    m_cache.blend = blend;
}

void GLStateApplier::SetDepthStencilState(const DepthStencilState& ds)
{
    if (ds.depthTest)
        m_driver->Enable(kDepthTest);
    else
        m_driver->Disable(kDepthTest);
    // Set whether or not the test is enabled, because GL applies the depth mask to depth clears
    // too.
    m_driver->DepthMask(ds.depthWrite != 0);
    m_driver->DepthFunc(ds.depthFunc);
    if (ds.stencilEnable) {
        m_driver->Enable(kStencilTest);
        m_driver->StencilMask(ds.writeMask);
        // Both faces share the reference and the read mask; the comparison function and the three
        // operations are separate for front and back.
        m_driver->StencilFuncSeparate(kFront, ds.front.func, ds.reference, ds.readMask);
        m_driver->StencilOpSeparate(kFront, ds.front.failOp, ds.front.depthFailOp, ds.front.passOp);
        m_driver->StencilFuncSeparate(kBack, ds.back.func, ds.reference, ds.readMask);
        m_driver->StencilOpSeparate(kBack, ds.back.failOp, ds.back.depthFailOp, ds.back.passOp);
    } else {
        m_driver->Disable(kStencilTest);
    }
    m_cache.depthStencil = ds;
}

void GLStateApplier::SetRasterState(const RasterState& raster)
{
    // A cullFace of 0 means no culling; any other value is handed to GL as the face to cull.
    if (raster.cullFace != 0) {
        m_driver->Enable(kCullFace);
        m_driver->CullFace(raster.cullFace);
    } else {
        m_driver->Disable(kCullFace);
    }
    // Either value alone is enough to turn the offset on: factor 0 with units 1 enables it, and
    // only 0 for both disables it.
    if (raster.depthBiasFactor != 0.0f || raster.depthBiasUnits != 0.0f) {
        m_driver->Enable(kPolygonOffsetFill);
        m_driver->PolygonOffset(raster.depthBiasFactor, raster.depthBiasUnits);
    } else {
        m_driver->Disable(kPolygonOffsetFill);
    }
    m_driver->LineWidth(raster.lineWidth);
    m_driver->PolygonMode(kFrontAndBack, raster.polygonMode);
    if (raster.multisample)
        m_driver->Enable(kMultisample);
    else
        m_driver->Disable(kMultisample);
    m_cache.raster = raster;
}

// Accepts a null output and then changes nothing, not even the scissor or the bound target.
void GLStateApplier::SetViewport(const OutputState* output)
{
    if (!output)
        return;
    // The cache has kViewports (4) entries, so the count is capped to keep the index in range: of
    // six viewports the last two are ignored.
    const std::size_t count = output->m_viewports.size() < GlStateCache::kViewports ? output->m_viewports.size()
                                                                                    : GlStateCache::kViewports;
    for (std::size_t i = 0; i < count; ++i) {
        const Viewport& v = output->m_viewports[i];
        Viewport& cached = m_cache.viewports[i];
        // Rectangle and depth range are compared apart, so a change from depth 0..1 to 0..0.5 with
        // the same rectangle costs one DepthRange call and no Viewport call.
        if (v.x != cached.x || v.y != cached.y || v.width != cached.width || v.height != cached.height) {
            m_driver->Viewport(v.x, v.y, v.width, v.height);
            cached.x = v.x;
            cached.y = v.y;
            cached.width = v.width;
            cached.height = v.height;
        }
        if (v.minDepth != cached.minDepth || v.maxDepth != cached.maxDepth) {
            m_driver->DepthRange(v.minDepth, v.maxDepth);
            cached.minDepth = v.minDepth;
            cached.maxDepth = v.maxDepth;
        }
    }
    // The first rectangle alone is used. An output without rectangles turns the scissor test off,
    // so one left by an earlier draw does not cut this one.
    if (!output->m_scissorRects.empty()) {
        const ScissorRect& r = output->m_scissorRects[0];
        Scissor(true, r.x, r.y, r.width, r.height);
    } else {
        Scissor(false, 0, 0, 0, 0);
    }
    // Textures and targets
    BindOutputTarget(output, true);
}

void GLStateApplier::BindDefaultVertexArray()
{
    if (m_cache.vertexArray != m_defaultVertexArray) {
        m_driver->BindVertexArray(m_defaultVertexArray);
        m_cache.vertexArray = m_defaultVertexArray;
    }
}

void GLStateApplier::BindVertexInput(VertexInputState* input)
{
    if (!input) {
        BindDefaultVertexArray();
        return;
    }
    // Comes first because the buffer names used further down are read from the input after this
    // call.
    input->RefreshBufferNames();
    if (UsesVertexArrayCache(*input)) {
        const std::uint32_t name = input->m_vertexArray ? input->m_vertexArray->m_glName.load() : 0u;
        // Name 0 means there is no vertex array to reuse yet, so the input binds one itself, as it
        // does when a different array is bound. If the right one is already bound, only its time
        // of use is updated, so an array that stays bound over many draws does not look idle.
        if (name == 0 || name != m_cache.vertexArray)
            input->BindVertexArray(*this);
        else
            input->m_vertexArray->m_lastUsedSeconds = VertexArrayCache::Get()->Now();
        return;
    }
    // The element buffer binding belongs to the bound vertex array, and the cached elementBuffer
    // is compared on this path, where the default array is in use. Binding it first keeps the
    // index buffer of a cached array from being replaced.
    BindDefaultVertexArray();
    if (input->m_indexBufferName != m_cache.elementBuffer) {
        m_driver->BindBuffer(kElementArrayBuffer, input->m_indexBufferName);
        m_cache.elementBuffer = input->m_indexBufferName;
    }
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t name = input->m_vertexBufferNames[i];
        if (name == 0) {
            // An empty stream makes no GL call; its entry is cleared so that the next buffer in
            // this slot compares as changed.
            m_cache.arrayBuffers[i] = 0;
        } else if (name != m_cache.arrayBuffers[i]) {
            m_driver->BindBuffer(kArrayBuffer, name);
            m_cache.arrayBuffers[i] = name;
        }
    }
    ApplyVertexAttributes(input->m_layout, input->m_vertexBufferNames);
}

void GLStateApplier::BindFramebuffer(std::uint32_t framebuffer)
{
    // Done before the early return, so that binding the framebuffer that is already bound also
    // ends the previous clear target.
    m_clearTarget = nullptr;  // Textures and targets: clears now go to what is bound here
    if (framebuffer == m_cache.framebuffer)
        return;
    m_driver->BindFramebuffer(kFramebuffer, framebuffer);
    m_cache.framebuffer = framebuffer;
}

void GLStateApplier::Scissor(bool enable, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    if (enable != m_cache.scissorEnabled) {
        if (enable)
            m_driver->Enable(kScissorTest);
        else
            m_driver->Disable(kScissorTest);
        m_cache.scissorEnabled = enable;
    }
    const ScissorRect rect{x, y, width, height};
    // The rectangle is sent and remembered only while enabled, so the zeros passed when disabling
    // never replace the cached one. Enabling {0, 0, 100, 100}, disabling, then enabling it again
    // sends the rectangle once.
    if (enable && !(rect == m_cache.scissor)) {
        m_driver->Scissor(x, y, width, height);
        m_cache.scissor = rect;
    }
}

// Goes through the cache, so a run of clears pays for the defaults once. The setters record them,
// which is how the next ApplyPipelineState knows what to put back. The stencil reference is
// compared separately here for the same reason as there.
void GLStateApplier::ApplyDefaultStates()
{
    if (!(DefaultRaster() == m_cache.raster))
        SetRasterState(DefaultRaster());
    if (!SameBytes(DefaultBlend(), m_cache.blend))
        SetBlendState(DefaultBlend());
    const DepthStencilState& ds = DefaultDepthStencil();
    if (!(ds == m_cache.depthStencil) || ds.reference != m_cache.depthStencil.reference)
        SetDepthStencilState(ds);
}

void GLStateApplier::ClearColour(std::uint32_t count, const ClearColourValue* colours)
{
    ApplyDefaultStates();
    // With no colours nothing is cleared, but the default states have already been applied.
    if (count == 0)
        return;
    // Textures and targets
    if (ClearTargetColours(count, colours))
        return;
    // Reached when ClearTargetColours did not handle the clear. Just the first colour is used,
    // since glClear writes one colour to the draw buffers.
    const float* c = colours[0].rgba;
    m_driver->ClearColor(c[0], c[1], c[2], c[3]);
    m_driver->Clear(kColourBit);
}

void GLStateApplier::ClearDepthStencil(float depth, std::int32_t stencil, std::uint32_t mask)
{
    ApplyDefaultStates();
    // Textures and targets
    mask &= TargetClearMask();
    // Collects the bits so that depth and stencil go in one Clear. With a mask of 0x500 and a
    // target that has depth only, the masking above leaves 0x100: just the depth value is set and
    // cleared. If nothing remains, Clear is not called.
    std::uint32_t bits = 0;
    if (mask & kDepthBit) {
        m_driver->ClearDepth(depth);
        bits |= kDepthBit;
    }
    if (mask & kStencilBit) {
        m_driver->ClearStencil(stencil);
        bits |= kStencilBit;
    }
    if (bits)
        m_driver->Clear(bits);
}

// Counts with integer division, so a remainder is dropped: mode 4 with 10 vertices adds 3
// triangles. A mode outside the four tested adds a draw call but no primitives.
void GLStateApplier::CountPrimitives(std::uint32_t mode, std::int32_t count)
{
    ++m_counters.drawCalls;
    if (mode == 4 || mode == 5)
        m_counters.triangles += static_cast<std::uint32_t>(count / 3);
    else if (mode == 1 || mode == 3)
        m_counters.lines += static_cast<std::uint32_t>(count / 2);
}

void GLStateApplier::DrawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count)
{
    m_driver->DrawArrays(mode, first, count);
    CountPrimitives(mode, count);
}

void GLStateApplier::DrawIndexed(std::uint32_t mode, std::int32_t count, std::uint32_t firstIndex,
                                 std::uint32_t indexType)
{
    // GL wants a byte offset, so the first index is scaled by the index size: firstIndex 6 gives
    // byte 24 with type 0x1405, byte 6 with 0x1401 and byte 12 with any other type.
    const std::uintptr_t size = indexType == 0x1401 ? 1 : indexType == 0x1405 ? 4 : 2;
    m_driver->DrawElements(mode, count, indexType, static_cast<std::uintptr_t>(firstIndex) * size);
    CountPrimitives(mode, count);
}

// Adds one draw call for the whole batch, but divides range by range because primitives do not
// continue from one range into the next. In mode 4, counts of 4 and 5 give 1 + 1 = 2 triangles,
// not 9 / 3 = 3.
void GLStateApplier::CountRanges(std::uint32_t mode, std::int32_t n, const std::int32_t* counts)
{
    ++m_counters.drawCalls;
    for (std::int32_t i = 0; i < n; ++i) {
        if (mode == 4 || mode == 5)
            m_counters.triangles += static_cast<std::uint32_t>(counts[i] / 3);
        else if (mode == 1 || mode == 3)
            m_counters.lines += static_cast<std::uint32_t>(counts[i] / 2);
    }
}

void GLStateApplier::MultiDrawArrays(std::uint32_t mode, std::int32_t n, const std::int32_t* firsts,
                                     const std::int32_t* counts, bool multiDraw)
{
    // A zero or negative n returns before the counters, so an empty batch is not counted as a
    // draw.
    if (n <= 0)
        return;
    if (multiDraw) {
        m_driver->MultiDrawArrays(mode, firsts, counts, n);
        CountRanges(mode, n, counts);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i)
        DrawArrays(mode, firsts[i], counts[i]);
}

void GLStateApplier::MultiDrawIndexed(std::uint32_t mode, std::int32_t n, const std::int32_t* counts,
                                      const std::uint64_t* offsets, std::uint32_t indexType, bool multiDraw)
{
    if (n <= 0)
        return;
    if (multiDraw) {
        m_driver->MultiDrawElements(mode, counts, indexType, offsets, n);
        CountRanges(mode, n, counts);
        return;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        // The offsets are already in bytes, so this calls the driver directly; DrawIndexed would
        // multiply them by the index size again. The draw must then be counted here, which
        // DrawArrays does by itself in the loop of MultiDrawArrays.
        m_driver->DrawElements(mode, counts[i], indexType, static_cast<std::uintptr_t>(offsets[i]));
        CountPrimitives(mode, counts[i]);
    }
}

}  // namespace kor::render
