// Login and account commands: the login and lobby screens' scripts drive the client's login manager
// through these, and read its results. The popped name, password and code go straight on to the
// manager and are wiped here; none is written to a log or kept.
#include "hal/platform/CredentialStore.h"
#include "sk2client/client/Client.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/LoginSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/commands/opcodes/ScriptStack.h"
#include "core/text/UrlText.h"
#include "ui/components/MessageCardView.h"

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

namespace kor::opcode {
namespace {

using game::ScriptError;
using game::ScriptState;

constexpr std::int32_t kTitleState = 10;
constexpr std::int32_t kLobbyState = 20;
constexpr std::int32_t kStoreSignOnKind = 10;
constexpr std::int32_t kLobbyMessage21 = 21;
constexpr std::int32_t kRecoveryPending = 1;
constexpr std::int32_t kRecoveryFailed = 5;
constexpr std::int32_t kApplyPendingTransactions = 2;

// Popped secrets: wiped when the command ends, whatever the path.
struct Secrets {
    std::string code, password, name;
    ~Secrets()
    {
        hal::WipeText(code);
        hal::WipeText(password);
        hal::WipeText(name);
    }
};

// The results of the login side; the reset values without one.
LoginResults Results(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides && sides->login ? sides->login->GetResults() : LoginResults{};
}

LoginSide* Side(ScriptState& state)
{
    CommandSides* sides = GetCommandSides(state);
    return sides ? sides->login : nullptr;
}

// A page path with every byte but the separators and unreserved characters percent-encoded, so
// that it can add neither a query nor a second host.
std::string EncodePath(std::string_view path)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
        out += ui::PercentEncode(path.substr(start, slash - start)) + "/";
        start = slash + 1;
    }
    return out + ui::PercentEncode(path.substr(start));
}

// Pops the code, then the password and the name when withCredentials, then the flag int.
bool PopCredentials(ScriptState& state, Secrets& secrets, bool withCredentials, std::int32_t& flag)
{
    if (!TopStringsAreStrings(state, withCredentials ? 3 : 1) || !HasInts(state, 1))
        return false;
    PopString(state, secrets.code);
    if (withCredentials) {
        PopString(state, secrets.password);
        PopString(state, secrets.name);
    }
    return PopInt(state, flag);
}

template <bool kLobby>
const ScriptError& LoginWithCredentials(Client&, ScriptState& state)
{
    Secrets secrets;
    std::int32_t flag = 0;
    if (!PopCredentials(state, secrets, true, flag))
        return StackFault();
    if (LoginSide* side = Side(state)) {
        if (kLobby)
            side->LoginToLobby(secrets.name, secrets.password, secrets.code, flag == 1);
        else
            side->LoginToGameWithCredentials(secrets.name, secrets.password, secrets.code, flag == 1);
    }
    return game::kScriptContinue;
}

const ScriptError& LoginGame(Client&, ScriptState& state)
{
    Secrets secrets;
    std::int32_t flag = 0;
    if (!PopCredentials(state, secrets, false, flag))
        return StackFault();
    if (LoginSide* side = Side(state))
        side->LoginToGame(secrets.code, flag == 1);
    return game::kScriptContinue;
}

// kind, flag, an int never used, then the code on top of the strings.
const ScriptError& LoginLobbyOfKind(Client&, ScriptState& state)
{
    Secrets secrets;
    std::int32_t ignored = 0, flag = 0, kind = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 3))
        return StackFault();
    PopString(state, secrets.code);
    PopInts(state, ignored, flag, kind);
    if (LoginSide* side = Side(state))
        side->LoginToWorld(kind, secrets.code, flag == 1);
    return game::kScriptContinue;
}

const ScriptError& SwitchToLobby(Client&, ScriptState& state)
{
    Secrets secrets;
    std::int32_t flag = 0;
    if (!PopCredentials(state, secrets, false, flag))
        return StackFault();
    if (LoginSide* side = Side(state))
        side->SwitchWorld(secrets.code, flag == 1);
    return game::kScriptContinue;
}

const ScriptError& ChangeWorld(Client&, ScriptState& state)
{
    Secrets secrets;
    std::int32_t flag = 0, world = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 2))
        return StackFault();
    PopString(state, secrets.code);
    PopInts(state, flag, world);
    if (LoginSide* side = Side(state))
        side->ChangeWorld(world, secrets.code, flag == 1);
    return game::kScriptContinue;
}

