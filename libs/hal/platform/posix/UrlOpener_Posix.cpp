/*
 * Hands a URL to the desktop's xdg-open in a process of its own; true means only that the process
 * started.
 */
#include "hal/platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kor::hal {

bool OpenWithDesktop(const std::string& url)
{
    // A leading dash would be read as an option.
    if (url.empty() || url.front() == '-')
        return false;
    char opener[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {opener, argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0)
        return false;
    // Collects the child's exit without blocking the caller, so no zombie stays behind.
    std::thread([child] {
        int status = 0;
        ::waitpid(child, &status, 0);
    }).detach();
    return true;
}

}  // namespace kor::hal
