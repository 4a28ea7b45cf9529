/*
 * Translates between the program's conventions and the system's: path separators on the way in,
 * errno values on the way out. Both functions are pure, and the file operations call them around
 * their system calls.
 */
#include "core/fs/src/Native.h"

#include "core/fs/SystemErrors.h"

#include <cerrno>

namespace kor::hal::detail {

std::string ToNativePath(std::string_view path)
{
    std::string native(path);
    for (char& c : native) {
        // Every backslash is replaced, so "a\b" means b inside a; a file whose name really
        // contains a backslash cannot be reached.
        if (c == '\\')
            c = '/';
    }
    return native;
}

int32_t SystemErrorFromErrno(int err)
{
    struct Mapping {
        int err;
        int32_t code;
    };
    static constexpr Mapping kMappings[] = {
        {ENOENT, kErrorFileNotFound},      {ENOTDIR, kErrorPathNotFound},
        {EMFILE, kErrorTooManyOpenFiles},  {ENFILE, kErrorTooManyOpenFiles},
        {EACCES, kErrorAccessDenied},      {EPERM, kErrorAccessDenied},
        {ENOMEM, kErrorNotEnoughMemory},   {EXDEV, kErrorNotSameDevice},
        {EROFS, kErrorWriteProtect},       {EBUSY, kErrorSharingViolation},
        {ETXTBSY, kErrorSharingViolation}, {ENOTEMPTY, kErrorFolderNotEmpty},
        {EEXIST, kErrorFileExists},        {EINVAL, kErrorInvalidParameter},
        {ENOSPC, kErrorDiskFull},          {EDQUOT, kErrorDiskFull},
        {ENAMETOOLONG, kErrorFileNameTooLong}, {ELOOP, kErrorCannotResolveName},
        {EISDIR, kErrorNotAFile},          {EIO, kErrorIoDevice},
        {ENOSYS, kErrorInvalidFunction},   {EOPNOTSUPP, kErrorInvalidFunction},
    };
    if (err == 0)
        return 0;
    // Several errno values may share a code (EACCES and EPERM both give 5), so the mapping cannot
    // be reversed.
    for (const Mapping& m : kMappings) {
        if (m.err == err)
            return m.code;
    }
    // An unlisted errno still reports a failure, as 31.
    return kErrorGeneralFailure;
}

}  // namespace kor::hal::detail
