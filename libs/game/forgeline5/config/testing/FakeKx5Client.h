#pragma once

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "content/kx5/Kx5GroupCache.h"
#include "content/kx5/Kx5MasterIndex.h"
#include "content/testing/SyntheticContent.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kor::config::testing {

// An in-memory content client for definition tests: archives made with the archive builder of the
// content test tooling, every operation of the content client, answers a test scripts (Ready,
// Pending or Failed for a number of asks), and a log of every request with the tick it came at.
// Unscripted asks for content the archive holds answer Ready at once; a group or file its reference
// table lacks answers Failed. Main thread (as the client it stands in for).
class FakeKx5Client final : public Kx5Client {
public:
    enum class Answer { Ready, Pending, Failed };
    static const LoadResult& ResultOf(Answer answer);
    static constexpr std::uint32_t kAnyFile = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kAlways = std::numeric_limits<std::uint32_t>::max();

    struct Request {
        std::uint64_t tick = 0;
        std::string operation;  // the content client operation's name, e.g. "GetGroup"
        std::uint32_t archive = 0;
        std::uint32_t group = 0;
        std::uint32_t file = 0;
    };

    FakeKx5Client();

    // Serves the archive under its id (the descriptor's id selects it). Replaces an earlier one.
    void AddArchive(const content::testing::SyntheticArchive& archive);
    // Replaces the bytes handed out for a group (its file bytes for a one-file group, else the
    // indexed multi-file form), for malformed content.
    void SetGroupBytes(std::uint32_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes);

    // The reference table's answer (IsArchiveReady, GetArchiveIndex) for the next count asks, then
    // Ready. Pending and Failed leave FindLoadedIndex null.
    void ScriptIndex(std::uint32_t archive, Answer answer, std::uint32_t count = kAlways);
    // PrepareArchive's answer (true by default).
    void SetPrepared(std::uint32_t archive, bool prepared);
    // The answer to the next count asks for a group (file kAnyFile) or one file of it, then Ready.
    // Applies to content the table lists; anything else stays Failed.
    void ScriptContent(std::uint32_t archive, std::uint32_t group, std::uint32_t file, Answer answer,
                       std::uint32_t count = kAlways);
    void SetMasterIndexReady(bool ready) { m_masterReady = ready; }
    // The master index answers archive ids 0 .. count - 1 (its highest archive id count - 1).
    void SetMasterArchiveCount(std::uint32_t count);

    void SetTick(std::uint64_t tick) { m_tick = tick; }
    const std::vector<Request>& GetRequests() const { return m_requests; }
    // Requests of one operation (all operations for an empty name).
    std::size_t CountRequests(const std::string& operation = {}) const;
    void ClearRequests() { m_requests.clear(); }
    // Groups queued and not yet answered Ready.
    std::size_t GetQueuedCount() const { return m_queued.size(); }
    Kx5GroupCache& GetGroupCache() { return m_groupCache; }

    const LoadResult& IsArchiveReady(const ArchiveDescriptor& archive) override;
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const ArchiveDescriptor& archive) override;
    const Kx5ArchiveIndex* FindLoadedIndex(const ArchiveDescriptor& archive) override;
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override;
    const LoadResult& RequestFile(const ArchiveDescriptor& archive, std::uint32_t group, std::uint32_t file,
                                  std::uint8_t priority, std::uint8_t requestClass) override;
    const LoadResult& GetCacheState(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t requestClass,
                                    bool& queued) override;
    bool PrepareArchive(const ArchiveDescriptor& archive) override;
    const LoadResult& GetGroup(Kx5BufferRef& out, const ArchiveDescriptor& archive, std::uint32_t group,
                               std::uint32_t file, std::uint8_t priority, std::uint8_t requestClass, bool release,
                               bool wait) override;
    const LoadResult& EnsureGroup(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t priority) override;
    const LoadResult& GetCachedGroup(Kx5BufferRef& out, const ArchiveDescriptor& archive, std::uint32_t group,
                                     bool release) override;
    bool IsRequestPending(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t priority,
                          std::uint8_t requestClass) override;
    void QueueRequest(const ArchiveDescriptor& archive, std::uint32_t group, std::uint8_t priority,
                      std::uint8_t requestClass) override;
    void ResetMasterIndex() override { m_masterReady = false; }

private:
    struct Script {
        Answer answer = Answer::Ready;
        std::uint32_t remaining = 0;
    };
    struct HeldArchive {
        Kx5ArchiveIndex index;
        std::map<std::uint32_t, std::vector<std::uint8_t>> groupBytes;
        Script indexScript;
        bool prepared = true;
    };

    void Log(const char* operation, std::uint32_t archive, std::uint32_t group, std::uint32_t file);
    HeldArchive* FindArchive(std::uint32_t archive);
    // The archive's table answer, consuming one scripted ask.
    const LoadResult& IndexAnswer(std::uint32_t archive);
    // Ready / Pending / Failed for a group or file, consuming one scripted ask; queues a Pending one.
    const LoadResult& ContentAnswer(std::uint32_t archive, std::uint32_t group, std::uint32_t file);

    std::map<std::uint32_t, HeldArchive> m_archives;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Script> m_contentScripts;
    std::map<std::pair<std::uint32_t, std::uint32_t>, bool> m_queued;
    Kx5GroupCache m_groupCache{0};
    Kx5MasterIndex m_master;
    bool m_masterReady = true;
    std::uint64_t m_tick = 0;
    std::vector<Request> m_requests;
};

}  // namespace kor::config::testing
