/*
 * Replaces the renderer's environment effects, the sky-box source and the light-probe capture with
 * objects a test can script and inspect. The effects fake hands out pointers to its own public
 * structs, so whatever the world code writes through them can be read back from the same members.
 * The two recording fakes append text to their call lists, which lets a test compare the order of
 * calls as well as their values. Answers such as a build result, a free target or a failed render
 * come from public fields that the test sets beforehand.
 */
#include "game/forgeline5/world/testing/EnvironmentFakes.h"

namespace kor::game::testing {

void RecordingEnvironmentEffects::SetLightScattering(const std::array<math::Vector4, 4>& rows,
                                                     std::int64_t durationMs, std::uint64_t)
{
    scatteringRows = rows;
    scatteringDuration = durationMs;
    Record("scattering " + std::to_string(durationMs));
}

void RecordingEnvironmentEffects::SetVolumetricScattering(const EnvironmentSettings::Volumetric& values,
                                                          std::int64_t durationMs, std::uint64_t)
{
    // Only the values get a field here; the duration can be read from the log text alone.
    volumetric = values;
    Record("volumetric " + std::to_string(durationMs));
}

math::Vector4 RecordingEnvironmentEffects::UpdateDistanceFog(std::uint64_t now)
{
    Record("fog update");
    // Evaluates the three colour transitions held in fog at the given time, so they must have been
    // filled through GetDistanceFog first. The fourth component is fixed at 1.
    return {math::LerpOverTime(fog.colourTransition[0], now), math::LerpOverTime(fog.colourTransition[1], now),
            math::LerpOverTime(fog.colourTransition[2], now), 1.0f};
}

void RecordingEnvironmentEffects::SetSkyModelId(std::int32_t id, std::int64_t durationMs)
{
    skyModelId = id;
    skyTransition = durationMs;
    Record("sky id " + std::to_string(id) + " " + std::to_string(durationMs));
}

void RecordingEnvironmentEffects::ClearSkyModel(std::int64_t durationMs, std::uint64_t)
{
    // skyModelId and skyTransition keep their last values, so GetSkyModelId still reports the old
    // id after a clear.
    Record("sky clear " + std::to_string(durationMs));
}

void RecordingEnvironmentEffects::SetSkyModel(const util::AsyncModel&, std::int64_t durationMs, std::uint64_t)
{
    Record("sky model " + std::to_string(durationMs));
}

void RecordingEnvironmentEffects::ChangeEnvironmentMap(std::int32_t id, std::uint64_t blendStart,
                                                       std::uint64_t blendEnd)
{
    Record("map " + std::to_string(id) + " " + std::to_string(blendStart) + "-" + std::to_string(blendEnd));
}

void RecordingEnvironmentEffects::BlendEnvironmentMaps(const math::Vector4&, std::uint64_t) { Record("blend"); }

void RecordingEnvironmentEffects::UpdateAnimatedLighting(std::uint64_t) { Record("animated"); }

void RecordingEnvironmentEffects::SetLightingFogColour(const math::Vector4& colour)
{
    lightingFogColour = colour;
    Record("lighting fog");
}

void RecordingEnvironmentEffects::SetSkyBrightness(float brightness)
{
    // std::to_string prints a float with six decimals, so 0.15 is logged as "sky brightness
    // 0.150000".
    Record("sky brightness " + std::to_string(brightness));
}

shared_ptr<config::SkyBoxType> ScriptedSkyBoxes::FindDefinition(std::int32_t id)
{
    ++lookups;
    auto found = definitions.find(id);
    return found == definitions.end() ? shared_ptr<config::SkyBoxType>() : found->second;
}

const LoadResult& ScriptedSkyBoxes::BuildModel(const config::SkyBoxType&, util::AsyncModel& slot)
{
    // A result that is not ready leaves the slot untouched. The result is held by pointer, so a
    // test can switch it between two calls to play a build that finishes later.
    if (result->IsReady())
        slot.resource = model;
    return *result;
}

std::int32_t RecordingLightProbeCapture::AllocateTarget()
{
    // An empty pool answers kNoTarget and logs nothing.
    if (freeTargets.empty())
        return kNoTarget;
    const std::int32_t target = freeTargets.front();
    freeTargets.erase(freeTargets.begin());
    Record("allocate " + std::to_string(target));
    return target;
}

void RecordingLightProbeCapture::ReleaseTarget(std::int32_t target)
{
    // Targets are taken from the front and returned to the back: with {1, 2}, allocating 1 and
    // releasing it makes 2 the next one handed out.
    freeTargets.push_back(target);
    Record("release " + std::to_string(target));
}

void RecordingLightProbeCapture::SetSkyBrightness(float brightness)
{
    Record("sky " + std::to_string(brightness));
}

bool RecordingLightProbeCapture::RenderCubeFace(const CubeFaceRequest& request)
{
    // The request is stored before the callback runs and the log entry is written after it, so
    // calls made by duringRender appear ahead of this render's own entry. A failing render is
    // stored and logged too.
    requests.push_back(request);
    if (duringRender)
        duringRender();
    Record("render " + std::to_string(request.faceCode));
    return !renderFails;
}

void RecordingLightProbeCapture::CopyFace(std::int32_t target, std::int32_t faceIndex, std::int32_t)
{
    Record("copy " + std::to_string(target) + " " + std::to_string(faceIndex));
}

LightProbeCapture::ReadBack RecordingLightProbeCapture::ReadBackLighting(std::int32_t, SquareIrradiance& out)
{
    // The output is written on Success alone; with other answers the caller's value stays as it
    // was.
    if (readBack == ReadBack::Success)
        out = lighting;
    return readBack;
}

}  // namespace kor::game::testing
