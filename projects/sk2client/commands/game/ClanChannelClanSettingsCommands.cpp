// Clan channel and clan settings commands: a script selects one of the client's clan channels or
// clan settings as its active one and reads it; the channel's member requests; base-36 text.
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/social/ClanLists.h"
#include "sk2client/commands/opcodes/ClientMessageBody.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;
using ClanContext = ScriptRunner::ExecutionContext;

// Script commands that select a clan channel or clan settings record, read it, and send member
// requests. Selection stores the object in the running script's execution context, and the readers
// then work on that stored object, so a script must select before it reads. With nothing selected
// the readers answer 0, -1 or empty text, while kicking a user raises a script error. SendUser and
// SendUserFlag bypass the selection and address a channel by slot. Base36FromLong stands apart: it
// turns a number into text and touches no clan object.
constexpr std::int32_t kClanSettingsDomain = 7;

game::ClanLists* Clans(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->clanLists : nullptr;
}

// The active objects live on the runner's execution context, not on the base state. A state of
// another kind gives null, which the commands treat like having nothing selected.
ClanContext* ClanContextOf(ScriptState& state) { return dynamic_cast<ClanContext*>(&state); }

// The active objects; null without one (every reader then gives the row's empty answer).
game::ClanChannel* ActiveChannel(ScriptState& state)
{
    ClanContext* context = ClanContextOf(state);
    return context ? context->m_activeClanChannel.Get() : nullptr;
}

game::ClanSettingsRecord* ActiveSettings(ScriptState& state)
{
    ClanContext* context = ClanContextOf(state);
    // The context holds the settings through a more general type, so they are cast back here. The
    // raw pointer is for use within the current command; the context keeps the selection.
    return context ? dynamic_cast<game::ClanSettingsRecord*>(context->m_activeClanSettings.Get()) : nullptr;
}

// For a list of three, 0 to 2 pass while -1 and 3 fail. Callers rely on this before they index
// with an int taken from a script.
template <class T>
bool WithinList(std::int32_t index, const std::vector<T>& list)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// Selects the channel or settings of a slot (the low 8 bits of a popped int) or the third one: 1;
// 0 when there is none (the selection stays). Selected settings also serve the script's clan
// variable domain.
template <bool Settings, bool Third>
const ScriptError& SelectClanObject(Client&, ScriptState& state)
{
    std::int32_t slot = 0;
    // The third object has no slot argument, so that form leaves the int stack alone; popping
    // there would eat a value belonging to the script.
    if (!Third && !PopInt(state, slot))
        return StackFault();
    game::ClanLists* clans = Clans(state);
    ClanContext* context = ClanContextOf(state);
    if (!clans || !context)
        return PushIntResult(state, 0);
    if constexpr (Settings) {
        // The mask maps any int into 0 to 255: 257 selects slot 1 and -1 asks for slot 255. The
        // local shared pointer holds the record while the context is updated.
        const shared_ptr<game::ClanSettingsRecord> settings =
            Third ? clans->separateSettings : clans->SettingsSlot(slot & 0xff);
        if (!settings)
            return PushIntResult(state, 0);
        context->m_activeClanSettings = settings;
        // Selection and binding change together, so variable reads in this domain come from the
        // same record as the settings commands. The binding is given an address inside the record,
        // so it must not outlast the selection stored just above.
        context->m_bindings[0].Bind(kClanSettingsDomain, &settings->GetVariables());
    } else {
        const shared_ptr<game::ClanChannel> channel = Third ? clans->separateChannel : clans->ChannelSlot(slot & 0xff);
        if (!channel)
            return PushIntResult(state, 0);
        // Channels have no variables bound, so storing the selection is all that is needed.
        context->m_activeClanChannel = channel;
    }
    return PushIntResult(state, 1);
}

const ScriptError& ClanChannelName(Client&, ScriptState& state)
{
    game::ClanChannel* channel = ActiveChannel(state);
    return PushStringResult(state, channel ? channel->name : std::string());
}

// The field is a template argument, so one body serves both registered channel values and the
// choice costs nothing at run time.
template <std::int32_t game::ClanChannel::*Field>
const ScriptError& ChannelValue(Client&, ScriptState& state)
{
    game::ClanChannel* channel = ActiveChannel(state);
    return PushIntResult(state, channel ? channel->*Field : 0);
}

