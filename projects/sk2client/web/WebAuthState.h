#pragma once

#include "sk2client/web/WebCall.h"

#include <cstdint>
#include <memory>
#include <string>

// The web sign-on: the player's access and refresh tokens (or a launcher-given session id and
// character id), the calls to the sign-on service that check, refresh, exchange and revoke them,
// and the two calls that turn a held token into a one-time game token for the login block.
//
// A login starts a chain with BeginChain and reads GetResultCode each tick; the client tick reads
// the answers with Step. At most one call is in flight: a new call drops the old one (aborting
// it). Tokens, session ids and one-time tokens are wiped from memory when replaced or forgotten
// and never logged; logs show addresses without their query. Main thread.
namespace kor::auth {

// Result codes of a token chain.
inline constexpr std::int32_t kWebNothing = -2;
inline constexpr std::int32_t kWebSuccess = 0;
inline constexpr std::int32_t kWebFailure = -1;
inline constexpr std::int32_t kWebTimedOut = -4;
inline constexpr std::int32_t kWebNoToken = 1401;
inline constexpr std::int32_t kWebServiceFailure = 1403;
inline constexpr std::int32_t kWebRefused = 1404;

// The fixed sign-on identity of this client.
inline constexpr const char* kClientId = "com_korvane_auth_desktop_sk";
// Public by design: a desktop client cannot keep a secret; the service asks for it in the Basic
// authorisation of its OAuth calls all the same. The value the client sends is a setting
// (ClientSecretSetting); this is its default.
inline constexpr const char* kClientSecret = "vartol";
// The environment variable that replaces the client secret.
inline constexpr const char* kClientSecretVariable = "SK2_WEB_CLIENT_SECRET";
inline constexpr const char* kScope = "gamesso.token.create";
inline constexpr const char* kPlayPathSegment = "ledger";
inline constexpr const char* kGameId = "Sk2Desk7Qm4Rt9Wv2Xy5Zb";

struct WebAuthConfig {
    std::string clientId;
    std::string scope;
    std::string redirect;
    // Prefixes of every path; each ends with "/".
    std::string signOnBaseUrl;
    std::string gameSessionBaseUrl;
    std::string clientSecret;
};

class WebAuthState {
public:
    enum class Kind : std::int32_t { None = 0, Check = 1, Exchange = 2, Refresh = 3, Revoke = 4, SessionToken = 5 };

    explicit WebAuthState(WebTransport& transport);
    ~WebAuthState();
    WebAuthState(const WebAuthState&) = delete;
    WebAuthState& operator=(const WebAuthState&) = delete;

    // Back to the initial state (the call in flight dropped, tokens wiped), then the configuration.
    void Reset();
    void Configure(const WebAuthConfig& config) { m_config = config; }
    const WebAuthConfig& GetConfig() const { return m_config; }

    // Launcher-given tokens (the caller wipes its copies).
    void SetTokens(const std::string& access, const std::string& refresh);
    void SetSessionAndCharacter(const std::string& sessionId, const std::string& characterId);

    bool HasToken() const { return !m_access.empty() || HasSessionAndCharacter(); }
    bool HasSessionAndCharacter() const { return !m_sessionId.empty() && !m_characterId.empty(); }
    bool HasAccessToken() const { return !m_access.empty(); }
    std::int64_t GetExpiry() const { return m_expiry; }
    Kind GetKind() const { return m_kind; }
    bool IsChainWaiting() const { return m_chain; }

    // A login needs a one-time token from the held tokens: the session road with a session and
    // character id, else the access token checked (expiry unknown), refreshed (expiring within 60
    // seconds) or used at once. nowSeconds is Unix time.
    void BeginChain(std::int64_t nowSeconds);

    // The calls.
    void CheckAccessToken();
    void RefreshAccessToken();
    void ExchangeToken(const std::string& grantType, const std::string& token, const std::string& redirect,
                       const std::string& signature);
    void RevokeTokens();
    void RequestGameSessionTokens();
    void RequestPlayToken();
    void ContinueAuth();
    // The result dropped; the tokens revoked when an access token is held.
    void ClearTokens();

    // One client tick: reads a finished answer of the call in flight.
    void Step(std::int64_t nowSeconds);

    std::int32_t GetResultCode() const { return m_resultCode; }
    // The one-time token of a successful chain; the result is then -2 again.
    std::string TakeResult();
    // Drops the result and the call in flight.
    void Cancel();

private:
    void Start(Kind kind, WebCallSpec spec);
    void StartOAuth(Kind kind, const char* path, FormPairs form);
    void OnCheckTokenDone(const WebAnswer& answer, std::int64_t nowSeconds);
    void OnTokenResponse(const WebAnswer& answer, std::int64_t nowSeconds);
    void OnSessionTokenResponse(const WebAnswer& answer);
    void DropTokens();
    void Fail(std::int32_t code);

    WebTransport& m_transport;
    Kind m_kind = Kind::None;
    std::unique_ptr<WebCall> m_call;
    std::string m_result;
    std::int32_t m_resultCode = kWebNothing;
    std::string m_access;
    std::string m_refresh;
    std::int64_t m_expiry = 0;
    std::string m_sessionId;
    std::string m_characterId;
    WebAuthConfig m_config;
    bool m_chain = false;
};

// The client secret the calls send: kClientSecretVariable when set and not empty, else kClientSecret.
std::string ClientSecretSetting();
// "Basic " and the base64 of "clientId:clientSecret".
std::string BasicAuthorization(const std::string& clientId, const std::string& clientSecret);

}  // namespace kor::auth
