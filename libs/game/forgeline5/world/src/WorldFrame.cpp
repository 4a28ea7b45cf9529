/*
 * Gathers a world's inputs for the coming frame, has the environment prepared from them, then
 * steps the lights of its loaded squares. PrepareFrame drives this once per call and raises the
 * light stamp each time; the probe requeue is handed on as a callback, and roof areas are updated
 * by a separate call.
 */
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

namespace kor::game {

const EnvironmentSettings* World::PrepareFrame(const FrameView& view, float farDistance)
{
    FrameInputs inputs;
    inputs.focusSquare = m_focusSquare.Get();
    if (WorldInstanceHolder* holder = m_context.holder) {
        inputs.override = holder->GetEnvironmentOverride();
        inputs.overrideChanged = holder->IsEnvironmentRefreshWanted();
        // The callback keeps a bare holder pointer, so the holder has to outlive its use. Without
        // a holder the override fields stay at their defaults.
        inputs.clearChanged = [holder] { holder->ClearEnvironmentRefresh(); };
    }
    inputs.brightness = m_brightnessOffset;
    inputs.now = Now();
    inputs.requeueLightProbes = [this] { RequeueLightProbes(); };
    inputs.defaultEnvironmentMapId = m_context.defaultEnvironmentMapId;
    const EnvironmentSettings* current = m_frame.Prepare(view, farDistance, inputs);
    if (current)
        m_fogColour = m_frame.GetFogColour();
    UpdateSquareLights(++m_lightStamp);
    return current;
}

void World::UpdateSquareLights(std::int32_t stamp)
{
    const SquareLightSet::NeighbourLookup lookup = [this](std::int32_t x, std::int32_t z) -> SquareLightSet* {
        SquareSlot* slot = FindSlot(x, z);
        return slot && slot->square ? slot->square->GetLightSet().get() : nullptr;
    };
    // The lights step once per client tick of the frame clock (20 ms).
    const std::uint64_t now = Now();
    // A first call, or a clock that has not advanced, counts as 0.02 s; this also keeps the
    // unsigned subtraction from wrapping. Going from 1000 to 1040 ms gives 0.04 s and tick 52.
    const double dt =
        m_lastLightMs == 0 || now <= m_lastLightMs ? 0.02 : static_cast<double>(now - m_lastLightMs) / 1000.0;
    m_lastLightMs = now;
    const auto tick = static_cast<std::uint32_t>(now / 20);
    const bool suppressFlicker = m_frame.GetEffects().IsFeatureOn(kFeatureSuppressLightFlicker);
    ForEachLoadedSquare([&](SquareSlot& slot) {
        if (SquareLightSet* lights = slot.square->GetLightSet().get()) {
            lights->Update(stamp, lookup, slot.square->GetNode(), LightBindingFor(*slot.square));
            lights->TickLights(tick, dt, now, suppressFlicker);
            lights->UploadIntensities();
        }
    });
}

void World::RequeueLightProbes()
{
    if (m_frame.GetEffects().IsFeatureOn(kFeatureIrradianceLighting))
        m_probes.RequeueAll();
}

void World::UpdateRoofArea(std::int32_t frameId, const RoofStart& start)
{
    if (!m_context.tileFlags)
        return;
    m_roofs.Update(*m_context.tileFlags, frameId, start, m_focusSquareX, m_focusSquareZ);
}

}  // namespace kor::game
