#pragma once

#include "content/kx5/Kx5HttpClient.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kor::content::testing {

// A minimal HTTP/1.1 client for the content worker's HTTP fetch in tests and the local test world:
// plain "http://host:port/path" URLs, one GET per connection ("Connection: close"), each transfer on
// its own thread. Statuses of 400 and above fail the transfer, as the program's HTTP request does.
// Destroying a transfer stops and joins its thread. Any thread.
class LoopbackHttpClient final : public Kx5HttpClient {
public:
    // A transfer fails when no byte arrives for this long.
    explicit LoopbackHttpClient(std::uint32_t stallTimeoutMs = 30000) : m_stallTimeoutMs(stallTimeoutMs) {}

    std::unique_ptr<Kx5HttpTransfer> StartGet(const std::string& url, std::uint32_t appendZeroBytes) override;

    // Every URL started so far, in order.
    std::vector<std::string> GetUrls() const;

private:
    std::uint32_t m_stallTimeoutMs;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_urls;
};

}  // namespace kor::content::testing
