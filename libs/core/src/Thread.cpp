#include "core/Thread.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace kor::hal {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
// The system keeps 15 bytes of a thread's name.
constexpr std::size_t kMaxSystemNameBytes = 15;

thread_local char t_name[kMaxNameBytes + 1];
// Length of at most limit bytes of text that does not split a UTF-8 sequence.
std::size_t CutAtCharacter(const char* text, std::size_t length, std::size_t limit)
{
    if (length <= limit)
        return length;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

}  // namespace

void SetThreadName(const char* name)
{
    if (!name)
        name = "";
    std::size_t length = CutAtCharacter(name, std::strlen(name), kMaxNameBytes);
    std::memcpy(t_name, name, length);
    t_name[length] = '\0';

    char systemName[kMaxSystemNameBytes + 1];
    std::size_t systemLength = CutAtCharacter(name, length, kMaxSystemNameBytes);
    std::memcpy(systemName, name, systemLength);
    systemName[systemLength] = '\0';
    pthread_setname_np(pthread_self(), systemName);
}

const char* GetThreadName() { return t_name; }

void SleepNanoseconds(std::uint64_t ns)
{
    if (ns == 0)
        return;
    // An absolute deadline keeps the total at least ns when signals interrupt the wait.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    std::uint64_t nanoseconds = static_cast<std::uint64_t>(deadline.tv_nsec) + ns % 1000000000u;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000u + nanoseconds / 1000000000u);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace kor::hal
