/*
 * Answers GL queries from tables that tests fill, and tracks just enough object state to judge
 * compressed texture uploads. The setters write the tables and the GL calls read them; a query for
 * a name they lack leaves the output alone and queues an error, which GetError hands back later.
 * One mutex guards the private state and is not recursive, so code holding it must not call a
 * method that locks it. The public format sets, window values and failure switches are plain
 * fields, to be set before other threads use the driver.
 */
#include "hal/render/testing/FakeGLDriver.h"

#include <GL/glew.h>

#include <algorithm>

namespace kor::render {
namespace {

// Picks the formats whose sub-image size follows etc2SubImageBytes instead of BlockBytes.
bool IsEtc2(std::uint32_t format)
{
    return format == GL_COMPRESSED_RGBA8_ETC2_EAC || format == GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
}

// DXT1 packs a 4x4 block into 8 bytes; the DXT5 and ETC2 EAC formats take 16. Another 8-byte
// format added to compressedFormats needs a case here, or its correct uploads are refused.
std::int32_t BlockBytes(std::uint32_t format)
{
    return format == GL_COMPRESSED_RGBA_S3TC_DXT1_EXT || format == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT ? 8 : 16;
}

// Partial blocks count as whole ones: 1x1 gives 1, 5x4 gives 2 * 1 = 2, and 8x8 gives 4. A zero
// width or height gives 0.
std::int32_t BlockCount(std::int32_t width, std::int32_t height) { return ((width + 3) / 4) * ((height + 3) / 4); }

}  // namespace

FakeGLDriver::FakeGLDriver() { SetModernProfile("Fake Vendor", "Fake Renderer"); }

// Replaces the answers to queries, dropping single values a test set before, so call it first and
// adjust afterwards. Counters, pending errors, textures, syncs, the version source and the window
// values stay as they are.
void FakeGLDriver::SetModernProfile(const std::string& vendor, const std::string& renderer)
{
    {
        // This scope must end before SetVersion and SetExtensions below, since both take the same
        // mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strings.clear();
        // A name left here would still answer null in GetString, even with a new text in
        // m_strings.
        m_nullStrings.clear();
        m_integers.clear();
        m_indexed.clear();
        m_floats.clear();
        m_strings[GL_VENDOR] = vendor;
        m_strings[GL_RENDERER] = renderer;
        m_strings[GL_SHADING_LANGUAGE_VERSION] = "4.50";

        const std::pair<GLenum, std::vector<std::int32_t>> integers[] = {
            {GL_MAX_RENDERBUFFER_SIZE, {16384}},
            {GL_MAX_VERTEX_ATTRIBS, {32}},
            {GL_MAX_TEXTURE_SIZE, {16384}},
            {GL_MAX_CUBE_MAP_TEXTURE_SIZE, {16384}},
            {GL_MAX_TEXTURE_IMAGE_UNITS, {32}},
            {GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, {32}},
            {GL_MAX_IMAGE_UNITS, {32}},
            {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, {96}},
            {GL_MAX_VIEWPORT_DIMS, {16384, 16384}},
            {GL_MAX_VARYING_VECTORS, {32}},
            {GL_MAX_COLOR_ATTACHMENTS, {8}},
            {GL_MAX_VERTEX_UNIFORM_COMPONENTS, {16384}},
            {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, {16384}},
            {GL_MAX_VERTEX_OUTPUT_COMPONENTS, {130}},
            {GL_MAX_FRAGMENT_INPUT_COMPONENTS, {128}},
            {GL_NUM_PROGRAM_BINARY_FORMATS, {1}},
            {GL_MAX_VERTEX_UNIFORM_BLOCKS, {14}},
            {GL_MAX_FRAGMENT_UNIFORM_BLOCKS, {14}},
            {GL_MAX_COMPUTE_UNIFORM_BLOCKS, {14}},
            {GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, {16}},
            {GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS, {16}},
            {GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS, {16}},
            {GL_MAX_UNIFORM_BUFFER_BINDINGS, {84}},
            {GL_MAX_UNIFORM_BLOCK_SIZE, {65536}},
            {GL_MAX_PROGRAM_TEXEL_OFFSET, {7}},
            {GL_MAX_COLOR_TEXTURE_SAMPLES, {4}},
            {GL_MAX_DEPTH_TEXTURE_SAMPLES, {4}},
            {GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, {1024}},
        };
        for (const auto& [name, values] : integers)
            m_integers[name] = values;
        // The indices are the x, y and z dimensions; the size limits come out as 1024, 1024 and
        // 64.
        for (std::uint32_t i = 0; i < 3; ++i) {
            m_indexed[{GL_MAX_COMPUTE_WORK_GROUP_COUNT, i}] = 65535;
            m_indexed[{GL_MAX_COMPUTE_WORK_GROUP_SIZE, i}] = i == 2 ? 64 : 1024;
        }
        m_floats[GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT] = 16.0f;
    }
    SetVersion(4, 5);
    SetExtensions({"GL_EXT_texture_compression_s3tc", "GL_ARB_ES3_compatibility", "GL_EXT_texture_filter_anisotropic",
                   "GL_ARB_get_program_binary", "GL_KHR_parallel_shader_compile", "GL_KHR_debug",
                   "GL_ARB_compute_shader", "GL_ARB_shader_storage_buffer_object", "GL_ARB_program_interface_query",
                   "GL_EXT_texture_sRGB"});
    // Both format sets are assigned whole, so formats inserted or erased earlier are forgotten.
    compressedFormats = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,      GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                         GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT,
                         GL_COMPRESSED_RGBA8_ETC2_EAC,          GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};
    renderableFormats = {GL_RGBA32F, GL_RGBA16F, GL_R11F_G11F_B10F, GL_R8, GL_RGB565, GL_DEPTH_COMPONENT24,
                         GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT32F};
}

