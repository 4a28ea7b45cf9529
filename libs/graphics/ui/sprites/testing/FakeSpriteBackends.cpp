/*
 * Serves sprite code under test from memory: page textures become byte arrays that count their
 * uploads, and the content client answers group requests from maps the test has filled. The
 * texture factory lends its live counter to the pages it makes, so building and destroying them
 * shows up in its totals. Of the client's requests, GetGroup alone looks at what the test has set;
 * the others return fixed results.
 */
#include "FakeSpriteBackends.h"

#include <cstring>

namespace kor::graphics::testing {

MemoryPageTexture::MemoryPageTexture(std::int32_t size, std::int32_t& liveCount)
    : m_size(size), m_liveCount(liveCount)
{
    ++m_liveCount;
}

void MemoryPageTexture::UpdateRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                     const std::uint8_t* pixels)
{
    // Counted before any copying, so a call with a height of 0 counts as well.
    ++m_uploads;
    // Pages are large: their pixels are made on the first upload only.
    if (m_pixels.empty())
        m_pixels.resize(static_cast<std::size_t>(m_size) * static_cast<std::size_t>(m_size) * 4);
    // Copied row by row because the source is tightly packed while page rows lie m_size pixels
    // apart: with a size of 2048, x 3 and y 2, the first row lands at byte (2 * 2048 + 3) * 4 =
    // 16396. The rectangle must lie within the page.
    for (std::int32_t row = 0; row < height; ++row)
        std::memcpy(m_pixels.data() + (static_cast<std::size_t>(y + row) * m_size + x) * 4,
                    pixels + static_cast<std::size_t>(row) * width * 4, static_cast<std::size_t>(width) * 4);
}

const std::uint8_t* MemoryPageTexture::PixelAt(std::int32_t x, std::int32_t y) const
{
    // Call this only after an upload: until then there are no pixels to point into.
    return m_pixels.data() + (static_cast<std::size_t>(y) * m_size + x) * 4;
}

shared_ptr<SpritePageTexture> FakeSpriteTextures::CreatePageTexture(std::int32_t size)
{
    ++m_created;
    return MakeShared<MemoryPageTexture>(size, m_live);
}

std::int32_t FakeSpriteStore::AskCount(std::uint32_t group) const
{
    const auto found = m_asks.find(group);
    return found == m_asks.end() ? 0 : found->second;
}

const LoadResult& FakeSpriteStore::GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&)
{
    out = nullptr;
    return LoadResult::Failed();
}

const LoadResult& FakeSpriteStore::GetMasterIndex(const Kx5MasterIndex*& out)
{
    out = nullptr;
    return LoadResult::Pending();
}

const LoadResult& FakeSpriteStore::GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t,
                                                 bool& queued)
{
    queued = false;
    return LoadResult::Failed();
}

const LoadResult& FakeSpriteStore::GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor&, std::uint32_t group,
                                            std::uint32_t file, std::uint8_t, std::uint8_t, bool, bool wait)
{
    // Counted before the answer is chosen, so pending and failed asks count too.
    ++m_asks[group];
    ++m_totalAsks;
    m_lastWait = wait;
    const auto answer = m_answers.find(group);
    if (answer != m_answers.end() && answer->second == Answer::Pending)
        return LoadResult::Pending();
    const auto bytes = m_groups.find(group);
    // A group has only file 0. Bytes are needed even when the answer is set to Ready, while bytes
    // with no answer set are served. On failure out keeps what the caller passed in.
    if (file != 0 || bytes == m_groups.end() || (answer != m_answers.end() && answer->second == Answer::Failed))
        return LoadResult::Failed();
    out = MakeKx5Buffer(std::span<const std::uint8_t>(bytes->second));
    return LoadResult::Ready();
}

const LoadResult& FakeSpriteStore::GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor&, std::uint32_t,
                                                  bool)
{
    out = {};
    return LoadResult::Failed();
}

}  // namespace kor::graphics::testing
