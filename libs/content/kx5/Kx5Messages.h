#pragma once

#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/workers/MessageBuffer.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The byte messages between the content client (main thread) and the transport worker. The first
// byte is the message id; integers are big-endian; strings are zero-terminated 8-bit text.
namespace kor {

enum class Kx5ClientMessage : std::uint8_t {
    Connect = 2,
    SetAddresses = 7,
    GetMasterIndex = 10,
    GetReferenceTable = 20,
    GetGroup = 30,
    GetHttpMasterIndex = 40,
    // The content server said the client is out of date: no further connection attempts.
    StopRetrying = 50,
    // Developer diagnostics: a request frame of kind 7 (its other bytes zero) on an accepted
    // connection; closing the connection (the worker then handles it as a loss).
    DiagnosticRequest = 60,
    CloseConnection = 61,
    // The client reset: the HTTP fetcher is released (its requests answered with their failure
    // replies) and a fresh one made; the transport connects again on its next step.
    ReleaseHttpFetcher = 62,
    Reconnect = 63,
};

enum class Kx5WorkerMessage : std::uint8_t {
    Text = 1,
    ConnectionState = 6,
    MasterIndex = 10,
    ReferenceTable = 20,
    GroupData = 30,
    HttpMasterIndex = 40,
};

}  // namespace kor

namespace kor::Kx5 {

// GetGroup flag bits.
inline constexpr std::uint8_t kGroupViaHttp = 1;
inline constexpr std::uint8_t kGroupUrgent = 2;  // class 1: the client wants the data now
inline constexpr std::uint8_t kGroupSent = 4;
inline constexpr std::uint8_t kGroupHasDigest = 8;
inline constexpr std::uint8_t kGroupKeepContainer = 16;

// GroupData statuses.
inline constexpr std::uint8_t kGroupOk = 0;
inline constexpr std::uint8_t kGroupCrcMismatch = 1;
inline constexpr std::uint8_t kGroupDigestMismatch = 2;
inline constexpr std::uint8_t kGroupCorrupt = 5;   // decompression or the response's lengths failed
inline constexpr std::uint8_t kGroupNotSent = 6;   // not fetched; ask again later

// ReferenceTable statuses.
inline constexpr std::uint8_t kTableOk = 0;
inline constexpr std::uint8_t kTableCrcMismatch = 1;
inline constexpr std::uint8_t kTableDigestMismatch = 2;
inline constexpr std::uint8_t kTableFailed = 3;    // decompression failed or not sent

// The content kind whose groups are converted from PNG images to raw pixels.
inline constexpr std::uint8_t kKindImages = 3;

// The announced values are read into a 1,000-byte buffer.
inline constexpr std::uint16_t kMaxAnnouncedCount = 250;

// ConnectionState codes below zero: failures of the transport itself, each counted as a failed
// attempt. The server's own refusal codes are 1 to 255.
inline constexpr std::int32_t kConnectFailed = -1;    // no connection could be made
inline constexpr std::int32_t kConnectNoAnswer = -2;  // connected, but the handshake went unanswered
inline constexpr std::int32_t kConnectLost = -3;      // accepted, then lost before any answer was whole

// A message body from the process-wide pool of message holders (first block 16,192 holders, each
// further block as large as all before it). Any thread.
shared_ptr<core::MessageBuffer> NewMessage(io::ByteWriter&& writer);

// Connect (2) and SetAddresses (7, without the last four fields).
struct ConnectMessage {
    std::string primaryAddress;    // "host:port"
    std::string httpBase;          // scheme, host and port, no trailing slash
    std::string secondaryAddress;  // "host:port"
    std::uint8_t product = 0;
    std::vector<std::uint8_t> handshake;
    std::uint16_t announcedCount = 0;

    shared_ptr<core::MessageBuffer> Encode(bool setAddressesOnly = false) const;
    // From the byte after the id; false when the body is truncated.
    bool Decode(io::ByteReader& reader, bool setAddressesOnly = false);
};

// GetGroup (30).
struct GroupRequest {
    std::uint8_t archive = 0;
    std::uint32_t group = 0;
    std::uint32_t fileCount = 1;
    std::uint8_t kind = 0;
    std::uint8_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t version = 0;
    std::uint8_t priority = 0;
    std::array<std::uint8_t, 64> digest{};  // sent when flags has kGroupHasDigest

    shared_ptr<core::MessageBuffer> Encode() const;
    bool Decode(io::ByteReader& reader);
    std::uint8_t GetClass() const { return (flags & kGroupUrgent) ? 1 : 0; }
};

shared_ptr<core::MessageBuffer> EncodeGetMasterIndex();
shared_ptr<core::MessageBuffer> EncodeGetHttpMasterIndex();
shared_ptr<core::MessageBuffer> EncodeStopRetrying();
shared_ptr<core::MessageBuffer> EncodeDiagnosticRequest();
shared_ptr<core::MessageBuffer> EncodeCloseConnection();
shared_ptr<core::MessageBuffer> EncodeReleaseHttpFetcher();
shared_ptr<core::MessageBuffer> EncodeReconnect();
shared_ptr<core::MessageBuffer> EncodeGetReferenceTable(std::uint8_t archive, std::uint32_t crc,
                                                        std::span<const std::uint8_t, 64> digest);

// A worker reply, parsed (for the client and the tests). Payload spans view the message's bytes.
struct WorkerReply {
    Kx5WorkerMessage id = Kx5WorkerMessage::Text;
    // ConnectionState
    std::uint32_t attempts = 0;
    std::int32_t code = 0;
    // ReferenceTable, GroupData
    std::uint8_t archive = 0;
    std::uint32_t group = 0;
    std::uint8_t requestClass = 0;
    std::uint8_t status = 0;
    // MasterIndex and HttpMasterIndex: the index; ReferenceTable: the table; GroupData: the stored
    // payload (and usePayload for class 1).
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> usePayload;
    bool hasUsePayload = false;

    // False for an unknown id or a body that does not fit its lengths.
    bool Parse(const core::MessageBuffer& message);
};

// The content handshake the application shell sends first on every connection: opcode 15, the
// length of what follows, the build and its revision, the text (zero-terminated) and the interface
// language. Empty for a text longer than 245 bytes, which the length byte cannot count.
std::vector<std::uint8_t> BuildHandshake(std::int32_t build, std::int32_t revision, const std::string& text,
                                         std::uint8_t language);

}  // namespace kor::Kx5