// Sets text and integers together so the two ways of asking agree: (4, 5) gives "4.5 Fake", 4 and
// 5. Once a version source is installed, it overrides the integers but not the text.
void FakeGLDriver::SetVersion(std::int32_t major, std::int32_t minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strings[GL_VERSION] = std::to_string(major) + "." + std::to_string(minor) + " Fake";
    m_nullStrings.erase(GL_VERSION);
    m_integers[GL_MAJOR_VERSION] = {major};
    m_integers[GL_MINOR_VERSION] = {minor};
}

void FakeGLDriver::SetString(std::uint32_t name, const char* text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (text) {
        m_strings[name] = text;
        m_nullStrings.erase(name);
    } else {
        // A name sits in at most one of the two tables. Names set to null answer null without an
        // error, while names in neither table also raise GL_INVALID_ENUM.
        m_strings.erase(name);
        m_nullStrings.insert(name);
    }
}

// An empty vector makes the name known but without values: GetIntegers then writes nothing and
// raises no error.
void FakeGLDriver::SetInteger(std::uint32_t name, std::vector<std::int32_t> values)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_integers[name] = std::move(values);
}

// Makes later queries of the name fail with GL_INVALID_ENUM, unless GetIntegers answers that name
// before it reaches the table.
void FakeGLDriver::EraseInteger(std::uint32_t name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_integers.erase(name);
}

void FakeGLDriver::SetIndexed(std::uint32_t name, std::uint32_t index, std::int32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_indexed[{name, index}] = value;
}

void FakeGLDriver::SetFloat(std::uint32_t name, float value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_floats[name] = value;
}

// Keeps the list and the space-separated string in step, for callers that use either: {"A", "B"}
// becomes "A B". Extension text pointers obtained earlier must not be used after this call.
void FakeGLDriver::SetExtensions(std::vector<std::string> extensions)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extensions = std::move(extensions);
    m_extensionString.clear();
    for (const std::string& extension : m_extensions)
        m_extensionString += (m_extensionString.empty() ? "" : " ") + extension;
}

void FakeGLDriver::AddExtension(const std::string& name)
{
    std::vector<std::string> extensions;
    {
        // Copied in a scope of its own because SetExtensions locks the mutex again.
        std::lock_guard<std::mutex> lock(m_mutex);
        extensions = m_extensions;
    }
    // Adding a name already present keeps a single entry, so GL_NUM_EXTENSIONS does not grow.
    if (std::find(extensions.begin(), extensions.end(), name) == extensions.end())
        extensions.push_back(name);
    SetExtensions(std::move(extensions));
}

