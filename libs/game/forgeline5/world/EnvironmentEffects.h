#pragma once

#include "core/math/TimedValue.h"
#include "core/math/Vector.h"
#include "game/forgeline5/world/EnvironmentSettings.h"

#include <array>
#include <cstdint>

namespace kor::game {

// Renderer settings bits the frame step reads.
enum EnvironmentFeature : std::uint32_t {
    kFeatureGammaCorrectInputs = 0,
    kFeatureIrradianceLighting = 2,
    kFeatureSunlight = 9,
    kFeatureSunShadows = 10,
    kFeatureSuppressLightFlicker = 22,
    kFeatureLightScattering = 29,
    kFeatureEnvironmentMapping = 33,
    kFeatureDistanceFog = 38,
};

// Timed sets at the frame clock: a positive duration runs from the value at now to target over the
// duration; otherwise the target holds at once (end time 0).
void SetTimed(math::TimedFloat& value, float target, std::int64_t durationMs, std::uint64_t now);
void SetTimed(math::TimedVec3& value, const math::Vector3& target, std::int64_t durationMs, std::uint64_t now);

// The parameters of the effects an environment drives, as the effects keep them.
struct SunlightParameters {
    math::TimedVec3 lightDirection;  // the light's direction: the negated sun direction
    math::TimedVec3 sunColour;
    math::TimedVec3 ambientColour;
};
struct SunShadowParameters {
    math::TimedFloat strength{0, 1.0f, 0, 1.0f};
    float current = 1.0f;  // clamped to 0..1
};
struct EnvironmentMapParameters {
    math::TimedFloat valueA;
    math::TimedFloat valueB;
};
struct DistanceFogParameters {
    float fixedValue = 0.0f;
    math::Vector3 colour;  // before gamma
    bool gamma = false;
    std::array<math::TimedFloat, 4> colourTransition{};  // red, green, blue, 255
    std::array<math::TimedFloat, 2> startEnd{};
    // Density, exponent and the fourth fog parameter; until an environment sets them, the fog
    // effect's own starting values.
    std::array<math::TimedFloat, 3> scalars{{{0, 32.0f, 0, 32.0f}, {0, 8.0f, 0, 8.0f}, {}}};
};

// Three colour-remap textures with their weights.
struct ColourRemapSet {
    std::array<std::uint32_t, 3> ids{EnvironmentSettings::kNoRemapTexture, EnvironmentSettings::kNoRemapTexture,
                                     EnvironmentSettings::kNoRemapTexture};
    std::array<float, 3> weights{0.0f, 0.0f, 0.0f};

    // Ids equal, weights ==.
    bool Matches(const ColourRemapSet& other) const;
    bool IsEmpty() const { return Matches(ColourRemapSet()); }
};

// The six scalar values an environment moves between its settings, followed by their flag byte.
struct EnvironmentScalars {
    std::array<math::TimedFloat, 6> values{};
    std::uint8_t flag = 1;

    // Each value runs from where it is at now to source's target over durationMs, so that a change
    // during a transition never jumps; a duration of 0 or less sets the targets at once. The flag is
    // copied in both cases.
    void StartTransition(const EnvironmentScalars& source, std::int64_t durationMs, std::uint64_t now);
};

// The top record of the renderer's post-process settings stack, as the environment writes it.
struct PostProcessSettings {
    EnvironmentScalars scalars;
    bool enabled = true;
    std::int32_t mode = 3;
    math::TimedFloat vectorX;
    math::TimedFloat vectorY;
    math::TimedFloat vectorZ;
    ColourRemapSet currentRemap;
    ColourRemapSet previousRemap;
    ColourRemapSet targetRemap;
    std::uint64_t remapStart = 0;
    std::uint64_t remapEnd = 0;
    bool previousRemapEmpty = false;
    bool targetRemapEmpty = false;
};

// The renderer's effects and environment features the world drives while preparing a frame; a
// missing effect (null) is skipped. The null form has none of them and every feature off. Main
// thread.
class EnvironmentEffects {
public:
    virtual ~EnvironmentEffects() = default;

    // The renderer's settings flags (a bit per feature).
    virtual bool IsFeatureOn(std::uint32_t /*feature*/) const { return false; }

