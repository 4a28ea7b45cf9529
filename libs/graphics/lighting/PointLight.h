#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "graphics/lighting/LightAnimation.h"
#include "graphics/lighting/PointLightShadowCaster.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::graphics {

// One point light as a square's light file stores it: level, position inside its square, the
// tiles it reaches (footprint rows of a (2r + 1)-column window), colour, radius, the intensity
// animation, shadow and volumetric settings. Shared and read-only once decoded and placed.
struct PointLight {
    using Animation = LightAnimationBlock;
    using Volumetric = PointLightVolumetric;

    std::int32_t level = -1;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    std::int32_t squareX = 0;
    std::int32_t squareZ = 0;
    std::uint8_t lit = 1;
    std::uint8_t extendsBelow = 0;
    std::uint8_t extendsAbove = 0;
    std::vector<std::uint32_t> footprint;
    std::int8_t animationMode = -1;
    std::uint32_t colour = 0;
    std::uint32_t radius = 0;
    std::uint32_t footprintRows = 0;
    std::uint8_t groundRelative = 1;
    std::int32_t animationDefinition = -1;
    Animation animation;
    std::int32_t recordValue = -1;
    std::int32_t freeLightKey = -1;
    float intensity = 15.0f;
    float falloff = 3.5f;
    float wrap = 0.0f;
    std::uint8_t castsShadow = 0;
    float shadowStrength = 1.0f;
    Volumetric volumetric;
    std::uint8_t spare = 1;
    std::uint8_t followsOwner = 1;
    std::uint32_t phaseOffset = 0;
    std::uint8_t valid = 1;
    std::uint8_t boundsDirty = 1;
    math::AABB worldBox = math::AABB::Empty();

    // A record with every default in a slot of the records' pool.
    static shared_ptr<PointLight> CreateShared();
    // One record at the reader's position; a reader with no data gives the defaults. A record cut
    // short by the end of the data gives null (the reader is failed).
    static shared_ptr<PointLight> Decode(io::ByteReader& reader);
    // Base, amplitude, rate and waveform from the animation mode.
    void ApplyAnimationMode();
    // This record as a copy of definition placed at position; level -1 keeps the definition's.
    void InitFromDefinition(const PointLight& definition, const std::array<float, 3>& position, std::int32_t level);
    // The world box (the radius around the light's world position), recomputed when stale.
    const math::AABB& GetWorldBounds();
    // Everything but the lit and ground-relative flags and the volumetric block alike.
    bool IsSameLight(const PointLight& other) const;
};

// The lights of one light file's bytes (count byte, then records) for square (x, z): invalid and
// repeated records dropped; a file that ends inside a record keeps the records before it.
void DecodePointLightGroup(std::vector<shared_ptr<PointLight>>& list, const std::uint8_t* data, std::size_t size,
                           std::int32_t x, std::int32_t z);

}  // namespace kor::graphics

KOR_OBJECT_POOL_TRAITS(kor::graphics::PointLight, 64, true);
