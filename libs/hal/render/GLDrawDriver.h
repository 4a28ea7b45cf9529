#pragma once

#include "hal/render/GLUtils.h"

#include <cstdint>

// The GL calls of state application, clears, draws and frame fences. Tests put a counting or
// recording driver in their place; the system driver calls GL. Values are GL's own enums. Every
// call acts on the calling thread's current context.
namespace kor::render {

class GLDrawDriver {
public:
    virtual ~GLDrawDriver() = default;

    virtual void Enable(std::uint32_t capability) = 0;
    virtual void Disable(std::uint32_t capability) = 0;
    virtual void Enablei(std::uint32_t capability, std::uint32_t index) = 0;
    virtual void Disablei(std::uint32_t capability, std::uint32_t index) = 0;
    virtual void BlendFuncSeparate(std::uint32_t srcColour, std::uint32_t dstColour, std::uint32_t srcAlpha,
                                   std::uint32_t dstAlpha) = 0;
    virtual void BlendFuncSeparatei(std::uint32_t index, std::uint32_t srcColour, std::uint32_t dstColour,
                                    std::uint32_t srcAlpha, std::uint32_t dstAlpha) = 0;
    virtual void BlendEquationSeparate(std::uint32_t colour, std::uint32_t alpha) = 0;
    virtual void BlendEquationSeparatei(std::uint32_t index, std::uint32_t colour, std::uint32_t alpha) = 0;
    virtual void ColorMask(bool r, bool g, bool b, bool a) = 0;
    virtual void ColorMaski(std::uint32_t index, bool r, bool g, bool b, bool a) = 0;
    virtual void DepthMask(bool write) = 0;
    virtual void DepthFunc(std::uint32_t func) = 0;
    virtual void StencilMask(std::uint32_t mask) = 0;
    virtual void StencilFuncSeparate(std::uint32_t face, std::uint32_t func, std::int32_t reference,
                                     std::uint32_t mask) = 0;
    virtual void StencilOpSeparate(std::uint32_t face, std::uint32_t fail, std::uint32_t depthFail,
                                   std::uint32_t pass) = 0;
    virtual void CullFace(std::uint32_t face) = 0;
    virtual void PolygonOffset(float factor, float units) = 0;
    virtual void LineWidth(float width) = 0;
    virtual void PolygonMode(std::uint32_t face, std::uint32_t mode) = 0;
    virtual void Viewport(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual void DepthRange(float nearValue, float farValue) = 0;
    virtual void Scissor(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    virtual void UseProgram(std::uint32_t program) = 0;
    virtual void BindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) = 0;
    virtual void BindVertexArray(std::uint32_t vertexArray) = 0;
    virtual void BindBuffer(std::uint32_t target, std::uint32_t buffer) = 0;
    virtual void ClearColor(float r, float g, float b, float a) = 0;
    virtual void ClearDepth(float depth) = 0;
    virtual void ClearStencil(std::int32_t stencil) = 0;
    virtual void Clear(std::uint32_t mask) = 0;
    virtual void DrawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count) = 0;
    virtual void DrawElements(std::uint32_t mode, std::int32_t count, std::uint32_t type, std::uintptr_t offset) = 0;
    virtual void MultiDrawArrays(std::uint32_t mode, const std::int32_t* firsts, const std::int32_t* counts,
                                 std::int32_t drawCount) = 0;
    // offsets: byte offsets into the bound element buffer.
    virtual void MultiDrawElements(std::uint32_t mode, const std::int32_t* counts, std::uint32_t type,
                                   const std::uint64_t* offsets, std::int32_t drawCount) = 0;
    virtual void DispatchCompute(std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
    virtual void MemoryBarrier(std::uint32_t barriers) = 0;
    virtual void Flush() = 0;
    virtual void Finish() = 0;
    // A fence after the commands issued so far; null when the driver has no sync objects.
    virtual GLSyncHandle FenceSync() = 0;
    // Makes the GL stream wait for the fence (the CPU does not block).
    virtual void WaitSync(GLSyncHandle sync) = 0;
    virtual void DeleteSync(GLSyncHandle sync) = 0;

    // Buffers, vertex arrays, vertex attributes and queries.
    virtual std::uint32_t GenBuffer() = 0;
    virtual void DeleteBuffer(std::uint32_t buffer) = 0;
    virtual bool IsBuffer(std::uint32_t buffer) = 0;
    virtual void BufferData(std::uint32_t target, std::uint64_t size, const void* data, std::uint32_t usage) = 0;
    virtual void BufferStorage(std::uint32_t target, std::uint64_t size, const void* data, std::uint32_t flags) = 0;
    virtual void BufferSubData(std::uint32_t target, std::uint64_t offset, std::uint64_t size, const void* data) = 0;
    // Null when GL gives no pointer.
    virtual void* MapBufferRange(std::uint32_t target, std::uint64_t offset, std::uint64_t size,
                                 std::uint32_t access) = 0;
    virtual void* MapBuffer(std::uint32_t target, std::uint32_t access) = 0;
    virtual bool UnmapBuffer(std::uint32_t target) = 0;
    virtual void FlushMappedBufferRange(std::uint32_t target, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void BindBufferBase(std::uint32_t target, std::uint32_t index, std::uint32_t buffer) = 0;
    virtual std::uint32_t GenVertexArray() = 0;
    virtual void DeleteVertexArray(std::uint32_t vertexArray) = 0;
    virtual bool IsVertexArray(std::uint32_t vertexArray) = 0;
    virtual void EnableVertexAttribArray(std::uint32_t index) = 0;
    virtual void DisableVertexAttribArray(std::uint32_t index) = 0;
    // integer: the shader reads the values as integers (glVertexAttribIPointer).
    virtual void VertexAttribPointer(std::uint32_t index, std::int32_t components, std::uint32_t type,
                                     bool normalised, std::int32_t stride, std::uint64_t offset, bool integer) = 0;
    // Fills names with count new query objects (0 each when GL gives none).
    virtual void GenQueries(std::int32_t count, std::uint32_t* names) = 0;
    virtual void DeleteQueries(std::int32_t count, const std::uint32_t* names) = 0;
    virtual void BeginQuery(std::uint32_t target, std::uint32_t query) = 0;
    virtual void EndQuery(std::uint32_t target) = 0;
    virtual void QueryCounter(std::uint32_t query, std::uint32_t target) = 0;
    // GL_QUERY_RESULT of the query (waits for it).
    virtual std::uint32_t GetQueryResult(std::uint32_t query) = 0;
};

// The driver that calls GL itself (one shared instance; it keeps no state).
GLDrawDriver& GetSystemGLDrawDriver();

}  // namespace kor::render
