#pragma once

#include "content/kx5/Kx5HttpClient.h"
#include "content/kx5/Kx5Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor {

// The HTTP group fetch of the content worker: each request becomes one GET of
// "<base>/ms?m=0&a=<archive>&k=<build>&g=<group>&c=<crc>&v=<version>" on the HTTP client, started on
// the next Poll and watched on every later one. Worker thread only; the transfers themselves run
// on the client's threads.
class Kx5HttpFetcher {
public:
    static constexpr std::size_t kMaxRequests = 20;
    static constexpr const char* kContentType = "application/octet-stream";
    // A running transfer that receives nothing for this long (worker clock) is abandoned and fails,
    // so that the client asks again; the same bound as the stream's silence.
    static constexpr std::uint64_t kIdleLimitMs = Kx5Stream::kSilenceLimitMs;

    // base: scheme, host and port without a trailing slash. A null client refuses every request.
    Kx5HttpFetcher(std::string base, std::shared_ptr<Kx5HttpClient> client);
    // Queued and running requests are dropped without a call; FailAll reports them first.
    ~Kx5HttpFetcher();
    Kx5HttpFetcher(const Kx5HttpFetcher&) = delete;
    Kx5HttpFetcher& operator=(const Kx5HttpFetcher&) = delete;

    // Queues a request, replacing a queued one for the same (archive, group) (whose handlers are
    // dropped uncalled). False (handlers dropped) when 20 requests are queued or running, or there is
    // no HTTP client. The priority is kept but does not order the requests.
    bool AddRequest(std::int32_t archive, std::int32_t group, std::int32_t crc, std::int32_t version,
                    std::int32_t reservedBytes, std::uint8_t requestClass, Kx5DataHandler onSuccess,
                    Kx5FailureHandler onFailure, Kx5Expectation expectation, std::int32_t key, std::uint8_t priority);

    // Hands finished bodies to their success handlers and failed transfers (HTTP errors, a content
    // type other than "application/octet-stream") to their failure handlers, then starts every queued
    // request. nowMs is the worker clock's reading (the idle bound is measured on it). Returns true.
    bool Poll(std::uint64_t nowMs = 0);

    // Reports every queued and running request through its failure handler (NotSent) and drops it.
    void FailAll();

    std::size_t GetCount() const;

    static std::string FormatUrl(const std::string& base, std::int32_t archive, std::int32_t key, std::int32_t group,
                                 std::int32_t crc, std::int32_t version);

private:
    struct Record {
        std::int32_t archive = 0;
        std::int32_t group = 0;
        std::int32_t crc = 0;
        std::int32_t version = 0;
        std::uint8_t requestClass = 0;
        std::int32_t reservedBytes = 0;
        Kx5DataHandler onSuccess;
        Kx5FailureHandler onFailure;
        Kx5Expectation expectation;
        std::int32_t key = 0;
        std::uint8_t priority = 0;
        std::unique_ptr<Kx5HttpTransfer> transfer;
        Kx5BufferRef data;
        bool done = false;
        bool failed = false;
        std::uint64_t received = 0;  // the transfer's count at lastProgressMs
        std::uint64_t lastProgressMs = 0;
    };

    void RequestGroup(Record& record);
    void OnResponse(Record& record);
    void Failed(Record& record, Kx5Failure failure);
    // A request that ends without content: one log line naming the face, the request and why.
    void Refused(Record& record, const std::string& why);
    // The running transfer made no progress for kIdleLimitMs.
    bool IsIdle(Record& record);

    std::string m_base;
    std::shared_ptr<Kx5HttpClient> m_client;
    std::vector<std::pair<std::int32_t, std::unique_ptr<Record>>> m_queue;  // sorted by key
    std::vector<std::unique_ptr<Record>> m_slots;
    std::uint64_t m_nowMs = 0;
};

}  // namespace kor
