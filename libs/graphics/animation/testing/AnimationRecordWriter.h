#pragma once

#include "graphics/animation/KeyframeCurve.h"
#include "graphics/animation/LabelGeometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builders of frame bases, frames, keyframe curves and skeletal clips in their content encodings,
// and a CPU stand-in for a model's per-label vertex data.
namespace kor::game::testing {

using Bytes = std::vector<std::uint8_t>;
using Matrix16 = std::array<float, 16>;

inline constexpr Matrix16 kIdentity16 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Row-major translation matrix (translation in the fourth row).
Matrix16 Translation16(float x, float y, float z);

struct BaseSpec {
    struct Entry {
        std::uint8_t type = 0;  // as written (6 for a stored rotation)
        std::vector<std::uint16_t> labels;
    };
    struct Bone {
        std::uint16_t parent = 0xFFFF;
        std::vector<Matrix16> locals;  // one per skeleton set
        std::array<float, 3> extra = {};
    };
    struct Point {
        std::optional<std::string> name;  // none: written as a single non-zero byte
        std::uint16_t key = 0;
        std::uint16_t value = 0;
        std::array<float, 7> values = {};
    };
    std::vector<Entry> entries;
    std::optional<std::uint8_t> version;  // set: the extended form with this version
    std::uint8_t setCount = 0;
    std::vector<Bone> bones;
    std::vector<std::uint16_t> originBones;
    std::vector<Point> points;  // written for version 5 and later
};
Bytes WriteBase(const BaseSpec& spec);

// A frame record: flags per base entry, then the signed smarts of the present values in order.
struct FrameSpec {
    std::uint8_t format = 1;
    std::uint16_t baseId = 0;
    std::vector<std::uint8_t> flags;
    std::vector<std::int32_t> values;
};
Bytes WriteFrame(const FrameSpec& spec);

struct CurveSpec {
    std::uint8_t kind = 0;
    std::uint8_t preMode = 0;
    std::uint8_t postMode = 0;
    bool weighted = false;
    std::vector<KeyframeKey> keys;
};
Bytes WriteCurve(const CurveSpec& spec);

struct ClipCurve {
    std::uint8_t targetKind = 1;
    std::int32_t index = 0;
    std::uint8_t channelCode = 1;
    CurveSpec curve;
};
struct ClipSpec {
    std::uint16_t baseId = 0;
    std::uint16_t firstFrame = 0;
    std::uint16_t endFrame = 0;
    std::uint8_t skeletonSet = 0;
    std::vector<ClipCurve> curves;
};
Bytes WriteClip(const ClipSpec& spec);

// A key with zero tangents (held) or with both tangents given.
KeyframeKey Key(std::int16_t time, float value, float inDt = 0, float inDv = 0, float outDt = 0, float outDv = 0);

// Label centres and vertex counts of a model that does not exist yet.
class FakeLabelGeometry final : public LabelGeometry {
public:
    std::size_t GetLabelCount() const override { return centres.size(); }
    math::Vector3 GetLabelCentre(std::size_t label) const override { return centres[label]; }
    std::uint32_t GetLabelVertexCount(std::size_t label) const override { return counts[label]; }
    std::uint32_t GetChangeStamp() const override { return stamp; }

    std::vector<math::Vector3> centres;
    std::vector<std::uint32_t> counts;
    std::uint32_t stamp = 1;
};

}  // namespace kor::game::testing
