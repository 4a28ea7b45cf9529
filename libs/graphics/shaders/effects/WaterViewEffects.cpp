/*
 * Supplies water programs with the scene views they sample: a planar reflection map and a copy
 * target for refraction. Both effects borrow render targets from the host's pool and must hand
 * them back before dropping their reference, so the host and its pool have to outlive them.
 * Initialise finds the texture units and sets up the uniform block, a sizing call then acquires
 * the target, and ApplyToProgram binds the textures with their constants. Quality level and screen
 * size determine the target's dimensions, and an unchanged size keeps the existing target.
 */
#include "graphics/shaders/effects/WaterViewEffects.h"

#include "hal/render/DeviceCaps.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace kor::graphics {

namespace {

const render::HashedName kReflectionMapName{"uReflectionMap"};
const render::HashedName kRefractionMapName{"uRefractionMap"};
const render::HashedName kRefractionDepthName{"uRefractionDepth"};
const render::HashedName kReflectionContributionName{"uWaterReflectionMapContribution"};
const render::HashedName kReflectionStrengthName{"uWaterReflectionStrength"};
const render::HashedName kRefractionParamsName{"uRefractionParams"};
const render::HashedName kRefractionLookupName{"uRefractionViewportLookupScale"};
constexpr std::uint32_t kWaterViewTexture2D = 0x0DE1;
constexpr std::uint32_t kWaterViewTexture2DArray = 0x8C1A;

// The layer count travels in depth, so 1 describes a single image. One sample and one mip level
// mean that the target is neither multisampled nor given a mip chain.
render::TextureDesc WaterViewDesc(std::int32_t width, std::int32_t height, std::int32_t layers, std::int32_t format)
{
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = layers;
    desc.samples = 1;
    desc.mipLevels = 1;
    desc.format = format;
    desc.renderTargetAttachment = 1;
    return desc;
}

}  // namespace

const render::HashedName PlanarReflectionEffect::kBlockName{"PlanarReflectionConsts"};
const render::HashedName RefractionEffect::kBlockName{"RefractionConsts"};

// ---- reflection

PlanarReflectionEffect::PlanarReflectionEffect(const EffectHost* host)
    : BlockEffect(kBlockName, kBinding, sizeof(PlanarReflectionBlock)), m_host(host)
{
}

// The map goes back to the pool through the host pointer, which must still be valid at this point.
PlanarReflectionEffect::~PlanarReflectionEffect() { ReleaseMap(); }

bool PlanarReflectionEffect::Initialise()
{
    if (m_host != nullptr && m_host->textureUnits != nullptr)
        m_unit = m_host->textureUnits->Find(static_cast<std::uint32_t>(kUnitKey));
    // A negative unit means that none was found, and the short circuit then leaves Setup uncalled.
    return m_unit >= 0 && Setup();
}

void PlanarReflectionEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&,
                                            ShaderProgram& program)
{
    // The whole struct is uploaded, padding included, so the padding is given a defined value
    // first.
    m_block.pad[0] = m_block.pad[1] = 0.0f;
    if (!m_holder.ApplyBlock(drawState, program, &m_block, sizeof m_block)) {
        SetFloat(program, kReflectionContributionName, m_block.uWaterReflectionMapContribution);
        SetFloat(program, kReflectionStrengthName, m_block.uWaterReflectionStrength);
    }
    // The constants are applied even without a map; only the sampler binding is skipped.
    if (m_map) {
        const render::AttachmentList& colours = m_map->GetColourTextures();
        if (!colours.empty())
            BindTextureIntoDraw(drawState, program, kReflectionMapName, m_unit, colours[0]);
    }
}

// Leaves the reflection map alone, in contrast to the refraction effect, whose version gives up
// its target too.
void PlanarReflectionEffect::ReleaseBuffers()
{
    m_holder.Release();
}

void PlanarReflectionEffect::ReleaseMap()
{
    // The pool must be told while m_map still refers to the target, hence before the reset.
    // Without a pool only the reference is dropped.
    if (m_map && m_host != nullptr && m_host->targets != nullptr)
        m_host->targets->Release(m_map);
    m_map.Reset();
}

