/*
 * Answers questions about paths and creates, deletes, moves and copies files and folders through
 * POSIX calls. The helpers that change the disk hand back 0 or an errno; methods with an ErrorCode
 * turn that into windowsError through SystemErrorFromErrno, the others reduce it to a bool.
 * Nothing is remembered between calls, so a check such as IsFile and the operation after it look
 * at the disk separately.
 */
#include "core/fs/FileSystem.h"

#include "core/fs/src/Native.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kor::hal {
namespace {

using detail::SetError;
using detail::SystemErrorFromErrno;
using detail::ToNativePath;

// Only the owner may change a folder made for the program's shared data: the data folders are
// per-user here, so "every user" is the owner.
constexpr mode_t kSharedFolderMode = 0700;
constexpr mode_t kDefaultFolderMode = 0777;  // less the process's mask, like any new folder

// Follows symbolic links, so a dangling link looks missing, as does a path that stat cannot reach
// for another reason, such as a folder without search permission.
bool StatPath(const Path& path, struct stat& st)
{
    std::string native = ToNativePath(path);
    return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

// mkdir; 0 on success, else errno.
int MakeFolder(const Path& path, mode_t mode)
{
    std::string native = ToNativePath(path);
    if (::mkdir(native.c_str(), mode) == 0)
        return 0;
    return errno;
}

// Without trailing separators, so that ".../share/" and ".../share" compare equal.
std::string_view TrimSeparators(std::string_view path)
{
    // Stops at one character so that the root "/" does not become empty.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    return path;
}

bool SameFolder(std::string_view a, std::string_view b)
{
    return ToNativePath(TrimSeparators(a)) == ToNativePath(TrimSeparators(b));
}

// Empties the folder open as dirFd (which this call owns and closes). Symbolic links are removed,
// never followed, so the walk cannot leave the folder. Returns 0, or the errno that stopped it.
int DeleteContentsAt(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        int err = errno;
        ::close(dirFd);
        return err;
    }
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and leaves errno alone at the end;
        // clearing it first makes 0 mean "finished".
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            result = errno;
            break;
        }
        const char* name = entry->d_name;
        if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not fill in d_type. The entry itself is then examined, so a link to
        // a folder still counts as a link.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                result = errno;
                break;
            }
            isFolder = S_ISDIR(st.st_mode);
        }
        if (isFolder) {
            int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                result = errno;
                break;
            }
            // The child call closes childFd whatever happens. The first failure ends the walk at
            // every level, and what was already deleted stays deleted.
            result = DeleteContentsAt(childFd);
            if (result == 0 && ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                result = errno;
        } else if (::unlinkat(dirFd, name, 0) != 0) {
            result = errno;
        }
        if (result != 0)
            break;
    }
    ::closedir(dir);
    return result;
}

// Copies an open regular file into a new file; 0 or errno.
int CopyContents(int from, int to)
{
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        // write may take fewer bytes than asked: after 65536 read and 40000 written, the next pass
        // writes the remaining 25536 from offset 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
}

// Copy with an exclusive create; 0 or errno. A failed copy removes what it wrote.
int CopyFile(const std::string& from, const std::string& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(in);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    // O_EXCL fails with EEXIST when the target exists, so the unlink below is reached only for a
    // file that this call created.
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return err;
    }
    int err = CopyContents(in, out);
    // close can report a write error that was held back until then; an earlier error from the copy
    // takes precedence.
    if (::close(out) != 0 && err == 0)
        err = errno;
    ::close(in);
    if (err != 0)
        ::unlink(to.c_str());
    return err;
}

// Rename without replacing; 0 or errno.
int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    // These two mean that the flag or the call is not supported. Other errors, such as EEXIST for
    // a taken target or EXDEV, are final and go to the caller.
    if (err != EINVAL && err != ENOSYS)
        return err;
    // File systems without the no-replace rename: a hard link refuses an existing target.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return errno;
    // Folders cannot be hard-linked, so the error of the rename stands.
    if (S_ISDIR(st.st_mode))
        return err;
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    // Both names exist at this point. If the old one cannot be removed, the new one is taken away
    // again, leaving the file where it was.
    if (::unlink(from.c_str()) != 0) {
        err = errno;
        ::unlink(to.c_str());
        return err;
    }
    return 0;
}

}  // namespace

// An empty Path means that neither the variable nor HOME holds an absolute path. With HOME=/home/u
// and XDG_DATA_HOME unset, CommonData gives /home/u/.local/share.
Path FileSystem::GetKnownFolder(KnownFolder folder)
{
    const char* variable = folder == KnownFolder::CommonData ? "XDG_DATA_HOME" : "XDG_CACHE_HOME";
    const char* fallback = folder == KnownFolder::CommonData ? ".local/share" : ".cache";
    // Relative values are invalid for these variables and fall back to the default.
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return Path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return Path();
    return Path::Join(home, fallback);
}

