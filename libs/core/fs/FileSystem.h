#pragma once

#include "core/fs/Path.h"
#include "core/fs/SystemErrors.h"

namespace kor::hal {

struct ErrorCode;

// Stateless file-system operations on UTF-8 paths. Any thread; operations on the same paths from
// several threads behave as the file system lets them. Functions that take an ErrorCode* accept
// null; codes in windowsError are those of core/fs/SystemErrors.h.
class FileSystem {
public:
    enum class KnownFolder {
        CommonData,  // the program's shared data (content cache, launcher files): $XDG_DATA_HOME
        LocalData,   // the user's local data: $XDG_CACHE_HOME
    };

    // The folder, or an empty path when neither the variable nor $HOME is set.
    static Path GetKnownFolder(KnownFolder folder);

    static bool Exists(const Path& path);
    static bool IsFile(const Path& path);       // exists and is not a folder
    static bool IsDirectory(const Path& path);  // exists and is a folder

    // Creates one folder that only its owner may change (owner: all rights; others: none).
    // True when it was created or already existed.
    static bool CreateDirectoryWithAcl(const Path& path);

    // Creates every missing folder of the path. True when the folder exists afterwards. A folder
    // made directly inside the common data folder is made by CreateDirectoryWithAcl.
    static bool CreateDirectories(const Path& path);

    // Deletes everything inside the folder, depth first; the folder stays. Clears *error. False
    // with {0, code} when the folder cannot be listed or something in it cannot be removed (the
    // walk stops there); true after a complete run, *error then {0, kErrorNoMoreFiles}.
    static bool DeleteContents(const Path& folder, ErrorCode* error = nullptr);
    // The same operation under the name the content store uses.
    static bool DeleteTree(const Path& folder, ErrorCode* error = nullptr) { return DeleteContents(folder, error); }

    // Not a file: {0, kErrorNotAFile}. Failure: {0, code}. Success leaves *error untouched.
    static bool DeleteFile(const Path& path, ErrorCode* error = nullptr);

    // Not a folder: {0, kErrorNotAFolder}. Not empty: {0, kErrorFolderNotEmpty}. Removal failure:
    // {0, code}. Success clears *error.
    static bool RemoveEmptyDirectory(const Path& folder, ErrorCode* error = nullptr);

    // Moves or renames a file or folder; never replaces an existing target (then {0,
    // kErrorFileExists}). Success clears *error.
    static bool Move(const Path& from, const Path& to, ErrorCode* error = nullptr);

    // Copies a file; fails when the target exists. A failed copy leaves no partial target.
    static bool Copy(const Path& from, const Path& to);
};

}  // namespace kor::hal
