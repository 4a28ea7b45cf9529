#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kor {

// One HTTP GET in flight, made by a Kx5HttpClient. The transfer runs on threads of the client's
// choosing; the owner (the worker thread) polls GetState and reads the results only after it turned
// Done or Failed. Destroying a transfer is allowed in any state and abandons it.
class Kx5HttpTransfer {
public:
    enum class State : std::int32_t { Idle = 0, Done = 1, Failed = 2, Running = 3 };

    virtual ~Kx5HttpTransfer() = default;

    // Any thread; an acquire load of the transfer's atomic state. Failed covers connection errors,
    // HTTP error statuses (400 and above) and stalls.
    virtual State GetState() const = 0;
    // After Done or Failed: the HTTP status, 0 when no response arrived.
    virtual std::int32_t GetStatusCode() const = 0;
    // After Done: the response's content type as sent, and the body followed by the zero bytes asked
    // for when the transfer was started.
    virtual const std::string& GetContentType() const = 0;
    virtual std::span<const std::uint8_t> GetBody() const = 0;
    // Any thread: body bytes received so far. The fetcher takes a change as a sign of life; a
    // transfer that cannot tell stays at 0 and is bounded from its start.
    virtual std::uint64_t GetReceivedCount() const { return 0; }
};

// Starts HTTP GETs for the content worker's HTTP fetch. Implementations: the program's HTTP request
// object, and a loopback client in the test tooling. Any thread.
class Kx5HttpClient {
public:
    virtual ~Kx5HttpClient() = default;

    // Starts GET url; a successful body gets appendZeroBytes zero bytes after it. Never null: a
    // transfer that cannot start reports Failed.
    virtual std::unique_ptr<Kx5HttpTransfer> StartGet(const std::string& url, std::uint32_t appendZeroBytes) = 0;
};

}  // namespace kor
