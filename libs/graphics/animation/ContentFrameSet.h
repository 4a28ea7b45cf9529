#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/SequenceResources.h"
#include "graphics/animation/Frame.h"

#include <cstdint>
#include <map>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::config {
struct ArchiveDescriptor;
}

namespace kor::game {

// A frame set from the content store: one group of the frames' archive (48), each file a frame
// whose base is file 0 of a group of the bases' archive (1). Loaded on the main thread, read-only
// once loaded; a frame that is missing or does not decode stays empty.
class ContentFrameSet final : public FrameSet {
public:
    ContentFrameSet(std::int32_t groupId, Kx5Client* content, const config::ArchiveDescriptor* frameArchive,
                    const config::ArchiveDescriptor* baseArchive);

    bool IsLoaded() const override { return loaded != 0; }
    bool LoadGroup() override;
    shared_ptr<AssetObject> GetFrame(std::uint32_t index) const override;

    std::uint64_t lastUse = 0;
    std::uint8_t filesFetched = 0;
    std::uint8_t loaded = 0;
    std::vector<shared_ptr<Frame>> frames;

private:
    Kx5Client* m_content;
    const config::ArchiveDescriptor* m_frameArchive;
    const config::ArchiveDescriptor* m_baseArchive;
    std::vector<std::uint32_t> m_fileIds;
    std::vector<Kx5BufferRef> m_buffers;  // by position in m_fileIds; empty for a missing file
    std::map<std::uint32_t, Kx5BufferRef> m_baseBytes;  // by base id; empty when it is not in the content
    std::uint32_t m_largestFileId = 0;
};

}  // namespace kor::game
