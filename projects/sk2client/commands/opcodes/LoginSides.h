#pragma once

#include "core/Variant.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::opcode {

// The login manager's result fields as the login commands read them.
struct LoginResults {
    std::int32_t state = 0;  // 0: no login runs; 100: parked on the server's result 1
    std::int32_t gameResult = -2;
    std::int32_t lobbyResult = -2;
    std::int32_t waitValue = 0;
    std::int32_t detailByte = -1;
    std::int32_t detailValue = -1;
    std::int32_t result42Value = 0;
    std::int32_t result53Value = 0;
};

// The store platform's sign-on step: its state (0 idle, 1 start asked for, others while it runs),
// a state deferred until the next start (0 none), the account hint (0 CHECK, 1 NEW, 2 EXISTING),
// the request kind and the one-time token its answer brought.
struct StoreSignOnStep {
    std::int32_t state = 0;
    std::int32_t deferredState = 0;
    std::int32_t hint = 0;
    std::int32_t requestKind = 0;
    std::string token;
};

// What the login and account commands drive: the client's login manager and the few client values
// around it. The start calls do nothing unless the manager's start conditions hold (no login
// running, the client not busy, not in the game unless reconnecting). No implementation keeps a
// copy of a name, password or code past the login that needs it, nor writes one to a log. Main
// thread.
class LoginSide {
public:
    virtual ~LoginSide() = default;

    virtual void LoginToLobby(const std::string& name, const std::string& password, const std::string& code,
                              bool flag) = 0;
    virtual void LoginToGameWithCredentials(const std::string& name, const std::string& password,
                                            const std::string& code, bool flag) = 0;
    virtual void LoginToGame(const std::string& code, bool flag) = 0;
    virtual void LoginToWorld(std::int32_t kind, const std::string& code, bool flag) = 0;
    virtual void SwitchWorld(const std::string& code, bool flag) = 0;
    virtual void ChangeWorld(std::int32_t world, const std::string& code, bool flag) = 0;
    // State 100 moves to 110; any other state stays.
    virtual void Continue() = 0;
    // A running login: its connection closed, the login stopped, the reconnect flag cleared and the
    // web sign-on steps reset; the last logout reason becomes 1.
    virtual void Cancel() = 0;
    // Login state 0, both results -2, the browser sign-on step idle with its request cancelled.
    virtual void StopLogin() = 0;
    virtual LoginResults GetResults() const = 0;
    // The dropped-connection snapshot (result, detail byte, detail value), reset to -2, -1, -1.
    virtual std::array<std::int32_t, 3> TakeDroppedResult() = 0;
    // Empties the stored display name and authenticator entry and forgets the held web tokens.
    virtual void ForgetStoredLogin() = 0;
    virtual std::string GetStoredDisplayName() const = 0;
    // An access token, or a session id and a character id, is held.
    virtual bool HasWebToken() const = 0;
    // The client's launch mode (7 and 8: the store's launcher routes).
    virtual std::int32_t GetLaunchMode() const = 0;
    // The alternative sign-on flag (while set the launcher's tokens are not read).
    virtual bool HasAlternativeSignOn() const = 0;
    // The launcher handed the client its sign-on tokens.
    virtual bool HasLauncherSignOn() const = 0;
    // The store platform's sign-on step; null when the store platform is absent.
    virtual StoreSignOnStep* GetStoreStep() = 0;
    // Cancels the step's running request, if any.
    virtual void CancelStoreRequest() = 0;
    // The configured base of the store's sign-on page ("https://..."), and the store's opener (its
    // overlay when enabled, else the system browser).
    virtual std::string GetStoreBaseAddress() const = 0;
    virtual void OpenStoreUrl(const std::string& address) = 0;
    virtual void StopAllSound() = 0;
    virtual void CloseCardSession() = 0;
    virtual void SetFullscreenMenu(bool on) = 0;
    // The last logout reason byte of the connection holder.
    virtual std::int32_t GetLogoutReason() const = 0;
    // 0 none, 1 the web sign-on ended with 1407, 2 a script asked to apply them.
    virtual std::int32_t GetPendingTransactions() const = 0;
    virtual void SetPendingTransactions(std::int32_t state) = 0;
    virtual std::int32_t GetAffiliateId() const = 0;
    // Sends a client message on the lobby connection: the opcode, then the body as given (a
    // variable-size message's body starts with its own length field).
    virtual void SendLobbyMessage(std::int32_t opcode, std::span<const std::uint8_t> body) = 0;
};

// The main state of the login screen.
inline constexpr std::int32_t kLoginScreenState = 10;

