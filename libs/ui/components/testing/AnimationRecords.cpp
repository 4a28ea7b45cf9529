/*
 * Serialises animation curves and keyframe tracks into big-endian byte vectors, with floats stored
 * as their raw bit patterns. Both writers build on PutBigEndian and return a fresh buffer.
 */
#include "ui/components/testing/AnimationRecords.h"

#include <bit>

namespace kor::ui::testing {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::vector<std::uint8_t> WriteCurveRecord(const std::vector<CurvePointRecord>& points)
{
    std::vector<std::uint8_t> out;
    // The count takes one byte, so a curve may have at most 255 points.
    out.push_back(static_cast<std::uint8_t>(points.size()));
    for (const CurvePointRecord& p : points) {
        for (float v : {p.x, p.y, p.controlX, p.controlY})
            PutBigEndian(out, std::bit_cast<std::uint32_t>(v), 4);
    }
    return out;
}

std::vector<std::uint8_t> WriteTrackRecord(const TrackRecord& record)
{
    std::vector<std::uint8_t> out;
    out.push_back(record.source);
    if (record.source == 1) {
        PutBigEndian(out, static_cast<std::uint32_t>(record.curveIndex), 4);
    } else if (record.source == 2) {
        PutBigEndian(out, static_cast<std::uint32_t>(record.easingType), 4);
        out.push_back(record.loopFlag);
    } else {
        return out;
    }
    out.push_back(record.target);
    out.push_back(record.mode);
    // An override changes only the written count. The keyframes below are still written in full,
    // so a record can announce more or fewer than it holds.
    const std::int32_t count =
        record.countOverride >= 0 ? record.countOverride : static_cast<std::int32_t>(record.keyframes.size());
    PutBigEndian(out, static_cast<std::uint32_t>(count), 2);
    for (const auto& values : record.keyframes) {
        for (std::int32_t v : values)
            PutBigEndian(out, static_cast<std::uint32_t>(v), 4);
    }
    return out;
}

}  // namespace kor::ui::testing
