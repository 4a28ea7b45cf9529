#include "core/packet/Packet.h"

#include <utility>

namespace kor::net {
namespace {

// The buffer sizes of the declared-size classes; one-byte length bodies take the largest.
constexpr std::size_t kSmallBuffer = 20;
constexpr std::size_t kMediumBuffer = 98;
constexpr std::size_t kLargeBuffer = 260;

std::size_t BufferSizeFor(std::int32_t sizeKind)
{
    if (sizeKind < 0)
        return kLargeBuffer;
    const std::size_t body = static_cast<std::size_t>(sizeKind);
    const std::size_t sizeClass = body <= 18 ? kSmallBuffer : body <= 98 ? kMediumBuffer : kLargeBuffer;
    // The opcode byte comes first, so a class is too small for a body that fills it.
    return sizeClass > body ? sizeClass : body + 1;
}

}  // namespace

void Packet::Init(std::int32_t opcode, std::int32_t sizeKind)
{
    m_opcode = opcode;
    m_sizeKind = sizeKind;
    m_senderValue = 0;
    ByteBuffer buffer;
    buffer.SetSize(BufferSizeFor(sizeKind), kSetSizeReallocate | kSetSizeNoFill);
    // Assigning releases the previous buffer before this one is in use.
    m_writer = io::ByteWriter(std::move(buffer), sizeKind == kSizeShortLength);
}

bool Packet::IsSendable() const
{
    if (m_writer.HasFailed())
        return false;
    const std::size_t written = m_writer.Position();
    if (m_sizeKind == kSizeByteLength)
        return written <= 1 + 1 + kMaxByteLengthBody;
    if (m_sizeKind == kSizeShortLength)
        return written <= 1 + 2 + kMaxShortLengthBody;
    return true;
}

}  // namespace kor::net
