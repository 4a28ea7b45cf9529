// The login manager: entry points, the tick with its watchdog, ending a login, the main-state
// notifications and what a login keeps (account key, remembered token). The state handlers are in
// LoginStates.cpp.
#include "sk2client/login/LoginManager.h"

#include "sk2client/login/LoginProtocol.h"
#include "sk2client/login/FillerRandom.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/SettingsServices.h"
#include "sk2client/web/DeviceLogin.h"
#include "sk2client/web/LauncherTokens.h"
#include "sk2client/web/WebAuthState.h"

#include "core/crypto/Isaac.h"
#include "core/io/ByteWriter.h"
#include "core/log/Logger.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/LoginSeed.h"
#include "game/forgeline5/net/MessageTables.h"
#include "core/net/Socket.h"
#include "hal/platform/CredentialStore.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <utility>

namespace kor::game {
using namespace loginproto;
namespace {

// Entry of the login store where StartLogin() keeps the last account key.
constexpr const char* kLastAccountKey = "atotp";
// The server connection's disconnect reason for a login the player cancelled.
constexpr std::int32_t kDisconnectCancelled = 1;

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105, and an
// empty name gives 0. The cast to signed char makes bytes above 127 count as negative on every
// platform. The result names the stored token, so another formula would no longer find tokens
// already kept.
std::int32_t HashName(const std::string& name)
{
    std::uint32_t h = 0;
    for (char c : name)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    return static_cast<std::int32_t>(h);
}


// One credential entry for each account key, such as "authenticator-3105".
std::string TokenAccount(std::int32_t key) { return "authenticator-" + std::to_string(key); }

}  // namespace

// Tick() searches this table for the current state. 92 and 94 share a handler, as do 132 and 134.
// 0 (idle) and 100 (parked) have no entry because CheckTimeout() stops the tick before the search.
const LoginManager::StateEntry LoginManager::kStates[] = {
    {10, &LoginManager::State10},   {12, &LoginManager::State12},   {13, &LoginManager::State13},
    {14, &LoginManager::State14},   {15, &LoginManager::State15},   {30, &LoginManager::State30},
    {40, &LoginManager::State40},   {50, &LoginManager::State50},   {60, &LoginManager::State60},
    {70, &LoginManager::State70},   {80, &LoginManager::State80},   {90, &LoginManager::State90},
    {92, &LoginManager::State92},   {94, &LoginManager::State92},   {96, &LoginManager::State96},
    {110, &LoginManager::State110}, {120, &LoginManager::State120}, {130, &LoginManager::State130},
    {132, &LoginManager::State132}, {134, &LoginManager::State132}, {136, &LoginManager::State136},
    {140, &LoginManager::State140}, {150, &LoginManager::State150}, {190, &LoginManager::State190},
    {200, &LoginManager::State200}, {210, &LoginManager::State210}, {220, &LoginManager::State220},
    {230, &LoginManager::State230}, {240, &LoginManager::State240}, {250, &LoginManager::State250},
    {260, &LoginManager::State260}, {270, &LoginManager::State270}, {280, &LoginManager::State280},
    {290, &LoginManager::State290}, {300, &LoginManager::State300}, {310, &LoginManager::State310},
};

// The host and the directory are used without a null test, so both must be set and outlive the
// manager. At least one tick per second is assumed: with 0 the limit in CheckTimeout() would be 0
// and every attempt would time out on its first counted tick.
LoginManager::LoginManager(const Setup& setup)
    : m_host(*setup.host),
      m_directory(setup.directory),
      m_loginStore(setup.loginStore),
      m_credentials(setup.credentials),
      m_key(setup.key),
      m_ticksPerSecond(std::max<std::uint32_t>(1, setup.ticksPerSecond)),
      m_keyGenerator(std::make_unique<crypto::Isaac>()),
      m_web(setup.web),
      m_device(setup.device),
      m_store(setup.store),
      m_unixSeconds(setup.unixSeconds)
{
    if (!m_unixSeconds)
        m_unixSeconds = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    // The first four seed words feed the generator behind DrawKeyWords(); the other two become the
    // client random, high half first.
    m_keyGenerator->Seed({setup.seedWords[0], setup.seedWords[1], setup.seedWords[2], setup.seedWords[3]});
    m_clientRandom = static_cast<std::uint64_t>(setup.seedWords[4]) << 32 | setup.seedWords[5];
    if (!m_key)
        core::Logger::Get().Write("no login key is configured: every login will end with 22", kLogWarning);
}

LoginManager::~LoginManager()
{
    hal::WipeText(m_password);
    hal::WipeText(m_oneTimeToken);
}

// ---- Entry points ---------------------------------------------------------------------------

bool LoginManager::IsBusy() const
{
    // A parked login (state 100) counts as busy too. A pending reconnect lifts only the last
    // condition, because it starts from a game that was running.
    return m_state != 0 || !m_host.IsLobbySessionIdle() || (m_host.GetMainState() == kMainGame && !m_reconnect);
}

// Clears what an earlier token, browser or resumed login left, so that StartLogin() takes the
// account key from the name.
void LoginManager::LoginToLobby(const std::string& name, const std::string& password, const std::string& authenticator,
                                bool trust)
{
    if (IsBusy())
        return;
    m_tokenFlag = false;
    m_loginKind = 0;
    m_webSessionValue = 0;
    m_resumeValue = -1;
    m_loginTarget = -1;
    StartLogin(1, name, password, authenticator, trust, false, false, false, -1);
}

// Tries three ways in turn: a web token already held, the device login for methods 4 and 8, and
// the browser login. Each of them logs in to the lobby (type 1).
void LoginManager::LoginToWorld(std::int32_t method, const std::string& text, bool trust)
{
    if (IsBusy())
        return;
    m_loginKind = 0;
    m_tokenFlag = false;
    // The resume value belongs to the method it was kept for, so another method must not send it.
    if (method != m_loginTarget)
        m_resumeValue = -1;
    m_loginTarget = method;
    // The token replaces name and password here, and the text goes along as the authenticator.
    if (!text.empty() && HasWebToken()) {
        m_tokenFlag = true;
        m_loginTarget = -1;
        StartLogin(1, {}, {}, text, trust, false, false, false, -1);
        return;
    }
    // Ends a sign-in still under way before another one starts.
    ResetWebLogin();
    if ((method == 4 || method == 8) && m_device) {
        m_device->SetProvider(method);
        m_device->Initiate();
        // Kind 2 gives the login the longer browser limit from state 60 on, and the token flag
        // lets StartLogin() accept empty credentials.
        m_loginKind = 2;
        m_tokenFlag = true;
        m_loginTarget = -1;
        StartLogin(1, {}, {}, text, trust, false, false, false, -1);
        return;
    }
    m_loginKind = 1;
    m_method9 = method == 9;
    // A kept resume value is sent instead of asking for the browser page; without one the browser
    // flag is set. Exactly one of the two flags is true.
    const bool hasResume = m_resumeValue != -1;
    StartLogin(1, {}, {}, text, trust, false, !hasResume, hasResume, m_resumeValue);
}

// Goes on to the game with what the lobby login left: StartGameLogin() takes the kept name and
// password, or the login target with its resume value.
void LoginManager::LoginToGame(const std::string& authenticator, bool trust)
{
    if (IsBusy())
        return;
    if (HasWebToken()) {
        m_tokenFlag = true;
        m_userName.clear();
        hal::WipeText(m_password);
    }
    m_worldChangeByte = -1;
    m_worldChangeValue = -1;
    m_loginKind = 0;
    m_retryDelay = 0;
    // If the connection is lost during a hop and no remembered endpoint can be used, the player
    // returns to the lobby; LoginToGameWithCredentials() clears this and leads to the title screen
    // instead.
    m_returnToLobby = true;
    StartGameLogin(false, authenticator, trust);
}

void LoginManager::LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                              const std::string& authenticator, bool trust)
{
    if (IsBusy())
        return;
    m_resumeValue = -1;
    m_webSessionValue = 0;
    m_loginTarget = -1;
    PrepareWorldLogin();
    m_returnToLobby = false;
    StartLogin(2, name, password, authenticator, trust, false, false, false, -1);
}

