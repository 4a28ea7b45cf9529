#pragma once

// Stand-ins for core services that the cache code needs but that are not in this tree yet: the
// file system (core/fs), the worker threads and the per-thread pool configuration (core/workers,
// heap). Every use of those services in the cache code goes through this one file, so that the
// switch to the real ones touches nothing else. The shapes follow the real entries: paths are
// UTF-8 strings, failures fill an error pair {C run-time error number, system code}.

#include "core/ErrorCode.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kor::content::pending {

namespace detail {

inline void SetError(hal::ErrorCode* error, const std::error_code& ec)
{
    if (error)
        *error = {ec ? ec.value() : 0, 0};
}

inline void SetError(hal::ErrorCode* error, int crtError)
{
    if (error)
        *error = {crtError, 0};
}

}  // namespace detail

// left, one separator unless left already ends in one, then right; right alone when left is empty.
inline std::string JoinPath(std::string_view left, std::string_view right)
{
    std::string path(left);
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    path += right;
    return path;
}

inline bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

inline bool IsFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

inline bool IsDirectory(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Creates the folder and every missing parent; true when the folder exists afterwards.
inline bool CreateDirectories(const std::string& path, hal::ErrorCode* error = nullptr)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (std::filesystem::is_directory(path)) {
        detail::SetError(error, 0);
        return true;
    }
    detail::SetError(error, ec ? ec.value() : ENOTDIR);
    return false;
}

// False with {ENOENT} when the path is not an existing file.
inline bool DeleteFile(const std::string& path, hal::ErrorCode* error = nullptr)
{
    if (!IsFile(path)) {
        detail::SetError(error, ENOENT);
        return false;
    }
    std::error_code ec;
    const bool removed = std::filesystem::remove(path, ec);
    detail::SetError(error, ec);
    return removed && !ec;
}

// Removes the folder only when it holds no entry.
inline bool RemoveEmptyDirectory(const std::string& path, hal::ErrorCode* error = nullptr)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        detail::SetError(error, ENOTDIR);
        return false;
    }
    if (!std::filesystem::is_empty(path, ec) || ec) {
        detail::SetError(error, ec ? ec.value() : ENOTEMPTY);
        return false;
    }
    std::filesystem::remove(path, ec);
    detail::SetError(error, ec);
    return !ec;
}

// Moves a file; an existing target makes it fail with {EEXIST}. Across file systems the file is
// copied and the source removed.
inline bool Move(const std::string& source, const std::string& target, hal::ErrorCode* error = nullptr)
{
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) {
        detail::SetError(error, EEXIST);
        return false;
    }
    std::filesystem::rename(source, target, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        if (std::filesystem::copy_file(source, target, ec) && !ec)
            std::filesystem::remove(source, ec);
    }
    detail::SetError(error, ec);
    return !ec;
}

// Monotonic milliseconds.
inline std::uint64_t GetMilliseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The kinds of thread whose pools the heap configures when they start.
enum class ThreadKind { StoreWriter };

// The single call site per thread kind: a thread calls this first thing in its main function.
// Becomes kor::memory::ConfigureThreadPools(kind) when the pool configuration is merged; until
// then the thread allocates from the shared pools and the heap.
inline void ConfigureThreadPools(ThreadKind) {}

// Called last in the thread's main function; becomes kor::memory::OnThreadPoolsExit.
inline void OnThreadPoolsExit() {}

// A joinable thread; becomes a core worker thread when those are merged.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { Join(); }

    // False when the system cannot start a thread.
    bool Start(std::function<void()> body)
    {
        try {
            m_thread = std::thread(std::move(body));
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool IsRunning() const { return m_thread.joinable(); }
    bool IsCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }

    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

}  // namespace kor::content::pending
