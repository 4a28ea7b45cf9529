#pragma once

#include "content/cache/CacheFolders.h"

namespace kor {

// The content store's folder roots from the platform's instance files: the default cache and
// user folders, the launcher's "preferences.cfg" overrides and the instance lock. Main thread;
// the program installs it with CacheFolders::SetProvider for its whole run.
class InstanceFolderProvider final : public CacheFolderProvider {
public:
    void GetFolders(FolderRoots& roots) override;
    void ReadLauncherPreferences(FolderRoots& roots) override;
    void PrepareFolders(const FolderRoots& roots) override;
    std::int32_t GetInstanceNumber() override;
};

}  // namespace kor