// The user slot or member index at a position of the name order the channel or settings keep.
template <bool Settings>
const ScriptError& SortedPosition(Client&, ScriptState& state)
{
    std::int32_t position = 0;
    if (!PopInt(state, position))
        return StackFault();
    // Stays -1 when nothing is selected; otherwise the answer is whatever SortedSlot gives for the
    // position.
    std::int32_t found = -1;
    if constexpr (Settings) {
        if (game::ClanSettingsRecord* settings = ActiveSettings(state))
            found = settings->SortedSlot(position);
    } else if (game::ClanChannel* channel = ActiveChannel(state)) {
        found = channel->SortedSlot(position);
    }
    return PushIntResult(state, found);
}

const ScriptError& ChannelUserCount(Client&, ScriptState& state)
{
    game::ClanChannel* channel = ActiveChannel(state);
    return PushIntResult(state, channel ? static_cast<std::int32_t>(channel->members.size()) : 0);
}

// Shared by the commands that treat a bad slot as a script error, so that their messages read
// alike.
const ScriptError& InvalidUserSlot(std::int32_t slot)
{
    return game::MakeScriptError("%s: Invalid user slot: %d", "activeclanchannel", slot);
}

// The user at a popped slot of the active channel; user null outside the users, channel null
// without a selected one. False on a stack fault.
struct ClanUserAt {
    // Kept beside the user so that a caller can tell a missing selection from a bad slot: both
    // leave user null, but just the second has a channel.
    game::ClanChannel* channel = nullptr;
    std::int32_t slot = 0;
    // Points into the channel's member list, so it must not be kept once that list may have
    // changed.
    const game::ClanChannelMember* user = nullptr;
};

// True says no more than that an int was on the stack; the caller still has to test user.
bool PopClanUser(ScriptState& state, ClanUserAt& at)
{
    if (!PopInt(state, at.slot))
        return false;
    at.channel = ActiveChannel(state);
    at.user = at.channel && WithinList(at.slot, at.channel->members)
                  ? &at.channel->members[static_cast<std::size_t>(at.slot)]
                  : nullptr;
    return true;
}

const ScriptError& ChannelUserName(Client&, ScriptState& state)
{
    ClanUserAt at;
    if (!PopClanUser(state, at))
        return StackFault();
    // The answer is pushed before the slot is judged. With no channel the script gets empty text
    // and carries on; with a channel of three users and slot 3 the empty text is pushed and the
    // error is returned.
    const ScriptError& pushed = PushStringResult(state, at.user ? at.user->name : std::string());
    return at.channel && !at.user ? InvalidUserSlot(at.slot) : pushed;
}

// Unlike the name and world readers, this one answers a bad slot with -1 and raises no error.
const ScriptError& ChannelUserValue(Client&, ScriptState& state)
{
    ClanUserAt at;
    if (!PopClanUser(state, at))
        return StackFault();
    return PushIntResult(state, at.user ? at.user->rank : -1);
}

const ScriptError& ChannelFindUser(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    game::ClanChannel* channel = ActiveChannel(state);
    return PushIntResult(state, channel ? channel->FindSlot(name) : -1);
}

// Follows ChannelUserName: -1 is pushed for a missing user, and the error follows if a channel is
// selected.
const ScriptError& ChannelUserWorld(Client&, ScriptState& state)
{
    ClanUserAt at;
    if (!PopClanUser(state, at))
        return StackFault();
    const ScriptError& pushed = PushIntResult(state, at.user ? at.user->world : -1);
    return at.channel && !at.user ? InvalidUserSlot(at.slot) : pushed;
}

const ScriptError& KickUser(Client&, ScriptState& state)
{
    std::int32_t slot = 0;
    if (!PopInt(state, slot))
        return StackFault();
    game::ClanChannel* channel = ActiveChannel(state);
    // Checked after the slot is popped, so the argument is consumed on the error path as well.
    if (!channel)
        return game::MakeScriptError("No active clan channel, unable to kick user.");
    channel->Kick(slot, ByteLengthSender(GetCommandSides(state)));
    return game::kScriptContinue;
}

const ScriptError& ClanMemberCount(Client&, ScriptState& state)
{
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    return PushIntResult(state, settings ? static_cast<std::int32_t>(settings->members.size()) : 0);
}

// The member at a popped index; null outside the list or without settings. False on a stack fault.
bool PopClanMember(ScriptState& state, const game::ClanSettingsMember*& member)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return false;
    // No selection and an index outside the list both end as a null member, and the function still
    // returns true. The clan member readers therefore give their empty answer without an error in
    // both cases.
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    member = settings && WithinList(index, settings->members) ? &settings->members[static_cast<std::size_t>(index)]
                                                           : nullptr;
    return true;
}