bool FileSystem::Exists(const Path& path)
{
    struct stat st;
    return StatPath(path, st);
}

bool FileSystem::IsFile(const Path& path)
{
    struct stat st;
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool FileSystem::IsDirectory(const Path& path)
{
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FileSystem::CreateDirectoryWithAcl(const Path& path)
{
    int err = MakeFolder(path, kSharedFolderMode);
    return err == 0 || err == EEXIST;
}

// Recursion makes missing parents from the top down. A path without a parent, such as "/a" or "a",
// is not created, so "/a/b" fails unless "/a" already exists.
bool FileSystem::CreateDirectories(const Path& path)
{
    if (Exists(path))
        return true;
    Path parent = Path::GetParent(path);
    if (parent.IsEmpty())
        return Exists(path);
    if (!Exists(parent) && !CreateDirectories(parent))
        return false;
    if (!Exists(parent))
        return Exists(path);

    Path common = GetKnownFolder(KnownFolder::CommonData);
    // Only direct children of the common data folder get 0700: ~/.local/share/app does, while
    // ~/.local/share/app/logs gets the default mode.
    mode_t mode = (!common.IsEmpty() && SameFolder(parent, common)) ? kSharedFolderMode : kDefaultFolderMode;
    int err = MakeFolder(path, mode);
    if (err == 0)
        return Exists(path);
    // A trailing separator leads here: "/x/y/" has the parent "/x/y", which the recursion has just
    // made, so mkdir finds the folder present.
    return err == EEXIST;
}

bool FileSystem::DeleteContents(const Path& folder, ErrorCode* error)
{
    SetError(error, 0, 0);
    std::string native = ToNativePath(folder);
    int fd = native.empty() ? -1 : ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, 0, SystemErrorFromErrno(native.empty() ? ENOENT : errno));
        return false;
    }
    int err = DeleteContentsAt(fd);
    if (err != 0) {
        SetError(error, 0, SystemErrorFromErrno(err));
        return false;
    }
    // Success leaves a non-zero code (18) too, so callers must go by the return value.
    SetError(error, 0, kErrorNoMoreFiles);
    return true;
}

bool FileSystem::DeleteFile(const Path& path, ErrorCode* error)
{
    // A missing path also ends here, with 1006 rather than 2. A link to a file passes, and unlink
    // then removes the link, not its target.
    if (!IsFile(path)) {
        SetError(error, 0, kErrorNotAFile);
        return false;
    }
    std::string native = ToNativePath(path);
    if (::unlink(native.c_str()) != 0) {
        SetError(error, 0, SystemErrorFromErrno(errno));
        return false;
    }
    return true;
}

bool FileSystem::RemoveEmptyDirectory(const Path& folder, ErrorCode* error)
{
    if (!IsDirectory(folder)) {
        SetError(error, 0, kErrorNotAFolder);
        return false;
    }
    std::string native = ToNativePath(folder);
    // A folder that cannot be listed counts as empty; the removal then tells.
    if (DIR* dir = ::opendir(native.c_str())) {
        bool empty = true;
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
                empty = false;
                break;
            }
        }
        ::closedir(dir);
        if (!empty) {
            SetError(error, 0, kErrorFolderNotEmpty);
            return false;
        }
    }
    if (::rmdir(native.c_str()) != 0) {
        SetError(error, 0, SystemErrorFromErrno(errno));
        return false;
    }
    SetError(error, 0, 0);
    return true;
}

bool FileSystem::Move(const Path& from, const Path& to, ErrorCode* error)
{
    std::string source = ToNativePath(from);
    std::string target = ToNativePath(to);
    int err = RenameNoReplace(source, target);
    if (err == EXDEV) {
        // Another file system: a file is copied and the original removed; folders stay put.
        struct stat st;
        // lstat sees a symbolic link as a link, so links, like folders, keep EXDEV and the caller
        // gets kErrorNotSameDevice.
        if (::lstat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            err = CopyFile(source, target);
            // When the original cannot be removed the copy is deleted, so a failed move does not
            // leave two files.
            if (err == 0 && ::unlink(source.c_str()) != 0) {
                err = errno;
                ::unlink(target.c_str());
            }
        }
    }
    if (err != 0) {
        SetError(error, 0, SystemErrorFromErrno(err));
        return false;
    }
    SetError(error, 0, 0);
    return true;
}

bool FileSystem::Copy(const Path& from, const Path& to)
{
    return CopyFile(ToNativePath(from), ToNativePath(to)) == 0;
}

}  // namespace kor::hal