// With npot the map follows the back buffer: 1920 x 1080 gives 480 x 270 at level 0 and 960 x 540
// at level 1. Without it the sizes are fixed powers of two, such as 512 x 256 at level 0. Levels
// outside -1 to 3 get 2048 x 2048 whatever the back buffer is.
PlanarReflectionEffect::MapSize PlanarReflectionEffect::MapSizeFor(std::int32_t level, std::int32_t backWidth,
                                                                   std::int32_t backHeight, bool npot)
{
    switch (level) {
    case -1: return {};
    case 0: return npot ? MapSize{backWidth / 4, backHeight / 4} : MapSize{512, 256};
    case 1: return npot ? MapSize{backWidth / 2, backHeight / 2} : MapSize{1024, 512};
    case 2:
    case 3: return npot ? MapSize{backWidth, backHeight} : MapSize{2048, 1024};
    default: return {2048, 2048};
    }
}

// Remembers the back buffer and rebuilds the map only if its size would differ. True also covers
// the cases where nothing had to be done.
bool PlanarReflectionEffect::SetBackBuffer(std::int32_t width, std::int32_t height, bool npot)
{
    if (width == m_backWidth && height == m_backHeight && npot == m_npot)
        return true;
    // Stored before the rebuild, because OnQualityChanged computes the map size from these
    // members.
    m_backWidth = width;
    m_backHeight = height;
    m_npot = npot;
    const MapSize size = MapSizeFor(GetQualityLevel(), width, height, npot);
    // With no map yet there is nothing to resize, so the values just wait for OnQualityChanged.
    // With fixed sizes a window resize usually lands here as well, since the result depends on the
    // level alone.
    if (!m_map || (size.width == m_mapWidth && size.height == m_mapHeight))
        return true;
    return OnQualityChanged(GetQualityLevel());
}

bool PlanarReflectionEffect::OnQualityChanged(std::int32_t level)
{
    // The old map is returned before a new one is requested, so a failure below leaves the effect
    // without a map.
    ReleaseMap();
    const MapSize size = MapSizeFor(level, m_backWidth, m_backHeight, m_npot);
    // Integer division can reach zero: a back buffer 3 pixels wide at level 0 gives 3 / 4 = 0.
    if (size.width <= 0 || size.height <= 0)
        return false;
    // Without a pool the size is still recorded and the call succeeds, but no map exists.
    if (m_host != nullptr && m_host->targets != nullptr) {
        const render::TextureDesc colour = WaterViewDesc(size.width, size.height, 1, render::TextureFormat_RGBA8);
        const render::TextureDesc depth = WaterViewDesc(size.width, size.height, 1, render::TextureFormat_D16);
        m_map = m_host->targets->Acquire("ReflectionMap", kWaterViewTexture2D, &colour, 1, depth, 1, false);
        if (!m_map)
            return false;
    }
    m_mapWidth = size.width;
    m_mapHeight = size.height;
    // Matches the D16 depth format requested above.
    m_depthBits = 16;
    return true;
}

// ---- refraction

RefractionEffect::RefractionEffect(const EffectHost* host)
    : BlockEffect(kBlockName, kBinding, sizeof(RefractionBlock)), m_host(host)
{
}

RefractionEffect::~RefractionEffect() { ReleaseTarget(); }

// The refraction target is acquired as a 2D array texture even with one layer, so array support is
// required.
bool RefractionEffect::CanEnable() { return render::CapsOrNone().m_GLTextureArray; }

bool RefractionEffect::Initialise()
{
    if (m_host != nullptr && m_host->textureUnits != nullptr) {
        m_mapUnit = m_host->textureUnits->Find(static_cast<std::uint32_t>(kMapUnitKey));
        m_depthUnit = m_host->textureUnits->Find(static_cast<std::uint32_t>(kDepthUnitKey));
    }
    // Both the colour and the depth unit must be found before the block is set up.
    return m_mapUnit >= 0 && m_depthUnit >= 0 && Setup();
}

