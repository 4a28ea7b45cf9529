#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::test {

// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for the request tests. Each connection
// carries one request; a handler scripts the answer step by step (bytes to send, or a stall that
// lasts until the client goes away or the server stops). Every request is recorded as received.
class FakeHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;  // in order of arrival
        std::string body;

        // The first value of the named header (case-insensitive), or nullptr.
        const std::string* Header(const std::string& name) const;
    };

    struct Step {
        enum Kind { Send, Stall };
        Kind kind;
        std::string bytes;
    };
    using Script = std::vector<Step>;
    using Handler = std::function<Script(const Request&)>;

    explicit FakeHttpServer(Handler handler);
    // Ends every stall, then waits for the connection threads.
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path) const;

    std::vector<Request> Requests();
    // Waits until n requests have arrived; false at the deadline.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits until n stalls have ended because the client closed its connection.
    bool WaitForClientGone(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A whole response with Content-Length and "Connection: close"; headers as "Name: value".
    static std::string Response(int status, const std::string& reason, const std::vector<std::string>& headers,
                                const std::string& body);
    static Script Answer(std::string response) { return {{Step::Send, std::move(response)}}; }

private:
    void AcceptLoop();
    void Serve(int fd);
    bool StallUntilClientGone(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_connections;
    std::vector<Request> m_requests;
    int m_clientsGone = 0;
};

}  // namespace kor::test
