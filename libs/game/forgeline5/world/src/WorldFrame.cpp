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
        inputs.clearChanged = [holder] { holder->ClearEnvironmentRefresh(); };
    }
    inputs.brightness = m_brightnessOffset;
    inputs.now = Now();
    inputs.requeueLightProbes = [this] { RequeueLightProbes(); };
    inputs.defaultEnvironmentMapId = m_context.defaultEnvironmentMapId;
    const EnvironmentSettings* current = m_frame.Prepare(view, farDistance, inputs);
    if (current)
        m_fogColour = m_frame.GetFogColour();
    return current;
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
