#pragma once

#include "game/forgeline5/world/EnvironmentEffects.h"
#include "game/forgeline5/world/FramePreparation.h"
#include "game/forgeline5/world/SquareLightProbeQueue.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::game::testing {

// The renderer's environment effects as plain records and a call log ("sunlight update",
// "sun shadows update", "scattering <ms>", "volumetric <ms>", "fog update", "map <id> <start>-<end>",
// "blend", "sky id <id> <ms>", "sky clear <ms>", "sky model <ms>", "animated", "lighting fog",
// "sky brightness <value>"), with the features switched on by a set.
class RecordingEnvironmentEffects final : public EnvironmentEffects {
public:
    bool IsFeatureOn(std::uint32_t feature) const override { return features.count(feature) != 0; }
    SunlightParameters* GetSunlight() override { return &sunlight; }
    void UpdateSunlight() override { Record("sunlight update"); }
    SunShadowParameters* GetSunShadows() override { return &shadows; }
    void UpdateSunShadows() override { Record("sun shadows update"); }
    EnvironmentMapParameters* GetEnvironmentMapping() override { return &mapping; }
    DistanceFogParameters* GetDistanceFog() override { return &fog; }
    void SetLightScattering(const std::array<math::Vector4, 4>& rows, std::int64_t durationMs,
                            std::uint64_t now) override;
    void SetVolumetricScattering(const EnvironmentSettings::Volumetric& values, std::int64_t durationMs,
                                 std::uint64_t now) override;
    PostProcessSettings* GetPostProcessTop() override { return &postProcess; }
    math::Vector4 UpdateDistanceFog(std::uint64_t now) override;
    void SetSkyModelId(std::int32_t id, std::int64_t durationMs) override;
    std::int32_t GetSkyModelId() const override { return skyModelId; }
    std::int64_t GetSkyTransition() const override { return skyTransition; }
    void ClearSkyModel(std::int64_t durationMs, std::uint64_t now) override;
    void SetSkyModel(const util::AsyncModel& model, std::int64_t durationMs, std::uint64_t now) override;
    void ChangeEnvironmentMap(std::int32_t id, std::uint64_t blendStart, std::uint64_t blendEnd) override;
    void BlendEnvironmentMaps(const math::Vector4& fogColour, std::uint64_t now) override;
    void UpdateAnimatedLighting(std::uint64_t now) override;
    void SetLightingFogColour(const math::Vector4& colour) override;
    void SetSkyBrightness(float brightness) override;

    std::set<std::uint32_t> features;
    SunlightParameters sunlight;
    SunShadowParameters shadows;
    EnvironmentMapParameters mapping;
    DistanceFogParameters fog;
    PostProcessSettings postProcess;
    std::array<math::Vector4, 4> scatteringRows{};
    std::int64_t scatteringDuration = -1;
    EnvironmentSettings::Volumetric volumetric;
    std::int32_t skyModelId = -1;
    std::int64_t skyTransition = 0;
    math::Vector4 lightingFogColour;
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};

// Sky-box definitions by id whose models answer a scripted build result.
class ScriptedSkyBoxes final : public SkyBoxSource {
public:
    shared_ptr<config::SkyBoxType> FindDefinition(std::int32_t id) override;
    const LoadResult& BuildModel(const config::SkyBoxType& definition, util::AsyncModel& slot) override;
    bool AreTexturesReady(const util::AsyncModel&) override { return texturesReady; }

    std::map<std::int32_t, shared_ptr<config::SkyBoxType>> definitions;
    const LoadResult* result = &LoadResult::Pending();
    // Handed to the slot on a Ready build.
    shared_ptr<graphics::AssetModel> model;
    bool texturesReady = true;
    std::int32_t lookups = 0;
};

// Light-probe captures as a call log ("flush", "allocate <t>", "release <t>", "features",
// "restore", "sky <brightness>", "render <face>", "copy <t> <face index>", "read-back <t>",
// "clear batch"), with a pool of free targets, scripted render and read-back answers and the
// requests kept.
class RecordingLightProbeCapture final : public LightProbeCapture {
public:
    bool IsCaptureBlocked() const override { return blocked; }
    void FlushBatch() override { Record("flush"); }
    void ClearBatchLists() override { Record("clear batch"); }
    std::int32_t AllocateTarget() override;
    void ReleaseTarget(std::int32_t target) override;
    std::int32_t GetFaceSize(std::int32_t) const override { return 16; }
    std::int32_t GetDeviceClass() const override { return deviceClass; }
    void OverrideCaptureFeatures() override { Record("features"); }
    void RestoreFeatures() override { Record("restore"); }
    void SetSkyBrightness(float brightness) override;
    bool RenderCubeFace(const CubeFaceRequest& request) override;
    void CopyFace(std::int32_t target, std::int32_t faceIndex, std::int32_t faceSize) override;
    void RequestReadBack(std::int32_t target) override { Record("read-back " + std::to_string(target)); }
    ReadBack ReadBackLighting(std::int32_t target, SquareIrradiance& lighting) override;

    bool blocked = false;
    std::int32_t deviceClass = 0;
    std::vector<std::int32_t> freeTargets = {1, 2};
    bool renderFails = false;
    // Runs inside every render (a render can ask for squares).
    std::function<void()> duringRender;
    ReadBack readBack = ReadBack::Success;
    SquareIrradiance lighting;
    std::vector<CubeFaceRequest> requests;
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace kor::game::testing
