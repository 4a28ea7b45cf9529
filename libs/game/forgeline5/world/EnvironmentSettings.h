#pragma once

#include "content/assets/ModelBuildTask.h"
#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/SkyBoxType.h"

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace kor::game {

struct EnvironmentOverride;

// The environment of one area of the world: sun, distance fog, light scattering, volumetric
// scattering, post-process values, colour remap, sky box, environment map and the two values used
// while light probes are captured. Decoded from an area file (227 bytes, big-endian), built with
// defaults, or copied with an override applied. Shared read-only once handed out; only the sky-box
// definition and model are filled in later by the world. Main thread.
class EnvironmentSettings {
public:
    static constexpr std::size_t kRecordSize = 227;
    static constexpr std::uint32_t kNoRemapTexture = 0xFFFFFFFFu;

    struct Sun {
        std::uint32_t colour = 0xFFFFFFFFu;  // 0xRRGGBBAA
        math::Vector3 direction{-50.0f, 60.0f, -60.0f};
        float ambientIntensity = 295.0f / 256.0f;
        float sunIntensity = 179.0f / 256.0f;
        float thirdIntensity = 1.2f;
        float environmentMapA = 1.1f;
        float environmentMapB = 2.75f;
        float shadowStrength = 1.0f;
    };
    struct Fog {
        bool enabled = true;
        std::uint32_t colour = 0xC8C0A8FFu;
        std::uint32_t densityCode = 0;
        float farCap = 0.0f;
        float scalars[3] = {32.0f, 8.0f, 0.0f};
    };
    struct Scattering {
        // Rows of four whose fourth component stays 0.
        math::Vector4 vector1{0.3f, 0.3f, 0.3f, 0.0f};
        math::Vector4 vector2{0.3f, 0.3f, 0.5f, 0.0f};
        math::Vector4 vector3{0.6f, 0.6f, 0.6f, 0.0f};
        float scalars[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
        bool enabled = true;
    };
    struct Volumetric {
        float scalars[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
        math::Vector3 colour1{1.0f, 0.7f, 0.5f};
        math::Vector3 colour2{0.025f, 0.025f, 0.025f};
        float scalar9 = 1.0f;
    };
    struct PostProcess {
        bool enabled = true;
        std::int32_t mode = 3;
        // Slot 4 (index 3) is set by neither file nor override.
        math::TimedFloat slots[6] = {{0, 0.0f, 0, 0.01f}, {0, 0.0f, 0, 1.5f}, {0, 0.0f, 0, 0.55f},
                                     {0, 0.0f, 0, 0.0f},  {0, 0.0f, 0, 3.0f}, {0, 0.0f, 0, 0.5f}};
        std::uint8_t trailingFlag = 1;
    };
    struct ColourRemap {
        float strength = 1.0f;
        std::array<std::uint32_t, 3> ids{kNoRemapTexture, kNoRemapTexture, kNoRemapTexture};
        std::array<float, 3> weights{0.0f, 0.0f, 0.0f};
    };

    // Every field at its default.
    EnvironmentSettings() = default;
    // The defaults, then the 227-byte record at the reader's cursor (left behind it). A reader with
    // fewer bytes left fails and the record keeps its defaults; nothing past the end is read.
    explicit EnvironmentSettings(io::ByteReader& reader);
    // A copy takes new references on the sky-box handles.
    EnvironmentSettings(const EnvironmentSettings&) = default;
    EnvironmentSettings& operator=(const EnvironmentSettings&) = default;

    // Every value field back to its default except the post-process trailing flag; the sky-box
    // definition and model stay.
    void Reset();
    // Applies the present fields of an override (nothing when none is present). The record must
    // be a private copy.
    void ApplyOverrides(const EnvironmentOverride& override);
    // Exact equality of everything but the volumetric group, the slot times and the sky-box model;
    // floats with == (NaN never equal, -0 equals +0); the sky-box definition by identity.
    bool Equals(const EnvironmentSettings& other) const;
    // The fields that matter for light-probe lighting; stable within a run, never stored.
    std::uint64_t Hash() const;

    Sun sun;
    Fog fog;
    Scattering scattering;
    Volumetric volumetric;
    PostProcess postProcess;
    math::Vector3 postProcessVector{0.0f, 0.0f, 0.0f};
    std::int32_t skyBoxId = -1;
    shared_ptr<config::SkyBoxType> skyBoxDefinition;
    util::AsyncModel skyBoxModel;
    bool areaFlag = false;
    std::int32_t environmentMapId = -1;
    ColourRemap colourRemap;
    float probeSkyBrightness = 0.15f;
    math::Vector3 probeOffset{0.0f, 0.0f, 0.0f};

private:
    // The whole record is known to be there: read without per-field checks.
    void Decode(const std::uint8_t* record);
};

// Three big-endian floats (from a reader, or from a cursor with the same read forms).
template <typename Reader>
math::Vector3 ReadEnvironmentVector(Reader& reader)
{
    math::Vector3 v;
    v.x = reader.ReadFloat();
    v.y = reader.ReadFloat();
    v.z = reader.ReadFloat();
    return v;
}
// A 0x??RRGGBB colour as three channels / 255; the top byte ignored.
math::Vector3 UnpackUnitColour(std::uint32_t value);

// The hash-combine step of environment hashes: seed ^ (h + 0x9E3779B9 + (seed << 6) + (seed >> 2)).
constexpr std::uint64_t CombineEnvironmentHash(std::uint64_t seed, std::uint64_t h)
{
    return seed ^ (h + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

}  // namespace kor::game
