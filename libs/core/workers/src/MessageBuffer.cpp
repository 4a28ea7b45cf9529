/*
 * Builds message bodies by taking over existing byte storage or allocating a zeroed block, and
 * hands out readers that start at the stored position.
 */
#include "core/workers/MessageBuffer.h"

#include <utility>

namespace kor::core {

// m_size reads the moved-into m_bytes, which relies on m_bytes being declared first.
MessageBuffer::MessageBuffer(ByteBuffer&& bytes) : m_bytes(std::move(bytes)), m_size(m_bytes.Size()) {}

MessageBuffer::MessageBuffer(io::ByteWriter&& writer)
{
    // Read before the release, which empties the writer.
    const std::size_t written = writer.Position();
    m_bytes = writer.ReleaseBuffer();
    m_size = written;
}

MessageBuffer::MessageBuffer(std::size_t size) : m_bytes(size), m_size(size) {}

shared_ptr<MessageBuffer> MessageBuffer::Create(io::ByteWriter&& writer)
{
    return MakeShared<MessageBuffer>(std::move(writer));
}

io::ByteReader MessageBuffer::Reader() const
{
    io::ByteReader reader(m_bytes.Data(), m_size);
    reader.SetPosition(static_cast<std::size_t>(m_position));
    return reader;
}

}  // namespace kor::core
