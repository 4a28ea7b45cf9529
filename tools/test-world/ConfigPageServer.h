#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::testworld {

// The configuration service of the local test world: HTTP/1.1 on 127.0.0.1 answering
// "GET /k=5/l=<id>/jav_config.ws" and "GET /l=<id>/jav_config.ws" (a query may follow) with the page
// text as "text/plain", 404 for any other path and 405 for any other method. Each connection
// carries one request and is closed after the answer.
//
// Tests make it misbehave with SetMode and watch it with the request count and targets. One thread
// does all the socket work; every method may be called from any thread.
class ConfigPageServer {
public:
    enum class Mode {
        Serve,     // answer with the page
        Close,     // close the connection without an answer (a refused page)
        Fail,      // answer "500 Internal Server Error" with no body
        Stall,     // hold the connection without an answer until ReleaseStalled
        Redirect,  // answer "302 Found" pointing at SetRedirectTarget's address
        Endless,   // answer 200 without a length: the page, then comment lines until the client
                   // stops reading (at most kEndlessBodyBytes)
    };

    // Where an endless answer gives up when nobody stops it.
    static constexpr std::uint64_t kEndlessBodyBytes = 32ull << 20;

    // Binds port (0: an ephemeral one) on 127.0.0.1 and starts serving; IsListening is false when
    // the port could not be bound.
    explicit ConfigPageServer(std::string pageText, std::uint16_t port = 0);
    // Stops the thread and closes every connection, stalled ones included.
    ~ConfigPageServer();
    ConfigPageServer(const ConfigPageServer&) = delete;
    ConfigPageServer& operator=(const ConfigPageServer&) = delete;

    bool IsListening() const { return m_listener >= 0; }
    std::uint16_t GetPort() const { return m_port; }

    // What later requests get; requests already held by Stall stay held.
    void SetMode(Mode mode);
    // The page of later answers (stalled requests get the page current when they are released).
    void SetPageText(std::string text);
    // The Location of later Redirect answers.
    void SetRedirectTarget(std::string url);
    // Answers every held request with the page and closes them.
    void ReleaseStalled();

    // Complete requests received so far (any path, any mode).
    std::uint64_t GetRequestCount() const;
    // Their targets in order, e.g. "/k=5/l=0/jav_config.ws?binaryType=2".
    std::vector<std::string> GetTargets() const;
    // Requests held by Stall and not yet released.
    std::size_t GetStalledCount() const;
    // Body bytes of the latest Endless answer that went out before the client stopped reading
    // (kEndlessBodyBytes when it never did); socket buffers hold a few MiB of them.
    std::uint64_t GetEndlessBytesSent() const;
    // Waits until at least count requests have arrived or timeoutMs has passed; true when they have.
    bool WaitForRequests(std::uint64_t count, std::uint32_t timeoutMs) const;

    // True for the page paths above (the target's part before "?"); the language id is any decimal
    // number of at most 9 digits.
    static bool IsPagePath(const std::string& target);

private:
    struct Connection {
        int fd = -1;
        std::string input;
    };

    void Run();
    void Wake();
    void Accept();
    // False when the connection is finished (answered, closed or broken).
    bool OnReadable(Connection& connection);
    void Answer(int fd, const std::string& target, const std::string& method);
    void AnswerEndlessly(int fd);
    std::string PageResponse();

    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;  // everything below
    mutable std::condition_variable m_requestArrived;
    bool m_stop = false;
    bool m_releaseRequested = false;
    Mode m_mode = Mode::Serve;
    std::string m_pageText;
    std::string m_redirectTarget;
    std::vector<std::string> m_targets;
    std::vector<int> m_stalled;  // descriptors, owned by the server thread
    std::uint64_t m_endlessBytesSent = 0;
};

}  // namespace kor::testworld
