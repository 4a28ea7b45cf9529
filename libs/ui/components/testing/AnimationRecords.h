#pragma once

#include <cstdint>
#include <vector>

namespace kor::ui::testing {

// Appends the low `bytes` bytes of value, most significant first.
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes);

// Writes the records of the interface animation data: easing curves and keyframe tracks.
struct CurvePointRecord {
    float x, y, controlX, controlY;
};

std::vector<std::uint8_t> WriteCurveRecord(const std::vector<CurvePointRecord>& points);

struct TrackRecord {
    std::uint8_t source = 2;     // 1 curve, 2 easing type, other: nothing follows
    std::int32_t curveIndex = 0;  // source 1
    std::int32_t easingType = 0;  // source 2
    std::uint8_t loopFlag = 0;    // source 2
    std::uint8_t target = 0;
    std::uint8_t mode = 0;
    // Each keyframe's int32 values in record order (two for size and position, three for colour).
    std::vector<std::vector<std::int32_t>> keyframes;
    // Written as the count when set (-1: the number of keyframes).
    std::int32_t countOverride = -1;
};

std::vector<std::uint8_t> WriteTrackRecord(const TrackRecord& record);

}  // namespace kor::ui::testing
