#pragma once

#include "sk2client/web/WebCall.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kor::hal {
class StorePlatform;
}

// The sign-in with the store platform's session ticket: the ticket goes to the sign-on service's
// social endpoint, which answers with an auth code for the login, or with a page the player must
// visit first (in the store's overlay or the browser). Failures are reported only through the
// state. Stepped once per client tick. Main thread.
namespace kor::auth {

// Upper-case hexadecimal, two digits a byte, the high digit first.
std::string TicketHex(std::span<const std::uint8_t> bytes);

// Opens a page in the store's overlay when it can show pages, else in the browser; only http and
// https addresses, either way.
void OpenStorePage(hal::StorePlatform& platform, const std::string& url,
                   const std::function<bool(const std::string&)>& browser);

class StoreSignIn {
public:
    enum State : std::int32_t {
        kIdle = 0,
        kAwaitingTicket = 1,
        kOverlayPage = 2,
        kBrowserPage = 3,
        kSent = 4,
        kAuthCode = 20,
        kTicketFailed = 21,
        kNotLinked = 22,
        kProviderUnsupported = 23,
        kRefused = 24,
        kServerError = 25,
        kOtherStatus = 26,
    };

    // allowHost: whether a redirect's host may be shown to the player (the login's allow-list);
    // empty: only the base's own host.
    StoreSignIn(WebTransport& transport, hal::StorePlatform& platform, std::string baseUrl, std::int32_t languageIndex,
                std::function<bool(const std::string&)> browser,
                std::function<bool(const std::string&)> allowHost = {});
    ~StoreSignIn();
    StoreSignIn(const StoreSignIn&) = delete;
    StoreSignIn& operator=(const StoreSignIn&) = delete;

    // hint: 0 check, 1 new account, 2 existing account (a redirect then reaches the client). Only
    // while the platform is active.
    void Start(std::int32_t hint);
    void Step();

    State GetState() const { return m_state; }
    std::int32_t GetAccountHint() const { return m_hint; }
    void SetOverlayRedirect(bool on) { m_overlayRedirect = on; }
    void SetPendingState(State state) { m_pending = state; }
    // The auth code of state 20 for the login; the sign-in is idle afterwards.
    std::string TakeAuthCode();

private:
    void Request();
    void OnResult();

    WebTransport& m_transport;
    hal::StorePlatform& m_platform;
    std::string m_baseUrl;
    std::string m_language;
    std::function<bool(const std::string&)> m_browser;
    std::function<bool(const std::string&)> m_allowHost;
    State m_state = kIdle;
    State m_pending = kIdle;
    std::string m_authCode;
    std::unique_ptr<WebCall> m_call;
    std::int32_t m_hint = 0;
    std::int32_t m_attemptLimit = -1;
    bool m_overlayRedirect = false;
};

}  // namespace kor::auth
