/*
 * Keeps the process-wide cache and user folder roots and tells registered users when a root moves.
 * A provider fills the roots once, on the first EnsureFolders call, and later readers get copies
 * taken under one mutex. MoveRoots replaces a root, has the folders prepared again and then calls
 * each registered user with the old and the new path. Reset forgets the resolved roots so that the
 * next EnsureFolders asks the provider again.
 */
#include "content/cache/CacheFolders.h"

#include "content/cache/src/CoreServices.h"

#include <mutex>
#include <set>
#include <vector>

namespace kor {
namespace {

// The shell writes the roots on the main thread before other threads read them; the mutex keeps
// that true for any order of calls. It is recursive because the provider, called under it, may
// read the roots or ask for the folder set-up itself (the instance lock lives under the roots).
struct FolderState {
    std::recursive_mutex mutex;
    CacheFolderProvider* provider = nullptr;
    FolderRoots roots;
    bool resolved = false;
    // True while the provider is being called; a nested EnsureFolders on the same thread then
    // returns at once instead of recursing, and sees the roots as far as they are filled.
    bool resolving = false;
    std::set<CacheFolderUser*> users;
};

FolderState& State()
{
    static FolderState state;
    return state;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void CacheFolders::SetProvider(CacheFolderProvider* provider)
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().provider = provider;
}

// With no provider set the folders still count as resolved, with empty roots; a provider set
// afterwards is not asked until Reset.
void CacheFolders::EnsureFolders()
{
    FolderState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    if (state.resolved || state.resolving)
        return;
    state.resolving = true;
    if (CacheFolderProvider* provider = state.provider) {
        provider->GetFolders(state.roots);
        // Both copies are taken before the launcher preferences are read, so they keep the roots
        // GetFolders gave even when the preferences put other ones in their place.
        state.roots.launcherFolder = state.roots.cacheRoot;
        state.roots.defaultUserRoot = state.roots.userRoot;
        provider->ReadLauncherPreferences(state.roots);
        provider->PrepareFolders(state.roots);
    }
    state.resolving = false;
    state.resolved = true;
}

// Does not resolve anything itself: before EnsureFolders has run, the copy holds empty roots.
FolderRoots CacheFolders::GetRoots()
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    return State().roots;
}

std::string CacheFolders::GetCacheRoot() { return GetRoots().cacheRoot; }
std::string CacheFolders::GetUserRoot() { return GetRoots().userRoot; }

// The provider is called after the lock is released, so it must outlive the call.
std::int32_t CacheFolders::GetInstanceNumber()
{
    CacheFolderProvider* provider;
    {
        std::lock_guard<std::recursive_mutex> lock(State().mutex);
        provider = State().provider;
    }
    return provider ? provider->GetInstanceNumber() : 0;
}

// Holds a plain pointer without owning it, so a user has to unregister before it is destroyed.
// Registering twice leaves one entry.
void CacheFolders::Register(CacheFolderUser* user)
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().users.insert(user);
}

void CacheFolders::Unregister(CacheFolderUser* user)
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().users.erase(user);
}

std::size_t CacheFolders::GetUserCount()
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    return State().users.size();
}

void CacheFolders::MoveRoots(std::string_view newCacheRoot, std::string_view newUserRoot)
{
    EnsureFolders();
    FolderState& state = State();
    // Pass 0 handles the cache root and pass 1 the user root; a root that stays the same is
    // skipped and nobody is called for it.
    for (int which = 0; which < 2; ++which) {
        const bool cache = which == 0;
        const std::string_view newRoot = cache ? newCacheRoot : newUserRoot;
        std::string oldRoot;
        std::vector<CacheFolderUser*> users;
        {
            std::lock_guard<std::recursive_mutex> lock(state.mutex);
            std::string& root = cache ? state.roots.cacheRoot : state.roots.userRoot;
            if (ComparePaths(newRoot, root))
                continue;
            oldRoot = root;
            root = std::string(newRoot);
            if (state.provider)
                state.provider->PrepareFolders(state.roots);
            users.assign(state.users.begin(), state.users.end());
        }
        content::services::CreateDirectories(std::string(newRoot));
        // Users are called without the lock: they read the new roots.
        for (CacheFolderUser* user : users) {
            if (cache)
                user->OnCacheFolderMoved(oldRoot, std::string(newRoot));
            else
                user->OnUserFolderMoved(oldRoot, std::string(newRoot));
        }
    }
}

void CacheFolders::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().roots = {};
    State().resolved = false;
}

// Folds ASCII case and nothing else: "C:/Data" equals "c:/data", while "C:/Data/" differs by its
// length.
bool ComparePaths(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

}  // namespace kor
