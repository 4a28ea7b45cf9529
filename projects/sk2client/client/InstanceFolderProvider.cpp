/*
 * Answers the content store's folder questions by forwarding them to the single InstanceFiles
 * object and copying its cache and user folders into the caller's roots. It keeps no state of its
 * own.
 */
#include "sk2client/client/InstanceFolderProvider.h"

#include "hal/system/InstanceFiles.h"
#include "sk2client/launcher/LauncherFolders.h"

namespace kor {

void InstanceFolderProvider::GetFolders(FolderRoots& roots)
{
    InstanceFiles& files = InstanceFiles::Instance();
    files.GetFolders();
    roots.cacheRoot = files.GetCacheFolder();
    roots.userRoot = files.GetUserFolder();
}

void InstanceFolderProvider::ReadLauncherPreferences(FolderRoots& roots)
{
    InstanceFiles& files = InstanceFiles::Instance();
    // The base has to be set before the preferences are read, and the roots are copied last so
    // that they show the result of that read.
    files.SetLauncherBase(files.GetCommonFolder());
    files.ReadLauncherPreferences();
    roots.cacheRoot = files.GetCacheFolder();
    roots.userRoot = files.GetUserFolder();
}

void InstanceFolderProvider::PrepareFolders(const FolderRoots& roots)
{
    // Creates the cache root privately when it is missing; an unusable root is left to its users.
    if (!roots.cacheRoot.empty())
        AcceptLauncherFolder(roots.cacheRoot);
}

std::int32_t InstanceFolderProvider::GetInstanceNumber() { return InstanceFiles::Instance().GetInstanceNumber(); }

}  // namespace kor
