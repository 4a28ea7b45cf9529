/*
 * Decodes animation sequences: frame timings and ids, per-frame sounds, playback settings and an
 * optional mask. Decode stores one opcode at a time and may answer Pending while the mask, fetched
 * through the owning SeqTypeList, is still loading. PostDecode then resolves the modes that depend
 * on the mask and works out the end time. Sound data lives in a separate object created by the
 * first opcode that needs it.
 */
#include "game/forgeline5/config/SeqType.h"

#include "game/forgeline5/config/SmallDefinitionTypes.h"

namespace kor::config {

// Returns a reference, so the failure path hands out the shared empty handle rather than a
// temporary. The status tells a failure from a mask that is still loading.
const shared_ptr<AnimMaskType>& SeqTypeList::GetMask(std::int32_t id, const LoadResult** status) const
{
    DefinitionCachePolicy<AnimMaskType>* masks = m_maskList ? m_maskList->GetPolicyOf<AnimMaskType>() : nullptr;
    if (!masks) {
        SetStatus(status, LoadResult::Failed());
        return EmptyDefinitionHandle<AnimMaskType>();
    }
    return masks->Get(id, status);
}

// Creates the sound data on first use; a sequence without sound opcodes keeps a null m_sounds.
SeqFrameSounds& SeqType::Sounds()
{
    if (!m_sounds)
        m_sounds = MakeShared<SeqFrameSounds>();
    return *m_sounds;
}

// The low halves of all ids come first, then all the high halves, so two passes are needed. For
// two ids the words 5, 7, 1, 0 give 0x00010005 and 7.
void SeqType::ReadFrameIds(io::ByteReader& reader, std::uint32_t count, std::vector<std::uint32_t>& ids)
{
    // Each count is bounded by what the bytes can hold (two halves of two bytes each).
    if (static_cast<std::size_t>(count) * 4 > reader.Remaining()) {
        reader.MarkFailed();
        return;
    }
    ids.assign(count, 0);
    for (std::uint32_t& value : ids)
        value = reader.ReadUInt16();
    for (std::uint32_t& value : ids)
        value |= static_cast<std::uint32_t>(reader.ReadUInt16()) << 16;
}

const LoadResult& SeqType::Decode(io::ByteReader& reader, std::uint8_t opcode)
{
    switch (opcode) {
    case 1: {
        const std::uint16_t count = reader.ReadUInt16();
        // A frame needs 6 bytes, 2 for its duration and 4 for its id, so 3 frames need 18. Testing
        // this first avoids sizing the list from a count that the record cannot back.
        if (static_cast<std::size_t>(count) * 6 > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        m_frameDurations.assign(count, 0);
        for (std::int32_t& duration : m_frameDurations)
            duration = reader.ReadUInt16();
        ReadFrameIds(reader, count, m_frameIds);
        break;
    }
    case 2:
        m_loopLength = reader.ReadUInt16();
        break;
    case 3: {
        const std::int32_t count = reader.ReadSmart();
        // The values are not kept, but they must be read so that the next opcode starts at the
        // right byte.
        for (std::int32_t index = 0; index < count && !reader.HasFailed(); ++index)
            reader.ReadSmart();
        break;
    }
    case 5:
        m_priority = reader.ReadUInt8();
        break;
    case 6:
        m_override1 = reader.ReadUInt16();
        break;
    case 7:
        m_override2 = reader.ReadUInt16();
        break;
    case 8:
        m_maximumLoops = reader.ReadUInt8();
        break;
    case 9:
        m_modeA = reader.ReadUInt8();
        break;
    case 10:
        m_modeB = reader.ReadUInt8();
        break;
    case 11:
        m_replayMode = reader.ReadUInt8();
        break;
    case 12:
        ReadFrameIds(reader, reader.ReadUInt8(), m_extraFrameIds);
        break;
    // Same data as opcode 12 with a two-byte count, for more than 255 ids.
    case 112:
        ReadFrameIds(reader, reader.ReadUInt16(), m_extraFrameIds);
        break;
    case 13: {
        const std::uint16_t count = reader.ReadUInt16();
        // Every entry takes at least its count byte.
        if (count > reader.Remaining()) {
            reader.MarkFailed();
            break;
        }
        SeqFrameSounds& sounds = Sounds();
        sounds.lists.assign(count, {});
        for (std::vector<std::int32_t>& list : sounds.lists) {
            const std::uint8_t entries = reader.ReadUInt8();
            // An empty list stays in place, so that the index in lists remains the frame number.
            if (entries == 0 || reader.HasFailed())
                continue;
            // The first entry takes 3 bytes and the others 2, so a list of three takes 7 bytes
            // after its count.
            list.push_back(static_cast<std::int32_t>(reader.ReadUInt24()));
            for (std::uint8_t alternative = 1; alternative < entries && !reader.HasFailed(); ++alternative)
                list.push_back(reader.ReadUInt16());
        }
        break;
    }
    case 19:
    case 119: {
        const std::uint32_t frame = opcode == 19 ? reader.ReadUInt8() : reader.ReadUInt16();
        const std::uint8_t volume = reader.ReadUInt8();
        SeqFrameSounds& sounds = Sounds();
        // Sized from the sound lists, so opcode 13 has to come earlier; otherwise the size is 0
        // and the volume is dropped. Frames without an opcode of their own keep 255.
        if (sounds.volumes.empty())
            sounds.volumes.assign(sounds.lists.size(), 255);
        if (frame < sounds.volumes.size())
            sounds.volumes[frame] = volume;
        break;
    }
    case 20:
    case 120: {
        const std::uint32_t frame = opcode == 20 ? reader.ReadUInt8() : reader.ReadUInt16();
        const std::uint16_t low = reader.ReadUInt16();
        const std::uint16_t high = reader.ReadUInt16();
        SeqFrameSounds& sounds = Sounds();
        // Both rate lists are created together, so testing one is enough. As with the volumes,
        // their size comes from the lists of opcode 13.
        if (sounds.rateLow.empty()) {
            sounds.rateLow.assign(sounds.lists.size(), 256);
            sounds.rateHigh.assign(sounds.lists.size(), 256);
        }
        if (frame < sounds.rateLow.size()) {
            sounds.rateLow[frame] = low;
            sounds.rateHigh[frame] = high;
        }
        break;
    }
    case 22:
        Sounds().extra = reader.ReadUInt8();
        break;
    case 23:
        reader.Skip(2);
        break;
    case 24: {
        const std::uint16_t maskId = reader.ReadUInt16();
        // Stops here so that the 0 of a failed read is not looked up as a mask id.
        if (reader.HasFailed())
            break;
        const auto* list = dynamic_cast<const SeqTypeList*>(GetOwner());
        // Starts as Failed so that, without a SeqTypeList as owner, decoding goes on with an empty
        // mask instead of waiting.
        const LoadResult* status = &LoadResult::Failed();
        const shared_ptr<AnimMaskType>& mask =
            list ? list->GetMask(maskId, &status) : EmptyDefinitionHandle<AnimMaskType>();
        // A mask still loading is waited for: the record is decoded again once it answers.
        if (status->IsPending())
            return LoadResult::Pending();
        m_mask = mask;
        break;
    }
    case 25:
        m_skeletalClip = reader.ReadUInt16();
        break;
    case 26:
        m_startOffset = reader.ReadUInt16();
        m_endTime = reader.ReadUInt16();
        break;
    case 27:
        m_variant = reader.ReadInt8();
        break;
    case 249:
        DecodeParams(reader);
        break;
    default:
        break;
    }
    return DecodedReady();
}

// Must run once, after the whole record: the mask opcode may follow the mode opcodes, and a second
// run would add the durations again.
void SeqType::PostDecode()
{
    // Mode 4 of m_modeA and mode 3 of m_modeB mean "depends on the mask": they become 2 when it
    // has data and 0 otherwise. Other modes stay as decoded.
    const std::int32_t maskMode = m_mask && m_mask->HasData() ? 2 : 0;
    if (m_modeA == 4)
        m_modeA = maskMode;
    if (m_modeB == 3)
        m_modeB = maskMode;
    // Adds the frame durations to the decoded end time: 10 with durations 3, 4 and 5 gives 22. The
    // sum is kept in 64 bits so that it can be capped at INT32_MAX instead of overflowing.
    std::int64_t total = m_endTime;
    for (std::int32_t duration : m_frameDurations)
        total += duration;
    m_endTime = static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : total);
}

}  // namespace kor::config
