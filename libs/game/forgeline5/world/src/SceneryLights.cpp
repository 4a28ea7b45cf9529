#include "game/forgeline5/world/SceneryLights.h"

#include "core/log/Logger.h"
#include "core/math/GlobalRandom.h"

#include <atomic>
#include <string>

namespace kor::game {

bool MakeSquareLightKey(std::uint32_t& key, std::int32_t squareX, std::int32_t squareZ, std::int32_t index)
{
    if (index < 0 || index > 255) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            core::Logger::Get().Write("lights of square (" + std::to_string(squareX) + ", " + std::to_string(squareZ) +
                                          "): light " + std::to_string(index) + " is past the 256 a square keys",
                                      kLogWarning);
        return false;
    }
    key = static_cast<std::uint32_t>(squareX) << 16 | (static_cast<std::uint32_t>(squareZ) & 255u) << 8 |
          static_cast<std::uint32_t>(index);
    return true;
}

std::int32_t NextSceneryRandom(std::int32_t low, std::int32_t high)
{
    const std::uint32_t span = static_cast<std::uint32_t>(high - low);
    return low + static_cast<std::int32_t>(math::GlobalRandom::NextBelow(span));
}

std::int32_t PlayScenerySound(ScenerySoundTarget& target, std::int32_t a, std::int32_t b, std::int32_t c,
                              std::int32_t firstTile, std::int32_t tileCount, std::int32_t delayLow,
                              std::int32_t delayHigh, std::int32_t nextLow, std::int32_t nextHigh,
                              std::int32_t record, std::int32_t value)
{
    const std::int32_t delay = NextSceneryRandom(delayLow, delayHigh);
    target.PlayAreaSound(a, b, c, firstTile * 512, (firstTile + tileCount) * 512, record, value, delay);
    return NextSceneryRandom(nextLow, nextHigh);
}

PointLightEntity::PointLightEntity(graphics::SceneNode* node, PointLightDefinitions* definitions)
    : SceneObject(node, static_cast<std::int8_t>(EntityKind::PointLight), 0), m_definitions(definitions)
{
}

PointLightEntity::~PointLightEntity() { DropOwners(); }

void PointLightEntity::SetOwners(weak_ptr<Entity> first, weak_ptr<Entity> second)
{
    m_firstOwner = std::move(first);
    m_secondOwner = std::move(second);
}

void PointLightEntity::DropOwners()
{
    m_firstOwner.Reset();
    m_secondOwner.Reset();
}

void PointLightEntity::Update(std::uint64_t nowMs)
{
    if (m_lastUpdate >= nowMs)
        return;
    m_lastUpdate = nowMs;
    StepLight(nowMs);
    if (!m_parameters.followsOwner)
        return;
    shared_ptr<Entity> owner = m_firstOwner.Lock();
    if (!owner)
        owner = m_secondOwner.Lock();
    // An owner that is gone, or that left its world (its square was unloaded), ends the light.
    if (!owner || !owner->GetOwnerWorld()) {
        m_finished = true;
        DropOwners();
    }
}

void PointLightEntity::LoadDefinition()
{
    if (!m_definitions || m_parameters.pendingDefinition == -1)
        return;
    const PointLightParameters* definition = m_definitions->Find(m_parameters.pendingDefinition);
    if (!definition)
        return;
    m_parameters.colour = definition->colour;
    m_parameters.values = definition->values;
    m_parameters.value = definition->value;
    m_parameters.pendingDefinition = -1;
}

}  // namespace kor::game
