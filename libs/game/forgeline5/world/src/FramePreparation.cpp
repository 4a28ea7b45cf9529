/*
 * Once a frame, Prepare picks the environment settings for the view, hands them to the effects and
 * advances the time-based ones. ChooseEnvironment looks up the record of the chunk under the view
 * and calls Apply when its contents differ from the last target or an override changed. Apply
 * pushes the record to the effects with a transition time, and StepSkyModel carries the sky box
 * through its load over as many frames as that takes. m_target is the chunk's record before
 * overrides, while m_current is the record in use with overrides included.
 */
#include "game/forgeline5/world/FramePreparation.h"

#include "core/log/Logger.h"
#include "game/forgeline5/world/EnvironmentOverride.h"
#include "game/forgeline5/world/MapSquare.h"

#include <cstdio>

namespace kor::game {
namespace {

std::string DescribeApplication(const std::string& where, const EnvironmentSettings& record, std::int64_t time)
{
    char text[256];
    // The shift drops the low byte of each packed colour, so 0x11223344 is written as 112233. A
    // text longer than the buffer is cut off.
    std::snprintf(text, sizeof(text),
                  "environment of %s applied over %lld ms: sun %06X x %.4g, fog %06X density %u far cap %.6g%s",
                  where.c_str(), static_cast<long long>(time), record.sun.colour >> 8,
                  static_cast<double>(record.sun.sunIntensity), record.fog.colour >> 8, record.fog.densityCode,
                  static_cast<double>(record.fog.farCap), record.fog.enabled ? "" : " (fog off)");
    return text;
}

}  // namespace

SkyBoxSource& SkyBoxSource::Null()
{
    static SkyBoxSource none;
    return none;
}

const shared_ptr<EnvironmentSettings>& DefaultEnvironment()
{
    // Built and reset on first use. Callers share this one object, so a write through the pointer
    // would change the default for all of them.
    static const shared_ptr<EnvironmentSettings> record = [] {
        shared_ptr<EnvironmentSettings> made = MakeShared<EnvironmentSettings>();
        made->Reset();
        return made;
    }();
    return record;
}

const EnvironmentSettings* FramePreparation::Prepare(const FrameView& view, float farDistance,
                                                     const FrameInputs& inputs)
{
    m_viewLevel = view.level;
    ChooseEnvironment(view, farDistance, inputs);
    // Still null when the view is inside a square whose chunk has no record and nothing was
    // applied before. The effects are then left alone this frame.
    if (!m_current)
        return nullptr;
    const std::uint64_t now = inputs.now;
    EnvironmentEffects& effects = *m_effects;
    if (effects.IsFeatureOn(kFeatureDistanceFog))
        m_fogColour = effects.UpdateDistanceFog(now);
    if (effects.IsFeatureOn(kFeatureEnvironmentMapping)) {
        std::int32_t id = m_current->environmentMapId;
        if (id == -1)
            id = inputs.defaultEnvironmentMapId;
        // The held flag makes the first frame hand over its map whatever the id is. Later frames
        // start a blend only on a new id, because restarting it each frame would keep it from
        // ending.
        if (!m_environmentMapHeld || id != m_environmentMapId) {
            m_environmentMapHeld = true;
            m_environmentMapId = id;
            effects.ChangeEnvironmentMap(id, now, now + kEnvironmentMapBlendMs);
        }
        effects.BlendEnvironmentMaps(m_fogColour, now);
    }
    // Cleared anew each frame; StepSkyModel sets it again while the model or its textures are
    // still loading.
    m_skyPending = false;
    if (effects.GetSkyModelId() >= 0)
        StepSkyModel(inputs);
    if (effects.IsFeatureOn(kFeatureSunlight))
        effects.UpdateSunlight();
    if (effects.IsFeatureOn(kFeatureLightScattering))
        effects.UpdateAnimatedLighting(now);
    // Comes after the fog update so that lighting takes this frame's colour. With distance fog
    // off, the last stored colour is used.
    effects.SetLightingFogColour(m_fogColour);
    return m_current.Get();
}

void FramePreparation::ChooseEnvironment(const FrameView& view, float farDistance, const FrameInputs& inputs)
{
    MapSquare* square = inputs.focusSquare;
    bool inside = false;
    // A view beyond the integer range (or NaN) lies outside every square.
    auto inRange = [](float v) { return v >= -2147483648.0f && v < 2147483648.0f; };
    if (square && square->GetEnvironment().HasAny() && inRange(view.x) && inRange(view.z)) {
        // Unsigned comparisons: a view left of the square wraps to a large offset.
        const auto offsetX = static_cast<std::uint32_t>(static_cast<std::int32_t>(view.x)) -
                             square->GetSquareX() * static_cast<std::uint32_t>(MapSquare::kSquareUnits);
        const auto offsetZ = static_cast<std::uint32_t>(static_cast<std::int32_t>(view.z)) -
                             square->GetSquareZ() * static_cast<std::uint32_t>(MapSquare::kSquareUnits);
        inside = offsetX < static_cast<std::uint32_t>(MapSquare::kSquareUnits) &&
                 offsetZ < static_cast<std::uint32_t>(MapSquare::kSquareUnits);
    }
    if (!inside) {
        // Outside the square the settings in use stay as they are. If there are none yet, fresh
        // ones are returned to the caller without being applied to the effects.
        if (!m_current)
            m_current = MakeShared<EnvironmentSettings>();
        return;
    }
    const SquareEnvironment& environment = square->GetEnvironment();
    // Goes from units to tile, to chunk, to chunk within the square: x = 70000 gives tile 136,
    // chunk 17 and, after the mask, chunk 1.
    const std::int32_t chunkX = (static_cast<std::int32_t>(view.x / 512.0f) >> 3) & 7;
    const std::int32_t chunkZ = (static_cast<std::int32_t>(view.z / 512.0f) >> 3) & 7;
    const shared_ptr<EnvironmentSettings> chosen = environment.Find(view.level, chunkX, chunkZ);
    // Spent by the first view inside a square with environments, even if its chunk has no record.
    // Frames outside do not spend it, so the first record can apply at once although m_current is
    // already set.
    const bool firstEnvironment = m_firstEnvironment;
    m_firstEnvironment = false;
    // A chunk without a record is not applied.
    if (!chosen)
        return;
    // Compares contents, not pointers, so crossing into a chunk with an equal record does not
    // restart the transition. Overrides are not part of m_target, hence the separate flag.
    if (m_target && m_target->Equals(*chosen) && !inputs.overrideChanged)
        return;
    m_target = chosen;
    shared_ptr<EnvironmentSettings> record = chosen;
    if (inputs.override && inputs.override->anyPresent) {
        // Overrides go into a copy; writing them to the chosen record would change the square's
        // own data.
        record = MakeShared<EnvironmentSettings>(*chosen);
        record->ApplyOverrides(*inputs.override);
    }
    std::int64_t time = kAreaTransitionMs;
    if (inputs.overrideChanged && inputs.override)
        time = inputs.override->transitionMs;
    if (firstEnvironment || !m_current)
        time = 0;
    char where[96];
    if (environment.HasChunkTables())
        std::snprintf(where, sizeof(where), "square %u,%u chunk %d,%d level %d", square->GetSquareX(),
                      square->GetSquareZ(), chunkX, chunkZ, view.level);
    else
        std::snprintf(where, sizeof(where), "square %u,%u", square->GetSquareX(), square->GetSquareZ());
    Apply(record, time, farDistance, inputs, where);
}

void FramePreparation::Apply(const shared_ptr<EnvironmentSettings>& record, std::int64_t time, float farDistance,
                             const FrameInputs& inputs, const std::string& where)
{
    EnvironmentEffects& effects = *m_effects;
    const std::uint64_t now = inputs.now;
    const bool gamma = effects.IsFeatureOn(kFeatureGammaCorrectInputs) && inputs.gammaSwitch;
    m_gammaApplied = gamma;
    ApplyToEffects(effects, *record, time, inputs.brightness, gamma, now);
    ApplyFogAndScattering(effects, record->fog, record->scattering, time, gamma, farDistance, now);
    effects.SetVolumetricScattering(record->volumetric, time, now);
    if (PostProcessSettings* top = effects.GetPostProcessTop())
        ApplyPostProcess(*top, record->postProcess, record->postProcessVector, record->colourRemap, time, now);
    effects.SetSkyModelId(record->skyBoxId, time);
    // Forgetting the handover lets the same model be handed over again if a later record brings
    // the sky back.
    if (record->skyBoxId == -1) {
        effects.ClearSkyModel(time, now);
        m_skyHanded = false;
    }
    if (effects.IsFeatureOn(kFeatureIrradianceLighting) && inputs.requeueLightProbes)
        inputs.requeueLightProbes();
    m_current = record;
    m_lastTransition = time;
    if (inputs.clearChanged)
        inputs.clearChanged();
    core::Logger::Get().Write(DescribeApplication(where, *record, time), kLogInfo);
}

// Each call goes as far as it can through definition, model, textures and handover, then leaves
// the rest to the next frame.
void FramePreparation::StepSkyModel(const FrameInputs& inputs)
{
    EnvironmentEffects& effects = *m_effects;
    EnvironmentSettings& current = *m_current;
    const std::int64_t time = effects.GetSkyTransition();
    if (current.skyBoxId == -1) {
        effects.ClearSkyModel(time, inputs.now);
        m_skyHanded = false;
        return;
    }
    // Kept on the record once found. A missing definition is looked up again next frame and does
    // not count as pending.
    if (!current.skyBoxDefinition)
        current.skyBoxDefinition = m_skyBoxes->FindDefinition(current.skyBoxId);
    if (!current.skyBoxDefinition)
        return;
    const LoadResult& built = m_skyBoxes->BuildModel(*current.skyBoxDefinition, current.skyBoxModel);
    if (built.IsPending()) {
        m_skyPending = true;
        return;
    }
    if (built.IsFailed()) {
        effects.ClearSkyModel(time, inputs.now);
        m_skyHanded = false;
        return;
    }
    // Handed over once per model: a model already in place changes nothing and queues nothing.
    if (m_skyHanded && current.skyBoxModel.resource.Get() == m_skyModelHanded)
        return;
    if (!m_skyBoxes->AreTexturesReady(current.skyBoxModel)) {
        m_skyPending = true;
        return;
    }
    m_skyHanded = true;
    // The raw pointer serves for comparison only and keeps nothing alive.
    m_skyModelHanded = current.skyBoxModel.resource.Get();
    effects.SetSkyModel(current.skyBoxModel, time, inputs.now);
    if (inputs.requeueLightProbes)
        inputs.requeueLightProbes();
}

}  // namespace kor::game
