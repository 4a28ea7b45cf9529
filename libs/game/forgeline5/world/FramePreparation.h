#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/world/EnvironmentEffects.h"
#include "game/forgeline5/world/EnvironmentSettings.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kor::game {

class MapSquare;
struct EnvironmentOverride;

// The view a frame is prepared for: its level and position in fine units.
struct FrameView {
    std::int32_t level = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Sky-box definitions and their models (the definition manager's sky-box list). The null form has
// none. Main thread.
class SkyBoxSource {
public:
    virtual ~SkyBoxSource() = default;
    // The definition of an id; empty while the manager is not ready or when there is none.
    virtual shared_ptr<config::SkyBoxType> FindDefinition(std::int32_t /*id*/) { return {}; }
    // Pending while building, Failed without a model, Ready once slot holds it.
    virtual const LoadResult& BuildModel(const config::SkyBoxType& /*definition*/, util::AsyncModel& /*slot*/)
    {
        return LoadResult::Failed();
    }
    virtual bool AreTexturesReady(const util::AsyncModel& /*model*/) { return true; }

    static SkyBoxSource& Null();
};

// What one frame preparation reads of the world around it.
struct FrameInputs {
    MapSquare* focusSquare = nullptr;
    // The holder's override (null when none) and its changed flag, cleared through clearChanged.
    const EnvironmentOverride* override = nullptr;
    bool overrideChanged = false;
    std::function<void()> clearChanged;
    float brightness = 0.0f;
    // The client-wide gamma switch.
    bool gammaSwitch = true;
    std::uint64_t now = 0;
    // Puts every square back into the light-probe queue.
    std::function<void()> requeueLightProbes;
    // -1: the definitions name no default environment map.
    std::int32_t defaultEnvironmentMapId = -1;
};

// The world's environment as frames see it: the current and target records, the first-environment
// flag and the environment map in use; Prepare picks the record of the area under the view, hands it
// to the effects when it changes and steps the renderer's environment features. Main thread.
class FramePreparation {
public:
    static constexpr std::int64_t kAreaTransitionMs = 5000;
    static constexpr std::uint64_t kEnvironmentMapBlendMs = 5000;

    FramePreparation(EnvironmentEffects& effects, SkyBoxSource& skyBoxes) : m_effects(&effects), m_skyBoxes(&skyBoxes) {}

    // The current record after the frame's steps; null while the world has none.
    const EnvironmentSettings* Prepare(const FrameView& view, float farDistance, const FrameInputs& inputs);

    const shared_ptr<EnvironmentSettings>& GetCurrent() const { return m_current; }
    const shared_ptr<EnvironmentSettings>& GetTarget() const { return m_target; }
    bool IsFirstEnvironmentPending() const { return m_firstEnvironment; }
    void SetFirstEnvironmentPending() { m_firstEnvironment = true; }
    const math::Vector4& GetFogColour() const { return m_fogColour; }
    // The level of the last prepared view.
    std::int32_t GetViewLevel() const { return m_viewLevel; }
    // The transition of the last application (-1 before any).
    std::int64_t GetLastTransition() const { return m_lastTransition; }
    EnvironmentEffects& GetEffects() const { return *m_effects; }
    // The lighting is still changing and not ready: the environment's sky model is being built or
    // waits for its textures (a sky box without a definition or model waits for nothing).
    bool IsLightingPending() const { return m_skyPending; }
    // Gamma-correct inputs were in force at the last application.
    bool IsGammaApplied() const { return m_gammaApplied; }

private:
    void ChooseEnvironment(const FrameView& view, float farDistance, const FrameInputs& inputs);
    void Apply(const shared_ptr<EnvironmentSettings>& record, std::int64_t time, float farDistance,
               const FrameInputs& inputs, const std::string& where);
    void StepSkyModel(const FrameInputs& inputs);

    EnvironmentEffects* m_effects;
    SkyBoxSource* m_skyBoxes;
    shared_ptr<EnvironmentSettings> m_current;
    shared_ptr<EnvironmentSettings> m_target;
    bool m_firstEnvironment = true;
    std::int32_t m_viewLevel = 0;
    math::Vector4 m_fogColour;
    bool m_environmentMapHeld = false;
    std::int32_t m_environmentMapId = -1;
    std::int64_t m_lastTransition = -1;
    bool m_skyHanded = false;
    const void* m_skyModelHanded = nullptr;
    bool m_skyPending = false;
    bool m_gammaApplied = false;
};

// The process-wide record with every default, for areas without a file.
const shared_ptr<EnvironmentSettings>& DefaultEnvironment();

}  // namespace kor::game
