/*
 * Advances the scene by one tick and decides when it counts as loading. Tick ramps the draw
 * radius, steps the entities and the world, moves the loading focus after the local player, and
 * turns the world's answer into a percent. That percent, like those from zone focusing, resets and
 * state changes, ends in UpdateLoadingFlag, whose flag selects the focus mode and flags of later
 * ticks. State and region changes decide whether the world is kept or reset, and StepZoneFocus
 * loads around listed zones instead of the player.
 */
#include "game/forgeline5/entities/manager/ClientSceneManager.h"

#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor {
namespace {

constexpr float kRadiusMax = 8000.0f;
// Growing from 0 to the full 8000 takes a sixth of a second; shrinking back takes half a second.
constexpr float kRadiusGrowthPerSecond = 48000.0f;
constexpr float kRadiusShrinkPerSecond = 16000.0f;
constexpr float kInnerRadiusGap = 1000.0f;
constexpr float kTileUnits = 512.0f;
// Square content and the light-probe backlog always count while loading.
constexpr std::uint64_t kLoadingFocusFlags = 0x24;

// A key with -1 in any part names no zone; {-1, 0, 0} is how the code here clears it.
bool IsComplete(const game::TilePosition& key) { return key.level != -1 && key.x != -1 && key.z != -1; }

}  // namespace

ClientSceneManager::ClientSceneManager(SceneManagerSides& sides, game::WorldInstanceHolder* holder)
    : m_sides(sides), m_holder(holder)
{
    m_freeCameraController.dragging = true;
    m_freeCameraController.speed = 2048.0f;
    m_freeCameraController.boost = 5.0f;
    m_freeCameraController.lookSpeed = 50.0f;
}

// Reports a percent from outside the regular focus update, and may open a loading phase.
// m_lowestPercent holds the minimum since Tick last set it to 100.
void ClientSceneManager::SetLoadedPercent(std::int32_t percent)
{
    m_loadedPercent = percent;
    m_lowestPercent = std::min(m_lowestPercent, percent);
    UpdateLoadingFlag(percent, true);
}

// Two thresholds keep the flag from flickering. With enter 50 and leave 90, a fall to 40 starts
// loading, 60 leaves it running and 90 ends it. startAllowed holds back the start alone; a running
// phase can end either way.
void ClientSceneManager::UpdateLoadingFlag(std::int32_t percent, bool startAllowed)
{
    if (m_loading) {
        if (percent >= m_leaveThreshold) {
            m_loading = 0;
            // The count is taken and zeroed before the callback, so a phase started from inside it
            // would begin at 0.
            const std::int32_t ticks = m_loadingTicks;
            m_loadingTicks = 0;
            m_sides.OnLoadingEnded(ticks);
        }
    } else if (startAllowed && percent < m_enterThreshold) {
        m_loading = 1;
        m_sides.OnLoadingStarted(percent);
    }
}

// New thresholds can clear the loading flag but not raise it: a percent below the new enter value
// takes effect with the next report that may start a phase.
void ClientSceneManager::SetLoadingThresholds(std::int32_t enter, std::int32_t leave)
{
    m_enterThreshold = enter;
    m_leaveThreshold = leave;
    m_loading = m_loading && m_loadedPercent < leave ? 1 : 0;
}

// Restarts the list at its first key. The zone being focused now is left alone; the list is
// consulted when that one reaches 100 percent.
void ClientSceneManager::SetZoneKeyCycle(std::vector<game::TilePosition> keys, bool cycle)
{
    m_zoneKeys = std::move(keys);
    m_zoneCycle = cycle ? 1 : 0;
    m_zoneNext = 0;
}

// Needs m_holder, which Tick checks. Fade state 1 grows the radius, 2 shrinks it, and other states
// hold it. At 0.02 s a frame it grows by 960: the first step gives 960 with inner radius 0, the
// second 1920 with inner radius 920.
void ClientSceneManager::RampDrawRadius(std::uint32_t tick)
{
    game::WorldInstanceHolder::DrawRadius& ramp = m_holder->GetDrawRadius();
    ramp.previousTick = ramp.currentTick;
    ramp.currentTick = tick;
    const float dt = m_sides.GetFrameSeconds();
    float radius = ramp.radius;
    if (ramp.fadeState == 1)
        radius = std::min(radius + kRadiusGrowthPerSecond * dt, kRadiusMax);
    else if (ramp.fadeState == 2)
        radius = std::min(radius - kRadiusShrinkPerSecond * dt, kRadiusMax);
    if (radius != ramp.radius) {
        ramp.radius = radius;
        ramp.radiusSquared = radius * radius;
        ramp.innerRadius = std::max(radius - kInnerRadiusGap, 0.0f);
        ramp.innerRadiusSquared = ramp.innerRadius * ramp.innerRadius;
    }
    // The last step can pass zero: 100 - 320 is -220, whose square is positive again. Both values
    // are therefore set to 0 before the highlight limits copy them.
    if (ramp.fadeState == 2 && ramp.radius <= 0.0f) {
        ramp.fadeState = 0;
        ramp.radius = 0.0f;
        ramp.radiusSquared = 0.0f;
    }
    // The entities' highlight: this tick keys it, the frame's seconds advance it, and the distance
    // rule fades between the inner and the outer radius.
    m_holder->GetHighlightClock() = {tick, dt};
    game::HighlightContext& highlight = m_holder->GetHighlightContext();
    highlight.farLimitSquared = ramp.radiusSquared;
    highlight.nearDistance = ramp.innerRadius;
    highlight.nearLimitSquared = ramp.innerRadiusSquared;
    highlight.requestSwitch = ramp.fadeState == 1 ? 1 : 0;
}

