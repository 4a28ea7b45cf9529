/*
 * Decides, once per call, up to which level the scene may show, so that roofs do not cover the
 * player. ComputeLevelLimit reads the roof option, refreshes the focus level and the roof grid
 * switch, and then either answers directly or hands over to one of two helpers.
 * HideRoofsAlongSight leaves the limit open and marks single roof tiles for the frame instead,
 * while ComputeLevelLimitFromCamera lowers the limit from the tiles under the look-at point and
 * the eye. The helpers use m_cameras unchecked, so they depend on the checks made before they are
 * called.
 */
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kor {
namespace {

// One above kTopLevel: the answer when nothing calls for a lower limit.
constexpr std::int32_t kEveryLevel = 4;
constexpr std::int32_t kTopLevel = 3;
constexpr std::int32_t kRoofAtPlayerLevel = 1;
constexpr std::int32_t kRoofsAlongSight = 2;
constexpr std::int32_t kRoofFromCamera = 3;
// 22.5 degrees, compared with the angle between the view direction and the negative y axis.
constexpr double kSteepView = 0.39269909262657166;  // pi / 8

// A tile is 512 fine units, so 1300 lies on tile 2. The cast cuts toward zero, which puts -100 on
// tile 0 as well.
std::int32_t TileOf(float fine) { return static_cast<std::int32_t>(fine / 512.0f); }

}  // namespace

bool ClientSceneManager::IsRoofed(std::int32_t level, std::int32_t tileX, std::int32_t tileZ)
{
    const game::WorldTileFlags* flags = m_view ? m_view->GetTileFlags() : nullptr;
    if (!flags)
        return false;
    const std::int32_t value = flags->GetTileFlags(level, tileX, tileZ);
    // The value -1 has each bit set and would pass the mask test, so it is ruled out first and
    // counts as not roofed.
    return value != -1 && (value & game::WorldTileFlags::kRoofed) != 0;
}

// Keeps the manager's own list and the world's roof area for the frame in step. Repeated tiles are
// not filtered out.
void ClientSceneManager::MarkRoof(game::World& world, std::int32_t frameId, std::int32_t level, std::int32_t tileX,
                                  std::int32_t tileZ)
{
    m_roofMarks.push_back({level, tileX, tileZ});
    world.UpdateRoofArea(frameId, {level, tileX, tileZ});
}

std::int32_t ClientSceneManager::ComputeLevelLimit(std::int32_t frameId)
{
    const std::int32_t option = m_view ? m_view->GetRoofOption() : 0;
    game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
    // Runs before the early returns, so a change away from option 2 switches the grid off even
    // while there is no player.
    if (world)
        world->GetRoofGrid().SetEnabled(option == kRoofsAlongSight);
    const std::optional<SceneLocalPlayer> player = m_sides.GetLocalPlayer();
    if (!player || !player->hasEntity)
        return kEveryLevel;
    const std::int32_t level = player->level;
    m_focus.level = level;
    // Needs neither world nor cameras, hence its place before the check for them.
    if (option == kRoofAtPlayerLevel)
        return level;
    if (!world || !m_cameras)
        return kEveryLevel;
    if (option == kRoofsAlongSight)
        return HideRoofsAlongSight(*world, frameId, *player);
    if (option != kRoofFromCamera)
        return kEveryLevel;
    // Without a free camera the look-at point, bridges and view angle count too; with one, just
    // the roof flag on the eye's tile decides.
    if (!m_freeCamera)
        return ComputeLevelLimitFromCamera(level);
    const math::Vector3 eye = m_cameras->GetPosition(IsScriptedCameraActive());
    return IsRoofed(level, TileOf(eye.x), TileOf(eye.z)) ? level : kEveryLevel;
}

// Each path returns kEveryLevel, because here roofs are hidden through the marks and not through
// the limit.
std::int32_t ClientSceneManager::HideRoofsAlongSight(game::World& world, std::int32_t frameId,
                                                     const SceneLocalPlayer& player)
{
    m_roofMarks.clear();
    // An override level other than -1 replaces the whole walk with that one mark.
    if (m_roofOverride.level != -1) {
        MarkRoof(world, frameId, m_roofOverride.level, m_roofOverride.x, m_roofOverride.z);
        return kEveryLevel;
    }
    const std::int32_t level = player.level;
    const bool scripted = IsScriptedCameraActive();
    const bool cinematic = IsCinematicCamera(scripted);
    if (!cinematic)
        MarkRoof(world, frameId, level, TileOf(player.position.x), TileOf(player.position.z));
    const math::Vector3 eye = m_cameras->GetPosition(scripted);
    const math::Vector3 lookAt = m_cameras->GetLookAt(scripted);
    const std::int32_t cx = TileOf(eye.x);
    const std::int32_t cz = TileOf(eye.z);
    const std::int32_t tx = TileOf(lookAt.x);
    const std::int32_t tz = TileOf(lookAt.z);
    if (!cinematic)
        MarkRoof(world, frameId, level, cx, cz);
    // Camera and look-at on one tile: nothing to walk (the step division needs a length).
    if (tx == cx && tz == cz)
        return kEveryLevel;
    // The look-at tile is marked for cinematic cameras too, and without asking whether it is
    // roofed.
    MarkRoof(world, frameId, level, tx, tz);

    // Walk the major axis (z on a tie) a tile a step; the minor axis follows a fixed-point
    // accumulator in 512ths of a tile.
    const bool majorX = std::abs(tx - cx) > std::abs(tz - cz);
    std::int32_t major = majorX ? cx : cz;
    std::int32_t minor = majorX ? cz : cx;
    const std::int32_t majorEnd = majorX ? tx : tz;
    const std::int32_t minorDiff = majorX ? tz - cz : tx - cx;
    const std::int32_t majorStep = majorEnd > major ? 1 : -1;
    const std::int32_t minorStep = minorDiff > 0 ? 1 : -1;
    const std::int32_t steps = std::abs(majorEnd - major);
    // The minor distance per step in 512ths. From tile (10,10) to (14,12) there are 4 steps and
    // growth is 2 * 512 / 4 = 256. The minor distance is at most the major one, so growth stays
    // within 512 and one subtraction per step is enough.
    const std::int32_t growth = std::abs(minorDiff) * 512 / steps;
    // Starting at half a tile rounds the line to the nearest tile: with growth 256 the minor axis
    // moves on steps 1 and 3, and the walk ends exactly on (14,12).
    std::int32_t accumulator = 256;
    // True when the walk is to stop (cinematic cameras stop at the first roof).
    auto test = [&](std::int32_t a, std::int32_t b) {
        const std::int32_t x = majorX ? a : b;
        const std::int32_t z = majorX ? b : a;
        if (!IsRoofed(level, x, z))
            return false;
        MarkRoof(world, frameId, level, x, z);
        return cinematic;
    };
    for (std::int32_t i = 0; i < steps; ++i) {
        major += majorStep;
        accumulator += growth;
        bool moved = false;
        if (accumulator >= 512) {
            accumulator -= 512;
            minor += minorStep;
            moved = true;
        }
        // Covers a strip three tiles wide. For a non-cinematic camera the test returns false even
        // on a roof, so all three tiles are looked at and the walk goes on.
        if (test(major, minor) || test(major, minor - 1) || test(major, minor + 1))
            break;
        // After a sideways move this adds the tile beside the strip in the previous column. In the
        // example, step 3 reaches (13,12) and tests (12,13), which step 2 at (12,11) had not
        // covered.
        if (moved && test(major - majorStep, minor + minorStep))
            break;
    }
    return kEveryLevel;
}

// Answers with the player's level or kTopLevel. A roof over the look-at tile settles it first;
// after that the eye's tile is judged, with the bridge flag taking precedence over the roof flag.
std::int32_t ClientSceneManager::ComputeLevelLimitFromCamera(std::int32_t level)
{
    if (m_roofHidingDisabled)
        return level;
    const bool scripted = IsScriptedCameraActive();
    const math::Vector3 eye = m_cameras->GetPosition(scripted);
    const math::Vector3 lookAt = m_cameras->GetLookAt(scripted);
    if (IsRoofed(level, TileOf(lookAt.x), TileOf(lookAt.z)))
        return level;
    // m_view needs no check here: the option that leads to this method can only have come from a
    // view.
    const game::WorldTileFlags* flags = m_view->GetTileFlags();
    std::int32_t value = flags ? flags->GetTileFlags(level, TileOf(eye.x), TileOf(eye.z)) : 0;
    // Cleared so that -1, with its bits all set, does not read as both bridge and roof.
    if (value == -1)
        value = 0;
    if (value & game::WorldTileFlags::kBridge) {
        // Stays 0 when there is no ground query, so the eye is then compared with height 0.
        std::int32_t height = 0;
        if (const game::WorldGroundQuery* ground = m_view->GetGroundQuery())
            ground->GetGroundHeight(height, kTopLevel, static_cast<std::int32_t>(eye.x), static_cast<std::int32_t>(eye.z), 0,
                                    0);
        return static_cast<float>(height) > eye.y ? level : kTopLevel;
    }
    if (value & game::WorldTileFlags::kRoofed) {
        const math::Vector3 direction = m_cameras->GetViewDirection(scripted);
        // The clamp keeps rounding from pushing acos outside its domain, which would give NaN. A
        // direction.y of -1 gives angle 0 and kTopLevel; -0.8 gives about 0.64, above 0.39, and so
        // the player's level.
        return std::acos(std::clamp(-static_cast<double>(direction.y), -1.0, 1.0)) > kSteepView ? level : kTopLevel;
    }
    return kTopLevel;
}

}  // namespace kor
