// Screen position and scripted movement commands: where a subject or a world coordinate lies on
// the game view, the screen rectangles kept by drawn entities, the local player moved by script,
// the tile ahead of or behind the local player along the camera, the fading-object ids and the
// world view's reveal and switch. A subject slot that is empty projects to the viewport's origin
// with depth -1, and reads five 0s as a rectangle.
#include "game/forgeline5/entities/Entity.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/SubjectSide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

namespace kor::opcode {
namespace screen_position {
namespace {

using game::EntityKind;
using game::ScriptError;
using game::ScriptState;

// Null when the state has no sides or they carry no subjects; callers test for it and fall back to
// a fixed answer or do nothing.
SubjectSide* ScreenSubjects(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->subjects : nullptr;
}

// The slot's entity when it is of the kinds; null otherwise.
game::Entity* SlotEntity(ScriptState& state, shared_ptr<game::Entity> ScriptRunner::ExecutionContext::*slot,
                         std::initializer_list<EntityKind> kinds)
{
    // The subject slots belong to ExecutionContext, so a state of another type counts as having an
    // empty slot.
    auto* context = dynamic_cast<ScriptRunner::ExecutionContext*>(&state);
    game::Entity* entity = context ? (context->*slot).Get() : nullptr;
    if (!entity)
        return nullptr;
    // An entity of another kind is treated like an empty slot, not as an error. The returned
    // pointer is borrowed from the slot and lasts only while something still holds the entity.
    for (const EntityKind kind : kinds)
        if (entity->GetKind() == static_cast<std::int8_t>(kind))
            return entity;
    return nullptr;
}

game::Entity* ScreenCharacter(ScriptState& state)
{
    return SlotEntity(state, &ScriptRunner::ExecutionContext::m_subject, {EntityKind::Npc, EntityKind::Player});
}
game::Entity* ScreenLocation(ScriptState& state)
{
    return SlotEntity(state, &ScriptRunner::ExecutionContext::m_subjectScenery,
                      {EntityKind::Scenery, EntityKind::SceneryGroupInstance});
}
game::Entity* ScreenPile(ScriptState& state)
{
    return SlotEntity(state, &ScriptRunner::ExecutionContext::m_subjectGroundItem, {EntityKind::GroundItemPile});
}

// A point of a world view on screen: x, y and depth, truncated.
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The default of -1 marks a point that was not projected.
    std::int32_t depth = -1;
};

// Multiplies the point as a row vector, so row 3 of the matrix holds the translation. Dividing by
// cw gives positions from -1 to 1 across the view, which the last step maps onto the viewport.
ScreenPoint ProjectPoint(const WorldViewSnapshot& view, const math::Vector3& point)
{
    const auto& [vx, vy, width, height] = view.viewport;
    if (!view.present)
        return {static_cast<std::int32_t>(vx), static_cast<std::int32_t>(vy), -1};
    const auto& m = view.viewProjection.m;
    const float cx = point.x * m[0][0] + point.y * m[1][0] + point.z * m[2][0] + m[3][0];
    const float cy = point.x * m[0][1] + point.y * m[1][1] + point.z * m[2][1] + m[3][1];
    const float cw = point.x * m[0][3] + point.y * m[1][3] + point.z * m[2][3] + m[3][3];
    float nx = point.x;
    float ny = point.y;
    float depth = 1.0f;
    if (cw >= 0.0f) {
        nx = cx / cw;
        // Negated because y grows upwards in clip space and downwards on screen.
        ny = -cy / cw;
        const auto& v = view.view.m;
        // Depth comes from the view matrix alone, so it is a distance along the view direction in
        // world units and not a value divided by cw.
        depth = point.x * v[0][2] + point.y * v[1][2] + point.z * v[2][2] + v[3][2];
    }
    // With nx 0.5, a width of 800 and vx 10, x is 1.5 * 0.5 * 800 + 10 = 610. The casts drop the
    // fraction towards zero, not downwards.
    return {static_cast<std::int32_t>((nx + 1.0f) * 0.5f * width + vx),
            static_cast<std::int32_t>((ny + 1.0f) * 0.5f * height + vy), static_cast<std::int32_t>(depth)};
}

// Pushes x, y, then depth, so depth ends on top and a script takes it off first.
const ScriptError& PushScreenPoint(ScriptState& state, const ScreenPoint& point)
{
    if (!PushInt(state, point.x) || !PushInt(state, point.y))
        return StackFault();
    return PushIntResult(state, point.depth);
}

// The first number, 1 or 0 for whether the rectangle is valid, lies deepest, and the bottom edge
// is on top.
const ScriptError& PushRect(ScriptState& state, const std::array<std::int32_t, 5>& rect)
{
    for (std::size_t i = 0; i + 1 < rect.size(); ++i)
        if (!PushInt(state, rect[i]))
            return StackFault();
    return PushIntResult(state, rect.back());
}

// Pops the height and projects the entity's position raised by it (offset by (offset, offset) in
// x and z) with its world's view.
const ScriptError& SubjectScreenPos(ScriptState& state, game::Entity* entity, float offset)
{
    std::int32_t height = 0;
    // Popped ahead of the other checks so that the command takes its argument even when there is
    // nothing to project.
    if (!PopInt(state, height))
        return StackFault();
    SubjectSide* side = ScreenSubjects(state);
    if (!side)
        return PushScreenPoint(state, {});
    // Asked for even without an entity, because the answer for an empty slot still needs the
    // viewport's origin.
    const WorldViewSnapshot view = side->WorldView(entity);
    if (!entity)
        return PushScreenPoint(state, {static_cast<std::int32_t>(view.viewport[0]),
                                       static_cast<std::int32_t>(view.viewport[1]), -1});
    // A copy, so raising and shifting the point leaves the entity where it is.
    math::Vector3 point = entity->GetPosition();
    point.x += offset;
    point.z += offset;
    point.y += static_cast<float>(height);
    return PushScreenPoint(state, ProjectPoint(view, point));
}

const ScriptError& CharacterScreenPos(Client&, ScriptState& state)
{
    return SubjectScreenPos(state, ScreenCharacter(state), 0.0f);
}
const ScriptError& LocationScreenPos(Client&, ScriptState& state)
{
    return SubjectScreenPos(state, ScreenLocation(state), 0.0f);
}
const ScriptError& PileScreenPos(Client&, ScriptState& state)
{
    // Ground items are measured half a tile further along x and z than their position; characters
    // and locations use the position as it is.
    return SubjectScreenPos(state, ScreenPile(state), kTileSize / 2);
}

// Pops snap, height and the coordinate value; the point (x, base + height, z), none when snap asks
// for a ground height the world cannot give.
bool PopCoordinatePoint(ScriptState& state, std::optional<math::Vector3>& point, std::int32_t* size)
{
    std::int32_t snap = 0;
    std::int32_t height = 0;
    game::ScriptValue::Coordinate coordinate{};
    // Only CoordScreenRect passes a size; for a null pointer nothing extra is popped, which keeps
    // the stack right for CoordScreenPos.
    if (size && !PopInt(state, *size))
        return false;
    if (!PopInts(state, snap, height) || !PopCoordinate(state, coordinate))
        return false;
    float base = 0.0f;
    // With snap the height counts from the ground, so ground 120 and height 50 give y 170. Without
    // it the base is 0 and y is 50.
    if (snap != 0) {
        SubjectSide* side = ScreenSubjects(state);
        const std::optional<float> ground = side ? side->GroundHeight(coordinate.level, coordinate.x, coordinate.z)
                                                 : std::nullopt;
        if (!ground)
            return true;
        base = *ground;
    }
    point = math::Vector3{coordinate.x, base + static_cast<float>(height), coordinate.z};
    return true;
}

const ScriptError& CoordScreenPos(Client&, ScriptState& state)
{
    std::optional<math::Vector3> point;
    if (!PopCoordinatePoint(state, point, nullptr))
        return StackFault();
    SubjectSide* side = ScreenSubjects(state);
    // A missing ground height gives depth 0, whereas a missing subject side without snap gives
    // depth -1 through the default point below.
    if (!point)
        return PushScreenPoint(state, {0, 0, 0});
    return PushScreenPoint(state, side ? ProjectPoint(side->WorldView(nullptr), *point) : ScreenPoint{});
}

const ScriptError& SubjectScreenRect(ScriptState& state, game::Entity* entity)
{
    SubjectSide* side = ScreenSubjects(state);
    // The rectangle is read as the side keeps it; nothing is projected here. A missing side or
    // entity leaves the default one, which is answered with five zeros.
    const EntityScreenRect rect = side && entity ? side->ScreenRect(*entity) : EntityScreenRect{};
    if (!rect.valid)
        return PushRect(state, {0, 0, 0, 0, 0});
    // The stored corners may come in either order, so min and max sort them before the margin
    // widens the rectangle. With x1 300, x2 200 and margin 5 the edges are 195 and 305.
    return PushRect(state, {1, static_cast<std::int32_t>(std::min(rect.x1, rect.x2) - rect.margin),
                            static_cast<std::int32_t>(std::min(rect.y1, rect.y2) - rect.margin),
                            static_cast<std::int32_t>(std::max(rect.x1, rect.x2) + rect.margin),
                            static_cast<std::int32_t>(std::max(rect.y1, rect.y2) + rect.margin)});
}

const ScriptError& CharacterScreenRect(Client&, ScriptState& state)
{
    return SubjectScreenRect(state, ScreenCharacter(state));
}
const ScriptError& LocationScreenRect(Client&, ScriptState& state)
{
    return SubjectScreenRect(state, ScreenLocation(state));
}
const ScriptError& PileScreenRect(Client&, ScriptState& state) { return SubjectScreenRect(state, ScreenPile(state)); }

const ScriptError& CoordScreenRect(Client&, ScriptState& state)
{
    std::optional<math::Vector3> point;
    std::int32_t size = 0;
    if (!PopCoordinatePoint(state, point, &size))
        return StackFault();
    SubjectSide* side = ScreenSubjects(state);
    const std::optional<ScreenCircle> circle =
        side && point ? side->CubeOnScreen(*point, static_cast<float>(size)) : std::nullopt;
    if (!circle)
        return PushRect(state, {0, 0, 0, 0, 0});
    // The circle's y counts up from the bottom, as CubeScreenCircle builds it, while the rectangle
    // counts down from the top. With a height of 600, a y of 450 turns back into 150.
    const float flippedY = side->WorldView(nullptr).viewport[3] - circle->y;
    return PushRect(state, {1, static_cast<std::int32_t>(circle->x - circle->radius),
                            static_cast<std::int32_t>(flippedY - circle->radius),
                            static_cast<std::int32_t>(circle->x + circle->radius),
                            static_cast<std::int32_t>(flippedY + circle->radius)});
}

// ---- Scripted movement and the facing tile ------------------------------------------------------

constexpr std::int32_t kMoveScriptedMessage = 70;

const ScriptError& MoveScripted(Client&, ScriptState& state)
{
    std::int32_t coordinate = 0;
    std::int32_t speed = 0;
    if (!PopInts(state, coordinate, speed))
        return StackFault();
    // A value that does not unpack to a tile stops here, before anything is sent.
    const std::optional<TileCoordinate> tile = UnpackTileCoordinate(coordinate);
    if (!tile)
        return game::MakeScriptError("%s: invalid coordinate set : -1", "movescripted");
    if (speed < 0 || speed > 2)
        return game::MakeScriptError("%s invalid movespeed set : %i", "movescripted", speed);
    // Unsigned, so the shifts and the added 128 below wrap in a defined way when cut to bytes.
    const auto x = static_cast<std::uint32_t>(tile->x);
    const auto z = static_cast<std::uint32_t>(tile->z);
    // z goes low byte first with 128 added, x goes high byte first, and the level is not sent. For
    // x 3200, z 3205 and speed 1 the bytes are 5, 12, 12, 128 and 127. Order and offsets are part
    // of the message format and must not change alone.
    const std::array<std::uint8_t, 5> body{static_cast<std::uint8_t>(z + 128), static_cast<std::uint8_t>(z >> 8),
                                           static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x),
                                           static_cast<std::uint8_t>(128 - speed)};
    CommandSides* sides = GetCommandSides(state);
    // Without a sender the move is dropped and the script carries on as if it had been sent.
    if (sides && sides->sendMessage)
        sides->sendMessage(kMoveScriptedMessage, body);
    return game::kScriptContinue;
}

const ScriptError& FacingCoordinate(Client&, ScriptState& state)
{
    std::int32_t n = 0;
    if (!PopInt(state, n))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    SubjectSide* side = ScreenSubjects(state);
    const std::optional<std::array<float, 2>> direction = side ? side->CameraDirection() : std::nullopt;
    // A direction can exist only if the side was reached through sides, so testing it first is
    // what allows sides to be dereferenced here.
    if (!direction || !sides->localPlayer)
        return PushIntResult(state, kNoCoordinate);
    const LocalPlayerView& player = *sides->localPlayer;
    // Judged on whole units: a player exactly on a tile corner gets no coordinate, while being on
    // a tile border along one axis only is accepted.
    if (static_cast<std::int32_t>(player.x) % kTileSize == 0 && static_cast<std::int32_t>(player.z) % kTileSize == 0)
        return PushIntResult(state, kNoCoordinate);
    std::int32_t tx = static_cast<std::int32_t>(player.x / kTileSize);
    std::int32_t tz = static_cast<std::int32_t>(player.z / kTileSize);
    // Negated in 64 bits because the smallest 32-bit integer has no positive counterpart. m is the
    // distance without its sign, which returns at the end.
    const float m = static_cast<float>(n < 0 ? -static_cast<std::int64_t>(n) : n);
    const auto [u, v] = *direction;
    // For a direction of length 1 the product is u itself. The clamp keeps a rounding excess such
    // as 1.0000001 from making acos return NaN.
    float angle = std::acos(std::clamp(u * std::hypot(u, v), -1.0f, 1.0f));
    // acos covers only half a turn, so a negative v takes the mirrored angle: u 0 and v -1 give
    // three quarters of a turn, not one.
    if (v < 0.0f)
        angle = 2.0f * std::numbers::pi_v<float> - angle;
    // Sine drives x and cosine drives z, so a direction of (1, 0) has angle 0 and points along
    // positive z.
    const float sx = std::sin(angle) * m;
    const float sz = std::cos(angle) * m;
    auto ex = static_cast<std::int32_t>(sx);
    auto ez = static_cast<std::int32_t>(sz);
    const float ax = std::fabs(sx);
    const float az = std::fabs(sz);
    // Both parts must be non-zero for there to be a diagonal to judge; this also keeps the
    // division below from meeting zero.
    if (ax > 0.0f && az > 0.0f) {
        // A ratio of 0.35 is about 19 degrees off the nearest axis. At 45 degrees with n 2 both
        // parts are about 1.41, which would truncate to 1, so the full 2 is used on each axis.
        if (std::min(ax, az) / std::max(ax, az) > 0.35f) {
            // Diagonal: a whole step on both axes, towards the side each component points to.
            const auto step = static_cast<std::int32_t>(m);
            ex = sx > 0.0f ? step : -step;
            ez = sz > 0.0f ? step : -step;
        } else if (ax < az) {
            // Close to an axis, the smaller part is dropped so that the tile lies straight along
            // the larger one.
            ex = 0;
        } else if (az < ax) {
            ez = 0;
        }
    }
    // A negative n steps the opposite way. Zero also takes the second branch, but with steps of 0,
    // which gives the player's own tile.
    if (n > 0) {
        tx += ex;
        tz += ez;
    } else {
        tx -= ex;
        tz -= ez;
    }
    return PushIntResult(state, PackTileCoordinate({player.level, tx, tz}));
}

// ---- Fading objects and the world view ----------------------------------------------------------

const ScriptError& SetFadingIds(Client&, ScriptState& state)
{
    std::int32_t second = 0;
    std::int32_t first = 0;
    if (!PopInts(state, second, first))
        return StackFault();
    if (SubjectSide* side = ScreenSubjects(state))
        side->SetFadingIds(first, second);
    return game::kScriptContinue;
}

// The object is shared with the side, so what SetReveal and SetSwitch write is what the getters
// read later. Null makes the setters do nothing and the getters give 0.
WorldViewReveal* RevealOf(ScriptState& state)
{
    SubjectSide* side = ScreenSubjects(state);
    return side ? side->Reveal() : nullptr;
}

const ScriptError& SetReveal(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    if (WorldViewReveal* reveal = RevealOf(state))
        reveal->mode = on >= 1 ? 1 : 2;
    return game::kScriptContinue;
}

const ScriptError& GetReveal(Client&, ScriptState& state)
{
    WorldViewReveal* reveal = RevealOf(state);
    // Only mode 1 reads as on, so a mode of 2 or one not yet set reads as 0.
    return PushIntResult(state, reveal && reveal->mode == 1 ? 1 : 0);
}

const ScriptError& SetSwitch(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (WorldViewReveal* reveal = RevealOf(state))
        reveal->viewSwitch = value > 0;
    return game::kScriptContinue;
}

const ScriptError& GetSwitch(Client&, ScriptState& state)
{
    WorldViewReveal* reveal = RevealOf(state);
    return PushIntResult(state, reveal && reveal->viewSwitch ? 1 : 0);
}

}  // namespace
}  // namespace screen_position

