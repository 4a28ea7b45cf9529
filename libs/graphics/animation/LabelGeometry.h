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

}  // namespace kor::game
