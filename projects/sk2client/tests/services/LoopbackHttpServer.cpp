/*
 * Runs a small HTTP exchange over loopback sockets, with a server side and a posting side that
 * share the timeout and send helpers. The constructor opens the listening socket and a wake pipe,
 * then starts a thread that loops over poll, accept, read, handler and answer. Parsed requests
 * collect under a mutex, so a test can read them while the thread runs. The destructor writes to
 * the pipe and joins the thread before closing descriptors. Form decoding stands apart and works
 * on a body already received.
 */
#include "LoopbackHttpServer.h"

#include "sk2client/services/UrlText.h"

#include "core/text/HexText.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace kor::testing {

namespace {

constexpr std::size_t kMaxRequestBytes = 1 << 20;

// The five seconds bound each single receive or send, not the whole exchange, so a silent peer
// can't block the thread forever.
void SetTimeouts(int fd)
{
    timeval timeout{};
    timeout.tv_sec = 5;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

bool SendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return; otherwise SIGPIPE could end the test process.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Works in one pass, so a decoded byte is not decoded again: "a+b%26c" gives "a b&c". A percent
// sign without two hex digits after it, as in "100%", is kept literally.
std::string DecodeFormPart(std::string_view part)
{
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part[i] == '+') {
            out.push_back(' ');
        } else if (part[i] == '%' && i + 2 < part.size() && text::HexDigitValue(part[i + 1]) >= 0 &&
                   text::HexDigitValue(part[i + 2]) >= 0) {
            out.push_back(static_cast<char>(text::HexDigitValue(part[i + 1]) * 16 + text::HexDigitValue(part[i + 2])));
            i += 2;
        } else {
            out.push_back(part[i]);
        }
    }
    return out;
}

}  // namespace

// Splits on the raw separators before decoding, so an escaped & or = stays inside its name or
// value. Empty pieces are skipped and a name without = gets an empty value: "a=1&&b" gives ("a",
// "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string_view pair = std::string_view(body).substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (!pair.empty())
            pairs.emplace_back(DecodeFormPart(pair.substr(0, equals)),
                               equals == std::string_view::npos ? std::string() : DecodeFormPart(pair.substr(equals + 1)));
        start = end + 1;
    }
    return pairs;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : m_handler(std::move(handler))
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads the chosen one back after the
    // bind.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The pipe comes last in the chain, so on any failure the socket is the only descriptor to
    // close. The members then keep their initial values, IsRunning() is false and no thread
    // exists.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        close(fd);
        return;
    }
    m_port = ntohs(address.sin_port);
    // Set before the thread starts, because Serve() reads it.
    m_listenFd = fd;
    m_thread = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    if (m_thread.joinable()) {
        const char stop = 1;
        // The byte stays in the pipe, so a thread busy with a connection still sees it at its next
        // poll. Joining may therefore wait for that connection to finish.
        [[maybe_unused]] const ssize_t n = write(m_wakePipe[1], &stop, 1);
        m_thread.join();
    }
    for (int fd : {m_listenFd, m_wakePipe[0], m_wakePipe[1]})
        if (fd >= 0)
            close(fd);
}

std::vector<HttpTestRequest> LoopbackHttpServer::GetRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            return;
        // Checked before the listening socket, so a stop request wins over connections still
        // waiting.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        HandleConnection(client);
        close(client);
    }
}

void LoopbackHttpServer::HandleConnection(int fd)
{
    SetTimeouts(fd);
    std::string data;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    char buffer[4096];
    while (data.size() < kMaxRequestBytes) {
        // Complete once the header, its four-byte blank-line terminator and the announced body are
        // in. With headerEnd at 50 and a length of 10, that is 64 bytes.
        if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
            break;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string head = Lower(data.substr(0, headerEnd));
            // The leading line break makes the name match only at the start of a header line; 17
            // is the length of this search text. Without the header the length stays 0.
            const std::size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos)
                contentLength = std::strtoul(head.c_str() + at + 17, nullptr, 10);
        }
    }
    if (headerEnd == std::string::npos || data.size() < headerEnd + 4 + contentLength)
        return;

    HttpTestRequest request;
    const std::string head = data.substr(0, headerEnd);
    const std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // Lowering keeps the length, so offsets found here also fit the original head, from which the
    // value is copied with its case intact.
    const std::string lowerHead = Lower(head);
    if (const std::size_t at = lowerHead.find("\r\ncontent-type:"); at != std::string::npos) {
        std::size_t from = at + 15;
        while (from < head.size() && head[from] == ' ')
            ++from;
        // For the last header no line break follows; find then gives npos and substr takes the
        // rest.
        request.contentType = head.substr(from, head.find("\r\n", from) - from);
    }
    request.body = data.substr(headerEnd + 4, contentLength);

    // Called on the server thread without the mutex held, so a handler may call GetRequests()
    // itself.
    const int status = m_handler ? m_handler(request) : 200;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the answer goes out, so a client that has its status will find its
        // request in GetRequests().
        m_requests.push_back(request);
    }
    SendAll(fd, "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Returns the answer's status code, or -1 when the URL is refused, the connection fails or no
// HTTP/1.1 status line arrives.
int LoopbackPoster::Post(const std::string& url, const std::string& body, const std::string& contentType)
{
    const auto parsed = ParseHttpUrl(url);
    if (!parsed || parsed->isHttps || parsed->host != "127.0.0.1" || parsed->port == 0)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetTimeouts(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(parsed->port);
    int status = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const std::string request = "POST " + parsed->rest + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                                    contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body;
        std::string answer;
        char buffer[1024];
        if (SendAll(fd, request)) {
            ssize_t n = 0;
            // Reads until the server closes the connection, which ends the answer, or until the
            // size cap is reached.
            while (answer.size() < 65536 && (n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        // The prefix is 9 characters, so 12 leave room for a three-digit code: "HTTP/1.1 200
        // Status" yields 200.
        if (answer.starts_with("HTTP/1.1 ") && answer.size() >= 12)
            status = std::atoi(answer.c_str() + 9);
    }
    close(fd);
    return status;
}

}  // namespace kor::testing
