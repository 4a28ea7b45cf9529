/*
 * Lets tests drive sprite code without a render device or real content, using a texture factory
 * with settable limits, its in-memory pages and a content client scripted by group. A test fills
 * the client through SetGroup and SetAnswer, runs the code under test, then checks ask counts,
 * live pages and uploaded pixels. Pages share the factory's live counter by reference, while the
 * client keeps its maps private.
 */
#pragma once

#include "content/kx5/Kx5Client.h"
#include "graphics/ui/sprites/SpriteTextures.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor::graphics::testing {

// A page texture kept in memory: uploads land in its pixels (none before the first upload).
class MemoryPageTexture final : public SpritePageTexture {
public:
    MemoryPageTexture(std::int32_t size, std::int32_t& liveCount);
    // Undoes the constructor's increment, so the count returns to 0 once the last page is gone and
    // a page still held somewhere shows up.
    ~MemoryPageTexture() override { --m_liveCount; }
    void UpdateRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                      const std::uint8_t* pixels) override;
    const std::uint8_t* PixelAt(std::int32_t x, std::int32_t y) const;

    std::int32_t m_size = 0;
    // Empty until the first upload, then m_size * m_size * 4 bytes, zero wherever nothing was
    // uploaded: 16 MiB for a 2048 page.
    std::vector<std::uint8_t> m_pixels;
    std::int32_t m_uploads = 0;
    // Belongs to the creator, which must outlive the page because the destructor still writes to
    // it.
    std::int32_t& m_liveCount;
};

// The render device as the sprite cache sees it, with settable limits; textures kept in memory.
class FakeSpriteTextures final : public SpriteTextures {
public:
    bool IsContextReady() const override { return m_contextReady; }
    std::int32_t GetMaxTextureSize() const override { return m_maxTextureSize; }
    std::int32_t GetTextureQualityLevel() const override { return m_qualityLevel; }
    shared_ptr<SpritePageTexture> CreatePageTexture(std::int32_t size) override;

    // Tests set these limits directly; the getters read them on each call, so a change shows at
    // the next query.
    bool m_contextReady = true;
    std::int32_t m_maxTextureSize = 16384;
    std::int32_t m_qualityLevel = 1;
    // Never falls when a page is destroyed, so m_created - m_live is the number of pages already
    // released.
    std::int32_t m_created = 0;
    // Page textures not yet destroyed.
    std::int32_t m_live = 0;
};

// A content client holding sprite-set files by group; answers GetGroup from them (Pending or Failed
// when told) and counts the asks per group. Everything else answers Failed or nothing.
class FakeSpriteStore final : public Kx5Client {
public:
    // Ready has the same effect as no answer set: GetGroup goes on to look for bytes.
    enum class Answer { Ready, Pending, Failed };

    // Replaces the group's earlier bytes but leaves its answer alone: a group marked Pending stays
    // pending until SetAnswer changes it.
    void SetGroup(std::uint32_t group, std::vector<std::uint8_t> bytes) { m_groups[group] = std::move(bytes); }
    void SetAnswer(std::uint32_t group, Answer answer) { m_answers[group] = answer; }
    std::int32_t AskCount(std::uint32_t group) const;
    std::int32_t TotalAsks() const { return m_totalAsks; }
    bool LastWait() const { return m_lastWait; }

    // The descriptor is ignored here and in GetGroup, so equal group numbers in two archives share
    // bytes, answers and counts.
    const LoadResult& IsArchiveReady(const config::ArchiveDescriptor&) override { return LoadResult::Ready(); }
    const LoadResult& GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&) override;
    const Kx5ArchiveIndex* FindLoadedIndex(const config::ArchiveDescriptor&) override { return nullptr; }
    const LoadResult& GetMasterIndex(const Kx5MasterIndex*& out) override;
    const LoadResult& RequestFile(const config::ArchiveDescriptor&, std::uint32_t, std::uint32_t, std::uint8_t,
                                  std::uint8_t) override
    {
        return LoadResult::Failed();
    }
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
    // Leaves no trace: AskCount and TotalAsks cover GetGroup calls only.
    void QueueRequest(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t, std::uint8_t) override {}
    void ResetMasterIndex() override {}

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_groups;
    std::map<std::uint32_t, Answer> m_answers;
    std::map<std::uint32_t, std::int32_t> m_asks;
    std::int32_t m_totalAsks = 0;
    // The wait argument of the latest GetGroup call; also false before the first one.
    bool m_lastWait = false;
};

}  // namespace kor::graphics::testing
