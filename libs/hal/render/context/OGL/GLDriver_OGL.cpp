// The system GL driver: every call goes to GL through the entry points GLEW loaded.
#include "hal/render/GLDriver.h"

#include "hal/render/context/OGL/GLErrors_OGL.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

#include <GL/glew.h>

#include <algorithm>

namespace kor::render {
namespace {

// Bounded: a lost context may keep reporting an error.
void GLAPIENTRY IgnoreDebugMessage(GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar*, const void*) {}

// Keeps no state of its own: the calls act on the context current on the calling thread.
// LoadEntryPoints has to succeed there before calls that rely on loaded entry points; the methods
// that test a pointer first cope with a missing one by doing nothing or returning null or false.
class GLDriver_OGL final : public GLDriver {
public:
    bool LoadEntryPoints(std::string& error) override
    {
        // Must be set before glewInit: it makes GLEW look up entry points even when the extension
        // string does not announce them, as can happen in a core context.
        glewExperimental = GL_TRUE;
        const GLenum result = glewInit();
        // glewInit asks for the extension string the old way, which a core context refuses.
        DrainErrors();
        // The loader's last step, the window system's own extensions, can find no current display
        // although GL itself answered: those entry points are never called here (the surfaces look
        // up what they need), so only the GL ones count, and HasEntryPoints checks them.
        if (result == GLEW_ERROR_NO_GLX_DISPLAY)
            return true;
        if (result != GLEW_OK) {
            // The error text is written only on failure, so a caller must not read it after true.
            // GLEW's text is copied into the string, with a fallback should there be none.
            const GLubyte* text = glewGetErrorString(result);
            error = text ? reinterpret_cast<const char*>(text) : "unknown error";
            return false;
        }
        return true;
    }

    // Every driver object hands out the same process-wide draw driver, so the reference outlives
    // this object.
    GLDrawDriver& GetDrawDriver() override { return GetSystemGLDrawDriver(); }

    // Tests three functions as a sample, not the whole set: shaders date from GL 2.0, indexed
    // strings and vertex arrays from GL 3.0. A context that offers less fails here before anything
    // calls through a null pointer.
    bool HasEntryPoints() const override
    {
        return glGetStringi != nullptr && glCreateShader != nullptr && glGenVertexArrays != nullptr;
    }

    // The text belongs to GL and must not be freed. It is null when GL rejects the name or no
    // context answers.
    const char* GetString(std::uint32_t name) override
    {
        return reinterpret_cast<const char*>(glGetString(name));
    }

    const char* GetStringIndexed(std::uint32_t name, std::uint32_t index) override
    {
        if (!glGetStringi)
            return nullptr;
        return reinterpret_cast<const char*>(glGetStringi(name, index));
    }

    void GetIntegers(std::uint32_t name, std::int32_t* values, std::size_t count) override
    {
        // Room for the longest answer of any query asked here; GL writes as many as it has.
        GLint buffer[16] = {};
        // Starting from the caller's values keeps them when GL rejects the query and writes
        // nothing. Asked for GL_MAJOR_VERSION with 0 passed in, a context older than 3.0 leaves
        // the 0, which Initialise takes as its cue to parse the version string.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 16); ++i)
            buffer[i] = values[i];
        glGetIntegerv(name, buffer);
        // The local buffer also shields callers that want less than GL writes: a viewport query
        // writes four values, yet with count 1 only the first is copied. Values past the sixteenth
        // are left as they were.
        std::copy_n(buffer, std::min<std::size_t>(count, 16), values);
    }

    void GetIntegerIndexed(std::uint32_t name, std::uint32_t index, std::int32_t* value) override
    {
        // Without the entry point the value is left untouched, so the caller should set a default
        // first.
        if (glGetIntegeri_v)
            glGetIntegeri_v(name, index, value);
    }

    void GetFloats(std::uint32_t name, float* values, std::size_t count) override
    {
        // Same scheme as GetIntegers: the caller's values go in first and survive a rejected
        // query, and at most 16 come back.
        GLfloat buffer[16] = {};
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 16); ++i)
            buffer[i] = values[i];
        glGetFloatv(name, buffer);
        std::copy_n(buffer, std::min<std::size_t>(count, 16), values);
    }

    // Reading a flag also clears it, and several may be raised at once, which is why DrainErrors
    // calls this in a loop.
    std::uint32_t GetError() override { return glGetError(); }

    void Enable(std::uint32_t capability) override { glEnable(capability); }
    void Flush() override { glFlush(); }
    void Finish() override { glFinish(); }

    void MaxShaderCompilerThreads(std::uint32_t count) override
    {
        // The KHR entry point is preferred and the ARB one is the fallback; with neither, the
        // driver keeps its own setting.
        if (glMaxShaderCompilerThreadsKHR)
            glMaxShaderCompilerThreadsKHR(count);
        else if (glMaxShaderCompilerThreadsARB)
            glMaxShaderCompilerThreadsARB(count);
    }

    void EnableDebugOutput() override
    {
        if (!glDebugMessageCallback || !glDebugMessageControl)
            return;
        // The callback goes in before output is switched on, so that messages reach it and do not
        // pile up in GL's message log. It discards them all.
        glDebugMessageCallback(&IgnoreDebugMessage, nullptr);
        // GL_DONT_CARE three times with an empty id list selects all messages, including those
        // that are off by default.
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        glEnable(GL_DEBUG_OUTPUT);
        // Synchronous output runs the callback on the calling thread, inside the GL call that
        // raised the message.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    }

    void BindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) override
    {
        glBindFramebuffer(target, framebuffer);
    }

