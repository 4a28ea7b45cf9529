#pragma once
// A temporary cache and user root for the stores a benchmark opens, installed as the folder
// provider while it lives and removed afterwards.

#include "content/cache/CacheFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kor::bench {

class BenchCacheRoots final : public CacheFolderProvider {
public:
    // prefix: the temporary folder's name before its random part ("kor-bench-kv-").
    explicit BenchCacheRoots(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        if (char* made = mkdtemp(pattern.data()))
            m_base = made;
        CacheFolders::SetProvider(this);
    }
    ~BenchCacheRoots()
    {
        CacheFolders::SetProvider(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(m_base, ec);
    }
    BenchCacheRoots(const BenchCacheRoots&) = delete;
    BenchCacheRoots& operator=(const BenchCacheRoots&) = delete;

    void GetFolders(FolderRoots& roots) override
    {
        roots.cacheRoot = m_base + "/cache";
        roots.userRoot = m_base + "/user";
    }
    void ReadLauncherPreferences(FolderRoots&) override {}
    void PrepareFolders(const FolderRoots& roots) override { std::filesystem::create_directories(roots.cacheRoot); }
    std::int32_t GetInstanceNumber() override { return 0; }
    const std::string& Base() const { return m_base; }

private:
    std::string m_base;
};

}  // namespace kor::bench
