/*
 * Copies a model's bone centres into its own list at construction, stamped with the model's change
 * counter, and answers label queries from that copy, so later edits to the model do not reach it.
 */
#include "graphics/models/BoneCentreGeometry.h"

#include "graphics/models/Model.h"

namespace kor::graphics {

BoneCentreGeometry::BoneCentreGeometry(const Model& model) : m_stamp(static_cast<std::uint32_t>(model.changeCounter))
{
    m_centres.reserve(model.boneCentres.Size());
    for (std::size_t key = 0; key < model.boneCentres.Size(); ++key)
        m_centres.push_back(model.boneCentres[key]);
}

math::Vector3 BoneCentreGeometry::GetLabelCentre(std::size_t label) const
{
    const BoneCentre& centre = m_centres[label];
    return {centre.x, centre.y, centre.z};
}

std::uint32_t BoneCentreGeometry::GetLabelVertexCount(std::size_t label) const
{
    // A negative stored count reads as 0 instead of wrapping to a huge unsigned number.
    return m_centres[label].count > 0 ? static_cast<std::uint32_t>(m_centres[label].count) : 0u;
}

}  // namespace kor::graphics
