#pragma once

#include "core/fs/File.h"
#include "core/fs/Path.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kor {

// The client's folders, the launcher's preferences and the instance lock.
//
// Folders, each named after the maker ("Korvane") under a per-user system folder:
//   common  $XDG_DATA_HOME/Korvane (default ~/.local/share/Korvane); the launcher's files lie in
//           its "launcher" folder: "preferences.cfg" and "instance.lock";
//   user    the same folder, unless the launcher's "user_folder" names another;
//   cache   $XDG_CACHE_HOME/Korvane (default ~/.cache/Korvane), unless "cache_folder" names another;
//   pictures the user's pictures folder.
// Folders made here are the user's alone (mode 0700).
//
// Several clients may run side by side: each holds a one-byte lock at offset n (0..15) of
// "instance.lock" for its whole life, and n is its instance number, which separates its files.
//
// Main thread, during start-up; the folder texts are set before other threads read them.
class InstanceFiles {
public:
    static constexpr const char* kMakerFolder = "Korvane";
    static constexpr const char* kLauncherFolder = "launcher";
    static constexpr const char* kPreferencesFile = "preferences.cfg";
    static constexpr const char* kLockFile = "instance.lock";
    static constexpr std::int32_t kLockSlots = 16;

    // The system folders the defaults are made from; an empty path is one the system does not have.
    struct SystemFolders {
        hal::Path data;
        hal::Path cache;
        hal::Path pictures;

        // $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_PICTURES_DIR when they are absolute, else the
        // defaults under $HOME.
        static SystemFolders FromEnvironment();
    };

    explicit InstanceFiles(SystemFolders system = SystemFolders::FromEnvironment());

    // The process-wide set, made on first use.
    static InstanceFiles& Instance();

    // Sets the default folders from the system folders; a system folder that is missing leaves its
    // folder as it was.
    void GetFolders();
    // Applies "preferences.cfg" of the launcher folder (see the .cpp for the rules); a missing or
    // unreadable file changes nothing.
    void ReadLauncherPreferences();
    // Creates the cache folder (and every missing folder above it) when it does not exist.
    void PrepareFolders();
    // Once per object: GetFolders, the launcher base, ReadLauncherPreferences, PrepareFolders.
    void EnsureFolders();
    // The lock file's path; creates the launcher folder first. Runs EnsureFolders when it has not run.
    std::string GetLockPath();
    // The instance number, 0 to 15, decided once: the first lock slot that no other process holds.
    // -1 when the file cannot be opened or every slot is held (and then for good).
    std::int32_t GetInstanceNumber();
    // A store-platform start always runs as instance 0 and never touches the lock file.
    void SetStorePlatform(bool storePlatform) { m_storePlatform = storePlatform; }

    const std::string& GetCacheFolder() const { return m_cacheFolder; }
    const std::string& GetCommonFolder() const { return m_commonFolder; }
    const std::string& GetUserFolder() const { return m_userFolder; }
    const std::string& GetPicturesFolder() const { return m_picturesFolder; }
    // The folder that holds "launcher".
    const std::string& GetLauncherBase() const { return m_launcherBase; }
    void SetLauncherBase(std::string base) { m_launcherBase = std::move(base); }

    // A launcher preference's folder as it may be used: absolute, an existing folder, owned by this
    // user and writable by nobody else; its canonical form, or nothing.
    static std::optional<std::string> AcceptableFolder(const std::string& value);

private:
    SystemFolders m_system;
    std::string m_cacheFolder;
    std::string m_commonFolder;
    std::string m_userFolder;
    std::string m_picturesFolder;
    std::string m_launcherBase;
    bool m_foldersEnsured = false;
    bool m_storePlatform = false;
    std::int32_t m_instanceNumber = -1;
    bool m_instanceDecided = false;
    hal::File m_lockFile;
};

// Creates every missing folder of path, each one readable and writable by its owner only. True when
// the folder exists afterwards.
bool CreatePrivateFolders(const hal::Path& path);

// Takes a non-blocking write lock of one byte at offset of the open file; false when another open
// of the file (in this or another process) holds it, or the file cannot be locked. The lock goes
// when the file is closed.
bool TryLockFileByte(hal::File& file, std::int64_t offset);

}  // namespace kor
