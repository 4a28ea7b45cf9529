/*
 * Carries length-prefixed messages over an anonymous pipe. Send and Receive each drop the
 * descriptor of the other direction first, so a channel object serves one direction once used.
 * Writes run under a guard that turns a vanished reader into a plain failure, and reads gather a
 * frame from however many pieces the pipe delivers. Descriptor 0 stands for none throughout, which
 * is why new pipes are moved above the standard descriptors.
 */
#include "core/pipe/FdChannel.h"

#include "core/io/ByteWriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>

namespace kor::hal {

namespace {

// Payloads arrive in steps of at most this much storage, so a length that the peer never fills
// costs no more memory than the bytes that did arrive (plus one step).
constexpr std::size_t kReceiveStep = 1u << 20;

// Keeps a write to a pipe whose reader has gone from ending the process: SIGPIPE is blocked on
// this thread for the guard's life, and one raised by the guarded writes is taken back out.
class BrokenPipeGuard {
public:
    BrokenPipeGuard()
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_previous);
        sigset_t pending;
        sigemptyset(&pending);
        // Checked once the signal is blocked: a SIGPIPE already pending belongs to someone else
        // and has to survive the guard.
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
    }
    ~BrokenPipeGuard()
    {
        // The signal must be consumed before the old mask returns, or unblocking would deliver it.
        // The zero timeout keeps this from waiting when nothing is pending.
        if (m_raised && !m_wasPending) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_set, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

    void NoteBrokenPipe() { m_raised = true; }

private:
    sigset_t m_set;
    sigset_t m_previous;
    bool m_wasPending = false;
    bool m_raised = false;
};

// Continues after partial writes until all bytes are out. A size of 0 succeeds without touching
// the descriptor.
bool WriteAll(int fd, const void* data, std::size_t size, BrokenPipeGuard& guard)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EPIPE)
            guard.NoteBrokenPipe();
        return false;
    }
    return true;
}

// End of file before size bytes counts as failure, even when some bytes were already read.
bool ReadAll(int fd, void* destination, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(destination);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got > 0) {
            bytes += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

// Moves a descriptor above the standard ones: 0 means none here, and a pipe on 1 or 2 would take
// the program's own output.
int AboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    // Picks the lowest free number from 3 up and keeps close-on-exec set. The old descriptor is
    // closed even if this fails, so the caller has only the result to look after.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// For example, "7" gives 7, while "2", "-5" and "12x" give 0.
int ParseDescriptor(const char* word)
{
    if (!word || !*word)
        return 0;
    long long value = 0;
    for (const char* c = word; *c; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        // Testing after every digit stops a long word before value can overflow.
        if (value > INT_MAX)
            return 0;
    }
    return value > 2 ? static_cast<int>(value) : 0;
}

}  // namespace

// Negative numbers become 0, so the rest of the class needs to test only for 0.
FdChannel::FdChannel(int readDescriptor, int writeDescriptor, bool owning)
    : m_readDescriptor(readDescriptor > 0 ? readDescriptor : 0),
      m_writeDescriptor(writeDescriptor > 0 ? writeDescriptor : 0),
      m_owning(owning)
{
}

FdChannel::~FdChannel() { Close(); }

// The source is left without descriptors or ownership, so its destructor closes nothing.
FdChannel::FdChannel(FdChannel&& other) noexcept
    : m_readDescriptor(std::exchange(other.m_readDescriptor, 0)),
      m_writeDescriptor(std::exchange(other.m_writeDescriptor, 0)),
      m_owning(std::exchange(other.m_owning, false))
{
}

FdChannel& FdChannel::operator=(FdChannel&& other) noexcept
{
    if (this != &other) {
        // The old pipe is finished first; if this channel owned it, its peer gets the end marker.
        Close();
        m_readDescriptor = std::exchange(other.m_readDescriptor, 0);
        m_writeDescriptor = std::exchange(other.m_writeDescriptor, 0);
        m_owning = std::exchange(other.m_owning, false);
    }
    return *this;
}