// Names the game connection directly, because Conn() still follows the type of the previous login
// until StartLogin() sets the new one.
void LoginManager::PrepareWorldLogin()
{
    if (net::Connection* game = m_host.GetConnection(true))
        game->Reset();
    m_tokenFlag = false;
    m_loginKind = 0;
    m_retryDelay = 0;
    m_worldChangeByte = -1;
    m_worldChangeValue = -1;
}

void LoginManager::SwitchWorld(const std::string& authenticator, bool trust)
{
    if (IsBusy())
        return;
    m_resumeValue = -1;
    m_loginTarget = -1;
    m_webSessionValue = 0;
    // The login that follows is of type 1, for which StartLogin() resets only the lobby
    // connection, so the game connection is reset here.
    if (net::Connection* game = m_host.GetConnection(true))
        game->Reset();
    m_loginKind = 0;
    m_tokenFlag = true;
    // The empty name and password replace the kept ones; the token flag alone lets the login
    // start.
    StartLogin(1, {}, {}, authenticator, trust, false, false, false, -1);
}

void LoginManager::ChangeWorld(std::int32_t world, const std::string& authenticator, bool trust)
{
    if (IsBusy())
        return;
    PrepareWorldLogin();
    // A resume value kept for another target is dropped, and the browser flag then takes its place
    // in the call below.
    if (world != m_loginTarget)
        m_resumeValue = -1;
    m_loginTarget = world;
    StartLogin(2, {}, {}, authenticator, trust, false, m_resumeValue == -1, true, m_resumeValue);
}

