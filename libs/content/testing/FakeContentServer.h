#pragma once

#include "content/testing/SyntheticContent.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::content::testing {

// A content server on 127.0.0.1 for tests, benchmarks and the local test world: two stream ports
// speaking the Kx5 stream protocol (handshake and its one-byte reply, announced values, two login
// frames, 10-byte request frames answered in blocks of at most 102,400 bytes) and an HTTP port
// answering "GET /ms?m=0&a=..&k=..&g=..&c=..&v=.." with the container as "application/octet-stream".
// Archive 255 group 255 is the master index; archive 255 group N the reference table of archive N.
//
// It serves what it is given (SetResponse, Serve) and can be told to misbehave. All of its own work
// runs on one thread; every method may be called from any thread.
//
// What a peer can make it hold is bounded: a stream connection whose handshake, login frames or
// request frames are not the client's is closed before anything of it is kept; so is a connection
// holding more than kMaxHeldInput bytes of unread input or more than kMaxQueuedAnswers answers it
// has not taken. An HTTP request head longer than kMaxHttpHead gets 400, and input after a
// complete head is dropped. At most kMaxConnections are open at a time. The observation logs keep
// their first entries only (the counts go on).
class FakeContentServer {
public:
    static constexpr std::int32_t kBlockSize = 102400;
    static constexpr std::size_t kMaxHeldInput = 64 * 1024;
    static constexpr std::size_t kMaxHttpHead = 16 * 1024;
    static constexpr std::size_t kMaxQueuedAnswers = 4096;
    static constexpr std::size_t kMaxLoggedFrames = 1 << 16;
    static constexpr std::size_t kMaxLoggedHandshakes = 1024;
    static constexpr std::size_t kMaxLoggedHttpTargets = 1024;
    // Open connections of both faces; one more is closed as soon as it is accepted.
    static constexpr std::size_t kMaxConnections = 256;

    struct Options {
        // 0 picks an ephemeral port.
        std::uint16_t streamPort = 0;
        std::uint16_t secondStreamPort = 0;
        std::uint16_t httpPort = 0;
    };

    struct RequestFrame {
        std::uint8_t requestClass = 0;
        std::uint8_t priority = 0;
        std::uint8_t archive = 0;
        std::uint32_t group = 0;
        std::int32_t connection = 0;  // 1 for the first connection accepted, and so on
    };

    // Binds the ports and starts serving. IsListening is false when a port could not be bound.
    FakeContentServer();
    explicit FakeContentServer(const Options& options);
    // Stops the thread and closes every connection.
    ~FakeContentServer();
    FakeContentServer(const FakeContentServer&) = delete;
    FakeContentServer& operator=(const FakeContentServer&) = delete;

    bool IsListening() const { return m_listening; }
    std::uint16_t GetStreamPort() const { return m_ports[0]; }
    std::uint16_t GetSecondStreamPort() const { return m_ports[1]; }
    std::uint16_t GetHttpPort() const { return m_ports[2]; }
    // "127.0.0.1:<port>" and "http://127.0.0.1:<port>".
    std::string GetStreamAddress() const;
    std::string GetSecondStreamAddress() const;
    std::string GetHttpBase() const;

    // ---- Content ----
    // What both faces answer for (archive, group).
    void SetResponse(std::uint8_t archive, std::uint32_t group, Bytes container);
    // The same bytes for many groups without a copy each (large downloads).
    void SetResponse(std::uint8_t archive, std::uint32_t group, std::shared_ptr<const Bytes> container);
    void RemoveResponse(std::uint8_t archive, std::uint32_t group);
    void SetMasterIndex(Bytes container) { SetResponse(255, 255, std::move(container)); }
    // The HTTP face's master index when it differs from the stream's.
    void SetHttpMasterIndex(Bytes container);
    // Every group and the reference table of the archive.
    void Serve(const SyntheticArchive& archive);
    // Every archive and the master index.
    void Serve(const ContentWorld& world);
    // 4-byte values sent after accepting a handshake (0 by default).
    void SetAnnouncedCount(std::uint16_t count);

