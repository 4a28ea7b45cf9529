/*
 * Works out where pipe sockets live and builds the path of one pipe there. ResolvePipeFolder picks
 * a folder, creates it only when it is the fallback under /tmp, and then checks its kind, owner
 * and mode; MakePipePath checks the name first and joins it to that folder. The folder is resolved
 * anew for each path, so a change in its state shows at the next call. Failures come back as a
 * text for the caller to report.
 */
#include "core/pipe/NamedPipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kor::hal {

namespace {

std::string Describe(const char* what, const std::string& path, int error)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s", std::strerror(error));
    return std::string("pipe folder ") + path + ": " + what + " (" + text + ")";
}

}  // namespace

PipeFolder ResolvePipeFolder()
{
    PipeFolder folder;
    const uid_t self = geteuid();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset, which also means the path is never empty when front()
    // reads it below.
    const bool own = !runtime || !*runtime;
    folder.path = own ? "/tmp/kor-pipes-" + std::to_string(self) : std::string(runtime);
    if (folder.path.front() != '/') {
        folder.error = "pipe folder " + folder.path + ": not an absolute path";
        return folder;
    }
    // A folder left by an earlier run is accepted here, and the checks below decide whether it may
    // be used. A folder named by the environment is never created.
    if (own && ::mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) {
        folder.error = Describe("cannot be created", folder.path, errno);
        return folder;
    }
    // Checked through a descriptor opened without following a link, so the folder checked is the
    // folder used: a link planted in its place fails here. Nobody else can replace a folder that
    // only its owner may write to (the shared parent has the sticky bit).
    const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        folder.error = Describe("cannot be opened (missing, not a folder, or a link)", folder.path, errno);
        return folder;
    }
    struct stat info {};
    const int statResult = ::fstat(fd, &info);
    // Saved at once, as close() may overwrite errno before the message is built.
    const int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        folder.error = Describe("cannot be examined", folder.path, statError);
        return folder;
    }
    if (info.st_uid != self) {
        folder.error = "pipe folder " + folder.path + ": owned by user " + std::to_string(info.st_uid) +
                       ", not by this user " + std::to_string(self);
        return folder;
    }
    // The mask picks the group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused.
    if ((info.st_mode & 077) != 0) {
        char mode[16];
        std::snprintf(mode, sizeof(mode), "%03o", static_cast<unsigned>(info.st_mode & 0777));
        folder.error = "pipe folder " + folder.path + ": open to other users (mode " + mode + ")";
        return folder;
    }
    folder.ok = true;
    return folder;
}

bool MakePipePath(const std::string& baseName, const char* suffix, std::string& path, std::string& error)
{
    // The name must stay one path component: a slash would lead out of the folder, and a null byte
    // would cut the path short where it is passed on as a C string.
    if (baseName.empty() || baseName == "." || baseName == ".." || baseName.find('/') != std::string::npos ||
        baseName.find('\0') != std::string::npos) {
        error = "pipe name \"" + baseName + "\" is not a plain name";
        return false;
    }
    PipeFolder folder = ResolvePipeFolder();
    if (!folder.ok) {
        error = std::move(folder.error);
        return false;
    }
    path = folder.path + "/" + baseName + suffix;
    // The terminating null needs a place too, so a path as long as sun_path is already refused.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        error = "pipe path " + path + " is too long (" + std::to_string(path.size()) + " bytes, at most " +
                std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + ")";
        return false;
    }
    return true;
}

}  // namespace kor::hal
