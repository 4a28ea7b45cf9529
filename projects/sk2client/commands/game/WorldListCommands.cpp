// World list commands: the world list's fields and order for the world-select screens, its refresh,
// pinging, and the world endpoint the next login uses.
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "sk2client/commands/opcodes/WorldOrder.h"

#include "core/text/UrlText.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

// ChooseEndpoint works in this main state alone, while RequestRefresh accepts it or the game
// state.
constexpr std::int32_t kLobbyMainState = 20;
constexpr std::int32_t kGameMainState = 30;
constexpr std::uint16_t kLiveFirstPort = 43594;
constexpr std::uint16_t kLiveSecondPort = 443;
constexpr std::int32_t kTestFirstPortBase = 40000;
constexpr std::int32_t kTestSecondPortBase = 50000;

WorldListSide* Worlds(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->worlds : nullptr;
}

// The login manager is idle (no login part: idle).
bool LoginIdle(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return !sides || !sides->login || sides->login->GetResults().state == 0;
}

// Pushes a world's fields (the id first when withId), or the empty answer for none.
const ScriptError& PushWorld(ScriptState& state, const std::optional<WorldRecord>& world, bool withId)
{
    // Room for the whole answer is checked before the first push, so a full stack faults without
    // leaving part of a record behind. The record takes four ints, or five with the id, and three
    // strings.
    if (state.m_intCount + (withId ? 5u : 4u) > ScriptState::kStackSize ||
        state.m_stringCount + 3 > ScriptState::kStackSize)
        return StackFault();
    // A missing world still pushes every field, so scripts pop the same number of values whether
    // or not one was found.
    const WorldRecord empty{-1, -1, "", 0, "", 0, 0, ""};
    const WorldRecord& record = world ? *world : empty;
    if (withId)
        PushInt(state, record.id);
    PushInt(state, record.flags);
    // The slots were checked above, so a push that fails here is answered as strings over budget
    // and not as a stack fault.
    if (!PushString(state, record.activity))
        return StringsOverBudget();
    PushInt(state, record.locationId);
    if (!PushString(state, record.locationName))
        return StringsOverBudget();
    PushInt(state, record.players);
    PushInt(state, record.ping);
    return PushString(state, record.host) ? game::kScriptContinue : StringsOverBudget();
}

std::optional<WorldRecord> FindWorld(ScriptState& state, std::int32_t id)
{
    WorldListSide* worlds = Worlds(state);
    // Until the list is loaded every id counts as unknown, and Find is not asked.
    return worlds && worlds->IsLoaded() ? worlds->Find(id) : std::nullopt;
}

const ScriptError& InfoById(Client&, ScriptState& state)
{
    std::int32_t world = 0;
    if (!PopInt(state, world))
        return StackFault();
    return PushWorld(state, FindWorld(state, world), false);
}

const ScriptError& IterateNext(Client&, ScriptState& state)
{
    WorldListSide* worlds = Worlds(state);
    if (!worlds)
        return PushWorld(state, std::nullopt, true);
    const std::size_t index = worlds->GetIterationIndex();
    const std::vector<std::int32_t>& order = worlds->GetOrder();
    // The index is left alone at the end of the order, so further calls keep giving the empty
    // answer until IterateFirst resets it.
    if (index >= order.size())
        return PushWorld(state, std::nullopt, true);
    const std::optional<WorldRecord> world = FindWorld(state, order[index]);
    // The index moves on even when the id had no record. That call gives the empty answer, and the
    // next one continues with the following id instead of sticking.
    worlds->SetIterationIndex(index + 1);
    return PushWorld(state, world, true);
}

const ScriptError& IterateFirst(Client& client, ScriptState& state)
{
    // The index is kept by the world list side between commands, so resetting it restarts the walk
    // that later IterateNext calls continue. This command itself already pushes the first world
    // and steps past it.
    if (WorldListSide* worlds = Worlds(state))
        worlds->SetIterationIndex(0);
    return IterateNext(client, state);
}

const ScriptError& CurrentFlags(Client&, ScriptState& state)
{
    WorldListSide* worlds = Worlds(state);
    const std::optional<WorldRecord> world = worlds ? FindWorld(state, worlds->GetEndpointWorld()) : std::nullopt;
    // 0 covers three cases: no world list, a list that is not loaded, and an endpoint world the
    // list does not hold.
    return PushIntResult(state, world ? world->flags : 0);
}

