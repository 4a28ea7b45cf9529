#pragma once

#include "content/kx5/Kx5Buffer.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/SequenceResources.h"
#include "graphics/animation/FrameBase.h"
#include "graphics/animation/KeyframeCurve.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::config {
struct ArchiveDescriptor;
}

namespace kor::game {

// A skeletal clip from the content store: keyframe curves per bone (nine: rotation, translation,
// scale) and per base entry (colour, transparency, texture channels) over a frame base. Loaded on
// the main thread; immutable afterwards and read by bake threads.
class ContentSkeletalClip final : public SkeletalClip {
public:
    // Keys of more bytes than this (bones of 48 bytes and channel floats, per key) are refused: one
    // clip must not take the bake's memory.
    static constexpr std::uint64_t kMaxKeyStoreBytes = 64ull << 20;
    static constexpr std::size_t kBoneCurves = 9;

    // archives: the clips' (56) and the bases' (1); clock: the application milliseconds.
    ContentSkeletalClip(std::int32_t clipId, Kx5Client* content, const config::ArchiveDescriptor* clipArchive,
                        const config::ArchiveDescriptor* baseArchive);

    // SkeletalClip: true once loaded (or given up: a missing or bad clip or base loads as failed,
    // with no keys to bake).
    bool IsLoaded() const override { return m_loaded; }
    bool Load() override;
    // endFrame + 1 keys from time 0; none for a failed clip.
    std::uint32_t GetBakeFrameCount() const override;
    std::vector<std::size_t> GetChannelKeyCounts() const override { return {}; }
    // The key at frame, packed (SkeletalKey::Pack) into out.values.
    void BakeFrame(std::int32_t frame, BakeWorkArea& work, std::optional<std::int8_t> variant,
                   BakedFrame& out) const override;

    // The clip record after its base is known: bytes 1-2 base id, from byte 3 u16 first frame, u16
    // end frame, u8 skeleton set, u16 curve count, then per curve u8 target kind, signed smart
    // target index, u8 channel code and the curve. False (reason in *error) for a short or overlong
    // record, an end before the first frame, or keys beyond kMaxKeyStoreBytes; true leaves the
    // clip loaded.
    bool DecodeRecord(std::span<const std::uint8_t> bytes, const shared_ptr<FrameBase>& frameBase,
                      std::string* error = nullptr);

    bool HasFailed() const { return m_failed; }
    // The bones of the clip's skeleton set (none when the base has no such set).
    std::span<const SkeletonBone> GetBones() const;
    std::size_t GetBoneCount() const { return GetBones().size(); }
    std::size_t GetValues4Count() const;
    std::size_t GetValues8Count() const;
    // The bytes of the keys a bake of the clip makes.
    std::uint64_t GetKeyStoreBytes() const;

    std::uint64_t lastUse = 0;
    std::vector<std::vector<KeyframeCurve>> entryCurves;
    std::vector<std::vector<KeyframeCurve>> boneCurves;
    std::uint16_t firstFrame = 0;
    std::uint16_t endFrame = 0;
    std::uint8_t skeletonSet = 0;
    std::uint8_t hasColour = 0;
    std::uint8_t hasTransparency = 0;
    std::uint8_t hasTexture = 0;
    shared_ptr<FrameBase> base;

private:
    void GiveUp(const std::string& reason);

    Kx5Client* m_content;
    const config::ArchiveDescriptor* m_clipArchive;
    const config::ArchiveDescriptor* m_baseArchive;
    Kx5BufferRef m_file;
    bool m_loaded = false;
    bool m_failed = false;
};

// Where a clip lives in the clips' archive: file 0 of the group numbered by the clip id.
struct ClipAddress {
    std::uint32_t group = 0;
    std::uint32_t file = 0;
};
ClipAddress ClipAddressOf(std::int32_t clipId);

}  // namespace kor::game
