#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::graphics {

// The part of a material definition that the atlases and the settings packing read. The renderer
// owns the definitions; this is the record it hands over.
struct MaterialDefinition {
    std::uint8_t present = 0;   // the definition exists
    std::uint8_t extended = 0;  // three textures, emissive and physically based terms
    std::uint8_t hasTexture = 0;
    std::int32_t firstTextureId = -1;
    // Texture ids (-1 for none) and square sizes in texels of the three textures, for the requests.
    std::int32_t textureIds[3] = {-1, -1, -1};
    std::int32_t textureSizes[3] = {0, 0, 0};

    // 0 or 3 clamp, 1 repeat, 2 mirrored repeat, 255 unset.
    std::uint8_t wrapU = 0;
    std::uint8_t wrapV = 0;
    float uvAnimation[2] = {0, 0};
    float viewportMapUVScale[2] = {0, 0};
    float viewportMapUVAnimation[2] = {0, 0};
    float specular = 0;
    float specularScale = 1;
    float normalScale = 1;
    float emissiveScale = 1;
    std::uint32_t emissiveColour = 0;  // 0x00RRGGBB
    float fresnelExponent = 0;
    float nonMetalSpecular = 0;
    float refraction = 0;
};

// One material as atlases place it: the material id and its three textures (colour, normal map,
// third texture), ids -1 and sizes 0 where unused. Sizes are interior square sizes in texels.
struct MaterialRequest {
    std::int32_t materialId = -1;
    std::int32_t textureIds[3] = {-1, -1, -1};
    std::int32_t sizes[3] = {0, 0, 0};

    bool operator==(const MaterialRequest&) const = default;
};

// The renderer's material definitions by id, with a default definition. Read on the thread that
// places materials; the renderer refreshes it between ticks.
struct MaterialDefinitionList {
    std::vector<MaterialDefinition> entries;
    MaterialDefinition defaultDefinition;

    // The definition of id when id is not -1, lies below the count and is present; otherwise the
    // default when that is present; null with an empty list or neither.
    const MaterialDefinition* Choose(std::int32_t id) const;
};

// Turns a definition into a request (the model code's builder: which textures it keeps follows the
// "Texturing" option). The default keeps textures 0 and 1, and 2 only for extended definitions.
using MaterialRequestBuilder = std::function<MaterialRequest(std::int32_t materialId, const MaterialDefinition&)>;
MaterialRequest BuildDefaultMaterialRequest(std::int32_t materialId, const MaterialDefinition& definition);

}  // namespace kor::graphics
