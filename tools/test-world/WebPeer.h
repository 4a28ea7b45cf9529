#pragma once

#include "test-world/LoopbackListener.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kor::testworld {

class LoginServer;

// The web services of the local test world on 127.0.0.1, HTTP/1.1, one request a connection:
//
//   <base>sso/      sign-on: wardgate/oauth/check_token, wardgate/oauth/token (refresh),
//                   wardgate/oauth/revoke, ledger/v1/games/<id>/play, and the browser sign-in
//                   (pts/v1/initiate/, pts/v1/poll/<code>, and the provider pages
//                   google|apple/v1/social/login/<language>?loginCode=<code>, whose visit completes
//                   the sign-in)
//   <base>session/  game-session/v1/tokens
//   <base>social/   v1/social/auth (the store sign-in: any ticket gets an auth code)
//   <base>account/  the account appeal exchange: m=accountappeal/login.ws?data1=req hands out two
//                   session words; ?data2=...&dest=passwordchoice.ws decrypts the blocks with the
//                   test key and answers the test account ("tester") with its page's address
//                   enciphered under the request's key words, any other name with WRONG
//   <base>cards/    the message-card feed (feed: two cards for the location "lobby", images/<n>.png,
//                   each one opaque pixel of kCardImageColour)
//                   and events service (session/open/<device>, session/close/<device>/<session>,
//                   events/impression|click|dismissal/<device>/<session>/<card>; the session id
//                   an open answers must be the one its events and close name)
//   <base>status/   report: a status-report sink that takes any JSON object with "data"
//
// Every one-time token it hands out (play, game-session, browser poll, store auth code) is issued
// to the login server, which takes it once. Tokens for tests and runs are minted with MintTokens and
// MintSession. Requests are recorded for tests; the peer writes one line per request to stderr with
// the call's name and status only, never a token, a header value or a body.
inline constexpr std::uint32_t kCardImageColour = 0x2060A0;

class WebPeer {
public:
    struct Request {
        std::string method;
        std::string path;  // without the query
        // Header names in the order sent, lower case.
        std::vector<std::string> headerNames;
        std::string authorization;
        std::string body;
        std::int32_t status = 0;
    };
    struct Tokens {
        std::string access;
        std::string refresh;
    };
    struct Session {
        std::string sessionId;
        std::string characterId;
    };

    explicit WebPeer(LoginServer& login);
    ~WebPeer();
    WebPeer(const WebPeer&) = delete;
    WebPeer& operator=(const WebPeer&) = delete;

    bool IsListening() const { return m_sockets.listener >= 0; }
    std::uint16_t GetPort() const { return m_sockets.port; }
    // "http://127.0.0.1:<port>/<service>/".
    std::string GetBase(const char* service) const;

    // A fresh access and refresh token pair of the test account, good for an hour.
    Tokens MintTokens();
    // A launcher session id and character id of the test account.
    Session MintSession();
    // Lifetime of the access tokens later checks and refreshes report, in seconds.
    void SetTokenLifetime(std::int64_t seconds);
    // The client secret the sign-on calls must carry (the client's built-in default until set).
    void SetClientSecret(const std::string& secret);
    // Whether stderr gets a line per request (the program's peer; tests keep quiet).
    void SetLogging(bool on) { m_logging = on; }

    std::vector<Request> GetRequests() const;
    // The account names of the account appeal requests the peer could read, in order.
    std::vector<std::string> GetAppealNames() const;
    // The card events in the order they arrived: "impression <card id>", ...
    std::vector<std::string> GetCardEvents() const;
    // How many status reports arrived, and the first one's document (empty before one did).
    std::int32_t GetStatusReportCount() const;
    std::string GetFirstStatusReport() const;

private:
    void Run();
    void Serve(int fd);
    std::int32_t Answer(Request& request, const std::string& query, std::string& contentType, std::string& body,
                        std::string& location);
    std::string IssueOneTimeToken();

    LoginServer& m_login;
    LoopbackListener m_sockets;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_logging{false};
    std::thread m_thread;

    mutable std::mutex m_mutex;  // everything below
    std::set<std::string> m_access;
    std::set<std::string> m_refresh;
    std::set<std::string> m_sessions;
    std::int64_t m_lifetime = 3600;
    std::string m_clientSecret = "vartol";
    // Browser sign-ins by polling code: their login code and whether its page was visited.
    struct Pending {
        std::string loginCode;
        bool completed = false;
    };
    std::map<std::string, Pending> m_pending;
    std::vector<Request> m_requests;
    std::set<std::uint64_t> m_appealWords;
    std::vector<std::string> m_appealNames;
    std::set<std::string> m_cardSessions;
    std::vector<std::string> m_cardEvents;
    std::int32_t m_statusReports = 0;
    std::string m_firstStatusReport;
};

}  // namespace kor::testworld
