#pragma once

#include "content/kx5/Kx5Client.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kor::graphics::testing {

// A content client holding group bytes by (archive id, group): RequestFile and GetGroup answer from
// them (Pending or Failed when told; Failed for a group it lacks) and count the asks. Everything
// else answers Failed or nothing. Any thread (one lock).
class FakeTextureStore final : public Kx5Client {
public:
    enum class Answer { Ready, Pending, Failed };

    void SetGroup(std::uint32_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes);
    void SetAnswer(std::uint32_t archive, std::uint32_t group, Answer answer);
    // RequestFile asks of the group so far.
    std::int32_t RequestCount(std::uint32_t archive, std::uint32_t group) const;
    std::int32_t TotalRequests() const;

    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor&) override { return LoadResult::Ready(); }
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&) override;
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor&) override { return nullptr; }
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override;
    const LoadResult& RequestFile(const config::ArchiveDescriptor& archive, std::uint32_t group, std::uint32_t file,
                                  std::uint8_t priority, std::uint8_t requestClass) override;
    const LoadResult& GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, bool& queued) override;
    bool PrepareArchive(const config::ArchiveDescriptor&) override { return true; }
    const LoadResult& GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive, std::uint32_t group,
                               std::uint32_t file, std::uint8_t priority, std::uint8_t requestClass, bool release,
                               bool wait) override;
    const LoadResult& EnsureGroup(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t) override
    {
        return LoadResult::Failed();
    }
    const LoadResult& GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor&, std::uint32_t, bool) override;
    bool IsRequestPending(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override
    {
        return false;
    }
    void QueueRequest(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override {}
    void ResetMasterIndex() override {}

private:
    using Key = std::pair<std::uint32_t, std::uint32_t>;
    const LoadResult& AnswerFor(const Key& key) const;

    mutable std::mutex m_mutex;
    std::map<Key, std::vector<std::uint8_t>> m_groups;
    std::map<Key, Answer> m_answers;
    std::map<Key, std::int32_t> m_requests;
    std::int32_t m_totalRequests = 0;
};

// Group bytes of the stored texture formats, for tests and benchmarks.
// Raw: levels, width, height big-endian, then the texels as given.
std::vector<std::uint8_t> MakeRawGroup(std::uint8_t levels, std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint8_t>& texels);
// DDS: a zero byte, the file length, the DDS magic and a 124-byte header with height, width and the
// level count at file offsets 12, 16 and 28, then the data.
std::vector<std::uint8_t> MakeDdsGroup(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                       const std::vector<std::uint8_t>& data);
// One KTX image: 64-byte header (width, height, levels, key/value length at 36, 40, 56, 60), the
// key/value bytes, then per level its size and bytes.
std::vector<std::uint8_t> MakeKtxFile(std::uint32_t width, std::uint32_t height,
                                      const std::vector<std::vector<std::uint8_t>>& levels,
                                      std::uint32_t keyValueBytes = 0);
// A KTX group: the count byte, then each file with its big-endian length.
std::vector<std::uint8_t> MakeKtxGroup(const std::vector<std::vector<std::uint8_t>>& files);

}  // namespace kor::graphics::testing
