// The interface scripts' side of the 2-D cutscene player: play, stop, preload, pause and read.
// A cutscene the server started is not the scripts' to replace.
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "ui/Cutscene2DPlayer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using ui::Cutscene2DPlayer;

// Highest stop reason Stop accepts, so the range is 0 to 3. The error text prints the same
// constant, which keeps the check and the message in step.
constexpr std::uint32_t kLastStopReason = 3;

// Looks the player up again for each command, and gives null without sides, without a provider, or
// when the provider itself returns null. Callers must handle null: Play and the two playback
// parameter commands raise a script error, FindLayer answers -1, and the others do nothing and
// continue.
Cutscene2DPlayer* PlayerOf(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->cutscenes ? sides->cutscenes() : nullptr;
}

const ScriptError& Play(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    Cutscene2DPlayer* player = PlayerOf(state);
    // The order of the tests matters: null is ruled out before the call, and a negative id before
    // the cast, which would turn -1 into 4294967295. A refusal by the player ends in the same
    // error.
    if (!player || id < 0 || !player->Play(static_cast<std::uint32_t>(id), false))
        return game::MakeScriptError(
            "%s: Unable to play cutscene %d - it may not exist or we're already playing a server-controlled cutscene",
            "_cutscene2d_play", id);
    return game::kScriptContinue;
}

const ScriptError& Stop(Client&, ScriptState& state)
{
    std::int32_t reason = 0;
    if (!PopInt(state, reason))
        return StackFault();
    // One unsigned comparison rejects both ends: 4 is above 3, and -1 becomes 4294967295. It comes
    // before the player lookup, so a bad reason is an error even when nothing is playing.
    if (static_cast<std::uint32_t>(reason) > kLastStopReason)
        return game::MakeScriptError("%s: invalid stop reason, expected 0..%d but got %d", "_cutscene2d_stop",
                                     kLastStopReason, reason);
    Cutscene2DPlayer* player = PlayerOf(state);
    // A current id of -1 means nothing is playing; stopping then succeeds without any effect.
    if (player && player->GetCurrentId() != -1)
        player->Stop(static_cast<std::uint32_t>(reason));
    return game::kScriptContinue;
}

// Ids without a definition and the playing one are the player's to ignore.
const ScriptError& Preload(Client&, ScriptState& state)
{
    std::int32_t id = 0;
    if (!PopInt(state, id))
        return StackFault();
    Cutscene2DPlayer* player = PlayerOf(state);
    // A negative id is dropped here because the cast would make it a huge positive one. Unlike
    // Play, this command raises no error for an id it skips.
    if (player && id >= 0 && id != player->GetCurrentId())
        player->Preload(static_cast<std::uint32_t>(id));
    return game::kScriptContinue;
}

const ScriptError& ClearPreloaded(Client&, ScriptState& state)
{
    if (Cutscene2DPlayer* player = PlayerOf(state))
        player->ClearPreloads();
    return game::kScriptContinue;
}

const ScriptError& Restart(Client&, ScriptState& state)
{
    Cutscene2DPlayer* player = PlayerOf(state);
    // Same guard as in Stop: with nothing playing the script simply continues.
    if (player && player->GetCurrentId() != -1)
        player->Restart();
    return game::kScriptContinue;
}

const ScriptError& SetValue(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t key = 0;
    // PopInts fills its arguments from the top of the stack down, so the script pushes the key
    // first and the value last.
    if (!PopInts(state, value, key))
        return StackFault();
    // The key keeps only its low eight bits, so 257 reaches the player as 1; the value is passed
    // whole.
    if (Cutscene2DPlayer* player = PlayerOf(state))
        player->SetSubtitleStyle(static_cast<std::uint8_t>(key), value);
    return game::kScriptContinue;
}

const ScriptError& FindLayer(Client&, ScriptState& state)
{
    std::string name;
    // The result needs a free int slot, and popping a string does not make one. Testing for room
    // first means a full int stack fails with the name still in place.
    if (state.m_intCount >= ScriptState::kStackSize || !PopString(state, name))
        return StackFault();
    Cutscene2DPlayer* player = PlayerOf(state);
    return PushIntResult(state, player ? player->FindScene(name) : -1);
}

// Only the pause (parameter 0) can be set; the scene argument is not used.
const ScriptError& SetPlaybackParam(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    std::int32_t scene = 0;
    std::int32_t param = 0;
    if (!PopInts(state, value, scene, param))
        return StackFault();
    Cutscene2DPlayer* player = PlayerOf(state);
    // By now all three arguments are popped, so this failure leaves none of them on the stack. The
    // id test needs a player, hence the null test before it.
    if (!player || player->GetCurrentId() == -1 || param != Cutscene2DPlayer::kPaused)
        return game::MakeScriptError("%s: could not set cutscene param %d on scene %d to %d - invalid cutscene param",
                                     "_cutscene2d_setplaybackparam", param, scene, value);
    player->SetPaused(value != 0);
    return game::kScriptContinue;
}

const ScriptError& GetPlaybackParam(Client&, ScriptState& state)
{
    std::int32_t layer = 0;
    std::int32_t param = 0;
    if (!PopInts(state, layer, param))
        return StackFault();
    Cutscene2DPlayer* player = PlayerOf(state);
    // A missing player and a parameter the player does not know both give an empty value, so one
    // error below serves both. The casts affect only the call; the error prints the numbers as the
    // script passed them.
    const std::optional<std::int32_t> value =
        player ? player->GetPlaybackParam(static_cast<std::uint32_t>(param), static_cast<std::uint8_t>(layer))
               : std::nullopt;
    if (!value)
        return game::MakeScriptError("%s: invalid cutscene param %d on scene %d", "_cutscene2d_getplaybackparam",
                                     param, layer);
    return PushIntResult(state, *value);
}

}  // namespace

// Each number is the opcode under which scripts reach the handler, so a handler's pops and pushes
// must stay in line with the scripts that use that number.
void Register2DCutsceneCommands(CommandTable& table)
{
    Register(table, 406, &Play);
    Register(table, 137, &Stop);
    Register(table, 547, &Preload);
    Register(table, 813, &ClearPreloaded);
    Register(table, 1340, &Restart);
    Register(table, 352, &SetValue);
    Register(table, 365, &FindLayer);
    Register(table, 1680, &SetPlaybackParam);
    Register(table, 1345, &GetPlaybackParam);
}

}  // namespace kor::opcode