// Projects the eight corners and returns the smallest rectangle around them as left, top, right
// and bottom, with y growing downwards. CubeScreenCircle and LocationBoxScreenRect both build on
// it and treat an empty result as not on screen.
std::optional<std::array<float, 4>> BoxOnScreen(const WorldViewSnapshot& view, const math::Vector3& min,
                                                const math::Vector3& max)
{
    if (!view.present)
        return std::nullopt;
    const auto& [vx, vy, width, height] = view.viewport;
    const auto& m = view.viewProjection.m;
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of corner pick max or min for each axis: corner 5 has bits 1 and 4 set,
        // so it takes max x, min y and max z.
        const float x = (corner & 1) ? max.x : min.x;
        const float y = (corner & 2) ? max.y : min.y;
        const float z = (corner & 4) ? max.z : min.z;
        const float cw = x * m[0][3] + y * m[1][3] + z * m[2][3] + m[3][3];
        // One corner at or behind the camera rejects the whole box, as dividing by its cw would
        // put it in a false place. Written as a negation so that NaN is rejected too.
        if (!(cw > 0.0f))
            return std::nullopt;
        const float cx = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
        const float cy = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
        const float sx = (cx / cw + 1.0f) * 0.5f * width + vx;
        const float sy = (-cy / cw + 1.0f) * 0.5f * height + vy;
        // The first corner sets the bounds; comparing with the initial zeros would stretch the
        // rectangle to the screen's origin.
        left = corner == 0 ? sx : std::min(left, sx);
        right = corner == 0 ? sx : std::max(right, sx);
        top = corner == 0 ? sy : std::min(top, sy);
        bottom = corner == 0 ? sy : std::max(bottom, sy);
    }
    // One sum tests four values, since an infinity or NaN in any of them leaves the sum not
    // finite. The rest drops a box wholly outside the viewport; one that is partly outside is kept
    // and not clipped.
    if (!std::isfinite(left + right + top + bottom) || right < vx || left > vx + width || bottom < vy ||
        top > vy + height)
        return std::nullopt;
    return std::array<float, 4>{left, top, right, bottom};
}

