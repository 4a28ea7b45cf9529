// Sections: unit-0 update scope; construction and release; Create and its level uploads;
// sub-image updates; sampler application; framebuffer attachment; free helpers.
#include "hal/render/textures/OGL/Texture_OGL.h"

#include "hal/render/GpuObjectId.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/textures/OGL/TextureUnitScope_OGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace kor::render {
namespace {

// Decides whether UploadSubImage takes m_glMutex. Without a device the answer is false and uploads
// run unlocked.
bool SerialisesUploads()
{
    const RenderDevice* device = RenderDevice::Get();
    return device && (device->m_vendor == GpuVendor::Intel || device->m_vendor == GpuVendor::Qualcomm);
}

bool IsMultisampleTarget(std::uint32_t target)
{
    return target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

bool Is3DLikeTarget(std::uint32_t target)
{
    return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY;
}

// Counts the halvings of the larger side down to 1, plus level 0: 256 x 64 gives 9 levels and 5 x
// 3 gives 3 (5, 2, 1). Depth plays no part, and a size of 0 still gives 1.
std::int32_t FullChainLength(std::int32_t width, std::int32_t height)
{
    std::int32_t size = std::max(width, height);
    std::int32_t levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Keeps the filtering inside a level and drops the choice between levels, so
// GL_NEAREST_MIPMAP_LINEAR becomes GL_NEAREST. Filters that do not use mipmaps pass through
// unchanged.
std::uint32_t UnmipmappedFilter(std::uint32_t filter)
{
    if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR)
        return GL_NEAREST;
    if (filter == GL_LINEAR_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_LINEAR)
        return GL_LINEAR;
    return filter;
}

// A sampler with a NaN field is unequal even to itself, so the shortcut in ApplySamplerStateLocked
// does not catch it and its parameters are sent again.
bool SameFloat(float a, float b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

// The image size GL expects for a compressed sub-image; ETC2 on some drivers wants the rows
// from the top of the texture counted.
std::int32_t CompressedUploadSize(std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t format)
{
    // With the quirk, an update of 32 rows at y = 64 reports the size of 96 rows; without it, the
    // size of 32.
    if ((format == TextureFormat_ETC2RGBA8 || format == TextureFormat_ETC2SRGB8A8) &&
        CapsOrNone().m_compressedSubImageSizeQuirk)
        return static_cast<std::int32_t>(GetImageSize(width, y + height, format));
    return static_cast<std::int32_t>(GetImageSize(width, height, format));
}

}  // namespace

// ---- construction and release ------------------------------------------------------------------

Texture_OGL::Texture_OGL(std::uint32_t target) : m_id(NextGpuObjectId()), m_target(static_cast<std::uint16_t>(target))
{
    ResetDesc();
}

// The qualified name spells out that no override runs here: the derived part of the object is
// already gone when this destructor executes.
Texture_OGL::~Texture_OGL() { Texture_OGL::ReleaseGLObjects(); }

void Texture_OGL::ResetDesc()
{
    const std::uint16_t writerStage = m_desc.writerStage;
    const std::uint16_t access = m_desc.access;
    m_desc = TextureDesc{};
    m_desc.writerStage = writerStage;
    m_desc.access = access;
}

// The new id separates the texture from whatever was recorded under the old one. Only kind 1, set
// by Create, is reported to the main context, and only from a deferred caller.
void Texture_OGL::Retire()
{
    m_id = NextGpuObjectId();
    if (m_kind == 1 && RenderDevice::IsDeferredCaller()) {
        if (RenderContext* context = MainContext())
            context->NoteObjectReleased(this);
    }
}

// May be called again after a release, as the destructor does: with the name already 0, only the
// description, the level count and the override flag are reset.
void Texture_OGL::ReleaseGLObjects()
{
    if (m_glName != 0) {
        Retire();
        const std::uint32_t name = m_glName;
        m_glName = 0;
        // Captures the name by value and not this, because the command can run after the texture
        // object has been destroyed.
        const auto deleteTexture = [name](RenderContext* context) {
            if (glIsTexture(name))
                glDeleteTextures(1, &name);
            // GL may hand the freed number to a later texture, so the state cache must not go on
            // taking it for the old one.
            if (context)
                context->GetState().ForgetTexture(name);
        };
        if (RenderContext* context = MainContext())
            context->Submit(RenderCommand::FromCallable([deleteTexture](RenderContext& c) { deleteTexture(&c); }));
        else
            deleteTexture(nullptr);
    }
    ResetDesc();
    m_mipCount = 0;
    // Only the flag is cleared. The recorded sampler states stay, which is why Create applies its
    // sampler with force.
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    m_samplerOverridden = false;
}

// The zero test comes first and spares the GL call. A generated name counts as a texture for
// glIsTexture only after its first bind, which Create does before it asks.
bool Texture_OGL::IsValid() const { return m_glName != 0 && glIsTexture(m_glName) == GL_TRUE; }

// The sampler last sent to GL, during an override the binding's. It is copied under the lock so
// that a concurrent change is not seen half written.
SamplerState Texture_OGL::GetSamplerState() const
{
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    return m_samplerState;
}

// During an override this is the sampler that comes back when the override ends, not the one GL
// currently holds.
SamplerState Texture_OGL::GetOwnSamplerState() const
{
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    return m_ownSamplerState;
}

// ---- Create ------------------------------------------------------------------------------------

bool Texture_OGL::Create(const TextureDesc& desc, const void* dataPointer, std::uint64_t dataSize)
{
    // Kind and target are settled before the checks, so a refused description changes them too.
    // Sample counts 0 and 1 both select the single-sample target.
    m_kind = 1;
    if (m_target == GL_TEXTURE_2D || m_target == GL_TEXTURE_2D_MULTISAMPLE)
        m_target = desc.samples < 2 ? GL_TEXTURE_2D : GL_TEXTURE_2D_MULTISAMPLE;
    else if (m_target == GL_TEXTURE_2D_ARRAY || m_target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
        m_target = desc.samples < 2 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D_MULTISAMPLE_ARRAY;

    // A description GL cannot take, or data too short for level 0, would leave a texture
    // without storage or read past the caller's block.
    const auto* data = static_cast<const unsigned char*>(dataPointer);
    const std::uint32_t target = m_target;
    const std::int32_t format = desc.format;
    if (format <= TextureFormat_None || format >= TextureFormat_Count || desc.width <= 0 || desc.height <= 0 ||
        desc.depth <= 0 || desc.baseLevel < 0)
        return false;
    // Size of level 0 of one slice or one face; depth and faces are multiplied in below.
    const std::uint64_t imageSize = GetImageSize(desc.width, desc.height, format);
    if (data) {
        std::uint64_t needed = imageSize;
        // For 3-D and array textures level 0 means all slices. In a cube map the last face's level
        // 0 lies behind five whole face chains: with a chain of 84 bytes, 64 of them level 0, at
        // least 5 * 84 + 64 = 484 bytes are needed.
        if (Is3DLikeTarget(target))
            needed = imageSize * static_cast<std::uint64_t>(desc.depth);
        else if (target == GL_TEXTURE_CUBE_MAP)
            needed = GetMipChainSize(GL_TEXTURE_2D, desc.width, desc.height, 1, format, std::max(desc.mipLevels, 1)) *
                         5 +
                     imageSize;
        if (dataSize < needed)
            return false;
    }

    const DeviceCaps& caps = CapsOrNone();
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    const bool compressed = IsCompressedFormat(format);
    // Stays open until Create returns. The brackets opened inside UploadSubImage and
    // ApplySamplerStateLocked are therefore nested and do not put the default texture back, so the
    // new texture is still bound for the mipmap and parameter calls further down.
    TextureUnitScope scope;
    scope.Bind(target, 0);
    GLuint name = 0;
    glGenTextures(1, &name);
    // Must be stored before any upload, since UploadSubImage returns at once while the name is 0.
    m_glName = name;
    scope.Bind(target, name);
    // Rows are packed without padding. With GL's default alignment of 4, a row of three RGB8
    // texels would be read as 12 bytes instead of 9.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The level uploads below read size, format and level count from m_desc, so it has to be
    // filled before them.
    m_desc = desc;
    if (desc.linearLayout && caps.m_GLIntelMapTexture)
        glTexParameteri(target, GL_TEXTURE_MEMORY_LAYOUT_INTEL, GL_LAYOUT_LINEAR_CPU_CACHED_INTEL);

    // An uncompressed mipmapped texture with mipLevels 0 or 1 gets the full chain, 9 levels for
    // 256 x 256, generated further down. A compressed one keeps the count it was given, because
    // its levels are uploaded and not generated. A count of 12 for 256 x 256 is cut to 9 by the
    // clamp.
    if (!desc.mipmapped || desc.samples >= 2)
        m_mipCount = 1;
    else if (desc.mipLevels >= 2)
        m_mipCount = desc.mipLevels;
    else if (!compressed)
        m_mipCount = FullChainLength(desc.width, desc.height);
    else
        m_mipCount = desc.mipLevels;
    // Storage cannot hold more levels than the chain has, nor fewer than one.
    m_mipCount = std::clamp(m_mipCount, 1, FullChainLength(desc.width, desc.height));

    const auto size = static_cast<GLsizei>(imageSize);
    const bool storage = caps.m_GLTextureStorage;
    switch (target) {
    case GL_TEXTURE_2D:
        // glTexStorage2D allocates all levels at once and takes no pixels, so level 0 follows as a
        // sub-image. The other two branches allocate a single level and pass the data in the same
        // call; further levels are added after the switch.
        if (storage) {
            glTexStorage2D(target, m_mipCount, GetStorageFormat(format), desc.width, desc.height);
            if (data)
                UploadSubImage(0, 0, 0, 0, desc.width, desc.height, 1, format, data);
        } else if (compressed) {
            glCompressedTexImage2D(target, desc.baseLevel, info.internalFormat, desc.width, desc.height, 0, size, data);
        } else {
            glTexImage2D(target, desc.baseLevel, static_cast<GLint>(info.internalFormat), desc.width, desc.height, 0,
                         info.pixelFormat, info.pixelType, data);
        }
        break;
    case GL_TEXTURE_3D:
    case GL_TEXTURE_2D_ARRAY:
        if (compressed)
            glCompressedTexImage3D(target, desc.baseLevel, info.internalFormat, desc.width, desc.height, desc.depth, 0,
                                   static_cast<GLsizei>(imageSize * static_cast<std::uint64_t>(desc.depth)), data);
        else
            glTexImage3D(target, desc.baseLevel, static_cast<GLint>(info.internalFormat), desc.width, desc.height,
                         desc.depth, 0, info.pixelFormat, info.pixelType, data);
        break;
    // GL takes no pixels from memory for multisample images, so data goes unused here and in the
    // 2-D multisample case. GL_TRUE asks for the same sample locations in every texel.
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        glTexImage3DMultisample(target, desc.samples, info.internalFormat, desc.width, desc.height, desc.depth,
                                GL_TRUE);
        break;
    case GL_TEXTURE_CUBE_MAP: {
        // One storage call on the cube target covers all six faces, whereas mutable images have to
        // be defined face by face. Both ways leave the pixels to the loop below.
        if (storage) {
            glTexStorage2D(target, m_mipCount, GetStorageFormat(format), desc.width, desc.height);
        } else {
            for (std::uint32_t face = 0; face < 6; ++face) {
                const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
                if (compressed)
                    glCompressedTexImage2D(faceTarget, desc.baseLevel, info.internalFormat, desc.width, desc.height, 0,
                                           size, nullptr);
                else
                    glTexImage2D(faceTarget, desc.baseLevel, static_cast<GLint>(info.internalFormat), desc.width,
                                 desc.height, 0, info.pixelFormat, info.pixelType, nullptr);
            }
        }
        // Writes level 0 of each face only. Faces lie a whole chain apart, so with 84 bytes per
        // chain face 2 (+Y) starts at byte 168.
        if (data) {
            const std::uint64_t faceChain =
                GetMipChainSize(GL_TEXTURE_2D, desc.width, desc.height, 1, format, desc.mipLevels);
            for (std::int32_t face = 0; face < 6; ++face)
                UploadSubImage(0, 0, 0, face, desc.width, desc.height, 1, format, data + face * faceChain);
        }
        break;
    }
    case GL_TEXTURE_2D_MULTISAMPLE:
        if (caps.m_GLTextureStorageMultisample)
            glTexStorage2DMultisample(target, desc.samples, info.internalFormat, desc.width, desc.height, GL_TRUE);
        else
            glTexImage2DMultisample(target, desc.samples, info.internalFormat, desc.width, desc.height, GL_TRUE);
        break;
    default:
        break;
    }

    if (!IsMultisampleTarget(target) && m_mipCount > 1) {
        // Levels named by the description are uploaded; otherwise GL derives them from level 0.
        // The upload functions are called even without data, because mutable storage still needs
        // each level defined.
        if (desc.mipLevels > 1 || compressed) {
            if (target == GL_TEXTURE_2D) {
                UploadLevels2D(GL_TEXTURE_2D, 0, data, dataSize, storage);
            } else if (target == GL_TEXTURE_CUBE_MAP) {
                const std::uint64_t faceChain =
                    GetMipChainSize(GL_TEXTURE_2D, desc.width, desc.height, 1, format, desc.mipLevels);
                for (std::uint32_t face = 0; face < 6; ++face) {
                    const std::uint64_t start = face * faceChain;
                    // UploadLevels2D counts its offsets from the start of this face, so pointer
                    // and length both move by start. The length reaches to the end of the whole
                    // block, not of the face.
                    const unsigned char* faceData = data && start < dataSize ? data + start : nullptr;
                    UploadLevels2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, face, faceData,
                                   faceData ? dataSize - start : 0, storage);
                }
            } else if (Is3DLikeTarget(target)) {
                UploadLevels3D(data, dataSize);
            }
        } else {
            glGenerateMipmap(target);
        }
    }

    // Multisample textures have a single level and no level range to set. With base level 0 and 9
    // levels the range becomes 0 to 8.
    if (!IsMultisampleTarget(target)) {
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, desc.baseLevel);
        // The index of the last level: one past it would leave mutable storage (3-D, arrays,
        // cube maps) incomplete whenever fewer levels than the full chain were given, and an
        // incomplete texture samples black.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, desc.baseLevel + m_mipCount - 1);
    }
    {
        // Entry 1 of the library's samplers serves depth formats and entry 0 all others; without a
        // library a default SamplerState is used. The apply is forced because the new GL object
        // has received none of the parameters that m_samplerState may still record.
        SamplerState own;
        if (const RenderStateLibrary* library = RenderStateLibrary::Get())
            own = library->m_samplers[IsDepthFormat(format) ? 1 : 0];
        std::lock_guard<std::mutex> lock(m_samplerMutex);
        m_samplerOverridden = false;
        m_ownSamplerState = own;
        ApplySamplerStateLocked(own, true);
    }
    // The counterpart of the release note in Retire, made only when the main context is deferred.
    if (RenderContext* context = MainContext(); context && context->IsDeferred())
        context->NoteObjectRecreated(this);
    m_id = NextGpuObjectId();
    return IsValid();
}

// Uploads level 1 onwards, level 0 being Create's work. For 8 x 2 texels of 4 bytes, level 0 fills
// bytes 0 to 63; then 4 x 1 starts at 64, 2 x 1 at 80 and 1 x 1 at 88, ending at 92.
void Texture_OGL::UploadLevels2D(std::uint32_t faceTarget, std::uint32_t face, const unsigned char* data,
                                 std::uint64_t dataSize, bool storage)
{
    const std::int32_t format = m_desc.format;
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    const bool compressed = IsCompressedFormat(format);
    std::uint64_t offset = GetImageSize(m_desc.width, m_desc.height, format);
    std::int32_t width = m_desc.width;
    std::int32_t height = m_desc.height;
    // Both limits matter: m_mipCount has been clamped to the real chain length, while mipLevels
    // may name more levels than the size allows.
    for (std::int32_t level = 1; level < m_desc.mipLevels && level < m_mipCount; ++level) {
        width = std::max(1, width >> 1);
        height = std::max(1, height >> 1);
        const std::uint64_t size = GetImageSize(width, height, format);
        // Stop where the data ends; a level only partly present is not read.
        if (data && offset + size > dataSize)
            break;
        const unsigned char* levelData = data ? data + offset : nullptr;
        // Immutable storage already has the level, so without data there is nothing to do; the
        // mutable calls must run even with null to define it. The sub-image path picks the cube
        // face by index, the others by faceTarget.
        if (storage) {
            if (levelData)
                UploadSubImage(level, 0, 0, static_cast<std::int32_t>(face), width, height, 1, format, levelData);
        } else if (compressed) {
            glCompressedTexImage2D(faceTarget, level, info.internalFormat, width, height, 0,
                                   static_cast<GLsizei>(size), levelData);
        } else {
            glTexImage2D(faceTarget, level, static_cast<GLint>(info.internalFormat), width, height, 0,
                         info.pixelFormat, info.pixelType, levelData);
        }
        offset += size;
    }
}

// Create defines 3-D and array textures as mutable images even where texture storage is available,
// so there is no storage branch here and every level is defined by its own call.
void Texture_OGL::UploadLevels3D(const unsigned char* data, std::uint64_t dataSize)
{
    const std::int32_t format = m_desc.format;
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    const bool compressed = IsCompressedFormat(format);
    std::int32_t width = m_desc.width;
    std::int32_t height = m_desc.height;
    std::int32_t depth = m_desc.depth;
    // Skips all slices of level 0, which Create has already uploaded.
    std::uint64_t offset = GetImageSize(width, height, format) * static_cast<std::uint64_t>(depth);
    for (std::int32_t level = 1; level < m_desc.mipLevels && level < m_mipCount; ++level) {
        // Only a true 3-D texture shrinks in depth. From 8 x 8 with 8 slices, level 1 is 4 x 4 x 4
        // for GL_TEXTURE_3D, but 4 x 4 with all 8 layers for an array.
        if (m_target == GL_TEXTURE_3D)
            depth = std::max(1, depth >> 1);
        width = std::max(1, width >> 1);
        height = std::max(1, height >> 1);
        const std::uint64_t size = GetImageSize(width, height, format) * static_cast<std::uint64_t>(depth);
        if (data && offset + size > dataSize)
            break;
        const unsigned char* levelData = data ? data + offset : nullptr;
        if (compressed)
            glCompressedTexImage3D(m_target, level, info.internalFormat, width, height, depth, 0,
                                   static_cast<GLsizei>(size), levelData);
        else
            glTexImage3D(m_target, level, static_cast<GLint>(info.internalFormat), width, height, depth, 0,
                         info.pixelFormat, info.pixelType, levelData);
        offset += size;
    }
}

void Texture_OGL::GenerateMipmaps()
{
    // Without a main context there is no queue to submit to, and the call does nothing.
    RenderContext* context = MainContext();
    if (!context)
        return;
    context->Submit(RenderCommand::FromCallable([this](RenderContext& c) {
        // The command holds a bare pointer, so the context is asked about the texture before
        // m_glName is read. The name can have been given up between submitting and running.
        if (!c.IsResourceUsable(this) || m_glName == 0)
            return;
        TextureUnitScope scope;
        scope.Bind(m_target, m_glName);
        glGenerateMipmap(m_target);
    }));
}

// ---- sub-image updates -------------------------------------------------------------------------

std::uint32_t Texture_OGL::UpdateRegion(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t /*z*/,
                                        std::int32_t width, std::int32_t height, std::int32_t /*depth*/,
                                        std::int32_t format, const void* data)
{
    const DeviceCaps& caps = CapsOrNone();
    std::uint32_t unpackBuffer = 0;
    if (caps.m_usePixelUnpackBuffer) {
        GLint bound = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
        unpackBuffer = static_cast<std::uint32_t>(bound);
    }
    // Even when the update is refused, the caller gets the name of the bound unpack buffer.
    if (width <= 0 || height <= 0 || format <= TextureFormat_None || format >= TextureFormat_Count)
        return unpackBuffer;
    RenderContext* context = MainContext();
    // Copying is possible only without an unpack buffer: with one bound, data is an offset and not
    // an address, and the binding belongs to the calling thread's context, so the upload has to
    // happen here.
    if (unpackBuffer == 0 && context && !RenderDevice::IsRenderThread() && !caps.m_multithreadedTextureUpdates) {
        // The command owns a copy: the caller may reuse its block at once and never waits.
        const std::uint64_t size = GetImageSize(width, height, format);
        auto copy = std::make_shared<std::vector<unsigned char>>(
            static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
        context->Submit(
            RenderCommand::FromCallable([this, copy, level, x, y, width, height, format](RenderContext& c) {
                // Checked when the command runs and not when it is submitted, since a release can
                // come in between. The shared copy lives as long as the command does.
                if (c.IsResourceUsable(this) && m_glName != 0 && m_desc.width != 0)
                    UploadSubImage(level, x, y, 0, width, height, 1, format, copy->data());
            }));
        return unpackBuffer;
    }
    // Reached on the render thread, with an unpack buffer bound, on devices that allow updates
    // from other threads, or without a main context. GL has read client memory by the time the
    // call returns, so no copy is needed.
    UploadSubImage(level, x, y, 0, width, height, 1, format, data);
    return unpackBuffer;
}

void Texture_OGL::UploadSubImage(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t index,
                                 std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t format,
                                 const void* data)
{
    // Locked only on the vendors that need it. The mutex is not recursive, so a caller must not
    // already hold GetGLMutex() when it comes here.
    std::unique_lock<std::mutex> lock(m_glMutex, std::defer_lock);
    if (SerialisesUploads())
        lock.lock();
    if (m_glName == 0)
        return;
    // Declared after the lock and therefore destroyed before it, so an outermost bracket rebinds
    // the default texture while the mutex is still held.
    TextureUnitScope scope;
    scope.Bind(m_target, m_glName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const TextureFormatInfo& info = GetTextureFormatInfo(format);
    const bool compressed = IsCompressedFormat(format);
    const auto size = static_cast<GLsizei>(GetImageSize(width, height, format));
    if (m_target == GL_TEXTURE_2D || m_target == GL_TEXTURE_CUBE_MAP) {
        GLenum target = m_target;
        // The texture is bound by its cube target, but the sub-image calls want a single face:
        // index 3 gives -Y. An index outside 0 to 5 would name some other GL enum and is dropped.
        if (m_target == GL_TEXTURE_CUBE_MAP) {
            if (index < 0 || index > 5)
                return;
            target = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(index);
        }
        if (compressed)
            glCompressedTexSubImage2D(target, level, x, y, width, height, info.internalFormat,
                                      CompressedUploadSize(y, width, height, format), data);
        else
            glTexSubImage2D(target, level, x, y, width, height, info.pixelFormat, info.pixelType, data);
    } else if (m_target == GL_TEXTURE_3D || m_target == GL_TEXTURE_2D_ARRAY) {
        // Here index is the z offset, the first slice or layer written. Targets matched by neither
        // branch, multisample among them, upload nothing.
        if (compressed)
            glCompressedTexSubImage3D(m_target, level, x, y, index, width, height, depth, info.internalFormat, size,
                                      data);
        else
            glTexSubImage3D(m_target, level, x, y, index, width, height, depth, info.pixelFormat, info.pixelType,
                            data);
    }
}

// ---- sampler application -----------------------------------------------------------------------

void Texture_OGL::SetSamplerState(const SamplerState& sampler, bool force)
{
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    // GL keeps the binding's sampler for now. The force flag is not remembered: the sampler is
    // later applied unforced by ApplyBindingSampler.
    if (m_samplerOverridden) {
        m_ownSamplerState = sampler;
        return;
    }
    m_ownSamplerState = sampler;
    ApplySamplerStateLocked(sampler, force);
}

// Leaves m_ownSamplerState alone. Used during an override, the sampler lasts only until the next
// binding changes it; outside one, the next override saves it as the state to return to.
void Texture_OGL::ApplySamplerState(const SamplerState& sampler, bool force)
{
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    ApplySamplerStateLocked(sampler, force);
}

// With own sampler A, a binding with B saves A and applies B, a following one with C applies C and
// keeps A saved, and one with null applies A and ends the override. A binding whose sampler equals
// A ends it as well.
void Texture_OGL::ApplyBindingSampler(const SamplerState* sampler)
{
    std::lock_guard<std::mutex> lock(m_samplerMutex);
    if (m_samplerOverridden) {
        if (!sampler || SameSampler(*sampler, m_ownSamplerState)) {
            ApplySamplerStateLocked(m_ownSamplerState, false);
            m_samplerOverridden = false;
        } else {
            ApplySamplerStateLocked(*sampler, false);
        }
        return;
    }
    if (!sampler)
        return;
    // Saved before the apply below, which overwrites m_samplerState with the binding's sampler.
    m_ownSamplerState = m_samplerState;
    m_samplerOverridden = true;
    ApplySamplerStateLocked(*sampler, false);
}

// The caller holds m_samplerMutex, and m_glMutex is taken second. Code that needs both must keep
// this order, or two threads can deadlock.
void Texture_OGL::ApplySamplerStateLocked(const SamplerState& sampler, bool force)
{
    // GL rejects sampler parameters on multisample targets. In both cases m_samplerState keeps its
    // old value, as nothing was sent.
    if (IsMultisampleTarget(m_target) || m_desc.access == GL_WRITE_ONLY)
        return;
    if (!force && SameSampler(sampler, m_samplerState))
        return;
    // Leaves before m_samplerState is updated, so a sampler that never reached GL is not mistaken
    // for one in effect.
    if (m_glName == 0)
        return;
    const DeviceCaps& caps = CapsOrNone();
    std::lock_guard<std::mutex> glLock(m_glMutex);
    TextureUnitScope scope;
    scope.Bind(m_target, m_glName);

    const SamplerFilter& filter = GetSamplerFilter(sampler.filter);
    // A single level leaves nothing to choose between, so the mipmap part of the filter is
    // dropped.
    const std::uint32_t minFilter = m_mipCount == 1 ? UnmipmappedFilter(filter.minFilter) : filter.minFilter;
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter.magFilter));
    const bool texture2D = m_target == GL_TEXTURE_2D;
    const bool anisotropic = texture2D && caps.m_GLTextureFilterAnisotropic;
    // Limited to what the device supports; the same limited value also enters the LOD calculation
    // at the end.
    const float anisotropy = std::min(sampler.maxAnisotropy, caps.m_maxAnisotropy);
    if (anisotropic)
        glTexParameterf(m_target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, sampler.wrapS);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, sampler.wrapT);
    if (caps.m_GLTexture3D)
        glTexParameteri(m_target, GL_TEXTURE_WRAP_R, sampler.wrapR);
    if (texture2D) {
        glTexParameteri(m_target, GL_TEXTURE_COMPARE_MODE, static_cast<GLint>(filter.compareMode));
        glTexParameteri(m_target, GL_TEXTURE_COMPARE_FUNC, sampler.compareFunc);
    }
    // Records what GL now holds, which the next unforced call compares against.
    m_samplerState = sampler;
    // A nonzero maxLevelCount replaces the real level count in the LOD limit only; the storage is
    // not affected.
    const std::int32_t levels = m_desc.maxLevelCount != 0 ? m_desc.maxLevelCount : m_mipCount;
    glTexParameteri(m_target, GL_TEXTURE_MAX_LOD, ComputeMaxLod(levels, texture2D, anisotropic, anisotropy));
}