void FakeGLDriver::RemoveExtension(const std::string& name)
{
    std::vector<std::string> extensions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        extensions = m_extensions;
    }
    // Drops repeated entries of the name too; an absent name leaves the list unchanged.
    extensions.erase(std::remove(extensions.begin(), extensions.end(), name), extensions.end());
    SetExtensions(std::move(extensions));
}

// An empty function brings back the version integers from the table.
void FakeGLDriver::SetVersionSource(std::function<std::pair<std::int32_t, std::int32_t>()> source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_versionSource = std::move(source);
}

void FakeGLDriver::AddSync(GLSyncHandle sync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncs.insert(sync);
}

// Unlike IsSync, leaves the counters alone, so a test can check without disturbing what it
// measures.
bool FakeGLDriver::HasSync(GLSyncHandle sync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_syncs.count(sync) != 0;
}

FakeGLDriver::Counts FakeGLDriver::GetCounts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counts;
}

std::uint32_t FakeGLDriver::GetLiveTextures()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::uint32_t>(m_textures.size());
}

std::uint32_t FakeGLDriver::GetBoundTexture2D()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boundTexture2D;
}

std::uint32_t FakeGLDriver::GetBoundFramebuffer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boundFramebuffer;
}

// The caller must hold m_mutex. At 16 pending errors further ones are dropped, so the oldest
// survive and a test that does not drain them cannot grow the queue without end.
void FakeGLDriver::RaiseError(std::uint32_t error)
{
    if (m_errors.size() < 16)
        m_errors.push_back(error);
}

// The error text is written on failure only.
bool FakeGLDriver::LoadEntryPoints(std::string& error)
{
    if (loadFails) {
        error = "Missing GL version";
        return false;
    }
    return true;
}

const char* FakeGLDriver::GetString(std::uint32_t name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked first, so even GL_EXTENSIONS can be made to answer null.
    if (m_nullStrings.count(name))
        return nullptr;
    if (name == GL_EXTENSIONS)
        return m_extensionString.c_str();
    auto it = m_strings.find(name);
    if (it == m_strings.end()) {
        RaiseError(GL_INVALID_ENUM);
        return nullptr;
    }
    // Points into the table: the text is valid until this name is set again or the profile is
    // reset.
    return it->second.c_str();
}

const char* FakeGLDriver::GetStringIndexed(std::uint32_t name, std::uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A wrong name and an index past the end raise the same error; with 10 extensions the last
    // valid index is 9.
    if (name != GL_EXTENSIONS || index >= m_extensions.size()) {
        RaiseError(GL_INVALID_VALUE);
        return nullptr;
    }
    return m_extensions[index].c_str();
}

void FakeGLDriver::GetIntegers(std::uint32_t name, std::int32_t* values, std::size_t count)
{
    // The source is copied under the lock but called without it. It is foreign code that may lock
    // something else, as FakeDevice's does with the surface's mutex, and it may call this driver.
    std::function<std::pair<std::int32_t, std::int32_t>()> source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        source = m_versionSource;
    }
    // The source wins over the table. A source returning {0, 0}, as the fake surface does for a
    // thread without a context, yields 0 and no error.
    if (source && (name == GL_MAJOR_VERSION || name == GL_MINOR_VERSION)) {
        const auto version = source();
        values[0] = name == GL_MAJOR_VERSION ? version.first : version.second;
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Taken from the list itself, so it matches the range GetStringIndexed accepts; a value given
    // to SetInteger for this name is not used.
    if (name == GL_NUM_EXTENSIONS) {
        values[0] = static_cast<std::int32_t>(m_extensions.size());
        return;
    }
    if (name == GL_IMPLEMENTATION_COLOR_READ_FORMAT) {
        values[0] = window.readFormat;
        return;
    }
    auto it = m_integers.find(name);
    if (it == m_integers.end()) {
        RaiseError(GL_INVALID_ENUM);
        return;
    }
    // Stops at the shorter of the two lengths. GL_MAX_VIEWPORT_DIMS holds two values: a count of 1
    // writes just the first, and a count of 4 leaves the last two elements untouched.
    for (std::size_t i = 0; i < count && i < it->second.size(); ++i)
        values[i] = it->second[i];
}

