/*
 * Turns the tokens a player holds into a one-time game token through a short series of web calls.
 * BeginChain picks the first call; Step takes a finished answer and hands it to the handler for
 * its kind, which starts the next call or sets the result code. m_chain marks a login waiting on
 * that series: ContinueAuth goes on only while it is set, and the request for the one-time token
 * clears it, being the last step. Configure has to come before the calls, since they build their
 * addresses from m_config.
 */
#include "sk2client/web/WebAuthState.h"

#include "core/crypto/Base64.h"
#include "core/http/JsonBody.h"
#include "core/log/Logger.h"
#include "core/text/Cp1252.h"
#include "hal/platform/CredentialStore.h"

#include <json/json.h>

#include <cstdlib>

namespace kor::auth {
namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kJsonType = "application/json";
// A token this close to its end already counts as expired, so that it does not lapse on the way to
// the service.
constexpr std::int64_t kRefreshMarginSeconds = 60;

Json::Value ParseAnswer(const WebAnswer& answer)
{
    Json::Value value;
    net::ParseJsonBody(value, answer.body.size(), answer.body.data());
    return value;
}

// Missing members and members of another type read as empty. The object test comes first because
// jsoncpp's operator[] by name rejects arrays and plain values.
std::string StringMember(const Json::Value& value, const char* name)
{
    if (!value.isObject())
        return {};
    const Json::Value& member = value[name];
    return member.isString() ? member.asString() : std::string();
}

// The 0 for a missing member leads to a refresh: an "exp" of 0 lies in the past, and an
// "expires_in" of 0 makes the token expire now.
std::int64_t IntegerMember(const Json::Value& value, const char* name)
{
    if (!value.isObject())
        return 0;
    const Json::Value& member = value[name];
    return member.isIntegral() ? member.asInt64() : 0;
}

// Wipes before assigning, since an assignment that needs a larger buffer frees the old one with
// the secret still in it. value must not refer to held itself, or it would be gone before it is
// copied.
void Replace(std::string& held, const std::string& value)
{
    hal::WipeText(held);
    held = value;
}

}  // namespace

std::string ClientSecretSetting()
{
    const char* set = std::getenv(kClientSecretVariable);
    return set && *set ? std::string(set) : std::string(kClientSecret);
}

std::string BasicAuthorization(const std::string& clientId, const std::string& clientSecret)
{
    std::string pair;
    pair.reserve(clientId.size() + 1 + clientSecret.size());
    pair.append(clientId).append(1, ':').append(clientSecret);
    std::string encoded;
    // Base64 writes four characters for every three bytes begun: "ab:c" has 4 bytes, (4 + 2) / 3 *
    // 4 = 8, so 14 with the prefix.
    encoded.reserve(6 + (pair.size() + 2) / 3 * 4);
    encoded = "Basic ";
    util::Base64Encode(encoded, {reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()},
                       util::Base64Tables::Get().standardAlphabet);
    return encoded;
}

WebAuthState::WebAuthState(WebTransport& transport) : m_transport(transport) {}

WebAuthState::~WebAuthState() { Reset(); }

void WebAuthState::Reset()
{
    m_kind = Kind::None;
    m_call.reset();
    hal::WipeText(m_result);
    m_resultCode = kWebNothing;
    DropTokens();
    hal::WipeText(m_sessionId);
    hal::WipeText(m_characterId);
    m_chain = false;
}

void WebAuthState::DropTokens()
{
    hal::WipeText(m_access);
    hal::WipeText(m_refresh);
    m_expiry = 0;
}

void WebAuthState::SetTokens(const std::string& access, const std::string& refresh)
{
    // 0 means unknown, which makes BeginChain ask the service before the token is used.
    m_expiry = 0;
    Replace(m_access, access);
    Replace(m_refresh, refresh);
}

void WebAuthState::SetSessionAndCharacter(const std::string& sessionId, const std::string& characterId)
{
    Replace(m_sessionId, sessionId);
    Replace(m_characterId, characterId);
}

void WebAuthState::Start(Kind kind, WebCallSpec spec)
{
    m_call.reset();
    core::Logger::Get().Write("web sign-on: " + std::string(spec.isPost ? "POST " : "GET ") + AddressForLog(spec.url),
                              kLogInfo);
    m_call = m_transport.Start(spec);
    m_kind = kind;
    // Wiped only after the transport has been given the spec; the body and the Authorization
    // header hold tokens.
    hal::WipeText(spec.body);
    for (auto& header : spec.headers)
        hal::WipeText(header.second);
}

