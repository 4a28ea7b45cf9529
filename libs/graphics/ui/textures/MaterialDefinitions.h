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

    // The render material as the renderer's material list converts it from a loaded definition
    // file; present is its valid flag, extended says layout != 0, and the texture ids and sizes
    // above repeat the layout's textures. A fresh record is the empty render material.
    std::uint8_t layout = 0;
    std::int32_t index = -1;
    std::int32_t textureSize = 0;
    bool flagsA[5] = {false, false, false, false, false};
    bool flagE6 = false;  // extra byte 2 is 6
    bool flagE1 = false;  // extra byte 2 is 1
    std::int32_t textureA = 0;
    std::int32_t textureB = 0;
    bool flagB1 = false;
    bool flagS = false;
    float valueD = 0;
    bool extraPresent = false;
    std::uint8_t extraByte6 = 0;  // colour blend weight of models
    std::uint8_t extraByte5 = 0;  // colour brightness of models
    bool extraFlag3 = false;
    std::int32_t layerTextures[3] = {-1, -1, -1};
    std::int32_t layerSizes[3] = {0, 0, 0};
    std::uint32_t layerValue15 = 0;
    float layerValue6 = 1.0f;
    float layerValue16 = 0;
    float layerValue17 = 0;
    float layerValue14 = 1.0f;
    std::uint8_t byteL = 0;
    std::uint32_t valueE = 0;
    std::uint32_t valueF = 0;
    float tiling[4] = {0, 0, 0, 0};
    float speedU = 0;
    float speedV = 0;
    bool flagC0 = false;
    bool flagC2 = false;
    bool flagC3 = false;
    bool flagT = false;
    bool flagC21 = false;
    bool flagC20 = false;
    float valueG = 0;
    float valueH = 0;
    float valueK[3] = {0, 0, 0};
    std::uint8_t byteM = 0;
    std::uint8_t modeN = 0;  // 1: alpha-tested
    std::int32_t valueP = 0;
    std::uint8_t fieldQ1 = 255;
    std::uint8_t fieldQ2 = 255;
    std::uint32_t colour = 0;  // 0x00RRGGBB from the HSL palette
};

// The name the model and terrain code use for an entry of the renderer's material list.
using RenderMaterial = MaterialDefinition;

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
