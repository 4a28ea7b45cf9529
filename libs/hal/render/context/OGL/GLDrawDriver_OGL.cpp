/*
 * Passes draw-time state, draw calls, buffers, vertex arrays, queries and fences on to GL, with
 * little more than casts in between. One shared object without fields does the forwarding, so all
 * state lives in the GL context current on the calling thread, and the bind calls decide what
 * later calls act on. Compute dispatch, memory barriers, fences, immutable storage and timestamp
 * queries are skipped when their entry point is missing. The other calls are made untested, so
 * GLEW must have loaded its entry points first. GL errors are not read here and stay raised until
 * someone asks for them.
 */
#include "hal/render/GLDrawDriver.h"

#include <GL/glew.h>

#include <vector>

namespace kor::render {
namespace {

class SystemGLDrawDriver final : public GLDrawDriver {
public:
    void Enable(std::uint32_t capability) override { glEnable(capability); }
    void Disable(std::uint32_t capability) override { glDisable(capability); }
    void Enablei(std::uint32_t capability, std::uint32_t index) override { glEnablei(capability, index); }
    void Disablei(std::uint32_t capability, std::uint32_t index) override { glDisablei(capability, index); }
    void BlendFuncSeparate(std::uint32_t sc, std::uint32_t dc, std::uint32_t sa, std::uint32_t da) override
    {
        glBlendFuncSeparate(sc, dc, sa, da);
    }
    void BlendFuncSeparatei(std::uint32_t i, std::uint32_t sc, std::uint32_t dc, std::uint32_t sa,
                            std::uint32_t da) override
    {
        glBlendFuncSeparatei(i, sc, dc, sa, da);
    }
    void BlendEquationSeparate(std::uint32_t colour, std::uint32_t alpha) override
    {
        glBlendEquationSeparate(colour, alpha);
    }
    void BlendEquationSeparatei(std::uint32_t i, std::uint32_t colour, std::uint32_t alpha) override
    {
        glBlendEquationSeparatei(i, colour, alpha);
    }
    void ColorMask(bool r, bool g, bool b, bool a) override { glColorMask(r, g, b, a); }
    void ColorMaski(std::uint32_t i, bool r, bool g, bool b, bool a) override { glColorMaski(i, r, g, b, a); }
    void DepthMask(bool write) override { glDepthMask(write ? GL_TRUE : GL_FALSE); }
    void DepthFunc(std::uint32_t func) override { glDepthFunc(func); }
    void StencilMask(std::uint32_t mask) override { glStencilMask(mask); }
    void StencilFuncSeparate(std::uint32_t face, std::uint32_t func, std::int32_t ref, std::uint32_t mask) override
    {
        glStencilFuncSeparate(face, func, ref, mask);
    }
    void StencilOpSeparate(std::uint32_t face, std::uint32_t fail, std::uint32_t depthFail,
                           std::uint32_t pass) override
    {
        glStencilOpSeparate(face, fail, depthFail, pass);
    }
    void CullFace(std::uint32_t face) override { glCullFace(face); }
    void PolygonOffset(float factor, float units) override { glPolygonOffset(factor, units); }
    void LineWidth(float width) override { glLineWidth(width); }
    void PolygonMode(std::uint32_t face, std::uint32_t mode) override { glPolygonMode(face, mode); }
    void Viewport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override { glViewport(x, y, w, h); }
    void DepthRange(float n, float f) override { glDepthRange(n, f); }
    void Scissor(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override { glScissor(x, y, w, h); }
    void UseProgram(std::uint32_t program) override { glUseProgram(program); }
    void BindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) override
    {
        glBindFramebuffer(target, framebuffer);
    }
    void BindVertexArray(std::uint32_t vertexArray) override { glBindVertexArray(vertexArray); }
    void BindBuffer(std::uint32_t target, std::uint32_t buffer) override { glBindBuffer(target, buffer); }
    void ClearColor(float r, float g, float b, float a) override { glClearColor(r, g, b, a); }
    void ClearDepth(float depth) override { glClearDepth(depth); }
    void ClearStencil(std::int32_t stencil) override { glClearStencil(stencil); }
    void Clear(std::uint32_t mask) override { glClear(mask); }
    void DrawArrays(std::uint32_t mode, std::int32_t first, std::int32_t count) override
    {
        glDrawArrays(mode, first, count);
    }
    // The offset counts bytes into the element buffer of the bound vertex array, not indices:
    // starting at index 6 with 16-bit indices takes an offset of 12. GL's signature still wants a
    // pointer, hence the cast.
    void DrawElements(std::uint32_t mode, std::int32_t count, std::uint32_t type, std::uintptr_t offset) override
    {
        glDrawElements(mode, count, type, reinterpret_cast<const void*>(offset));
    }
    void MultiDrawArrays(std::uint32_t mode, const std::int32_t* firsts, const std::int32_t* counts,
                         std::int32_t drawCount) override
    {
        glMultiDrawArrays(mode, firsts, counts, drawCount);
    }
    void MultiDrawElements(std::uint32_t mode, const std::int32_t* counts, std::uint32_t type,
                           const std::uint64_t* offsets, std::int32_t drawCount) override
    {
        // GL takes an array of pointers while callers hold 64-bit offsets, so the list is rebuilt
        // at pointer width: offsets {0, 96} become the pointers 0x0 and 0x60. The list only has to
        // live until the call returns. The size cast requires drawCount not to be negative; with 0
        // the list is empty and nothing is drawn.
        std::vector<const void*> pointers(static_cast<std::size_t>(drawCount));
        for (std::int32_t i = 0; i < drawCount; ++i)
            pointers[i] = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offsets[i]));
        glMultiDrawElements(mode, counts, type, pointers.data(), drawCount);
    }
    void DispatchCompute(std::uint32_t x, std::uint32_t y, std::uint32_t z) override
    {
        if (glDispatchCompute)
            glDispatchCompute(x, y, z);
    }
    void MemoryBarrier(std::uint32_t barriers) override
    {
        if (glMemoryBarrier)
            glMemoryBarrier(barriers);
    }
    void Flush() override { glFlush(); }
    void Finish() override { glFinish(); }
    GLSyncHandle FenceSync() override
    {
        // Null tells the caller that there is no fence; WaitSync and DeleteSync both accept it, so
        // the result can be passed on unchecked.
        if (!glFenceSync)
            return nullptr;
        return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    }
    void WaitSync(GLSyncHandle sync) override
    {
        // The wait happens in the GL server, so this call does not block the CPU until the fence
        // signals. GL accepts only flags 0 and GL_TIMEOUT_IGNORED here. The wait does not flush,
        // so a fence made in another context must have been flushed there.
        if (sync && glWaitSync)
            glWaitSync(static_cast<GLsync>(sync), 0, GL_TIMEOUT_IGNORED);
    }
    void DeleteSync(GLSyncHandle sync) override
    {
        // GL raises an error for a handle that is neither null nor a live sync object, so the
        // handle is tested first.
        if (sync && glIsSync && glIsSync(static_cast<GLsync>(sync)))
            glDeleteSync(static_cast<GLsync>(sync));
    }

