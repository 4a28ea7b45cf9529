// The material atlas's GPU side: format choice, the atlas and settings textures with their default
// images and blocks, texture and settings uploads within a budget, the per-frame update, the
// rebuild after a device or option change and the wait for running jobs.
#include "graphics/ui/textures/MaterialAtlas.h"

#include "graphics/ui/textures/src/TextureLog.h"

#include "core/log/Logger.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "heap/ThreadId.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

namespace kor::graphics {

namespace {

// The repeated texel (RGBA8) or 4 x 4 block (DXT5, ETC2) of each default image kind, bytes in memory order.
constexpr std::uint8_t kDefaultTexels[4][4] = {
    {0xff, 0xff, 0xff, 0xff}, {0xff, 0xff, 0xff, 0x00}, {0x00, 0x80, 0xff, 0x80}, {0x00, 0xff, 0x00, 0x00}};
constexpr std::uint8_t kDefaultDxt5[4][16] = {
    {0xff, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa},
    {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa},
    {0x80, 0x81, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0xe0, 0x03, 0xaa, 0xaa, 0xaa, 0xaa},
    {0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x07, 0xe0, 0x07, 0xaa, 0xaa, 0xaa, 0xaa}};
constexpr std::uint8_t kDefaultEtc2[4][16] = {
    {0xff, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0xf8, 0xf8, 0x02, 0, 0, 0, 0},
    {0x00, 0x10, 0, 0, 0, 0, 0, 0, 0x88, 0x88, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff},
    {0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00}};

// Texture -k of the defaults gets image kind kDefaultImageKinds[k - 1].
constexpr std::int32_t kDefaultImageKinds[4] = {0, 2, 3, 1};

// Built once per storage (0 RGBA8, 1 DXT5, 2 ETC2) and kind for the process; never shrink.
std::mutex& DefaultImageMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<std::uint8_t>& DefaultImageBuffer(int storage, int kind)
{
    // Shared by every atlas in the process, so the caller must hold DefaultImageMutex while it
    // grows or reads a buffer: growth can move the bytes.
    static std::vector<std::uint8_t> buffers[3][4];
    return buffers[storage][kind];
}

// Flag 2 is tested before flag 4, and the other flags do not matter here: 0x42 gives 1, while 0x10
// and 0x40 give 0.
int StorageOf(std::uint32_t formatFlags) { return (formatFlags & 2) ? 1 : (formatFlags & 4) ? 2 : 0; }

render::SamplerState LibrarySampler(int index)
{
    std::lock_guard lock(render::RenderStateLibrary::GetMutex());
    const render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
    return library ? library->m_samplers[index] : render::SamplerState{};
}

// Sampler rows of the device's state library.
constexpr int kNearestClampSampler = 1;
constexpr int kTrilinearClampSampler = 3;
constexpr int kAnisotropicClampSampler = 7;

}  // namespace

MaterialAtlas::~MaterialAtlas()
{
    WaitIdle();
    m_inFlight.clear();
}

void MaterialAtlas::ChooseFormat()
{
    // Layout kind 1 is uncompressed whatever the device can do. Otherwise the owner's texturing
    // choice decides, or m_compressed when there is no owner, and S3TC wins over ETC2 when both
    // exist. The flags can also stay 0, with m_compressed set and neither capability, which
    // GetFormatCode still maps to an RGBA8 format.
    std::uint32_t flags = 0;
    if (m_layoutKind == 1) {
        flags = 0x10;
    } else if (m_owner ? ((!m_caps.s3tc && !m_caps.etc2) || m_owner->GetTexturing() == 2) : m_compressed == 0) {
        flags = 0x10;
    } else if (m_caps.s3tc) {
        flags = 2;
    } else if (m_caps.etc2) {
        flags = 4;
    }
    // sRGB is an extra bit on top of the storage choice: DXT5 with sRGB gives 0x42. An atlas with
    // index -1 does not get it.
    if (m_atlasIndex != -1 && m_caps.srgb)
        flags |= 0x40;
    m_formatFlags = flags;
}

std::int32_t MaterialAtlas::GetFormatCode() const
{
    const bool srgb = (m_formatFlags & 0x40) && m_caps.srgb;
    if (m_formatFlags & 2)
        return srgb ? render::TextureFormat_DXT5SRGB : render::TextureFormat_DXT5;
    if (m_formatFlags & 4)
        return srgb ? render::TextureFormat_ETC2SRGB8A8 : render::TextureFormat_ETC2RGBA8;
    return srgb ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
}

std::int32_t MaterialAtlas::GetTextureSide() const
{
    // A size with all bits set maps to 0, which GetLevelCount turns into no levels. Otherwise each
    // dropped level halves the side: 4096 with 2 dropped gives 1024, and so 11 levels down to 1 x
    // 1.
    const std::uint32_t full = m_allocator.GetTextureSize();
    return full == 0xFFFFFFFFu ? 0 : static_cast<std::int32_t>(full >> m_layout.droppedLevels);
}

std::int32_t MaterialAtlas::GetLevelCount() const
{
    const std::int32_t side = GetTextureSide();
    return side > 0 ? std::bit_width(static_cast<std::uint32_t>(side)) : 0;
}

std::int32_t MaterialAtlas::GetLevelsInUse() const
{
    // The source levels kept end at the same one whatever is dropped: the count shrinks by the
    // dropped levels as long as more than one level remains.
    std::int32_t most = static_cast<std::int32_t>(IsBlockCompressed() ? m_layout.maxLevelsCompressed : m_layout.maxLevels);
    const std::int32_t dropped = static_cast<std::int32_t>(m_layout.droppedLevels);
    // A limit of 6 with 2 dropped gives 4, but a limit of 2 with 2 dropped stays 2, so the
    // subtraction cannot bring the limit to 0 or below.
    if (most - dropped > 1)
        most -= dropped;
    return std::min(GetLevelCount(), most);
}

std::uint32_t MaterialAtlas::DefaultImageBytes(std::uint32_t formatFlags, std::uint32_t z, std::uint32_t& levels)
{
    const bool compressed = (formatFlags & 0x06) != 0;
    const std::uint32_t b = compressed ? 4 : 1;
    std::uint64_t texels = 0;
    levels = 0;
    // Uncompressed, a side of 64 runs 64, 32 and so on to 1: 7 levels, 5461 texels, 21844 bytes.
    // Compressed, the loop ends at 4 with 5 levels and 5456 texels; the two levels below 4 x 4
    // still take a whole 16-byte block each, hence 2 levels and 32 texels more, 5488 bytes in all.
    for (std::uint32_t s = z; s >= b && s % b == 0 && s > 0; s /= 2) {
        ++levels;
        texels += std::uint64_t{s} * s;
    }
    if (compressed) {
        levels += 2;
        texels += 32;
    }
    return static_cast<std::uint32_t>(texels * (compressed ? 8 : 32) / 8);
}

bool MaterialAtlas::CreateTextures()
{
    // Rebuild calls this with the same mutex already held, so the mutex has to be recursive.
    std::lock_guard lock(*m_mutex);
    // Jobs already started carry the old number; when they end they see the difference and do not
    // mark their texture or block as uploaded in the new textures.
    ++m_textureGeneration;
    const std::int32_t side = GetTextureSide();
    render::TextureDesc desc;
    desc.width = side;
    desc.height = side;
    desc.format = GetFormatCode();
    desc.mipLevels = GetLevelCount();
    desc.maxLevelCount = GetLevelsInUse();
    desc.mipmapped = desc.mipLevels > 1 ? 1 : 0;
    // A running upload may share ownership of the old texture, so replacing the pointer need not
    // destroy it; its GL objects are released explicitly first.
    if (m_atlasTexture)
        m_atlasTexture->ReleaseGLObjects();
    m_atlasTexture = MakeShared<render::Texture_OGL>(0x0DE1u /* GL_TEXTURE_2D */);
    if (m_atlasTexture->Create(desc, nullptr, 0))
        m_atlasTexture->SetSamplerState(LibrarySampler(kTrilinearClampSampler), false);
    m_atlasTexture->SetSamplerState(LibrarySampler(kAnisotropicClampSampler), false);

    // Side of a default block in full-size texels: with a border of 1 and cells of 16 it is 6
    // cells, or 96 texels. The four images then start at cell columns 0, 6, 12 and 18 of the top
    // row.
    const std::uint32_t z = (2 * m_border + 4) * m_layout.cellSize;
    for (std::int32_t i = 0; i < 4; ++i)
        FillDefaultImage(*m_atlasTexture, kDefaultImageKinds[i], static_cast<std::uint32_t>(i) * (2 * m_border + 4), z);

    render::TextureDesc settings;
    settings.width = kSettingsSize;
    settings.height = kSettingsSize;
    settings.format = render::TextureFormat_RGBA8;
    settings.mipLevels = 1;
    if (m_settingsTexture)
        m_settingsTexture->ReleaseGLObjects();
    m_settingsTexture = MakeShared<render::Texture_OGL>(0x0DE1u);
    if (m_settingsTexture->Create(settings, nullptr, 0))
        m_settingsTexture->SetSamplerState(LibrarySampler(kNearestClampSampler), false);
    m_settingsTexture->SetSamplerState(LibrarySampler(kNearestClampSampler), true);
    UploadDefaultSettings();
    return m_atlasTexture->GetGLName() != 0;
}

void MaterialAtlas::FillDefaultImage(render::Texture_OGL& texture, std::int32_t kind, std::uint32_t xCells,
                                     std::uint32_t z)
{
    std::uint32_t levels = 0;
    const std::uint32_t bytes = DefaultImageBytes(m_formatFlags, z, levels);
    const int storage = StorageOf(m_formatFlags);
    // Held through the upload, since another atlas could otherwise grow the same vector and move
    // the bytes being read.
    std::lock_guard lock(DefaultImageMutex());
    std::vector<std::uint8_t>& buffer = DefaultImageBuffer(storage, kind);
    const std::uint8_t* pattern = storage == 0 ? kDefaultTexels[kind] : storage == 1 ? kDefaultDxt5[kind] : kDefaultEtc2[kind];
    const std::size_t patternBytes = storage == 0 ? 4 : 16;
    // One repeated pattern serves each level whatever its size, so a larger request just appends
    // to what is there. Whole patterns are added, so the buffer may be longer than this image
    // needs; the byte count passed on bounds the upload.
    while (buffer.size() < bytes)
        buffer.insert(buffer.end(), pattern, pattern + patternBytes);
    UploadMipChain(texture, storage != 0, static_cast<std::int32_t>(xCells * m_layout.cellSize), 0,
                   static_cast<std::int32_t>(z), static_cast<std::int32_t>(z), buffer.data(), bytes, levels);
}

void MaterialAtlas::UploadMipChain(render::Texture_OGL& texture, bool compressed, std::int32_t x, std::int32_t y,
                                   std::int32_t width, std::int32_t height, const std::uint8_t* pixels,
                                   std::uint64_t byteSize, std::uint32_t levels)
{
    // Position and size are given for the full-size atlas. With 7 source levels and 2 dropped,
    // source level 2 goes to texture level 0 and at most 5 levels are sent.
    const std::uint32_t dropped = m_layout.droppedLevels;
    std::uint32_t n = static_cast<std::uint32_t>(texture.GetDesc().maxLevelCount);
    if (n == 0)
        n = static_cast<std::uint32_t>(texture.GetDesc().mipLevels);
    if (levels - dropped < n)
        n = levels - dropped;
    const std::int32_t format = texture.GetDesc().format;
    const std::uint64_t bitsPerTexel = compressed ? 8 : 32;
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < 32; ++i) {
        if ((levels != 0 && i >= levels) || (levels == 0 && offset >= byteSize) || n == 0)
            break;
        const std::int32_t xi = x >> i, yi = y >> i, wi = width >> i, hi = height >> i;
        if (wi == 0 || hi == 0)
            break;
        // Compressed regions must start and end on 4 x 4 block edges. A 64 x 64 image at (64, 0)
        // passes for levels 0 to 4; at level 5 it would be 2 x 2, so the chain ends there.
        if (compressed && (xi % 4 || yi % 4 || wi % 4 || hi % 4))
            break;
        const std::uint64_t levelBytes = bitsPerTexel / 8 * std::uint64_t(wi) * std::uint64_t(hi);
        // The data must hold the whole level: a short buffer ends the chain rather than being overread.
        if (offset + levelBytes > byteSize)
            break;
        // A dropped level is skipped without using up n, but its bytes still count in the offset,
        // so the next level is read from the right place.
        if (i >= dropped) {
            texture.UpdateRegion(static_cast<std::int32_t>(i - dropped), xi, yi, 0, wi, hi, 1, format, pixels + offset);
            --n;
        }
        offset += levelBytes;
    }
}

