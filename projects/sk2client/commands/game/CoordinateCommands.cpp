// The two coordinate forms of the scripts: packed ints (level from bit 28, x tile in bits 14-27, z
// tile in bits 0-13) and coordinate values (level, then x, height and z in fine units, 512 a tile).
#include "core/math/IntegerBits.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using Coordinate = game::ScriptValue::Coordinate;

constexpr float kFinePerTile = 512.0f;

// The parts combined without masking: a level above 3 or a tile above 16383 spills upwards.
std::int32_t Pack(std::int32_t level, float x, float z)
{
    // Example: level 1, x 1700 and z 600 give tiles 3 and 1, so the result is 1 << 28 | 3 << 14 |
    // 1 = 268484609.
    const auto tileX = static_cast<std::uint32_t>(math::TruncateToInt(x / kFinePerTile));
    const auto tileZ = static_cast<std::uint32_t>(math::TruncateToInt(z / kFinePerTile));
    // The shifts are done on unsigned values so that a level reaching the sign bit stays well
    // defined.
    return static_cast<std::int32_t>((((static_cast<std::uint32_t>(level) << 14) | tileX) << 14) | tileZ);
}

// The part is a template argument, so each instantiation has the plain handler signature that
// Register takes.
template <std::int32_t (*Part)(std::int32_t)>
const ScriptError& PackedPart(Client&, ScriptState& state)
{
    std::int32_t c = 0;
    if (!PopInt(state, c))
        return StackFault();
    // PopInt has just freed a slot, so the result of the push is not checked.
    PushInt(state, Part(c));
    return game::kScriptContinue;
}

// The mask also removes the level and the sign bits that the shift brings down; -1 gives 16383.
std::int32_t PackedX(std::int32_t c) { return (c >> 14) & 0x3fff; }
// The unsigned shift yields all four top bits, 0 to 15, so -1 gives 15 and not -1.
std::int32_t PackedLevel(std::int32_t c) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(c) >> 28); }
std::int32_t PackedZ(std::int32_t c) { return c & 0x3fff; }

template <std::int32_t (*Part)(const Coordinate&)>
const ScriptError& ValuePart(Client&, ScriptState& state)
{
    Coordinate value{};
    // Room for the result is tested first: a full int stack fails before the coordinate is popped,
    // and the push below needs no check.
    if (state.m_intCount >= ScriptState::kStackSize || !PopCoordinate(state, value))
        return StackFault();
    PushInt(state, Part(value));
    return game::kScriptContinue;
}

std::int32_t ValueX(const Coordinate& v) { return math::TruncateToInt(v.x); }
std::int32_t ValueHeight(const Coordinate& v) { return math::TruncateToInt(v.y); }
std::int32_t ValueZ(const Coordinate& v) { return math::TruncateToInt(v.z); }
std::int32_t ValueLevel(const Coordinate& v) { return v.level; }
std::int32_t ValuePacked(const Coordinate& v) { return Pack(v.level, v.x, v.z); }

// Null both when the state has no command sides and when those sides have no local player.
const LocalPlayerView* LocalPlayerOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->localPlayer : nullptr;
}

// Nothing is popped here, so the push can meet a full stack and is checked. Without a player the
// result is -1, the value ValueFromPacked treats as no coordinate.
const ScriptError& PackedLocalPlayer(Client&, ScriptState& state)
{
    const LocalPlayerView* player = LocalPlayerOf(state);
    if (!PushInt(state, player ? Pack(player->level, player->x, player->z) : -1))
        return StackFault();
    return game::kScriptContinue;
}

const ScriptError& ValueLocalPlayer(Client&, ScriptState& state)
{
    const LocalPlayerView* player = LocalPlayerOf(state);
    // Level -1 marks the missing player, matching what ValueFromPacked makes of -1 when centre is
    // not 1.
    const Coordinate value = player ? Coordinate{player->level, player->x, player->height, player->z}
                                    : Coordinate{-1, 0.0f, 0.0f, 0.0f};
    return PushCoordinate(state, value) ? game::kScriptContinue : StackFault();
}

const ScriptError& ValueOffset(Client&, ScriptState& state)
{
    std::int32_t dz = 0;
    std::int32_t dh = 0;
    std::int32_t dx = 0;
    std::int32_t dl = 0;
    Coordinate value{};
    // The four ints are confirmed before the coordinate is popped, which is why the PopInts below
    // goes unchecked.
    if (!HasInts(state, 4) || !PopCoordinate(state, value))
        return StackFault();
    PopInts(state, dz, dh, dx, dl);
    value.level = math::WrapAdd(value.level, dl);
    // The deltas are in fine units, not tiles: x 1700 with dx 512 becomes 2212, one tile further
    // on.
    value.x += static_cast<float>(dx);
    value.y += static_cast<float>(dh);
    value.z += static_cast<float>(dz);
    PushCoordinate(state, value);
    return game::kScriptContinue;
}

const ScriptError& ValueFromPacked(Client&, ScriptState& state)
{
    std::int32_t centre = 0;
    std::int32_t c = 0;
    if (state.m_stringCount >= ScriptState::kStackSize || !PopInts(state, centre, c))
        return StackFault();
    // Half of the 512 units of a tile, so centre 1 gives the middle of the tile and other values
    // its low corner.
    const float offset = centre == 1 ? 256.0f : 0.0f;
    // Without this case -1 would be split into level 3 and tile 16383 on both axes.
    if (c == -1) {
        PushCoordinate(state, {-1, offset, 0.0f, offset});
        return game::kScriptContinue;
    }
    // The level keeps two bits here, unlike PackedLevel with its four. Example: 268484609 with
    // centre 1 gives level 1, x 3 * 512 + 256 = 1792 and z 512 + 256 = 768. The packed form holds
    // no height, so it becomes 0.
    PushCoordinate(state, {(c >> 28) & 3, static_cast<float>(PackedX(c)) * kFinePerTile + offset, 0.0f,
                           static_cast<float>(PackedZ(c)) * kFinePerTile + offset});
    return game::kScriptContinue;
}

}  // namespace

void RegisterCoordinateCommands(CommandTable& table)
{
    Register(table, 106, &PackedPart<PackedX>);
    Register(table, 605, &PackedPart<PackedLevel>);
    Register(table, 59, &PackedPart<PackedZ>);
    Register(table, 951, &PackedLocalPlayer);
    Register(table, 521, &ValueLocalPlayer);
    Register(table, 1024, &ValuePart<ValueX>);
    Register(table, 1754, &ValuePart<ValueHeight>);
    Register(table, 1107, &ValuePart<ValueZ>);
    Register(table, 1887, &ValuePart<ValueLevel>);
    Register(table, 159, &ValueOffset);
    Register(table, 1589, &ValueFromPacked);
    Register(table, 1692, &ValuePart<ValuePacked>);
}

}  // namespace kor::opcode
