/*
 * Tells on Linux whether a debugger is attached and whether Return was pressed on standard input,
 * through one shared probe. Both answers fall back to false when the source cannot be read.
 */
#include "sk2client/app/DebuggerProbe.h"

#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace kor {
namespace {

class SystemDebuggerProbe final : public DebuggerProbe {
public:
    bool IsDebuggerAttached() override
    {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        if (!status)
            return false;
        char line[256];
        bool attached = false;
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "TracerPid:", 10) == 0) {
                int pid = 0;
                // The kernel writes 0 here when no process is tracing this one, so any other
                // number means a debugger.
                attached = std::sscanf(line + 10, "%d", &pid) == 1 && pid != 0;
                break;
            }
        }
        std::fclose(status);
        return attached;
    }

    bool IsReturnPressed() override
    {
        // Drains what is waiting on standard input; a newline among it is the key press.
        for (int round = 0; round < 64; ++round) {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            // The zero timeout keeps this from blocking. Each round reads up to 256 bytes, so one
            // call takes in at most 16,384.
            if (poll(&input, 1, 0) != 1 || !(input.revents & POLLIN))
                return false;
            char buffer[256];
            ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input and a read error both count as no key press.
            if (count <= 0)
                return false;
            if (std::memchr(buffer, '\n', static_cast<std::size_t>(count)))
                return true;
        }
        return false;
    }
};

}  // namespace

DebuggerProbe& GetSystemDebuggerProbe()
{
    static SystemDebuggerProbe probe;
    return probe;
}

}  // namespace kor
