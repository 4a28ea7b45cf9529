/*
 * A single background thread answers HTTP requests on a loopback port and keeps the tokens,
 * sessions and sign-in codes in memory. Run accepts a connection and Serve reads and parses its
 * request, passes it to Answer for the status and body, records it and sends the response. Answer
 * routes by path and changes the shared sets and maps under m_mutex, which the public minting,
 * setting and reading methods also lock. Calls depend on earlier ones: a code, a word pair or a
 * session id has to be handed out before a later request can use it. One-time tokens are
 * registered with the login server before the client sees them.
 */
#include "test-world/WebPeer.h"

#include "test-world/LoginServer.h"
#include "test-world/LoopbackListener.h"

#include "core/crypto/Base64.h"
#include "game-peer/GamePeer.h"
#include "game-peer/PeerTestKey.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>

namespace kor::testworld {
namespace {

// Checked before each append, so the buffer can pass this limit by up to one 4096-byte chunk.
constexpr std::size_t kMaxHead = 16 * 1024;
// A larger declared body ends the connection without an answer, and the request is not recorded.
constexpr std::size_t kMaxBody = 64 * 1024;
// The client's sign-on identity as the service knows it.
constexpr const char* kClientId = "com_korvane_auth_desktop_sk";
constexpr const char* kPlayPath = "ledger/v1/games/Sk2Desk7Qm4Rt9Wv2Xy5Zb/play";

// The prefix followed by 32 hex digits: eight random words, each giving the low four bits of its
// four bytes. The digits need no escaping in JSON, in a path or in a query, so the callers insert
// the text as it is.
std::string RandomText(const char* prefix)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device device;
    std::string text = prefix;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = device();
        for (int shift = 0; shift < 32; shift += 8)
            text += kDigits[(word >> shift) & 15];
    }
    return text;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Decodes %XX and turns "+" into a space. A "%" without two hex digits after it stays as it is, so
// malformed input never reaches std::stoi, which would throw: "a%41+%z" becomes "aA %z".
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// "&k=v&k=v" (or "k=v&..."), percent-decoded; a key sent twice counts as not sent.
std::map<std::string, std::string> ParseForm(const std::string& body)
{
    // emplace keeps the first value of a key and reports the second. The key is erased only after
    // the loop, because erasing it at once would let a third copy in as if it were new:
    // "a=1&b=2&a=3" leaves only b.
    std::map<std::string, std::string> fields;
    std::set<std::string> repeated;
    std::size_t at = 0;
    while (at <= body.size()) {
        // Without a further "&" the item runs to the end of the body, and "at" then becomes size +
        // 1, which ends the loop. An empty body makes one pass with an empty item, which is
        // skipped.
        const std::size_t end = std::min(body.find('&', at), body.size());
        const std::string item = body.substr(at, end - at);
        const std::size_t equals = item.find('=');
        // Items without "=" are dropped, and the split is at the first "=", so a value may itself
        // contain that sign.
        if (!item.empty() && equals != std::string::npos) {
            const std::string key = PercentDecode(item.substr(0, equals));
            if (!fields.emplace(key, PercentDecode(item.substr(equals + 1))).second)
                repeated.insert(key);
        }
        at = end + 1;
    }
    for (const std::string& key : repeated)
        fields.erase(key);
    return fields;
}

// The whole Authorization value expected for a secret. Answer compares it as a string, so the
// header has to match exactly, including the case of "Basic".
std::string BasicValue(const std::string& secret)
{
    const std::string pair = std::string(kClientId) + ":" + secret;
    std::string value = "Basic ";
    util::Base64Encode(value, {reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()},
                       util::Base64Tables::Get().standardAlphabet);
    return value;
}

// Joins the members into one object in the order given. Values go in as finished JSON text, so a
// string has to pass through Quoted first while a number goes in bare. The size test finds the
// first member: only then does the text still hold nothing but "{".
std::string Json(std::initializer_list<std::pair<const char*, std::string>> members)
{
    std::string text = "{";
    for (const auto& [name, value] : members) {
        if (text.size() > 1)
            text += ",";
        text.append(1, '"').append(name).append("\":").append(value);
    }
    text.append(1, '}');
    return text;
}

// The account page exchange's second call as the service reads it: both RSA blocks under the test
// key, the key words (the last two the session words it handed out) and the enciphered name.
struct AppealPage {
    std::array<std::uint32_t, 4> key{};
    std::string name;
};

// Four bytes read with the highest first: 0, 0, 1, 2 gives 258. There is no bounds check, so the
// caller must know that at + 4 fits.
std::uint32_t WordOf(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Checks the layout step by step and returns nullopt at the first mismatch: a byte 2, two
// length-prefixed blocks, a two-byte name length, then the enciphered name. The lengths are tested
// before the bytes they cover are read.
std::optional<AppealPage> ReadAppealPage(const std::string& data)
{
    std::vector<std::uint8_t> bytes;
    if (!util::Base64Decode(data, bytes) || bytes.size() < 2 || bytes[0] != 2)
        return std::nullopt;
    std::size_t at = 1;
    std::vector<std::uint8_t> blocks[2];
    for (std::vector<std::uint8_t>& block : blocks) {
        // A block missing at the end of the data counts as size 0 and fails the next test. The
        // size includes three leading bytes that are skipped, so anything under 3 would make size
        // - 3 wrap around.
        const std::size_t size = at < bytes.size() ? bytes[at++] : 0;
        if (size < 3 || at + size > bytes.size())
            return std::nullopt;
        block = peer::RecoverWithTestKey({bytes.data() + at + 3, size - 3});
        at += size;
    }
    // The exact lengths also cover the reads below: the four key words take bytes 17 to 32 of the
    // first block.
    if (blocks[0].size() != 57 || blocks[0][0] != 10 || blocks[1].size() != 59 || blocks[1][0] != 10 ||
        at + 2 > bytes.size())
        return std::nullopt;
    const std::size_t nameBytes = static_cast<std::size_t>(bytes[at] << 8 | bytes[at + 1]);
    at += 2;
    // The name is deciphered in blocks of 8 bytes, so its length has to be a multiple of 8, and it
    // must end exactly where the data ends. "tester" with its terminating zero takes 7 bytes and
    // travels as 8.
    if (nameBytes == 0 || nameBytes % 8 != 0 || at + nameBytes != bytes.size())
        return std::nullopt;
    AppealPage page;
    page.key = {WordOf(blocks[0], 17), WordOf(blocks[0], 21), WordOf(blocks[0], 25), WordOf(blocks[0], 29)};
    std::vector<std::uint8_t> name(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    for (std::size_t i = 0; i < name.size(); i += 8)
        peer::XteaDecipherBlock(page.key, name.data() + i);
    // The name ends at the first zero byte and the padding after it is ignored. A text without a
    // zero is refused, as happens with most wrong keys.
    const auto end = std::find(name.begin(), name.end(), 0);
    if (end == name.end())
        return std::nullopt;
    page.name.assign(name.begin(), end);
    return page;
}

// The feed of the test world: two cards of the lobby, the higher priority one first to show.
std::string CardFeed(const std::string& imageBase)
{
    // The id also names the card's image file: "welcome" gives imageBase + "welcome.png". The
    // arguments are inserted without escaping, so they must not contain quotes or backslashes.
    auto card = [&imageBase](const char* id, const char* priority, const char* text, const char* link) {
        return std::string(R"({"game":"skarnveil","platform":"all","removed":false,"location":"lobby","id":")") +
               id + R"(","priority":")" + priority + R"(","image":{"src":")" + imageBase + id +
               R"(.png"},"label":{"text":")" + text + R"(","align_x":"centre","align_y":"bottom","placement":[0,0.7,1,0.3]},)" +
               R"("behaviour":{"endpoint":")" + link + R"("}})";
    };
    return R"({"version":2,"lastfullsyncat":1700000000,"lastcardupdatedat":1700000100,"crmcomponents":[)" +
           card("welcome", "10", "Welcome to Skarnveil", "https://www.skarnveil.test/news") + "," +
           card("market", "5", "The market is open", "https://www.skarnveil.test/market") + "]}";
}

// A 1 x 1 PNG of kCardImageColour, opaque.
const unsigned char kCardImage[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x50, 0x48, 0x58, 0xf0, 0x1f, 0x00, 0x03, 0xe4, 0x02, 0x20,
    0xa4, 0xd8, 0x1c, 0xcc, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The path's parts after a prefix, split at "/".
std::vector<std::string> PathParts(const std::string& path, std::size_t prefix)
{
    // Splitting comes before decoding, so an encoded "/" stays inside its part. Empty parts are
    // kept, and a trailing "/" therefore adds an empty last part, which changes the count that the
    // callers test.
    std::vector<std::string> parts;
    std::size_t at = prefix;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        parts.push_back(PercentDecode(path.substr(at, end - at)));
        at = end + 1;
    }
    return parts;
}

// What a log line may say of a request: the call's name, never a code from its path.
std::string CallName(std::string path)
{
    // Card calls carry device and session ids in their paths.
    if (path.starts_with("/cards/session/open/"))
        return "card session open";
    if (path.starts_with("/cards/session/close/"))
        return "card session close";
    for (const char* kind : {"impression", "click", "dismissal"})
        if (path.starts_with(std::string("/cards/events/") + kind + "/"))
            return std::string("card ") + kind;
    if (path.starts_with("/cards/images/"))
        return "card image";
    if (path == "/cards/feed")
        return "card feed";
    if (path == "/status/report")
        return "status report";
    if (path == "/account/m=accountappeal/login.ws")
        return "account appeal";
    if (path.find("/pts/v1/poll/") != std::string::npos)
        return "poll";
    if (path.find("/social/login/") != std::string::npos)
        return "provider page";
    // Dropping the trailing "/" lets "/sso/pts/v1/initiate/" log as "initiate" rather than as an
    // empty name. A path with a code in its last part needs its own case above, since this
    // fallback prints that part.
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    return path.substr(path.find_last_of('/') + 1);
}

// Adds the quotes and escapes nothing, which is enough for the texts RandomText makes.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A status that Answer starts to use needs a case here. Otherwise the client is sent 500 while the
// log line and the recorded request show the other number.
const char* StatusText(std::int32_t status)
{
    switch (status) {
    case 200: return "200 OK";
    case 202: return "202 Accepted";
    case 302: return "302 Found";
    case 400: return "400 Bad Request";
    case 401: return "401 Unauthorized";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    default: return "500 Internal Server Error";
    }
}

}  // namespace

WebPeer::WebPeer(LoginServer& login)
    : m_login(login),
      m_sockets(OpenLoopbackListener(0, false))
{
    // The thread starts in the body, when all members are built. m_thread is declared before the
    // mutex and the sets that Run uses, so starting it in the initialiser list would let it touch
    // members that do not exist yet. Without a listener there is no thread, and IsListening tells
    // the caller.
    if (m_sockets.listener >= 0)
        m_thread = std::thread([this] { Run(); });
}

WebPeer::~WebPeer()
{
    // The flag is set before the wake byte is written, because Run waits in poll without a time
    // limit and looks at the flag only when it wakes. The descriptors are closed after the join,
    // so the thread never polls a closed or reused number. A request being served is finished
    // first, which can delay the join.
    m_stop = true;
    if (m_sockets.wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_sockets.wakeWrite, &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : {m_sockets.listener, m_sockets.wakeRead, m_sockets.wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::string WebPeer::GetBase(const char* service) const
{
    return "http://127.0.0.1:" + std::to_string(m_sockets.port) + "/" + service + "/";
}

WebPeer::Tokens WebPeer::MintTokens()
{
    // The texts are made before the lock is taken, so the mutex covers only the two inserts.
    Tokens tokens{RandomText("at-"), RandomText("rt-")};
    std::lock_guard lock(m_mutex);
    m_access.insert(tokens.access);
    m_refresh.insert(tokens.refresh);
    return tokens;
}

WebPeer::Session WebPeer::MintSession()
{
    // Answer looks for the same "4242" in the body of a game-session request, so the two places
    // must change together.
    Session session{RandomText("gs-"), "4242"};
    std::lock_guard lock(m_mutex);
    m_sessions.insert(session.sessionId);
    return session;
}

void WebPeer::SetTokenLifetime(std::int64_t seconds)
{
    std::lock_guard lock(m_mutex);
    m_lifetime = seconds;
}

void WebPeer::SetClientSecret(const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    m_clientSecret = secret;
}

std::vector<WebPeer::Request> WebPeer::GetRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Called by Answer while it holds m_mutex, so it must not lock that mutex, which is not recursive.
// For the same reason the login server must not call back into a method here that locks.
std::string WebPeer::IssueOneTimeToken()
{
    std::string token = RandomText("otl-");
    m_login.IssueOneTimeToken(token);
    return token;
}

void WebPeer::Run()
{
    while (!m_stop) {
        pollfd fds[2] = {{m_sockets.listener, POLLIN, 0}, {m_sockets.wakeRead, POLLIN, 0}};
        // A failed poll, for example one interrupted by a signal, goes back to the loop test,
        // which also notices a stop.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (m_stop || (fds[1].revents & POLLIN))
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_sockets.listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Connections are served one after another on this thread, so a slow client holds
                // up the next one. Serve returns early in several places, and closing here covers
                // all of them.
                Serve(fd);
                ::close(fd);
            }
        }
    }
}

// One request, read with a bounded wait: the client sends it whole at once.
void WebPeer::Serve(int fd)
{
    // Two seconds for each receive or send call, not for the whole request. Without it, a client
    // that connects and stays silent would block the thread and with it the destructor's join.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string input;
    std::size_t headEnd = std::string::npos;
    char chunk[4096];
    // The head may arrive in pieces, so the search is repeated over the whole buffer after each
    // receive. Bytes after the blank line already belong to the body and are taken over below.
    while ((headEnd = input.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || input.size() > kMaxHead)
            return;
        input.append(chunk, static_cast<std::size_t>(n));
    }
    Request request;
    std::size_t contentLength = 0;
    std::string target;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < headEnd) {
        // This always finds a line end: the last header line ends at headEnd itself, where the
        // blank-line mark begins.
        const std::size_t lineEnd = input.find("\r\n", lineStart);
        const std::string line = input.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const std::size_t space = line.find(' ');
            const std::size_t second = line.find(' ', space + 1);
            if (space == std::string::npos || second == std::string::npos)
                return;
            request.method = line.substr(0, space);
            target = line.substr(space + 1, second - space - 1);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = Lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        // Removes the spaces after the colon. For a value of spaces only, the search returns npos
        // and the whole value is erased.
        value.erase(0, value.find_first_not_of(' '));
        request.headerNames.push_back(name);
        if (name == "authorization")
            request.authorization = value;
        else if (name == "content-length")
            contentLength = std::min<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), kMaxBody + 1);
    }
    // The parsed length was capped at kMaxBody + 1, so even a huge number arrives here as just
    // over the limit. Without a Content-Length header the length is 0 and no further receive is
    // made.
    if (contentLength > kMaxBody)
        return;
    request.body = input.substr(headEnd + 4);
    while (request.body.size() < contentLength) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        request.body.append(chunk, static_cast<std::size_t>(n));
    }
    // Split at the first "?". When there is none, question is npos and the path is the whole
    // target. Neither half is percent-decoded yet; the branches of Answer decode the parts they
    // need.
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    const std::string query = question == std::string::npos ? std::string() : target.substr(question + 1);

    std::string contentType = "application/json";
    std::string body;
    std::string location;
    // Answer takes and releases m_mutex itself, so the record below has to lock again. The status
    // is stored first, so the recorded request includes it.
    request.status = Answer(request, query, contentType, body, location);
    std::string response = std::string("HTTP/1.1 ") + StatusText(request.status) + "\r\n";
    if (!body.empty())
        response += "Content-Type: " + contentType + "\r\n";
    if (!location.empty())
        response += "Location: " + location + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (m_logging)
        std::fprintf(stderr, "web peer: %s %d\n", CallName(request.path).c_str(), request.status);
    {
        // Kept before the answer goes out: a client that has its answer finds its request here.
        std::lock_guard lock(m_mutex);
        // The request is moved away here, so its path and status must be used before this point,
        // as the log line does.
        m_requests.push_back(std::move(request));
    }
    std::size_t sent = 0;
    while (sent < response.size()) {
        // A send may take only part of the text, so the loop goes on from what was sent.
        // MSG_NOSIGNAL turns a closed connection into an error result instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
}

