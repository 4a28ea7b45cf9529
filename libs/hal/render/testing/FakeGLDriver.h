#pragma once

#include "hal/render/GLDriver.h"
#include "hal/render/testing/RecordingGLDrawDriver.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kor::render {

// A GL driver made of tables: strings, integers, extensions, the formats that upload and render,
// and the window's framebuffer. It answers like GL (unknown queries leave the output alone and
// raise GL_INVALID_ENUM) and counts what it was asked. Any thread; one lock.
class FakeGLDriver final : public GLDriver {
public:
    // The window framebuffer the format detection reads.
    struct WindowBuffers {
        bool defaultQueriesFail = false;  // queries of GL_DEPTH/GL_BACK_LEFT raise GL_INVALID_ENUM
        std::int32_t readFormat = 0x1908;     // GL_RGBA
        std::int32_t encoding = 0x2601;       // GL_LINEAR
        std::int32_t componentType = 0x8C17;  // GL_UNSIGNED_NORMALIZED
        std::int32_t red = 8, green = 8, blue = 8, alpha = 8;
        std::int32_t depth = 24, stencil = 8;
        // Attachments of the bound framebuffer and the internal formats of renderbuffers.
        std::int32_t colourAttachment = 0;
        std::int32_t depthAttachment = 0;
        std::map<std::uint32_t, std::int32_t> renderbufferFormats;
    };

    struct Counts {
        int flushes = 0;
        int finishes = 0;
        int clears = 0;
        int isSyncCalls = 0;
        int deleteSyncCalls = 0;
        int debugOutputs = 0;
        int renderTargetTests = 0;
        int compressedUploads = 0;
        std::uint32_t maxCompilerThreads = 0;
        std::vector<std::uint32_t> enabled;
    };

    FakeGLDriver();

    GLDrawDriver& GetDrawDriver() override { return drawDriver; }
    // Records the state and draw calls instead of making them.
    RecordingGLDrawDriver drawDriver;

    // A GL 4.5 core driver with the usual extensions; vendor and renderer as given.
    void SetModernProfile(const std::string& vendor, const std::string& renderer);
    // GL_VERSION text "major.minor <suffix>" and the version integers.
    void SetVersion(std::int32_t major, std::int32_t minor);

    void SetString(std::uint32_t name, const char* text);  // null: GL gives none
    void SetInteger(std::uint32_t name, std::vector<std::int32_t> values);
    void EraseInteger(std::uint32_t name);
    void SetIndexed(std::uint32_t name, std::uint32_t index, std::int32_t value);
    void SetFloat(std::uint32_t name, float value);
    void SetExtensions(std::vector<std::string> extensions);
    void AddExtension(const std::string& name);
    void RemoveExtension(const std::string& name);
    // Answers GL_MAJOR_VERSION/GL_MINOR_VERSION from the current context (of a fake surface).
    void SetVersionSource(std::function<std::pair<std::int32_t, std::int32_t>()> source);

    // Compressed internal formats whose one-block uploads succeed; the byte count a one-block
    // ETC2 sub-image upload wants (16 normally, 32 for the quirky drivers).
    std::set<std::uint32_t> compressedFormats;
    std::int32_t etc2SubImageBytes = 16;
    // Internal formats that make complete framebuffers.
    std::set<std::uint32_t> renderableFormats;
    WindowBuffers window;
    bool loadFails = false;
    bool entryPointsMissing = false;

    // Sync objects GL knows.
    void AddSync(GLSyncHandle sync);
    bool HasSync(GLSyncHandle sync);

    Counts GetCounts();
    std::uint32_t GetLiveTextures();
    std::uint32_t GetBoundTexture2D();
    std::uint32_t GetBoundFramebuffer();

    bool LoadEntryPoints(std::string& error) override;
    bool HasEntryPoints() const override { return !entryPointsMissing; }
    const char* GetString(std::uint32_t name) override;
    const char* GetStringIndexed(std::uint32_t name, std::uint32_t index) override;
    void GetIntegers(std::uint32_t name, std::int32_t* values, std::size_t count) override;
    void GetIntegerIndexed(std::uint32_t name, std::uint32_t index, std::int32_t* value) override;
    void GetFloats(std::uint32_t name, float* values, std::size_t count) override;
    std::uint32_t GetError() override;
    void Enable(std::uint32_t capability) override;
    void Flush() override;
    void Finish() override;
    void MaxShaderCompilerThreads(std::uint32_t count) override;
    void EnableDebugOutput() override;
    void BindFramebuffer(std::uint32_t target, std::uint32_t framebuffer) override;
    void Clear(const float colour[4], float depth, std::int32_t stencil, std::uint32_t mask) override;
    void GetFramebufferAttachmentParameter(std::uint32_t target, std::uint32_t attachment, std::uint32_t parameter,
                                           std::int32_t* value) override;
    void BindRenderbuffer(std::uint32_t renderbuffer) override;
    void GetRenderbufferParameter(std::uint32_t parameter, std::int32_t* value) override;
    bool IsRenderbuffer(std::uint32_t renderbuffer) override;
    void DeleteRenderbuffer(std::uint32_t renderbuffer) override;
    bool TestRenderTargetFormat(std::uint32_t internalFormat, std::uint32_t pixelFormat, std::uint32_t pixelType,
                                bool depth) override;
    std::uint32_t GenTexture() override;
    void ActiveTexture(std::uint32_t unit) override;
    void BindTexture(std::uint32_t target, std::uint32_t texture) override;
    void DeleteTexture(std::uint32_t texture) override;
    void TexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat, std::int32_t width,
                    std::int32_t height, std::uint32_t pixelFormat, std::uint32_t pixelType,
                    const void* data) override;
    void TexParameter(std::uint32_t target, std::uint32_t parameter, std::int32_t value) override;
    void CompressedTexImage2D(std::uint32_t target, std::int32_t level, std::uint32_t internalFormat,
                              std::int32_t width, std::int32_t height, std::int32_t size, const void* data) override;
    void CompressedTexSubImage2D(std::uint32_t target, std::int32_t level, std::int32_t x, std::int32_t y,
                                 std::int32_t width, std::int32_t height, std::uint32_t format, std::int32_t size,
                                 const void* data) override;
    std::uint32_t GenVertexArray() override;
    void BindVertexArray(std::uint32_t vertexArray) override;
    void DeleteVertexArray(std::uint32_t vertexArray) override;
    bool IsSync(GLSyncHandle sync) override;
    void DeleteSync(GLSyncHandle sync) override;

private:
    void RaiseError(std::uint32_t error);

    std::mutex m_mutex;
    std::map<std::uint32_t, std::string> m_strings;
    std::set<std::uint32_t> m_nullStrings;
    std::map<std::uint32_t, std::vector<std::int32_t>> m_integers;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> m_indexed;
    std::map<std::uint32_t, float> m_floats;
    std::vector<std::string> m_extensions;
    std::string m_extensionString;
    std::function<std::pair<std::int32_t, std::int32_t>()> m_versionSource;
    std::deque<std::uint32_t> m_errors;
    std::set<GLSyncHandle> m_syncs;
    // Texture name -> compressed format it holds (0 when none).
    std::map<std::uint32_t, std::uint32_t> m_textures;
    std::uint32_t m_nextName = 1;
    std::uint32_t m_boundTexture2D = 0;
    std::uint32_t m_boundFramebuffer = 0;
    std::uint32_t m_boundRenderbuffer = 0;
    Counts m_counts;
};

}  // namespace kor::render