void FakeGLDriver::GetIntegerIndexed(std::uint32_t name, std::uint32_t index, std::int32_t* value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The index is part of the key, so index 3 of a work group limit is as unknown as a wrong
    // name.
    auto it = m_indexed.find({name, index});
    if (it == m_indexed.end()) {
        RaiseError(GL_INVALID_ENUM);
        return;
    }
    *value = it->second;
}

void FakeGLDriver::GetFloats(std::uint32_t name, float* values, std::size_t /*count*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_floats.find(name);
    if (it == m_floats.end()) {
        RaiseError(GL_INVALID_ENUM);
        return;
    }
    // One value is stored per name, so just the first element is written, whatever the count.
    values[0] = it->second;
}

// Hands out one error per call, oldest first; callers must repeat until GL_NO_ERROR to empty the
// queue.
std::uint32_t FakeGLDriver::GetError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_errors.empty())
        return GL_NO_ERROR;
    const std::uint32_t error = m_errors.front();
    m_errors.pop_front();
    return error;
}

void FakeGLDriver::Enable(std::uint32_t capability)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept in call order with repeats, so a test can see redundant calls.
    m_counts.enabled.push_back(capability);
}

void FakeGLDriver::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.flushes;
}

void FakeGLDriver::Finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.finishes;
}

void FakeGLDriver::MaxShaderCompilerThreads(std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds the last value passed, not a number of calls.
    m_counts.maxCompilerThreads = count;
}

void FakeGLDriver::EnableDebugOutput()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.debugOutputs;
}

// The target is ignored: read and draw framebuffers share one binding.
void FakeGLDriver::BindFramebuffer(std::uint32_t /*target*/, std::uint32_t framebuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boundFramebuffer = framebuffer;
}

void FakeGLDriver::Clear(const float* /*colour*/, float /*depth*/, std::int32_t /*stencil*/, std::uint32_t /*mask*/)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.clears;
}

void FakeGLDriver::GetFramebufferAttachmentParameter(std::uint32_t /*target*/, std::uint32_t attachment,
                                                     std::uint32_t parameter, std::int32_t* value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // These names mean the default framebuffer's buffers; the GL_COLOR_ATTACHMENT0 and
    // GL_DEPTH_ATTACHMENT points of a framebuffer object are not affected by defaultQueriesFail.
    const bool windowBuffer = attachment == GL_DEPTH || attachment == GL_STENCIL || attachment == GL_BACK_LEFT;
    if (windowBuffer && window.defaultQueriesFail) {
        RaiseError(GL_INVALID_ENUM);
        return;
    }
    // Handled apart because the object name depends on the attachment. The sizes and formats below
    // do not: asking GL_BACK_LEFT for its depth size still gives window.depth.
    if (parameter == GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) {
        if (attachment == GL_COLOR_ATTACHMENT0)
            *value = window.colourAttachment;
        else if (attachment == GL_DEPTH_ATTACHMENT)
            *value = window.depthAttachment;
        else
            RaiseError(GL_INVALID_ENUM);
        return;
    }
    switch (parameter) {
    case GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE:
        *value = window.depth;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE:
        *value = window.stencil;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING:
        *value = window.encoding;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE:
        *value = window.componentType;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE:
        *value = window.red;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE:
        *value = window.green;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE:
        *value = window.blue;
        return;
    case GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE:
        *value = window.alpha;
        return;
    default:
        RaiseError(GL_INVALID_ENUM);
    }
}

void FakeGLDriver::BindRenderbuffer(std::uint32_t renderbuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The name is not checked here; an unknown one shows up as an error in
    // GetRenderbufferParameter.
    m_boundRenderbuffer = renderbuffer;
}

void FakeGLDriver::GetRenderbufferParameter(std::uint32_t parameter, std::int32_t* value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = window.renderbufferFormats.find(m_boundRenderbuffer);
    if (parameter != GL_RENDERBUFFER_INTERNAL_FORMAT || it == window.renderbufferFormats.end()) {
        RaiseError(GL_INVALID_OPERATION);
        return;
    }
    *value = it->second;
}

bool FakeGLDriver::IsRenderbuffer(std::uint32_t renderbuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A renderbuffer exists as long as it has an entry in this map, so tests create one by adding
    // its format.
    return window.renderbufferFormats.count(renderbuffer) != 0;
}

