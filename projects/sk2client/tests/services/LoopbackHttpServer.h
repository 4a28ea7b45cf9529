#pragma once

#include "sk2client/services/ErrorReporter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::testing {

// One request as the loopback server received it.
struct HttpTestRequest {
    std::string method;
    std::string target;  // path and query
    std::string contentType;
    std::string body;
};

// A test-only HTTP/1.1 server on 127.0.0.1 and an ephemeral port. One thread accepts connections
// one at a time, reads one request each (bounded in size and time), hands it to the handler and
// answers with the handler's status and no body. Stops when destroyed.
class LoopbackHttpServer {
public:
    using Handler = std::function<int(const HttpTestRequest&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    bool IsRunning() const { return m_listenFd >= 0; }
    std::uint16_t GetPort() const { return m_port; }
    std::string GetBaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Requests received so far (copies; any thread).
    std::vector<HttpTestRequest> GetRequests() const;

private:
    void Serve();
    void HandleConnection(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<HttpTestRequest> m_requests;
};

// Posts over plain HTTP to loopback addresses only, one connection per request: the stand-in for
// the client's HTTP request object in tests.
class LoopbackPoster final : public ErrorReportPoster {
public:
    int Post(const std::string& url, const std::string& body, const std::string& contentType) override;
};

// Decodes an application/x-www-form-urlencoded body into its pairs ("+" is a space, %XX a byte).
std::vector<std::pair<std::string, std::string>> DecodeForm(const std::string& body);

}  // namespace kor::testing
