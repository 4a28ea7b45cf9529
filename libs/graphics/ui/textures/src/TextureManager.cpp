/*
 * Caches texture data and the GPU textures made from them, and drives the material atlases and the
 * sprite cache. A request looks for a finished texture first, then for cached data, and only then
 * asks the provider. Data that are not ready and textures that could not be created are not
 * stored, so a later request tries again. SetReferences has to supply a provider before new data
 * can load, and material definitions before cube maps resolve. UpdateFrame then advances atlases
 * and sprite loads and expires the three caches.
 */
#include "graphics/ui/textures/TextureManager.h"

#include "graphics/ui/textures/src/TextureLog.h"

#include "core/Time.h"
#include "core/log/Logger.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "heap/Memory.h"

#include <cstring>
#include <vector>

namespace kor::graphics {

namespace {

constexpr std::uint32_t kGLTexture2D = 0x0DE1;
constexpr std::uint32_t kGLTextureCubeMap = 0x8513;
// Rows of the device's sampler table.
constexpr int kCubeClampSampler = 3;
constexpr int kTextureRepeatSampler = 5;

// Counts from the first call, which makes the result start near zero. The difference is taken in
// whole nanoseconds and narrowed last, since a float could not hold a large absolute time finely.
float ProcessSeconds()
{
    static const std::uint64_t first = MonotonicNanoseconds();
    return static_cast<float>(static_cast<double>(MonotonicNanoseconds() - first) * 1e-9);
}

std::int64_t ProcessNanoseconds() { return static_cast<std::int64_t>(MonotonicNanoseconds()); }

// The lock covers both the lookup of the library and the copy of the state, so the caller gets a
// value that needs no lock. Without a library the default state is returned. The index is not
// range-checked.
render::SamplerState TableSampler(int index)
{
    std::lock_guard lock(render::RenderStateLibrary::GetMutex());
    const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    return library ? library->m_samplers[index] : render::SamplerState{};
}

bool DeviceHasSrgb()
{
    const render::RenderDevice* device = render::RenderDevice::Get();
    return device && device->deviceCaps.m_GLTextureSRGB;
}

// The format of a two-dimensional request: the first of 1, 2, 4, 16, 8; RGBA8 when none is set.
std::int32_t TextureFormatOf(std::uint32_t flags)
{
    const std::int32_t format = render::Texture3DFormatFromFlags(flags);
    if (format != render::TextureFormat_None)
        return format;
    // Bit 0x40 only asks for sRGB; a device without it gets the linear format instead.
    return (flags & 0x40) && DeviceHasSrgb() ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
}

// Cube maps: DXT1 or ETC2, else RGBA8.
std::int32_t CubeFormatOf(std::uint32_t flags)
{
    const bool srgb = (flags & 0x40) && DeviceHasSrgb();
    if (flags & 1)
        return srgb ? render::TextureFormat_DXT1SRGB : render::TextureFormat_DXT1;
    if (flags & 4)
        return srgb ? render::TextureFormat_ETC2SRGB8A8 : render::TextureFormat_ETC2RGBA8;
    return srgb ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
}

}  // namespace

// Chooses the one data format to request for this device. S3TC wins when both compressions exist,
// Etc2 remains when it is the only one, and raw RGBA8 is used when neither exists or texturing is
// 2. The sRGB bit is added independently of that choice.
std::uint32_t DeviceTextureFlags(const render::DeviceCaps& caps, std::int32_t texturing)
{
    const bool s3tc = caps.m_GLTextureCompressionS3TC;
    const bool etc2 = caps.m_GLTextureCompressionETC2;
    std::uint32_t flags = TextureFormatFlags::Etc2;
    if ((!s3tc && !etc2) || texturing == 2)
        flags = TextureFormatFlags::RawRgba8;
    else if (s3tc)
        flags = TextureFormatFlags::Dxt1;
    if (caps.m_GLTextureSRGB)
        flags |= TextureFormatFlags::Srgb;
    return flags;
}

// Packs the id into bits 0 to 31, volume into bit 32, kind into bits 33 to 40 and the low 21 flag
// bits into bits 42 to 62. Id 7 as a volume with flags 1 and a kind of value 0 gives (1 << 42) +
// (1 << 32) + 7. Flag bits above the 21 are dropped, so flags that differ only there share a key.
std::uint64_t MakeTextureKey(TextureKind kind, std::uint32_t id, std::uint32_t flags, bool volume)
{
    return (std::uint64_t{flags & 0x1FFFFF} << 42) | (std::uint64_t{static_cast<std::uint8_t>(kind)} << 33) |
           (std::uint64_t{volume ? 1u : 0u} << 32) | id;
}

// An empty clock is replaced by process time. The atlas set receives *this while the manager is
// still being built, so its constructor must not use members that are not yet initialised.
TextureManager::TextureManager(SpriteTextures& spriteTextures, ProgramClock clock, SpriteCache::Clock spriteClock)
    : m_clock(clock ? std::move(clock) : ProgramClock(ProcessSeconds)), m_atlasSet(*this),
      m_spriteCache(spriteTextures, spriteClock ? std::move(spriteClock) : SpriteCache::Clock(ProcessNanoseconds))
{
}

TextureManager::~TextureManager() = default;

// Null pointers are allowed: without definitions an empty list is used, and without a provider
// only cached data are found. The texture and data caches are not emptied here, so their entries
// stay until they expire.
void TextureManager::SetReferences(const MaterialDefinitionList* definitions, Kx5Client* client,
                                   TextureDataProvider* provider)
{
    m_definitions = definitions;
    m_client = client;
    m_provider = provider;
    m_spriteCache.Init(this, client, provider ? &provider->GetSpriteArchive() : nullptr);
}

const MaterialDefinitionList& TextureManager::GetMaterialDefinitions() const
{
    return m_definitions ? *m_definitions : m_emptyDefinitions;
}

// An installed builder replaces the default rule entirely.
MaterialRequest TextureManager::BuildMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition) const
{
    return m_requestBuilder ? m_requestBuilder(materialId, definition) : BuildDefaultMaterialRequest(materialId, definition);
}

