#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

// Runs a body in a forked child and reports how the child ended. The child has no core dumps
// and is ended by SIGALRM if it hangs, so a deadlock shows as a failure instead of a stall.
namespace kor::testing {

struct ChildResult {
    bool exited = false;
    int exitCode = -1;
    bool signalled = false;
    int signal = 0;
};

template <class Body>
ChildResult RunInChild(Body body, unsigned watchdogSeconds = 30)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        alarm(watchdogSeconds);
        body();
        _exit(0);
    }
    ChildResult result;
    if (pid < 0)
        return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signalled = WIFSIGNALED(status);
    result.signal = result.signalled ? WTERMSIG(status) : 0;
    return result;
}

// An object in memory shared with forked children, so that a child's findings reach the test.
template <class T>
class SharedRecord {
public:
    SharedRecord()
    {
        void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        m_value = memory == MAP_FAILED ? nullptr : new (memory) T();
    }
    ~SharedRecord()
    {
        if (m_value) {
            m_value->~T();
            munmap(m_value, sizeof(T));
        }
    }
    SharedRecord(const SharedRecord&) = delete;
    SharedRecord& operator=(const SharedRecord&) = delete;

    T* operator->() { return m_value; }
    T& operator*() { return *m_value; }
    bool IsValid() const { return m_value != nullptr; }

private:
    T* m_value;
};

}  // namespace kor::testing
