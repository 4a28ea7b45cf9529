#pragma once

#include "hal/render/GLDrawDriver.h"
#include "hal/render/RenderStates.h"
#include "hal/render/state/DrawState.h"

#include <cstdint>

namespace kor::render {

// What the context believes is set in GL, so that a state already in place costs no GL call.
struct GlStateCache {
    static constexpr int kViewports = 4;

    std::uint32_t framebuffer = 0;
    std::uint32_t program = 0;
    std::uint32_t elementBuffer = 0;
    std::uint32_t arrayBuffers[8] = {};
    std::uint32_t vertexArray = 0;
    DepthStencilState depthStencil;
    RasterState raster;
    BlendState blend;
    Viewport viewports[kViewports] = {};
    bool scissorEnabled = false;
    ScissorRect scissor;
    // Buffers and vertex input: the buffer bound to each uniform and storage slot, and the layout
    // and stream names the default vertex array's attributes were last pointed with.
    static constexpr int kBufferSlots = 64;
    std::uint32_t uniformBuffers[kBufferSlots] = {};
    std::uint32_t storageBuffers[kBufferSlots] = {};
    kor::shared_ptr<VertexLayout> attributeLayout;
    std::uint32_t attributeNames[8] = {};

    // Textures and targets
    static constexpr int kTextureUnits = 32;
    std::uint32_t activeTextureUnit = 0;
    std::uint32_t textureNames[kTextureUnits] = {};
    // 0 stands for GL_TEXTURE_2D: the target a reset leaves on every unit.
    std::uint32_t textureTargets[kTextureUnits] = {};
    std::uint32_t imageNames[kTextureUnits] = {};

    // The GL defaults with framebuffer bound.
    void Reset(std::uint32_t boundFramebuffer);
};

// Draw counters of the current frame.
struct DrawCounters {
    std::uint32_t drawCalls = 0;
    std::uint32_t triangles = 0;
    std::uint32_t lines = 0;
};

// Turns draw states into GL calls through the state cache, and issues clears and draws. Runs on
// the thread that owns the GL context, with the context locked.
class GLStateApplier {
public:
    explicit GLStateApplier(GLDrawDriver* driver = nullptr) : m_driver(driver) {}

    void SetDriver(GLDrawDriver* driver) { m_driver = driver; }
    GLDrawDriver* GetDriver() const { return m_driver; }
    void SetDefaultVertexArray(std::uint32_t vertexArray) { m_defaultVertexArray = vertexArray; }
    const GlStateCache& GetCache() const { return m_cache; }
    const DrawCounters& GetCounters() const { return m_counters; }
    void ResetCounters() { m_counters = {}; }

    // Forgets the cache and applies the defaults unconditionally: depth-stencil, raster, blend,
    // no scissor, the whole back buffer as viewport, program 0, the back buffer bound.
    void ResetState(std::int32_t width, std::int32_t height);

    // Clears the output state asks for, then vertex input, pipeline and output.
    void ApplyDrawState(DrawState& state);
    void ApplyPipelineState(const PipelineState* state);
    // The program of the dispatch (cached like a draw's).
    void ApplyComputeState(const ComputeState* state);
    // Counts the dispatch; GL is called only when compute shaders exist.
    void DispatchCompute(std::uint32_t x, std::uint32_t y, std::uint32_t z, bool computeSupported);
    std::uint32_t GetDispatchCount() const { return m_dispatches; }
    void SetBlendState(const BlendState& blend);
    void SetDepthStencilState(const DepthStencilState& depthStencil);
    void SetRasterState(const RasterState& raster);
    void SetViewport(const OutputState* output);
    void BindVertexInput(VertexInputState* input);
    void BindFramebuffer(std::uint32_t framebuffer);
    void Scissor(bool enable, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    // Programs
    // Makes program current unless the cache says it is.
    void UseProgram(std::uint32_t program)
    {
        if (program != m_cache.program) {
            m_driver->UseProgram(program);
            m_cache.program = program;
        }
    }
    // A program about to be deleted is made current no longer (its name may come back for another).
    void ForgetProgram(std::uint32_t program)
    {
        if (program != 0 && program == m_cache.program) {
            m_driver->UseProgram(0);
            m_cache.program = 0;
        }
    }

    // Clears of the back buffer (the framebuffer bound by BindFramebuffer), with the default
    // raster, blend and depth-stencil states in place so masks do not hide the clear.
    void ClearColour(std::uint32_t count, const ClearColourValue* colours);
    // mask: 0x100 depth, 0x400 stencil.
    void ClearDepthStencil(float depth, std::int32_t stencil, std::uint32_t mask);

    void DrawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count);
    // firstIndex counts indices; the byte offset follows the index type.
    void DrawIndexed(std::uint32_t mode, std::int32_t count, std::uint32_t firstIndex, std::uint32_t indexType);