FdChannel FdChannel::Create()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return FdChannel();
    const int readFd = AboveStandard(fds[0]);
    const int writeFd = AboveStandard(fds[1]);
    // Both moves have run by now, so when one failed the other descriptor is still open and must
    // be closed here.
    if (readFd < 0 || writeFd < 0) {
        if (readFd >= 0)
            ::close(readFd);
        if (writeFd >= 0)
            ::close(writeFd);
        return FdChannel();
    }
    return FdChannel(readFd, writeFd, true);
}

FdChannel FdChannel::FromArguments(const char* readWord, const char* writeWord)
{
    return FdChannel(ParseDescriptor(readWord), ParseDescriptor(writeWord), false);
}

bool FdChannel::AllowInheritInChild(int descriptor)
{
    // Reads the flags first so that only close-on-exec changes; a descriptor that is not open
    // fails at this call.
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags >= 0 && ::fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

// Ignores ownership: Send and Receive close the unused side in a non-owning channel too. Zeroing
// the member makes further calls harmless.
void FdChannel::CloseDescriptor(int& descriptor)
{
    if (descriptor != 0) {
        ::close(descriptor);
        descriptor = 0;
    }
}

bool FdChannel::Send(const io::ByteWriter& message)
{
    // While this process held a read descriptor of its own, a write would not fail after the peer
    // had gone. This runs even when the checks below refuse the message.
    CloseDescriptor(m_readDescriptor);
    const std::span<const std::uint8_t> payload = message.Written();
    // The receiver reads the length as a signed 32-bit value, so anything larger would arrive as
    // negative.
    if (m_writeDescriptor == 0 || message.HasFailed() || payload.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    const auto size = static_cast<std::uint32_t>(payload.size());
    // Lowest byte first: 300 bytes is sent as 44, 1, 0, 0.
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                    static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    // One guard spans both writes. An empty payload sends just the four zero bytes, which the peer
    // takes as the end marker.
    BrokenPipeGuard guard;
    return WriteAll(m_writeDescriptor, header, sizeof(header), guard) &&
           WriteAll(m_writeDescriptor, payload.data(), payload.size(), guard);
}

io::ByteReader FdChannel::Receive()
{
    // End of file arrives only when every write descriptor is closed, so keeping our own would
    // leave a read waiting after the peer had gone.
    CloseDescriptor(m_writeDescriptor);
    std::uint8_t header[4] = {0, 0, 0, 0};
    if (m_readDescriptor == 0 || !ReadAll(m_readDescriptor, header, sizeof(header)))
        return io::ByteReader();
    // The top byte is widened to unsigned before the shift, since shifting it as an int could
    // reach the sign bit.
    const auto length = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                                  static_cast<std::uint32_t>(header[3]) << 24);
    if (length <= 0)
        return io::ByteReader();
    const auto size = static_cast<std::size_t>(length);

    ByteBuffer buffer;
    std::size_t received = 0;
    while (received < size) {
        if (received == buffer.Size()) {
            // Storage starts at one step and doubles, capped at the frame size: a 3 MiB payload
            // gets 1, 2, then 3 MiB. The bytes already received are kept at each growth.
            const std::size_t grown = buffer.Size() == 0 ? kReceiveStep : buffer.Size() * 2;
            buffer.SetSize(grown < size ? grown : size, kSetSizeKeep | kSetSizeReallocate | kSetSizeNoFill);
        }
        const ssize_t got = ::read(m_readDescriptor, buffer.Data() + received, buffer.Size() - received);
        if (got > 0)
            received += static_cast<std::size_t>(got);
        else if (got == 0 || errno != EINTR)
            return io::ByteReader();
    }
    // The cap makes the buffer exactly size bytes long here, so the reader sees the payload and
    // nothing beyond it.
    return io::ByteReader(std::move(buffer));
}

void FdChannel::Close()
{
    // A non-owning channel sends no end marker and leaves its descriptors open.
    if (!m_owning)
        return;
    CloseDescriptor(m_readDescriptor);
    if (m_writeDescriptor != 0) {
        const std::uint8_t marker[4] = {0, 0, 0, 0};
        BrokenPipeGuard guard;
        // The result is ignored because a peer that has already gone needs no marker; the
        // descriptor is closed either way, and a second Close finds nothing to do.
        WriteAll(m_writeDescriptor, marker, sizeof(marker), guard);
        CloseDescriptor(m_writeDescriptor);
    }
}

}  // namespace kor::hal
