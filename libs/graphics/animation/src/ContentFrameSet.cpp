/*
 * Loads a group of animation frames over repeated LoadGroup calls, without blocking on content
 * that has yet to arrive. Frame files are gathered first, since their leading bytes name the base
 * records to fetch next. When both are in, each base is decoded once and shared by its frames,
 * which land in a table indexed by file id. Progress is kept in members between calls.
 */
#include "graphics/animation/ContentFrameSet.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "core/Time.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "graphics/animation/src/RecordCommon.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace kor::game {
namespace {

using records::kBaseIdOffset;
using records::kRequestClass;
using records::kRequestPriority;
constexpr std::uint32_t kLargestFileId = 0xFFFF;

// Reads two bytes, high byte first, so 0x01 0x2C gives 300. Call HasBaseId beforehand, as the
// buffer and its length are not checked here.
std::uint32_t BaseIdOf(const Kx5BufferRef& buffer)
{
    const std::span<const std::uint8_t> bytes = buffer->Span();
    return static_cast<std::uint32_t>(bytes[kBaseIdOffset]) << 8 | bytes[kBaseIdOffset + 1];
}

bool HasBaseId(const Kx5BufferRef& buffer) { return buffer && buffer->Span().size() >= kBaseIdOffset + 2; }

}  // namespace

ContentFrameSet::ContentFrameSet(std::int32_t groupId, Kx5Client* content, const config::ArchiveDescriptor* frameArchive,
                                 const config::ArchiveDescriptor* baseArchive)
    : FrameSet(groupId), m_content(content), m_frameArchive(frameArchive), m_baseArchive(baseArchive)
{
}