const ScriptError& SetPinging(Client&, ScriptState& state)
{
    std::int32_t on = 0;
    if (!PopInt(state, on))
        return StackFault();
    if (WorldListSide* worlds = Worlds(state))
        worlds->SetPinging(on == 1);
    return game::kScriptContinue;
}

// 1: no request runs and the list is fresh enough (or the client is not where lists are asked
// for); 0: a request runs or has just gone out.
const ScriptError& RequestRefresh(Client& client, ScriptState& state)
{
    const std::int32_t main = client.GetMainState();
    WorldListSide* worlds = Worlds(state);
    // Each of these cases answers 1 without asking for a list, so a script that waits for 1 is not
    // held up.
    if ((main != kLobbyMainState && main != kGameMainState) || !LoginIdle(state) || !worlds)
        return PushIntResult(state, 1);
    return PushIntResult(state, worlds->RefreshIfDue());
}

const ScriptError& OrderBy(Client&, ScriptState& state)
{
    std::int32_t desc2 = 0, key2 = 0, desc1 = 0, key1 = 0;
    // The pops run from the top down, so a script pushes key1, desc1, key2 and then desc2.
    if (!PopInts(state, desc2, key2, desc1, key1))
        return StackFault();
    WorldListSide* worlds = Worlds(state);
    if (!worlds)
        return game::kScriptContinue;
    std::vector<WorldRecord> records;
    for (const std::int32_t id : worlds->GetOrder()) {
        std::optional<WorldRecord> world = worlds->Find(id);
        // An id without a record goes into the sort as a record with only its id set. Skipping it
        // would leave it out of the records the new order is made from.
        if (!world) {
            world.emplace();
            world->id = id;
        }
        records.push_back(std::move(*world));
    }
    // The sort starts from the current order, and its result replaces the order that IterateNext
    // walks. Only a flag of exactly 1 counts as descending.
    worlds->SetOrder(SortWorlds(std::move(records), {key1, desc1 == 1, key2, desc2 == 1}));
    return game::kScriptContinue;
}

const ScriptError& RestoreEndpoint(Client&, ScriptState& state)
{
    if (WorldListSide* worlds = Worlds(state))
        worlds->RestoreEndpoint();
    return game::kScriptContinue;
}

// In the lobby with no login running: the endpoint of world on host becomes current (1); a host
// that is not plain, or not the one the list gives the world, is refused (0, nothing changes).
const ScriptError& ChooseEndpoint(Client& client, ScriptState& state)
{
    std::string host;
    std::int32_t world = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 1))
        return StackFault();
    PopString(state, host);
    PopInt(state, world);
    WorldListSide* worlds = Worlds(state);
    // The arguments are popped before these tests, so a refusal leaves the stacks balanced and the
    // script still gets its 0.
    if (!worlds || client.GetMainState() != kLobbyMainState || !LoginIdle(state) || !IsPlainHostName(host))
        return PushIntResult(state, 0);
    // The hosts are compared only when the list is loaded and holds this world. Otherwise listed
    // is empty and there is no host to compare with.
    if (const std::optional<WorldRecord> listed = FindWorld(state, world); listed && listed->host != host)
        return PushIntResult(state, 0);
    const bool live = worlds->IsLiveEnvironment();
    // In the live environment all worlds share the same two ports. Elsewhere the world id is added
    // to each base, so world 12 gets 40012 and 50012.
    const auto first = static_cast<std::uint16_t>(live ? kLiveFirstPort : kTestFirstPortBase + world);
    const auto second = static_cast<std::uint16_t>(live ? kLiveSecondPort : kTestSecondPortBase + world);
    worlds->SetEndpoint(world, host, first, second);
    return PushIntResult(state, 1);
}

}  // namespace

// IterateFirst and IterateNext share the stored index, and OrderBy sets the order they follow, so
// these three handlers have to be changed together.
void RegisterWorldListCommands(CommandTable& table)
{
    Register(table, 1321, &InfoById);
    Register(table, 399, &IterateFirst);
    Register(table, 1586, &IterateNext);
    Register(table, 1313, &CurrentFlags);
    Register(table, 401, &SetPinging);
    Register(table, 1993, &RequestRefresh);
    Register(table, 2138, &OrderBy);
    Register(table, 2040, &RestoreEndpoint);
    Register(table, 1126, &ChooseEndpoint);
}

}  // namespace kor::opcode