// path has no leading slash, as the base ends with one. form only views the caller's strings, so
// it is encoded into the body before this returns.
void WebAuthState::StartOAuth(Kind kind, const char* path, FormPairs form)
{
    WebCallSpec spec;
    spec.url = m_config.signOnBaseUrl + path;
    spec.headers = {{"Authorization", BasicAuthorization(m_config.clientId, m_config.clientSecret)},
                    {"Content-Type", kFormType},
                    {"Accept", kJsonType}};
    spec.isPost = true;
    spec.body = FormBody(form);
    Start(kind, std::move(spec));
}

void WebAuthState::CheckAccessToken() { StartOAuth(Kind::Check, "wardgate/oauth/check_token", {{"token", m_access}}); }

void WebAuthState::RefreshAccessToken()
{
    StartOAuth(Kind::Refresh, "wardgate/oauth/token",
               {{"refresh_token", m_refresh},
                {"scope", m_config.scope},
                {"redirTo", m_config.redirect},
                {"grant_type", "refresh_token"}});
}

void WebAuthState::ExchangeToken(const std::string& grantType, const std::string& token, const std::string& redirect,
                                 const std::string& signature)
{
    StartOAuth(Kind::Exchange, "wardgate/oauth/token",
               {{"grant_type", grantType}, {"token", token}, {"redirTo", redirect}, {"sig", signature}});
}

void WebAuthState::RevokeTokens()
{
    StartOAuth(Kind::Revoke, "wardgate/oauth/revoke", {{"token", m_refresh}, {"token_type_hint", "refresh_token"}});
    // Has to follow the call: the form reads m_refresh, and dropped earlier it would be sent
    // empty. The tokens are forgotten whatever the service answers.
    DropTokens();
}

void WebAuthState::RequestGameSessionTokens()
{
    m_chain = false;
    Json::Value object(Json::objectValue);
    object["accountId"] = m_characterId;
    WebCallSpec spec;
    spec.url = m_config.gameSessionBaseUrl + "game-session/v1/tokens";
    spec.headers = {{"Authorization", "Bearer " + m_sessionId}, {"Content-Type", kJsonType}, {"Accept", kJsonType}};
    spec.isPost = true;
    spec.body = Json::writeString(Json::StreamWriterBuilder(), object);
    // Cleared only once the body is written, or the service would be sent a null id.
    object["accountId"] = Json::Value();
    Start(Kind::SessionToken, std::move(spec));
}

void WebAuthState::RequestPlayToken()
{
    m_chain = false;
    WebCallSpec spec;
    spec.url = m_config.signOnBaseUrl + kPlayPathSegment + "/v1/games/" + kGameId + "/play";
    spec.headers = {{"Authorization", "Bearer " + m_access}, {"Content-Type", kFormType}, {"Accept", kJsonType}};
    spec.isPost = true;
    Start(Kind::SessionToken, std::move(spec));
}

// The session road does not set m_chain, as its single request is already the last step. On the
// other road an expiry of 1000 is used as it is at 940 and refreshed from 941 on. An earlier
// result code is not reset here; TakeResult, Cancel, ClearTokens and Reset do that.
void WebAuthState::BeginChain(std::int64_t nowSeconds)
{
    if (HasSessionAndCharacter()) {
        RequestGameSessionTokens();
        return;
    }
    m_chain = true;
    if (m_expiry == 0)
        CheckAccessToken();
    else if (m_expiry < nowSeconds + kRefreshMarginSeconds)
        RefreshAccessToken();
    else
        ContinueAuth();
}

// Reached with usable tokens, but also after a refused refresh, whose dropped tokens end the chain
// with kWebNoToken. Without a waiting chain it does nothing, so a refresh called on its own ends
// there.
void WebAuthState::ContinueAuth()
{
    if (!m_chain)
        return;
    if (!m_access.empty()) {
        RequestPlayToken();
        return;
    }
    Fail(kWebNoToken);
    m_chain = false;
}

void WebAuthState::ClearTokens()
{
    hal::WipeText(m_result);
    m_resultCode = kWebNothing;
    if (!m_access.empty())
        RevokeTokens();
}