const ScriptError& Continue(Client&, ScriptState& state)
{
    if (LoginSide* side = Side(state))
        side->Continue();
    return game::kScriptContinue;
}

const ScriptError& Cancel(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    if (side && side->GetResults().state != 0)
        side->Cancel();
    return game::kScriptContinue;
}

const ScriptError& ClearResults(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    if (side && side->GetResults().state == 0)
        side->StopLogin();
    return game::kScriptContinue;
}

template <std::int32_t LoginResults::*kField>
const ScriptError& PushResult(Client&, ScriptState& state)
{
    return PushIntResult(state, Results(state).*kField);
}

const ScriptError& IsRunning(Client&, ScriptState& state)
{
    return PushIntResult(state, Results(state).state != 0 ? 1 : 0);
}

const ScriptError& TakeDroppedResult(Client&, ScriptState& state)
{
    if (state.m_intCount + 3 > ScriptState::kStackSize)
        return StackFault();
    LoginSide* side = Side(state);
    const std::array<std::int32_t, 3> dropped = side ? side->TakeDroppedResult() : std::array<std::int32_t, 3>{-2, -1, -1};
    for (const std::int32_t value : dropped)
        PushInt(state, value);
    return game::kScriptContinue;
}

// Logs out to the title screen as the server's logout message does, without its reason byte. The
// stored sign-on is forgotten only when nothing outside the client (a store or launcher route)
// signs the player in again.
const ScriptError& LogoutToTitle(Client& client, ScriptState& state)
{
    LoginSide* side = Side(state);
    if (!side) {
        client.SetMainState(kTitleState);
        return game::kScriptContinue;
    }
    opcode::LogOutToLoginScreen(*side, [&client](std::int32_t next) { client.SetMainState(next); }, true);
    return game::kScriptContinue;
}

const ScriptError& ForgetStored(Client&, ScriptState& state)
{
    if (LoginSide* side = Side(state))
        side->ForgetStoredLogin();
    return game::kScriptContinue;
}

const ScriptError& StoredDisplayName(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    return PushStringResult(state, side ? side->GetStoredDisplayName() : std::string());
}

const ScriptError& WebTokenHeld(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    return PushIntResult(state, side && side->HasWebToken() ? 1 : 0);
}

// hint, kind: only kind 10 with the store present starts the step.
const ScriptError& StoreSignOnStart(Client&, ScriptState& state)
{
    std::int32_t hint = 0, kind = 0;
    if (!PopInts(state, hint, kind))
        return StackFault();
    LoginSide* side = Side(state);
    StoreSignOnStep* step = side ? side->GetStoreStep() : nullptr;
    if (kind != kStoreSignOnKind || !step)
        return game::kScriptContinue;
    side->CancelStoreRequest();
    hal::WipeText(step->token);
    step->hint = hint;
    step->requestKind = kStoreSignOnKind;
    step->state = 1;
    if (step->deferredState != 0) {
        step->state = step->deferredState;
        step->deferredState = 0;
    }
    return game::kScriptContinue;
}

const ScriptError& StoreSignOnState(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    const StoreSignOnStep* step = side ? side->GetStoreStep() : nullptr;
    return PushIntResult(state, step ? step->state : 0);
}

// The store's sign-on page: the configured base (https only; http only on loopback) with the path
// and the one-time token percent-encoded. The token is taken from the step and never logged.
const ScriptError& StoreOpenSignOnPage(Client&, ScriptState& state)
{
    std::string path;
    std::int32_t flag = 0;
    if (!TopStringsAreStrings(state, 1) || !HasInts(state, 1))
        return StackFault();
    PopString(state, path);
    PopInt(state, flag);
    LoginSide* side = Side(state);
    StoreSignOnStep* step = side ? side->GetStoreStep() : nullptr;
    if (flag != 1 || !step)
        return game::kScriptContinue;
    std::string token = std::move(step->token);
    step->token.clear();
    step->state = 0;
    const std::string base = side->GetStoreBaseAddress();
    const std::optional<HttpUrl> url = ParseHttpUrl(base);
    if (url && (url->isHttps || IsLoopbackHost(url->host))) {
        std::string address = base + EncodePath(path) + "?steamMode=skarnveil&otlToken=" + ui::PercentEncode(token);
        side->OpenStoreUrl(address);
        hal::WipeText(address);
    }
    hal::WipeText(token);
    return game::kScriptContinue;
}

