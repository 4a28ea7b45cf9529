#pragma once

#include "core/crypto/Isaac.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A loopback server end of the game protocol for tests, benchmarks and manual runs. It listens on
// 127.0.0.1 (an ephemeral port), accepts one client, plays a script of actions in order (send bytes
// in random splits, stall until resumed, close) on its own thread, and decodes every client message
// that arrives, with its own framing and key streams.
namespace kor::peer {

inline constexpr std::int32_t kNoSuchMessage = -3;

// Size kind of a server (0..214) or client (0..129) message; kNoSuchMessage outside the tables.
std::int32_t ServerSizeKind(std::int32_t opcode);
std::int32_t ClientSizeKind(std::int32_t opcode);

struct ServerFrame {
    std::int32_t opcode = 0;
    std::vector<std::uint8_t> payload;
};

struct ClientFrame {
    std::int32_t opcode = 0;
    std::vector<std::uint8_t> body;
};

// The server's XTEA over one 8-byte block in place: 32 cycles, big-endian words.
void XteaEncipherBlock(const std::array<std::uint32_t, 4>& key, std::uint8_t* block);
void XteaDecipherBlock(const std::array<std::uint32_t, 4>& key, std::uint8_t* block);

// Key words from a seeded ISAAC state: results taken from the last of each batch down.
class PeerKeyStream {
public:
    explicit PeerKeyStream(const std::array<std::uint32_t, 4>& seed);
    std::uint32_t Take();
    std::uint32_t Peek();

private:
    crypto::Isaac m_state;
    std::uint32_t m_left = 0;
};

class GamePeer {
public:
    // Listens at once; GetPort is 0 when that failed.
    GamePeer();
    ~GamePeer();
    GamePeer(const GamePeer&) = delete;
    GamePeer& operator=(const GamePeer&) = delete;

    std::uint16_t GetPort() const { return m_port; }

    // Seeds of the server-to-client and client-to-server key streams (none: opcodes as they are).
    // Set before the traffic they cover.
    void SetKeySeeds(std::optional<std::array<std::uint32_t, 4>> toClient,
                     std::optional<std::array<std::uint32_t, 4>> fromClient);

    // The wire form of one server message: opcode byte(s) raised by the to-client key words (taken
    // now), the length field by the size kind, the payload. EncodeOpcode gives the opcode bytes
    // alone, for any value up to 0x7FFF (the client's table ends at 214).
    std::vector<std::uint8_t> Encode(const ServerFrame& frame);
    std::vector<std::uint8_t> EncodeOpcode(std::int32_t opcode);

    // Script actions, played in order once a client is connected.
    // Bytes written in chunks of 1 to maxChunk bytes (0: one write), split by a seeded generator.
    void SendBytes(std::vector<std::uint8_t> bytes, std::uint32_t maxChunk = 0, std::uint32_t seed = 1);
    void SendFrames(const std::vector<ServerFrame>& frames, std::uint32_t maxChunk = 0, std::uint32_t seed = 1);
    // Holds the script here until Resume.
    void Stall();
    void Resume();
    // Closes the client's connection.
    void CloseConnection();

    bool IsClientConnected() const { return m_connected.load(); }
    // Every action queued so far has been played.
    bool IsIdle() const;
    std::uint64_t GetBytesSent() const { return m_bytesSent.load(); }
    // The client messages decoded so far, in order.
    std::vector<ClientFrame> GetFrames() const;
    std::size_t GetFrameCount() const;
    // A client byte decoded to an opcode outside the client table; decoding stopped there.
    bool HasDecodeError() const { return m_decodeError.load(); }

private:
    struct Action {
        enum Kind { Send, Stall, Close } kind;
        std::vector<std::uint8_t> bytes;
        std::uint32_t maxChunk = 0;
        std::uint32_t seed = 1;
    };

    void Run();
    bool PlayFront();  // false: wait for writability or a resume
    void ReadClient();
    void DecodeClient();

    int m_listenFd = -1;
    int m_clientFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_decodeError{false};
    std::atomic<std::uint64_t> m_bytesSent{0};

    mutable std::mutex m_mutex;
    std::deque<Action> m_actions;       // guarded by m_mutex
    bool m_resumed = false;             // guarded by m_mutex
    std::size_t m_frontOffset = 0;      // peer thread
    std::uint32_t m_chunkState = 1;     // peer thread
    bool m_frontStarted = false;        // peer thread
    std::vector<ClientFrame> m_frames;  // guarded by m_mutex

    std::optional<PeerKeyStream> m_toClient;    // caller thread (Encode)
    std::optional<PeerKeyStream> m_fromClient;  // peer thread after SetKeySeeds
    std::vector<std::uint8_t> m_inbox;          // peer thread
};

}  // namespace kor::peer