// Returns cached or freshly loaded data, or an empty pointer when there is no provider or the load
// is pending or failed. Callers cannot tell these apart and simply ask again.
shared_ptr<TextureData> TextureManager::GetTextureData(TextureKind kind, std::uint32_t id, std::uint32_t flags)
{
    const std::uint64_t key = MakeTextureKey(kind, id, flags, false);
    if (shared_ptr<TextureData> hit = m_data.Find(key))
        return hit;
    if (!m_provider)
        return {};
    auto data = MakeShared<TextureData>();
    const LoadResult* result;
    // Etc2 is tested first, so it wins if several format bits are set; with no compressed bit the
    // raw archive is read.
    if (flags & TextureFormatFlags::Etc2)
        result = &m_provider->LoadKtxGroup(*data, kind, id);
    else if (flags & (TextureFormatFlags::Dxt1 | TextureFormatFlags::Dxt5))
        result = &m_provider->LoadDds(*data, kind, id);
    else
        result = &m_provider->LoadRaw(*data, kind, id);
    if (!result->IsReady())
        return {};
    return m_data.Insert(key, std::move(data));
}

shared_ptr<render::Texture_OGL> TextureManager::MakeVolume(const shared_ptr<TextureData>& data, std::uint32_t flags,
                                                            bool mipmapped)
{
    // A strip of n slices of n x n RGBA8 texels side by side: n x n wide, n high. Anything else
    // gives no volume, and nothing is cached.
    const std::uint32_t n = data->height;
    const std::uint64_t bytes = std::uint64_t{4} * n * n * n;
    // Width n x n in 32 bits keeps n below 65536, so 4 x n x n x n fits 64 bits. As data->size is
    // 32-bit too, the largest n that passes is 1023.
    if (n == 0 || std::uint64_t{data->width} != std::uint64_t{n} * n || data->size < bytes || !data->pixels) {
        TextureLog(kLogWarning, "volume texture: %u x %u data of %u bytes is no strip of n x n x n slices",
                   data->width, data->height, data->size);
        return {};
    }
    // Built in a buffer of its own: the cached data keep the strip, so that a later volume made from
    // them reads the same layout.
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(bytes));
    const std::size_t rowBytes = std::size_t{4} * n;
    const std::size_t stripRow = std::size_t{4} * n * n;
    // Reorders rows so that each slice lies in one piece. For n = 2 a slice row has 8 bytes and a
    // strip row 16: slice 1, row 0 moves from byte 8 to byte 16, and slice 0, row 1 from byte 16
    // to byte 8.
    for (std::uint32_t z = 0; z < n; ++z)
        for (std::uint32_t y = 0; y < n; ++y)
            std::memcpy(volume.data() + (std::size_t{z} * n + y) * rowBytes,
                        data->pixels + std::size_t{y} * stripRow + std::size_t{z} * rowBytes, rowBytes);
    shared_ptr<render::Texture_OGL> texture;
    // Further mip levels are asked for only when the data bring a single level.
    render::CreateTexture3D(texture, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n),
                            static_cast<std::int32_t>(n), static_cast<std::int32_t>(data->levels),
                            mipmapped && data->levels == 1, volume.data(), bytes, flags);
    return texture;
}