void WebAuthState::Fail(std::int32_t code)
{
    hal::WipeText(m_result);
    m_resultCode = code;
}

// After a failure this gives an empty string and still resets the code. The clear is needed
// because a moved-from string has no specified value.
std::string WebAuthState::TakeResult()
{
    std::string token = std::move(m_result);
    m_result.clear();
    m_resultCode = kWebNothing;
    return token;
}

// The held tokens and their expiry stay, so a later BeginChain can use them.
void WebAuthState::Cancel()
{
    hal::WipeText(m_result);
    m_resultCode = kWebNothing;
    m_kind = Kind::None;
    m_call.reset();
    m_chain = false;
}

void WebAuthState::Step(std::int64_t nowSeconds)
{
    if (m_kind == Kind::None || !m_call || !m_call->IsFinished())
        return;
    const Kind kind = m_kind;
    // Moved out of the member because a handler may start the next call, and Start resets m_call;
    // the answer it is still reading would be destroyed with it.
    const std::unique_ptr<WebCall> call = std::move(m_call);
    const WebAnswer& answer = call->GetAnswer();
    switch (kind) {
    case Kind::Check: OnCheckTokenDone(answer, nowSeconds); break;
    case Kind::Exchange: OnTokenResponse(answer, nowSeconds); break;
    case Kind::Refresh:
        OnTokenResponse(answer, nowSeconds);
        // A timed-out refresh ends here with its code. After a 500 the tokens are still held, so a
        // waiting chain tries the old access token.
        if (m_resultCode != kWebTimedOut)
            ContinueAuth();
        break;
    case Kind::Revoke: m_kind = Kind::None; break;
    case Kind::SessionToken: OnSessionTokenResponse(answer); break;
    case Kind::None: break;
    }
}

void WebAuthState::OnCheckTokenDone(const WebAnswer& answer, std::int64_t nowSeconds)
{
    m_kind = Kind::None;
    if (answer.status == 200) {
        m_expiry = IntegerMember(ParseAnswer(answer), "exp");
    } else if (answer.status != 400 && answer.timedOut) {
        // A check that never came back says nothing about the token: the waiting login ends with a
        // time-out instead of spending a refresh on a service that does not answer.
        Fail(kWebTimedOut);
        m_chain = false;
        return;
    } else {
        // Counts the token as expired: now is below now + 60, so the test below refreshes it.
        m_expiry = nowSeconds;
    }
    if (m_expiry < nowSeconds + kRefreshMarginSeconds)
        RefreshAccessToken();
    else
        ContinueAuth();
}

void WebAuthState::OnTokenResponse(const WebAnswer& answer, std::int64_t nowSeconds)
{
    m_kind = Kind::None;
    if (answer.status == 200) {
        Json::Value value = ParseAnswer(answer);
        Replace(m_access, StringMember(value, "access_token"));
        Replace(m_refresh, StringMember(value, "refresh_token"));
        // "expires_in" is a duration, unlike the absolute "exp" of a check: 3600 received at 1000
        // gives 4600, and BeginChain refreshes from 4541 on.
        m_expiry = nowSeconds + IntegerMember(value, "expires_in");
        for (const char* name : {"access_token", "refresh_token"})
            if (value.isObject() && value[name].isString())
                value[name] = Json::Value();
        return;
    }
    if (answer.status == 400 || answer.status == 401) {
        // The service says the tokens are no longer good.
        DropTokens();
        return;
    }
    // A server fault or a lost answer says nothing about the tokens: they stay for the next login.
    if (answer.timedOut)
        Fail(kWebTimedOut);
}

void WebAuthState::OnSessionTokenResponse(const WebAnswer& answer)
{
    m_kind = Kind::None;
    switch (answer.status) {
    case 200:
        hal::WipeText(m_result);
        // MediaType has removed parameters and case, so "application/json; charset=utf-8" matches
        // too. With another type the whole body is taken as the token.
        if (MediaType(answer.contentType) == kJsonType)
            m_result = StringMember(ParseAnswer(answer), "token");
        else
            text::Latin1ToUtf8(answer.body.data(), answer.body.size(), m_result);
        m_resultCode = kWebSuccess;
        return;
    case 401: Fail(kWebNoToken); return;
    case 404:
    case 502: Fail(kWebServiceFailure); return;
    default: Fail(answer.timedOut ? kWebTimedOut : kWebFailure); return;
    }
}

}  // namespace kor::auth