// Makes the test of IsBusy() without its game condition, which a reconnect would lift anyway. A
// refusal must clear m_reconnect again, or IsBusy() would let other logins start during the game.
void LoginManager::Reconnect()
{
    m_reconnect = true;
    if (m_state != 0 || !m_host.IsLobbySessionIdle()) {
        m_reconnect = false;
        return;
    }
    StartGameLogin(true, {}, m_trust);
}

void LoginManager::ReturnToLobbyOrTitle(bool toLobby)
{
    // Stops the running login first, so that no state handler goes on while the screen changes.
    m_state = 0;
    if (m_device)
        m_device->Cancel();
    m_host.SetFullscreenMenu(false);
    m_lobbyResult = kLoginNothing;
    m_gameResult = kLoginNothing;
    m_host.StopAllSound();
    if (!toLobby) {
        m_host.SetMainState(kMainLogin);
        return;
    }
    m_host.SetMainState(kMainReturning);
    if (net::Connection* game = m_host.GetConnection(true))
        game->Reset();
    // Repeats the login the way it was made: with the kept credentials when there is no target,
    // else with the resume value, or through the browser when none is kept.
    if (m_loginTarget == -1)
        StartLogin(1, m_userName, m_password, {}, m_trust, false, false, false, -1);
    else
        StartLogin(1, {}, {}, {}, m_trust, false, m_resumeValue == -1, m_resumeValue != -1, m_resumeValue);
}

// Leaves the main state alone, unlike GiveUp(), which goes to the login screen.
void LoginManager::CancelLogin()
{
    if (net::Connection* connection = Conn())
        connection->Reset();
    m_host.SetDisconnectReason(kDisconnectCancelled);
    m_state = 0;
    m_lobbyResult = kLoginNothing;
    m_gameResult = kLoginNothing;
    m_reconnect = false;
}

// Gives the first name that is not empty but the count of all pending archives: if the first of
// three has no name, the text is the second's and the result is 3. Outside state 80 the text is
// empty and the result 0.
std::int32_t LoginManager::DescribePendingArchives(std::string& text) const
{
    text.clear();
    if (m_state != 80)
        return 0;
    for (std::uint8_t archive : m_pendingArchives) {
        text = m_host.GetArchiveName(archive);
        if (!text.empty())
            break;
    }
    return static_cast<std::int32_t>(m_pendingArchives.size());
}

