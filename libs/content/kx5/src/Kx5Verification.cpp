/*
 * Turns a finished fetch into one reply: either a short status saying why the content was refused,
 * or the checked bytes behind a kTableOk or kGroupOk header. Both handlers take the same path, CRC
 * first, then the digest if one is expected, then decompression, and stop at the first step that
 * fails. Groups go further, since request class, file count and kind decide whether the payload is
 * laid out anew, converted, or sent in two forms.
 */
#include "content/kx5/Kx5Container.h"
#include "content/kx5/Kx5Worker.h"
#include "content/kx5/src/Kx5Log.h"
#include "core/crypto/Whirlpool.h"
#include "core/hash/Crc32.h"

#include <cstring>
#include <string>
#include <utility>

// Verification and delivery of fetched content, on the worker thread: CRC-32 and Whirlpool checks
// against what the client expects, decompression, and the payloads of the replies.
namespace kor {
namespace {

bool DigestMatches(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 64>& expected)
{
    const auto digest = crypto::Whirlpool::Compute(bytes);
    return std::memcmp(digest.data(), expected.data(), digest.size()) == 0;
}

void WritePayload(io::ByteWriter& writer, std::span<const std::uint8_t> payload)
{
    writer.WriteUInt32(static_cast<std::uint32_t>(payload.size()));
    writer.WriteBytes(payload.data(), payload.size());
}

}  // namespace

// The archive passed here is the one the table describes, which HandleGetReferenceTable takes from
// the request's group. Both checks run over the container as fetched, so bytes that fail them
// never reach the decompressor.
void Kx5Worker::OnReferenceTable(std::int32_t archive, const Kx5BufferRef& data, const Kx5Expectation& expectation)
{
    const auto id = static_cast<std::uint8_t>(archive);
    // Missing data becomes an empty span, so it runs through the same checks and still ends in a
    // reply.
    const std::span<const std::uint8_t> bytes = data ? data->Span() : std::span<const std::uint8_t>{};
    const char* host = m_currentAddress.c_str();
    if (const std::uint32_t crc = hash::Crc32(bytes); crc != expectation.crc) {
        Kx5Log(kLogWarning, "content server %s: reference table %d: CRC-32 %08x, expected %08x; refused", host, archive,
               crc, expectation.crc);
        PostReferenceTableStatus(id, Kx5::kTableCrcMismatch);
        return;
    }
    if (expectation.hasDigest && !DigestMatches(bytes, expectation.digest)) {
        Kx5Log(kLogWarning, "content server %s: reference table %d: Whirlpool digest does not match the master index's; refused",
               host, archive);
        PostReferenceTableStatus(id, Kx5::kTableDigestMismatch);
        return;
    }
    ByteBuffer table;
    if (Kx5::DecompressContainer(table, bytes) != Kx5::kStatusOk) {
        Kx5Log(kLogWarning, "content server %s: reference table %d: container of %zu bytes does not decompress", host,
               archive, bytes.size());
        PostReferenceTableStatus(id, Kx5::kTableFailed);
        return;
    }
    // The 7 fixed bytes are message id, archive, status and the four-byte length from
    // WritePayload. A refusal from PostReferenceTableStatus ends after the first three, so a
    // reader must look at the status before it expects a length.
    io::ByteWriter writer = io::ByteWriter::Growable(7 + table.Size());
    writer.WriteUInt8(static_cast<std::uint8_t>(Kx5WorkerMessage::ReferenceTable));
    writer.WriteUInt8(id);
    writer.WriteUInt8(Kx5::kTableOk);
    WritePayload(writer, table.Span());
    PostReply(std::move(writer));
}

void Kx5Worker::OnGroupData(std::int32_t archive, std::int32_t group, const Kx5BufferRef& data,
                            const Kx5Expectation& expectation, std::uint8_t requestClass)
{
    const auto archiveId = static_cast<std::uint8_t>(archive);
    const auto groupId = static_cast<std::uint32_t>(group);
    const std::size_t size = data ? data->Size() : 0;
    const char* host = expectation.viaHttp ? m_httpBase.c_str() : m_currentAddress.c_str();
    // Null data counts as size 0, so this test also guards the data->Span() call and the
    // subtraction below, which would wrap round for a body shorter than the reserve.
    if (size <= static_cast<std::size_t>(kGroupReservedBytes)) {
        // An empty body with its reserved bytes: nothing to verify, but the client must hear of it.
        Kx5Log(kLogWarning, "content server %s: group %d/%d: response holds no container", host, archive, group);
        PostGroupStatus(archiveId, groupId, requestClass, Kx5::kGroupCorrupt);
        return;
    }
    const std::span<const std::uint8_t> fetched = data->Span();
    // The reserved bytes at the end are not part of the container: CRC, digest and decompression
    // leave them out, while a kept copy includes them. The two spans must not be swapped.
    const std::span<const std::uint8_t> container = fetched.first(size - kGroupReservedBytes);
    const std::uint32_t crc = expectation.hasReceivedCrc ? expectation.receivedCrc : hash::Crc32(container);
    if (crc != expectation.crc) {
        Kx5Log(kLogWarning, "content server %s: group %d/%d: CRC-32 %08x, expected %08x; refused", host, archive, group,
               crc, expectation.crc);
        PostGroupStatus(archiveId, groupId, requestClass, Kx5::kGroupCrcMismatch);
        return;
    }
    if (expectation.hasDigest && !DigestMatches(container, expectation.digest)) {
        Kx5Log(kLogWarning, "content server %s: group %d/%d: Whirlpool digest does not match the table's; refused", host,
               archive, group);
        PostGroupStatus(archiveId, groupId, requestClass, Kx5::kGroupDigestMismatch);
        return;
    }

    // Writes the same eight bytes as PostGroupStatus, so the two must change together. The reserve
    // of 16 adds room for two length prefixes: 100 stored and 300 usable bytes take 8 + 4 + 100 +
    // 4 + 300 = 416, which is 16 + 400.
    const auto header = [&](std::size_t payloadBytes) {
        io::ByteWriter writer = io::ByteWriter::Growable(16 + payloadBytes);
        writer.WriteUInt8(static_cast<std::uint8_t>(Kx5WorkerMessage::GroupData));
        writer.WriteUInt8(archiveId);
        writer.WriteUInt32(groupId);
        writer.WriteUInt8(requestClass);
        writer.WriteUInt8(Kx5::kGroupOk);
        return writer;
    };

    // This exit lies after the checks but before decompression, so kGroupOk here does not say that
    // the container unpacks.
    if (requestClass == 0 && expectation.keepContainer) {
        // Prefetched for the disk cache in the form it stores: nothing to decompress.
        io::ByteWriter writer = header(fetched.size());
        WritePayload(writer, fetched);
        PostReply(std::move(writer));
        return;
    }

    ByteBuffer payload;
    if (Kx5::DecompressContainer(payload, container) != Kx5::kStatusOk) {
        Kx5Log(kLogWarning, "content server %s: group %d/%d: container of %zu bytes does not decompress", host, archive,
               group, container.size());
        PostGroupStatus(archiveId, groupId, requestClass, Kx5::kGroupCorrupt);
        return;
    }
    // The classes differ for a file count of 0: class 1 sends it through RelayoutGroup, class 0
    // takes it as a single file. A count of 1 is left as it is in both, and 2 or more is laid out
    // anew in both.
    const bool multiFile = requestClass == 1 ? expectation.fileCount != 1 : expectation.fileCount >= 2;
    if (multiFile) {
        ByteBuffer indexed;
        std::string error;
        if (!Kx5::RelayoutGroup(indexed, payload.Span(), expectation.fileCount, &error)) {
            Kx5Log(kLogWarning, "content server %s: group %d/%d: %s", host, archive, group, error.c_str());
            PostGroupStatus(archiveId, groupId, requestClass, Kx5::kGroupCorrupt);
            return;
        }
        payload = std::move(indexed);
    }
    // Class 0 converts image groups of any file count, class 1 only those not laid out anew.
    // Conversion changes payload in place, and if it stops early that is only logged: the reply
    // still goes out with kGroupOk.
    const bool convert = expectation.kind == Kx5::kKindImages && (requestClass == 0 || !multiFile);
    if (convert && !Kx5::ConvertImageGroup(payload))
        Kx5Log(kLogWarning, "group %d/%d: image conversion stopped after %zu bytes", archive, group, payload.Size());

    if (requestClass == 0) {
        io::ByteWriter writer = header(payload.Size());
        WritePayload(writer, payload.Span());
        PostReply(std::move(writer));
        return;
    }
    // Class 1: the stored payload, then the payload for use. The disk cache stores the container as
    // fetched when asked to, except for converted images, which it stores converted.
    const std::span<const std::uint8_t> stored = expectation.keepContainer && !convert ? fetched : payload.Span();
    // The two blocks hold the same bytes unless the container was kept unconverted; then the first
    // is the body as fetched, reserved bytes included.
    io::ByteWriter writer = header(stored.size() + payload.Size());
    WritePayload(writer, stored);
    WritePayload(writer, payload.Span());
    PostReply(std::move(writer));
}

}  // namespace kor