// Picks the answer by path and returns its status. The body stays empty unless a branch fills it,
// and the content type starts as JSON, so only other kinds set it.
std::int32_t WebPeer::Answer(Request& request, const std::string& query, std::string& contentType, std::string& body,
                             std::string& location)
{
    const std::string& path = request.path;
    const bool post = request.method == "POST";
    const std::map<std::string, std::string> form = ParseForm(request.body);
    auto field = [&form](const char* key) {
        auto it = form.find(key);
        return it == form.end() ? std::string() : it->second;
    };
    auto bearer = [&request]() {
        return request.authorization.starts_with("Bearer ") ? request.authorization.substr(7) : std::string();
    };
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    // Held to the end of the function, so checking a token and using it up are one step for the
    // other threads.
    std::lock_guard lock(m_mutex);

    if (path.starts_with("/sso/wardgate/oauth/")) {
        if (!post)
            return 405;
        if (request.authorization != BasicValue(m_clientSecret))
            return 401;
        // 20 is the length of the "/sso/wardgate/oauth/" prefix tested above; the two must change
        // together.
        const std::string call = path.substr(20);
        if (call == "check_token") {
            if (!m_access.count(field("token")))
                return 400;
            // The expiry is counted from this check, not from when the token was made. The
            // lifetime is only reported: no access token is dropped when it runs out.
            body = Json({{"exp", std::to_string(now + m_lifetime)}});
            return 200;
        }
        if (call == "token") {
            // Erasing is the check itself: a refresh token works once and is replaced by the new
            // one. The grant type is tested first, so a request with a wrong type does not use the
            // token up. Earlier access tokens stay valid.
            if (field("grant_type") != "refresh_token" || m_refresh.erase(field("refresh_token")) != 1)
                return 400;
            const std::string access = RandomText("at-");
            const std::string refresh = RandomText("rt-");
            m_access.insert(access);
            m_refresh.insert(refresh);
            body = Json({{"access_token", Quoted(access)},
                         {"refresh_token", Quoted(refresh)},
                         {"expires_in", std::to_string(m_lifetime)}});
            return 200;
        }
        if (call == "revoke") {
            // Only refresh tokens are removed, and the answer is 200 even when the token was not
            // known.
            m_refresh.erase(field("token"));
            return 200;
        }
        return 404;
    }
    if (path == std::string("/sso/") + kPlayPath) {
        if (!post)
            return 405;
        if (!m_access.count(bearer()))
            return 401;
        body = Json({{"token", Quoted(IssueOneTimeToken())}});
        return 200;
    }
    if (path == "/session/game-session/v1/tokens") {
        if (!post)
            return 405;
        // The body is searched for this exact text, with one space on each side of the colon. The
        // same JSON written without those spaces gets 401.
        if (!m_sessions.count(bearer()) || request.body.find("\"accountId\" : \"4242\"") == std::string::npos)
            return 401;
        contentType = "application/json; charset=utf-8";
        body = Json({{"token", Quoted(IssueOneTimeToken())}});
        return 200;
    }
    if (path == "/sso/pts/v1/initiate/") {
        const std::string loginCode = RandomText("lc-");
        const std::string pollingCode = RandomText("pc-");
        // The entry is keyed by the polling code, which the poll looks up directly. The provider
        // page knows only the login code and has to search the entries for it.
        m_pending[pollingCode] = {loginCode, false};
        body = Json({{"loginCode", Quoted(loginCode)}, {"pollingCode", Quoted(pollingCode)}});
        return 200;
    }
    if (path.starts_with("/sso/pts/v1/poll/")) {
        auto it = m_pending.find(path.substr(17));
        if (it == m_pending.end())
            return 401;
        // 202 means that the page has not been visited yet and the client should ask again. Once
        // it has been, the entry is removed with the answer, so another poll with the same code
        // gets 401.
        if (!it->second.completed)
            return 202;
        m_pending.erase(it);
        body = Json({{"otlToken", Quoted(IssueOneTimeToken())}});
        return 200;
    }
    if (path.starts_with("/sso/google/v1/social/login/") || path.starts_with("/sso/apple/v1/social/login/")) {
        const std::string prefix = "loginCode=";
        const std::string code = query.starts_with(prefix) ? PercentDecode(query.substr(prefix.size())) : std::string();
        for (auto& [polling, pending] : m_pending) {
            if (!code.empty() && pending.loginCode == code) {
                pending.completed = true;
                contentType = "text/html";
                body = "<html><body>Signed in. You may close this page.</body></html>";
                return 200;
            }
        }
        return 404;
    }
    if (path == "/social/v1/social/auth") {
        if (!post)
            return 405;
        if (request.body.find("\"sessionTicket\"") == std::string::npos)
            return 400;
        body = Json({{"authCode", Quoted(IssueOneTimeToken())}});
        return 200;
    }
    if (path == "/account/m=accountappeal/login.ws") {
        if (query == "data1=req") {
            std::random_device device;
            const std::uint32_t first = device();
            const std::uint32_t second = device();
            // The pair is stored as one number with the first word in the upper half. The second
            // call must rebuild it the same way from key words 2 and 3.
            m_appealWords.insert(static_cast<std::uint64_t>(first) << 32 | second);
            contentType = "application/octet-stream";
            for (const std::uint32_t word : {first, second})
                for (int shift = 24; shift >= 0; shift -= 8)
                    body += static_cast<char>(word >> shift);
            return 200;
        }
        // The test for npos must come before the subtraction below. Since the query starts with
        // the six characters "data2=", dest is then at least 6 and dest - 6 cannot wrap.
        const std::size_t dest = query.find("&dest=passwordchoice.ws");
        if (!query.starts_with("data2=") || dest == std::string::npos)
            return 400;
        const std::optional<AppealPage> page = ReadAppealPage(PercentDecode(query.substr(6, dest - 6)));
        // Erasing the pair makes each exchange work once. An unreadable page stops at the first
        // test and leaves the pair usable.
        if (!page || m_appealWords.erase(static_cast<std::uint64_t>(page->key[2]) << 32 | page->key[3]) != 1)
            return 400;
        // Recorded before the name is judged, so refused names appear in GetAppealNames as well.
        m_appealNames.push_back(page->name);
        contentType = "text/plain";
        // The test account's page; any other name is not an account of this world.
        if (page->name != "tester") {
            body = "WRONG";
            return 200;
        }
        body = "http://127.0.0.1:" + std::to_string(m_sockets.port) + "/account/passwordchoice.ws";
        // Pads with zeros to the next multiple of 8 and always adds at least one, which marks the
        // end of the text after deciphering. With a five-digit port the address has 48 characters
        // and grows to 56. The loop below needs whole blocks.
        body.resize((body.size() + 8) / 8 * 8, '\0');
        for (std::size_t i = 0; i < body.size(); i += 8)
            peer::XteaEncipherBlock(page->key, reinterpret_cast<std::uint8_t*>(body.data() + i));
        return 200;
    }
    if (path == "/account/passwordchoice.ws") {
        contentType = "text/html";
        body = "<html><body>Choose a new password.</body></html>";
        return 200;
    }
    if (path == "/cards/feed") {
        body = CardFeed("http://127.0.0.1:" + std::to_string(m_sockets.port) + "/cards/images/");
        return 200;
    }
    if (path.starts_with("/cards/images/")) {
        contentType = "image/png";
        // Every image name gets the same picture. The length is given explicitly because the data
        // contains zero bytes.
        body.assign(reinterpret_cast<const char*>(kCardImage), sizeof kCardImage);
        return 200;
    }
    if (path.starts_with("/cards/session/") || path.starts_with("/cards/events/")) {
        if (!post)
            return 405;
        // 7 is the length of "/cards/", so "/cards/session/open/dev1" gives "session", "open" and
        // "dev1".
        const std::vector<std::string> parts = PathParts(path, 7);
        if (parts.size() == 3 && parts[0] == "session" && parts[1] == "open" && !parts[2].empty()) {
            std::string session = RandomText("cs-");
            m_cardSessions.insert(session);
            contentType = "text/plain";
            body = std::move(session);
            return 200;
        }
        // For close and for events, part 2 is the device and part 3 the session. Only the session
        // id is looked up. Closing removes it, so a second close or a later event gets 404.
        if (parts.size() == 4 && parts[0] == "session" && parts[1] == "close")
            return m_cardSessions.erase(parts[3]) == 1 ? 200 : 404;
        if (parts.size() == 5 && parts[0] == "events" && m_cardSessions.count(parts[3]) == 1) {
            // Stored as the kind and the card, for example "click welcome".
            m_cardEvents.push_back(parts[1] + " " + parts[4]);
            return 200;
        }
        return 404;
    }
    if (path == "/status/report") {
        if (!post)
            return 405;
        // A light check of the text, not a JSON parse. Refused reports are not counted.
        if (request.body.empty() || request.body.front() != '{' || request.body.find("\"data\"") == std::string::npos)
            return 400;
        // Only the first accepted document is kept; later ones just raise the count, so memory
        // does not grow with them.
        if (++m_statusReports == 1) {
            m_firstStatusReport = request.body;
            if (m_logging)
                std::fprintf(stderr, "web peer: first status report, %zu bytes\n", request.body.size());
        }
        return 200;
    }
    (void)location;
    return 404;
}

std::vector<std::string> WebPeer::GetAppealNames() const
{
    // Returns a copy made under the lock, so the caller can read it while the thread goes on
    // adding names.
    std::lock_guard lock(m_mutex);
    return m_appealNames;
}

std::vector<std::string> WebPeer::GetCardEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_cardEvents;
}

std::int32_t WebPeer::GetStatusReportCount() const
{
    std::lock_guard lock(m_mutex);
    return m_statusReports;
}

std::string WebPeer::GetFirstStatusReport() const
{
    std::lock_guard lock(m_mutex);
    return m_firstStatusReport;
}

}  // namespace kor::testworld
