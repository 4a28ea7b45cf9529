/*
 * Builds message headers and decodes the bodies the launcher sends. The reader's position carries
 * the progress from ReadHeader into the body functions, so fields must be read in wire order. A
 * hello reply cut short keeps what was decoded before the cut, while a folder pair is returned
 * whole or not at all.
 */
#include "sk2client/launcher/protocol/LauncherMessages.h"

#include <cstring>

namespace kor::launcher {

io::ByteWriter BeginMessage(std::uint16_t opcode, std::uint16_t version, std::size_t bodySize)
{
    // The 4 is the header's two u16 fields: a body of 2 bytes gets room for 6.
    io::ByteWriter writer = io::ByteWriter::Fixed(bodySize + 4);
    writer.WriteUInt16(opcode);
    writer.WriteUInt16(version);
    return writer;
}

std::optional<MessageHeader> ReadHeader(io::ByteReader& reader)
{
    if (reader.Remaining() < 4)
        return std::nullopt;
    MessageHeader header;
    header.opcode = reader.ReadUInt16();
    header.version = reader.ReadUInt16();
    return header;
}

bool ReadRawText(io::ByteReader& reader, std::string& out)
{
    if (reader.Remaining() == 0) {
        reader.MarkFailed();
        return false;
    }
    const std::uint8_t* start = reader.Data() + reader.Position();
    // The search is bounded by the bytes left, so a text without its zero cannot run on past the
    // payload. For "ab" and a zero, length is 2 and the reader moves 3.
    const void* zero = std::memchr(start, 0, reader.Remaining());
    if (!zero) {
        reader.MarkFailed();
        return false;
    }
    const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
    out.assign(reinterpret_cast<const char*>(start), length);
    reader.Skip(length + 1);
    return true;
}

std::optional<LauncherFolders> ReadFolders(io::ByteReader& reader)
{
    LauncherFolders folders;
    if (!ReadRawText(reader, folders.cacheFolder) || !ReadRawText(reader, folders.userFolder))
        return std::nullopt;
    return folders;
}

HelloReply ReadHelloReply(io::ByteReader& reader, std::uint16_t messageVersion)
{
    HelloReply reply;
    if (!reader.Skip(8)) {
        reply.truncated = true;
        return reply;
    }
    if (reader.Remaining() > 0) {
        // Later fields can only follow both texts. Two empty texts, one zero byte each, therefore
        // still count as a folder pair.
        reply.folders = ReadFolders(reader);
        if (!reply.folders) {
            reply.truncated = true;
            return reply;
        }
    }
    if (reader.Remaining() == 0)
        return reply;  // version 1
    if (reader.Remaining() < 2) {
        reply.truncated = true;
        return reply;
    }
    reply.launcherVersion = reader.ReadUInt16();
    // This tests the version in the message header, not the launcher version read just above; the
    // two are independent.
    if (messageVersion >= 2) {
        if (reader.Remaining() < 1) {
            reply.truncated = true;
            return reply;
        }
        reply.preferencesStart = reader.ReadUInt8() == 1;
    }
    if (reader.Remaining() < 2) {
        reply.truncated = true;
        return reply;
    }
    reply.settingsFlags = reader.ReadUInt16();
    if (reply.settingsFlags & kSettingsTitle) {
        std::string title;
        if (!ReadRawText(reader, title)) {
            reply.truncated = true;
            return reply;
        }
        reply.title = std::move(title);
    }
    if (reply.settingsFlags & kSettingsSizes) {
        if (reader.Remaining() < 12) {
            reply.truncated = true;
            return reply;
        }
        std::array<std::uint16_t, 6> sizes{};
        for (std::uint16_t& value : sizes)
            value = reader.ReadUInt16();
        reply.sizes = sizes;
    }
    if (reply.settingsFlags & kSettingsPlacement) {
        if (reader.Remaining() < 2) {
            reply.truncated = true;
            return reply;
        }
        const std::uint16_t length = reader.ReadUInt16();
        if (reader.Remaining() < length) {
            reply.truncated = true;
            return reply;
        }
        // A record of another size is still read whole, and this is not a truncation: 10 bytes
        // leave placement unset and refusedPlacementLength at 10.
        std::vector<std::uint8_t> record(length);
        reader.ReadBytes(record.data(), length);
        if (length == kPlacementSize)
            reply.placement = std::move(record);
        else
            reply.refusedPlacementLength = length;
    }
    return reply;
}

MenuCaptions ReadMenuCaptions(io::ByteReader& reader)
{
    MenuCaptions captions;
    for (std::optional<std::string>& caption : captions) {
        std::string text;
        reader.ReadString(text);
        // After a failed read the start of the next text is unknown, so the remaining captions
        // stay unset too.
        if (reader.HasFailed())
            break;
        caption = std::move(text);
    }
    return captions;
}

}  // namespace kor::launcher
