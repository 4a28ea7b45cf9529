#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/Definition.h"
#include "game/forgeline5/config/LargeDefinitionList.h"
#include "game/forgeline5/config/SequenceResources.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kor::config {

class AnimMaskType;

// Per-frame sounds of a sequence, made on the first opcode that writes them. Each list's entry 0
// packs sound id << 8 | b << 5 | c; later entries are alternative sound ids.
struct SeqFrameSounds {
    std::vector<std::vector<std::int32_t>> lists;
    std::vector<std::uint8_t> volumes;    // 255 each once first written
    std::vector<std::uint16_t> rateLow;   // 256 each once first written
    std::vector<std::uint16_t> rateHigh;  // 256 each once first written
    std::int32_t extra = -1;
};

// One animation (config type 12): frames from frame-set groups (group << 16 | index) with their
// durations in frame units, or a skeletal clip; looping, priority, frame sounds, an optional blend
// mask. Made by the sequence list's policy; the animation caches are the resource side's.
class SeqType : public Definition {
public:
    SeqType(DefinitionList* owner, std::int32_t id) : Definition(owner, id) {}
    // Waits for the bake jobs of the sequence's resources.
    ~SeqType() override;

    // Ready for every opcode but 24 while the mask list answers Pending for the mask: then Pending
    // (the record is decoded again later).
    const LoadResult& Decode(io::ByteReader& reader, std::uint8_t opcode) override;
    const LoadResult& DecodeAll(io::ByteReader& reader) override { return DecodeOpcodes(*this, reader); }
    // Resolves modes A (4) and B (3) to 2 with a mask holding data, else 0; adds the durations to
    // the end time.
    void PostDecode() override;

    const shared_ptr<AnimMaskType>& GetMask() const { return m_mask; }
    const std::vector<std::uint32_t>& GetFrameIds() const { return m_frameIds; }
    const std::vector<std::uint32_t>& GetExtraFrameIds() const { return m_extraFrameIds; }
    const std::vector<std::int32_t>& GetFrameDurations() const { return m_frameDurations; }
    std::int32_t GetSkeletalClip() const { return m_skeletalClip; }
    std::int32_t GetLoopLength() const { return m_loopLength; }
    std::int32_t GetPriority() const { return m_priority; }
    std::int32_t GetAppearanceOverride1() const { return m_override1; }
    std::int32_t GetAppearanceOverride2() const { return m_override2; }
    std::int32_t GetMaximumLoops() const { return m_maximumLoops; }
    std::int32_t GetStartOffset() const { return m_startOffset; }
    std::int32_t GetEndTime() const { return m_endTime; }
    // What scripts are told: end time minus start offset.
    std::int32_t GetLength() const { return m_endTime - m_startOffset; }
    std::int32_t GetModeA() const { return m_modeA; }
    std::int32_t GetModeB() const { return m_modeB; }
    std::int32_t GetReplayMode() const { return m_replayMode; }
    const shared_ptr<SeqFrameSounds>& GetFrameSounds() const { return m_sounds; }
    std::int32_t GetVariant() const { return m_variant; }
    // The sequence's animations and their loads (made on first use). Main thread.
    SequenceResources& GetResources() const;

private:
    SeqFrameSounds& Sounds();
    static void ReadFrameIds(io::ByteReader& reader, std::uint32_t count, std::vector<std::uint32_t>& ids);

    shared_ptr<AnimMaskType> m_mask;
    std::vector<std::uint32_t> m_frameIds;
    std::vector<std::uint32_t> m_extraFrameIds;
    std::vector<std::int32_t> m_frameDurations;
    std::int32_t m_skeletalClip = -1;
    std::int32_t m_loopLength = -1;
    std::int32_t m_priority = 5;
    std::int32_t m_override1 = -1;
    std::int32_t m_override2 = -1;
    std::int32_t m_maximumLoops = 99;
    std::int32_t m_startOffset = 0;
    std::int32_t m_endTime = 0;
    std::int32_t m_modeA = 4;
    std::int32_t m_modeB = 3;
    std::int32_t m_replayMode = 2;
    shared_ptr<SeqFrameSounds> m_sounds;
    std::int32_t m_variant = -1;
    mutable std::unique_ptr<SequenceResources> m_resources;
};

// The sequence list: the large list over SeqType, with the mask list (config type 77) its records'
// opcode 24 reads from, and the frame-set groups and skeletal clips shared by its sequences.
class SeqTypeList final : public LargeDefinitionList<SeqType> {
public:
    // Policy values: 256 for the bounded cache.
    static constexpr std::int32_t kLruCapacity = 256;

    SeqTypeList(const GameRecord* game, const LanguageRecord* language, Kx5Client& content,
                const ArchiveDescriptor& archive, const TypeDescriptor& type, const Setup& setup,
                DefinitionList* maskList)
        : LargeDefinitionList(game, language, content, archive, type, setup), m_maskList(maskList),
          m_resources(AddObjectCache(std::make_unique<SequenceListResources>()))
    {
    }

    // The mask list's answer for id; Failed without a mask list (or one of another class).
    const shared_ptr<AnimMaskType>& GetMask(std::int32_t id, const LoadResult** status) const;
    DefinitionList* GetMaskList() const { return m_maskList; }
    // The frame-set groups and skeletal clips the sequences load from.
    SequenceListResources& GetResources() { return m_resources; }

private:
    DefinitionList* m_maskList;
    SequenceListResources& m_resources;
};

}  // namespace kor::config

KOR_LARGE_DEFINITION_POOL(kor::config::SeqType);
