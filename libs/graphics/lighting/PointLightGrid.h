#pragma once

#include "core/SharedPtr.h"
#include "graphics/lighting/PointLightIndexEffects.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kor::graphics {

// What the grid reads of one light: its record (square, position inside it, level flags, footprint
// rows) with the flicker offset, and the parameters it stores (world position, radius, colour,
// falloff, wrap, shadow caster index or -1).
struct PointLightGridInput {
    std::span<const std::uint32_t> footprint;  // 2r + 1 row words: start << 8 | length
    float x = 0.0f;  // record position inside its square, flicker offset included
    float z = 0.0f;
    std::int32_t squareX = 0;
    std::int32_t squareZ = 0;
    std::int32_t level = 0;
    bool extendsAbove = false;
    bool extendsBelow = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float falloff = 3.5f;
    float wrap = 0.0f;
    std::int32_t shadowIndex = -1;
};

// A square's point-light grid: a 256 x 128 RGBA8 image whose left half lists, per tile of each
// level block, up to four light numbers, and whose right half holds six parameter texels per light
// number (1..255). Rebuilt on the CPU, hashed as written, uploaded only when the hash changed.
// Main thread.
class PointLightGrid : public PointLightGridSquare {
public:
    static constexpr std::int32_t kWidth = 256;
    static constexpr std::int32_t kHeight = 128;
    static constexpr std::size_t kImageBytes = 131072;
    static constexpr std::int32_t kMaxLights = 255;

    // The image bytes, then the 64-bit hash of what was written.
    struct Image {
        alignas(16) std::uint8_t texels[kImageBytes];
        std::uint64_t hash;
    };
    // Uploads the whole image; replaced by tests that count uploads.
    using UploadFunction = std::function<void(render::Texture_OGL* texture, const std::uint8_t* texels)>;

    PointLightGrid();
    ~PointLightGrid();
    PointLightGrid(const PointLightGrid&) = delete;
    PointLightGrid& operator=(const PointLightGrid&) = delete;

    // A new texture from image (or all zero) for square (x, z); the uploaded hash becomes the image's.
    // makeTexture false keeps the grid without GL (tests of the image alone).
    void CreateTexture(const Image* image, std::int32_t squareX, std::int32_t squareZ, bool makeTexture = true);
    // Rewrites the image from lights (the first ownCount are the square's own) and uploads it when
    // its hash differs from the uploaded one. True when it uploaded.
    bool Rebuild(std::int32_t squareX, std::int32_t squareZ, std::span<const PointLightGridInput> lights,
                 std::size_t ownCount);
    // Drops the texture, and the square's index effect with its registry entry (the destructor does
    // this for the square of the last CreateTexture).
    void ReleaseTexture(std::int32_t squareX, std::int32_t squareZ);

    static void FillFootprint(Image& image, std::int32_t n, std::int32_t firstLevel, std::int32_t lastLevel,
                              std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                              std::int32_t lastColumn, std::int32_t maskRowOffset, std::int32_t maskColumnOffset,
                              const std::uint8_t* mask);
    static void StoreLight(Image& image, const PointLightGridInput& light, std::int32_t n, std::int32_t shadowIndex);
    // h ^= FNV-1a-64(bytes) + 0x9E3779B9 + (h << 6) + (h >> 2).
    static void CombineHash(std::uint64_t& hash, const void* bytes, std::size_t size);

    const Image* GetImage() const { return m_image.get(); }
    std::uint64_t GetUploadedHash() const { return m_uploadedHash; }
    std::uint32_t GetUploadCount() const { return m_uploads; }
    const std::string& GetName() const { return m_name; }
    void SetUploadFunction(UploadFunction upload) { m_upload = std::move(upload); }

private:
    void Upload(const std::uint8_t* texels);

    std::uint64_t m_uploadedHash = 0;
    std::unique_ptr<Image> m_image;
    std::string m_name;
    std::int32_t m_squareX = 0;
    std::int32_t m_squareZ = 0;
    std::uint32_t m_uploads = 0;
    UploadFunction m_upload;
};

}  // namespace kor::graphics