void LoginManager::ContinueParkedLogin()
{
    // Only a parked login moves on; in any other state the call does nothing.
    if (m_state == 100)
        m_state = 110;
}

void LoginManager::ForgetCredentials()
{
    m_userName.clear();
    hal::WipeText(m_password);
    if (m_loginStore) {
        // Each side of the environment test has its own display name, and only the current one is
        // cleared.
        m_loginStore->SetString(m_host.GetEnvironment() == 0 ? "dn" : "dn-", "");
        m_loginStore->SetString(kLastAccountKey, "");
    }
    // The launcher's session and character id sign the player in as well as the tokens do: a
    // forgotten login keeps neither.
    if (m_web) {
        m_web->ClearTokens();
        m_web->SetSessionAndCharacter({}, {});
    }
}

bool LoginManager::HasWebToken() const { return m_web && m_web->HasToken(); }

void LoginManager::ResetWebLogin()
{
    if (m_device)
        m_device->Cancel();
    if (m_web)
        m_web->Cancel();
}

std::int32_t LoginManager::ReadLauncherTokens(auth::LauncherTokens& tokens, bool storePlatform, std::int32_t launchMode)
{
    // The first reason that applies wins, so a store platform in launch mode 7 gives 1. A result
    // of 0 means only that nothing was refused: it is also returned when there is no web state or
    // no token was applied.
    const std::int32_t refused = storePlatform ? 1 : launchMode == 7 ? 2 : launchMode == 8 ? 3 : m_launcherTokensTaken ? 5 : 0;
    if (refused != 0 || !m_web) {
        tokens.Wipe();
        return refused;
    }
    if (tokens.displayName && m_loginStore) {
        const char* key = m_host.GetEnvironment() == 0 ? "dn" : "dn-";
        // Writes to the store only when the name has changed.
        if (m_loginStore->GetString(key).value_or("") != *tokens.displayName)
            m_loginStore->SetString(key, *tokens.displayName);
    }
    // The tokens count as taken only when they were applied, so a later call may still succeed.
    if (auth::ApplyLauncherTokens(tokens, *m_web)) {
        m_desktopSignOn = true;
        m_launcherTokensTaken = true;
        core::Logger::Get().Write("launcher tokens taken", kLogInfo);
    }
    return 0;
}

// Leaves the connection as it is; CancelLogin() and End() reset it.
void LoginManager::StopLogin()
{
    m_state = 0;
    m_lobbyResult = kLoginNothing;
    m_gameResult = kLoginNothing;
}

std::string LoginManager::GetStoredDisplayName() const
{
    return m_loginStore ? m_loginStore->GetString(m_host.GetEnvironment() == 0 ? "dn" : "dn-").value_or("") : std::string();
}

void LoginManager::Shutdown()
{
    if (m_state != 0)
        CancelLogin();
    hal::WipeText(m_password);
    hal::WipeText(m_oneTimeToken);
}

void LoginManager::SetPassword(const std::string& password)
{
    // StartGameLogin() and ReturnToLobbyOrTitle() pass m_password itself. Wiping it first would
    // destroy the value to be copied.
    if (&password == &m_password)
        return;
    hal::WipeText(m_password);
    m_password = password;
}

void LoginManager::StartGameLogin(bool reconnect, const std::string& authenticator, bool trust)
{
    if (m_loginTarget == -1)
        StartLogin(2, m_userName, m_password, authenticator, trust, reconnect, false, false, -1);
    else
        StartLogin(2, {}, {}, authenticator, trust, reconnect, m_resumeValue == -1, true, m_resumeValue);
}

