// Client facts (with the render device's OpenGL version and the frame statistics), the client-wide
// picking distance and player-limit switch, the mini menu's wiki settings and click cross, and the
// store platform's statistics: the launch mode and store route, whether the game is entered, the
// palette colour of a 16-bit value, the game connection's ping, and the store's achievements and
// int statistics.
#include "core/math/Colour.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "hal/platform/Clipboard.h"
#include "hal/system/SystemInfo.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/LoginServices.h"
#include "ui/InterfaceManager.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kInGameState = 30;

const ScriptError& LaunchMode(Client& client, ScriptState& state)
{
    return PushIntResult(state, client.GetLaunchMode());
}

// 1 the store platform; 2 and 3 the store's launcher routes (launch modes 7 and 8); 5 the
// alternative sign-on; 0 none of these.
const ScriptError& StoreKind(Client& client, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    LoginSide* login = sides ? sides->login : nullptr;
    const std::int32_t mode = login ? login->GetLaunchMode() : client.GetLaunchMode();
    std::int32_t kind = 0;
    if (login && login->GetStoreStep())
        kind = 1;
    else if (mode == 7)
        kind = 2;
    else if (mode == 8)
        kind = 3;
    else if (login && login->HasAlternativeSignOn())
        kind = 5;
    return PushIntResult(state, kind);
}

const ScriptError& IsInGame(Client& client, ScriptState& state)
{
    return PushIntResult(state, client.GetMainState() == kInGameState ? 1 : 0);
}

// The palette has 65,536 entries: the value's low 16 bits index it.
const ScriptError& Hsl16ToRgb(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    const std::uint32_t colour = math::BuildColourPaletteHsv()[static_cast<std::uint32_t>(value) & 0xffffu];
    return PushIntResult(state, static_cast<std::int32_t>(colour & 0xffffffu));
}

const ScriptError& ConnectionPing(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::int32_t ping = sides && sides->gamePing ? sides->gamePing() : -1;
    return PushIntResult(state, ping < 0 ? -1 : ping);
}

// The client shuts down, unless the disk cache is moving its files: then the request is dropped.
const ScriptError& Quit(Client& client, ScriptState&)
{
    ContentStoreServices* content = client.GetServices().content;
    if (!content || !content->IsMovingCacheFolder())
        client.SetRunning(false);
    return game::kScriptContinue;
}

// The clipboard's text (UTF-8) while the main window has the input focus; else, and for a
// clipboard without text, "".
const ScriptError& ClipboardText(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    std::optional<std::string> text;
    if (sides && sides->windowHasFocus && sides->windowHasFocus() && sides->clipboard)
        if (hal::Clipboard* clipboard = sides->clipboard())
            text = clipboard->GetText();
    return PushStringResult(state, text.value_or(std::string()));
}

// The local player's slot among the players; -1 before the lobby data names one.
const ScriptError& LocalPlayerIndex(Client& client, ScriptState& state)
{
    LoginServices* login = client.GetServices().login;
    const std::optional<LocalPlayerRecord> record = login ? login->GetLocalPlayerRecord() : std::nullopt;
    return PushIntResult(state, record ? record->playerIndex : -1);
}

const ScriptError& OsVersionKnown(Client&, ScriptState& state)
{
    return PushIntResult(state, SystemInfo::Instance().osVersionRead ? 1 : 0);
}

template <bool kMajor>
const ScriptError& GlVersion(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::pair<std::int32_t, std::int32_t> version = sides && sides->glVersion ? sides->glVersion() : std::pair(0, 0);
    return PushIntResult(state, kMajor ? version.first : version.second);
}

StoreStatsSide* ReadyStore(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    StoreStatsSide* store = sides ? sides->storeStats : nullptr;
    return store && store->IsReady() ? store : nullptr;
}

// Pops the name, then the upload flag and the wanted value (an achievement's set flag or a
// statistic's value). 1 when the store already holds it as asked; 0 without a ready store, for a
// name it does not know or when a call fails; after a change the upload's answer when asked for,
// else 1. read: whether the store already holds the wanted value, none for an unknown name.
template <class Read, class Write>
const ScriptError& SetStoreValue(ScriptState& state, Read read, Write write)
{
    std::string name;
    std::int32_t upload = 0, wanted = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 2))
        return StackFault();
    PopString(state, name);
    PopInts(state, upload, wanted);
    StoreStatsSide* store = ReadyStore(state);
    const std::optional<bool> holds = store ? read(*store, name, wanted) : std::nullopt;
    if (!holds)
        return PushIntResult(state, 0);
    if (*holds)
        return PushIntResult(state, 1);
    if (!write(*store, name, wanted))
        return PushIntResult(state, 0);
    return PushIntResult(state, upload == 1 ? (store->StoreStats() ? 1 : 0) : 1);
}

const ScriptError& SetAchievement(Client&, ScriptState& state)
{
    return SetStoreValue(
        state,
        [](StoreStatsSide& store, const std::string& name, std::int32_t set) -> std::optional<bool> {
            const std::optional<bool> current = store.GetAchievement(name);
            return current ? std::optional<bool>(*current == (set == 1)) : std::nullopt;
        },
        [](StoreStatsSide& store, const std::string& name, std::int32_t set) {
            return set == 1 ? store.SetAchievement(name) : store.ClearAchievement(name);
        });
}

const ScriptError& SetStat(Client&, ScriptState& state)
{
    return SetStoreValue(
        state,
        [](StoreStatsSide& store, const std::string& name, std::int32_t value) -> std::optional<bool> {
            const std::optional<std::int32_t> current = store.GetStat(name);
            return current ? std::optional<bool>(*current == value) : std::nullopt;
        },
        [](StoreStatsSide& store, const std::string& name, std::int32_t value) { return store.SetStat(name, value); });
}

