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
    if (!m_frame.GetEffects().IsFeatureOn(kFeatureIrradianceLighting))
        return;
    for (std::int32_t x = m_minX; x <= m_maxX; ++x)
        for (std::int32_t z = m_minZ; z <= m_maxZ; ++z)
            if (SquareSlot* slot = FindSlot(x, z); slot && slot->square)
                m_renderer->QueueSquareLightProbes(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(z));
}

void World::UpdateRoofArea(std::int32_t frameId, const RoofStart& start)
{
    if (!m_context.tileFlags)
        return;
    m_roofs.Update(*m_context.tileFlags, frameId, start, m_focusSquareX, m_focusSquareZ);
}

}  // namespace kor::game