    // ---- Faults ----
    // The next count handshakes are answered with code and the connection is closed.
    void RefuseConnections(std::uint8_t code, std::int32_t count);
    // Answers to every request (both faces) are held back until ReleaseWithheld.
    void WithholdAll(bool withhold);
    // Answers to (archive, group) are held back until ReleaseWithheld.
    void Withhold(std::uint8_t archive, std::uint32_t group);
    // Sends every held answer and stops holding.
    void ReleaseWithheld();
    // Every later answer (both faces) waits this many milliseconds of real time before it goes out;
    // 0 sends at once.
    void DelayResponses(std::uint32_t ms);
    // The next stream answer for (archive, group) stops after this many bytes of its blocks (headers
    // included) and the connection is closed.
    void TruncateNext(std::uint8_t archive, std::uint32_t group, std::size_t bytes);
    // The next stream answer for (archive, group) carries the wrong bit 31 in its first block header.
    void FlipPrefetchBitNext(std::uint8_t archive, std::uint32_t group);
    // The next stream answer is preceded by a block for a request nobody made.
    void SendUnknownBlockNext();
    // The next answer (either face) for (archive, group) has one byte of its container flipped.
    void CorruptNext(std::uint8_t archive, std::uint32_t group, std::size_t offset);
    // The content type of the HTTP face's answers ("application/octet-stream" by default).
    void SetHttpContentType(std::string type);
    // The next count HTTP requests get this status and an empty body.
    void FailHttp(std::int32_t status, std::int32_t count);
    // Bytes per second over all stream connections; 0 for no limit.
    void SetBandwidth(std::uint64_t bytesPerSecond);
    // Closes every open stream connection at once (the listening ports stay).
    void DropStreamConnections();
    // A stream connection whose first byte is not the content handshake's goes to the taker (the
    // socket and the bytes read so far) instead of being refused: the game's servers share these
    // ports with the content service. Called on the server's thread; the taker owns the socket.
    using ForeignStreamTaker = std::function<void(int fd, Bytes received)>;
    void SetForeignStreamTaker(ForeignStreamTaker taker);

    // ---- Observation ----
    // Every request frame received, and the first kMaxLoggedFrames of them.
    std::uint64_t GetRequestFrameCount() const;
    std::vector<RequestFrame> GetRequestFrames() const;
    // The first kMaxLoggedHandshakes accepted handshakes and their login frames.
    std::vector<Bytes> GetHandshakes() const;
    std::vector<std::array<std::uint8_t, 10>> GetLoginFrames() const;
    // The diagnostic frames (first byte 7) the stream carried, in order.
    std::vector<std::array<std::uint8_t, 10>> GetDiagnosticFrames() const;
    std::int32_t GetStreamConnectionCount() const;
    // The first kMaxLoggedHttpTargets request targets of the HTTP face, e.g.
    // "/ms?m=0&a=0&k=945&g=3&c=-1&v=2".
    std::vector<std::string> GetHttpTargets() const;
    std::uint64_t GetStreamBytesSent() const { return m_streamBytesSent.load(); }
    // Bytes held for the open connections: unread input, unsent output, queued answers and their
    // private copies. 0 when no connection is open.
    std::size_t GetHeldBytes() const;
    // Stream connections closed because of what the peer sent (not the faults asked for).
    std::int32_t GetRefusedConnectionCount() const;

private:
    struct Connection;
    struct Response;

    void Run();
    void Wake();
    void Accept(int listener, bool http);
    void OnReadable(Connection& connection);
    void Refuse(Connection& connection);
    void HandleStreamInput(Connection& connection);
    void HandleHttpInput(Connection& connection);
    void QueueStreamResponse(Connection& connection, const RequestFrame& frame);
    void AnswerHttp(Connection& connection, const std::string& target);
    void FillStreamOutput(Connection& connection);
    bool Flush(Connection& connection, std::uint64_t& allowance);
    std::shared_ptr<const Bytes> Lookup(std::uint8_t archive, std::uint32_t group, bool http) const;
    bool IsWithheld(std::uint8_t archive, std::uint32_t group) const;

    static std::uint32_t Key(std::uint8_t archive, std::uint32_t group) { return group << 8 | archive; }

    bool m_listening = false;
    std::array<int, 3> m_listeners{-1, -1, -1};
    std::array<std::uint16_t, 3> m_ports{};
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_streamBytesSent{0};

    mutable std::mutex m_mutex;  // everything below
    std::map<std::uint32_t, std::shared_ptr<const Bytes>> m_content;
    std::shared_ptr<const Bytes> m_httpMasterIndex;
    std::uint16_t m_announcedCount = 0;
    std::uint8_t m_refuseCode = 0;
    std::int32_t m_refuseCount = 0;
    bool m_withholdAll = false;
    std::set<std::uint32_t> m_withheld;
    bool m_releaseRequested = false;
    std::uint32_t m_delayMs = 0;
    std::map<std::uint32_t, std::size_t> m_truncate;
    std::set<std::uint32_t> m_flipPrefetch;
    bool m_unknownBlock = false;
    std::map<std::uint32_t, std::size_t> m_corrupt;
    std::string m_httpContentType = "application/octet-stream";
    std::int32_t m_httpFailStatus = 0;
    std::int32_t m_httpFailCount = 0;
    std::uint64_t m_bandwidth = 0;
    bool m_dropRequested = false;
    ForeignStreamTaker m_foreignTaker;
    std::vector<RequestFrame> m_frames;
    std::uint64_t m_frameCount = 0;
    std::int32_t m_refusedConnections = 0;
    std::vector<Bytes> m_handshakes;
    std::vector<std::array<std::uint8_t, 10>> m_loginFrames;
    std::vector<std::array<std::uint8_t, 10>> m_diagnosticFrames;
    std::int32_t m_streamConnections = 0;
    std::vector<std::string> m_httpTargets;
    std::vector<std::unique_ptr<Connection>> m_connections;  // the server thread's
};

}  // namespace kor::content::testing
