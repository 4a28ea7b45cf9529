/*
 * Runs a scripted HTTP server on loopback, with one thread that accepts and one thread for each
 * connection. A connection thread reads a single request, asks the handler for a script, records
 * the request and then plays the steps until they run out, a send fails or a stall ends. One mutex
 * guards the recorded requests, the count of departed clients and the connection threads, and the
 * condition variable tells waiting tests when one of the first two changes. The byte written to
 * the wake pipe at shutdown is never read, so it stays visible to the accept loop and to every
 * stall.
 */
#include "core/tests/http/FakeHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kor::test {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1 << 20;
// Limits each wait for input, not the whole request: a client that keeps sending small pieces
// starts the 10 seconds anew each time.
constexpr int kIoTimeoutMs = 10000;

// A time-out, a closed peer and a socket error all return false, and Serve then drops the
// connection without recording the request.
bool ReadSome(int fd, std::string& into)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kIoTimeoutMs) != 1)
        return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0)
        return false;
    into.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer an
// error result here instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

const std::string* FakeHttpServer::Request::Header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return &value;
    return nullptr;
}

FakeHttpServer::FakeHttpServer(Handler handler) : m_handler(std::move(handler))
{
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        std::abort();
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, so bind picks a free one, and getsockname writes the
    // chosen port back into the same structure.
    socklen_t length = sizeof(address);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    m_port = ntohs(address.sin_port);
    // Started last, because AcceptLoop uses both the listening socket and the wake pipe at once.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FakeHttpServer::~FakeHttpServer()
{
    [[maybe_unused]] ssize_t n = ::write(m_wake[1], "x", 1);
    // With the accept thread gone, nothing can be added to m_connections after the swap below.
    m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        // The threads are joined outside the lock: Serve takes m_mutex itself, so joining with it
        // held could deadlock.
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (std::thread& t : connections)
        t.join();
    ::close(m_listenFd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::string FakeHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<FakeHttpServer::Request> FakeHttpServer::Requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeHttpServer::WaitForRequests(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first wait, so requests that arrived earlier count and no
    // notification can be missed.
    return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= n; });
}

bool FakeHttpServer::WaitForClientGone(int n, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_clientsGone >= n; });
}

std::string FakeHttpServer::Response(int status, const std::string& reason, const std::vector<std::string>& headers,
                                     const std::string& body)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

void FakeHttpServer::AcceptLoop()
{
    for (;;) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        if (waits[1].revents)
            return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        // The descriptor is captured by value and belongs to the new thread, which closes it
        // however Serve returns.
        m_connections.emplace_back([this, fd] {
            Serve(fd);
            ::close(fd);
        });
    }
}

void FakeHttpServer::Serve(int fd)
{
    std::string data;
    std::size_t headEnd;
    // The head may arrive in several pieces, and the last piece may already hold the start of the
    // body.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead || !ReadSome(fd, data))
            return;
    }
    Request request;
    std::size_t lineStart = 0;
    std::size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const std::size_t space1 = requestLine.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the two characters from 4.
    // Without a first space, npos + 1 wraps to 0 and the check below still rejects the line.
    const std::size_t space2 = requestLine.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return;
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    lineStart = lineEnd + 2;
    // The last header line ends at headEnd itself, which moves lineStart to headEnd + 2 and ends
    // the loop.
    while (lineStart < headEnd) {
        lineEnd = data.find("\r\n", lineStart);
        const std::string line = data.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t valueStart = colon + 1;
            while (valueStart < line.size() && line[valueStart] == ' ')
                ++valueStart;
            request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
        }
        lineStart = lineEnd + 2;
    }
    std::size_t bodyLength = 0;
    if (const std::string* length = request.Header("Content-Length"))
        bodyLength = std::strtoul(length->c_str(), nullptr, 10);
    if (bodyLength > kMaxBody)
        return;
    std::string rest = data.substr(headEnd + 4);
    while (rest.size() < bodyLength) {
        if (!ReadSome(fd, rest))
            return;
    }
    request.body = rest.substr(0, bodyLength);

    // Called without the lock and on the connection's thread, so handlers of different connections
    // can run at the same time.
    const Script script = m_handler(request);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before any answer byte is sent, so a client that has its answer also finds its
        // request in Requests().
        m_requests.push_back(request);
        m_changed.notify_all();
    }
    for (const Step& step : script) {
        if (step.kind == Step::Send) {
            if (!SendAll(fd, step.bytes))
                return;
        } else if (StallUntilClientGone(fd)) {
            std::lock_guard lock(m_mutex);
            ++m_clientsGone;
            m_changed.notify_all();
            return;
        } else {
            return;
        }
    }
}

// True when the client closed the connection; false when the server stopped or 30 s passed.
bool FakeHttpServer::StallUntilClientGone(int fd)
{
    // A fixed end point: bytes that arrive during the stall are discarded and do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd waits[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waits, 2, static_cast<int>(left)) < 0)
            continue;
        if (waits[1].revents)
            return false;
        if (waits[0].revents) {
            char c[256];
            if (::recv(fd, c, sizeof(c), 0) <= 0)
                return true;
        }
    }
}

}  // namespace kor::test
