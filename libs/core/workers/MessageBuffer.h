#pragma once

#include "core/SharedPtr.h"
#include "core/io/ByteReader.h"
#include "core/io/ByteWriter.h"
#include "core/io/FixedArray.h"

#include <cstddef>
#include <cstdint>

namespace kor::core {

// The body of one worker message or reply: bytes and a position. The sender fills it (usually through
// a ByteWriter) and hands a shared handle to Worker::Post or Worker::PostToMain; the position is set
// back to 0 before the receiver sees it. By convention the first byte is a message code. One thread
// at a time: the sender until it posts, then the receiver.
class MessageBuffer {
public:
    MessageBuffer() = default;

    // The whole buffer is the body.
    explicit MessageBuffer(ByteBuffer&& bytes);

    // The body is what the writer wrote (its first Position() bytes); the writer is left empty.
    explicit MessageBuffer(io::ByteWriter&& writer);

    // A zero-filled body of size bytes, for senders that write in place through Data().
    explicit MessageBuffer(std::size_t size);

    // A shared buffer of the bytes the writer wrote; never empty.
    static shared_ptr<MessageBuffer> Create(io::ByteWriter&& writer);

    std::size_t Size() const { return m_size; }
    const std::uint8_t* Data() const { return m_bytes.Data(); }
    std::uint8_t* Data() { return m_bytes.Data(); }

    std::uint64_t GetPosition() const { return m_position; }
    // A position past the end is kept at the end.
    void SetPosition(std::uint64_t position) { m_position = position < m_size ? position : m_size; }

    // A bounds-checked reader over the body, starting at the position. It views this buffer's bytes
    // and is valid while the buffer lives.
    io::ByteReader Reader() const;

private:
    ByteBuffer m_bytes;
    std::size_t m_size = 0;  // the body: the first m_size bytes of m_bytes
    std::uint64_t m_position = 0;
};

}  // namespace kor::core
