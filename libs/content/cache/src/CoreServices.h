#pragma once

// The core services the cache code leans on, in the shapes it uses: file operations that fill an
// error pair {C run-time error number, system code}, the monotonic clock, the pool set-up of the
// store threads and a joinable thread.

#include "core/ErrorCode.h"
#include "core/Time.h"
#include "core/fs/FileSystem.h"
#include "core/fs/Path.h"
#include "heap/Pools.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace kor::content::services {

inline std::string JoinPath(std::string_view left, std::string_view right)
{
    return hal::Path::Join(left, right).String();
}

inline bool Exists(const std::string& path) { return hal::FileSystem::Exists(path); }
inline bool IsFile(const std::string& path) { return hal::FileSystem::IsFile(path); }
inline bool IsDirectory(const std::string& path) { return hal::FileSystem::IsDirectory(path); }

// True when the folder exists afterwards; a file in its place is a failure (ENOTDIR).
inline bool CreateDirectories(const std::string& path, hal::ErrorCode* error = nullptr)
{
    if (hal::FileSystem::Exists(path) && !hal::FileSystem::IsDirectory(path)) {
        if (error)
            *error = {ENOTDIR, 0};
        return false;
    }
    errno = 0;
    if (hal::FileSystem::CreateDirectories(path))
        return true;
    if (error)
        *error = {errno ? errno : EIO, 0};
    return false;
}

inline bool DeleteFile(const std::string& path, hal::ErrorCode* error = nullptr)
{
    return hal::FileSystem::DeleteFile(path, error);
}

inline bool RemoveEmptyDirectory(const std::string& path, hal::ErrorCode* error = nullptr)
{
    return hal::FileSystem::RemoveEmptyDirectory(path, error);
}

// Never replaces an existing target; across file systems the file is copied and the source removed.
inline bool Move(const std::string& source, const std::string& target, hal::ErrorCode* error = nullptr)
{
    return hal::FileSystem::Move(source, target, error);
}

inline std::uint64_t GetMilliseconds() { return kor::GetMilliseconds(); }

// A thread calls this first thing in its main function, and OnThreadPoolsExit last.
inline void ConfigureStoreWriterPools() { memory::ConfigureThreadPools(memory::PoolProfile::StoreWriter); }
inline void OnThreadPoolsExit() { memory::OnThreadPoolsExit(); }

// A joinable thread.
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

}  // namespace kor::content::services