// The order matters: entities and location changes go before the world's own tick, and the focus
// is placed last, from the player position those steps left behind.
void ClientSceneManager::Tick(std::uint32_t tick, std::uint32_t frame, bool lastTickOfFrame)
{
    m_sides.ReleaseAnimatedModels();

    m_lowestPercent = 100;
    if (m_loading) {
        ++m_loadingTicks;
        // The patient flags hold for the first kPatientLoadingTicks ticks of a phase and are then
        // withdrawn. The bits live in a member that UpdateFocus receives by pointer, so they must
        // be cleared explicitly.
        if (m_loadingTicks <= kPatientLoadingTicks)
            m_focusFlags |= kPatientFocusFlags;
        else
            m_focusFlags &= ~kPatientFocusFlags;
        m_focusFlags |= kLoadingFocusFlags;
    }

    if (m_holder)
        RampDrawRadius(tick);

    m_sides.TickPlayers(tick, lastTickOfFrame);
    m_sides.TickNpcs(tick);
    m_sides.TickProjectiles(tick, frame);
    m_sides.TickGroundItems();
    m_sides.TickSpotAnims(tick);
    m_sides.ApplyLocationChanges();
    m_sides.TickHintsAndPaths();
    m_sides.TickWorldMarkers();

    game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
    if (world && m_sides.GetMainState() == kSceneStateInGame) {
        m_sides.UpdateWorldScene(*world, tick);
        world->Tick(static_cast<std::int32_t>(tick));
        m_sides.FinishWorldTick(*world);
    }
    // Cleared even when the main state kept the world from ticking, so old areas do not pile up.
    // Whatever reads them has to run earlier in the tick.
    if (world)
        world->GetChangedAreas().clear();

    const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
    if (m_holder) {
        game::WorldInstanceHolder::PlayerValues& values = m_holder->GetPlayerValues();
        // Without a local player the previous record byte and combat level stay; a player without
        // an entity gets level -1.
        if (player) {
            values.recordByte = player->recordByte;
            values.combatLevel = player->hasEntity ? player->combatLevel : -1;
        }
        values.cameraFollow = m_sides.IsCameraFollowingEntity();
    }

    const bool hasEntity = player && player->hasEntity;
    bool mustMove = false;
    if (world && hasEntity) {
        // A setting at or beyond kDrawDistanceSettings gives a reach of 0, so one whole unit of
        // distance already moves the focus.
        const std::int64_t reach =
            world->GetDrawDistanceSetting() < game::World::kDrawDistanceSettings ? world->GetDrawDistance() : 0;
        const auto dx = static_cast<std::int64_t>(m_focus.position.x - player->position.x);
        const auto dz = static_cast<std::int64_t>(m_focus.position.z - player->position.z);
        mustMove = std::llabs(dx) > reach || std::llabs(dz) > reach;
    }
    const bool unset = m_focus.level == -1 && m_focus.position.x == 0.0f && m_focus.position.y == 0.0f &&
                       m_focus.position.z == 0.0f;
    if ((unset || mustMove) && hasEntity) {
        // Half the size leads from the player's centre to its first tile, and the focus snaps to
        // that tile's corner: size 2 at x 5120 gives tile 10 - 1 = 9, so x 4608.
        const std::int32_t half = player->sizeTiles / 2;
        const auto tileX = static_cast<std::int32_t>(player->position.x / kTileUnits - static_cast<float>(half));
        const auto tileZ = static_cast<std::int32_t>(player->position.z / kTileUnits - static_cast<float>(half));
        m_focus.level = player->level;
        m_focus.position = {static_cast<float>(tileX) * kTileUnits, 0.0f, static_cast<float>(tileZ) * kTileUnits};
    }

    // A complete zone key takes precedence with mode 0; otherwise 1 means loading and 2 normal
    // play.
    if (m_zoneFocusEnabled && IsComplete(m_zoneKey))
        m_focusMode = 0;
    else
        m_focusMode = m_loading ? 1 : 2;

    std::int32_t percent = 0;
    if (world && m_sides.IsRenderDeviceReady())
        percent = world->UpdateFocus(lastTickOfFrame, m_focus.position, &m_focusFlags, m_focusMode);

    if (m_initialLoad && percent == 100 && m_sides.GetMainState() == kSceneStateInGame)
        m_initialLoad = 0;

    m_loadedPercent = percent;
    m_lowestPercent = std::min(m_lowestPercent, percent);
    // A low percent alone opens no loading phase here; the player must also have left the focus's
    // reach.
    UpdateLoadingFlag(percent, mustMove);
}

