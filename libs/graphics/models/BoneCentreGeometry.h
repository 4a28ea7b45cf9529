#pragma once

#include "graphics/animation/LabelGeometry.h"
#include "graphics/models/ModelAnchors.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

class Model;

// A model's bone-centre table as the label geometry its frame-list animations turn and scale about:
// per bone key (the label a frame moves) the centre of the vertices bound to it and their count.
// A copy taken from the model, so that asset workers may read it while the model changes; its stamp
// is the model's change number at the copy.
class BoneCentreGeometry final : public game::LabelGeometry {
public:
    explicit BoneCentreGeometry(const Model& model);

    std::size_t GetLabelCount() const override { return m_centres.size(); }
    math::Vector3 GetLabelCentre(std::size_t label) const override;
    std::uint32_t GetLabelVertexCount(std::size_t label) const override;
    std::uint32_t GetChangeStamp() const override { return m_stamp; }

private:
    std::vector<BoneCentre> m_centres;
    std::uint32_t m_stamp = 0;
};

}  // namespace kor::graphics
