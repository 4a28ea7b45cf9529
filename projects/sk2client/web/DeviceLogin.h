#pragma once

#include "sk2client/web/WebCall.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The browser sign-in: the sign-on service hands out a login code and a polling code, the
// provider's sign-in page opens in the system browser, and the client polls until the service
// hands back a one-time login token. Stepped once per client tick; the poll answers that say "not
// yet" are read at most once per poll interval. Main thread.
namespace kor::auth {

// The interface language's code for the services: "en", "de", "fr", "pt", "nl", "es", "es-mx" for
// languages 0 to 6, "en" for any other.
const char* LanguageCode(std::int32_t languageIndex);

// True for a code the service may hand out: 1 to 128 of [A-Za-z0-9._~-]. Anything else would
// change the path or query it is put into.
bool IsServiceCode(const std::string& code);

class DeviceLogin {
public:
    enum State : std::int32_t { kIdle = 0, kInitiating = 1, kPolling = 2 };
    static constexpr std::int64_t kPollIntervalMs = 2000;

    // opener: hands an http or https address to the system browser.
    DeviceLogin(WebTransport& transport, std::string baseUrl, std::int32_t languageIndex,
                std::function<bool(const std::string&)> opener);
    ~DeviceLogin();
    DeviceLogin(const DeviceLogin&) = delete;
    DeviceLogin& operator=(const DeviceLogin&) = delete;

    // 4 and 8 name the two sign-in providers.
    void SetProvider(std::int32_t provider) { m_provider = provider; }
    void Initiate();
    // One client tick; nowMs is the monotonic clock.
    void Step(std::int64_t nowMs);

    State GetState() const { return m_state; }
    std::int32_t GetResultCode() const { return m_resultCode; }
    const std::string& GetLanguageCode() const { return m_language; }
    // The one-time login token of a successful sign-in; the result is then -2 again.
    std::string TakeResult();
    // Stops any sign-in and drops its result.
    void Cancel();

private:
    void Poll();
    void OnInitiateResult();
    void OnPollResult(std::int64_t nowMs);
    void Fail(std::int32_t code);
    // logUrl: what the log may show of the address.
    void Start(const std::string& url, const std::string& logUrl);

    WebTransport& m_transport;
    std::string m_baseUrl;
    std::string m_language;
    std::function<bool(const std::string&)> m_opener;
    State m_state = kIdle;
    std::string m_loginCode;
    std::string m_pollingCode;
    std::string m_result;
    std::int32_t m_resultCode = -2;
    std::unique_ptr<WebCall> m_call;
    std::int64_t m_lastPendingMs = 0;
    std::int32_t m_provider = 0;
    // The 202 that started the current poll's wait; the first poll has none.
    bool m_hasPending = false;
};

}  // namespace kor::auth