// The volume flag is part of the key, so flat and volume textures of one id live side by side
// while sharing the same cached data. mipmapped is not part of it: a hit returns the texture as it
// was first made.
shared_ptr<render::Texture_OGL> TextureManager::GetTexture(TextureKind kind, std::uint32_t id, std::uint32_t flags,
                                                            bool mipmapped, bool asVolume)
{
    const std::uint64_t key = MakeTextureKey(kind, id, flags, asVolume);
    if (shared_ptr<render::Texture_OGL> hit = m_textures.Find(key))
        return hit;
    const shared_ptr<TextureData> data = GetTextureData(kind, id, flags);
    if (!data)
        return {};
    shared_ptr<render::Texture_OGL> texture;
    if (asVolume) {
        texture = MakeVolume(data, flags, mipmapped);
    } else {
        render::TextureDesc desc;
        desc.width = static_cast<std::int32_t>(data->width);
        desc.height = static_cast<std::int32_t>(data->height);
        desc.format = TextureFormatOf(flags);
        desc.mipLevels = static_cast<std::int32_t>(data->levels);
        desc.mipmapped = mipmapped ? 1 : 0;
        texture = MakeShared<render::Texture_OGL>(kGLTexture2D);
        // The sampler is set only after creation succeeded; otherwise the object is dropped and
        // the caller gets nothing.
        if (texture->Create(desc, data->pixels, data->size))
            texture->SetSamplerState(TableSampler(kTextureRepeatSampler), false);
        else
            texture = {};
    }
    // A failed creation is not cached: the next request tries again.
    if (!texture)
        return {};
    return m_textures.Insert(key, std::move(texture));
}

shared_ptr<render::Texture_OGL> TextureManager::GetTextureArray(TextureKind kind, std::uint32_t id,
                                                                 std::uint32_t flags, std::int32_t layerCount,
                                                                 bool volume)
{
    if (layerCount > 1) {
        TextureLog(kLogWarning, "texture %u: a stack of %d layers is not made", id, layerCount);
        return {};
    }
    // Zero or one layer is served as a plain texture without asking for mipmaps.
    return GetTexture(kind, id, flags, false, volume);
}

// Cube textures are keyed by material id, but their data by the texture id of the definition. Two
// materials that name the same texture therefore get two GPU textures from one TextureData.
shared_ptr<render::Texture_OGL> TextureManager::GetCubeTexture(std::int32_t materialId, std::uint32_t flags,
                                                                bool mipmapped)
{
    const std::uint64_t key = MakeTextureKey(TextureKind::CubeMap, static_cast<std::uint32_t>(materialId), flags, false);
    if (shared_ptr<render::Texture_OGL> hit = m_cubes.Find(key))
        return hit;
    const MaterialDefinitionList& definitions = GetMaterialDefinitions();
    const MaterialDefinition* definition = nullptr;
    // A negative, too large or absent id falls back to the default definition, but only once the
    // list has entries; with an empty list even the default is not used.
    if (!definitions.entries.empty()) {
        if (materialId >= 0 && static_cast<std::size_t>(materialId) < definitions.entries.size() &&
            definitions.entries[materialId].present)
            definition = &definitions.entries[materialId];
        else if (definitions.defaultDefinition.present)
            definition = &definitions.defaultDefinition;
    }
    // Only plain definitions with a texture of their own can supply the faces.
    if (!definition || definition->extended || !definition->hasTexture)
        return {};
    const shared_ptr<TextureData> data =
        GetTextureData(TextureKind::CubeMap, static_cast<std::uint32_t>(definition->firstTextureId), flags);
    if (!data || !data->pixels)
        return {};
    render::TextureDesc desc;
    desc.width = static_cast<std::int32_t>(data->width);
    desc.height = static_cast<std::int32_t>(data->height);
    // One layer per cube face; the raw decoder counts six faces for this kind as well.
    desc.depth = 6;
    desc.format = CubeFormatOf(flags);
    desc.mipLevels = static_cast<std::int32_t>(data->levels);
    desc.mipmapped = mipmapped ? 1 : 0;
    auto texture = MakeShared<render::Texture_OGL>(kGLTextureCubeMap);
    if (!texture->Create(desc, data->pixels, data->size))
        return {};
    texture->SetSamplerState(TableSampler(kCubeClampSampler), true);
    return m_cubes.Insert(key, std::move(texture));
}

// Passes the current time along; UpdateFrame later hands UpdateAwaited a reading of the same
// clock, so the two can be compared.
void TextureManager::AwaitMaterials(const std::vector<std::int32_t>& ids) { m_atlasSet.AwaitMaterials(ids, m_clock()); }

void TextureManager::Update() { m_spriteCache.ExpirePages(); }

// Awaited materials are handled before the atlases are updated, and expiry runs last, after the
// frame's work has had its chance to look up cached entries.
void TextureManager::UpdateFrame()
{
    m_atlasSet.UpdateAwaited(m_clock());
    m_atlasSet.UpdateAtlases();
    m_spriteCache.RetryPendingLoads();
    ExpireCaches();
}

void TextureManager::ExpireCaches()
{
    // Read once, so the three caches are measured against the same moment.
    const float now = m_clock();
    m_textures.Expire(now);
    m_cubes.Expire(now);
    m_data.Expire(now);
}

}  // namespace kor::graphics