void MaterialAtlas::WriteSettingsBlock(std::int32_t slot, const std::uint8_t* block)
{
    if (!m_settingsTexture)
        return;
    // Each slot is 3 x 4 texels, the 12 four-byte words of a block. Slot kSlotsPerRow + 1 starts
    // at texel column 3, row 4.
    m_settingsTexture->UpdateRegion(0, (slot % kSlotsPerRow) * 3, (slot / kSlotsPerRow) * 4, 0, 3, 4, 1,
                                    render::TextureFormat_RGBA8, block);
}

MaterialSettingsBlock MaterialAtlas::DefaultSettingsBlock(bool extended)
{
    MaterialDefinition definition;
    definition.present = 1;
    definition.extended = extended ? 1 : 0;
    MaterialSettingsBlock block;
    PackMaterialSettings(block, definition);
    return block;
}

void MaterialAtlas::UploadDefaultSettings()
{
    // Materials -1 to -4 use slots 0 to 3; -3 and -4 are packed as extended. They are written
    // directly, without going through m_pendingBlocks.
    for (std::int32_t k = 1; k <= 4; ++k) {
        const AtlasMaterialEntry* material = FindMaterial(-k);
        if (!material)
            continue;
        MaterialSettingsBlock block = DefaultSettingsBlock(k >= 3);
        ApplyPlacement(block, material->textureIds);
        WriteSettingsBlock(k - 1, block.bytes.data());
    }
}