// The logout to the login screen that the logout command and the server's logout messages share.
// With forget, the stored login is forgotten first unless something outside the client signs the
// player in again (launch modes 7 and 8, the store platform, the launcher). Then: the login
// stopped, all sound stopped, the login screen's main state, the message cards closed and the
// window menu taken away. note (may be empty) hears each step's name.
inline void LogOutToLoginScreen(LoginSide& side, const std::function<void(std::int32_t)>& setMainState, bool forget,
                                const std::function<void(const char*)>& note = {})
{
    auto step = [&note](const char* name) {
        if (note)
            note(name);
    };
    const std::int32_t mode = side.GetLaunchMode();
    if (forget && mode != 7 && mode != 8 && !side.GetStoreStep() && !side.HasLauncherSignOn()) {
        side.ForgetStoredLogin();
        step("stored login forgotten");
    }
    side.StopLogin();
    step("login stopped");
    side.StopAllSound();
    step("sound stopped");
    setMainState(kLoginScreenState);
    step("login screen");
    side.CloseCardSession();
    step("message cards closed");
    side.SetFullscreenMenu(false);
    step("window menu removed");
}

// The account-recovery web request: the status of the request for text (a new text starts one;
// 1 while it is pending), and the reset that forgets it (status 0, no text).
class AccountRecoverySide {
public:
    virtual ~AccountRecoverySide() = default;
    virtual std::int32_t RequestRecovery(const std::string& text) = 0;
    virtual void Reset() = 0;
};

// The periodic status report as its commands drive it: the address and timings, start and stop,
// the timer's restart, the state with the time since the last report and the timer's progress, and
// the scripts' own values (a text under "profile" gets the environment's suffix). Main thread.
class StatusReportSide {
public:
    struct Status {
        std::int32_t state = 0;
        std::int64_t sinceLastMs = -1;
        std::int32_t progress = 0;
    };
    virtual ~StatusReportSide() = default;
    virtual void Setup(const std::string& address, std::int32_t intervalMs, std::int32_t retryMs) = 0;
    virtual void Enable(bool on) = 0;
    virtual void RestartTimer(std::int32_t flag) = 0;
    virtual Status GetStatus() const = 0;
    virtual void SetValue(const std::string& key, const Variant& value) = 0;
    virtual bool RemoveValue(const std::string& key) = 0;
};

// The store platform's user statistics: achievements and 32-bit int statistics by name, and the
// upload of changed values. Every call answers whether the platform did it. Main thread.
class StoreStatsSide {
public:
    virtual ~StoreStatsSide() = default;
    // The user's statistics have arrived from the platform.
    virtual bool IsReady() const = 0;
    virtual std::optional<bool> GetAchievement(const std::string& name) = 0;
    virtual bool SetAchievement(const std::string& name) = 0;
    virtual bool ClearAchievement(const std::string& name) = 0;
    virtual std::optional<std::int32_t> GetStat(const std::string& name) = 0;
    virtual bool SetStat(const std::string& name, std::int32_t value) = 0;
    virtual bool StoreStats() = 0;
};

// One world of the world list as the world commands push it.
struct WorldRecord {
    std::int32_t id = -1;
    std::int32_t flags = 0;  // bits 0 to 3 are sort keys
    std::string activity;    // "-" when the world has none
    std::int32_t locationId = 0;
    std::string locationName;
    std::int32_t players = -1;  // -1: the server gave none
    std::int32_t ping = 0;      // ms, at most 1000; -1 no answer; 0 before the first ping
    std::string host;
};

// The client's world list and its endpoints as the world commands use them. Main thread.
class WorldListSide {
public:
    virtual ~WorldListSide() = default;
    // A list has been received.
    virtual bool IsLoaded() const = 0;
    virtual std::optional<WorldRecord> Find(std::int32_t world) const = 0;
    // The world order (world ids): ascending after each list, until sorted.
    virtual const std::vector<std::int32_t>& GetOrder() const = 0;
    virtual void SetOrder(std::vector<std::int32_t> order) = 0;
    virtual std::size_t GetIterationIndex() const = 0;
    virtual void SetIterationIndex(std::size_t index) = 0;
    virtual void SetPinging(bool on) = 0;
    // Asks for a fresh list when one is due: a request out and timed out is sent again (0), one out
    // and not timed out answers 0, a list fresh enough 1, else the request goes out (0).
    virtual std::int32_t RefreshIfDue() = 0;
    // The current endpoint's world id; -1 when none.
    virtual std::int32_t GetEndpointWorld() const = 0;
    virtual void SetEndpoint(std::int32_t world, const std::string& host, std::uint16_t firstPort,
                             std::uint16_t secondPort) = 0;
    // The saved endpoint becomes the current one, when one with a world id is saved.
    virtual void RestoreEndpoint() = 0;
    // The live environment (0) connects on the live ports.
    virtual bool IsLiveEnvironment() const = 0;
};

}  // namespace kor::opcode