const ScriptError& StoreStats(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    StoreStatsSide* store = sides ? sides->storeStats : nullptr;
    return PushIntResult(state, store && store->StoreStats() ? 1 : 0);
}

ui::MiniMenuSide* Menu(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->interfaces ? sides->interfaces->GetMiniMenu() : nullptr;
}

// m outside 0..15 fails and leaves the mask; without a menu the value is taken and kept nowhere.
const ScriptError& SetWikiMask(Client&, ScriptState& state)
{
    std::int32_t mask = 0;
    if (!PopInt(state, mask))
        return StackFault();
    if (mask < 0 || mask > 15)
        return game::MakeScriptError("Wiki enabled mask is invalid, value must be in the range [%d, %d]", 0, 15);
    if (ui::MiniMenuSide* menu = Menu(state))
        menu->SetWikiMask(mask);
    return game::kScriptContinue;
}

const ScriptError& GetWikiMask(Client&, ScriptState& state)
{
    ui::MiniMenuSide* menu = Menu(state);
    return PushIntResult(state, menu ? menu->GetWikiMask() : 15);
}

// Any text is kept: the menu opens only an address it accepts as a web address.
const ScriptError& SetWikiAddress(Client&, ScriptState& state)
{
    std::string address;
    if (!TopStringsAreStrings(state, 1))
        return StackFault();
    PopString(state, address);
    if (ui::MiniMenuSide* menu = Menu(state))
        menu->SetWikiAddress(address);
    return game::kScriptContinue;
}

const ScriptError& GetWikiAddress(Client&, ScriptState& state)
{
    ui::MiniMenuSide* menu = Menu(state);
    return PushStringResult(state, menu ? menu->GetWikiAddress() : std::string());
}

const ScriptError& SetScriptFlag(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    if (ui::MiniMenuSide* menu = Menu(state))
        menu->SetScriptFlag(value != 0);
    return game::kScriptContinue;
}

const ScriptError& GetScriptFlag(Client&, ScriptState& state)
{
    ui::MiniMenuSide* menu = Menu(state);
    return PushIntResult(state, menu && menu->GetScriptFlag() ? 1 : 0);
}

// Pops fade, ticks and set; the menu keeps them (without a menu they are taken and kept nowhere).
const ScriptError& ConfigureClickCross(Client&, ScriptState& state)
{
    std::int32_t fade = 0, ticks = 0, set = 0;
    if (!PopInts(state, fade, ticks, set))
        return StackFault();
    if (ui::MiniMenuSide* menu = Menu(state))
        menu->ConfigureClickCross(set, ticks, fade == 1);
    return game::kScriptContinue;
}

// The ring's average frame rate (truncated), the recent window's (nearest integer), the ring's
// sample count; 0, 0, 0 without a measuring client.
const ScriptError& FrameStats(Client&, ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    const std::array<std::int32_t, 3> stats =
        sides && sides->frameStats ? sides->frameStats() : std::array<std::int32_t, 3>{};
    for (const std::int32_t value : stats)
        if (!PushInt(state, value))
            return StackFault();
    return game::kScriptContinue;
}

const ScriptError& SetPlayerLimitSwitch(Client&, ScriptState& state)
{
    std::int32_t value = 0;
    if (!PopInt(state, value))
        return StackFault();
    game::PlayerList::SetLimitSwitch(value != 0);
    return game::kScriptContinue;
}

// A negative distance fails and leaves the setting.
const ScriptError& SetPickingDistance(Client&, ScriptState& state)
{
    std::int32_t distance = 0;
    if (!PopInt(state, distance))
        return StackFault();
    if (distance < 0)
        return game::MakeScriptError("%s: Picking distance %i must be >= 0", "_picking_setmaxdistance", distance);
    game::WorldObjectQuery::SetMaxDistanceTiles(distance);
    return game::kScriptContinue;
}

const ScriptError& GetPickingDistance(Client&, ScriptState& state)
{
    return PushIntResult(state, game::WorldObjectQuery::GetMaxDistanceTiles());
}

}  // namespace

void RegisterClientMiniMenuStoreCommands(CommandTable& table)
{
    Register(table, 1243, &LaunchMode);
    Register(table, 1014, &StoreKind);
    Register(table, 724, &IsInGame);
    Register(table, 9, &Hsl16ToRgb);
    Register(table, 309, &ConnectionPing);
    Register(table, 557, &SetAchievement);
    Register(table, 234, &SetStat);
    Register(table, 866, &StoreStats);
    Register(table, 650, &Quit);
    Register(table, 1713, &OsVersionKnown);
    Register(table, 1069, &LocalPlayerIndex);
    Register(table, 1964, &ClipboardText);
    Register(table, 2190, &GlVersion<true>);
    Register(table, 7, &GlVersion<false>);
    Register(table, 1951, &SetWikiMask);
    Register(table, 1994, &GetWikiMask);
    Register(table, 441, &SetWikiAddress);
    Register(table, 884, &GetWikiAddress);
    Register(table, 1569, &SetScriptFlag);
    Register(table, 839, &GetScriptFlag);
    Register(table, 1514, &ConfigureClickCross);
    Register(table, 2064, &FrameStats);
    Register(table, 480, &SetPlayerLimitSwitch);
    Register(table, 570, &SetPickingDistance);
    Register(table, 139, &GetPickingDistance);
}

}  // namespace kor::opcode
