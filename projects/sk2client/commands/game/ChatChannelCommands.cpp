// Chat channel commands: the joined channel and its members as the server sent them, and the join,
// leave and kick requests. The channel itself changes only by server messages.
#include "game/forgeline5/social/ChatChannel.h"
#include "sk2client/commands/opcodes/ChatNotices.h"
#include "sk2client/commands/opcodes/ClientMessageBody.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <cstdint>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// Used for leaving too: JoinChannel sends it with a name, LeaveChannel with nothing written to the
// body.
constexpr std::int32_t kChannelJoinMessage = 42;
constexpr std::int32_t kChannelKickMessage = 77;
constexpr std::int32_t kNoSuchChannelNotice = 15;
// Filed when the player is in a channel but gave an empty name to kick; outside a channel the next
// constant is used.
constexpr std::int32_t kNoSuchUserNotice = 30;
constexpr std::int32_t kNotInChannelNotice = 33;

// The position in the list selects the language, so entries must keep their order and empty ones
// must stay. Accented letters are spelled as UTF-8 bytes. A hex escape swallows any hex digit
// after it, so a letter from a to f directly behind one would need the literal split.
constexpr LanguageTexts kNoSuchChannel = {
    "The channel you tried to join does not exist.", "Der von dir gew\xc3\xbcnschte Chatraum existiert nicht.",
    "Le canal que vous essayez de rejoindre n'existe pas.", "O canal que voc\xc3\xaa tentou acessar n\xc3\xa3o existe.",
    "", "", "El canal al que intentas unirte no existe."};
// KickFromChannel shows this text for both of its notices.
constexpr LanguageTexts kUserNotInChannel = {
    "That user is not in this channel.", "Dieser Benutzer befindet sich nicht in diesem Chatraum.",
    "Cet utilisateur n'est pas dans ce canal.", "Esse usu\xc3\xa1rio n\xc3\xa3o est\xc3\xa1 no canal.", "", "",
    "Ese usuario no est\xc3\xa1 en este canal."};

// The channel while the player is in one; null otherwise.
game::ChatChannel* JoinedChannel(ScriptState& state)
{
    // An empty firstName marks that the player is in no channel, even when a channel object
    // exists. Missing sides and a missing object give the same null, so callers have one case to
    // handle. The pointer is borrowed from the sides.
    CommandSides* sides = GetCommandSides(state);
    game::ChatChannel* channel = sides ? sides->chatChannel : nullptr;
    return channel && !channel->firstName.empty() ? channel : nullptr;
}

// The member at a popped index; null outside the list or outside a channel. False on a stack fault.
bool PopChannelMember(ScriptState& state, const game::ChannelMember*& member)
{
    // The return value reports the stack and member reports the lookup: with three members, index
    // 3 or -1 returns true with a null member. The pointer leads into the members list, so it must
    // not be kept past the command.
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return false;
    game::ChatChannel* channel = JoinedChannel(state);
    member = channel && index >= 0 && static_cast<std::size_t>(index) < channel->members.size()
                 ? &channel->members[static_cast<std::size_t>(index)]
                 : nullptr;
    return true;
}

// Outside a channel this pushes 0 and does not fail; the other channel getters likewise fall back
// to 0 or an empty string.
const ScriptError& ChannelMemberCount(Client&, ScriptState& state)
{
    game::ChatChannel* channel = JoinedChannel(state);
    return PushIntResult(state, channel ? static_cast<std::int32_t>(channel->members.size()) : 0);
}

// An empty result also tells a script that the player is in no channel, since JoinedChannel
// rejects a channel with an empty firstName.
const ScriptError& JoinedChannelName(Client&, ScriptState& state)
{
    game::ChatChannel* channel = JoinedChannel(state);
    return PushStringResult(state, channel ? channel->firstName : std::string());
}

const ScriptError& ChannelOwnerName(Client&, ScriptState& state)
{
    game::ChatChannel* channel = JoinedChannel(state);
    return PushStringResult(state, channel ? channel->secondName : std::string());
}

// The local player's own rank as stored with the channel; 0 is pushed outside one, so a script
// cannot tell that from a stored 0.
const ScriptError& ChannelOwnRank(Client&, ScriptState& state)
{
    game::ChatChannel* channel = JoinedChannel(state);
    return PushIntResult(state, channel ? channel->localRank : 0);
}

