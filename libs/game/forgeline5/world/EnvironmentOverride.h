#pragma once

#include "core/io/ByteReader.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <optional>

namespace kor::game {

// The server's override of the environment around the player (message 171): for every overridable
// field an optional value, a flag per group set when any field of the group is present, whether any
// field is present at all, and the transition time. Plain record; main thread.
struct EnvironmentOverride {
    struct Sun {
        bool present = false;
        std::optional<std::uint32_t> colour;
        std::optional<float> ambientIntensity;
        std::optional<float> sunIntensity;
        std::optional<float> thirdIntensity;
        std::optional<math::Vector3> direction;
        std::optional<float> shadowStrength;
        std::optional<float> environmentMapA;
        std::optional<float> environmentMapB;
    };
    struct Fog {
        bool present = false;
        std::optional<std::uint32_t> colour;
        std::optional<std::uint32_t> densityCode;
        std::optional<float> farCap;
        std::optional<float> scalars[3];
    };
    struct Scattering {
        bool present = false;
        std::optional<bool> enabled;
        std::optional<float> scalars[4];
        std::optional<math::Vector3> vector1;
        std::optional<math::Vector3> vector2;
        std::optional<math::Vector3> vector3;
    };
    struct Volumetric {
        bool present = false;
        // Index 7 holds the message's eighth value, which nothing applies.
        std::optional<float> scalars[8];
        std::optional<math::Vector3> colour1;
        std::optional<math::Vector3> colour2;
    };
    struct PostProcess {
        bool present = false;
        std::optional<bool> enabled;
        std::optional<std::int32_t> mode;
        // Slots 1, 2, 3, 5 and 6.
        std::optional<float> slots[5];
    };
    struct ColourRemap {
        bool present = false;
        std::optional<std::uint32_t> ids[3];
        std::optional<float> weights[3];
    };
    struct ProbeSky {
        bool present = false;
        std::optional<float> brightness;
    };

    // Nothing present, transition 0.
    EnvironmentOverride() = default;
    // A message body at the reader's cursor (left behind it). A body shorter than its mask
    // announces fails the reader; the caller drops the record then.
    explicit EnvironmentOverride(io::ByteReader& reader);

    Sun sun;
    Fog fog;
    std::optional<float> postProcessVectorX;
    std::optional<float> postProcessVectorY;
    std::optional<float> postProcessVectorZ;
    std::optional<std::int32_t> environmentMapId;
    std::optional<std::int32_t> skyBoxId;
    ColourRemap colourRemap;
    PostProcess postProcess;
    Scattering scattering;
    Volumetric volumetric;
    ProbeSky probeSky;
    bool anyPresent = false;
    std::uint32_t transitionMs = 0;

private:
    void ReadSun(io::ByteReader& reader, std::uint64_t mask);
    void ReadFog(io::ByteReader& reader, std::uint64_t mask);
    void ReadPostProcess(io::ByteReader& reader, std::uint64_t mask);
    void ReadScattering(io::ByteReader& reader, std::uint64_t mask);
    void ReadVolumetric(io::ByteReader& reader, std::uint64_t mask);
};

// Decodes a message-171 body: the override, or nothing (logged once per run) when the body is
// shorter than its mask announces.
std::optional<EnvironmentOverride> DecodeEnvironmentOverride(io::ByteReader& reader);

}  // namespace kor::game