void MaterialAtlas::StartJob(std::function<void()> job)
{
    render::RenderDevice* device = render::RenderDevice::Get();
    // With no device the job runs right here, before StartJob returns and under any lock the
    // caller holds. Callers must therefore set their state first and expect the job to take the
    // mutex again.
    if (!device) {
        job();
        return;
    }
    std::future<void> future = device->RunResourceTask([job = std::move(job)](render::RenderContext*) { job(); });
    // A task that is already done is not recorded, so it takes nothing from the upload budget.
    if (future.valid() && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        m_inFlight.push_back(std::move(future));
}

bool MaterialAtlas::RequestTextureLoad(std::int32_t textureId, AtlasTextureEntry& entry)
{
    std::lock_guard lock(*m_mutex);
    if (!m_owner || m_inFlight.size() >= m_owner->GetUploadBudget() || entry.state != 0)
        return false;
    shared_ptr<TextureData> data = m_owner->GetTextureData(TextureKind::Texture2D, static_cast<std::uint32_t>(textureId),
                                                           m_formatFlags);
    if (!data)
        return false;
    // State goes from 0, waiting, to 1, on its way, to 2, uploaded. It is set before StartJob
    // because a job run at once writes 2, which a later store of 1 would undo.
    entry.state = 1;
    // The job holds the atlas, so that it never runs on a freed one.
    shared_ptr<MaterialAtlas> self = SharedFromThis();
    const AtlasTextureEntry captured = entry;
    const std::uint32_t generation = m_textureGeneration;
    shared_ptr<render::Texture_OGL> texture = m_atlasTexture;
    // The loaders' images carry no border texels: an image's top-left texel goes to the corner of
    // the block's interior, where the settings block addresses it; only an image as large as the
    // whole block starts at the block's corner.
    const bool bordered = data->width >= std::uint32_t{captured.size} + 2 * m_border * m_layout.cellSize;
    // With a border of 1, cells of 16 and a size of 64, an image 96 wide starts at the block's
    // corner, while one 64 wide is shifted by 1 cell, 16 texels.
    const std::uint32_t inset = bordered ? 0 : m_border;
    StartJob([self, owner = this, textureId, data, captured, generation, texture, inset] {
        MaterialAtlas& atlas = *owner;
        const std::uint32_t cell = atlas.m_layout.cellSize;
        if (texture)
            atlas.UploadMipChain(*texture, atlas.IsBlockCompressed(), (captured.x + inset) * cell,
                                 (captured.y + inset) * cell,
                                 static_cast<std::int32_t>(data->width), static_cast<std::int32_t>(data->height),
                                 data->pixels, data->size, data->levels);
        std::lock_guard jobLock(*atlas.m_mutex);
        const auto found = atlas.m_textures.find(textureId);
        // Only the placement this upload wrote counts as uploaded: not a block the texture was moved
        // to meanwhile, nor a texture created again since.
        if (found != atlas.m_textures.end() && found->second.x == captured.x && found->second.y == captured.y &&
            generation == atlas.m_textureGeneration)
            found->second.state = 2;
    });
    return true;
}

void MaterialAtlas::ScheduleSettingsUploads()
{
    std::lock_guard lock(*m_mutex);
    // Chosen first and started after the walk: a job that runs at once removes its pending block.
    struct Start {
        std::int32_t id;
        std::int32_t slot;
        PendingSettingsBlock block;
    };
    std::vector<Start> starts;
    // m_owner must not be null here; Update has tested it before the call.
    const std::uint32_t budget = m_owner->GetUploadBudget();
    for (auto& [materialId, pending] : m_pendingBlocks) {
        const auto material = m_materials.find(materialId);
        if (material == m_materials.end())
            continue;
        bool ready = true;
        // A block waits until its textures are uploaded, so the settings texture does not point at
        // a region still without its pixels. A negative id is looked up as default texture -1.
        for (std::int32_t id : material->second.textureIds) {
            const AtlasTextureEntry* texture = FindTexture(id < 0 ? -1 : id);
            ready &= texture && texture->state == 2;
        }
        if (!ready)
            continue;
        // Starts chosen in this walk count too, as they are not yet in m_inFlight: a budget of 4
        // with 3 jobs listed lets one more through. A nonzero state holds back a second upload of
        // the same material.
        if (m_inFlight.size() + starts.size() >= budget || material->second.state != 0)
            continue;
        material->second.state = 1;
        starts.push_back({materialId, material->second.slot, pending});
    }
    for (const Start& start : starts) {
        shared_ptr<MaterialAtlas> self = SharedFromThis();
        const std::uint32_t generation = m_textureGeneration;
        StartJob([self, owner = this, id = start.id, slot = start.slot, block = start.block, generation] {
            MaterialAtlas& atlas = *owner;
            atlas.WriteSettingsBlock(slot, block.block.bytes.data());
            std::lock_guard jobLock(*atlas.m_mutex);
            const auto found = atlas.m_pendingBlocks.find(id);
            // A block stored while this one was on its way stays pending and goes out next.
            if (found == atlas.m_pendingBlocks.end() || found->second.generation != block.generation ||
                generation != atlas.m_textureGeneration)
                return;
            // RefreshMaterial resets the state to 0 when it stores a newer block, so the early
            // return above has nothing to put back in that case.
            atlas.m_pendingBlocks.erase(found);
            const auto material = atlas.m_materials.find(id);
            if (material != atlas.m_materials.end())
                material->second.state = 2;
        });
    }
}

void MaterialAtlas::ReapFinishedJobs()
{
    std::lock_guard lock(*m_mutex);
    std::erase_if(m_inFlight, [](std::future<void>& future) {
        return !future.valid() || future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
}

std::size_t MaterialAtlas::GetInFlightCount() const
{
    std::lock_guard lock(*m_mutex);
    return m_inFlight.size();
}

std::size_t MaterialAtlas::CountRunningJobs() const
{
    std::lock_guard lock(*m_mutex);
    // Finished futures stay in m_inFlight until they are reaped, so this can be lower than
    // GetInFlightCount.
    std::size_t running = 0;
    for (const std::future<void>& future : m_inFlight)
        running += future.valid() && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready ? 1 : 0;
    return running;
}

void MaterialAtlas::CopySnapshots()
{
    m_texturesSnapshot = m_textures;
    m_materialsSnapshot = m_materials;
}

void MaterialAtlas::Update()
{
    std::lock_guard lock(*m_mutex);
    if (!m_owner || !m_atlasTexture || !m_settingsTexture || m_atlasTexture->GetGLName() == 0 ||
        m_settingsTexture->GetGLName() == 0)
        return;
    // The load is requested for each texture not yet uploaded, even after another request has
    // failed, and m_changed clears once a pass finds or starts them all. A texture still in state
    // 1 makes its request return false, so the flag survives until a later call.
    if (m_changed) {
        bool all = true;
        for (auto& [id, texture] : m_textures)
            if (texture.state != 2)
                all &= RequestTextureLoad(id, texture);
        if (all)
            m_changed = 0;
    }
    ScheduleSettingsUploads();
    ReapFinishedJobs();
    ProcessReleases();
    CopySnapshots();
}

bool MaterialAtlas::RefreshMaterial(std::int32_t materialId)
{
    std::lock_guard lock(*m_mutex);
    const auto found = m_materials.find(materialId);
    if (found == m_materials.end())
        return false;
    AtlasMaterialEntry& entry = found->second;
    const MaterialDefinition* definition = m_owner ? m_owner->GetMaterialDefinitions().Choose(materialId) : nullptr;
    MaterialRequest request;
    request.materialId = materialId;
    if (definition) {
        request = m_owner->BuildMaterialRequest(materialId, *definition);
    } else {
        // No definition to read: the material keeps its textures.
        for (int j = 0; j < 3; ++j) {
            request.textureIds[j] = entry.textureIds[j];
            const AtlasTextureEntry* texture = entry.textureIds[j] >= 0 ? FindTexture(entry.textureIds[j]) : nullptr;
            request.sizes[j] = texture ? texture->size : 0;
        }
    }

    // Room for every new texture first, so that a failure leaves every count as it was.
    std::vector<std::int32_t> placed;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t id = request.textureIds[j];
        if (id < 0 || id == entry.textureIds[j] || FindTexture(id))
            continue;
        const render::AtlasPosition corner = m_allocator.FindFreeSpace(static_cast<std::uint32_t>(request.sizes[j]));
        if (corner.column == 0xFFFF || corner.row == 0xFFFF || request.sizes[j] <= 0) {
            for (std::int32_t undo : placed)
                RemoveTexture(undo);
            return false;
        }
        PlaceTexture(0, id, static_cast<std::uint32_t>(request.sizes[j]), corner);
        placed.push_back(id);
        m_changed = 1;
    }
    // The material's whole reference count moves with its textures: with 3 references, going from
    // a texture counted 5 to one counted 0 leaves them at 2 and 3.
    const std::int32_t r = entry.refCount;
    for (int j = 0; j < 3; ++j) {
        const std::int32_t oldId = entry.textureIds[j];
        const std::int32_t newId = request.textureIds[j];
        if (oldId != newId) {
            if (oldId >= 0) {
                const auto old = m_textures.find(oldId);
                if (old != m_textures.end() && !old->second.permanent && old->second.refCount > 0) {
                    old->second.refCount = std::max(0, old->second.refCount - r);
                    // Queued rather than removed here; Update and Rebuild call ProcessReleases
                    // afterwards.
                    if (old->second.refCount == 0)
                        m_releasedTextures.push_back(oldId);
                }
            }
            if (newId >= 0) {
                const auto added = m_textures.find(newId);
                if (added != m_textures.end() && !added->second.permanent)
                    added->second.refCount += r;
            }
        }
        entry.textureIds[j] = newId < 0 ? -1 : newId;
    }
    MaterialSettingsBlock block;
    if (definition)
        PackMaterialSettings(block, *definition);
    // Comes after packing, which clears the whole block first.
    ApplyPlacement(block, entry.textureIds);
    // State 0 lets ScheduleSettingsUploads take the new block, even if an older one is still on
    // its way.
    entry.state = 0;
    StorePendingBlock(materialId, block);
    return true;
}

void MaterialAtlas::Rebuild()
{
    std::lock_guard lock(*m_mutex);
    // The format comes first, as the new textures and default images are built from m_formatFlags.
    // The materials follow, to store their blocks again for the new settings texture; negative ids
    // are left out because CreateTextures uploads the default blocks itself.
    ChooseFormat();
    if (m_owner)
        CreateTextures();
    ProcessReleases();
    std::vector<std::int32_t> ids;
    for (const auto& [id, material] : m_materials)
        if (id >= 0)
            ids.push_back(id);
    for (std::int32_t id : ids)
        RefreshMaterial(id);
    ProcessReleases();
    // The loaded images were in the old atlas texture and must be sent again; the default images
    // are refilled by CreateTextures.
    for (auto& [id, texture] : m_textures)
        if (id >= 0)
            texture.state = 0;
    m_changed = 1;
    if (hal::IsMainThread())
        CopySnapshots();
}

void MaterialAtlas::WaitIdle()
{
    if (!hal::IsMainThread())
        return;
    for (;;) {
        {
            // Held just for the test and released before the sleep: the jobs lock the same mutex
            // to finish, so waiting with it held would hang.
            std::lock_guard lock(*m_mutex);
            if (m_inFlight.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(500));
        ReapFinishedJobs();
    }
    std::lock_guard lock(*m_mutex);
    if (m_atlasTexture)
        m_atlasTexture->ReleaseGLObjects();
    if (m_settingsTexture)
        m_settingsTexture->ReleaseGLObjects();
}

}  // namespace kor::graphics