// ---- framebuffer attachment --------------------------------------------------------------------

void Texture_OGL::AttachToFramebuffer(std::uint32_t index, std::int32_t level, std::int32_t layer, std::uint32_t face)
{
    const GLenum attachment = GL_COLOR_ATTACHMENT0 + index;
    // A multisample texture has no level but 0, and GL reports an error for any other.
    if (IsMultisampleTarget(m_target))
        level = 0;
    switch (m_target) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_2D_MULTISAMPLE:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, m_target, m_glName, level);
        break;
    case GL_TEXTURE_3D:
        glFramebufferTexture3D(GL_FRAMEBUFFER, attachment, m_target, m_glName, level, layer);
        break;
    // Here face is the GL face enum itself, such as GL_TEXTURE_CUBE_MAP_POSITIVE_X, not the index
    // 0 to 5 that UploadSubImage takes.
    case GL_TEXTURE_CUBE_MAP:
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, face, m_glName, level);
        break;
    // Attaches one layer of the array and not the whole of it, so drawing reaches that layer
    // alone.
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        glFramebufferTextureLayer(GL_FRAMEBUFFER, attachment, m_glName, level, layer);
        break;
    // With this target m_glName names a renderbuffer, which the texture attachment calls would not
    // accept.
    case GL_RENDERBUFFER:
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_glName);
        break;
    default:
        break;
    }
}