const ScriptError& ClanMemberName(Client&, ScriptState& state)
{
    const game::ClanSettingsMember* member = nullptr;
    if (!PopClanMember(state, member))
        return StackFault();
    return PushStringResult(state, member ? member->name : std::string());
}

// Bits low to high of the member's word, unsigned; shift counts wrap at 32.
const ScriptError& ClanMemberBits(Client&, ScriptState& state)
{
    std::int32_t high = 0;
    std::int32_t low = 0;
    // The two bit positions come off the stack before the member index that PopClanMember takes,
    // so these pops cannot be swapped.
    if (!PopInts(state, high, low))
        return StackFault();
    const game::ClanSettingsMember* member = nullptr;
    if (!PopClanMember(state, member))
        return StackFault();
    const std::uint32_t bits = member ? member->bits : 0;
    // Keeps bits 0 to high. High 7 gives (1 << 8) - 1 = 0xff. High 31 needs its own case: 32 wraps
    // to a shift of 0, which would make the mask 0 instead of all ones.
    const std::uint32_t mask =
        high == 31 ? ~0u : (1u << (static_cast<std::uint32_t>(high + 1) & 31u)) - 1u;
    // With bits 0xABCD, high 7 and low 4, the mask leaves 0xCD and the shift gives 0xC. The word
    // is unsigned, so zeros are shifted in from the top. A low above high, both within 0 to 31,
    // gives 0.
    return PushIntResult(state, static_cast<std::int32_t>((bits & mask) >> (static_cast<std::uint32_t>(low) & 31u)));
}

template <std::int32_t game::ClanSettingsMember::*Field>
const ScriptError& ClanMemberValue(Client&, ScriptState& state)
{
    const game::ClanSettingsMember* member = nullptr;
    if (!PopClanMember(state, member))
        return StackFault();
    return PushIntResult(state, member ? member->*Field : 0);
}

const ScriptError& ClanMemberFlag(Client&, ScriptState& state)
{
    const game::ClanSettingsMember* member = nullptr;
    if (!PopClanMember(state, member))
        return StackFault();
    return PushIntResult(state, member && member->flag ? 1 : 0);
}

// Answers -1 when no settings are selected, which a script can tell apart from index 0, a real
// member.
const ScriptError& FindClanMember(Client&, ScriptState& state)
{
    std::string name;
    if (!PopString(state, name))
        return StackFault();
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    return PushIntResult(state, settings ? settings->FindMember(name) : -1);
}

// The flag is chosen at compile time by a member pointer, as with ChannelValue; no selection reads
// as a cleared flag.
template <bool game::ClanSettingsRecord::*Flag>
const ScriptError& SettingsFlag(Client&, ScriptState& state)
{
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    return PushIntResult(state, settings && settings->*Flag ? 1 : 0);
}

const ScriptError& BannedNameCount(Client&, ScriptState& state)
{
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    return PushIntResult(state, settings ? static_cast<std::int32_t>(settings->bannedNames.size()) : 0);
}

const ScriptError& BannedName(Client&, ScriptState& state)
{
    std::int32_t index = 0;
    if (!PopInt(state, index))
        return StackFault();
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    // An index outside the list gives empty text, not an error.
    return PushStringResult(state, settings && WithinList(index, settings->bannedNames)
                                       ? settings->bannedNames[static_cast<std::size_t>(index)]
                                       : std::string());
}

const ScriptError& SettingsName(Client&, ScriptState& state)
{
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    return PushStringResult(state, settings ? settings->name : std::string());
}

// The settings' five values in their record's order: the time, the value and the three small values.
template <std::int32_t Which>
const ScriptError& SettingsValue(Client&, ScriptState& state)
{
    game::ClanSettingsRecord* settings = ActiveSettings(state);
    if (!settings)
        return PushIntResult(state, 0);
    // Which must lie in 0 to 4, because it indexes this array directly. The time and the value are
    // cast to 32 bits, the width of a script int.
    const std::int32_t values[] = {static_cast<std::int32_t>(settings->time), static_cast<std::int32_t>(settings->value),
                                   settings->small1, settings->small2, settings->small3};
    return PushIntResult(state, values[Which]);
}