// Every login starts here: it stores the request, settles the account key and enters state 10, or
// ends at once with result 3. The handlers do the rest from Tick().
void LoginManager::StartLogin(std::int32_t type, const std::string& name, const std::string& password,
                              const std::string& authenticator, bool trust, bool reconnect, bool browser,
                              bool hasResume, std::int64_t resume)
{
    // Set first, because Conn() and SetResult() choose the lobby or the game side by it.
    m_loginType = type;
    if (&name != &m_userName)
        m_userName = name;
    SetPassword(password);
    m_authenticator = authenticator;
    m_trust = trust;
    m_reconnect = reconnect;
    if (browser)
        m_loginKind = 1;
    m_hasResumeValue = hasResume;
    m_resumeValue = hasResume ? resume : -1;

    // The account key comes from the login target, else from the low 32 bits of the resume value
    // (0x100000005 gives 5), else from the hash of the name. It selects the remembered token.
    bool fromName = false;
    if (m_loginTarget != -1) {
        m_accountKey = m_loginTarget;
    } else if (m_resumeValue != -1) {
        m_accountKey = static_cast<std::int32_t>(static_cast<std::uint64_t>(m_resumeValue) & 0xFFFFFFFFu);
    } else {
        m_accountKey = HashName(m_userName);
        fromName = true;
    }
    // An empty name hashes to 0 and would overwrite the last key, which the next step may need.
    if (m_loginStore && !(fromName && m_userName.empty()))
        m_loginStore->SetInt(kLastAccountKey, m_accountKey);
    if (m_accountKey == 0 && m_userName.empty() && m_loginTarget == -1 && m_resumeValue == -1 && m_loginStore)
        m_accountKey = static_cast<std::int32_t>(m_loginStore->GetInt(kLastAccountKey).value_or(0));

    // A browser login needs no credentials: the player signs in on the page the server names.
    if (hasResume || m_tokenFlag || m_loginKind == 1 || (!m_userName.empty() && !m_password.empty())) {
        // Drops whatever an earlier attempt left on the connection before state 10 begins.
        if (net::Connection* connection = Conn())
            connection->Reset();
        SetResult(kLoginRunning);
        m_state = 10;
        m_watchdog = 0;
        m_retries = 0;
        m_trace.clear();
    } else {
        // Nothing to log in with: the state stays as it was and no connection is touched.
        SetResult(3);
        m_reconnect = false;
    }
}

// ---- Ticks, watchdog, ending ------------------------------------------------------------------

void LoginManager::Tick()
{
    // The checks come before the handler, since they may end the login or send it back to state
    // 10.
    if (!CheckTimeout())
        return;
    // Records changes of state, not ticks: 10, 10, 12 is kept as 10, 12.
    if (m_trace.empty() || m_trace.back() != m_state)
        m_trace.push_back(m_state);
    for (const StateEntry& entry : kStates) {
        if (entry.state == m_state) {
            (this->*entry.handler)();
            return;
        }
    }
    // A state without a handler starts over; the next tick runs state 10.
    m_state = 10;
}