// Both attachment points receive the same GL object, always at level 0, so one combined
// depth-stencil image serves them both.
void Texture_OGL::AttachAsDepthStencil(bool withStencil)
{
    const auto attach = [this](GLenum attachment) {
        if (m_target == GL_RENDERBUFFER)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, m_glName);
        else
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, m_target, m_glName, 0);
    };
    attach(GL_DEPTH_ATTACHMENT);
    if (withStencil)
        attach(GL_STENCIL_ATTACHMENT);
}

// ---- free helpers ------------------------------------------------------------------------------

bool SameSampler(const SamplerState& a, const SamplerState& b)
{
    return a.filter == b.filter && a.wrapS == b.wrapS && a.wrapT == b.wrapT && a.wrapR == b.wrapR &&
           SameFloat(a.lodBias, b.lodBias) && SameFloat(a.maxAnisotropy, b.maxAnisotropy) &&
           a.compareFunc == b.compareFunc && SameFloat(a.borderColour[0], b.borderColour[0]) &&
           SameFloat(a.borderColour[1], b.borderColour[1]) && SameFloat(a.borderColour[2], b.borderColour[2]) &&
           SameFloat(a.borderColour[3], b.borderColour[3]) && SameFloat(a.minLod, b.minLod) &&
           SameFloat(a.maxLod, b.maxLod);
}

