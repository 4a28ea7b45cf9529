/*
 * Runs a browser sign-in as a small state machine driven by Step. Initiate asks for a login code
 * and a polling code, OnInitiateResult opens the sign-in page with the first and starts polling
 * with the second, and OnPollResult repeats the poll until the service gives a token or an error.
 * One transfer is held at a time in m_call, and each new one replaces it. Success and failure both
 * end in kIdle, so the caller tells them apart by the result code and fetches the token with
 * TakeResult.
 */
#include "sk2client/web/DeviceLogin.h"

#include "sk2client/web/WebAuthState.h"

#include "core/http/JsonBody.h"
#include "core/log/Logger.h"
#include "core/text/UrlText.h"
#include "hal/platform/CredentialStore.h"

#include <json/json.h>

namespace kor::auth {
namespace {

// A body that is not a JSON object, a missing member and a member of another type all give an
// empty string, which IsServiceCode then refuses for the two codes.
std::string StringMember(const WebAnswer& answer, const char* name)
{
    Json::Value value;
    net::ParseJsonBody(value, answer.body.size(), answer.body.data());
    if (!value.isObject() || !value[name].isString())
        return {};
    std::string text = value[name].asString();
    value[name] = Json::Value();
    return text;
}

}  // namespace

const char* LanguageCode(std::int32_t languageIndex)
{
    static const char* const kCodes[] = {"en", "de", "fr", "pt", "nl", "es", "es-mx"};
    return languageIndex >= 0 && languageIndex < 7 ? kCodes[languageIndex] : "en";
}

bool IsServiceCode(const std::string& code)
{
    if (code.empty() || code.size() > 128)
        return false;
    for (char c : code) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '~' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

DeviceLogin::DeviceLogin(WebTransport& transport, std::string baseUrl, std::int32_t languageIndex,
                         std::function<bool(const std::string&)> opener)
    : m_transport(transport), m_baseUrl(std::move(baseUrl)), m_language(LanguageCode(languageIndex)), m_opener(std::move(opener))
{
}

DeviceLogin::~DeviceLogin() { Cancel(); }

// The two addresses are separate because the real one may carry the polling code, which is kept
// out of the log.
void DeviceLogin::Start(const std::string& url, const std::string& logUrl)
{
    m_call.reset();
    core::Logger::Get().Write("browser sign-in: GET " + logUrl, kLogInfo);
    WebCallSpec spec;
    spec.url = url;
    spec.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    m_call = m_transport.Start(spec);
}

void DeviceLogin::Initiate()
{
    Start(m_baseUrl + "pts/v1/initiate/", AddressForLog(m_baseUrl) + "pts/v1/initiate/");
    // Forgets the last 202 of an earlier sign-in, which could otherwise delay reading the first
    // poll's answer.
    m_hasPending = false;
    m_state = kInitiating;
}

void DeviceLogin::Poll()
{
    Start(m_baseUrl + "pts/v1/poll/" + PercentEncode(m_pollingCode), AddressForLog(m_baseUrl) + "pts/v1/poll/");
    m_state = kPolling;
}

void DeviceLogin::Step(std::int64_t nowMs)
{
    if (m_state == kInitiating)
        OnInitiateResult();
    else if (m_state == kPolling)
        OnPollResult(nowMs);
}

void DeviceLogin::OnInitiateResult()
{
    if (!m_call || !m_call->IsFinished())
        return;
    // Taken out of m_call because Poll and Fail reset that member, while the answer read below
    // lives inside the call.
    const std::unique_ptr<WebCall> call = std::move(m_call);
    const WebAnswer& answer = call->GetAnswer();
    if (answer.status != 200) {
        Fail(kWebServiceFailure);
        return;
    }
    m_loginCode = StringMember(answer, "loginCode");
    m_pollingCode = StringMember(answer, "pollingCode");
    if (!IsServiceCode(m_loginCode) || !IsServiceCode(m_pollingCode)) {
        core::Logger::Get().Write("browser sign-in: the service sent a login or polling code of other characters",
                                  kLogWarning);
        Fail(kWebServiceFailure);
        return;
    }
    // Provider 4 with language 1 gives the base, then google/v1/social/login/de?loginCode= and the
    // code. Any other provider adds no path of its own.
    const char* providerPath = m_provider == 4 ? "google/v1/social/login/" : m_provider == 8 ? "apple/v1/social/login/" : "";
    const std::string page = m_baseUrl + providerPath + m_language + "?loginCode=" + PercentEncode(m_loginCode);
    // An address a bad base made is not handed on; the poll still starts.
    if (!LacksHttpScheme(page))
        m_opener(page);
    m_state = kIdle;
    Poll();
}

void DeviceLogin::OnPollResult(std::int64_t nowMs)
{
    // The next poll is sent as soon as a 202 is read, but its answer is left alone for the
    // interval. After a 202 read at 10,000 ms, the next answer is read at 12,000 at the earliest.
    if (m_hasPending && nowMs < m_lastPendingMs + kPollIntervalMs)
        return;
    if (!m_call || !m_call->IsFinished())
        return;
    const std::unique_ptr<WebCall> call = std::move(m_call);
    const WebAnswer& answer = call->GetAnswer();
    switch (answer.status) {
    case 200:
        hal::WipeText(m_result);
        m_result = StringMember(answer, "otlToken");
        m_resultCode = kWebSuccess;
        m_state = kIdle;
        return;
    case 202:
        m_lastPendingMs = nowMs;
        m_hasPending = true;
        Poll();
        return;
    case 401: Fail(kWebRefused); return;
    case 403: Fail(kWebNoToken); return;
    default: Fail(kWebServiceFailure); return;
    }
}

// Ends the sign-in with a code the caller can read, unlike Cancel, which leaves kWebNothing. Both
// codes are wiped, so a new try has to begin with Initiate.
void DeviceLogin::Fail(std::int32_t code)
{
    m_call.reset();
    hal::WipeText(m_loginCode);
    hal::WipeText(m_pollingCode);
    hal::WipeText(m_result);
    m_resultCode = code;
    m_state = kIdle;
}

std::string DeviceLogin::TakeResult()
{
    std::string token = std::move(m_result);
    // A moved-from string has unspecified content, so it is emptied explicitly; a second call then
    // returns an empty token.
    m_result.clear();
    m_resultCode = kWebNothing;
    return token;
}

void DeviceLogin::Cancel()
{
    m_call.reset();
    hal::WipeText(m_result);
    m_resultCode = kWebNothing;
    m_state = kIdle;
}

}  // namespace kor::auth
