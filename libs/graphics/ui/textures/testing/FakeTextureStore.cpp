/*
 * Serves texture groups from memory in place of the content client and builds such groups byte by
 * byte. A test stores bytes with SetGroup and may force an answer with SetAnswer; RequestFile and
 * GetGroup then both decide through AnswerFor, so they agree as long as the settings do not change
 * between them. The Make functions write the layouts that the texture decoders read. The index and
 * cache queries give fixed answers and hold no data.
 */
#include "graphics/ui/textures/testing/FakeTextureStore.h"

namespace kor::graphics::testing {

namespace {

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Overwrites four bytes in place, for header fields at fixed offsets; PutBE32 appends instead. The
// value 256 is stored as 00 01 00 00.
void SetLE32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void FakeTextureStore::SetGroup(std::uint32_t archive, std::uint32_t group, std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    m_groups[{archive, group}] = std::move(bytes);
}

void FakeTextureStore::SetAnswer(std::uint32_t archive, std::uint32_t group, Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answers[{archive, group}] = answer;
}

// Counts RequestFile calls only, whatever they answered; GetGroup adds nothing. A group never
// requested gives 0 without adding an entry.
std::int32_t FakeTextureStore::RequestCount(std::uint32_t archive, std::uint32_t group) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_requests.find({archive, group});
    return it == m_requests.end() ? 0 : it->second;
}

std::int32_t FakeTextureStore::TotalRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_totalRequests;
}

// Takes no lock, so the caller must hold m_mutex. A Pending answer wins even over stored bytes.
// Failed, or no bytes at all, gives a failure; anything else is ready, so storing bytes is enough
// for a normal group.
const LoadResult& FakeTextureStore::AnswerFor(const Key& key) const
{
    const auto answer = m_answers.find(key);
    if (answer != m_answers.end() && answer->second == Answer::Pending)
        return LoadResult::Pending();
    if ((answer != m_answers.end() && answer->second == Answer::Failed) || m_groups.find(key) == m_groups.end())
        return LoadResult::Failed();
    return LoadResult::Ready();
}

const LoadResult& FakeTextureStore::GetArchiveIndex(const Kx5ArchiveIndex*& out, const config::ArchiveDescriptor&)
{
    out = nullptr;
    return LoadResult::Failed();
}

const LoadResult& FakeTextureStore::GetMasterIndex(const Kx5MasterIndex*& out)
{
    out = nullptr;
    return LoadResult::Pending();
}

const LoadResult& FakeTextureStore::RequestFile(const config::ArchiveDescriptor& archive, std::uint32_t group,
                                                std::uint32_t, std::uint8_t, std::uint8_t)
{
    std::lock_guard lock(m_mutex);
    ++m_requests[{archive.id, group}];
    ++m_totalRequests;
    return AnswerFor({archive.id, group});
}

const LoadResult& FakeTextureStore::GetCacheState(const config::ArchiveDescriptor&, std::uint32_t, std::uint8_t,
                                                  bool& queued)
{
    queued = false;
    return LoadResult::Failed();
}

const LoadResult& FakeTextureStore::GetGroup(Kx5BufferRef& out, const config::ArchiveDescriptor& archive,
                                             std::uint32_t group, std::uint32_t, std::uint8_t, std::uint8_t, bool, bool)
{
    std::lock_guard lock(m_mutex);
    const Key key{archive.id, group};
    const LoadResult& answer = AnswerFor(key);
    // Ready implies that the key is in m_groups, so the index operator finds an entry and does not
    // insert one. In the other cases out is emptied, which drops what the caller held before.
    out = answer.IsReady() ? MakeKx5Buffer(m_groups[key]) : Kx5BufferRef{};
    return answer;
}

const LoadResult& FakeTextureStore::GetCachedGroup(Kx5BufferRef& out, const config::ArchiveDescriptor&, std::uint32_t,
                                                   bool)
{
    out = {};
    return LoadResult::Failed();
}

// Writes the 9-byte header that DecodeRawTexture expects, then the texels. One level of 2 x 2 has
// 16 texel bytes and gives 25 bytes. The texel count is not checked against the sizes, so a test
// can build a group that is too short.
std::vector<std::uint8_t> MakeRawGroup(std::uint8_t levels, std::uint32_t width, std::uint32_t height,
                                       const std::vector<std::uint8_t>& texels)
{
    std::vector<std::uint8_t> out{levels};
    PutBE32(out, width);
    PutBE32(out, height);
    out.insert(out.end(), texels.begin(), texels.end());
    return out;
}

std::vector<std::uint8_t> MakeDdsGroup(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                       const std::vector<std::uint8_t>& data)
{
    // Header fields that are not set below stay zero. DecodeDdsTexture reads only height, width
    // and level count, at offsets 12, 16 and 28.
    std::vector<std::uint8_t> file(128, 0);
    file[0] = 'D';
    file[1] = 'D';
    file[2] = 'S';
    file[3] = ' ';
    // The DDS header's own size, which leaves out the 4-byte magic: 4 + 124 = 128.
    SetLE32(file.data() + 4, 124);
    SetLE32(file.data() + 12, height);
    SetLE32(file.data() + 16, width);
    SetLE32(file.data() + 28, levels);
    file.insert(file.end(), data.begin(), data.end());
    // One leading byte, which the decoder skips, then the file length. With 16 data bytes the file
    // has 144 bytes and the group 149.
    std::vector<std::uint8_t> out{0};
    PutBE32(out, static_cast<std::uint32_t>(file.size()));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// Writes only the header fields that DecodeKtxGroup reads; the rest, and the key/value block, stay
// zero. Each level follows with its own length in front. Two levels of 16 bytes without key/value
// bytes give 64 + 20 + 20 = 104 bytes, from which the decoder takes 72 as overhead and 32 as
// texels.
std::vector<std::uint8_t> MakeKtxFile(std::uint32_t width, std::uint32_t height,
                                      const std::vector<std::vector<std::uint8_t>>& levels,
                                      std::uint32_t keyValueBytes)
{
    std::vector<std::uint8_t> file(64 + keyValueBytes, 0);
    SetLE32(file.data() + 36, width);
    SetLE32(file.data() + 40, height);
    SetLE32(file.data() + 56, static_cast<std::uint32_t>(levels.size()));
    SetLE32(file.data() + 60, keyValueBytes);
    for (const auto& level : levels) {
        std::uint8_t size[4];
        SetLE32(size, static_cast<std::uint32_t>(level.size()));
        file.insert(file.end(), size, size + 4);
        file.insert(file.end(), level.begin(), level.end());
    }
    return file;
}

// The count takes one byte, so at most 255 files can be described; 256 would be written as 0,
// which reads as an empty group. Each file's length goes in front of it, so files of different
// sizes can be mixed.
std::vector<std::uint8_t> MakeKtxGroup(const std::vector<std::vector<std::uint8_t>>& files)
{
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(files.size())};
    for (const auto& file : files) {
        PutBE32(out, static_cast<std::uint32_t>(file.size()));
        out.insert(out.end(), file.begin(), file.end());
    }
    return out;
}

}  // namespace kor::graphics::testing
