/*
 * Performs plain HTTP GET requests for tests, one thread and one connection per transfer. StartGet
 * notes the URL and returns a transfer whose thread splits the URL, connects, sends the request,
 * reads until the server closes and then parses the whole response. The thread fills in status,
 * content type and body without a lock and publishes them by storing the final state last, so a
 * caller must see Done or Failed through GetState before reading them. Destroying a transfer
 * cancels it and waits for its thread.
 */
#include "content/testing/LoopbackHttpClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace kor::content::testing {
namespace {

// 536,870,912 bytes, counted over the head and the body together.
constexpr std::size_t kMaxResponseBytes = 512u << 20;
constexpr int kPollSliceMs = 10;

class LoopbackTransfer final : public Kx5HttpTransfer {
public:
    LoopbackTransfer(std::string url, std::uint32_t appendZeroBytes, std::uint32_t stallTimeoutMs)
        : m_url(std::move(url)), m_zeros(appendZeroBytes), m_stallTimeoutMs(stallTimeoutMs)
    {
        // Set before the thread exists; stored afterwards, it could overwrite a Done or Failed the
        // thread had already reached.
        m_state.store(State::Running, std::memory_order_release);
        m_thread = std::thread([this] { Run(); });
    }

    ~LoopbackTransfer() override
    {
        // The thread uses this object's members, so it has to end before they are destroyed. The
        // receive loop notices the flag after at most about one poll slice.
        m_cancel.store(true, std::memory_order_release);
        m_thread.join();
    }

    State GetState() const override { return m_state.load(std::memory_order_acquire); }
    std::int32_t GetStatusCode() const override { return m_status; }
    const std::string& GetContentType() const override { return m_contentType; }
    std::span<const std::uint8_t> GetBody() const override { return m_body; }

private:
    // The release store pairs with the acquire load in GetState: whoever sees the final state also
    // sees the results written before it.
    void Finish(bool ok) { m_state.store(ok ? State::Done : State::Failed, std::memory_order_release); }

    void Run()
    {
        std::string host;
        std::string port;
        std::string path;
        if (!SplitUrl(host, port, path))
            return Finish(false);
        const int fd = Connect(host, port);
        if (fd < 0)
            return Finish(false);
        // Asking the server to close the connection is what lets ReceiveAll take the end of the
        // stream as the end of the response.
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + port +
                                    "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
        std::string response;
        const bool ok = SendAll(fd, request) && ReceiveAll(fd, response);
        ::close(fd);
        Finish(ok && Parse(response));
    }

    bool SplitUrl(std::string& host, std::string& port, std::string& path) const
    {
        std::string_view url = m_url;
        constexpr std::string_view kScheme = "http://";
        if (url.substr(0, kScheme.size()) != kScheme)
            return false;
        url.remove_prefix(kScheme.size());
        const std::size_t slash = url.find('/');
        const std::string_view authority = url.substr(0, slash);
        path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
        const std::size_t colon = authority.rfind(':');
        host = std::string(authority.substr(0, colon));
        port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
        return !host.empty();
    }

    static int Connect(const std::string& host, const std::string& port)
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
            return -1;
        int fd = -1;
        // Tries the resolved addresses in order until one connects. Resetting fd after a failure
        // makes the function return -1 when none does.
        for (addrinfo* a = found; a; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
                break;
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        ::freeaddrinfo(found);
        return fd;
    }

    static bool SendAll(int fd, const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Succeeds just when the peer closes the connection; cancellation, a socket error, a stall or
    // an oversized response all give false.
    bool ReceiveAll(int fd, std::string& out)
    {
        auto lastByte = std::chrono::steady_clock::now();
        char chunk[65536];
        while (!m_cancel.load(std::memory_order_acquire)) {
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollSliceMs);
            if (ready < 0)
                return false;
            if (ready == 0) {
                // Measures the silence since the last bytes arrived, not the whole transfer, so a
                // slow but steady download goes on. The wait for the first byte counts too.
                if (std::chrono::steady_clock::now() - lastByte > std::chrono::milliseconds(m_stallTimeoutMs))
                    return false;
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n < 0)
                return false;
            if (n == 0)
                return true;
            // Checked before appending, so the buffer does not grow past the limit.
            if (out.size() + static_cast<std::size_t>(n) > kMaxResponseBytes)
                return false;
            out.append(chunk, static_cast<std::size_t>(n));
            lastByte = std::chrono::steady_clock::now();
        }
        return false;
    }

    // Status line, headers (Content-Type, Content-Length) and body of a complete response.
    bool Parse(const std::string& response)
    {
        const std::size_t headEnd = response.find("\r\n\r\n");
        if (headEnd == std::string::npos ||
            (response.compare(0, 9, "HTTP/1.1 ") != 0 && response.compare(0, 9, "HTTP/1.0 ") != 0))
            return false;
        m_status = std::atoi(response.c_str() + 9);
        // What follows the blank line: a 120-byte response with headEnd at 96 has 20 body bytes.
        std::size_t length = response.size() - headEnd - 4;
        std::size_t declared = std::string::npos;
        // Starts after the status line. Without headers this is already past headEnd, so the loop
        // does not run.
        std::size_t at = response.find("\r\n") + 2;
        while (at < headEnd) {
            const std::size_t end = response.find("\r\n", at);
            const std::string line = response.substr(at, end - at);
            at = end + 2;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            // HTTP header names are case-insensitive, so they are compared in lower case.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.erase(value.begin());
            if (name == "content-type")
                m_contentType = value;
            else if (name == "content-length")
                declared = std::strtoull(value.c_str(), nullptr, 10);
        }
        // A body cut short by the connection's end is a failed transfer.
        if (declared != std::string::npos) {
            // With 20 bytes received, a declared 25 fails, while a declared 15 keeps the first 15.
            // Without the header, everything up to the close is the body.
            if (declared > length)
                return false;
            length = declared;
        }
        // Status and content type are already stored here, so a transfer that failed with 404
        // still reports them. Redirects count as success and are not followed.
        if (m_status < 200 || m_status >= 400)
            return false;
        m_body.assign(response.begin() + static_cast<std::ptrdiff_t>(headEnd + 4),
                      response.begin() + static_cast<std::ptrdiff_t>(headEnd + 4 + length));
        // The requested zero bytes become part of GetBody: 15 body bytes with 2 zeros give 17.
        m_body.resize(m_body.size() + m_zeros, 0);
        return true;
    }

    const std::string m_url;
    const std::uint32_t m_zeros;
    const std::uint32_t m_stallTimeoutMs;
    std::atomic<State> m_state{State::Idle};
    std::atomic<bool> m_cancel{false};
    // Written by the transfer thread before the state turns Done or Failed; read after.
    std::int32_t m_status = 0;
    std::string m_contentType;
    std::vector<std::uint8_t> m_body;
    std::thread m_thread;
};

}  // namespace

// The URL is logged before the transfer starts, so requests that fail later are listed as well.
// The lock covers the list alone, not the transfer's creation.
std::unique_ptr<Kx5HttpTransfer> LoopbackHttpClient::StartGet(const std::string& url, std::uint32_t appendZeroBytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_urls.push_back(url);
    }
    return std::make_unique<LoopbackTransfer>(url, appendZeroBytes, m_stallTimeoutMs);
}

// Returns a copy made under the lock, which later calls to StartGet cannot change.
std::vector<std::string> LoopbackHttpClient::GetUrls() const
{
    std::lock_guard lock(m_mutex);
    return m_urls;
}

}  // namespace kor::content::testing
