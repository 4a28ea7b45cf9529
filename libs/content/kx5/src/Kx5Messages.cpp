/*
 * Turns the messages between the kx5 client and its worker into bytes and back. An encoder fills a
 * growable writer with an id byte and then the fields, and NewMessage moves that writer into a
 * pooled buffer. The request decoders expect a reader that already stands past the id byte, while
 * WorkerReply::Parse reads the id itself and picks the fields by it. Nothing but the order and
 * width of the fields ties the two directions together, so a change in an Encode needs the same
 * change in its Decode.
 */
#include "content/kx5/Kx5Messages.h"

#include "core/workers/MessageBufferPool.h"

#include <utility>

namespace kor::Kx5 {
namespace {

void WriteText(io::ByteWriter& writer, const std::string& text)
{
    writer.WriteCString(text);
}

// Reads a zero-terminated 8-bit text as it is (no code-page conversion).
bool ReadText(io::ByteReader& reader, std::string& out)
{
    // The result holds this text alone, whatever the string held before. If the input ends before
    // the zero, the characters read so far stay in it.
    out.clear();
    while (true) {
        const std::uint8_t c = reader.ReadUInt8();
        // Tested before the zero check, so that input running out counts as a failure and not as
        // the end of the text.
        if (reader.HasFailed())
            return false;
        if (c == 0)
            return true;
        out.push_back(static_cast<char>(c));
    }
}

shared_ptr<core::MessageBuffer> IdOnly(std::uint8_t id)
{
    io::ByteWriter writer = io::ByteWriter::Growable(1);
    writer.WriteUInt8(id);
    return NewMessage(std::move(writer));
}

// Copies length bytes and moves the reader past them. The length is compared with what remains
// before the vector is filled, so a length field larger than the message neither allocates that
// much nor reads past the end.
bool ReadPayload(io::ByteReader& reader, std::size_t length, std::vector<std::uint8_t>& out)
{
    if (length > reader.Remaining()) {
        // WorkerReply::Parse ignores the returned bool and learns of the failure through this
        // mark.
        reader.MarkFailed();
        return false;
    }
    out.assign(reader.Data() + reader.Position(), reader.Data() + reader.Position() + length);
    reader.Skip(length);
    return true;
}

}  // namespace

shared_ptr<core::MessageBuffer> NewMessage(io::ByteWriter&& writer)
{
    return ObjectPool<core::MessageBuffer>::MakeShared(std::move(writer));
}

// Both forms carry the three texts; only Connect adds the product, the handshake and the count.
// The handshake length travels in 16 bits, so it can describe at most 65,535 bytes.
shared_ptr<core::MessageBuffer> ConnectMessage::Encode(bool setAddressesOnly) const
{
    io::ByteWriter writer = io::ByteWriter::Growable(64 + handshake.size());
    writer.WriteUInt8(static_cast<std::uint8_t>(setAddressesOnly ? Kx5ClientMessage::SetAddresses
                                                                 : Kx5ClientMessage::Connect));
    WriteText(writer, primaryAddress);
    WriteText(writer, httpBase);
    WriteText(writer, secondaryAddress);
    if (!setAddressesOnly) {
        writer.WriteUInt8(product);
        writer.WriteUInt16(static_cast<std::uint16_t>(handshake.size()));
        writer.WriteBytes(handshake.data(), handshake.size());
        writer.WriteUInt16(announcedCount);
    }
    return NewMessage(std::move(writer));
}

// The flag must match the id byte the caller has already read. When it is set, decoding stops
// after the texts, and product, handshake and announcedCount keep their earlier values.
bool ConnectMessage::Decode(io::ByteReader& reader, bool setAddressesOnly)
{
    if (!ReadText(reader, primaryAddress) || !ReadText(reader, httpBase) || !ReadText(reader, secondaryAddress))
        return false;
    if (setAddressesOnly)
        return true;
    product = reader.ReadUInt8();
    const std::uint16_t length = reader.ReadUInt16();
    if (reader.HasFailed() || !ReadPayload(reader, length, handshake))
        return false;
    announcedCount = reader.ReadUInt16();
    return !reader.HasFailed();
}

shared_ptr<core::MessageBuffer> GroupRequest::Encode() const
{
    // 21 fixed bytes (1 + 1 + 4 + 4 + 1 + 1 + 4 + 4 + 1) and 64 for the optional digest.
    io::ByteWriter writer = io::ByteWriter::Growable(85);
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5ClientMessage::GetGroup));
    writer.WriteUInt8(archive);
    writer.WriteUInt32(group);
    writer.WriteUInt32(fileCount);
    writer.WriteUInt8(kind);
    writer.WriteUInt8(flags);
    writer.WriteUInt32(crc);
    writer.WriteUInt32(version);
    writer.WriteUInt8(priority);
    if (flags & kGroupHasDigest)
        writer.WriteBytes(digest.data(), digest.size());
    return NewMessage(std::move(writer));
}

