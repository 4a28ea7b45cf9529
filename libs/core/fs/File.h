#pragma once

#include "core/fs/Path.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor::hal {

struct ErrorCode;

// A file opened by descriptor. One owner, one thread at a time; closes itself when destroyed.
class File {
public:
    // Open flags; combine with '|'. Binary and random access are hints without effect here.
    enum OpenFlags : int {
        kReadOnly = 0x0,
        kWriteOnly = 0x1,
        kReadWrite = 0x2,
        kAppend = 0x8,
        kRandomAccess = 0x10,
        kCreate = 0x100,
        kTruncate = 0x200,
        kExclusive = 0x400,
        kBinary = 0x8000,
    };
    enum class SeekOrigin { Begin, Current, End };

    // Longest line piece ReadLine hands out; longer lines come back in pieces of this size.
    static constexpr size_t kMaxLineBytes = 1024;

    File() = default;
    explicit File(Path path) : m_path(std::move(path)) {}
    ~File() { Close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the path with OpenFlags; a created file gets read and write permission (less the
    // process's mask). Clears *error; on failure fills it with {errno, 0} and returns false.
    bool Open(int flags, ErrorCode* error = nullptr);

    // The next line without its CR, LF or CR LF end, at most kMaxLineBytes bytes; nullopt at the
    // end of the file or when the read fails. A blank line gives an empty string.
    std::optional<std::string> ReadLine();

    // Raw access for users of the descriptor; -1 on failure (errno set).
    int64_t Read(void* destination, size_t n);
    int64_t Write(const void* data, size_t n);
    int64_t Seek(int64_t offset, SeekOrigin origin);

    // Closes an open descriptor; true when it was open and closed without error.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    int GetDescriptor() const { return m_fd; }
    const Path& GetPath() const { return m_path; }
    void SetPath(Path path) { m_path = std::move(path); }

private:
    int m_fd = -1;
    Path m_path;
};

}  // namespace kor::hal
