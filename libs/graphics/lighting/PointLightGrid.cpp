/*
 * Packs the lights that reach one map square into an RGBA8 image and uploads it only when its
 * content changes. Rebuild numbers the lights from 1, expands each footprint into a byte mask,
 * writes the number into the tiles it covers and stores the light's data in a separate area to the
 * right of the tiles. A tile has room for four numbers, and 0 marks a free place. Alongside the
 * drawing, the inputs are folded into a hash, which is compared with that of the last upload.
 */
#include "graphics/lighting/PointLightGrid.h"

#include "hal/render/GLEnums.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kor::graphics {
namespace {

static_assert(std::endian::native == std::endian::little, "the tile bytes are read as little-endian words");

void CombineGridValue(std::uint64_t& hash, std::int32_t value) { PointLightGrid::CombineHash(hash, &value, 4); }

// Clamps before scaling, so the code can't leave its range, and drops the fraction: a falloff of
// 3.5 becomes 3.5 * 6553.5, cut to 22937.
std::int32_t GridClampCode(float value, float low, float high, float scale)
{
    return static_cast<std::int32_t>(std::clamp(value, low, high) * scale);
}

// Stores the highest byte in R and the lowest in A, whatever the machine's byte order: 0x01020304
// becomes R 1, G 2, B 3, A 4.
void PutGridWord(std::uint8_t* texel, std::uint32_t value)
{
    texel[0] = static_cast<std::uint8_t>(value >> 24);
    texel[1] = static_cast<std::uint8_t>(value >> 16);
    texel[2] = static_cast<std::uint8_t>(value >> 8);
    texel[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

PointLightGrid::PointLightGrid() = default;
PointLightGrid::~PointLightGrid()
{
    // Goes through ReleaseTexture so that the square's registry entry goes too, not just the
    // members.
    if (texture || effect)
        ReleaseTexture(m_squareX, m_squareZ);
}

// Hashes the bytes with 64-bit FNV-1a and then mixes the result into the running hash. The mix
// depends on the hash so far, so the same values in another order give another result.
void PointLightGrid::CombineHash(std::uint64_t& hash, const void* bytes, std::size_t size)
{
    std::uint64_t f = 0xCBF29CE484222325ull;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        f ^= p[i];
        f *= 0x100000001B3ull;
    }
    hash ^= f + 0x9E3779B9ull + (hash << 6) + (hash >> 2);
}

void PointLightGrid::CreateTexture(const Image* image, std::int32_t squareX, std::int32_t squareZ, bool makeTexture)
{
    m_name = "PointLightGrid (" + std::to_string(squareX) + "," + std::to_string(squareZ) + ")";
    m_squareX = squareX;
    m_squareZ = squareZ;
    // Takes over the hash of a ready image, so a Rebuild that arrives at the same content skips
    // its upload. Without an image it is 0, which makes the next Rebuild upload.
    m_uploadedHash = image ? image->hash : 0;
    if (!makeTexture) {
        texture.Reset();
        return;
    }
    render::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    auto made = MakeShared<render::Texture_OGL>(render::kTexture2D);
    const void* data = image ? static_cast<const void*>(image->texels) : nullptr;
    std::vector<std::uint8_t> zero;
    // With no image the texture starts as zeros, which read as tiles without lights.
    if (!data) {
        zero.assign(kImageBytes, 0);
        data = zero.data();
    }
    made->Create(desc, data, kImageBytes);
    {
        // The lock is held while the shared sampler is looked up and used; if there is no state
        // library yet, the texture gets no sampler here.
        std::lock_guard lock(render::RenderStateLibrary::GetMutex());
        if (const render::RenderStateLibrary* states = render::RenderStateLibrary::Get())
            made->SetSamplerState(states->m_samplers[0], false);
    }
    // The member is replaced last, once the new texture is filled and set up.
    texture = std::move(made);
}

// Draws light n into the tiles of the given levels. Both ends of each range are included, and the
// mask offsets skip the part of the window cut off by the square's edge. The number must be
// 1..255, since it has to fit a byte and differ from a free place.
void PointLightGrid::FillFootprint(Image& image, std::int32_t n, std::int32_t firstLevel, std::int32_t lastLevel,
                                   std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                                   std::int32_t lastColumn, std::int32_t maskRowOffset, std::int32_t maskColumnOffset,
                                   const std::uint8_t* mask)
{
    for (std::int32_t level = firstLevel; level <= lastLevel; ++level) {
        // The four levels share the image as 64 x 64 blocks: 0 top left, 1 to its right, 2 below 0
        // and 3 below 1.
        const std::int32_t rowBase = level > 1 ? 64 : 0;
        const std::int32_t columnBase = (level & 1) ? 64 : 0;
        if (lastRow < firstRow)
            continue;
        for (std::int32_t k = 0; k <= lastRow - firstRow; ++k) {
            // Mask rows are 129 bytes apart however narrow the footprint is, matching the layout
            // Rebuild writes.
            const std::uint8_t* maskRow = mask + static_cast<std::ptrdiff_t>(maskRowOffset + k) * 129;
            std::uint8_t* row = RowAddress(image.texels, firstRow + rowBase + k);
            for (std::int32_t x = firstColumn; x <= lastColumn; ++x) {
                if (!maskRow[maskColumnOffset + (x - firstColumn)])
                    continue;
                // n into the texel's first zero byte (R, G, B, A in memory order): the lowest zero
                // byte of the little-endian word is always flagged exactly.
                std::uint8_t* texel = row + (x + columnBase) * 4;
                std::uint32_t value;
                std::memcpy(&value, texel, 4);
                const std::uint32_t zero = (value - 0x01010101u) & ~value & 0x80808080u;
                // The tile already holds four lights, so this one is left out there. Lights
                // earlier in the list therefore take precedence.
                if (zero == 0)
                    continue;
                // The flag is the top bit of the free byte, and clearing the low three bits of its
                // position gives the shift. For 0x00000503 the lowest flag is bit 23, so the shift
                // is 16 and light 9 makes it 0x00090503.
                value |= static_cast<std::uint32_t>(n & 0xFF) << (std::countr_zero(zero) & ~7);
                std::memcpy(texel, &value, 4);
            }
        }
    }
    // The window is hashed instead of the tiles written, which is far less work; Rebuild adds the
    // footprint rows, and together they determine what was drawn.
    for (const std::int32_t value : {n, firstLevel, lastLevel, firstRow, lastRow, firstColumn, lastColumn,
                                     maskRowOffset, maskColumnOffset})
        CombineGridValue(image.hash, value);
}

void PointLightGrid::StoreLight(Image& image, const PointLightGridInput& light, std::int32_t n,
                                std::int32_t shadowIndex)
{
    // A light's data fills six texels of one row, starting at column 128 for numbers below 128 and
    // at column 192 above that: light 200 is in row 72, column 192.
    std::uint8_t* texel = RowAddress(image.texels, n & 127) + (n < 128 ? 128 : 192) * 4;
    // Positions are cut to whole units, and the hash uses these values, so a movement within one
    // unit causes no upload.
    const std::int32_t position[3] = {static_cast<std::int32_t>(light.position[0]),
                                      static_cast<std::int32_t>(light.position[1]),
                                      static_cast<std::int32_t>(light.position[2])};
    for (std::int32_t i = 0; i < 3; ++i)
        PutGridWord(texel + i * 4, static_cast<std::uint32_t>(position[i]));
    // Maps 0..33280 units to 16 bits: a radius of 1280 becomes 2520. It shares its texel with the
    // shadow index, of which the low 16 bits are kept, so -1 is stored as 0xFFFF.
    const auto radiusCode = static_cast<std::uint16_t>(static_cast<std::uint32_t>(light.radius * 65535.0f / 33280.0f));
    const auto shadow = static_cast<std::uint16_t>(shadowIndex);
    PutGridWord(texel + 12, static_cast<std::uint32_t>(radiusCode) << 16 | shadow);
    std::uint32_t colour = 0;
    // Shifting before each channel leaves colour[0] in the top byte, which PutGridWord puts into
    // R. Channels are expected in 0..1; 0.5 becomes 127.
    for (std::int32_t c = 0; c < 4; ++c)
        colour = colour << 8 | (static_cast<std::uint32_t>(light.colour[c] * 255.0f) & 0xFFu);
    PutGridWord(texel + 16, colour);
    const std::int32_t falloffCode = GridClampCode(light.falloff, 0.1f, 10.0f, 65535.0f / 10.0f) & 0xFFFF;
    const std::int32_t wrap = GridClampCode(light.wrap, 0.0f, 1.0f, 255.0f);
    // Falloff takes R and G, wrap takes B, and A stays 0.
    PutGridWord(texel + 20, static_cast<std::uint32_t>(falloffCode) << 16 | static_cast<std::uint32_t>(wrap) << 8);

    // Hashes the codes as stored, not the floats they came from, so a change too small to alter a
    // code leaves the hash alone. A field added to the texels has to be added here as well, or its
    // changes would not be uploaded.
    CombineGridValue(image.hash, n);
    for (const std::int32_t p : position)
        CombineGridValue(image.hash, p);
    CombineHash(image.hash, &radiusCode, 2);
    CombineGridValue(image.hash, shadowIndex);
    CombineGridValue(image.hash, static_cast<std::int32_t>(colour));
    CombineGridValue(image.hash, falloffCode);
    CombineGridValue(image.hash, wrap);
}

// The square's own lights must come first in the list, ownCount of them; those after are taken as
// belonging to other squares and are shifted. Returns whether the content counted as changed.
bool PointLightGrid::Rebuild(std::int32_t squareX, std::int32_t squareZ, std::span<const PointLightGridInput> lights,
                             std::size_t ownCount)
{
    // The image is kept between calls, so the old numbers must be wiped: FillFootprint only adds
    // to free places and would pile new lights onto old ones.
    if (m_image)
        std::memset(m_image->texels, 0, kImageBytes);
    else
        m_image = std::make_unique<Image>();
    m_image->hash = 0;
    std::vector<std::uint8_t> mask;
    std::int32_t n = 1;
    // Lights beyond kMaxLights are ignored, so the order of the list decides which ones are kept.
    for (std::size_t i = 0; i < lights.size() && n <= kMaxLights; ++i, ++n) {
        const PointLightGridInput& light = lights[i];
        const auto rows = static_cast<std::int32_t>(light.footprint.size());
        // Rows of 129 bytes; only the 2r + 1 columns of the window are ever read, so only they are
        // cleared.
        const auto width = static_cast<std::uint32_t>(std::min(rows, 129));
        // The mask is reused from light to light and only grows. An empty footprint still gets one
        // row, so the pointer handed on is valid.
        if (mask.size() < static_cast<std::size_t>(std::max(rows, 1)) * 129)
            mask.resize(static_cast<std::size_t>(std::max(rows, 1)) * 129);
        for (std::int32_t j = 0; j < rows; ++j) {
            std::uint8_t* maskRow = &mask[static_cast<std::size_t>(j) * 129];
            const std::uint32_t word = light.footprint[static_cast<std::size_t>(j)];
            const std::uint32_t start = std::min<std::uint32_t>((word >> 8) & 0xFFu, width - 1);
            const std::uint32_t length = std::min<std::uint32_t>(word & 0xFFu, width - start);
            // One pass that clears and sets (short rows: no call per run).
            for (std::uint32_t c = 0; c < width; ++c)
                maskRow[c] = static_cast<std::uint8_t>(c - start < length);
        }
        // Tiles are 512 units wide, so x = 1300 lies in tile 2; with 5 rows the window then spans
        // tiles 0 to 4.
        const std::int32_t cx = static_cast<std::int32_t>(light.x) >> 9;
        const std::int32_t cz = static_cast<std::int32_t>(light.z) >> 9;
        const std::int32_t half = rows / 2;
        std::int32_t x0 = cx - half;
        std::int32_t x1 = cx + half;
        std::int32_t z0 = cz - half;
        std::int32_t z1 = cz + half;
        // A square is 64 tiles wide, so a light one square further along x with window -2..4
        // becomes 62..68 here and is clipped to 62..63.
        if (i >= ownCount) {
            x0 += (light.squareX - squareX) * 64;
            x1 += (light.squareX - squareX) * 64;
            z0 += (light.squareZ - squareZ) * 64;
            z1 += (light.squareZ - squareZ) * 64;
        }
        // A window wholly outside the square ends with last below first and draws nothing, yet the
        // light still uses up a number and a data row.
        const std::int32_t firstRow = std::max(z0, 0);
        const std::int32_t lastRow = std::min(z1, 63);
        // Clipping at the low edge drops the first mask rows: a window starting at row -3 is read
        // from mask row 3 on.
        const std::int32_t maskRowOffset = z0 < 0 ? -z0 : 0;
        const std::int32_t firstColumn = std::max(x0, 0);
        const std::int32_t lastColumn = std::min(x1, 63);
        const std::int32_t maskColumnOffset = x0 < 0 ? -x0 : 0;
        // Levels run from 0 to 3, so extending above or below means going all the way to that end.
        const std::int32_t lastLevel = light.extendsAbove ? 3 : light.level;
        const std::int32_t firstLevel = light.extendsBelow ? 0 : light.level;
        FillFootprint(*m_image, n, firstLevel, lastLevel, firstRow, lastRow, firstColumn, lastColumn, maskRowOffset,
                      maskColumnOffset, mask.data());
        // The rows themselves: a footprint that changes under the same window must change the hash.
        // Folded into one value first, so that a wide footprint costs one combination.
        std::uint64_t rowsDigest = static_cast<std::uint64_t>(rows);
        for (const std::uint32_t word : light.footprint) {
            // Multiplying after each word makes the order of the rows count, and the shift brings
            // high bits back down into the low ones.
            rowsDigest = (rowsDigest ^ word) * 0x9E3779B97F4A7C15ull;
            rowsDigest ^= rowsDigest >> 29;
        }
        CombineHash(m_image->hash, &rowsDigest, 8);
        StoreLight(*m_image, light, n, light.shadowIndex);
    }
    // An uploaded hash of 0 means nothing is known to be on the texture, so it never counts as a
    // match.
    if (m_uploadedHash != 0 && m_uploadedHash == m_image->hash)
        return false;
    Upload(m_image->texels);
    m_uploadedHash = m_image->hash;
    return true;
}

// A set m_upload takes the place of the texture update and is called even if no texture was made.
// The counter goes up in either case, also when there is nothing to write to.
void PointLightGrid::Upload(const std::uint8_t* texels)
{
    ++m_uploads;
    if (m_upload) {
        m_upload(texture.Get(), texels);
        return;
    }
    if (texture)
        texture->UpdateRegion(0, 0, 0, 0, kWidth, kHeight, 1, render::TextureFormat_RGBA8,
                              render::TextureDataSource(texels, 0, 0, 0));
}

void PointLightGrid::ReleaseTexture(std::int32_t squareX, std::int32_t squareZ)
{
    texture.Reset();
    std::int32_t key = 0;
    // The registry is only touched if this grid holds an effect and the square has a key. The
    // buffers are released before the entry is erased, while the pointer from Find can still be
    // used.
    if (effect && PointLightIndexRegistry::MakeKey(squareX, squareZ, key)) {
        PointLightIndexRegistry& registry = PointLightIndexRegistry::Get();
        if (PointLightIndicesEffect* registered = registry.Find(key)) {
            registered->ReleaseBuffers();
            registry.Erase(key);
        }
    }
    effect.Reset();
    // Forgets the last upload, so the next Rebuild sends the image again even if the lights are
    // the same.
    m_uploadedHash = 0;
}

}  // namespace kor::graphics
