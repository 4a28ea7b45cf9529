#pragma once

#include "core/SharedPtr.h"
#include "hal/render/GLDrawDriver.h"
#include "hal/render/GLUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The GL calls that device creation, context set-up and capability probing make. They go through
// this interface so that tests can stand in a driver of any vendor, version or extension set; the
// system implementation calls GL through the loaded entry points. Names and enums are GL's own
// values. Every call acts on the calling thread's current context and never throws.
namespace kor::render {

class GLDriver {
public:
    virtual ~GLDriver() = default;

    // Loads the GL entry points for the current context. False with error set on failure.
    virtual bool LoadEntryPoints(std::string& error) = 0;
    // The core entry points were found (a loader that reports success may still have none).
    virtual bool HasEntryPoints() const = 0;

    // glGetString; null when GL gives none.
    virtual const char* GetString(std::uint32_t name) = 0;
    // glGetStringi; null when GL gives none.
    virtual const char* GetStringIndexed(std::uint32_t name, std::uint32_t index) = 0;
    // glGetIntegerv: writes the first count values (at most 16).
    virtual void GetIntegers(std::uint32_t name, std::int32_t* values, std::size_t count) = 0;
    virtual void GetIntegerIndexed(std::uint32_t name, std::uint32_t index, std::int32_t* value) = 0;
    // glGetFloatv: writes the first count values (at most 16).
    virtual void GetFloats(std::uint32_t name, float* values, std::size_t count) = 0;
    // glGetError: takes the oldest error flag, GL_NO_ERROR (0) when none is raised.
    virtual std::uint32_t GetError() = 0;

    virtual void Enable(std::uint32_t capability) = 0;
    virtual void Flush() = 0;
    virtual void Finish() = 0;
    // glMaxShaderCompilerThreadsKHR.
    virtual void MaxShaderCompilerThreads(std::uint32_t count) = 0;
    // Installs a debug-message callback that ignores every message, enables all messages and turns
    // on synchronous debug output.
    virtual void EnableDebugOutput() = 0;

    virtual void BindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) = 0;
    // Clears the bound draw framebuffer's buffers named in mask (GL_COLOR_BUFFER_BIT,
    // GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT) with every channel writable and no scissor.
    virtual void Clear(const float colour[4], float depth, std::int32_t stencil, std::uint32_t mask) = 0;
    virtual void GetFramebufferAttachmentParameter(std::uint32_t target, std::uint32_t attachment,
                                                   std::uint32_t parameter, std::int32_t* value) = 0;
    // Binds to GL_RENDERBUFFER.
    virtual void BindRenderbuffer(std::uint32_t renderbuffer) = 0;
    // Of the renderbuffer bound to GL_RENDERBUFFER.
    virtual void GetRenderbufferParameter(std::uint32_t parameter, std::int32_t* value) = 0;
    virtual bool IsRenderbuffer(std::uint32_t renderbuffer) = 0;
    virtual void DeleteRenderbuffer(std::uint32_t renderbuffer) = 0;
    // Whether a 1 x 1 single-level 2-D texture of the format can be made and attached alone (as
    // the colour attachment, or as the depth attachment when depth) to a complete framebuffer.
    // Leaves no object behind and restores the framebuffer and texture bindings to 0.
    virtual bool TestRenderTargetFormat(std::uint32_t internalFormat, std::uint32_t pixelFormat,
                                        std::uint32_t pixelType, bool depth) = 0;

    virtual std::uint32_t GenTexture() = 0;
    virtual void ActiveTexture(std::uint32_t unit) = 0;
    virtual void BindTexture(std::uint32_t target, std::uint32_t texture) = 0;
    virtual void DeleteTexture(std::uint32_t texture) = 0;
    virtual void TexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat,
                            std::int32_t width, std::int32_t height, std::uint32_t pixelFormat,
                            std::uint32_t pixelType, const void* data) = 0;
    virtual void TexParameter(std::uint32_t target, std::uint32_t parameter, std::int32_t value) = 0;
    virtual void CompressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat,
                                      std::int32_t width, std::int32_t height, std::int32_t size,
                                      const void* data) = 0;
    virtual void CompressedTexSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                                         std::int32_t width, std::int32_t height, std::uint32_t format,
                                         std::int32_t size, const void* data) = 0;

    virtual std::uint32_t GenVertexArray() = 0;
    virtual void BindVertexArray(std::uint32_t vertexArray) = 0;
    virtual void DeleteVertexArray(std::uint32_t vertexArray) = 0;

    virtual bool IsSync(GLSyncHandle sync) = 0;
    virtual void DeleteSync(GLSyncHandle sync) = 0;

    // The calls of state application and drawing that go with this driver.
    virtual GLDrawDriver& GetDrawDriver() = 0;
};

// The driver that calls GL itself.
kor::shared_ptr<GLDriver> CreateSystemGLDriver();

}  // namespace kor::render