// Returns whether a handler may run in this tick. False means idle, parked or just given up.
bool LoginManager::CheckTimeout()
{
    if (m_state == 0 || m_state == 100)
        return false;
    net::Connection* connection = Conn();
    if (!connection) {
        GiveUp(kLoginConnectionFailed);
        return false;
    }
    // Up to state 15 the connection is still being made, and state 290 may run without one.
    // Anywhere else a lost connection ends the login without a retry.
    if (m_state > 15 && m_state != 290 && !connection->IsConnected()) {
        core::Logger::Get().Write("login: the connection was lost in state " + std::to_string(m_state), kLogWarning);
        GiveUp(kLoginConnectionFailed);
        return false;
    }
    bool stuck = false;
    // A socket that is neither connecting nor connected will not recover, so the retry comes at
    // once instead of after the time limit.
    if (m_state == 15) {
        const hal::Socket* stream = connection->GetStream();
        stuck = !stream || (stream->GetState() != hal::Socket::kConnecting && stream->GetState() != hal::Socket::kConnected);
    }
    // The short limit holds only for the first attempt before state 90. From state 60 on, browser
    // and device logins replace either limit with their own, as they wait for the player.
    std::int32_t seconds = m_retries == 0 && m_state < 90 ? kShortLimitSeconds : kLongLimitSeconds;
    if (m_loginKind != 0 && m_state >= 60)
        seconds = kBrowserLimitSeconds;
    const std::int64_t limit = static_cast<std::int64_t>(seconds) * m_ticksPerSecond;
    // The watchdog stands still for a game login in state 210 or with result 42, so such a wait
    // can last longer than the limit.
    if (!(m_loginType == 2 && (m_state == 210 || m_gameResult == 42)))
        ++m_watchdog;
    if (m_watchdog <= limit && !stuck)
        return true;
    connection->Reset();
    if (m_retries < kMaxRetries) {
        m_watchdog = 0;
        ++m_retries;
        // The flag is flipped in the directory's own endpoint, so the choice lasts beyond this
        // attempt: the first retry uses the other port, the second returns to the first.
        ServiceEndpoint& endpoint = m_loginType == 2 ? m_directory->GetWorldEndpoint() : m_directory->GetLobbyEndpoint();
        endpoint.useSecondPort = !endpoint.useSecondPort;
        core::Logger::Get().Write("login: attempt " + std::to_string(m_retries) + (stuck ? " could not connect" : " timed out") +
                                      "; trying port " + std::to_string(endpoint.GetPort()),
                                  kLogWarning);
        m_state = 10;
        // Tick() then runs state 10 in the same tick.
        return true;
    }
    GiveUp(kLoginTimedOut);
    return false;
}

// The lobby and the game keep separate results; the login type decides which one changes.
void LoginManager::SetResult(std::int32_t result)
{
    if (m_loginType == 2)
        m_gameResult = result;
    else
        m_lobbyResult = result;
}

void LoginManager::LogEnd(std::int32_t result)
{
    // A line reads, for example, "login 10 > 12 > 15 (lobby, result 2)". Results 2 and 15 are
    // logged as information, others as warnings.
    core::Logger::Get().Write("login " + DescribeTrace() + (m_loginType == 2 ? " (game world" : " (lobby") +
                                  ", result " + std::to_string(result) + ")",
                              result == 2 || result == 15 ? kLogInfo : kLogWarning);
}

std::string LoginManager::DescribeTrace() const
{
    std::string text;
    for (std::int32_t state : m_trace)
        text += (text.empty() ? "" : " > ") + std::to_string(state);
    return text;
}

// Ends a login but keeps the main state, so the current screen can show the result.
void LoginManager::End(std::int32_t result)
{
    m_state = 0;
    SetResult(result);
    if (net::Connection* connection = Conn())
        connection->Reset();
    m_reconnect = false;
    LogEnd(result);
}

// Ends a login and returns to the login screen. Both results are cleared first, and the reason is
// set after the screen change so that it remains.
void LoginManager::GiveUp(std::int32_t result)
{
    m_reconnect = false;
    m_state = 0;
    if (m_device)
        m_device->Cancel();
    m_lobbyResult = kLoginNothing;
    m_gameResult = kLoginNothing;
    m_host.StopAllSound();
    m_host.SetMainState(kMainLogin);
    m_host.SetFullscreenMenu(false);
    SetResult(result);
    LogEnd(result);
}

