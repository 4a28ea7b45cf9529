#pragma once

#include "sk2client/login/LoginBlock.h"
#include "sk2client/login/LoginReplyData.h"

#include "game/forgeline5/net/Buffer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor {
class SettingsCategory;
}
namespace kor::crypto {
class Isaac;
}
namespace kor::hal {
class CredentialStore;
}
namespace kor::auth {
class DeviceLogin;
class StoreSignIn;
struct LauncherTokens;
class WebAuthState;
}
namespace kor::net {
class Connection;
}

namespace kor::game {

class ServerDirectory;

// What the login asks of the client around it. Main thread. The lobby session, the client-variable
// sync and the stored uid belong to other parts of the client; the host hands their answers in.
class LoginHost {
public:
    virtual ~LoginHost() = default;
    virtual std::int32_t GetMainState() const = 0;
    virtual void SetMainState(std::int32_t state) = 0;
    // The lobby (false) or the game connection (true); null when the client has none.
    virtual net::Connection* GetConnection(bool game) = 0;
    // The client tick and the local millisecond clock.
    virtual std::uint32_t GetTick() const = 0;
    virtual std::int64_t NowMs() const = 0;
    // Launch parameter 25 (0 to 6).
    virtual std::int32_t GetEnvironment() const = 0;
    // The first word of an archive's reference record; none while the content store still fetches
    // it, 0 when it has none.
    virtual std::optional<std::uint32_t> GetArchiveWord(std::int32_t archive) = 0;
    // The archive's name as the content store knows it; empty when it has none.
    virtual std::string GetArchiveName(std::int32_t archive) { (void)archive; return {}; }
    // Fills what the client knows of the client information part (launch values, window, options,
    // client information message, update counter, product ids). The login sets the uid, the
    // archive words and the fields it owns itself.
    virtual void FillClientInfo(ClientInfoPart& part, bool world) = 0;
    // The player's 24-byte uid; 24 x 0xFF when none is stored.
    virtual std::array<std::uint8_t, 24> GetStoredUid() = 0;
    // The lobby session is idle: logins start only then.
    virtual bool IsLobbySessionIdle() const = 0;
    // A game-world login succeeded with code 2: the client-variable sync starts over.
    virtual void ResetVarSync() = 0;
    // One world data chunk (state 270): its variables applied.
    virtual void ApplyWorldDataChunk(std::span<const std::uint8_t> chunk) = 0;
    // The local player's start data (state 200).
    virtual void InitLocalPlayer(std::span<const std::uint8_t> data) = 0;
    // A new session after a successful login.
    virtual void InstallSession(const AccountSession& session, const std::optional<WorldFlags>& flags,
                                const std::string& worldText) = 0;
    virtual void StopAllSound() = 0;
    // Why the server connection was given up (1: the player cancelled the login).
    virtual void SetDisconnectReason(std::int32_t reason) = 0;
    // The developer console.
    virtual void PrintConsole(std::int32_t level, const std::string& line) = 0;
    // The system browser; true when it took an http or https address.
    virtual bool OpenBrowser(const std::string& url) = 0;
    // The lobby was reached (hide) or left: the launcher and the window menu hear of it.
    virtual void SetFullscreenMenu(bool hide) { (void)hide; }
    // A token exchange the server asked for (result 63): the web sign-on's ExchangeToken.
    virtual void ExchangeToken(const std::string& grantType, const std::string& token, const std::string& redirect,
                               const std::string& signature) = 0;
};

// Result codes the login itself produces.
inline constexpr std::int32_t kLoginNothing = -2;
inline constexpr std::int32_t kLoginRunning = -3;
inline constexpr std::int32_t kLoginTimedOut = -5;
inline constexpr std::int32_t kLoginConnectionFailed = 22;
inline constexpr std::int32_t kLoginNoToken = 1401;

// The login manager: signs the player in to the lobby and to game worlds over the lobby or game
// connection, one state step per client tick (states 10 to 310), with the watchdog that retries a
// stuck attempt on the other port. The password is held in memory only, for a reconnect or a return
// to the lobby, and wiped when replaced, forgotten, on the title screen and at destruction. Main
// thread.
class LoginManager {
public:
    struct Setup {
        LoginHost* host = nullptr;
        ServerDirectory* directory = nullptr;
        // The "login" settings store ("atotp", "dn"); may be null.
        SettingsCategory* loginStore = nullptr;
        // Where remembered authenticator tokens live, by account key; may be null.
        hal::CredentialStore* credentials = nullptr;
        // The login key; none: every login ends with 22.
        std::optional<net::RsaPublicKey> key;
        std::uint32_t ticksPerSecond = 50;
        // Four words for the key-word generator and two for the client random.
        std::array<std::uint32_t, 6> seedWords{};
        // The web sign-on that token logins take their one-time token from; null: such logins end
        // with 1401.
        auth::WebAuthState* web = nullptr;
        // The browser sign-in of providers 4 and 8; null: such logins end with 1401.
        auth::DeviceLogin* device = nullptr;
        // The store sign-in whose auth code a login takes; may be null.
        auth::StoreSignIn* store = nullptr;
        // Unix time in seconds (token expiry); the system clock when empty.
        std::function<std::int64_t()> unixSeconds;
    };