void RefractionEffect::ApplyToProgram(render::DrawState& drawState, render::RenderContext&, ShaderProgram& program)
{
    // Without a target even the constants are skipped, so CreateTarget must have succeeded before
    // the draw.
    if (!m_target)
        return;
    const render::AttachmentList& colours = m_target->GetColourTextures();
    render::Texture_OGL* colour = colours.empty() ? nullptr : colours[0];
    if (colour != nullptr) {
        const render::TextureDesc& desc = colour->GetDesc();
        // Taken from the texture itself, so it follows the target's real size: four layers at 960
        // x 540 give {4, 0, 960, 540}.
        m_block.uRefractionViewportLookupScale = {static_cast<float>(desc.depth), 0.0f, static_cast<float>(desc.width),
                                                  static_cast<float>(desc.height)};
    }
    if (!m_holder.ApplyBlock(drawState, program, &m_block, sizeof m_block)) {
        SetVec4(program, kRefractionParamsName, &m_block.uRefractionParams.x);
        SetVec4(program, kRefractionLookupName, &m_block.uRefractionViewportLookupScale.x);
    }
    BindTextureIntoDraw(drawState, program, kRefractionMapName, m_mapUnit, colour);
    BindTextureIntoDraw(drawState, program, kRefractionDepthName, m_depthUnit, m_target->GetDepthStencilTexture());
}

void RefractionEffect::ReleaseTarget()
{
    if (m_target && m_host != nullptr && m_host->targets != nullptr)
        m_host->targets->Release(m_target);
    m_target.Reset();
}

void RefractionEffect::ReleaseBuffers()
{
    m_holder.Release();
    // Once the buffers are released the target is gone too, so CreateTarget has to run again
    // before this effect applies anything.
    ReleaseTarget();
}

// Makes the target match the source's colour format and the requested size, reusing the current
// one where size and format agree. A call rejected for its source leaves the current target in
// place.
bool RefractionEffect::CreateTarget(std::int32_t width, std::int32_t height, const render::RenderTarget_OGL* source,
                                    bool transblurency)
{
    if (source == nullptr || source->GetColourTextures().empty() || source->GetColourTextures()[0] == nullptr)
        return false;
    const std::int32_t format = source->GetColourTextures()[0]->GetDesc().format;
    // Sizes may come in negative; only their magnitude matters here.
    width = width < 0 ? -width : width;
    height = height < 0 ? -height : height;
    // Below level 4 the target has half the width and height, so 1920 x 1080 becomes 960 x 540.
    // This precedes the comparison because the existing target was stored at its reduced size; a
    // width of 1 becomes 0 and is refused further down.
    if (GetQualityLevel() < 4) {
        width /= 2;
        height /= 2;
    }
    if (m_target) {
        const render::AttachmentList& colours = m_target->GetColourTextures();
        const render::Texture_OGL* colour = colours.empty() ? nullptr : colours[0];
        if (colour != nullptr && colour->GetDesc().width == width && colour->GetDesc().height == height &&
            colour->GetDesc().format == format)
            return true;
    }
    ReleaseTarget();
    if (m_host == nullptr || m_host->targets == nullptr || width <= 0 || height <= 0)
        return false;
    const render::Texture_OGL* sourceDepth = source->GetDepthStencilTexture();
    // Transblurency asks for four colour layers instead of one, while the depth texture stays at a
    // single layer.
    const render::TextureDesc colour = WaterViewDesc(width, height, transblurency ? 4 : 1, format);
    // The depth format copies the source's, or is None if the source has no depth texture.
    const render::TextureDesc depth = WaterViewDesc(
        width, height, 1, sourceDepth != nullptr ? sourceDepth->GetDesc().format : render::TextureFormat_None);
    m_target = m_host->targets->Acquire("RefractionRT", kWaterViewTexture2DArray, &colour, 1, depth, 1, false);
    // Counts requests to the pool, so calls that reuse the target leave it unchanged.
    ++m_creations;
    return static_cast<bool>(m_target);
}

}  // namespace kor::graphics