    virtual SunlightParameters* GetSunlight() { return nullptr; }
    // The sunlight effect refreshes its constants.
    virtual void UpdateSunlight() {}
    virtual SunShadowParameters* GetSunShadows() { return nullptr; }
    // The sun's shadow strength transition was set: the shadows take it.
    virtual void UpdateSunShadows() {}
    virtual EnvironmentMapParameters* GetEnvironmentMapping() { return nullptr; }
    virtual DistanceFogParameters* GetDistanceFog() { return nullptr; }
    // Four rows of four: scattering vectors 1, 2 and 3 and the four scalars.
    virtual void SetLightScattering(const std::array<math::Vector4, 4>& /*rows*/, std::int64_t /*durationMs*/,
                                    std::uint64_t /*now*/)
    {
    }
    virtual void SetVolumetricScattering(const EnvironmentSettings::Volumetric& /*values*/,
                                         std::int64_t /*durationMs*/, std::uint64_t /*now*/)
    {
    }
    virtual PostProcessSettings* GetPostProcessTop() { return nullptr; }

    // The frame step's renderer-side features. The distance-fog effect's per-frame update answers
    // its current colour.
    virtual math::Vector4 UpdateDistanceFog(std::uint64_t /*now*/) { return {}; }
    // The lighting environment's sky model: the id and transition of the applied record, the model
    // dropped, or a built model handed over.
    virtual void SetSkyModelId(std::int32_t /*id*/, std::int64_t /*durationMs*/) {}
    virtual std::int32_t GetSkyModelId() const { return -1; }
    virtual std::int64_t GetSkyTransition() const { return 0; }
    virtual void ClearSkyModel(std::int64_t /*durationMs*/, std::uint64_t /*now*/) {}
    virtual void SetSkyModel(const util::AsyncModel& /*model*/, std::int64_t /*durationMs*/, std::uint64_t /*now*/) {}
    // The environment cube map of a texture id (-1: the world's own default map) becomes the
    // blend's next map, blended in over the window; BlendEnvironmentMaps runs every frame with the
    // fog colour.
    virtual void ChangeEnvironmentMap(std::int32_t /*id*/, std::uint64_t /*blendStart*/, std::uint64_t /*blendEnd*/) {}
    virtual void BlendEnvironmentMaps(const math::Vector4& /*fogColour*/, std::uint64_t /*now*/) {}
    // The animated lighting block evaluated at now and uploaded.
    virtual void UpdateAnimatedLighting(std::uint64_t /*now*/) {}
    virtual void SetLightingFogColour(const math::Vector4& /*colour*/) {}
    // The sky-box object's brightness (light-probe captures).
    virtual void SetSkyBrightness(float /*brightness*/) {}

    static EnvironmentEffects& Null();
};

// The sun group to the sunlight, sun-shadow and environment-mapping effects. brightness: the world's
// brightness offset; gamma: colours are raised to 2.2.
void ApplyToEffects(EnvironmentEffects& effects, const EnvironmentSettings& record, std::int64_t durationMs,
                    float brightness, bool gamma, std::uint64_t now);
// The sun's direction, colour and ambient colour alone to the sunlight effect (the first part of
// ApplyToEffects).
void ApplySunlight(EnvironmentEffects& effects, const EnvironmentSettings::Sun& sun, std::int64_t durationMs,
                   float brightness, bool gamma, std::uint64_t now);
// The fog and scattering groups to the distance-fog and light-scattering effects; drawDistance in
// the fog effect's units.
void ApplyFogAndScattering(EnvironmentEffects& effects, const EnvironmentSettings::Fog& fog,
                           const EnvironmentSettings::Scattering& scattering, std::int64_t durationMs, bool gamma,
                           float drawDistance, std::uint64_t now);
// The post-process group, vector and colour remap to the top post-process settings record.
void ApplyPostProcess(PostProcessSettings& top, const EnvironmentSettings::PostProcess& group,
                      const math::Vector3& vector, const EnvironmentSettings::ColourRemap& remap,
                      std::int64_t durationMs, std::uint64_t now);

}  // namespace kor::game
