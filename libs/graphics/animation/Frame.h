#pragma once

#include "content/assets/AssetTask.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "graphics/animation/FrameBase.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kor::io {
class ByteReader;
}

namespace kor::game {

struct KeyframeCurve;
struct CurveState;

struct FrameEntry {
    std::int32_t entry = 0;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float cosines[3] = {1.0f, 1.0f, 1.0f};
    float pivot[3] = {};
    math::Quaternion rotation;
    // Bit 0: do not interpolate into this frame; bit 1: do not interpolate out of it.
    std::uint8_t noBlend = 0;
    std::int32_t originEntry = -1;
};

// One pose of a classic animation: values for some entries of its base, in entry order.
class Frame final : public AssetObject {
public:
    // Fills the frame from a whole record bound to base; false (reason in *error) for a record that
    // is short, overlong, or whose entry count differs from the base's.
    bool Decode(const shared_ptr<FrameBase>& base, io::ByteReader& reader, std::string* error = nullptr);

    // A frame of a curve-defined sequence at time: entryCurves holds each base entry's curves (x,
    // y, z), states one state per curve in the same layout; skeletonSet the set whose bones drive
    // the origins.
    void FromCurves(const shared_ptr<FrameBase>& base, std::span<const std::vector<KeyframeCurve>> entryCurves,
                    std::span<std::vector<CurveState>> states, float time, std::uint8_t skeletonSet);

    // Published like the base's: release when decoded, acquire before reading.
    std::atomic<std::uint8_t> ready{0};
    shared_ptr<FrameBase> base;
    std::uint32_t count = 0;
    std::vector<FrameEntry> entries;
};

// The rotation matrix of a frame's sines and cosines (rows as the frame record defines them).
math::Matrix3 FrameRotationMatrix(float sx, float sy, float sz, float cx, float cy, float cz);

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::Frame, 4096, true);
