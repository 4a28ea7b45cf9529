#pragma once

#include "content/cache/CacheFolders.h"
#include "content/cache/LauncherMoveSink.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kor::testing {

// A temporary folder holding the cache and user roots of one test, installed as the folder
// provider for the test's lifetime; removed with everything in it afterwards.
class TempCacheRoots final : public CacheFolderProvider {
public:
    explicit TempCacheRoots(std::int32_t instanceNumber = 0);
    ~TempCacheRoots();
    TempCacheRoots(const TempCacheRoots&) = delete;
    TempCacheRoots& operator=(const TempCacheRoots&) = delete;

    const std::string& Base() const { return m_base; }
    std::string CacheRoot() const { return m_base + "/cache"; }
    std::string UserRoot() const { return m_base + "/user"; }
    void SetInstanceNumber(std::int32_t number) { m_instance = number; }

    void GetFolders(FolderRoots& roots) override;
    void ReadLauncherPreferences(FolderRoots& roots) override;
    void PrepareFolders(const FolderRoots& roots) override;
    std::int32_t GetInstanceNumber() override { return m_instance; }

private:
    std::string m_base;
    std::int32_t m_instance;
};

// Records the launcher messages of file moves; installed for its lifetime.
class FakeLauncherMoveSink final : public LauncherMoveSink {
public:
    struct Message {
        int opcode = 0;  // 17 file moving, 18 move result
        hal::ErrorCode error;
        std::string oldPath;
        std::string newPath;
    };

    FakeLauncherMoveSink();
    ~FakeLauncherMoveSink();

    void SendFileMoving(std::string_view oldPath, std::string_view newPath) override;
    void SendMoveResult(const hal::ErrorCode& error, std::string_view oldPath, std::string_view newPath) override;
    std::vector<Message> GetMessages() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
};

// Pumps the stores' completions until done() holds; false when the deadline passes first. The
// deadline is a bound against a hang only: a store's first open of a large file checks all of it,
// which takes tens of seconds on a loaded machine.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::minutes(2));

}  // namespace kor::testing
