/*
 * Signs a player in with a session ticket from the store platform. Start arms an attempt, and
 * repeated calls of Step then carry it on: obtain the ticket, post it, and turn the answer's
 * status into a state. The result is an authorization code, a page for the player to open, or one
 * of several error states. After a page in the overlay Step begins again with a new ticket, and
 * TakeAuthCode hands over the code and returns to idle.
 */
#include "sk2client/web/StoreSignIn.h"

#include "sk2client/web/DeviceLogin.h"

#include "core/http/JsonBody.h"
#include "core/log/Logger.h"
#include "core/text/UrlText.h"
#include "hal/platform/CredentialStore.h"
#include "hal/platform/StorePlatform.h"

#include <json/json.h>

namespace kor::auth {
namespace {

// The provider name the social endpoint knows this client's store by.
constexpr const char* kSocialProvider = "store";

const char* HintText(std::int32_t hint)
{
    switch (hint) {
    case 0: return "CHECK";
    case 1: return "NEW";
    case 2: return "EXISTING";
    default: return "";
    }
}

}  // namespace

// Two digits per byte, high half first: the bytes 3F and 0A give "3F0A".
std::string TicketHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

void OpenStorePage(hal::StorePlatform& platform, const std::string& url,
                   const std::function<bool(const std::string&)>& browser)
{
    if (LacksHttpScheme(url)) {
        core::Logger::Get().Write("store page not opened: not a web address", kLogWarning);
        return;
    }
    // The overlay needs both an active platform and an enabled overlay; otherwise the page goes to
    // the browser callback.
    if (platform.IsActive() && platform.IsOverlayEnabled())
        platform.OpenOverlayPage(url);
    else
        browser(url);
}

StoreSignIn::StoreSignIn(WebTransport& transport, hal::StorePlatform& platform, std::string baseUrl,
                         std::int32_t languageIndex, std::function<bool(const std::string&)> browser,
                         std::function<bool(const std::string&)> allowHost)
    : m_transport(transport),
      m_platform(platform),
      m_baseUrl(std::move(baseUrl)),
      m_language(LanguageCode(languageIndex)),
      m_browser(std::move(browser)),
      m_allowHost(std::move(allowHost))
{
    // Without a rule from the caller, only the exact host of the base address is allowed, and none
    // at all if that address cannot be parsed. The lambda holds its own copy of the host.
    if (!m_allowHost) {
        const std::optional<HttpUrl> base = ParseHttpUrl(m_baseUrl);
        m_allowHost = [host = base ? base->host : std::string()](const std::string& candidate) {
            return !host.empty() && candidate == host;
        };
    }
}

StoreSignIn::~StoreSignIn() { hal::WipeText(m_authCode); }

void StoreSignIn::Start(std::int32_t hint)
{
    // Without an active platform the call changes nothing, and an earlier attempt keeps its state.
    if (!m_platform.IsActive())
        return;
    m_call.reset();
    hal::WipeText(m_authCode);
    m_hint = hint;
    m_attemptLimit = 10;
    m_state = kAwaitingTicket;
    // A pending state replaces the usual first one for a single attempt and is then used up.
    if (m_pending != kIdle) {
        m_state = m_pending;
        m_pending = kIdle;
    }
}

void StoreSignIn::Step()
{
    switch (m_state) {
    case kAwaitingTicket:
        switch (m_platform.GetTicketState()) {
        // Requesting does not change m_state, so later steps look at the ticket again until it is
        // ready or has failed.
        case hal::StorePlatform::TicketState::None: m_platform.RequestTicket(); break;
        case hal::StorePlatform::TicketState::Requested: break;
        case hal::StorePlatform::TicketState::Ready: Request(); break;
        case hal::StorePlatform::TicketState::Failed: m_state = kTicketFailed; break;
        }
        break;
    case kOverlayPage:
        // Once the overlay is neither in use nor shown, the sign-in is tried again with the
        // neutral hint 0, whatever hint led to the page.
        if (!m_platform.WasOverlayUsed() && !m_platform.IsOverlayShown()) {
            m_hint = 0;
            m_state = kAwaitingTicket;
        }
        break;
    case kSent: OnResult(); break;
    default: break;
    }
}

void StoreSignIn::Request()
{
    std::vector<std::uint8_t> ticket = m_platform.GetTicket();
    Json::Value object(Json::objectValue);
    object["socialProvider"] = kSocialProvider;
    object["accountHint"] = HintText(m_hint);
    Json::Value parameters(Json::objectValue);
    parameters["sessionTicket"] = TicketHex(ticket);
    parameters["appId"] = static_cast<Json::UInt>(m_platform.GetApplicationNumber());
    parameters["clientLanguageCode"] = m_language;
    object["parameters"] = parameters;
    std::fill(ticket.begin(), ticket.end(), 0);

    WebCallSpec spec;
    spec.url = m_baseUrl + "v1/social/auth";
    spec.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    spec.isPost = true;
    spec.body = Json::writeString(Json::StreamWriterBuilder(), object);
    // With hint 2 a redirect has to come back as an answer, because OnResult opens its location as
    // a page; for other hints the transport is told to follow it.
    spec.followRedirects = m_hint != 2;
    core::Logger::Get().Write("store sign-in: POST " + AddressForLog(spec.url), kLogInfo);
    m_call = m_transport.Start(spec);
    // Must come after Start, which is given the body in this same spec.
    hal::WipeText(spec.body);
    m_state = kSent;
}

void StoreSignIn::OnResult()
{
    if (!m_call || !m_call->IsFinished())
        return;
    // The call moves into a local, which keeps the answer reference valid to the end of the
    // function while m_call is already empty.
    const std::unique_ptr<WebCall> call = std::move(m_call);
    const WebAnswer& answer = call->GetAnswer();
    // Whatever the status, the ticket is given up here, so another attempt has to obtain its own.
    m_platform.CancelTicket();
    Json::Value value;
    // Only these two statuses have a body that is read. For a missing member, or one that is not
    // text, the lambda below gives empty text.
    if (answer.status == 200 || answer.status == 422)
        net::ParseJsonBody(value, answer.body.size(), answer.body.data());
    auto member = [&value](const char* name) {
        return value.isObject() && value[name].isString() ? value[name].asString() : std::string();
    };
    switch (answer.status) {
    case 200:
        m_authCode = member("authCode");
        m_state = kAuthCode;
        break;
    case 302:
        if (const std::optional<HttpUrl> target = ParseHttpUrl(answer.location); !target || !m_allowHost(target->host)) {
            // The service's answer names a page the player would trust as the store's own.
            core::Logger::Get().Write("store sign-in: a redirect to a host that is not allowed was not opened", kLogWarning);
            m_state = kBrowserPage;
        } else if (m_platform.IsOverlayEnabled() && m_overlayRedirect) {
            OpenStorePage(m_platform, answer.location, m_browser);
            m_state = kOverlayPage;
        } else {
            m_state = kBrowserPage;
            m_browser(answer.location);
        }
        break;
    case 422: {
        const std::string code = member("code");
        // Two codes mean the same to the caller, an account not linked yet. An unknown or missing
        // code ends as kRefused.
        m_state = code == "SOCIAL_CHALLENGE_ERROR" || code == "SOCIAL_ACCOUNT_NOT_LINKED" ? kNotLinked
                  : code == "SOCIAL_PROVIDER_NOT_SUPPORTED"                                ? kProviderUnsupported
                                                                                           : kRefused;
        break;
    }
    case 500: m_state = kServerError; break;
    default: m_state = kOtherStatus; break;
    }
}

std::string StoreSignIn::TakeAuthCode()
{
    std::string code = std::move(m_authCode);
    // A moved-from string has no specified content, so it is cleared explicitly; a second call
    // then returns empty text.
    m_authCode.clear();
    m_state = kIdle;
    m_call.reset();
    return code;
}

}  // namespace kor::auth