const char* ClientSceneManager::GetLoadingStageName() const
{
    const game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
    return game::World::GetFocusStageName(world ? world->GetFocusStage() : game::FocusStage::Squares);
}

void ClientSceneManager::ResetWorld()
{
    if (m_holder)
        m_holder->Reset();
    SetLoadedPercent(0);
    m_focus = {};
}

// The world survives a lost connection and the step from there to reconnecting. Leaving the game
// any other way, or ending either of those states without getting back in game, resets it.
// Entering the game sets the percent to 0, which can start a loading phase.
void ClientSceneManager::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    m_regionBaseX = 0;
    m_regionBaseZ = 0;
    if (newState == kSceneStateInGame && oldState != kSceneStateConnectionLost) {
        m_sides.RebuildCameras();
        m_zoneKey = {-1, 0, 0};
        m_zoneData = nullptr;
    }
    SetFreeCamera(false);

    switch (oldState) {
    case kSceneStateInGame:
        if (newState != kSceneStateConnectionLost)
            ResetWorld();
        return;
    case kSceneStateConnectionLost:
        if (newState == kSceneStateInGame)
            SetLoadedPercent(0);
        else if (newState != kSceneStateReconnecting)
            ResetWorld();
        return;
    case kSceneStateReconnecting:
        if (newState == kSceneStateInGame)
            SetLoadedPercent(0);
        else
            ResetWorld();
        return;
    default:
        if (newState == kSceneStateInGame || newState == kSceneStateReconnected)
            SetLoadedPercent(0);
        return;
    }
}

// Arms two one-time flags: m_regionReport makes DrawGameView report the time since this moment
// once loading is over, and m_initialLoad lasts until Tick sees 100 percent in game.
void ClientSceneManager::OnRegionChanged(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ)
{
    m_regionKind = kind;
    m_regionBaseX = baseX;
    m_regionBaseZ = baseZ;
    m_regionChangeMs = m_sides.NowMs();
    m_regionReport = 1;
    m_initialLoad = 1;
    m_sides.RebaseAreas(kind, baseX, baseZ, kRegionSize);
    m_cameraOverride = {};
}

void ClientSceneManager::SetLoadingFocusKey(const game::TilePosition& key)
{
    // Setting the same key again keeps the zone data already fetched; data of another zone must
    // not be used with the new key.
    if (key != m_zoneKey)
        m_zoneData = nullptr;
    m_zoneKey = key;
}

// Fetches the zone's data, loads around it over as many calls as needed, and at 100 percent goes
// on to the next key or stops.
void ClientSceneManager::StepZoneFocus(bool lastTickOfFrame)
{
    if (!m_zoneFocusEnabled || !IsComplete(m_zoneKey))
        return;
    if (!m_zoneData) {
        const LoadResult& result = m_sides.GetZoneValue(m_zoneData, m_zoneKey);
        // A failed zone is given up by clearing its key, whereas one still pending keeps its key
        // and is asked for again on the next call.
        if (result.IsFailed())
            m_zoneKey = {-1, 0, 0};
        if (!result.IsReady() || !m_zoneData) {
            m_zoneData = nullptr;
            return;
        }
    }
    const std::int32_t percent =
        m_holder ? m_holder->FocusZoneWorld(lastTickOfFrame, m_zoneData, m_zoneKey, &m_focusFlags) : 0;
    SetLoadedPercent(percent);
    if (percent < 100)
        return;
    if (m_zoneCycle && !m_zoneKeys.empty()) {
        // The index wraps: with three keys the picks run 0, 1, 2, 0.
        m_zoneKey = m_zoneKeys[m_zoneNext % m_zoneKeys.size()];
        m_zoneNext = (m_zoneNext + 1) % m_zoneKeys.size();
    } else {
        m_zoneKey = {-1, 0, 0};
    }
    m_zoneData = nullptr;
}

}  // namespace kor