bool GroupRequest::Decode(io::ByteReader& reader)
{
    archive = reader.ReadUInt8();
    group = reader.ReadUInt32();
    fileCount = reader.ReadUInt32();
    kind = reader.ReadUInt8();
    flags = reader.ReadUInt8();
    crc = reader.ReadUInt32();
    version = reader.ReadUInt32();
    priority = reader.ReadUInt8();
    // Without the flag no digest bytes follow, and digest keeps what it held before.
    if (flags & kGroupHasDigest)
        reader.ReadBytes(digest.data(), digest.size());
    return !reader.HasFailed();
}

shared_ptr<core::MessageBuffer> EncodeGetMasterIndex()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::GetMasterIndex));
}

shared_ptr<core::MessageBuffer> EncodeGetHttpMasterIndex()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::GetHttpMasterIndex));
}

shared_ptr<core::MessageBuffer> EncodeStopRetrying()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::StopRetrying));
}

shared_ptr<core::MessageBuffer> EncodeDiagnosticRequest()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::DiagnosticRequest));
}

shared_ptr<core::MessageBuffer> EncodeCloseConnection()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::CloseConnection));
}

shared_ptr<core::MessageBuffer> EncodeReleaseHttpFetcher()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::ReleaseHttpFetcher));
}

shared_ptr<core::MessageBuffer> EncodeReconnect()
{
    return IdOnly(static_cast<std::uint8_t>(Kx5ClientMessage::Reconnect));
}

shared_ptr<core::MessageBuffer> EncodeGetReferenceTable(std::uint8_t archive, std::uint32_t crc,
                                                        std::span<const std::uint8_t, 64> digest)
{
    // 1 for the id, 1 for the archive, 4 for the checksum and 64 for the digest.
    io::ByteWriter writer = io::ByteWriter::Growable(70);
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5ClientMessage::GetReferenceTable));
    writer.WriteUInt8(archive);
    writer.WriteUInt32(crc);
    writer.WriteBytes(digest.data(), digest.size());
    return NewMessage(std::move(writer));
}

// Only the payloads and hasUsePayload are reset for each message. The other fields keep values
// from an earlier Parse unless this id carries them, so read them according to id. An id without a
// case returns false.
bool WorkerReply::Parse(const core::MessageBuffer& message)
{
    io::ByteReader reader(message.Data(), message.Size());
    id = static_cast<Kx5WorkerMessage>(reader.ReadUInt8());
    payload.clear();
    usePayload.clear();
    hasUsePayload = false;
    switch (id) {
    case Kx5WorkerMessage::ConnectionState:
        attempts = reader.ReadUInt32();
        code = reader.ReadInt32();
        break;
    case Kx5WorkerMessage::MasterIndex:
    case Kx5WorkerMessage::HttpMasterIndex:
        // The length argument is evaluated before ReadPayload runs, so the reader then stands on
        // the first payload byte. The two index messages use a 16-bit length, tables and groups a
        // 32-bit one.
        ReadPayload(reader, reader.ReadUInt16(), payload);
        break;
    case Kx5WorkerMessage::ReferenceTable:
        archive = reader.ReadUInt8();
        status = reader.ReadUInt8();
        if (status == kTableOk)
            ReadPayload(reader, reader.ReadUInt32(), payload);
        break;
    case Kx5WorkerMessage::GroupData:
        archive = reader.ReadUInt8();
        group = reader.ReadUInt32();
        requestClass = reader.ReadUInt8();
        status = reader.ReadUInt8();
        if (status == kGroupOk) {
            ReadPayload(reader, reader.ReadUInt32(), payload);
            // A class 1 reply brings a second block with its own length right after the first; for
            // other classes hasUsePayload stays false.
            if (requestClass == 1) {
                hasUsePayload = true;
                ReadPayload(reader, reader.ReadUInt32(), usePayload);
            }
        }
        break;
    default:
        return false;
    }
    return !reader.HasFailed();
}

// Returns an empty vector when the text is too long for the length byte.
std::vector<std::uint8_t> BuildHandshake(std::int32_t build, std::int32_t revision, const std::string& text,
                                         std::uint8_t language)
{
    // The length byte counts the text and 10 more bytes.
    if (text.size() > 245)
        return {};
    io::ByteWriter writer = io::ByteWriter::Growable(16 + text.size());
    writer.WriteUInt8(15);
    // Counts what follows this byte: two 4-byte integers, the text, its ending zero and the
    // language. For "abc" it is 13 and the whole handshake takes 15 bytes; 245 characters give
    // 255, the most a byte can hold.
    writer.WriteUInt8(static_cast<std::uint8_t>(text.size() + 10));
    writer.WriteInt32(build);
    writer.WriteInt32(revision);
    writer.WriteCString(text);
    writer.WriteUInt8(language);
    const auto written = writer.Written();
    return {written.begin(), written.end()};
}

}  // namespace kor::Kx5