    explicit LoginManager(const Setup& setup);
    ~LoginManager();
    LoginManager(const LoginManager&) = delete;
    LoginManager& operator=(const LoginManager&) = delete;

    // ---- Entry points: each does nothing while a login runs, while the lobby session is busy, or
    // in main state 30 without the reconnect flag. ----
    void LoginToLobby(const std::string& name, const std::string& password, const std::string& authenticator, bool trust);
    // A browser login through the game server for a sign-in method.
    void LoginToWorld(std::int32_t method, const std::string& text, bool trust);
    void LoginToGame(const std::string& authenticator, bool trust);
    void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                    const std::string& authenticator, bool trust);
    void SwitchWorld(const std::string& authenticator, bool trust);
    void ChangeWorld(std::int32_t world, const std::string& authenticator, bool trust);
    void Reconnect();
    void ReturnToLobbyOrTitle(bool toLobby);
    // Where a logout for another reason returns: the lobby (true) or the title screen.
    bool GetReturnToLobby() const { return m_returnToLobby; }
    // Script commands: cancel a running login (disconnect reason 1); move a login parked on result
    // 1 on.
    void CancelLogin();
    void ContinueParkedLogin();
    // Forgets the remembered name, password and display name.
    void ForgetCredentials();
    // Takes a launcher's tokens (wiped either way): 0 when taken in, else why nothing was read (1
    // store platform, 2 and 3 launch modes 7 and 8, 5 already taken).
    std::int32_t ReadLauncherTokens(auth::LauncherTokens& tokens, bool storePlatform, std::int32_t launchMode);
    // The desktop sign-on flag: token logins are allowed.
    bool IsDesktopSignOn() const { return m_desktopSignOn; }
    void EnableDesktopSignOn() { m_desktopSignOn = true; }
    // Launcher tokens were taken (the login block then reports launch platform 5).
    bool HasLauncherTokens() const { return m_launcherTokensTaken; }
    // A web sign-on token is held.
    bool HasWebToken() const;
    // Drops the browser sign-in's and the web sign-on's results and calls in flight.
    void ResetWebLogin();
    // Stops the login where it stands: state 0, both results none. Its connection stays as it is.
    void StopLogin();
    // The display name the login store holds for this environment; empty when none.
    std::string GetStoredDisplayName() const;
    // The client is shutting down: any login ends and the password is wiped.
    void Shutdown();

    // One client tick: the watchdog, then the state's handler when it allows.
    void Tick();
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);

    std::int32_t GetState() const { return m_state; }
    // 1 a lobby login, 2 a game-world login (the running or last one).
    std::int32_t GetLoginType() const { return m_loginType; }
    std::int32_t GetLobbyResult() const { return m_lobbyResult; }
    std::int32_t GetGameResult() const { return m_gameResult; }
    // The result of the running or last login's type.
    std::int32_t GetLastResult() const { return m_loginType == 2 ? m_gameResult : m_lobbyResult; }
    std::int32_t GetRetryDelay() const { return m_retryDelay; }
    std::int32_t GetWorldChangeByte() const { return m_worldChangeByte; }
    std::int32_t GetWorldChangeValue() const { return m_worldChangeValue; }
    std::int32_t GetResult42Value() const { return m_result42Value; }
    std::int32_t GetResult53Value() const { return m_result53Value; }
    // The result, world-change byte and value of a world hop whose game connection dropped, kept
    // until taken; then (and before any) -2, -1, -1.
    std::array<std::int32_t, 3> TakeDroppedResult();
    std::int64_t GetUserId() const { return m_userId; }
    std::int64_t GetUserHash() const { return m_userHash; }
    const std::optional<AccountSession>& GetSession() const { return m_session; }
    const std::string& GetWebPageText() const { return m_webPageText; }
    bool HasPassword() const { return !m_password.empty(); }
    void SetKeepWorld(bool keep) { m_keepWorld = keep; }
    // The directory may be replaced (a new endpoint set); the manager keeps no other reference.
    void SetDirectory(ServerDirectory& directory) { m_directory = &directory; }
    void SetAutoWorldSelectOff(bool off) { m_autoWorldSelectOff = off; }
    bool IsAutoWorldSelectOff() const { return m_autoWorldSelectOff; }
    // The archives the login message still waits for (state 80): their count, and in text the
    // first of them that has a name (empty when none has).
    std::int32_t DescribePendingArchives(std::string& text) const;
    // The states the running or last login stepped through ("10 > 13 > ...").
    std::string DescribeTrace() const;