    // Buffers, vertex arrays, vertex attributes and queries.
    std::uint32_t GenBuffer() override
    {
        // Zero is never a generated buffer name, so a failed call reads as "no buffer".
        GLuint name = 0;
        glGenBuffers(1, &name);
        return name;
    }
    void DeleteBuffer(std::uint32_t buffer) override { glDeleteBuffers(1, &buffer); }
    // A name from GenBuffer counts as a buffer only once it has been bound; before that this is
    // false.
    bool IsBuffer(std::uint32_t buffer) override { return glIsBuffer(buffer) == GL_TRUE; }
    // Replaces the whole store of the buffer bound to target. Null data allocates the size and
    // leaves the contents undefined.
    void BufferData(std::uint32_t target, std::uint64_t size, const void* data, std::uint32_t usage) override
    {
        glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    }
    void BufferStorage(std::uint32_t target, std::uint64_t size, const void* data, std::uint32_t flags) override
    {
        // The storage made here cannot be resized afterwards. Without the entry point the buffer
        // gets no storage at all, so callers have to know that it is supported.
        if (glBufferStorage)
            glBufferStorage(target, static_cast<GLsizeiptr>(size), data, flags);
    }
    void BufferSubData(std::uint32_t target, std::uint64_t offset, std::uint64_t size, const void* data) override
    {
        glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    }
    void* MapBufferRange(std::uint32_t target, std::uint64_t offset, std::uint64_t size,
                         std::uint32_t access) override
    {
        return glMapBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), access);
    }
    void* MapBuffer(std::uint32_t target, std::uint32_t access) override { return glMapBuffer(target, access); }
    // False can mean that the contents were lost while mapped, in which case the buffer has to be
    // filled again.
    bool UnmapBuffer(std::uint32_t target) override { return glUnmapBuffer(target) == GL_TRUE; }
    // The offset is relative to the start of the mapped range, not of the buffer: after mapping
    // from byte 256, a flush at offset 64 starts at byte 320. The range must have been mapped with
    // GL_MAP_FLUSH_EXPLICIT_BIT.
    void FlushMappedBufferRange(std::uint32_t target, std::uint64_t offset, std::uint64_t size) override
    {
        glFlushMappedBufferRange(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
    }
    void BindBufferBase(std::uint32_t target, std::uint32_t index, std::uint32_t buffer) override
    {
        glBindBufferBase(target, index, buffer);
    }
    std::uint32_t GenVertexArray() override
    {
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        return name;
    }
    void DeleteVertexArray(std::uint32_t vertexArray) override { glDeleteVertexArrays(1, &vertexArray); }
    bool IsVertexArray(std::uint32_t vertexArray) override { return glIsVertexArray(vertexArray) == GL_TRUE; }
    void EnableVertexAttribArray(std::uint32_t index) override { glEnableVertexAttribArray(index); }
    void DisableVertexAttribArray(std::uint32_t index) override { glDisableVertexAttribArray(index); }
    // Records the buffer bound to GL_ARRAY_BUFFER at this moment into the bound vertex array, so
    // both must be bound beforehand. The offset is in bytes from that buffer's start.
    void VertexAttribPointer(std::uint32_t index, std::int32_t components, std::uint32_t type, bool normalised,
                             std::int32_t stride, std::uint64_t offset, bool integer) override
    {
        const void* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
        // The integer path keeps whole numbers for integer shader inputs and ignores normalised.
        // An unsigned byte of 255 arrives as the integer 255 here, as 1.0 on the other path when
        // normalised, and as 255.0 when not.
        if (integer)
            glVertexAttribIPointer(index, components, type, stride, pointer);
        else
            glVertexAttribPointer(index, components, type, normalised ? GL_TRUE : GL_FALSE, stride, pointer);
    }
    void GenQueries(std::int32_t count, std::uint32_t* names) override
    {
        // GL leaves the array alone when it fails; clearing it first makes such names read as 0
        // instead of stale values.
        for (std::int32_t i = 0; i < count; ++i)
            names[i] = 0;
        glGenQueries(count, names);
    }
    void DeleteQueries(std::int32_t count, const std::uint32_t* names) override { glDeleteQueries(count, names); }
    void BeginQuery(std::uint32_t target, std::uint32_t query) override { glBeginQuery(target, query); }
    void EndQuery(std::uint32_t target) override { glEndQuery(target); }
    // The order of arguments is the reverse of BeginQuery's. The timestamp is taken once the
    // commands issued before it have completed, and no EndQuery belongs to it.
    void QueryCounter(std::uint32_t query, std::uint32_t target) override
    {
        if (glQueryCounter)
            glQueryCounter(query, target);
    }
    std::uint32_t GetQueryResult(std::uint32_t query) override
    {
        GLuint value = 0;
        // Asking for GL_QUERY_RESULT waits until the GPU has the answer, so an early call stalls
        // the thread. On a GL error the value stays 0.
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &value);
        return value;
    }
};

}  // namespace

// The driver is built on the first call, which the language makes thread-safe, and the same object
// is returned from then on. Callers do not own it.
GLDrawDriver& GetSystemGLDrawDriver()
{
    static SystemGLDrawDriver driver;
    return driver;
}

}  // namespace kor::render
