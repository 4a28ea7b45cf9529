/*
 * Runs a small HTTP server for tests on one thread around poll. A connection is accepted, read
 * until its request head is complete, then answered as the current mode says and closed, or parked
 * in m_stalled. Setters change state under m_mutex, and a stop or release also wakes poll so that
 * the loop sees the flag. Sends block the thread, so a slow client holds up the others.
 */
#include "test-world/ConfigPageServer.h"

#include "test-world/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kor::testworld {
namespace {

// A request head larger than this is not one the client sends; the connection is dropped.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr std::size_t kMaxConnections = 64;

// False when the peer is gone (or stopped reading for longer than the send time-out).
bool SendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into an
        // error instead of a SIGPIPE, which would by default end the process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Response(const char* status, const char* contentType, const std::string& body)
{
    std::string text = std::string("HTTP/1.1 ") + status + "\r\n";
    if (contentType)
        text += std::string("Content-Type: ") + contentType + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    return text + body;
}

// Moves at past the digits. It reads up to ten, so that a tenth digit shows the number is too
// long; having no digit fails as well.
bool ConsumeNumber(const std::string& path, std::size_t& at)
{
    const std::size_t start = at;
    while (at < path.size() && at - start < 10 && path[at] >= '0' && path[at] <= '9')
        ++at;
    return at > start && at - start <= 9;
}

}  // namespace

ConfigPageServer::ConfigPageServer(std::string pageText, std::uint16_t port) : m_pageText(std::move(pageText))
{
    const LoopbackListener sockets = OpenLoopbackListener(port, true);
    if (sockets.listener < 0)
        return;
    m_listener = sockets.listener;
    m_wakeRead = sockets.wakeRead;
    m_wakeWrite = sockets.wakeWrite;
    m_port = sockets.port;
    // Started last, because the thread reads the descriptors without a lock.
    m_thread = std::thread([this] { Run(); });
}

ConfigPageServer::~ConfigPageServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Comes after the flag is set; otherwise the loop could wake, find no stop and sleep again.
    Wake();
    // The thread must be gone before its descriptors are closed and m_stalled is read without the
    // lock.
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_stalled)
        ::close(fd);
    for (int fd : {m_listener, m_wakeRead, m_wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ConfigPageServer::SetMode(Mode mode)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void ConfigPageServer::SetPageText(std::string text)
{
    std::lock_guard lock(m_mutex);
    m_pageText = std::move(text);
}

void ConfigPageServer::SetRedirectTarget(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_redirectTarget = std::move(url);
}

// Only asks for the release and returns; the server thread does the sending. Calls made before it
// looks count as one.
void ConfigPageServer::ReleaseStalled()
{
    {
        std::lock_guard lock(m_mutex);
        m_releaseRequested = true;
    }
    Wake();
}

std::uint64_t ConfigPageServer::GetRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_targets.size();
}

std::vector<std::string> ConfigPageServer::GetTargets() const
{
    std::lock_guard lock(m_mutex);
    return m_targets;
}

std::size_t ConfigPageServer::GetStalledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_stalled.size();
}

std::uint64_t ConfigPageServer::GetEndlessBytesSent() const
{
    std::lock_guard lock(m_mutex);
    return m_endlessBytesSent;
}

// True means the requests are recorded, not that their answers are out.
bool ConfigPageServer::WaitForRequests(std::uint64_t count, std::uint32_t timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_requestArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_targets.size() >= count; });
}

bool ConfigPageServer::IsPagePath(const std::string& target)
{
    const std::string path = target.substr(0, target.find('?'));
    std::size_t at = 0;
    // Stops at the slash after "k=5", so both forms go on with "/l=". For "/k=5/l=0/jav_config.ws"
    // at goes 4, 7, 8, and the rest must match to the end.
    if (path.compare(0, 5, "/k=5/") == 0)
        at = 4;
    if (path.compare(at, 3, "/l=") != 0)
        return false;
    at += 3;
    if (!ConsumeNumber(path, at))
        return false;
    return path.compare(at, std::string::npos, "/jav_config.ws") == 0;
}

void ConfigPageServer::Wake()
{
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    }
}

// Locks m_mutex itself, so it must not be called with the lock held.
std::string ConfigPageServer::PageResponse()
{
    std::lock_guard lock(m_mutex);
    return Response("200 OK", "text/plain; charset=windows-1252", m_pageText);
}