// Starts the logins that follow from a change of main state: a hop logs in to the game, and a lost
// game reconnects. A connection lost during a hop falls back to the remembered endpoint, or else
// to the lobby or title.
void LoginManager::OnMainStateChanged(std::int32_t oldState, std::int32_t newState)
{
    if (newState == kMainLogin && oldState != kMainLogin) {
        // The title screen: nothing may reconnect or return to the lobby with it any more.
        hal::WipeText(m_password);
        return;
    }
    if (newState == kMainHop) {
        StartGameLogin(false, {}, false);
        return;
    }
    if (newState != kMainGameLost)
        return;
    if (oldState == kMainGame) {
        Reconnect();
        return;
    }
    if (oldState != kMainHop)
        return;
    // Saved now, because both paths below overwrite the game result.
    m_droppedResult = {m_gameResult, m_worldChangeByte, m_worldChangeValue};
    const std::optional<ServiceEndpoint>& remembered = m_directory->GetRememberedEndpoint();
    // The remembered endpoint is used only with the hop flag set, a real number, a host that is
    // not empty and one the directory allows.
    if (m_directory->HasHopFlag() && remembered && remembered->number != -1 && !remembered->host.empty() &&
        m_directory->IsAllowedHost(remembered->host)) {
        m_directory->SetWorldEndpoint(remembered->number, remembered->host, remembered->firstPort, remembered->secondPort);
        if (net::Connection* game = m_host.GetConnection(true))
            game->Close();
        m_host.SetMainState(kMainReconnecting);
        Reconnect();
    } else {
        ReturnToLobbyOrTitle(m_returnToLobby);
    }
}

// Hands the saved result out once; a second call gives -2, -1, -1.
std::array<std::int32_t, 3> LoginManager::TakeDroppedResult()
{
    return std::exchange(m_droppedResult, {-2, -1, -1});
}

// True selects the game connection, false the lobby's. The result may be null.
net::Connection* LoginManager::Conn() { return m_host.GetConnection(m_loginType == 2); }

bool LoginManager::Readable(std::size_t n)
{
    net::Connection* connection = Conn();
    return connection && connection->IsReadable() >= n;
}

// Has no null test of its own, so Readable() must have returned true for the same count first.
net::Buffer& LoginManager::Take(std::size_t n) { return Conn()->Read(n); }

// On false the login has already ended and the state is 0. The caller must return at once, as
// setting a state afterwards would revive it.
bool LoginManager::Flush(net::Connection& connection)
{
    if (connection.Flush())
        return true;
    End(kLoginConnectionFailed);
    return false;
}

// Accepts only a text that is entirely a decimal 32-bit number: an empty text, "12x" and
// "4294967296" all give none.
std::optional<std::uint32_t> LoginManager::LoadRememberedToken() const
{
    if (!m_credentials)
        return std::nullopt;
    std::optional<std::string> text = m_credentials->Load(TokenAccount(m_accountKey));
    if (!text)
        return std::nullopt;
    std::uint32_t token = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), token);
    // Worked out before the wipe, because the end pointer refers to the text.
    const bool valid = error == std::errc() && end == text->data() + text->size();
    hal::WipeText(*text);
    return valid ? std::optional<std::uint32_t>(token) : std::nullopt;
}

void LoginManager::StoreRememberedToken(std::uint32_t token)
{
    if (!m_credentials)
        return;
    std::string text = std::to_string(token);
    // A failed save is only logged; the login goes on.
    if (!m_credentials->Save(TokenAccount(m_accountKey), text))
        core::Logger::Get().Write("login: the remembered authenticator could not be kept", kLogWarning);
    hal::WipeText(text);
}

std::array<std::uint32_t, 4> LoginManager::DrawKeyWords()
{
    // Braces evaluate from left to right, so the words keep the order of the generator.
    return {m_keyGenerator->Next(), m_keyGenerator->Next(), m_keyGenerator->Next(), m_keyGenerator->Next()};
}

// Both directions derive from the same key words: the outgoing stream takes them as they are, the
// incoming one with a fixed offset added to each, wrapping at 32 bits. m_keyWords must therefore
// still hold the words sent to the server.
void LoginManager::InstallKeyStreams(net::Connection& connection)
{
    auto outgoing = std::make_unique<crypto::Isaac>();
    outgoing->Seed(m_keyWords);
    std::array<std::uint32_t, 4> incomingSeed = m_keyWords;
    for (std::uint32_t& word : incomingSeed)
        word += net::kIncomingSeedOffset;
    auto incoming = std::make_unique<crypto::Isaac>();
    incoming->Seed(incomingSeed);
    connection.SetKeyStreams(std::move(outgoing), std::move(incoming));
}

}  // namespace kor::game
