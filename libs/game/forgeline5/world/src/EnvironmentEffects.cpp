/*
 * Moves the live effect parameters towards an environment record by way of timed transitions. The
 * Apply functions fetch a parameter block from EnvironmentEffects, skip it when the getter returns
 * null, convert colours and ranges, and hand the targets to SetTimed, which starts from the value
 * in force at that moment. One clock value, now, is passed down so that the fields set by a call
 * move in step. A duration of zero or less puts the target in place without a blend.
 */
#include "game/forgeline5/world/EnvironmentEffects.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace kor::game {
namespace {

constexpr float kGamma = 2.2f;

// Red is in the top byte and the alpha in the low byte is ignored: 0xFF8000FF gives (1.0, 0.502,
// 0.0).
math::Vector3 ColourChannels(std::uint32_t rgba)
{
    return {static_cast<float>((rgba >> 24) & 0xFFu) / 255.0f, static_cast<float>((rgba >> 16) & 0xFFu) / 255.0f,
            static_cast<float>((rgba >> 8) & 0xFFu) / 255.0f};
}

math::Vector3 ToLinear(const math::Vector3& c)
{
    return {std::pow(c.x, kGamma), std::pow(c.y, kGamma), std::pow(c.z, kGamma)};
}

math::Vector3 Scale(const math::Vector3& c, float s) { return {c.x * s, c.y * s, c.z * s}; }

// Within 0.002 of (0.3, 0.3, 0.5) on every component.
bool IsDefaultScatteringRow(const math::Vector4& row)
{
    return std::fabs(row.x - 0.3f) < 0.002f && std::fabs(row.y - 0.3f) < 0.002f && std::fabs(row.z - 0.5f) < 0.002f;
}

}  // namespace

void SetTimed(math::TimedFloat& value, float target, std::int64_t durationMs, std::uint64_t now)
{
    if (durationMs > 0) {
        // Sampled before the times and the end value change, so a transition that is still running
        // carries on from its present value instead of jumping.
        value.startValue = math::LerpOverTime(value, now);
        value.startTime = now;
        value.endTime = now + static_cast<std::uint64_t>(durationMs);
    } else {
        value.endTime = 0;
    }
    value.endValue = target;
}

void SetTimed(math::TimedVec3& value, const math::Vector3& target, std::int64_t durationMs, std::uint64_t now)
{
    if (durationMs > 0) {
        math::Vec3LerpOverTime(value.startValue, value, now);
        value.startTime = now;
        value.endTime = now + static_cast<std::uint64_t>(durationMs);
    } else {
        value.endTime = 0;
    }
    value.endValue = target;
}

// Takes just the end values of the source; its start values and times are ignored. The flag cannot
// be blended and switches at once.
void EnvironmentScalars::StartTransition(const EnvironmentScalars& source, std::int64_t durationMs, std::uint64_t now)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        SetTimed(values[i], source.values[i].endValue, durationMs, now);
    flag = source.flag;
}

bool ColourRemapSet::Matches(const ColourRemapSet& other) const
{
    // The negated equality makes a NaN weight count as different, even from itself.
    for (std::size_t i = 0; i < 3; ++i)
        if (ids[i] != other.ids[i] || !(weights[i] == other.weights[i]))
            return false;
    return true;
}

EnvironmentEffects& EnvironmentEffects::Null()
{
    static EnvironmentEffects none;
    return none;
}

void ApplySunlight(EnvironmentEffects& effects, const EnvironmentSettings::Sun& sun, std::int64_t durationMs,
                   float brightness, bool gamma, std::uint64_t now)
{
    if (SunlightParameters* sunlight = effects.GetSunlight()) {
        SetTimed(sunlight->lightDirection, -sun.direction, durationMs, now);
        effects.UpdateSunlight();
        math::Vector3 colour = ColourChannels(sun.colour);
        if (gamma)
            colour = ToLinear(colour);
        SetTimed(sunlight->sunColour, Scale(colour, sun.sunIntensity), durationMs, now);
        effects.UpdateSunlight();
        // Brightness is an offset from 1: 0 leaves the ambient intensity as it is, 0.5 makes it
        // half as strong again. The sun colour does not depend on it.
        SetTimed(sunlight->ambientColour, Scale(colour, (brightness + 1.0f) * sun.ambientIntensity), durationMs, now);
        effects.UpdateSunlight();
    }
}

void ApplyToEffects(EnvironmentEffects& effects, const EnvironmentSettings& record, std::int64_t durationMs,
                    float brightness, bool gamma, std::uint64_t now)
{
    const EnvironmentSettings::Sun& sun = record.sun;
    ApplySunlight(effects, sun, durationMs, brightness, gamma, now);
    if (SunShadowParameters* shadows = effects.GetSunShadows()) {
        SetTimed(shadows->strength, sun.shadowStrength, durationMs, now);
        // Clamps the sampled value, not the target. With a duration the transition has only just
        // begun, so this is still the old strength, limited to 0..1.
        shadows->current = std::clamp(math::LerpOverTime(shadows->strength, now), 0.0f, 1.0f);
        effects.UpdateSunShadows();
    }
    if (EnvironmentMapParameters* mapping = effects.GetEnvironmentMapping()) {
        SetTimed(mapping->valueA, sun.environmentMapA, durationMs, now);
        SetTimed(mapping->valueB, sun.environmentMapB, durationMs, now);
    }
}

