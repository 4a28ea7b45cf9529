#include "core/fs/File.h"

#include "core/fs/src/Native.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kor::hal {
namespace {

int ToOpenFlags(int flags)
{
    int result = O_CLOEXEC;
    switch (flags & 0x3) {
    case File::kWriteOnly: result |= O_WRONLY; break;
    case File::kReadWrite: result |= O_RDWR; break;
    default: result |= O_RDONLY; break;
    }
    if (flags & File::kAppend)
        result |= O_APPEND;
    if (flags & File::kCreate)
        result |= O_CREAT;
    if (flags & File::kTruncate)
        result |= O_TRUNC;
    if (flags & File::kExclusive)
        result |= O_EXCL;
    return result;
}

// pread until n bytes, the end of the file or an error (-1).
ssize_t ReadAt(int fd, char* destination, size_t n, off_t offset)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd, destination + done, n - done, offset + static_cast<off_t>(done));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

// Length of the line end starting at `at` (CR, LF or CR LF), reading one byte past the buffer
// when the CR is its last byte; 0 when there is no line end there.
size_t LineEndLength(int fd, const char* bytes, size_t count, size_t at, off_t bufferStart)
{
    char c;
    if (at < count) {
        c = bytes[at];
    } else if (ReadAt(fd, &c, 1, bufferStart + static_cast<off_t>(at)) != 1) {
        return 0;
    }
    if (c == '\n')
        return 1;
    if (c != '\r')
        return 0;
    char next;
    if (at + 1 < count)
        next = bytes[at + 1];
    else if (ReadAt(fd, &next, 1, bufferStart + static_cast<off_t>(at + 1)) != 1)
        return 1;
    return next == '\n' ? 2 : 1;
}

}  // namespace

File::File(File&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

bool File::Open(int flags, ErrorCode* error)
{
    detail::SetError(error, 0, 0);
    Close();
    std::string native = detail::ToNativePath(m_path);
    int fd = native.empty() ? -1 : ::open(native.c_str(), ToOpenFlags(flags), 0666);
    if (fd < 0) {
        detail::SetError(error, native.empty() ? ENOENT : errno, 0);
        return false;
    }
    m_fd = fd;
    return true;
}

std::optional<std::string> File::ReadLine()
{
    if (m_fd < 0)
        return std::nullopt;
    off_t start = ::lseek(m_fd, 0, SEEK_CUR);
    if (start < 0)
        return std::nullopt;
    char bytes[kMaxLineBytes];
    ssize_t got = ReadAt(m_fd, bytes, sizeof(bytes), start);
    if (got <= 0)
        return std::nullopt;
    size_t count = static_cast<size_t>(got);

    const void* found = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            found = bytes + i;
            break;
        }
    }
    size_t lineLength = found ? static_cast<size_t>(static_cast<const char*>(found) - bytes) : count;
    // A line that fills the whole piece may end right after it; that line end belongs to this
    // piece, or the next call would hand out a blank line that the file does not have.
    size_t endLength = (found || count == kMaxLineBytes) ? LineEndLength(m_fd, bytes, count, lineLength, start) : 0;
    ::lseek(m_fd, start + static_cast<off_t>(lineLength + endLength), SEEK_SET);
    return std::string(bytes, lineLength);
}

int64_t File::Read(void* destination, size_t n)
{
    for (;;) {
        ssize_t r = ::read(m_fd, destination, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int64_t File::Write(const void* data, size_t n)
{
    for (;;) {
        ssize_t r = ::write(m_fd, data, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int64_t File::Seek(int64_t offset, SeekOrigin origin)
{
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    return ::lseek(m_fd, static_cast<off_t>(offset), whence);
}

bool File::Close()
{
    if (m_fd < 0)
        return false;
    int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
}

}  // namespace kor::hal