void FakeGLDriver::DeleteRenderbuffer(std::uint32_t renderbuffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The binding is kept, so a parameter query after deleting the bound renderbuffer raises
    // GL_INVALID_OPERATION.
    window.renderbufferFormats.erase(renderbuffer);
}

// Just the internal format decides; the pixel format, type and depth flag play no part, and a
// refusal raises no error.
bool FakeGLDriver::TestRenderTargetFormat(std::uint32_t internalFormat, std::uint32_t, std::uint32_t, bool)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.renderTargetTests;
    return renderableFormats.count(internalFormat) != 0;
}

std::uint32_t FakeGLDriver::GenTexture()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Texture and vertex array names come from one counter that starts at 1, because 0 stands for
    // no object.
    const std::uint32_t name = m_nextName++;
    m_textures[name] = 0;
    return name;
}

// Texture units are not modelled: one 2D binding serves them all.
void FakeGLDriver::ActiveTexture(std::uint32_t) {}

void FakeGLDriver::BindTexture(std::uint32_t target, std::uint32_t texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Binding to another target leaves the 2D binding in place.
    if (target == GL_TEXTURE_2D)
        m_boundTexture2D = texture;
}

void FakeGLDriver::DeleteTexture(std::uint32_t texture)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_textures.erase(texture);
    // As in GL, deleting the bound texture returns the binding to 0.
    if (m_boundTexture2D == texture)
        m_boundTexture2D = 0;
}

// Plain uploads are accepted without effect: they are not counted, and a compressed format
// recorded for the texture stays.
void FakeGLDriver::TexImage2D(std::uint32_t, std::int32_t, std::uint32_t, std::int32_t, std::int32_t, std::uint32_t,
                              std::uint32_t, const void*)
{
}

void FakeGLDriver::TexParameter(std::uint32_t, std::uint32_t, std::int32_t) {}

void FakeGLDriver::CompressedTexImage2D(std::uint32_t, std::int32_t, std::uint32_t internalFormat, std::int32_t width,
                                        std::int32_t height, std::int32_t size, const void*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counted before the checks, so refused uploads are included.
    ++m_counts.compressedUploads;
    if (compressedFormats.count(internalFormat) == 0) {
        RaiseError(GL_INVALID_ENUM);
        return;
    }
    // The size must match exactly: 8x8 DXT5 needs 4 blocks * 16 = 64 bytes. ETC2 needs 16 per
    // block here, whatever etc2SubImageBytes says.
    if (size != BlockCount(width, height) * BlockBytes(internalFormat)) {
        RaiseError(GL_INVALID_VALUE);
        return;
    }
    // Remembered so that CompressedTexSubImage2D can demand the same format.
    m_textures[m_boundTexture2D] = internalFormat;
}

void FakeGLDriver::CompressedTexSubImage2D(std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t width, std::int32_t height, std::uint32_t format,
                                           std::int32_t size, const void*)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.compressedUploads;
    auto it = m_textures.find(m_boundTexture2D);
    // A sub-image needs earlier storage of the same format; a fresh texture holds 0 and is
    // refused.
    if (it == m_textures.end() || it->second != format) {
        RaiseError(GL_INVALID_OPERATION);
        return;
    }
    // With etc2SubImageBytes at 32, a one-block ETC2 update of 16 bytes raises GL_INVALID_VALUE
    // and one of 32 passes, while S3TC sizes are unaffected.
    const std::int32_t perBlock = IsEtc2(format) ? etc2SubImageBytes : BlockBytes(format);
    if (size != BlockCount(width, height) * perBlock)
        RaiseError(GL_INVALID_VALUE);
}

std::uint32_t FakeGLDriver::GenVertexArray()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Vertex arrays are not tracked, so they do not show in GetLiveTextures, and binding or
    // deleting them does nothing.
    return m_nextName++;
}

void FakeGLDriver::BindVertexArray(std::uint32_t) {}
void FakeGLDriver::DeleteVertexArray(std::uint32_t) {}

bool FakeGLDriver::IsSync(GLSyncHandle sync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts.isSyncCalls;
    return m_syncs.count(sync) != 0;
}

void FakeGLDriver::DeleteSync(GLSyncHandle sync)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts the call even when the handle is unknown, which raises no error.
    ++m_counts.deleteSyncCalls;
    m_syncs.erase(sync);
}

}  // namespace kor::render