void ApplyFogAndScattering(EnvironmentEffects& effects, const EnvironmentSettings::Fog& fog,
                           const EnvironmentSettings::Scattering& scattering, std::int64_t durationMs, bool gamma,
                           float drawDistance, std::uint64_t now)
{
    math::Vector3 colour = ColourChannels(fog.colour);
    if (DistanceFogParameters* distanceFog = effects.GetDistanceFog()) {
        distanceFog->fixedValue = 0.5f;
        // This copy stays unconverted, with the gamma flag beside it, while the transition further
        // down gets the converted colour. Hence the two separate blocks around the conversion.
        distanceFog->colour = colour;
        distanceFog->gamma = gamma;
    }
    if (gamma)
        colour = ToLinear(colour);
    if (DistanceFogParameters* distanceFog = effects.GetDistanceFog()) {
        float end = drawDistance;
        // A cap of 0 or less, or one beyond the draw distance, leaves the fog ending at the draw
        // distance. Disabled fog takes this path through the FLT_MAX that Decode stores.
        if (fog.farCap > 0.0f && fog.farCap <= end)
            end = fog.farCap;
        const float channels[4] = {colour.x, colour.y, colour.z, 255.0f};
        for (std::size_t i = 0; i < 4; ++i)
            SetTimed(distanceFog->colourTransition[i], channels[i], durationMs, now);
        // Formed on the end x 256, as the effect's fixed-point inputs were.
        const float end256 = end * 256.0f;
        // The share of the end distance taken up by the fog's ramp. Code 0 gives 1024 / 14844,
        // about 0.069, so an end of 1000 has its start near 931. Code 3455 gives exactly 1 and a
        // start of 0; larger codes are held at 0 by the max below.
        const float share = static_cast<float>(4.0 * fog.densityCode + 1024.0) / 14844.0f;
        const float start = std::max(0.0f, end256 - end256 * share) / 256.0f;
        SetTimed(distanceFog->startEnd[0], start, durationMs, now);
        SetTimed(distanceFog->startEnd[1], end256 / 256.0f, durationMs, now);
        for (std::size_t i = 0; i < 3; ++i)
            SetTimed(distanceFog->scalars[i], fog.scalars[i], durationMs, now);
    }
    std::array<math::Vector4, 4> rows = {scattering.vector1, scattering.vector2, scattering.vector3,
                                         math::Vector4{scattering.scalars[0], scattering.scalars[1],
                                                       scattering.scalars[2], scattering.scalars[3]}};
    // A default second row is replaced by half the fog colour, which is already linear here when
    // gamma is on.
    if (IsDefaultScatteringRow(scattering.vector2))
        rows[1] = {colour.x * 0.5f, colour.y * 0.5f, colour.z * 0.5f, 0.0f};
    effects.SetLightScattering(rows, durationMs, now);
}

void ApplyPostProcess(PostProcessSettings& top, const EnvironmentSettings::PostProcess& group,
                      const math::Vector3& vector, const EnvironmentSettings::ColourRemap& remap,
                      std::int64_t durationMs, std::uint64_t now)
{
    EnvironmentScalars source;
    std::copy(std::begin(group.slots), std::end(group.slots), source.values.begin());
    source.flag = group.trailingFlag;
    top.scalars.StartTransition(source, durationMs, now);
    top.enabled = group.enabled;
    top.mode = group.mode;
    math::Vector3 v = vector;
    // With y below 0.5, z is raised to at least 1.1: 1.0 becomes 1.1, while 1.5 stays.
    if (v.y < 0.5f)
        v.z = std::max(1.1f, v.z);
    SetTimed(top.vectorZ, v.z, durationMs, now);
    SetTimed(top.vectorY, v.y, durationMs, now);
    SetTimed(top.vectorX, v.x, durationMs, now);

    ColourRemapSet next;
    next.ids = remap.ids;
    next.weights = remap.weights;
    if (durationMs < 1) {
        top.currentRemap = next;
        top.targetRemap = next;
        return;
    }
    if (next.Matches(top.currentRemap))
        return;
    // The set in force becomes the start of the blend. It is copied before the empty flags are
    // taken, since they describe the two ends of this blend.
    top.previousRemap = top.currentRemap;
    top.remapStart = now;
    top.remapEnd = now + static_cast<std::uint64_t>(durationMs);
    top.targetRemap = next;
    top.previousRemapEmpty = top.previousRemap.IsEmpty();
    top.targetRemapEmpty = top.targetRemap.IsEmpty();
}

}  // namespace kor::game
