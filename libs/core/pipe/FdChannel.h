#pragma once

#include "core/io/ByteReader.h"

#include <cstdint>

namespace kor::io {
class ByteWriter;
}

namespace kor::hal {

// A message channel over one anonymous pipe between this process and a child it started (or,
// in the child, its parent). Every message is one frame: payload length n (signed 32-bit
// little-endian), then n bytes. A frame with n = 0 is the end marker: the writer has closed.
//
// Descriptor value 0 means none (0 is never a channel descriptor). The creating process owns its
// descriptors; a child builds a non-owning channel from the numbers on its command line. A sender
// only writes and a receiver only reads: the first Send closes the read descriptor and the first
// Receive the write descriptor. One thread at a time.
//
// Handing the pipe to a child: the descriptors are made close-on-exec, so that no other child
// started meanwhile by another thread inherits them. The code that starts the child clears the
// flag on exactly the descriptors the child gets, in the child, between fork and exec
// (AllowInheritInChild), and passes their numbers as decimal words.
class FdChannel {
public:
    // A channel with no descriptors.
    FdChannel() = default;
    // Takes the two descriptors (0 for none); owning channels close them.
    FdChannel(int readDescriptor, int writeDescriptor, bool owning);
    // An owning channel is closed as Close does: the peer reads the end marker.
    ~FdChannel();

    FdChannel(FdChannel&& other) noexcept;
    FdChannel& operator=(FdChannel&& other) noexcept;
    FdChannel(const FdChannel&) = delete;
    FdChannel& operator=(const FdChannel&) = delete;

    // A fresh owning channel on a new pipe, both descriptors close-on-exec and never 0, 1 or 2. On
    // failure the channel holds no descriptors (IsOpen false).
    static FdChannel Create();

    // The child's non-owning channel from the two decimal words of its command line. A word that is
    // not a whole decimal number above 2 that fits in an int gives descriptor 0 (none).
    static FdChannel FromArguments(const char* readWord, const char* writeWord);

    // Sends the writer's written bytes as one frame (retrying interrupted and partial writes).
    // False on a failed write, a message longer than the largest frame, or a failed writer; a peer
    // that has gone gives false, never a broken-pipe signal.
    bool Send(const io::ByteWriter& message);

    // The next message's payload at position 0; an empty reader for the end marker, end of file,
    // a failed read or a negative length.
    io::ByteReader Receive();

    // Owning channels: closes the read descriptor, writes the end marker on the write descriptor and
    // closes it. Non-owning channels: nothing.
    void Close();

    int GetReadDescriptor() const { return m_readDescriptor; }
    int GetWriteDescriptor() const { return m_writeDescriptor; }
    bool IsOwning() const { return m_owning; }
    bool IsOpen() const { return m_readDescriptor != 0 || m_writeDescriptor != 0; }

    // In a forked child before exec (async-signal-safe): lets the descriptor survive exec. False
    // when the descriptor is not open.
    static bool AllowInheritInChild(int descriptor);

private:
    void CloseDescriptor(int& descriptor);

    int m_readDescriptor = 0;
    int m_writeDescriptor = 0;
    bool m_owning = false;
};

}  // namespace kor::hal