std::optional<ScreenCircle> CubeScreenCircle(const WorldViewSnapshot& view, const math::Vector3& centre,
                                             float halfWidth)
{
    const math::Vector3 half{halfWidth, halfWidth, halfWidth};
    const std::optional<std::array<float, 4>> box = BoxOnScreen(view, centre - half, centre + half);
    if (!box)
        return std::nullopt;
    const auto& [left, top, right, bottom] = *box;
    // The radius is half the longer side, so the circle can reach past the shorter one. A box of
    // 100, 50, 180, 110 in a height of 600 gives centre x 140, y 600 - 80 = 520 and radius 40.
    return ScreenCircle{(left + right) * 0.5f, view.viewport[3] - (top + bottom) * 0.5f,
                        std::max(right - left, bottom - top) * 0.5f};
}

EntityScreenRect LocationBoxScreenRect(const WorldViewSnapshot& view, const math::AABB& worldBox)
{
    // Rejects a box whose min exceeds its max on some axis. Asking for the good order and negating
    // it also rejects NaN bounds, which a plain greater-than test would let through.
    if (!(worldBox.min.x <= worldBox.max.x && worldBox.min.y <= worldBox.max.y && worldBox.min.z <= worldBox.max.z))
        return {};
    const std::optional<std::array<float, 4>> box = BoxOnScreen(view, worldBox.min, worldBox.max);
    if (!box)
        return {};
    // The margin is 0, so SubjectScreenRect would leave these edges as they are.
    return {true, (*box)[0], (*box)[1], (*box)[2], (*box)[3], 0.0f};
}

// Binds the opcodes to the handlers, which sit in a nested namespace and are brought in by the
// using line. Getters and setters have their own opcodes, so a pair must be kept matched by hand.
void RegisterScreenPositionScriptedMovementCommands(CommandTable& table)
{
    using namespace screen_position;
    Register(table, 1978, &CharacterScreenPos);
    Register(table, 753, &LocationScreenPos);
    Register(table, 474, &PileScreenPos);
    Register(table, 797, &CoordScreenPos);
    Register(table, 331, &CharacterScreenRect);
    Register(table, 831, &LocationScreenRect);
    Register(table, 1729, &PileScreenRect);
    Register(table, 1832, &CoordScreenRect);
    Register(table, 1135, &MoveScripted);
    Register(table, 834, &FacingCoordinate);
    Register(table, 1517, &SetFadingIds);
    Register(table, 795, &SetReveal);
    Register(table, 1013, &GetReveal);
    Register(table, 731, &SetSwitch);
    Register(table, 748, &GetSwitch);
}

}  // namespace kor::opcode
