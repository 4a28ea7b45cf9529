#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The two folder roots under which the content store keeps its files, and the registry of the
// objects that keep files there. The roots are decided by the application shell (defaults,
// launcher preferences, instance lock) through a provider it installs at start-up; this side
// resolves them once and tells every registered user when the launcher moves a root.
namespace kor {

struct FolderRoots {
    std::string cacheRoot;        // disk cache files and cache-scope stores
    std::string userRoot;         // user-scope stores
    std::string launcherFolder;   // the cache root as it was before the launcher preferences
    std::string defaultUserRoot;  // the user root as it was before the launcher preferences
};

// Implemented by the application shell. Called on the main thread.
class CacheFolderProvider {
public:
    virtual void GetFolders(FolderRoots& roots) = 0;               // sets the default roots
    virtual void ReadLauncherPreferences(FolderRoots& roots) = 0;  // may replace the roots
    virtual void PrepareFolders(const FolderRoots& roots) = 0;     // creates the cache root
    // 0 for the first running client, higher for later ones, -1 when none could be claimed.
    virtual std::int32_t GetInstanceNumber() = 0;

protected:
    ~CacheFolderProvider() = default;
};

// An object that keeps files under a root. Main thread.
class CacheFolderUser {
public:
    virtual void OnCacheFolderMoved(const std::string& oldRoot, const std::string& newRoot) = 0;
    virtual void OnUserFolderMoved(const std::string& oldRoot, const std::string& newRoot) = 0;
    virtual ~CacheFolderUser() = default;
};

class CacheFolders {
public:
    // Main thread, before the first EnsureFolders. The provider must outlive its installation;
    // null removes it (roots then stay empty, the instance number 0).
    static void SetProvider(CacheFolderProvider* provider);

    // Resolves the roots once: defaults, launcher folder and default user root copies, launcher
    // preferences, folder preparation. Later calls do nothing. Main thread.
    static void EnsureFolders();

    // The resolved roots (EnsureFolders first). Any thread.
    static FolderRoots GetRoots();
    static std::string GetCacheRoot();
    static std::string GetUserRoot();

    // The provider's instance number; 0 without a provider.
    static std::int32_t GetInstanceNumber();

    // Registry. Register ignores a user already present; Unregister one that is absent.
    static void Register(CacheFolderUser* user);
    static void Unregister(CacheFolderUser* user);
    static std::size_t GetUserCount();

    // The launcher named new roots (main thread): each root that differs (ComparePaths) is
    // stored, prepared and created, and every registered user is told, in registry order.
    static void MoveRoots(std::string_view newCacheRoot, std::string_view newUserRoot);

    // Forgets the resolved roots so that the next EnsureFolders resolves them again (a test or a
    // shell that installs another provider). The registry is kept.
    static void Reset();
};

// Same length and the same bytes ignoring the case of ASCII letters.
bool ComparePaths(std::string_view a, std::string_view b);

}  // namespace kor
