/*
 * Maps texture ids to GPU textures for draws. Touch creates a content texture or refreshes its use
 * time, while Find only looks it up, so a content id must be touched before Find can return it.
 * Mode and device capabilities yield one set of format flags, used both to request the pixel data
 * and, through FormatOf, to describe the texture, which keeps the two in step. DropUnused retires
 * entries by the time since their last touch.
 */
#include "graphics/shaders/effects/TextureReferenceCache.h"

#include "core/Time.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {
namespace {

constexpr std::uint32_t kTexture2D = 0x0DE1;  // GL_TEXTURE_2D
constexpr std::int32_t kSrgbFlag = 64;

}  // namespace

TextureReferenceCache::TextureReferenceCache(ReferenceTextureSource& textures, BuiltInTextureSource& builtIns,
                                             render::SamplerState defaultSampler,
                                             std::function<std::uint64_t()> clock)
    : m_textures(textures), m_builtIns(builtIns), m_defaultSampler(defaultSampler), m_clock(std::move(clock))
{
    // Without this, a first SetMode(0) would change nothing and every texture would be made in
    // format 0, which no upload accepts.
    DeriveFormatFlags();
}

TextureReferenceCache::~TextureReferenceCache() = default;

std::uint64_t TextureReferenceCache::Now() const { return m_clock ? m_clock() : GetMilliseconds(); }

void TextureReferenceCache::DeriveFormatFlags()
{
    const render::DeviceCaps& caps = render::CapsOrNone();
    const bool first = caps.m_GLTextureCompressionS3TC;
    const bool second = caps.m_GLTextureCompressionETC2;
    std::int32_t flags = 0;
    // Mode 2 forces uncompressed data even where compression exists; otherwise S3TC wins over ETC2
    // when both are present. Mode 0 with S3TC and sRGB gives 2 | 64 = 66, which FormatOf turns
    // into DXT5SRGB.
    if ((!first && !second) || m_mode == 2)
        flags = 16;
    else if (first)
        flags = 2;
    else
        flags = 4;
    if (caps.m_GLTextureSRGB)
        flags |= kSrgbFlag;
    m_formatFlags = flags;
}

std::int32_t TextureReferenceCache::FormatOf(std::int32_t flags)
{
    const render::DeviceCaps& caps = render::CapsOrNone();
    std::int32_t format = render::TextureFormat_None;
    // The first matching bit wins, and 16 is tested before 8, so the order of the tests matters
    // when several bits are set.
    if (flags & 1)
        format = render::TextureFormat_DXT1;
    else if (flags & 2)
        format = render::TextureFormat_DXT5;
    else if (flags & 4)
        format = render::TextureFormat_ETC2RGBA8;
    else if (flags & 16)
        format = render::TextureFormat_RGBA8;
    else if (flags & 8)
        format = caps.m_renderableR8 ? render::TextureFormat_R8 : render::TextureFormat_RGB565;
    // The capability is checked again because callers can pass flags that DeriveFormatFlags did
    // not make. R8 and RGB565 have no case below and stay linear.
    if ((flags & kSrgbFlag) && caps.m_GLTextureSRGB) {
        switch (format) {
        case render::TextureFormat_RGBA8: return render::TextureFormat_SRGB8A8;
        case render::TextureFormat_DXT1: return render::TextureFormat_DXT1SRGB;
        case render::TextureFormat_DXT5: return render::TextureFormat_DXT5SRGB;
        case render::TextureFormat_ETC2RGBA8: return render::TextureFormat_ETC2SRGB8A8;
        default: break;
        }
    }
    return format;
}

void TextureReferenceCache::SetMode(std::int32_t mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    DeriveFormatFlags();
    // The entries hold textures in the previous format. Each is made again at its next Touch, and
    // pointers obtained from Find must not be kept across this call.
    m_entries.clear();
}

void TextureReferenceCache::Touch(std::int32_t id)
{
    if (id == -1 || id == -2)
        return;
    if (id <= -3) {
        // Called only to refresh the resource's use time. Id -3 maps to index 0 and id -5 to index
        // 2.
        m_builtIns.GetCachedResource(-id - 3);
        return;
    }
    for (Entry& entry : m_entries) {
        if (entry.id == id) {
            entry.lastUse = Now();
            return;
        }
    }
    ReferenceTextureData data;
    // Nothing is stored when the data is not there yet, so the next Touch asks again.
    if (!m_textures.CreateTexture(id, m_formatFlags, data))
        return;
    render::TextureDesc desc;
    desc.width = data.width;
    desc.height = data.height;
    desc.depth = 1;
    desc.samples = 1;
    desc.mipLevels = data.levels;
    desc.format = FormatOf(m_formatFlags);
    kor::shared_ptr<render::Texture_OGL> texture = MakeShared<render::Texture_OGL>(kTexture2D);
    if (texture->Create(desc, data.bytes.data(), data.bytes.size()))
        texture->SetSamplerState(m_defaultSampler, false);
    // A failed upload stays, so that it is not asked for again until the mode changes.
    m_entries.push_back(Entry{id, std::move(texture), Now()});
}

void TextureReferenceCache::DropUnused(std::uint64_t maxAgeMs)
{
    const std::uint64_t now = Now();
    // The subtraction is unsigned, so the clock must not run backwards. With maxAgeMs 1000, an
    // entry aged exactly 1000 stays and one aged 1001 goes.
    std::erase_if(m_entries, [now, maxAgeMs](const Entry& entry) { return now - entry.lastUse > maxAgeMs; });
}

// Looking up a content texture does not refresh its use time; without further Touch calls it still
// ages out.
render::Texture_OGL* TextureReferenceCache::Find(std::int32_t id)
{
    if (id <= -3)
        return m_builtIns.GetCachedResource(-id - 3);
    if (id < 0)
        return nullptr;
    for (Entry& entry : m_entries)
        if (entry.id == id)
            return entry.texture.Get();
    return nullptr;
}

}  // namespace kor::graphics