    // Clears the framebuffer that is bound at the time. The scissor test, blending and the write
    // masks changed here are not put back, so code that relies on them has to set them again.
    void Clear(const float colour[4], float depth, std::int32_t stencil, std::uint32_t mask) override
    {
        // The scissor box clips glClear, so leaving it on would clear only part of the target.
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        // glClear obeys the write masks: a depth mask left off by earlier drawing would turn the
        // depth clear into nothing. Only the masks of the buffers being cleared are opened.
        if (mask & GL_COLOR_BUFFER_BIT) {
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(colour[0], colour[1], colour[2], colour[3]);
        }
        if (mask & GL_DEPTH_BUFFER_BIT) {
            glDepthMask(GL_TRUE);
            glClearDepth(depth);
        }
        if (mask & GL_STENCIL_BUFFER_BIT) {
            glStencilMask(0xFF);
            glClearStencil(stencil);
        }
        glClear(mask);
    }

    void GetFramebufferAttachmentParameter(std::uint32_t target, std::uint32_t attachment, std::uint32_t parameter,
                                           std::int32_t* value) override
    {
        glGetFramebufferAttachmentParameteriv(target, attachment, parameter, value);
    }

    void BindRenderbuffer(std::uint32_t renderbuffer) override { glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer); }

    // Reads the renderbuffer bound at the time, so BindRenderbuffer comes first.
    void GetRenderbufferParameter(std::uint32_t parameter, std::int32_t* value) override
    {
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, parameter, value);
    }

    bool IsRenderbuffer(std::uint32_t renderbuffer) override
    {
        return glIsRenderbuffer && glIsRenderbuffer(renderbuffer) == GL_TRUE;
    }

    void DeleteRenderbuffer(std::uint32_t renderbuffer) override { glDeleteRenderbuffers(1, &renderbuffer); }

    bool TestRenderTargetFormat(std::uint32_t internalFormat, std::uint32_t pixelFormat, std::uint32_t pixelType,
                                bool depth) override
    {
        // Textures and targets: the probe makes a real render target of the format.
        for (std::int32_t code = 1; code < TextureFormat_Count; ++code) {
            // All three GL values and the depth flag must match. The first matching code decides
            // the answer, and a combination that is not in the table returns false without a
            // probe.
            const TextureFormatInfo& info = GetTextureFormatInfo(code);
            if (info.internalFormat == internalFormat && info.pixelFormat == pixelFormat &&
                info.pixelType == pixelType && IsDepthFormat(code) == depth)
                return ProbeRenderTargetFormat(code);
        }
        return false;
    }

    std::uint32_t GenTexture() override
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        return texture;
    }

    // Units count from zero: unit 3 selects GL_TEXTURE3. Later texture binds go to the selected
    // unit.
    void ActiveTexture(std::uint32_t unit) override { glActiveTexture(GL_TEXTURE0 + unit); }
    void BindTexture(std::uint32_t target, std::uint32_t texture) override { glBindTexture(target, texture); }
    void DeleteTexture(std::uint32_t texture) override { glDeleteTextures(1, &texture); }

    void TexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat, std::int32_t width,
                    std::int32_t height, std::uint32_t pixelFormat, std::uint32_t pixelType, const void* data) override
    {
        // The 0 is the border width, which a core context requires. Null data reserves the level
        // without filling it, as long as no pixel unpack buffer is bound.
        glTexImage2D(target, level, static_cast<GLint>(internalFormat), width, height, 0, pixelFormat, pixelType,
                     data);
    }

    void TexParameter(std::uint32_t target, std::uint32_t parameter, std::int32_t value) override
    {
        glTexParameteri(target, parameter, value);
    }

    // The size is in bytes and must be exactly what the format and dimensions imply, or GL rejects
    // the upload. An 8 by 8 level at 8 bytes per 4 by 4 block needs 4 * 8 = 32.
    void CompressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat,
                              std::int32_t width, std::int32_t height, std::int32_t size, const void* data) override
    {
        glCompressedTexImage2D(target, level, internalFormat, width, height, 0, size, data);
    }

    void CompressedTexSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t format, std::int32_t size,
                                 const void* data) override
    {
        glCompressedTexSubImage2D(target, level, x, y, width, height, format, size, data);
    }

    std::uint32_t GenVertexArray() override
    {
        GLuint vertexArray = 0;
        glGenVertexArrays(1, &vertexArray);
        return vertexArray;
    }

    void BindVertexArray(std::uint32_t vertexArray) override { glBindVertexArray(vertexArray); }
    void DeleteVertexArray(std::uint32_t vertexArray) override { glDeleteVertexArrays(1, &vertexArray); }

    bool IsSync(GLSyncHandle sync) override { return glIsSync && glIsSync(sync) == GL_TRUE; }
    // Does not test the handle, unlike the draw driver's DeleteSync, so callers check IsSync first
    // when it may be stale.
    void DeleteSync(GLSyncHandle sync) override { glDeleteSync(sync); }
};

}  // namespace

// Each call makes a new driver and loads nothing; LoadEntryPoints does that later, once a context
// is current.
kor::shared_ptr<GLDriver> CreateSystemGLDriver() { return kor::MakeShared<GLDriver_OGL>(); }

}  // namespace kor::render
