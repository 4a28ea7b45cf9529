/*
 * Gives a test its own folders on disk, a recorder for launcher messages and a way to wait for
 * stores. TempCacheRoots makes a unique base folder and installs itself as the CacheFolders
 * provider, which hands out paths below that base until the object is destroyed. The fake sink
 * installs itself in the same way and gathers messages under a mutex. PumpUntil runs store
 * completions on the calling thread between checks of a condition.
 */
#include "content/testing/TempCacheRoots.h"

#include "content/cache/SqlKeyValueStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kor::testing {

TempCacheRoots::TempCacheRoots(std::int32_t instanceNumber) : m_instance(instanceNumber)
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp overwrites the six X in place,
    // so it needs this writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kor-content-XXXXXX";
    if (char* made = mkdtemp(pattern.data()))
        m_base = made;
    EXPECT_FALSE(m_base.empty()) << "cannot make a temporary folder from " << pattern;
    CacheFolders::Reset();
    CacheFolders::SetProvider(this);
}

TempCacheRoots::~TempCacheRoots()
{
    // The provider is taken out first, so CacheFolders no longer points at this object while it is
    // being destroyed.
    CacheFolders::SetProvider(nullptr);
    CacheFolders::Reset();
    std::error_code ec;
    if (!m_base.empty())
        std::filesystem::remove_all(m_base, ec);
}

void TempCacheRoots::GetFolders(FolderRoots& roots)
{
    roots.cacheRoot = CacheRoot();
    roots.userRoot = UserRoot();
}

void TempCacheRoots::ReadLauncherPreferences(FolderRoots&) {}

void TempCacheRoots::PrepareFolders(const FolderRoots& roots)
{
    std::error_code ec;
    std::filesystem::create_directories(roots.cacheRoot, ec);
}

FakeLauncherMoveSink::FakeLauncherMoveSink() { SetLauncherMoveSink(this); }
FakeLauncherMoveSink::~FakeLauncherMoveSink() { SetLauncherMoveSink(nullptr); }

void FakeLauncherMoveSink::SendFileMoving(std::string_view oldPath, std::string_view newPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({17, {}, std::string(oldPath), std::string(newPath)});
}

void FakeLauncherMoveSink::SendMoveResult(const hal::ErrorCode& error, std::string_view oldPath, std::string_view newPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({18, error, std::string(oldPath), std::string(newPath)});
}

std::vector<FakeLauncherMoveSink::Message> FakeLauncherMoveSink::GetMessages() const
{
    // The copy is made under the lock, so a caller can walk it while other threads still send.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        SqlKeyValueStore::PumpCompletions();
        if (done())
            return true;
        // The clock is read after done(), so even a zero deadline pumps and checks once.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
}

}  // namespace kor::testing
