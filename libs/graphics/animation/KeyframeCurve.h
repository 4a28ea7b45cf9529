#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

struct KeyframeKey {
    std::int16_t time = 0;
    float value = 0.0f;
    float inDt = 0.0f;
    float inDv = 0.0f;
    float outDt = 0.0f;
    float outDv = 0.0f;
};

// One user's cache of the segment last evaluated on one curve.
struct CurveState {
    std::int32_t segment = -1;
    std::uint8_t linearTime = 0;
    float startTime = 0.0f;
    float endTime = 0.0f;
    float time[4] = {};   // the time cubic (weighted) or the Hermite polynomial, lowest first
    float value[4] = {};  // the value cubic (weighted)
};

// A keyframe curve of a skeletal clip: Hermite segments in time, or Bezier segments with weighted
// handles. Immutable once decoded; any thread may evaluate it with its own state.
struct KeyframeCurve {
    static constexpr std::size_t kKeyBytes = 22;

    float preValue = 0.0f;
    float postValue = 0.0f;
    std::uint8_t kind = 0;
    std::uint8_t weighted = 0;
    std::uint8_t preMode = 0;
    std::uint8_t postMode = 0;
    std::vector<KeyframeKey> keys;

    // Record: u16 key count, u8 kind, u8 pre mode, u8 post mode, u8 weighted (non-zero sets it),
    // then per key i16 time and five floats (value, in dt, in dv, out dt, out dv). False, with the
    // curve emptied, when the record is short.
    bool Decode(io::ByteReader& reader);
    float Evaluate(float time, CurveState& state) const;
    float Extrapolate(float time, bool before, CurveState& state) const;
};

// The value a key build uses: def when the slot is missing or its curve has no keys, the
// pre/post values outside the keys, else the curve's value.
float EvaluateCurveSlot(std::span<const KeyframeCurve> curves, std::span<CurveState> states, std::size_t slot,
                        float time, float def);

}  // namespace kor::game
