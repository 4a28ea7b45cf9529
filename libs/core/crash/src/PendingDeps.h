#pragma once

// Stand-ins for two services that other parts of the core library provide: the per-thread
// name and the program's reference-counted handle. Logging and crash handling reach them only
// through this file, so that switching to the real ones changes nothing else.
//
// Requirements on the real services: the name read must be async-signal-safe (a plain
// thread-local buffer), because the crash handler reads it inside a signal handler.

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

namespace kor::core::pending {

inline thread_local char t_threadName[256];

// The calling thread's name; empty until the thread names itself. Async-signal-safe.
inline const char* GetThreadName() { return t_threadName; }

// Replaces the calling thread's name; the system sees its first 15 bytes.
inline void SetThreadName(const char* name)
{
    std::size_t length = name ? std::strlen(name) : 0;
    if (length >= sizeof t_threadName)
        length = sizeof t_threadName - 1;
    if (length)
        std::memcpy(t_threadName, name, length);
    t_threadName[length] = '\0';
    char systemName[16];
    std::size_t systemLength = length < 15 ? length : 15;
    std::memcpy(systemName, t_threadName, systemLength);
    systemName[systemLength] = '\0';
    pthread_setname_np(pthread_self(), systemName);
}

template <class T>
using SharedHandle = std::shared_ptr<T>;

template <class T, class... Args>
SharedHandle<T> MakeShared(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace kor::core::pending