const ScriptError& ChannelHeaderRank(Client&, ScriptState& state)
{
    game::ChatChannel* channel = JoinedChannel(state);
    // The byte is read as signed, so a stored 255 is pushed as -1.
    return PushIntResult(state, channel ? static_cast<std::int8_t>(channel->rankByte) : 0);
}

// A bad index gives an empty name, not an error; just a failed pop is a stack fault. The member
// getters below work the same way.
const ScriptError& ChannelMemberName(Client&, ScriptState& state)
{
    const game::ChannelMember* member = nullptr;
    if (!PopChannelMember(state, member))
        return StackFault();
    return PushStringResult(state, member ? member->name : std::string());
}

// Pushes 0 when there is no such member, so a loop that runs past the end of the list reads zeros.
const ScriptError& ChannelMemberWorld(Client&, ScriptState& state)
{
    const game::ChannelMember* member = nullptr;
    if (!PopChannelMember(state, member))
        return StackFault();
    return PushIntResult(state, member ? member->world : 0);
}

const ScriptError& ChannelMemberRank(Client&, ScriptState& state)
{
    const game::ChannelMember* member = nullptr;
    if (!PopChannelMember(state, member))
        return StackFault();
    return PushIntResult(state, member ? member->rank : 0);
}

// The text stored beside the member's world number, pushed unchanged.
const ScriptError& ChannelMemberWorldName(Client&, ScriptState& state)
{
    const game::ChannelMember* member = nullptr;
    if (!PopChannelMember(state, member))
        return StackFault();
    return PushStringResult(state, member ? member->worldText : std::string());
}

const ScriptError& ChannelMemberIsSelf(Client&, ScriptState& state)
{
    const game::ChannelMember* member = nullptr;
    if (!PopChannelMember(state, member))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    // localPlayerName is a callable that may be unset; the name is then taken as empty.
    const std::string own = sides && sides->localPlayerName ? sides->localPlayerName() : std::string();
    // The member is tested before its name is read, because a bad index arrives here as null. The
    // names must match exactly, case included.
    return PushIntResult(state, member && member->name == own ? 1 : 0);
}

// An empty name is answered locally with a notice and no message is sent. Either way the script
// continues and gets no result, so it has to read the channel getters later to see whether the
// join took effect.
const ScriptError& JoinChannel(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    if (name.empty()) {
        FileChatNotice(sides, kNoSuchChannelNotice, TextIn(sides, kNoSuchChannel));
        return game::kScriptContinue;
    }
    ClientMessageBody body;
    body.Text(name);
    body.Send(sides, kChannelJoinMessage, 1);
    return game::kScriptContinue;
}

// Sends the join message with an empty body, without first checking that the player is in a
// channel.
const ScriptError& LeaveChannel(Client&, ScriptState& state)
{
    ClientMessageBody().Send(GetCommandSides(state), kChannelJoinMessage, 1);
    return game::kScriptContinue;
}

const ScriptError& KickFromChannel(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    // The name has been popped by now, so the stack is balanced on the refusal path too. The name
    // is not looked up among the members: one that is not in the channel is still sent, and the
    // decision is left to the server.
    if (!JoinedChannel(state) || name.empty()) {
        // JoinedChannel is asked again to tell the two refusals apart: in a channel with an empty
        // name files notice 30, outside a channel files 33.
        FileChatNotice(sides, JoinedChannel(state) ? kNoSuchUserNotice : kNotInChannelNotice, TextIn(sides, kUserNotInChannel));
        return game::kScriptContinue;
    }
    ClientMessageBody body;
    body.Text(name);
    body.Send(sides, kChannelKickMessage, 1);
    return game::kScriptContinue;
}

}  // namespace

// ChannelMemberName is registered under two opcodes, 2042 and 720, so a change to it affects both
// commands.
void RegisterChatChannelCommands(CommandTable& table)
{
    Register(table, 2086, &ChannelMemberCount);
    Register(table, 2235, &JoinedChannelName);
    Register(table, 79, &ChannelOwnerName);
    Register(table, 1306, &ChannelOwnRank);
    Register(table, 1825, &ChannelHeaderRank);
    Register(table, 2042, &ChannelMemberName);
    Register(table, 720, &ChannelMemberName);
    Register(table, 707, &ChannelMemberWorld);
    Register(table, 631, &ChannelMemberRank);
    Register(table, 1868, &ChannelMemberWorldName);
    Register(table, 1582, &ChannelMemberIsSelf);
    Register(table, 445, &JoinChannel);
    Register(table, 2206, &LeaveChannel);
    Register(table, 1508, &KickFromChannel);
}

}  // namespace kor::opcode