// Only slots 0 and 1 address channels here: the request's slot 2 names none.
const ScriptError& SendUser(Client&, ScriptState& state)
{
    std::int32_t user = 0;
    std::int32_t slot = 0;
    if (!PopInts(state, user, slot))
        return StackFault();
    // A slot other than 0 or 1 sends nothing and raises no error; the arguments are consumed all
    // the same.
    if (game::ClanLists* clans = Clans(state); clans && (slot == 0 || slot == 1))
        clans->SendMemberAction(slot, user, ByteLengthSender(GetCommandSides(state)));
    return game::kScriptContinue;
}

// The counterpart of SendUser with one more argument; a nonzero flag, not just 1, counts as true.
const ScriptError& SendUserFlag(Client&, ScriptState& state)
{
    std::int32_t flag = 0;
    std::int32_t user = 0;
    std::int32_t slot = 0;
    if (!PopInts(state, flag, user, slot))
        return StackFault();
    if (game::ClanLists* clans = Clans(state); clans && (slot == 0 || slot == 1))
        clans->SendMemberFlagAction(slot, user, flag != 0, ByteLengthSender(GetCommandSides(state)));
    return game::kScriptContinue;
}

// Digits 0-9 and A-Z with a leading '-'; -1 is no value (an empty text).
const ScriptError& Base36FromLong(Client&, ScriptState& state)
{
    std::int64_t value = 0;
    if (!PopLong(state, value))
        return StackFault();
    // Tested first, because -1 would otherwise come out as the ordinary text "-1". The positive 1
    // still gives "1".
    if (value == -1)
        return PushStringResult(state, "");
    // The magnitude unsigned: the most negative value has no positive counterpart.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits;
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        digits.push_back("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[magnitude % 36]);
        magnitude /= 36;
    } while (magnitude != 0);
    if (value < 0)
        digits.push_back('-');
    // Digits are collected lowest first and the sign last, so the reversal puts both right. For
    // -71 the magnitude 71 leaves Z (35), then 1, then the sign, and the result is "-1Z".
    std::reverse(digits.begin(), digits.end());
    return PushStringResult(state, digits);
}

}  // namespace

void RegisterClanChannelClanSettingsCommands(CommandTable& table)
{
    // The first template flag picks settings over a channel. The second picks the separate object,
    // which takes no slot from the script.
    Register(table, 2231, &SelectClanObject<false, false>);
    Register(table, 482, &SelectClanObject<false, true>);
    Register(table, 2221, &ClanChannelName);
    Register(table, 452, &ChannelValue<&game::ClanChannel::rankA>);
    Register(table, 2220, &ChannelValue<&game::ClanChannel::rankB>);
    Register(table, 1695, &SortedPosition<false>);
    Register(table, 1511, &ChannelUserCount);
    Register(table, 1129, &ChannelUserName);
    Register(table, 1168, &ChannelUserValue);
    Register(table, 430, &ChannelFindUser);
    Register(table, 280, &ChannelUserWorld);
    Register(table, 96, &KickUser);
    Register(table, 614, &SelectClanObject<true, false>);
    Register(table, 1134, &SelectClanObject<true, true>);
    Register(table, 1429, &ClanMemberCount);
    Register(table, 1941, &ClanMemberName);
    Register(table, 1485, &ClanMemberBits);
    Register(table, 1283, &ClanMemberValue<&game::ClanSettingsMember::value>);
    Register(table, 2181, &ClanMemberValue<&game::ClanSettingsMember::rank>);
    Register(table, 18, &ClanMemberFlag);
    Register(table, 553, &FindClanMember);
    Register(table, 246, &SettingsFlag<&game::ClanSettingsRecord::flagA>);
    Register(table, 10, &BannedNameCount);
    Register(table, 1519, &BannedName);
    Register(table, 2168, &SettingsName);
    Register(table, 1925, &SettingsFlag<&game::ClanSettingsRecord::flagB>);
    // The template number is a position in SettingsValue's array, not a small value's own number:
    // 3 reads small2 and 4 reads small3.
    Register(table, 1466, &SettingsValue<3>);
    Register(table, 919, &SettingsValue<1>);
    Register(table, 1743, &SettingsValue<2>);
    Register(table, 89, &SettingsValue<0>);
    Register(table, 520, &SettingsValue<4>);
    Register(table, 1688, &SortedPosition<true>);
    Register(table, 1528, &SendUser);
    Register(table, 2056, &SendUserFlag);
    Register(table, 911, &Base36FromLong);
}

}  // namespace kor::opcode