// Without anisotropy the result is the index of the last level, 8 for 9 levels. Anisotropy 16
// halves to 1 in four steps, so k is 4, three levels are left out and the result is 6. Anisotropy
// 2 or 4 still leaves out just one.
std::int32_t ComputeMaxLod(std::int32_t levelCount, bool texture2D, bool anisotropic, float anisotropy)
{
    const auto levels = static_cast<std::uint32_t>(std::max(levelCount, 0));
    std::uint32_t leftOut = 1;
    if (texture2D && levels > 1 && anisotropic && anisotropy > 1.0f) {
        std::uint32_t k = 0;
        // The cast drops the fraction, so 1.5 counts as 1 and k stays 0. Then k - 1u wraps to the
        // largest value, min cuts it to the level count, and 9 levels give 0.
        for (auto whole = static_cast<std::uint32_t>(anisotropy); whole > 1; whole >>= 1)
            ++k;
        // Unsigned on purpose: k = 0 leaves out every level.
        leftOut = std::max(1u, std::min(k - 1u, levels));
    }
    // Subtracted as signed numbers: a level count of 0 or less gives -1 and not a huge unsigned
    // value.
    return static_cast<std::int32_t>(levels) - static_cast<std::int32_t>(leftOut);
}

}  // namespace kor::render
