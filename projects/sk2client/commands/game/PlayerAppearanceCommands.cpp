// Player appearance commands: the character design changes the local player's kits, worn items,
// colours, materials and gender on its appearance (which rebuilds the changed models), and reads its
// facing and the current world's tracked entity. Indexes outside the appearance's slots and choices
// change nothing.
#include "game/forgeline5/config/PlayerAppearance.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace kor::opcode {
// Named apart: the families share unity batches.
namespace appearance_commands {
namespace {

using game::ScriptError;
using game::ScriptState;

// The body part ids of the eight positions of the appearance's body-part table, in two lists.
constexpr std::array<std::int32_t, 8> kFirstBodyParts{0, 1, 2, 3, 4, 5, 6, 14};
constexpr std::array<std::int32_t, 8> kSecondBodyParts{7, 8, 9, 10, 11, 12, 13, 15};

LocalPlayerLook LookOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->localPlayerLook ? sides->localPlayerLook() : LocalPlayerLook{};
}

// The local player's appearance, or the failure: no information, no entity, no appearance.
const ScriptError* FindAppearance(ScriptState& state, const char* name, game::PlayerAppearance*& out)
{
    const LocalPlayerLook look = LookOf(state);
    if (!look.hasInfo)
        return &game::MakeScriptError("%s: No player", name);
    if (!look.hasEntity)
        return &game::MakeScriptError("%s: No player entity", name);
    if (!look.appearance)
        return &game::MakeScriptError("%s: No player model", name);
    out = look.appearance;
    return nullptr;
}

// The position of a body part id in either list; -1 for one in neither.
std::int32_t BodyPartPosition(std::int32_t bodyPart)
{
    for (std::size_t i = 0; i < kFirstBodyParts.size(); ++i)
        if (kFirstBodyParts[i] == bodyPart)
            return static_cast<std::int32_t>(i);
    for (std::size_t i = 0; i < kSecondBodyParts.size(); ++i)
        if (kSecondBodyParts[i] == bodyPart)
            return static_cast<std::int32_t>(i);
    return -1;
}

const ScriptError& BaseIdKit(Client&, ScriptState& state)
{
    std::int32_t kit = 0;
    std::int32_t bodyPart = 0;
    if (!PopInts(state, kit, bodyPart))
        return StackFault();
    game::PlayerAppearance* appearance = nullptr;
    if (const ScriptError* failed = FindAppearance(state, "baseidkit", appearance))
        return *failed;
    const std::int32_t position = BodyPartPosition(bodyPart);
    if (position >= 0)
        appearance->SetBodyPartKit(position, kit);
    return game::kScriptContinue;
}

// A value at an index of the appearance (a colour or material byte, the low 8 bits; a slot's
// object): pops the value, then the index.
template <class Value, void (game::PlayerAppearance::*Set)(std::int32_t, Value), const char* Name>
const ScriptError& SetIndexed(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t index = 0;
    if (!PopInts(state, value, index))
        return StackFault();
    game::PlayerAppearance* appearance = nullptr;
    if (const ScriptError* failed = FindAppearance(state, Name, appearance))
        return *failed;
    (appearance->*Set)(index, static_cast<Value>(value));
    return game::kScriptContinue;
}

constexpr char kBaseColourName[] = "basecolour";
constexpr char kBaseMaterialName[] = "basematerial";
constexpr char kSetObjectName[] = "setobj";

const ScriptError& SetGender(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    game::PlayerAppearance* appearance = nullptr;
    if (const ScriptError* failed = FindAppearance(state, "setgender", appearance))
        return *failed;
    appearance->SetGender(value == 1 ? 1 : 0);
    return game::kScriptContinue;
}

// The facing in 1/16384 turns (0..16383), in single precision: a yaw of -pi/2 gives 12288. 0
// without the local player or its entity, and for a facing that is no number.
std::int32_t FacingAngle(ScriptState& state)
{
    constexpr float kTwoPi = 6.28318548f;
    const LocalPlayerLook look = LookOf(state);
    if (!look.hasInfo || !look.hasEntity || !std::isfinite(look.yaw))
        return 0;
    float turned = std::fmod(look.yaw, kTwoPi);
    if (turned < 0.0f)
        turned += kTwoPi;
    const auto angle = static_cast<std::int32_t>(turned * (16384.0f / kTwoPi));
    return angle >= 0 && angle < 16384 ? angle : 0;
}

template <std::int32_t Divisor>
const ScriptError& LocalPlayerAngle(Client&, ScriptState& state)
{
    return PushIntResult(state, FacingAngle(state) / Divisor);
}

const ScriptError& TrackedEntityLowKind(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::optional<std::int32_t> kind = sides && sides->trackedEntityKind ? sides->trackedEntityKind() : std::nullopt;
    return PushIntResult(state, kind && *kind <= 2 ? 1 : 0);
}

}  // namespace
}  // namespace appearance_commands

void RegisterPlayerAppearanceCommands(CommandTable& table)
{
    using namespace appearance_commands;
    Register(table, 1077, &BaseIdKit);
    Register(table, 913, &SetIndexed<std::uint8_t, &game::PlayerAppearance::SetColourChoice, kBaseColourName>);
    Register(table, 455, &SetIndexed<std::uint8_t, &game::PlayerAppearance::SetTextureChoice, kBaseMaterialName>);
    Register(table, 1156, &SetGender);
    // The popped slot number is used as it stands, without the body-part table.
    Register(table, 1091, &SetIndexed<std::int32_t, &game::PlayerAppearance::SetSlotItem, kSetObjectName>);
    Register(table, 1409, &LocalPlayerAngle<1>);
    Register(table, 811, &LocalPlayerAngle<8>);
    Register(table, 1343, &TrackedEntityLowKind);
}

}  // namespace kor::opcode