void ConfigPageServer::Run()
{
    std::vector<Connection> connections;
    for (;;) {
        bool release = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
            release = m_releaseRequested;
            // Cleared under the same lock as the read, so a release asked for later is kept for
            // the next round.
            m_releaseRequested = false;
        }
        if (release) {
            std::vector<int> held;
            {
                // Taken out under the lock but answered without it, since a send may block. The
                // stalled count therefore drops before the answers are out.
                std::lock_guard lock(m_mutex);
                held.swap(m_stalled);
            }
            const std::string answer = PageResponse();
            for (int fd : held) {
                SendAll(fd, answer);
                ::close(fd);
            }
        }

        // Rebuilt each round: entry 0 is the wake descriptor, 1 the listener and i + 2 connection
        // i.
        std::vector<pollfd> fds;
        fds.push_back({m_wakeRead, POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        for (const Connection& connection : connections)
            fds.push_back({connection.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            char buffer[64];
            [[maybe_unused]] const ssize_t drained = ::read(m_wakeRead, buffer, sizeof buffer);
        }
        // Connections first: Accept may grow the list that fds mirrors.
        for (std::size_t i = connections.size(); i-- > 0;) {
            // Any event counts, hang-ups and errors too; the recv in OnReadable then tells what
            // happened.
            if (!fds[i + 2].revents)
                continue;
            // Going from the back, an erase shifts only connections already handled, so the other
            // indexes still match fds.
            if (!OnReadable(connections[i]))
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Accepted and closed at once; left waiting, it would make each poll return
                // immediately.
                if (connections.size() >= kMaxConnections) {
                    ::close(fd);
                } else {
                    timeval timeout{2, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                    connections.push_back({fd, {}});
                }
            }
        }
    }
    for (const Connection& connection : connections)
        ::close(connection.fd);
}

// False also means the descriptor is no longer the caller's: it is closed or parked in m_stalled.
bool ConfigPageServer::OnReadable(Connection& connection)
{
    char buffer[4096];
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        ::close(connection.fd);
        return false;
    }
    connection.input.append(buffer, static_cast<std::size_t>(got));
    const std::size_t headEnd = connection.input.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (connection.input.size() > kMaxRequestHead) {
            ::close(connection.fd);
            return false;
        }
        return true;
    }
    // Request line: METHOD SP TARGET SP VERSION.
    const std::string line = connection.input.substr(0, connection.input.find("\r\n"));
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string::npos) {
        SendAll(connection.fd, Response("400 Bad Request", nullptr, ""));
        ::close(connection.fd);
        return false;
    }
    // For "GET /l=0/jav_config.ws HTTP/1.1" the spaces are at 3 and 22, so the target is the 18
    // characters from 4.
    Answer(connection.fd, line.substr(firstSpace + 1, secondSpace - firstSpace - 1), line.substr(0, firstSpace));
    return false;
}

void ConfigPageServer::Answer(int fd, const std::string& target, const std::string& method)
{
    Mode mode;
    std::string redirectTarget;
    {
        // Target and parked descriptor are stored under one lock, so a test that has waited for
        // the request also finds it in the stalled count.
        std::lock_guard lock(m_mutex);
        m_targets.push_back(target);
        mode = m_mode;
        redirectTarget = m_redirectTarget;
        if (mode == Mode::Stall)
            m_stalled.push_back(fd);
    }
    m_requestArrived.notify_all();
    switch (mode) {
    case Mode::Stall:
        return;
    case Mode::Close:
        ::close(fd);
        return;
    case Mode::Fail:
        SendAll(fd, Response("500 Internal Server Error", nullptr, ""));
        ::close(fd);
        return;
    case Mode::Redirect:
        SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + redirectTarget +
                        "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(fd);
        return;
    case Mode::Endless:
        AnswerEndlessly(fd);
        ::close(fd);
        return;
    case Mode::Serve:
        break;
    }
    // The method is checked first, so a POST to an unknown path gets 405.
    if (method != "GET")
        SendAll(fd, Response("405 Method Not Allowed", nullptr, ""));
    else if (!IsPagePath(target))
        SendAll(fd, Response("404 Not Found", "text/plain", "not found\n"));
    else
        SendAll(fd, PageResponse());
    ::close(fd);
}

// Sends no Content-Length; the close in Answer ends the body. No other connection is served
// meanwhile.
void ConfigPageServer::AnswerEndlessly(int fd)
{
    std::string body;
    {
        std::lock_guard lock(m_mutex);
        body = m_pageText;
        m_endlessBytesSent = 0;
    }
    // A valid page comes first, so that a client without a size limit would take the answer.
    std::uint64_t sent = 0;
    if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n") ||
        !SendAll(fd, body))
        return;
    sent = body.size();
    // 2 + 1021 + 1 = 1024 bytes a line, so after an empty page the 32 MiB limit takes 32768 lines.
    const std::string filler = "# " + std::string(1021, '.') + "\n";
    while (sent < kEndlessBodyBytes) {
        {
            // Checked before each line, so the destructor need not wait for the whole body.
            std::lock_guard lock(m_mutex);
            if (m_stop)
                break;
        }
        if (!SendAll(fd, filler))
            break;
        sent += filler.size();
    }
    // Stored once at the end; until then the count reads 0.
    std::lock_guard lock(m_mutex);
    m_endlessBytesSent = sent;
}

}  // namespace kor::testworld
