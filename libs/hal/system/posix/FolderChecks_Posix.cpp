#include "hal/system/InstanceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kor {

std::optional<std::string> InstanceFiles::AcceptableFolder(const std::string& value)
{
    if (value.empty() || value[0] != '/')
        return std::nullopt;
    char* resolved = ::realpath(value.c_str(), nullptr);
    if (!resolved)
        return std::nullopt;
    std::string canonical(resolved);
    std::free(resolved);
    struct stat info;
    if (::stat(canonical.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return canonical;
}

bool TryLockFileByte(hal::File& file, std::int64_t offset)
{
    if (!file.IsOpen() || offset < 0)
        return false;
    // Locks of the open file description: two opens conflict even within one process, and the lock
    // goes with the last descriptor of the open.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    return ::fcntl(file.GetDescriptor(), F_OFD_SETLK, &lock) == 0;
}

}  // namespace kor
