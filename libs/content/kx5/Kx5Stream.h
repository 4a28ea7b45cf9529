#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "content/kx5/Kx5Expectation.h"
#include "core/SharedPtr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kor::hal {
class Socket;
}

namespace kor {

// Called on the worker thread when a response is complete: archive, group, the container with the
// request's reserved zero bytes after it, the request's expectation and its class.
using Kx5DataHandler = std::function<void(std::int32_t archive, std::int32_t group, Kx5BufferRef data,
                                          Kx5Expectation& expectation, std::uint8_t requestClass)>;

// Why a request ends without data: it was never answered (the stream or fetcher was dropped, the
// transfer failed), or its response could not be taken (invalid lengths, wrong content type).
enum class Kx5Failure { NotSent, Corrupt };
using Kx5FailureHandler =
    std::function<void(std::int32_t archive, std::int32_t group, std::uint8_t requestClass, Kx5Failure failure)>;

// The Kx5 stream protocol on the worker's connection: two sorted lists of requests in flight
// (urgent class 1, prefetch class 0), their 10-byte request frames and the reassembly of responses,
// which arrive as blocks of at most 102,400 bytes. Worker thread only.
class Kx5Stream {
public:
    static constexpr std::size_t kMaxPerList = 500;
    static constexpr std::int32_t kBlockSize = 102400;
    static constexpr std::size_t kFrameSize = 10;
    static constexpr std::size_t kHeaderSize = 5;
    static constexpr std::uint64_t kSilenceLimitMs = 30000;
    static constexpr int kMaxPasses = 500;

    Kx5Stream();
    // Requests still held are dropped without a call; FailAll reports them first.
    ~Kx5Stream();
    Kx5Stream(const Kx5Stream&) = delete;
    Kx5Stream& operator=(const Kx5Stream&) = delete;

    // Adds a request for (archive, group), merging it with one for the same key: false (handlers
    // dropped, nothing called) when its class's list holds 500 requests; true when added, or when
    // merged into a request that stays (the new handlers are dropped and the kept request answers).
    // Group ids must be below 2^24: the key keeps only 24 bits of them.
    bool AddRequest(std::int32_t archive, std::int32_t group, std::int32_t reservedBytes, std::uint8_t requestClass,
                    Kx5DataHandler handler, Kx5FailureHandler onFailure, Kx5Expectation expectation,
                    std::uint8_t priority);

    // After the handshake was accepted: takes the socket, writes the two login frames and flushes;
    // every request in flight is written again on this connection and partial responses restart.
    void SendLoginState(shared_ptr<hal::Socket> socket, std::int32_t build, std::uint64_t nowMs);

    // One step of I/O: writes unsent requests, then reads up to 500 pieces of response. False when
    // the stream had to close the connection (silence, a block nobody asked for, an invalid
    // container header) or the connection is gone while requests wait; true otherwise.
    bool ReadResponses(std::uint64_t nowMs);

    // Reports every request still held through its failure handler (NotSent) and empties both lists.
    void FailAll();

    // Responses completed on the current connection (since the last SendLoginState).
    std::uint32_t GetCompletedOnConnection() const { return m_completedOnConnection; }
    // Why the stream last closed the connection itself; empty when it did not.
    const std::string& GetCloseReason() const { return m_closeReason; }
    // The request an answer is awaited for first ("archive A group G", urgent ones first, and how
    // many more wait); empty when none waits.
    std::string DescribeWaiting() const;

    std::size_t GetUrgentCount() const { return m_urgent.size(); }
    std::size_t GetPrefetchCount() const { return m_prefetch.size(); }
    bool IsEmpty() const { return m_urgent.empty() && m_prefetch.empty(); }
    const shared_ptr<hal::Socket>& GetSocket() const { return m_socket; }

private:
    struct Entry {
        std::int32_t key = 0;
        std::int32_t archive = 0;
        std::int32_t group = 0;
        std::uint8_t requestClass = 0;
        std::int32_t reservedBytes = 0;
        Kx5Expectation expectation;
        std::uint8_t priority = 0;
        Kx5DataHandler handler;
        Kx5FailureHandler onFailure;
        Kx5BufferRef data;
        std::size_t filled = 0;  // bytes of data received
        std::uint32_t crc = 0;   // CRC-32 of those bytes
        bool sent = false;
    };
    using List = std::vector<Entry>;

    static std::int32_t Key(std::int32_t archive, std::int32_t group)
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(group) << 8 | static_cast<std::uint32_t>(archive));
    }
    static List::iterator Find(List& list, std::int32_t key);
    static void Insert(List& list, Entry&& entry);

    void WriteRequests(List& list);
    void WriteFrame();
    // Hands the entry's data to its handler and removes it; the next bytes are a block header.
    void Complete(List& list, List::iterator entry);
    // Ends the entry with a failure (its response cannot be read on), removes it.
    void Fail(List& list, List::iterator entry, Kx5Failure failure);
    void CloseConnection(std::string reason);

    List m_urgent;
    List m_prefetch;
    shared_ptr<hal::Socket> m_socket;
    std::uint64_t m_lastDataMs = 0;
    // The frame buffer is kept for the stream's life: only a frame's leading fields are rewritten.
    std::array<std::uint8_t, kFrameSize> m_frame{};
    std::array<std::uint8_t, kHeaderSize> m_responseHeader{};
    std::size_t m_responseHeaderFill = 0;
    std::array<std::uint8_t, kHeaderSize> m_containerHeader{};
    std::size_t m_containerHeaderFill = 0;
    std::int32_t m_blockBytes = 0;
    std::int32_t m_currentKey = -1;
    List* m_currentList = nullptr;
    std::uint32_t m_completedOnConnection = 0;
    std::string m_closeReason;
};

}  // namespace kor
