/*
 * Decides whether a folder path may be used, creating the folder when it is missing. The path is
 * checked first as text, then created part by part if nothing is there, and last checked on disk,
 * so a new folder must pass the same tests as an existing one. The first failing test ends the
 * work and gives its reason.
 */
#include "sk2client/launcher/LauncherFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kor {
namespace {

bool Fail(std::string* why, std::string text)
{
    if (why)
        *why = std::move(text);
    return false;
}

bool IsCanonicalForm(const std::string& path, std::string* why)
{
    if (path.size() < 2 || path[0] != '/')
        return Fail(why, "not an absolute folder path");
    if (path.back() == '/')
        return Fail(why, "ends with '/'");
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return Fail(why, "has an empty, '.' or '..' part");
        start = end + 1;
    }
    return true;
}

bool IsPrivateFolder(const std::string& path, std::string* why)
{
    struct stat info {};
    // lstat does not follow a link in the last part, so a link to a folder fails the S_ISDIR test
    // instead of being judged by its target.
    if (::lstat(path.c_str(), &info) != 0)
        return Fail(why, std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        return Fail(why, "is not a folder (or is a link)");
    if (info.st_uid != ::geteuid())
        return Fail(why, "belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return Fail(why, "may be written by group or others");
    char resolved[PATH_MAX];
    // Catches links in the earlier parts. The text is already in canonical form, so a resolved
    // path that differs from it is taken as a sign of a link.
    if (!::realpath(path.c_str(), resolved) || path != resolved)
        return Fail(why, "passes through a link");
    return true;
}

}  // namespace

std::optional<std::string> AcceptLauncherFolder(const std::string& path, std::string* why)
{
    if (!IsCanonicalForm(path, why))
        return std::nullopt;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            Fail(why, std::string("cannot be read: ") + std::strerror(errno));
            return std::nullopt;
        }
        // Creates each missing part, privately; parts that exist are left as they are.
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
            // For "/a/b/c" the prefixes are "/a", "/a/b" and "/a/b/c"; EEXIST is the normal answer
            // for the leading ones.
            if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
                Fail(why, "cannot be created: " + std::string(std::strerror(errno)));
                return std::nullopt;
            }
            if (slash == std::string::npos)
                break;
        }
    }
    if (!IsPrivateFolder(path, why))
        return std::nullopt;
    return path;
}

}  // namespace kor
