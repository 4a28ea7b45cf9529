#pragma once

#include "content/assets/AssetTask.h"
#include "core/math/Vector.h"

#include <cstddef>
#include <cstdint>

namespace kor::game {

// What frame preparation reads of a model: per vertex label its centre and vertex count, and the
// stamp that changes with every build of the model (animation caches key on it). The model code
// implements it; read-only while frames are prepared on workers.
class LabelGeometry : public AssetObject {
public:
    virtual std::size_t GetLabelCount() const = 0;
    // label < GetLabelCount().
    virtual math::Vector3 GetLabelCentre(std::size_t label) const = 0;
    virtual std::uint32_t GetLabelVertexCount(std::size_t label) const = 0;
    virtual std::uint32_t GetChangeStamp() const = 0;
};

// A pose update's second context value: the label geometry frame lists turn and scale about (0 for
// none). It is read during the update only.
inline std::uint64_t ToPoseContext(const LabelGeometry* geometry)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(geometry));
}
inline const LabelGeometry* LabelGeometryOfPoseContext(std::uint64_t context)
{
    return reinterpret_cast<const LabelGeometry*>(static_cast<std::uintptr_t>(context));
}

}  // namespace kor::game
