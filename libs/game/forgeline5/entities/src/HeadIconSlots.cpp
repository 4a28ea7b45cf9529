/*
 * Keeps a fixed row of head icon slots, updated from a byte block and read out as a list of icons
 * to draw. Decode reads the block into records and then sets the fades of the slots that changed.
 * GetHeadIcons works out opacities for a given time and also empties slots whose fade-out has
 * ended, so it changes state and needs the same clock as Decode.
 */
#include "game/forgeline5/entities/HeadIconSlots.h"

#include "core/io/ByteReader.h"

namespace kor::game {
namespace {

struct SlotRecord {
    std::int32_t iconIndex;
    std::int32_t setId;
    std::int32_t flags;
    std::int32_t fadeInTime;
    std::int32_t fadeOutTime;
    std::int32_t value;
};

// The start time and start value of the last fade survive the reset.
void Empty(HeadIconSlot& slot)
{
    const math::TimedFloat fade = slot.fade;
    slot = HeadIconSlot{};
    slot.fade.startTime = fade.startTime;
    slot.fade.startValue = fade.startValue;
}

}  // namespace

bool HeadIconSlots::Decode(io::ByteReader& reader, std::uint64_t now)
{
    // An empty block counts as mask 0, meaning no icon in any slot, and is not a failure. Bit i
    // stands for slot i: mask 5 is followed by records for slots 0 and 2.
    const std::uint32_t mask = reader.Remaining() == 0 ? 0u : reader.ReadUInt8();
    // The records are read whole before any slot changes, so that a short block leaves the slots
    // as they were.
    std::array<SlotRecord, kCount> records{};
    for (std::size_t i = 0; i < kCount; ++i) {
        if ((mask >> i & 1) == 0)
            continue;
        SlotRecord& record = records[i];
        record.iconIndex = reader.ReadUInt8();
        const std::uint16_t setId = reader.ReadUInt16();
        // 0xFFFF stands for -1; widened unchanged it would become set 65535.
        record.setId = setId == 0xFFFF ? -1 : setId;
        record.flags = reader.ReadBigSmart();
        record.fadeInTime = reader.ReadBigSmart();
        record.fadeOutTime = reader.ReadBigSmart();
        record.value = reader.ReadBigSmart();
    }
    if (reader.HasFailed())
        return false;

    for (std::size_t i = 0; i < kCount; ++i) {
        HeadIconSlot& slot = m_slots[i];
        if ((mask >> i & 1) != 0) {
            const SlotRecord& record = records[i];
            // Fade times are not compared, so resending the same icon neither restarts its fade
            // nor stores the new times.
            if (record.setId == slot.setId && record.iconIndex == slot.iconIndex && record.flags == slot.flags &&
                record.value == slot.value)
                continue;
            // An icon that was not shown fades in from nothing; a changed one from where it is.
            const float opacity = slot.iconIndex == -1 ? 0.0f : math::LerpOverTime(slot.fade, now);
            slot.iconIndex = record.iconIndex;
            slot.setId = record.setId;
            slot.flags = record.flags;
            slot.value = record.value;
            if ((record.flags & kFadeIn) != 0 && record.fadeInTime != 0)
                slot.fade = {now, opacity, now + static_cast<std::uint64_t>(record.fadeInTime), 1.0f};
            else {
                slot.fade.endTime = 0;
                slot.fade.endValue = 1.0f;
            }
            slot.fadeOutTime = record.fadeOutTime;
        } else if ((slot.flags & kFadeOut) != 0) {
            if (slot.fadeOutTime == 0) {
                // End value 0 with end time 0 passes the test in GetHeadIcons at any clock value,
                // so its next call empties the slot.
                slot.fade.endTime = 0;
                slot.fade.endValue = 0.0f;
            } else {
                const float opacity = math::LerpOverTime(slot.fade, now);
                slot.fade = {now, opacity, now + static_cast<std::uint64_t>(slot.fadeOutTime), 0.0f};
            }
        } else {
            Empty(slot);
        }
    }
    return true;
}

void HeadIconSlots::GetHeadIcons(std::vector<HeadIconDisplay>& out, HeadIconSets& sets, std::uint64_t now)
{
    out.resize(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        HeadIconSlot& slot = m_slots[i];
        // A clock reading before the fade's start also ends a fade-out.
        if (slot.iconIndex != -1 && slot.fade.endValue == 0.0f &&
            (now >= slot.fade.endTime || now < slot.fade.startTime))
            Empty(slot);
        out[i] = HeadIconDisplay{};
        if (slot.iconIndex == -1)
            continue;
        if (const HeadIconImage* image = sets.Find(slot.setId, slot.iconIndex))
            out[i] = {image->first, image->second, image->sprite, math::LerpOverTime(slot.fade, now)};
    }
}

}  // namespace kor::game