private:
    using Handler = void (LoginManager::*)();
    struct StateEntry {
        std::int32_t state;
        Handler handler;
    };
    static const StateEntry kStates[];

    bool IsBusy() const;
    void StartLogin(std::int32_t type, const std::string& name, const std::string& password,
                    const std::string& authenticator, bool trust, bool reconnect, bool browser, bool hasResume,
                    std::int64_t resume);
    void StartGameLogin(bool reconnect, const std::string& authenticator, bool trust);
    // A game-world login by name or by world number: the game connection reset, no token, login
    // kind 0, no retry delay and no world-change values.
    void PrepareWorldLogin();
    void SetPassword(const std::string& password);
    bool CheckTimeout();
    void SetResult(std::int32_t result);
    void End(std::int32_t result);
    void GiveUp(std::int32_t result);
    net::Connection* Conn();
    bool Readable(std::size_t n);
    net::Buffer& Take(std::size_t n);
    bool Flush(net::Connection& connection);
    void LogEnd(std::int32_t result);
    std::optional<std::uint32_t> LoadRememberedToken() const;
    void StoreRememberedToken(std::uint32_t token);
    void ApplyReply(const LoginReply& reply);
    void TakeSuggestedWorld(const LoginReply& reply);
    std::array<std::uint32_t, 4> DrawKeyWords();
    void InstallKeyStreams(net::Connection& connection);
    std::string ReadMessageText(net::Buffer& bytes);
    // Waits for a big-endian number of width bytes (1, 2 or 4), stores it and moves to next; true
    // once read.
    bool ReadNumber(std::size_t width, std::int32_t& into, std::int32_t next);
    // Message 26 (continue), then next; a failed flush ends the login.
    void SendContinue(std::int32_t next);
    void StartAgain();

    // State handlers.
    void State10();
    void State12();
    void State13();
    void State14();
    void State15();
    void State30();
    void State40();
    void State50();
    void State60();
    void State70();
    void State80();
    void State90();
    void State92();
    void State96();
    void State110();
    void State120();
    void State130();
    void State132();
    void State136();
    void State140();
    void State150();
    void State190();
    void State200();
    void State210();
    void State220();
    void State230();
    void State240();
    void State250();
    void State260();
    void State270();
    void State280();
    void State290();
    void State300();
    void State310();
    void HandleResultCode(std::int32_t code);

    LoginHost& m_host;
    ServerDirectory* m_directory;
    SettingsCategory* m_loginStore;
    hal::CredentialStore* m_credentials;
    std::optional<net::RsaPublicKey> m_key;
    std::uint32_t m_ticksPerSecond;

    std::int32_t m_state = 0;
    std::int32_t m_nextState = 0;
    std::int32_t m_loginType = 0;
    bool m_hasResumeValue = false;
    std::uint64_t m_serverValue = 0;
    std::array<std::uint32_t, 4> m_keyWords{};
    std::array<std::uint32_t, 4> m_previousKeyWords{};
    std::unique_ptr<crypto::Isaac> m_keyGenerator;
    std::uint64_t m_clientRandom = 0;
    std::string m_userName;
    std::string m_password;
    std::string m_authenticator;
    bool m_trust = true;
    std::optional<std::uint32_t> m_rememberedToken;
    std::int32_t m_accountKey = 0;
    std::int32_t m_watchdog = 0;
    std::int32_t m_retries = 0;
    std::int32_t m_replyLength = 0;
    std::int32_t m_pageLength = 0;
    std::int32_t m_carriedCode = 0;
    std::uint32_t m_loginTick = 0;
    std::int32_t m_result53Value = 0;
    bool m_reconnect = false;
    std::int64_t m_userId = -1;
    std::int64_t m_userHash = -1;
    std::int32_t m_loginKind = 0;
    bool m_method9 = false;
    std::int32_t m_loginTarget = -1;
    std::int64_t m_resumeValue = -1;
    std::int32_t m_browserTextLength = 0;
    std::uint64_t m_webSessionValue = 0;
    bool m_tokenFlag = false;
    std::string m_oneTimeToken;
    std::int32_t m_exchangeLength = 0;
    std::int32_t m_gameResult = kLoginNothing;
    std::int32_t m_retryDelay = 0;
    std::int32_t m_worldChangeByte = -1;
    std::int32_t m_worldChangeValue = -1;
    std::array<std::int32_t, 3> m_droppedResult{-2, -1, -1};
    std::int32_t m_result42Value = 0;
    bool m_returnToLobby = false;
    std::int32_t m_resultCode = 0;
    std::int32_t m_secondResultCode = 0;
    bool m_autoWorldSelectOff = false;
    bool m_keepWorld = false;
    std::int32_t m_messageLength = -1;
    std::vector<std::uint8_t> m_worldData;
    std::int32_t m_lobbyResult = kLoginNothing;
    std::int32_t m_chunkLength = 0;
    std::int32_t m_startDataLength = -2;
    std::optional<AccountSession> m_session;
    std::string m_webPageText;
    std::vector<std::int32_t> m_trace;
    std::vector<std::uint8_t> m_pendingArchives;
    auth::WebAuthState* m_web = nullptr;
    auth::DeviceLogin* m_device = nullptr;
    auth::StoreSignIn* m_store = nullptr;
    std::function<std::int64_t()> m_unixSeconds;
    bool m_desktopSignOn = false;
    bool m_launcherTokensTaken = false;
};

}  // namespace kor::game