const ScriptError& LobbyMessage21(Client& client, ScriptState& state)
{
    LoginSide* side = Side(state);
    if (side && client.GetMainState() == kLobbyState && side->GetResults().state == 0)
        side->SendLobbyMessage(kLobbyMessage21, {});
    return game::kScriptContinue;
}

// Reads the text on top without popping it: while the request is pending the command waits with the
// text left there; once it ends the text goes, the holder is reset and the status pushed. Without
// account pages the request fails (5).
const ScriptError& AccountRecoveryRequest(Client&, ScriptState& state)
{
    if (!TopStringsAreStrings(state, 1))
        return StackFault();
    CommandSides* sides = GetCommandSides(state);
    AccountRecoverySide* pages = sides ? sides->accountRecovery : nullptr;
    std::int32_t status = kRecoveryFailed;
    if (pages) {
        status = pages->RequestRecovery(state.m_stringStack[state.m_stringCount - 1].GetString());
        if (status == kRecoveryPending)
            return game::kScriptSuspend;
    }
    Secrets secrets;
    PopString(state, secrets.code);
    if (pages)
        pages->Reset();
    return PushIntResult(state, status);
}

const ScriptError& PendingTransactionsState(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    return PushIntResult(state, side ? side->GetPendingTransactions() : 0);
}

const ScriptError& ApplyPendingTransactions(Client& client, ScriptState& state)
{
    if (client.GetMainState() <= kTitleState)
        return game::MakeScriptError(
            "%s: Cannot apply pending transactions until we have progressed further than the loginscreen",
            "_shop_applypendingtransactions");
    if (LoginSide* side = Side(state))
        side->SetPendingTransactions(kApplyPendingTransactions);
    return game::kScriptContinue;
}

const ScriptError& AffiliateId(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    return PushIntResult(state, side ? side->GetAffiliateId() : 0);
}

const ScriptError& LogoutReason(Client&, ScriptState& state)
{
    LoginSide* side = Side(state);
    return PushIntResult(state, side ? side->GetLogoutReason() : 0);
}

}  // namespace

void RegisterLoginAccountCommands(CommandTable& table)
{
    Register(table, 1160, &LoginWithCredentials<false>);
    Register(table, 1171, &LoginGame);
    Register(table, 2051, &LoginWithCredentials<true>);
    Register(table, 297, &LoginLobbyOfKind);
    Register(table, 833, &SwitchToLobby);
    Register(table, 447, &ChangeWorld);
    Register(table, 1551, &Continue);
    Register(table, 418, &Cancel);
    Register(table, 711, &ClearResults);
    Register(table, 974, &IsRunning);
    Register(table, 255, &PushResult<&LoginResults::gameResult>);
    Register(table, 672, &PushResult<&LoginResults::gameResult>);
    Register(table, 374, &PushResult<&LoginResults::lobbyResult>);
    Register(table, 785, &PushResult<&LoginResults::waitValue>);
    Register(table, 429, &PushResult<&LoginResults::detailByte>);
    Register(table, 2013, &PushResult<&LoginResults::detailValue>);
    Register(table, 1543, &PushResult<&LoginResults::result42Value>);
    Register(table, 1635, &PushResult<&LoginResults::result53Value>);
    Register(table, 278, &TakeDroppedResult);
    Register(table, 1399, &LogoutToTitle);
    Register(table, 1568, &ForgetStored);
    Register(table, 744, &StoredDisplayName);
    Register(table, 2009, &WebTokenHeld);
    Register(table, 859, &StoreSignOnStart);
    Register(table, 1159, &StoreSignOnState);
    Register(table, 1966, &StoreOpenSignOnPage);
    Register(table, 2108, &LobbyMessage21);
    Register(table, 1534, &AccountRecoveryRequest);
    Register(table, 651, &PendingTransactionsState);
    Register(table, 2095, &ApplyPendingTransactions);
    Register(table, 788, &AffiliateId);
    Register(table, 1892, &LogoutReason);
}

}  // namespace kor::opcode
