#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Expectation.h"
#include "content/kx5/Kx5Messages.h"
#include "content/kx5/Kx5Stream.h"
#include "core/SharedPtr.h"
#include "core/workers/Worker.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::hal {
class Socket;
}

namespace kor {

class Kx5HttpClient;
class Kx5HttpFetcher;

// The content transport worker ("Kx5WorkerThread"): keeps the stream connection to the content
// server and the HTTP fetcher, takes the client's request messages, verifies and decompresses what
// comes back and posts the replies. The client reaches it only through Post; replies reach the
// client's reply sink on the main thread. Every field is used on the worker thread only, except the
// reply sink and the build, which the client sets before it posts the first message.
class Kx5Worker : public core::Worker {
public:
    static constexpr std::int32_t kTickMs = 5;
    // Connection attempts are kReconnectDelayMs apart after one failure and twice as far apart after
    // each further failure in a row, up to kReconnectDelayMaxMs: a server that is down is not
    // hammered, and one that returns is found again within seconds.
    static constexpr std::uint64_t kReconnectDelayMs = 1000;
    static constexpr std::uint64_t kReconnectDelayMaxMs = 8000;
    // A connected server has this long, from the start of the attempt, to answer the handshake
    // (its reply byte and the announced values); then the attempt counts as failed.
    static constexpr std::uint64_t kHandshakeTimeoutMs = 10000;
    static constexpr std::int32_t kRingSize = 0x400000;
    static constexpr std::int32_t kSendBufferSize = 10240;
    static constexpr std::int32_t kSystemReceiveBuffer = 0x100000;
    static constexpr std::int32_t kSystemSendBuffer = 8192;
    static constexpr std::size_t kReadBufferSize = 1000;
    // Reserved zero bytes kept after a group's container in its data buffer.
    static constexpr std::int32_t kGroupReservedBytes = 2;

    using ReplySink = std::function<void(core::MessageBuffer& reply)>;

    // http: the HTTP client of the group fetch; null refuses HTTP requests (they fail as not sent).
    explicit Kx5Worker(std::shared_ptr<Kx5HttpClient> http = {});
    ~Kx5Worker() override;

    // Before the first message. Receives every reply on the main thread.
    void SetReplySink(ReplySink sink) { m_replySink = std::move(sink); }
    // Before the first message. The client's build number, sent in the login state and as k.
    void SetBuild(std::int32_t build) { m_build = build; }

    // Worker base operations.
    // One step; then, on the system clock and while requests wait on the accepted connection, the
    // rest of the tick interval waits on the connection's readiness as well, stepping again each
    // time data arrives, so that a download is not held to what the buffers take in one interval.
    void Tick(float elapsedSeconds, std::uint64_t nowNs) override;
    void HandleMessage(core::MessageBuffer& message) override { HandleClientMessage(message); }
    void OnReply(core::MessageBuffer& reply) override;

    // Worker thread. Dispatches one client message on its first byte; unknown ids are ignored.
    void HandleClientMessage(core::MessageBuffer& message);

    // Worker thread, every tick: connection management, stream I/O and the HTTP poll. nowNs is the
    // worker clock's reading; every time-out of the transport is measured on it.
    bool Step(float elapsedSeconds, std::uint64_t nowNs);

    // Worker thread. Stores the addresses, selects the primary one and resets.
    void SetAddresses(const std::string& primary, const std::string& httpBase, const std::string& secondary);
    // Worker thread. Rebuilds the stream and the HTTP fetcher; the requests they held are answered
    // with their failure replies.
    void Reset();

    // The wait before the next attempt after failures failed attempts in a row.
    static std::uint64_t ReconnectDelayMs(std::uint32_t failures);

    // Worker thread (tests read them between steps).
    std::int32_t GetState() const { return m_state; }
    const std::string& GetCurrentAddress() const { return m_currentAddress; }
    std::int32_t GetAttempts() const { return m_attempts; }
    // Failed attempts since a connection last delivered a whole answer: refusals, connections that
    // could not be made or went unanswered, and accepted ones lost before any answer was whole.
    std::uint32_t GetFailuresInRow() const { return m_failuresInRow; }
    bool HasSocket() const { return m_socket != nullptr; }
    const Kx5Stream* GetStream() const { return m_stream.get(); }
    const Kx5HttpFetcher* GetHttpFetcher() const { return m_http.get(); }

    // The handlers of fetched content (verification and delivery). Worker thread.
    void OnReferenceTable(std::int32_t archive, const Kx5BufferRef& data, const Kx5Expectation& expectation);
    void OnGroupData(std::int32_t archive, std::int32_t group, const Kx5BufferRef& data,
                     const Kx5Expectation& expectation, std::uint8_t requestClass);

    // Failure replies.
    void PostConnectionState(std::uint32_t attempts, std::int32_t code);
    void PostMasterIndex(std::span<const std::uint8_t> data, bool viaHttp);
    void PostReferenceTableStatus(std::uint8_t archive, std::uint8_t status);
    void PostGroupStatus(std::uint8_t archive, std::uint32_t group, std::uint8_t requestClass, std::uint8_t status);

private:
    void HandleConnect(io::ByteReader& reader);
    void HandleGetMasterIndex(bool viaHttp);
    void HandleGetReferenceTable(io::ByteReader& reader);
    void RequestGroup(io::ByteReader& reader);
    void Connect(std::uint64_t nowMs);
    void UpdateConnection(std::uint64_t nowMs);
    void CloseSocket();
    // An attempt that ended before the server accepted the handshake: logged, counted and reported
    // (code), and the next attempt goes to the other address.
    void FailAttempt(std::int32_t code, const std::string& what);
    // The accepted connection is gone (the server closed it or the stream gave up on it).
    void OnConnectionLost();
    bool IsAccepted() const;
    void PostReply(io::ByteWriter&& writer);

    ReplySink m_replySink;
    shared_ptr<hal::Socket> m_socket;
    std::unique_ptr<Kx5Stream> m_stream;
    std::unique_ptr<Kx5HttpFetcher> m_http;
    std::shared_ptr<Kx5HttpClient> m_httpClient;
    std::string m_currentAddress;
    std::string m_httpBase;
    std::string m_primaryAddress;
    std::string m_secondaryAddress;
    std::uint8_t m_product = 0;
    bool m_useSecondary = false;
    std::vector<std::uint8_t> m_handshake;
    std::int32_t m_announcedCount = 0;
    bool m_reconnectWanted = true;
    bool m_attemptInProgress = false;
    bool m_hasAttempted = false;
    // Set when the server said the client is out of date: no socket is opened again.
    bool m_stopRetrying = false;
    std::uint64_t m_lastAttemptMs = 0;
    std::int32_t m_attempts = 0;
    std::uint32_t m_failuresInRow = 0;
    std::int32_t m_state = 0;
    std::array<std::uint8_t, kReadBufferSize> m_readBuffer{};
    std::size_t m_readCursor = 0;
    Kx5DataHandler m_onGroupData;
    Kx5FailureHandler m_onGroupFailed;
    std::int32_t m_build = 0;
    bool m_poolAdded = false;
};

}  // namespace kor