// False means call again later. True means loading is over, even if it failed, in which case the
// frames table may hold nothing.
bool ContentFrameSet::LoadGroup()
{
    // Refreshed on every call, including those made after loading has finished.
    lastUse = GetMilliseconds();
    if (loaded)
        return true;
    // Marked as loaded so that a set which cannot load is not tried again.
    if (!m_content || !m_frameArchive || !m_baseArchive || GetGroupId() < 0) {
        loaded = 1;
        return true;
    }
    const auto group = static_cast<std::uint32_t>(GetGroupId());
    if (!filesFetched) {
        const Kx5ArchiveIndex* index = nullptr;
        const LoadResult& table = m_content->GetArchiveIndex(index, *m_frameArchive);
        if (table.IsPending())
            return false;
        if (!table.IsReady() || !index) {
            loaded = 1;
            return true;
        }
        // The id list is built once and kept across calls, so buffers filled earlier still match
        // their ids by position.
        if (m_fileIds.empty()) {
            index->GetFileIds(m_fileIds, group);
            if (m_fileIds.empty()) {
                // When the index lists no ids, files are numbered from 0, so a count of 3 gives 0,
                // 1, 2.
                m_fileIds.resize(index->GetFileIdCount(group));
                std::iota(m_fileIds.begin(), m_fileIds.end(), 0u);
            }
            m_buffers.assign(m_fileIds.size(), {});
        }
        // Every file is asked for on each call until all have answered; one already held is not
        // asked again.
        bool waiting = false;
        for (std::size_t i = 0; i < m_fileIds.size(); ++i) {
            if (m_buffers[i])
                continue;
            const LoadResult& file = m_content->GetGroup(m_buffers[i], *m_frameArchive, group, m_fileIds[i],
                                                         kRequestPriority, kRequestClass, true, false);
            // Only a pending answer holds the group back; a failed file does not.
            if (file.IsPending())
                waiting = true;
        }
        if (waiting)
            return false;
        // Frame ids address files by 16 bits: files above that are never asked for.
        m_largestFileId = 0;
        for (const std::uint32_t id : m_fileIds)
            m_largestFileId = std::max(m_largestFileId, std::min(id, kLargestFileId));
        filesFetched = 1;
    }

    std::map<std::uint32_t, Kx5BufferRef>& baseBytes = m_baseBytes;
    bool waiting = false;
    std::vector<std::uint32_t> asked;
    for (const Kx5BufferRef& buffer : m_buffers) {
        if (!HasBaseId(buffer))
            continue;
        const std::uint32_t baseId = BaseIdOf(buffer);
        // Frames often share a base. The map covers those already answered, and the asked list
        // stops a pending one from being requested twice in the same pass.
        if (baseBytes.count(baseId) || std::find(asked.begin(), asked.end(), baseId) != asked.end())
            continue;
        Kx5BufferRef bytes;
        const LoadResult& found =
            m_content->GetGroup(bytes, *m_baseArchive, baseId, 0, kRequestPriority, kRequestClass, true, false);
        if (found.IsPending()) {
            waiting = true;
            asked.push_back(baseId);
            continue;
        }
        // A failed base is stored as an empty reference, which counts as answered: it is not
        // requested again and its frames are skipped below.
        baseBytes.emplace(baseId, found.IsReady() ? bytes : Kx5BufferRef());
    }
    if (waiting)
        return false;

    // Ids may have gaps, so ids 0, 3 and 7 give 8 slots, five of them null.
    frames.assign(m_fileIds.empty() ? 0 : static_cast<std::size_t>(m_largestFileId) + 1, {});
    std::map<std::uint32_t, shared_ptr<FrameBase>> bases;
    std::string error;
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        const Kx5BufferRef& buffer = m_buffers[i];
        if (!HasBaseId(buffer))
            continue;
        const std::uint32_t baseId = BaseIdOf(buffer);
        auto known = bases.find(baseId);
        // A base that fails to decode is remembered as null, so its warning is logged once rather
        // than for each frame using it.
        if (known == bases.end()) {
            shared_ptr<FrameBase> base;
            if (const Kx5BufferRef& bytes = baseBytes[baseId]) {
                base = ObjectPool<FrameBase>::MakeShared();
                io::ByteReader reader(bytes->Span());
                if (!base->Decode(static_cast<std::int32_t>(baseId), reader, &error)) {
                    core::Logger::Get().Write("frame set " + std::to_string(GetGroupId()) + ": " + error, kLogWarning);
                    base.Reset();
                }
            }
            known = bases.emplace(baseId, std::move(base)).first;
        }
        if (!known->second)
            continue;
        shared_ptr<Frame> frame = ObjectPool<Frame>::MakeShared();
        io::ByteReader reader(buffer->Span());
        // A frame that fails to decode loses just its own slot; the rest of the group still loads.
        if (!frame->Decode(known->second, reader, &error)) {
            core::Logger::Get().Write("frame set " + std::to_string(GetGroupId()) + " file " +
                                          std::to_string(m_fileIds[i]) + ": " + error,
                                      kLogWarning);
            continue;
        }
        // Larger ids have no slot in the table, so writing them would run past its end.
        if (m_fileIds[i] <= kLargestFileId)
            frames[m_fileIds[i]] = std::move(frame);
    }
    // The working data can go now, because later calls return at the loaded check and never read
    // it.
    m_fileIds.clear();
    m_fileIds.shrink_to_fit();
    m_buffers.clear();
    m_buffers.shrink_to_fit();
    m_baseBytes.clear();
    loaded = 1;
    std::size_t present = 0;
    for (const shared_ptr<Frame>& frame : frames)
        present += frame ? 1 : 0;
    core::Logger::Get().Write("frame set " + std::to_string(GetGroupId()) + " ready: " + std::to_string(present) +
                                  " frames",
                              kLogInfo);
    return true;
}

// Gives a null pointer for an index past the table, for a gap in the ids, and before loading has
// finished.
shared_ptr<AssetObject> ContentFrameSet::GetFrame(std::uint32_t index) const
{
    return index < frames.size() ? shared_ptr<AssetObject>(frames[index]) : shared_ptr<AssetObject>();
}

}  // namespace kor::game