    // One GL call when the driver has multi-draw (counted as one draw), else one per range.
    void MultiDrawArrays(std::uint32_t mode, std::int32_t n, const std::int32_t* firsts, const std::int32_t* counts,
                         bool multiDraw);
    void MultiDrawIndexed(std::uint32_t mode, std::int32_t n, const std::int32_t* counts, const std::uint64_t* offsets,
                          std::uint32_t indexType, bool multiDraw);

    // Buffers and vertex input.
    std::uint32_t GetDefaultVertexArray() const { return m_defaultVertexArray; }
    // glBindBuffer; array and element binds go to the default vertex array first, so no cached
    // vertex array is changed, and the cache follows.
    void BindBuffer(std::uint32_t target, std::uint32_t name);
    // Binds a vertex array unless it is the bound one.
    void BindVertexArrayObject(std::uint32_t name);
    // The vertex array is about to be deleted: the default one takes its place when it is bound.
    void ForgetVertexArray(std::uint32_t name);
    // Points the attributes of the bound vertex array at the streams' buffers as the layout says
    // and disables the locations past them.
    void ApplyVertexAttributes(const kor::shared_ptr<VertexLayout>& layout, const std::uint32_t* names);
    // The uniform and storage buffers of both groups (group 0 first).
    void ApplyBufferBindings(const PipelineState& state);
    void ApplyComputeBufferBindings(const ComputeState& state);
    void BindUniformBuffer(std::uint32_t target, std::uint32_t slot, std::uint32_t name);

private:
    void ApplyDefaultStates();
    void CountRanges(std::uint32_t mode, std::int32_t n, const std::int32_t* counts);
    void CountPrimitives(std::uint32_t mode, std::int32_t count);
    void BindDefaultVertexArray();
    // Binds the output's target (the back buffer until render targets exist) for its clears.
    void SetViewportTarget(const OutputState* output);

    // Textures and targets
public:
    void SetDefaultTexture(std::uint32_t texture) { m_defaultTexture = texture; }
    std::uint32_t GetDefaultTexture() const { return m_defaultTexture; }
    // Cached glActiveTexture.
    void ActiveTexture(std::uint32_t unit);
    // Cached bind of name to target on unit (unit 0 is kept for uploads and copies).
    void BindTexture(std::uint32_t unit, std::uint32_t target, std::uint32_t name);
    // A deleted texture: the first unit from 1 up that holds the name gets 0 bound.
    void ForgetTexture(std::uint32_t name);
    // Binds 0 on every unit the cache holds a texture on, then the default texture on unit 0.
    void ResetTextureUnits();
    // Cached glBindImageTexture (read-write, level 0) of the image unit; needs image load/store.
    void BindImage(std::uint32_t unit, std::uint32_t name, std::uint32_t internalFormat);
    // glInvalidateFramebuffer of the bound framebuffer's buffers named in mask (0x4000, 0x100,
    // 0x400); nothing for mask 0 or without framebuffer invalidation.
    void InvalidateFramebuffer(std::uint32_t mask);
    // Binds framebuffer (cached) with the invalidations before the switch and after it.
    void BindTarget(std::uint32_t framebuffer, std::uint32_t invalidateAfterBind, std::uint32_t invalidateBeforeUnbind);
    // The texture and image bindings of a pipeline state (group 1) or a compute state.
    void ApplyTextureBindings(const TextureBinding* bindings, std::size_t count);
    void ApplyImageBindings(const ImageBinding* bindings, std::size_t count);
    // Binds the output's render target (the back buffer when none); with invalidate, with the
    // output's invalidation bits.
    void BindOutputTarget(const OutputState* output, bool invalidate);

    // Clears of a render target: several colours go to their attachments one by one (true when
    // that was done; nothing is cleared for a target without colour attachments); the depth and
    // stencil bits a target has.
    bool ClearTargetColours(std::uint32_t count, const ClearColourValue* colours);
    std::uint32_t TargetClearMask() const;
    // Binds target (null: the back buffer) for the clears that follow.
    void BindClearTarget(const RenderTarget_OGL* target);

private:
    std::uint32_t m_defaultTexture = 0;
    // The render target the output state being applied binds (null: the back buffer).
    const RenderTarget_OGL* m_clearTarget = nullptr;

    GLDrawDriver* m_driver;
    GlStateCache m_cache;
    DrawCounters m_counters;
    std::uint32_t m_defaultVertexArray = 0;
    std::uint32_t m_dispatches = 0;
};

}  // namespace kor::render
